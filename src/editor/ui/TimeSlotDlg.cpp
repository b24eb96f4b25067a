/*
 * Lets the user pick a period of file times and the kind of timestamp it applies to. Seven radio
 * buttons choose the mode, and a TTimeSlotFields widget holds the dates and the day count. A
 * switch of mode goes through ShowTimeControls, which makes the widget show the matching fields.
 * Execute loads a period, runs the dialog and after OK replaces the caller's period with Result.
 */
#include "editor/ui/TimeSlotDlg.h"

#include "editor/EditorRules.h"
#include "editor/ui/TimeSlotFields.h"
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
  // Row i stands for the mode of value i: Choice returns the index and Execute checks
  // FChoices[mode]. No button gets checked here, so the handler cannot run before FFields exists.
  for (int i = 0; i < 7; ++i) {
    FChoices[i] = new QRadioButton(captions[i], group);
    FChoices[i]->setObjectName(QLatin1String(names[i]));
    grid->addWidget(FChoices[i], i, 0);
    connect(FChoices[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        ShowTimeControls();
    });
  }
  FFields = new TTimeSlotFields(group);
  grid->addWidget(FFields, 0, 1, 7, 1);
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
}

int TTimeSlotDialog::Choice() const {
  for (int i = 0; i < 7; ++i)
    if (FChoices[i]->isChecked())
      return i;
  return 0;
}

void TTimeSlotDialog::ShowTimeControls() {
  FFields->ShowFor(Choice());
}

TTimePeriod TTimeSlotDialog::Result() const {
  // The button index is cast to TTimeRef, so the captions must keep the order of that enum;
  // trModify stands if no button is checked.
  TTimeRef ref = trModify;
  for (int i = 0; i < 3; ++i)
    if (FRefs[i]->isChecked())
      ref = static_cast<TTimeRef>(i);
  return FFields->Result(Choice(), ref);
}

bool TTimeSlotDialog::Execute(TTimePeriod &period) {
  FFields->SetPeriod(period);
  // A mode outside tmNewer..tmPrevDays becomes 0, "All", which keeps the index inside FChoices;
  // the clamp below does the same for FRefs.
  const int mode = period.Mode >= tmNewer && period.Mode <= tmPrevDays ? period.Mode : 0;
  FChoices[mode]->setChecked(true);
  FRefs[std::clamp(static_cast<int>(period.TmRef), 0, 2)]->setChecked(true);
  // Called directly, because checking a button that is already checked sends no toggled signal.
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
