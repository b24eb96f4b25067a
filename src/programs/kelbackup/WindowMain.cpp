// The start of KelBackup with its windows: a person started it from the
// desktop (no unattended job on the command line, a display to show it on).
// The main window shows the user's tasks, runs one in its thread with the
// progress window, sits in the tray, and receives later starts of the
// program. Schedules that fall due while it runs run in the job thread, as
// in the headless start.

#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/StyleUtils.h"
#include "controls/WindowInteraction.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/ui/CleanupDlg.h"
#include "jobs/ui/RestoreDlg.h"
#include "jobs/ui/ToolJobDlg.h"
#include "jobs/ui/VerifyDlg.h"
#include "mainwindow/EndActions.h"
#include "mainwindow/InstanceManager.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/UpdateWindow.h"
#include "platform/TaskScheduler.h"
#include "platform/TermSignals.h"
#include "programs/kelbackup/KelBackupStart.h"
#include "scheduling/ui/AutoBackupPage.h"
#include "scheduling/ui/SchedulerPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <memory>

namespace kelbrin {

namespace {

// The end action a start from the tray asked for (3 standby, 4 hibernate),
// carried out only when the run did not fail: the command line's
// "erractions" filter when one was given, else no end action after any
// error.
void PerformTrayEndAction(TMainProgram &program, int endAction) {
  if (endAction != 3 && endAction != 4)
    return;
  const quint32 filter = program.Cmd.NoActionOnError != 0 ? program.Cmd.NoActionOnError : 31u;
  if (!program.Cmd.AllowAction || !EndActionAllowed(program.RunExitCode(), filter)) {
    Interaction().MessageDialog(
        _("The backup did not end without errors: the computer does not go to standby."), mtWarning,
        ProgramContext().StatusWaitTime);
    return;
  }
  program.SuspendMode = endAction == 3 ? smStandby : smHibernate;
  program.ExecuteSuspend();
  program.SuspendMode = smNone;
}

} // namespace

int RunWithWindows(int &argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KelBackup"));
  QApplication::setQuitOnLastWindowClosed(false);
  const QStringList args = app.arguments().mid(1);
  // A password among the arguments is taken off what other users see.
  HideArgumentSecrets(argc, argv);
  TStartCheck check;
  if (!PrepareStart(args, check))
    return 0;
  InitStyle();
  InstallHelpKey();
  TWindowInteraction windows;
  TScopedInteraction scopedWindows(windows);

  // The user's one instance with windows; a later start hands over to it.
  TInstanceServer server;
  if (!check.Contains(scIni)) {
    QString errorText;
    if (!server.Start(errorText) && InstanceRunning() && HandOver(args, check))
      return 0;
  }

  TKelBackupParts parts(args, check);
  TMainProgram &program = parts.Program;
  if (program.Cmd.UseDarkMode || program.Settings.DarkMode)
    SetDarkMode(program.Cmd.UseDarkMode || IsDarkModeActive());
  else
    ApplySystemDarkMode();
  InitIconImages(QString(), {QStringLiteral("main")}, args);

  // The system's scheduler outlives the main window, whose page shows it.
  TTaskScheduler scheduler(std::make_shared<TSystemdScheduler>());
  (void)scheduler.Connect();
  TBuMainForm form(program, parts.Host, parts.Host.AutoTasks);
  form.ToolJobHooks = parts.Services.ToolJobs;
  // Tool jobs of the window run in their dialogs, which start and show them
  // (the run of a list opens the job there): a run in the window's thread
  // would block it.
  SetToolJobSettingsFile(program.IniName); // the folder histories of the job windows
  using TNewJob = QString (*)(QWidget *, const QString &);
  using TEditJob = QString (*)(QWidget *, const QString &);
  const struct {
    TAction Kind;
    TNewJob New;
    TEditJob Edit;
  } dialogs[] = {{taRestore, NewRestoreTask, EditRestoreTask},
                 {taVerify, NewVerifyTask, EditVerifyTask},
                 {taCleanup, NewCleanupTask, EditCleanupTask}};
  for (const auto &dialog : dialogs) {
    TToolJobKind &hook = form.ToolJobHooks.Of(dialog.Kind);
    hook.EditJob = [dialog](QWidget *parent, const QString &job, const QString &fromBackupTask) {
      return job.isEmpty() ? dialog.New(parent, fromBackupTask) : dialog.Edit(parent, job);
    };
    hook.Run = [&form, dialog](const QString &job, TInteraction) {
      (void)dialog.Edit(&form, job);
      return 0;
    };
  }

  // The task editor.
  form.EditorHooks.EditBackupTask = [&program](QWidget *parent, const QString &file, int page) {
    return EditBackupTask(parent, file, page, program.IniName, program.Folders.CurrentTaskDir)
               ? file
               : QString();
  };
  // A new task starts with the wizard; "Configure" there opens the task
  // window with an empty task.
  form.EditorHooks.NewBackupTask = [&program](QWidget *parent, const QString &) {
    QString file;
    const int outcome = ExecuteWizardDialog(parent, program.Folders.CurrentTaskDir, file);
    if (outcome == TWizardDialog::woDone)
      return file;
    file.clear();
    if (outcome == TWizardDialog::woConfigure &&
        NewBackupTask(parent, file, QString(), program.IniName, program.Folders.CurrentTaskDir))
      return file;
    return QString();
  };

  // The pages of the schedules: the program's own, and the scheduled tasks
  // of the system's scheduler (systemd timers of the user).
  auto *autoPage = new TAutoBackupPage(parts.Host.AutoTasks);
  autoPage->TaskFolder = program.Folders.CurrentTaskDir;
  autoPage->SchedulesChanged = [&program, &parts] {
    parts.Runner.SchedulesChanged(GetProgramFileName());
    (void)program.SaveToIni();
  };
  autoPage->EditTask = [&form](const QString &task) {
    if (form.SetCurrentTaskFile(task))
      form.EditCurrentTask(0);
  };
  autoPage->ShowLog = [&form](const QString &task) {
    if (form.SetCurrentTaskFile(task))
      (void)form.ShowLog(form.CurrentLogFile(), false);
  };
  autoPage->OpenTask = [&form](const QString &task) { (void)form.SetCurrentTaskFile(task); };
  autoPage->RunSchedule = [&form](int number) {
    if (form.RunSchedules)
      form.RunSchedules(u'#' + QString::number(number), 0);
  };
  form.AddPage(autoPage, _("Backup schedules"));
  auto *schedulerPage = new TSchedulerPage(scheduler, program.Folders.CurrentTaskDir);
  schedulerPage->EditTask = autoPage->EditTask;
  schedulerPage->ShowLog = autoPage->ShowLog;
  form.AddPage(schedulerPage, _("Scheduled tasks"));
  for (const TAction kind : {taRestore, taVerify, taCleanup})
    form.ToolPage(kind)->UpdateState();

  TJobThread worker;
  QTimer scheduleTimer;
  std::atomic<bool> quitting{false};
  SetUpScheduleTimer(scheduleTimer, worker, parts.Runner, quitting);
  parts.Host.OnProgressInfo = [&form](const QString &action, const QString &name, int percent) {
    QMetaObject::invokeMethod(
        &form, [&form, action, name, percent] { form.SetProgressInfo(action, name, percent); },
        Qt::QueuedConnection);
  };
  form.RunSchedules = [&](const QString &list, int endAction) {
    if (worker.Busy()) {
      Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
      return;
    }
    worker.Start(
        [&program, &parts, list, endAction] {
          (void)parts.Runner.RunAutoTasks(list, 1, program.Cmd.BuThPr, iaDelay);
          PerformTrayEndAction(program, endAction);
        },
        [] {});
  };
  form.OnQuit = [&] {
    quitting = true;
    scheduleTimer.stop();
    parts.Dispatcher.Cancel();
    parts.Services.Cancel();
    parts.Jobs.Cancel();
    // A schedule that runs now ends first (its cancel was asked for).
    auto *wait = new QTimer(&app);
    QObject::connect(wait, &QTimer::timeout, &app, [&app, &worker] {
      if (!worker.Busy())
        app.quit();
    });
    wait->start(100);
  };

  server.OnShow = [&form] { form.ShowFromInstance(); };
  server.OnTask = [&form](TInstanceMessageKind kind, const QString &path) {
    if (ProgramContext().IdleBackup)
      return;
    form.OpenFromInstance(path, kind == imOpenTask);
  };

  TTerminationSignals signals([&](int) {
    quitting = true;
    form.EndProgram(false);
  });

  // A task file named on the command line is selected (with "edit" opened
  // in the editor).
  const QString task = GetFirstTaskArgument(args);
  if (!task.isEmpty() && QFileInfo(task).isFile()) {
    (void)form.SetCurrentTaskFile(QFileInfo(task).absoluteFilePath());
    if (program.Cmd.DoEdit)
      form.EditCurrentTask(0);
  }
  form.show();
  if (program.Cmd.UpdateCheck)
    form.UpdateChecker()->CheckIfDue();

  app.exec();
  scheduleTimer.stop();
  worker.Wait();
  program.ExecuteShutdown();
  return program.ProcessExitCode();
}

} // namespace kelbrin
