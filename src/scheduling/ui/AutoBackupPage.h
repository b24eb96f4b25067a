#pragma once
// The page "Backup schedules" of KelBackup's main window: the program's own
// 16 automatic backups (TAutoTask) with their task, kind, time, week days,
// window behaviour, priority and alternating cycle; the list of coming
// backups, copied to the clipboard on request; the last run and its log; a
// run of one schedule now.
//
// The page edits the schedules in place (the runner's list) and tells the
// program around it after every change (TAutoBackupLink): the program
// recomputes the flags, writes the autostart entry of log-on schedules and
// saves the settings. Without the link the page keeps its changes to itself
// and its buttons that need the program are disabled.
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class QVBoxLayout;

namespace kelbrin {

class TCheckComboBox;

// What the page of the schedules reaches of the program around it.
class TAutoBackupLink {
public:
  virtual ~TAutoBackupLink();
  // A schedule changed (kind, task, times, cycle).
  virtual void SchedulesChanged() = 0;
  // Opens a schedule's task file in the task window.
  virtual void EditTaskFile(const QString &taskPath) = 0;
  // Shows the log of a task file.
  virtual void ShowTaskLog(const QString &taskPath) = 0;
  // Shows a schedule's task on the backup page (a double click in the list).
  virtual void SelectTaskFile(const QString &taskPath) = 0;
  // Runs schedule number (1 to 16) now.
  virtual void RunScheduleNow(int number) = 0;
};

class TAutoBackupPage : public QWidget {
  Q_OBJECT
public:
  // schedules: the program's 16 schedules (stays owned by the caller).
  explicit TAutoBackupPage(std::vector<TAutoTask> &schedules, QWidget *parent = nullptr);

  // The link to the program (none: the page tells nobody); it outlives the
  // page. The buttons that need it follow the next schedule shown.
  void SetLink(TAutoBackupLink *link) { FLink = link; }
  // The folder of the backup tasks (the file dialog starts there).
  QString TaskFolder;

  void ShowAutoTask(int index);
  void StoreAutoTask(int index);
  void ChangeAutoStart(TAutoStart mode, bool force);
  void UpdateSchedules(int selIndex);
  int CurrentIndex() const { return FIndex; }
  // Takes a free schedule for a task file; false when none is free (after
  // the message) or the task is empty. ask: the question "Add new schedule
  // for this backup?" first.
  bool AddSchedule(const QString &taskPath, bool ask);
  // The automatic start of a task the new-task wizard made: schedule index
  // (0..15) starts taskPath by mode, at the time of day time (a fraction of
  // a day) on the week days days (bit 0 Monday), a missed start at the next
  // log-on with resume. The schedule's earlier state goes. False for an
  // index out of range.
  bool SetAutoTask(int index, const QString &taskPath, TAutoStart mode, double time, quint32 days,
                   bool resume);
  // The text of all schedules (tray overview, clipboard).
  QString GetSchedulesAsText() const;
  // The list text the clipboard button copies.
  QString ScheduleListText() const;
  void SetKeepRunning(bool on);
  bool KeepRunning() const;

protected:
  // The local time now (TDateTime): the system's clock. The list the page
  // shows when it is made reads the system's clock whatever a derived class
  // says.
  virtual double Now() const;

private:
  // The page's parts, made in this order by the constructor.
  QWidget *BuildScheduleButtons();
  void BuildScheduleGroup();
  void AddTaskRow(QGridLayout *grid);
  void AddWhenRows(QGridLayout *grid);
  void AddRunRows(QGridLayout *grid);
  void BuildList(QVBoxLayout *layout);
  void ConnectControls();
  void Changed();
  void UpdateTimeAndDays(TAutoStart mode);
  void LoadTask();
  void RemoveTask();
  void AltSchedule();

  std::vector<TAutoTask> &FSchedules;
  TAutoBackupLink *FLink = nullptr;
  int FIndex = -1;
  TAutoStart FMode = asNone;
  bool FShowing = false;
  QButtonGroup *FButtons;
  QGroupBox *FGroup;
  QLineEdit *FName;
  QPushButton *FLoad, *FRemove, *FEdit, *FRun, *FAltSched, *FShowLog, *FCopy;
  QComboBox *FKind, *FAutoEnd, *FPriority;
  QTimeEdit *FTime;
  QLabel *FTimeLabel, *FDaysLabel, *FSchedInfo, *FLastRun, *FLastStatus;
  TCheckComboBox *FDays;
  QCheckBox *FRunIfMissed, *FSysTray;
  QTreeWidget *FList;
};

// The first schedule from fromIndex whose task is path (letter case
// ignored) and that has a name; -1 when none or path is empty.
int AutoTaskIndexOf(const std::vector<TAutoTask> &schedules, const QString &path,
                    int fromIndex = 0);
// The first schedule without a name; -1 when all 16 are used.
int GetFreeAutoTask(const std::vector<TAutoTask> &schedules);
// The first named schedule whose task is the same file as taskFile (a
// relative task path counts from taskFolder); -1 when none.
int AutoTaskIndexOfFile(const std::vector<TAutoTask> &schedules, const QString &taskFile,
                        const QString &taskFolder);
// The schedules a desktop shortcut may start: for each schedule with a task
// file, "n: name" in double quotes (n its position from 1), joined by ",";
// empty when there is none.
QString ShortcutScheduleEntries(const std::vector<TAutoTask> &schedules);

// The task window's "Time schedule" for a saved task file. A task with a
// schedule asks first (choose returns 0 "Add", 1 "Edit", negative for
// closed): "Edit" shows that schedule; "Add", or a task without a schedule
// (after the question "Add new schedule for this backup?"), takes a free
// schedule. True when the page now shows the task's schedule (the caller
// shows the page, the task window closes); false when nothing changed.
bool TimeScheduleForTask(
    TAutoBackupPage &page, const std::vector<TAutoTask> &schedules, const QString &taskFile,
    const QString &taskFolder,
    const std::function<int(const QString &title, const QString &text)> &choose);

} // namespace kelbrin
