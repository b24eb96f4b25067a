/*
 * Edits a copy of one schedule record and turns the controls' state back into a record when the
 * dialog is accepted. Execute loads the record with ShowSchedule, runs the dialog and fetches
 * Result, which hands the stored copy and the choices to ApplyScheduleChoice. In between, clicks
 * on the recurrence, the mode and the step count adjust one another, and UpdateFull then decides
 * whether the weekday and start boxes apply. FShowing is set while code changes the controls, so
 * that the step handler answers the user only.
 */
#include "scheduling/ui/ScheduleDlg.h"

#include "foundation/Translation.h"
#include "scheduling/AutoTask.h"
#include "scheduling/Schedule.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

TScheduleDialog::TScheduleDialog(double today, QWidget *parent) : TKlDialog(parent), FToday(today) {
  setObjectName(QStringLiteral("ScheduleDialog"));
  setWindowTitle(_("Alternating schedule"));
  auto *layout = new QGridLayout(this);

  auto *sched = new QGroupBox(_("Recurrence"), this);
  sched->setObjectName(QStringLiteral("rgSched"));
  auto *schedLayout = new QGridLayout(sched);
  FRecurrence = new QButtonGroup(this);
  const char *const recurrences[] = {"None", "Daily", "Weekly", "1 per week"};
  // The button ids 0 to 3 are the StepMode values themselves: ShowSchedule checks the button with
  // the record's StepMode and Result reads the id back, so the order of the captions must not
  // change.
  for (int i = 0; i < 4; ++i) {
    auto *b = new QRadioButton(_(recurrences[i]), sched);
    b->setObjectName(QStringLiteral("rbSched%1").arg(i));
    FRecurrence->addButton(b, i);
    schedLayout->addWidget(b, i / 2, i % 2);
  }
  layout->addWidget(sched, 0, 0);

  auto *steps = new QGroupBox(_("Steps"), this);
  steps->setObjectName(QStringLiteral("rgZyk"));
  auto *stepsLayout = new QFormLayout(steps);
  FCurrent = new QSpinBox(steps);
  FCurrent->setObjectName(QStringLiteral("reAktZyk"));
  FCurrent->setToolTip(_("Number of current cycle"));
  FSteps = new QSpinBox(steps);
  FSteps->setObjectName(QStringLiteral("reZyklus"));
  FSteps->setToolTip(_("Number of recurrent cycles"));
  FSteps->setRange(1, 31);
  stepsLayout->addRow(_("Current step:"), FCurrent);
  stepsLayout->addRow(_("Steps per cycle:"), FSteps);
  layout->addWidget(steps, 0, 1);

  auto *mode = new QGroupBox(_("Backup mode"), this);
  mode->setObjectName(QStringLiteral("rgMode"));
  auto *modeLayout = new QVBoxLayout(mode);
  FMode = new QButtonGroup(this);
  const char *const modes[] = {"As defined in task", "1x As defined in task + Differential",
                               "1x As defined in task + Incremental",
                               "2x As defined in task + Differential",
                               "2x As defined in task + Incremental"};
  // The ids 0 to 4 are converted straight to and from TSchedMode, so this order has to match that
  // enumeration.
  for (int i = 0; i < 5; ++i) {
    auto *b = new QRadioButton(_(modes[i]), mode);
    b->setObjectName(QStringLiteral("rbMode%1").arg(i));
    FMode->addButton(b, i);
    modeLayout->addWidget(b);
  }
  layout->addWidget(mode, 1, 0, 2, 1);

  FFullBox = new QGroupBox(_("Full backup on"), this);
  FFullBox->setObjectName(QStringLiteral("gbFull"));
  auto *fullLayout = new QVBoxLayout(FFullBox);
  FFull = new QComboBox(FFullBox);
  FFull->setObjectName(QStringLiteral("cbFull"));
  FFull->setToolTip(_("Day of week"));
  // QLocale counts days from 1 for Monday, the combo box from 0: Monday is index 0 and Sunday
  // index 6, the range ShowSchedule limits FullZyk to.
  for (int d = 1; d <= 7; ++d)
    FFull->addItem(QLocale().dayName(d, QLocale::LongFormat));
  fullLayout->addWidget(FFull);
  layout->addWidget(FFullBox, 1, 1);

  FStartBox = new QGroupBox(_("Start backup cycle"), this);
  FStartBox->setObjectName(QStringLiteral("gbStart"));
  auto *startLayout = new QVBoxLayout(FStartBox);
  FImmediate = new QRadioButton(_("Immediately"), FStartBox);
  FImmediate->setObjectName(QStringLiteral("rbImmediate"));
  FImmediate->setChecked(true);
  FOnNext = new QRadioButton(FStartBox);
  FOnNext->setObjectName(QStringLiteral("rbSched"));
  startLayout->addWidget(FImmediate);
  startLayout->addWidget(FOnNext);
  layout->addWidget(FStartBox, 2, 1);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
  layout->addWidget(buttons, 3, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The signals are connected last, so filling the controls above runs no handler. idClicked comes
  // from clicks only, not from setChecked, whereas valueChanged also follows setValue and
  // therefore needs the FShowing test.
  connect(FRecurrence, &QButtonGroup::idClicked, this, &TScheduleDialog::RecurrenceClicked);
  connect(FMode, &QButtonGroup::idClicked, this, [this] { ModeClicked(); });
  connect(FSteps, &QSpinBox::valueChanged, this, [this] {
    if (!FShowing)
      StepsChanged();
  });
  connect(FFull, &QComboBox::currentIndexChanged, this,
          [this] { FOnNext->setText(_("On next ") + FFull->currentText()); });
}

// Loads a record into the controls. FShowing stays set throughout, because setting the step count
// would otherwise run StepsChanged and overwrite the current step.
void TScheduleDialog::ShowSchedule(const TSchedule &s) {
  FShowing = true;
  FSched = s;
  FRecurrenceChanged = false;
  const TScheduleChoice c = ScheduleChoiceOf(s, FToday);
  FMode->button(int(c.Mode))->setChecked(true);
  // The maximum is set before the value, or a daily cycle of 90 steps would be cut to the limit of
  // 31 set in the constructor.
  FSteps->setMaximum(s.StepMode == 1 ? 366 : 52);
  FSteps->setValue(c.Steps);
  FCurrent->setRange(1, std::max(1, c.Steps));
  FLastMode = s.StepMode;
  FRecurrence->button(qBound(0, s.StepMode, 3))->setChecked(true);
  FFull->setCurrentIndex(qBound(0, s.FullZyk, 6));
  const bool none = s.StepMode <= 0;
  // A daily cycle of whole weeks is tied to the calendar: the current step is then today's weekday
  // (3 on a Wednesday) and can't be edited.
  const bool weeklyForm = s.StepMode == 1 && c.Steps > 0 && s.NumZyk % 7 == 0;
  FCurrent->setEnabled(!none && !weeklyForm);
  FCurrent->setValue(weeklyForm ? IsoWeekDay(FToday) : c.CurrentStep);
  FSteps->setEnabled(!none);
  for (QAbstractButton *b : FMode->buttons())
    b->setEnabled(!none);
  // Set by hand, since currentIndexChanged stays silent when the index was already the right one.
  FOnNext->setText(_("On next ") + FFull->currentText());
  UpdateFull();
  FShowing = false;
}

// Shows both boxes only for a daily cycle of whole weeks with a mode other than the first. It
// reads FCurrent's enabled state as the sign of that form, so callers must set that state first.
void TScheduleDialog::UpdateFull() {
  const bool shown = FMode->checkedId() > 0 && FRecurrence->checkedId() == 1 &&
                     FSteps->value() % 7 == 0 && !FCurrent->isEnabled();
  FFullBox->setVisible(shown);
  FStartBox->setVisible(shown);
}

void TScheduleDialog::RecurrenceClicked(int mode) {
  // A click on the button already chosen must not reset the steps to their defaults.
  if (mode == FLastMode)
    return;
  FRecurrenceChanged = true;
  FShowing = true;
  if (mode == 0) {
    FMode->button(0)->setChecked(true);
  } else if (mode == 1) {
    // Daily starts as one week positioned on today's weekday; the weekly forms below start at step
    // 1 of 4.
    FSteps->setMaximum(366);
    FSteps->setValue(7);
    FCurrent->setRange(1, 7);
    FCurrent->setValue(IsoWeekDay(FToday));
  } else {
    FSteps->setMaximum(52);
    FSteps->setValue(4);
    FCurrent->setRange(1, 4);
    FCurrent->setValue(1);
  }
  FCurrent->setEnabled(mode >= 2);
  FSteps->setEnabled(mode != 0);
  for (QAbstractButton *b : FMode->buttons())
    b->setEnabled(mode != 0);
  FShowing = false;
  FLastMode = mode;
  UpdateFull();
}

// Gives a new step count a matching current step. In a daily cycle, 14 steps lock it to today's
// weekday, while 10 steps free it and put it at 1.
void TScheduleDialog::StepsChanged() {
  FCurrent->setRange(1, FSteps->value());
  const bool weeklyForm = FRecurrence->checkedId() == 1 && FSteps->value() % 7 == 0;
  FCurrent->setEnabled(!weeklyForm);
  FCurrent->setValue(weeklyForm ? IsoWeekDay(FToday) : 1);
  UpdateFull();
}

void TScheduleDialog::ModeClicked() {
  // Choosing a mode in a daily cycle puts it back to 7 steps. StepsChanged is called directly
  // because setValue emits nothing when the count is 7 already.
  if (FRecurrence->checkedId() == 1) {
    FShowing = true;
    FSteps->setMaximum(366);
    FSteps->setValue(7);
    FShowing = false;
    StepsChanged();
  }
  UpdateFull();
}

TSchedule TScheduleDialog::Result() const {
  TScheduleChoice c;
  c.Recurrence = FRecurrence->checkedId();
  c.Steps = FSteps->value();
  c.CurrentStep = FCurrent->value();
  // checkedId is -1 when no button is checked; that becomes mode 0.
  c.Mode = TSchedMode(std::max(0, FMode->checkedId()));
  c.FullDay = FFull->currentIndex();
  c.StartNow = FImmediate->isChecked();
  c.RecurrenceChanged = FRecurrenceChanged;
  return ApplyScheduleChoice(FSched, c, FToday);
}

bool TScheduleDialog::Execute(TSchedule &schedule) {
  ShowSchedule(schedule);
  if (exec() != QDialog::Accepted)
    return false;
  schedule = Result();
  return true;
}

bool ShowScheduleDialog(TSchedule &schedule, double today, QWidget *parent) {
  // A new dialog for each call, so the start choice begins at "Immediately", which ShowSchedule
  // does not set.
  TScheduleDialog dialog(today, parent);
  return dialog.Execute(schedule);
}

} // namespace kelbrin
