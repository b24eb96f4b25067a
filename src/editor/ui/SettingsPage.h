#pragma once
// The page "Task settings" of the task window: the destination method
// (separate files in four layouts or zip archives in four layouts, with the
// zip name and the largest zip size), the backup mode with the archive-bit
// boxes, compression, encryption with its key length and fixed password,
// and the copy options. A view over the editing model: Show fills the
// controls without marking the task changed; every change by the user goes
// straight into the model, after which the rules (editor/SettingsRules.h)
// bring all controls and the dependent values into a consistent state.
//
// Window thread only.

#include "editor/SettingsRules.h"
#include "editor/TaskEditModel.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace kelbrin {

class TSettingsPage : public QWidget {
  Q_OBJECT
public:
  TSettingsPage(TTaskEditModel &model, QWidget *parent);
  // Fills the controls from the model.
  void Show();
  // The method (0..7) as the layout buttons choose it.
  void SetDestMode(int destMode);
  // A zip size typed or chosen; false (and "unlimited") when refused.
  bool SetZipSize(const QString &text);
  // A new fixed encryption password; an empty text when it is kept,
  // else why it was refused (the model unchanged).
  QString SetCryptPassword(const QString &password);
  // "Comparison settings": the comparison dialog at pos (its bottom edge
  // there) on the task's compare mode, tolerance and daylight-saving rule.
  bool EditCompareSettings(QPoint pos);
  // The daylight-saving box as the dialog opens: the automatic choice
  // (bit 2) is on when one side is a FAT file system and the other is not.
  bool DaylightFlagShown() const;
  // The rules' result for the model as it stands.
  TSettingsState State() const;
  // "Use fixed password" clicked by the user (on: its new state): a fixed
  // password goes only after its current text was typed; ticking asks for
  // a new one. False when nothing changed.
  bool FixPasswordClicked(bool on);
  // "Enter fixed password for this task": the current password first, then
  // the new one. False when nothing changed.
  bool ChangeCryptPassword();
  // "Select file types not to be compressed": the list dialog on the task's
  // list (the program's list offered as default). True on OK.
  bool EditNoCompressList();
  // "Drive identifier": the pattern of the folder that holds the files of a
  // source given with a drive letter ("?" stands for the letter; appended
  // when missing). True on OK.
  bool EditDriveId();
  // The password questions (tests replace them): the current password typed
  // to confirm (true on OK), a new password entered twice (true on OK), the
  // list dialog of the types not to compress (true on OK with list set) and
  // the text input of the drive identifier (true on OK).
  std::function<bool(const QString &prompt, QByteArray &typed)> AskCurrentPassword;
  std::function<bool(QByteArray &password)> AskNewPassword;
  std::function<bool(QStringList &list)> SelectNoCompress;
  std::function<bool(QString &text)> AskDriveId;
  // "Insert placeholder" beside the zip name (PhZipBtn): the chosen
  // placeholder replaces the name's selection; with a zip archive per root
  // folder the name becomes "<root directory>-" and the placeholder. False
  // when none was chosen.
  bool InsertZipPlaceholder();
  // The placeholder picker of the zip name (tests replace it): the chosen
  // placeholder, empty when cancelled.
  std::function<QString(QPoint pos)> PickPlaceholder;
  // The question when "Delete source files after backup" is ticked: whether
  // emptied folders go too (delDirs bits); false when cancelled.
  std::function<bool(int &delDirs)> AskDeleteDirs;

Q_SIGNALS:
  void Changed();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QCheckBox *Box(const QString &name, const QString &text, bool TTaskSettings::*field);
  void Apply();
  void MethodKindChosen(bool zip);
  // The current fixed password typed to confirm question (true without
  // one); a wrong text is said so.
  bool ConfirmCurrentPassword(const QString &question);
  // A new fixed password asked for until one is accepted; false when
  // cancelled or none was given.
  bool EnterNewCryptPassword();

  TTaskEditModel &FModel;
  bool FFilling = false;
  QRadioButton *FSingle, *FZip;
  QStackedWidget *FMethod;
  QRadioButton *FLayout[8];
  QLineEdit *FZipName;
  QAbstractButton *FPhZip;
  QComboBox *FZipSize, *FBuMode;
  QCheckBox *FUseArch, *FResArch, *FArchFile, *FCompress, *FZipCompress, *FEncrypt, *FEncNames,
      *FFixPwd, *FSummary, *FStreams, *FPerms, *FCreation, *FNoAttr, *FSourceDelete, *FVerify,
      *FUseVss, *FDelDir, *FResetArcBit;
  QLabel *FNoCompList;
  QAbstractButton *FTypBtn, *FDriveIdBtn;
  QRadioButton *FEnc128, *FEnc256, *FEncAuto;
  QAbstractButton *FPwdBtn, *FCompareBtn;
  QWidget *FZipPanel;
};

} // namespace kelbrin
