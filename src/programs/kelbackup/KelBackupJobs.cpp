#include "programs/kelbackup/KelBackupJobs.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "jobs/CleanupJob.h"
#include "jobs/CleanupRun.h"
#include "jobs/JobFileIo.h"
#include "jobs/JobRun.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestoreRun.h"
#include "jobs/VerifyJob.h"
#include "jobs/VerifyRun.h"
#include "network/BuMail.h"
#include "programcontrol/TerminalView.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

namespace kelbrin {

// ---- Host -------------------------------------------------------------------------------

bool TKelBackupMailSender::Send(const TMailData &mail, const QString &subject, const QString &text,
                                const QStringList &attachments, bool error, QStringList &errors) {
  return SendMailReport(mail, subject, text, attachments, errors, error);
}

bool TKelBackupHost::CheckSchedule(const QString &taskPath) {
  return Runner && Runner->CheckSchedule(taskPath);
}

TJobObserver::~TJobObserver() = default;

bool TKelBackupHost::AskTimePeriod(TTimePeriod &period) {
  return FObserver && FObserver->AskTimePeriod(period);
}

TKelBackupHost::TKelBackupHost(TMainProgram &program) : P(program) {}

void TKelBackupHost::SetProgressInfo(const QString &action, const QString &name, int percent) {
  if (FObserver)
    FObserver->ProgressInfo(action, name, percent);
}

void TKelBackupHost::SetExitCode(TExitCode code, int taskNr) {
  TRunHost::SetExitCode(code, taskNr);
  // The run gives 0 only when it begins.
  if (code == TExitCode::Ok)
    P.BeginRunExitCode();
  else
    P.ReportExitCode(code, taskNr);
}

TExitCode TKelBackupHost::ExitCode() const {
  return TExitCode(P.RunExitCode());
}

void TKelBackupHost::TakeCommandLine() {
  const TCommandLine &cmd = P.Cmd;
  CommandLine.StartedBy = cmd.StartCaller;
  CommandLine.WaitTime = ProgramContext().StatusWaitTime;
  CommandLine.SpecMode = cmd.BuM;
  CommandLine.HasTmPeriod = cmd.TimePeriod.Mode != tmOff;
  CommandLine.CmdTmPeriod = cmd.TimePeriod;
  CommandLine.BuDir = cmd.SubDir;
  CommandLine.ZipName = cmd.AltZip;
  if (CommandLine.ZipName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
    CommandLine.ZipName.chop(4);
  CommandLine.LogMode = cmd.Pm;
  CommandLine.SourceDir = cmd.SDir;
  CommandLine.AltUser = {cmd.User, cmd.Pwd};
  DownTask = P.DownTask;
  DelTemp = cmd.DelTemp;
}

namespace {

using TToolRunStep = std::function<void(TJobRun &run)>;

// One job file run with TRun, loaded with load.
template <typename TRun, typename TJob>
TExitCode RunToolJobAs(bool (*load)(const QString &, TJob &, QString &), const QString &file,
                       TInteraction interaction, QString &status, const TToolRunStep &prepare,
                       const TToolRunStep &ended) {
  const auto step = [](const TToolRunStep &of) {
    return of ? std::function<void(TRun &)>([&of](TRun &run) { of(run); })
              : std::function<void(TRun &)>();
  };
  // The program's interaction answers the run's questions (the headless one
  // without a display).
  return RunJobFile<TRun>(load, file, interaction, Interaction(), &status, step(prepare),
                          step(ended));
}

// A job file that could not be read as a job of its kind: as for a backup
// task, its reason goes into the program's log and, with its exit code, into
// the error log.
void LogUnreadJob(TAction kind, const QString &file, const QString &reason, TExitCode code) {
  TBackupLog log;
  log.CheckLogError(log.OpenLogFile(1, QString(), false), false);
  log.InitLog(ToolJobAction(kind));
  log.BeginLog(QDateTime::currentDateTime(), ToolJobKindName(kind) + QStringLiteral(": ") + file);
  log.WriteToLog(TLogLevel::Short, ErrorPrefix + reason);
  log.ExitCode = ExitValue(code);
  log.ToolJob = kind;
  log.CloseLogFile(true);
}

// One job file of kind run: prepare and ended get the run before it starts
// and once it has ended, before it goes; with statusBox the end status is
// told in a box.
TToolJobOutcome RunToolJobFile(TAction kind, const QString &file, TInteraction interaction,
                               int endAction, bool statusBox, const TToolRunStep &prepare,
                               const TToolRunStep &ended) {
  QString status;
  TBuResult end = brError;
  // The command line's end action is offered after the run; the run tells
  // what follows once it has ended.
  bool ran = false;
  const TToolRunStep offer = [&prepare, endAction, &ran](TJobRun &run) {
    ran = true;
    run.OfferEndAction(endAction);
    if (prepare)
      prepare(run);
  };
  const TToolRunStep take = [&ended, &end](TJobRun &run) {
    end = run.EndResult();
    if (ended)
      ended(run);
  };
  const TExitCode code =
      kind == taRestore
          ? RunToolJobAs<TRestoreRun>(&LoadRestoreJob, file, interaction, status, offer, take)
      : kind == taVerify
          ? RunToolJobAs<TVerifyRun>(&LoadVerifyJob, file, interaction, status, offer, take)
          : RunToolJobAs<TCleanupRun>(&LoadCleanupJob, file, interaction, status, offer, take);
  // A run that could not start (its job unreadable, its location missing,
  // an invalid job) is followed by no action.
  if (code == TExitCode::TaskNotFound || code == TExitCode::SourceNotFound ||
      code == TExitCode::InvalidTask)
    end = brError;
  const QString text =
      SafeFormat(QStringLiteral("%s \"%s\": %s"), {ToolJobKindName(kind), file, status});
  const int wait = IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime;
  if (!ran) {
    // A job that could not even be read shows no end box: its box tells
    // why, a quiet job's error stands on standard error (and in the logs).
    LogUnreadJob(kind, file, status, code);
    (IsQuietMode(interaction) ? Nobody() : Interaction()).MessageDialog(text, mtError, wait);
  } else if (statusBox) {
    Interaction().MessageDialog(text, code == TExitCode::Ok ? mtInformation : mtError, wait);
  }
  return {code, end};
}

} // namespace

TToolJobOutcome TKelBackupJobs::RunToolJob(TAction kind, const QString &file,
                                           TInteraction interaction, int endAction) {
  QElapsedTimer clock;
  clock.start();
  TRunProgress progress;
  TJobObserver *observer = FHost.Observer();
  const bool shown = observer && observer->ToolRunBegins(progress, *this);
  // The tip names the job before the run tells its share.
  if (shown)
    observer->ProgressInfo(ToolJobAction(kind), QFileInfo(file).completeBaseName(), 0);
  const TToolRunStep prepare = [this, shown, observer, &progress](TJobRun &run) {
    if (shown)
      ShowToolRun(run, *observer, progress);
    Track(run);
    const std::lock_guard<std::mutex> lock(FMutex);
    FCurrentTool = &run;
  };
  bool ran = false;
  TJobResult result;
  result.Job = ToolJobKindName(kind);
  result.Task = file;
  const TToolRunStep ended = [this, &ran, &result](TJobRun &run) {
    ran = true;
    result.Status = run.Status();
    result.Counts = run.Counts();
    result.FirstError = run.FirstError();
    result.LogFile = run.LogFile();
    Untrack(run);
    const std::lock_guard<std::mutex> lock(FMutex);
    FCurrentTool = nullptr;
  };
  // A shown run that a person watches (prompt or delay) tells its end in
  // its progress window's end box, which stays as the preferences say; the
  // others in a box unless they are quiet. Where nobody can see a box, the
  // result line is the end box.
  const bool statusBox = !IsQuietMode(interaction) && Interaction().CanAsk() &&
                         !(shown && (interaction == iaPrompt || interaction == iaDelay));
  const TToolJobOutcome outcome =
      RunToolJobFile(kind, file, interaction, endAction, statusBox, prepare, ended);
  if (shown)
    observer->ToolRunEnds(progress);
  // A job that could not be read has told why already.
  if (ran) {
    result.ElapsedMs = clock.elapsed();
    result.Code = outcome.ExitCode;
    result.CodeText = GetToolJobExitCodeText(kind, outcome.ExitCode);
    TerminalOutput().WriteLine(JobResultLine(result));
  }
  return outcome;
}

TExitCode TKelBackupJobs::RunTool(TJobRun &run, TToolRunView &view) {
  Track(run);
  const TExitCode code = ExecuteShown(run, view);
  Untrack(run);
  return code;
}

void TKelBackupJobs::Track(TJobRun &run) {
  const std::lock_guard<std::mutex> lock(FMutex);
  FToolRuns.push_back(&run);
  if (FCancelled)
    run.Cancel();
}

void TKelBackupJobs::Untrack(TJobRun &run) {
  const std::lock_guard<std::mutex> lock(FMutex);
  std::erase(FToolRuns, &run);
}

void TKelBackupJobs::Pause(bool on) {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (FCurrentTool)
    FCurrentTool->SetPaused(on);
}

TKelBackupJobs::TKelBackupJobs(TKelBackupHost &host, TBackupJobRunner &backups)
    : FHost(host), FBackups(backups) {}

TKelBackupJobs::~TKelBackupJobs() = default;

void TKelBackupJobs::Cancel() {
  FBackups.Cancel();
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FCancelled = true;
    for (TJobRun *run : FToolRuns)
      run->Cancel();
  }
  BeginEnding();
}

} // namespace kelbrin
