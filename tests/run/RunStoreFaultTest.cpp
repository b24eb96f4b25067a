// The steps of a run that work through the destination store, each against
// a store that refuses one call: the old marker and the file to be removed
// stay as they were, and the failure is reported, never counted as done.

#include "RunTestSupport.h"

#include "foundation/KlDisplayTexts.h"
#include "run/RunWalkState.h"
#include "store/MemoryStore.h"

#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

QByteArray MarkerBytes(double days) {
  quint64 bits;
  std::memcpy(&bits, &days, sizeof bits);
  char bytes[8];
  qToLittleEndian(bits, bytes);
  return QByteArray(bytes, 8);
}

TEST(RunStoreFaults, ARefusedCallLeavesTheOldStateAndIsReported) {
  struct TCase {
    const char *Name;
    TStoreOp Op;
    int Code;
  };
  const TCase markerCases[] = {
      {"open", soOpenWrite, 5},
      {"disk full", soWrite, 112},
      {"put in place", soCommit, 5},
  };
  for (const TCase &c : markerCases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    TBackupRun &run = f.StepRun();
    TMemoryStore store;
    Parts(run).Destination.SetOverride(&store);
    const QByteArray old = MarkerBytes(45000.5);
    store.PutFile("$TimeStamp.klu", old);
    Parts(run).Decisions.StartTime = QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12));
    store.InjectFault(c.Op, 1, c.Code);
    EXPECT_FALSE(Parts(run).Destination.End().WriteMarker());
    EXPECT_EQ(store.FileData("$TimeStamp.klu"), old);
    EXPECT_EQ(store.AllPaths(), QStringList({"$TimeStamp.klu"})); // no staging file left
    EXPECT_DOUBLE_EQ(Parts(run).Destination.End().ReadMarker(), 45000.5);
    // Without the fault the new marker replaces it.
    EXPECT_TRUE(Parts(run).Destination.End().WriteMarker());
    EXPECT_DOUBLE_EQ(Parts(run).Destination.End().ReadMarker(),
                     DaysFromDateTime(run.State().StartTime));
  }

  // A file the synchronisation removes: a refusal is an error, the file stays.
  TRunFixture f;
  TBackupRun &run = f.StepRun();
  TMemoryStore store;
  Parts(run).Destination.SetOverride(&store);
  store.PutFile("src/gone.txt", "old copy");
  store.InjectFault(soDeleteFile, 1, 5);
  TRunSync sync = Parts(run).WalkSite.NewSync(f.AddSource("src"), f.Tree.Path("src"), f.Dest());
  const int errors = run.Results().Counters().ErrorCount;
  EXPECT_FALSE(sync.DeleteFile("src/gone.txt", "gone.txt"));
  EXPECT_EQ(sync.Counts.Deleted, 0);
  EXPECT_EQ(run.Results().Counters().ErrorCount, errors + 1);
  EXPECT_EQ(store.FileData("src/gone.txt"), "old copy");
  EXPECT_TRUE(f.StepLog().contains("Error deleting file: \"gone.txt\"")) << f.StepLog();
  // Gone already counts as removed; then it goes.
  EXPECT_TRUE(sync.DeleteFile("src/other.txt", "other.txt"));
  EXPECT_TRUE(sync.DeleteFile("src/gone.txt", "gone.txt"));
  EXPECT_EQ(sync.Counts.Deleted, 2);
  EXPECT_FALSE(store.Exists("src/gone.txt"));
}

// A memory store that runs a hook before each file it deletes (a cancel in
// the middle of a tree).
struct THookedStore : TMemoryStore {
  std::function<void()> BeforeDelete;
  TStoreResult DeleteFile(const QString &path) override {
    if (BeforeDelete)
      BeforeDelete();
    return TMemoryStore::DeleteFile(path);
  }
};

void PutTree(TMemoryStore &store) {
  for (const char *f : {"x/a.txt", "x/sub/b.txt", "x/sub/c.txt", "y/keep.txt"})
    store.PutFile(f, "data");
}

TEST(RunStoreFaults, ClearingPassesNoFailureAndStopsAtACancel) {
  // Sub-folders go before the files; a folder that stays for a failure
  // below it stops the rest. Nothing outside the folder is touched.
  struct TCase {
    const char *Name;
    TStoreOp Op; // soCount: no fault
    int Nth;
    bool Cancel; // stop the run before the second file
    int Cleared;
    int Errors;
    QStringList Left;
  } const cases[] = {
      {"all go", soCount, 0, false, 3, 0, {"x", "y", "y/keep.txt"}},
      {"a refused file",
       soDeleteFile,
       1,
       false,
       1,
       1,
       {"x", "x/a.txt", "x/sub", "x/sub/b.txt", "y", "y/keep.txt"}},
      {"a folder that cannot be listed",
       soList,
       2,
       false,
       0,
       1,
       {"x", "x/a.txt", "x/sub", "x/sub/b.txt", "x/sub/c.txt", "y", "y/keep.txt"}},
      {"cancel",
       soCount,
       0,
       true,
       1,
       1,
       {"x", "x/a.txt", "x/sub", "x/sub/c.txt", "y", "y/keep.txt"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    f.AddSource("src");
    TBackupRun &run = f.StepRun();
    THookedStore store;
    PutTree(store);
    Parts(run).Destination.SetOverride(&store);
    Parts(run).SetBaseDir(f.Dest());
    if (c.Op != soCount)
      store.InjectFault(c.Op, c.Nth, 5);
    int deletes = 0;
    if (c.Cancel)
      store.BeforeDelete = [&] {
        if (++deletes == 1)
          Parts(run).Progress.Stop();
      };
    Parts(run).Folders.ClearDestFolder(0, f.Dest() + "/x", 3);
    EXPECT_EQ(store.AllPaths(), c.Left);
    EXPECT_EQ(run.Results().Counters().ClearedCount, c.Cleared);
    EXPECT_EQ(run.Results().Counters().ErrorCount, c.Errors);
    const QString log = f.StepLog();
    EXPECT_EQ(log.contains("Error deleting contents of directory"), c.Errors > 0) << log;
    EXPECT_EQ(log.contains("Contents of directory was deleted"), c.Errors == 0) << log;
    if (c.Op == soDeleteFile) {
      EXPECT_TRUE(log.contains("Error deleting file: \"mem:/x/sub/b.txt\"")) << log;
    }
  }
}

TEST(RunStoreFaults, TheSynchronisationKeepsARefusedFolderOrFileInPlace) {
  // A removed folder whose deletion or kept-name rename is refused, and a
  // file whose rename to its kept name is refused: each stays where it was,
  // the rest of the store is untouched, and the failure is one error.
  struct TCase {
    const char *Name;
    bool KeepSync;
    bool Folder;
    TStoreOp Op;
    const char *Error;
    QStringList Left;
  } const cases[] = {
      {"deleted folder",
       false,
       true,
       soDeleteFile,
       "Error deleting directory: \"sub\"",
       {"x", "x/a.txt", "x/sub", "x/sub/b.txt", "y", "y/keep.txt"}},
      {"kept folder",
       true,
       true,
       soRename,
       "Error renaming Directory: \"sub\"",
       {"x", "x/a.txt", "x/sub", "x/sub/b.txt", "x/sub/c.txt", "y", "y/keep.txt"}},
      {"kept file",
       true,
       false,
       soRename,
       "Error renaming File: \"a.txt\"",
       {"x", "x/a.txt", "x/sub", "x/sub/b.txt", "x/sub/c.txt", "y", "y/keep.txt"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    TExtensionList &entry = f.AddSource("src");
    TBackupRun &run = f.StepRun();
    f.Model.Settings.KeepSync = c.KeepSync;
    f.Model.Settings.SyncSec.DirMode = sdNone;
    f.Model.Settings.SyncSec.DirPrefix = "old_";
    TMemoryStore store;
    PutTree(store);
    Parts(run).Destination.SetOverride(&store);
    Parts(run).SetBaseDir(f.Dest());
    TRunSync sync = Parts(run).WalkSite.NewSync(entry, f.Tree.Path("src"), f.Dest() + "/x");
    ASSERT_TRUE(sync.CheckSource());
    store.InjectFault(c.Op, 1, 5);
    QStringList taken;
    const bool ok =
        c.Folder ? sync.RemoveDir(QString(), "sub", {})
                 : sync.RemoveFile(QString(), sync.FileOf("a.txt", f.Tree.Path("src") + "/", {}), 0,
                                   taken);
    EXPECT_FALSE(ok);
    EXPECT_EQ(store.AllPaths(), c.Left);
    EXPECT_EQ(run.Results().Counters().ErrorCount, 1);
    EXPECT_EQ(sync.Counts.Deleted, c.Folder && !c.KeepSync ? 1 : 0)
        << "what went is counted, no more";
    EXPECT_TRUE(f.StepLog().contains(c.Error)) << f.StepLog();
    if (c.KeepSync) {
      EXPECT_FALSE(f.StepLog().contains("was renamed"));
    }
  }
}

TEST(RunStoreFaults, ASynchronisationStepThatFailsRemovesNothingElse) {
  // The source holds keep.txt and sub/keep2.txt. A refused listing or
  // deletion, or a cancel, at each step: what the rule keeps and what lies
  // beside the folder stays, the failure is one error, and a failure below
  // a folder leaves that folder's own files unexamined.
  const QStringList beside = {"y", "y/keep.txt"};
  struct TCase {
    const char *Name;
    TStoreOp Op; // soCount: none
    int Nth;
    bool Cancel; // the run is stopped at the first deletion
    int Errors;
    QStringList Left;
  } const cases[] = {
      {"all go", soCount, 0, false, 0, {"x", "x/keep.txt", "x/sub", "x/sub/keep2.txt"}},
      {"the folder cannot be listed",
       soList,
       1,
       false,
       1,
       {"x", "x/gone.txt", "x/keep.txt", "x/old", "x/old/y.txt", "x/sub", "x/sub/gone2.txt",
        "x/sub/keep2.txt"}},
      {"a removed folder's file refused",
       soDeleteFile,
       1,
       false,
       1,
       {"x", "x/gone.txt", "x/keep.txt", "x/old", "x/old/y.txt", "x/sub", "x/sub/keep2.txt"}},
      {"a file below refused",
       soDeleteFile,
       2,
       false,
       1,
       {"x", "x/gone.txt", "x/keep.txt", "x/sub", "x/sub/gone2.txt", "x/sub/keep2.txt"}},
      {"cancel",
       soCount,
       0,
       true,
       1,
       {"x", "x/gone.txt", "x/keep.txt", "x/old", "x/sub", "x/sub/gone2.txt", "x/sub/keep2.txt"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    TExtensionList &entry = f.AddSource("src", {{"keep.txt", "k"}, {"sub/keep2.txt", "k"}});
    TBackupRun &run = f.StepRun();
    TTaskSettings &s = f.Model.Settings;
    s.SyncMode = syAllFiles;
    s.Compress = false;
    s.ZipCompress = false;
    THookedStore store;
    for (const char *file : {"x/keep.txt", "x/gone.txt", "x/old/y.txt", "x/sub/keep2.txt",
                             "x/sub/gone2.txt", "y/keep.txt"})
      store.PutFile(file, "data");
    Parts(run).Destination.SetOverride(&store);
    Parts(run).SetBaseDir(f.Dest());
    if (c.Op != soCount)
      store.InjectFault(c.Op, c.Nth, 5);
    if (c.Cancel)
      store.BeforeDelete = [&] { Parts(run).Progress.Stop(); };
    const bool ok = Parts(run).WalkSite.NewSync(entry, f.Tree.Path("src"), f.Dest() + "/x").Run();
    EXPECT_EQ(ok, c.Errors == 0);
    EXPECT_EQ(store.AllPaths(), QStringList(c.Left + beside)) << f.StepLog();
    EXPECT_EQ(run.Results().Counters().ErrorCount, c.Errors) << f.StepLog();
  }
}

} // namespace
} // namespace kelbrin::test
