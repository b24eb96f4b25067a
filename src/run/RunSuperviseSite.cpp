// The run's side of its supervision (TRunSupervisor): what pause and cancel
// do to the run's workers, waiting for the worker of a local copy with the
// watchdog.

#include "run/RunSuperviseSite.h"

#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipWrite.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "run/RunHost.h"
#include "run/RunPrefetch.h"
#include "run/RunPrepare.h"
#include "run/RunState.h"
#include "run/RunWalkValues.h"
#include "task/TaskModel.h"

#include <QDate>

#include <memory>
#include <mutex>
#include <vector>

namespace kelbrin {

namespace {

// How long a wait sleeps between two looks at the user's requests and the watchdog.
constexpr int RequestSliceMs = 50;

} // namespace

void TRunSuperviseSite::PauseWorkers(bool Pause) {
  TCopyThread *copy = F.WalkValues.CopyThread.get();
  if (copy && (!Pause || !copy->Done()))
    copy->SetPaused(Pause);
  if (Pause)
    F.Zip.Suspend();
  else
    F.Zip.Resume();
  if (F.Walk.Prefetch())
    F.Walk.Prefetch()->SetPaused(Pause);
}

void TRunSuperviseSite::CancelRun(TBuStatus Status) {
  F.Cancel(Status);
  if (TCopyThread *copy = F.WalkValues.CopyThread.get()) {
    copy->SetPaused(false);
    if (!copy->Done())
      copy->CancelThread();
  }
  F.Zip.Cancel();
  if (F.Walk.Prefetch())
    F.Walk.Prefetch()->Cancel();
}

qint64 TRunSuperviseSite::TotalSize() const {
  return F.WalkValues.TotalSize;
}

qint64 TRunSuperviseSite::ElapsedMs() const {
  return F.State.StartTime.isValid() ? F.State.StartTime.msecsTo(F.Host.Now()) : -1;
}

// ---- Waiting for a local copy ----------------------------------------------------

int TRunSuperviseSite::WaitForCopyThread(QString &ErrMsg, int &Ratio) {
  F.WalkValues.CopyFolder = {0, 0};
  if (std::unique_ptr<TPendingCopy> &pending = F.WalkValues.PendingCopy) {
    // A copy that ran ahead of its turn is put in place only now.
    const int result = pending->Commit();
    F.WalkValues.CopyFolder = pending->DestFolderId();
    Ratio = pending->Ratio();
    ErrMsg = result != 0 ? pending->SysErrorMsg() : QString();
    // It is freed in a batch's thread, beside the walk.
    if (TCopyPrefetch *ahead = F.Walk.Prefetch())
      ahead->Retire(std::move(pending));
    pending.reset();
    F.Progress.SetStepProgress(100);
    return result;
  }
  std::unique_ptr<TCopyThread> &copy = F.WalkValues.CopyThread;
  if (!copy)
    return 0;
  int result = 0;
  bool timedOut = false;
  while (!copy->WaitFor(RequestSliceMs)) {
    if (F.Supervisor.TimedOut()) {
      timedOut = true;
      break;
    }
  }
  if (timedOut) {
    // Never killed: the worker is told to stop and handed over to its
    // thread, which frees it once it has ended (its staging file goes with
    // it), and with it the cipher object it may still use: the run goes on
    // with a new one.
    std::shared_ptr<void> borrowed = F.Preparation.HandOverCipher();
    TWorkerThread::CancelAndHandOver(std::unique_ptr<TWorkerThread>(copy.release()),
                                     std::move(borrowed));
    ErrMsg.clear();
    result = feCopyTimeout;
  } else {
    result = copy->CommitDeferred();
    F.WalkValues.CopyFolder = copy->DestFolderId();
    Ratio = copy->Ratio();
    ErrMsg = result != 0 ? copy->SysErrorMsg() : QString();
    copy.reset();
  }
  F.Progress.SetStepProgress(100);
  return result;
}

} // namespace kelbrin
