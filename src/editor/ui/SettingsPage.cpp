/*
 * Ties the controls of the settings page to the task settings in the editing model. A handler
 * whose edit can affect other controls writes its field and calls Apply, which derives the allowed
 * combination through State, writes it back, marks the model changed, refills the page with Show
 * and emits Changed. Show sets FFilling meanwhile, so that the signals of the controls it fills do
 * not write into the model again. Edits that touch nothing else on the page, such as the
 * comparison settings, skip Apply and mark the model themselves. Questions for passwords,
 * placeholders and lists go through FDialogs, which can be replaced.
 */
#include "editor/ui/SettingsPage.h"

#include "editor/ui/DialogParts.h"
#include "editor/ui/TaskWindowDialogs.h"

#include "controls/ConfirmDeleteDlg.h"
#include "controls/DialogBase.h"
#include "controls/HelpKey.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/PwdDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/TextDlg.h"
#include "editor/ui/TimeCompareDlg.h"
#include "foundation/KlDestinations.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Indexed by destination mode: 0 to 3 are the layouts for separate files, 4 to 7 those for zip
// archives. FLayout and the button ids use the same numbers.
const char *const LayoutNames[8] = {"rbDrives", "rbOrigin",  "rbOneDir", "rbRoot",
                                    "rbOneZip", "rbZipRoot", "rbZipDir", "rbZipOrg"};

} // namespace

TSettingsPage::TSettingsPage(TTaskEditModel &model, QWidget *parent)
    : QWidget(parent), FModel(model), FDialogs(&TTaskPageDialogs::Own()) {
  SetHelpTopic(this, QStringLiteral("kl-settings.html"));
  setObjectName(QStringLiteral("tsSettings"));
  auto *top = new QHBoxLayout(ScrollingBody(this));
  auto *left = new QVBoxLayout;
  auto *right = new QVBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(right, 1);
  // Radio buttons exclude each other only within one parent, and the eight layouts lie on two
  // stacked pages. The group makes them one choice across both and reports the clicked id.
  auto *layouts = new QButtonGroup(this);
  left->addWidget(MakeMethodGroup(layouts));
  left->addWidget(MakeModeGroup());
  left->addWidget(MakeProcessGroup());
  left->addStretch();
  right->addWidget(MakeCopyGroup());
  // The connections need the buttons that the Make functions create, so they come after all groups
  // are built.
  connect(FTypBtn, &QAbstractButton::clicked, this, &TSettingsPage::EditNoCompressList);
  connect(FDriveIdBtn, &QAbstractButton::clicked, this, &TSettingsPage::EditDriveId);
  ConnectMethod(layouts);
  ConnectProcessing();
}

// The destination method: separate files or zip archives, each in four
// layouts, with the zip name and the largest zip size.
QGroupBox *TSettingsPage::MakeMethodGroup(QButtonGroup *layouts) {
  auto *method = Named(new QGroupBox(_("Destination method"), this), "gbDestMode");
  auto *ml = new QVBoxLayout(method);
  auto *kinds = new QHBoxLayout;
  FSingle = Named(new QRadioButton(_("Separate files"), method), "rbSingle");
  FZip = Named(new QRadioButton(_("Zip archive(s)"), method), "rbZip");
  kinds->addWidget(FSingle);
  kinds->addWidget(FZip);
  kinds->addStretch();
  ml->addLayout(kinds);
  FMethod = Named(new QStackedWidget(method), "pcMethod");
  for (int page = 0; page < 2; ++page) {
    auto *w = Named(new QWidget(FMethod), page == 0 ? "tsSingle" : "tsZip");
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(12, 0, 0, 0);
    // Page 0 makes the buttons 0 to 3, page 1 the buttons 4 to 7.
    for (int i = page * 4; i < page * 4 + 4; ++i) {
      FLayout[i] = Named(new QRadioButton(DestModeCaption(i), w), LayoutNames[i]);
      // The id is the destination mode itself, which idClicked passes on to SetDestMode.
      layouts->addButton(FLayout[i], i);
      l->addWidget(FLayout[i]);
    }
    if (page == 1) {
      FZipPanel = Named(new QWidget(w), "pnZip");
      auto *g = new QGridLayout(FZipPanel);
      g->setContentsMargins(0, 4, 0, 0);
      g->addWidget(new QLabel(_("Name of zip file:"), FZipPanel), 0, 0);
      FZipName = Named(new QLineEdit(FZipPanel), "ZipNameEdit");
      g->addWidget(FZipName, 0, 1);
      FPhZip = MakeIconButton(FZipPanel, "PhZipBtn", QString(), "clock", _("Insert placeholder"));
      g->addWidget(FPhZip, 0, 2);
      g->addWidget(new QLabel(_("Split size:"), FZipPanel), 1, 0);
      FZipSize = Named(new QComboBox(FZipPanel), "cbZipSize");
      // Editable, so that a size outside the list can be typed; SetZipSize reads both kinds of
      // input as text.
      FZipSize->setEditable(true);
      FZipSize->addItems(ZipSizeTexts());
      g->addWidget(FZipSize, 1, 1);
      l->addWidget(FZipPanel);
    }
    l->addStretch();
    FMethod->addWidget(w);
  }
  ml->addWidget(FMethod);
  return method;
}

// The backup mode with the boxes of the archive mark.
QGroupBox *TSettingsPage::MakeModeGroup() {
  auto *mode = Named(new QGroupBox(_("Backup mode"), this), "gbBackupMode");
  auto *mo = new QGridLayout(mode);
  FBuMode = Named(new QComboBox(mode), "BuModeCB");
  FBuMode->addItems(BackupModeTexts());
  mo->addWidget(FBuMode, 0, 0, 1, 2);
  // Where the archive mark first shows, its hint says what it is on Linux.
  auto *archiveMark = Named(new QLabel(_("Archive mark:"), mode), "laArchiveMark");
  archiveMark->setToolTip(ArchiveMarkHint());
  mo->addWidget(archiveMark, 1, 0, 1, 2);
  // Box makes the check box a child of the page; adding it to the layout below moves it into the
  // group.
  FUseArch = Box(QStringLiteral("UseArchivCB"), _("Use"), &TTaskSettings::UseArchiv);
  FResArch = Box(QStringLiteral("ResArchivCB"), _("Reset"), &TTaskSettings::ResArchiv);
  FArchFile = Box(QStringLiteral("cbArchFile"), _("Only files with archive mark set"),
                  &TTaskSettings::ArchFile);
  mo->addWidget(FUseArch, 2, 0);
  mo->addWidget(FResArch, 2, 1);
  mo->addWidget(FArchFile, 3, 0, 1, 2);
  FCompareBtn = Named(new QPushButton(_("Comparison settings"), mode), "btnCompare");
  mo->addWidget(FCompareBtn, 4, 0, 1, 2, Qt::AlignLeft);
  connect(FCompareBtn, &QAbstractButton::clicked, this,
          [this] { EditCompareSettings(FCompareBtn->mapToGlobal(QPoint(0, 0))); });
  return mode;
}

// Compression and encryption.
QGroupBox *TSettingsPage::MakeProcessGroup() {
  auto *proc = Named(new QGroupBox(_("Processing"), this), "gbProcess");
  auto *pl = new QGridLayout(proc);
  FCompress = Box(QStringLiteral("cbCompress"), _("Compress files"), &TTaskSettings::Compress);
  FZipCompress = Box(QStringLiteral("cbZipCompress"), _("as zip"), &TTaskSettings::ZipCompress);
  // Not made with Box: switching encryption off may need a question first, so EncryptClicked
  // writes the field.
  FEncrypt = Named(new QCheckBox(_("Encrypt files"), proc), "cbEncrypt");
  FEncNames = Box(QStringLiteral("cbEncNames"), _("Encrypt filenames"), &TTaskSettings::EncNames);
  pl->addWidget(FCompress, 0, 0);
  pl->addWidget(FZipCompress, 0, 1);
  pl->addWidget(FEncrypt, 1, 0);
  pl->addWidget(FEncNames, 1, 1);
  // The three key lengths get a parent of their own, which makes them exclude each other.
  auto *keys = Named(new QWidget(proc), "pnZipEnc");
  auto *kl = new QHBoxLayout(keys);
  kl->setContentsMargins(12, 0, 0, 0);
  FEnc128 = Named(new QRadioButton(_("128 bit"), keys), "rbEnc128");
  FEnc256 = Named(new QRadioButton(_("256 bit"), keys), "rbEnc256");
  FEncAuto = Named(new QRadioButton(_("Automatic"), keys), "rbEncAuto");
  for (QRadioButton *b : {FEnc128, FEnc256, FEncAuto}) {
    b->setToolTip(_("AES encryption key length"));
    kl->addWidget(b);
  }
  kl->addStretch();
  pl->addWidget(keys, 2, 0, 1, 2);
  FFixPwd = Named(new QCheckBox(_("Use fixed password"), proc), "cbFixPwd");
  FPwdBtn = Named(new QPushButton(_("Password ..."), proc), "btnCryptPassword");
  FPwdBtn->setToolTip(_("Enter fixed password for this task"));
  pl->addWidget(FFixPwd, 3, 0);
  pl->addWidget(FPwdBtn, 3, 1);
  // The file types that are never compressed (already packed formats).
  auto *noComp = new QLabel(_("No compression for these types:"), proc);
  FNoCompList = Named(new QLabel(proc), "NoCompList");
  FNoCompList->setWordWrap(true);
  FNoCompList->setToolTip(_("File types not to be compressed"));
  FNoCompList->setFrameShape(QFrame::StyledPanel);
  // With an ignored width a long list of types wraps inside its column instead of widening the
  // page.
  FNoCompList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FTypBtn = Named(new QPushButton(_("Types ..."), proc), "TypBtn");
  FTypBtn->setToolTip(_("Select file types not to be compressed"));
  pl->addWidget(noComp, 4, 0, 1, 2);
  pl->addWidget(FNoCompList, 5, 0);
  pl->addWidget(FTypBtn, 5, 1, Qt::AlignTop);
  pl->setColumnStretch(0, 1);
  return proc;
}

// The copy options.
QGroupBox *TSettingsPage::MakeCopyGroup() {
  auto *copy = Named(new QGroupBox(_("Miscellaneous"), this), "gbOther");
  auto *cl = new QVBoxLayout(copy);
  // Box stores each of these ticks by itself. FSourceDelete has a second handler for its
  // questions, connected in ConnectProcessing.
  FVerify = Box(QStringLiteral("cbVerify"), _("Verify copied files"), &TTaskSettings::Verify);
  FSourceDelete = Box(QStringLiteral("cbSourceDelete"), _("Delete source files after backup"),
                      &TTaskSettings::SourceDelete);
  FDelDir = Box(QStringLiteral("cbDelDir"), _("Delete empty directories at destination"),
                &TTaskSettings::DelDir);
  FSummary =
      Box(QStringLiteral("cbCopySummary"), _("Copy document summary"), &TTaskSettings::CopySummary);
  FStreams = Box(QStringLiteral("cbAltStreams"), _("Copy extended attributes"),
                 &TTaskSettings::AltStreams);
  FPerms =
      Box(QStringLiteral("cbCopyPerms"), _("Copy file permissions"), &TTaskSettings::CopyPerms);
  FCreation =
      Box(QStringLiteral("cbCreationTime"), _("Copy creation time"), &TTaskSettings::CreationTime);
  FNoAttr = Box(QStringLiteral("cbNoAttributes"), _("Do not copy file attributes"),
                &TTaskSettings::NoAttributes);
  FUseVss = Box(QStringLiteral("cbUseVss"), _("Use a snapshot of the source volume"),
                &TTaskSettings::UseVss);
  FResetArcBit = Box(QStringLiteral("cbResetArcBit"), _("Reset archive mark at destination"),
                     &TTaskSettings::ResetArcBit);
  FResetArcBit->setToolTip(_("The copies count as backed up themselves (for a later backup of "
                             "the backup folder)"));
  for (QCheckBox *b : {FVerify, FSourceDelete, FDelDir, FSummary, FStreams, FPerms, FCreation,
                       FNoAttr, FUseVss, FResetArcBit})
    cl->addWidget(b);
  FDriveIdBtn = Named(new QPushButton(_("Volume folder ..."), copy), "bbDriveId");
  auto *idRow = new QHBoxLayout;
  idRow->addWidget(FDriveIdBtn);
  idRow->addStretch();
  cl->addLayout(idRow);
  cl->addStretch();
  return copy;
}

// The method's controls write into the model.
void TSettingsPage::ConnectMethod(QButtonGroup *layouts) {
  // clicked comes only from the user, not from setChecked, so filling the page does not choose a
  // method.
  connect(FSingle, &QRadioButton::clicked, this, [this] { MethodKindChosen(false); });
  connect(FZip, &QRadioButton::clicked, this, [this] { MethodKindChosen(true); });
  connect(layouts, &QButtonGroup::idClicked, this, &TSettingsPage::SetDestMode);
  connect(FZipSize, &QComboBox::textActivated, this, &TSettingsPage::SetZipSize);
  // Typed text arrives here, a picked entry through textActivated. Both may report the same size;
  // SetZipSize ignores a valid one that is already stored.
  connect(FZipSize->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { SetZipSize(FZipSize->currentText()); });
  // Only marks the model and does not call Apply: Show would set the text again and throw the
  // cursor to the end while the user types.
  connect(FZipName, &QLineEdit::textEdited, this, [this](const QString &t) {
    FModel.Task.Settings.ZipName = t;
    FModel.SetChanged();
  });
  connect(FPhZip, &QAbstractButton::clicked, this, [this] { (void)InsertZipPlaceholder(); });
  connect(FBuMode, &QComboBox::activated, this, [this](int index) {
    if (FFilling)
      return;
    // The mode is not stored as a number but as three flags. The order of the combo entries has to
    // agree with ArchiveBitsOf and with the BackupMode that Show selects.
    const TArchiveBits bits = ArchiveBitsOf(index);
    TTaskSettings &s = FModel.Task.Settings;
    s.ClearDest = bits.ClearDest;
    s.ResArchiv = bits.ResArchiv;
    s.UseArchiv = bits.UseArchiv;
    Apply();
  });
}

void TSettingsPage::ConnectProcessing() {
  connect(FEncrypt, &QCheckBox::clicked, this, &TSettingsPage::EncryptClicked);
  for (QRadioButton *b : {FEnc128, FEnc256, FEncAuto})
    connect(b, &QRadioButton::clicked, this, [this] {
      // Encrypt holds 0 for off, 1 for automatic, 2 for 128 bit and 3 for 256 bit. A key length is
      // taken over only while encryption is on.
      if (FModel.Task.Settings.Encrypt != 0)
        FModel.Task.Settings.Encrypt = FEnc128->isChecked() ? 2 : FEnc256->isChecked() ? 3 : 1;
      Apply();
    });
  connect(FFixPwd, &QCheckBox::clicked, this, &TSettingsPage::FixPasswordClicked);
  connect(FPwdBtn, &QAbstractButton::clicked, this, &TSettingsPage::ChangeCryptPassword);
  connect(FSourceDelete, &QCheckBox::clicked, this, &TSettingsPage::SourceDeleteClicked);
}

// Switches encryption. Switching it off while a fixed password is stored needs a confirmation,
// because the password is erased with it.
void TSettingsPage::EncryptClicked(bool on) {
  TTaskSettings &s = FModel.Task.Settings;
  if (!on && s.FixPwd && !s.CryptPwd.isEmpty()) {
    if (QMessageBox::question(this, _("File encryption"),
                              _("Do you really want to disable the encryption?")) !=
        QMessageBox::Yes) {
      // The click has already removed the tick. Setting it back does not call this handler again,
      // since setChecked sends no clicked signal, and the model has not been touched yet.
      FEncrypt->setChecked(true);
      return;
    }
    s.CryptPwd.clear();
    s.FixPwd = false;
  }
  // While encryption is off Show marks "Automatic", so switching it on normally gives 1; a marked
  // 128 or 256 bit gives 2 or 3.
  s.Encrypt = on ? (FEnc128->isChecked() ? 2 : FEnc256->isChecked() ? 3 : 1) : 0;
  // Only on or off counts, not the key length: with ZipCompress set, LastCrypt 0 and Encrypt 3
  // give true, LastCrypt 2 and Encrypt 3 give false.
  s.EncChg = s.ZipCompress && (s.Encrypt != 0) != (s.LastCrypt != 0);
  Apply();
}

// Asks what deleting the sources brings with it. Qt sends toggled before clicked, so the handler
// from Box has already stored the tick and run Apply by now; each refusal therefore has to take
// SourceDelete back.
void TSettingsPage::SourceDeleteClicked(bool on) {
  TTaskSettings &s = FModel.Task.Settings;
  if (on && s.SyncMode != syOff) {
    if (QMessageBox::question(
            this, _("Data backup"),
            _("Deleting of files at source and synchronization are incompatible!") +
                QLatin1Char('\n') +
                _("Synchronization will be disabled by the program - continue?")) !=
        QMessageBox::Yes) {
      // Clears the folder choice together with the tick; Apply then shows the box empty again.
      s.SourceDelete = false;
      s.DelSourceDelDir = 0;
      Apply();
      return;
    }
    s.SyncMode = syOff;
  }
  // Which emptied folders go along with the files.
  if (on && !FDialogs->AskDeleteDirs(window()->windowTitle(), s.DelSourceDelDir)) {
    s.SourceDelete = false;
    s.DelSourceDelDir = 0;
    Apply();
    return;
  }
  // Deleting the sources switches verification on. Removing the tick later leaves Verify as it is.
  if (on)
    s.Verify = true;
  Apply();
}

void TSettingsPage::SetDialogs(TTaskPageDialogs *dialogs) {
  // Only the pointer is kept, so the given object has to outlive its use by the page.
  FDialogs = dialogs ? dialogs : &TTaskPageDialogs::Own();
}

// Makes a check box bound to one bool of the settings through a member pointer. The box needs no
// other handler unless its change calls for a question.
QCheckBox *TSettingsPage::Box(const QString &name, const QString &text,
                              bool TTaskSettings::*field) {
  auto *box = new QCheckBox(text, this);
  box->setObjectName(name);
  connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
    // Ignores signals caused by Show, and a value the model already holds, so neither marks the
    // task as changed.
    if (FFilling || FModel.Task.Settings.*field == on)
      return;
    FModel.Task.Settings.*field = on;
    Apply();
  });
  return box;
}

// Fills the page each time it appears, so changes made to the shared model while it was hidden
// become visible.
void TSettingsPage::showEvent(QShowEvent *event) {
  Show();
  QWidget::showEvent(event);
}

// Computed afresh from the settings and the number of entries at each call; nothing is cached that
// could go stale.
TSettingsState TSettingsPage::State() const {
  return SettingsState(SettingsInputOf(FModel.Task.Settings, FModel.Count()));
}

void TSettingsPage::Apply() {
  if (FFilling)
    return;
  // Taken once before the first write, so all values below come from the same settings and not
  // from a half-updated mix.
  const TSettingsState st = State();
  TTaskSettings &s = FModel.Task.Settings;
  s.ClearDest = st.ClearDest;
  s.SyncMode = st.SyncMode;
  s.Compress = st.Compress;
  s.ZipCompress = st.ZipCompress;
  // Document summaries and creation times have no effect here: their
  // stored values stay for the task file's other readers.
  s.AltStreams = st.AltStreams;
  s.CopyPerms = st.CopyPerms;
  s.SourceDelete = st.SourceDelete;
  s.KeepBak = st.KeepBak;
  s.KeepSync = st.KeepSync;
  s.SyncRecycle = st.SyncRecycle;
  // Encrypted names survive only while the derived state allows them; otherwise the option is
  // cleared in the model, not just greyed out.
  if (!s.EncNames || !st.EncNamesEnabled)
    s.EncNames = false;
  FModel.SetChanged();
  // Runs after the model is written, as the page is filled from it. Changed follows last, so
  // listeners find model and page in agreement.
  Show();
  Q_EMIT Changed();
}

// Fills each control from the model and the derived state, and does not write to the model.
void TSettingsPage::Show() {
  const TTaskSettings &s = FModel.Task.Settings;
  const TSettingsState st = State();
  // Stays set until the last line. A return in between would leave it on, and Apply and the check
  // boxes would then ignore the user.
  FFilling = true;
  const bool zip = IsZipDestMode(s.DestMode);
  FSingle->setChecked(!zip);
  FZip->setChecked(zip);
  FMethod->setCurrentIndex(zip ? 1 : 0);
  // The mode indexes FLayout, which has eight entries; a value outside that range marks no layout.
  if (s.DestMode >= dsmDrives && s.DestMode <= dsmZipOrg)
    FLayout[s.DestMode]->setChecked(true);
  FZipName->setText(s.ZipName);
  FZipName->setEnabled(st.ZipNameEnabled);
  FZipSize->setCurrentText(ZipSizeText(s.MaxZipSize));
  FZipPanel->setVisible(st.ZipPanelVisible);
  FBuMode->setCurrentIndex(st.BackupMode);
  FBuMode->setEnabled(st.BackupModeEnabled);
  FUseArch->setChecked(s.UseArchiv);
  FResArch->setChecked(s.ResArchiv);
  FArchFile->setChecked(s.ArchFile);
  FArchFile->setVisible(zip || st.BackupMode == bmUpdate);
  // The comparison settings show only where files are compared: separate files in update mode,
  // without the archive mark deciding.
  FCompareBtn->setVisible(!zip && st.BackupMode == bmUpdate && !s.UseArchiv);
  FCompress->setChecked(st.Compress);
  FCompress->setEnabled(st.CompressEnabled);
  FZipCompress->setChecked(st.ZipCompress);
  FZipCompress->setVisible(st.ZipCompressVisible);
  FEncrypt->setChecked(s.Encrypt != 0);
  FEncNames->setChecked(s.EncNames);
  FEncNames->setEnabled(st.EncNamesEnabled);
  FEnc128->setChecked(s.Encrypt == 2);
  FEnc256->setChecked(s.Encrypt == 3);
  // Covers 0 and 1, so one button is marked even with encryption off. EncryptClicked relies on
  // this when it reads the buttons.
  FEncAuto->setChecked(s.Encrypt <= 1);
  for (QRadioButton *b : {FEnc128, FEnc256, FEncAuto})
    b->setEnabled(s.Encrypt != 0);
  FFixPwd->setEnabled(s.Encrypt != 0);
  // FixPwd counts only together with encryption: with Encrypt 0 the box is shown empty even if the
  // flag is set.
  FFixPwd->setChecked(s.Encrypt != 0 && s.FixPwd);
  FPwdBtn->setEnabled(s.Encrypt != 0 && s.FixPwd);
  const std::pair<QCheckBox *, std::pair<bool, bool>> copies[] = {
      {FSummary, {st.CopySummaryEnabled, st.CopySummary}},
      {FStreams, {st.AltStreamsEnabled, st.AltStreams}},
      {FPerms, {st.CopyPermsEnabled, st.CopyPerms}},
      {FCreation, {st.CreationTimeEnabled, st.CreationTime}},
      {FSourceDelete, {st.SourceDeleteEnabled, st.SourceDelete}}};
  // FSummary and FCreation are set again further down, so those lines have to stay behind this
  // loop.
  for (const auto &[box, v] : copies) {
    box->setEnabled(v.first);
    box->setChecked(v.second);
  }
  // Options without effect on this system: document summaries do not exist
  // on Linux (the box stays hidden, its key stays off); creation times are
  // shown off, with the reason.
  FSummary->setEnabled(false);
  FSummary->setChecked(false);
  FSummary->setVisible(false);
  FCreation->setEnabled(false);
  FCreation->setChecked(false);
  FCreation->setToolTip(_("Linux cannot set the creation time of a file: this option has no "
                          "effect"));
  FNoCompList->setText(s.AktNoComp.join(QStringLiteral(", ")));
  // The list of types matters only while files are compressed, so it is greyed out with the button
  // beside it.
  FNoCompList->setEnabled(st.Compress);
  FTypBtn->setEnabled(st.Compress);
  FResetArcBit->setChecked(s.ResetArcBit);
  // Sources on Linux keep their full path below the destination: the folder
  // name for a drive letter (tasks of other systems) stays in the task file,
  // out of sight.
  FDriveIdBtn->hide();
  FNoAttr->setVisible(st.NoAttributesVisible);
  FNoAttr->setChecked(s.NoAttributes);
  FVerify->setChecked(s.Verify);
  FDelDir->setChecked(s.DelDir);
  FNoAttr->setEnabled(st.MiscEnabled);
  FUseVss->setEnabled(false);
  FUseVss->setChecked(false);
  FUseVss->setToolTip(_("Linux reads files that other programs hold open without a snapshot: "
                        "this option has no effect"));
  FFilling = false;
}

// Clicking the kind that is already active returns at once and so keeps the chosen layout. A real
// switch starts at dsmOneZip or dsmDrives.
void TSettingsPage::MethodKindChosen(bool zip) {
  if (IsZipDestMode(FModel.Task.Settings.DestMode) == zip)
    return;
  if (zip)
    FModel.Task.Settings.CopySummary = false;
  SetDestMode(zip ? dsmOneZip : dsmDrives);
}

// Returns false when no placeholder was picked, with nothing changed. Otherwise the result depends
// on whether the method makes its own archive names.
bool TSettingsPage::InsertZipPlaceholder() {
  const QString ph = FDialogs->PickPlaceholder(FPhZip->mapToGlobal(FPhZip->rect().bottomRight()));
  if (ph.isEmpty())
    return false;
  TTaskSettings &s = FModel.Task.Settings;
  if (s.DestMode == dsmZipRoot) {
    // Each archive of this method is named after its root folder.
    s.ZipName = RootDirZipCaption() + u'-' + ph;
    FZipName->setText(s.ZipName);
  } else {
    // Inserts at the cursor, then copies the whole text into the model.
    FZipName->insert(ph);
    s.ZipName = FZipName->text();
    FZipName->setFocus();
  }
  FModel.SetChanged();
  Q_EMIT Changed();
  return true;
}

// Changes the layout and the settings that depend on it. Values outside dsmDrives to dsmZipOrg are
// ignored, as are calls while the page is being filled.
void TSettingsPage::SetDestMode(int destMode) {
  if (FFilling || destMode < dsmDrives || destMode > dsmZipOrg)
    return;
  TTaskSettings &s = FModel.Task.Settings;
  // Method 5 names its archives by the root folders: the user's own name is
  // kept aside and comes back with another zip method.
  if (destMode == dsmZipRoot && s.DestMode != dsmZipRoot) {
    // A name that starts with '<' is taken for a generated one and does not overwrite the kept
    // name. Going from method 4 with "backup.zip" to 5 keeps "backup.zip" in UserZipName, and
    // leaving 5 puts it back.
    if (!s.ZipName.startsWith(QLatin1Char('<')))
      s.UserZipName = s.ZipName;
    s.ZipName = RootDirZipCaption();
  } else if (destMode != dsmZipRoot && s.DestMode == dsmZipRoot) {
    s.ZipName = s.UserZipName;
  }
  s.DestMode = TDestMode(destMode);
  // Method 4 may keep older versions, 5 to 7 may not. The check below clears KeepSync for all four
  // zip methods, so method 6 loses both and method 4 only KeepSync.
  if (destMode > dsmOneZip)
    s.KeepBak = false;
  if (IsZipDestMode(destMode))
    s.KeepSync = false;
  Apply();
}

// Reads a size from text and returns whether the text was valid. The settings are touched only
// when the size differs from the stored one.
bool TSettingsPage::SetZipSize(const QString &text) {
  if (FFilling)
    return true;
  qint64 size = 0;
  const bool ok = ZipSizeFromText(text, size);
  if (!ok)
    QMessageBox::warning(this, _("Data backup"), _("Invalid size value!"));
  if (size != FModel.Task.Settings.MaxZipSize) {
    FModel.Task.Settings.MaxZipSize = size;
    Apply();
  } else if (!ok) {
    // The stored size did not change, so Apply is not needed, but the field still holds the wrong
    // text; Show puts the stored size back.
    Show();
  }
  return ok;
}

// Works out the tick for the daylight saving option. Without bit 2 in DstIgnore, bit 1 is the
// answer: 0 gives false, 1 gives true. With bit 2 set the file systems decide.
bool TSettingsPage::DaylightFlagShown() const {
  const TTaskSettings &s = FModel.Task.Settings;
  if ((s.DstIgnore & 2) == 0)
    return (s.DstIgnore & 1) != 0;
  // Without file paths, a first entry and a destination there are no two file systems to compare.
  // The entry check also protects the Dir(0) below.
  if (!MediumTraits(s.Medium).FilePaths || FModel.Count() == 0 || s.Destination.isEmpty())
    return false;
  const TFileSystem source = GetFileSystem(FModel.Dir(0).SPath);
  const TFileSystem dest = GetFileSystem(s.Destination);
  const auto fat = [](TFileSystem f) { return f == fsExtFat || f == fsFat; };
  // True when the two differ and at least one is of the FAT kind: fsFat against another system
  // gives true, fsFat on both sides gives false. Only the first entry is looked at.
  return source != dest && (fat(source) || fat(dest));
}

// The dialog works on local copies, so Cancel leaves the settings alone.
bool TSettingsPage::EditCompareSettings(QPoint pos) {
  TTaskSettings &s = FModel.Task.Settings;
  int mode = s.CompareMode, diff = s.DeltaTime;
  bool dst = DaylightFlagShown();
  // Compressed or encrypted copies on a server have no comparable size.
  const bool noSize = !MediumTraits(s.Medium).FilePaths && (s.Compress || s.Encrypt != 0);
  if (!ExecuteCompareSettingsDialog(this, pos, true, true, noSize, mode, diff, dst))
    return false;
  s.CompareMode = mode;
  s.DeltaTime = diff;
  // Stores a plain 0 or 1. Bit 2 is gone after OK, so from then on the user's choice counts and
  // the file systems are no longer asked.
  s.DstIgnore = dst ? 1 : 0;
  FModel.SetChanged();
  Q_EMIT Changed();
  return true;
}

// Returns an empty string when the password is stored, else the reason against it; in that case
// nothing has changed.
QString TSettingsPage::SetCryptPassword(const QString &password) {
  const QString problem = StoredPasswordProblem(password);
  if (!problem.isEmpty())
    return problem;
  TTaskSettings &s = FModel.Task.Settings;
  s.CryptPwd = password.toUtf8();
  // The flag follows the stored bytes, so it is never set here without a password.
  s.FixPwd = !s.CryptPwd.isEmpty();
  Apply();
  return QString();
}

// Without a stored password there is nothing to confirm, and the answer is true. Cancel and a
// wrong password both give false, but only the wrong one brings a message.
bool TSettingsPage::ConfirmCurrentPassword(const QString &question) {
  const TTaskSettings &s = FModel.Task.Settings;
  if (s.CryptPwd.isEmpty())
    return true;
  QByteArray typed;
  if (!FDialogs->AskCurrentPassword(
          FPwdBtn->mapToGlobal(QPoint(FPwdBtn->width(), 0)),
          question + u'\n' + _("Type the current password to confirm the change!"), typed))
    return false;
  // CryptPwd holds UTF-8 bytes, and the comparison is exact, including upper and lower case.
  if (typed != s.CryptPwd) {
    QMessageBox::warning(this, _("Use fixed password"), _("The entered password is invalid!"));
    return false;
  }
  return true;
}

// Asks until a password is stored or the user gives up. An empty input counts as giving up, so it
// cannot erase the password in use.
bool TSettingsPage::EnterNewCryptPassword() {
  for (;;) {
    QByteArray password;
    if (!FDialogs->AskNewPassword(FPwdBtn->mapToGlobal(QPoint(FPwdBtn->width(), 0)), password) ||
        password.isEmpty())
      return false;
    const QString problem = SetCryptPassword(QString::fromUtf8(password));
    if (problem.isEmpty())
      return true;
    // After the message the loop opens the input again, and the old password stays valid
    // meanwhile.
    QMessageBox::warning(this, _("File encryption"), problem);
  }
}

bool TSettingsPage::FixPasswordClicked(bool on) {
  TTaskSettings &s = FModel.Task.Settings;
  // A fixed password goes only when its owner types it: the next unattended
  // run would have none. Ticking asks for a new one.
  const bool done = on ? EnterNewCryptPassword()
                       : ConfirmCurrentPassword(_("Do you really want to remove the password?"));
  if (!done) {
    const QSignalBlocker block(FFixPwd);
    // The click has already flipped the box while the model is unchanged, so filling the page
    // restores the old tick.
    Show();
    return false;
  }
  // Only removal is left to do here: with on set, SetCryptPassword has already stored the password
  // and run Apply.
  if (!on) {
    s.CryptPwd.clear();
    s.FixPwd = false;
    Apply();
  }
  return true;
}

bool TSettingsPage::ChangeCryptPassword() {
  // The order matters: the new password is asked for only after the current one was confirmed.
  // With none stored yet, the first step passes at once.
  return ConfirmCurrentPassword(_("Do you really want to change the password?")) &&
         EnterNewCryptPassword();
}

bool TSettingsPage::EditNoCompressList() {
  TTaskSettings &s = FModel.Task.Settings;
  // Edited as a copy, so Cancel keeps the stored list.
  QStringList list = s.AktNoComp;
  if (!FDialogs->SelectNoCompress(FTypBtn->mapToGlobal(QPoint(FTypBtn->width() + 20, 0)), list))
    return false;
  // An empty entry stands for files without extension.
  for (QString &type : list)
    if (type.trimmed().isEmpty())
      type = QStringLiteral("<ohne>");
  // Comes after the replacement, as several blank entries turn into the same text: "zip", "" and "
  // " become "zip" and one "<ohne>", then sorted "<ohne>", "zip".
  list.removeDuplicates();
  list.sort(Qt::CaseInsensitive);
  s.AktNoComp = list;
  FModel.SetChanged();
  Show();
  Q_EMIT Changed();
  return true;
}

bool TSettingsPage::EditDriveId() {
  TTaskSettings &s = FModel.Task.Settings;
  QString text = s.DriveId;
  if (!FDialogs->AskDriveId(FDriveIdBtn->mapToGlobal(FDriveIdBtn->rect().bottomRight()), text))
    return false;
  text = text.trimmed();
  // The stored text has to contain a '?'; one is appended if the user left it out. "Drive" becomes
  // "Drive?", an empty input becomes "?", and "a?b" stays as it is.
  if (!text.contains(u'?'))
    text += u'?';
  s.DriveId = text;
  FModel.SetChanged();
  Show();
  Q_EMIT Changed();
  return true;
}

} // namespace kelbrin
