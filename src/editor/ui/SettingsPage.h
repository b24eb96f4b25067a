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

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace kelbrin {

class TTaskPageDialogs;

class TSettingsPage : public QWidget {
  Q_OBJECT
public:
  TSettingsPage(TTaskEditModel &model, QWidget *parent);
  // The dialogs the page asks with (TaskWindowDialogs.h): the passwords,
  // the types not to compress, the drive identifier, the placeholder of the
  // zip name and the folders deleted with the source files; nullptr: its
  // own.
  void SetDialogs(TTaskPageDialogs *dialogs);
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
  // "Insert placeholder" beside the zip name (PhZipBtn): the chosen
  // placeholder replaces the name's selection; with a zip archive per root
  // folder the name becomes "<root directory>-" and the placeholder. False
  // when none was chosen.
  bool InsertZipPlaceholder();

Q_SIGNALS:
  void Changed();

protected:
  void showEvent(QShowEvent *event) override;

private:
  // The page's groups (layouts: the buttons of the eight methods), then
  // their controls tied to the model.
  QGroupBox *MakeMethodGroup(QButtonGroup *layouts);
  QGroupBox *MakeModeGroup();
  QGroupBox *MakeProcessGroup();
  QGroupBox *MakeCopyGroup();
  void ConnectMethod(QButtonGroup *layouts);
  void ConnectProcessing();
  // "Encrypt files" and "Delete source files after backup" clicked by the
  // user (on: their new state).
  void EncryptClicked(bool on);
  void SourceDeleteClicked(bool on);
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
  TTaskPageDialogs *FDialogs;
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
