#include "foundation/RunProgress.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelbrin {
namespace {

class TRecordingView : public TProgressView {
public:
  int Answer = 13;
  int Preselected = -1;
  int ShowEndBox(const TProgressEnd &, int preselected) override {
    Preselected = preselected;
    return Answer;
  }
  bool Confirm(const QString &) override { return false; }
};

TEST(RunProgress, EndBoxWithoutAViewAnswersThePreselectedActionAtOnce) {
  TRunProgress progress;
  TProgressStart start;
  start.PreselectedAction = 2;
  progress.ShowProgress(start);
  EXPECT_EQ(progress.ShowStatus(TProgressEnd()), 10);
  EXPECT_TRUE(progress.Confirm(QStringLiteral("Stop?")));

  TRecordingView view;
  progress.AttachView(&view);
  EXPECT_EQ(progress.ShowStatus(TProgressEnd()), 13);
  EXPECT_EQ(view.Preselected, 2);
  TProgressEnd noWait;
  noWait.Wait = -1;
  EXPECT_EQ(progress.ShowStatus(noWait), 10);
  // Below -1 only a cancel or an error is shown.
  noWait.Wait = -2;
  EXPECT_EQ(progress.ShowStatus(noWait), 10);
  noWait.Kind = psError;
  EXPECT_EQ(progress.ShowStatus(noWait), 13);
  EXPECT_FALSE(progress.Confirm(QStringLiteral("Stop?")));
  progress.AttachView(nullptr); // the view goes before the model
}

TEST(RunProgress, TotalProgressMovesItsBaseAndClamps) {
  TRunProgress progress;
  progress.UpdateTotalProgress(30);
  progress.SetTempTotalProgress(50);
  EXPECT_EQ(progress.Snapshot().TotalProgress, 80);
  progress.UpdateTotalProgress(90);
  EXPECT_EQ(progress.Snapshot().TotalProgress, 100);
  progress.SetStepProgress(-5);
  EXPECT_EQ(progress.Snapshot().StepProgress, 0);
}

TEST(RunProgress, EachStepShowsWhatWasSetLast) {
  TRunProgress progress;
  const struct {
    int Set;
    int Shown;
  } steps[] = {{0, 0}, {40, 40}, {40, 40}, {0, 0}, {0, 0}, {150, 100}, {100, 100}, {7, 7}};
  for (const auto &step : steps) {
    progress.SetStepProgress(step.Set);
    EXPECT_EQ(progress.Snapshot().StepProgress, step.Shown) << step.Set;
  }
  // A new run starts its steps at 0, and a step set then to the value of
  // the run before is shown.
  progress.ShowProgress(TProgressStart());
  EXPECT_EQ(progress.Snapshot().StepProgress, 0);
  progress.SetStepProgress(7);
  EXPECT_EQ(progress.Snapshot().StepProgress, 7);
}

TEST(RunProgress, RequestsArriveInOrderAndWakeAPausedRun) {
  TRunProgress progress;
  progress.SetPaused(true);
  std::thread user([&] { progress.Request(prCancel); });
  progress.WaitWhilePaused(); // returns once the request is queued
  user.join();
  EXPECT_EQ(progress.TakeRequest(), prCancel);
  EXPECT_EQ(progress.TakeRequest(), prNone);
  // Several waiting: each taken once, in order; a new run drops what is left.
  progress.Request(prPause);
  progress.Request(prResume);
  progress.Request(prCancel);
  EXPECT_EQ(progress.TakeRequest(), prPause);
  EXPECT_EQ(progress.TakeRequest(), prResume);
  progress.Reset();
  EXPECT_EQ(progress.TakeRequest(), prNone);
  progress.Request(prCancel);
  EXPECT_EQ(progress.TakeRequest(), prCancel);
  EXPECT_FALSE(progress.PausedOrAsked());
  progress.Request(prMinimize);
  EXPECT_TRUE(progress.PausedOrAsked());
  EXPECT_EQ(progress.TakeRequest(), prMinimize);
  EXPECT_FALSE(progress.PausedOrAsked());
  progress.SetPaused(true);
  EXPECT_TRUE(progress.PausedOrAsked());
  progress.SetPaused(false);
  progress.Stop();
  progress.WaitWhilePaused(); // a stopped run never waits
  progress.Reset();
  EXPECT_FALSE(progress.Stopped());
  EXPECT_FALSE(progress.Paused());
}

} // namespace
} // namespace kelbrin
