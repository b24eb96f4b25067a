// The page rules of the task window without a window: captions, summary
// texts, type moves, the name filter and time slot results, size fields and
// sub-folder tagging.

#include "editor/EditorRules.h"
#include "common/TestSupport.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// An available entry with no types, tags or filter set, and the same path as VPath and SPath. A
// test starts from it and changes only the fields it is about, so a difference in the result comes
// from those.
TExtensionList Entry(const QString &path = QStringLiteral("/data")) {
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.VPath = e.SPath = path;
  e.IsAvailable = true;
  return e;
}

} // namespace

// The caption takes only the base name of the task file: "/t/Daily.buj" gives "Daily". For ctNew
// the path is passed as well but must not show, and Sync adds " (S)" to a ctBuTask caption.
TEST(EditorRules, CaptionByKindAndSync) {
  struct TCase {
    TACaptionType Type;
    bool Sync;
    const char *Text;
  } cases[] = {{ctNew, false, "New backup task"},
               {ctNewTask, false, "New task: Daily"},
               {ctBuTask, false, "Backup task: Daily"},
               {ctBuTask, true, "Backup task: Daily (S)"}};
  for (const TCase &c : cases)
    EXPECT_EQ(TaskCaptionText(c.Type, QStringLiteral("/t/Daily.buj"), c.Sync),
              QLatin1String(c.Text));
  // Unlike the caption, the hint keeps the full path, and it breaks the comma list into lines:
  // "a,b" becomes two lines below the path.
  EXPECT_EQ(TaskCaptionHint(ctBuTask, QStringLiteral("/t/Daily.buj"), QStringLiteral("a,b")),
            QStringLiteral("Backup task: /t/Daily.buj\na\nb"));
}

// The summary of a source entry for combinations of filter and mode, as the
// folder list shows it.
TEST(EditorRules, FolderLineForFilterAndMode) {
  // Set changes a fresh entry, and Settings is the exact text expected behind the path, leading
  // space included. The order of the bracketed parts is therefore checked too.
  struct TCase {
    const char *Name;
    std::function<void(TExtensionList &)> Set;
    const char *Settings;
  } cases[] = {
      {"nothing", [](TExtensionList &) {}, " [all]"},
      {"all except, types excluded",
       [](TExtensionList &e) {
         // An excluded type shows as [E] behind [all]. In the next case buInclude shows [I]
         // although neither list holds a type.
         e.InclMode = buExclude;
         e.Exclude.Add(QStringLiteral("TMP"));
       },
       " [all] [E]"},
      {"only these", [](TExtensionList &e) { e.InclMode = buInclude; }, " [all] [I]"},
      {"name filter include",
       [](TExtensionList &e) {
         e.FFilter.SetMode(fmInclude);
         // ASSERT_TRUE returns from this lambda only. A refused mask is reported as a failure, and
         // the loop still goes on to compare the entry's text.
         ASSERT_TRUE(e.FFilter.TrySetFilter(QStringLiteral("*.doc")));
       },
       " [only *.doc]"},
      {"name filter exclude, tagged only",
       [](TExtensionList &e) {
         e.FFilter.SetMode(fmExclude);
         ASSERT_TRUE(e.FFilter.TrySetFilter(QStringLiteral("*.tmp")));
         // IncludeDirs without a single tag still shows its count, as [+0]. The next case leaves
         // IncludeDirs alone and tags two folders, which then count as left out: [-2].
         e.IncludeDirs = true;
       },
       " [+0] [all except *.tmp]"},
      {"two tagged excluded, last days, archive",
       [](TExtensionList &e) {
         e.SubDirList.Add(QStringLiteral("/data/a/"));
         e.SubDirList.Add(QStringLiteral("/data/b/"));
         // One day checks the singular ("1 day"). The archive condition goes inside the bracket of
         // the period instead of getting one of its own.
         e.TmPeriod.Mode = tmLastDays;
         e.TmPeriod.Days = 1;
         e.Attributes.Archive = amInclude;
       },
       " [-2] [not older than 1 day [+a]]"},
      {"single files", [](TExtensionList &e) { e.SubDirMode = sdmFiles; }, " [F] [all]"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList e = Entry();
    c.Set(e);
    EXPECT_EQ(DirItemText(e, true, false), QStringLiteral("/data") + QLatin1String(c.Settings));
  }
  // For an entry that is not available the note takes the place of all the settings: not even
  // [all] is left.
  TExtensionList off = Entry();
  off.IsAvailable = false;
  EXPECT_EQ(DirItemText(off, true, false), QStringLiteral("/data (not available)"));
  // With the last argument true a second line with the counts follows. A count of 1 checks the
  // singular "file".
  TExtensionList counted = Entry();
  counted.ICount = 1;
  counted.IBytes = 10;
  EXPECT_TRUE(DirItemText(counted, true, true)
                  .endsWith(QStringLiteral("\n   1 file totaling ") + SizeToText(10)));
}

TEST(EditorRules, MovingTypesKeepsCountsAndDenseIndexes) {
  TExtensionList e = Entry();
  for (const char *t : {"DOC", "TXT", "PDF", "ODT"}) {
    const int i = e.Exclude.Add(QLatin1String(t));
    e.Exclude.At(i).Data.FileCount = 2;
    e.Exclude.At(i).Data.SizeCount = 100;
  }
  // The entry's totals are set by hand to the sums of its four types (4 x 2 files, 4 x 100 bytes),
  // so that the checks after each move add up.
  e.ECount = 8;
  e.EBytes = 400;
  // The numbers are positions in Exclude before the move: 3 is ODT, 0 is DOC, 2 is PDF. They come
  // unsorted on purpose: the types must arrive in list order (DOC, PDF, ODT), and taking one out
  // must not shift which type the next number means.
  MoveTypes(e, true, {3, 0, 2});
  EXPECT_EQ(e.Include.Types(),
            (QStringList{QStringLiteral("DOC"), QStringLiteral("PDF"), QStringLiteral("ODT")}));
  EXPECT_EQ(e.Exclude.Types(), QStringList{QStringLiteral("TXT")});
  // TXT stood at 1 and is now alone, so its stored index must follow to 0. Both lists are
  // renumbered after a move.
  EXPECT_EQ(e.Exclude.At(0).Data.Index, 0);
  for (int i = 0; i < e.Include.Count(); ++i)
    EXPECT_EQ(e.Include.At(i).Data.Index, i);
  // Three types moved with 2 files and 100 bytes each, which makes 6 and 300; TXT leaves 2 and 100
  // behind.
  EXPECT_EQ(e.ICount, 6);
  EXPECT_EQ(e.IBytes, 300);
  EXPECT_EQ(e.ECount, 2);
  EXPECT_EQ(e.EBytes, 100);

  // False moves the other way, from Include back to Exclude: 1 + 3 types and 2 + 6 files are
  // together again.
  MoveAllTypes(e, false);
  EXPECT_TRUE(e.Include.IsEmpty());
  EXPECT_EQ(e.Exclude.Count(), 4);
  EXPECT_EQ(e.ICount, 0);
  EXPECT_EQ(e.ECount, 8);
  // This call empties Exclude, so the next one finds nothing to move; the counters must be 0 after
  // it as well.
  MoveAllTypes(e, true); // an empty side still zeroes its counters
  MoveAllTypes(e, true);
  EXPECT_EQ(e.ECount, 0);
  EXPECT_EQ(e.EBytes, 0);
}

// A filter text's result: accepted texts change the filter, refused ones and
// "All" keep it as it was.
TEST(EditorRules, FilterDialogResult) {
  // A null name means that there is nothing to check. "a.DOC" passing "*.doc" shows that case does
  // not count, an empty text is accepted and lets names through, and "a(b" is refused as a regular
  // expression because its group is never closed.
  struct TCase {
    TFilterMode Mode;
    bool Regular;
    const char *Text;
    bool Accepted;
    const char *Matching;    // a name that passes afterwards
    const char *NotMatching; // one that does not
  } cases[] = {
      {fmInclude, false, "*.doc|*.txt", true, "a.DOC", "a.pdf"},
      {fmExclude, false, "*.tmp", true, "a.doc", "b.tmp"},
      {fmInclude, false, "", true, "anything.txt", nullptr},
      {fmInclude, true, "^a.*\\.doc$", true, "abc.doc", "b.doc"},
      {fmInclude, true, "a(b", false, nullptr, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    // Each case starts from a working "*.keep" filter, so that a refused text can be seen to have
    // left it alone.
    TTextFilter filter(true, true);
    filter.SetMode(fmInclude);
    ASSERT_TRUE(filter.TrySetFilter(QStringLiteral("*.keep")));
    QString error;
    EXPECT_EQ(AcceptFilterChoice({c.Mode, c.Regular, QLatin1String(c.Text)}, filter, error),
              c.Accepted);
    // After a refusal the text, the mode and the matching itself are checked: a filter that kept
    // its text but lost its pattern would fail on "x.keep".
    if (!c.Accepted) {
      EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid filter mask!")));
      EXPECT_TRUE(error.contains(QStringLiteral("A+[bc].")));
      EXPECT_EQ(filter.Filter(), QStringLiteral("*.keep"));
      EXPECT_EQ(filter.Mode(), fmInclude);
      EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("x.keep")));
      continue;
    }
    EXPECT_EQ(filter.Mode(), c.Mode);
    if (c.Matching) {
      EXPECT_TRUE(filter.MatchesFilter(QLatin1String(c.Matching)));
    }
    if (c.NotMatching) {
      EXPECT_FALSE(filter.MatchesFilter(QLatin1String(c.NotMatching)));
    }
  }
  TTextFilter kept(true, true);
  kept.SetMode(fmInclude);
  ASSERT_TRUE(kept.TrySetFilter(QStringLiteral("*.doc")));
  QString error;
  // With fmOff only the mode changes. The regular choice and the text "x" are ignored, and "*.doc"
  // stays for when the filter is switched on again.
  ASSERT_TRUE(AcceptFilterChoice({fmOff, true, QStringLiteral("x")}, kept, error));
  EXPECT_EQ(kept.Mode(), fmOff);
  EXPECT_FALSE(kept.Regular());
  EXPECT_EQ(kept.Filter(), QStringLiteral("*.doc"));

  // The "and" operation is a leading "+" in the filter text, put on or taken off without touching
  // the masks behind it.
  EXPECT_EQ(WithAndOperation(QStringLiteral("*.doc|*.txt"), true), QStringLiteral("+*.doc|*.txt"));
  EXPECT_EQ(WithAndOperation(QStringLiteral("+*.doc|*.txt"), false), QStringLiteral("*.doc|*.txt"));
  // The text that matches everything is translated between the two notations, "*" as a mask and
  // "." as a regular expression.
  EXPECT_EQ(WithRegularChoice(QStringLiteral("*"), true), QStringLiteral("."));
  EXPECT_EQ(WithRegularChoice(QStringLiteral("."), false), QStringLiteral("*"));
}

TEST(EditorRules, TimeSlotAndSizeFields) {
  // Dates are day numbers with the time of day as the fraction: 0.5 is noon, and 0.3 / 1440 adds
  // 18 seconds, which must not survive in DayTime.
  const double from = 45000 + 0.5 + 0.3 / 1440; // 12:00 and a fraction of a minute
  // The time of day comes from the first date. Both dates lose their fraction, so 45010.9 gives
  // 45010 and is not rounded up, and 0 days is raised to 1.
  const TTimePeriod p = TimeSlotResult(tmSpan, trCreate, from, 45010.9, 0);
  EXPECT_EQ(p.Mode, tmSpan);
  EXPECT_EQ(p.TmRef, trCreate);
  EXPECT_EQ(p.Dat1, 45000);
  EXPECT_EQ(p.Dat2, 45010);
  EXPECT_DOUBLE_EQ(p.DayTime, 0.5);
  EXPECT_EQ(p.Days, 1);
  EXPECT_EQ(TimeSlotResult(tmUpdate, trModify, 0, 0, 5).Mode, tmAll);
  double a = 45005, b = 45001;
  // The last argument says which date wins: with true the first stays and the second is raised to
  // 45005, with false the second stays and the first is lowered to 45001.
  KeepDateOrder(a, b, true);
  EXPECT_EQ(b, 45005);
  a = 45005, b = 45001;
  KeepDateOrder(a, b, false);
  EXPECT_EQ(a, 45001);

  TSizeLimits limits;
  limits.Mode = szBetween;
  // The first argument chooses the fields: 3 reads both, 1 the lower limit, 2 the upper. The
  // result is 0 on success, otherwise the number of the field that could not be read.
  EXPECT_EQ(ReadSizeLimits(3, QStringLiteral("1k"), QStringLiteral("2 MiB"), limits), 0);
  EXPECT_EQ(limits.MaxSize, 2 * 1024 * 1024);
  EXPECT_EQ(ReadSizeLimits(1, QStringLiteral("1KiB"), QString(), limits), 0);
  EXPECT_EQ(limits.MinSize, 1024);
  // A copy to compare with after both refusals: a field that cannot be read must leave the limits
  // as they were.
  const TSizeLimits before = limits;
  EXPECT_EQ(ReadSizeLimits(2, QString(), QStringLiteral("lots"), limits), 2);
  EXPECT_EQ(ReadSizeLimits(1, QStringLiteral("x1"), QString(), limits), 1);
  EXPECT_EQ(limits, before);
  EXPECT_EQ(AttrModeOf(true, false), amInclude);
  EXPECT_EQ(AttrModeOf(false, true), amExclude);
  EXPECT_EQ(AttrModeOf(false, false), amIgnore);
}

TEST(EditorRules, TaggingSubFolders) {
  // root/a/{a1,a2,a3}, root/b
  const QString root = QStringLiteral("/r/");
  const std::map<QString, QStringList> tree = {
      {root, {QStringLiteral("/r/a/"), QStringLiteral("/r/b/")}},
      {QStringLiteral("/r/a/"),
       {QStringLiteral("/r/a/a1/"), QStringLiteral("/r/a/a2/"), QStringLiteral("/r/a/a3/")}}};
  // Folders without an entry in the map, such as /r/b/ and /r/a/a1/, have no children.
  const TChildLister children = [&](const QString &f) {
    const auto it = tree.find(f);
    return it == tree.end() ? QStringList() : it->second;
  };
  TExtensionList e = Entry(QStringLiteral("/r"));
  ToggleSubDir(e, QStringLiteral("/r/a/"), children);
  EXPECT_EQ(e.SubDirList.Paths(), QStringList{QStringLiteral("/r/a/")});
  // a2 is not in the list itself; it counts as tagged because /r/a/ above it is. The root is
  // partial, since /r/b/ has no tag.
  EXPECT_EQ(SubDirTagState(e.SubDirList, root, QStringLiteral("/r/a/a2/")), tgTagged);
  EXPECT_EQ(SubDirTagState(e.SubDirList, root, root), tgPartial);
  EXPECT_EQ(SubDirIcon(tgTagged, false, false), 1);
  EXPECT_EQ(SubDirIcon(tgPartial, true, true), 12);

  // Untagging a child of a tagged folder keeps its siblings tagged.
  ToggleSubDir(e, QStringLiteral("/r/a/a2/"), children);
  // The list can only name tagged folders, so "a without a2" is stored by replacing /r/a/ with its
  // other children.
  EXPECT_EQ(e.SubDirList.Paths(),
            (QStringList{QStringLiteral("/r/a/a1/"), QStringLiteral("/r/a/a3/")}));
  EXPECT_EQ(SubDirTagState(e.SubDirList, root, QStringLiteral("/r/a/")), tgPartial);

  // A partially tagged folder loses every tag below it.
  ToggleSubDir(e, QStringLiteral("/r/a/"), children);
  EXPECT_TRUE(e.SubDirList.IsEmpty());

  // The root tags all its children; pattern marks become hand tags.
  e.DirMask = QStringList{QStringLiteral("*")};
  // True marks the tag as set by the pattern. It makes the root partly tagged, so the first toggle
  // of the root clears the list and only the second tags /r/a/ and /r/b/.
  e.SubDirList.Add(QStringLiteral("/r/b/"), true);
  ToggleSubDir(e, root, children);
  EXPECT_TRUE(e.SubDirList.IsEmpty());
  ToggleSubDir(e, root, children);
  EXPECT_EQ(e.SubDirList.Count(), 2);
  EXPECT_TRUE(e.DirMask.isEmpty());
  EXPECT_FALSE(e.SubDirList.At(0).FromMask);
}

// The tree never offers a link that leads back into the walked tree or
// above it; other links only when links are followed.
TEST(EditorRules, SubFolderListStopsAtLoops) {
  TTempTree tmp;
  tmp.MakeDir(QStringLiteral("src/a/deep"));
  tmp.MakeDir(QStringLiteral("outside"));
  const QString src = tmp.Path(QStringLiteral("src"));
  // "up" leads back to src, the root of the walk, and "top" to the folder above it. "out" leads to
  // a folder beside src and makes no loop.
  ASSERT_TRUE(QFile::link(src, tmp.Path(QStringLiteral("src/a/deep/up"))));
  ASSERT_TRUE(QFile::link(tmp.Path(), tmp.Path(QStringLiteral("src/a/top"))));
  ASSERT_TRUE(
      QFile::link(tmp.Path(QStringLiteral("outside")), tmp.Path(QStringLiteral("src/out"))));
  const auto names = [](const std::vector<TSubFolder> &list) {
    QStringList n;
    for (const TSubFolder &s : list)
      n.append(s.Name);
    return n;
  };
  EXPECT_EQ(names(ListSubFolders(src, src, true)),
            (QStringList{QStringLiteral("a"), QStringLiteral("out")}));
  EXPECT_EQ(names(ListSubFolders(src, src, false)), QStringList{QStringLiteral("a")});
  // "top" lies in this folder too and stays out even though links are followed. In a/deep the only
  // entry is "up", so that list is empty.
  EXPECT_EQ(names(ListSubFolders(JoinPath(src, QStringLiteral("a")), src, true)),
            QStringList{QStringLiteral("deep")});
  EXPECT_TRUE(ListSubFolders(JoinPath(src, QStringLiteral("a/deep")), src, true).empty());
}

TEST(EditorRules, DroppedFilesKeepTheirFolders) {
  const auto groups =
      GroupFilesByFolder({QStringLiteral("/a/x.txt"), QStringLiteral("/b/y.txt"),
                          QStringLiteral("/a/my file.doc"), QStringLiteral("/a/x.txt")});
  // Folders come in the order they first appear, although /b stands between the files of /a. The
  // second "/a/x.txt" is dropped, and a name with a space stays whole.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Folder, QStringLiteral("/a"));
  EXPECT_EQ(groups[0].Names, (QStringList{QStringLiteral("x.txt"), QStringLiteral("my file.doc")}));
  EXPECT_EQ(groups[1].Folder, QStringLiteral("/b"));
  EXPECT_EQ(groups[1].Names, QStringList{QStringLiteral("y.txt")});
}

TEST(EditorRules, TypeListPresetsAndFiles) {
  TTempTree tmp;
  std::vector<TTypeListPreset> presets;
  for (int i = 0; i < 3; ++i)
    presets.push_back({QStringLiteral("List %1").arg(i),
                       i == 1 ? buInclude : buExclude,
                       {QStringLiteral("DOC"), QStringLiteral("<ohne>")}});
  {
    TMemIniFile ini(tmp.Path(QStringLiteral("k.ini")));
    // A section left from a longer list: three presets are written, so Filter7 has to go, or it
    // would stay in the file as an old entry.
    ini.WriteString(QStringLiteral("Filter7"), QStringLiteral("Name"), QStringLiteral("old"));
    WriteTypeListPresets(ini, presets);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Filter7")));
    EXPECT_EQ(ReadTypeListPresets(ini), presets);
    // The default "-" coming back shows that nothing is stored under Include for Filter0, whose
    // mode is buExclude.
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Filter0"), QStringLiteral("Include"), QStringLiteral("-")),
        QStringLiteral("-"));
  }
  const QString file = tmp.Path(QStringLiteral("t.but"));
  QString error;
  // The preset with buInclude is taken, so the file has to carry the mode as well as the name and
  // the types for the comparison to hold.
  ASSERT_TRUE(WriteTypeListFile(file, presets[1], error)) << qPrintable(error);
  TTypeListPreset read;
  ASSERT_TRUE(ReadTypeListFile(file, read, error)) << qPrintable(error);
  EXPECT_EQ(read, presets[1]);
  EXPECT_FALSE(ReadTypeListFile(tmp.Path(QStringLiteral("missing.but")), read, error));
}
