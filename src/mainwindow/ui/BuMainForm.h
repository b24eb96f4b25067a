#pragma once
// The main window of KelBackup: its pages (the page "Data backups" of the
// backup tasks, TBackupPage; the restore, verify and clean-up lists,
// TToolListPage; pages that the program adds, the schedules), its menus
// (TMainMenuBar), the tray icon with its menu and the launcher's progress
// (TMainTray, the program's launcher link), the status bar, and the
// progress window of the run started from here.
//
// The window keeps no program logic of its own: the task lists are
// TTaskListModels, the panel's texts a TTaskInfo, the run a
// TWindowBackupRun, settings and exit codes the TMainProgram it is given.
// The tool jobs are reached through their interface (ToolJobs.h) only, the
// task editor, the schedules, the system's scheduler and the user's
// instance through their links (MainWindowLinks.h), the desktop through a
// TMainDesktop. Its parts reach the window through its commands (the
// pages through their links, which the window implements).
//
// Closing: with "Keep running in background" (or running schedules, or a
// run at work) the window hides in the tray; where the desktop has no tray
// the program says so once and keeps its window. "Quit program" ends it;
// a run at work is cancelled first and the program ends when it has.
//
// Window thread only.

#include "foundation/BuConsts.h"
#include "mainwindow/ui/BackupPage.h"
#include "mainwindow/ui/MainDesktop.h"
#include "mainwindow/ui/MainWindowLinks.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/UpdateWindow.h"
#include "programcontrol/ToolJobs.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <vector>

class QCheckBox;
class QDateTime;
class QLabel;
class QPagedPaintDevice;
class QTabWidget;
class QToolButton;

namespace kelbrin {

class TMainMenuBar;
class TMainProgram;
class TMainTray;
class TRunHost;
class TRunProgress;
class TRunTasks;
class TWindowBackupRun;
class TZeigFortschritt;

class TBuMainForm : public QMainWindow,
                    private TBackupPageLink,
                    private TToolPageLink,
                    private TUpdateNoticeGate {
  Q_OBJECT
public:
  // program: settings, lists and exit codes; host: the run host of window
  // runs; schedules: the 16 schedules (shown in the panel, started from the
  // tray).
  TBuMainForm(TMainProgram &program, TRunHost &host, const std::vector<TAutoTask> &schedules,
              QWidget *parent = nullptr);
  ~TBuMainForm() override;

  // The restore, verify and clean-up jobs, which other parts of the program
  // supply (none: the tool lists say that they are not available); they
  // outlive the window.
  void SetToolJobs(TToolJobs *jobs) { FToolJobs = jobs; }
  // The links to the program around the window (none: the feature is off;
  // they outlive the window). Without the instance's the tray's schedule
  // items are off, and its end actions "with backup" have nothing to run.
  void SetScheduleLink(TScheduleLink *link);
  void SetSchedulerLink(TSchedulerLink *link);
  void SetInstanceLink(TInstanceLink *link);
  // Without the editor's link its commands say that it is not there.
  void SetEditorLink(TEditorLink *link) { FEditorLink = link; }
  TEditorLink *EditorLink() const { return FEditorLink; }
  // What the window and its preferences take from the desktop: printers,
  // programs started on their own, the choosers (none: the system's; it
  // outlives the window).
  void SetDesktop(TMainDesktop *desktop) { FDesktop = desktop ? desktop : &SystemDesktop(); }
  TMainDesktop &Desktop() const { return *FDesktop; }
  // The program ends when the window's run has ended (a start that only ran
  // the task of its command line).
  bool QuitAfterRun = false;
  // The page of the backup schedules and of the system's scheduled tasks
  // (-1: none).
  int SchedulesPage = -1;
  int SchedulerPage = -1;
  // Whether the system's scheduler can be reached: empty when it can, else
  // why not; the "Task Scheduler" buttons are off then, with it as their hint.
  void SetSchedulerState(const QString &unavailable);
  const QString &SchedulerUnavailable() const { return FSchedulerUnavailable; }
  // Shows the main window at a page (its index; nothing for -1).
  void ShowPage(int index);
  // Carries out a keyboard command of the window (MainKeys.h); true when the
  // key was one.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  // ---- The window's parts ----
  QTabWidget *Pages() const { return FPages; }
  // A page of the main window (the schedules pages); returns its index. A
  // check box "cbSysTray" on the page is one more view of "Keep running in
  // background": it shows and changes the window's one setting.
  int AddPage(QWidget *page, const QString &caption);
  TBackupPage *BackupPage() const { return FBackupPage; }
  // The tool list page of a kind.
  TToolListPage *ToolPage(TAction kind) const { return FToolPages[kind]; }
  TMainMenuBar &MenuBar() const { return *FMenuBar; }
  TMainTray &Tray() const { return *FTray; }
  // A drive was plugged in or taken away (the mount table changed): while the
  // window shows the page "Data backups", the panel shows the selected task
  // anew.
  void DevicesChanged();

  // ---- Commands ----
  // Starts a task in the window; refused (with a message) when it runs
  // already or another window run works. True when started.
  bool StartTask(const QString &taskFile);
  bool RunActive() const;
  void StartSelected() override;
  void EditCurrentTask(int page) override;
  void NewTask() override;
  // Task files: copy, rename (never over another file) and delete (to the
  // Trash where there is one; backups are never touched). Each returns the
  // error text, empty on success.
  QString CopyTaskFile(const QString &from, const QString &to);
  QString RenameTaskFile(const QString &from, const QString &to);
  QString DeleteTaskFile(const QString &file);
  // A desktop shortcut that starts the tasks, made by the task editor
  // (TEditorLink::CreateShortcut: the shortcut dialog, "Kl-Bu-" and the name
  // of the first task, a question before one of that name is replaced);
  // true when written.
  bool CreateShortcut(const QStringList &taskFiles) override;
  // The status bar's line of the window's run.
  QString RunStateText() const;

  // ---- Printing ----
  // Prints the list with the printer settings of the preferences; the pages.
  int PrintTaskList(QPagedPaintDevice &device) const;
  // The status bar: title with version, user, printer. With printers but
  // none chosen, the system's default (else the first) is taken and stored,
  // and the preferences open on their printer page when the window shows.
  void ShowStatusBar();

  // The version box (also of the job windows).
  void ShowVersionInfo();
  // The update check of the menus (its status window, or why not).
  void CheckForUpdate();

  // ---- Logs ----
  // Shows the log of the current task (the default log for an empty name);
  // a missing one is asked for ("Select", "Default"), and "No log available!"
  // said when none can be shown. Always true.
  bool ShowLog(const QString &logName, bool modal) override;
  QString CurrentLogFile() const;
  // Deletes the current task's log (the default log when it is missing)
  // after asking; false when none was deleted.
  bool DeleteCurrentLog();
  // Deletes the logs (*.log) directly in dir older than limit; their number.
  int DeleteOldLogs(const QString &dir, const QDateTime &limit);

  // ---- Instance hand-over ----
  // A later start without a task: the window shows (or comes to the front).
  void ShowFromInstance();
  // A task handed over by a later start (open: "Edit" or a job file, which
  // opens in its window; else "Control Panel", which selects the task; a
  // start of the task runs in the later process itself). While a run works
  // (the window's, or one of the job thread: TInstanceLink::JobRunning) it
  // waits and opens when the run has ended; while an editor or another modal
  // window is open it is refused with "The editor window is already opened
  // for another task!".
  void HandleInstanceTask(const QString &path, bool open);
  // Opens a handed-over task that waited for a run's end (none: nothing).
  void OpenPendingTask();
  const QString &PendingTask() const { return FPendingTask; }
  // Opens a task or job file in its own window by its extension: a verify,
  // restore or clean-up job (".vfj", ".rsj", ".cuj") in its dialog on the
  // Tools page, anything else in the backup task editor ("buj" added when it
  // has no extension). False when nothing was opened.
  bool OpenTaskFile(const QString &path);

  // ---- First start ----
  // The questions of a start that opens the main window: at the first start
  // on the computer (firstStart) "Default" or "Import" (of an exported
  // archive, with its preferences) and the box "Customize the program
  // preferences"; then, when the shared settings file names no icon style
  // yet, whether to choose one (the preferences) or keep the default (then
  // stored). What the first question was answered: -1 not asked or closed,
  // else the button (0 "Default", 1 "Import") with 0x100 for the box.
  int FirstStartQuestions(bool firstStart);
  // Imports an exported archive the user chooses (with its preferences when
  // withPrefs) and tells the result; false when none was chosen.
  bool ImportSettings(bool withPrefs);

  // ---- The program ----
  // The end actions "without backup": the session ends (or the machine goes
  // down) when the program has ended.
  void EndSessionNow(TDownMode mode);
  // Runs schedules ("#0", "#n") in the job thread of the user's instance
  // with an end action (0 none, 3 standby, 4 hibernate); nothing without
  // the instance's link.
  void RunSchedules(const QString &list, int endAction);
  // Window places and sizes back to their defaults.
  void ResetProgram();
  // The list editor of the utility programs; true when changed (and saved).
  bool EditUtilities();
  // "Keep running in background" (the setting "SysTray"), shown on the
  // backup page and on every page that carries the box.
  bool KeepInTray() const;
  void SetKeepInTray(bool on) override;
  // The action after a run started from the window (result: the choice of
  // its progress window; exitCode: the run's): standby and hibernation at
  // once, shut-down and log-off by ending the program (the session ends
  // after it). After a failed run it is held back (and said so) unless the
  // command line's "erractions" let it through.
  void PerformAction(TBuResult result, int exitCode);
  // Starts the program again once this one has ended, and ends it.
  void Restart();
  // Window places (bit 0) and sizes (bit 1) back to their defaults; the
  // program's other windows follow (the task editor's through
  // TEditorLink::ResetWindowPlaces).
  void ResetWindowLayout(int flags);
  // The progress window that shows a run at work (the window's own run
  // first, then the run of the job thread); nullptr when none.
  TZeigFortschritt *ActiveProgress() const;
  // The progress window of the runs of the job thread (schedules), and
  // showing such a run in it (window thread; the run detaches itself when
  // it ends).
  TZeigFortschritt *JobProgressWindow() const { return FJobProgress; }
  void ShowJobProgress(TRunProgress *progress);
  // A run failed: the count of failed runs not yet looked at goes up, the
  // indicator "Errors have occurred" and the tray's error icon show.
  void CountFailedRun();
  // The count of failed runs is 0 again (the indicator and the tray's error
  // icon go): a start from the task window ended before the person's eyes.
  void ClearFailedRuns();
  // The indicator's click: "Errors have occurred during backups! ... display
  // the error log?" with "Yes" and "Ignore"; either clears the count (and the
  // indicator and the error icon), "Yes" shows the error log. False when the
  // box was closed without a choice.
  bool AcknowledgeErrors();
  QWidget *ErrorStatus() const;
  // Quits the program; a run at work is cancelled first (after asking when
  // ask is set) and the program ends when it has.
  void EndProgram(bool ask = true);
  TZeigFortschritt *ProgressWindow() const { return FProgress; }
  // Writes the lists and current entries into the program's settings.
  void StoreLists();
  // Preferences on a page; true when confirmed.
  bool EditSettings(int page);
  // The update check of the menus and of the weekly background check.
  TUpdateChecker *UpdateChecker() const { return FUpdate; }
  // Export and import of settings and task files (the dialogs' work
  // without them): the report text; ok tells success.
  QString ExportTo(const QString &zipName, bool &ok);
  QString ImportFrom(const QString &zipName, bool withPrefs, bool &ok);

Q_SIGNALS:
  // The program is to end (after the window closed for good).
  void QuitRequested();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  // ---- TBackupPageLink: the page "Data backups" ----
  void CurrentTaskShown(bool exists, bool running) override;
  // ---- TToolPageLink: the tool list pages ----
  QString SelectedBackupTask() const override;
  void ScheduleJob(TAction kind, const QString &jobFile) override;
  TToolJobs *ToolJobs() const override { return FToolJobs; }
  // ---- TUpdateNoticeGate ----
  bool MayShowNotice() const override;

  // The window's parts, made in this order by the constructor.
  void BuildPages();
  void BuildRun();
  void BuildStatusBar();
  void LoadLists();
  void WatchRuns();
  void WatchApplication();
  // The run's line in the status bar, the title and the tray tip (every
  // quarter second).
  void ShowRunState();
  // Re-reads the texts of the window (after a language switch).
  void RetranslateUi();
  // A schedule needs this program running to start (WaitsForRunningProgram).
  bool SchedulesWaitForProgram() const;
  QSize DefaultSize() const;
  void FinishRun(const QString &task, TBuResult result, int exitCode);
  void ApplicationActivated();
  void MainWindowActivated();
  void BringWindowsOnScreen();
  bool JobThreadBusy() const;
  // "In parallel": each task runs in a child process of its own (command,
  // then its instance number and the task), started and watched by the
  // window's runner; the window does not wait.
  void StartInParallel(const QStringList &command, const QStringList &tasks);

  TMainProgram &P;
  TRunHost &FHost;
  TScheduleLink *FScheduleLink = nullptr;
  TSchedulerLink *FSchedulerLink = nullptr;
  TInstanceLink *FInstanceLink = nullptr;
  TEditorLink *FEditorLink = nullptr;
  TToolJobs *FToolJobs = nullptr;
  TMainDesktop *FDesktop = &SystemDesktop();
  const std::vector<TAutoTask> &FSchedules;
  // The runner of the tasks started in parallel (one at a time, replaced
  // when it has ended) and who hears of a child that did not start.
  struct TStartErrors;
  std::unique_ptr<TStartErrors> FStartErrors;
  std::unique_ptr<TRunTasks> FRunTasks;
  bool FQuitting = false;
  bool FNoTrayToldOnce = false;

  QTabWidget *FPages = nullptr;
  TBackupPage *FBackupPage = nullptr;
  TToolListPage *FToolPages[3] = {nullptr, nullptr, nullptr};
  TMainMenuBar *FMenuBar = nullptr;
  TMainTray *FTray = nullptr;
  QString FSchedulerUnavailable;
  // The other pages' views of "Keep running in background".
  std::vector<QPointer<QCheckBox>> FSysTrayViews;
  TZeigFortschritt *FProgress = nullptr;
  TZeigFortschritt *FJobProgress = nullptr;
  bool FAppMinimized = false;
  TWindowBackupRun *FRun = nullptr;
  TUpdateChecker *FUpdate = nullptr;
  int FLanguageHandler = -1;
  QLabel *FRunState = nullptr;
  QToolButton *FErrorStatus = nullptr;
  QLabel *FTitlePanel = nullptr, *FUserPanel = nullptr, *FPrinterPanel = nullptr;
  bool FShownOnce = false;
  bool FPrinterTaken = false;
  QString FPendingTask;
  bool FPendingOpen = false;
};

} // namespace kelbrin
