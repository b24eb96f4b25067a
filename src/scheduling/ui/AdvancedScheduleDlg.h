#pragma once
// "Advanced Schedule Options": expiry, repetition, time limit, the run of a
// missed start, power, wake and network settings of one scheduled task, as
// the record TAdvancedSettings (SchedTasks.h). The record changes only on OK.
//
// Settings the system's scheduler cannot carry out here (stop on battery, the
// network condition, stopping at the end of the repetition) stay visible and
// can be chosen; the wizard then refuses the task with the reason, so a
// choice is never dropped. Window thread only.

#include "controls/DialogBase.h"
#include "scheduling/SchedTasks.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QSpinBox;
class QTimeEdit;

namespace kelbrin {

class TAdvancedScheduleDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TAdvancedScheduleDialog(QWidget *parent = nullptr);
  // Shows the record; on OK writes the controls back into it.
  bool Execute(TAdvancedSettings &adv);
  void ShowSettings(const TAdvancedSettings &adv, const QDate &today);
  void ReadSettings(TAdvancedSettings &adv) const;

private:
  void UpdateEnabled();
  void UnitChanged(QComboBox *unit, QSpinBox *value, bool limit);

  QCheckBox *FExpire, *FRepeat, *FStopAtEnd, *FLimit, *FReRun, *FPower, *FOnBatteries, *FWakeUp,
      *FNetwork;
  QDateEdit *FExpireDate;
  QTimeEdit *FExpireTime;
  QSpinBox *FInterval, *FDuration, *FLimitValue;
  QComboBox *FRepUnit, *FDurUnit, *FLimitUnit;
};

// Runs the dialog on adv; true on OK.
bool ShowAdvancedScheduleDialog(TAdvancedSettings &adv, QWidget *parent = nullptr);

} // namespace kelbrin
