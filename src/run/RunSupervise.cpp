// The run's side of its supervision (TRunSupervisor): what pause and cancel
// do to the run's workers, waiting for the worker of a local copy with the
// watchdog, and the selection test of a found file.

#include "run/BackupRun.h"
#include "run/RunWalkState.h"

#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipWrite.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "run/RunPrefetch.h"

namespace kelbrin {

namespace {

// How long a wait sleeps between two looks at the user's requests and the watchdog.
constexpr int RequestSliceMs = 50;

// Cipher objects that an abandoned worker may still use; never freed.
void RetireEncryption(std::unique_ptr<TEncryption> encryption) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<TEncryption>> *retired =
      new std::vector<std::unique_ptr<TEncryption>>();
  std::lock_guard guard(lock);
  retired->push_back(std::move(encryption));
}

// What the supervision sees of its run.
class TRunSuperviseSite final : public TSuperviseSite {
public:
  explicit TRunSuperviseSite(TBackupRun &run) : FRun(run) {}

  void PauseWorkers(bool Pause) override {
    if (FRun.CopyThread && (!Pause || !FRun.CopyThread->Done()))
      FRun.CopyThread->SetPaused(Pause);
    if (Pause)
      FRun.Zip.Suspend();
    else
      FRun.Zip.Resume();
    if (FRun.Walk.Prefetch())
      FRun.Walk.Prefetch()->SetPaused(Pause);
  }
  void CancelRun(TBuStatus Status) override {
    FRun.Cancel(Status);
    if (FRun.CopyThread) {
      FRun.CopyThread->SetPaused(false);
      if (!FRun.CopyThread->Done())
        FRun.CopyThread->CancelThread();
    }
    FRun.Zip.Cancel();
    if (FRun.Walk.Prefetch())
      FRun.Walk.Prefetch()->Cancel();
  }
  qint64 TotalSize() const override { return FRun.State().TotalSize; }
  qint64 ElapsedMs() const override {
    return FRun.State().StartTime.isValid() ? FRun.State().StartTime.msecsTo(FRun.Host.Now()) : -1;
  }

private:
  TBackupRun &FRun;
};

} // namespace

std::unique_ptr<TSuperviseSite> TBackupRun::NewSuperviseSite() {
  return std::make_unique<TRunSuperviseSite>(*this);
}

// ---- Waiting for a local copy ----------------------------------------------------

int TBackupRun::WaitForCopyThread(QString &ErrMsg, int &Ratio) {
  if (!CopyThread)
    return 0;
  int result = 0;
  bool timedOut = false;
  while (!CopyThread->WaitFor(RequestSliceMs)) {
    if (Supervisor.TimedOut()) {
      timedOut = true;
      break;
    }
  }
  if (timedOut) {
    // Never killed: the worker is told to stop and left to end by itself;
    // its staging file goes with it, it is freed once its thread lets go.
    TWorkerThread::Abandon(std::unique_ptr<TWorkerThread>(CopyThread.release()));
    if (FState.Encryption) {
      // The abandoned worker may still use the cipher object: it is kept for
      // the life of the process, and the run goes on with a new one.
      RetireEncryption(std::move(FState.Encryption));
      FState.Encryption = std::make_unique<TEncryption>(
          FState.Password, GetEncryptMode(Model.Settings.Encrypt, FState.Password),
          Model.Settings.TaskBufferSize);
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

// ---- Selection ------------------------------------------------------------------

TSelectionContext TBackupRun::SelectionContext() const {
  TSelectionContext context;
  if (Host.CommandLine.HasTmPeriod)
    context.CmdTmPeriod = Host.CommandLine.CmdTmPeriod;
  const QDate today = FState.Today.isValid() ? FState.Today : Host.Now().date();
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
