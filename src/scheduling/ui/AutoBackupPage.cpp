/*
 * Edits a list of backup schedules through one set of controls and shows the whole list below
 * them. ShowAutoTask copies a schedule into the controls and StoreAutoTask copies the controls
 * back, so the shown schedule has to be stored before another one is loaded. FIndex names the
 * schedule shown, FMode holds its kind while it is edited, and FShowing marks that the controls
 * are being filled by code, which keeps their signals from writing half-loaded values back. User
 * changes end in Changed, which rebuilds the list and then informs the link. Times are day numbers
 * with the time of day as the fraction, so next starts are worked out by plain addition.
 */
#include "scheduling/ui/AutoBackupPage.h"

#include "controls/CheckBoxes.h"
#include "controls/HelpKey.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/Translation.h"
#include "scheduling/AutoTask.h"
#include "scheduling/Schedule.h"
#include "scheduling/ui/ScheduleDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kelbrin {

namespace {

// Rounds the fraction of the day to whole milliseconds: 45000.25 gives 21600000 ms, which is
// 06:00. The remainder maps a fraction that rounds up to a full 86400000 ms to 00:00, since QTime
// has no valid value for 24:00.
QTime TimeOfDay(double dt) {
  const double frac = dt - std::floor(dt);
  return QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * 86400000.0)) % 86400000);
}

double DayOf(double dt) {
  return std::floor(dt);
}

// The inverse of TimeOfDay for one day: 06:00 gives 0.25. Added to DayOf of a date, it forms a
// full date and time.
double FractionOf(const QTime &t) {
  return t.msecsSinceStartOfDay() / 86400000.0;
}

QString ShortTime(double dt) {
  return TimeOfDay(dt).toString(TimePickerFormat());
}

// Day 0 of the day numbers is 30 December 1899, so 2.25 stands for 1 January 1900, 06:00.
QString DateTimeText(double dt) {
  const QDate date = QDate(1899, 12, 30).addDays(qint64(DayOf(dt)));
  return DateToStr(date) + u' ' + ShortTime(dt);
}

// Text that already fills the width is returned uncut, so a long entry pushes the following
// columns to the right instead of losing characters.
QString PadRight(const QString &text, int width) {
  return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

// The kind's text in the clipboard list.
QString ListScheduleText(const TAutoTask &t) {
  switch (t.BuProcess) {
  case asLogon:
    return _("Always on log-in");
  case asDaily:
    return _("Once per day on log-in");
  case asDailyAt:
    return SafeFormat(_("At %s on %s"), {ShortTime(t.NextTime), WeekdaysToStr(int(t.WeekDay))});
  case asLogoff:
    return SafeFormat(_("On log-out not before %s"), {ShortTime(t.NextTime)});
  case asWeekly:
    return _("On first log-in on ") + WeekdaysToStr(int(t.WeekDay));
  case asWeekDay:
    return _("On first log-out on ") + WeekdaysToStr(int(t.WeekDay));
  case asByRequest:
    return _("By request");
  default:
    return _("Deactivated");
  }
}

// A button of the schedule's group with its hint.
QPushButton *GroupButton(QGroupBox *group, const char *name, const QString &caption,
                         const QString &hint) {
  auto *b = new QPushButton(caption, group);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  return b;
}

} // namespace

// A negative fromIndex starts at 0. To walk through several schedules of the same task, call again
// with the last result plus 1.
int AutoTaskIndexOf(const std::vector<TAutoTask> &schedules, const QString &path, int fromIndex) {
  if (path.isEmpty())
    return -1;
  for (int i = std::max(0, fromIndex); i < int(schedules.size()); ++i)
    if (!schedules[i].TaskName.isEmpty() &&
        schedules[i].TaskPath.compare(path, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Compares absolute paths as text, so neither file has to exist, and letter case counts here,
// unlike in AutoTaskIndexOf. A relative taskFile is resolved against the current directory, while
// relative task paths of the schedules are resolved against taskFolder.
int AutoTaskIndexOfFile(const std::vector<TAutoTask> &schedules, const QString &taskFile,
                        const QString &taskFolder) {
  if (taskFile.isEmpty())
    return -1;
  const QString wanted = QFileInfo(taskFile).absoluteFilePath();
  for (int i = 0; i < int(schedules.size()); ++i) {
    const TAutoTask &t = schedules[i];
    if (t.TaskName.isEmpty() || t.TaskPath.isEmpty())
      continue;
    const QString path = QFileInfo(t.TaskPath).isAbsolute()
                             ? t.TaskPath
                             : QDir(taskFolder).absoluteFilePath(t.TaskPath);
    if (QFileInfo(path).absoluteFilePath() == wanted)
      return i;
  }
  return -1;
}

// The number is the position in the list, not a running count, so unused places leave gaps: tasks
// in places 1 and 3 give "1: A","3: C".
QString ShortcutScheduleEntries(const std::vector<TAutoTask> &schedules) {
  QStringList entries;
  for (int i = 0; i < int(schedules.size()); ++i)
    if (!schedules[i].TaskPath.isEmpty())
      entries.append(u'"' + QString::number(i + 1) + QStringLiteral(": ") + schedules[i].TaskName +
                     u'"');
  return entries.join(u',');
}

bool TimeScheduleForTask(
    TAutoBackupPage &page, const std::vector<TAutoTask> &schedules, const QString &taskFile,
    const QString &taskFolder,
    const std::function<int(const QString &title, const QString &text)> &choose) {
  if (taskFile.isEmpty())
    return false;
  const int n = AutoTaskIndexOfFile(schedules, taskFile, taskFolder);
  // 2 stands for "no schedule yet" and is kept when choose is not called. It makes AddSchedule ask
  // its own question; after an explicit "Add" (0) the user has already answered, so that question
  // is left out.
  int choice = 2;
  if (n >= 0)
    choice = choose(_("Backup task") + QStringLiteral(": ") + QFileInfo(taskFile).fileName(),
                    _("This task has already a time schedule!\r\nAdd new or edit existing time "
                      "schedule?"));
  if (choice < 0 || choice > 2)
    return false;
  if (choice == 1) {
    page.ShowAutoTask(n);
    return true;
  }
  return page.AddSchedule(taskFile, choice == 2);
}

// The name alone decides whether a place is free; a task path left in an unnamed schedule does not
// keep it occupied.
int GetFreeAutoTask(const std::vector<TAutoTask> &schedules) {
  for (int i = 0; i < int(schedules.size()); ++i)
    if (schedules[i].TaskName.isEmpty())
      return i;
  return -1;
}

// Defined outside the class, which gives its virtual table a home in this source file.
TAutoBackupLink::~TAutoBackupLink() = default;

// Keeps a reference to the caller's list, which must therefore outlive the page. The controls have
// to exist before ConnectControls and ShowAutoTask use them. FShowing is set before the first
// load, and ShowAutoTask clears it when it is done.
TAutoBackupPage::TAutoBackupPage(std::vector<TAutoTask> &schedules, QWidget *parent)
    : QWidget(parent), FSchedules(schedules) {
  SetHelpTopic(this, QStringLiteral("kl-auto.html"));
  setObjectName(QStringLiteral("tsAutoBackup"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(BuildScheduleButtons());
  top->addStretch();
  // The main window's setting "Keep running in background": the window
  // takes this box as one more view of it (by its name).
  FSysTray = new QCheckBox(_("Keep running in background"), this);
  FSysTray->setObjectName(QStringLiteral("cbSysTray"));
  top->addWidget(FSysTray);
  layout->addLayout(top);
  BuildScheduleGroup();
  layout->addWidget(FGroup);
  BuildList(layout);
  ConnectControls();
  FShowing = true;
  ShowAutoTask(0);
  UpdateSchedules(0);
}

double TAutoBackupPage::Now() const {
  return NowDateTime();
}

// The buttons "1" to "16", one per schedule.
QWidget *TAutoBackupPage::BuildScheduleButtons() {
  auto *buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("pnButtons"));
  auto *buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(2);
  FButtons = new QButtonGroup(this);
  // The button's id is the schedule's index, and ShowAutoTask and UpdateSchedules look buttons up
  // by it without a null check. The list must therefore hold no more than AutoTaskCount schedules.
  for (int i = 0; i < AutoTaskCount; ++i) {
    auto *b = new QToolButton(buttons);
    b->setObjectName(QStringLiteral("AutoTaskBtn%1").arg(i));
    b->setText(QString::number(i + 1));
    b->setCheckable(true);
    b->setMinimumWidth(26);
    FButtons->addButton(b, i);
    buttonsLayout->addWidget(b);
  }
  return buttons;
}

// The group of the schedule shown: its task and buttons, when it runs, its
// alternating schedule, how it runs and its last run.
void TAutoBackupPage::BuildScheduleGroup() {
  FGroup = new QGroupBox(this);
  FGroup->setObjectName(QStringLiteral("gbAutoStart"));
  auto *grid = new QGridLayout(FGroup);
  AddTaskRow(grid);
  AddWhenRows(grid);
  AddRunRows(grid);
}

void TAutoBackupPage::AddTaskRow(QGridLayout *grid) {
  // No signal of the name box is connected: typed text reaches the schedule with the next
  // StoreAutoTask, for example when another schedule's button is pressed.
  FName = new QLineEdit(FGroup);
  FName->setObjectName(QStringLiteral("AutoTaskName"));
  FName->setPlaceholderText(_("Name of automatic backup"));
  FLoad = GroupButton(FGroup, "bbLoadAutoTask", _("Select"), _("Select backup task"));
  FRemove = GroupButton(FGroup, "bbRemTask", _("Delete"), _("Delete backup schedule"));
  FEdit = GroupButton(FGroup, "bbEditTask", _("Edit"), _("Edit backup task"));
  FRun = GroupButton(FGroup, "btbRunAuto", _("Run"), _("Run unscheduled backup"));
  auto *nameRow = new QHBoxLayout;
  nameRow->addWidget(FName, 1);
  for (QPushButton *b : {FLoad, FRemove, FEdit, FRun})
    nameRow->addWidget(b);
  grid->addLayout(nameRow, 0, 0, 1, 4);
}

void TAutoBackupPage::AddWhenRows(QGridLayout *grid) {
  FKind = new QComboBox(FGroup);
  FKind->setObjectName(QStringLiteral("cbAutoStart"));
  FKind->setToolTip(_("Time schedule for backup"));
  // The entries are added in the order of the enum, because the row number is cast to TAutoStart
  // and back. A new kind has to keep the values contiguous and start at 0, or the box would show
  // and set the wrong kind.
  for (int k = asNone; k <= asByRequest; ++k)
    FKind->addItem(AutoStartText(TAutoStart(k)));
  FTimeLabel = new QLabel(_("at"), FGroup);
  FTimeLabel->setObjectName(QStringLiteral("laAutoTime"));
  FTime = new QTimeEdit(FGroup);
  FTime->setObjectName(QStringLiteral("dtpAutoTime"));
  FTime->setDisplayFormat(TimePickerFormat());
  FTime->setToolTip(_("Time of day"));
  FDays = new TCheckComboBox(FGroup);
  FDays->setObjectName(QStringLiteral("ccWeekdays"));
  FDays->SetHintPrefix(_("Selected days: "));
  // Qt counts the days from 1 for Monday, so the entries run from Monday to Sunday, matching the
  // day mask whose bit 0 is Monday.
  for (int d = 1; d <= 7; ++d)
    FDays->AddChecked(QLocale().dayName(d, QLocale::LongFormat) + u'|' +
                          QLocale().dayName(d, QLocale::ShortFormat),
                      false);
  FDaysLabel = new QLabel(_("on these days of the week"), FGroup);
  FDaysLabel->setObjectName(QStringLiteral("laWeekdays"));
  auto *when = new QHBoxLayout;
  when->addWidget(FKind);
  when->addWidget(FTimeLabel);
  when->addWidget(FTime);
  when->addWidget(FDays);
  when->addWidget(FDaysLabel);
  when->addStretch();
  grid->addLayout(when, 1, 0, 1, 4);
  FRunIfMissed = new QCheckBox(_("Run at the next log-in if a scheduled start was missed"), FGroup);
  FRunIfMissed->setObjectName(QStringLiteral("cbRunIfMissed"));
  grid->addWidget(FRunIfMissed, 2, 0, 1, 4);
}

void TAutoBackupPage::AddRunRows(QGridLayout *grid) {
  auto *info = new QGroupBox(_("Alternating schedule"), FGroup);
  info->setObjectName(QStringLiteral("gbSchedInfo"));
  auto *infoLayout = new QHBoxLayout(info);
  FSchedInfo = new QLabel(_("No schedule"), info);
  FSchedInfo->setObjectName(QStringLiteral("laSchedInfo"));
  FAltSched = new QPushButton(_("Settings"), info);
  FAltSched->setObjectName(QStringLiteral("bbAltSched"));
  infoLayout->addWidget(FSchedInfo, 1);
  infoLayout->addWidget(FAltSched, 0, Qt::AlignTop);
  grid->addWidget(info, 3, 0, 1, 2);

  auto *run = new QFormLayout;
  FAutoEnd = new QComboBox(FGroup);
  FAutoEnd->setObjectName(QStringLiteral("AutoEndCbx"));
  // The row number is what StoreAutoTask writes into AutoEnd, so the order of these texts is part
  // of the stored data and must not change.
  for (const char *t : {"Wait for prompt", "Close automatically", "Not visible",
                        "Wait only on errors", "Not visible except on errors"})
    FAutoEnd->addItem(_(t));
  FPriority = new QComboBox(FGroup);
  FPriority->setObjectName(QStringLiteral("PriorityCB"));
  FPriority->setToolTip(_("Process priority for automatic backup"));
  // These rows are not in the order of the stored priority values; the two tables in ShowAutoTask
  // and StoreAutoTask translate between them and have to be changed together with this list.
  for (const char *t : {"Normal", "Very low", "Low", "High"})
    FPriority->addItem(_(t));
  run->addRow(_("Status window"), FAutoEnd);
  run->addRow(_("Priority"), FPriority);
  grid->addLayout(run, 3, 2, 1, 2);

  FLastRun = new QLabel(FGroup);
  FLastRun->setObjectName(QStringLiteral("LastAutoBuTime"));
  FLastStatus = new QLabel(FGroup);
  FLastStatus->setObjectName(QStringLiteral("LastBackupStatus"));
  FLastStatus->setStyleSheet(QStringLiteral("color: #d00000"));
  FShowLog = GroupButton(FGroup, "bbShowLog", _("Show log"), _("Show log file"));
  auto *last = new QHBoxLayout;
  last->addWidget(new QLabel(_("Last backed up:"), FGroup));
  last->addWidget(FLastRun);
  last->addWidget(FLastStatus, 1);
  last->addWidget(FShowLog);
  grid->addLayout(last, 4, 0, 1, 4);
}

// "Schedule for coming backups" with its copy button, and the list.
void TAutoBackupPage::BuildList(QVBoxLayout *layout) {
  auto *listHead = new QHBoxLayout;
  auto *heading = new QLabel(_("Schedule for coming backups"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  listHead->addWidget(heading, 1);
  FCopy = new QPushButton(_("Copy"), this);
  FCopy->setObjectName(QStringLiteral("bbSchedList"));
  FCopy->setToolTip(_("Copy list of schedules to clipboard"));
  listHead->addWidget(FCopy);
  layout->addLayout(listHead);
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("lvSchedules"));
  FList->setColumnCount(2);
  FList->setHeaderHidden(true);
  FList->setRootIsDecorated(false);
  FList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(FList, 1);
}

// Signals that only the user can trigger (activated, clicked) store at once. Signals that also
// fire when code sets a value need the FShowing check, otherwise loading a schedule would report a
// change. The link is looked up at the time of the click, so it may be set after this has run.
void TAutoBackupPage::ConnectControls() {
  connect(FButtons, &QButtonGroup::idClicked, this, [this](int i) {
    // Stores first, because ShowAutoTask overwrites the controls and moves FIndex; in the other
    // order the edits of the schedule being left would be lost.
    StoreAutoTask(FIndex);
    ShowAutoTask(i);
    UpdateSchedules(i);
  });
  connect(FList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
    // The low seven bits hold the schedule's number from 1, the higher bits are flags set in
    // UpdateSchedules. Schedule 3, active and with an error, is 3 + 128 + 256 = 387, and 387 & 127
    // gives 3, index 2. The line shown for an empty list carries no number and yields -1.
    const int i = (item->data(0, Qt::UserRole).toInt() & 127) - 1;
    if (i >= 0 && i != FIndex) {
      // The list is not rebuilt here, since that would delete the item just clicked while a double
      // click may still follow.
      StoreAutoTask(FIndex);
      ShowAutoTask(i);
    }
  });
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
    const int i = (item->data(0, Qt::UserRole).toInt() & 127) - 1;
    if (FLink && i >= 0 && QFileInfo::exists(FSchedules[i].TaskPath))
      FLink->SelectTaskFile(FSchedules[i].TaskPath);
  });
  connect(FKind, &QComboBox::activated, this,
          [this](int k) { ChangeAutoStart(TAutoStart(k), false); });
  const auto storeAndTell = [this] {
    StoreAutoTask(FIndex);
    Changed();
  };
  // StoreAutoTask already returns while FShowing is set, but Changed does not, so the check has to
  // cover both.
  const auto storeAndTellUnlessShowing = [this] {
    if (!FShowing) {
      StoreAutoTask(FIndex);
      Changed();
    }
  };
  connect(FTime, &QTimeEdit::timeChanged, this, storeAndTellUnlessShowing);
  connect(FDays, &TCheckComboBox::closeUp, this, storeAndTellUnlessShowing);
  for (QComboBox *b : {FAutoEnd, FPriority})
    connect(b, &QComboBox::activated, this, storeAndTell);
  connect(FRunIfMissed, &QCheckBox::clicked, this, storeAndTell);
  connect(FLoad, &QPushButton::clicked, this, &TAutoBackupPage::LoadTask);
  connect(FRemove, &QPushButton::clicked, this, &TAutoBackupPage::RemoveTask);
  connect(FAltSched, &QPushButton::clicked, this, &TAutoBackupPage::AltSchedule);
  connect(FEdit, &QPushButton::clicked, this, [this] {
    if (FLink && FIndex >= 0)
      FLink->EditTaskFile(FSchedules[FIndex].TaskPath);
  });
  connect(FShowLog, &QPushButton::clicked, this, [this] {
    if (FLink && FIndex >= 0)
      FLink->ShowTaskLog(FSchedules[FIndex].TaskPath);
  });
  connect(FRun, &QPushButton::clicked, this, [this] {
    if (FLink && FIndex >= 0 && ConfirmDialog(_("Run unscheduled backup")))
      FLink->RunScheduleNow(FIndex + 1);
  });
  connect(FCopy, &QPushButton::clicked, this, [this] {
    QApplication::clipboard()->setText(ScheduleListText());
    (void)InfoDialogAt(FCopy->mapToGlobal(QPoint(0, FCopy->height())),
                       _("The list of schedules was copied to the clipboard."));
  });
}

// To be called after the schedule has been written: the list is rebuilt from the stored schedules,
// not from the controls.
void TAutoBackupPage::Changed() {
  UpdateSchedules(FIndex);
  if (FLink)
    FLink->SchedulesChanged();
}

// The check box is the page's only store for this setting, and setting it from code does not send
// its clicked signal.
void TAutoBackupPage::SetKeepRunning(bool on) {
  FSysTray->setChecked(on);
}

bool TAutoBackupPage::KeepRunning() const {
  return FSysTray->isChecked();
}

// Shows just the fields the kind uses. ChangeAutoStart reads the visibility of FRunIfMissed
// afterwards to choose its default, so hiding or showing it here also affects data.
void TAutoBackupPage::UpdateTimeAndDays(TAutoStart mode) {
  const bool time = mode == asDailyAt || mode == asLogoff;
  FTime->setVisible(time);
  FTimeLabel->setVisible(time);
  FTimeLabel->setText(mode == asLogoff ? _("not before") : _("at"));
  const bool days =
      mode == asDailyAt || mode == asWeekly || mode == asWeekDay || mode == asByRequest;
  FDays->setVisible(days);
  FDaysLabel->setVisible(days);
  FRunIfMissed->setVisible(days && mode != asByRequest);
}

// Discards whatever the controls held, so callers store first if the edits matter. It also writes
// to the schedule: one without a name is set to asNone. FShowing is false on return, even if it
// was set before the call.
void TAutoBackupPage::ShowAutoTask(int index) {
  if (index < 0 || index >= int(FSchedules.size()))
    return;
  FShowing = true;
  FIndex = index;
  FButtons->button(index)->setChecked(true);
  TAutoTask &t = FSchedules[index];
  FGroup->setTitle(GetOrdinalText(index + 1) + _("Backup schedule"));
  FName->setText(t.TaskName);
  FName->setToolTip(t.TaskPath);
  if (t.TaskName.isEmpty())
    t.BuProcess = asNone;
  const bool used = !t.TaskName.isEmpty();
  // Evaluated on each load, which is why a link set later enables these buttons only with the next
  // schedule shown.
  FEdit->setEnabled(used && FLink);
  FShowLog->setEnabled(used && FLink);
  FRun->setEnabled(used && FLink);
  FRemove->setEnabled(used);
  FKind->setEnabled(used);
  FAltSched->setEnabled(used);
  FLastRun->setText(t.LastTime > 0 ? DateTimeText(t.LastTime) : _("Not yet run"));
  FLastStatus->setText(t.ErrStatus != 0 ? GetExitCodeText(t.ErrStatus) : QString());
  FMode = t.BuProcess;
  FKind->setCurrentIndex(int(t.BuProcess));
  FTime->setTime(TimeOfDay(t.NextTime));
  FDays->SetSelected(t.WeekDay & 0x7f);
  FRunIfMissed->setChecked(t.RunIfMissed);
  UpdateTimeAndDays(t.BuProcess);
  FSchedInfo->setText(GetScheduleInfo(t));
  // Stored values 1 to 4 map to the rows: 1 to "Very low", 2 to "Low", 3 to "Normal" and 4 to
  // "High". A value outside that range is shown as "Normal".
  static const int priorities[] = {0, 1, 2, 0, 3};
  FPriority->setCurrentIndex(t.ThPr >= 1 && t.ThPr <= 4 ? priorities[t.ThPr] : 0);
  const int end = int(t.AutoEnd);
  // Values the box has no row for fall back to row 1, "Close automatically".
  FAutoEnd->setCurrentIndex(end == 0 || (end >= 2 && end <= 4) ? end : 1);
  FShowing = false;
}

// Writes the controls into the schedule and works out its next start from the present time. Does
// nothing for an index out of range or while the controls are being filled, so the call with
// FIndex at -1 is harmless. The controls must belong to the schedule at index.
void TAutoBackupPage::StoreAutoTask(int index) {
  if (index < 0 || index >= int(FSchedules.size()) || FShowing)
    return;
  TAutoTask &t = FSchedules[index];
  const quint32 days = FDays->Selected() & 0x7f;
  // Has to be worked out before the kind and days are overwritten below, as it compares the old
  // values with the controls.
  const bool changed = t.BuProcess != FMode || (t.WeekDay & 0x7f) != days;
  t.TaskName = FName->text();
  t.BuProcess = FMode;
  const double now = Now();
  switch (FMode) {
  case asWeekly:
  case asWeekDay:
    t.WeekDay = days;
    t.RunIfMissed = FRunIfMissed->isChecked();
    // The day is recalculated only when the kind or the days changed; otherwise merely switching
    // between schedules would move a start that is already due.
    if (changed)
      t.NextTime = NextScheduledDay(now, days, FMode == asWeekDay);
    break;
  case asDailyAt: {
    t.WeekDay = days;
    t.RunIfMissed = FRunIfMissed->isChecked();
    // Takes today at the chosen time, or tomorrow if that has passed: at 100.5 (noon) a time of
    // 06:00 gives 100.25, which is not later than now, so it becomes 101.25. NextScheduledDay then
    // applies the chosen days.
    double next = DayOf(now) + FractionOf(FTime->time());
    if (next <= now)
      next += 1;
    t.NextTime = NextScheduledDay(next, days, true);
    break;
  }
  case asByRequest:
    t.WeekDay = days;
    t.RunIfMissed = false;
    break;
  // Kinds without week days leave the stored WeekDay as it was and take the next occurrence of the
  // time.
  default: {
    t.RunIfMissed = false;
    double next = DayOf(now) + FractionOf(FTime->time());
    if (next <= now)
      next += 1;
    t.NextTime = next;
    break;
  }
  }
  const int end = FAutoEnd->currentIndex();
  t.AutoEnd = TInteraction(end == 0 || (end >= 2 && end <= 4) ? end : 1);
  // The reverse of the table in ShowAutoTask: row 0, "Normal", is stored as 3. A box without a
  // selection (-1) is bounded to row 0.
  static const int priorities[] = {3, 1, 2, 4};
  t.ThPr = priorities[qBound(0, FPriority->currentIndex(), 3)];
}

// Switches the shown schedule to a kind and fills in that kind's defaults. Without force, choosing
// the present kind again does nothing, so its settings are kept, and leaving any kind but asNone
// needs the user's consent. With force the defaults are applied without a question.
void TAutoBackupPage::ChangeAutoStart(TAutoStart mode, bool force) {
  if (FIndex < 0 || FShowing)
    return;
  const TAutoTask &t = FSchedules[FIndex];
  if (!force && mode != FMode) {
    if (FMode != asNone) {
      const QString question = mode == asNone
                                   ? _("Do you really want to disable this automatic backup (%s)?")
                                   : _("Do you really want to change this automatic backup (%s)?");
      if (!ConfirmDialog(SafeFormat(question, {t.TaskName}), mbNo)) {
        // The box already shows the new choice when the question appears; loading the schedule
        // again puts it back to the stored kind.
        ShowAutoTask(FIndex);
        return;
      }
    }
    force = true;
  }
  if (!force)
    return;
  FShowing = true;
  FMode = mode;
  FKind->setCurrentIndex(int(mode));
  if (mode == asDailyAt) {
    const QTime now = TimeOfDay(Now());
    // Seconds are dropped, so the preset is not later than now: at 14:30:20 it is 14:30:00, and
    // StoreAutoTask puts the first start on the next day or later, not right away.
    FTime->setTime(QTime(now.hour(), now.minute()));
  } else if (mode == asLogoff)
    FTime->setTime(QTime(8, 0));
  // All seven days for starts at a time and on request, Monday alone for the other kinds.
  FDays->SetSelected(mode == asDailyAt || mode == asByRequest ? 0x7f : 0x01);
  UpdateTimeAndDays(mode);
  // Switched on wherever the option is offered. isVisibleTo ignores whether the page itself is on
  // the screen; isVisible would give false on a hidden page.
  FRunIfMissed->setChecked(FRunIfMissed->isVisibleTo(this));
  FAutoEnd->setCurrentIndex(mode == asDailyAt || mode == asLogoff || mode == asWeekDay ? 1 : 0);
  // Must be cleared before the store, which returns without effect while it is set.
  FShowing = false;
  StoreAutoTask(FIndex);
  if (mode == asDailyAt || mode == asLogoff)
    FTime->setFocus();
  if (mode == asDailyAt || mode == asLogoff || mode == asWeekDay)
    FSysTray->setChecked(true);
  Changed();
}

// Rebuilds the list with two lines for each schedule that has a task file: number and name, then
// the next start. A selIndex without a task file selects nothing.
void TAutoBackupPage::UpdateSchedules(int selIndex) {
  FList->clear();
  const double now = Now();
  QTreeWidgetItem *selected = nullptr;
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    const TAutoTask &t = FSchedules[i];
    FButtons->button(i)->setToolTip(t.TaskName);
    if (t.TaskPath.isEmpty())
      continue;
    auto *first = new QTreeWidgetItem(
        FList, {GetOrdinalText(i + 1), _("Backup task") + QStringLiteral(": ") + t.TaskName});
    first->setData(0, Qt::UserRole, i + 1);
    QFont bold = first->font(0);
    bold.setBold(true);
    first->setFont(0, bold);
    first->setFont(1, bold);
    const QString alt = GetAltSchedDesc(t);
    const QString second =
        GetScheduleDesc(t, now) +
        (IsActive(t) && !alt.isEmpty() ? QStringLiteral(" (") + alt + u')' : QString());
    auto *next = new QTreeWidgetItem(FList, {QString(), second});
    // Packs number and state into one value: the number from 1 in the low bits, 128 for active,
    // 256 for an error. The number must stay below 128 for the click handlers to read it back.
    next->setData(0, Qt::UserRole, i + 1 + (IsActive(t) ? 128 : 0) + (t.ErrStatus > 0 ? 256 : 0));
    next->setForeground(1, IsActive(t) ? QColor(0, 140, 0) : QColor(200, 0, 0));
    if (t.ErrStatus > 0)
      next->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
    if (i == selIndex)
      selected = first;
  }
  if (FList->topLevelItemCount() == 0)
    new QTreeWidgetItem(FList, {_("No automatic backups configured")});
  if (selected)
    FList->setCurrentItem(selected);
}

bool TAutoBackupPage::AddSchedule(const QString &taskPath, bool ask) {
  if (taskPath.isEmpty())
    return false;
  if (ask && !ConfirmDialog(_("Add new schedule for this backup?")))
    return false;
  const int free = GetFreeAutoTask(FSchedules);
  if (free < 0) {
    ErrorDialog(_("The maximum number of 16 backup schedules is exceeded!"));
    return false;
  }
  // Only path and name are replaced; the other fields of the free place stay. The same task file
  // may occupy several places, as no check for duplicates is made here.
  TAutoTask &t = FSchedules[free];
  t.TaskPath = taskPath;
  // Cuts only the last suffix: "docs.v2.buj" becomes "docs.v2".
  t.TaskName = QFileInfo(taskPath).completeBaseName();
  FIndex = -1;
  ShowAutoTask(free);
  UpdateSchedules(free);
  Changed();
  return true;
}

// Replaces the whole schedule without asking. An empty taskPath also gives false. The weekly kinds
// ignore the time and reckon from now; a missed start is made up only for the kinds with a time
// and days or a first log-in or log-out.
bool TAutoBackupPage::SetAutoTask(int index, const QString &taskPath, TAutoStart mode, double time,
                                  quint32 days, bool resume) {
  if (index < 0 || index >= int(FSchedules.size()) || taskPath.isEmpty())
    return false;
  // Saves the edits of the schedule on show before the page moves on. It has to come before the
  // new values are written: if index is the shown schedule, a later store would put the old
  // controls over them.
  StoreAutoTask(FIndex);
  TAutoTask &t = FSchedules[index];
  t = TAutoTask();
  t.TaskPath = taskPath;
  t.TaskName = QFileInfo(taskPath).completeBaseName();
  t.BuProcess = mode;
  t.WeekDay = days & 0x7f;
  const double now = Now();
  // With now at 100.5, a time of 0.75 stays on the same day at 100.75, while 0.25 moves on to
  // 101.25.
  double next = DayOf(now) + time;
  if (next <= now)
    next += 1;
  switch (mode) {
  case asWeekly:
  case asWeekDay:
    t.RunIfMissed = resume;
    t.NextTime = NextScheduledDay(now, t.WeekDay, mode == asWeekDay);
    break;
  case asDailyAt:
    t.RunIfMissed = resume;
    t.NextTime = NextScheduledDay(next, t.WeekDay, true);
    break;
  default:
    t.RunIfMissed = false;
    t.NextTime = next;
    break;
  }
  // Starts at a time of day and at log-off close their status by themselves.
  t.AutoEnd = mode == asDailyAt || mode == asLogoff || mode == asWeekDay ? iaDelay : iaPrompt;
  FIndex = -1;
  ShowAutoTask(index);
  UpdateSchedules(index);
  Changed();
  return true;
}

// Puts another task file into the shown schedule and keeps its kind, times and cycle. A place that
// already has a name asks first; closing the file dialog changes nothing.
void TAutoBackupPage::LoadTask() {
  if (FIndex < 0)
    return;
  TAutoTask &t = FSchedules[FIndex];
  if (!t.TaskName.isEmpty() &&
      !ConfirmDialog(SafeFormat(_("Replace automatic task no. %u?"), {FIndex + 1}), mbNo))
    return;
  // Turns the translated "name|pattern" text into Qt's filter form, giving "Backup tasks
  // (*.buj);;all (*)" in English. A translation has to keep the bar.
  const QString file =
      QFileDialog::getOpenFileName(this, _("Select backup task"), TaskFolder,
                                   SafeFormat(_("Backup tasks|*.%s"), {QStringLiteral("buj")})
                                           .replace(u'|', QStringLiteral(" (")) +
                                       QStringLiteral(");;") + _("all") + QStringLiteral(" (*)"));
  if (file.isEmpty())
    return;
  t.TaskPath = file;
  t.TaskName = QFileInfo(file).completeBaseName();
  ShowAutoTask(FIndex);
  Changed();
}

void TAutoBackupPage::RemoveTask() {
  if (FIndex < 0)
    return;
  TAutoTask &t = FSchedules[FIndex];
  if (ConfirmDialog(
          SafeFormat(_("Do you really want to remove this automatic backup (%s)?"), {t.TaskName}),
          mbNo)) {
    t.TaskPath.clear();
    t.TaskName.clear();
    ResetAutoTask(t);
    FMode = asNone;
    // Reloads the emptied schedule into the controls. Without this the name box would still hold
    // the old name, and the next StoreAutoTask would write it back and mark the place as used.
    ShowAutoTask(FIndex);
  }
  Changed();
}

void TAutoBackupPage::AltSchedule() {
  if (FIndex < 0)
    return;
  // Brings pending edits into the schedule first, so that the description made after the dialog
  // rests on the current kind and time.
  StoreAutoTask(FIndex);
  TAutoTask &t = FSchedules[FIndex];
  if (ShowScheduleDialog(t.SchedProps, DayOf(Now()), this)) {
    // The dialog is given only the cycle, so this text is refreshed and the other controls are
    // left alone.
    FSchedInfo->setText(GetScheduleInfo(t));
    Changed();
  }
}

QString TAutoBackupPage::GetSchedulesAsText() const {
  QStringList parts;
  const double now = Now();
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    const TAutoTask &t = FSchedules[i];
    if (t.TaskPath.isEmpty())
      continue;
    // The ordinal is trimmed so that the colon follows it directly. "Next backup: " is put only
    // before active schedules; for others the description stands alone.
    parts << GetOrdinalText(i + 1).trimmed() + QStringLiteral(": ") + _("Backup task") +
                 QStringLiteral(": ") + t.TaskName + QStringLiteral("\r\n     - ") +
                 (IsActive(t) ? _("Next backup: ") : QString()) + GetScheduleDesc(t, now);
  }
  return parts.isEmpty() ? _("No automatic backups configured")
                         : parts.join(QStringLiteral("\r\n"));
}

// Lays the schedules out in columns of fixed width for plain text: 5 characters for the number, 25
// for the name, then the schedule. An active schedule with an alternating cycle pads its text to
// 35, so the cycle starts after 65 characters unless an entry is too long.
QString TAutoBackupPage::ScheduleListText() const {
  const QString title = GetTitleWithVersion(3) + QStringLiteral(" - ") + _("Automatic backups");
  QStringList lines{title, QString(title.size(), u'='),
                    QStringLiteral("     ") + PadRight(_("Backup task"), 25) + _("Schedule")};
  QStringList rows;
  int longest = 0;
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    const TAutoTask &t = FSchedules[i];
    if (t.TaskPath.isEmpty())
      continue;
    QString row = PadRight(QStringLiteral("%1:").arg(i + 1, 2), 5) + PadRight(t.TaskName, 25);
    const QString alt = GetAltSchedDesc(t);
    row += IsActive(t) && !alt.isEmpty() ? PadRight(ListScheduleText(t), 35) + alt
                                         : ListScheduleText(t);
    longest = std::max(longest, int(row.size()));
    rows << row;
  }
  // The rows are collected first because the rule above them has to be as long as the longest one,
  // and at least as long as the column headings in lines[2].
  lines << QString(std::max(longest, int(lines[2].size())), u'-') << rows;
  return lines.join(QStringLiteral("\r\n"));
}

} // namespace kelbrin
