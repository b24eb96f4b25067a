/*
 * Exercises THistoryList, which keeps strings with attached objects newest first, and the plain
 * QStringList functions that follow similar rules. Entries are added, removed and cut in memory,
 * then stored in an INI section under numbered keys and read back, partly through ReadIniString to
 * see the stored form. Each test that uses files works in its own TTempTree. Menu captions are
 * tested in both directions, from index to text and back.
 */
#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ListUtils.h"

#include "common/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using kelbrin::test::TTempTree;

namespace {

// AddString puts an entry in front, so the input is walked from its end to leave newestFirst[0] on
// top. Entries that differ only in case would merge, so a list with duplicates cannot be built
// this way.
THistoryList ListOf(const QStringList &newestFirst) {
  THistoryList list;
  for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
    list.AddString(*it);
  return list;
}

} // namespace

TEST(HistoryList, NewestFirstWithoutDuplicatesUpToMaxLen) {
  THistoryList list;
  int changes = 0;
  list.SetOnChange([&changes] { ++changes; });
  for (const char *s : {"/data/a", "/data/b", "", "/data/c"})
    list.AddString(s);
  EXPECT_EQ(list.ToStringList(), (QStringList{"/data/c", "/data/b", "/data/a"}));
  EXPECT_EQ(changes, 3) << "an empty string changes nothing";

  list.AddString("/DATA/A"); // an equal entry moves up and takes the new spelling
  EXPECT_EQ(list.ToStringList(), (QStringList{"/DATA/A", "/data/c", "/data/b"}));
  list.RemString("/Data/C");
  EXPECT_EQ(list.ToStringList(), (QStringList{"/DATA/A", "/data/b"}));

  THistoryList full;
  // Sixteen entries meet a limit of fifteen: "16" ends at index 0 with the object 160, "1" falls
  // out and "2" is last at index 14. Index 15 is then out of range and yields an empty string.
  for (int i = 1; i <= 16; ++i)
    full.AddStringObject(QString::number(i), i * 10);
  EXPECT_EQ(full.Count(), THistoryList::DefaultMaxLen);
  EXPECT_EQ(full.Strings(0), "16");
  EXPECT_EQ(full.Objects(0).toInt(), 160);
  EXPECT_EQ(full.Strings(14), "2") << "the oldest entry was dropped";
  EXPECT_EQ(full.Strings(15), "");

  full.SetMaxLen(0);
  full.SetMaxLen(101);
  EXPECT_EQ(full.MaxLen(), 15) << "out of range: ignored";
  // An accepted limit cuts the list at once, not at the next addition.
  full.SetMaxLen(3);
  EXPECT_EQ(full.ToStringList(), (QStringList{"16", "15", "14"}));
  full.AssignList({"x", "y", "x", "z", "w"});
  EXPECT_EQ(full.ToStringList(), (QStringList{"x", "y", "x"})) << "duplicates kept, MaxLen cut";
}

TEST(HistoryList, RoundTripThroughTheSettingsFile) {
  TTempTree tree;
  const QString file = tree.Path("KelBackup.ini");
  const THistoryList list = ListOf({"/home/u/Daily.buj", " ", "?", "??", "Ä & Ö=1;2"});
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    // The five entries use History0 to History4 and would not overwrite this key, so it disappears
    // only if the section is erased.
    ini.WriteString("RestoreList", "History9", "stale");
    list.SaveToIni(ini, "RestoreList", true);
  }
  EXPECT_EQ(ReadIniString(file, "RestoreList", "History1", ""), "?") << "a blank is stored as ?";
  EXPECT_EQ(ReadIniString(file, "RestoreList", "History2", ""), "??") << "and ? as ??";
  EXPECT_EQ(ReadIniString(file, "RestoreList", "History9", "gone"), "gone") << "erased first";

  THistoryList read;
  read.AddString("old entry");
  read.LoadFromIni(file, "RestoreList");
  EXPECT_EQ(read.ToStringList(), (QStringList{"/home/u/Daily.buj", " ", "?", "??", "Ä & Ö=1;2"}))
      << "a real ? reads back as ?";

  // Loading replaces the content, so a missing file must empty the list instead of leaving the
  // five entries.
  read.LoadFromIni(tree.Path("missing.ini"), "RestoreList");
  EXPECT_TRUE(read.IsEmpty());
}

TEST(HistoryList, LoadingSkipsGapsAndKeepsDuplicates) {
  TTempTree tree;
  // History1 is missing and History3 is empty, yet loading goes on to History4. With MaxLen 5 the
  // limit applies to the key numbers 0 to 4, not to the entries found: three are loaded and
  // History5 is still left out.
  const QString file = tree.WriteFile("h.ini", "[Hist]\nHistory0=a\nHistory2=A\nHistory3=\n"
                                               "History4=b\nHistory5=c\n");
  THistoryList list;
  list.SetMaxLen(5);
  list.LoadFromIni(file, "Hist");
  EXPECT_EQ(list.ToStringList(), (QStringList{"a", "A", "b"})) << "History5 is beyond MaxLen";

  QStringList strings;
  ReadHistoryFileDefault(file, "Hist", "", strings, false);
  EXPECT_EQ(strings, (QStringList{"a", "b", "c"})) << "the plain reader drops duplicates";
}

TEST(HistoryList, SavingToAnUnwritableFileReportsIt) {
  TTempTree tree;
  const QString file = tree.WriteFile("ro/h.ini", "[Hist]\nHistory0=keep\n");
  // The folder stays writable, so putting a new file in place of this one would be possible; the
  // save has to respect the mode of the file itself.
  QFile::setPermissions(file, QFile::ReadOwner);
  const THistoryList list = ListOf({"new"});
  QString error;
  EXPECT_FALSE(list.SaveToIni(file, "Hist", true, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadIniString(file, "Hist", "History0", ""), "keep");
}

TEST(HistoryList, MenuCaptionsNumberInHexadecimal) {
  // The number is Index + 1 in hexadecimal: 14 gives F, 15 gives 10 and 99 gives 64, which is 100.
  // With HotKeys false an ampersand in the entry is doubled so that a menu shows it; with true it
  // is left alone.
  const struct {
    int Index;
    const char *Entry;
    bool HotKeys;
    const char *Caption;
  } cases[] = {{0, "/a", true, "1 /a"},
               {9, "/a", true, "A /a"},
               {14, "x", true, "F x"},
               {15, "x", true, "10 x"},
               {99, "x", true, "64 x"},
               {0, "Tom & Jerry", false, "1 Tom && Jerry"},
               {0, "Tom & Jerry", true, "1 Tom & Jerry"}};
  for (const auto &c : cases) {
    EXPECT_EQ(HistoryMenuCaption(c.Index, c.Entry, c.HotKeys), c.Caption);
    EXPECT_EQ(HistoryMenuIndex(c.Caption), c.Index) << c.Caption;
  }
  // A leading ampersand is skipped: 1A is 26, so the index is 25. Captions without a usable number
  // give -1.
  EXPECT_EQ(HistoryMenuIndex("&1A x"), 0x1A - 1);
  EXPECT_EQ(HistoryMenuIndex("0 x"), -1);
  EXPECT_EQ(HistoryMenuIndex("Open"), -1);
}

// ---- Plain string lists -------------------------------------------------------------

TEST(HistoryStrings, AddToHistoryMovesUpAndCuts) {
  QStringList strings{"b", "C:\\Data", "d"};
  AddToHistory(strings, "c:\\data", 3);
  EXPECT_EQ(strings, (QStringList{"c:\\data", "b", "d"}));
  AddToHistory(strings, "", 3);
  EXPECT_EQ(strings.size(), 3);
  AddToHistory(strings, "e", 3);
  EXPECT_EQ(strings, (QStringList{"e", "c:\\data", "b"}));
  // A list that is already too long is cut to the limit as well: five entries plus one become
  // three.
  QStringList longer{"1", "2", "3", "4", "5"};
  AddToHistory(longer, "new", 3);
  EXPECT_EQ(longer, (QStringList{"new", "1", "2"}));
  DeleteListString(longer, "NEW");
  EXPECT_EQ(longer, (QStringList{"1", "2"}));
}

TEST(HistoryStrings, WriteAndReadWithPrefixCountAndQuotes) {
  TTempTree tree;
  const QString file = tree.Path("h.ini");
  QStringList strings;
  for (int i = 0; i < 10; ++i)
    strings << QString("say \"%1\"").arg(i);
  ASSERT_TRUE(WriteHistoryFile(file, "Search", "Text", true, strings, 8, true));
  // With the last argument true, quotes are stored as # and turned back by a read that also passes
  // true; a read with false shows the stored form. The count of 8 ends the keys at Text7.
  EXPECT_EQ(ReadIniString(file, "Search", "Text0", ""), "say #0#");
  EXPECT_FALSE(TMemIniFile(file).ValueExists("Search", "Text8"));

  QStringList read{"untouched"};
  ReadHistoryFile(file, "Other", "Text", read, 50, true);
  EXPECT_EQ(read, QStringList{"untouched"}) << "a missing section leaves the list";
  ReadHistoryFile(file, "Search", "Text", read, 50, true);
  EXPECT_EQ(read, strings.mid(0, 8));
  ReadHistoryFile(file, "Search", "Text", read, 3, false);
  EXPECT_EQ(read, (QStringList{"say #0#", "say #1#", "say #2#"}));
}
