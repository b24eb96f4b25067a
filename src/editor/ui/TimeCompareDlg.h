#pragma once
// How a backup decides that a file changed (compare mode, time-stamp
// tolerance, the one-hour daylight-saving rule), and the encryption password
// a run asks for when its task keeps none: typed twice, with a least length.
// Both change the caller's values only on OK.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/NewPwdDlg.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace kelbrin {

class TTimeCompareDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TTimeCompareDialog(QWidget *parent = nullptr);
  // isBackup shows the compare modes (noSzComp hides the two size-based
  // ones); otherwise mode is set to 0. True on OK.
  bool Execute(QPoint pos, bool above, bool isBackup, bool noSzComp, int &mode, int &diff,
               bool &dstIgnore);
  // The tolerance and the one-hour rule only.
  bool Execute(QPoint pos, int &diff, bool &dstIgnore);

private:
  QGroupBox *FModeGroup;
  QRadioButton *FMode[4];
  QSpinBox *FDiff;
  QCheckBox *FDst;
};

bool ExecuteCompareSettingsDialog(QWidget *parent, QPoint pos, bool above, bool isBackup,
                                  bool noSzComp, int &mode, int &diff, bool &dstIgnore);
bool ExecuteTimeCompareDialog(QWidget *parent, QPoint pos, int &diff, bool &dstIgnore);

} // namespace kelbrin
