#pragma once
// Supervision of a run's workers: the watchdog that tells a hung worker from
// a slow one, the progress handler of workers and zip archives with the
// task's speed limit and the measured speed, and the user's pause, resume
// and cancel requests taken from the progress model.
//
// The watchdog counts from the last sign of progress (Report, ResetWatchdog,
// a sleep of the speed limit); a paused run is never timed out. The limit is
// the task's time-out in seconds, or DeadWorkerMs when it is 0.
//
// The supervisor knows of its run only TSuperviseSite (holding, freeing and
// stopping the workers, the run's total and start) and the task's settings
// it reads. Every wait and sleep goes through Clock(), which tests replace.
//
// Threads: Report runs in the reporting worker's thread (it holds it back for
// the speed limit); everything else in the run's thread. Speed and the paused
// time are guarded for that; the watchdog's time is atomic.

#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"
#include "run/RunClock.h"
#include "run/RunTypes.h"
#include "task/TaskModel.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

namespace kelbrin {

// What the supervision acts on in its run.
class TSuperviseSite {
public:
  virtual ~TSuperviseSite();
  // Holds (Pause) or frees the run's workers: the copy in flight, the open
  // zip archive, the copies that run ahead.
  virtual void PauseWorkers(bool Pause) = 0;
  // The run ends after its current step with Status (bsCanceled,
  // bsCancelAll); its workers are told to stop.
  virtual void CancelRun(TBuStatus Status) = 0;
  // The run's expected total (bytes or files, as the total bar counts);
  // <= 0 unknown.
  virtual qint64 TotalSize() const = 0;
  // Milliseconds since the run's start; < 0 before it started.
  virtual qint64 ElapsedMs() const = 0;
};

class TRunSupervisor {
public:
  TRunSupervisor(TSuperviseSite &Site, TRunProgress &Progress, const TTaskSettings &Task);
  TRunSupervisor(const TRunSupervisor &) = delete;
  TRunSupervisor &operator=(const TRunSupervisor &) = delete;

  // No sign of progress for this long means a worker is dead when the task's
  // time-out is 0 ("wait as long as the worker makes progress").
  static constexpr qint64 DeadWorkerMs = 3600 * 1000;

  // A run begins: the measured speed and the paused time start afresh.
  void BeginRun();

  // The clock of waits, the watchdog and the speed limit; not owned,
  // nullptr restores the real one. A new clock counts as a sign of progress.
  void SetClock(TRunClock *Clock);
  TRunClock &Clock() const { return *FClock; }

  // A new step of waiting begins: the watchdog counts from now.
  void ResetWatchdog();
  // The time-out test of workers and zip archives (after taking the user's
  // requests): true when no sign of progress came for the limit.
  bool TimedOut();

  // The progress handler of workers and archives: ACount < 0 starts a step
  // of -ACount bytes (-1 unknown), else ACount bytes of the step are done.
  // ASpeedLimit: the transfer counts for the speed and its limit.
  void Report(int AAction, qint64 ACount, bool ASpeedLimit);
  // A transfer starts: its speed is measured from now.
  void BeginTransfer();
  // Bytes per second, last measured; 0 before the first measurement.
  qint64 Speed() const;
  // The milliseconds the measured speed is taken over.
  qint64 MeasuredMs() const;
  // Time paused since the last measurement, which the next one leaves out.
  qint64 PausedMs() const;
  // Adds time the run was paused (a resume does it).
  void NotePaused(qint64 Ms);

  // Takes the user's requests from the progress model: pause and resume
  // the workers, cancel the run. While a question of the run is open the
  // requests wait.
  void HandleRequests();
  // Between files: blocks while the user has paused the run.
  void WaitWhilePaused() {
    if (FProgress.PausedOrAsked())
      TakeRequestsAndWait();
  }

private:
  void TakeRequestsAndWait();

  TSuperviseSite &FSite;
  TRunProgress &FProgress;
  const TTaskSettings &FTask;
  std::unique_ptr<TRunClock> FRealClock = std::make_unique<TRunClock>();
  TRunClock *FClock = FRealClock.get();
  std::atomic<qint64> FLastSignMs{FClock->NowMs()}; // last sign of progress (Clock)
  mutable std::mutex FSpeedLock;                    // everything below
  qint64 FStepSize = 0;                             // bytes of the current step
  qint64 FLastTick = 0;                             // Clock ms of the last speed measurement
  qint64 FLastCount = 0;                            // bytes of the step at that measurement
  qint64 FPauseStartMs = -1; // Clock ms when the user paused, -1 when running
  qint64 FSuspTime = 0;      // paused time the next measurement leaves out
  qint64 FCopyVol = 0;       // bytes measured for the speed
  qint64 FCopyTime = 0;      // milliseconds they took
  qint64 FCopySpeed = 0;     // bytes per second
};

} // namespace kelbrin
