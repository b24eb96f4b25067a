// The steps of a run that work through the destination store, each against
// a store that refuses one call: the old marker and the file to be removed
// stay as they were, and the failure is reported, never counted as done.

#include "RunTestSupport.h"

#include "foundation/KlDisplayTexts.h"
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
    run.DestOverride = &store;
    const QByteArray old = MarkerBytes(45000.5);
    store.PutFile("$TimeStamp.klu", old);
    run.StartTime = QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12));
    store.InjectFault(c.Op, 1, c.Code);
    EXPECT_FALSE(run.WriteDestMarker());
    EXPECT_EQ(store.FileData("$TimeStamp.klu"), old);
    EXPECT_EQ(store.AllPaths(), QStringList({"$TimeStamp.klu"})); // no staging file left
    EXPECT_DOUBLE_EQ(run.ReadDestMarker(), 45000.5);
    // Without the fault the new marker replaces it.
    EXPECT_TRUE(run.WriteDestMarker());
    EXPECT_DOUBLE_EQ(run.ReadDestMarker(), DaysFromDateTime(run.StartTime));
  }

  // A file the synchronisation removes: a refusal is an error, the file stays.
  TRunFixture f;
  TBackupRun &run = f.StepRun();
  TMemoryStore store;
  run.DestOverride = &store;
  store.PutFile("src/gone.txt", "old copy");
  store.InjectFault(soDeleteFile, 1, 5);
  int deleted = 0;
  const int errors = run.Counters.ErrorCount;
  EXPECT_FALSE(run.DeleteSyncedFile("src/gone.txt", "gone.txt", deleted));
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(run.Counters.ErrorCount, errors + 1);
  EXPECT_EQ(store.FileData("src/gone.txt"), "old copy");
  EXPECT_TRUE(f.StepLog().contains("Error deleting file: \"gone.txt\"")) << f.StepLog();
  // Gone already counts as removed; then it goes.
  EXPECT_TRUE(run.DeleteSyncedFile("src/other.txt", "other.txt", deleted));
  EXPECT_TRUE(run.DeleteSyncedFile("src/gone.txt", "gone.txt", deleted));
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(store.Exists("src/gone.txt"));
}

} // namespace
} // namespace kelbrin::test
