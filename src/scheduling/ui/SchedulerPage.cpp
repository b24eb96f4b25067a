/*
 * Lists the scheduled tasks that start this program and lets the user work on the selected one.
 * Each row carries its task's index in the scheduler's list, and SelectedTask turns the current
 * row back into that index for the other methods. ShowSchedTask is the common way to refresh: it
 * refills the list, selects a row and passes on to ShowDetails and ShowTrigger. Commands that
 * change tasks or triggers end there, since indexes may have shifted. Between refills, a timer
 * that runs while the page is visible updates run times and status only.
 */
#include "scheduling/ui/SchedulerPage.h"

#include "controls/HelpKey.h"
#include "controls/SaveName.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "platform/AtomicFile.h"
#include "programcontrol/CommandLine.h"
#include "scheduling/SchedTasks.h"
#include "scheduling/ui/TaskListView.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The item of a comma list in which the caret at position stands.
QString ItemAt(const QString &list, int position) {
  // Position 0 is handled apart because lastIndexOf takes a start of -1 as the last character and
  // would find the final comma.
  const int start = position <= 0 ? 0 : int(list.lastIndexOf(u',', position - 1)) + 1;
  int end = list.indexOf(u',', start);
  if (end < 0)
    end = int(list.size());
  return list.mid(start, end - start).trimmed();
}

// Two filters in Qt's form, parted by ";;"; only the captions are translated, not the patterns.
QString XmlFilter() {
  return _("XML files") + QStringLiteral(" (*.xml);;") + _("all") + QStringLiteral(" (*)");
}

} // namespace

TSchedulerPageLink::~TSchedulerPageLink() = default;

TSchedulerPage::TSchedulerPage(TTaskScheduler &scheduler, const QString &taskFolder,
                               QWidget *parent)
    : QWidget(parent), FScheduler(scheduler), FTaskFolder(taskFolder),
      FWizard(new TTaskScheduleDialog(this)) {
  SetHelpTopic(this, QStringLiteral("kl-sched.html"));
  setObjectName(QStringLiteral("tsScheduler"));
  // The wizard gets error code 0 for a working connection, otherwise the code that says why it
  // failed.
  FWizard->InitTaskScheduler(&FScheduler, FScheduler.Connected() ? 0 : FScheduler.ErrorCode());
  auto *layout = new QVBoxLayout(this);
  auto *heading = new QLabel(_("Scheduled tasks that use Kelbrin Backup"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto *headingRow = new QHBoxLayout;
  headingRow->addWidget(heading, 1);
  layout->addLayout(headingRow);
  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("laSchedulerState"));
  FState->setWordWrap(true);
  layout->addWidget(FState);
  FTasks = MakeTaskListView(this, {_("Name"), _("Last run time"), _("Next run time")});
  layout->addWidget(FTasks, 1);
  // BuildDetails and BuildCommands create the fields and buttons that BuildListMenu and
  // ConnectControls use, so those two must come later.
  layout->addWidget(BuildDetails(bold));
  layout->addLayout(BuildCommands());
  // "Export" and "Import" act on the whole list: beside its heading, so that
  // the row of commands fits the smallest main window.
  headingRow->addWidget(FExport);
  headingRow->addWidget(FImport);
  BuildListMenu();
  FTimer = new QTimer(this);
  FTimer->setObjectName(QStringLiteral("tmTaskScheduler"));
  FTimer->setInterval(1000);
  ConnectControls();
  // Fills the list for the first time. The page is not visible yet, so the timer is left to
  // showEvent.
  ShowSchedTask(-1, 0);
}

// Makes a button owned by the page; a layout it is added to later moves it to the right parent.
// Without a hint no tooltip is set.
QPushButton *TSchedulerPage::PageButton(const char *name, const QString &caption,
                                        const QString &hint) {
  auto *b = new QPushButton(caption, this);
  b->setObjectName(QLatin1String(name));
  if (!hint.isEmpty())
    b->setToolTip(hint);
  return b;
}

// The selected scheduled task: its files, creation, account, status and
// its triggers one at a time.
QGroupBox *TSchedulerPage::BuildDetails(const QFont &bold) {
  auto *details = new QGroupBox(this);
  auto *grid = new QGridLayout(details);
  FBuTaskLabel = new QLabel(_("Backup task") + u':', details);
  FBuTask = new QLineEdit(details);
  FBuTask->setObjectName(QStringLiteral("edBuTask"));
  FBuTask->setReadOnly(true);
  FBuTask->setToolTip(_("Backup task"));
  FEditTask = PageButton("bbEditSchedTask", _("Edit"), _("Edit backup task"));
  grid->addWidget(FBuTaskLabel, 0, 0);
  grid->addWidget(FBuTask, 0, 1, 1, 4);
  grid->addWidget(FEditTask, 0, 5);
  // A read-only field that still lets the user select and copy its text.
  auto ro = [details](const char *name) {
    auto *e = new QLineEdit(details);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
  };
  FCreated = ro("edCreated");
  FUserAccount = ro("edUserAccount");
  FStatus = ro("edStatus");
  grid->addWidget(new QLabel(_("Created:"), details), 1, 0);
  grid->addWidget(FCreated, 1, 1);
  grid->addWidget(new QLabel(_("User account:"), details), 1, 2);
  grid->addWidget(FUserAccount, 1, 3);
  grid->addWidget(new QLabel(_("Status:"), details), 1, 4);
  grid->addWidget(FStatus, 1, 5);
  FTriggerCount = new QLabel(details);
  FTriggerCount->setObjectName(QStringLiteral("laTrigger"));
  grid->addWidget(FTriggerCount, 2, 0, 1, 6);
  grid->addWidget(BuildTriggerBox(details, bold), 3, 0, 1, 6);
  return details;
}

QGroupBox *TSchedulerPage::BuildTriggerBox(QWidget *details, const QFont &bold) {
  auto *trigger = new QGroupBox(details);
  trigger->setObjectName(QStringLiteral("paTrigger"));
  auto *triggerLayout = new QHBoxLayout(trigger);
  auto *texts = new QVBoxLayout;
  FTriggerNr = new QLabel(trigger);
  FTriggerNr->setObjectName(QStringLiteral("paTrgNr"));
  FTriggerNr->setFont(bold);
  FTriggerText = new QLabel(trigger);
  FTriggerText->setObjectName(QStringLiteral("laTriggerProp"));
  FTriggerText->setWordWrap(true);
  texts->addWidget(FTriggerNr);
  texts->addWidget(FTriggerText, 1);
  triggerLayout->addLayout(texts, 1);
  FPrev = PageButton("bbPrevTrigger", QStringLiteral("<"), _("Previous schedule"));
  FNext = PageButton("bbNextTrigger", QStringLiteral(">"), _("Next schedule"));
  FNewTrigger = PageButton("bbNewTrigger", QStringLiteral("+"), _("Add new schedule"));
  FRemTrigger = PageButton("bbRemTrigger", QStringLiteral("-"), _("Delete schedule"));
  // These four were made as children of the page; adding them to this layout moves them into the
  // trigger box.
  for (QPushButton *b : {FPrev, FNext, FNewTrigger, FRemTrigger}) {
    b->setMaximumWidth(36);
    triggerLayout->addWidget(b, 0, Qt::AlignTop);
  }
  return trigger;
}

QHBoxLayout *TSchedulerPage::BuildCommands() {
  auto *commands = new QHBoxLayout;
  FCreate = PageButton("btnCreateSched", _("New backup as scheduled task"));
  FEdit = PageButton("btnEditSched", _("Edit scheduled task"));
  FRun = PageButton("btbRunWinSched", _("Run"), _("Run selected task immediately"));
  FDelete = PageButton("btnDelSched", _("Delete scheduled task"));
  FExport = PageButton("btnExpSched", _("Export"));
  FImport = PageButton("btnImpSched", _("Import"));
  // FExport and FImport are created here but left out of the row, because the constructor places
  // them beside the heading.
  for (QPushButton *b : {FCreate, FEdit, FRun, FDelete})
    commands->addWidget(b);
  commands->addStretch();
  return commands;
}

// The list's menu: the page's commands.
void TSchedulerPage::BuildListMenu() {
  FTasks->setContextMenuPolicy(Qt::ActionsContextMenu);
  // A menu item clicks its button instead of calling the command, so both share one handler, and
  // an item whose button is disabled does nothing.
  auto menuItem = [this](const QString &text, QPushButton *button, const char *name) {
    auto *action = new QAction(text, FTasks);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, button, &QPushButton::click);
    FTasks->addAction(action);
    return action;
  };
  menuItem(_("New backup as scheduled task ..."), FCreate, "pmiNewSched");
  menuItem(_("Edit scheduled task ..."), FEdit, "pmiEditSched");
  menuItem(_("Delete scheduled task ..."), FDelete, "pmiDelSched");
  auto *log = new QAction(_("Show backup log ..."), FTasks);
  log->setObjectName(QStringLiteral("pmiShowLog"));
  connect(log, &QAction::triggered, this, [this] {
    const QString task = TaskAtCaret();
    if (FLink && !task.isEmpty())
      FLink->ShowTaskLog(SetExt(task, QStringLiteral("buj")));
  });
  // A log belongs to a backup task only.
  const auto logState = [this, log] {
    const QString ext = QFileInfo(TaskAtCaret()).suffix().toLower();
    log->setEnabled(!FBuTask->text().isEmpty() && (ext.isEmpty() || ext == u"buj"));
  };
  connect(FBuTask, &QLineEdit::textChanged, this, logState);
  connect(FBuTask, &QLineEdit::cursorPositionChanged, this, logState);
  FTasks->addAction(log);
  menuItem(_("Run selected task immediately"), FRun, "pmiRunSched");
  auto *update = new QAction(_("Update view"), FTasks);
  update->setObjectName(QStringLiteral("pmiUpdate"));
  connect(update, &QAction::triggered, this, [this] { ShowSchedTask(SelectedTask(), 0); });
  FTasks->addAction(update);
}

void TSchedulerPage::ConnectControls() {
  connect(FTimer, &QTimer::timeout, this, &TSchedulerPage::UpdateSchedTaskTimes);
  // Another scheduled task starts at its first trigger. This also runs when code selects a row,
  // which is why ShowSchedTask sets FTrigger after setCurrentItem.
  connect(FTasks, &QTreeWidget::currentItemChanged, this, [this] {
    FTrigger = 0;
    ShowDetails();
  });
  connect(FTasks, &QTreeWidget::itemDoubleClicked, this, [this] { EditSchedTask(FTrigger); });
  connect(FEdit, &QPushButton::clicked, this, [this] { EditSchedTask(FTrigger); });
  // Trigger -1 asks the wizard for a new trigger instead of an existing one.
  connect(FNewTrigger, &QPushButton::clicked, this, [this] { EditSchedTask(-1); });
  connect(FPrev, &QPushButton::clicked, this, [this] {
    FTrigger = std::max(0, FTrigger - 1);
    ShowTrigger();
  });
  // May step past the last trigger; ShowTrigger brings the number back into range.
  connect(FNext, &QPushButton::clicked, this, [this] {
    ++FTrigger;
    ShowTrigger();
  });
  connect(FRemTrigger, &QPushButton::clicked, this, [this] {
    const int index = SelectedTask();
    if (index < 0 || !ConfirmDialog(_("Delete selected schedule?"), mbNo))
      return;
    // The wizard counts tasks from 1 here, the page from 0. A result of 4 means that the call is
    // to be repeated.
    while (FWizard->DeleteTrigger(index + 1, FTrigger) == 4) {
    }
    ShowSchedTask(index, 0);
  });
  connect(FRun, &QPushButton::clicked, this, [this] {
    const int index = SelectedTask();
    if (index >= 0 && !FScheduler.Run(FScheduler.Tasks()[index].Name))
      ErrorDialog(_("Could not start task: ") + FScheduler.Tasks()[index].Name +
                  QStringLiteral("\r\n") + FScheduler.ErrorMessage());
    // Shows the new state at once instead of at the next tick.
    UpdateSchedTaskTimes();
  });
  connect(FDelete, &QPushButton::clicked, this, &TSchedulerPage::DeleteClicked);
  connect(FCreate, &QPushButton::clicked, this, &TSchedulerPage::CreateClicked);
  connect(FEditTask, &QPushButton::clicked, this, [this] {
    const QString task = TaskAtCaret();
    if (FLink && !task.isEmpty())
      FLink->OpenTaskFile(task);
  });
  connect(FExport, &QPushButton::clicked, this, [this] {
    // The name asked about is the name written ("Daily" is "Daily.xml").
    const QString file = AskSaveFileName(this, _("Export Scheduled Task to file"), FTaskFolder,
                                         XmlFilter(), QStringLiteral("xml"), Interaction());
    if (!file.isEmpty())
      ExportTask(file);
  });
  connect(FImport, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, _("Import Scheduled Task from file"),
                                                      FTaskFolder, XmlFilter());
    if (!file.isEmpty())
      ImportTask(file);
  });
}

// "New backup as scheduled task": backup task files of the task folder.
void TSchedulerPage::CreateClicked() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, _("Select backup task"), FTaskFolder, _("Backup tasks") + QStringLiteral(" (*.buj)"));
  QString taskText;
  // Joins the chosen files into the one list text that the wizard takes. A cancelled file dialog
  // returns no files, so the text stays empty and no wizard opens.
  for (const QString &f : files)
    AppendTaskItem(taskText, f);
  if (!taskText.isEmpty())
    NewScheduledTask(taskText);
}

void TSchedulerPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Without a connection there is nothing to refresh, so the timer stays off.
  if (FScheduler.Connected())
    FTimer->start();
}

void TSchedulerPage::hideEvent(QHideEvent *event) {
  FTimer->stop();
  QWidget::hideEvent(event);
}

// Finds the selected task again by its name, because its index can change when the list is read
// anew. If task "B" moves from index 2 to 1, it stays selected with its trigger; if it is gone,
// index -1 selects the first row and trigger 0.
void TSchedulerPage::Reload() {
  // The name is copied before Refresh renews the list it comes from.
  const QString selected = SelectedTask() >= 0 && SelectedTask() < FScheduler.TaskCount()
                               ? FScheduler.Tasks()[SelectedTask()].Name
                               : QString();
  const int trigger = FTrigger;
  if (!FScheduler.Connected())
    (void)FScheduler.Connect();
  int index = -1;
  if (FScheduler.Connected()) {
    FScheduler.Refresh();
    for (int i = 0; i < FScheduler.TaskCount(); ++i)
      if (FScheduler.Tasks()[i].Name == selected)
        index = i;
  }
  ShowSchedTask(index, index >= 0 ? trigger : 0);
}

// Returns the index in the scheduler's list, not the row number; the two differ as soon as the
// list is sorted or leaves tasks out. -1 means that no row is current.
int TSchedulerPage::SelectedTask() const {
  const QTreeWidgetItem *item = FTasks->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

int TSchedulerPage::FillSchedTaskList() {
  FTasks->clear();
  const bool available = FScheduler.Connected();
  // Creating and importing need a connection but no selection, so they are switched here and not
  // in ShowDetails.
  for (QPushButton *b : {FCreate, FImport})
    b->setEnabled(available);
  if (!available) {
    FState->setText(GetTaskSchedulerError(FScheduler.ErrorCode()));
    FState->show();
    return -1;
  }
  FState->hide();
  FScheduler.Refresh();
  // Sorting is off while rows are added, so they are put in order once at the end.
  FTasks->setSortingEnabled(false);
  for (int i = 0; i < FScheduler.TaskCount(); ++i) {
    const TRegisteredTask &t = FScheduler.Tasks()[i];
    // Leaves out tasks with no action that runs this program. If task 1 of three is such a task,
    // the two rows carry the indexes 0 and 2.
    if (t.IndexOfApp(QFileInfo(FWizard->ProgramFile).fileName()) < 0)
      continue;
    auto *item = new QTreeWidgetItem(FTasks, {t.Name, LastRunText(t), NextRunText(t)});
    item->setData(0, Qt::UserRole, i);
    // A task that has never run also reports a nonzero result, but that is no failure and must not
    // get the error icon.
    const bool failed = t.State.LastResult != 0 && t.State.LastResult != qint32(SchedTaskHasNotRun);
    item->setIcon(0, style()->standardIcon(failed ? QStyle::SP_MessageBoxCritical
                                                  : QStyle::SP_DialogApplyButton));
    if (failed)
      item->setToolTip(0, GetSystemErrorText(t.State.LastResult));
  }
  FTasks->setSortingEnabled(true);
  return FTasks->topLevelItemCount();
}

// Rewrites the time columns and the status in place, so selection, trigger and caret stay as they
// are. It adds and removes no rows: a task created elsewhere appears only after a refill.
void TSchedulerPage::UpdateSchedTaskTimes() {
  FScheduler.RefreshStates();
  for (int r = 0; r < FTasks->topLevelItemCount(); ++r) {
    QTreeWidgetItem *item = FTasks->topLevelItem(r);
    const int i = item->data(0, Qt::UserRole).toInt();
    // The index was stored when the list was filled, so it is checked against the present number
    // of tasks.
    if (i < 0 || i >= FScheduler.TaskCount())
      continue;
    const TRegisteredTask &t = FScheduler.Tasks()[i];
    item->setText(1, LastRunText(t));
    item->setText(2, NextRunText(t));
  }
  const int index = SelectedTask();
  if (index >= 0)
    FStatus->setText(TaskStatusString(FScheduler.Tasks()[index].State.Status));
}

// Refills the list and shows one task and trigger. The timer is stopped first and starts again
// only if there are rows and the page is visible; otherwise showEvent starts it later.
void TSchedulerPage::ShowSchedTask(int index, int trigger) {
  FTriggerCount->clear();
  FTimer->stop();
  // Covers both -1, no connection, and 0, no task of this program: the details are cleared either
  // way.
  if (FillSchedTaskList() <= 0) {
    FTrigger = 0;
    ShowDetails();
    return;
  }
  // The first row is the fallback when no row carries the index, as with -1 or a task that has
  // been deleted.
  QTreeWidgetItem *item = FTasks->topLevelItem(0);
  for (int r = 0; r < FTasks->topLevelItemCount(); ++r)
    if (FTasks->topLevelItem(r)->data(0, Qt::UserRole).toInt() == index)
      item = FTasks->topLevelItem(r);
  FTasks->setCurrentItem(item);
  // Must follow setCurrentItem, whose signal sets FTrigger to 0; the details are then shown again
  // with the wanted trigger.
  FTrigger = trigger;
  ShowDetails();
  if (isVisible())
    FTimer->start();
}

// Fills the details from the scheduler's list in memory, without asking the scheduler again. With
// no valid selection it empties them and disables what needs a task.
void TSchedulerPage::ShowDetails() {
  const int index = SelectedTask();
  const bool any = index >= 0 && index < FScheduler.TaskCount();
  for (QPushButton *b : {FEdit, FRun, FDelete, FExport, FNewTrigger})
    b->setEnabled(any);
  // Overrides the loop above: "Delete" stays usable without a selection, because DeleteClicked
  // then opens the wizard instead.
  FDelete->setEnabled(FScheduler.Connected());
  if (!any) {
    for (QLineEdit *e : {FBuTask, FCreated, FUserAccount, FStatus})
      e->clear();
    FTriggerCount->clear();
    FTriggerNr->clear();
    FTriggerText->clear();
    for (QPushButton *b : {FPrev, FNext, FRemTrigger, FEditTask})
      b->setEnabled(false);
    return;
  }
  const TRegisteredTask &t = FScheduler.Tasks()[index];
  const int count = int(t.Definition.Triggers.size());
  // The plural text picks its arguments by number, %0 the count and %1 the name, so a translation
  // can put them in either order. Three triggers of "Daily" give "Daily: 3 schedules".
  FTriggerCount->setText(count == 0   ? SafeFormat(_("%s: No schedule"), {t.Name})
                         : count == 1 ? SafeFormat(_("%s: 1 schedule"), {t.Name})
                                      : SafeFormat(_("%1:s: %0:u schedules"), {count, t.Name}));
  // The task files come from the arguments of the action that runs this program; other actions of
  // the task are not shown.
  const int action = t.IndexOfApp(QFileInfo(FWizard->ProgramFile).fileName());
  const QString files = action >= 0
                            ? ActionTaskFiles(t.Definition.Actions[action].Arguments, FTaskFolder)
                            : QString();
  // setText puts the caret at the end, so TaskAtCaret means the last file of the list until the
  // user moves the caret.
  FBuTask->setText(files);
  // The first file alone decides the label: "x.rsj,y.buj" is shown as a restore task. Any other
  // extension, or none, counts as a backup task.
  const QString ext = QFileInfo(files.section(u',', 0, 0)).suffix().toLower();
  FBuTaskLabel->setText((ext == QLatin1String("rsj")   ? _("Restore task")
                         : ext == QLatin1String("vfj") ? _("Verify task")
                         : ext == QLatin1String("cuj") ? _("Clean-up task")
                                                       : _("Backup task")) +
                        u':');
  FEditTask->setEnabled(!files.isEmpty() && FLink);
  FCreated->setText(RunTimeText(t.Definition.Date));
  FUserAccount->setText(t.Definition.UserId);
  FStatus->setText(TaskStatusString(t.State.Status));
  // A trigger number that does not exist in this task falls back to the first trigger.
  if (FTrigger < 0 || FTrigger >= count)
    FTrigger = 0;
  ShowTrigger();
}

void TSchedulerPage::ShowTrigger() {
  const int index = SelectedTask();
  if (index < 0)
    return;
  const QList<TTaskTrigger> &triggers = FScheduler.Tasks()[index].Definition.Triggers;
  const int count = int(triggers.size());
  // Limits the number to the existing triggers: after "Next" on the last of three, 3 becomes 2.
  // The inner max keeps the upper bound at 0 when there are none.
  FTrigger = qBound(0, FTrigger, std::max(0, count - 1));
  FPrev->setEnabled(count >= 2 && FTrigger > 0);
  FNext->setEnabled(count >= 2 && FTrigger < count - 1);
  FRemTrigger->setEnabled(count > 0);
  if (count == 0) {
    FTriggerNr->clear();
    FTriggerText->clear();
    return;
  }
  const TTaskTrigger &t = triggers[FTrigger];
  // FTrigger counts from 0, the caption from 1.
  FTriggerNr->setText(SafeFormat(_("Schedule %u:"), {FTrigger + 1}) +
                      (t.Enabled ? QString() : QStringLiteral(" (") + _("Disabled") + u')'));
  FTriggerText->setText(TriggerString(t));
}

// The first argument of Execute selects the wizard's job: -1 a new task, -2 an import, and a
// number above 0 the existing task at that number minus one.
bool TSchedulerPage::NewScheduledTask(const QString &taskFiles) {
  int taskNr = -1, trgNr = 0, result;
  do
    result =
        FWizard->Execute(-1, 0, paBackup, FTaskFolder, taskFiles, QString(), taskNr, trgNr, false);
  while (result == 4);
  // The list is refilled after a cancelled wizard too. If taskNr is still -1, the first row is
  // selected.
  ShowSchedTask(taskNr, std::max(0, trgNr));
  return result != 2;
}

void TSchedulerPage::EditSchedTask(int trigger) {
  const int index = SelectedTask();
  // No tick should renew the task states while the wizard is open; ShowSchedTask starts the timer
  // again.
  FTimer->stop();
  // Both numbers start at what is shown now, so a wizard that leaves them alone brings the same
  // task back. A new trigger starts as -1, which is raised to 0 below.
  int taskNr = index, trgNr = trigger, result;
  bool retry = false;
  do {
    result = FWizard->Execute(index + 1, trigger, paBackup, FTaskFolder, CurrentTask, QString(),
                              taskNr, trgNr, retry);
    // Tells the wizard from the second round on that it is being repeated.
    retry = true;
  } while (result == 4);
  ShowSchedTask(taskNr, std::max(0, trgNr));
}

// Deletes the selected task after a question. Whether that works or fails with a message, the list
// is read again and its first row selected.
void TSchedulerPage::DeleteClicked() {
  const int index = SelectedTask();
  if (index >= 0) {
    if (!ConfirmDialog(_("Delete selected task?"), mbNo))
      return;
    if (!FScheduler.DeleteTask(FScheduler.Tasks()[index].Name))
      ErrorDialog(FScheduler.ErrorMessage());
    ShowSchedTask(-1, 0);
    return;
  }
  int taskNr = -1, trgNr = 0;
  // Quotes a name with a space so that it stays one item: My docs.buj becomes "My docs.buj".
  const QString task = CurrentTask.contains(u' ') ? u'"' + CurrentTask + u'"' : CurrentTask;
  while (FWizard->Execute(0, 0, paBackup, FTaskFolder, task, QString(), taskNr, trgNr, false) ==
         4) {
  }
  ShowSchedTask(taskNr, 0);
}

// The result is an index in the scheduler's list, as ShowSchedTask expects it. Without a
// connection it is -1, the same as for a file that no task names.
int TSchedulerPage::GetSchedIndex(const QString &taskFile) const {
  if (!FScheduler.Connected())
    return -1;
  return FindTaskOfFile(FScheduler, QFileInfo(FWizard->ProgramFile).fileName(), taskFile,
                        FTaskFolder);
}

void TSchedulerPage::ExportTask(const QString &fileName) {
  const int index = SelectedTask();
  if (index < 0)
    return;
  // The text is written as UTF-8 with a byte order mark in front, which tells readers the
  // encoding.
  const QByteArray data =
      QByteArray("\xef\xbb\xbf") + TaskToXml(FScheduler.Tasks()[index].Definition).toUtf8();
  if (WriteFileAtomically(fileName, data) != 0)
    ErrorDialog(SafeFormat(_("Could not write \"%s\""), {fileName}));
}

// The XML file's path goes in the place where the other calls pass the task files; -2 makes the
// wizard take it as an import.
void TSchedulerPage::ImportTask(const QString &fileName) {
  int taskNr = -1, trgNr = 0, result;
  do
    result =
        FWizard->Execute(-2, 0, paBackup, FTaskFolder, fileName, QString(), taskNr, trgNr, false);
  while (result == 4);
  ShowSchedTask(taskNr, 0);
}

QString TSchedulerPage::TaskAtCaret() const {
  const QString item = ItemAt(FBuTask->text(), FBuTask->cursorPosition());
  // An empty item is returned as it is, without adding the folder, because callers test for an
  // empty result to do nothing.
  return item.isEmpty() ? QString() : MakeAbsolutePath(FTaskFolder, item);
}

} // namespace kelbrin
