// Copy worker supervision: waiting for the worker of a local copy with its
// watchdog, the progress handler of workers and zip archives with the speed
// limit, the user's pause and cancel requests, and the selection test of a
// found file.

#include "run/RunWalkState.h"

#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipWrite.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "run/RunPrefetch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kelbrin {

namespace {

// How long a wait sleeps between two looks at the user's requests and the watchdog.
constexpr int RequestSliceMs = 50;
// The longest single sleep of the speed limit, so that it keeps giving signs of life.
constexpr qint64 SpeedSleepSliceMs = 250;

// Cipher objects that an abandoned worker may still use; never freed.
void RetireEncryption(std::unique_ptr<TEncryption> encryption) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<TEncryption>> *retired =
      new std::vector<std::unique_ptr<TEncryption>>();
  std::lock_guard guard(lock);
  retired->push_back(std::move(encryption));
}

} // namespace

// ---- Clock ----------------------------------------------------------------------

TRunClock::~TRunClock() = default;

qint64 TRunClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRunClock::Sleep(qint64 ms) {
  if (ms <= 0)
    return;
  std::unique_lock lock(FMutex);
  const quint64 generation = FGeneration;
  FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FGeneration != generation; });
}

void TRunClock::Wake() {
  {
    std::lock_guard lock(FMutex);
    ++FGeneration;
  }
  FWake.notify_all();
}

void TBackupRun::SetClock(TRunClock *clock) {
  FClock = clock ? clock : FRealClock.get();
  ResetWatchdog(); // a sign of progress on the new clock's scale
}

// ---- Watchdog and waits ---------------------------------------------------------

void TBackupRun::ResetWatchdog() {
  FLastSignMs.store(FClock->NowMs(), std::memory_order_release);
}

bool TBackupRun::CopyTimedOut() {
  HandleProgressRequests();
  const qint64 now = FClock->NowMs();
  // A paused worker waits for the user, not for a hang.
  if (Progress.Paused()) {
    FLastSignMs.store(now, std::memory_order_release);
    return false;
  }
  const qint64 limit =
      Model.Settings.CopyTimeout > 0 ? qint64(Model.Settings.CopyTimeout) * 1000 : DeadWorkerMs;
  return now - FLastSignMs.load(std::memory_order_acquire) > limit;
}

int TBackupRun::WaitForCopyThread(QString &ErrMsg, int &Ratio) {
  if (!CopyThread)
    return 0;
  int result = 0;
  bool timedOut = false;
  while (!CopyThread->WaitFor(RequestSliceMs)) {
    if (CopyTimedOut()) {
      timedOut = true;
      break;
    }
  }
  if (timedOut) {
    // Never killed: the worker is told to stop and left to end by itself;
    // its staging file goes with it, it is freed once its thread lets go.
    TWorkerThread::Abandon(std::unique_ptr<TWorkerThread>(CopyThread.release()));
    if (Encryption) {
      // The abandoned worker may still use the cipher object: it is kept for
      // the life of the process, and the run goes on with a new one.
      RetireEncryption(std::move(Encryption));
      Encryption = std::make_unique<TEncryption>(
          ActPwd, GetEncryptMode(Model.Settings.Encrypt, ActPwd), Model.Settings.TaskBufferSize);
    }
    ErrMsg.clear();
    result = feCopyTimeout;
  } else {
    // A copy that ran ahead of its turn is put in place only now.
    result = CopyThread->CommitDeferred();
    Ratio = CopyThread->Ratio();
    ErrMsg = result != 0 ? CopyThread->SysErrorMsg() : QString();
    CopyThread.reset();
  }
  Progress.SetStepProgress(100);
  return result;
}

// ---- Requests of the user -------------------------------------------------------

void TBackupRun::HandleProgressRequests() {
  // While a question of the run is open the window's buttons wait.
  if (Progress.LockStatus() == 1)
    return;
  for (;;) {
    const TProgressRequest request = Progress.TakeRequest();
    if (request == prNone)
      return;
    switch (request) {
    case prPause:
      if (!Progress.Paused() && !Progress.Stopped()) {
        Progress.SetPaused(true);
        if (CopyThread && !CopyThread->Done())
          CopyThread->SetPaused(true);
        Zip.Suspend();
        if (FPrefetch)
          FPrefetch->SetPaused(true);
        std::lock_guard lock(FSpeedLock);
        FPauseStartMs = FClock->NowMs();
      }
      break;
    case prResume:
      if (Progress.Paused()) {
        Progress.SetPaused(false);
        if (CopyThread)
          CopyThread->SetPaused(false);
        Zip.Resume();
        if (FPrefetch)
          FPrefetch->SetPaused(false);
        std::lock_guard lock(FSpeedLock);
        if (FPauseStartMs >= 0)
          SuspTime += std::max<qint64>(0, FClock->NowMs() - FPauseStartMs);
        FPauseStartMs = -1;
      }
      break;
    case prCancel:
    case prCancelAll:
      Cancel(request == prCancel ? bsCanceled : bsCancelAll);
      if (CopyThread) {
        CopyThread->SetPaused(false);
        if (!CopyThread->Done())
          CopyThread->CancelThread();
      }
      Zip.Cancel();
      if (FPrefetch)
        FPrefetch->Cancel();
      FClock->Wake(); // ends a sleep of the speed limit
      break;
    default: // minimize: the window's business; ending a program's wait: no program runs
      break;
    }
  }
}

void TBackupRun::WaitWhilePaused() {
  HandleProgressRequests();
  while (Progress.Paused() && !Progress.Stopped()) {
    Progress.WaitWhilePaused();
    HandleProgressRequests();
  }
}

// ---- Progress handler -------------------------------------------------------------

void TBackupRun::CopyProgress(int AAction, qint64 ACount, bool ASpeedLimit) {
  const qint64 now = FClock->NowMs();
  const bool sizeProgress = ProgramContext().ProgSettings.ViewSettings.SizeProgress;
  std::unique_lock lock(FSpeedLock);
  if (ACount < 0) {
    // A new step; -1 is a step of unknown size.
    FStepSize = ACount == -1 ? 0 : -ACount;
    Progress.SetStepAmount(FStepSize);
    if (AAction == acSegmentCopy && sizeProgress && TotalSize > 0)
      Progress.UpdateTotalProgress(int(FStepSize * 100 / TotalSize));
    Progress.SetAction(AAction);
    Progress.SetStepProgress(0);
    FLastCount = 0;
    FLastTick = now;
  } else if (FStepSize <= 0) {
    Progress.SetStepProgress(0);
  } else {
    Progress.SetStepProgress(int(std::lround(double(ACount) * 100.0 / double(FStepSize))));
    if (sizeProgress && TotalSize > 0)
      Progress.SetTempTotalProgress(int(ACount * 100 / TotalSize));
    if (StartTime.isValid())
      Progress.SetElapsedTime(StartTime.msecsTo(Host.Now()));
    const qint64 bytes = std::max<qint64>(0, ACount - FLastCount);
    qint64 after = now;
    if (ASpeedLimit && Model.Settings.MaxRate > 0) {
      // MaxRate kB/s is MaxRate bytes per millisecond: this report may go
      // out once bytes / MaxRate ms have passed since the last measurement.
      const qint64 due = FLastTick + bytes / Model.Settings.MaxRate;
      lock.unlock();
      while (after < due && !Progress.Stopped()) {
        FClock->Sleep(std::min(due - after, SpeedSleepSliceMs));
        after = FClock->NowMs();
        FLastSignMs.store(after, std::memory_order_release); // held back, not hung
      }
      lock.lock();
    }
    if (ASpeedLimit) {
      // Time spent paused is left out once; a pause longer than the interval
      // leaves nothing to measure rather than a negative time.
      const qint64 elapsed = after - FLastTick - SuspTime;
      SuspTime = 0;
      if (elapsed > 0) {
        CopyVol += bytes;
        CopyTime += elapsed;
        CopySpeed = CopyTime > 0 ? CopyVol * 1000 / CopyTime : 0;
      }
      FLastTick = after;
      FLastCount = ACount;
    }
    if (CopySpeed > 0)
      Progress.SetSpeed(SizeToText(CopySpeed) + QStringLiteral("/s"));
  }
  lock.unlock();
  FLastSignMs.store(FClock->NowMs(), std::memory_order_release);
}

// ---- Selection ------------------------------------------------------------------

TSelectionContext TBackupRun::SelectionContext() const {
  TSelectionContext context;
  if (Host.CommandLine.HasTmPeriod)
    context.CmdTmPeriod = Host.CommandLine.CmdTmPeriod;
  const QDate today = Heute.isValid() ? Heute : Host.Now().date();
  context.Today = double(QDate(1899, 12, 30).daysTo(today));
  context.LastBackupTime = Model.Settings.LastBackupTime;
  return context;
}

bool TBackupRun::IsFileTypeSelected(const QString &FileName, const TExtensionList &Entry,
                                    QString &FileType) {
  return kelbrin::IsFileTypeSelected(FileName, Entry, FileType);
}

bool TBackupRun::IsFileSelected(const TFileInfo &Info, const TExtensionList &Entry) {
  return kelbrin::IsFileSelected(Info, Entry, SelectionContext());
}

} // namespace kelbrin
