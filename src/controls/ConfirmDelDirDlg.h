#pragma once
// Asks before a source folder is removed from a backup task, showing the
// folder and its backup folder, and whether the files backed up from it are
// to be deleted too. Result: mrOk for "Yes" with the box untouched, mrYes or
// mrNo for "Yes" after the box was clicked (ticked or not), mrCancel for "No".
//
// Window thread only.

#include "controls/DialogBase.h"

class QCheckBox;
class QLabel;

namespace kelbrin {

class TConfirmDelDirDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TConfirmDelDirDialog(QWidget *parent = nullptr);
  int Execute(QPoint pos, const QString &sourceDir, const QString &destDir);
  QCheckBox *ConfirmBox() const { return FConfirm; }

protected:
  void reject() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void ShowPaths();

  QLabel *FSDir;
  QLabel *FDDir;
  QCheckBox *FConfirm;
  QString FSource, FDest;
  int FOkResult = mrOk;
};

int ShowConfirmDelDirDialog(QPoint pos, const QString &sourceDir, const QString &destDir);

} // namespace kelbrin
