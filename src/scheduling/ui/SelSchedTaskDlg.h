#pragma once
// "Select Scheduled Task": the registered tasks that start a given program,
// with status, last and next run; the properties and triggers of the
// selected one; enabling, running, stopping and deleting tasks; picking a
// task and a trigger to edit. The states are watched every second while the
// dialog is shown.
//
// Results: 1 Edit (a task is selected), 2 Close, 6 a task was deleted or the
// dialog closed without a selection, 7 no task matches (nothing shown).
// Window thread only.

#include "controls/DialogBase.h"
#include "platform/TaskScheduler.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kelbrin {

class TSelectSchedTaskDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectSchedTaskDialog(QWidget *parent = nullptr);
  int Execute(const QString &title, TTaskScheduler &scheduler, const QString &filter,
              int &taskIndex, int &trgIndex);
  // Fills the list; the number of listed tasks.
  int UpdateTaskList(bool refresh);
  // The status watch of one timer tick.
  void WatchStates();

private:
  int SelectedTask() const;
  void ShowTaskDetails();
  void RunClicked();
  void DeleteClicked();
  void EnabledClicked(bool on);

  TTaskScheduler *FScheduler = nullptr;
  QString FFilter;
  bool FChanged = false;
  QList<TTaskStatus> FLastStatus;
  QTreeWidget *FTasks;
  QGroupBox *FDetails;
  QLineEdit *FUserAccount, *FComment, *FCreator, *FCreated, *FApplication, *FParameters, *FWorkDir;
  QListWidget *FTriggers;
  QCheckBox *FStatus;
  QPushButton *FDelete, *FEdit, *FClose, *FRun;
  QTimer *FUpdate;
};

int ShowSelectSchedTaskDialog(const QString &title, TTaskScheduler &scheduler,
                              const QString &filter, int &taskIndex, int &trgIndex,
                              QWidget *parent = nullptr);

} // namespace kelbrin
