// Kept copies of replaced files and archives, through a destination store
// held in memory: the names and folders of the kept versions, their ageing,
// and a store that refuses a call at each step, after which the old copy and
// every kept version are as they were and the failure is reported.

#include "RunDestTestSupport.h"

#include "run/RunWalkState.h"
#include "store/MemoryStore.h"
#include "task/KeptCopyNames.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// FILETIME (UTC) of a date and time given as UTC.
qint64 FileTimeOf(const QDateTime &utc) {
  constexpr qint64 unixEpochTicks = 116444736000000000LL;
  return utc.toMSecsSinceEpoch() * 10000 + unixEpochTicks;
}

class RunKeptCopy : public ::testing::Test, public TRunDestFixture {
protected:
  void SetUp() override {
    Parts(*Backup).Destination.SetOverride(&Store);
    Parts(*Backup).SetBaseDir(QStringLiteral("/dest"));
    Model.Settings.KeepBak = true;
  }
  // Keeps the old copy src/<name> of the destination (as the completion of
  // a replaced file does) and tells whether it moved out of the way.
  bool Keep(const QString &name = QStringLiteral("plan.txt"), qint64 oldTime = 0) {
    TExtensionList &entry = AddEntry(QStringLiteral("/data/src"));
    TWalkCall w(entry);
    w.DestBase = QStringLiteral("/dest/src");
    w.DestDir = w.DestBase;
    TCopyProps p;
    p.DDir = w.DestBase;
    p.DName = w.DestBase + u'/' + name;
    p.EName = p.DName;
    p.DExist = true;
    p.LwTime = oldTime;
    const TCopyFolder folder{w.SrcBase,   w.DestBase, w.DestDir, w.SubDir,        w.DestFolder,
                             w.DestFresh, w.Prompt,   w.OwnZip,  w.FolderArchive, {}};
    return Parts(*Backup).Completion.KeepOldCopy(folder, p);
  }
  void Settings(TSecDirMode mode, const QString &suffix, int maxHist) {
    TSecSettings &sec = Model.Settings.BakSec;
    sec.DirMode = mode;
    sec.DirPrefix = QStringLiteral("~");
    sec.DirSuffix = QStringLiteral("bak");
    sec.FileSuffix = suffix;
    sec.MaxHist = maxHist;
  }

  // A fresh store with the old copy src/plan.txt ("old") and the files
  // Before, each holding its own path.
  void Prepare(const QStringList &before, TSecDirMode mode, const QString &suffix, int maxHist) {
    Store = TMemoryStore();
    Store.PutFile("src/plan.txt", "old");
    for (const QString &path : before)
      Store.PutFile(path, path.toUtf8());
    Settings(mode, suffix, maxHist);
  }

  TMemoryStore Store;
};

TEST_F(RunKeptCopy, NamesAndFoldersOfKeptVersions) {
  struct TCase {
    const char *Name;
    TSecDirMode Mode;
    const char *Suffix;
    int MaxHist;
    QStringList Before; // besides src/plan.txt ("new"), each holding its own name
    QStringList After;  // every path afterwards, sorted
    const char *Kept;   // where "old" went
  } const cases[] = {
      {"generations move up, those above MaxHist go",
       sdNone,
       "bak-#",
       3,
       {"src/plan.bak-1.txt", "src/plan.bak-2.txt", "src/plan.bak-7.txt", "src/plan.bak-12.txt"},
       {"src", "src/plan.bak-1.txt", "src/plan.bak-2.txt", "src/plan.bak-3.txt"},
       "src/plan.bak-1.txt"},
      {"one kept copy gives way to the newer one",
       sdNone,
       "bak",
       1,
       {"src/plan.bak.txt"},
       {"src", "src/plan.bak.txt"},
       "src/plan.bak.txt"},
      {"kept-copy folder in the file's folder, made when missing",
       sdSubDir,
       "",
       1,
       {},
       {"src", "src/~bak", "src/~bak/plan.txt"},
       "src/~bak/plan.txt"},
      {"kept-copy folder below the destination base",
       sdRootDir,
       "bak",
       1,
       {},
       {"src", "~bak", "~bak/src", "~bak/src/plan.bak.txt"},
       "~bak/src/plan.bak.txt"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(c.Before, c.Mode, c.Suffix, c.MaxHist);
    const int errors = Backup->Results().Counters().ErrorCount;
    EXPECT_TRUE(Keep());
    EXPECT_EQ(Store.AllPaths(), c.After);
    EXPECT_EQ(Store.FileData(c.Kept), "old");
    EXPECT_EQ(Backup->Results().Counters().ErrorCount, errors);
    if (c.MaxHist == 3) {
      EXPECT_EQ(Store.FileData("src/plan.bak-2.txt"), "src/plan.bak-1.txt");
      EXPECT_EQ(Store.FileData("src/plan.bak-3.txt"), "src/plan.bak-2.txt");
    }
  }
}

TEST_F(RunKeptCopy, NeverUnderItsOwnName) {
  // A folder mode without a folder name and without a suffix would name the
  // kept copy as the old copy itself.
  for (int maxHist : {1, 3}) {
    Prepare({}, sdSubDir, "", maxHist);
    Model.Settings.BakSec.DirPrefix.clear();
    Model.Settings.BakSec.DirSuffix.clear();
    EXPECT_FALSE(Keep());
    EXPECT_EQ(Store.FileData("src/plan.txt"), "old");
    EXPECT_EQ(Store.AllPaths(), QStringList({"src", "src/plan.txt"}));
  }
}

TEST_F(RunKeptCopy, TheOldCopysTimeNamesItAndOldSingleCopiesAge) {
  // "%fdate%": the time stamp of the version being kept.
  Settings(sdNone, "%fdate%", 1);
  const qint64 then = FileTimeOf(QDateTime(QDate(2024, 3, 8), QTime(17, 42), QTimeZone::utc()));
  Store.PutFile("src/plan.txt", "old", then);
  EXPECT_TRUE(Keep(QStringLiteral("plan.txt"), then));
  const QString kept = "src/plan." + ExpandBakFileSuffix("%fdate%", then) + ".txt";
  EXPECT_TRUE(kept.contains("2024-03-08")) << kept;
  EXPECT_EQ(Store.FileData(kept), "old");

  // One kept copy per time stamp: those older than AgeInWeeks go, the
  // others and files of other names stay.
  Model.Settings.BakSec.AgeInWeeks = 1;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  Store.PutFile("src/plan.txt", "newer", FileTimeOf(now.addDays(-3)));
  Store.PutFile("src/report." + ExpandBakFileSuffix("%fdate%", then) + ".txt", "other file");
  EXPECT_TRUE(Keep(QStringLiteral("plan.txt"), FileTimeOf(now.addDays(-3))));
  EXPECT_FALSE(Store.Exists(kept)) << "older than a week";
  EXPECT_EQ(Store.AllPaths().filter("plan").size(), 1);
  EXPECT_EQ(Store.FileData(Store.AllPaths().filter("plan").first()), "newer");
  EXPECT_TRUE(Store.Exists("src/report." + ExpandBakFileSuffix("%fdate%", then) + ".txt"));
}

// Each refused call: the old copy and every kept version stay as they
// were, nothing is half-moved, and the failure is an error entry. A failed
// step of the ageing counts one error itself; a keep that fails as a whole
// is counted by its caller as the file's failure.
TEST_F(RunKeptCopy, ARefusedCallAtEachStepLeavesEverythingAsItWas) {
  struct TCase {
    const char *Name;
    TSecDirMode Mode;
    const char *Suffix;
    int MaxHist;
    QStringList Before;
    TStoreOp Op;
    int Nth, Times;
    int Errors; // counted by the keep itself
    const char *Logged;
  } const cases[] = {
      {"a generation cannot move up",
       sdNone,
       "bak-#",
       3,
       {"src/plan.bak-1.txt", "src/plan.bak-2.txt"},
       soRename,
       1,
       5,
       1,
       "Error renaming File"},
      {"the oldest generation cannot be deleted",
       sdNone,
       "bak-#",
       3,
       {"src/plan.bak-1.txt", "src/plan.bak-2.txt", "src/plan.bak-3.txt"},
       soDeleteFile,
       1,
       1,
       1,
       "Error deleting file"},
      {"the one kept copy cannot give way",
       sdNone,
       "bak",
       1,
       {"src/plan.bak.txt"},
       soDeleteFile,
       1,
       1,
       0,
       "Error deleting file"},
      {"the old copy cannot move", sdNone, "bak", 1, {}, soRename, 1, 5, 0, "Error renaming File"},
      // (Its time is looked up first, then whether it is there.)
      {"the store cannot tell whether the old copy is there",
       sdNone,
       "bak",
       1,
       {},
       soStat,
       1,
       2,
       0,
       "Error renaming File"},
      {"the kept-copy folder cannot be made",
       sdSubDir,
       "",
       1,
       {},
       soMakeFolder,
       1,
       6,
       0,
       "Could not create directory"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(c.Before, c.Mode, c.Suffix, c.MaxHist);
    const QStringList before = Store.AllPaths();
    Store.InjectFault(c.Op, c.Nth, 5, c.Times);
    const int errors = Backup->Results().Counters().ErrorCount;
    EXPECT_FALSE(Keep());
    EXPECT_EQ(Store.AllPaths(), before);
    EXPECT_EQ(Store.FileData("src/plan.txt"), "old");
    for (const QString &path : c.Before)
      EXPECT_EQ(Store.FileData(path), path.toUtf8());
    EXPECT_EQ(Backup->Results().Counters().ErrorCount, errors + c.Errors);
    EXPECT_TRUE(LogText().contains(c.Logged)) << LogText();
    // Once the store works again, the copy is kept.
    Store.InjectFault(c.Op, 0, 0);
    EXPECT_TRUE(Keep());
    EXPECT_FALSE(Store.Exists("src/plan.txt"));
  }
}

TEST_F(RunKeptCopy, AnArchiveMovesWithItsSegmentsOrNotAtAll) {
  Model.Settings.DestMode = dsmOneZip;
  Settings(sdNone, "bak#", 3);
  Store.PutFile("Run.z01", "segment");
  Store.PutFile("Run.zip", "last");
  Store.PutFile("Run.bak01.zip", "generation 1");
  // The archive's own rename fails after its segment moved: the segment
  // goes back.
  // (The first rename moves generation 1 up.)
  Store.InjectFault(soRename, 3, 5, 5);
  EXPECT_FALSE(Parts(*Backup).Zip.KeepOldGeneration("/dest/Run.zip"));
  EXPECT_EQ(Store.AllPaths(), QStringList({"Run.bak02.zip", "Run.z01", "Run.zip"}));
  EXPECT_EQ(Store.FileData("Run.z01"), "segment");
  EXPECT_EQ(Store.FileData("Run.bak02.zip"), "generation 1");

  Store.InjectFault(soRename, 0, 0);
  EXPECT_TRUE(Parts(*Backup).Zip.KeepOldGeneration("/dest/Run.zip"));
  EXPECT_EQ(Store.AllPaths(), QStringList({"Run.bak01.z01", "Run.bak01.zip", "Run.bak03.zip"}));
  EXPECT_EQ(Store.FileData("Run.bak01.z01"), "segment");

  // A kept-copy folder that cannot be made: nothing moves.
  Store.PutFile("Run.zip", "next");
  Settings(sdSubDir, "bak#", 3);
  Store.PutFile("~bak", "a file where the folder would go");
  const QStringList before = Store.AllPaths();
  EXPECT_FALSE(Parts(*Backup).Zip.KeepOldGeneration("/dest/Run.zip"));
  EXPECT_EQ(Store.AllPaths(), before);
}

} // namespace
} // namespace kelbrin::test
