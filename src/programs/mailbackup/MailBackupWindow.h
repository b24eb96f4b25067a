#pragma once
// KlMailBackup's window: the selected profile and its folder, the backup
// folder, the few settings of the profile's backup task, and the buttons
// for backup, restore, moving the mail data, starters and the log. The work
// is the core's (TMailBackupCore); while KelBackup runs, the buttons that
// start work are disabled and closing the window is refused.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kelbrin {

class TMailBackupCore;

class TMailForm : public QWidget {
  Q_OBJECT
public:
  explicit TMailForm(TMailBackupCore &core, QWidget *parent = nullptr);

  // The first showing: prerequisites, profile, backup folder. False: the
  // program ends.
  bool Prepare();
  void ShowProfile();
  bool Busy() const { return FBusy; }

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildForm();
  void TakeSettings();
  void RunWork(const std::function<void()> &work);
  void BackupClicked();
  void RestoreClicked();
  void MoveClicked();
  void ShortcutClicked();
  void WinTaskClicked();
  void ShowLogClicked();
  void ProfileClicked();

  TMailBackupCore &FCore;
  bool FBusy = false;
  QLineEdit *leProfile, *leMailDir, *leBackupDir;
  QCheckBox *cbCalendar, *cbSync, *cbSyncRecycle, *cbNoComp, *cbStatusOnTop;
  QRadioButton *rbShort, *rbLong;
  QComboBox *cbxStatus;
  QSpinBox *reWait;
  QList<QPushButton *> FWorkButtons;
};

} // namespace kelbrin
