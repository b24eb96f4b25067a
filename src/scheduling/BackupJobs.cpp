#include "scheduling/BackupJobs.h"

#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "programcontrol/TerminalView.h"
#include "run/BackupRun.h"
#include "run/RunOutcome.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QElapsedTimer>

namespace kelbrin {

TBackupJobs::~TBackupJobs() = default;

TBackupRunView::~TBackupRunView() = default;

void TBackupRunView::RunEnds(TRunProgress &) {}

TBackupJobRunner::TBackupJobRunner(TMainProgram &program, TRunHost &host)
    : P(program), FHost(host) {}

TBackupJobRunner::~TBackupJobRunner() = default;

TBuResult TBackupJobRunner::RunBackupJob(int nr, TInteraction interaction, int priority,
                                         const QString &taskPath) {
  TTaskModel model;
  TBackupLog log;
  FHost.DownTask = P.DownTask;
  TBackupRun run(TBackupRun::TOwnCopy{}, model, log, FHost);
  if (TBackupRunView *view = FView)
    log.OnErrorCounted = [view] { view->ErrorCounted(); };
  // What the command line says reaches the run through the host's one value.
  FHost.CommandLine.EndAction = P.GetJobEndAction();
  run.SetStartOptions({.CopyPriority = priority, .PresetStatus = FPreset});
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FCancelled) {
      // The program is ending: no further run starts.
      FStatus = bsCancelAll;
      P.BeginRunExitCode(); // a run of its own that never started
      FHost.SetExitCode(TExitCode::Aborted, nr);
      return brError;
    }
    FCurrent = &run;
  }
  QElapsedTimer clock;
  clock.start();
  if (FView)
    FView->RunBegins(run.RunProgress());
  const TBuResult result = run.DoBackupJob(nr, interaction, taskPath);
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FCurrent = nullptr;
  }
  if (FView)
    FView->RunEnds(run.RunProgress());
  FStatus = run.Results().Status();
  // A run that began (its task read and valid) ends with its result line; one
  // that could not begin has told why already.
  if (run.State().StartTime.isValid()) {
    TRunOutcome outcome;
    outcome.Counters = run.Results().Counters();
    outcome.Simulate = run.State().Simulate;
    TJobResult line;
    line.Job = _("Backup task");
    line.Task = taskPath;
    line.Status = run.EndResult().StatusText;
    line.Counts = outcome.CopySummary();
    line.ElapsedMs = clock.elapsed();
    line.Code = FHost.ExitCode();
    line.FirstError = log.FirstError;
    line.LogFile = log.LastLogFile;
    TerminalOutput().WriteLine(JobResultLine(line));
  }
  return result;
}

void TBackupJobRunner::Cancel() {
  const std::lock_guard<std::mutex> lock(FMutex);
  FCancelled = true;
  if (FCurrent)
    FCurrent->RunProgress().Request(prCancelAll);
}

} // namespace kelbrin
