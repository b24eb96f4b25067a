/*
 * Shows the schedules of TPlanerCore in a list, lets the user edit one through the fields below
 * and writes changes to the settings file at once. The rows carry indexes into FCore.Schedules, so
 * a change there is followed by RefreshScheduleList, which rebuilds the rows and fills the fields
 * from the selected schedule. An edit passes through ValidateScheduleInput and EditValues into
 * FCore.Schedules, then through the refresh to SaveSchedules. RefreshActiveTasks marks the
 * schedules that have an active scheduled task and must run before the rows are built. Shortcuts
 * and scheduled tasks are made from the name in the field.
 */
#include "programs/planer/PlanerWindow.h"

#include "controls/FormUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/companion/ui/CompanionTasks.h"
#include "programs/planer/PlanerCore.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

using namespace Qt::StringLiterals;

// One reading of the edit fields. The members have no defaults and EditValues fills them by
// position, so a new member needs its value at the same place there.
struct THauptForm::TEditValues {
  QString Name, Task;
  int Cycles, Steps, FirstDay;
  bool Diff, Silent;
};

// FTasks has to exist before BuildForm, which asks it for the scheduler's error text, and the
// controls have to exist before the list is filled.
THauptForm::THauptForm(TPlanerCore &core, QWidget *parent,
                       std::shared_ptr<TSchedulerBackend> scheduler)
    : QWidget(parent), FCore(core),
      FTasks(std::make_unique<TCompanionTasks>(std::move(scheduler))) {
  setObjectName(u"THauptForm"_s);
  FitWindowToScreen(this);
  setWindowTitle(_("Configure backup schedules") + GetBitnessText());
  BuildForm();
  RefreshActiveTasks();
  RefreshScheduleList(0);
  PlaceAsSaved();
}

void THauptForm::PlaceAsSaved() {
  // The place of the last session, inside the screen as it is now.
  int top = -1;
  int left = -1;
  FCore.SavedPlace(top, left);
  // A missing entry reads as -1. With it, or with a negative coordinate, the window is left where
  // it is.
  if (top >= 0 && left >= 0)
    PlaceSavedWindow(this, QPoint(left, top));
}

// Defined where TCompanionTasks is a complete type, which the unique_ptr needs to delete it.
THauptForm::~THauptForm() = default;

// Active is not stored, so it is worked out anew from the scheduler's tasks. Without a scheduler
// the list stays empty and no schedule is marked.
void THauptForm::RefreshActiveTasks() {
  FActiveTasks.clear();
  if (FTasks->Available())
    for (const QString &task : FTasks->ActiveTasks()) {
      // 9 is the length of "Schedule-": "Schedule-Home" becomes "Home". The cut is made at the
      // first occurrence, so a schedule whose own name holds that text keeps it. A task without it
      // is taken by its whole name.
      const qsizetype at = task.indexOf(u"Schedule-"_s);
      FActiveTasks << (at >= 0 ? task.mid(at + 9) : task);
    }
  for (TSchedTask &s : FCore.Schedules)
    s.Active = FActiveTasks.contains(s.SName, Qt::CaseInsensitive);
}

namespace {
QPushButton *Button(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}
} // namespace

void THauptForm::BuildForm() {
  auto *main = new QVBoxLayout(this);
  // The list must be made before the edit group, because MakeTaskRow connects the list's double
  // click to the edit button.
  lvSchedules = new QTreeWidget(this);
  lvSchedules->setObjectName(u"lvSchedules"_s);
  lvSchedules->setRootIsDecorated(false);
  lvSchedules->setHeaderLabels(
      {_("Name"), _("Task"), QString(), _("Cycles"), _("Steps"), _("Start"), _("Type")});
  lvSchedules->header()->setStretchLastSection(false);
  lvSchedules->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  lvSchedules->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  main->addWidget(lvSchedules, 1);
  // Without a current row SelectedIndex gives -1, which ShowSchedule ignores and
  // ShowSelectionState turns into disabled buttons.
  connect(lvSchedules, &QTreeWidget::currentItemChanged, this, [this] {
    ShowSchedule(SelectedIndex());
    ShowSelectionState();
  });
  main->addWidget(MakeEditGroup());

  auto *listButtons = new QHBoxLayout;
  auto *btnReset = Button(this, "btnReset", _("New"));
  auto *btnAdd = Button(this, "btnAdd", _("Add"));
  btnReplace = Button(this, "btnReplace", _("Replace"));
  btnRemove = Button(this, "btnRemove", _("Remove"));
  for (QPushButton *b : {btnReset, btnAdd, btnReplace, btnRemove})
    listButtons->addWidget(b);
  listButtons->addStretch(1);
  main->addLayout(listButtons);
  main->addLayout(MakeToolRow());

  connect(btnReset, &QPushButton::clicked, this, &THauptForm::ClearScheduleEdit);
  connect(btnAdd, &QPushButton::clicked, this, &THauptForm::AddClicked);
  connect(btnReplace, &QPushButton::clicked, this, &THauptForm::ReplaceClicked);
  connect(btnRemove, &QPushButton::clicked, this, &THauptForm::RemoveClicked);
  // Enter in the list shows the schedule.
  connect(lvSchedules, &QTreeWidget::itemActivated, this,
          [this] { ShowSchedule(SelectedIndex()); });
}

QGroupBox *THauptForm::MakeEditGroup() {
  auto *edit = new QGroupBox(_("Schedule"), this);
  auto *form = new QFormLayout(edit);
  leName = new QLineEdit(edit);
  leName->setObjectName(u"leName"_s);
  form->addRow(_("Name:"), leName);
  form->addRow(_("Backup task:"), MakeTaskRow(edit));
  auto *numbers = new QHBoxLayout;
  edCycles = new QSpinBox(edit);
  edCycles->setObjectName(u"edCycles"_s);
  // The ranges bound each number alone. Their product has its own limit, checked in
  // ValidateScheduleInput: 499 cycles of 2 steps (998) pass, 499 of 3 do not.
  edCycles->setRange(1, 499);
  edCycles->setValue(2);
  edSteps = new QSpinBox(edit);
  edSteps->setObjectName(u"edSteps"_s);
  edSteps->setRange(2, 999);
  edSteps->setValue(WeeklySteps);
  cbWeekDay = new QComboBox(edit);
  cbWeekDay->setObjectName(u"cbWeekDay"_s);
  // The blank entry stands for a schedule without a weekday. At index 0 it also makes the index
  // equal to the day number, 1 Monday to 7 Sunday.
  cbWeekDay->addItem(u" "_s);
  for (int d = 1; d <= 7; ++d)
    cbWeekDay->addItem(WeekDayName(d, true));
  numbers->addWidget(edCycles);
  numbers->addWidget(new QLabel(_("Steps:"), edit));
  numbers->addWidget(edSteps);
  numbers->addWidget(new QLabel(_("Full backup on:"), edit));
  numbers->addWidget(cbWeekDay);
  numbers->addStretch(1);
  form->addRow(_("Cycles:"), numbers);
  auto *rgMode = new QGroupBox(_("Full backup and"), edit);
  rgMode->setObjectName(u"rgMode"_s);
  auto *modeRow = new QHBoxLayout(rgMode);
  rbDiff = new QRadioButton(_("differential"), rgMode);
  rbDiff->setObjectName(u"rbDiff"_s);
  rbIncr = new QRadioButton(_("incremental"), rgMode);
  rbIncr->setObjectName(u"rbIncr"_s);
  modeRow->addWidget(rbDiff);
  modeRow->addWidget(rbIncr);
  modeRow->addStretch(1);
  form->addRow(rgMode);
  cbSilent = new QCheckBox(_("Silent operation"), edit);
  cbSilent->setObjectName(u"cbSilent"_s);
  form->addRow(cbSilent);
  // Connected last: StepsChanged uses cbWeekDay, which does not exist yet when edSteps gets its
  // first value above.
  connect(edSteps, &QSpinBox::valueChanged, this, &THauptForm::StepsChanged);
  // The activated signal comes from the user's choice, not from setCurrentIndex, so FLastWd
  // outlives the blanking in StepsChanged. Choosing the blank entry gives Monday, since a weekly
  // schedule needs a day for its full backup.
  connect(cbWeekDay, &QComboBox::activated, this, [this](int i) {
    if (i == 0 && cbWeekDay->isEnabled())
      cbWeekDay->setCurrentIndex(1);
    FLastWd = cbWeekDay->currentIndex();
  });
  return edit;
}

QHBoxLayout *THauptForm::MakeTaskRow(QWidget *edit) {
  auto *taskRow = new QHBoxLayout;
  leTask = new QLineEdit(edit);
  leTask->setObjectName(u"leTask"_s);
  auto *btnSelTask = new QToolButton(edit);
  btnSelTask->setObjectName(u"btnSelTask"_s);
  btnSelTask->setText(u"…"_s);
  btnSelTask->setToolTip(_("Select backup task"));
  auto *bbEdit = Button(edit, "bbEdit", _("&Edit task"));
  taskRow->addWidget(leTask, 1);
  taskRow->addWidget(btnSelTask);
  taskRow->addWidget(bbEdit);
  // The dialog opens in the folder of the task in the field, or in the task folder when the field
  // is empty. A cancelled dialog returns an empty name and leaves the field as it was.
  connect(btnSelTask, &QToolButton::clicked, this, [this] {
    const QString start =
        leTask->text().isEmpty() ? FCore.JobDir : QFileInfo(leTask->text()).absolutePath();
    const QString file =
        QFileDialog::getOpenFileName(this, _("Select backup task"), start,
                                     SafeFormat(_("Backup tasks (*.%s);;all (*)"), {u"buj"_s}));
    if (!file.isEmpty())
      leTask->setText(file);
  });
  // A double click in the list edits the schedule's task.
  connect(lvSchedules, &QTreeWidget::itemDoubleClicked, bbEdit, &QPushButton::click);
  connect(bbEdit, &QPushButton::clicked, this, [this] {
    // The task of the field (the selected schedule's, or one typed or
    // chosen for a new schedule).
    const int i = SelectedIndex();
    // An empty field falls back to the task of the selected schedule; with no selection either,
    // the task stays empty and is refused below.
    const QString task = leTask->text().trimmed().isEmpty() && i >= 0 ? FCore.Schedules[i].Task
                                                                      : leTask->text().trimmed();
    if (task.isEmpty()) {
      Interaction().MessageDialog(_("Please select a backup task first!"), mtInformation);
      return;
    }
    // The last argument is false, so the task editor runs beside this window, unlike a backup
    // step, which is waited for. Only a failed start can therefore be reported here.
    const TMainProgramResult r =
        StartMainProgram(FCore.KlPath, {task, u"/startapp:klplaner"_s, u"/edit"_s}, false);
    if (!r.Started)
      Interaction().MessageDialog(SystemErrorText(r.SysError), mtError);
  });
  return taskRow;
}

QHBoxLayout *THauptForm::MakeToolRow() {
  auto *tools = new QHBoxLayout;
  auto *btnShortcut = Button(this, "btnShortcut", _("Create desktop shortcut"));
  btnCreateTask = Button(this, "btnCreateTask", _("Create scheduled task"));
  btnShowTasks = Button(this, "btnShowTasks", _("Edit scheduled task"));
  auto *btInfo = Button(this, "btInfo", _("Info"));
  auto *bbHelp = Button(this, "bbHelp", _("Help"));
  auto *btnQuit = Button(this, "btnQuit", _("Quit"));
  for (QPushButton *b : {btnShortcut, btnCreateTask, btnShowTasks})
    tools->addWidget(b);
  tools->addStretch(1);
  for (QPushButton *b : {btInfo, bbHelp, btnQuit})
    tools->addWidget(b);
  // Without the system's scheduler the window still edits the schedules;
  // the two buttons say why they cannot be used.
  ShowSchedulerButton(btnCreateTask, FTasks->ErrorText(),
                      _("Run the schedule as a scheduled task"));
  ShowSchedulerButton(btnShowTasks, FTasks->ErrorText(),
                      _("Edit the scheduled tasks of this program"));
  connect(btnShortcut, &QPushButton::clicked, this, &THauptForm::ShortcutClicked);
  connect(btnCreateTask, &QPushButton::clicked, this, &THauptForm::CreateTaskClicked);
  connect(btnShowTasks, &QPushButton::clicked, this, &THauptForm::ShowTasksClicked);
  connect(btnQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(bbHelp, &QPushButton::clicked, this,
          [] { ShowHelpTopic(u"kl-planer.html"_s, Interaction()); });
  connect(btInfo, &QPushButton::clicked, this,
          [this] { Interaction().MessageDialog(CompanionInfoText(FCore.KlPath), mtInformation); });
  return tools;
}

// Only 7 steps use a weekday. With Friday (5) chosen, a change to 10 steps blanks and disables the
// field, and a change back to 7 brings Friday back from FLastWd; qMax turns a remembered blank
// into Monday.
void THauptForm::StepsChanged(int steps) {
  cbWeekDay->setEnabled(steps == WeeklySteps);
  cbWeekDay->setCurrentIndex(steps == WeeklySteps ? qMax(1, FLastWd) : 0);
}

// Reads the schedule index stored in the row by RefreshScheduleList. It is right only while the
// rows match FCore.Schedules, so the rows must be rebuilt after an entry is added or removed.
int THauptForm::SelectedIndex() const {
  const QTreeWidgetItem *item = lvSchedules->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// The index is the row to select, kept within the list: after removing the last of 3 schedules,
// index 2 becomes 1. Entries in the fields that were not stored are overwritten by the selected
// schedule.
void THauptForm::RefreshScheduleList(int index) {
  // Keeps clear and setCurrentItem from sending currentItemChanged while the rows are half built.
  // The two calls made by that signal's slot are therefore made directly at the end.
  const QSignalBlocker block(lvSchedules);
  lvSchedules->clear();
  for (int i = 0; i < FCore.Schedules.size(); ++i) {
    const TSchedTask &s = FCore.Schedules[i];
    auto *item = new QTreeWidgetItem(
        lvSchedules, {s.SName, QFileInfo(s.Task).fileName(), s.Active ? u"A"_s : u" "_s,
                      QString::number(s.Cycles), QString::number(s.Steps),
                      s.FirstDay > 0 ? WeekDayName(s.FirstDay, false) : QString(),
                      s.Diff ? _("Diff") : _("Incr")});
    item->setData(0, Qt::UserRole, i);
  }
  if (FCore.Schedules.isEmpty()) {
    ClearScheduleEdit();
    ShowSelectionState();
    return;
  }
  const int i = qBound(0, index, int(FCore.Schedules.size()) - 1);
  lvSchedules->setCurrentItem(lvSchedules->topLevelItem(i));
  ShowSchedule(i);
  ShowSelectionState();
}

void THauptForm::ShowSelectionState() {
  const bool selected = SelectedIndex() >= 0;
  const QString none = _("No backup schedule selected");
  btnReplace->setEnabled(selected);
  btnReplace->setToolTip(selected ? _("Replace the selected schedule by the fields") : none);
  btnRemove->setEnabled(selected);
  btnRemove->setToolTip(selected ? _("Remove the selected schedule from the list") : none);
}

// Asks for a name only, not for an entry in the list, so a shortcut can be made for a schedule
// that has not been added yet.
bool THauptForm::HasScheduleName() {
  if (!leName->text().trimmed().isEmpty())
    return true;
  Interaction().MessageDialog(_("Please specify a name for this schedule!"), mtError);
  leName->setFocus();
  return false;
}

// The selection in the list stays, so Replace still applies to the selected schedule after the
// fields were emptied.
void THauptForm::ClearScheduleEdit() {
  leName->clear();
  leTask->clear();
  edCycles->setValue(2);
  edSteps->setValue(WeeklySteps);
  FLastWd = 1;
  // setValue signals only a real change; when 7 steps were shown already, this call is what sets
  // the weekday back to Monday.
  StepsChanged(WeeklySteps);
  rbIncr->setChecked(true);
  cbSilent->setChecked(false);
  leName->setFocus();
}

void THauptForm::ShowSchedule(int index) {
  if (index < 0 || index >= FCore.Schedules.size())
    return;
  const TSchedTask &s = FCore.Schedules[index];
  leName->setText(s.SName);
  leTask->setText(s.Task);
  edCycles->setValue(s.Cycles);
  // Must come before setValue, whose signal runs StepsChanged, which reads FLastWd. The direct
  // call afterwards covers an equal step count: going from a Monday to a Friday schedule, both
  // with 7 steps, sends no signal.
  FLastWd = qMax(1, s.FirstDay);
  edSteps->setValue(s.Steps);
  StepsChanged(s.Steps);
  (s.Diff ? rbDiff : rbIncr)->setChecked(true);
  cbSilent->setChecked(s.Silent);
}

// Ignores case as CheckSchedule does. Otherwise "Home" and "home" could both be added, and a start
// by name would reach only the first.
int THauptForm::FindScheduleItem(const QString &name) const {
  for (int i = 0; i < FCore.Schedules.size(); ++i)
    if (FCore.Schedules[i].SName.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// A weekday counts only with 7 steps; otherwise FirstDay is 0, which leaves the start column of
// the list empty.
THauptForm::TEditValues THauptForm::EditValues() const {
  return {leName->text().trimmed(),
          leTask->text().trimmed(),
          edCycles->value(),
          edSteps->value(),
          edSteps->value() == WeeklySteps ? cbWeekDay->currentIndex() : 0,
          rbDiff->isChecked(),
          cbSilent->isChecked()};
}

// exceptIndex is the row being replaced, which may keep its own name, or -1 for a new schedule.
// The result is 0 or the code of the first failure, by which FocusFailure finds the field: 1 name,
// 2 task, 3 cycles, 4 steps.
int THauptForm::ValidateScheduleInput(int exceptIndex) {
  const TEditValues v = EditValues();
  auto fail = [](int code, const QString &text) {
    Interaction().MessageDialog(text, mtError);
    return code;
  };
  if (v.Name.isEmpty())
    return fail(1, _("Please specify a name for this schedule!"));
  const int other = FindScheduleItem(v.Name);
  if (other >= 0 && other != exceptIndex)
    return fail(1, _("Please select a unique name for this schedule!"));
  if (!QFileInfo(v.Task).isFile())
    return fail(2, _("Please select a valid backup task!"));
  // 693 is 99 cycles of 7 steps, so 100 weekly cycles fail with 700. Other schedules end at 999,
  // the highest step number that fits the three digits of their folder names: 249 cycles of 4
  // steps (996) pass, 250 do not.
  const int total = v.Steps * v.Cycles;
  if (v.Steps == WeeklySteps && total > 693)
    return fail(3, SafeFormat(_("The total number of steps exceeds the maximum of %u!"), {693}));
  if (v.Steps != WeeklySteps && total >= 1000)
    return fail(4, SafeFormat(_("The total number of steps exceeds the maximum of %u!"), {999}));
  return 0;
}

void THauptForm::FocusFailure(int code) {
  if (code == 1)
    leName->setFocus();
  else if (code == 2)
    leTask->setFocus();
  else if (code == 3)
    edCycles->setFocus();
  else
    edSteps->setFocus();
}

void THauptForm::AddClicked() {
  if (const int code = ValidateScheduleInput(-1); code != 0) {
    FocusFailure(code);
    return;
  }
  const TEditValues v = EditValues();
  // NextCyc, LastFull and LastDay keep their 0, so the schedule begins with a full backup, a
  // weekly one on its chosen weekday.
  TSchedTask s;
  s.SName = v.Name;
  s.Task = v.Task;
  s.Cycles = v.Cycles;
  s.Steps = v.Steps;
  s.FirstDay = v.FirstDay;
  s.Diff = v.Diff;
  s.Silent = v.Silent;
  FCore.Schedules.append(s);
  // A scheduled task of this name may exist already, so the new entry is checked too before its
  // row is built.
  RefreshActiveTasks();
  RefreshScheduleList(int(FCore.Schedules.size()) - 1);
  SaveSchedules();
}

void THauptForm::ReplaceClicked() {
  const int i = SelectedIndex();
  if (i < 0)
    return;
  if (const int code = ValidateScheduleInput(i); code != 0) {
    FocusFailure(code);
    return;
  }
  if (!Interaction().ConfirmDialog(
          SafeFormat(_("Replace and reset selected backup schedule \"%s\"?"),
                     {FCore.Schedules[i].SName}),
          false))
    return;
  const TEditValues v = EditValues();
  TSchedTask &s = FCore.Schedules[i];
  // The values follow the order of TSchedTask's members. The three zeros are NextCyc, LastFull and
  // LastDay: the schedule starts over with a full backup, even when it has already run today.
  // Active is false only until RefreshActiveTasks sets it.
  s = TSchedTask{v.Name, v.Task, v.Cycles, v.Steps, v.FirstDay, 0, 0, 0, v.Diff, v.Silent, false};
  RefreshActiveTasks();
  RefreshScheduleList(i);
  SaveSchedules();
}

void THauptForm::RemoveClicked() {
  const int i = SelectedIndex();
  if (i < 0 || !Interaction().ConfirmDialog(
                   SafeFormat(_("Remove selected backup schedule \"%s\" from list?"),
                              {FCore.Schedules[i].SName}),
                   false))
    return;
  // Only the entry goes; a shortcut or scheduled task made for it is not touched here. The Active
  // flags move with their entries and need no refresh.
  FCore.Schedules.removeAt(i);
  RefreshScheduleList(i);
  SaveSchedules();
}

void THauptForm::SaveSchedules() {
  // Written at once, as every program of the suite keeps its settings: a
  // shortcut or a scheduled task of a schedule just added finds it.
  QString error;
  // SaveSettings takes top before left, so y is passed first. After a failure the change stays in
  // memory, and the next save writes it again.
  if (!FCore.SaveSettings(error, SavedWindowRect(this).y(), SavedWindowRect(this).x()))
    Interaction().MessageDialog(error, mtError);
}

void THauptForm::ShortcutClicked() {
  if (!HasScheduleName())
    return;
  const QString name = leName->text().trimmed();
  // The link's name loses what follows the last dot: "Daily 1.5" gives "KlSched-Daily 1", while
  // the argument keeps the whole name. A name such as ".x" would leave nothing and is used as it
  // is.
  const QString base =
      QFileInfo(name).completeBaseName().isEmpty() ? name : QFileInfo(name).completeBaseName();
  const QString link = JoinPath(GetDesktopFolder(), u"KlSched-"_s + base + u".lnk"_s);
  if (QFileInfo::exists(ShellLinkFileName(link)) &&
      !Interaction().ConfirmDialog(
          SafeFormat(_("Replace existing desktop shortcut: %s?"), {u"KlSched-"_s + base}), false))
    return;
  // The schedule name is one argument, whatever it holds.
  const QString args =
      JoinShortcutArguments(QStringList{name} + FCore.DefOptions + QStringList{u"/interactive"_s});
  // The "/interactive" in the arguments makes a second start on the same day ask whether to run
  // again. The default options are written out as well; KlPlaner does not recognise them as its
  // own and hands them on to KelBackup.
  const qint32 result = CreateShellLink(link, QCoreApplication::applicationFilePath(), args,
                                        FCore.JobDir, base, false);
  if (result < 0) {
    Interaction().MessageDialog(_("Error creating desktop shortcut!"), mtError);
    return;
  }
  RefreshDesktop();
  Interaction().MessageDialog(SafeFormat(_("Desktop shortcut \"%s\" created."), {base}),
                              mtInformation);
}

void THauptForm::CreateTaskClicked() {
  if (!HasScheduleName())
    return;
  const QString name = leName->text().trimmed();
  if (!HasValidNameChars(name)) {
    Interaction().MessageDialog(
        SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {name, u"* ? < > : \" / \\ |"_s}),
        mtError);
    return;
  }
  (void)FTasks->Execute(-1, paSchedule, FCore.JobDir, name, [this] { return FCore.DefOptions; });
  // The scheduled tasks may have changed, so the marks are read again before the rows are rebuilt.
  // Without a selection the first row is chosen.
  RefreshActiveTasks();
  RefreshScheduleList(qMax(0, SelectedIndex()));
}

// Unlike CreateTaskClicked this needs no name: the field's text is handed over even when it is
// empty.
void THauptForm::ShowTasksClicked() {
  (void)FTasks->Execute(0, paSchedule, FCore.JobDir, leName->text().trimmed(),
                        [this] { return FCore.DefOptions; });
  RefreshActiveTasks();
  RefreshScheduleList(qMax(0, SelectedIndex()));
}

// Saves even when no schedule was changed, because the window's place is stored along with them. A
// failed save shows its error but does not keep the window open.
void THauptForm::closeEvent(QCloseEvent *event) {
  SaveSchedules();
  event->accept();
}

} // namespace kelbrin
