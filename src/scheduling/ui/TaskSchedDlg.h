#pragma once
// The scheduled-task wizard: creates and edits the tasks of the system's
// scheduler that start a program of the suite. Three steps: the program page
// (task files and fixed options, TaskCommandLine.h), the schedule page with
// one trigger (SchedTasks.h), the user-account page; then the task is
// registered through the scheduler connection (platform/TaskScheduler.h).
//
// Results of Execute: 1 registered, 2 cancelled (nothing registered), 4
// registration failed in a way the user can mend (call again, with retry
// for an existing task), 6 the selection dialog deleted a task or closed
// without a selection, 7 no matching task exists.
// index: above 0 edits registered task number index (from 1, in the
// scheduler's order); 0 lets the user pick one (selection dialog); -2
// imports the task definition file task; other values below 0 create a new
// task. What the system's scheduler cannot carry out is refused when the
// user finishes, with the reason, and the wizard stays open.
//
// The account: tasks always run as the current user. "As any user with
// password" means here: also while the user is logged off, which the
// scheduler carries out through lingering; no password is asked or kept.
//
// Window thread only. The dialog lives as long as its owner; controls keep
// their state between runs, which a retry relies on.

#include "controls/DialogBase.h"
#include "platform/TaskScheduler.h"
#include "scheduling/SchedTasks.h"
#include "scheduling/TaskCommandLine.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFont;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace kelbrin {

class TCheckComboBox;

class TTaskScheduleDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TTaskScheduleDialog(QWidget *parent = nullptr);

  // The connection (nullptr when connecting failed: every run then says that
  // scheduled tasks are not available).
  void InitTaskScheduler(TTaskScheduler *scheduler, quint32 connectResult = 0);
  bool IsAvailable() const { return FScheduler && FScheduler->Connected(); }
  TTaskScheduler *Scheduler() const { return FScheduler; }

  int Execute(int index, int trgIndex, TKlAction action, const QString &path, const QString &task,
              const QString &options, int &taskNr, int &trgNr, bool retry);
  int Execute(int index, TKlAction action, const QString &path, const QString &task,
              const QString &options, bool retry);

  // The names of the tasks whose program ends with filter.
  QStringList GetActiveTasks(const QString &filter) const;
  // The 1-based number of the task of a kind and user id; 0 when none.
  int GetUserTask(TKlAction action, const QString &userId) const;
  // "Status: ...\r\nLast run time: ...\r\nNext run time: ..."; empty out of range.
  QString GetStatus(int index) const;
  void RunTask(int index);
  void DeleteTask(int index);
  // Deletes trigger trgIndex of task index (from 1) and registers it again.
  int DeleteTrigger(int index, int trgIndex);

  // The program the tasks start; the running program unless set.
  QString ProgramFile;

  // The page states (for the windows that show them and for tests).
  TSchedulePage SchedulePage() const;
  void ShowSchedulePage(const TSchedulePage &page);
  TProgramPage ProgramPage() const;
  void ShowProgramPage(const TProgramPage &page);

protected:
  // The current time (the wizard's defaults): the system's clock.
  virtual QDateTime Now() const;
  // The mask of the errors after which the action after the backup is
  // skipped ("Error handling"): the error action dialog at pos; true on OK
  // with mask set.
  virtual bool EditErrorMask(QPoint pos, const QString &action, int &mask);

private:
  int Run(int index, int trgIndex, const QString &task, const QString &options, int &taskNr,
          int &trgNr, bool retry);
  // index 0: the user picks the scheduled task (and its trigger) to edit;
  // 0 to go on (index -1: a new one), else the result of the dialog.
  int PickExistingTask(int &index, int &existing, int &taskNr, int &trgNr);
  // The name and definition of a new task (index -2: imported from the file
  // task), or the existing one of that name; 0 to go on, else the result.
  int PrepareNewTask(int index, const QString &task, const QString &options, int &existing,
                     QString &initialArgs);
  // The pages filled from the task; false when its trigger cannot be edited
  // here (told).
  bool FillPages(const QString &initialArgs);
  // The program page: the task files, the options, the action after the
  // run and the command line's parameters.
  void BuildProgramPage(QWidget *page);
  QGroupBox *BuildOptionsGroup(QWidget *page);
  QGroupBox *BuildEndGroup(QWidget *page);
  QFormLayout *BuildParameterRows(QWidget *page);
  void EditTaskList();
  // The schedule pages: the cycle, then one page per kind of trigger (their
  // headlines in bold) and the page of the user's account.
  void BuildSchedulePages(QWidget *page);
  QGroupBox *BuildCycleGroup(QWidget *page);
  // The headline, "Start:" with date and time, and the advanced button of a
  // trigger page.
  struct TStartRowNames {
    const char *Date, *Time, *Advanced, *Headline;
  };
  void AddStartRow(QWidget *page, QGridLayout *grid, const TStartRowNames &names,
                   const QFont &bold);
  QWidget *BuildDailyPage(const QFont &bold);
  QWidget *BuildWeeklyPage(const QFont &bold);
  QWidget *BuildMonthlyPage(const QFont &bold);
  QWidget *BuildOneTimePage(const QFont &bold);
  QWidget *BuildEventPage(const QFont &bold);
  QWidget *BuildUserPage();
  void ShowTriggerPage();
  void NextClicked();
  void BackClicked();
  void UpdateUserAccount();
  void OptionsChanged();
  void SyncDates(const QDate &date);
  void SyncTimes(const QTime &time);
  void AdvancedClicked();
  // Fills the definition from the pages; false with the reason when the
  // scheduler cannot carry it out (the wizard stays open).
  bool FinishDefinition(QString &refused);

  TTaskScheduler *FScheduler = nullptr;
  quint32 FConnectResult = 0;
  TKlAction FKlAction = paBackup;
  QString FPath;
  QString FTaskName;
  QString FCallerTask;
  QString FArguments; // the argument text of kinds without program page
  bool FShowProgPage = true;
  bool FNewTask = true;
  TTaskDefinition FTask;
  int FTrigger = -1; // the edited trigger; -1 a new one
  int FWrittenTrigger = -1;
  TProgramPage FProgram;
  TAdvancedSettings FAdv;
  QString FQuery;
  bool FUseTimeZone = false;
  bool FSyncing = false;

  QLineEdit *FJobName;
  QStackedWidget *FMain;
  QWidget *FProgramTab, *FScheduleTab;
  // program page
  QLineEdit *FTasks, *FOptions, *FIniFile, *FUserOptions, *FWorkDir;
  QLabel *FTasksLabel;
  QPushButton *FEditTaskList;
  QCheckBox *FHide, *FParallel;
  QComboBox *FPrompt, *FLog, *FPriority;
  QSpinBox *FWait;
  QButtonGroup *FEnd;
  QPushButton *FErrorAction;
  // schedule pages
  QButtonGroup *FCycle;
  QCheckBox *FEnabled;
  QLabel *FTriggerLabel;
  QStackedWidget *FSteps;
  QList<QDateEdit *> FDates;
  QList<QTimeEdit *> FTimes;
  QRadioButton *FEveryDay, *FSkipDays, *FDayOfMonth, *FSpecialDay;
  QSpinBox *FDays, *FWeeks, *FRandom, *FDelay;
  QList<QCheckBox *> FWeekDays; // Monday first
  QList<QCheckBox *> FMonths;
  TCheckComboBox *FMonthDays, *FMonthStart, *FMonthWeekdays;
  QCheckBox *FRandomOn, *FActivate, *FDelayOn;
  QComboBox *FRandomUnit, *FDelayUnit;
  QLabel *FEventLabel, *FLogonUser;
  QPushButton *FEventEdit, *FEventReset;
  // user page
  QLineEdit *FDescription, *FUser;
  QRadioButton *FLoggedUser, *FAnyUser;
  QCheckBox *FRunLevel;
  QLabel *FAccountNote;
  QPushButton *FNext, *FBack, *FCancel;
};

// The text for a failed connection to the system's scheduler.
QString GetTaskSchedulerError(quint32 code);
// Why scheduled tasks cannot be made over scheduler (its failed connection
// said once), empty while it is connected: the one text every window's
// scheduled-task buttons show.
QString SchedulerUnavailableText(const TTaskScheduler &scheduler);

} // namespace kelbrin
