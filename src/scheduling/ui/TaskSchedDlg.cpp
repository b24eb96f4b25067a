/*
 * Runs a wizard that creates or edits one action and one trigger of a scheduled task, and
 * registers the result. InitTaskScheduler has to come first; Execute then sets up the pages and
 * Run finds the task to edit or prepares a new one in FTask. FillPages moves FTask into the
 * controls, and on Done FinishDefinition moves the controls back into FTask, which Run registers
 * once the dialog has been accepted. FTrigger is the trigger being edited, -1 for a new one, and
 * FWrittenTrigger is where it ended up. The methods near the end work on the scheduler directly
 * without showing the wizard.
 */
#include "scheduling/ui/TaskSchedDlg.h"

#include "editor/ui/DesktopIconDlg.h"

#include "controls/CheckBoxes.h"
#include "controls/EditFileListDlg.h"
#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "controls/InpText.h"
#include "controls/MemoDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/SelSchedTaskDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The pages store the position of an item, not its text, so the order of the items is part of the
// data: reordering a list changes the meaning of stored values.
QComboBox *Combo(QWidget *parent, const char *name, std::initializer_list<const char *> items) {
  auto *box = Named(new QComboBox(parent), name);
  for (const char *item : items)
    box->addItem(_(item));
  return box;
}

QSpinBox *Spin(QWidget *parent, const char *name, int min, int max, int value) {
  auto *s = Named(new QSpinBox(parent), name);
  // The range comes first: a new spin box goes from 0 to 99 and would cut a larger value.
  s->setRange(min, max);
  s->setValue(value);
  return s;
}

// The items of a comma text, quotes kept ("a b.buj",c.buj).
QStringList SplitQuotedString(const QString &text, QChar delim) {
  QStringList items;
  QString item;
  bool quoted = false;
  for (const QChar c : text) {
    // A quote is kept in the item and switches the splitting off until the next one. So
    // "a,b.buj",c.buj gives two items, "a,b.buj" with its quotes and c.buj.
    if (c == u'"')
      quoted = !quoted;
    if (c == delim && !quoted) {
      items << item;
      item.clear();
    } else
      item += c;
  }
  // The last item has no delimiter after it. Empty text gives an empty list, while a trailing
  // delimiter gives an empty last item: a, becomes a and an empty text.
  if (!item.isEmpty() || !items.isEmpty())
    items << item;
  return items;
}

QString Quoted(const QString &text) {
  return u'"' + text + u'"';
}

// A check box with a number and its unit (hours, minutes, seconds), the
// number and the unit on only while the box is ticked.
QHBoxLayout *UnitRow(QWidget *p, const char *check, const char *caption, const char *value,
                     const char *unit, QCheckBox *&box, QSpinBox *&spin, QComboBox *&units) {
  box = Named(new QCheckBox(_(caption), p), check);
  spin = Spin(p, value, 1, 599, 30);
  units = Combo(p, unit, {"hour(s)", "minute(s)", "seconds(s)"});
  auto *row = new QHBoxLayout;
  row->addWidget(box);
  row->addWidget(spin);
  row->addWidget(units);
  row->addStretch();
  QObject::connect(box, &QCheckBox::toggled, spin, &QWidget::setEnabled);
  QObject::connect(box, &QCheckBox::toggled, units, &QWidget::setEnabled);
  // activated is sent when the user picks a unit, not on setCurrentIndex, so ShowSchedulePage can
  // set the unit without its value being replaced by the default here.
  QObject::connect(units, &QComboBox::activated, spin, [spin, units](int i) {
    static const int maxima[] = {24, 719, 599}, values[] = {1, 1, 30}, steps[] = {1, 10, 10};
    // The maximum has to go before the value: on changing from hours (maximum 24) to seconds, the
    // default 30 would otherwise be cut to 24.
    spin->setMaximum(maxima[i]);
    spin->setValue(values[i]);
    spin->setSingleStep(steps[i]);
    spin->setToolTip(_("Number of ") + units->currentText());
  });
  return row;
}

} // namespace

QString GetTaskSchedulerError(quint32 code) {
  if (code == SchedServiceNotRunning)
    return _("Scheduled tasks need the user's service manager (systemd), which is not running in "
             "this session.");
  return SafeFormat(_("Error on connecting to the system's scheduler:\r\n%s"),
                    {GetSystemErrorText(int(code))});
}

// An empty text means that the scheduler is connected. A missing connection without an error code
// is reported as the service not running, so there is a reason to show in that case too.
QString SchedulerUnavailableText(const TTaskScheduler &scheduler) {
  if (scheduler.Connected())
    return QString();
  const quint32 code = scheduler.ErrorCode();
  return GetTaskSchedulerError(code ? code : SchedServiceNotRunning);
}

// Builds the widgets once; nothing here depends on the action or the task, which are known only
// when Execute is called. Execute and FillPages set the texts, the visible page and the values for
// each run.
TTaskScheduleDialog::TTaskScheduleDialog(QWidget *parent) : TKlDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-sched.html#tasks"));
  setObjectName(QStringLiteral("TaskScheduleDialog"));
  ProgramFile = GetProgramFileName();
  FQuery = DefaultWakeQuery();
  auto *layout = new QVBoxLayout(this);

  auto *top = Named(new QWidget(this), "pnlTop");
  auto *topLayout = new QFormLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  FJobName = Named(new QLineEdit(top), "edJobName");
  FJobName->setReadOnly(true);
  // The name is for display, so the Tab key passes over it.
  FJobName->setFocusPolicy(Qt::NoFocus);
  topLayout->addRow(_("Name of scheduled task:"), FJobName);
  layout->addWidget(top);

  FMain = Named(new QStackedWidget(this), "pcMain");
  FProgramTab = Named(new QWidget(FMain), "tsProgram");
  FScheduleTab = Named(new QWidget(FMain), "tsSchedule");
  BuildProgramPage(FProgramTab);
  BuildSchedulePages(FScheduleTab);
  FMain->addWidget(FProgramTab);
  FMain->addWidget(FScheduleTab);
  layout->addWidget(FMain, 1);

  auto *bottom = Named(new QWidget(this), "pnlBottom");
  auto *bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  FBack = Named(new QPushButton(_("Back"), bottom), "btnBack");
  FNext = Named(new QPushButton(_("Next"), bottom), "btnNext");
  FCancel = Named(new QPushButton(_("Cancel"), bottom), "btnCancel");
  FNext->setDefault(true);
  bottomLayout->addStretch();
  bottomLayout->addWidget(FBack);
  bottomLayout->addWidget(FNext);
  bottomLayout->addWidget(FCancel);
  layout->addWidget(bottom);
  connect(FNext, &QPushButton::clicked, this, &TTaskScheduleDialog::NextClicked);
  connect(FBack, &QPushButton::clicked, this, &TTaskScheduleDialog::BackClicked);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the pointer without taking ownership, so the scheduler has to outlive the use of the
// dialog. The connect result serves the message Execute shows if the scheduler is not available.
void TTaskScheduleDialog::InitTaskScheduler(TTaskScheduler *scheduler, quint32 connectResult) {
  FScheduler = scheduler;
  FConnectResult = connectResult;
}

void TTaskScheduleDialog::BuildProgramPage(QWidget *page) {
  auto *grid = new QGridLayout(page);
  FTasksLabel = new QLabel(page);
  FTasks = Named(new QLineEdit(page), "edTasks");
  FTasks->setReadOnly(true);
  FEditTaskList = Named(new QPushButton(_("Edit ..."), page), "btnEditTaskList");
  grid->addWidget(FTasksLabel, 0, 0, 1, 3);
  grid->addWidget(FTasks, 1, 0, 1, 2);
  grid->addWidget(FEditTaskList, 1, 2);
  grid->addWidget(BuildOptionsGroup(page), 2, 0);
  grid->addWidget(BuildEndGroup(page), 2, 1, 1, 2);
  grid->addLayout(BuildParameterRows(page), 3, 0, 1, 3);
  grid->setRowStretch(4, 1);

  // Connected after the groups have been built, because OptionsChanged reads the controls of both
  // groups and the parameter line; a signal sent during construction would meet unset pointers.
  for (QCheckBox *b : {FHide, FParallel})
    connect(b, &QCheckBox::toggled, this, [this] { OptionsChanged(); });
  for (QComboBox *b : {FPrompt, FLog, FPriority})
    connect(b, &QComboBox::currentIndexChanged, this, [this] { OptionsChanged(); });
  connect(FWait, &QSpinBox::valueChanged, this, [this] { OptionsChanged(); });
  // Reacts to clicks alone. ShowProgramPage checks a button by code and therefore calls
  // OptionsChanged itself.
  connect(FEnd, &QButtonGroup::idClicked, this, [this] { OptionsChanged(); });
  connect(FEditTaskList, &QPushButton::clicked, this, &TTaskScheduleDialog::EditTaskList);
}

QGroupBox *TTaskScheduleDialog::BuildOptionsGroup(QWidget *page) {
  auto *options = new QGroupBox(_("Options"), page);
  auto *form = new QFormLayout(options);
  FHide = Named(new QCheckBox(_("No splash screen"), options), "cbHide");
  FParallel = Named(new QCheckBox(_("Parallel processing of tasks"), options), "cbParallel");
  // OptionsChanged relies on these positions: the closing time below applies to items 1 and 3.
  FPrompt = Combo(options, "cbxPrompt",
                  {"Wait for prompt", "Close automatically", "Not visible", "Wait only on errors",
                   "Not visible except on errors"});
  FWait = Spin(options, "reWait", 1, 99, 3);
  auto *wait = new QHBoxLayout;
  wait->addWidget(FWait);
  wait->addWidget(new QLabel(_("seconds"), options));
  wait->addStretch();
  FLog = Combo(options, "cbLog", {"As in task", "Short", "Long", "Verbose"});
  FPriority = Combo(options, "cbxPriority", {"Normal", "Low", "High"});
  form->addRow(FHide);
  form->addRow(FParallel);
  form->addRow(_("Status window:"), FPrompt);
  form->addRow(_("Close after:"), wait);
  form->addRow(_("Log:"), FLog);
  form->addRow(_("Process priority"), FPriority);
  return options;
}

QGroupBox *TTaskScheduleDialog::BuildEndGroup(QWidget *page) {
  auto *end = Named(new QGroupBox(_("Subsequent action"), page), "rgEnd");
  auto *endLayout = new QVBoxLayout(end);
  FEnd = new QButtonGroup(this);
  const char *const ends[] = {"None", "Suspend", "Hibernate", "Log out", "Power off", "Restart"};
  // The button ids 0 to 5 are the values of FProgram.End, with 0 for no action.
  for (int i = 0; i < 6; ++i) {
    auto *b = new QRadioButton(_(ends[i]), end);
    b->setObjectName(QStringLiteral("rbEnd%1").arg(i));
    FEnd->addButton(b, i);
    endLayout->addWidget(b);
  }
  // The errors after which the action is left out (a backup task only).
  FErrorAction = Named(new QPushButton(_("Error handling"), end), "bbErrorAction");
  // Just a first setting; OptionsChanged sets the visibility again once the action is known.
  FErrorAction->setVisible(FKlAction == paBackup);
  endLayout->addWidget(FErrorAction, 0, Qt::AlignLeft);
  connect(FErrorAction, &QPushButton::clicked, this, [this] {
    // Covers both None (0) and no checked button (-1); without an action there is nothing to leave
    // out on errors.
    const int end = FEnd->checkedId();
    if (end <= 0)
      return;
    // Edited as a copy, so a cancelled dialog leaves the stored mask alone.
    int mask = FProgram.ErrActions;
    // The button text may hold an ampersand as the mark of a shortcut key, which must not appear
    // in the other dialog.
    if (!EditErrorMask(FErrorAction->mapToGlobal(FErrorAction->rect().bottomRight()),
                       FEnd->button(end)->text().remove(u'&'), mask))
      return;
    FProgram.ErrActions = mask;
    OptionsChanged();
  });
  return end;
}

QFormLayout *TTaskScheduleDialog::BuildParameterRows(QWidget *page) {
  auto *more = new QFormLayout;
  FOptions = Named(new QLineEdit(page), "edOptions");
  FOptions->setReadOnly(true);
  FOptions->setToolTip(_("Fixed parameters"));
  FIniFile = Named(new QLineEdit(page), "edIniFile");
  FUserOptions = Named(new QLineEdit(page), "edUserOptions");
  FUserOptions->setToolTip(_("User defined parameters"));
  FUserOptions->setPlaceholderText(_("User defined parameters"));
  // The fixed parameters and the user's own, side by side.
  auto *parameters = new QHBoxLayout;
  parameters->addWidget(FOptions, 3);
  parameters->addWidget(FUserOptions, 2);
  FWorkDir = Named(new QLineEdit(page), "edWorkDir");
  auto *workDir = new QHBoxLayout;
  workDir->addWidget(FWorkDir);
  auto *pick = Named(new QPushButton(_("..."), page), "btWorkDir");
  workDir->addWidget(pick);
  more->addRow(_("Command line parameters:"), parameters);
  more->addRow(_("Settings file:"), FIniFile);
  more->addRow(_("Start in (optional):"), workDir);
  // An empty field starts the selection in the program's own directory. The field changes only if
  // the user confirms.
  connect(pick, &QPushButton::clicked, this, [this] {
    QString dir =
        FWorkDir->text().isEmpty() ? QFileInfo(ProgramFile).absolutePath() : FWorkDir->text();
    if (SelectShellDirectory(_("Select backup directory"), true, true,
                             QFileInfo(ProgramFile).absolutePath(), dir))
      FWorkDir->setText(dir);
  });
  return more;
}

// Takes the comma text of FProgram.Tasks apart, has the items edited and joins them again. The
// split keeps the quotes, so an item with a comma in its name comes through unharmed. On
// cancelling, FProgram stays as it was.
void TTaskScheduleDialog::EditTaskList() {
  TListEntries list;
  for (const QString &item : SplitQuotedString(FProgram.Tasks, u','))
    list << TListEntry{item, QVariant()};
  if (!ShowEditFileListDialog(
          FEditTaskList->mapToGlobal(QPoint(FEditTaskList->width(), FEditTaskList->height())),
          _("Edit task list"), FTasksLabel->text(),
          SafeFormat(_("%s task"), {KlActionInfo(FKlAction).ActionText}), FPath,
          GetFileFilter(FKlAction), list, TEditOptions{eoAdd, eoDelete, eoEdit, eoOrder}))
    return;
  QStringList texts;
  for (const TListEntry &e : list)
    texts << e.Text;
  FProgram.Tasks = texts.join(u',');
  FTasks->setText(TaskFieldText(FProgram.Tasks));
  // A single task is already visible in the field; several are listed one per line in the hint.
  FTasks->setToolTip(texts.size() > 1 ? texts.join(u'\n') : QString());
}

// The default start time and the creation date of a new task both take the time from here.
QDateTime TTaskScheduleDialog::Now() const {
  return QDateTime::currentDateTime();
}

bool TTaskScheduleDialog::EditErrorMask(QPoint pos, const QString &action, int &mask) {
  return ExecuteErrorActionDialog(this, pos, action, mask);
}

// The order in which the pages are built matters beyond the stack: each page with a start time
// adds its editors to FDates and FTimes. The daily page's pair comes first and is read by
// SchedulePage, the event page's pair comes last and is reached by last().
void TTaskScheduleDialog::BuildSchedulePages(QWidget *page) {
  auto *layout = new QHBoxLayout(page);
  layout->addWidget(BuildCycleGroup(page));
  auto *right = new QVBoxLayout;
  FTriggerLabel = Named(new QLabel(page), "laTrigger");
  QFont bold = FTriggerLabel->font();
  bold.setBold(true);
  FTriggerLabel->setFont(bold);
  right->addWidget(FTriggerLabel);
  FSteps = Named(new QStackedWidget(page), "pcSteps");
  right->addWidget(FSteps, 1);
  layout->addLayout(right, 1);
  // The pages in the order of the cycles, the user's account last.
  for (QWidget *p : {BuildDailyPage(bold), BuildWeeklyPage(bold), BuildMonthlyPage(bold),
                     BuildOneTimePage(bold), BuildEventPage(bold), BuildUserPage()})
    FSteps->addWidget(p);
  // A click on a cycle while the user page shows leads back to the trigger page of that cycle. On
  // the program page nothing must change.
  connect(FCycle, &QButtonGroup::idClicked, this, [this] {
    if (FMain->currentWidget() == FScheduleTab)
      ShowTriggerPage();
  });
}

QGroupBox *TTaskScheduleDialog::BuildCycleGroup(QWidget *page) {
  auto *cycle = Named(new QGroupBox(_("Perform this task:"), page), "rgCycle");
  auto *cycleLayout = new QVBoxLayout(cycle);
  FCycle = new QButtonGroup(this);
  const char *const cycles[] = {"Daily",    "Weekly",    "Monthly",
                                "One time", "At log-in", "On waking up the computer"};
  // The ids are the numbers of TScheduleCycle: SchedulePage casts the checked id and
  // ShowSchedulePage looks the button up by the cycle.
  for (int i = 0; i < 6; ++i) {
    auto *b = new QRadioButton(_(cycles[i]), cycle);
    b->setObjectName(QStringLiteral("rbCycle%1").arg(i));
    FCycle->addButton(b, i);
    cycleLayout->addWidget(b);
  }
  cycleLayout->addStretch();
  FEnabled = Named(new QCheckBox(_("Schedule enabled"), cycle), "cbEnabled");
  cycleLayout->addWidget(FEnabled);
  return cycle;
}

// Adds the title and the start row to the top of a trigger page and enters its date and time
// editors in the shared lists, so that a start entered on one page appears on the others. It takes
// row 0 of the grid; the page's own controls begin at row 1.
void TTaskScheduleDialog::AddStartRow(QWidget *page, QGridLayout *grid, const TStartRowNames &names,
                                      const QFont &bold) {
  auto *d = Named(new QDateEdit(page), names.Date);
  d->setCalendarPopup(true);
  d->setDisplayFormat(DatePickerFormat());
  auto *t = Named(new QTimeEdit(page), names.Time);
  t->setDisplayFormat(TimePickerFormat());
  FDates << d;
  FTimes << t;
  connect(d, &QDateEdit::dateChanged, this, &TTaskScheduleDialog::SyncDates);
  connect(t, &QTimeEdit::timeChanged, this, &TTaskScheduleDialog::SyncTimes);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(_("Start:"), page));
  row->addWidget(d);
  row->addWidget(t);
  row->addStretch();
  auto *adv = Named(new QPushButton(_("Advanced settings ..."), page), names.Advanced);
  row->addWidget(adv);
  connect(adv, &QPushButton::clicked, this, &TTaskScheduleDialog::AdvancedClicked);
  auto *title = new QLabel(_(names.Headline), page);
  // The two leading letters are cut off the name of the date field: dpStartDaily gives
  // laHeadStartDaily.
  title->setObjectName(QStringLiteral("laHead") + QLatin1String(names.Date).mid(2));
  title->setFont(bold);
  auto *top = new QVBoxLayout;
  top->addWidget(title);
  top->addLayout(row);
  grid->addLayout(top, 0, 0, 1, 4);
}

QWidget *TTaskScheduleDialog::BuildDailyPage(const QFont &bold) {
  auto *daily = Named(new QWidget(FSteps), "tsDaily");
  auto *dailyGrid = new QGridLayout(daily);
  AddStartRow(daily, dailyGrid,
              {"dpStartDaily", "tpStartDaily", "btAdvDaily", "Settings for daily schedule:"}, bold);
  FEveryDay = Named(new QRadioButton(_("Every day"), daily), "rbEveryDay");
  FSkipDays = Named(new QRadioButton(_("Every"), daily), "rbSkipDays");
  // Begins at 2, as an interval of one day is what the other radio button stands for.
  FDays = Spin(daily, "reDays", 2, 99, 2);
  dailyGrid->addWidget(FEveryDay, 1, 0, 1, 3);
  dailyGrid->addWidget(FSkipDays, 2, 0);
  dailyGrid->addWidget(FDays, 2, 1);
  dailyGrid->addWidget(new QLabel(_("days"), daily), 2, 2);
  dailyGrid->setRowStretch(3, 1);
  dailyGrid->setColumnStretch(3, 1);
  connect(FSkipDays, &QRadioButton::toggled, FDays, &QWidget::setEnabled);
  return daily;
}

QWidget *TTaskScheduleDialog::BuildWeeklyPage(const QFont &bold) {
  auto *weekly = Named(new QWidget(FSteps), "tsWeekly");
  auto *weeklyGrid = new QGridLayout(weekly);
  AddStartRow(weekly, weeklyGrid,
              {"dpStartWeekly", "tpStartWeekly", "btExtWeek", "Settings for weekly schedule:"},
              bold);
  FWeeks = Spin(weekly, "reWeeks", 1, 99, 1);
  weeklyGrid->addWidget(new QLabel(_("Every"), weekly), 1, 0);
  weeklyGrid->addWidget(FWeeks, 1, 1);
  weeklyGrid->addWidget(new QLabel(_("weeks"), weekly), 1, 2);
  weeklyGrid->addWidget(new QLabel(_("On the following days of the week"), weekly), 2, 0, 1, 4);
  const char *const dayNames[] = {"cbMonday", "cbTuesday",  "cbWednesday", "cbThursday",
                                  "cbFriday", "cbSaturday", "cbSunday"};
  auto *days = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    // Qt counts the days from Monday as 1, so FWeekDays[0] is Monday. SchedulePage and
    // ShowSchedulePage build their bits on this order.
    auto *b =
        Named(new QCheckBox(QLocale().dayName(i + 1, QLocale::LongFormat), weekly), dayNames[i]);
    FWeekDays << b;
    // Four boxes to a row: Thursday (3) ends the first row and Friday (4) begins the second.
    days->addWidget(b, i / 4, i % 4);
    // The check for visibility lets ShowSchedulePage fill the boxes before the dialog is shown.
    // Going from Monday alone to Friday alone passes through a moment with no day set, and Monday
    // would otherwise come back and stay.
    connect(b, &QCheckBox::toggled, this, [this](bool on) {
      // The last day cannot be unchecked: Monday comes back.
      if (!on && isVisible() &&
          std::none_of(FWeekDays.cbegin(), FWeekDays.cend(),
                       [](QCheckBox *c) { return c->isChecked(); }))
        FWeekDays[0]->setChecked(true);
    });
  }
  weeklyGrid->addLayout(days, 3, 0, 1, 4);
  weeklyGrid->setRowStretch(4, 1);
  weeklyGrid->setColumnStretch(3, 1);
  return weekly;
}

QWidget *TTaskScheduleDialog::BuildMonthlyPage(const QFont &bold) {
  auto *monthly = Named(new QWidget(FSteps), "tsMonthly");
  auto *monthlyGrid = new QGridLayout(monthly);
  AddStartRow(monthly, monthlyGrid,
              {"dpStartMonthly", "tpStartMonthly", "btExtMon", "Settings for monthly schedule:"},
              bold);
  FDayOfMonth = Named(new QRadioButton(_("Days:"), monthly), "rbDayOfMonth");
  FSpecialDay = Named(new QRadioButton(_("On:"), monthly), "rbSpecialday");
  FMonthDays = Named(new TCheckComboBox(monthly), "ccMonthDays");
  // Day d sits at position d - 1, so the 31 days take positions 0 to 30 and the item added after
  // them gets 31. SchedulePage turns these positions into bits.
  for (int d = 1; d <= 31; ++d)
    FMonthDays->AddChecked(QString::number(d), d == 1);
  FMonthDays->AddChecked(_("Last"), false);
  FMonthStart = Named(new TCheckComboBox(monthly), "ccMonthStart");
  for (const char *w : {"First|1st", "Second|2nd", "Third|3rd", "Fourth|4th", "Last"})
    FMonthStart->AddChecked(_(w), false);
  FMonthWeekdays = Named(new TCheckComboBox(monthly), "ccWeekdays");
  for (int d = 1; d <= 7; ++d)
    FMonthWeekdays->AddChecked(QLocale().dayName(d, QLocale::LongFormat) + u'|' +
                                   QLocale().dayName(d, QLocale::ShortFormat),
                               false);
  monthlyGrid->addWidget(FDayOfMonth, 1, 0);
  monthlyGrid->addWidget(FMonthDays, 1, 1, 1, 2);
  monthlyGrid->addWidget(FSpecialDay, 2, 0);
  monthlyGrid->addWidget(FMonthStart, 2, 1);
  monthlyGrid->addWidget(FMonthWeekdays, 2, 2);
  monthlyGrid->addWidget(new QLabel(_("of the following months:"), monthly), 3, 0, 1, 4);
  auto *months = new QGridLayout;
  const char *const monthNames[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun",
                                    "cbJul", "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};
  for (int i = 0; i < 12; ++i) {
    auto *b = Named(new QCheckBox(QLocale().monthName(i + 1, QLocale::ShortFormat), monthly),
                    monthNames[i]);
    FMonths << b;
    months->addWidget(b, i / 6, i % 6);
    connect(b, &QCheckBox::toggled, this, [this](bool on) {
      if (!on && std::none_of(FMonths.cbegin(), FMonths.cend(),
                              [](QCheckBox *c) { return c->isChecked(); }))
        FMonths[0]->setChecked(true);
    });
  }
  monthlyGrid->addLayout(months, 4, 0, 1, 4);
  monthlyGrid->setRowStretch(5, 1);
  monthlyGrid->setColumnStretch(3, 1);
  // One connection is enough: the two radio buttons exclude each other, so this one toggles
  // whichever of them is clicked.
  connect(FDayOfMonth, &QRadioButton::toggled, this, [this](bool on) {
    FMonthDays->setEnabled(on);
    FMonthStart->setEnabled(!on);
    FMonthWeekdays->setEnabled(!on);
  });
  return monthly;
}

QWidget *TTaskScheduleDialog::BuildOneTimePage(const QFont &bold) {
  auto *oneTime = Named(new QWidget(FSteps), "tsOneTime");
  auto *oneTimeGrid = new QGridLayout(oneTime);
  AddStartRow(oneTime, oneTimeGrid,
              {"dpOneTime", "tpOneTime", "btAdvOneTime", "Settings for one time trigger:"}, bold);
  oneTimeGrid->addLayout(UnitRow(oneTime, "cbRandom", "Delay task for up to (random delay):",
                                 "reRandom", "cbRndUnit", FRandomOn, FRandom, FRandomUnit),
                         1, 0, 1, 4);
  oneTimeGrid->setRowStretch(2, 1);
  return oneTime;
}

// Shared by the log-in and the wake-up cycle; ShowTriggerPage swaps the label and shows the
// controls that belong to the chosen one. The start editors here stand for the activation time and
// are the last pair in FDates and FTimes.
QWidget *TTaskScheduleDialog::BuildEventPage(const QFont &bold) {
  auto *event = Named(new QWidget(FSteps), "tsEvent");
  auto *eventGrid = new QGridLayout(event);
  FEventLabel = Named(new QLabel(event), "laEvent");
  FEventLabel->setFont(bold);
  FLogonUser = Named(new QLabel(event), "laUser");
  FActivate = Named(new QCheckBox(_("Activate:"), event), "cbActivate");
  auto *d = Named(new QDateEdit(event), "dpEventTime");
  d->setCalendarPopup(true);
  d->setDisplayFormat(DatePickerFormat());
  auto *t = Named(new QTimeEdit(event), "tpEventTime");
  t->setDisplayFormat(TimePickerFormat());
  FDates << d;
  FTimes << t;
  connect(d, &QDateEdit::dateChanged, this, &TTaskScheduleDialog::SyncDates);
  connect(t, &QTimeEdit::timeChanged, this, &TTaskScheduleDialog::SyncTimes);
  connect(FActivate, &QCheckBox::toggled, d, &QWidget::setEnabled);
  connect(FActivate, &QCheckBox::toggled, t, &QWidget::setEnabled);
  FEventEdit = Named(new QPushButton(_("Edit ..."), event), "btEventEdit");
  FEventEdit->setToolTip(_("User defined event"));
  FEventReset = Named(new QPushButton(_("Reset"), event), "btEventReset");
  FEventReset->setToolTip(_("Reset to default event"));
  auto *evAdv = Named(new QPushButton(_("Advanced settings ..."), event), "btEvAdv");
  connect(evAdv, &QPushButton::clicked, this, &TTaskScheduleDialog::AdvancedClicked);
  auto *headline = new QHBoxLayout;
  headline->addWidget(FEventLabel);
  headline->addWidget(FLogonUser);
  headline->addStretch();
  headline->addWidget(FEventEdit);
  headline->addWidget(FEventReset);
  eventGrid->addLayout(headline, 0, 0, 1, 4);
  auto *activate = new QHBoxLayout;
  activate->addWidget(FActivate);
  activate->addWidget(d);
  activate->addWidget(t);
  activate->addStretch();
  activate->addWidget(evAdv);
  eventGrid->addLayout(activate, 1, 0, 1, 4);
  eventGrid->addLayout(UnitRow(event, "cbDelay", "Delay task for:", "reDelay", "cbDelUnit",
                               FDelayOn, FDelay, FDelayUnit),
                       2, 0, 1, 4);
  eventGrid->setRowStretch(3, 1);
  connect(FEventEdit, &QPushButton::clicked, this, [this] {
    // A copy is spread over lines for editing, with a break between adjoining tags: <a><b> shows
    // as two lines. On confirming, the line breaks go out again, those typed by the user included,
    // and FQuery is a single line once more.
    QString text = FQuery;
    text.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"));
    if (EditMemoText(FEventEdit->mapToGlobal(QPoint(0, FEventEdit->height())), FEventLabel->text(),
                     _("Query string to select the event:"), text))
      FQuery = text.remove(u'\r').remove(u'\n');
  });
  connect(FEventReset, &QPushButton::clicked, this, [this] { FQuery = DefaultWakeQuery(); });
  return event;
}

// This page has to stay the last in FSteps, since NextClicked jumps to the last index, and it has
// to keep its object name, by which NextClicked and BackClicked recognise the final step.
QWidget *TTaskScheduleDialog::BuildUserPage() {
  auto *user = Named(new QWidget(FSteps), "tsUser");
  auto *userLayout = new QVBoxLayout(user);
  auto *descForm = new QFormLayout;
  FDescription = Named(new QLineEdit(user), "leDesc");
  descForm->addRow(_("Description:"), FDescription);
  userLayout->addLayout(descForm);
  auto *security = Named(new QGroupBox(_("Start this task:"), user), "gbSecurity");
  auto *secLayout = new QVBoxLayout(security);
  FLoggedUser = Named(new QRadioButton(_("As logged-on user"), security), "rbLoggedUser");
  FAnyUser = Named(new QRadioButton(_("As any user with password"), security), "rbAnyUser");
  // Set before the signal is connected at the end: UpdateUserAccount writes to the user field and
  // the note, which do not exist yet.
  FLoggedUser->setChecked(true);
  auto *userForm = new QFormLayout;
  FUser = Named(new QLineEdit(security), "edUser");
  FUser->setReadOnly(true);
  userForm->addRow(_("User name:"), FUser);
  FAccountNote = Named(new QLabel(security), "laAccountNote");
  FAccountNote->setWordWrap(true);
  FRunLevel = Named(new QCheckBox(_("Run with highest privileges"), security), "cbRunLevel");
  secLayout->addWidget(FLoggedUser);
  secLayout->addWidget(FAnyUser);
  secLayout->addLayout(userForm);
  secLayout->addWidget(FAccountNote);
  secLayout->addWidget(FRunLevel);
  userLayout->addWidget(security);
  userLayout->addStretch();
  connect(FLoggedUser, &QRadioButton::toggled, this, [this] { UpdateUserAccount(); });
  return user;
}

// Setting the date of an editor makes it report a change, which calls this method again. FSyncing
// stops that, so one change goes round once. ShowSchedulePage also calls this directly to set the
// pages together.
void TTaskScheduleDialog::SyncDates(const QDate &date) {
  if (FSyncing)
    return;
  FSyncing = true;
  for (QDateEdit *d : FDates)
    d->setDate(date);
  FSyncing = false;
}

void TTaskScheduleDialog::SyncTimes(const QTime &time) {
  if (FSyncing)
    return;
  // The same flag as for the dates, as the two never need to run inside each other.
  FSyncing = true;
  for (QTimeEdit *t : FTimes)
    t->setTime(time);
  FSyncing = false;
}

// The buttons on the different pages share the one FAdv, so the settings stay when the user
// changes the cycle. SchedulePage passes them on with the trigger, and FinishDefinition applies
// them to the settings of the task.
void TTaskScheduleDialog::AdvancedClicked() {
  TAdvancedScheduleDialog dialog(this);
  dialog.Execute(FAdv);
}

// The account shown is the one the dialog runs under, whatever the loaded task says; the choice of
// button changes the note alone. The label on the event page gets the same name, and SchedulePage
// later reads the log-in user from that label.
void TTaskScheduleDialog::UpdateUserAccount() {
  FUser->setText(GetDomainUserName());
  FAccountNote->setText(FAnyUser->isChecked()
                            ? _("The task runs also while you are logged off. No password is "
                                "needed or stored.")
                            : _("The task runs only while you are logged on."));
  FLogonUser->setText(FUser->text());
}

// Copies the option controls into FProgram and rebuilds the line of fixed parameters from it. The
// settings file, the user's parameters and the start directory are not included; ProgramPage
// collects them when they are needed.
void TTaskScheduleDialog::OptionsChanged() {
  FProgram.Hide = FHide->isChecked();
  FProgram.Parallel = FParallel->isChecked();
  FProgram.Prompt = FPrompt->currentIndex();
  FProgram.Wait = FWait->value();
  FProgram.LogMode = FLog->currentIndex();
  FProgram.Priority = FPriority->currentIndex();
  // With no button checked the id is -1, which counts as None.
  FProgram.End = std::max(0, FEnd->checkedId());
  // A closing time makes sense for Close automatically (1) and Wait only on errors (3).
  FWait->setEnabled(FProgram.Prompt == 1 || FProgram.Prompt == 3);
  FErrorAction->setVisible(FKlAction == paBackup);
  FErrorAction->setEnabled(FProgram.End != 0);
  FErrorAction->setToolTip(FProgram.End != 0 ? SafeFormat(_("Disable %s on errors"),
                                                          {FEnd->button(FProgram.End)->text()})
                                             : QString());
  FOptions->setText(GetOptions(FProgram, false).trimmed());
  FOptions->setCursorPosition(0); // the beginning shows, the rest in the hint
  FOptions->setToolTip(_("Fixed parameters") + QStringLiteral(": ") + FOptions->text());
}

// FProgram follows the option controls but not the three text fields, so a complete page has to be
// fetched here rather than read from FProgram.
TProgramPage TTaskScheduleDialog::ProgramPage() const {
  TProgramPage page = FProgram;
  page.IniFile = FIniFile->text();
  page.UserOptions = FUserOptions->text().trimmed();
  page.WorkDir = FWorkDir->text();
  return page;
}

void TTaskScheduleDialog::ShowProgramPage(const TProgramPage &page) {
  // The controls changed below may call OptionsChanged, which overwrites FProgram from controls
  // that are only half filled. The values are therefore taken from page, and the final call puts
  // FProgram right. For the same reason page must not be a reference to FProgram itself.
  FProgram = page;
  const bool blocked = FHide->blockSignals(true);
  FHide->setChecked(page.Hide);
  FParallel->setChecked(page.Parallel);
  FPrompt->setCurrentIndex(page.Prompt);
  FWait->setValue(page.Wait);
  FLog->setCurrentIndex(page.LogMode);
  FPriority->setCurrentIndex(page.Priority);
  // Values outside 0 to 5 are moved to the nearest end, because button() returns null for an
  // unknown id.
  FEnd->button(qBound(0, page.End, 5))->setChecked(true);
  FHide->blockSignals(blocked);
  FIniFile->setText(page.IniFile);
  FUserOptions->setText(page.UserOptions);
  FWorkDir->setText(page.WorkDir);
  FTasks->setText(TaskFieldText(page.Tasks));
  const QStringList list = SplitQuotedString(page.Tasks, u',');
  FTasks->setToolTip(list.size() > 1 ? list.join(u'\n') : QString());
  // Called in any case: if the controls already held these values, no change was reported and the
  // parameter line would be left from before.
  OptionsChanged();
}

// Reads the controls of all the trigger pages, not just those of the chosen cycle; Cycle tells
// which of the values count.
TSchedulePage TTaskScheduleDialog::SchedulePage() const {
  TSchedulePage page;
  page.Cycle = TScheduleCycle(std::max(0, FCycle->checkedId()));
  page.Enabled = FEnabled->isChecked();
  // The first pair stands for the others, as they are kept equal. The seconds are dropped:
  // 08:30:45 becomes 08:30:00.
  page.Start =
      QDateTime(FDates[0]->date(), QTime(FTimes[0]->time().hour(), FTimes[0]->time().minute()));
  page.EveryDay = FEveryDay->isChecked();
  page.Days = FDays->value();
  page.Weeks = FWeeks->value();
  // Bit 0 is Monday here, so Monday and Wednesday give 1 + 4 = 5. The scheduler orders its days
  // differently, hence the conversion; ShowSchedulePage converts back.
  quint32 monFirst = 0;
  for (int i = 0; i < 7; ++i)
    if (FWeekDays[i]->isChecked())
      monFirst |= 1u << i;
  page.WeekDays = MondayFirstToScheduler(monFirst);
  page.DaysOfMonthMode = FDayOfMonth->isChecked();
  // "Last" is the item after the 31 days; it travels as bit 31.
  const QBitArray days = FMonthDays->SelectedIndexes();
  // Day n is bit n - 1, so day 31 takes bit 30 and bit 31 is free for the last day of the month.
  // The days 1 and 15 together with Last give 0x80004001. The sizes are checked because testBit
  // must not go past the end of the array.
  page.MonthDays = 0;
  for (int i = 0; i < 31; ++i)
    if (days.size() > i && days.testBit(i))
      page.MonthDays |= 1u << i;
  if (days.size() > 31 && days.testBit(31))
    page.MonthDays |= 0x80000000u;
  page.MonthStart = FMonthStart->Selected();
  page.MonthWeekdays = FMonthWeekdays->Selected();
  // January is bit 0 and December bit 11: both together give 0x801.
  page.Months = 0;
  for (int i = 0; i < 12; ++i)
    if (FMonths[i]->isChecked())
      page.Months |= 1u << i;
  page.RandomOn = FRandomOn->isChecked();
  // The number is stored even with the box unticked, so that it is still there when the page is
  // shown again; RandomOn tells whether it applies. The delay below is handled alike.
  page.RandomSeconds = GetSeconds(true, FRandom->value(), FRandomUnit->currentIndex());
  page.ActivateOn = FActivate->isChecked();
  page.DelayOn = FDelayOn->isChecked();
  page.DelaySeconds = GetSeconds(true, FDelay->value(), FDelayUnit->currentIndex());
  page.Query = FQuery;
  page.LogonUser = FLogonUser->text();
  page.Adv = FAdv;
  page.UseTimeZone = FUseTimeZone;
  return page;
}

// The counterpart of SchedulePage. The enabled states are set here besides the check marks,
// because toggled is sent only on a change and a control that already has the right mark would
// keep the state of an earlier run.
void TTaskScheduleDialog::ShowSchedulePage(const TSchedulePage &page) {
  FCycle->button(page.Cycle)->setChecked(true);
  FEnabled->setChecked(page.Enabled);
  SyncDates(page.Start.date());
  SyncTimes(page.Start.time());
  FEveryDay->setChecked(page.EveryDay);
  FSkipDays->setChecked(!page.EveryDay);
  FDays->setValue(page.Days);
  FDays->setEnabled(!page.EveryDay);
  FWeeks->setValue(page.Weeks);
  const quint32 monFirst = SchedulerToMondayFirst(page.WeekDays);
  for (int i = 0; i < 7; ++i)
    FWeekDays[i]->setChecked(monFirst & (1u << i));
  FDayOfMonth->setChecked(page.DaysOfMonthMode);
  FSpecialDay->setChecked(!page.DaysOfMonthMode);
  FMonthDays->setEnabled(page.DaysOfMonthMode);
  FMonthStart->setEnabled(!page.DaysOfMonthMode);
  FMonthWeekdays->setEnabled(!page.DaysOfMonthMode);
  // 32 bits for 31 days and the Last item, in the same layout SchedulePage writes.
  QBitArray days(32);
  for (int i = 0; i < 32; ++i)
    days.setBit(i, page.MonthDays & (1u << i));
  FMonthDays->SetSelectedIndexes(days);
  FMonthStart->SetSelected(page.MonthStart);
  FMonthWeekdays->SetSelected(page.MonthWeekdays);
  for (int i = 0; i < 12; ++i)
    FMonths[i]->setChecked(page.Months & (1u << i));
  // Choosing the unit by code does not trigger the handler of UnitRow, so the maximum and the hint
  // are set here as well. The maximum goes first, or a large value would be cut to the old limit.
  auto showUnit = [](qint64 seconds, QSpinBox *spin, QComboBox *unit) {
    const TSecondsUnit u = ShowSeconds(seconds);
    unit->setCurrentIndex(u.Unit);
    spin->setMaximum(u.Maximum);
    spin->setValue(u.Value);
    spin->setToolTip(_("Number of ") + unit->currentText());
  };
  FRandomOn->setChecked(page.RandomOn);
  showUnit(page.RandomSeconds, FRandom, FRandomUnit);
  FRandom->setEnabled(page.RandomOn);
  FRandomUnit->setEnabled(page.RandomOn);
  FActivate->setChecked(page.ActivateOn);
  // The last pair is that of the event page, where the time is optional; the pairs of the other
  // pages stay enabled.
  FDates.last()->setEnabled(page.ActivateOn);
  FTimes.last()->setEnabled(page.ActivateOn);
  FDelayOn->setChecked(page.DelayOn);
  showUnit(page.DelaySeconds, FDelay, FDelayUnit);
  FDelay->setEnabled(page.DelayOn);
  FDelayUnit->setEnabled(page.DelayOn);
  FQuery = page.Query;
  FAdv = page.Adv;
  FUseTimeZone = page.UseTimeZone;
}

void TTaskScheduleDialog::ShowTriggerPage() {
  const int cycle = std::max(0, FCycle->checkedId());
  // The log-in and wake-up cycles (4 and 5) share page 4. Page 5 of the stack is the user page and
  // is not reached from here.
  static const int pages[] = {0, 1, 2, 3, 4, 4};
  FSteps->setCurrentIndex(pages[cycle]);
  FEventLabel->setText(cycle == scLogon ? _("On log-in of:") : _("On waking up the computer:"));
  FEventEdit->setVisible(cycle == scWakeUp);
  FEventReset->setVisible(cycle == scWakeUp);
  FLogonUser->setVisible(cycle == scLogon);
  // The user page had changed this to Done.
  FNext->setText(_("Next"));
}

// Leads from the program page to the trigger page of the chosen cycle, from there to the user
// page, and from the user page to the end. The dialog is accepted only after FinishDefinition has
// succeeded, so Run may register FTask without checking it again.
void TTaskScheduleDialog::NextClicked() {
  FBack->setEnabled(true);
  if (FMain->currentWidget() == FProgramTab) {
    FProgram = ProgramPage();
    // An empty text means that the tasks are in order; otherwise the wizard stays on this page.
    const QString problem = CheckProgramPageTasks(FProgram);
    if (!problem.isEmpty()) {
      ErrorDialog(problem);
      return;
    }
    FMain->setCurrentWidget(FScheduleTab);
    ShowTriggerPage();
    return;
  }
  if (FSteps->currentWidget()->objectName() != QLatin1String("tsUser")) {
    FSteps->setCurrentIndex(FSteps->count() - 1);
    FNext->setText(_("Done"));
    return;
  }
  // The trigger takes its log-in user from this label, so the label has to be up to date before
  // FinishDefinition reads the pages.
  FLogonUser->setText(FUser->text());
  QString refused;
  if (!FinishDefinition(refused)) {
    // Stay open: the user can change what the scheduler cannot carry out.
    ErrorDialog(_("The system's scheduler cannot carry out this task:") + QStringLiteral("\r\n") +
                refused);
    return;
  }
  accept();
}

// From a trigger page this goes to the program page, provided the action has one. From the user
// page it goes to the trigger page, where Back stays usable only if there is a program page before
// it.
void TTaskScheduleDialog::BackClicked() {
  if (FMain->currentWidget() == FScheduleTab &&
      FSteps->currentWidget()->objectName() != QLatin1String("tsUser") && FShowProgPage) {
    FBack->setEnabled(false);
    FMain->setCurrentWidget(FProgramTab);
    return;
  }
  FBack->setEnabled(FShowProgPage);
  ShowTriggerPage();
}

// Writes the controls into FTask in place. Other actions and triggers of an existing task are left
// as they are: one program action and one trigger are rewritten. Returns false with the
// scheduler's reason in refused if the task cannot be carried out.
bool TTaskScheduleDialog::FinishDefinition(QString &refused) {
  TTaskDefinition &task = FTask;
  task.Description = FDescription->text();
  task.UserData = TaskUserData(FKlAction, FCallerTask);
  task.LogonType = FLoggedUser->isChecked() ? TLogonType::ltToken : TLogonType::ltPassword;
  task.HighestRunLevel = FRunLevel->isChecked();
  task.UserId = GetDomainUserName();
  ApplyAdvancedToSettings(FAdv, task.Settings);

  // Looks for the first action that starts a program, the same one FillPages has shown. A task
  // without such an action gets a new one at the end.
  int action = -1;
  for (int i = 0; i < task.Actions.size() && action < 0; ++i)
    if (task.Actions[i].Type == TActionType::taExec)
      action = i;
  if (action < 0) {
    task.Actions << TTaskAction();
    action = int(task.Actions.size()) - 1;
  }
  TTaskAction &a = task.Actions[action];
  // A new task gets no earlier path to go by; for an existing one the path found in the action is
  // passed along.
  a.Path = ActionProgramPath(FNewTask ? QString() : DequotedActionPath(a.Path), ProgramFile);
  // Without a program page the user had no way to change the arguments, so those kept by FillPages
  // are written back and the start directory is not touched.
  if (FShowProgPage) {
    const TProgramPage page = ProgramPage();
    a.WorkingDirectory = page.WorkDir.isEmpty() ? QString() : QuoteIfBlank(page.WorkDir);
    a.Arguments = FinalArguments(page);
  } else
    a.Arguments = FArguments;

  const TTaskTrigger trigger = TriggerFromPage(SchedulePage());
  if (FTrigger >= 0 && FTrigger < task.Triggers.size()) {
    const bool sameKind = task.Triggers[FTrigger].Type == trigger.Type;
    if (sameKind) {
      TTaskTrigger &t = task.Triggers[FTrigger];
      // The trigger built from the pages knows nothing of the old identifier, so it is saved and
      // put back. The trigger also keeps its position.
      const QString id = t.Id;
      t = trigger;
      t.Id = id;
      FWrittenTrigger = FTrigger;
    } else {
      // Another kind: the old trigger goes and the new one is added at the end.
      task.Triggers.removeAt(FTrigger);
      // The number of triggers stays the same but the position changes: replacing trigger 0 of 3
      // leaves 2, the new one makes it 3 again and is found at index 2.
      task.Triggers << trigger;
      FWrittenTrigger = int(task.Triggers.size()) - 1;
    }
  } else {
    // FTrigger is -1 here: a new schedule is added and the existing ones stay.
    task.Triggers << trigger;
    FWrittenTrigger = int(task.Triggers.size()) - 1;
  }
  // Asked while the dialog is still open, so that a refusal costs the user none of the entries. An
  // empty text means accepted.
  refused = FScheduler->CheckTask(task);
  if (!refused.isEmpty()) {
    // The definition goes back to what it was before this attempt.
    if (FWrittenTrigger == int(task.Triggers.size()) - 1 && FWrittenTrigger != FTrigger)
      task.Triggers.removeLast();
    return false;
  }
  return true;
}

int TTaskScheduleDialog::Execute(int index, TKlAction action, const QString &path,
                                 const QString &task, const QString &options, bool retry) {
  // For callers that do not need the resulting numbers; the first trigger is the one to edit.
  int taskNr = 0, trgNr = 0;
  return Execute(index, 0, action, path, task, options, taskNr, trgNr, retry);
}

// The index says what to do: above 0 is an existing task counted from 1, 0 lets the user pick one,
// -1 makes a new task and -2 imports one from the file named by task. The result is 1 after
// registering, 2 if cancelled or failed, 4 for certain error codes from registering, and 6 or 7 as
// they come from the selection dialog.
int TTaskScheduleDialog::Execute(int index, int trgIndex, TKlAction action, const QString &path,
                                 const QString &task, const QString &options, int &taskNr,
                                 int &trgNr, bool retry) {
  taskNr = 0;
  if (!IsAvailable()) {
    ErrorDialog(_("Scheduled tasks are not available on this computer!") + QStringLiteral("\r\n") +
                GetTaskSchedulerError(FConnectResult ? FConnectResult : SchedServiceNotRunning));
    return 2;
  }
  FPath = AddPathDelimiter(path);
  FBack->setEnabled(false);
  FSteps->setCurrentIndex(0);
  FKlAction = action;
  FCallerTask = task;
  // Actions without a program page start on the schedule pages, and Back then has nothing to lead
  // to.
  FShowProgPage = KlActionInfo(action).ShowProgPage;
  FMain->setCurrentWidget(FShowProgPage ? FProgramTab : FScheduleTab);
  const TKlActionInfo info = KlActionInfo(action);
  setWindowTitle(_("Scheduled task wizard") + QStringLiteral(" (") + info.ActionText + u')');
  FTasksLabel->setText(info.TaskLabel);
  return Run(index, trgIndex, task, options, taskNr, trgNr, retry);
}

// A result of 0 means go on: either existing holds the picked task, or index has become -1 for a
// new one. Any other value ends Run and is its result.
int TTaskScheduleDialog::PickExistingTask(int &index, int &existing, int &taskNr, int &trgNr) {
  int selTask = -1, selTrigger = 0;
  const int r =
      ShowSelectSchedTaskDialog(KlActionInfo(FKlAction).ActionText, *FScheduler,
                                QFileInfo(ProgramFile).fileName(), selTask, selTrigger, this);
  if (r == 1) {
    existing = selTask;
    FTrigger = selTrigger;
  } else if (r == 7) {
    const QString program = FKlAction == paSchedule       ? QStringLiteral("KlPlaner")
                            : FKlAction == paKlMailBackup ? QStringLiteral("KlMailBackup")
                                                          : QStringLiteral("Kelbrin Backup");
    // The starter cannot have a task created from here, so the empty search is reported and ends
    // the wizard.
    if (FKlAction == paStarter) {
      ErrorDialog(
          SafeFormat(_("No scheduled tasks using %s found!"), {QStringLiteral("KlStarter")}));
      return 7;
    }
    if (!ConfirmDialog(
            SafeFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"), {program})))
      return 2;
    index = -1;
  } else if (r == 6)
    return 6;
  else {
    // Closing the selection still tells the caller which task was selected last.
    taskNr = selTask;
    trgNr = 0;
    return 2;
  }
  return 0;
}

// Fills FTask, FTaskName and FTrigger for a task that is not there yet. If the proposed name is
// already taken and the user agrees to edit, existing is set instead and Run loads that task. A
// result of 0 means go on, 2 means cancelled or failed.
int TTaskScheduleDialog::PrepareNewTask(int index, const QString &task, const QString &options,
                                        int &existing, QString &initialArgs) {
  TTaskScheduler &s = *FScheduler;
  FTaskName = ProposedTaskName(FKlAction, task);
  TTaskDefinition imported;
  // Here task is the name of a file. It is read into a separate definition, so FTask keeps its
  // contents if the file cannot be read or is refused.
  if (index == -2) {
    QString error;
    if (!LoadTaskFile(task, imported, error)) {
      ErrorDialog(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") + error);
      return 2;
    }
    const QString refused = CheckImportedTask(imported);
    if (!refused.isEmpty()) {
      ErrorDialog(_("The task was not imported:") + QStringLiteral("\r\n") + refused);
      return 2;
    }
    FTaskName = ProposedTaskName(FKlAction, task);
  }
  const int found = s.IndexOfTask(FTaskName);
  if (found >= 0) {
    if (!ConfirmDialog(_("Task ") + Quoted(FTaskName) + _(" already exists - edit?")))
      return 2;
    existing = found;
    FTrigger = 0;
    return 0;
  }
  // For these two actions the proposed name is used as it is. For the others the user is asked
  // until the name has valid characters and is not blank, or the question is cancelled.
  if (FKlAction != paSchedule && FKlAction != paStarter) {
    QString name = FTaskName;
    for (;;) {
      if (!InputTextAt(ScreenCenterPos, KlActionInfo(FKlAction).ActionText,
                       _("Name of new scheduled task:"), false, name))
        return 2;
      if (HasValidNameChars(name) && !name.trimmed().isEmpty())
        break;
      ErrorDialog(_("Scheduled task") + QStringLiteral("\r\n") + Quoted(name) +
                  SafeFormat(_(" contains invalid characters (%s)!"),
                             {QStringLiteral("* ? < > : \" / \\ |")}));
    }
    FTaskName = name;
  }
  FNewTask = true;
  if (index == -2) {
    FTask = imported;
    // The first trigger of the imported task is edited; Run sets this to -1 if the task has none.
    FTrigger = 0;
  } else {
    FTask = s.NewTask();
    FTask.Description = _("This task was created by Kelbrin Backup");
    FTask.Author = GetLogonUserName();
    FTask.Date = Now();
    // The arguments are put into the action as well as into initialArgs, so FillPages can read a
    // new task in the same way as an existing one.
    initialArgs = InitialArguments(FKlAction, FPath, task, options);
    TTaskAction a;
    a.Path = ActionProgramPath(QString(), ProgramFile);
    a.Arguments = initialArgs;
    FTask.Actions << a;
    FTrigger = -1;
  }
  return 0;
}

// Moves FTask into the controls. Returns false if the trigger is of a kind the pages cannot show,
// and Run then gives up before the dialog opens.
bool TTaskScheduleDialog::FillPages(const QString &initialArgs) {
  const QDateTime now = Now();
  ShowProgramPage(NewProgramPage(FKlAction, FPath));
  TSchedulePage page = DefaultSchedulePage(now);
  FJobName->setText(FTaskName);
  FDescription->setText(FTask.Description);
  (FTask.LogonType == TLogonType::ltToken || FNewTask ? FLoggedUser : FAnyUser)->setChecked(true);
  // Called directly because the radio button reports nothing if it was already checked. The user
  // name read further down depends on it.
  UpdateUserAccount();
  FRunLevel->setChecked(FTask.HighestRunLevel);
  int action = -1;
  for (int i = 0; i < FTask.Actions.size() && action < 0; ++i)
    if (FTask.Actions[i].Type == TActionType::taExec)
      action = i;
  const TTaskAction a = action >= 0 ? FTask.Actions[action] : TTaskAction();
  // Kept for actions without a program page, whose arguments FinishDefinition writes back
  // unchanged.
  FArguments = initialArgs.isEmpty() ? a.Arguments : initialArgs;
  if (FShowProgPage) {
    TProgramPage program = NewProgramPage(FKlAction, FPath);
    program.WorkDir = DequotedActionPath(a.WorkingDirectory);
    // The command line of the task decides what the page shows, and it may also turn out to belong
    // to another action than the one asked for. FKlAction follows it before the page is shown,
    // since the visibility of the error handling depends on it.
    SetCommandLine(program, a.Arguments);
    FKlAction = program.KlAction;
    ShowProgramPage(program);
  }
  ReadAdvancedFromSettings(FTask.Settings, page.Adv);
  // A new schedule starts from the default page with the daily cycle.
  if (FTrigger < 0) {
    FTriggerLabel->setText(_("New schedule"));
    page.Cycle = scDaily;
  } else {
    // The user sees the schedules counted from 1, so trigger 0 is called the first.
    FTriggerLabel->setText(GetOrdinalText(FTrigger + 1) + _("Schedule"));
    const TTaskTrigger &t = FTask.Triggers[FTrigger];
    if (!ReadTriggerIntoPage(t, FTask.Date, now, page)) {
      ErrorDialog(_("The trigger mode ") + Quoted(TriggerTypeString(t.Type)) +
                  _(" is not supported by Kelbrin Backup.\r\nPlease edit it in the task's "
                    "systemd timer!"));
      return false;
    }
  }
  page.LogonUser = FUser->text();
  ShowSchedulePage(page);
  return true;
}

int TTaskScheduleDialog::Run(int index, int trgIndex, const QString &task, const QString &options,
                             int &taskNr, int &trgNr, bool retry) {
  TTaskScheduler &s = *FScheduler;
  // Has to come before the index is used, as the numbers refer to the list as it stands now.
  s.Refresh();
  int existing = -1;
  FTrigger = trgIndex;
  if (index > 0) {
    if (index > s.TaskCount())
      return 2;
    // The caller counts from 1 and the scheduler's list from 0: index 1 is Tasks()[0].
    existing = index - 1;
  } else if (index == 0) {
    // The index is passed by reference and may come back as -1, which leads on to the new task
    // below.
    if (const int r = PickExistingTask(index, existing, taskNr, trgNr); r != 0)
      return r;
  }
  FEditTaskList->setVisible(FKlAction != paSchedule && FKlAction != paStarter &&
                            FKlAction != paKlMailBackup);

  QString initialArgs;
  if (existing < 0) {
    // A new task has no earlier entries to keep, so its pages have to be filled.
    retry = false;
    if (const int r = PrepareNewTask(index, task, options, existing, initialArgs); r != 0)
      return r;
  }
  if (existing >= 0) {
    // Also reached from PrepareNewTask, when the name was already taken and the user chose to edit
    // that task. The definition is a copy; the scheduler's own stays unchanged until it is
    // registered.
    FNewTask = false;
    FTaskName = s.Tasks()[existing].Name;
    FTask = s.Tasks()[existing].Definition;
  }
  // A trigger number beyond the end, or a task without triggers, turns into adding a new one. With
  // 2 triggers, 0 and 1 are kept and 2 becomes -1.
  if (FTask.Triggers.isEmpty() || FTrigger >= FTask.Triggers.size())
    FTrigger = -1;
  taskNr = existing;
  trgNr = FTrigger;

  // On a retry the pages keep what the user entered the last time, and FinishDefinition writes it
  // into the freshly loaded definition.
  if (!retry && !FillPages(initialArgs))
    return 2;
  FJobName->setText(FTaskName);
  FNext->setText(_("Next"));
  if (!FShowProgPage)
    ShowTriggerPage();

  const int modal = exec();
  if (modal != QDialog::Accepted)
    return 2;
  // May differ from the number set above, since a trigger of another kind moves to the end.
  trgNr = FWrittenTrigger;
  const int registered = s.RegisterTask(FTaskName, FTask);
  if (registered < 0) {
    const quint32 code = s.ErrorCode();
    // The upper half of the code is dropped for the comparison: 0x8007052E leaves 0x052E, which is
    // 1326, and the result is 4. Other failures give 2.
    const int low = int(code & 0xffff);
    ErrorDialog(_("Could not create or modify scheduled task!") + QStringLiteral("\r\n") +
                GetSystemErrorText(int(code)) + QStringLiteral(" - ") + s.ErrorMessage());
    return (low >= 1326 && low <= 1332) || low == 87 ? 4 : 2;
  }
  taskNr = registered;
  return 1;
}

// Works on the list as last read, without a refresh. The state is not looked at, so disabled tasks
// are included as well.
QStringList TTaskScheduleDialog::GetActiveTasks(const QString &filter) const {
  QStringList names;
  if (!IsAvailable())
    return names;
  for (const TRegisteredTask &t : FScheduler->Tasks())
    if (t.IndexOfApp(filter) >= 0)
      names << t.Name;
  return names;
}

int TTaskScheduleDialog::GetUserTask(TKlAction action, const QString &userId) const {
  if (!IsAvailable())
    return 0;
  FScheduler->Refresh();
  // Without the namespace the name would mean this method, which hides the free function of the
  // same name.
  return kelbrin::GetUserTask(*FScheduler, action, userId);
}

// The index counts from 1; a number outside the list gives an empty text. Just the states are read
// again, which is enough for the status lines.
QString TTaskScheduleDialog::GetStatus(int index) const {
  if (!IsAvailable() || index < 1 || index > FScheduler->TaskCount())
    return QString();
  FScheduler->RefreshStates();
  return TaskStatusLines(FScheduler->Tasks()[index - 1]);
}

// A missing scheduler or an index outside 1 to the number of tasks is passed over silently, since
// Run is the last condition and is reached only with a valid index. A message appears if starting
// fails.
void TTaskScheduleDialog::RunTask(int index) {
  if (IsAvailable() && index >= 1 && index <= FScheduler->TaskCount() &&
      !FScheduler->Run(FScheduler->Tasks()[index - 1].Name))
    ErrorDialog(FScheduler->ErrorMessage());
}

// Deletes without asking, so a question to the user is up to the caller. The index counts from 1,
// as in RunTask.
void TTaskScheduleDialog::DeleteTask(int index) {
  if (IsAvailable() && index >= 1 && index <= FScheduler->TaskCount() &&
      !FScheduler->DeleteTask(FScheduler->Tasks()[index - 1].Name))
    ErrorDialog(FScheduler->ErrorMessage());
}

// The task counts from 1 but the trigger from 0. The trigger is removed by registering a shortened
// copy of the definition under the same name; removing the last one leaves a task without
// triggers. The result is 1 on success, 4 for the error codes 1326 to 1332 and 2 otherwise.
int TTaskScheduleDialog::DeleteTrigger(int index, int trgIndex) {
  if (!IsAvailable() || index < 1 || index > FScheduler->TaskCount())
    return 2;
  const TRegisteredTask t = FScheduler->Tasks()[index - 1];
  if (trgIndex < 0 || trgIndex >= t.Definition.Triggers.size()) {
    ErrorDialog(SafeFormat(_("Error deleting schedule %u"), {trgIndex + 1}));
    return 2;
  }
  TTaskDefinition task = t.Definition;
  task.Triggers.removeAt(trgIndex);
  if (FScheduler->RegisterTask(t.Name, task) < 0) {
    // Read before the refresh below, which may replace the scheduler's last error.
    const int low = int(FScheduler->ErrorCode() & 0xffff);
    ErrorDialog(GetSystemErrorText(int(FScheduler->ErrorCode())) + QStringLiteral(" - ") +
                Quoted(FScheduler->ErrorMessage()));
    FScheduler->Refresh();
    return low >= 1326 && low <= 1332 ? 4 : 2;
  }
  return 1;
}

} // namespace kelbrin
