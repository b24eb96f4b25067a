// The unattended backup job through the backup run.

#include "programs/kelbackup/KelBackupJobs.h"

#include "jobs/JobRun.h"
#include "run/BackupRun.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

namespace kelbrin {

struct TKelBackupJobs::TCurrent {
  TBackupRun *Run = nullptr;
};

TKelBackupJobs::TKelBackupJobs(TMainProgram &program, TKelBackupHost &host)
    : P(program), FHost(host) {}

TKelBackupJobs::~TKelBackupJobs() = default;

TBuResult TKelBackupJobs::DoBackupJob(int nr, TInteraction interaction, int priority,
                                      const QString &taskPath) {
  TTaskModel model;
  TBackupLog log;
  FHost.DownTask = P.DownTask;
  TBackupRun run(TBackupRun::TOwnCopy{}, model, log, FHost);
  if (TJobObserver *observer = FHost.Observer())
    log.OnErrorCounted = [observer] { observer->ErrorCounted(); };
  // What the command line says reaches the run through the host's one value.
  FHost.CommandLine.EndAction = P.GetJobEndAction();
  run.SetCopyPriority(priority);
  run.Results().SetStatus(FPreset);
  TCurrent current{&run};
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FCancelled) {
      // The program is ending: no further run starts.
      FStatus = bsCancelAll;
      P.BeginRunExitCode(); // a run of its own that never started
      FHost.SetExitCode(TExitCode::Aborted, nr);
      return brError;
    }
    FCurrent = &current;
  }
  if (TJobObserver *observer = FHost.Observer())
    observer->RunBegins(run.RunProgress());
  const TBuResult result = run.DoBackupJob(nr, interaction, taskPath);
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FCurrent = nullptr;
  }
  FStatus = run.Results().Status();
  return result;
}

void TKelBackupJobs::Cancel() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FCancelled = true;
    if (FCurrent && FCurrent->Run)
      FCurrent->Run->RunProgress().Request(prCancelAll);
    for (TJobRun *run : FToolRuns)
      run->Cancel();
  }
  BeginEnding();
}

} // namespace kelbrin
