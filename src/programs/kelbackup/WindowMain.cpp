// The start of KelBackup with its windows: a person started it at a
// display. Without a job on the command line the main window shows the
// user's tasks, runs one in its thread with the progress window, sits in the
// tray, and receives later starts of the program. Schedules that fall due
// while it runs run in the job thread, as in the headless start. The
// log-on start ("auto") is that same instance in the tray: it runs the
// schedules due at log-on in the job thread and stays for the later ones,
// and a later start brings its main window forward. A backup, restore,
// verify or clean-up job of the command line (and the log display, and the
// schedules of an end mode) runs in the job thread beside the user's
// instance, with the tray icon, its progress window, its questions and its
// end box, and no main window (RunJobInTray).

#include "controls/Anzeige.h"
#include "controls/BuMailDlg.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/SelectDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMemo.h"
#include "controls/StyleUtils.h"
#include "controls/WindowInteraction.h"
#include "controls/WindowThread.h"
#include "editor/TaskDialogRules.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TimeCompareDlg.h"
#include "editor/ui/TimeSlotDlg.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "foundation/VersionBlock.h"
#include "jobs/JobRun.h"
#include "jobs/ui/CleanupDlg.h"
#include "jobs/ui/RestoreDlg.h"
#include "jobs/ui/ToolJobDlg.h"
#include "jobs/ui/ToolRunWindow.h"
#include "jobs/ui/VerifyDlg.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/StartDlg.h"
#include "mainwindow/ui/StartScreen.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/TrayTools.h"
#include "mainwindow/ui/UpdateWindow.h"
#include "platform/SessionEnd.h"
#include "platform/TaskScheduler.h"
#include "platform/TermSignals.h"
#include "programcontrol/EndActions.h"
#include "programcontrol/InstanceManager.h"
#include "programcontrol/ToolJobs.h"
#include "programs/kelbackup/JobDialogWiring.h"
#include "programs/kelbackup/KelBackupStart.h"
#include "scheduling/ui/AutoBackupPage.h"
#include "scheduling/ui/SchedulerPage.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace kelbrin {

namespace {

// The end action a start from the tray asked for (3 standby, 4 hibernate),
// carried out only when the run did not fail: the command line's
// "erractions" filter when one was given, else no end action after any
// error.
void PerformTrayEndAction(TMainProgram &program, int endAction) {
  if (endAction != 3 && endAction != 4)
    return;
  bool blocked = false;
  const TEndChoice choice = program.WindowRunEndChoice(endAction == 3 ? brStandby : brHibernate,
                                                       program.RunExitCode(), &blocked);
  if (blocked) {
    Interaction().MessageDialog(
        _("The backup did not end without errors: the computer does not suspend."), mtWarning,
        ProgramContext().StatusWaitTime);
    return;
  }
  program.SuspendMode = choice.Suspend;
  program.ExecuteSuspend();
  program.SuspendMode = smNone;
}

// A termination request: the end boxes of the runs end without an answer
// (each run has written what it did before its box showed), and no later
// one waits, so that the program ends with its job.
void DismissEndBoxes(TBuMainForm &form) {
  for (TZeigFortschritt *window : {form.ProgressWindow(), form.JobProgressWindow()})
    window->DismissEndBoxes();
}

// The start screen of a start with windows (unless the preferences or the
// command line switch it off): "Starting batch processing" for a job of the
// command line, else "Starting Kelbrin Backup".
std::unique_ptr<TStartScreen> ShowStartScreen(const TMainProgram &program, bool batch) {
  if (program.Cmd.NoSplash)
    return nullptr;
  auto splash = std::make_unique<TStartScreen>();
  splash->ShowMsg(_("Version") + u' ' + GetVersionNumber(3), QStringLiteral(KELBRIN_COPYRIGHT_TEXT),
                  batch ? _("Starting batch processing") : _("Starting Kelbrin Backup"));
  return splash;
}

// What the start with windows shows of the runs of its job thread: each
// run in the main window's progress window for them (a quiet run's window
// opens from the tray icon; its cancel ends the run), its share done in the
// tray tip, and "/timeslot:?" asked with the time-slot dialog in the window
// thread (the run waits). The window's pause and cancel reach a restore,
// verify or clean-up run (which does not take them itself) within a
// fraction of a second. Made with the main window, it goes after the window
// and its runs (the window's own runs tell their share through it too).
class TWindowJobObserver : public TJobObserver {
public:
  explicit TWindowJobObserver(TBuMainForm &form) : FForm(form) {}
  // The user's instance (before its first run): a failed run counts for the
  // indicator "Errors have occurred" (a job of the command line has none),
  // and once quitting is set, runs show no progress window (the runs of the
  // end of the session, whose end box would hold the session up).
  void ServeInstance(const std::atomic<bool> &quitting) {
    FQuitting = &quitting;
    FCountErrors = true;
  }

  void RunBegins(TRunProgress &progress) override {
    if (FQuitting && *FQuitting)
      return;
    RunInWindowThread(&FForm, [this, &progress] { FForm.ShowJobProgress(&progress); });
  }
  bool ToolRunBegins(TRunProgress &progress, TRunControl &control) override {
    if (FQuitting && *FQuitting)
      return false;
    RunInWindowThread(&FForm, [this, &progress, &control] {
      FForm.ShowJobProgress(&progress);
      FWatch.Watch(progress, control);
    });
    return true;
  }
  void ToolRunEnds(TRunProgress &) override {
    RunInWindowThread(&FForm, [this] { FWatch.Stop(); });
  }
  void ErrorCounted() override {
    if (!FCountErrors)
      return;
    TBuMainForm &form = FForm;
    QMetaObject::invokeMethod(
        &form, [&form] { form.CountFailedRun(); }, Qt::QueuedConnection);
  }
  void ProgressInfo(const QString &action, const QString &name, int percent) override {
    TBuMainForm &form = FForm;
    QMetaObject::invokeMethod(
        &form,
        [&form, action, name, percent] { form.Tray().SetProgressInfo(action, name, percent); },
        Qt::QueuedConnection);
  }
  bool AskTimePeriod(TTimePeriod &period) override {
    bool chosen = false;
    RunInWindowThread(&FForm, [&] { chosen = ExecuteTimeSlotDialog(period); });
    return chosen;
  }

private:
  TBuMainForm &FForm;
  const std::atomic<bool> *FQuitting = nullptr;
  bool FCountErrors = false;
  TRunRequestWatch FWatch; // the requests of a tool run (window thread)
};

// A job of the command line at a display: no main window; the tray icon
// with the job's turning letter ("B", "R", "V", "C"), the balloon and tip
// naming the job, a click showing the progress window; backups show their
// progress window and end box as the prompt mode says and ask their
// questions (the encryption password). The icon goes when the job has
// ended and the program ends with the job's exit code and end action, as
// the start without windows does.
int RunJobInTray(QApplication &app, TKelBackupParts &parts, TBuMainForm &form,
                 const TStartCheck &check) {
  TMainProgram &program = parts.Program;
  // As in the start without windows: a job that names no interaction mode
  // takes it from the kind of session it runs in.
  if (program.InterActiveMode == iaNone)
    program.IsBatch.AskAhead();
  const TCommandLine &cmd = program.Cmd;
  const TStartRequest &request = program.Request;
  const bool toolJob = request.Kind == TStartKind::ToolJobs;
  const TAction kind = request.Tool;
  std::unique_ptr<TStartScreen> splash = ShowStartScreen(program, check.Contains(scJob));
  // The log display shows its viewer only; the other jobs their tray icon.
  if (request.Kind != TStartKind::ShowLog) {
    const QString tip = GetJobTip(toolJob ? ToolJobKindName(kind) : _("Backup task"), cmd.CmdTasks);
    (void)form.Tray().ShowMessage(_("Kelbrin Backup"), tip.section(QStringLiteral("\r\n"), 1), tip);
    form.Tray().StartIconAnimate(!toolJob            ? u'B'
                                 : kind == taCleanup ? u'C'
                                 : kind == taVerify  ? u'V'
                                                     : u'R');
  }

  TJobThread worker;
  // The tray menu's "Quit program" (a tray that shows the menu itself) and
  // the termination signals end the job: its run is cancelled, and the
  // program ends once the job thread has.
  const auto quit = [&] {
    parts.Dispatcher.Cancel();
    parts.Services.Cancel();
    parts.Jobs.Cancel();
    if (!worker.Busy())
      app.quit();
  };
  QObject::connect(&form, &TBuMainForm::QuitRequested, &app, quit);
  TTerminationSignals signals([&](int) {
    DismissEndBoxes(form);
    quit();
  });
  QTimer::singleShot(splash ? 1500 : 0, &app, [&] {
    splash.reset();
    worker.Start([&parts] { (void)parts.Dispatcher.Dispatch(parts.Program.Cmd); },
                 [&] {
                   form.Tray().StopIconAnimate(false);
                   if (form.Tray().Icon())
                     form.Tray().Icon()->hide();
                   // The log its end box showed ("Log") stays until closed.
                   WhenTextViewerClosed(&app, [&app] { app.quit(); });
                 });
  });
  app.exec();
  worker.Wait();
  program.ExecuteShutdown();
  return program.ProcessExitCode();
}

// What the task windows reach of the program (TaskWindowLinks.h): the
// schedules on the main window's page of them, the system's scheduler on
// its page of scheduled tasks, and the program's runs. Given to every task
// window while it lives.
class TTaskWindowWiring : public TTaskScheduleLink, public TTaskSchedulerLink, public TTaskRunLink {
public:
  TTaskWindowWiring(TKelBackupParts &parts, TBuMainForm &form, TTaskScheduler &scheduler,
                    TAutoBackupPage &autoPage, TSchedulerPage &schedulerPage)
      : FParts(parts), FProgram(parts.Program), FForm(form), FScheduler(scheduler),
        FAutoPage(autoPage), FSchedulerPage(schedulerPage) {
    SetTaskWindowLinks({this, this, this});
  }
  ~TTaskWindowWiring() override { SetTaskWindowLinks({}); }
  TTaskWindowWiring(const TTaskWindowWiring &) = delete;
  TTaskWindowWiring &operator=(const TTaskWindowWiring &) = delete;

  // ---- TTaskScheduleLink: the program's schedules ----
  QString ScheduleEntries(const QString &taskFile) override;
  bool TimeSchedule(const QString &taskFile) override;
  QList<int> SchedulesOfTask(const QString &taskFile) override;
  void MoveSchedules(const QList<int> &numbers, const QString &newFile) override;
  int FreeSchedule() override;
  void SetSchedule(const TWizardSchedule &schedule, const QString &taskFile) override;

  // ---- TTaskSchedulerLink: the system's scheduler ----
  QString SchedulerUnavailable() override;
  void SystemSchedule(const QString &taskFile) override;
  void EditScheduledTask(const QString &taskText) override;

  // ---- TTaskRunLink: the program's runs ----
  TRunHost *ProgramRunHost() override;
  void PerformAction(TBuResult result, int exitCode) override;
  void RunErrorCounted() override;
  void ClearFailedRuns() override;

private:
  TKelBackupParts &FParts;
  TMainProgram &FProgram;
  TBuMainForm &FForm;
  TTaskScheduler &FScheduler;
  TAutoBackupPage &FAutoPage;
  TSchedulerPage &FSchedulerPage;
};

// The parts of the main window that the program supplies: the job windows'
// links and the tool lists, the task editor, the pages of the schedules
// (the window's links to them, and theirs to the window) and the task
// window's hooks. Lives as long as the windows do.
class TWindowWiring : public TEditorLink,
                      public TToolJobs,
                      public TScheduleLink,
                      public TSchedulerLink,
                      public TAutoBackupLink,
                      public TSchedulerPageLink {
public:
  TWindowWiring(TKelBackupParts &parts, TBuMainForm &form, TTaskScheduler &scheduler)
      : FParts(parts), FProgram(parts.Program), FForm(form), FScheduler(scheduler),
        FJobDialogs(parts.Program, form, scheduler) {}
  ~TWindowWiring() override {
    FForm.SetEditorLink(nullptr);
    FForm.SetToolJobs(nullptr);
    FForm.SetScheduleLink(nullptr);
    FForm.SetSchedulerLink(nullptr);
    if (FAutoPage)
      FAutoPage->SetLink(nullptr);
    if (FSchedulerPage)
      FSchedulerPage->SetLink(nullptr);
  }
  TWindowWiring(const TWindowWiring &) = delete;
  TWindowWiring &operator=(const TWindowWiring &) = delete;

  void WireJobDialogs();
  void WireToolLists();
  void WireEditor();
  void AddSchedulePages();
  void WireTaskWindow();

  // ---- TEditorLink: the task editor ----
  QString EditBackupTask(QWidget *parent, const QString &taskFile, int page) override;
  QString NewBackupTask(QWidget *parent, const QString &fromTaskFile) override;
  QString NewMailProfileTask(QWidget *parent, const QString &proposedName) override;
  bool CreateShortcut(QWidget *parent, const QStringList &taskFiles) override;
  void ResetWindowPlaces(int flags) override;

  // ---- TToolJobs: the tool jobs of the window, in their dialogs ----
  bool CanRun(TAction) const override { return true; }
  TToolJobOutcome Run(TAction kind, const QString &jobFile, TInteraction interaction,
                      int endAction) override;
  bool CanEdit(TAction) const override { return true; }
  QString EditJob(TAction kind, QWidget *parent, const QString &jobFile,
                  const QString &fromBackupTask) override;

  // ---- TScheduleLink: the page of the schedules ----
  QString SchedulesText() override;
  void ShowSchedule(int index) override;
  bool AddTimeSchedule(const QString &taskFile) override;
  void EditTimeSchedule(int number, const QString &taskFile) override;

  // ---- TSchedulerLink: the page of the system's scheduled tasks ----
  int TaskIndex(const QString &taskFile) override;
  void ShowTask(int index) override;
  void Refresh() override;
  void NewScheduledTask(const QString &taskText) override;
  void ScheduleToolJob(TAction kind, const QString &jobFile) override;

  // ---- TAutoBackupLink: what the page of the schedules asks of the program ----
  void SchedulesChanged() override;
  void EditTaskFile(const QString &taskPath) override;
  // (also TSchedulerPageLink's)
  void ShowTaskLog(const QString &taskPath) override;
  void SelectTaskFile(const QString &taskPath) override;
  void RunScheduleNow(int number) override;

  // ---- TSchedulerPageLink: what the page of the scheduled tasks asks ----
  void OpenTaskFile(const QString &file) override;

private:
  void WireSchedulerPage();
  // Empty when the system's scheduler (the user's systemd) can be reached,
  // else why not.
  QString SchedulerState() const;

  TKelBackupParts &FParts;
  TMainProgram &FProgram;
  TBuMainForm &FForm;
  TTaskScheduler &FScheduler;
  TJobDialogWiring FJobDialogs;             // the job windows' links
  TAutoBackupPage *FAutoPage = nullptr;     // owned by the form
  TSchedulerPage *FSchedulerPage = nullptr; // owned by the form
  std::optional<TTaskWindowWiring> FTaskWindow;
};

void TWindowWiring::WireJobDialogs() {
  // Tool jobs of the window run in their dialogs, which start them in a
  // worker thread through the program's one runner and show them (the run
  // of a list opens the job there): a run in the window's thread would
  // block it.
  SetToolJobSettingsFile(FProgram.IniName); // the folder histories of the job windows
  // Their mail reports are set up in the mail settings dialog.
  SetToolJobMailEditor([](QWidget *parent, const QString &title, TMailData &mail, int &mode) {
    TMailMode mailMode = TMailMode(mode);
    if (!ShowMailDialog(nullptr, title, mail, mailMode, parent))
      return false;
    mode = mailMode;
    return true;
  });
  // Their settings dialogs, scheduling and the main window's parts; their
  // runs go through the program's one runner and ask whom this start asks.
  FJobDialogs.Install(FParts.Jobs, Interaction());
  WireToolLists();
}

QString TWindowWiring::SchedulerState() const {
  return SchedulerUnavailableText(FScheduler);
}

namespace {

// The dialogs of a kind of tool job.
struct TToolJobDialogs {
  QString (*New)(QWidget *parent, const QString &fromBackupTask);
  QString (*Edit)(QWidget *parent, const QString &jobFile);
  TExitCode (*Start)(QWidget *parent, const QString &jobFile);
};

const TToolJobDialogs &DialogsOf(TAction kind) {
  static const TToolJobDialogs dialogs[] = {{NewRestoreTask, EditRestoreTask, RunRestoreTask},
                                            {NewVerifyTask, EditVerifyTask, RunVerifyTask},
                                            {NewCleanupTask, EditCleanupTask, RunCleanupTask}};
  return dialogs[kind];
}

} // namespace

void TWindowWiring::WireToolLists() {
  FForm.SetToolJobs(this);
}

// The list's start runs the job with its window hidden (as its own start
// does: the window's checks, then the program's runner); its progress window
// offers the action after the run.
TToolJobOutcome TWindowWiring::Run(TAction kind, const QString &jobFile, TInteraction, int) {
  return TToolJobOutcome(DialogsOf(kind).Start(&FForm, jobFile));
}

QString TWindowWiring::EditJob(TAction kind, QWidget *parent, const QString &jobFile,
                               const QString &fromBackupTask) {
  const TToolJobDialogs &dialogs = DialogsOf(kind);
  return jobFile.isEmpty() ? dialogs.New(parent, fromBackupTask) : dialogs.Edit(parent, jobFile);
}

void TWindowWiring::WireEditor() {
  FForm.SetEditorLink(this);
}

// The file the window ends with: "Save as" may have given it a new name.
QString TWindowWiring::EditBackupTask(QWidget *parent, const QString &taskFile, int page) {
  return EditBackupTaskFile(parent, taskFile, page, FProgram.IniName,
                            FProgram.Folders.CurrentTaskDir);
}

// A new task starts with the wizard (from the destination of the task the
// user came from) and is then shown in the task window; "Configure" there
// opens the task window with an empty task.
QString TWindowWiring::NewBackupTask(QWidget *parent, const QString &fromTaskFile) {
  QString file;
  if (kelbrin::NewBackupTask(parent, file, QString(), FProgram.IniName,
                             FProgram.Folders.CurrentTaskDir, fromTaskFile))
    return file;
  return QString();
}

QString TWindowWiring::NewMailProfileTask(QWidget *parent, const QString &proposedName) {
  return kelbrin::NewMailProfileTask(parent, FProgram.IniName, FProgram.Folders.CurrentTaskDir,
                                     proposedName);
}

// The main window's "Shortcut": the shortcut dialog, named after the task,
// asking before a shortcut of that name is replaced.
bool TWindowWiring::CreateShortcut(QWidget *parent, const QStringList &taskFiles) {
  if (taskFiles.size() == 1)
    return CreateTaskShortcut(parent, taskFiles.first(), FProgram.Folders.CurrentTaskDir,
                              ShortcutScheduleEntries(FParts.Host.AutoTasks));
  QString tasks, name, description;
  SeveralTasksShortcut(taskFiles, tasks, name, description);
  return CreateMultiTaskShortcut(parent, name, description, tasks, FProgram.Folders.CurrentTaskDir);
}

// "Set to default position" and "Reset program" also forget where the task
// window was and how large (the job windows keep no place of their own).
void TWindowWiring::ResetWindowPlaces(int flags) {
  (void)ResetTaskWindowPlace(FProgram.IniName, flags);
}

void TWindowWiring::AddSchedulePages() {
  TMainProgram &program = FProgram;
  TKelBackupParts &parts = FParts;
  TBuMainForm &form = FForm;
  // The pages of the schedules: the program's own, and the scheduled tasks
  // of the system's scheduler (systemd timers of the user).
  auto *autoPage = new TAutoBackupPage(parts.Host.AutoTasks);
  FAutoPage = autoPage;
  autoPage->TaskFolder = program.Folders.CurrentTaskDir;
  autoPage->SetLink(this);
  form.SchedulesPage = form.AddPage(autoPage, _("Backup schedules"));
  form.SetScheduleLink(this);
  WireSchedulerPage();
}

void TWindowWiring::SchedulesChanged() {
  FParts.Runner.SchedulesChanged(GetProgramFileName());
  (void)FProgram.SaveToIni();
}

void TWindowWiring::EditTaskFile(const QString &taskPath) {
  if (FForm.BackupPage()->SetCurrentTaskFile(taskPath))
    FForm.EditCurrentTask(0);
}

void TWindowWiring::ShowTaskLog(const QString &taskPath) {
  if (FForm.BackupPage()->SetCurrentTaskFile(taskPath))
    (void)FForm.ShowLog(FForm.CurrentLogFile(), false);
}

void TWindowWiring::SelectTaskFile(const QString &taskPath) {
  (void)FForm.BackupPage()->SetCurrentTaskFile(taskPath);
}

void TWindowWiring::RunScheduleNow(int number) {
  FForm.RunSchedules(u'#' + QString::number(number), 0);
}

// A job file of a scheduled task opens in its own window.
void TWindowWiring::OpenTaskFile(const QString &file) {
  (void)FForm.OpenTaskFile(file);
}

QString TWindowWiring::SchedulesText() {
  return FAutoPage->GetSchedulesAsText();
}

void TWindowWiring::ShowSchedule(int index) {
  FAutoPage->ShowAutoTask(index);
}

// The box "Time schedules:" of the panel: a new schedule for the task, or the
// chosen one taking the task, on the page of the schedules.
bool TWindowWiring::AddTimeSchedule(const QString &taskFile) {
  if (!FAutoPage->AddSchedule(taskFile, true))
    return false;
  FForm.ShowPage(FForm.SchedulesPage);
  return true;
}

void TWindowWiring::EditTimeSchedule(int number, const QString &taskFile) {
  std::vector<TAutoTask> &schedules = FParts.Host.AutoTasks;
  if (number < 1 || number > int(schedules.size()))
    return;
  FAutoPage->StoreAutoTask(FAutoPage->CurrentIndex());
  TAutoTask &schedule = schedules[size_t(number - 1)];
  schedule.TaskPath = taskFile;
  schedule.TaskName = QFileInfo(taskFile).completeBaseName();
  FForm.ShowPage(FForm.SchedulesPage);
  FAutoPage->ShowAutoTask(number - 1);
  FAutoPage->UpdateSchedules(number - 1);
}

void TWindowWiring::WireSchedulerPage() {
  TBuMainForm &form = FForm;
  auto *schedulerPage = new TSchedulerPage(FScheduler, FProgram.Folders.CurrentTaskDir);
  FSchedulerPage = schedulerPage;
  schedulerPage->SetLink(this);
  form.SchedulerPage = form.AddPage(schedulerPage, _("Scheduled tasks"));
  // The pages' "Task Scheduler" buttons follow whether the system's scheduler
  // (the user's systemd) can be reached; F5 on its page reads it again.
  form.SetSchedulerLink(this);
  form.SetSchedulerState(SchedulerState());
  // The panel's icon of a task that a scheduled task of the system starts.
  if (!form.BackupPage()->CurrentTask().isEmpty())
    (void)form.BackupPage()->ShowTaskInfo(form.BackupPage()->CurrentTask());
}

int TWindowWiring::TaskIndex(const QString &taskFile) {
  return FSchedulerPage->GetSchedIndex(taskFile);
}

void TWindowWiring::ShowTask(int index) {
  FForm.ShowPage(FForm.SchedulerPage);
  FSchedulerPage->ShowSchedTask(index, 0);
}

void TWindowWiring::Refresh() {
  FSchedulerPage->Reload();
  FForm.SetSchedulerState(SchedulerState());
}

void TWindowWiring::NewScheduledTask(const QString &taskText) {
  if (FSchedulerPage->NewScheduledTask(taskText))
    FForm.ShowPage(FForm.SchedulerPage);
}

void TWindowWiring::ScheduleToolJob(TAction kind, const QString &jobFile) {
  FJobDialogs.ScheduleJob(&FForm, kind, jobFile);
}

void TWindowWiring::WireTaskWindow() {
  FTaskWindow.emplace(FParts, FForm, FScheduler, *FAutoPage, *FSchedulerPage);
}

// The task window's "Time schedule": the program's schedules for the saved
// task, on the page of the schedules (the task window closes when that page
// shows it).
bool TTaskWindowWiring::TimeSchedule(const QString &taskFile) {
  const auto choose = [](const QString &title, const QString &text) {
    return ShowSelectDialog(QCursor::pos(), title, text, mtConfirmation, false,
                            {_("Add"), _("Edit")});
  };
  if (!TimeScheduleForTask(FAutoPage, FParts.Host.AutoTasks, taskFile,
                           FProgram.Folders.CurrentTaskDir, choose))
    return false;
  FForm.ShowPage(FForm.SchedulesPage);
  return true;
}

// The schedules a desktop shortcut of the task window may start.
QString TTaskWindowWiring::ScheduleEntries(const QString &) {
  return ShortcutScheduleEntries(FParts.Host.AutoTasks);
}

QList<int> TTaskWindowWiring::SchedulesOfTask(const QString &taskFile) {
  QList<int> numbers;
  for (size_t i = 0; i < FParts.Host.AutoTasks.size(); ++i)
    if (!FParts.Host.AutoTasks[i].TaskPath.isEmpty() &&
        QFileInfo(FParts.Host.AutoTasks[i].TaskPath) == QFileInfo(taskFile))
      numbers << int(i) + 1;
  return numbers;
}

void TTaskWindowWiring::MoveSchedules(const QList<int> &numbers, const QString &newFile) {
  FAutoPage.StoreAutoTask(FAutoPage.CurrentIndex());
  for (const int number : numbers) {
    if (number < 1 || number > int(FParts.Host.AutoTasks.size()))
      continue;
    TAutoTask &schedule = FParts.Host.AutoTasks[size_t(number - 1)];
    schedule.TaskPath = newFile;
    schedule.TaskName = QFileInfo(newFile).completeBaseName();
  }
  FAutoPage.ShowAutoTask(FAutoPage.CurrentIndex());
}

// The wizard's automatic start fills a free backup schedule.
int TTaskWindowWiring::FreeSchedule() {
  return GetFreeAutoTask(FParts.Host.AutoTasks);
}

void TTaskWindowWiring::SetSchedule(const TWizardSchedule &schedule, const QString &taskFile) {
  (void)FAutoPage.SetAutoTask(schedule.AutoNr, taskFile, schedule.AutoMode, schedule.AutoTime,
                              schedule.AutoDays, schedule.Resume);
}

QString TTaskWindowWiring::SchedulerUnavailable() {
  return SchedulerUnavailableText(FScheduler);
}

// The task window's "Task Scheduler" button: a timer of the system's
// scheduler for the saved task, made in the page's wizard.
void TTaskWindowWiring::SystemSchedule(const QString &taskFile) {
  QString taskText;
  AppendTaskItem(taskText, taskFile);
  (void)FSchedulerPage.NewScheduledTask(taskText);
}

// Its "Edit scheduled task": the wizard first lists the scheduled tasks to
// choose from (index 0); "retry" (4) shows it again.
void TTaskWindowWiring::EditScheduledTask(const QString &taskText) {
  int result;
  do
    result = FSchedulerPage.Wizard().Execute(0, paBackup, FProgram.Folders.CurrentTaskDir, taskText,
                                             QString(), false);
  while (result == 4);
  FSchedulerPage.Reload();
}

// "Start backup" of the task window runs with the program's host; its end
// action and its failure count as those of the main window's runs.
TRunHost *TTaskWindowWiring::ProgramRunHost() {
  return &FParts.Host;
}

void TTaskWindowWiring::PerformAction(TBuResult result, int exitCode) {
  FForm.PerformAction(result, exitCode);
}

void TTaskWindowWiring::RunErrorCounted() {
  FForm.CountFailedRun();
}

void TTaskWindowWiring::ClearFailedRuns() {
  FForm.ClearFailedRuns();
}

// The modal windows open now are closed as their close button does (each
// answers as cancelled), the innermost first.
void CloseModalWindows() {
  QWidget *last = nullptr;
  while (QWidget *modal = QApplication::activeModalWidget()) {
    if (modal == last)
      break; // it refused to close
    last = modal;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

// The user's instance with windows: the main window (or, for the log-on
// start, the tray) with the job thread for the schedules, the quit and the
// end of the session. Made once the windows are wired, it lives until the
// program ends.
class TUserInstance : public TInstanceLink, public TInstanceHandler, public TResumeListener {
public:
  TUserInstance(QApplication &app, TKelBackupParts &parts, TBuMainForm &form,
                TWindowJobObserver &observer, TTaskScheduler &scheduler)
      : FApp(app), FParts(parts), FProgram(parts.Program), FForm(form), FObserver(observer),
        FScheduler(scheduler) {}
  ~TUserInstance() override { FForm.SetInstanceLink(nullptr); }
  TUserInstance(const TUserInstance &) = delete;
  TUserInstance &operator=(const TUserInstance &) = delete;

  // The job thread, the quit and the end of the session wired; the later
  // starts handed over through server reach the window.
  void Wire(TInstanceServer &server);
  // The log-on start: the tray instance; the program's exit code.
  int RunLogonStart();
  // A start that opens the main window (or runs, edits or shows the task of
  // its command line); the program's exit code.
  int RunMainWindow(const TStartCommandLine &line, bool nobodySees);

  // ---- TInstanceHandler: later starts show the window or hand it a task ----
  void ShowInstance() override { FForm.ShowFromInstance(); }
  void HandOverTask(TInstanceMessageKind kind, const QString &path) override {
    if (ProgramContext().IdleBackup)
      return;
    FForm.HandleInstanceTask(path, kind == imOpenTask);
  }

  // ---- TResumeListener: after the machine woke up the schedules wait the
  // start delay; then the weekly update check runs when it is due ----
  void ResumedAfterDelay() override {
    if (FProgram.Cmd.UpdateCheck)
      FForm.UpdateChecker()->CheckIfDue();
  }

  // ---- TInstanceLink ----
  // The schedules of a list run from the tray in the job thread, with the
  // tray's own end action.
  void RunSchedules(const QString &list, int endAction) override;
  // The tray's end actions "with backup": the backups of the end of the
  // session run in the job thread; the session ends, or the computer
  // suspends, only when they did not fail.
  void EndSessionWithBackup(TDownMode down, TSuspendMode suspend) override;
  // A task handed over while a run of the job thread works opens after it.
  bool JobRunning() override { return FWorker.Busy(); }

private:
  void WireJobThread();
  void WireQuit();
  void WatchSessionEnd();
  // The pass of the log-on schedules has ended (end: whether the program
  // stays for later ones).
  void LogonPassEnded(TDispatchEnd end);
  // The task (or job file) of the command line: run, edited, shown, or the
  // program ends. show brings up the main window.
  void OpenCommandLineTask(const QString &task, const TStartCheck &check,
                           const std::function<void()> &show);
  // The start of the task window ("edit"): the weekly update check when it
  // is due, and a backup that a system failure interrupted offered to be
  // caught up first; then goes on in the window thread.
  void StartEditing(std::function<void()> then);
  // A file named from the working folder is taken as it is; other names are
  // looked up in the task folder.
  static QString CommandLineTaskFile(const QString &task, bool toolJob, const QString &ext);
  // The end: the job thread has ended, the end action follows.
  int Finish();

  QApplication &FApp;
  TKelBackupParts &FParts;
  TMainProgram &FProgram;
  TBuMainForm &FForm;
  TWindowJobObserver &FObserver;
  TTaskScheduler &FScheduler;
  std::atomic<bool> FQuitting{false};
  TJobThread FWorker;
  QTimer FScheduleTimer;
  // The end of the session was announced and its backups have not started.
  bool FEndOfSessionPending = false;
  TResumeDelay FResume;
  std::optional<TTerminationSignals> FSignals;
  std::optional<TSessionEndWatcher> FSessionEnd;
};

void TUserInstance::Wire(TInstanceServer &server) {
  WireJobThread();
  WireQuit();
  FForm.SetInstanceLink(this);
  server.SetHandler(this);
  FSignals.emplace([this](int) {
    FQuitting = true;
    FForm.EndProgram(false);
    // A question open now, or a run's end box, would hold the end until
    // someone answers it.
    CloseModalWindows();
    DismissEndBoxes(FForm);
  });
  WatchSessionEnd();
}

void TUserInstance::WireJobThread() {
  TBuMainForm &form = FForm;
  FResume.SetListener(this);
  (void)FResume.Watch();
  SetUpScheduleTimer(FScheduleTimer, FWorker, FParts.Runner, FQuitting, FResume,
                     [&form] { form.OpenPendingTask(); });
  // Runs of the job thread show in the main window's progress window for
  // them (a quiet run's window opens from the tray icon); the runs of the
  // end of the session, once the program ends, show none (their end box
  // would hold the session up). A failed scheduled run counts for the
  // indicator "Errors have occurred".
  FObserver.ServeInstance(FQuitting);
}

void TUserInstance::RunSchedules(const QString &list, int endAction) {
  if (FWorker.Busy()) {
    Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
    return;
  }
  TMainProgram &program = FProgram;
  TKelBackupParts &parts = FParts;
  TBuMainForm &form = FForm;
  // The tray icon turns while the schedules run; its tip names them.
  form.Tray().StartIconAnimate(u'B');
  if (form.Tray().Icon())
    form.Tray().Icon()->setToolTip(GetJobTip(_("Automatic backups"), list));
  FWorker.Start(
      [&program, &parts, list, endAction] {
        // The tray's own end action (endAction) follows, judged by the exit
        // code; the runs report their errors themselves.
        (void)parts.Runner.RunAutoTasks(ScheduleSelection(list), TRunOccasion::TaskList,
                                        program.Cmd.BuThPr, iaDelay);
        PerformTrayEndAction(program, endAction);
      },
      [&form] {
        if (!form.RunActive())
          form.Tray().StopIconAnimate(true);
        form.OpenPendingTask();
      });
}

void TUserInstance::WireQuit() {
  QObject::connect(&FForm, &TBuMainForm::QuitRequested, &FApp, [this] {
    FQuitting = true;
    FScheduleTimer.stop();
    FParts.Dispatcher.Cancel();
    FParts.Services.Cancel();
    FParts.Jobs.Cancel();
    // A schedule that runs now ends first (its cancel was asked for).
    auto *wait = new QTimer(&FApp);
    QObject::connect(wait, &QTimer::timeout, &FApp, [this] {
      if (!FWorker.Busy() && !FEndOfSessionPending)
        FApp.quit();
    });
    wait->start(100);
  });
}

void TUserInstance::EndSessionWithBackup(TDownMode down, TSuspendMode suspend) {
  if (FWorker.Busy() || FForm.RunActive()) {
    Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
    return;
  }
  TKelBackupParts &parts = FParts;
  TMainProgram &program = FProgram;
  TBuMainForm &form = FForm;
  auto result = std::make_shared<TBuResult>(brOK);
  FWorker.Start([&parts, result] { *result = parts.Dispatcher.RunEndOfSessionBackups(); },
                [&program, &form, result, down, suspend] {
                  if (*result == brError) {
                    Interaction().MessageDialog(
                        _("The backups of the end of the session ended with errors: the "
                          "computer stays on."),
                        mtWarning);
                    return;
                  }
                  if (suspend != smNone) {
                    program.SuspendMode = suspend;
                    program.ExecuteSuspend();
                    program.SuspendMode = smNone;
                    return;
                  }
                  form.EndSessionNow(down);
                });
}

void TUserInstance::WatchSessionEnd() {
  // The end of the session: the backups due at log-off or shut-down run
  // first, as in the headless start. A run of the window and a pass of the
  // schedules end first (a run's end box is closed for the user); then the
  // end-of-session backups run in the job thread and the program ends, which
  // carries out the end of the session.
  FSessionEnd.emplace([this](bool shutdown) {
    if (FQuitting)
      return;
    if (FProgram.QueryEndSession(!shutdown, FParts.Runner.LogOffActive())) {
      FForm.EndProgram(false);
      return;
    }
    FQuitting = true;
    FEndOfSessionPending = true;
    FScheduleTimer.stop();
    auto *poll = new QTimer(&FApp);
    QObject::connect(poll, &QTimer::timeout, &FApp, [this, poll] {
      if (FForm.RunActive() || FWorker.Busy()) {
        for (TZeigFortschritt *window : {FForm.ProgressWindow(), FForm.JobProgressWindow()})
          if (window->InEndState())
            window->CloseStatus();
        return;
      }
      poll->stop();
      poll->deleteLater();
      FEndOfSessionPending = false;
      TKelBackupParts &parts = FParts;
      TBuMainForm &form = FForm;
      FWorker.Start([&parts] { (void)parts.Dispatcher.RunHeldEndOfSession(); },
                    [&form] { form.EndProgram(false); });
    });
    poll->start(100);
  });
  FSessionEnd->Start(QStringLiteral("KelBackup"));
}

int TUserInstance::RunLogonStart() {
  // The log-on start: the tray instance. The start screen, then (after the
  // preference's start-up delay) the schedules due at log-on run in the job
  // thread; the program stays in the tray for the later ones, or ends. The
  // notice of a new version closes by itself here: nobody asked for it.
  FForm.UpdateChecker()->AutoCloseNotice = true;
  std::unique_ptr<TStartScreen> splash = ShowStartScreen(FProgram, false);
  const int delayMs =
      qBound(0, ProgramContext().ProgSettings.StartSettings.StartupDelay, 3600) * 1000;
  auto end = std::make_shared<TDispatchEnd>(deEnd);
  const auto dispatch = [this, &splash, end] {
    splash.reset();
    if (FQuitting)
      return;
    (void)FForm.Tray().ShowMessage(_("Kelbrin Backup"), _("is checking for pending backups!"),
                                   GetTitleWithVersion(3));
    TKelBackupParts &parts = FParts;
    FWorker.Start([&parts, end] { *end = parts.Dispatcher.Dispatch(parts.Program.Cmd); },
                  [this, end] {
                    if (FQuitting)
                      return;
                    LogonPassEnded(*end);
                  });
  };
  QTimer::singleShot(splash ? 3000 : 0, &FApp, [this, &splash, delayMs, dispatch] {
    splash.reset();
    QTimer::singleShot(delayMs, &FApp, dispatch);
  });
  return Finish();
}

void TUserInstance::LogonPassEnded(TDispatchEnd end) {
  TBuMainForm &form = FForm;
  TMainProgram &program = FProgram;
  // The balloons come a little after the last run's end box.
  if (end == deStay) {
    QTimer::singleShot(2000, &form, [&form, &program] {
      (void)form.Tray().ShowMessage(_("Kelbrin Backup"),
                                    _("will remain active to perform scheduled backups!"),
                                    GetTitleWithVersion(3));
      if (program.Cmd.UpdateCheck)
        form.UpdateChecker()->CheckIfDue();
    });
    // Without a tray the window is the way back to the program.
    if (!form.Tray().Icon())
      form.show();
    form.OpenPendingTask();
    return;
  }
  if (!form.PendingTask().isEmpty()) {
    // A task handed over meanwhile: the program goes on with it.
    form.OpenPendingTask();
    return;
  }
  const bool told = form.Tray().ShowMessage(
      _("Kelbrin Backup"), _("is closed because there are no more pending backups this day!"),
      GetTitleWithVersion(3));
  // The weekly update check runs as after any start; the program ends once
  // it has ended (a check still at work after ten seconds is ended) and
  // the notice or download it shows is closed.
  TUpdateChecker *update = form.UpdateChecker();
  if (program.Cmd.UpdateCheck)
    update->CheckIfDue();
  auto *wait = new QTimer(&form);
  auto polls = std::make_shared<int>(0);
  QObject::connect(wait, &QTimer::timeout, &form, [&form, update, wait, polls, told] {
    if (update->Busy()) {
      if (++*polls < 100)
        return;
      update->Stop();
      if (update->Busy())
        return;
    }
    wait->stop();
    wait->deleteLater();
    QTimer::singleShot(told ? 5000 : 0, &form, [&form] {
      if (!form.isVisible())
        form.EndProgram(false);
    });
  });
  wait->start(100);
}

int TUserInstance::RunMainWindow(const TStartCommandLine &line, bool nobodySees) {
  // A start that opens the main window: the questions of the first start.
  const TStartCheck &check = line.Check;
  const QString task = line.FirstTask;
  const bool withTask = !task.isEmpty();
  if (!withTask && !check.Contains(scRunHere) && !nobodySees)
    (void)FForm.FirstStartQuestions(FProgram.FirstStart);
  if (FQuitting) // a termination signal closed the questions
    return Finish();
  // The start screen (unless a job was named or the preferences switch it
  // off), then the command line's choice: run a task, open it in the editor,
  // show it in the main window, or end.
  std::unique_ptr<TStartScreen> splash;
  if (!(withTask && !FProgram.Cmd.DoEdit) && !check.Contains(scRunHere))
    splash = ShowStartScreen(FProgram, false);
  QTimer::singleShot(splash ? 1500 : 0, &FApp, [&] {
    // The start screen goes once the next window is there (a display
    // without a window manager gives the focus back to nobody).
    const auto show = [&] {
      FForm.show();
      FForm.raise();
      FForm.activateWindow();
      splash.reset();
      if (FProgram.Cmd.UpdateCheck)
        FForm.UpdateChecker()->CheckIfDue();
    };
    if (!withTask && !check.Contains(scRunHere) && FProgram.Cmd.DoEdit) {
      // "edit" without a task: the task window on a new task, and the end.
      splash.reset();
      StartEditing([this] {
        if (TEditorLink *editor = FForm.EditorLink()) {
          const QString made = editor->EditBackupTask(&FForm, QString(), 0);
          if (!made.isEmpty())
            (void)FForm.BackupPage()->SetCurrentTaskFile(made);
        }
        FForm.EndProgram(false);
      });
      return;
    }
    if (!withTask && !check.Contains(scRunHere)) {
      show();
      return;
    }
    // The task's window ("edit": the task window) is modal and blocks the
    // start screen, which would stay on top of it: it goes once that window
    // shows.
    QTimer::singleShot(0, &FApp, [&splash] { splash.reset(); });
    OpenCommandLineTask(task, check, show);
  });
  return Finish();
}

QString TUserInstance::CommandLineTaskFile(const QString &task, bool toolJob, const QString &ext) {
  return QFileInfo(task).isFile()
             ? QFileInfo(task).absoluteFilePath()
             : ExpandTaskFileName(task, toolJob ? ext : QString::fromLatin1(BackupTaskExt));
}

void TUserInstance::OpenCommandLineTask(const QString &task, const TStartCheck &check,
                                        const std::function<void()> &show) {
  // A file named from the working folder is taken as it is; other names
  // are looked up in the task folder.
  const QString ext = QFileInfo(task).suffix().toLower();
  const bool toolJob = ext == QLatin1String(RestoreJobExt) || ext == QLatin1String(VerifyJobExt) ||
                       ext == QLatin1String(CleanupJobExt);
  QString file = CommandLineTaskFile(task, toolJob, ext);
  if (toolJob) {
    // A job file of a tool list opens in its dialog on the Tools page.
    show();
    (void)FForm.OpenTaskFile(file);
    return;
  }
  file = ReplaceExt(file, QString::fromLatin1(BackupTaskExt));
  int choice = 1;
  if (!check.Contains(scRunHere)) {
    TTaskScheduler &scheduler = FScheduler;
    choice = FProgram.Cmd.DoEdit
                 ? 6
                 : ExecuteStartDialog(nullptr, GetTitleWithVersion(3), file, FParts.Host.AutoTasks,
                                      [&scheduler](const QString &path) {
                                        // A timer of the system's scheduler starts the task.
                                        for (const TRegisteredTask &t : scheduler.Tasks())
                                          for (const TTaskAction &a : t.Definition.Actions)
                                            if (a.Arguments.contains(path))
                                              return true;
                                        return false;
                                      });
  }
  switch (choice) {
  case 1:
    // The task runs with its progress window; the program ends with it.
    FForm.QuitAfterRun = true;
    if (!FForm.StartTask(file))
      FForm.EndProgram(false);
    break;
  case 6:
    StartEditing([this, file, show] {
      if (FForm.BackupPage()->SetCurrentTaskFile(file))
        FForm.EditCurrentTask(0);
      if (FProgram.Cmd.DoEdit)
        FForm.EndProgram(false);
      else
        show();
    });
    break;
  case 7:
    show();
    (void)FForm.BackupPage()->SetCurrentTaskFile(file);
    break;
  default:
    FForm.EndProgram(false);
    break;
  }
}

void TUserInstance::StartEditing(std::function<void()> then) {
  if (FProgram.Cmd.UpdateCheck)
    FForm.UpdateChecker()->CheckIfDue();
  // The catch-up runs as the schedules of the tray do, in the job thread,
  // with its questions and end box for the person at the screen.
  if (FWorker.Busy()) { // a schedule runs already: its lock file is no left-over
    then();
    return;
  }
  TJobDispatcher &dispatcher = FParts.Dispatcher;
  FWorker.Start([&dispatcher] { dispatcher.OfferInterruptedBackup(iaPrompt); }, std::move(then));
}

int TUserInstance::Finish() {
  FApp.exec();
  FScheduleTimer.stop();
  FWorker.Wait();
  FProgram.ExecuteShutdown();
  return FProgram.ProcessExitCode();
}

// A job whose display could not be reached after all runs on a platform
// nobody sees: nobody answers its questions then, as without windows.
bool NobodySees() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The user's one instance with windows; a later start hands over to it.
// True when this process is to end now (handed over).
bool StartInstanceServer(TInstanceServer &server, TStartCommandLine &line) {
  QString errorText;
  // A later start asks with the start window what to do with its task.
  const auto askStart = [](const QString &task) {
    return ExecuteStartDialog(nullptr, GetTitleWithVersion(3), task,
                              LoadScheduleList(DefaultSettingsFile()));
  };
  return !server.Start(errorText) && InstanceRunning() && HandOver(line, askStart);
}

} // namespace

int RunWithWindows(int &argc, char **argv, TStartCommandLine line) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KelBackup"));
  QApplication::setQuitOnLastWindowClosed(false);
  // The window library takes its own options ("-style", "-platform") off
  // the arguments: the command line is what it leaves.
  if (const QStringList args = app.arguments().mid(1); args != line.Args)
    line = ReadStartCommandLine(args);
  // A password among the arguments is taken off what other users see.
  HideArgumentSecrets(argc, argv);
  if (!PrepareStart(line))
    return ExitValue(TExitCode::Ok);
  InitStyle();
  const bool nobodySees = NobodySees();
  TWindowInteraction windows;
  std::optional<TScopedInteraction> scopedWindows;
  if (!nobodySees)
    scopedWindows.emplace(windows);
  InstallHelpKey(Interaction());
  // A mistyped option runs nothing: the person who started it is told.
  if (!line.Cmd.Problems.empty())
    return RefuseCommandLine(line.Cmd.ProblemTexts(), !nobodySees);

  // The log-on start ("auto") is the user's instance; a job of the command
  // line runs beside it, and so does the editor of "edit" (the task window
  // of this start, also while the user's instance runs).
  const TStartCheck &check = line.Check;
  const bool commandLineJob = StartsCommandLineJob(check);
  const bool logonStart = commandLineJob && !check.Contains(scJob) && !check.Contains(scEnd);
  TInstanceServer server;
  if (!check.Contains(scIni) && !check.Contains(scEdit) && (!commandLineJob || logonStart) &&
      StartInstanceServer(server, line))
    return ExitValue(TExitCode::Ok);

  TKelBackupParts parts;
  parts.Start(line, Interaction());
  TMainProgram &program = parts.Program;
  // The printer of the preferences; the text viewer keeps its place, size
  // and font in the same settings file.
  ProgramContext().ProgSettings.PrinterSettings =
      LoadPrinterSettings(ProgramContext().ProgramIniFile, QString::fromLatin1(PrinterSection));
  // The folder dialog of every window keeps its history and place there too.
  SetShellDirSettings(ProgramContext().ProgramIniFile, QStringLiteral("Directories"));
  if (program.Cmd.UseDarkMode)
    SetDarkMode(true);
  else
    ApplyDarkModeChoice(program.Settings.DarkMode);
  InitIconImages(QString(), {QStringLiteral("main")}, line.Args);
  // The preferences show the icon style the program started with (the
  // options file's, or one the command line fixed).
  ProgramContext().ProgSettings.ViewSettings.ViewStyle =
      GetIconStyle() | (GetIconStyleOrigin() == 2 ? 16 : 0);

  // The system's scheduler outlives the main window, whose page shows it.
  TTaskScheduler scheduler(std::make_shared<TSystemdScheduler>());
  (void)scheduler.Connect();
  std::optional<TWindowJobObserver> observer;
  TBuMainForm form(program, parts.Host, parts.Host.AutoTasks);
  // The backups show their progress window (a quiet run's opens from the
  // tray icon), and their share done in the tray tip.
  observer.emplace(form);
  parts.SetObserver(&*observer);
  TWindowWiring wiring(parts, form, scheduler);
  wiring.WireJobDialogs();
  wiring.WireEditor();
  wiring.AddSchedulePages();
  wiring.WireTaskWindow();
  for (const TAction kind : {taRestore, taVerify, taCleanup})
    form.ToolPage(kind)->UpdateState();
  if (commandLineJob && !logonStart)
    return RunJobInTray(app, parts, form, check);

  TUserInstance instance(app, parts, form, *observer, scheduler);
  instance.Wire(server);
  if (logonStart)
    return instance.RunLogonStart();
  return instance.RunMainWindow(line, nobodySees);
}

} // namespace kelbrin
