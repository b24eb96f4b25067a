// The model's own rules, against the cases the filter syntax and the packed
// names are known by: a model that misreads them would blame the program.

#include "model/ModelRules.h"

#include <gtest/gtest.h>

using namespace kelbrin::model;

// The two "old*" rows differ only in the file filter: with it the mask becomes "old*.*", so
// "old1", which has no dot, matches only without it. In the "+a*|!*.txt" rows both masks must
// hold: "abc.txt" passes the first and fails the second, "xyz.doc" fails the first.
TEST(ModelRules, MaskListsFollowTheFilterSyntax) {
  struct TCase {
    const char *List;
    bool FileFilter;
    const char *Text;
    bool Matches;
  } const cases[] = {
      {"*.tmp|*.bak", true, "a.tmp", true},
      {"*.tmp|*.bak", true, "a.txt", false},
      {"Thumbs", true, "thumbs.db", true},
      {"*.", true, "README", true},
      {"*.", true, "readme.txt", false},
      {"+a*|!*.txt", false, "abc.doc", true},
      {"+a*|!*.txt", false, "abc.txt", false},
      {"+a*|!*.txt", false, "xyz.doc", false},
      {"!*.txt", false, "a.doc", true},
      {"!*.txt", false, "a.txt", false},
      {"a*", false, "ba", false},
      {"d?ta.*", true, "DATA.bin", true},
      {"[a-c]*.txt", true, "b1.txt", true},
      {"[!a-c]*.txt", true, "b1.txt", false},
      {"old*", false, "old1", true},
      {"old*", true, "old1", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.List) + " / " + c.Text);
    EXPECT_EQ(ListMatches(c.List, c.FileFilter, c.Text), c.Matches);
  }
  // Mode 0 ignores the list, so a name that "*.txt" does not match still passes; mode 2 turns the
  // list round, so a match is refused.
  EXPECT_TRUE(FilterPasses(0, "*.txt", true, "a.doc"));
  EXPECT_FALSE(FilterPasses(2, "*.txt", true, "a.txt"));
}

TEST(ModelRules, PackedNamesAndLogNamesReadBothWays) {
  // The doubled backslash puts the four characters \xFF into the log as text, while the name holds
  // the raw byte 0xFF.
  EXPECT_TRUE(LogNames("Copying of \"dir/\\xFF\\xFE.bin\"", "\xff\xfe.bin"));
  EXPECT_TRUE(LogNames("Copied: caf\xc3\xa9.txt", "caf\xc3\xa9.txt"));
  EXPECT_TRUE(LogNames("The name \"a/\\xFE\\xFD dir\" is", "\xfe\xfd dir"));
  EXPECT_FALSE(LogNames("Copied: other.txt", "caf\xc3\xa9.txt"));
  EXPECT_TRUE(IsKeptName("old.BAK"));
  EXPECT_FALSE(IsKeptName("old.bak.txt"));
}

TEST(ModelRules, KeptCopiesAreNamedAsTheNamingOfKeptCopiesSays) {
  TBackupDraw generations;
  generations.KeepGenerations = 3;
  TBackupDraw gzip = generations;
  gzip.Form = TForm::Gzip;
  TBackupDraw folder;
  folder.KeepFolder = true;
  struct TCase {
    const TBackupDraw *Backup;
    const char *Copy;
    int Generation;
    const char *Kept;
  } const cases[] = {
      {&generations, "d/plan.txt", 2, "d/plan.bak-2.txt"},
      {&generations, "README", 1, "README.bak-1"},
      {&generations, "d/.hidden", 1, "d/.bak-1.hidden"},
      {&gzip, "d/plan.txt.gz", 1, "d/plan.bak-1.txt.gz"},
      {&folder, "d/plan.txt", 0, "d/~bak/plan.txt"},
      {&folder, "plan.txt", 0, "~bak/plan.txt"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Copy);
    // The table is read in both directions: the kept name made from a copy must lead back to that
    // same copy.
    EXPECT_EQ(KeptCopyName(*c.Backup, c.Copy, c.Generation), c.Kept);
    EXPECT_EQ(KeptCopyOf(*c.Backup, c.Kept), c.Copy);
  }
  // A plain copy whose own name ends as a packed one's.
  EXPECT_EQ(KeptCopyName(gzip, "d/a.tar.gz", 1, false), "d/a.tar.bak-1.gz");
  // KeptCopyOf is given no packed flag, yet has to find the plain copy's whole name in a gzip
  // backup too.
  EXPECT_EQ(KeptCopyOf(gzip, "d/a.tar.bak-1.gz"), "d/a.tar.gz");
  EXPECT_EQ(KeptCopyOf(generations, "d/plan.txt"), "");
  // A generation has to be a number, so "-x" does not make a kept copy.
  EXPECT_EQ(KeptCopyOf(generations, "d/a.bak-x.txt"), "");
  EXPECT_EQ(KeptCopyOf(folder, "d/plan.txt"), "");
  // No dot follows the suffix here, so it reaches to the end of the name.
  EXPECT_EQ(WithoutKeptSuffix("report.txt.bak-3"), "report.txt");
  // A whole archive: two digits, or the kept folder beside it.
  EXPECT_EQ(KeptArchiveName("backup.zip", 1), "backup.bak-01.zip");
  EXPECT_EQ(KeptArchiveName("docs-kl.zip", 3), "docs-kl.bak-03.zip");
  EXPECT_EQ(KeptArchiveName("backup.zip", 0), "~bak/backup.zip");
}
