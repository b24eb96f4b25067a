#pragma once
// The page "Data backups" of the main window: the list of the user's backup
// tasks with its comment lines (a TTaskListModel) and its find panel, the
// information panel of the selected task (TaskInfo.h: name and icons,
// description, destination and its state, method, log, last backup, time
// schedules) and the commands of the list and of the selected task.
//
// The page keeps the current task (the selected entry that is a task). What
// it cannot do itself (the editor, a run, a log, a shortcut, the setting
// "Keep running in background") it asks of the main window through
// TBackupPageLink; the program's schedules and the system's scheduler it
// reaches through their links (MainWindowLinks.h; none: their buttons off).
// The free space of a destination on a server is asked in a thread of its
// own: the panel shows it when it comes, and a summary of another task
// drops a query that has not answered yet.
//
// Window thread only.

#include "foundation/BuConsts.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"

#include <QPoint>
#include <QWidget>

#include <memory>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kelbrin {

class TLamp;
class TScheduleLink;
class TSchedulerLink;
class TTaskListModel;
struct TTaskInfo;

// What the page asks of the main window it stands on.
class TBackupPageLink {
public:
  virtual ~TBackupPageLink();
  // "New ...": a new task in the task editor.
  virtual void NewTask() = 0;
  // The current task in the task editor at a page (0 first, 1 settings, 2
  // options).
  virtual void EditCurrentTask(int page) = 0;
  // "Start backup": the selected tasks.
  virtual void StartSelected() = 0;
  // "Show log": a task's log (the default log for an empty name).
  virtual bool ShowLog(const QString &logName, bool modal) = 0;
  // "Shortcut": a desktop shortcut that starts the task files.
  virtual bool CreateShortcut(const QStringList &taskFiles) = 0;
  // The page's box "Keep running in background" was changed.
  virtual void SetKeepInTray(bool on) = 0;
  // The panel shows the current task anew (exists: its file is there;
  // running: a run of it works).
  virtual void CurrentTaskShown(bool exists, bool running) = 0;
};

class TBackupPage : public QWidget {
  Q_OBJECT
public:
  // link: the main window; schedules: the 16 schedules (shown in the
  // panel); keepInTray: what the box "Keep running in background" shows.
  // Both outlive the page.
  TBackupPage(TBackupPageLink &link, const std::vector<TAutoTask> &schedules, bool keepInTray,
              QWidget *parent);
  ~TBackupPage() override;

  void SetScheduleLink(TScheduleLink *link) { FScheduleLink = link; }
  void SetSchedulerLink(TSchedulerLink *link) { FSchedulerLink = link; }
  // Whether the system's scheduler can be reached: empty when it can, else
  // why not; the button "Scheduled task" is off then, with it as its hint.
  void SetSchedulerState(const QString &unavailable);
  // The query of a server's free space (tests hold it at a gate); unset:
  // the system's.
  void SetVolumeQuery(TVolumeSpaceQuery query) { FVolumeQuery = std::move(query); }

  // ---- The list and the current task ----
  TTaskListModel *Model() const { return FModel; }
  // The list and its current task (a name of the task folder or a path;
  // empty: none).
  void SetList(const TTaskList &list, const QString &currentTask);
  QString CurrentTask() const { return FCurrentTask; }
  // Selects the current task (or the first task) and shows it; false when
  // nothing was selected.
  bool SelectCurrentTask();
  // Makes an entry the current task and fills the panel; true when it exists.
  bool ShowTaskInfo(const QString &entry);
  // The panel shows the current task anew.
  void ShowCurrentTask() { (void)ShowTaskInfo(FCurrentTask); }
  // The selected entry is shown anew when it is a task (a drive came or went).
  void ShowSelectedTaskAgain();
  // Puts an existing task file at the top and makes it current.
  bool SetCurrentTaskFile(const QString &path);
  // The list's rows selected, in their order.
  QList<int> SelectedRows() const;
  // A task file was renamed (its entry follows it) or deleted (its entry goes).
  void TaskFileRenamed(const QString &from, const QString &to);
  void TaskFileDeleted(const QString &file);
  // The box "Time schedules:": "Edit time schedule" (also a double click:
  // the selected schedule) through the schedule link.
  void EditSelectedSchedule();

  // ---- The find panel (shown when the list cannot show all its entries) ----
  QWidget *FindPanel() const { return FFindPanel; }
  void UpdateFindPanel();
  // Finds the next entry holding text (from where the last search ended);
  // the error text when none matched, empty when one was selected.
  QString FindTask(const QString &text);

  // ---- The list's commands ----
  // "Open ...": task files chosen in a file dialog.
  void ChooseTasksToOpen();
  void OpenTasks(const QStringList &files);
  void InsertComment(const QString &text);
  void RemoveSelected(bool confirmed);
  void RemoveAll(bool confirmed);
  void MoveSelected(bool up);
  void SortList();
  // The description of the current task, written to its file.
  bool EditNote(const QStringList &lines);
  // The description box of the current task (a double click on it).
  void EditDescription();
  // The log settings of the current task (its "Log:" line, Logs > "Edit log
  // settings ..."): the task editor's log dialog, written to the task file;
  // without a task the person is told so.
  void EditLogSettings();

  // ---- The panel ----
  // The buttons of the current task (exists: its file is there; readError:
  // it could not be read).
  void UpdateTaskButtons(bool exists, bool readError);
  // The destination the panel shows.
  QString ShownDestination() const;
  // The bottom left corner of the panel (where boxes about it appear).
  QPoint PanelCorner() const;
  // The box "Keep running in background".
  bool KeepInTray() const;
  void ShowKeepInTray(bool on);
  // The lamp "Running with elevated administrator privileges": shown for a
  // member of the administrators, lit when the program runs as root.
  void SetElevationState(bool admin, bool elevated);
  // The printed list: comment lines, and per task its file, description,
  // destination, method, mode, log, last backup and schedules.
  QStringList TaskListPrintLines() const;
  void Retranslate();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The page's parts, made in this order by the constructor.
  QWidget *BuildListSide(QWidget *parent);
  QWidget *BuildPanel(QWidget *parent, bool keepInTray);
  void AddPanelHead(QBoxLayout *info, QWidget *panel);
  void AddPanelLines(QBoxLayout *info, QWidget *panel);
  void AddScheduleBox(QBoxLayout *info, QWidget *panel);
  void AddPanelButtons(QBoxLayout *info, QWidget *panel, bool keepInTray);
  void ConnectList();
  void ConnectListButtons();
  void ConnectTaskButtons();
  void NewScheduledTask();
  void CreateShortcut();
  void RemoveAllAsked();
  void ShowInfo(const TTaskInfo &info);
  void ShowIcons(const TTaskInfo &info);
  void ShowSchedules(const TTaskInfo &info);
  void NetVolDone(TNetGetVolThread &thread);
  void SelectRows(const QList<int> &rows);
  void UpdateSchedulerButtons();
  // A click on the panel's icons, a double click on the description.
  bool PanelClicked(QObject *watched, QEvent *event);

  TBackupPageLink &FLink;
  const std::vector<TAutoTask> &FSchedules;
  TScheduleLink *FScheduleLink = nullptr;
  TSchedulerLink *FSchedulerLink = nullptr;
  TVolumeSpaceQuery FVolumeQuery;
  TTaskListModel *FModel;
  QString FCurrentTask;
  int FCurrentLogMode = -1;
  bool FCurrentFtp = false; // the current task backs up to a server
  int FFindLast = 0;
  QString FSchedulerUnavailable;
  std::unique_ptr<TNetGetVolThread> FNetVolThread;

  QListView *FList = nullptr;
  QLineEdit *FFind = nullptr;
  QWidget *FFindPanel = nullptr;
  QPushButton *FOpen = nullptr, *FNew = nullptr, *FComment = nullptr, *FSort = nullptr,
              *FUp = nullptr, *FDown = nullptr, *FRemove = nullptr, *FRemoveAll = nullptr,
              *FFindButton = nullptr, *FFindClear = nullptr;
  QWidget *FPanel = nullptr;
  QLabel *FName = nullptr, *FModeIcon = nullptr, *FState = nullptr, *FMethod = nullptr,
         *FSync = nullptr, *FLog = nullptr, *FLastTime = nullptr;
  QLabel *FSchedIcon = nullptr;
  int FSchedIndex = -1;
  QLabel *FSecIcon = nullptr, *FMailIcon = nullptr, *FExecIcon = nullptr, *FUserIcon = nullptr;
  QPlainTextEdit *FNote = nullptr;
  QLineEdit *FDest = nullptr;
  QListWidget *FSchedList = nullptr;
  QPushButton *FAddSchedule = nullptr, *FEditSchedule = nullptr;
  QPushButton *FStart = nullptr, *FEdit = nullptr, *FViewLog = nullptr, *FShortcut = nullptr,
              *FScheduler = nullptr;
  QCheckBox *FSysTray = nullptr;
  TLamp *FAdminLamp = nullptr;
};

} // namespace kelbrin
