/*
 * Lets the user edit the extra settings of a scheduled task: expiry, repetition, time limit, and
 * power and network conditions. Execute fills the controls with ShowSettings, runs the dialog and
 * calls ReadSettings after OK, so Cancel leaves the caller's record untouched. The record holds
 * durations in minutes, while the dialog shows a number and a unit; ReadSettings multiplies them
 * back. UpdateEnabled derives which fields are usable from the check boxes, and UnitChanged gives
 * a number a new range when the user picks another unit.
 */
#include "scheduling/ui/AdvancedScheduleDlg.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

QCheckBox *Check(QWidget *parent, const char *name, const char *caption) {
  auto *box = new QCheckBox(_(caption), parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

QComboBox *Units(QWidget *parent, const char *name, std::initializer_list<const char *> items) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  // The order of the items gives the index that UnitChanged and ReadSettings interpret, so
  // reordering a list changes the minutes that are stored.
  for (const char *item : items)
    box->addItem(_(item));
  return box;
}

QSpinBox *Number(QWidget *parent, const char *name) {
  auto *spin = new QSpinBox(parent);
  spin->setObjectName(QLatin1String(name));
  // A starting range; ShowSettings and UnitChanged later set the maximum by unit, while the
  // minimum stays 1 except for FDuration.
  spin->setRange(1, 24);
  return spin;
}

} // namespace

// Builds the widgets and connections but loads no settings; those come with ShowSettings. The
// widgets are children of the dialog or of paEnergy, so Qt deletes them with it.
TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("AdvancedScheduleDialog"));
  setWindowTitle(_("Advanced Schedule Options"));
  auto *layout = new QVBoxLayout(this);

  auto *end = new QHBoxLayout;
  FExpire = Check(this, "cbExpire", "Expire:");
  FExpireDate = new QDateEdit(this);
  FExpireDate->setObjectName(QStringLiteral("dpExpire"));
  FExpireDate->setCalendarPopup(true);
  FExpireDate->setDisplayFormat(DatePickerFormat());
  FExpireTime = new QTimeEdit(this);
  FExpireTime->setObjectName(QStringLiteral("dtExpire"));
  FExpireTime->setDisplayFormat(TimePickerFormat());
  end->addWidget(FExpire);
  end->addWidget(FExpireDate);
  end->addWidget(FExpireTime);
  end->addStretch();
  layout->addLayout(end);

  FRepeat = Check(this, "cbRepeat", "Repeat task:");
  layout->addWidget(FRepeat);
  auto *repeat = new QGridLayout;
  repeat->setContentsMargins(20, 0, 0, 0);
  FInterval = Number(this, "edInterval");
  FRepUnit = Units(this, "cbRepUnit", {"hour(s)", "minute(s)"});
  FDuration = Number(this, "edDuration");
  FDuration->setMinimum(0);
  FDurUnit = Units(this, "cbDurUnit", {"hour(s)", "minute(s)"});
  repeat->addWidget(new QLabel(_("Every:"), this), 0, 0);
  repeat->addWidget(FInterval, 0, 1);
  repeat->addWidget(FRepUnit, 0, 2);
  repeat->addWidget(new QLabel(_("for a duration of:"), this), 1, 0);
  repeat->addWidget(FDuration, 1, 1);
  repeat->addWidget(FDurUnit, 1, 2);
  FStopAtEnd = Check(this, "cbStopAtEnd", "Stop all running tasks at end of repetition duration");
  repeat->addWidget(FStopAtEnd, 2, 0, 1, 4);
  repeat->setColumnStretch(3, 1);
  layout->addLayout(repeat);

  auto *limit = new QHBoxLayout;
  FLimit = Check(this, "cbLimit", "Stop task if it runs longer than:");
  FLimitValue = Number(this, "edLimit");
  FLimitUnit = Units(this, "cbLimitUnit", {"day(s)", "hour(s)", "minute(s)"});
  limit->addWidget(FLimit);
  limit->addWidget(FLimitValue);
  limit->addWidget(FLimitUnit);
  limit->addStretch();
  layout->addLayout(limit);

  FReRun = Check(this, "cbReRun", "Run task as soon as possible after a scheduled start is missed");
  layout->addWidget(FReRun);
  auto *energy = new QGroupBox(this);
  energy->setObjectName(QStringLiteral("paEnergy"));
  auto *energyLayout = new QVBoxLayout(energy);
  FPower = Check(energy, "cbPower", "Start the task only if the computer is on AC power");
  FOnBatteries = Check(energy, "cbOnBatteries", "Stop if the computer switches to battery power");
  FOnBatteries->setToolTip(_("The system's scheduler cannot stop a running task on battery "
                             "power: a task with this setting is refused."));
  FWakeUp = Check(energy, "cbWakeUp", "Wake the computer to run this task");
  energyLayout->addWidget(FPower);
  auto *batteries = new QHBoxLayout;
  batteries->setContentsMargins(20, 0, 0, 0);
  batteries->addWidget(FOnBatteries);
  energyLayout->addLayout(batteries);
  energyLayout->addWidget(FWakeUp);
  layout->addWidget(energy);
  FNetwork = Check(this, "cbNetwork", "Start the task only if a network connection is available");
  layout->addWidget(FNetwork);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // toggled also fires when ShowSettings changes a box, so the enabled state follows both the user
  // and the loaded record.
  for (QCheckBox *box : {FExpire, FRepeat, FLimit})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(FPower, &QCheckBox::toggled, this, [this](bool on) {
    // Giving up AC power also clears the battery box, which is then disabled; ticking FPower again
    // does not bring the tick back.
    FOnBatteries->setChecked(on && FOnBatteries->isChecked());
    UpdateEnabled();
  });
  // activated is sent for a choice by the user and not by setCurrentIndex, so ShowSettings can set
  // a unit without UnitChanged replacing the loaded value.
  connect(FRepUnit, &QComboBox::activated, this,
          [this] { UnitChanged(FRepUnit, FInterval, false); });
  connect(FDurUnit, &QComboBox::activated, this,
          [this] { UnitChanged(FDurUnit, FDuration, false); });
  connect(FLimitUnit, &QComboBox::activated, this,
          [this] { UnitChanged(FLimitUnit, FLimitValue, true); });
}

// Disabled fields keep their values, and ReadSettings still stores them, except for the end date,
// which needs FExpire.
void TAdvancedScheduleDialog::UpdateEnabled() {
  FExpireDate->setEnabled(FExpire->isChecked());
  FExpireTime->setEnabled(FExpire->isChecked());
  for (QWidget *w :
       std::initializer_list<QWidget *>{FInterval, FRepUnit, FDuration, FDurUnit, FStopAtEnd})
    w->setEnabled(FRepeat->isChecked());
  FLimitValue->setEnabled(FLimit->isChecked());
  FLimitUnit->setEnabled(FLimit->isChecked());
  FOnBatteries->setEnabled(FPower->isChecked());
}

void TAdvancedScheduleDialog::UnitChanged(QComboBox *unit, QSpinBox *value, bool limit) {
  // The value starts anew in the chosen unit.
  const int i = unit->currentIndex();
  struct Setting {
    int Max, Value, Step;
  };
  // Index 0 means days for the limit but hours for the repetition. The maxima of the smaller units
  // stop just short of a larger span: 167 hours is 7 * 24 - 1, and 1439 minutes is 24 * 60 - 1.
  const Setting s = limit ? (i == 0   ? Setting{3650, 3, 1}
                             : i == 1 ? Setting{167, 6, 1}
                                      : Setting{1439, 30, 10})
                          : (i == 0 ? Setting{167, 1, 1} : Setting{1439, 30, 10});
  // The maximum goes first: a spin box cuts a value to its range, so 30 would become 24 under the
  // range set by Number.
  value->setMaximum(s.Max);
  value->setValue(s.Value);
  value->setSingleStep(s.Step);
  value->setToolTip(_("Number of ") + unit->currentText());
}

void TAdvancedScheduleDialog::ShowSettings(const TAdvancedSettings &adv, const QDate &today) {
  FExpire->setChecked(adv.UseEndDate);
  if (adv.UseEndDate && adv.EndDate.isValid()) {
    FExpireDate->setDate(adv.EndDate.date());
    FExpireTime->setTime(adv.EndDate.time());
  } else {
    // Also reached when UseEndDate is set without a valid date. The fields then hold a proposal
    // about a year ahead, ready for when FExpire is ticked.
    FExpireDate->setDate(today.addDays(QDate::isLeapYear(today.year()) ? 366 : 365));
    FExpireTime->setTime(QTime(23, 59, 59));
  }
  FRepeat->setChecked(adv.RepeatTask);
  auto showRepeat = [](int minutes, QSpinBox *value, QComboBox *unit) {
    const TSecondsUnit u = ShowRepeatMinutes(minutes);
    unit->setCurrentIndex(u.Unit);
    value->setMaximum(u.Maximum);
    value->setValue(u.Value);
  };
  showRepeat(adv.MinutesInterval, FInterval, FRepUnit);
  showRepeat(adv.MinutesDuration, FDuration, FDurUnit);
  FStopAtEnd->setChecked(adv.StopEndDuration);
  FLimit->setChecked(adv.UseLimit);
  const TSecondsUnit limit = ShowLimitMinutes(adv.MinutesLimit);
  FLimitUnit->setCurrentIndex(limit.Unit);
  FLimitValue->setMaximum(limit.Maximum);
  FLimitValue->setValue(limit.Value);
  FReRun->setChecked(adv.ReRun);
  FPower->setChecked(adv.PowerOnly);
  // StopBattery counts just together with PowerOnly; a record with StopBattery alone is shown
  // unticked and stored as false on OK.
  FOnBatteries->setChecked(adv.PowerOnly && adv.StopBattery);
  FWakeUp->setChecked(adv.WakeUp);
  FNetwork->setChecked(adv.NetworkOnly);
  // Needed although toggled is connected: on a new dialog a box that stays unticked sends no
  // signal, and its fields would remain enabled.
  UpdateEnabled();
}

void TAdvancedScheduleDialog::ReadSettings(TAdvancedSettings &adv) const {
  adv.UseEndDate = FExpire->isChecked();
  // Seconds are dropped, so the proposed 23:59:59 is stored as 23:59:00. With FExpire unticked the
  // old EndDate stays in adv.
  if (adv.UseEndDate)
    adv.EndDate = QDateTime(FExpireDate->date(),
                            QTime(FExpireTime->time().hour(), FExpireTime->time().minute()));
  adv.MinutesInterval = FInterval->value() * (FRepUnit->currentIndex() == 0 ? 60 : 1);
  adv.RepeatTask = FRepeat->isChecked();
  adv.MinutesDuration = FDuration->value() * (FDurUnit->currentIndex() == 0 ? 60 : 1);
  adv.StopEndDuration = FStopAtEnd->isChecked();
  static const int limitFactors[] = {1440, 60, 1};
  // The factors follow the order of the unit list: 3 days give 3 * 1440 = 4320 minutes. qBound
  // keeps the index inside the table, even for -1 when nothing is selected.
  adv.MinutesLimit = FLimitValue->value() * limitFactors[qBound(0, FLimitUnit->currentIndex(), 2)];
  adv.UseLimit = FLimit->isChecked();
  adv.ReRun = FReRun->isChecked();
  adv.PowerOnly = FPower->isChecked();
  adv.StopBattery = FOnBatteries->isChecked();
  adv.WakeUp = FWakeUp->isChecked();
  adv.NetworkOnly = FNetwork->isChecked();
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings &adv) {
  ShowSettings(adv, QDate::currentDate());
  if (exec() != QDialog::Accepted)
    return false;
  ReadSettings(adv);
  return true;
}

bool ShowAdvancedScheduleDialog(TAdvancedSettings &adv, QWidget *parent) {
  // exec blocks until the dialog is closed, so the dialog can live on the stack for this one call.
  TAdvancedScheduleDialog dialog(parent);
  return dialog.Execute(adv);
}

} // namespace kelbrin
