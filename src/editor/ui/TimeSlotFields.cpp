/*
 * Holds the inputs for dates, time of day and day count, and converts between them and a
 * TTimePeriod. SetPeriod loads the values, ShowFor picks the visible fields for a mode, and Result
 * reads them all, hidden ones included. FFrom serves as a date or as a time of day, depending on
 * its display format. FFilling marks changes made by the code itself, which the handler for the
 * date order must ignore.
 */
#include "editor/ui/TimeSlotFields.h"

#include "editor/EditorRules.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace kelbrin {

TTimeSlotFields::TTimeSlotFields(QWidget *parent) : QWidget(parent) {
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  FFromLabel = new QLabel(_("from:"), this);
  FToLabel = new QLabel(_("to:"), this);
  FFrom = new QDateTimeEdit(this);
  FFrom->setObjectName(QStringLiteral("FromDate"));
  FFrom->setCalendarPopup(true);
  FTo = new QDateTimeEdit(this);
  FTo->setObjectName(QStringLiteral("ToDate"));
  FTo->setCalendarPopup(true);
  FTo->setDisplayFormat(DatePickerFormat());
  FDays = new QSpinBox(this);
  FDays->setObjectName(QStringLiteral("reDays"));
  FDays->setRange(1, 9999);
  FDaysLabel = new QLabel(_("days"), this);
  grid->addWidget(FFromLabel, 0, 0);
  grid->addWidget(FFrom, 0, 1);
  grid->addWidget(FToLabel, 1, 0);
  grid->addWidget(FTo, 1, 1);
  grid->addWidget(FDays, 2, 1);
  grid->addWidget(FDaysLabel, 2, 2);
  grid->setRowStretch(3, 1);
  // A format without a year means that FFrom shows a time of day, and editing that must not move
  // the "to" date. FFilling stops nested calls, since setDateTime below emits dateTimeChanged
  // again.
  const auto keepOrder = [this](bool fromChanged) {
    if (FFilling || (fromChanged && !FFrom->displayFormat().contains(u'y')))
      return;
    double from = DaysFromDateTime(FFrom->dateTime());
    double to = DaysFromDateTime(FTo->dateTime());
    KeepDateOrder(from, to, fromChanged);
    FFilling = true;
    FFrom->setDateTime(DateTimeFromDays(from));
    FTo->setDateTime(DateTimeFromDays(to));
    FFilling = false;
  };
  connect(FFrom, &QDateTimeEdit::dateTimeChanged, this, [keepOrder] { keepOrder(true); });
  connect(FTo, &QDateTimeEdit::dateTimeChanged, this, [keepOrder] { keepOrder(false); });
}

void TTimeSlotFields::SetPeriod(const TTimePeriod &period) {
  // Without the flag the new "from" date would be compared with the old "to" date and could shift
  // it. DayTime is added as a part of a day: with a whole Dat1, 0.25 gives 06:00.
  FFilling = true;
  FFrom->setDateTime(DateTimeFromDays(period.Dat1 + period.DayTime));
  FTo->setDateTime(DateTimeFromDays(period.Dat2));
  FDays->setValue(period.Days);
  FFilling = false;
}

void TTimeSlotFields::ShowFor(int mode) {
  FFrom->setDisplayFormat(mode == tmToday ? TimePickerFormat() : DatePickerFormat());
  FFrom->setVisible(mode == tmNewer || mode == tmSpan || mode == tmToday);
  FTo->setVisible(mode == tmOlder || mode == tmSpan);
  FFromLabel->setVisible(mode == tmSpan);
  FToLabel->setVisible(mode == tmSpan);
  FDays->setVisible(mode == tmLastDays || mode == tmPrevDays);
  FDaysLabel->setVisible(mode == tmLastDays || mode == tmPrevDays);
}

TTimePeriod TTimeSlotFields::Result(int mode, TTimeRef ref) const {
  return TimeSlotResult(mode, ref, DaysFromDateTime(FFrom->dateTime()),
                        DaysFromDateTime(FTo->dateTime()), FDays->value());
}

} // namespace kelbrin
