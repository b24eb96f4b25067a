#pragma once
// The time slot dialog ("Select time slot for backup"): which file times a
// backup takes. OK gives the chosen period; Cancel leaves the caller's period
// as it was (the caller learns of the cancel from the result).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "task/TaskTypes.h"

class QRadioButton;

namespace kelbrin {

class TTimeSlotDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TTimeSlotDialog(QWidget *parent = nullptr);
  bool Execute(TTimePeriod &period);
  // The period the controls give now.
  TTimePeriod Result() const;

private:
  void ShowTimeControls();
  int Choice() const;

  QRadioButton *FChoices[7];
  QRadioButton *FRefs[3];
  class TTimeSlotFields *FFields;
};

bool ExecuteTimeSlotDialog(TTimePeriod &period);

} // namespace kelbrin
