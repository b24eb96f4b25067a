#pragma once
// The main window of KelBackup: the page "Data backups" with the list of
// backup tasks and the information panel of the selected task, the pages of
// the restore, verify and clean-up lists, pages that the program adds (the
// schedules), the main menu, the tray icon with its menu, and the progress
// window of the run started from here.
//
// The window keeps no program logic of its own: the task lists are
// TTaskListModels, the panel's texts a TTaskInfo, the run a
// TWindowBackupRun, settings and exit codes the TMainProgram it is given.
// The tool jobs are reached through their hooks (ToolJobHooks.h) only, the
// task editor, the schedules, the system's scheduler and the user's instance
// through their links (MainWindowLinks.h).
//
// Closing: with "Keep running in background" (or running schedules, or a
// run at work) the window hides in the tray; where the desktop has no tray
// the program says so once and keeps its window. "Quit program" ends it;
// a run at work is cancelled first and the program ends when it has.
//
// Window thread only.

#include "foundation/BuConsts.h"
#include "foundation/KlDestinations.h"
#include "mainwindow/ToolJobHooks.h"
#include "mainwindow/ui/MainDesktop.h"
#include "mainwindow/ui/MainWindowLinks.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/TrayTools.h"
#include "mainwindow/ui/UpdateWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QCheckBox;
class QPagedPaintDevice;
class QDateTime;
class QTimer;
class QToolButton;

namespace kelbrin {

class TMainProgram;
class TRunHost;
class TRunProgress;
class TTaskListModel;
class TWindowBackupRun;
class TZeigFortschritt;
class TLanguageList;
class TLanguageMenu;
class TLamp;
struct TTaskInfo;

class TBuMainForm : public QMainWindow, private TToolPageLink, private TUpdateNoticeGate {
  Q_OBJECT
public:
  // program: settings, lists and exit codes; host: the run host of window
  // runs; schedules: the 16 schedules (shown in the panel, started from the
  // tray).
  TBuMainForm(TMainProgram &program, TRunHost &host, const std::vector<TAutoTask> &schedules,
              QWidget *parent = nullptr);
  ~TBuMainForm() override;

  // The tool jobs, which other parts of the program supply.
  TToolJobHooks ToolJobHooks;
  // The links to the program around the window (none: the feature is off;
  // they outlive the window). Without the instance's the tray's schedule
  // items are off, and its end actions "with backup" have nothing to run.
  void SetScheduleLink(TScheduleLink *link) { FScheduleLink = link; }
  void SetSchedulerLink(TSchedulerLink *link) { FSchedulerLink = link; }
  void SetInstanceLink(TInstanceLink *link) { FInstanceLink = link; }
  // Without the editor's link its commands say that it is not there.
  void SetEditorLink(TEditorLink *link) { FEditorLink = link; }
  TEditorLink *EditorLink() const { return FEditorLink; }
  // What the window and its preferences take from the desktop: printers,
  // programs started on their own, the choosers (none: the system's; it
  // outlives the window).
  void SetDesktop(TMainDesktop *desktop) { FDesktop = desktop ? desktop : &SystemDesktop(); }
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
  // Shows the main window at a page (its index; nothing for -1).
  void ShowPage(int index);
  // Carries out a keyboard command of the window (MainKeys.h); true when the
  // key was one.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  // A page of the main window (the schedules pages); returns its index. A
  // check box "cbSysTray" on the page is one more view of "Keep running in
  // background": it shows and changes the window's one setting.
  int AddPage(QWidget *page, const QString &caption);
  // A command in the menu "Actions" (the schedules).
  QAction *AddMenuCommand(const QString &caption, std::function<void()> action);

  // ---- The backup list ----
  TTaskListModel *BackupList() const { return FBackups; }
  QString CurrentTask() const { return FCurrentTask; }
  // Selects the current task (or the first task) and shows it; false when
  // nothing was selected.
  bool SelectCurrentTask();
  // Makes an entry the current task and fills the panel; true when it exists.
  // The free space of a destination on a server is asked in a thread of its
  // own: the panel shows it when it comes, and a summary of another task
  // drops a query that has not answered yet.
  bool ShowTaskInfo(const QString &entry);
  // The query of a server's free space (tests hold it at a gate); unset: the
  // system's.
  TVolumeSpaceQuery NetVolumeQuery;
  // A drive was plugged in or taken away (the mount table changed): while the
  // window shows the page "Data backups", the panel shows the selected task
  // anew.
  void DevicesChanged();
  // The box "Time schedules:": "Add time schedule" and "Edit time schedule"
  // (also a double click: the selected schedule) through the schedule link;
  // without it the buttons are off.
  void EditSelectedSchedule();
  // Puts an existing task file at the top and makes it current.
  bool SetCurrentTaskFile(const QString &path);
  // The find panel (shown when the list cannot show all its entries).
  QWidget *FindPanel() const { return FFindPanel; }
  // Finds the next entry holding text (from where the last search ended);
  // the error text when none matched, empty when one was selected.
  QString FindTask(const QString &text);

  // ---- Commands ----
  // Starts a task in the window; refused (with a message) when it runs
  // already or another window run works. True when started.
  bool StartTask(const QString &taskFile);
  bool RunActive() const;
  void StartSelected();
  void EditCurrentTask(int page);
  void NewTask();
  void OpenTasks(const QStringList &files);
  void InsertComment(const QString &text);
  void RemoveSelected(bool confirmed);
  void RemoveAll(bool confirmed);
  void MoveSelected(bool up);
  void SortList();
  bool EditNote(const QStringList &lines);
  // The description box of the current task (a double click on it).
  void EditDescription();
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
  bool CreateShortcut(const QStringList &taskFiles);

  // ---- Printing ----
  // The printed list: comment lines, and per task its file, description,
  // destination, method, mode, log, last backup and schedules.
  QStringList TaskListPrintLines() const;
  // Prints the list with the printer settings of the preferences; the pages.
  int PrintTaskList(QPagedPaintDevice &device) const;
  // The status bar: title with version, user, printer. With printers but
  // none chosen, the system's default (else the first) is taken and stored,
  // and the preferences open on their printer page when the window shows.
  void ShowStatusBar();
  // The lamp "Running with elevated administrator privileges": shown for a
  // member of the administrators, lit when the program runs as root.
  void SetElevationState(bool admin, bool elevated);

  // The change log of the program in the text viewer; false (and told)
  // when it is missing.
  bool ShowChangeLog();
  // The main menu (button "Open menu", F10) and the utilities menu (button
  // "Run utility program").
  QMenu *MainMenu() const { return FMainMenu; }
  QMenu *UtilitiesMenu() const { return FUtilsMenu; }

  // The version box (also of the job windows).
  void ShowVersionInfo();

  // ---- Logs ----
  // Shows the log of the current task (the default log for an empty name);
  // a missing one is asked for ("Select", "Default"), and "No log available!"
  // said when none can be shown. Always true.
  bool ShowLog(const QString &logName, bool modal);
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

  // ---- Tray ----
  QSystemTrayIcon *TrayIcon() const { return FTray; }
  // The animated tray icon of a job kind ('B', 'C', 'R', 'V'), and its end.
  void StartIconAnimate(QChar kind);
  void StopIconAnimate(bool isBackup);
  bool Animating() const { return FAnimating; }
  // One step of the animation (what its 200 ms timer does).
  void AnimateTick();
  int IconFrame() const { return FIconFrame; }
  // The tray icon style (0 white arrow, 1 yellow arrow, 2 old style), stored.
  void SetIconStyle(int style);
  // The end actions "without backup": the session ends (or the machine goes
  // down) when the program has ended.
  void EndSessionNow(TDownMode mode);
  // The tray's schedule start: asks with the start box, then runs.
  void StartSchedulesFromTray(const QString &list, const QString &name);
  // Runs schedules ("#0", "#n") in the job thread of the user's instance
  // with an end action (0 none, 3 standby, 4 hibernate); nothing without
  // the instance's link.
  void RunSchedules(const QString &list, int endAction);
  // The schedule information box of the tray.
  void ShowScheduleInfo();
  // Window places and sizes back to their defaults.
  void ResetProgram();
  // The list editor of the utility programs; true when changed (and saved).
  bool EditUtilities();
  // A program of the suite beside this one (else on the search path).
  static QString FindCompanionProgram(const QString &name);
  const TLauncherProgress &Launcher() const { return FLauncher; }
  QMenu *TrayMenu() const { return FTrayMenu; }
  // "Keep running in background" (the setting "SysTray"), shown on the
  // backup page and on every page that carries the box.
  bool KeepInTray() const;
  void SetKeepInTray(bool on);
  // A message on the notification-area icon: the balloon (title, text) only
  // when the preference "ShowNotifications" is on and title is not empty;
  // the icon keeps or takes tip. False when there is no notification area.
  bool ShowTrayMessage(const QString &title, const QString &text, const QString &tip);
  void SetProgressInfo(const QString &action, const QString &name, int percent);
  // The tray tip of a job that a job window runs (its icon does not turn):
  // as SetProgressInfo, shown at once; percent < 0 when the job ended. A run
  // whose icon turns keeps its own tip.
  void SetJobProgressInfo(const QString &action, const QString &name, int percent);
  // The progress part of the tray tip (empty when no run reports one).
  const QString &ProgressInfo() const { return FProgressInfo; }
  // The tray icon's clicks at pos (right: the context click). Left: a run at
  // work shows its progress window (a quiet run's window toggles), else the
  // main window comes to the front or hides in the tray, else the schedule
  // information opens. Right: a run at work as left; with a window of the
  // program shown, the question whether the windows go back to their default
  // places; else the tray menu.
  void TrayClick(bool right, QPoint pos);
  // The action after a run started from the window (result: the choice of
  // its progress window; exitCode: the run's): standby and hibernation at
  // once, shut-down and log-off by ending the program (the session ends
  // after it). After a failed run it is held back (and said so) unless the
  // command line's "erractions" let it through.
  void PerformAction(TBuResult result, int exitCode);
  // Starts the program again once this one has ended, and ends it.
  void Restart();
  // Whether the tray keeps its menu for the desktop to show (no window of
  // the program and no run's progress shown: the right click is then the
  // menu's).
  bool TrayMenuAttached() const;
  // The kind of the desktop's tray. An XEmbed tray passes the right click to
  // the program, which takes the menu away while a window or a run's
  // progress is shown. A tray of status notifier items shows the menu
  // itself and never tells the program of the click: the menu stays, and
  // what the right click would do comes first in it ("Show progress window"
  // while a run shows its progress, "Reset program windows to default
  // position ..." while a window of the program is shown).
  enum TTrayKind { tkXEmbed, tkStatusNotifier };
  TTrayKind TrayKind() const { return FTrayKind; }
  void SetTrayKind(TTrayKind kind);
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
  // The numeric progress state (0 none, 1 indeterminate, 2 normal, 4 error,
  // 8 paused) and value of the program's launcher entry; from any thread.
  void SetTaskBarState(quint32 state);
  void UpdateTaskBar(quint32 position, quint32 maxValue);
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
  // The main window was minimized (and not restored since).
  bool AppMinimized() const { return FAppMinimized; }
  // Quits the program; a run at work is cancelled first (after asking when
  // ask is set) and the program ends when it has.
  void EndProgram(bool ask = true);
  // The tool list page of a kind.
  TToolListPage *ToolPage(TAction kind) const;
  TZeigFortschritt *ProgressWindow() const { return FProgress; }
  // Writes the lists and current entries into the program's settings.
  void StoreLists();
  // Preferences on a page; true when confirmed.
  bool EditSettings(int page);
  // Re-reads the texts of the window (after a language switch).
  void RetranslateUi();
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
  // ---- TToolPageLink: the tool list pages ----
  QString SelectedBackupTask() const override { return FCurrentTask; }
  void ScheduleJob(TAction kind, const QString &jobFile) override;
  // ---- TUpdateNoticeGate ----
  bool MayShowNotice() const override;

  void BuildBackupPage();
  void BuildMenus();
  void BuildTray();
  void UpdateTrayMenu();
  void FillUtilitiesMenu(QMenu *menu);
  void UpdateFindPanel();
  // A schedule needs this program running to start (WaitsForRunningProgram).
  bool SchedulesWaitForProgram() const;
  QIcon IdleTrayIcon() const;
  QSize DefaultSize() const;
  void ShowInfo(const TTaskInfo &info);
  void NetVolDone(TNetGetVolThread &thread);
  void FinishRun(const QString &task, TBuResult result, int exitCode);
  QList<int> SelectedRows() const;
  void SelectRows(const QList<int> &rows);
  void UpdateButtons(bool exists, bool readError);
  void UpdateSchedulerButtons();
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);
  void AskResetWindowPlaces();
  int TrayRightClickState() const;
  void UpdateTrayMenuAttachment();
  // The balloon, once the icon has its place in the tray (tries of 0.1 s).
  void ShowBalloonAtIcon(const QString &title, const QString &text, int triesLeft);
  bool ProgramWindowShown() const;
  bool ShowProgressFromTray();
  void ApplicationActivated();
  void MainWindowActivated();
  void BringWindowsOnScreen();
  // Where the boxes of the export and import appear: the bottom left corner
  // of the task's information panel.
  QPoint InfoPanelCorner() const;
  void ExportSettingsCommand();
  void ImportSettingsCommand();
  void DeleteTaskFilesCommand();
  void RenameTaskCommand();
  void CopyTaskCommand();
  void CheckForUpdate();
  void PrintTaskListCommand();
  void PopupAt(QWidget *button, QMenu *menu);
  void NewMailProfileTask();
  void StartSuiteProgram(const QString &name, const QStringList &args);

  bool JobThreadBusy() const;

  TMainProgram &P;
  TRunHost &FHost;
  TScheduleLink *FScheduleLink = nullptr;
  TSchedulerLink *FSchedulerLink = nullptr;
  TInstanceLink *FInstanceLink = nullptr;
  TEditorLink *FEditorLink = nullptr;
  TMainDesktop *FDesktop = &SystemDesktop();
  const std::vector<TAutoTask> &FSchedules;
  TTaskListModel *FBackups = nullptr;
  QString FCurrentTask;
  int FCurrentLogMode = -1;
  int FFindLast = 0;
  bool FQuitting = false;
  bool FNoTrayToldOnce = false;

  QTabWidget *FPages = nullptr;
  QListView *FList = nullptr;
  QLineEdit *FFind = nullptr;
  QWidget *FFindPanel = nullptr;
  QLabel *FName = nullptr, *FModeIcon = nullptr, *FState = nullptr, *FMethod = nullptr,
         *FSync = nullptr, *FLog = nullptr, *FLastTime = nullptr, *FRunState = nullptr;
  QLabel *FSchedIcon = nullptr;
  int FSchedIndex = -1;
  QLabel *FSecIcon = nullptr, *FMailIcon = nullptr, *FExecIcon = nullptr, *FUserIcon = nullptr;
  QPlainTextEdit *FNote = nullptr;
  QLineEdit *FDest = nullptr;
  QListWidget *FSchedList = nullptr;
  QPushButton *FAddSchedule = nullptr, *FEditSchedule = nullptr;
  std::unique_ptr<TNetGetVolThread> FNetVolThread;
  QPushButton *FStart = nullptr, *FEdit = nullptr, *FViewLog = nullptr, *FShortcut = nullptr,
              *FScheduler = nullptr;
  QString FSchedulerUnavailable;
  QCheckBox *FSysTray = nullptr;
  // The other pages' views of the same setting.
  std::vector<QPointer<QCheckBox>> FSysTrayViews;
  QMenu *FMainMenu = nullptr, *FUtilsMenu = nullptr;
  QMenu *FActionsMenu = nullptr, *FLanguageMenu = nullptr, *FTrayMenu = nullptr,
        *FTrayStart = nullptr;
  TToolListPage *FToolPages[3] = {nullptr, nullptr, nullptr};
  QSystemTrayIcon *FTray = nullptr;
  TZeigFortschritt *FProgress = nullptr;
  TZeigFortschritt *FJobProgress = nullptr;
  bool FAppMinimized = false;
  bool FLauncherPaused = false;
  bool FLauncherError = false;
  TWindowBackupRun *FRun = nullptr;
  TUpdateChecker *FUpdate = nullptr;
  std::unique_ptr<TLanguageList> FLanguages;
  TLanguageMenu *FLanguageItems = nullptr;
  int FLanguageHandler = -1;
  QString FProgressInfo;
  QToolButton *FErrorStatus = nullptr;
  QLabel *FTitlePanel = nullptr, *FUserPanel = nullptr, *FPrinterPanel = nullptr;
  QTimer *FAnimation = nullptr;
  bool FAnimating = false;
  QChar FIconKind = u'B';
  int FIconFrame = 0;
  bool FShownOnce = false;
  bool FPrinterTaken = false;
  TLamp *FAdminLamp = nullptr;
  bool FScheduleInfoOpen = false;
  TTrayKind FTrayKind = tkXEmbed;
  int FTrayMenuState = -1;
  TLauncherProgress FLauncher;
  QString FPendingTask;
  bool FPendingOpen = false;
};

} // namespace kelbrin
