#pragma once
// The page of the system's scheduler in KelBackup's main window: the
// scheduled tasks that start KelBackup, with last and next run; for the
// selected one its backup task files, creation date, account, status and its
// triggers one at a time; creating, editing, deleting, running, exporting
// and importing tasks; adding, browsing and deleting triggers. Creating and
// editing go through the scheduled-task wizard, which the page owns
// (Wizard(): the one wizard of the program, for its other callers too).
//
// Construct it with the program's scheduler connection (Connect() called;
// a connection that failed shows an empty page that says why) and the task
// folder. The run times are refreshed every second while the page is shown.
//
// Window thread only.

#include "platform/TaskScheduler.h"

#include <QWidget>

class QFont;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kelbrin {

class TTaskScheduleDialog;

// What the page of the scheduled tasks reaches of the program around it.
class TSchedulerPageLink {
public:
  virtual ~TSchedulerPageLink();
  // Opens a task or job file of a scheduled task in its own window.
  virtual void OpenTaskFile(const QString &file) = 0;
  // Shows the log of a backup task file.
  virtual void ShowTaskLog(const QString &taskPath) = 0;
};

class TSchedulerPage : public QWidget {
  Q_OBJECT
public:
  TSchedulerPage(TTaskScheduler &scheduler, const QString &taskFolder, QWidget *parent = nullptr);

  TTaskScheduleDialog &Wizard() { return *FWizard; }
  // The selected backup task of the main window (preselected for new tasks).
  QString CurrentTask;
  // The link to the program (none: "Edit" and "Show backup log" do
  // nothing); it outlives the page. "Edit" follows it at the next scheduled
  // task shown.
  void SetLink(TSchedulerPageLink *link) { FLink = link; }
  // The task or job file of "Backup task" at its caret (full path; empty
  // when there is none): what "Edit" opens and whose log "Show backup log"
  // shows.
  QString TaskAtCaret() const;

  // Refills the list; the number of rows, -1 when the scheduler is not available.
  int FillSchedTaskList();
  // F5: connects again when the scheduler was not reachable, reads the
  // scheduled tasks again and keeps the selected one (and its trigger) where
  // it still exists.
  void Reload();
  // Refills, selects task index (in the scheduler's list; -1 the first) and
  // shows its trigger.
  void ShowSchedTask(int index, int trigger);
  // The refresh of the time columns (the timer's tick).
  void UpdateSchedTaskTimes();
  // Runs the wizard for a new scheduled task of the task files (comma list);
  // false when it was cancelled.
  bool NewScheduledTask(const QString &taskFiles);
  void EditSchedTask(int trigger);
  // The index of the first scheduled task that names taskFile; -1 when none.
  int GetSchedIndex(const QString &taskFile) const;
  int SelectedTask() const;
  int CurrentTrigger() const { return FTrigger; }
  void ExportTask(const QString &fileName);
  void ImportTask(const QString &fileName);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  // The page's parts, made in this order by the constructor.
  QPushButton *PageButton(const char *name, const QString &caption, const QString &hint = {});
  QGroupBox *BuildDetails(const QFont &bold);
  QGroupBox *BuildTriggerBox(QWidget *details, const QFont &bold);
  QHBoxLayout *BuildCommands();
  void BuildListMenu();
  void ConnectControls();
  void CreateClicked();
  void ShowDetails();
  void ShowTrigger();
  void DeleteClicked();

  TTaskScheduler &FScheduler;
  TSchedulerPageLink *FLink = nullptr;
  QString FTaskFolder;
  TTaskScheduleDialog *FWizard;
  int FTrigger = 0;
  QTreeWidget *FTasks;
  QLabel *FState, *FBuTaskLabel, *FTriggerCount, *FTriggerNr, *FTriggerText;
  QLineEdit *FBuTask, *FCreated, *FUserAccount, *FStatus;
  QPushButton *FPrev, *FNext, *FNewTrigger, *FRemTrigger, *FCreate, *FEdit, *FRun, *FEditTask,
      *FDelete, *FExport, *FImport;
  QTimer *FTimer;
};

} // namespace kelbrin
