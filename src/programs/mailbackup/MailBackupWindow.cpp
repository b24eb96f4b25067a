/*
 * Builds the main window for backing up, restoring and moving Thunderbird mail data and runs what
 * its buttons start. The core object FCore holds the state: ShowProfile copies it into the
 * controls and TakeSettings copies most of them back, so an action that works with the settings
 * takes them first. The password, the mail options and the exclusion lists go straight into the
 * core from their own handlers. After construction the controls are still unfilled; Prepare
 * chooses the profile and the backup folder and fills them. A backup runs on a worker thread
 * through RunWork, and while it runs FBusy keeps the window from closing.
 */
#include "programs/mailbackup/MailBackupWindow.h"

#include "editor/ui/DesktopIconDlg.h"

#include "controls/BuMailDlg.h"
#include "controls/DialogBase.h"
#include "controls/FormUtils.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowFilesDlg.h"
#include "controls/ShowMessageDlg.h"
#include "editor/ui/DesktopIconDlg.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinShell.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/companion/ui/CompanionTasks.h"
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/mailbackup/MailBackupCore.h"
#include "scheduling/ui/TaskSchedDlg.h"
#include "task/TaskFileFacts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {

// A folder from the suite's folder dialog, with hidden folders and the
// files shown; folder is where it starts and, chosen, the folder (without a
// trailing delimiter). False when cancelled.
bool ChooseMailFolder(const QString &title, const QString &home, QString &folder) {
  // The dialog works on a copy, so the caller's folder is untouched after a cancel. An empty
  // answer counts as a cancel too.
  QString dir = folder;
  if (!SelectShellDirectory(title, true, true, home, dir) || dir.isEmpty())
    return false;
  // One trailing delimiter is cut, but a path that is only a delimiter stays, since cutting it
  // would leave nothing. With "/" as the delimiter, "/data/mail/" becomes "/data/mail" and "/"
  // stays "/".
  folder = dir.size() > 1 && dir.endsWith(PathDelimiter) ? dir.chopped(1) : dir;
  return true;
}

} // namespace

// Only builds the controls; their values come later, when Prepare calls ShowProfile. FTasks is set
// in the initializer list because MakeBackupGroup, reached through BuildForm, already asks it for
// its error text. A saved place counts when both coordinates are 0 or more, so a single negative
// one leaves the window where the system puts it.
TMailForm::TMailForm(TMailBackupCore &core, QWidget *parent,
                     std::shared_ptr<TSchedulerBackend> scheduler)
    : QWidget(parent), FCore(core),
      FTasks(std::make_unique<TCompanionTasks>(std::move(scheduler))) {
  setObjectName(u"TMainForm"_s);
  FitWindowToScreen(this);
  setWindowTitle(_("Backup and restore Thunderbird mail data"));
  BuildForm();
  // The place of the last session, inside the screen as it is now.
  if (FCore.SavedTop >= 0 && FCore.SavedLeft >= 0)
    PlaceSavedWindow(this, QPoint(FCore.SavedLeft, FCore.SavedTop));
  // The suite's folder dialog (hidden folders and files shown), with its
  // history and place in this program's settings file.
  SetShellDirSettings(FCore.IniName, u"Directories"_s);
  // Lets the core ask for a folder without knowing this window's dialogs. The lambda captures
  // nothing, so it holds no pointer to the window. Prepare calls the same hook and checks first
  // that it is set.
  FCore.ChooseFolder = [](const QString &title, QString &folder) {
    return ChooseMailFolder(title, QDir::homePath(), folder);
  };
}

// Defined here, where TCompanionTasks is a complete type, because destroying FTasks needs its full
// definition.
TMailForm::~TMailForm() = default;

// The tab pages are created without a parent and get one from addTab; the layouts get theirs from
// addLayout. Every Make method has to run before ShowProfile, which uses the controls that they
// store in members.
void TMailForm::BuildForm() {
  auto *main = new QVBoxLayout(this);
  main->addWidget(MakeFolderGroup());
  auto *middle = new QHBoxLayout;
  middle->addWidget(MakeBackupGroup());
  auto *pcOptions = Named(new QTabWidget(this), "pcOptions");
  pcOptions->addTab(MakeSettingsTab(), _("Settings"));
  pcOptions->addTab(MakeOptionsTab(), _("Options"));
  pcOptions->addTab(MakeStatusTab(), _("Status window"));
  pcOptions->addTab(MakeSelectionsTab(), _("Selections"));
  middle->addWidget(pcOptions, 1);
  main->addLayout(middle);
  main->addLayout(MakeBottomRow());
}

// The profile and the mail directory are read-only because they follow from the chosen profile;
// only the backup directory can be typed.
QGroupBox *TMailForm::MakeFolderGroup() {
  auto *top = new QGroupBox(this);
  auto *form = new QFormLayout(top);
  auto *profileRow = new QHBoxLayout;
  leProfile = Named(new QLineEdit(top), "leProfile");
  leProfile->setReadOnly(true);
  auto *bbProfile = Named(new QPushButton(_("Select profile"), top), "bbProfile");
  bbProfile->setToolTip(_("Select Thunderbird profile"));
  profileRow->addWidget(leProfile, 1);
  profileRow->addWidget(bbProfile);
  form->addRow(_("Mail profile"), profileRow);
  auto *dirRow = new QHBoxLayout;
  leMailDir = Named(new QLineEdit(top), "leMailDir");
  leMailDir->setReadOnly(true);
  auto *bbShowFiles = Named(new QPushButton(_("Show files"), top), "bbShowFiles");
  dirRow->addWidget(leMailDir, 1);
  dirRow->addWidget(bbShowFiles);
  form->addRow(_("Mail directory"), dirRow);
  auto *destRow = new QHBoxLayout;
  leBackupDir = Named(new QLineEdit(top), "leBackupDir");
  auto *btnVolume = Named(new QToolButton(top), "btnVolume");
  btnVolume->setText(_("Volume"));
  btnVolume->setToolTip(_("Use the volume label instead of the mount point"));
  auto *btnPlaceholder = Named(new QToolButton(top), "btnPlaceholder");
  btnPlaceholder->setText(u"%"_s);
  btnPlaceholder->setToolTip(_("Insert placeholder"));
  auto *btDest = Named(new QToolButton(top), "btDest");
  btDest->setText(u"…"_s);
  btDest->setToolTip(_("Select backup directory"));
  destRow->addWidget(leBackupDir, 1);
  destRow->addWidget(btnVolume);
  destRow->addWidget(btnPlaceholder);
  destRow->addWidget(btDest);
  form->addRow(_("Backup directory"), destRow);
  // Each field's label is its own (F11 tells it).
  for (const auto &[row, field] : {std::pair<QLayout *, QWidget *>{profileRow, leProfile},
                                   {dirRow, leMailDir},
                                   {destRow, leBackupDir}})
    if (auto *label = qobject_cast<QLabel *>(form->labelForField(row)))
      label->setBuddy(field);
  // The backup keeps the profile's full path below the backup folder: the
  // window says where, before the first backup.
  laProfileDest = Named(new QLabel(top), "laProfileDest");
  laProfileDest->setWordWrap(true);
  // A path may hold characters such as "<" or "&"; as plain text the label shows them literally
  // and does not take them for rich text.
  laProfileDest->setTextFormat(Qt::PlainText);
  // The empty label puts the text into the field column, below the backup directory.
  form->addRow(QString(), laProfileDest);
  // RunWork disables the buttons in this list while a backup runs. "Show files" and the folder
  // buttons are not in it and stay usable.
  FWorkButtons << bbProfile;
  connect(bbProfile, &QPushButton::clicked, this, &TMailForm::ProfileClicked);
  connect(bbShowFiles, &QPushButton::clicked, this, [this] {
    ShowDirectoryFiles(_("Mail profile") + u": "_s + leProfile->text(), FCore.MailDir);
  });
  // textChanged is also sent for setText, so a folder set by the dialogs, by a placeholder or by
  // ShowProfile reaches the core in the same way as a typed one, and the line that names the
  // destination follows.
  connect(leBackupDir, &QLineEdit::textChanged, this, [this](const QString &t) {
    FCore.DestDir = t;
    ShowProfileDest();
  });
  // The dialog starts from what CutAtPlaceholder leaves of the folder. The chosen folder replaces
  // the whole text, placeholders included; a cancel leaves the field as it is.
  connect(btDest, &QToolButton::clicked, this, [this] {
    QString chosen = CutAtPlaceholder(FCore.DestDir);
    if (ChooseMailFolder(_("Select destination directory"), QString(), chosen))
      leBackupDir->setText(chosen);
  });
  connect(btnVolume, &QToolButton::clicked, this, [this] {
    // An empty result means that there is nothing to put in, so the field keeps its text.
    const QString path = MakeVolumePath(leBackupDir->text(), Interaction());
    if (!path.isEmpty())
      leBackupDir->setText(path);
  });
  connect(btnPlaceholder, &QToolButton::clicked, this,
          [this, btnPlaceholder] { PlaceholderClicked(btnPlaceholder); });
  return top;
}

// The calendar box reacts to clicked, which Qt sends for a person's click but not for setChecked.
// ShowProfile can therefore fill it without marking the task as changed; the other boxes and radio
// buttons that set Changed rely on the same rule.
QGroupBox *TMailForm::MakeBackupGroup() {
  auto *gbBackup = Named(new QGroupBox(_("Backup mail data"), this), "gbBackup");
  auto *backup = new QVBoxLayout(gbBackup);
  cbCalendar = Named(new QCheckBox(_("Include calendar data"), gbBackup), "cbCalendar");
  backup->addWidget(cbCalendar);
  // The calendar is the task's second source folder.
  connect(cbCalendar, &QCheckBox::clicked, this, [this] { FCore.Changed = true; });
  auto *bbBackup = Named(new QPushButton(_("Start backup"), gbBackup), "bbBackup");
  auto *bbWinTask = Named(new QPushButton(_("Create scheduled task"), gbBackup), "bbWinTask");
  auto *bbBackupShortcut =
      Named(new QPushButton(_("Create desktop shortcut"), gbBackup), "bbBackupShortcut");
  bbBackupShortcut->setToolTip(_("Create Desktop shortcut to start backup"));
  auto *bbShowLog = Named(new QPushButton(_("Show backup log file"), gbBackup), "bbShowLog");
  for (QPushButton *b : {bbBackup, bbWinTask, bbBackupShortcut, bbShowLog})
    backup->addWidget(b);
  // How the last backup started here ended.
  laResult = Named(new QLabel(gbBackup), "laResult");
  laResult->setWordWrap(true);
  backup->addWidget(laResult);
  backup->addStretch(1);
  // Without the system's scheduler the button says why before anything is
  // saved.
  ShowSchedulerButton(bbWinTask, FTasks->ErrorText(), _("Start the backup as a scheduled task"));
  // RunWork enables the listed buttons again without asking how they were before. The scheduler
  // button therefore stays out of the list: a backup would otherwise enable it even where
  // ShowSchedulerButton had greyed it.
  FWorkButtons << bbBackup << bbBackupShortcut;
  connect(bbBackup, &QPushButton::clicked, this, &TMailForm::BackupClicked);
  connect(bbBackupShortcut, &QPushButton::clicked, this, &TMailForm::ShortcutClicked);
  connect(bbWinTask, &QPushButton::clicked, this, &TMailForm::WinTaskClicked);
  connect(bbShowLog, &QPushButton::clicked, this, &TMailForm::ShowLogClicked);
  return gbBackup;
}

QWidget *TMailForm::MakeSettingsTab() {
  auto *settings = new QWidget;
  auto *settingsLayout = new QVBoxLayout(settings);
  auto *rgLog = Named(new QGroupBox(_("Log file"), settings), "rgLog");
  auto *logRow = new QHBoxLayout(rgLog);
  rbShort = Named(new QRadioButton(_("Short"), rgLog), "rbShort");
  rbLong = Named(new QRadioButton(_("Long"), rgLog), "rbLong");
  logRow->addWidget(rbShort);
  logRow->addWidget(rbLong);
  for (QRadioButton *b : {rbShort, rbLong})
    connect(b, &QRadioButton::clicked, this, [this] { FCore.Changed = true; });
  gbEncrypt = Named(new QGroupBox(_("Encrypt files"), settings), "gbEncrypt");
  gbEncrypt->setCheckable(true);
  // A group box made checkable starts out checked in Qt, so it is switched off here until
  // ShowProfile sets the stored value.
  gbEncrypt->setChecked(false);
  auto *cryptRow = new QHBoxLayout(gbEncrypt);
  cbFixPwd = Named(new QCheckBox(_("Use fixed password"), gbEncrypt), "cbFixPwd");
  btnCryptPassword = Named(new QToolButton(gbEncrypt), "btnCryptPassword");
  btnCryptPassword->setText(u"…"_s);
  btnCryptPassword->setToolTip(_("Enter fixed password for this task"));
  cryptRow->addWidget(cbFixPwd);
  cryptRow->addWidget(btnCryptPassword);
  cryptRow->addStretch(1);
  settingsLayout->addWidget(gbEncrypt);
  settingsLayout->addWidget(rgLog);
  settingsLayout->addStretch(1);
  // Ticking the group raises a CryptMode of 0 to 1 and keeps any other mode. Unticking leaves
  // CryptMode alone; EncryptFiles itself is taken from the box later, in TakeSettings.
  connect(gbEncrypt, &QGroupBox::clicked, this, [this](bool on) {
    cbFixPwd->setEnabled(on);
    if (on && FCore.CryptMode == 0)
      FCore.CryptMode = 1;
    // Ticking "Use fixed password" next asks for the password.
    btnCryptPassword->setEnabled(false);
    FCore.Changed = true;
  });
  connect(cbFixPwd, &QCheckBox::clicked, this, &TMailForm::FixPasswordClicked);
  // The new password reaches the core only when the dialog is confirmed; a cancel keeps the one in
  // force.
  connect(btnCryptPassword, &QToolButton::clicked, this, [this] {
    QByteArray pwd;
    if (ShowNewPasswordDialogA(DialogPos(), _("File encryption"), pwd, true, 8)) {
      FCore.CryptPwd = pwd;
      FCore.Changed = true;
    }
  });
  return settings;
}

QWidget *TMailForm::MakeOptionsTab() {
  auto *options = new QWidget;
  auto *optionsLayout = new QVBoxLayout(options);
  cbSync = Named(new QCheckBox(_("Synchronize backup directory"), options), "cbSync");
  cbSyncRecycle = Named(new QCheckBox(_("Use Trash"), options), "cbSyncRecycle");
  cbNoComp = Named(new QCheckBox(_("No compression"), options), "cbNoComp");
  for (QCheckBox *b : {cbSync, cbSyncRecycle, cbNoComp})
    optionsLayout->addWidget(b);
  auto *mailRow = new QHBoxLayout;
  cbMail = Named(new QCheckBox(_("Send mail after backup"), options), "cbMail");
  auto *mailBtn = Named(new QPushButton(_("Edit"), options), "MailBtn");
  mailBtn->setToolTip(_("Settings for automatic E-Mail delivery after backup"));
  mailRow->addWidget(cbMail);
  mailRow->addWidget(mailBtn);
  mailRow->addStretch(1);
  optionsLayout->addLayout(mailRow);
  optionsLayout->addStretch(1);
  // toggled is used here, not clicked, so that the rule also holds when ShowProfile sets the box:
  // without synchronization the trash option is unticked and disabled.
  connect(cbSync, &QCheckBox::toggled, this, [this](bool on) {
    cbSyncRecycle->setEnabled(on);
    if (!on)
      cbSyncRecycle->setChecked(false);
  });
  // What the person ticks is the task's: "Quit" saves it.
  for (QCheckBox *b : {cbSync, cbSyncRecycle, cbNoComp})
    connect(b, &QCheckBox::clicked, this, [this] { FCore.Changed = true; });
  connect(cbMail, &QCheckBox::clicked, this, &TMailForm::MailClicked);
  // With mail switched off, the button ticks the box for the person: click() runs MailClicked,
  // which opens the dialog and sets Changed. The return keeps the dialog from opening a second
  // time.
  connect(mailBtn, &QPushButton::clicked, this, [this] {
    if (!cbMail->isChecked()) {
      cbMail->click();
      return;
    }
    if (EditMail())
      FCore.Changed = true;
  });
  return options;
}

QWidget *TMailForm::MakeStatusTab() {
  auto *status = new QWidget;
  auto *statusLayout = new QFormLayout(status);
  cbxStatus = Named(new QComboBox(status), "cbxStatus");
  // The position in this list is the value kept in StatusItem and in the settings file, so "Close
  // automatically" is 1 and "Wait only on error" is 3. Reordering the entries or inserting one in
  // between would change the meaning of stored settings and of the tests for 1 and 3.
  cbxStatus->addItems({_("Wait for prompt"), _("Close automatically"), _("Not visible"),
                       _("Wait only on error"), _("Not visible except on errors")});
  reWait = Named(new QSpinBox(status), "reWait");
  // The spin box holds a value to this range: a WaitTime of 0 would show as 1 and one of 120 as
  // 99, and TakeSettings would then hand that bounded value back to the core.
  reWait->setRange(1, 99);
  reWait->setSuffix(u" s"_s);
  cbStatusOnTop = Named(new QCheckBox(_("Show always on top"), status), "cbStatusOnTop");
  statusLayout->addRow(cbxStatus);
  statusLayout->addRow(_("Status display time:"), reWait);
  statusLayout->addRow(cbStatusOnTop);
  // The display time is shown only for "Close automatically" (1) and "Wait only on error" (3). The
  // entries were added before this connection, so the first index change does not get here and
  // ShowProfile sets the visibility itself.
  connect(cbxStatus, &QComboBox::currentIndexChanged, this,
          [this](int i) { reWait->setVisible(i == 1 || i == 3); });
  return status;
}

// The two lists only display. Editing goes through EditExclusionList, which gets the core's own
// string by reference and fills the lists anew from it.
QWidget *TMailForm::MakeSelectionsTab() {
  auto *selections = new QWidget;
  auto *selectionsLayout = new QGridLayout(selections);
  lbExcludedFiles = Named(new QListWidget(selections), "lbExcludedFiles");
  lbExcludedTypes = Named(new QListWidget(selections), "lbExcludedTypes");
  auto *bbEditFiles = Named(new QToolButton(selections), "bbEditFiles");
  bbEditFiles->setText(u"…"_s);
  bbEditFiles->setToolTip(_("Edit list of files to be excluded"));
  auto *bbEditTypes = Named(new QToolButton(selections), "bbEditTypes");
  bbEditTypes->setText(u"…"_s);
  bbEditTypes->setToolTip(_("Edit list of file types to be excluded"));
  selectionsLayout->addWidget(new QLabel(_("Excluded files"), selections), 0, 0);
  selectionsLayout->addWidget(new QLabel(_("Excluded file types"), selections), 0, 2);
  selectionsLayout->addWidget(lbExcludedFiles, 1, 0);
  selectionsLayout->addWidget(bbEditFiles, 1, 1, Qt::AlignTop);
  selectionsLayout->addWidget(lbExcludedTypes, 1, 2);
  selectionsLayout->addWidget(bbEditTypes, 1, 3, Qt::AlignTop);
  connect(bbEditFiles, &QToolButton::clicked, this, [this, bbEditFiles] {
    EditExclusionList(bbEditFiles, _("Excluded files"), FCore.ExcludedFiles);
  });
  connect(bbEditTypes, &QToolButton::clicked, this, [this, bbEditTypes] {
    EditExclusionList(bbEditTypes, _("Excluded file types"), FCore.ExcludedTypes);
  });
  return selections;
}

QHBoxLayout *TMailForm::MakeBottomRow() {
  auto *bottom = new QHBoxLayout;
  auto *gbRestore = Named(new QGroupBox(_("Restore mail data"), this), "gbRestore");
  auto *restoreLayout = new QVBoxLayout(gbRestore);
  auto *bbRestore = Named(new QPushButton(_("Start restore"), gbRestore), "bbRestore");
  restoreLayout->addWidget(bbRestore);
  auto *gbTools = Named(new QGroupBox(_("Tools"), this), "gbTools");
  auto *toolsLayout = new QVBoxLayout(gbTools);
  auto *bbMove = Named(new QPushButton(_("Move mail data"), gbTools), "bbMove");
  bbMove->setToolTip(_("Move mail data to a different location"));
  toolsLayout->addWidget(bbMove);
  bottom->addWidget(gbRestore);
  bottom->addWidget(gbTools);
  bottom->addStretch(1);
  auto *laProg = Named(new QLabel(this), "laProg");
  laProg->setText(GetTitleWithVersion(3) + u'\n' + GetUserNameText());
  bottom->addWidget(laProg, 0, Qt::AlignBottom);
  auto *bbHelp = Named(new QPushButton(_("Help"), this), "bbHelp");
  auto *bbInfo = Named(new QPushButton(_("Info"), this), "bbInfo");
  auto *bbQuit = Named(new QPushButton(_("Quit"), this), "bbQuit");
  bbQuit->setToolTip(_("Quit program and save settings"));
  for (QPushButton *b : {bbHelp, bbInfo, bbQuit})
    bottom->addWidget(b, 0, Qt::AlignBottom);
  // Restore and move work on the same profile data as a backup, so they are disabled while one
  // runs.
  FWorkButtons << bbRestore << bbMove;
  connect(bbRestore, &QPushButton::clicked, this, &TMailForm::RestoreClicked);
  connect(bbMove, &QPushButton::clicked, this, &TMailForm::MoveClicked);
  connect(bbHelp, &QPushButton::clicked, this,
          [] { ShowHelpTopic(u"kl-mlbu.html"_s, Interaction()); });
  connect(bbInfo, &QPushButton::clicked, this,
          [this] { Interaction().MessageDialog(CompanionInfoText(FCore.KlPath), mtInformation); });
  // The task is saved only if something was marked as changed. A failed save is reported, but the
  // window closes all the same. close() leads on to closeEvent, which calls WriteSettings; closing
  // the window by its frame goes there directly, without this SaveBackupTask.
  connect(bbQuit, &QPushButton::clicked, this, [this] {
    TakeSettings();
    if (FCore.Changed && !FCore.SaveBackupTask(FCore.BuTaskName, false))
      Interaction().MessageDialog(SafeFormat(_("Error saving task \"%s\"!"), {FCore.BuTaskName}),
                                  mtError);
    close();
  });
  return bottom;
}

// Copies the core's values into the controls, the reverse of TakeSettings. Whatever was changed in
// the controls but not yet taken is overwritten, which is why RestoreClicked takes the settings
// before it ends up here.
void TMailForm::ShowProfile() {
  leProfile->setText(FCore.ProfileList.GetProfileName(FCore.MailProfile));
  leMailDir->setText(FCore.ProfileList.GetPathName(FCore.MailProfile));
  leBackupDir->setText(FCore.DestDir);
  cbCalendar->setChecked(FCore.BackupCalendar);
  cbNoComp->setChecked(FCore.NoCompression);
  // This has to come before the trash option: switching cbSync off runs its toggled handler, which
  // unticks cbSyncRecycle. Set afterwards, the stored UseRecycler value stands.
  cbSync->setChecked(FCore.Sync);
  cbSyncRecycle->setEnabled(FCore.Sync);
  cbSyncRecycle->setChecked(FCore.UseRecycler);
  (FCore.LogItem == 1 ? rbLong : rbShort)->setChecked(true);
  cbxStatus->setCurrentIndex(FCore.StatusItem);
  reWait->setValue(FCore.WaitTime);
  // Qt sends currentIndexChanged only for a real change. With a StatusItem of 0 on a fresh form
  // the index stays 0 and no signal comes, so the visibility is set here too.
  reWait->setVisible(FCore.StatusItem == 1 || FCore.StatusItem == 3);
  cbStatusOnTop->setChecked(FCore.StatusOnTop);
  gbEncrypt->setChecked(FCore.EncryptFiles);
  cbFixPwd->setEnabled(FCore.EncryptFiles);
  cbFixPwd->setChecked(FCore.FixPassword);
  // The enabled state doubles as a flag: FixPasswordClicked asks for a password only while this
  // button is disabled. It therefore has to follow FixPassword.
  btnCryptPassword->setEnabled(FCore.FixPassword);
  cbMail->setChecked(FCore.MailMode != mmNone);
  ShowExclusions();
  // Needed although a changed backup directory already updates the line: with another profile and
  // the same directory textChanged is not sent, yet the folder below it may differ.
  ShowProfileDest();
}

void TMailForm::ShowProfileDest() {
  const QString folder = FCore.ProfileBackupFolder();
  laProfileDest->setText(folder.isEmpty() ? QString()
                                          : SafeFormat(_("The profile is backed up to: %s"),
                                                       {QDir::toNativeSeparators(folder)}));
}

// A point 20 pixels in from the left and a third of the way down, in screen coordinates. For a
// window whose content starts at (100, 50) and is 600 high, that is (120, 250).
QPoint TMailForm::DialogPos() const {
  return mapToGlobal(QPoint(20, height() / 3));
}

void TMailForm::PlaceholderClicked(QWidget *button) {
  const QString placeholder =
      ShowPlaceHolderDialog(button->mapToGlobal(QPoint(button->width(), button->height())), ptTime);
  // The volume placeholder needs a label on the drive of the mail directory. The label is read
  // only to see that there is one; the text inserted is still the placeholder.
  if (placeholder.compare(u"%volume%"_s, Qt::CaseInsensitive) == 0) {
    QString label;
    if (!GetDriveVolumeLabel(leMailDir->text(), label) || label.isEmpty()) {
      Interaction().MessageDialog(
          _("Placeholder for volume name is only available for source directories on same "
            "drive!"),
          mtError);
      return;
    }
  }
  // The focus is set before the test for an empty choice, so the person is back in the field after
  // a cancel as well.
  leBackupDir->setFocus();
  if (placeholder.isEmpty())
    return;
  // The placeholder goes to the end of the text, wherever the cursor stands. The textChanged
  // handler passes the new folder on to the core.
  leBackupDir->setText(leBackupDir->text() + placeholder);
  FCore.Changed = true;
}

void TMailForm::FixPasswordClicked(bool checked) {
  QByteArray pwd;
  // A disabled button means that no fixed password is set, so ticking the box has to ask for one.
  // A cancel unticks the box and leaves the core as it was; setChecked sends no clicked, so this
  // handler is not entered again.
  if (checked && !btnCryptPassword->isEnabled() &&
      !ShowNewPasswordDialogA(DialogPos(), _("File encryption"), pwd, true, 8)) {
    cbFixPwd->setChecked(false);
    return;
  }
  FCore.CryptPwd = pwd; // none when unticked
  btnCryptPassword->setEnabled(checked);
  FCore.Changed = true;
}

// The dialog edits copies, and the core gets them only on OK. With mail switched off, the dialog
// starts from mmAlways, so that confirming it can switch mail on.
bool TMailForm::EditMail() {
  TMailMode mode = FCore.MailMode == mmNone ? mmAlways : FCore.MailMode;
  TMailData data = FCore.MailData;
  // The group box is found by its object name and used at once, so MakeBackupGroup has to keep
  // naming it "gbBackup".
  const bool ok =
      ShowMailDialog(nullptr, findChild<QGroupBox *>(u"gbBackup"_s)->title(), data, mode, this);
  if (ok) {
    FCore.MailData = data;
    FCore.MailMode = mode;
  }
  // Runs after a cancel as well and brings the tick back in line with the mode that is in force.
  cbMail->setChecked(FCore.MailMode != mmNone);
  return ok;
}

// Ticking the box opens the dialog, and mail stays off unless it is confirmed. Unticking sets only
// the mode to mmNone; MailData is kept, so the dialog shows the former entries when the box is
// ticked again.
void TMailForm::MailClicked(bool checked) {
  if (checked && FCore.MailMode == mmNone) {
    if (!EditMail())
      cbMail->setChecked(false);
  } else {
    FCore.MailMode = mmNone;
    cbMail->setChecked(false);
  }
  FCore.Changed = true;
}

// Empty parts are skipped, so "a.tmp,,b.tmp" gives two rows and an empty string gives none; a
// plain split would turn the empty string into one blank row.
void TMailForm::ShowExclusions() {
  lbExcludedFiles->clear();
  lbExcludedFiles->addItems(FCore.ExcludedFiles.split(u',', Qt::SkipEmptyParts));
  lbExcludedTypes->clear();
  lbExcludedTypes->addItems(FCore.ExcludedTypes.split(u',', Qt::SkipEmptyParts));
}

// list refers to the core's own string and is written only after OK; until then the dialog works
// on the split copy.
void TMailForm::EditExclusionList(QWidget *button, const QString &title, QString &list) {
  QStringList items = list.split(u',', Qt::SkipEmptyParts);
  QString current;
  if (!ShowSelectFromListDialog(button->mapToGlobal(QPoint(button->width(), 0)), title,
                                _("Filter expressions:"), QString(),
                                {soEdit, soOrder, soDelAll, soNoConfirm}, 1, tcNone, QString(),
                                items, current))
    return;
  // The comma is the separator and is not escaped, so one expression cannot contain it: "a,b"
  // would be read back as two entries.
  list = items.join(u',');
  FCore.Changed = true;
  ShowExclusions();
}

// Copies the controls into the core, the reverse of ShowProfile. It does not set Changed, and it
// leaves out the profile, the password, the mail options and the exclusions, which their own
// handlers have already stored.
void TMailForm::TakeSettings() {
  FCore.DestDir = leBackupDir->text();
  FCore.BackupCalendar = cbCalendar->isChecked();
  FCore.NoCompression = cbNoComp->isChecked();
  FCore.Sync = cbSync->isChecked();
  FCore.UseRecycler = cbSyncRecycle->isChecked();
  FCore.LogItem = rbLong->isChecked() ? 1 : 0;
  FCore.StatusItem = cbxStatus->currentIndex();
  FCore.WaitTime = reWait->value();
  FCore.StatusOnTop = cbStatusOnTop->isChecked();
  FCore.EncryptFiles = gbEncrypt->isChecked();
  // The password box can stay ticked while the encryption group is off, so both are asked: group
  // off and box ticked gives false.
  FCore.FixPassword = FCore.EncryptFiles && cbFixPwd->isChecked();
}

// Gets the window ready for use: first the prerequisites, then a valid profile, an optional import
// and at last the backup folder. False means that one of the needed steps failed or was cancelled.
bool TMailForm::Prepare() {
  if (!FCore.CheckPrerequisites())
    return false;
  // A stored profile that the list still knows is used without a question. Otherwise ChooseProfile
  // writes straight into MailProfile, but only when it succeeds.
  if (!FCore.ProfileList.IsInList(FCore.MailProfile) && !ChooseProfile(FCore.MailProfile))
    return false;
  FCore.SelectProfile(FCore.MailProfile);
  ShowProfile();
  // A profile without its mail folder holds no accounts yet: its data may
  // come from a backup.
  QString imported;
  if (!HasMailFolder(FCore.MailDir) &&
      Interaction().ConfirmDialog(
          SafeFormat(_("The mail profile \"%s\" does not yet contain any accounts.\r\nDo you "
                       "want to import the mail data from a backup"),
                     {FCore.ProfileList.GetProfileName(FCore.MailProfile)})) &&
      FCore.ChooseFolder &&
      FCore.ChooseFolder(_("Select directory from which to restore files"), imported)) {
    (void)FCore.RestoreProfile(imported);
    ShowProfile();
  }
  // The first start: the backup folder of its own is offered (the folder of
  // an import is asked for), else asked for; without one the program ends.
  if (FCore.DestDir.isEmpty()) {
    const QString proposed = TMailBackupCore::DefaultBackupFolder();
    const bool takeProposed =
        imported.isEmpty() &&
        Interaction().ConfirmDialog(
            _("The program was started on this computer for the first time.") + u"\r\n"_s +
            SafeFormat(_("Back up the mail data to \"%s\"?"),
                       {QDir::toNativeSeparators(proposed)}));
    // This is the accepted proposal or else the start of the folder dialog: the proposed folder
    // when the offer was declined, the import's folder when data was imported. After an import no
    // proposal is made at all.
    QString folder = imported.isEmpty() ? proposed : imported;
    if (!takeProposed) {
      Interaction().MessageDialog(_("The program was started on this computer for the first "
                                    "time.\r\nPlease select a directory where the mail data "
                                    "should be backed up?"),
                                  mtInformation);
      if (!FCore.ChooseFolder || !FCore.ChooseFolder(_("Select destination directory"), folder))
        return false;
    }
    FCore.DestDir = folder;
    // Setting the field also refreshes the line that names the destination, through textChanged.
    leBackupDir->setText(folder);
  }
  return true;
}

// Looks only at the folders directly below the profile and compares the whole name: "MAIL" counts,
// "Mail.bak" does not, nor does a file called "Mail". A folder that does not exist has no entries
// and gives false.
bool HasMailFolder(const QString &profileFolder) {
  // The folder of the local accounts, "Mail" (any case).
  for (const QString &name : QDir(profileFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (name.compare(u"mail"_s, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Runs work on a thread of its own and returns only when it has ended, while a local event loop
// keeps the window painting and answering. Because work is off the GUI thread it must not touch
// widgets, and an exception that left it would end the program.
void TMailForm::RunWork(const std::function<void()> &work) {
  // KelBackup runs as a child; the window stays responsive meanwhile but
  // starts nothing else and cannot be closed until it has ended.
  FBusy = true;
  for (QPushButton *b : FWorkButtons)
    b->setEnabled(false);
  QEventLoop loop;
  std::thread worker([&] {
    work();
    // Queued, so that the loop's own thread carries out the quit. If work ends before exec() has
    // started, the event waits until the loop runs; a direct quit at that moment would be lost and
    // the loop would never end.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // The thread holds references to locals of this method, so it must have ended before they go
  // away; destroying a thread that was not joined would end the program. After the join the caller
  // can also read the results that work has written.
  worker.join();
  for (QPushButton *b : FWorkButtons)
    b->setEnabled(true);
  FBusy = false;
}

// The settings are taken before the worker starts, because the worker runs the core's StartBackup
// and cannot read the controls itself.
void TMailForm::BackupClicked() {
  TakeSettings();
  bool ok = false;
  laResult->setText(_("Backup running ..."));
  // ok can be captured by reference because RunWork returns only after the worker has been joined.
  RunWork([this, &ok] { ok = FCore.StartBackup(FCore.BuTaskName, false); });
  // A start by the person ends with a visible result, also where the
  // backup's own windows showed nothing.
  const QString time = QTime::currentTime().toString(u"HH:mm"_s);
  // The time is read after RunWork, so it is that of the end: "Backup ended at 14:05: OK", or the
  // text for the core's exit code in place of OK.
  laResult->setText(
      ok ? SafeFormat(_("Backup ended at %s: OK"), {time})
         : SafeFormat(_("Backup ended at %s: %s"), {time, GetExitCodeText(FCore.ExitCode)}));
}

// Restores from the folder that is set as the backup directory. ShowProfile then fills the window
// from the core again, and the settings taken first keep the person's entries from being lost.
void TMailForm::RestoreClicked() {
  TakeSettings();
  FCore.RestoreProfile(FCore.DestDir);
  ShowProfile();
}

void TMailForm::MoveClicked() {
  if (!Interaction().ConfirmDialog(
          _("Move mail data of the selected profile to a different location?")))
    return;
  // "Mail" is appended without a delimiter, so UserPath has to end with one.
  QString chosen = FCore.UserPath + u"Mail"_s;
  if (ChooseMailFolder(_("Select new mail folder"), FCore.TbApp, chosen) &&
      FCore.MoveProfile(chosen)) {
    // The window is refreshed before the message appears. The path in the message comes from the
    // profile list after the move, not from what was chosen in the dialog.
    ShowProfile();
    Interaction().MessageDialog(SafeFormat(_("Mail data successfully moved to:\r\n\"%s\""),
                                           {FCore.ProfileList.GetPathName(FCore.MailProfile)}),
                                mtInformation);
  }
}

// Shared by the shortcut and the scheduled task, whose later runs depend on what is saved here.
// Without a task name it fails silently; every other failure shows its reason first.
bool TMailForm::PrepareStarter() {
  TakeSettings();
  if (FCore.BuTaskName.isEmpty())
    return false;
  // Returns false after showing the message, so a failing check can report and leave in one
  // statement.
  auto error = [](const QString &text) {
    Interaction().MessageDialog(text, mtError);
    return false;
  };
  if (FCore.DestDir.isEmpty())
    return error(_("Destination") + u": "_s + _("No directory specified!"));
  const QString folder = FCore.ExpandBackupFolder(FCore.DestDir, true);
  // mkpath creates missing parent folders as well and also returns true when the folder already
  // exists.
  if (!QDir().mkpath(folder))
    return error(SafeFormat(_("Could not create directory:\r\n\"%s\""), {folder}));
  if (!FCore.SaveBackupTask(FCore.BuTaskName, false))
    return error(SafeFormat(_("Error saving task \"%s\"!"), {FCore.BuTaskName}));
  return true;
}

void TMailForm::ShortcutClicked() {
  // The task name and the backup folder are checked here, although PrepareStarter checks them
  // again, so that nobody fills in the shortcut dialog in vain.
  TakeSettings();
  if (FCore.BuTaskName.isEmpty())
    return;
  if (FCore.DestDir.isEmpty()) {
    Interaction().MessageDialog(_("Destination") + u": "_s + _("No directory specified!"), mtError);
    return;
  }
  // The shortcut dialog: its name, description and how the started run
  // shows itself (the status options of the window to start with).
  QString name = u"Backup "_s + QFileInfo(FCore.BuTaskName).completeBaseName();
  QString description = _("Thunderbird mail backup") + u": "_s + leProfile->text();
  // The leading blank only separates the options from what stands before them in the dialog;
  // trimmed() removes it before the arguments are split.
  QString options = u' ' + FCore.StatusOptions(false).join(u' ');
  const auto *group = findChild<QGroupBox *>(u"gbBackup"_s);
  if (!EditBackupShortcut(this, group ? group->title() : windowTitle(), leProfile->text(), name,
                          description, options) ||
      name.trimmed().isEmpty())
    return;
  // The file to look for is the one that ShellLinkFileName gives for this link, which need not be
  // called ".lnk" itself.
  const QString link = JoinPath(GetDesktopFolder(), name + u".lnk"_s);
  if (QFileInfo::exists(ShellLinkFileName(link)) &&
      !Interaction().ConfirmDialog(
          SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {name}), false))
    return;
  // Comes after the last question, so a cancel in the dialog or at the replace prompt neither
  // creates the backup folder nor saves the task.
  if (!PrepareStarter())
    return;
  // Every item is one argument of the started program, the profile name too.
  const QStringList args =
      QStringList{FCore.MailProfile} + SplitShortcutArguments(options.trimmed());
  const qint32 result =
      CreateShellLink(link, QCoreApplication::applicationFilePath(), JoinShortcutArguments(args),
                      FCore.JobDir, description, false);
  // 0 is success; any other value is a system error code, which GetSystemErrorText puts into
  // words.
  if (result != 0) {
    Interaction().MessageDialog(
        _("Error creating desktop shortcut!") + u"\r\n"_s + GetSystemErrorText(result), mtError);
    return;
  }
  RefreshDesktop();
  Interaction().MessageDialog(SafeFormat(_("Desktop shortcut \"%s\" created."), {name}),
                              mtInformation);
}

void TMailForm::WinTaskClicked() {
  if (!FTasks->Available())
    return; // the greyed button says why
  // Comes before the question below, so the current settings are already saved when the person
  // picks "Run".
  if (!PrepareStarter())
    return;
  TTaskScheduleDialog &wizard = FTasks->Wizard();
  int number = wizard.GetUserTask(paKlMailBackup, FCore.MailProfile);
  if (number > 0) {
    // The answer is the index of the button: 0 runs the task, 2 removes it, and both end here, as
    // does "Cancel" (3). Only "Edit" (1) goes on to Execute with the number found.
    const int choice = Interaction().SelectDialog(
        _("Scheduled task for mail profile: ") + FCore.MailProfile, wizard.GetStatus(number),
        mtConfirmation, {_("Run"), _("Edit"), _("Remove"), _("Cancel")}, 3);
    if (choice == 0)
      wizard.RunTask(number);
    else if (choice == 2)
      wizard.DeleteTask(number);
    if (choice != 1)
      return;
  } else {
    // No task was found for this profile; every number of 0 or less becomes -1 before it goes to
    // Execute.
    number = -1;
  }
  // The profile name is one argument of the started program, whatever it holds.
  (void)FTasks->Execute(number, paKlMailBackup, QString(), FCore.MailProfile,
                        [this] { return FCore.StarterArguments(); });
}

void TMailForm::ShowLogClicked() {
  const QString log = GetTaskLogFile(FCore.BuTaskName);
  // isFile() is false for a missing path and for a directory alike, so the viewer is opened only
  // on an existing file.
  if (!QFileInfo(log).isFile()) {
    Interaction().MessageDialog(_("Log file not found: ") + log, mtError);
    return;
  }
  TShowTextRequest request =
      LogViewRequest(GetWindowCaption(_("Show log file"), QString()), log, u"Kelbrin Backup -"_s);
  request.Kind = stModal;
  Interaction().ShowTextFile(request);
}

void TMailForm::keyPressEvent(QKeyEvent *event) {
  // F11 tells what the focused control is for.
  if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
    if (const QString hint = ControlHint(QApplication::focusWidget()); !hint.isEmpty())
      MessageDialog(hint, mdtCustom);
    // F11 ends here even when the control has no hint; other keys, and F11 with a modifier, go on
    // to QWidget.
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMailForm::ProfileClicked() {
  // The profiles are read again on each click, so one created while the program is running can be
  // chosen as well.
  if (!FCore.ProfileList.ReadUserProfiles(FCore.TbApp)) {
    Interaction().MessageDialog(_("No Thunderbird profiles found!"), mtError);
    return;
  }
  // A copy is passed on, so MailProfile is not changed by the choice itself; SelectProfile takes
  // over the new name, and the window is refreshed only if that succeeds.
  QString name = FCore.MailProfile;
  if (ChooseProfile(name) && FCore.SelectProfile(name))
    ShowProfile();
}

// Without profiles it fails, a single one is taken after a notice, and only two or more open the
// dialog. The parameter is written on success alone, which matters because Prepare passes the
// core's own MailProfile.
bool TMailForm::ChooseProfile(QString &profile) {
  TProfileList &list = FCore.ProfileList;
  if (list.Count() == 0)
    return false;
  // Without a current profile the list's default one is preselected in the dialog.
  QString name = profile.isEmpty() ? list.DefaultProfile() : profile;
  if (list.Count() == 1) {
    Interaction().MessageDialog(
        SafeFormat(_("Single Thunderbird profile \"%s\" found!"), {list.Item(0).ProfileName}),
        mtInformation);
    name = list.Item(0).Name;
  } else {
    TSelectProfileDialog dialog(this);
    if (!dialog.Execute(DialogPos(), list, name))
      return false;
  }
  // The name is looked up once more, so a name that the list does not know is refused and the
  // caller gets the list's own Name. That is the key used elsewhere; ProfileName appears only in
  // the notice.
  const int i = list.IndexOf(name);
  if (i < 0)
    return false;
  profile = list.Item(i).Name;
  return true;
}

void TMailForm::closeEvent(QCloseEvent *event) {
  // During RunWork the worker still uses the core and the nested event loop is still running, so
  // the close is refused.
  if (FBusy) {
    event->ignore();
    return;
  }
  // The last state of the controls goes into the settings file together with the window's place, y
  // as the top and x as the left. If writing fails, the person is told and the window closes
  // nevertheless.
  TakeSettings();
  QString error;
  if (!FCore.WriteSettings(error, SavedWindowRect(this).y(), SavedWindowRect(this).x()))
    Interaction().MessageDialog(error, mtError);
  event->accept();
}

} // namespace kelbrin
