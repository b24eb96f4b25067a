#pragma once
// KlMailBackup's window: the selected profile and its folder, the backup
// folder, the few settings of the profile's backup task, and the buttons
// for backup, restore, moving the mail data, starters and the log. The work
// is the core's (TMailBackupCore); while KelBackup runs, the buttons that
// start work are disabled and closing the window is refused.

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace kelbrin {

class TCompanionTasks;
class TMailBackupCore;
class TSchedulerBackend;

class TMailForm : public QWidget {
  Q_OBJECT
public:
  // scheduler: the backend of the scheduled tasks; nullptr for the user's
  // systemd manager.
  explicit TMailForm(TMailBackupCore &core, QWidget *parent = nullptr,
                     std::shared_ptr<TSchedulerBackend> scheduler = nullptr);
  ~TMailForm() override;

  // The first showing: prerequisites, profile; for a profile without mail
  // folder the offer to import its data from a backup; on the first start
  // (no backup folder yet) the backup folder. False: the program ends.
  bool Prepare();
  void ShowProfile();
  // The line that says where the profile goes below the backup folder.
  void ShowProfileDest();
  bool Busy() const { return FBusy; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  // The window's parts: the profile and the folders at the top, the backup
  // group beside the tabs of its options, the restore, the tools and the
  // program's buttons at the bottom.
  void BuildForm();
  QGroupBox *MakeFolderGroup();
  QGroupBox *MakeBackupGroup();
  QWidget *MakeSettingsTab();
  QWidget *MakeOptionsTab();
  QWidget *MakeStatusTab();
  QWidget *MakeSelectionsTab();
  QHBoxLayout *MakeBottomRow();
  void TakeSettings();
  void RunWork(const std::function<void()> &work);
  void BackupClicked();
  void RestoreClicked();
  void MoveClicked();
  void ShortcutClicked();
  void WinTaskClicked();
  void ShowLogClicked();
  void ProfileClicked();
  // One profile is taken with a notice; of several the user chooses (the
  // given one first). False when none was chosen.
  bool ChooseProfile(QString &profile);
  void ShowExclusions();
  // Where message boxes and the password dialog open.
  QPoint DialogPos() const;
  void PlaceholderClicked(QWidget *button);
  // "Use fixed password" clicked: ticking it asks for the password unless
  // one was entered since encryption was switched on.
  void FixPasswordClicked(bool checked);
  // The mail settings dialog; True on OK. The check box follows the mode.
  bool EditMail();
  void MailClicked(bool checked);
  // Edits a comma list of exclusions in the list dialog beside button.
  void EditExclusionList(QWidget *button, const QString &title, QString &list);
  // The common start of both starters: folder made, task saved.
  bool PrepareStarter();

  TMailBackupCore &FCore;
  bool FBusy = false;
  QLineEdit *leProfile, *leMailDir, *leBackupDir;
  QCheckBox *cbCalendar, *cbSync, *cbSyncRecycle, *cbNoComp, *cbStatusOnTop, *cbFixPwd, *cbMail;
  QGroupBox *gbEncrypt;
  QToolButton *btnCryptPassword;
  QRadioButton *rbShort, *rbLong;
  QComboBox *cbxStatus;
  QSpinBox *reWait;
  QListWidget *lbExcludedFiles, *lbExcludedTypes;
  QLabel *laResult;
  QLabel *laProfileDest; // where the profile goes below the backup folder
  QList<QPushButton *> FWorkButtons;
  std::unique_ptr<TCompanionTasks> FTasks;
};

// Whether a mail profile's folder holds its mail folder ("Mail", any case):
// without it the profile has no accounts yet.
bool HasMailFolder(const QString &profileFolder);

} // namespace kelbrin
