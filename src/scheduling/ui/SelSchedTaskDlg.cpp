/*
 * Lets the user pick one of the scheduler's tasks that start a given program, and run, stop,
 * enable or delete it on the spot. Execute hands in the scheduler and the filter, fills the list
 * and runs the dialog. Each row carries the index of its task in the scheduler's own list, and the
 * handlers find their task by that index, whatever the sort order. After a change they go through
 * UpdateTaskList, which rebuilds the rows and the details below them. FScheduler is null until
 * Execute sets it, so the methods that use it must not run earlier.
 */
#include "scheduling/ui/SelSchedTaskDlg.h"

#include "controls/ShowMessageDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Translation.h"
#include "scheduling/SchedTasks.h"
#include "scheduling/ui/TaskListView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

QLineEdit *ReadOnly(QWidget *parent, const char *name) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  return e;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

} // namespace

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectSchedTaskDialog"));
  resize(720, 560);
  auto *layout = new QVBoxLayout(this);
  FTasks = MakeTaskListView(this, {_("Name"), _("Status"), _("Last run time"), _("Next run time")});
  layout->addWidget(FTasks, 2);

  FDetails = new QGroupBox(this);
  FDetails->setObjectName(QStringLiteral("gbDetails"));
  auto *form = new QFormLayout(FDetails);
  FUserAccount = ReadOnly(FDetails, "edUserAccount");
  FComment = ReadOnly(FDetails, "edComment");
  FCreator = ReadOnly(FDetails, "edCreator");
  FCreated = ReadOnly(FDetails, "edStatus");
  FApplication = ReadOnly(FDetails, "edApplication");
  FParameters = ReadOnly(FDetails, "edParameters");
  FWorkDir = ReadOnly(FDetails, "edWorkDir");
  FTriggers = new QListWidget(FDetails);
  FTriggers->setObjectName(QStringLiteral("lbTriggers"));
  FTriggers->setMaximumHeight(90);
  FStatus = new QCheckBox(_("Yes"), FDetails);
  FStatus->setObjectName(QStringLiteral("tsStatus"));
  form->addRow(_("User account:"), FUserAccount);
  form->addRow(_("Description:"), FComment);
  form->addRow(_("Creator:"), FCreator);
  form->addRow(_("Created:"), FCreated);
  form->addRow(_("Application:"), FApplication);
  form->addRow(_("Command line parameters:"), FParameters);
  form->addRow(_("Start in (optional):"), FWorkDir);
  form->addRow(_("Time schedule:"), FTriggers);
  form->addRow(_("Enabled:"), FStatus);
  layout->addWidget(FDetails, 3);

  auto *buttons = new QHBoxLayout;
  FDelete = Button(this, "btnDelete", _("Delete task"));
  FRun = Button(this, "btbRun", _("Run task"));
  FEdit = Button(this, "btbEdit", _("Edit task"));
  FClose = Button(this, "btbCancel", _("Close"));
  buttons->addWidget(FDelete);
  buttons->addWidget(FRun);
  buttons->addStretch();
  buttons->addWidget(FEdit);
  buttons->addWidget(FClose);
  layout->addLayout(buttons);
  FEdit->setDefault(true);

  // Created stopped; Execute starts it just around exec(), when FScheduler is set and the list has
  // been filled.
  FUpdate = new QTimer(this);
  FUpdate->setInterval(1000);
  connect(FUpdate, &QTimer::timeout, this, &TSelectSchedTaskDialog::WatchStates);
  connect(FTasks, &QTreeWidget::currentItemChanged, this, [this] { ShowTaskDetails(); });
  // Goes through the button, so a double click meets the same selection check as Edit.
  connect(FTasks, &QTreeWidget::itemDoubleClicked, this, [this] { FEdit->click(); });
  // Without a selection, Yes keeps the dialog open to pick a task. Any other answer closes it with
  // 1, which Execute turns into 6 because there is still no selection.
  connect(FEdit, &QPushButton::clicked, this, [this] {
    if (SelectedTask() < 0 && ConfirmDialog(_("No task selected - rectify?")))
      return;
    done(1);
  });
  connect(FClose, &QPushButton::clicked, this, [this] { done(2); });
  connect(FRun, &QPushButton::clicked, this, &TSelectSchedTaskDialog::RunClicked);
  connect(FDelete, &QPushButton::clicked, this, &TSelectSchedTaskDialog::DeleteClicked);
  // clicked comes from the user alone, toggled would also come from setChecked. ShowTaskDetails
  // could otherwise write the state it displays back to the scheduler.
  connect(FStatus, &QCheckBox::clicked, this, &TSelectSchedTaskDialog::EnabledClicked);
}

// The row number would not do, since sorting moves the rows. The index is read from the data
// UpdateTaskList stored in column 0; -1 means no current row.
int TSelectSchedTaskDialog::SelectedTask() const {
  const QTreeWidgetItem *item = FTasks->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// With refresh the scheduler reads its tasks anew, so an old index may mean another task and the
// selection is dropped. Without it just the states are read, the indexes hold and the selection is
// put back. Callers take a result of 0 as nothing left to show.
int TSelectSchedTaskDialog::UpdateTaskList(bool refresh) {
  const int selected = refresh ? -1 : SelectedTask();
  if (refresh)
    FScheduler->Refresh();
  else
    FScheduler->RefreshStates();
  // Sorting is off while the rows go in, so that they are not rearranged at each insertion.
  FTasks->setSortingEnabled(false);
  FTasks->clear();
  FLastStatus.clear();
  QTreeWidgetItem *current = nullptr;
  for (int i = 0; i < FScheduler->TaskCount(); ++i) {
    const TRegisteredTask &t = FScheduler->Tasks()[i];
    // Taken before the filter is applied: FLastStatus has one entry per scheduler task, listed or
    // not, so WatchStates can compare by the same index.
    FLastStatus << t.State.Status;
    if (t.IndexOfApp(FFilter) < 0)
      continue;
    auto *item = new QTreeWidgetItem(
        FTasks, {t.Name, TaskStatusString(t.State.Status), LastRunText(t), NextRunText(t)});
    item->setData(0, Qt::UserRole, i);
    item->setData(1, Qt::UserRole, t.State.LastResult);
    // A task that has not run yet reports its own non-zero code, which must not count as a
    // failure.
    const bool failed = t.State.LastResult != 0 && t.State.LastResult != qint32(SchedTaskHasNotRun);
    item->setIcon(0, style()->standardIcon(failed ? QStyle::SP_MessageBoxCritical
                                                  : QStyle::SP_DialogApplyButton));
    if (failed)
      item->setToolTip(0, GetSystemErrorText(t.State.LastResult));
    if (i == selected)
      current = item;
  }
  FTasks->setSortingEnabled(true);
  // Chosen after sorting is back on, so this is the top row as the user sees it, not the first one
  // inserted.
  if (!current && FTasks->topLevelItemCount() > 0)
    current = FTasks->topLevelItem(0);
  if (current)
    FTasks->setCurrentItem(current);
  // Needed besides the selection signal: an empty list has no row to select, yet the details must
  // be cleared and disabled.
  ShowTaskDetails();
  return FTasks->topLevelItemCount();
}

void TSelectSchedTaskDialog::ShowTaskDetails() {
  const int index = SelectedTask();
  // The upper bound guards the access below in case the scheduler's list has become shorter than
  // the stored index.
  const bool any = index >= 0 && index < FScheduler->TaskCount();
  FDetails->setEnabled(any);
  FDelete->setEnabled(any);
  FTriggers->clear();
  if (!any) {
    FDetails->setTitle(_("Properties of task: "));
    for (QLineEdit *e :
         {FUserAccount, FComment, FCreator, FCreated, FApplication, FParameters, FWorkDir})
      e->clear();
    FRun->setEnabled(false);
    return;
  }
  const TRegisteredTask &t = FScheduler->Tasks()[index];
  FDetails->setTitle(_("Properties of task: ") + t.Name);
  FUserAccount->setText(t.Definition.UserId);
  FComment->setText(t.Definition.Description);
  FCreator->setText(t.Definition.Author);
  FCreated->setText(RunTimeText(t.Definition.Date));
  // The details show the action that starts the filtered program, which need not be the first one
  // of the task. If none matches, an empty action leaves the three fields blank.
  const int action = t.IndexOfApp(FFilter);
  const TTaskAction a = action >= 0 ? t.Definition.Actions[action] : TTaskAction();
  FApplication->setText(DequotedActionPath(a.Path));
  FParameters->setText(a.Arguments);
  FWorkDir->setText(DequotedActionPath(a.WorkingDirectory));
  for (const TTaskTrigger &tr : t.Definition.Triggers)
    FTriggers->addItem(TriggerString(tr));
  const TTaskStatus s = t.State.Status;
  // Enabling can be switched just for a ready or disabled task; in other states, such as running,
  // the box shows Yes but is locked.
  FStatus->setEnabled(s == TTaskStatus::tsReady || s == TTaskStatus::tsDisabled);
  FStatus->setChecked(s != TTaskStatus::tsDisabled);
  FStatus->setText(s == TTaskStatus::tsDisabled ? _("No") : _("Yes"));
  FRun->setEnabled(s != TTaskStatus::tsDisabled);
  // One button serves both ways; RunClicked looks at the status again to decide between stopping
  // and starting.
  FRun->setText(s == TTaskStatus::tsRunning ? _("Stop task") : _("Run task"));
  FRun->setToolTip(FRun->text());
}

// The list is rebuilt only if a status differs, because a rebuild also refills the triggers and so
// loses the trigger the user has selected. Comparing the sizes first keeps the index within
// FLastStatus.
void TSelectSchedTaskDialog::WatchStates() {
  FScheduler->RefreshStates();
  bool changed = FLastStatus.size() != FScheduler->TaskCount();
  for (int i = 0; !changed && i < FScheduler->TaskCount(); ++i)
    changed = FScheduler->Tasks()[i].State.Status != FLastStatus[i];
  if (changed)
    UpdateTaskList(false);
}

void TSelectSchedTaskDialog::RunClicked() {
  const int index = SelectedTask();
  if (index < 0)
    return;
  // A copy, so that name and status stay the same while a question is open.
  const TRegisteredTask t = FScheduler->Tasks()[index];
  if (t.State.Status == TTaskStatus::tsRunning) {
    if (ConfirmDialog(_("Stop selected task?"), mbNo))
      (void)FScheduler->Stop(t.Name);
  } else if (t.State.Status == TTaskStatus::tsReady) {
    if (ConfirmDialog(_("Run selected task?")) && !FScheduler->Run(t.Name))
      ErrorDialog(_("Could not start task: ") + t.Name + QStringLiteral("\r\n") +
                  FScheduler->ErrorMessage());
  }
  UpdateTaskList(false);
}

void TSelectSchedTaskDialog::DeleteClicked() {
  const int index = SelectedTask();
  if (index < 0 || !ConfirmDialog(_("Delete selected task?"), mbNo))
    return;
  if (!FScheduler->DeleteTask(FScheduler->Tasks()[index].Name)) {
    ErrorDialog(FScheduler->ErrorMessage());
    return;
  }
  // Remembered for the whole run of the dialog: Execute then returns 6 even if the user goes on to
  // choose Edit or Close, so the caller learns that its task numbers are out of date.
  FChanged = true;
  if (UpdateTaskList(true) == 0)
    done(6);
}

void TSelectSchedTaskDialog::EnabledClicked(bool on) {
  const int index = SelectedTask();
  if (index < 0)
    return;
  if (!FScheduler->SetEnabled(FScheduler->Tasks()[index].Name, on))
    ErrorDialog(FScheduler->ErrorMessage());
  // Also after a failure: the check box then returns to the state the scheduler really has.
  UpdateTaskList(false);
}

int TSelectSchedTaskDialog::Execute(const QString &title, TTaskScheduler &scheduler,
                                    const QString &filter, int &taskIndex, int &trgIndex) {
  setWindowTitle(_("Select Scheduled Task") + QStringLiteral(" (") + title + u')');
  FScheduler = &scheduler;
  FFilter = filter;
  FChanged = false;
  // Nothing matched, so the dialog is not shown and both output indexes keep the caller's values.
  if (UpdateTaskList(true) == 0)
    return 7;
  FTasks->setFocus();
  FUpdate->start();
  int result = exec();
  FUpdate->stop();
  const int selected = SelectedTask();
  taskIndex = selected;
  if (result == 1 && selected >= 0) {
    const int count = int(scheduler.Tasks()[selected].Definition.Triggers.size());
    // currentRow() is -1 when no trigger is selected, and the first one is then taken. A task
    // without triggers gives -1, for example 0 triggers: -1; 3 triggers with none selected: 0.
    trgIndex = count == 0 ? -1 : std::max(0, FTriggers->currentRow());
  }
  if (selected < 0 || FChanged)
    result = 6;
  // Closing by Escape ends exec() with 0; this and other values count as Close.
  return result == 1 || result == 6 ? result : 2;
}

int ShowSelectSchedTaskDialog(const QString &title, TTaskScheduler &scheduler,
                              const QString &filter, int &taskIndex, int &trgIndex,
                              QWidget *parent) {
  TSelectSchedTaskDialog dialog(parent);
  return dialog.Execute(title, scheduler, filter, taskIndex, trgIndex);
}

} // namespace kelbrin
