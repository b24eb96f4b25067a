#include "editor/ui/TimeSlotDlg.h"

#include "editor/EditorRules.h"
#include "foundation/KlDisplayTexts.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

TTimeSlotDialog::TTimeSlotDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("TimeSlotDialog"));
  setWindowTitle(_("Select time slot for backup"));
  auto *layout = new QVBoxLayout(this);
  auto *group = new QGroupBox(_("Time slot"), this);
  auto *grid = new QGridLayout(group);
  const char *names[] = {"rbAll",   "rbNewer",    "rbOlder",   "rbSpan",
                         "rbToday", "rbLastDays", "rbPrevDays"};
  const QString captions[] = {_("All"),         _("All since"),  _("All before"),
                              _("Time period"), _("Today from"), _("Not older than"),
                              _("Older than")};
  for (int i = 0; i < 7; ++i) {
    FChoices[i] = new QRadioButton(captions[i], group);
    FChoices[i]->setObjectName(QLatin1String(names[i]));
    grid->addWidget(FChoices[i], i, 0);
    connect(FChoices[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        ShowTimeControls();
    });
  }
  FFromLabel = new QLabel(_("from:"), group);
  FToLabel = new QLabel(_("to:"), group);
  FFrom = new QDateTimeEdit(group);
  FFrom->setObjectName(QStringLiteral("FromDate"));
  FFrom->setCalendarPopup(true);
  FTo = new QDateTimeEdit(group);
  FTo->setObjectName(QStringLiteral("ToDate"));
  FTo->setCalendarPopup(true);
  FTo->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  FDays = new QSpinBox(group);
  FDays->setObjectName(QStringLiteral("reDays"));
  FDays->setRange(1, 9999);
  FDaysLabel = new QLabel(_("days"), group);
  auto *fields = new QGridLayout;
  fields->addWidget(FFromLabel, 0, 0);
  fields->addWidget(FFrom, 0, 1);
  fields->addWidget(FToLabel, 1, 0);
  fields->addWidget(FTo, 1, 1);
  fields->addWidget(FDays, 2, 1);
  fields->addWidget(FDaysLabel, 2, 2);
  fields->setRowStretch(3, 1);
  grid->addLayout(fields, 0, 1, 7, 1);
  grid->setColumnStretch(1, 1);
  layout->addWidget(group);
  auto *refs = new QGroupBox(_("Timestamp"), this);
  refs->setObjectName(QStringLiteral("rgTimeSelect"));
  auto *r = new QHBoxLayout(refs);
  const QString refCaptions[] = {_("Modified"), _("Created"), _("Both")};
  for (int i = 0; i < 3; ++i) {
    FRefs[i] = new QRadioButton(refCaptions[i], refs);
    FRefs[i]->setObjectName(QStringLiteral("rbRef%1").arg(i));
    r->addWidget(FRefs[i]);
  }
  r->addStretch();
  layout->addWidget(refs);
  layout->addWidget(MakeOkCancelBox(this));
  connect(FFrom, &QDateTimeEdit::dateTimeChanged, this, [this] {
    if (FFrom->displayFormat().contains(u'y') && FFrom->date() > FTo->date())
      FTo->setDate(FFrom->date());
  });
  connect(FTo, &QDateTimeEdit::dateTimeChanged, this, [this] {
    if (FTo->date() < FFrom->date())
      FFrom->setDate(FTo->date());
  });
}

int TTimeSlotDialog::Choice() const {
  for (int i = 0; i < 7; ++i)
    if (FChoices[i]->isChecked())
      return i;
  return 0;
}

void TTimeSlotDialog::ShowTimeControls() {
  const int c = Choice();
  FFrom->setDisplayFormat(c == tmToday ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd"));
  FFrom->setVisible(c == tmNewer || c == tmSpan || c == tmToday);
  FTo->setVisible(c == tmOlder || c == tmSpan);
  FFromLabel->setVisible(c == tmSpan);
  FToLabel->setVisible(c == tmSpan);
  FDays->setVisible(c == tmLastDays || c == tmPrevDays);
  FDaysLabel->setVisible(FDays->isVisibleTo(this));
}

TTimePeriod TTimeSlotDialog::Result() const {
  TTimeRef ref = trModify;
  for (int i = 0; i < 3; ++i)
    if (FRefs[i]->isChecked())
      ref = static_cast<TTimeRef>(i);
  return TimeSlotResult(Choice(), ref, DaysFromDateTime(FFrom->dateTime()),
                        DaysFromDateTime(FTo->dateTime()), FDays->value());
}

bool TTimeSlotDialog::Execute(TTimePeriod &period) {
  FFrom->setDateTime(DateTimeFromDays(period.Dat1 + period.DayTime));
  FTo->setDateTime(DateTimeFromDays(period.Dat2));
  FDays->setValue(period.Days);
  const int mode = period.Mode >= tmNewer && period.Mode <= tmPrevDays ? period.Mode : 0;
  FChoices[mode]->setChecked(true);
  FRefs[std::clamp(static_cast<int>(period.TmRef), 0, 2)]->setChecked(true);
  ShowTimeControls();
  PlaceAt(QPoint(-1, -1));
  if (exec() != QDialog::Accepted)
    return false;
  period = Result();
  return true;
}

bool ExecuteTimeSlotDialog(TTimePeriod &period) {
  TTimeSlotDialog dialog(QApplication::activeWindow());
  return dialog.Execute(period);
}

} // namespace kelbrin
