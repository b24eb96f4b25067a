// Supervision of the copy workers: the watchdog with and without a time-out,
// handing a hung worker over to its thread, pause and cancel through the progress requests,
// the time-out budget of a run, and the speed limit, all on a clock that
// never waits.

#include "RunWalkTestSupport.h"

#include "copyengine/AesLib.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "run/RunResults.h"
#include "run/RunWalkProgress.h"
#include "run/RunWalkValues.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

class RunSupervise : public ::testing::Test, public TWalkFixture {
protected:
  void SetUp() override { Parts(R()).Supervisor.SetClock(&Clock); }
  void TearDown() override {
    for (const auto &gate : Gates)
      gate->Open();
    for (const auto &ended : Ended)
      ended.wait();
    Parts(R()).Supervisor.SetClock(nullptr);
  }
  // A hung worker as the run's copy in flight; its gate opens at the end of
  // the test at the latest.
  TStuckWorker &StartStuck(const QString &dest, bool honourCancel) {
    auto w = std::make_unique<TStuckWorker>(Tree.WriteFile("src/s.txt", "s"), dest, honourCancel);
    TStuckWorker &raw = Keep(*w);
    w->Start();
    w->Started.wait();
    Parts(R()).WalkValues.CopyThread = std::move(w);
    return raw;
  }
  TStuckWorker &Keep(TStuckWorker &w) {
    Gates.push_back(w.Gate);
    Ended.push_back(w.Ended);
    return w;
  }

  TFakeClock Clock{0};
  std::vector<std::shared_ptr<TGate>> Gates;
  std::vector<std::shared_future<void>> Ended;
};

TEST_F(RunSupervise, TheWatchdogCountsFromTheLastSignOfProgress) {
  struct TCase {
    int Timeout; // seconds, 0: as long as the worker makes progress
    qint64 Limit;
  } const cases[] = {{60, 60000}, {0, TRunSupervisor::DeadWorkerMs}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Timeout);
    Model.Settings.CopyTimeout = c.Timeout;
    Parts(R()).Supervisor.Report(acCopy, -100, false);
    Clock.Sleep(c.Limit);
    EXPECT_FALSE(Parts(R()).Supervisor.TimedOut());
    Clock.Sleep(1);
    EXPECT_TRUE(Parts(R()).Supervisor.TimedOut());
    Parts(R()).Supervisor.Report(acCopy, 50, false);
    EXPECT_FALSE(Parts(R()).Supervisor.TimedOut());
    // A paused run waits for the user, however long.
    Parts(R()).Progress.Request(prPause);
    Clock.Sleep(100 * c.Limit);
    EXPECT_FALSE(Parts(R()).Supervisor.TimedOut());
    Parts(R()).Progress.Request(prResume);
    EXPECT_FALSE(Parts(R()).Supervisor.TimedOut());
  }
}

TEST_F(RunSupervise, AHungWorkerIsAbandonedAndItsStagingFileGoesWhenItEnds) {
  for (const int timeout : {5, 0}) {
    SCOPED_TRACE(timeout);
    Model.Settings.CopyTimeout = timeout;
    const QString dest = Tree.Path("dest/copy.txt");
    const std::shared_ptr<TGate> gate = StartStuck(dest, false).Gate;
    EXPECT_EQ(Leftovers(Dest).size(), 1);
    // Every look of the watchdog finds ten more minutes without a sign.
    TFakeClock stepped(10 * 60 * 1000);
    Parts(R()).Supervisor.SetClock(&stepped);
    Parts(R()).Supervisor.ResetWatchdog();
    QString message;
    int ratio = -1;
    UseEncryption("secret");
    const TEncryption *lent = R().State().Encryption.get();
    EXPECT_EQ(Parts(R()).SuperviseSite.WaitForCopyThread(message, ratio), feCopyTimeout);
    EXPECT_FALSE(Parts(R()).WalkValues.CopyThread);
    EXPECT_TRUE(message.isEmpty());
    // The worker handed over to its thread keeps the cipher object it may
    // still use (and frees it when it ends); the run goes on with a new one.
    ASSERT_TRUE(R().State().Encryption);
    EXPECT_NE(R().State().Encryption.get(), lent);
    Parts(R()).Supervisor.SetClock(&Clock);
    gate->Open();
    Ended.back().wait();
    EXPECT_TRUE(Leftovers(Dest).isEmpty());
    EXPECT_FALSE(QFile::exists(dest));
  }
}

TEST_F(RunSupervise, APausedWorkerDoesNotTimeOutAndGoesOnWhenResumed) {
  Model.Settings.CopyTimeout = 60;
  // Time passes only while the run is paused: half an hour per look.
  TFakeClock clock(30 * 60 * 1000);
  clock.MovesWhile = [this] { return Parts(R()).Progress.Paused(); };
  Parts(R()).Supervisor.SetClock(&clock);
  TStuckWorker &w = StartStuck(Tree.Path("dest/p.txt"), false);
  w.ResultOnRelease = 0;
  const std::shared_ptr<TGate> gate = w.Gate;
  Parts(R()).Progress.Request(prPause);
  clock.At(1000 + 3 * 60 * 60 * 1000, [this, gate] {
    Parts(R()).Progress.Request(prResume);
    gate->Open();
  });
  QString message;
  int ratio = -1;
  EXPECT_EQ(Parts(R()).SuperviseSite.WaitForCopyThread(message, ratio), 0) << message;
  EXPECT_FALSE(Parts(R()).Progress.Paused());
  EXPECT_GE(Parts(R()).Supervisor.PausedMs(), 2 * 60 * 60 * 1000);
  EXPECT_TRUE(QFile::exists(Tree.Path("dest/p.txt")));
  Parts(R()).Supervisor.SetClock(&Clock);
}

TEST_F(RunSupervise, CancelStopsTheCopyInFlightAndTheWalk) {
  Tree.Build({{"src/c/a.txt", "a"}, {"src/c/b.txt", "b"}, {"src/c/c.txt", "c"}});
  TExtensionList &e = AddEntry(Tree.Path("src/c"));
  Parts(R()).Walk.SetCopyWorkerFactory([this](const QString &src, const QString &dest,
                                              TEncryption *enc, TCopyOptions options, int size,
                                              TThreadPriority) -> std::unique_ptr<TCopyThread> {
    if (!src.endsWith("b.txt"))
      return std::make_unique<TWinCopyThread>(src, dest, enc, options, size);
    auto w = std::make_unique<TStuckWorker>(src, dest, true);
    Keep(*w);
    Parts(R()).Progress.Request(prCancel); // the user presses Cancel while b.txt is copied
    return w;
  });
  Walk(e);
  EXPECT_EQ(R().Results().Status(), bsCanceled);
  EXPECT_TRUE(Parts(R()).Progress.Stopped());
  EXPECT_EQ(FilesBelow(Dest).replaceInStrings(RemoveDrive(e.SPath) + "/", ""),
            QStringList({"a.txt"}));
  // The cancelled copy is neither copied nor an error: the run ends as cancelled.
  EXPECT_EQ(R().Results().Counters().CopiedCount, 1);
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_EQ(R().Results().Counters().FileCount, 2);
  EXPECT_TRUE(Leftovers(Dest).isEmpty());
}

TEST_F(RunSupervise, UnattendedTimeOutsCountAsErrorsUntilTheBudgetIsSpent) {
  Tree.Build({{"src/t/a.txt", "a"}, {"src/t/b.txt", "b"}, {"src/t/c.txt", "c"}});
  TExtensionList &e = AddEntry(Tree.Path("src/t"));
  Model.Settings.CopyTimeout = 1;
  Model.Settings.TimeOutMax = 2;
  TFakeClock clock(10 * 1000);
  Parts(R()).Supervisor.SetClock(&clock);
  Parts(R()).Walk.SetCopyWorkerFactory([this](const QString &src, const QString &dest,
                                              TEncryption *, TCopyOptions, int,
                                              TThreadPriority) -> std::unique_ptr<TCopyThread> {
    auto w = std::make_unique<TStuckWorker>(src, dest, false);
    Keep(*w);
    return w;
  });
  Walk(e);
  EXPECT_EQ(R().Results().Counters().ErrorCount, 2);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 0);
  EXPECT_EQ(R().Results().Status(), bsCanceled);
  EXPECT_EQ(Parts(R()).WalkValues.TimeOutCount, 0);
  EXPECT_EQ(Gates.size(), 2u); // c.txt was never started
  EXPECT_TRUE(LogText().contains("Timeout error on copying file"));
  Parts(R()).Supervisor.SetClock(&Clock);
}

TEST_F(RunSupervise, TheSpeedLimitGivesTheSetRateAndSurvivesLongPauses) {
  Model.Settings.MaxRate = 100; // kB/s: 100 bytes per millisecond
  Parts(R()).Supervisor.Report(acCopy, -1000000, false);
  Parts(R()).Supervisor.Report(acCopy, 65536, true);
  EXPECT_EQ(Clock.Slept(), 655);
  EXPECT_EQ(Parts(R()).Supervisor.Speed(), 65536 * 1000 / 655);
  Parts(R()).Supervisor.Report(acCopy, 131072, true);
  EXPECT_EQ(Clock.Slept(), 2 * 655);
  // A pause longer than the interval leaves nothing to measure, never a
  // negative or infinite speed.
  Parts(R()).Supervisor.NotePaused(10 * 60 * 1000);
  Parts(R()).Supervisor.Report(acCopy, 131072 + 100, true);
  EXPECT_GT(Parts(R()).Supervisor.Speed(), 0);
  EXPECT_GE(Parts(R()).Supervisor.MeasuredMs(), 0);
  // Reports that may not be held back are never slowed.
  const qint64 slept = Clock.Slept();
  Parts(R()).Supervisor.Report(acCopy, 900000, false);
  EXPECT_EQ(Clock.Slept(), slept);
}

// The total bar after each file (a file of one byte, so that the share by
// size and by count agree), on a clock that moves a second a file: a file
// copied or failed shows at once, however long it took; a run of files left
// as they were shows at most LookFiles files late; the end shows 100 %.
TEST_F(RunSupervise, TheTotalBarFollowsTheFilesAndReachesTheEnd) {
  TBackupRunParts parts = Parts(R());
  parts.WalkValues.TotalSize = 100;
  parts.WalkValues.TotalKnown = true;
  const auto shown = [&] { return parts.Progress.Snapshot().TotalProgress; };
  int done = 0;
  const auto file = [&](const std::function<void()> &outcome) {
    parts.Results.AddFile(1);
    ++done;
    if (outcome)
      outcome();
    Clock.Sleep(1000);
    parts.Walk.ShowFileProgress();
  };
  const std::function<void()> outcomes[] = {[&] { parts.Results.AddCopied(1); },
                                            [&] { parts.Results.AddSkipped(1); }};
  for (const std::function<void()> &outcome : outcomes) {
    for (int i = 0; i < 20; ++i) {
      file(nullptr);
      EXPECT_GE(shown(), done - TRunWalkProgress::LookFiles) << done;
    }
    Clock.Sleep(60 * 1000); // a long copy
    file(outcome);
    EXPECT_EQ(shown(), done);
  }
  while (done < 100)
    file(nullptr);
  parts.Walk.ShowFileProgress(true);
  EXPECT_EQ(shown(), 100);
}

} // namespace
} // namespace kelbrin::test
