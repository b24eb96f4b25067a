// The clean-up selection rules as tables: calendar ages in local time,
// dated kept-copy names and folders, types, kept-copy filters and the
// free-space selection; the clean-up job file round trip.

#include "jobs/CleanupRules.h"
#include "common/TestSupport.h"
#include "jobs/CleanupJob.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

TEST(CleanupRules, AgeLimitsAreCalendarDatesAtLocalMidnight) {
  struct TCase {
    // Worked limits: 3 days before 1 March 2024 is 27 February, as the leap day counts. One month
    // before 31 March is cut back to 29 February, and 13 months before it to 28 February 2023.
    // From 29 February 2024, 2 years back gives 28 February 2022, but 4 years back finds a leap
    // day again. Modes 5 and 6 take the given date and ignore count and today.
    int mode, count;
    QDate today, limit;
    int test;
  } cases[] = {{1, 3, {2024, 3, 1}, {2024, 2, 27}, 1},  {2, 2, {2024, 3, 1}, {2024, 2, 16}, 1},
               {3, 1, {2024, 3, 31}, {2024, 2, 29}, 1}, {3, 13, {2024, 3, 31}, {2023, 2, 28}, 1},
               {4, 2, {2024, 2, 29}, {2022, 2, 28}, 1}, {4, 4, {2024, 2, 29}, {2020, 2, 29}, 1},
               {5, 1, {2024, 6, 1}, {2023, 1, 15}, 1},  {6, 1, {2024, 6, 1}, {2023, 1, 15}, 2}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.mode);
    // The fixed date goes to all the cases, so modes 1 to 4 also show that they pay no attention
    // to it.
    const TCleanupAgeRule r =
        MakeCleanupAgeRule(c.mode, c.count, QDate(2023, 1, 15), false, c.today);
    EXPECT_EQ(r.Test, c.test);
    // The limit is stored as UTC seconds of a local midnight, so the expected value is worked out
    // in the time zone of the machine and not written as a number.
    EXPECT_EQ(r.Limit, QDateTime(c.limit, QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_TRUE(r.Text.startsWith("Only files ")) << r.Text.toStdString();
    // One second before the limit is older, the limit itself is not.
    EXPECT_EQ(r.Passes(r.Limit - 1), c.test == 1);
    // Test 1 excludes the limit and test 2 includes it, so modes 5 and 6 with the same date split
    // the files with no gap and no overlap.
    EXPECT_EQ(r.Passes(r.Limit), c.test == 2);
  }
  // Mode 0 needs no date, so an invalid one is fine. The text stays "All files" although the flag
  // that names root directories is set.
  const TCleanupAgeRule all = MakeCleanupAgeRule(0, 1, QDate(), true, QDate(2024, 1, 1));
  EXPECT_EQ(all.Test, 0);
  EXPECT_EQ(all.Text, "All files");
  // A count of 1 gives the singular "year"; the 4 weeks below give the plural.
  EXPECT_EQ(MakeCleanupAgeRule(4, 1, QDate(), true, QDate(2024, 1, 1)).Text,
            "Only root directories older than 1 year");
  EXPECT_EQ(MakeCleanupAgeRule(2, 4, QDate(), false, QDate(2024, 1, 1)).Text,
            "Only files older than 4 weeks");
}

TEST(CleanupRules, SecurityCopyLimits) {
  const QDate today(2024, 2, 29);
  EXPECT_EQ(SecCopyLimit(scWeeks, 2, today), LocalMidnightUtc(QDate(2024, 2, 15)));
  // January has a 29th, so the day is kept; the year step below has no 29 February 2023 to land on
  // and falls back to the 28th.
  EXPECT_EQ(SecCopyLimit(scMonths, 1, today), LocalMidnightUtc(QDate(2024, 1, 29)));
  EXPECT_EQ(SecCopyLimit(scYears, 1, today), LocalMidnightUtc(QDate(2023, 2, 28)));
}

TEST(CleanupRules, DatedCopiesAndFolders) {
  // Positions count from 0: the 1 at position 2 stays, the 2 at position 3 and the later 3 turn
  // into question marks, and the dash is kept.
  EXPECT_EQ(MaskDigitsFrom("ab12-3", 3), "ab1?-?");
  TSecSettings dateOnly;
  dateOnly.Selection = {ssFiles};
  dateOnly.FileSuffix = "%bdate%";
  TSecSettings withFixed = dateOnly;
  withFixed.FileSuffix = "bak%bdate%";
  TSecSettings withTime = dateOnly;
  withTime.FileSuffix = "%bdate%_%btime%";
  withTime.GetBDateSeparator();
  TSecSettings none;
  // The valid dates in the table all lie in January 2024, before this limit. That is why a name is
  // expected to be old exactly when a date is found in it.
  const qint64 limit = LocalMidnightUtc(QDate(2024, 6, 1));
  // The date may stand before the extension or at the very end, but a trailing x spoils it, and so
  // does a day that does not exist, such as 30 February. Fixed text in the suffix, here bak, has
  // to be present. With a time in the suffix, only the date part is returned.
  struct TCase {
    const char *name;
    const TSecSettings *sec;
    QDate date;
  } cases[] = {{"report.2024-01-15.txt", &dateOnly, {2024, 1, 15}},
               {"report.txt.2024-01-15", &dateOnly, {2024, 1, 15}},
               {"report.2024-01-15x", &dateOnly, {}},
               {"report.2024-02-30.txt", &dateOnly, {}},
               {"report.2024-01-15.txt", &withFixed, {}},
               {"report.txt.bak2024-01-15", &withFixed, {2024, 1, 15}},
               {"report.2024-01-15_10-11-12.txt", &withTime, {2024, 1, 15}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DatedCopyDate(c.name, *c.sec), c.date);
    EXPECT_EQ(IsOldDatedCopy(c.name, *c.sec, none, limit), c.date.isValid());
  }
  TSecSettings dirsOnly = dateOnly;
  dirsOnly.Selection = {ssDirs};
  EXPECT_FALSE(IsOldDatedCopy("report.2024-01-15.txt", dirsOnly, none, limit))
      << "only a record that selects files names dated copies";
  EXPECT_TRUE(IsOldDatedFolder("Backup-2024-05-31", limit));
  // A folder dated on the limit itself is not old yet; 31 May, one day earlier, is.
  EXPECT_FALSE(IsOldDatedFolder("Backup-2024-06-01", limit));
  EXPECT_FALSE(IsOldDatedFolder("Backup-2024-13-01", limit));
  EXPECT_FALSE(IsOldDatedFolder("Backup", limit));
}

TEST(CleanupRules, TypesFiltersAndFreeSpace) {
  // Blanks after the comma, a leading dot and upper or lower case make no difference in the list.
  // A name without an extension does not pass this rule.
  const TTypeRule only = MakeTypeRule(1, "tmp, .BAK");
  EXPECT_TRUE(only.Passes("a.TMP"));
  EXPECT_TRUE(only.Passes("a.bak"));
  EXPECT_FALSE(only.Passes("a.txt"));
  EXPECT_FALSE(only.Passes("noext"));
  EXPECT_FALSE(MakeTypeRule(1, "").Passes("a.txt")) << "an empty list passes nothing";
  EXPECT_TRUE(MakeTypeRule(2, "").Passes("a.txt")) << "except nothing passes all";
  EXPECT_FALSE(MakeTypeRule(2, "txt").Passes("a.TXT"));
  EXPECT_TRUE(MakeTypeRule(0, "txt").Passes("a.txt"));

  TSecSettings sec;
  sec.Selection = {ssFiles, ssDirs};
  // The semicolon separates two suffixes, and each becomes a mask of its own, joined by a bar.
  // From old#x just old remains, the date turns into question marks for its digits, and both masks
  // end in an asterisk.
  sec.FileSuffix = "old#x;%bdate%";
  sec.DirPrefix = "Kept-";
  EXPECT_EQ(KeptCopyFilterText(sec), "*.old*|*.?\?\?\?-?\?-?\?*");
  EXPECT_EQ(KeptFolderMask(sec), "Kept-*");
  // With nothing selected both masks are empty, even though the suffix and the prefix are still
  // set.
  sec.Selection = {};
  EXPECT_TRUE(KeptCopyFilterText(sec).isEmpty());
  EXPECT_TRUE(KeptFolderMask(sec).isEmpty());

  // The lists run in parallel, so by age the order is index 1, 3, 2, 0. For a goal of 250, index 1
  // gives 200, which is too little, and index 3 brings it to 600. A goal of 200 is met exactly by
  // index 1 alone. The sizes add up to 1000, so 10000 takes all four.
  const std::vector<qint64> sizes{100, 200, 300, 400}, times{40, 10, 30, 20};
  EXPECT_EQ(SelectOldestForSpace(sizes, times, 250), (std::vector<int>{1, 3}));
  EXPECT_EQ(SelectOldestForSpace(sizes, times, 200), (std::vector<int>{1}));
  EXPECT_EQ(SelectOldestForSpace(sizes, times, 10000), (std::vector<int>{1, 3, 2, 0}));
  EXPECT_TRUE(SelectOldestForSpace(sizes, times, 0).empty()) << "a goal of 0 deletes nothing";
}

TEST(CleanupRules, JobFilesRoundTrip) {
  TTempTree tree;
  TCleanupJob job = NewCleanupJob();
  job.Directory = "/backup";
  job.AgeMode = caMonths;
  job.TimeCount = 5;
  job.Date = QDate(2024, 2, 29);
  job.TypesMode = 2;
  job.TypeList = "tmp,bak";
  job.Subject = csSecurityCopies;
  job.FreeSpace = true;
  // This is 21474836480, whose low 32 bits are all zero, so a size cut to 32 bits on the way would
  // come back as 0.
  job.SpaceSize = qint64(5) << 32;
  job.Sync = cySyncFolder;
  job.SyncDir = "/src";
  job.UseRecycler = true;
  job.RetainEmptyDirs = true;
  job.BakSec.Selection = {ssFiles};
  job.SecOptionOn = true;
  job.SecCount = 3;
  job.SecUnit = scYears;
  job.UserName = "u";
  job.UserPassword = "pw";
  const QString file = tree.Path("c.cuj");
  QString error;
  ASSERT_TRUE(SaveCleanupJob(file, job, error)) << error.toStdString();
  TCleanupJob back;
  ASSERT_TRUE(LoadCleanupJob(file, back, error)) << error.toStdString();
  EXPECT_EQ(back.Directory, job.Directory);
  EXPECT_EQ(back.AgeMode, caMonths);
  EXPECT_EQ(back.TimeCount, 5);
  EXPECT_EQ(back.Date, job.Date);
  EXPECT_EQ(back.TypesMode, 2);
  EXPECT_EQ(back.TypeList, "tmp,bak");
  EXPECT_EQ(back.Subject, csSecurityCopies);
  EXPECT_TRUE(back.FreeSpace);
  EXPECT_EQ(back.SpaceSize, job.SpaceSize);
  EXPECT_EQ(back.Sync, cySyncFolder);
  EXPECT_EQ(back.SyncDir, "/src");
  EXPECT_TRUE(back.UseRecycler);
  EXPECT_TRUE(back.RetainEmptyDirs);
  // The job above never sets this field, so it shows that the two retain options are not mixed up
  // in the file.
  EXPECT_FALSE(back.RetainEmptyRoot);
  EXPECT_TRUE(back.BakSec.Selection.Contains(ssFiles));
  EXPECT_FALSE(back.BakSec.Selection.Contains(ssDirs));
  EXPECT_EQ(back.PackedSecOptions(), 65536 + 8192 + 3);
  EXPECT_EQ(back.UserPassword, "pw");

  // Older files without a count, and the packed default.
  struct TOld {
    // Without a count in the file, the old mode implies one: modes 1 and 2 both become weeks, with
    // counts 1 and 4, and mode 3 becomes 6 months.
    int mode, age, count;
  } olds[] = {
      {1, caWeeks, 1}, {2, caWeeks, 4}, {3, caMonths, 6}, {4, caYears, 1}, {5, caBefore, 1}};
  for (const TOld &o : olds) {
    tree.WriteFile("o.cuj", "[Cleanup]\nDirectory=/b\nMode=" + QByteArray::number(o.mode) +
                                "\nSpaceSize=0x100\n");
    // The job from the round trip is reused on purpose of the check below: it still holds
    // RetainEmptyDirs as true, so loading has to reset what the file does not mention.
    ASSERT_TRUE(LoadCleanupJob(tree.Path("o.cuj"), back, error));
    EXPECT_EQ(back.AgeMode, o.age) << o.mode;
    EXPECT_EQ(back.TimeCount, o.count) << o.mode;
    EXPECT_EQ(back.SpaceSize, 256) << "hexadecimal sizes are read";
    EXPECT_EQ(back.PackedSecOptions(), 4102);
    EXPECT_FALSE(back.RetainEmptyDirs);
  }
}
