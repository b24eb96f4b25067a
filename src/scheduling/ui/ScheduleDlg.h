#pragma once
// "Alternating schedule": the recurrence, steps, current step, backup mode,
// full-backup day and start of the alternating cycle of one backup schedule.
// The choices become the record through ApplyScheduleChoice (Schedule.h);
// Cancel leaves the record as it was. Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace kelbrin {

class TScheduleDialog : public TKlDialog {
  Q_OBJECT
public:
  // today: the day the dialog works on (TDateTime, whole days).
  explicit TScheduleDialog(double today, QWidget *parent = nullptr);
  void ShowSchedule(const TSchedule &schedule);
  TSchedule Result() const;
  bool Execute(TSchedule &schedule);

private:
  void RecurrenceClicked(int mode);
  void StepsChanged();
  void ModeClicked();
  void UpdateFull();

  double FToday;
  TSchedule FSched;
  int FLastMode = 0;
  bool FRecurrenceChanged = false;
  bool FShowing = false;
  QButtonGroup *FRecurrence, *FMode;
  QSpinBox *FCurrent, *FSteps;
  QGroupBox *FFullBox, *FStartBox;
  QComboBox *FFull;
  QRadioButton *FImmediate, *FOnNext;
};

bool ShowScheduleDialog(TSchedule &schedule, double today, QWidget *parent = nullptr);

} // namespace kelbrin
