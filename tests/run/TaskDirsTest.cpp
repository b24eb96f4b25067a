// The source-folder rules shared by the run and the task window: selection of
// a found file, the scan that counts a folder by type, the preview list of a
// folder, and the one-line summary of an entry's settings.

#include "run/TaskDirs.h"
#include "common/TestSupport.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "run/RunListing.h"
#include "run/RunWalkListings.h"
#include "run/RunWalkState.h"
#include "run/SelectionScan.h"

#include <QFile>

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kelbrin::test {
namespace {

TExtensionList NewEntry(const QString &path = QString()) {
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.SPath = path;
  e.VPath = path;
  e.TmPeriod.Mode = tmAll;
  return e;
}

double Day(int y, int m, int d, int hh = 0, int mm = 0) {
  return DaysFromDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm)));
}

TEST(TaskDirs, SettingsTextOfAnEntry) {
  struct TCase {
    const char *Name;
    std::function<void(TExtensionList &)> Set;
    bool Short;
    QString Text;
  } const cases[] = {
      {"no rule", [](TExtensionList &) {}, true, " [all]"},
      {"all except two types",
       [](TExtensionList &e) {
         e.Exclude.Add("TMP");
         e.Exclude.Add("BAK");
       },
       true, " [all] [E]"},
      {"only these", [](TExtensionList &e) { e.InclMode = buInclude; }, true, " [all] [I]"},
      {"archive attribute", [](TExtensionList &e) { e.Attributes.Archive = amInclude; }, true,
       " [all [+a]]"},
      {"name filter",
       [](TExtensionList &e) {
         e.FFilter.SetMode(fmInclude);
         e.FFilter.SetFilter("*.doc");
       },
       true, " [only *.doc]"},
      {"everything at once",
       [](TExtensionList &e) {
         e.IncludeDirs = true;
         e.SubDirList.Add("/s/a/");
         e.SubDirList.Add("/s/b/");
         e.FFilter.SetMode(fmInclude);
         e.FFilter.SetFilter("*.doc");
         e.TmPeriod.Mode = tmLastDays;
         e.TmPeriod.Days = 7;
         e.Attributes.Archive = amInclude;
         e.SizeLimits.Mode = szSmaller;
         e.SizeLimits.MaxSize = 1048576;
       },
       true, " [+2] [not older than 7 days, only *.doc [+a] <" + SizeToText(1048576) + "]"},
      {"one day",
       [](TExtensionList &e) {
         e.TmPeriod = {tmLastDays, trCreate, 1};
       },
       true, " [not older than 1 day[C]]"},
      {"files of a folder",
       [](TExtensionList &e) {
         e.SubDirMode = sdmFiles;
         e.FFilter.SetMode(fmInclude);
         e.FFilter.SetFilter("a.txt|b.txt|c.txt");
       },
       true, " [F] [only a.txt|b.txt|c.txt]"},
      {"27 characters stay",
       [](TExtensionList &e) {
         e.FFilter.SetMode(fmExclude);
         e.FFilter.SetFilter("abcdefghijklmnopqrstuvwx.yz");
       },
       true, " [all except abcdefghijklmnopqrstuvwx.yz]"},
      {"28 are cut",
       [](TExtensionList &e) {
         e.FFilter.SetMode(fmExclude);
         e.FFilter.SetFilter("abcdefghijklmnopqrstuvwxy.za");
       },
       true, " [all except abcdefghijklmnopqrstuvwxy..]"},
      {"tagged only, none tagged", [](TExtensionList &e) { e.IncludeDirs = true; }, false,
       " [+0] [all]"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList e = NewEntry();
    c.Set(e);
    EXPECT_EQ(GetDirSettingsText(e, c.Short), c.Text);
  }
}

TEST(TaskDirs, SelectionOfAFoundFile) {
  const TSelectionContext none;
  struct TCase {
    const char *Name;
    std::function<void(TExtensionList &, TSelectionContext &)> Set;
    quint32 Attr;
    double Date;
    bool Selected;
  } const cases[] = {
      {"archive required, hidden refused",
       [](TExtensionList &e, TSelectionContext &) {
         e.Attributes.Archive = amInclude;
         e.Attributes.Hidden = amExclude;
       },
       0x22, Day(2024, 3, 5), false},
      {"archive required",
       [](TExtensionList &e, TSelectionContext &) { e.Attributes.Archive = amInclude; }, 0x20,
       Day(2024, 3, 5), true},
      {"last minute of a span",
       [](TExtensionList &e, TSelectionContext &) {
         e.TmPeriod = {tmSpan, trModify, 1, 0, Day(2024, 3, 1), Day(2024, 3, 31)};
       },
       0x20, Day(2024, 3, 31, 23, 59), true},
      {"first minute after it",
       [](TExtensionList &e, TSelectionContext &) {
         e.TmPeriod = {tmSpan, trModify, 1, 0, Day(2024, 3, 1), Day(2024, 3, 31)};
       },
       0x20, Day(2024, 4, 1), false},
      {"a period of the command line wins",
       [](TExtensionList &e, TSelectionContext &c) {
         e.TmPeriod = {tmNewer, trModify, 1, 0, Day(2030, 1, 1)};
         c.CmdTmPeriod = {tmAll};
       },
       0x20, Day(2024, 4, 1), true},
      {"an invalid period selects nothing",
       [](TExtensionList &, TSelectionContext &c) { c.CmdTmPeriod = {tmError}; }, 0x20,
       Day(2024, 4, 1), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList e = NewEntry();
    TSelectionContext context = none;
    c.Set(e, context);
    TFileInfo info;
    info.Name = "file.txt";
    info.Attr = c.Attr;
    info.DateTime = c.Date;
    info.CreationTime = c.Date;
    info.Size = 10;
    EXPECT_EQ(IsFileSelected(info, e, context), c.Selected);
  }
  QString type;
  TExtensionList e = NewEntry();
  EXPECT_TRUE(IsFileTypeSelected("README", e, type));
  EXPECT_EQ(type, "<ohne>");
  e.InclMode = buInclude;
  e.Include.Add("JPEG");
  EXPECT_TRUE(IsFileTypeSelected("photo.jpeg", e, type));
  EXPECT_EQ(type, "JPEG");
  // A name's text and its bytes (plain ASCII) selected alike.
  const auto selected = [](const TExtensionList &entry, const char *name) {
    const TTypeSelector selector(entry);
    const bool byText = selector.Selected(QString::fromLatin1(name));
    EXPECT_EQ(selector.Selected(std::string_view(name)), byText) << name;
    return byText;
  };
  EXPECT_FALSE(selected(e, "notes.txt"));
  EXPECT_TRUE(selected(e, "PHOTO.Jpeg"));
  EXPECT_FALSE(selected(e, "dir.jpeg/README"));
  // "All except": nothing listed takes every file, a listed type is left.
  TExtensionList x = NewEntry();
  EXPECT_TRUE(selected(x, "notes.txt"));
  EXPECT_TRUE(selected(x, "README"));
  x.Exclude.Add("txt");
  // A type whose upper case is plain ASCII (a long s) though it is not.
  x.Exclude.Add(QString::fromUtf8("\u017fh"));
  EXPECT_FALSE(selected(x, "notes.TXT"));
  EXPECT_FALSE(selected(x, "run.sh"));
  EXPECT_TRUE(selected(x, "README"));
  EXPECT_TRUE(selected(x, "notes.txt."));
}

// Where SelectsEveryFile says every file is taken, the full test takes each of
// a table of files; where it does not, the full test leaves one of them out.
TEST(TaskDirs, EveryFileIsTakenExactlyWhereNoRuleSelects) {
  const double today = Day(2024, 6, 10);
  struct TFile {
    const char *Name;
    quint32 Attr;
    qint64 Size;
    double Modified, Created;
  } const files[] = {
      {"notes.txt", faArchive, 10, Day(2024, 6, 10, 8), Day(2020, 1, 1)},
      {"old.log", 0, 5000, Day(2019, 2, 3), Day(2019, 2, 3)},
      {"README", faReadOnly, 0, Day(2024, 6, 1), Day(2024, 6, 9)},
      {".hidden.tmp", faHidden | faArchive, 100, Day(2023, 12, 31), Day(2024, 6, 10, 1)},
      {"sys.dat", faSysFile, 1 << 20, Day(2024, 6, 9), Day(2024, 1, 1)},
  };
  using TSet = std::function<void(TExtensionList &, TSelectionContext &)>;
  struct TCase {
    const char *Name;
    TSet Set;
    bool EveryFile;
  } const cases[] = {
      {"no rule", [](TExtensionList &, TSelectionContext &) {}, true},
      {"a refused name filter passes every name",
       [](TExtensionList &e, TSelectionContext &) {
         e.FFilter.SetMode(fmExclude);
         e.FFilter.SetRegular(true);
         EXPECT_FALSE(e.FFilter.TrySetFilter("(unclosed"));
       },
       true},
      {"the command line's whole period over the entry's",
       [](TExtensionList &e, TSelectionContext &c) {
         e.TmPeriod = {tmNewer, trModify, 1, 0, Day(2030, 1, 1)};
         c.CmdTmPeriod = {tmAll};
       },
       true},
      {"a name filter",
       [](TExtensionList &e, TSelectionContext &) {
         e.FFilter.SetMode(fmExclude);
         e.FFilter.SetFilter("*.log");
       },
       false},
      {"an excluded type", [](TExtensionList &e, TSelectionContext &) { e.Exclude.Add("TMP"); },
       false},
      {"only listed types, none listed",
       [](TExtensionList &e, TSelectionContext &) { e.InclMode = buInclude; }, false},
      {"the archive mark",
       [](TExtensionList &e, TSelectionContext &) { e.Attributes.Archive = amInclude; }, false},
      {"no read-only",
       [](TExtensionList &e, TSelectionContext &) { e.Attributes.ReadOnly = amExclude; }, false},
      {"no hidden", [](TExtensionList &e, TSelectionContext &) { e.Attributes.Hidden = amExclude; },
       false},
      {"only system",
       [](TExtensionList &e, TSelectionContext &) { e.Attributes.System = amInclude; }, false},
      {"smaller than",
       [](TExtensionList &e, TSelectionContext &) {
         e.SizeLimits = {szSmaller, 0, 1000};
       },
       false},
      {"between",
       [](TExtensionList &e, TSelectionContext &) {
         e.SizeLimits = {szBetween, 1, 1 << 30};
       },
       false},
      {"the last days by creation",
       [](TExtensionList &e, TSelectionContext &) {
         e.TmPeriod = {tmLastDays, trCreate, 30};
       },
       false},
      {"changed since the last backup",
       [today](TExtensionList &, TSelectionContext &c) {
         c.CmdTmPeriod = {tmUpdate};
         c.LastBackupTime = today - 3;
       },
       false},
      {"the entry's period switched off",
       [](TExtensionList &e, TSelectionContext &) { e.TmPeriod.Mode = tmOff; }, false},
      {"an invalid period of the command line",
       [](TExtensionList &, TSelectionContext &c) { c.CmdTmPeriod = {tmError}; }, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList e = NewEntry();
    TSelectionContext context;
    context.Today = today;
    c.Set(e, context);
    const TTypeSelector types(e);
    EXPECT_EQ(types.SelectsEveryType() && SelectsEveryFile(e, context), c.EveryFile);
    bool everyFileTaken = true;
    for (const TFile &f : files) {
      TFileInfo info;
      info.Name = f.Name;
      info.Attr = f.Attr;
      info.Size = f.Size;
      info.DateTime = f.Modified;
      info.CreationTime = f.Created;
      everyFileTaken =
          everyFileTaken && types.Selected(info.Name) && IsFileSelected(info, e, context);
    }
    EXPECT_EQ(everyFileTaken, c.EveryFile);
  }
}

TEST(TaskDirs, ScanCountsTypesOfSelectedFilesAndFailsWithoutChange) {
  TTempTree tree;
  tree.Build({{"s/a.txt", "12345"},
              {"s/b.TXT", "1"},
              {"s/c.jpg", "123"},
              {"s/skip/d.txt", "1234567"},
              {"s/sub/e", "12"},
              {"s/sub/f.", "1"}});
  TExtensionList e = NewEntry(tree.Path("s"));
  e.SubDirList.Add(tree.Path("s/skip"));
  e.Exclude.Add("JPG");
  ASSERT_TRUE(ScanSourceDir(e, nullptr, false, TSelectionContext()));
  EXPECT_EQ(e.TCount, 5);
  EXPECT_EQ(e.ICount, 4);
  EXPECT_EQ(e.IBytes, 9);
  EXPECT_EQ(e.ECount, 1);
  EXPECT_EQ(e.EBytes, 3);
  const int txt = e.Include.IndexOf("TXT");
  ASSERT_GE(txt, 0);
  EXPECT_EQ(e.Include.At(txt).Data.FileCount, 2);
  // Without an extension, also after a last dot: one type.
  const int none = e.Include.IndexOf("<ohne>");
  ASSERT_GE(none, 0);
  EXPECT_EQ(e.Include.At(none).Data.FileCount, 2);

  const TExtensionList before = e;
  e.SPath = tree.Path("gone");
  EXPECT_FALSE(ScanSourceDir(e, nullptr, false, TSelectionContext()));
  e.SPath = before.SPath;
  EXPECT_TRUE(e == before);
}

// The scan counts by the files' times where the entry's period or the
// command line's selects by date, and by nothing else where neither does.
TEST(TaskDirs, ScanSelectsByDateOnlyWhereAPeriodAsksForIt) {
  TTempTree tree;
  tree.Build({{"s/old.txt", "1"}, {"s/sub/new.txt", "22"}});
  QFile old(tree.Path("s/old.txt"));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  ASSERT_TRUE(old.setFileTime(QDateTime(QDate(2001, 5, 1), QTime(12, 0)),
                              QFileDevice::FileModificationTime));
  old.close();
  const TTimePeriod since2020{tmNewer, trModify, 1, 0, Day(2020, 1, 1)};
  struct TCase {
    const char *Name;
    TTimePeriod Entry;
    bool CmdLine;
    TTimePeriod Cmd;
    int Count;
    qint64 Bytes;
  } const cases[] = {
      {"all files", {tmAll}, false, {}, 2, 3},
      {"the entry's period", since2020, false, {}, 1, 2},
      {"the command line's period over all", {tmAll}, true, since2020, 1, 2},
      {"the command line's all over a period", since2020, true, {tmAll}, 2, 3},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList e = NewEntry(tree.Path("s"));
    e.TmPeriod = c.Entry;
    TSelectionContext context;
    if (c.CmdLine)
      context.CmdTmPeriod = c.Cmd;
    ASSERT_TRUE(ScanSourceDir(e, nullptr, false, context));
    EXPECT_EQ(e.TCount, 2);
    EXPECT_EQ(e.ICount, c.Count);
    EXPECT_EQ(e.IBytes, c.Bytes);
  }
}

TEST(TaskDirs, PreviewListsFoldersAndFilesAsTheBackupWouldTakeThem) {
  TTempTree tree;
  tree.Build({{"p/a.txt", "a"},
              {"p/x/b.txt", "bb"},
              {"p/x/deep/c.txt", "ccc"},
              {"p/y/d.doc", "dddd"},
              {"p/KELBACKUP.lock", "lock"}});
  ASSERT_EQ(::mkfifo(QFile::encodeName(tree.Path("p/fifo")).constData(), 0600), 0);
  TTaskSettings settings;
  auto scan = [&](const TExtensionList &e, bool inverse, int &count) {
    std::vector<TSelectionLine> lines;
    qint64 size = 0;
    count = 0;
    TSelectionScanOptions options;
    options.Inverse = inverse;
    ScanSelectedFiles(settings, e, e.SPath, options, TSelectionContext(), count, size, lines);
    QStringList texts;
    for (const TSelectionLine &l : lines)
      texts << l.Text.section(u'|', 0, 0) +
                   (l.Text.startsWith(u'*') ? QString::number(l.FileCount) : QString());
    return texts;
  };
  int count = 0;
  TExtensionList e = NewEntry(tree.Path("p"));
  e.SubDirList.Add(tree.Path("p/x"));
  e.FFilter.SetMode(fmExclude);
  e.FFilter.SetFilter("*.doc");
  EXPECT_EQ(scan(e, false, count), QStringList({"*./1", " a.txt", "#./x", "*./y0"}));
  EXPECT_EQ(count, 1);
  // What would be left out: the excluded folders' files and the filtered ones.
  EXPECT_EQ(scan(e, true, count), QStringList({"*./0", "#./x", "#./x/deep", "*./y1", " d.doc"}));
  EXPECT_EQ(count, 1);
  // Tagged only, nothing tagged: nothing at all.
  TExtensionList only = NewEntry(tree.Path("p"));
  only.IncludeDirs = true;
  EXPECT_EQ(scan(only, false, count), QStringList({"#./", "#./x", "#./x/deep", "#./y"}));
  EXPECT_EQ(count, 0);
  // A source of chosen files, or one without its sub-folders: its own
  // folder alone.
  for (const TSubDirMode mode : {sdmFiles, sdmPortable}) {
    SCOPED_TRACE(int(mode));
    TExtensionList own = NewEntry(tree.Path("p"));
    own.SubDirMode = mode;
    EXPECT_EQ(scan(own, false, count), QStringList({"*./1", " a.txt"}));
    EXPECT_EQ(count, 1);
  }
}

} // namespace
} // namespace kelbrin::test

namespace kelbrin::test {
namespace {

// The listings of the walk and the scan look entries up in the open folder:
// they must give what XlFindFirst gives, with the archive states of files and
// of folders read or left out (then set) as asked.
TEST(FolderListing, GivesWhatTheFindFunctionsGiveWithArchiveStatesAsAsked) {
  TTempTree tree;
  tree.Build({{"d/b.txt", "bb"},
              {"d/A.txt", "a"},
              {"d/.hidden", "h"},
              {"d/sub/x", "x"},
              {"d/stamped.txt", "s"},
              {"d/stamped dir/y", "y"}});
  const QString dir = tree.Path("d") + '/';
  ASSERT_EQ(::symlink("sub", (dir + "link").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir + "dangling").toUtf8().constData()), 0);
  ASSERT_EQ(ClearArchiveBit(dir + "stamped.txt", false), 0);
  ASSERT_EQ(ClearArchiveBit(dir + "stamped dir", false), 0);

  std::vector<TFindData> expected;
  TSearchRec rec;
  ASSERT_EQ(XlFindFirst(dir + '*', faAnyFile, rec), 0);
  do
    expected.push_back(rec.FindData);
  while (FindNext(rec) == 0);
  FindClose(rec);

  for (const bool fileArchive : {false, true})
    for (const bool folderArchive : {false, true}) {
      SCOPED_TRACE(QString("file %1 folder %2").arg(fileArchive).arg(folderArchive).toStdString());
      const TFolderListing listing = ReadFolderListing(dir, fileArchive, folderArchive);
      ASSERT_EQ(listing.Err, 0);
      std::vector<TFindData> got = listing.Dirs;
      got.insert(got.end(), listing.Files.begin(), listing.Files.end());
      std::sort(got.begin(), got.end(),
                [](const TFindData &a, const TFindData &b) { return a.Name < b.Name; });
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        const TFindData &e = expected[i], &g = got[i];
        SCOPED_TRACE(e.Name.toStdString());
        const bool read = (e.Attr & faDirectory) ? folderArchive : fileArchive;
        EXPECT_EQ(g.Name, e.Name);
        EXPECT_EQ(g.Attr, read ? e.Attr : (e.Attr & ~faNormal) | faArchive);
        EXPECT_EQ(g.Kind, e.Kind);
        EXPECT_EQ(g.Size, e.Size);
        EXPECT_EQ(g.LastWriteTime, e.LastWriteTime);
        EXPECT_EQ(g.CreationTime, e.CreationTime);
        EXPECT_EQ(g.ReparseTag, e.ReparseTag);
      }
    }
  // The names of each part in order; a stamp is read only where asked.
  const TFolderListing listing = ReadFolderListing(dir, true, false);
  QStringList names;
  for (const TFindData &d : listing.Files)
    names << d.Name;
  EXPECT_EQ(names, QStringList({".hidden", "A.txt", "b.txt", "dangling", "stamped.txt"}));
  EXPECT_EQ(listing.Dirs.size(), 3u); // link, stamped dir, sub

  EXPECT_EQ(ReadFolderListing(tree.MakeDir("empty") + '/', true, true).Err, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFolderListing(tree.Path("missing/"), true, true).Err, ERROR_PATH_NOT_FOUND);
}

// A listing that takes the entries shown as folders by their kind (the
// walk's destination folders) gives the same entries as one that looks at
// each: files, links (to a folder too) and their order alike, folders with
// their names, kinds and attributes but without mode, times or identity,
// by one thread and by several.
TEST(FolderListing, FoldersTakenByTheirKindAreTheFoldersALookFinds) {
  TTempTree tree;
  struct TRestore {
    ~TRestore() { SetParallelListingLooks(0, -1); }
  } restore;
  tree.Build({{"d/sub/x", "x"}, {"d/.hidden dir/y", "y"}, {"d/b.txt", "bb"}, {"d/Z dir/z", "z"}});
  const QString dir = tree.Path("d") + '/';
  ASSERT_EQ(::symlink("sub", (dir + "link").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir + "dangling").toUtf8().constData()), 0);
  for (const int helpers : {0, 2}) {
    SCOPED_TRACE(helpers ? "by threads" : "by one");
    SetParallelListingLooks(helpers ? 2 : size_t(-1), helpers);
    const TFolderListing looked =
        ReadFolderListingIn(nullptr, dir, false, false, true, false, true);
    const TFolderListing byKind =
        ReadFolderListingIn(nullptr, dir, false, false, true, false, true, true);
    ASSERT_EQ(looked.Err, 0);
    ASSERT_EQ(byKind.Err, 0);
    ASSERT_EQ(byKind.Files.size(), looked.Files.size());
    ASSERT_EQ(byKind.FileNames.At.size(), looked.FileNames.At.size());
    for (size_t i = 0; i < looked.Files.size(); ++i) {
      const TFindData &e = looked.Files[i], &g = byKind.Files[i];
      EXPECT_STREQ(byKind.FileNames.NameAt(i), looked.FileNames.NameAt(i));
      EXPECT_EQ(g.Attr, e.Attr);
      EXPECT_EQ(g.Kind, e.Kind);
      EXPECT_EQ(g.Size, e.Size);
      EXPECT_EQ(g.LastWriteTime, e.LastWriteTime);
    }
    QStringList names;
    ASSERT_EQ(byKind.Dirs.size(), looked.Dirs.size());
    ASSERT_EQ(byKind.DirIds.size(), looked.DirIds.size());
    for (size_t i = 0; i < looked.Dirs.size(); ++i) {
      const TFindData &e = looked.Dirs[i], &g = byKind.Dirs[i];
      SCOPED_TRACE(e.Name.toStdString());
      names << g.Name;
      EXPECT_EQ(g.Name, e.Name);
      EXPECT_EQ(g.Kind, e.Kind);
      EXPECT_EQ(g.Attr, e.Attr);
      if (e.Kind == fkDirectory) {
        EXPECT_EQ(byKind.DirIds[i], TFileId{}) << "no look: no identity";
        EXPECT_EQ(g.LastWriteTime, 0);
        EXPECT_NE(looked.DirIds[i], TFileId{});
      } else {
        EXPECT_EQ(g.LastWriteTime, e.LastWriteTime) << "a link is looked at";
      }
    }
    EXPECT_EQ(names, QStringList({".hidden dir", "Z dir", "link", "sub"}));
  }
}

// Each part of a listing holds the texts of its names in QString's order,
// for folders of ASCII names (sorted by their bytes, eight at a time) as for
// folders with others (sorted by UTF-16 unit, where a character beyond 16
// bits sorts before U+E000..U+FFFF and an undecodable byte by its escape;
// a name whose first byte beyond plain ASCII lies past its eighth byte makes
// its folder one of others).
TEST(FolderListing, NamesComeInTheOrderOfTheirTexts) {
  TTempTree tree;
  std::vector<QByteArray> ascii{"b",   "B",  "a",  "ab", "a b", "a-b", "a_b", "A",
                                "a.b", ".x", "_z", "0",  "~",   "aB",  "ab0", "a0"};
  // Names that share their first eight bytes, or end within them.
  for (const char *name : {"abcdefg", "abcdefgh", "abcdefghi", "abcdefgH", "abcdefgh0", "abcdefgi",
                           "abcdefg~", "abcdefg~a", "name 1.txt", "name 10.txt", "name 2.txt",
                           "name 10.tx", "abcdefghabcdefgh", "abcdefghabcdefghi"})
    ascii.emplace_back(name);
  std::vector<QByteArray> other = ascii;
  for (const char *name : {"\xc3\xa9", "e\xcc\x81", "\xf0\x9f\x98\x80", "\xef\xbc\xa1", "a\xff",
                           "\xe4\xb8\xad\xe6\x96\x87", "z\x80z", "abcdefghijklmnop\xff"})
    other.emplace_back(name);
  std::vector<QByteArray> late = ascii;
  late.emplace_back("abcdefghi\xc3\xa9"); // its one byte beyond ASCII past the first eight
  // More names than one read of the listing holds: every length of a name's
  // end within its record (1-56 bytes, and 254-255: its length is read from
  // the record), names that share their first eight bytes (their sort keys),
  // and leading bytes that differ in every place of the key.
  std::vector<QByteArray> large = ascii;
  for (int i = 0; i < 2000; ++i) {
    QByteArray name = QByteArray::number(i * 7919 % 2000);
    if (i % 5 == 0)
      name.prepend(i % 10 ? "abcdefgh" : "ABCDEFG");
    name += QByteArray(i % 45, char('a' + i % 26));
    large.push_back(name);
  }
  large.emplace_back(255, 'n');
  large.emplace_back(254, 'n');
  // Groups of more than a few dozen names that share their first 0-7 bytes
  // and differ in the next, by bytes from the lowest to the highest of
  // plain ASCII, some ending there and some going on; and names numbered
  // as a program names its files, one after the other.
  std::vector<QByteArray> keys;
  for (int shared = 0; shared < 8; ++shared)
    for (int c = 1; c < 128; c += 3)
      if (shared > 0 || c != '.')
        keys.push_back(QByteArray(shared, char('k' + shared % 2)) + char(c) +
                       QByteArray(c / 3 % 3, char('a' + c % 26)));
  for (int i = 0; i < 1200; ++i)
    keys.push_back("f" + QByteArray::number(i * 7919 % 1200).rightJustified(6, '0') + ".txt");
  for (const auto &[folder, names] :
       {std::pair{"ascii", ascii}, std::pair{"other", other}, std::pair{"late", late},
        std::pair{"large", large}, std::pair{"keys", keys}}) {
    SCOPED_TRACE(folder);
    const QString dir = tree.MakeDir(folder) + '/';
    for (const QByteArray &name : names) {
      const QByteArray path = QFile::encodeName(dir) + name;
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << name.constData();
      ::close(fd);
    }
    const TFolderListing listing = ReadFolderListing(dir, false, false);
    QStringList got, expected;
    for (const TFindData &d : listing.Files)
      got << d.Name;
    for (const QByteArray &name : names)
      expected << FromNativePath(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

// A large folder's entries are looked at by several threads: the listing is
// the one a single thread makes, entry for entry and in the same order, for
// folders of ASCII names and of others, with folders, links and entries
// whose archive state was reset.
TEST(FolderListing, ALargeFolderLookedAtByThreadsGivesTheOneThreadListing) {
  TTempTree tree;
  struct TRestore {
    ~TRestore() { SetParallelListingLooks(0, -1); }
  } restore;
  // Plain ASCII names, others, and plain ASCII names of files alone (no
  // entry to take out of the files looked at).
  for (const char *form : {"ascii", "other", "files"}) {
    SCOPED_TRACE(form);
    const bool ascii = form != std::string_view("other");
    const bool onlyFiles = form == std::string_view("files");
    const QString dir = tree.MakeDir(form) + '/';
    const QByteArray native = QFile::encodeName(dir);
    for (int i = 0; i < 700; ++i) {
      QByteArray name = QByteArray::number(i * 7919 % 1000) + (i % 3 ? ".txt" : "");
      if (!ascii && (i % 50 == 0 || i == 699))
        name += i % 100 ? "\xc3\xa9" : "\xef\xbc\xa1\xf0\x9f\x98\x80";
      if (i % 97 == 0 && !onlyFiles) {
        ASSERT_EQ(::mkdir((native + "d" + name).constData(), 0755), 0);
        continue;
      }
      if (i % 89 == 0 && !onlyFiles) {
        ASSERT_EQ(::symlink("0", (native + "l" + name).constData()), 0);
        continue;
      }
      const int fd = ::open((native + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << name.constData();
      ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
      ::close(fd);
      if (i % 61 == 0) {
        ASSERT_EQ(ClearArchiveBit(QFile::decodeName(native + name), false), 0);
      }
    }
    SetParallelListingLooks(size_t(-1), 0);
    const TFolderListing one = ReadFolderListing(dir, true, true);
    ASSERT_EQ(one.Err, 0);
    for (const int helpers : {1, 3}) {
      SCOPED_TRACE(helpers);
      SetParallelListingLooks(100, helpers);
      const TFolderListing many = ReadFolderListing(dir, true, true);
      ASSERT_EQ(many.Err, 0);
      EXPECT_EQ(many.DirIds, one.DirIds);
      for (const auto &[a, b] :
           {std::pair{&one.Files, &many.Files}, std::pair{&one.Dirs, &many.Dirs}}) {
        ASSERT_EQ(a->size(), b->size());
        for (size_t i = 0; i < a->size(); ++i) {
          const TFindData &x = (*a)[i], &y = (*b)[i];
          SCOPED_TRACE(x.Name.toStdString());
          EXPECT_EQ(y.Name, x.Name);
          EXPECT_EQ(y.Attr, x.Attr);
          EXPECT_EQ(y.Kind, x.Kind);
          EXPECT_EQ(y.Mode, x.Mode);
          EXPECT_EQ(y.Size, x.Size);
          EXPECT_EQ(y.LastWriteTime, x.LastWriteTime);
          EXPECT_EQ(y.ReparseTag, x.ReparseTag);
        }
      }
      // With bare file names (and folders taken by their kind): each file's
      // name where its entry is.
      for (const bool byKind : {false, true}) {
        const TFolderListing bare =
            ReadFolderListingIn(nullptr, dir, true, true, false, false, true, byKind);
        ASSERT_EQ(bare.Err, 0);
        ASSERT_EQ(bare.Files.size(), one.Files.size());
        ASSERT_EQ(bare.Dirs.size(), one.Dirs.size());
        ASSERT_EQ(bare.FileNames.empty(), !ascii);
        for (size_t i = 0; ascii && i < one.Files.size(); ++i) {
          EXPECT_EQ(bare.FileNames.Text(i), one.Files[i].Name);
          EXPECT_EQ(bare.Files[i].Size, one.Files[i].Size);
        }
        for (size_t i = 0; i < one.Dirs.size(); ++i)
          EXPECT_EQ(bare.Dirs[i].Name, one.Dirs[i].Name);
      }
    }
    // The names the find functions give, in QString's order.
    QStringList names, found;
    for (const TFindData &d : one.Files)
      names << d.Name;
    TSearchRec rec;
    ASSERT_EQ(XlFindFirst(dir + '*', faAnyFile, rec), 0);
    do
      if (!(rec.FindData.Attr & faDirectory))
        found << rec.FindData.Name;
    while (FindNext(rec) == 0);
    FindClose(rec);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(names, found);
    EXPECT_GT(names.size(), 650);
  }
  // A folder whose first name (here its only one) is not plain ASCII.
  const QString lone = tree.MakeDir("lone") + '/';
  const int fd = ::open((QFile::encodeName(lone) + "\xc3\xa9").constData(),
                        O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const TFolderListing listing = ReadFolderListing(lone, false, false);
  ASSERT_EQ(listing.Files.size(), 1u);
  EXPECT_EQ(listing.Files[0].Name, QString::fromUtf8("\xc3\xa9"));
}

// The walk's destination folders are listed with bare file names where all
// names are plain ASCII: an old copy looked up by name is the entry the
// look-up by text finds, for names present, absent, equal but for case,
// sorting between others, prefixes of others and names that are no file
// (a folder, a link to one), in the walk's order and out of it, in folders
// read by one thread and by several; a folder with a name that is not
// plain ASCII (UTF-8 or not valid UTF-8) keeps the texts.
TEST(FolderListing, OldCopiesFoundByBareNamesAreThoseFoundByTheirTexts) {
  TTempTree tree;
  struct TRestore {
    ~TRestore() { SetParallelListingLooks(0, -1); }
  } restore;
  const std::vector<QByteArray> ascii{"a",  "A",  "ab",  "a b", "a.b", "b", ".x", "Zeta",
                                      "a~", "a0", "abc", "ab.", "B b", "_", "~~", "x.kbtmp"};
  std::vector<QByteArray> other = ascii;
  for (const char *name : {"\xc3\xa9", "a\xff", "z\x80z"})
    other.emplace_back(name);
  for (const auto &[folder, names] : {std::pair{"ascii", ascii}, std::pair{"other", other}}) {
    const QString dir = tree.MakeDir(folder) + '/';
    const QByteArray native = QFile::encodeName(dir);
    for (size_t i = 0; i < names.size(); ++i) {
      const int fd = ::open((native + names[i]).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << names[i].constData();
      ASSERT_EQ(::write(fd, "0123456789abcdefghij", i), ssize_t(i));
      ::close(fd);
    }
    ASSERT_EQ(::mkdir((native + "ab0").constData(), 0755), 0);
    ASSERT_EQ(::symlink("ab0", (native + "aB").constData()), 0);
    // Every name in both listings' texts, and some that are not there.
    QStringList keys{"",        "a ", "aa", "AB", "c", "Z",       "a.",     "ab0/", "abcd",
                     "x.kbtmp", "ab", "aB", "~",  "é", "a\u00ff", "\u4e2d", "ab0",  "."};
    keys << QStringLiteral("a") + QChar(u'\0');
    for (const int helpers : {0, 2}) {
      SCOPED_TRACE(std::string(folder) + (helpers ? " by threads" : " by one"));
      SetParallelListingLooks(helpers ? 4 : size_t(-1), helpers);
      const TFolderListing text = ReadFolderListing(dir, false, false);
      TFolderListing bare = ReadFolderListingIn(nullptr, dir, false, false, true, false, true);
      ASSERT_EQ(text.Err, 0);
      ASSERT_EQ(bare.Err, 0);
      ASSERT_EQ(bare.FileNames.empty(), names == other);
      ASSERT_EQ(bare.Files.size(), text.Files.size());
      ASSERT_EQ(bare.Dirs.size(), text.Dirs.size());
      for (const TFindData &d : text.Files)
        keys << d.Name;
      TExtensionList entry = NewEntry(dir);
      TWalkCall byText(entry), byBytes(entry);
      byText.DestFiles = text.Files;
      byText.DestDirs = text.Dirs;
      byBytes.DestFiles = std::move(bare.Files);
      byBytes.DestDirs = std::move(bare.Dirs);
      byBytes.DestFileNames = std::move(bare.FileNames);
      // Where each finds it: the part and the place in it (-1: nowhere).
      const auto at = [](const TWalkCall &w, const TFindData *e) {
        if (!e)
          return std::pair{-1L, -1L};
        const bool file = e >= w.DestFiles.data() && e < w.DestFiles.data() + w.DestFiles.size();
        return file ? std::pair{0L, long(e - w.DestFiles.data())}
                    : std::pair{1L, long(e - w.DestDirs.data())};
      };
      // Twice: in the walk's order (the cursor's first try hits), then in
      // reverse (every look-up searches). A plain ASCII key is looked up by
      // its bytes too (a source file's bare name, as the planner of changed
      // files looks it up), in both listings, with cursors of its own.
      size_t textByKey = 0, bareByKey = 0;
      for (const bool reverse : {false, true}) {
        QStringList order = keys;
        if (reverse)
          std::reverse(order.begin(), order.end());
        for (const QString &key : order) {
          SCOPED_TRACE(key.toStdString());
          const auto expected = at(byText, byText.DestEntry(key));
          EXPECT_EQ(at(byBytes, byBytes.DestEntry(key)), expected);
          EXPECT_EQ(expected.first == 0, std::any_of(text.Files.begin(), text.Files.end(),
                                                     [&key](auto &f) { return f.Name == key; }));
          EXPECT_EQ(byBytes.DestNext, byText.DestNext);
          const QByteArray bytes = key.toLatin1();
          if (key.isEmpty() || bytes.contains('\0') ||
              std::any_of(key.begin(), key.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
            textByKey = bareByKey = byText.DestNext; // (the cursors as the texts' is)
            continue;
          }
          const std::string_view bare(bytes.constData(), size_t(bytes.size()));
          EXPECT_EQ(at(byText, byText.DestEntryFrom(bare, textByKey)), expected);
          EXPECT_EQ(at(byBytes, byBytes.DestEntryFrom(bare, bareByKey)), expected);
          EXPECT_EQ(textByKey, byText.DestNext);
          EXPECT_EQ(bareByKey, byText.DestNext);
        }
      }
    }
  }
}

// The helpers' queue holds folders in the walk's order: a folder before
// what is below it, siblings by name; the order compares several units at
// once, so differences at every place within and across those blocks count.
TEST(FolderReadAhead, WalkOrderPutsAFolderBeforeWhatIsBelowItAndSiblingsByName) {
  const auto reference = [](const QString &a, const QString &b) {
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] == b[i])
        continue;
      if (a[i] == u'/')
        return true;
      if (b[i] == u'/')
        return false;
      return a[i] < b[i];
    }
    return a.size() < b.size();
  };
  QStringList paths{"/r",
                    "/r/",
                    "/r/a",
                    "/r/a/",
                    "/r/a/b",
                    "/r/a b",
                    "/r/a-b",
                    "/r/a.b",
                    "/r/ab",
                    "/r/abcdefgh/x",
                    "/r/abcdefgh-x",
                    "/r/abcdefg/h",
                    "/r/abcdefgi",
                    "/r/abcd/efgh/ijkl",
                    "/r/abcd/efgh-ijkl",
                    "/r/abcdX",
                    "/r/abc",
                    "/q",
                    QString::fromUtf8("/r/\xc3\xa9"),
                    QString::fromUtf8("/r/\xf0\x9f\x98\x80")};
  for (qsizetype shift = 0; shift < 4; ++shift) // the differences at each place of a block
    paths << QString(shift, u'p') + "/long/common/start/x"
          << QString(shift, u'p') + "/long/common/startx"
          << QString(shift, u'p') + "/long/common/start"
          << QString(shift, u'p') + "/long/common/stars";
  const TFolderReadAhead::TWalkOrder order;
  for (const QString &a : paths)
    for (const QString &b : paths)
      EXPECT_EQ(order(a, b), reference(a, b)) << a.toStdString() << " < " << b.toStdString();
}

// Every folder asked for comes back with its listing, whether a helper read
// it or the walk caught up and read it in place; one never asked for or
// forgotten is left to the caller.
TEST(FolderReadAhead, GivesEveryFolderAskedForAndLeavesTheRestToTheCaller) {
  TTempTree tree;
  std::vector<QString> dirs;
  for (int i = 0; i < 40; ++i) {
    const QString rel = QString("d%1").arg(i, 2, 10, QChar('0'));
    for (int f = 0; f < i % 5; ++f)
      tree.WriteFile(rel + QString("/f%1.txt").arg(f), QByteArray(f, 'x'));
    dirs.push_back(tree.MakeDir(rel) + '/');
  }
  const auto names = [](const TFolderListing &l) {
    QStringList out;
    for (const TFindData &d : l.Files)
      out << d.Name + ':' + QString::number(d.Size);
    return out;
  };
  for (const int threads : {1, 3}) {
    TFolderReadAhead ahead(threads, false);
    ahead.Request(std::vector<QString>(dirs.begin(), dirs.end() - 2));
    ahead.Forget(dirs[1]);
    TFolderListing listing;
    for (size_t i = 0; i < dirs.size(); ++i) {
      SCOPED_TRACE(dirs[i].toStdString());
      const bool given = ahead.Take(dirs[i], listing);
      EXPECT_EQ(given, i != 1 && i + 2 < dirs.size());
      if (!given)
        continue;
      const TFolderListing own = ReadFolderListing(dirs[i], false);
      EXPECT_EQ(listing.Err, own.Err);
      EXPECT_EQ(names(listing), names(own));
    }
    EXPECT_FALSE(ahead.Take(dirs[0], listing)) << "a listing is given once";
  }
}

// A listing kept for the copies planned ahead is shared with their planner,
// which gives its files their texts as it plans them. The walk takes it
// whole either way: a copy while the planner still reads it (which must keep
// all its entries), the listing itself once the planner let go of it.
TEST(WalkListings, AKeptListingIsTheWalksWholeWhetherThePlannerHoldsItOrNot) {
  TTempTree tree;
  for (int f = 0; f < 5; ++f)
    tree.WriteFile(QString("d/f%1.txt").arg(f), QByteArray(f + 1, 'x'));
  tree.MakeDir("d/sub");
  const QString dir = tree.Path("d") + '/';
  const auto texts = [](TFolderListing l) {
    l.FileNames.GiveTexts(l.Files);
    QStringList out;
    for (const TFindData &d : l.Files)
      out << d.Name + ':' + QString::number(d.Size);
    for (const TFindData &d : l.Dirs)
      out << d.Name + '/';
    return out;
  };
  const QStringList own = texts(ReadFolderListing(dir, false));
  ASSERT_EQ(own.size(), 6);
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held by the planner" : "let go of");
    TWalkListings listings;
    std::shared_ptr<TFolderListing> planned;
    ASSERT_TRUE(listings.Ahead(dir, false, nullptr, planned));
    ASSERT_TRUE(planned && planned->Folder);
    planned->FileNames.GiveText(planned->Files, 1); // a file the planner planned
    const TFindData *files = planned->Files.data();
    if (!held)
      planned.reset();
    const size_t letGo = listings.AheadLetGo();
    const TFolderListing walk = listings.Source(dir, false, nullptr);
    EXPECT_EQ(listings.AheadLetGo(), letGo + 1);
    EXPECT_EQ(texts(walk), own);
    EXPECT_TRUE(walk.Folder);
    EXPECT_EQ(walk.Files.data() == files, !held) << "handed, not copied, once let go of";
    if (held) {
      EXPECT_EQ(texts(*planned), own) << "the planner's listing stays whole";
    }
  }
}

// Listings the walk is done with go to the helpers to be freed, within the
// bounds: what does not fit, or comes before any helper runs, stays with the
// caller; a helper that goes on reading frees what it was given first, which
// makes room again.
TEST(FolderReadAhead, FreesReleasedListingsWithinItsBoundsAndLeavesTheRestToTheCaller) {
  TTempTree tree;
  const QString first = tree.MakeDir("a") + '/', next = tree.MakeDir("b") + '/';
  const auto spent = [](size_t count, size_t entries) {
    std::vector<TFolderListing> listings(count);
    for (TFolderListing &listing : listings)
      listing.Files.resize(entries);
    return listings;
  };
  const auto left = [](const std::vector<TFolderListing> &listings) {
    return std::count_if(listings.begin(), listings.end(),
                         [](const TFolderListing &l) { return !l.Files.empty(); });
  };
  TFolderReadAhead ahead(1, false);
  std::vector<TFolderListing> early = spent(2, 1);
  ahead.Release(early);
  EXPECT_EQ(left(early), 2) << "no helper runs yet";
  ahead.Request({first});
  ahead.WaitUntilIdle();
  std::vector<TFolderListing> many = spent(TFolderReadAhead::MaxSpent + 3, 1);
  ahead.Release(many);
  EXPECT_EQ(left(many), 3);
  ahead.Request({next});
  ahead.WaitUntilIdle();
  std::vector<TFolderListing> more = spent(TFolderReadAhead::MaxSpent, 1);
  ahead.Release(more);
  EXPECT_EQ(left(more), 0) << "the helper freed what it held";
  std::vector<TFolderListing> large = spent(1, TFolderReadAhead::MaxSpentEntries + 1);
  ahead.Release(large);
  EXPECT_EQ(left(large), 1) << "too many entries to hold";
  TFolderListing listing;
  EXPECT_TRUE(ahead.Take(first, listing));
  EXPECT_TRUE(ahead.Take(next, listing));
}

// A listing made in the memory of one done with (a helper makes its next
// ones in those the walk released) is the fresh read's: nothing of what the
// old one held (entries, bare names, identities, failure, open folder) is
// left in it, with and without bare names and folders by their kind. A
// listing of a large folder is not kept for its memory.
TEST(FolderListing, AListingMadeInAnotherOnesMemoryIsTheFreshOne) {
  TTempTree tree;
  std::vector<QString> dirs;
  for (int i = 0; i < 5; ++i) {
    const QString rel = QString("d%1").arg(i);
    for (int f = 0; f < i; ++f) // d0 holds no file
      tree.WriteFile(rel + QString("/f%1.txt").arg(f), QByteArray(f, 'x'));
    if (i % 2 == 1)
      tree.MakeDir(rel + "/sub");
    dirs.push_back(tree.MakeDir(rel) + '/');
  }
  for (int f = 0; f < 7; ++f)
    tree.WriteFile(QString("old/sub%1/o.txt").arg(f), "o");
  for (int f = 0; f < 7; ++f)
    tree.WriteFile(QString("old/old%1.txt").arg(f), "old");
  const QString old = tree.Path("old") + '/';
  const auto entries = [](const TFolderListing &l) {
    QStringList out{QString::number(l.Err), QString::number(l.Folder != nullptr)};
    for (const TFindData &d : l.Dirs)
      out << "dir " + d.Name;
    for (const TFileId &id : l.DirIds)
      out << QString("id %1 %2").arg(id.Dev).arg(id.Ino);
    for (size_t i = 0; i < l.Files.size(); ++i)
      out << (l.FileNames.empty() ? l.Files[i].Name : l.FileNames.Text(i)) + ':' +
                 QString::number(l.Files[i].Size);
    return out;
  };
  for (const bool bare : {false, true})
    for (const bool byKind : {false, true}) {
      SCOPED_TRACE(QString("bare %1, by kind %2").arg(bare).arg(byKind).toStdString());
      const auto read = [&](const QString &dir, TFolderListing *room) {
        return ReadFolderListingIn(nullptr, dir, false, false, false, false, bare, byKind, true,
                                   room);
      };
      for (const QString &dir : dirs) {
        TFolderListing room = read(old, nullptr);
        room.Err = ERROR_ACCESS_DENIED;
        ASSERT_TRUE(EmptyForRoom(room));
        EXPECT_EQ(entries(room), QStringList({"0", "0"}));
        const TFindData *memory = room.Files.data();
        const TFolderListing made = read(dir, &room);
        EXPECT_EQ(entries(made), entries(read(dir, nullptr))) << dir.toStdString();
        if (!made.Files.empty()) {
          EXPECT_EQ(made.Files.data(), memory) << "made in the room it was given";
        }
      }
    }
  TFolderListing large;
  large.Files.resize(5000);
  EXPECT_FALSE(EmptyForRoom(large));
  EXPECT_EQ(large.Files.size(), 5000u) << "left as it was";
}

// The helpers go on into the sub-folders of what they read: the walk finds
// them read without asking, each as it would read it itself; what they found
// below a folder the walk skips, or below those left by a stop, goes when
// the walk forgets that folder, and nothing is kept at the end.
TEST(FolderReadAhead, ReadsBelowWhatItReadAndDropsWhatTheWalkNeverTakes) {
  TTempTree tree;
  for (const char *file :
       {"a/x.txt", "a/a1/y.txt", "a/a1/deep/z.txt", "a/a2/w.txt", "b/b1/b2/v.txt", "c/u.txt"})
    tree.WriteFile(QString("r/") + file, file);
  for (int i = 0; i < 100; ++i) // more folders than the helpers may hold
    tree.WriteFile(QString("r/w/%1/f.txt").arg(i, 3, 10, QChar('0')), QByteArray(i, 'x'));
  const QString root = tree.Path("r") + '/';
  ASSERT_EQ(::symlink("a1", (root + "a/link").toUtf8().constData()), 0);
  const auto names = [](const TFolderListing &l) {
    QStringList out;
    for (const auto *part : {&l.Dirs, &l.Files})
      for (const TFindData &d : *part)
        out << d.Name + ':' + QString::number(d.Size);
    return out;
  };
  struct TCase {
    const char *What;
    bool Delimited;        // folders spelled with a trailing delimiter, as the scan does
    QString Skipped;       // a folder the walk passes without going in
    bool Stop;             // the walk stops after its first folder
    bool AtTheEnd = false; // sub-folders forgotten only after all of them, the last first
    // The walk leaves a's first sub-folder alone (neither entered nor forgotten
    // itself) and forgets the next: forgetting a drops what was read of it.
    bool FirstLeft = false;
  };
  for (const TCase &c :
       {TCase{"every folder", true, {}, false},
        TCase{"every folder, no delimiter", false, {}, false},
        TCase{"a folder skipped", true, "b", false},
        TCase{"a folder skipped, no delimiter", false, "b", false}, TCase{"a stop", true, {}, true},
        TCase{"forgotten at the end, last first", true, "b", false, true},
        TCase{"forgotten at the end, no delimiter", false, "b", false, true},
        TCase{"a sub-folder left to its parent", true, {}, false, false, true},
        TCase{"a sub-folder left, no delimiter", false, {}, false, false, true}}) {
    SCOPED_TRACE(c.What);
    TFolderReadAhead ahead(3, false);
    const QString top = c.Delimited ? root : root.chopped(1);
    const auto spell = [&](const QString &dir, const QString &name) {
      return c.Delimited ? dir + name + '/' : dir + '/' + name;
    };
    int taken = 0, own = 0;
    bool stopped = false;
    // The walk of the scan: sub-folders first, each asked for when its parent is listed.
    std::function<void(const QString &)> walk = [&](const QString &dir) {
      TFolderListing listing;
      if (ahead.Take(dir, listing))
        ++taken;
      else
        (listing = ReadFolderListing(dir, false)), ++own;
      EXPECT_EQ(names(listing), names(ReadFolderListing(dir, false))) << dir.toStdString();
      std::vector<QString> below;
      for (const TFindData &d : listing.Dirs)
        if (d.Kind != fkSymLink)
          below.push_back(spell(dir, d.Name));
      ahead.Request(below);
      if (dir == top) {
        ahead.WaitUntilIdle();
        EXPECT_GT(ahead.Kept(), below.size()) << "sub-folders read before they were asked for";
        TFolderListing none;
        EXPECT_FALSE(ahead.Take(root + "a/link/deep/", none)) << "nothing read through a link";
        EXPECT_FALSE(ahead.Take(root + "a/link/deep", none));
      }
      const bool leaveFirst = c.FirstLeft && dir == spell(top, "a");
      for (const QString &sub : below) {
        if (stopped)
          break;
        if (leaveFirst && sub == below.front())
          continue;
        if (c.Skipped.isEmpty() || sub != spell(top, c.Skipped))
          walk(sub); // else passed without going in
        if (!c.AtTheEnd)
          ahead.Forget(sub);
        stopped = c.Stop && dir == top;
      }
      for (auto sub = below.rbegin(); sub != below.rend(); ++sub)
        if (!(leaveFirst && *sub == below.front()))
          ahead.Forget(*sub);
    };
    walk(top);
    EXPECT_EQ(ahead.Kept(), 0u);
    EXPECT_EQ(own, 1) << "only the top folder is read by the walk itself";
    EXPECT_EQ(taken, c.Stop ? 4 : !c.Skipped.isEmpty() ? 106 : c.FirstLeft ? 107 : 109);
  }
}

// While a helper reads the folder the walk wants next, the walk reads the
// next folder in the queue itself instead of waiting, and takes both: the
// one it wanted once the helper is done, the other without reading it again.
TEST(FolderReadAhead, TheWalkReadsTheNextFolderItselfWhileAHelperReadsTheOneItWants) {
  TTempTree tree;
  tree.WriteFile("a/x.txt", "x");
  tree.WriteFile("b/y.txt", "yy");
  const QString a = tree.Path("a") + '/', b = tree.Path("b") + '/';
  std::mutex lock;
  std::condition_variable changed;
  bool aStarted = false, aReleased = false;
  std::vector<std::pair<QString, std::thread::id>> reads;
  TFolderReadAhead::SetReadHook([&](const QString &dir) {
    std::unique_lock held(lock);
    reads.emplace_back(dir, std::this_thread::get_id());
    if (dir == a) {
      aStarted = true;
      changed.notify_all();
      changed.wait(held, [&] { return aReleased; });
    } else {
      aReleased = true; // the walk is reading b: the helper may finish a
      changed.notify_all();
    }
  });
  {
    TFolderReadAhead ahead(1, false);
    ahead.Request({a, b});
    {
      std::unique_lock held(lock);
      changed.wait(held, [&] { return aStarted; });
    }
    TFolderListing listing;
    ASSERT_TRUE(ahead.Take(a, listing));
    ASSERT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Files[0].Name, "x.txt");
    ASSERT_TRUE(ahead.Take(b, listing));
    ASSERT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Files[0].Size, 2);
    EXPECT_EQ(ahead.Kept(), 0u);
  }
  TFolderReadAhead::SetReadHook({});
  ASSERT_EQ(reads.size(), 2u) << "each folder read once";
  EXPECT_EQ(reads[1].first, b);
  EXPECT_EQ(reads[1].second, std::this_thread::get_id()) << "b read by the walk";
  EXPECT_NE(reads[0].second, std::this_thread::get_id()) << "a read by the helper";
}

// Each folder is read in the open folder it was asked for in, or, for one a
// helper found by itself, in the open folder the helper read it from: a
// folder whose parent is moved away (and another made in its place) before
// it is read is still the one listed, by one thread and by several.
TEST(FolderReadAhead, ReadsEachFolderInTheOpenFolderItWasFoundIn) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    TTempTree tree;
    for (const char *file : {"r/a/x/old.txt", "r/a/y/old.txt", "r/a/z/old.txt", "r/b/old.txt"})
      tree.WriteFile(file, "o");
    const QString root = tree.Path("r") + '/';
    const TFolderListing top = ReadFolderListing(root, false);
    ASSERT_TRUE(top.Folder);
    // Just before a folder is read, its parent goes and another takes its
    // place, holding a folder of the same name with other files.
    std::mutex lock;
    QStringList moved;
    TFolderReadAhead::SetReadHook([&](const QString &dir) {
      const std::lock_guard held(lock);
      const QString parent = dir == root + "b/" ? QString("r") : QString("r/a");
      if (dir == root + "a/" || moved.contains(parent))
        return;
      moved << parent;
      ASSERT_EQ(::rename(tree.Path(parent).toUtf8().constData(),
                         (tree.Path(parent) + "-moved").toUtf8().constData()),
                0);
      for (const char *sub : {"/b/new.txt", "/a/x/new.txt", "/a/y/new.txt", "/a/z/new.txt"})
        tree.WriteFile(parent + sub, "n");
    });
    {
      TFolderReadAhead ahead(threads, false);
      ahead.Request({root + "a/", root + "b/"}, top.Folder);
      ahead.WaitUntilIdle(); // a's sub-folders found and read by the helpers
      for (const char *dir : {"a/", "a/x/", "a/y/", "a/z/", "b/"}) {
        SCOPED_TRACE(dir);
        TFolderListing listing;
        ASSERT_TRUE(ahead.Take(root + dir, listing));
        EXPECT_EQ(listing.Err, 0);
        if (std::string_view(dir) == "a/") {
          EXPECT_EQ(listing.Dirs.size(), 3u);
          continue;
        }
        ASSERT_EQ(listing.Files.size(), 1u);
        EXPECT_EQ(listing.Files[0].Name, "old.txt");
      }
      for (const char *dir : {"a/x/", "a/y/", "a/z/", "a/", "b/"})
        ahead.Forget(root + dir);
      EXPECT_EQ(ahead.Kept(), 0u);
    }
    TFolderReadAhead::SetReadHook({});
  }
}

} // namespace
} // namespace kelbrin::test
