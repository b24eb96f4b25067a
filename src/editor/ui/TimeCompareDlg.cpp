/*
 * Asks how changed files are recognised and passes the answers back through reference parameters.
 * The long Execute loads the caller's values into the controls, hides what does not apply, runs
 * modally and reads the controls back. The short Execute and both free functions end in that
 * method, the free functions with a dialog built for a single call. diff and dstIgnore are written
 * only after OK.
 */
#include "editor/ui/TimeCompareDlg.h"

#include "controls/HelpKey.h"
#include "controls/WinUtils.h"
#include "foundation/Translation.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

namespace kelbrin {

TTimeCompareDialog::TTimeCompareDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("TimeCompareDialog"));
  setWindowTitle(_("Settings for file comparison"));
  SetHelpTopic(this, QStringLiteral("kl-settings.html"));
  auto *top = new QVBoxLayout(this);
  FModeGroup = new QGroupBox(_("Compare mode"), this);
  FModeGroup->setObjectName(QStringLiteral("gbMode"));
  auto *ml = new QVBoxLayout(FModeGroup);
  const char *const names[4] = {"rbNewer", "rbExact", "rbTimeSize", "rbSizeOnly"};
  const QString texts[4] = {_("Backup only files with newer timestamps"),
                            _("Backup all files with differing timestamps"),
                            _("Backup all files with differing timestamps or differing sizes"),
                            _("Backup all files with differing sizes, ignore timestamps")};
  // The index is the compare mode itself: Execute checks FMode[mode] and returns the index of the
  // checked button, so names and texts must keep this order.
  for (int i = 0; i < 4; ++i) {
    FMode[i] = new QRadioButton(texts[i], FModeGroup);
    FMode[i]->setObjectName(QString::fromLatin1(names[i]));
    ml->addWidget(FMode[i]);
  }
  top->addWidget(FModeGroup);
  auto *time = new QGroupBox(_("Timestamp comparison"), this);
  time->setObjectName(QStringLiteral("gbTime"));
  auto *tl = new QFormLayout(time);
  FDiff = new QSpinBox(time);
  FDiff->setObjectName(QStringLiteral("reTimeDiff"));
  FDiff->setRange(1, 7200);
  FDiff->setValue(2);
  FDiff->setToolTip(_("Number of seconds"));
  tl->addRow(_("Time comparison tolerance in s:"), FDiff);
  FDst = new QCheckBox(_("Ignore 1 hour winter/summer time difference"), time);
  FDst->setObjectName(QStringLiteral("cbDstIgnore"));
  tl->addRow(FDst);
  top->addWidget(time);
  top->addWidget(MakeOkCancelBox(this));
  top->setSizeConstraint(QLayout::SetFixedSize);
}

bool TTimeCompareDialog::Execute(QPoint pos, bool above, bool isBackup, bool noSzComp, int &mode,
                                 int &diff, bool &dstIgnore) {
  // The box limits its value to 1..7200, so a diff of 0 is shown as 1 and comes back as 1 after
  // OK.
  FDiff->setValue(diff);
  FDst->setChecked(dstIgnore);
  FModeGroup->setVisible(isBackup);
  FMode[2]->setVisible(!noSzComp);
  FMode[3]->setVisible(!noSzComp);
  if (!isBackup)
    mode = 0;
  // A hidden button must not be the checked one, and the index must stay inside FMode: mode 3
  // gives 3, but 0 with noSzComp, and an unknown mode such as 7 gives 0 too.
  const int shown = (mode >= 1 && mode <= 3 && !(noSzComp && mode >= 2)) ? mode : 0;
  FMode[shown]->setChecked(true);
  adjustSize();
  SetFormPosition(this, pos, above);
  if (exec() != QDialog::Accepted)
    return false;
  diff = FDiff->value();
  dstIgnore = FDst->isChecked();
  // Radio buttons of one parent exclude each other, so at most one i matches; no match means the
  // first button, mode 0.
  mode = 0;
  for (int i = 1; i < 4; ++i)
    if (FMode[i]->isChecked())
      mode = i;
  return true;
}

bool TTimeCompareDialog::Execute(QPoint pos, int &diff, bool &dstIgnore) {
  int mode = 0;
  return Execute(pos, false, false, false, mode, diff, dstIgnore);
}

bool ExecuteCompareSettingsDialog(QWidget *parent, QPoint pos, bool above, bool isBackup,
                                  bool noSzComp, int &mode, int &diff, bool &dstIgnore) {
  TTimeCompareDialog dlg(parent);
  return dlg.Execute(pos, above, isBackup, noSzComp, mode, diff, dstIgnore);
}

bool ExecuteTimeCompareDialog(QWidget *parent, QPoint pos, int &diff, bool &dstIgnore) {
  TTimeCompareDialog dlg(parent);
  return dlg.Execute(pos, diff, dstIgnore);
}

} // namespace kelbrin
