#include "programs/kelbackup/JobDispatch.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/LogView.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/EndActions.h"
#include "programcontrol/MissingTask.h"
#include "programcontrol/RunTasks.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace kelbrin {

namespace {

const QString EventSource = QStringLiteral("Kelbrin Backup");

int BoxDelay(TInteraction interaction) {
  return IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime;
}

QString ExtOf(const QString &fileName) {
  return QFileInfo(fileName).suffix().toLower();
}

// The backup tasks a command line runs: its tasks, or every active schedule
// ("#") when it names neither tasks nor a source folder ("directory").
TJobTasks BackupTaskList(const TCommandLine &cmd, const TJobTasks &tasks) {
  return cmd.Tasks.isEmpty() && cmd.SDir.isEmpty() ? ScheduleSelection(QStringLiteral("#")) : tasks;
}

} // namespace

TJobServices::~TJobServices() = default;

TJobDispatcher::TJobDispatcher(TMainProgram &program, TJobServices &services)
    : ProgramFile(GetProgramFileName()), P(program), S(services) {}

TDispatchEnd TJobDispatcher::Dispatch(const TCommandLine &cmd) {
  const TStartRequest &request = P.Request;
  // A job whose argument file is missing would run what is left of its
  // command line ("force" alone runs every schedule): it ends as a missing
  // task instead (the start has shown which file).
  if (!cmd.MissingArgumentFiles.isEmpty() && request.NamesFiles()) {
    P.BeginRunExitCode();
    P.ReportExitCode(TExitCode::TaskNotFound, 0);
    return deEnd;
  }
  P.BackupIsRunning = true;
  TDispatchEnd end = deEnd;
  switch (request.Kind) {
  case TStartKind::ShowLog:
    ShowLogJob(cmd);
    break;
  case TStartKind::ToolJobs:
    ToolJob(request.Tool, cmd);
    break;
  case TStartKind::BackupTasks:
    ForceJob(cmd, BackupTasksOf(cmd.Tasks));
    break;
  case TStartKind::AutoBackups:
    end = AutoJob(cmd);
    break;
  case TStartKind::Window:
    InteractiveJob(cmd, BackupTasksOf(cmd.Tasks));
    break;
  }
  P.BackupIsRunning = false;
  const QString handedOver = P.TakeOpenTaskName();
  if (!handedOver.isEmpty())
    P.Asker().MessageDialog(
        SafeFormat(_("The task \"%s\" cannot be opened: this program has no windows."),
                   {handedOver}),
        mtInformation, ProgramContext().StatusWaitTime);
  return end;
}

TBuResult TJobDispatcher::RunEndOfSessionBackups() {
  const TBuResult result =
      S.RunBackupTasks({}, TRunOccasion::EndOfSession, P.Cmd.BuThPr, P.InterActiveMode);
  (void)P.SaveLastError();
  return result;
}

bool TJobDispatcher::RunHeldEndOfSession() {
  TProgramContext &context = ProgramContext();
  if (!context.IdleBackup)
    return false;
  context.IdleBackup = false;
  const TKlShutdownSettings &prefs = context.ProgSettings.ShutdownSettings;
  if (prefs.LockComputer) {
    QString errorText;
    (void)LockWorkstation(errorText);
  }
  RunEndOfSessionBackups();
  if (prefs.ShutdownDelay > 0)
    (void)S.Delay(prefs.ShutdownDelay);
  (void)ClearShutdownBlockReason(0);
  P.CanEndSession = true;
  return true;
}

void TJobDispatcher::JobStart() {
  if (P.InterActiveMode == iaNone)
    P.InterActiveMode = P.IsBatch ? iaQuiet : iaDelay;
}

void TJobDispatcher::LogJobStart(const TCommandLine &cmd) {
  if (IsQuietMode(P.InterActiveMode) || cmd.StartCaller != scaNone)
    WriteEventLog(EventSource, evtInformation, 1, 0x4000000A, {cmd.CmdTasks});
}

void TJobDispatcher::ShowLogJob(const TCommandLine &cmd) {
  QString name = cmd.Tasks.isEmpty() ? ProgramContext().DefaultLogFile : cmd.Tasks.first();
  name = MakeAbsolutePath(GetLogDir(), ExpandPathPlaceholders(name));
  name = SetExt(name, QStringLiteral("log"));
  P.BeginRunExitCode();
  if (!QFileInfo(name).isFile() || !S.ShowLog(name)) {
    ReportMissingTask(P.Asker(), name, P.InterActiveMode == iaNone ? iaDelay : P.InterActiveMode);
    P.ReportExitCode(TExitCode::TaskNotFound, 0);
  }
}

void TJobDispatcher::ToolJob(TAction kind, const TCommandLine &cmd) {
  JobStart();
  LogJobStart(cmd);
  const TBuResult result = S.RunToolJobs(kind, ExpandTaskFiles(cmd.Tasks, ToolJobExt(kind)),
                                         P.GetJobEndAction(), P.InterActiveMode);
  P.SetEndActionFromResult(result);
}

QStringList TJobDispatcher::ExistingTaskFiles(const QStringList &files) {
  QStringList existing;
  for (const QString &file : files) {
    if (QFileInfo(file).isFile()) {
      existing.append(file);
    } else {
      ReportMissingTask(P.Asker(), file, P.InterActiveMode);
      P.ReportExitCode(TExitCode::TaskNotFound, 0);
    }
  }
  return existing;
}

void TJobDispatcher::ForceJob(const TCommandLine &cmd, const TJobTasks &given) {
  JobStart();
  LogJobStart(cmd);
  const TJobTasks tasks = BackupTaskList(cmd, given);
  if (cmd.LockDown) {
    QString errorText;
    if (!LockWorkstation(errorText))
      P.Asker().MessageDialog(errorText, mtWarning, BoxDelay(P.InterActiveMode));
  }
  if (cmd.StartDelay > 0 && !S.Delay(cmd.StartDelay)) {
    P.ReportExitCode(TExitCode::Aborted, 0);
    return;
  }
  const bool schedules = tasks.IsSelection();
  if (cmd.BuParallel && !schedules && tasks.Files.size() > 1) {
    RunParallel(cmd, tasks.Files);
    if (P.SuspendMode != smNone)
      P.ExecuteSuspend();
    else
      P.DownTask = P.LogOffMode != dmNone;
    return;
  }
  // A schedule list and the end modes that restart the machine take no end
  // action from the run's own end box; the end mode of the command line
  // still applies when the program ends (and still obeys "erractions").
  if (schedules || cmd.LogOffMode == dmRestart || cmd.LogOffMode == dmHybrid)
    P.AllowAction = false;
  const TBuResult result =
      S.RunBackupTasks(tasks, TRunOccasion::TaskList, cmd.BuThPr, P.InterActiveMode);
  if (P.AllowAction)
    P.SetEndActionFromResult(result);
}

void TJobDispatcher::RunParallel(const TCommandLine &cmd, const QStringList &files) {
  // The children share this terminal: each ends with its result line, none
  // draws a status line over the others'.
  QStringList prefix{ProgramFile,
                     QStringLiteral("/force"),
                     QStringLiteral("/noaction"),
                     QStringLiteral("/ini:") + P.IniName,
                     QStringLiteral("/hide"),
                     QStringLiteral("/no-progress")};
  prefix += GetRunTasksOptionList(cmd.BuThPr, P.InterActiveMode, cmd.StartCaller);
  if (!P.Folders.CmdLogDir.isEmpty())
    prefix.append(QStringLiteral("/logdir:") + P.Folders.CmdLogDir);
  // A child that cannot be started is said, as the run's boxes are.
  struct TStartErrors final : TRunTasksListener {
    explicit TStartErrors(TMainProgram &program) : P(program) {}
    void StartFailed(const QString &message) override {
      P.Asker().MessageDialog(message, mtError, BoxDelay(P.InterActiveMode));
    }
    TMainProgram &P;
  } startErrors(P);
  TRunTasks runner(prefix, P.Folders.CurrentTempDir);
  runner.SetListener(&startErrors);
  for (const QString &file : ExistingTaskFiles(files))
    runner.AddTask(file);
  runner.SetPaused(false);
  if (!runner.Wait(&FCancel))
    P.ReportExitCode(TExitCode::Aborted, 0);
  // The destructor waits for the children that still run.
  P.ReportExitCode(runner.WorstExitCode(), 0);
}

TDispatchEnd TJobDispatcher::AutoJob(const TCommandLine &cmd) {
  const TKlStartSettings &start = ProgramContext().ProgSettings.StartSettings;
  WriteEventLog(EventSource, evtInformation, 1, 0x4000000B, {});
  TMainSettings &settings = P.Settings;
  if (start.FailNotification && settings.LastError > 0) {
    P.Asker().MessageDialog(_("There were errors during backup on the last log-out/power-off:") +
                                QStringLiteral("\r\n") +
                                SafeFormat(_("Automatic backup %u: "), {settings.LastError / 100}) +
                                GetExitCodeText(settings.LastError % 100),
                            mtInformation, ProgramContext().StatusWaitTime);
    settings.LastError = 0;
    (void)P.SaveLastError();
  } else {
    OfferInterruptedBackup(P.InterActiveMode);
  }
  const TBuResult result = S.RunBackupTasks({}, TRunOccasion::Logon, cmd.BuThPr, P.InterActiveMode);
  return result == brWait || cmd.StayRun ? deStay : deEnd;
}

void TJobDispatcher::OfferInterruptedBackup(TInteraction interaction) {
  QString lockedTask;
  QDateTime lockTime;
  if (!ReadLockFile(ProgramContext().SettingsFolder, lockedTask, lockTime) || lockedTask.isEmpty())
    return;
  const QString first = _("Due to a system error, the following backup could not be completed:");
  const int schedule = S.ActiveScheduleOf(lockedTask);
  if (schedule == 0) {
    const QString question =
        first + QStringLiteral("\r\n") +
        SafeFormat(_("%s\r\nStart time: %s\r\nDo you want to catch up on this backup now?"),
                   {lockedTask, DateTimeToDisplayStr(lockTime)});
    // The catch-up reports its own errors and exit code; whether the program stays or ends is
    // decided by what the start goes on with, not by this run.
    if (P.Asker().ConfirmDialog(question, true))
      (void)S.RunBackupTasks(BackupTasksOf({lockedTask}), TRunOccasion::TaskList, P.Cmd.BuThPr,
                             interaction);
  } else if (ProgramContext().ProgSettings.StartSettings.FailNotification) {
    P.Asker().MessageDialog(first + QStringLiteral("\r\n") +
                                SafeFormat(_("Automatic backup %u: "), {schedule}) + lockedTask,
                            mtInformation, ProgramContext().StatusWaitTime);
  }
}

void TJobDispatcher::InteractiveJob(const TCommandLine &cmd, const TJobTasks &tasks) {
  enum { chRun, chShow, chClose } choice = chShow;
  if (P.StartCheck.Contains(scRunHere) || tasks.IsSelection()) {
    choice = chRun;
  } else if (!tasks.IsEmpty()) {
    // A job file is told by the extension it was named with (the list gives
    // every item the extension of a backup task).
    const QString task = tasks.Files.first();
    const QString ext = ExtOf(cmd.Tasks.value(0));
    if (ext == QLatin1String(VerifyJobExt) || ext == QLatin1String(RestoreJobExt) ||
        ext == QLatin1String(CleanupJobExt) || cmd.DoEdit) {
      choice = chShow;
    } else {
      // The start dialog of a task; without windows the interaction object
      // answers with its default, "Cancel", so nothing runs unasked.
      const int answer = P.Asker().SelectDialog(
          GetTitleWithVersion(3), task, mtConfirmation,
          {_("Start backup"), _("Edit"), _("Cancel"), _("Control Panel")}, 2);
      choice = answer == 0 ? chRun : answer == 2 || answer < 0 ? chClose : chShow;
    }
  }
  if (choice == chShow) {
    // Nobody can see the window here, nor answer it: the start ends as one
    // whose question nobody answered.
    P.Asker().MessageDialog(
        (cmd.DoEdit ? _("The task window needs a graphical session (no display was found).")
                    : _("The main window needs a graphical session (no display was found).")) +
            u' ' +
            _("Without one, run a task with \"KelBackup <task file> /force\", the backup "
              "schedules with \"KelBackup /auto\", or see \"KelBackup --help\"."),
        mtError, 0);
    P.ReportExitCode(ExitValue(TExitCode::Aborted), 0);
    return;
  }
  if (choice == chClose) {
    // The start question went unanswered: nobody was there.
    if (!P.Asker().CanAsk())
      P.ReportExitCode(ExitValue(TExitCode::Aborted), 0);
    return;
  }
  if (P.InterActiveMode == iaNone)
    P.InterActiveMode = iaPrompt;
  const TBuResult result =
      S.RunBackupTasks(tasks, TRunOccasion::TaskList, cmd.BuThPr, P.InterActiveMode);
  P.DownTask = false;
  P.SuspendMode = smNone;
  if (result == brError || !cmd.AllowAction)
    return;
  if (result == brShutdown || result == brLogOff) {
    P.DownTask = true;
    P.LogOffMode = result == brShutdown ? dmShutdown : dmLogOff;
  } else if (result == brStandby || result == brHibernate) {
    P.SuspendMode = result == brStandby ? smStandby : smHibernate;
    P.ExecuteSuspend();
  }
}

// ---- The services of KelBackup's jobs ---------------------------------------------------

TKelBackupServices::TKelBackupServices(TMainProgram &program, TAutoRunner &runner,
                                       TKelBackupJobs &jobs)
    : P(program), FRunner(runner), FJobs(jobs) {}

// Restore, verify and clean-up jobs run in the program's runner: questions
// go through the interaction of this start, so an unattended job never
// waits for an answer or a password.
TToolJobOutcome TKelBackupServices::Run(TAction kind, const QString &jobFile,
                                        TInteraction interaction, int endAction) {
  return FJobs.RunToolJob(kind, jobFile, interaction, endAction);
}

TBuResult TKelBackupServices::RunBackupTasks(const TJobTasks &tasks, TRunOccasion occasion,
                                             int priority, TInteraction interaction) {
  return FRunner.RunAutoTasks(tasks, occasion, priority, interaction);
}

TBuResult TKelBackupServices::RunToolJobs(TAction kind, const QStringList &files, int endAction,
                                          TInteraction interaction) {
  return RunToolJobList(this, P, kind, files, endAction, interaction);
}

bool TKelBackupServices::ShowLog(const QString &fileName) {
  if (Interaction().CanAsk()) {
    // The viewer of every log, with its buttons (search, sections, errors,
    // print, export).
    TShowTextRequest request = ProgramLogViewRequest(fileName);
    request.Kind = stModal;
    Interaction().ShowTextFile(request);
    return true;
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
  return true;
}

bool TKelBackupServices::Delay(int seconds) {
  std::unique_lock<std::mutex> lock(FMutex);
  return !FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FCancelled; });
}

void TKelBackupServices::Cancel() {
  const std::lock_guard<std::mutex> lock(FMutex);
  FCancelled = true;
  FWake.notify_all();
}

int TKelBackupServices::ActiveScheduleOf(const QString &taskPath) {
  return FRunner.ActiveScheduleOf(taskPath);
}

} // namespace kelbrin
