#pragma once
// The fields of a time slot, shared by the time slot dialog and the "Files"
// page: the "from" date (a time of day for "Today from"), the "to" date and
// the day count, each shown only for the modes that use it. A "from" date
// after the "to" date moves the other date along.
//
// Window thread only.

#include "task/TaskTypes.h"

#include <QWidget>

class QDateTimeEdit;
class QLabel;
class QSpinBox;

namespace kelbrin {

class TTimeSlotFields : public QWidget {
  Q_OBJECT
public:
  explicit TTimeSlotFields(QWidget *parent = nullptr);
  // Dates, time of day and day count of the period (not its mode).
  void SetPeriod(const TTimePeriod &period);
  // Shows the fields that mode (a TTimeMode) uses.
  void ShowFor(int mode);
  // The period the fields give for mode and ref.
  TTimePeriod Result(int mode, TTimeRef ref) const;

private:
  QDateTimeEdit *FFrom, *FTo;
  QLabel *FFromLabel, *FToLabel, *FDaysLabel;
  QSpinBox *FDays;
  bool FFilling = false;
};

} // namespace kelbrin
