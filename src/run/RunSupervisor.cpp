// Supervision of a run's workers: the watchdog, the progress handler with
// the speed limit, and the user's pause and cancel requests.

#include "run/RunSupervisor.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"

#include <algorithm>
#include <cmath>

namespace kelbrin {

namespace {

// The longest single sleep of the speed limit, so that it keeps giving signs of life.
constexpr qint64 SpeedSleepSliceMs = 250;

} // namespace

// ---- Supervisor -----------------------------------------------------------------

TSuperviseSite::~TSuperviseSite() = default;

TRunSupervisor::TRunSupervisor(TSuperviseSite &Site, TRunProgress &Progress,
                               const TTaskSettings &Task)
    : FSite(Site), FProgress(Progress), FTask(Task) {}

void TRunSupervisor::BeginRun() {
  std::lock_guard lock(FSpeedLock);
  FCopyVol = FCopyTime = FSuspTime = FCopySpeed = 0;
  FPauseStartMs = -1;
}

void TRunSupervisor::SetClock(TRunClock *Clock) {
  FClock = Clock ? Clock : FRealClock.get();
  ResetWatchdog(); // a sign of progress on the new clock's scale
}

void TRunSupervisor::ResetWatchdog() {
  FLastSignMs.store(FClock->NowMs(), std::memory_order_release);
}

bool TRunSupervisor::TimedOut() {
  HandleRequests();
  const qint64 now = FClock->NowMs();
  // A paused worker waits for the user, not for a hang.
  if (FProgress.Paused()) {
    FLastSignMs.store(now, std::memory_order_release);
    return false;
  }
  const qint64 limit = FTask.CopyTimeout > 0 ? qint64(FTask.CopyTimeout) * 1000 : DeadWorkerMs;
  return now - FLastSignMs.load(std::memory_order_acquire) > limit;
}

void TRunSupervisor::BeginTransfer() {
  std::lock_guard lock(FSpeedLock);
  FLastTick = FClock->NowMs();
  FLastCount = 0;
}

qint64 TRunSupervisor::Speed() const {
  std::lock_guard lock(FSpeedLock);
  return FCopySpeed;
}

qint64 TRunSupervisor::MeasuredMs() const {
  std::lock_guard lock(FSpeedLock);
  return FCopyTime;
}

qint64 TRunSupervisor::PausedMs() const {
  std::lock_guard lock(FSpeedLock);
  return FSuspTime;
}

void TRunSupervisor::NotePaused(qint64 Ms) {
  std::lock_guard lock(FSpeedLock);
  FSuspTime += std::max<qint64>(0, Ms);
}

// ---- Requests of the user -------------------------------------------------------

void TRunSupervisor::HandleRequests() {
  // While a question of the run is open the window's buttons wait.
  if (FProgress.LockStatus() == 1)
    return;
  for (;;) {
    const TProgressRequest request = FProgress.TakeRequest();
    if (request == prNone)
      return;
    switch (request) {
    case prPause:
      if (!FProgress.Paused() && !FProgress.Stopped()) {
        FProgress.SetPaused(true);
        FSite.PauseWorkers(true);
        std::lock_guard lock(FSpeedLock);
        FPauseStartMs = FClock->NowMs();
      }
      break;
    case prResume:
      if (FProgress.Paused()) {
        FProgress.SetPaused(false);
        FSite.PauseWorkers(false);
        std::lock_guard lock(FSpeedLock);
        if (FPauseStartMs >= 0)
          FSuspTime += std::max<qint64>(0, FClock->NowMs() - FPauseStartMs);
        FPauseStartMs = -1;
      }
      break;
    case prCancel:
    case prCancelAll:
      FSite.CancelRun(request == prCancel ? bsCanceled : bsCancelAll);
      FClock->Wake(); // ends a sleep of the speed limit
      break;
    default: // minimize: the window's business; ending a program's wait: no program runs
      break;
    }
  }
}

void TRunSupervisor::TakeRequestsAndWait() {
  HandleRequests();
  while (FProgress.Paused() && !FProgress.Stopped()) {
    FProgress.WaitWhilePaused();
    HandleRequests();
  }
}

// ---- Progress handler -------------------------------------------------------------

void TRunSupervisor::Report(int AAction, qint64 ACount, bool ASpeedLimit) {
  const qint64 now = FClock->NowMs();
  const bool sizeProgress = ProgramContext().ProgSettings.ViewSettings.SizeProgress;
  const qint64 total = FSite.TotalSize();
  std::unique_lock lock(FSpeedLock);
  if (ACount < 0) {
    // A new step; -1 is a step of unknown size.
    FStepSize = ACount == -1 ? 0 : -ACount;
    FProgress.SetStepAmount(FStepSize);
    if (AAction == acSegmentCopy && sizeProgress && total > 0)
      FProgress.UpdateTotalProgress(int(FStepSize * 100 / total));
    FProgress.SetAction(AAction);
    FProgress.SetStepProgress(0);
    FLastCount = 0;
    FLastTick = now;
  } else if (FStepSize <= 0) {
    FProgress.SetStepProgress(0);
  } else {
    FProgress.SetStepProgress(int(std::lround(double(ACount) * 100.0 / double(FStepSize))));
    if (sizeProgress && total > 0)
      FProgress.SetTempTotalProgress(int(ACount * 100 / total));
    if (const qint64 elapsed = FSite.ElapsedMs(); elapsed >= 0)
      FProgress.SetElapsedTime(elapsed);
    const qint64 bytes = std::max<qint64>(0, ACount - FLastCount);
    qint64 after = now;
    if (ASpeedLimit && FTask.MaxRate > 0) {
      // MaxRate kB/s is MaxRate bytes per millisecond: this report may go
      // out once bytes / MaxRate ms have passed since the last measurement.
      const qint64 due = FLastTick + bytes / FTask.MaxRate;
      lock.unlock();
      while (after < due && !FProgress.Stopped()) {
        FClock->Sleep(std::min(due - after, SpeedSleepSliceMs));
        after = FClock->NowMs();
        FLastSignMs.store(after, std::memory_order_release); // held back, not hung
      }
      lock.lock();
    }
    if (ASpeedLimit) {
      // Time spent paused is left out once; a pause longer than the interval
      // leaves nothing to measure rather than a negative time.
      const qint64 elapsed = after - FLastTick - FSuspTime;
      FSuspTime = 0;
      if (elapsed > 0) {
        FCopyVol += bytes;
        FCopyTime += elapsed;
        FCopySpeed = FCopyTime > 0 ? FCopyVol * 1000 / FCopyTime : 0;
      }
      FLastTick = after;
      FLastCount = ACount;
    }
    if (FCopySpeed > 0)
      FProgress.SetSpeed(SizeToText(FCopySpeed) + QStringLiteral("/s"));
  }
  lock.unlock();
  FLastSignMs.store(FClock->NowMs(), std::memory_order_release);
}

} // namespace kelbrin
