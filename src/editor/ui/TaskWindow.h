#pragma once
// The task window (TBackupForm): the frame in which a backup task is created
// and edited. It shows an editing model (TTaskEditModel) page by page and
// never keeps task data of its own: the buttons at the top create, open and
// save tasks through the model. Its parts are objects of their own over the
// same model: the destination line (TDestPanel), the page "Directories to be
// backed up" with the source-folder list and its selection pages
// (TDirectoriesPage), the pages "Task settings" (TSettingsPage) and "Other
// options" (TOptionsPage), and on the right the folder tree and the
// predefined file type lists (TToolsPanel). The window holds the task's
// files, logs, menus and keys, its runs and its place on the screen.
//
// Long work (scanning a folder, listing sub-folders, previews) runs in
// workers of the page of the source folders. Folders and files dropped from
// a file manager (text/uri-list) are added as the picker adds them.
//
// Saving writes the task file atomically; a save that fails says why and
// keeps the window open with every edit. Escape, the close button and
// "Close" ask the same question when the task changed.
//
// "Start backup" and "Simulate backup ..." run the task as it stands in the
// window (a copy of it) in a thread of its own with a progress window of
// the task window; the window stays open and cannot be closed while the run
// works. Window thread only.

#include "controls/SelectListItems.h"
#include "editor/EditorJobs.h"
#include "editor/TaskDialogRules.h"
#include "editor/TaskEditModel.h"
#include "editor/ui/TaskWindowLinks.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/HistoryList.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QLayout;
class QMenu;
class QTabWidget;

namespace kelbrin {

class TBackupRun;
class TDestPanel;
class TDirectoriesPage;
class TRunHost;
class TTaskWindowDialogs;
class TTaskWindowKeys;
class TToolsPanel;
class TWindowBackupRun;
class TZeigFortschritt;

class TBackupForm : public QDialog {
  Q_OBJECT
public:
  explicit TBackupForm(QWidget *parent = nullptr);
  ~TBackupForm() override;

  TTaskEditModel &Model() { return FModel; }
  // Starts editing: the task file (a new task when empty or not loadable).
  bool InitTask(const QString &taskFile, int pageIndex = 0);
  // The folder new tasks are saved into when no name was given yet.
  void SetTaskFolder(const QString &folder);
  // Sets the destination of the task being edited (a new task from a folder).
  void SetDestination(const QString &destination);
  // The program settings file: type lists, last folder, filter history.
  void LoadFromIni(const QString &iniName);
  void SaveToIni(const QString &iniName) const;
  // A page of the main page control (the second part of the editor adds
  // "Task settings" and "Other options" here, replacing the placeholders).
  void AddMainPage(QWidget *page, const QString &caption);
  // The program's schedules, the system's scheduler and the program's runs
  // (TaskWindowLinks.h); a link not given turns its buttons and items off.
  void SetLinks(const TTaskWindowLinks &links) { FLinks = links; }
  // The dialogs the window and its parts ask with (TaskWindowDialogs.h);
  // nullptr: the window's own.
  void SetDialogs(TTaskWindowDialogs *dialogs);

  // ---- The window's parts ----
  TDestPanel *DestPanel() const { return FDestPanel; }
  TDirectoriesPage *DirectoriesPage() const { return FDirs; }
  TToolsPanel *ToolsPanel() const { return FTools; }
  // Scans, listings or previews at work.
  bool Busy() const;
  // "Set default window size" (menu "Actions"): the window in its normal
  // state at the size it has as designed (within the screen), and the
  // progress window of its runs at its designed width.
  void SetDefaultSize();
  // "Save" (askName false): a task without a name, or whose file is read
  // only, goes through "Save as"; overwriting the task file needs the task
  // password when the task has one. "Save as" (askName true): a task with a
  // fixed encryption password asks whether to keep, change or clear it; a
  // new name drops the task password and starts the run count at 1 again.
  // False when not saved.
  bool SaveTask(bool askName);
  bool SavedOnce() const { return FSaved; }

  // ---- Starting a backup ----
  // "Start backup" (simulate false) and "Simulate backup ..." (simulate
  // true): the task as it stands runs with the questions of a start by
  // hand. False when it did not start (a run works already, or the task
  // window is not shown).
  bool StartBackup(bool simulate);
  // The run works with the program's host (TTaskRunLink; without it a plain
  // one), and a new task is saved through the task window when the run
  // asks. A start that came to its questions (the new task's file, the zip
  // name) clears the program's count of failed runs when it ends, whatever
  // its result.
  bool RunActive() const;
  TZeigFortschritt *ProgressWindow() const { return FProgress; }

  // ---- Verification, help and desktop shortcuts ----
  // Where the backup of the task lies, by its method and first source.
  TVerifyTarget VerifyTarget() const;
  // "Verify backup ...": the verify window preset for the task's backup.
  void VerifyBackupClick();
  // The help page of the focused page ("Data backups", F1).
  QString HelpTopic() const;
  // A desktop shortcut (a .desktop file) that starts one task, or one of its
  // schedules (those of the program's schedule link, or the "n: name" comma
  // text given); false when cancelled or not written.
  bool CreateShortcut(const QString &taskFile);
  bool CreateShortcut(const QString &taskFile, const QString &scheduleEntries);
  // One shortcut that starts all tasks of taskNames (quoted, blank-separated).
  bool CreateMultiShortcut(const QString &name, const QString &description,
                           const QString &taskNames);
  // Where the mail client keeps its profiles (empty: found on this system).
  QString MailProfilesRoot;

  // ---- Task files ----
  // The recently opened tasks (names relative to the task folder).
  THistoryList &TaskList() { return FTaskList; }
  // Opens an entry of the recent list: made absolute in the task folder; a
  // file that is gone is reported and leaves the list.
  void LoadFromListClick(const QString &name);
  // "New for Thunderbird ...": a task for one profile of the mail client,
  // written and opened. The file name offered is proposedName (a bare name
  // lies in the task folder) or, when empty, the open task's file, else
  // "KlMail-Backup" in the task folder. False when cancelled or when no
  // profile was found.
  bool NewTbTaskClick(const QString &proposedName = QString());
  // "Open from task directory ...": the open dialog in the task folder.
  void OpenDefaultItemClick();
  // "Reset count ...": the run count starts at 1 again, after asking; the
  // task does not count as changed (the next save stores it).
  void ResetCountItemClick();
  // "Import ...": the source folders of another task file are appended;
  // every other setting stays, and that file heads the recent list.
  void ImportItemClick();
  // "Export ...": the marked source folders with all other settings of the
  // window as a new task file, which becomes the current one.
  void ExportItemClick();
  // For a task with a fixed encryption password: "Retain" 0, "Edit" 1,
  // "Clear" 2, negative when the question was closed; 0 without asking for
  // a task without one.
  int AskFixedPasswordUse();

  // ---- Logs ----
  // The log of the task: set when a task is opened or saved and when its log
  // settings change; moved on by "Delete ...".
  QString LastLogFile() const { return FLastLogFile; }
  // "Show log" (ProtBtn) and "Show ...": with logging switched off, asks
  // to switch it on in the log settings first; then the log.
  void ProtViewClick();
  // "Show other ...": a log file chosen in the log folder.
  void ViewLogFileItemClick();
  // "Delete ...": the current log (else the default log file), after asking.
  void ProtDelClick();
  // A new task: with the preference to use it, the new-task wizard started
  // from the destination given (a folder, or the server of ftpPar); its
  // task is then shown, its automatic start handed to the program's
  // schedules (without their link the wizard offers none). Without the
  // wizard, and after "Configure task", an empty new task with that
  // destination. The wizard's outcome (TWizardDialog::TOutcome).
  int NewTaskFromWizard(const QString &destination, bool ftp, const TFtpParams &ftpPar);

  // The program's change log in the text viewer ("not found" when missing).
  void ShowChangelog();
  // The main menu (sbMenu, F10) and the recent-task menu (LoadListBtn).
  QMenu *MainMenu() const { return FMainMenu; }
  QMenu *FilesMenu() const { return FFilesMenu; }
  // What F11 shows for the focused control: the state of the selected
  // source folder on the list, nothing on trees, else the control's hint.
  QString F11Text(const QWidget *focused) const;

protected:
  // Escape, the close button and "Close": the save question first.
  void reject() override;
  // Keeps the window's place and size while it still shows: a hidden
  // window has none to give.
  void done(int result) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  // The keys and the navigation menu work on the window's parts.
  friend class TTaskWindowKeys;

  // The main pages in their order.
  enum TMainPageIndex { mpDirectories, mpSettings, mpOptions };

  // The window's parts, built in this order by the constructor; then the
  // parts tied to each other and to the window.
  QWidget *MakeButtonPanel();
  QWidget *MakeTopPanel();
  QMenu *MakeTaskMenu(QWidget *top);
  QWidget *MakeMainPages();
  QLayout *MakeBottomRow();
  void ConnectParts();
  // "Save" offered while the task differs from its file, and the folder
  // of a scan at work, ten times a second.
  void StartStateTimer();
  QMenu *MakeMainMenu();
  void RunEnded(const TBackupRun &run);
  void ShowTask();
  void ShowCaption();
  void ShowTotals();
  bool AskSaveChanges();
  // Asks to save a changed task, then opens a task chosen in folder.
  void SelectAndOpenTask(const QString &folder);
  bool SaveCurrentTask();
  bool SaveTaskAs(bool askFixedPassword);
  bool WriteTask(const QString &file, bool asNew);
  // Applies the answer of AskFixedPasswordUse; false when a new password
  // was asked for and not given.
  bool ApplyFixedPasswordUse(int use);
  QString StartFolder() const;
  // The size the window has as designed, within the screen's work area.
  QSize DesignedSize() const;
  // The name a task is saved under: the save dialog, then the suffix "buj"
  // and the question whether to replace that file (ChooseSaveName), whoever
  // picked it; empty when cancelled.
  QString ChooseTaskSaveName(const QString &title, const QString &proposal);
  void NewTaskClick();
  void OpenTaskClick();
  void SeveralTasksClick();
  // "Time schedule" and "Task Scheduler" of the buttons and the menu: for
  // the saved task, through the program's links.
  void TimeScheduleClick();
  void SystemScheduleClick();
  void AddHelpItems(QMenu *help);
  void AddShortcutItems(QMenu *links);
  void FillTaskListMenu(QMenu *menu);
  void AddToTaskList(const QString &file);
  // A saved task (after asking to save a changed one); a new one is not.
  bool SavedForSchedule();
  QString TaskFolder() const;
  bool WriteShortcut(const TShortcutPlan &plan, const QString &name, const QString &description,
                     bool runAs);

  static int PerMilleOf(const QString &text);

  TTaskEditModel FModel;
  TTaskWindowLinks FLinks;
  TTaskWindowDialogs *FDialogs;
  std::unique_ptr<TTaskWindowKeys> FKeys;
  QString FTaskFolder;
  QString FLastLogFile;
  // The saved window layout ("MainWindow" of the program settings file).
  TFormPos FPos;
  bool FPosLoaded = false, FShownOnce = false, FMaximized = false;
  int FRightPerMille = 0, FSelectionPerMille = 0;
  bool FSaved = false;

  QLabel *FCaption;
  TDestPanel *FDestPanel;
  TDirectoriesPage *FDirs;
  TToolsPanel *FTools;
  std::unique_ptr<TRunHost> FRunHost;
  bool FStartQuestionsReached = false; // of the last start of the window
  TZeigFortschritt *FProgress = nullptr;
  TWindowBackupRun *FRun = nullptr;
  QLabel *FTotals;
  QTabWidget *FMain;
  std::vector<QWidget *> FPlaceholders;
  THistoryList FTaskList;
  QMenu *FMainMenu = nullptr;
  QMenu *FFilesMenu = nullptr;
  QAbstractButton *FMenuBtn = nullptr;
};

} // namespace kelbrin
