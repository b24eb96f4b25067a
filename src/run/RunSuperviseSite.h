#pragma once
// The run's side of its supervision (TSuperviseSite): what pause and cancel
// do to the run's workers, and waiting for the worker of a local copy with
// the watchdog. Threads: the run's thread.

#include "run/RunSupervisor.h"
#include "run/RunWalk.h"
#include "run/RunZip.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TRunHost;
class TRunPreparation;
class TRunProgress;
struct TRunState;
struct TRunWalkValues;
struct TTaskSettings;

class TRunSuperviseSite final : public TSuperviseSite {
public:
  struct TParts {
    const TTaskSettings &Task;
    const TRunState &State; // the run's start
    // The copy in flight (CopyThread), which the wait frees, and the total
    // the progress measures against.
    TRunWalkValues &WalkValues;
    // The cipher, which a worker abandoned on a time-out takes along.
    TRunPreparation &Preparation;
    TRunHost &Host;
    TRunProgress &Progress;
    TRunSupervisor &Supervisor; // its watchdog
    TRunZip &Zip;
    TRunWalk &Walk; // the copies run ahead
    // Ends the run after the current step (the driver's Cancel).
    std::function<void(TBuStatus)> Cancel;
  };
  explicit TRunSuperviseSite(TParts Parts) : F(std::move(Parts)) {}

  void PauseWorkers(bool Pause) override;
  void CancelRun(TBuStatus Status) override;
  qint64 TotalSize() const override;
  qint64 ElapsedMs() const override;

  // Waits for the copy in flight (WalkValues.CopyThread, or PendingCopy: one
  // run ahead, which needs no wait) and frees it: its code
  // (0 success), or 273 when it gave no sign of progress for the time-out
  // (it is then cancelled and handed over to its thread with the cipher it
  // uses: it ends by itself and removes its staging file).
  // Takes pause and cancel requests meanwhile.
  int WaitForCopyThread(QString &ErrMsg, int &Ratio);

private:
  TParts F;
};

} // namespace kelbrin
