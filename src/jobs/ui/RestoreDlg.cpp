/*
 * Builds the restore window and turns its controls into a TRestoreJob and back. SetJob fills the
 * controls from a job; Job() reads them into a copy of FJob, which also holds what has no control
 * of its own, such as the FTP settings and the password. FFtp, FRestMode and FAgeMode go with the
 * radio buttons, and their setters bring the dependent controls into line. UpdateOptionStates
 * clears the options that source and mode do not offer. Build has to run before SetJob, which
 * needs the widgets. The free functions at the end open the window for a new, an edited or a
 * directly run task.
 */
#include "jobs/ui/RestoreDlg.h"

#include "controls/CheckBoxes.h"
#include "controls/FormUtils.h"
#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "controls/MsgDialogs.h"
#include "controls/ShellDirDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/RestoreRules.h"
#include "jobs/RestoreRun.h"
#include "task/FtpParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <thread>

namespace kelbrin {

namespace {

QRadioButton *Radio(const char *name, const QString &caption) {
  return Named(new QRadioButton(caption), name);
}

QCheckBox *Check(const char *name, const QString &caption, const QString &hint = QString()) {
  auto *c = Named(new QCheckBox(caption), name);
  if (!hint.isEmpty())
    c->setToolTip(hint);
  return c;
}

} // namespace

// Build comes first because KeepHistory and SetJob work on the widgets it creates. The window
// starts with the job read from the tool settings file, and the status is set to new after SetJob
// has filled the controls.
TRestoreDialog::TRestoreDialog(QWidget *parent)
    : TJobDialog(parent, _("Restore files from backup"), QStringLiteral("rsj"), _("Restore tasks"),
                 _("Load restore task"), _("Save restore task"), _("Save restore task") + u'?',
                 {&LoadRestoreJob, &SaveRestoreJob, &SaveRestoreSettings}) {
  SetHelpTopic(this, QStringLiteral("kl-restore.html"));
  setObjectName(QStringLiteral("RestoreDialog"));
  Build();
  KeepHistory(cbSource, QStringLiteral("RSource"));
  KeepHistory(cbDest, QStringLiteral("RDestination"));
  SetJob(LoadRestoreSettings(ToolJobSettingsFile()));
  SetEditStatus(esNew);
}

void TRestoreDialog::Build() {
  auto *window = new QVBoxLayout(this);
  // The settings scroll where the screen is lower than they are; the
  // status and the buttons stay in sight.
  auto *main = new QVBoxLayout(ScrollingBody(this, window));
  main->setContentsMargins(0, 0, 0, 0);
  auto *columns = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  auto *right = new QVBoxLayout;
  columns->addLayout(left, 3);
  columns->addLayout(right, 2);
  main->addLayout(columns);

  left->addWidget(BuildSourceGroup());
  left->addWidget(BuildDestGroup());

  // File filter and kept copies.
  auto *gbxFilter = Named(new QGroupBox(_("File filter")), "gbxFilter");
  auto *flt = new QHBoxLayout(gbxFilter);
  FilterText = Named(new QLineEdit, "FilterText");
  FilterText->setToolTip(_("Filename and extension filter"));
  flt->addWidget(FilterText);
  flt->addWidget(MakeFilterButton(FilterText, FJob.FilterRegular, FJob.FilterMode, FJob.Filter,
                                  _("Restore files"), _("Filter for filenames")));
  left->addWidget(gbxFilter);
  gbBakFiles = Named(new TCheckGroupBox(_("Take security copies into account")), "gbBakFiles");
  btnBakCopies = FillSecCopyGroup(gbBakFiles, laBakSec, laSyncSec, 0,
                                  _("Take security copies into account on restore"), FJob.BakSec,
                                  FJob.SyncSec, [this] { ShowSecCopySettings(); });
  left->addWidget(gbBakFiles);

  right->addWidget(BuildAgeGroup());
  BuildOptionGroups(right);

  left->addWidget(
      MakeLogGroup(lbProt, FJob.LogMode, FJob.LogName, taRestore, QStringLiteral("Restore.log")));
  left->addStretch();
  right->addWidget(MakeMailGroup(FJob, _("Restore task"),
                                 _("Settings for automatic E-Mail delivery after restore")));
  right->addStretch();

  laStatus = Named(new QLabel, "laStatus");
  laStatus->setWordWrap(true);
  window->addWidget(laStatus);
  bbtStart = MakeButton("bbtStart", _("Show selected files\nand start restore"), "b-down",
                        _("Show all selected files and confirm restore"));
  QHBoxLayout *buttons = MakeJobButtons(bbtStart, _("Save restore task as new file"));
  // The index 4 counts the items MakeJobButtons has put into the row, so a change to that row also
  // moves the schedule button.
  buttons->insertWidget(4, MakeScheduleButton(taRestore, _("Start restore as scheduled task")));
  buttons->addWidget(MakeInfoButton());
  window->addLayout(buttons);
  // Connected last, when the groups above have created every control that serves as a sender.
  ConnectControls();
}

QGroupBox *TRestoreDialog::BuildSourceGroup() {
  // Restore from.
  auto *gbxSource = Named(new QGroupBox(_("Restore from")), "gbxSource");
  auto *src = new QGridLayout(gbxSource);
  rbSingle = Radio("rbSingle", _("Separated files"));
  rbFolderZip = Radio("rbFolderZip", _("Zip archives per directory"));
  rbZip = Radio("rbZip", _("Single zip archive"));
  auto *modes = new QHBoxLayout;
  // The mode and the location buttons end up with the same parent, and Qt makes radio buttons of
  // one parent exclude each other. Without the two groups, choosing FTP would uncheck the restore
  // mode.
  auto *modeGroup = new QButtonGroup(this);
  for (QRadioButton *b : {rbSingle, rbFolderZip, rbZip}) {
    modeGroup->addButton(b);
    modes->addWidget(b);
  }
  modes->addStretch();
  src->addLayout(modes, 0, 0, 1, 3);
  src->addWidget(new QLabel(_("Location:")), 1, 0);
  rbLocal = Radio("rbLocal", _("Local or network directory"));
  rbFtp = Radio("rbFtp", _("FTP server directory"));
  auto *kindGroup = new QButtonGroup(this);
  kindGroup->addButton(rbLocal);
  kindGroup->addButton(rbFtp);
  auto *kinds = new QHBoxLayout;
  kinds->addWidget(rbLocal);
  kinds->addWidget(rbFtp);
  kinds->addStretch();
  src->addLayout(kinds, 1, 1, 1, 2);
  SourcePages = Named(new QStackedWidget, "SourcePages");
  cbSource = Named(new THistoryCombo, "cbSource");
  cbSource->setEditable(true);
  cbSource->setToolTip(_("Directories"));
  edtFtp = Named(new QLineEdit, "edtFtp");
  // Read-only because the text is the address made from FJob.Ftp; it changes through the FTP
  // settings, and typed text would never get back into the job.
  edtFtp->setReadOnly(true);
  // The order is fixed by SetSourceKind, which shows page 0 for a local source and page 1 for FTP.
  SourcePages->addWidget(cbSource);
  SourcePages->addWidget(edtFtp);
  btSource = MakeButton("btSource", QString(), "dir-sel", _("Select backup directory"));
  src->addLayout(MakeSourceRow(SourcePages, cbSource, FJob, _("Restore files"), btSource), 2, 0, 1,
                 3);
  src->setColumnStretch(1, 1);
  return gbxSource;
}

QGroupBox *TRestoreDialog::BuildDestGroup() {
  // Restore to.
  auto *gbxDest = Named(new QGroupBox(_("Restore to")), "gbxDest");
  auto *dst = new QGridLayout(gbxDest);
  rbtOrigin = Radio("rbtOrigin", _("Source directory"));
  rbtSelect = Radio("rbtSelect", _("Selected directory"));
  auto *targets = new QHBoxLayout;
  targets->addWidget(rbtOrigin);
  targets->addWidget(rbtSelect);
  targets->addStretch();
  dst->addLayout(targets, 0, 0, 1, 2);
  DestPages = Named(new QStackedWidget, "DestPages");
  laDriveId = Named(
      new QLabel(_("Only available if the backup destination kept the full path of each source")),
      "laDriveId");
  laDriveId->setWordWrap(true);
  auto *originPage = new QWidget;
  auto *originRow = new QHBoxLayout(originPage);
  originRow->setContentsMargins(0, 0, 0, 0);
  originRow->addWidget(laDriveId, 1);
  originRow->addWidget(MakeDriveIdButton(FJob.DriveId, false));
  auto *destPage = new QWidget;
  auto *destRow = new QHBoxLayout(destPage);
  destRow->setContentsMargins(0, 0, 0, 0);
  cbDest = Named(new THistoryCombo, "cbDest");
  cbDest->setEditable(true);
  btDest = MakeButton("btDest", QString(), "dir-sel", _("Select destination directory"));
  destRow->addWidget(cbDest, 1);
  destRow->addWidget(btDest);
  // Page 0 belongs to the source directory and page 1 to a selected one; SetJob, SetRestoreMode
  // and the two radio buttons switch by these numbers.
  DestPages->addWidget(originPage);
  DestPages->addWidget(destPage);
  // A fixed height keeps the stack at its size hint, so it does not take the spare height of the
  // column.
  DestPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  dst->addWidget(DestPages, 1, 0, 1, 2);
  laUnpack = Named(new QLabel(_("Uncompress:")), "laUnpack");
  GzUnPackCB = Check("GzUnPackCB", _("gz/gze"));
  ZipUnpackCB = Check("ZipUnpackCB", _("zip files"));
  auto *unpack = new QHBoxLayout;
  unpack->addWidget(laUnpack);
  unpack->addWidget(GzUnPackCB);
  unpack->addWidget(ZipUnpackCB);
  unpack->addStretch();
  dst->addLayout(unpack, 2, 0, 1, 2);
  cbDecrypt = Check("cbDecrypt", _("No decryption of *.enc files"));
  cbEmptyDirs = Check("cbEmptyDirs", _("Restore empty directories"));
  cbResArchive = Check("cbResArchive", _("Reset archive mark"));
  cbSync = Check("cbSync", _("Synchronize"),
                 _("Delete the files at the destination that the backup lacks (listed to "
                   "choose from before any goes)"));
  dst->addWidget(cbDecrypt, 3, 0);
  dst->addWidget(cbEmptyDirs, 3, 1);
  dst->addWidget(cbResArchive, 4, 0);
  dst->addWidget(cbSync, 4, 1);
  return gbxDest;
}

QGroupBox *TRestoreDialog::BuildAgeGroup() {
  // Age of files.
  auto *gbxAge = Named(new QGroupBox(_("Age of files")), "gbxAge");
  auto *age = new QGridLayout(gbxAge);
  rbAll = Radio("rbAll", _("All"));
  rbNewer = Radio("rbNewer", _("All newer than"));
  rbSince = Radio("rbSince", _("All since"));
  rbOlder = Radio("rbOlder", _("All older than"));
  rbBefore = Radio("rbBefore", _("All before"));
  rbDate = Radio("rbDate", _("Only this date"));
  age->addWidget(rbAll, 0, 0);
  age->addWidget(rbNewer, 1, 0);
  age->addWidget(rbSince, 2, 0);
  age->addWidget(rbOlder, 0, 1);
  age->addWidget(rbBefore, 1, 1);
  age->addWidget(rbDate, 2, 1);
  AgePages = Named(new QStackedWidget, "AgePages");
  auto *none = new QWidget;
  auto *period = new QWidget;
  auto *periodRow = new QHBoxLayout(period);
  periodRow->setContentsMargins(0, 0, 0, 0);
  reCount = Named(new QSpinBox, "reCount");
  // The box clamps what SetJob puts in, and Job() reads the clamped number: a stored count of 0
  // comes back as 1, and 1200 as 999.
  reCount->setRange(1, 999);
  cbTimeUnits = Named(new QComboBox, "cbTimeUnits");
  cbTimeUnits->addItems({_("days"), _("weeks"), _("months"), _("years")});
  periodRow->addWidget(reCount);
  periodRow->addWidget(cbTimeUnits);
  periodRow->addStretch();
  dpDate = Named(new QDateEdit, "dpDate");
  dpDate->setDisplayFormat(DatePickerFormat());
  dpDate->setCalendarPopup(true);
  dpDate->setMinimumDate(QDate(1980, 1, 1));
  // The limit is worked out once, when the window is built. Dates outside the range are moved to
  // its nearest end by the control.
  dpDate->setMaximumDate(QDate::currentDate().addYears(1));
  dpDate->setToolTip(_("Select date"));
  AgePages->addWidget(none);
  AgePages->addWidget(period);
  AgePages->addWidget(dpDate);
  age->addWidget(AgePages, 3, 0, 1, 2);
  return gbxAge;
}

void TRestoreDialog::BuildOptionGroups(QVBoxLayout *right) {
  // Restore of.
  auto *gbxOf = Named(new QGroupBox(_("Restore of")), "gbxOf");
  auto *of = new QGridLayout(gbxOf);
  cbCreationTime = Check("cbCreationTime", _("File times"),
                         _("Restore the last write and access times of files"));
  cbAltStreams = Check("cbAltStreams", _("Extended attributes"),
                       _("Restore the extended attributes the backup kept with each file"));
  cbPerms = Check("cbPerms", _("File permissions"));
  // Document summaries do not exist on Linux: the box is never shown and
  // the job keeps what its file holds.
  cbSummary = Check("cbSummary", _("Document summaries"));
  cbSummary->setVisible(false);
  cbJunctions = Check("cbJunctions", _("Symbolic links"));
  // Fills the grid downwards in columns of three: place 2 goes to row 2, column 0 and place 3 to
  // row 0, column 1. The hidden summary box comes last so that it leaves no gap.
  int place = 0;
  for (QCheckBox *c : {cbCreationTime, cbPerms, cbJunctions, cbAltStreams, cbSummary}) {
    of->addWidget(c, place % 3, place / 3);
    ++place;
  }
  right->addWidget(gbxOf);

  // Overwrite.
  auto *gbxOverwrite = Named(new QGroupBox(_("Overwrite")), "OverwriteRG");
  auto *ow = new QVBoxLayout(gbxOverwrite);
  OverwriteRG = new QButtonGroup(this);
  const QString owTexts[] = {_("all existing files"), _("existing files when older"),
                             _("no existing files")};
  // The index becomes the button id, and SetJob and Job() use that id as the job's Overwrite
  // value. Reordering the texts would therefore change what stored jobs mean.
  for (int i = 0; i < 3; ++i) {
    auto *b = new QRadioButton(owTexts[i]);
    b->setObjectName(QStringLiteral("Overwrite%1").arg(i));
    OverwriteRG->addButton(b, i);
    ow->addWidget(b);
  }
  btnTimeSettings = MakeButton("btnTimeSettings", _("Time-comparison settings"), "gear-blue",
                               _("Settings for file comparison by timestamp"));
  bbPassword = MakeButton("bbPassword", _("Password"), "key-query",
                          _("Fixed password for restoring encrypted files"));
  auto *owButtons = new QHBoxLayout;
  owButtons->addWidget(btnTimeSettings);
  owButtons->addWidget(bbPassword);
  owButtons->addStretch();
  ow->addLayout(owButtons);
  right->addWidget(gbxOverwrite);
}

// The buttons and check boxes are connected by clicked, which setChecked does not emit, so filling
// them in SetJob runs none of these handlers. The source and destination boxes, the count and the
// date use signals that code sets off too; SetJob therefore works with the loading flag set.
void TRestoreDialog::ConnectControls() {
  connect(rbSingle, &QRadioButton::clicked, this, [this] { SetRestoreMode(0, false); });
  connect(rbFolderZip, &QRadioButton::clicked, this, [this] { SetRestoreMode(1, false); });
  connect(rbZip, &QRadioButton::clicked, this, [this] { SetRestoreMode(2, false); });
  // The archive mark option follows the kind of source: choosing local turns it off and choosing
  // FTP turns it on. The user can still change it afterwards.
  connect(rbLocal, &QRadioButton::clicked, this, [this] {
    SetSourceKind(false);
    cbResArchive->setChecked(false);
    Changed();
  });
  connect(rbFtp, &QRadioButton::clicked, this, [this] {
    // Cancelled FTP settings leave the source local.
    if (!ConfirmFtpSource(FJob.Ftp)) {
      // The click has already checked rbFtp, so the radio button, the page and the options have to
      // be put back.
      SetSourceKind(false);
      return;
    }
    edtFtp->setText(GetFtpUrl(FJob.Ftp));
    SetSourceKind(true);
    cbResArchive->setChecked(true);
    Changed();
  });
  // These are the modes for a fresh click. Older and newer start at 3 and 4, their values for
  // days; the other units have higher numbers, which the unit box works out below.
  const std::pair<QRadioButton *, int> ages[] = {{rbAll, 0},   {rbBefore, 1}, {rbSince, 2},
                                                 {rbOlder, 3}, {rbNewer, 4},  {rbDate, 11}};
  for (const auto &[button, mode] : ages)
    connect(button, &QRadioButton::clicked, this, [this, mode = mode] { SetAgeMode(mode, false); });
  // Each unit has an odd mode for older and an even one for newer, so the remainder keeps the
  // direction while the unit changes. From 3 (older, days), choosing weeks with index 1 gives 2 +
  // 4 - 1 = 5; from 4 (newer, days) it gives 2 + 4 - 0 = 6. Years end at 9 and 10, just below 11
  // for a single date.
  connect(cbTimeUnits, &QComboBox::activated, this,
          [this](int index) { SetAgeMode(index * 2 + 4 - (FAgeMode % 2), false); });
  connect(rbtOrigin, &QRadioButton::clicked, this, [this] {
    DestPages->setCurrentIndex(0);
    Changed();
  });
  connect(rbtSelect, &QRadioButton::clicked, this, [this] {
    DestPages->setCurrentIndex(1);
    Changed();
  });
  // The tolerance matters when files are compared by age, so the button needs that choice as well
  // as the settings link. SetJob repeats this rule because checking a button from code does not
  // emit idClicked.
  connect(OverwriteRG, &QButtonGroup::idClicked, this, [this](int id) {
    btnTimeSettings->setEnabled(id == owOlder && JobDialogLinks().Settings);
    Changed();
  });
  connect(btnTimeSettings, &QPushButton::clicked, this, [this] {
    // The dialog works on local copies, and FJob takes them over after OK, so a cancelled dialog
    // leaves the job and its edit state alone.
    int diff = FJob.Timespan;
    bool dst = FJob.IgnoreDst;
    const QPoint below = btnTimeSettings->mapToGlobal(QPoint(0, btnTimeSettings->height()));
    // Fetched anew at the click, as the links may have been replaced since the button was enabled.
    TJobSettingsLink *dialogs = JobDialogLinks().Settings;
    if (!dialogs || !dialogs->EditTimeCompare(this, below, diff, dst))
      return;
    FJob.Timespan = diff;
    FJob.IgnoreDst = dst;
    Changed();
  });
  connect(gbBakFiles, &TCheckGroupBox::checkClick, this, [this] {
    ShowSecCopySettings();
    Changed();
  });
  for (QCheckBox *c : {GzUnPackCB, ZipUnpackCB, cbDecrypt, cbEmptyDirs, cbResArchive, cbSync,
                       cbCreationTime, cbAltStreams, cbPerms, cbSummary, cbJunctions})
    connect(c, &QCheckBox::clicked, this, [this] { Changed(); });
  // The file system of the source decides which options are offered, so they are checked again at
  // each change of the text. While a job is loading this waits: mode and source kind may still be
  // those of the previous job, and SetJob brings the options up to date at its end.
  connect(cbSource, &QComboBox::editTextChanged, this, [this] {
    if (!Loading())
      UpdateOptionStates();
    Changed();
  });
  connect(cbDest, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(FilterText, &QLineEdit::textEdited, this, [this] { Changed(); });
  connect(reCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(dpDate, &QDateEdit::dateChanged, this, [this] { Changed(); });
  connect(btSource, &QPushButton::clicked, this, [this] { SelectSource(); });
  connect(btDest, &QPushButton::clicked, this, [this] { PickDestFolder(cbDest); });
  connect(bbPassword, &QPushButton::clicked, this, [this] {
    if (EditFixedPassword(FJob.Password)) {
      ShowPasswordState();
      Changed();
    }
  });
  connect(bbtStart, &QPushButton::clicked, this, [this] { (void)StartRestore(); });
}

// Picks the source in one of three ways: the FTP settings, a file dialog for the zip modes, or a
// folder dialog. The new text in the box sets off editTextChanged, which refreshes the options, so
// that is not done here.
void TRestoreDialog::SelectSource() {
  if (FFtp) {
    EditFtpSource(FJob.Ftp, edtFtp);
    return;
  }
  const QString text = cbSource->currentText().trimmed();
  if (FRestMode > 0) {
    // An archive named in the box is offered again.
    const TPickStart start = PickStart(text);
    // A name with a suffix counts as a file: for a source ending in docs.zip the dialog opens in
    // the start folder with docs.zip preset. Without a suffix it opens in the folder alone.
    const QString preset = QFileInfo(text).suffix().isEmpty()
                               ? start.Folder
                               : JoinPath(start.Folder, QFileInfo(text).fileName());
    QString zip = QFileDialog::getOpenFileName(
        this,
        FRestMode == 1 ? _("Select zip archive in root folder for restore")
                       : _("Select zip archive for restore"),
        preset,
        _("Zip archives") + QStringLiteral(" (*.zip);;") + _("all") + QStringLiteral(" (*)"));
    // A cancelled choice clears the source.
    zip = zip.isEmpty() ? zip : LabelForm(zip, start);
    cbSource->setEditText(zip);
    // Keeps an empty entry out of the history after a cancelled choice.
    if (!zip.isEmpty())
      cbSource->AddItem(zip);
    return;
  }
  const QString dir = PickSourceFolder(_("Select directory from which to restore files"), text);
  // Unlike the zip choice above, a cancelled folder choice leaves the source as it was.
  if (!dir.isEmpty()) {
    cbSource->setEditText(dir);
    cbSource->AddItem(dir);
  }
}

// Shows a job in the window. FJob is replaced first because the Show functions read their values
// from it, and the two mode setters are told that this is loading, so they neither ask for an
// archive nor report a change.
void TRestoreDialog::SetJob(const TRestoreJob &job) {
  // The earlier state is put back at the end rather than false, so a caller that is itself loading
  // stays so.
  const bool wasLoading = Loading();
  SetLoading(true);
  FJob = job;
  ShowMailState();
  ShowDriveId();
  // The source of a server job is not a local path, so the box stays empty and the address is
  // shown in edtFtp.
  cbSource->setEditText(MediumTraits(job.Medium).ServerAddress ? QString() : job.Source);
  cbDest->setEditText(job.DestDir);
  edtFtp->setText(GetFtpUrl(job.Ftp));
  (job.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
  DestPages->setCurrentIndex(job.Origin ? 0 : 1);
  // An Overwrite value without a button gives null here, and the choice made before then stays.
  if (QAbstractButton *b = OverwriteRG->button(job.Overwrite))
    b->setChecked(true);
  btnTimeSettings->setEnabled(job.Overwrite == owOlder && JobDialogLinks().Settings);
  reCount->setValue(job.TimeCount);
  // A job without a valid date shows today, which Job() then hands on as its date.
  dpDate->setDate(job.Date.isValid() ? job.Date : QDate::currentDate());
  // The boxes are set before SetSourceKind and SetRestoreMode, which run UpdateOptionStates. Set
  // after them, an option the source does not offer could show as checked though disabled.
  GzUnPackCB->setChecked(job.UnpackGz());
  ZipUnpackCB->setChecked(job.UnpackZip());
  cbDecrypt->setChecked(job.NoDecrypt);
  cbEmptyDirs->setChecked(job.EmptyDirs);
  cbResArchive->setChecked(job.ResetArchive);
  cbSync->setChecked(job.SyncMode);
  cbCreationTime->setChecked(job.CreationTime);
  cbAltStreams->setChecked(job.CopyAltStreams);
  cbPerms->setChecked(job.CopyPermissions);
  cbSummary->setChecked(job.CopySummary);
  cbJunctions->setChecked(job.AllowLinks);
  // A filter that is off is shown as an empty line, not as the "*" that Job() stores for it.
  FilterText->setText(job.FilterMode == fmOff ? QString() : job.Filter);
  gbBakFiles->SetChecked(job.SecurityCopies);
  lbProt->setText(GetLogModeText(job.LogMode));
  FFtp = MediumTraits(job.Medium).ServerAddress;
  SetSourceKind(MediumTraits(job.Medium).ServerAddress);
  SetRestoreMode(job.RestoreMode, true);
  SetAgeMode(job.AgeMode, true);
  ShowSecCopySettings();
  ShowPasswordState();
  SetLoading(wasLoading);
}

// Starts from a copy of FJob, so settings changed through their own dialogs, such as the time
// comparison and the fixed password, are carried along. The controls then overwrite their part;
// FJob itself stays untouched.
TRestoreJob TRestoreDialog::Job() const {
  TRestoreJob job = FJob;
  job.Medium = FFtp ? TDestMedium::Server : TDestMedium::Folder;
  // With an FTP source the local box does not count, and Source keeps the value from FJob.
  if (!FFtp)
    job.Source = cbSource->currentText().trimmed();
  job.DestDir = cbDest->currentText().trimmed();
  job.Origin = rbtOrigin->isChecked();
  // checkedId is -1 when no button is checked; that becomes 0, all existing files.
  job.Overwrite = std::max(0, OverwriteRG->checkedId());
  job.AgeMode = FAgeMode;
  job.TimeCount = reCount->value();
  job.Date = dpDate->date();
  job.RestoreMode = FRestMode;
  // Bit 1 stands for gz/gze and bit 2 for zip files, so both together give 3.
  job.UnCompress = (GzUnPackCB->isChecked() ? 1 : 0) | (ZipUnpackCB->isChecked() ? 2 : 0);
  job.NoDecrypt = cbDecrypt->isChecked();
  job.EmptyDirs = cbEmptyDirs->isChecked();
  job.ResetArchive = cbResArchive->isChecked();
  job.SyncMode = cbSync->isChecked();
  job.CreationTime = cbCreationTime->isChecked();
  job.CopyAltStreams = cbAltStreams->isChecked();
  job.CopyPermissions = cbPerms->isChecked();
  job.CopySummary = cbSummary->isChecked();
  job.AllowLinks = cbJunctions->isChecked();
  const QString filter = FilterText->text().trimmed();
  // An empty line turns the filter off and stores "*". Text typed while the filter was off makes
  // it an include filter; otherwise the mode already in FJob is kept, so an exclude filter stays
  // one when its text is edited.
  job.FilterMode =
      filter.isEmpty() ? fmOff : (FJob.FilterMode == fmOff ? fmInclude : FJob.FilterMode);
  job.Filter = filter.isEmpty() ? QStringLiteral("*") : filter;
  job.SecurityCopies = gbBakFiles->Checked();
  return job;
}

// Brings the options into line with the restore mode, the kind of source and its file system, with
// the rules taken from RestoreOptionStates. It reads FFtp and FRestMode, so the setters store
// these before they call it.
void TRestoreDialog::UpdateOptionStates() {
  FSourceType = FFtp ? fsNotAvail : GetFileSystem(cbSource->currentText().trimmed());
  const TRestoreOptionStates s = RestoreOptionStates(FRestMode, FFtp, FSourceType);
  for (QWidget *w : {static_cast<QWidget *>(GzUnPackCB), static_cast<QWidget *>(laUnpack),
                     static_cast<QWidget *>(ZipUnpackCB), static_cast<QWidget *>(cbSync)})
    w->setVisible(s.UnpackVisible);
  rbFtp->setEnabled(s.FtpEnabled);
  const std::pair<QCheckBox *, bool> states[] = {
      // Linux files carry no document summaries: that option stays off.
      {cbPerms, s.Permissions},         {cbAltStreams, s.AltStreams}, {cbSummary, false},
      {cbCreationTime, s.CreationTime}, {cbJunctions, s.Links},       {cbSync, s.Sync}};
  for (const auto &[box, enabled] : states) {
    box->setEnabled(enabled);
    // Job() reads the check marks without asking whether a box is enabled, so a disabled option
    // must be unchecked here. The mark does not return by itself when the option is offered again.
    if (!enabled)
      box->setChecked(false);
  }
  // Hidden options are cleared too: what the window does not show is not
  // applied.
  cbDecrypt->setVisible(s.LocalOnly);
  gbBakFiles->setVisible(s.LocalOnly);
  if (!s.LocalOnly) {
    cbDecrypt->setChecked(false);
    if (gbBakFiles->Checked()) {
      gbBakFiles->SetChecked(false);
      // The labels and the button of the group depend on its check mark and have to follow it.
      ShowSecCopySettings();
    }
  }
}

void TRestoreDialog::ShowSourceGlyph() {
  btSource->setIcon(DialogIcon(FFtp             ? QStringLiteral("net-edit")
                               : FRestMode == 0 ? QStringLiteral("dir-sel")
                                                : QStringLiteral("folder-select")));
  btSource->setToolTip(FFtp ? _("Select backup directory on FTP server")
                            : _("Select backup directory"));
}

// Switches between separate files (0), zip archives per directory (1) and a single archive (2).
// With loading true it neither opens the archive dialog nor calls Changed.
void TRestoreDialog::SetRestoreMode(int mode, bool loading) {
  // A number out of range, as a job could carry, goes to the nearest mode: 5 becomes 2.
  FRestMode = std::clamp(mode, 0, 2);
  (FRestMode == 0 ? rbSingle : FRestMode == 1 ? rbFolderZip : rbZip)->setChecked(true);
  rbtOrigin->setVisible(FRestMode < 2);
  rbtSelect->setVisible(FRestMode < 2);
  UpdateOptionStates();
  ShowSourceGlyph();
  if (FRestMode > 0) {
    // Both zip modes start with a selected directory. For a single archive the two buttons are
    // hidden as well, so that choice stays; per directory the user can go back to the source
    // directory.
    rbtSelect->setChecked(true);
    DestPages->setCurrentIndex(1);
    // A zip mode needs an archive: the user is asked for one at once.
    if (!loading && !FFtp && isVisible() &&
        !cbSource->currentText().trimmed().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      SelectSource();
  } else if (!QFileInfo(cbSource->currentText()).suffix().isEmpty() &&
             cbSource->currentText().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
    // Separate files need a folder, so an archive name left from a zip mode is cut off:
    // /backup/docs.zip becomes /backup.
    cbSource->setEditText(QFileInfo(cbSource->currentText()).path());
  }
  if (!loading)
    Changed();
}

void TRestoreDialog::SetAgeMode(int mode, bool noChange) {
  // The mode kept is the one ShowAgeMode returns, not the one passed in. The buttons go in with
  // the date in fourth place, which is not the order of the mode numbers in ConnectControls.
  FAgeMode = ShowAgeMode(mode, {rbAll, rbBefore, rbSince, rbDate, rbOlder, rbNewer}, reCount,
                         cbTimeUnits, AgePages);
  if (!noChange)
    Changed();
}

// Switches between a local and an FTP source. FFtp is set first because the functions called below
// read it. It does not call Changed itself, so the click handlers do that.
void TRestoreDialog::SetSourceKind(bool ftp) {
  FFtp = ftp;
  rbFolderZip->setEnabled(!ftp);
  rbZip->setEnabled(!ftp);
  (ftp ? rbFtp : rbLocal)->setChecked(true);
  SourcePages->setCurrentIndex(ftp ? 1 : 0);
  // The zip modes are not available over FTP, and their buttons have just been disabled, so a zip
  // mode falls back to separate files. Passing Loading() keeps this from counting as a change
  // while a job is being shown.
  if (ftp && FRestMode != 0)
    SetRestoreMode(0, Loading());
  UpdateOptionStates();
  ShowSourceGlyph();
}

void TRestoreDialog::ShowSecCopySettings() {
  const bool on = gbBakFiles->Checked();
  // When the group is off both labels read as disabled, but the naming in FJob stays and shows
  // again once the group is switched on.
  auto text = [on](const TSecSettings &s) {
    return on ? SecCopyText(s, _("Ignore")) : _("Disabled");
  };
  laBakSec->setText(text(FJob.BakSec));
  laSyncSec->setText(text(FJob.SyncSec));
  laBakSec->setEnabled(on);
  laSyncSec->setEnabled(on);
  btnBakCopies->setEnabled(on && JobDialogLinks().Settings);
}

void TRestoreDialog::ShowPasswordState() {
  bbPassword->setIcon(DialogIcon(FJob.Password.isEmpty() ? QStringLiteral("key-query")
                                                         : QStringLiteral("key-run")));
}

// Returns a stop with its message and exit code, or an empty result when nothing stands against
// the start. A destination is needed unless files go back to their source directory; a single
// archive always needs one, as SetRestoreMode selects that choice.
TStepStop TRestoreDialog::StartRefusal(const TRestoreJob &job, bool) {
  if (MediumTraits(job.Medium).FilePaths && job.Source.isEmpty())
    return TJobStop{_("Please select the location from which to restore files!"),
                    TExitCode::SourceNotFound};
  if (!job.Origin && job.DestDir.isEmpty())
    return TJobStop{_("Please specify the directory you want to restore"),
                    TExitCode::SourceNotFound};
  return {};
}

// SelectSource adds picked sources to the history; this also covers paths that were typed or came
// from a job file.
void TRestoreDialog::Starting(const TRestoreJob &job) {
  cbSource->AddItem(job.Source);
  cbDest->AddItem(job.DestDir);
}

// Serves the start button, which drops the exit code, as well as RunRestoreTask, which passes this
// method on and returns an exit code to its caller.
TExitCode TRestoreDialog::StartRestore() {
  return StartShown<TRestoreRun>(laStatus, _("Restoring"));
}

// The base class decides first whether the window may close. If it refuses, the window stays in
// use and still needs FJob, which Job() copies from, so the wipe waits for an accepted close.
void TRestoreDialog::closeEvent(QCloseEvent *event) {
  TJobDialog::closeEvent(event);
  if (event->isAccepted())
    FJob.Wipe();
}

// RestoreJobOfBackupTask is handed over as the function that derives the restore job from the
// backup task.
QString NewRestoreTask(QWidget *parent, const QString &backupTask) {
  return NewJobInWindow<TRestoreDialog>(parent, backupTask, &RestoreJobOfBackupTask);
}

QString EditRestoreTask(QWidget *parent, const QString &jobFile) {
  return EditJobInWindow<TRestoreDialog>(parent, jobFile);
}

// Runs the job file by way of the same dialog class, so the checks in StartRefusal and the option
// rules of SetJob are shared with the visible window.
TExitCode RunRestoreTask(QWidget *parent, const QString &jobFile) {
  return RunJobFileHidden<TRestoreDialog>(parent, jobFile, &TRestoreDialog::StartRestore);
}

QString TRestoreDialog::JobFolder() const {
  return cbSource->currentText();
}

} // namespace kelbrin
