/*
 * Checks how names and folders of kept copies are built, and how suffixes and dates are read back
 * out of such names. The backup family takes its pattern from TSecSettings, while the
 * synchronisation family mostly works on a plain pattern text. Both depend on state outside the
 * calls, the name clock and the file date format, so the fixture sets these before each test and
 * resets them afterwards. The clock stands at 2024-03-09 and the sample file time at 2024-03-08,
 * so a mix-up of backup date and file date shows in the result.
 */
#include "task/KeptCopyNames.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace kelbrin;

namespace {

// 2024-03-08 17:42 UTC as FILETIME.
qint64 KeptTime() {
  const QDateTime t(QDate(2024, 3, 8), QTime(17, 42), QTimeZone::utc());
  // FILETIME counts steps of 100 ns from 1601, so milliseconds are multiplied by 10,000 and the
  // distance from 1601 to 1970 is added.
  return t.toMSecsSinceEpoch() * 10000 + 116444736000000000LL;
}

class KeptCopyNames : public ::testing::Test {
protected:
  void SetUp() override {
    SetNameClock([] { return QDateTime(QDate(2024, 3, 9), QTime(14, 5, 30)); });
    SetFileDateFormat(ProgramContext().ProgSettings.SecCopySettings, 0);
  }
  void TearDown() override {
    // The fixed clock must not stay behind for tests that run later in the same process.
    SetNameClock({});
    // One test leaves format 2 set, so format 0 is restored here.
    SetFileDateFormat(ProgramContext().ProgSettings.SecCopySettings, 0);
  }
  static TSecSettings Bak(TSecDirMode mode, const QString &suffix, int maxHist = 1) {
    TSecSettings s;
    // The defaults go in first; called later, they could overwrite the three values under test.
    InitBakSecSettings(s);
    s.DirMode = mode;
    s.FileSuffix = suffix;
    s.MaxHist = maxHist;
    return s;
  }
};

// The suffix goes before the extension, or to the end if there is none, and a packing extension
// follows last. "#" turns into the generation only if more than one is kept, padded to the width
// of the maximum: generation 1 gives bak-1 of 3 but bak-01 of 12. An empty suffix falls back to
// "bak" unless a sub-folder keeps the copies apart. For FTP, %fdate% stays as literal text.
TEST_F(KeptCopyNames, BackupFamilyNamesFollowTheWorkedExamples) {
  struct Row {
    TSecDirMode mode;
    const char *suffix;
    int maxHist;
    const char *name;
    const char *ext;
    int generation;
    bool ftp;
    const char *expected;
  };
  const Row rows[] = {
      {sdNone, "bak", 1, "plan.txt", "", 1, false, "plan.bak.txt"},
      {sdNone, "", 1, "plan.txt", "", 1, false, "plan.bak.txt"},
      {sdNone, "%bdate%", 1, "plan.txt", "", 1, false, "plan.2024-03-09.txt"},
      {sdNone, "old_%bdate%_%btime%", 1, "plan.txt", "", 1, false,
       "plan.old_2024-03-09_14-05-30.txt"},
      {sdNone, "%BDATE%", 1, "plan.txt", "", 1, false, "plan.2024-03-09.txt"},
      {sdNone, "%fdate%", 1, "plan.txt", "", 1, false, "plan.2024-03-08-17-42.txt"},
      {sdNone, "%fdate%", 1, "plan.txt", "", 1, true, "plan.%fdate%.txt"},
      {sdNone, "bak-#", 3, "plan.txt", "", 1, false, "plan.bak-1.txt"},
      {sdNone, "bak-#", 3, "plan.txt", "", 3, false, "plan.bak-3.txt"},
      {sdNone, "bak-#", 12, "plan.txt", "", 1, false, "plan.bak-01.txt"},
      {sdNone, "bak-#", 12, "plan.txt", "", 12, false, "plan.bak-12.txt"},
      {sdNone, "bak#", 1, "plan.txt", "", 1, false, "plan.bak#.txt"},
      {sdNone, "bak", 1, "plan.txt", ".gz", 1, false, "plan.bak.txt.gz"},
      {sdNone, "bak", 1, "README", "", 1, false, "README.bak"},
      {sdSubDir, "", 1, "plan.txt", "", 1, false, "plan.txt"},
  };
  for (const Row &r : rows)
    EXPECT_EQ(MakeBakCopyName(Bak(r.mode, r.suffix, r.maxHist), r.name, r.ext, KeptTime(),
                              r.generation, r.ftp),
              r.expected)
        << r.suffix;
}

TEST_F(KeptCopyNames, FileDateFormatsChangeTheDateText) {
  const TSecSettings s = Bak(sdNone, "%fdate%");
  SetFileDateFormat(ProgramContext().ProgSettings.SecCopySettings, 1);
  EXPECT_EQ(MakeBakCopyName(s, "plan.txt", "", KeptTime(), 1, false), "plan.2024-03-08_17-42.txt");
  EXPECT_EQ(MakeSuffixMask(".%fdate%"), ".???\?-?\?-??_?\?-??");
  SetFileDateFormat(ProgramContext().ProgSettings.SecCopySettings, 2);
  EXPECT_EQ(MakeBakCopyName(s, "plan.txt", "", KeptTime(), 1, false), "plan.20240308_1742.txt");
  EXPECT_EQ(MakeSuffixMask(".%fdate%"), ".????????_????");
}

TEST_F(KeptCopyNames, WholeZipArchives) {
  // Archive names pad the generation to two digits even with a maximum of 3, unlike single files,
  // which get bak-1.
  EXPECT_EQ(MakeBakZipName(Bak(sdNone, "bak-#", 3), "Data.zip", 1), "Data.bak-01.zip");
  EXPECT_EQ(MakeBakZipName(Bak(sdNone, "bak-#", 3), "Data.zip", 3), "Data.bak-03.zip");
  EXPECT_EQ(MakeBakZipName(Bak(sdNone, "bak", 1), "Data.zip", 1), "Data.bak.zip");
}

TEST_F(KeptCopyNames, FoldersOfKeptCopies) {
  TSecSettings s = Bak(sdSubDir, "");
  // d is the folder whose copies are kept, /dest/C the drive's folder in the destination and /dest
  // the base. The modes differ in the level at which ~bak is inserted; the rest of the path is
  // repeated below it.
  const QString base = "/dest", d = "/dest/C/Work";
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/C/Work/~bak/");
  s.DirMode = sdRootDate;
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/C/~bak-2024-03-09/Work/");
  s.DirMode = sdRootDrive;
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/C/~bak/Work/");
  s.DirMode = sdRootDir;
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/~bak/C/Work/");
  s.DirMode = sdSepDir;
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/C/~bak/Work/");
  // With the last flag set, sdSepDir gives the same folder as sdSubDir.
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, true), "/dest/C/Work/~bak/");
  s.DirMode = sdNone;
  EXPECT_EQ(MakeBakCopyDir(s, d, "/dest/C", base, false), "/dest/C/Work/");
}

TEST_F(KeptCopyNames, SynchronisationFamily) {
  const qint64 t = KeptTime();
  // A plain pattern is inserted before the extension; a leading "+" appends it behind the whole
  // name and is itself dropped.
  EXPECT_EQ(MakeSyncCopyName("plan.txt", "sync", t), "plan.sync.txt");
  EXPECT_EQ(MakeSyncCopyName("plan.txt", "+sync", t), "plan.txt.sync");
  EXPECT_EQ(MakeSyncCopyName("plan.txt", "sync", t) + SyncPackExt(false, true, false),
            "plan.sync.txt.gz");
  EXPECT_EQ(MakeSyncCopyName("plan.txt", "+sync", t) + SyncPackExt(false, true, false),
            "plan.txt.sync.gz");
  EXPECT_EQ(MakeSyncCopyName("plan.txt", "", t), "plan.txt");

  TSecSettings s;
  InitSyncSecSettings(s);
  s.DirMode = sdSubDir;
  EXPECT_EQ(MakeSyncCopyDir(s, "/d/x", "/d", "/d"), "/d/x/_sync/");
  s.DirMode = sdNone;
  // Without a separate folder, the folder itself is renamed within its parent: an underscore in
  // front and, if DirSuffix is set, a hyphen and the suffix behind.
  EXPECT_EQ(MakeSyncDirPath(s, "/d", "Photos", t, "/d", "/d"), "/d/_Photos");
  s.DirSuffix = "%bdate%";
  EXPECT_EQ(MakeSyncDirPath(s, "/d", "Photos", t, "/d", "/d"), "/d/_Photos-2024-03-09");
  // An empty pattern gives the mask "sync", although MakeSyncCopyName leaves the name unchanged
  // for it.
  EXPECT_EQ(MakeSyncSuffixMask(""), "sync");
}

// The function answers in the negative: true means an ordinary file. The pattern has to be a
// dotted part of its own, so syncplan.txt is no copy, and plan.txt.gz is merely packed.
TEST_F(KeptCopyNames, RecognisingKeptCopiesOfSynchronisation) {
  struct Row {
    const char *name;
    const char *pattern;
    bool gz;
    bool notCopy;
  };
  const Row rows[] = {
      {"plan.sync.txt", "sync", false, false},     {"plan.sync.txt.gz", "sync", false, false},
      {"README.sync", "sync", false, false},       {"plan.txt", "sync", false, true},
      {"syncplan.txt", "sync", false, true},       {"plan.txt.sync.gz", "+sync", true, false},
      {"plan.txt.sync.gze", "+sync", true, false}, {"plan.txt.gz", "+sync", true, true},
  };
  for (const Row &r : rows)
    EXPECT_EQ(IsNotSyncCopy(r.name, r.pattern, false, r.gz, false), r.notCopy) << r.name;
}

TEST_F(KeptCopyNames, FixedPartAndRemovalOfBackupSuffixes) {
  // The fixed part ends at the first placeholder or "#".
  EXPECT_EQ(FixedSuffixPart("bak-#"), "bak-");
  EXPECT_EQ(FixedSuffixPart("old_%bdate%"), "old_");
  EXPECT_EQ(FixedSuffixPart("%bdate%"), "");
  EXPECT_EQ(FixedSuffixPart("#"), "");
  EXPECT_EQ(FixedSuffixPart("bak"), "bak");
  // A suffix that starts with a placeholder has no fixed text to look for, so even a dated name is
  // not recognised.
  EXPECT_FALSE(HasBakSuffix("plan.2024-01-01.txt", "%bdate%", true));
  EXPECT_TRUE(HasBakSuffix("plan.bak-2.txt", "bak-#", true));
  EXPECT_FALSE(HasBakSuffix("plan.txt.bak", "bak", true)); // only the extension holds it
  EXPECT_EQ(RemoveBakSuffix("plan.bak-2.txt", "bak-#"), "plan.txt");
  EXPECT_EQ(RemoveBakSuffix("plan.bak.txt.gz", "bak"), "plan.txt.gz");
  EXPECT_EQ(RemoveBakSuffix("plan.txt", "bak"), "plan.txt");
  EXPECT_EQ(RemoveBakSuffix("my.bakery.bak.txt", "bak"), "my.bak.txt");
  EXPECT_EQ(MakeSuffixMask(".%bdate%"), ".???\?-?\?-??");
  EXPECT_EQ(MakeSuffixMask(""), "");
}

// The stored text is the suffix, the maximum if above 1, then age and minimum behind slashes:
// maximum 3, minimum 2 and age 4 give "bak-#3/4/2". Encoding yields a text even where decoding
// would give other values, so BakSuffixRoundTrips has to be asked separately.
TEST_F(KeptCopyNames, StoredFormOfTheBackupFamily) {
  struct Row {
    const char *suffix;
    int maxHist, minHist, age;
    const char *stored;
    bool roundTrips;
  };
  const Row rows[] = {
      {"bak", 1, 1, 0, "bak", true},
      {"bak-#", 3, 2, 4, "bak-#3/4/2", true},
      {"#", 12, 1, 0, "#12", true},
      {"%bdate%", 1, 1, 2, "%bdate%/2/1", true},
      {"bak#", 1, 1, 2, "bak#/2/1", false}, // reads back with age 0
      {"", 3, 1, 0, "3", false},            // reads back as suffix "3"
      {"bak", 3, 1, 0, "bak3", false},
      {"a/b", 1, 1, 0, "a/b", false},
      {"bak-#", 3, 2, 0, "bak-#3", false}, // the fewest generations need an age
  };
  for (const Row &r : rows) {
    EXPECT_EQ(EncodeBakSuffix(r.suffix, r.maxHist, r.minHist, r.age), r.stored);
    EXPECT_EQ(BakSuffixRoundTrips(r.suffix, r.maxHist, r.minHist, r.age), r.roundTrips) << r.stored;
  }
  QString s = "bak/5";
  // age starts at 9 so that the expected 0 proves it was written.
  int mx = 0, mn = 0, age = 9;
  DecodeBakSuffix(s, mx, mn, age);
  EXPECT_EQ(s, "bak");
  EXPECT_EQ(age, 0);
  // Parts that are not numbers fall back to age 0 and minimum 1, while the maximum 3 before them
  // is still read.
  s = "bak-#3/x/y";
  DecodeBakSuffix(s, mx, mn, age);
  EXPECT_EQ(s, "bak-#");
  EXPECT_EQ(mx, 3);
  EXPECT_EQ(age, 0);
  EXPECT_EQ(mn, 1);
}

TEST_F(KeptCopyNames, DatesReadBackOutOfNames) {
  double date = 0;
  // The position counts from 1, so 6 is the first digit of the year. The result is a day number
  // from 1899-12-30, here 45360.
  EXPECT_TRUE(TryGetNameDate("~bak-2024-03-09", 6, date));
  EXPECT_EQ(date, static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 9))));
  // The characters between the numbers are not checked.
  EXPECT_TRUE(TryGetNameDate("x2024a03b09", 2, date));
  EXPECT_FALSE(TryGetNameDate("~bak-2024-13-09", 6, date));
  EXPECT_FALSE(TryGetNameDate("~bak-2024-04-31", 6, date));
  EXPECT_FALSE(TryGetNameDate("~bak-2024-04", 6, date));
  // date still held the value of an earlier success, so this shows that a failure resets it to 0.
  EXPECT_EQ(date, 0);
  EXPECT_FALSE(TryGetNameDate("my-bak-2024-03-09", 4, date)); // after the first "-"
  quint32 unix = 0;
  EXPECT_TRUE(TryGetNameUnixTime("2024-03-09", 1, unix));
  // Midnight UTC of that day: 19,791 days of 86,400 seconds.
  EXPECT_EQ(unix, 1709942400u);
}

} // namespace
