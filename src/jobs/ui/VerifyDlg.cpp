/*
 * Lets the user set up, load, save and start the comparison of backed-up files with a chosen
 * folder or with their source. FJob keeps what no control shows, such as the password and the FTP
 * settings; SetJob spreads a job over the controls, and Job copies FJob and lays the controls'
 * values over it. Verify mode and source kind decide together which controls can be used, so both
 * change through SetVerifyMode and SetSourceKind, which call or read each other. A start passes
 * StartRefusal and Starting before TVerifyRun does the work.
 */
#include "jobs/ui/VerifyDlg.h"

#include "controls/FormUtils.h"
#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "controls/ShellDirDlg.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "jobs/VerifyRun.h"
#include "task/FtpParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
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

namespace kelbrin {

// Build comes first because the histories and SetJob need the controls to exist. The edit status
// is set last, so that filling the controls with the window's own settings does not count as an
// edit by the user.
TVerifyDialog::TVerifyDialog(QWidget *parent)
    : TJobDialog(parent, _("Verify backed-up files"), QStringLiteral("vfj"), _("Verify tasks"),
                 _("Load verify task"), _("Save verify task"), _("Save verify task") + u'?',
                 {&LoadVerifyJob, &SaveVerifyJob, &SaveVerifySettings}) {
  SetHelpTopic(this, QStringLiteral("kl-verify.html"));
  setObjectName(QStringLiteral("VerifyDialog"));
  Build();
  KeepHistory(cbSource, QStringLiteral("VSource"));
  KeepHistory(cbDest, QStringLiteral("VDestination"));
  SetJob(LoadVerifySettings(ToolJobSettingsFile()));
  SetEditStatus(esNew);
}

void TVerifyDialog::Build() {
  auto *window = new QVBoxLayout(this);
  // The settings scroll where the screen is lower than they are; the
  // status and the buttons stay in sight.
  auto *main = new QVBoxLayout(ScrollingBody(this, window));
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(BuildSourceGroup());
  main->addLayout(BuildCompareRow());
  main->addWidget(BuildAgeGroup());
  main->addLayout(BuildFilterRow());

  laStatus = Named(new QLabel, "laStatus");
  laStatus->setWordWrap(true);
  window->addWidget(laStatus);

  auto *bbtStart =
      MakeButton("bbtStart", _("Verify files"), "ok", _("Compare all selected files to source"));
  bbPassword = MakeButton("bbPassword", _("Password"), "key-query",
                          _("Fixed password for verifying encrypted files"));
  connect(bbPassword, &QPushButton::clicked, this, [this] {
    // The password is edited right in FJob, since no control holds its text; Job takes it from
    // there. On cancel neither the icon nor the edit status changes.
    if (EditFixedPassword(FJob.Password)) {
      ShowPasswordState();
      Changed();
    }
  });
  QHBoxLayout *buttons = MakeJobButtons(bbtStart, _("Save verify task as new file"));
  // Positions 4 and 5 count on MakeJobButtons putting Close, Load, Save and "Save as" at 0 to 3; a
  // change of that row moves these two buttons as well.
  buttons->insertWidget(4, bbPassword);
  buttons->insertWidget(5, MakeScheduleButton(taVerify, _("Start verify as scheduled task")));
  buttons->addWidget(MakeInfoButton());
  window->addLayout(buttons);
  connect(bbtStart, &QPushButton::clicked, this, [this] { StartVerify(); });
}

QGroupBox *TVerifyDialog::BuildSourceGroup() {
  auto *gbSource = Named(new QGroupBox(_("Verification of")), "gbSource");
  auto *src = new QGridLayout(gbSource);
  rbSingle = Named(new QRadioButton(_("Separated files")), "rbSingle");
  rbFolderZip = Named(new QRadioButton(_("Zip archives per directory")), "rbFolderZip");
  rbZip = Named(new QRadioButton(_("Single zip archive")), "rbZip");
  auto *modes = new QHBoxLayout;
  auto *modeGroup = new QButtonGroup(this);
  // The ids are handed to SetVerifyMode as verify modes, so the order of the buttons in this list
  // must follow the numbers of the vm constants.
  int id = 0;
  for (QRadioButton *b : {rbSingle, rbFolderZip, rbZip}) {
    modeGroup->addButton(b, id++);
    modes->addWidget(b);
  }
  modes->addStretch();
  // idClicked comes from clicks, not from setChecked, so a mode set by SetJob does not open the
  // archive picker.
  connect(modeGroup, &QButtonGroup::idClicked, this, [this](int m) {
    SetVerifyMode(m);
    Changed();
    // A zip layout needs its archive: chosen at once unless one is named.
    if (m != vmFiles && !Loading() && !QFileInfo(cbSource->currentText().trimmed()).isFile())
      SelectSource();
  });
  src->addLayout(modes, 0, 0, 1, 3);
  src->addWidget(new QLabel(_("Backup location:")), 1, 0);
  rbLocal = Named(new QRadioButton(_("Local or network directory")), "rbLocal");
  rbFtp = Named(new QRadioButton(_("FTP server directory")), "rbFtp");
  auto *kindGroup = new QButtonGroup(this);
  kindGroup->addButton(rbLocal);
  kindGroup->addButton(rbFtp);
  connect(rbLocal, &QRadioButton::clicked, this, [this] { SetSourceKind(false); });
  connect(rbFtp, &QRadioButton::clicked, this, [this] {
    // Cancelled FTP settings leave the location local.
    const bool ftp = ConfirmFtpSource(FJob.Ftp);
    if (ftp)
      edtFtp->setText(GetFtpUrl(FJob.Ftp));
    // Called after a cancel too: the click has already checked rbFtp, and SetSourceKind(false) is
    // what checks rbLocal again.
    SetSourceKind(ftp);
  });
  auto *kinds = new QHBoxLayout;
  kinds->addWidget(rbLocal);
  kinds->addWidget(rbFtp);
  kinds->addStretch();
  src->addLayout(kinds, 1, 1, 1, 2);
  SourcePages = Named(new QStackedWidget, "SourcePages");
  cbSource = Named(new THistoryCombo, "cbSource");
  cbSource->setEditable(true);
  cbSource->setToolTip(_("Directories"));
  connect(cbSource, &QComboBox::editTextChanged, this, [this] { Changed(); });
  edtFtp = Named(new QLineEdit, "edtFtp");
  edtFtp->setReadOnly(true);
  // The order of the pages matters: SetSourceKind shows page 0 for a folder and page 1 for the FTP
  // address.
  SourcePages->addWidget(cbSource);
  SourcePages->addWidget(edtFtp);
  btSource = MakeButton("btSource", QString(), "dir-sel", _("Select backup directory"));
  connect(btSource, &QPushButton::clicked, this, &TVerifyDialog::SelectSource);
  src->addLayout(MakeSourceRow(SourcePages, cbSource, FJob, _("Verify files"), btSource), 2, 0, 1,
                 3);
  src->setColumnStretch(2, 1);
  return gbSource;
}

QHBoxLayout *TVerifyDialog::BuildCompareRow() {
  auto *gbxDest = Named(new QGroupBox(_("Compare to")), "gbxDest");
  auto *dst = new QVBoxLayout(gbxDest);
  rbtOrigin = Named(new QRadioButton(_("Source directory")), "rbtOrigin");
  rbtSelect = Named(new QRadioButton(_("Selected directory")), "rbtSelect");
  auto *targets = new QHBoxLayout;
  targets->addWidget(rbtOrigin);
  targets->addWidget(rbtSelect);
  targets->addStretch();
  dst->addLayout(targets);
  DestPages = Named(new QStackedWidget, "DestPages");
  auto *originText =
      new QLabel(_("Only available if the backup destination kept the full path of each source"));
  originText->setWordWrap(true);
  auto *originPage = new QWidget;
  auto *originRow = new QHBoxLayout(originPage);
  originRow->setContentsMargins(0, 0, 0, 0);
  originRow->addWidget(originText, 1);
  originRow->addWidget(MakeDriveIdButton(FJob.DriveId, true));
  // Page 0 belongs to rbtOrigin and page 1, added below, to rbtSelect; the click handler,
  // SetVerifyMode and SetJob switch by these numbers.
  DestPages->addWidget(originPage);
  auto *destPage = new QWidget;
  auto *destRow = new QHBoxLayout(destPage);
  destRow->setContentsMargins(0, 0, 0, 0);
  cbDest = Named(new THistoryCombo, "cbDest");
  cbDest->setEditable(true);
  connect(cbDest, &QComboBox::editTextChanged, this, [this] { Changed(); });
  auto *btDest = MakeButton("btDest", QString(), "dir-sel", _("Select destination directory"));
  connect(btDest, &QPushButton::clicked, this, [this] { PickDestFolder(cbDest); });
  destRow->addWidget(cbDest, 1);
  destRow->addWidget(btDest);
  DestPages->addWidget(destPage);
  // A stacked widget asks for the height of its tallest page; fixed at that, the group keeps its
  // height when the pages change.
  DestPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  dst->addWidget(DestPages);
  for (QRadioButton *b : {rbtOrigin, rbtSelect})
    connect(b, &QRadioButton::clicked, this, [this] {
      DestPages->setCurrentIndex(rbtOrigin->isChecked() ? 0 : 1);
      Changed();
    });
  UnpackCB = Named(new QCheckBox(_("Examine compressed single files")), "UnpackCB");
  cbDecrypt = Named(new QCheckBox(_("No decryption of *.enc files")), "cbDecrypt");
  dst->addWidget(UnpackCB);
  dst->addWidget(cbDecrypt);
  for (QCheckBox *c : {UnpackCB, cbDecrypt})
    connect(c, &QCheckBox::clicked, this, [this] { Changed(); });
  auto *destAndCopies = new QHBoxLayout;
  destAndCopies->addWidget(gbxDest, 3);
  gbBakFiles = Named(new QGroupBox(_("Exclude security copies from verification")), "gbBakFiles");
  // The dialog writes into the two settings of FJob; ShowSecSettings then brings the labels up to
  // date.
  FillSecCopyGroup(gbBakFiles, laBakSec, laSyncSec, 1, gbBakFiles->title(), FJob.BakSec,
                   FJob.SyncSec, [this] { ShowSecSettings(); });
  destAndCopies->addWidget(gbBakFiles, 2);
  return destAndCopies;
}

QGroupBox *TVerifyDialog::BuildAgeGroup() {
  auto *gbTimeSlot = Named(new QGroupBox(_("Age of files")), "gbTimeSlot");
  auto *age = new QGridLayout(gbTimeSlot);
  rbAll = Named(new QRadioButton(_("All")), "rbAll");
  rbNewer = Named(new QRadioButton(_("All newer than")), "rbNewer");
  rbSince = Named(new QRadioButton(_("All since")), "rbSince");
  rbOlder = Named(new QRadioButton(_("All older than")), "rbOlder");
  rbBefore = Named(new QRadioButton(_("All before")), "rbBefore");
  rbDate = Named(new QRadioButton(_("Only this date")), "rbDate");
  // The grid is filled column by column, three rows each: rbSince (index 2) lands in row 2 of
  // column 0, rbOlder (index 3) in row 0 of column 1.
  const QRadioButton *order[] = {rbAll, rbNewer, rbSince, rbOlder, rbBefore, rbDate};
  for (int i = 0; i < 6; ++i) {
    auto *b = const_cast<QRadioButton *>(order[i]);
    age->addWidget(b, i % 3, i / 3);
    connect(b, &QRadioButton::clicked, this, &TVerifyDialog::AgeButtonClicked);
  }
  AgePages = MakeAgePages(reCount, cbTimeUnits, dpDate);
  connect(reCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(dpDate, &QDateEdit::dateChanged, this, [this] { Changed(); });
  age->addWidget(AgePages, 0, 2, 3, 1);
  age->setColumnStretch(2, 1);
  // Odd modes from 3 mean older, even ones from 4 newer, and each unit further adds 2. Weeks are
  // unit 1, so "newer" gives 4 + 2 * 1 = 6 and "older" 5. The activated signal comes only from the
  // user's choice, so setting the unit in code does not lead back here.
  connect(cbTimeUnits, &QComboBox::activated, this,
          [this](int unit) { SetAgeMode((rbOlder->isChecked() ? 3 : 4) + 2 * unit, false); });
  return gbTimeSlot;
}

QHBoxLayout *TVerifyDialog::BuildFilterRow() {
  auto *lower = new QHBoxLayout;
  auto *gbxFilter = Named(new QGroupBox(_("File filter")), "gbxFilter");
  auto *fl = new QHBoxLayout(gbxFilter);
  FilterText = Named(new QLineEdit, "FilterText");
  FilterText->setToolTip(_("Filename and extension filter"));
  // textEdited comes from typing only; the setText in SetJob does not mark the job as changed
  // through this connection.
  connect(FilterText, &QLineEdit::textEdited, this, [this] { Changed(); });
  fl->addWidget(FilterText);
  fl->addWidget(MakeFilterButton(FilterText, FJob.FilterRegular, FJob.FilterMode, FJob.Filter,
                                 _("Verify files"), _("Filter for filenames")));
  lower->addWidget(gbxFilter, 2);
  lower->addWidget(
      MakeLogGroup(lbProt, FJob.LogMode, FJob.LogName, taVerify, QStringLiteral("Verify.log")), 1);
  lower->addWidget(MakeMailGroup(FJob, _("Verify task"),
                                 _("Settings for automatic E-Mail delivery after verification")),
                   1);
  return lower;
}

// Turns the checked button into the age mode; rbDate is what remains for the last branch. The
// clicked signal also comes for a button already checked, so another click on rbOlder sets mode 3
// again, whatever the unit was.
void TVerifyDialog::AgeButtonClicked() {
  if (rbAll->isChecked())
    SetAgeMode(0, false);
  else if (rbBefore->isChecked())
    SetAgeMode(1, false);
  else if (rbSince->isChecked())
    SetAgeMode(2, false);
  else if (rbOlder->isChecked())
    SetAgeMode(3, false); // a new choice starts with days
  else if (rbNewer->isChecked())
    SetAgeMode(4, false);
  else
    SetAgeMode(11, false);
}

// FAgeMode takes the mode that ShowAgeMode reports as shown, not the one asked for, so an unknown
// number in a job file ends as 0, all files. SetJob passes noChange, as showing a job is no edit.
void TVerifyDialog::SetAgeMode(int mode, bool noChange) {
  FAgeMode = ShowAgeMode(mode, {rbAll, rbBefore, rbSince, rbDate, rbOlder, rbNewer}, reCount,
                         cbTimeUnits, AgePages);
  if (!noChange)
    Changed();
}

// Shows what fits the mode: FTP sources, unpacking, decryption and kept copies belong to separate
// files, and a single archive has no source directory to compare with. It reads FFtp, so the
// source kind must be set before.
void TVerifyDialog::SetVerifyMode(int mode) {
  FVerifyMode = mode;
  (mode == vmZipArchive     ? rbZip
   : mode == vmZipPerFolder ? rbFolderZip
                            : rbSingle)
      ->setChecked(true);
  rbtOrigin->setVisible(mode != vmZipArchive);
  rbtSelect->setVisible(mode != vmZipArchive);
  UnpackCB->setVisible(mode == vmFiles);
  cbDecrypt->setVisible(mode == vmFiles);
  // The box is hidden in the zip modes; cleared here, it does not come back checked when the user
  // returns to separate files.
  if (mode != vmFiles)
    cbDecrypt->setChecked(false);
  rbFtp->setEnabled(mode == vmFiles);
  gbBakFiles->setVisible(mode == vmFiles && !FFtp);
  ShowSourceButton();
  // Archives are compared with a chosen folder; a job read keeps its own
  // choice for the per-folder archives.
  if (mode == vmZipArchive || (mode == vmZipPerFolder && !Loading())) {
    // setChecked sends no clicked signal, so the page has to be switched here by hand.
    rbtSelect->setChecked(true);
    DestPages->setCurrentIndex(1);
  }
  if (mode == vmFiles) {
    // A zip archive named in the box is cut to its folder.
    const QString text = cbSource->currentText();
    // "D:/Backup/Docs.zip" becomes "D:/Backup/". The comparison ignores case, so ".ZIP" is cut as
    // well.
    if (text.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      cbSource->setEditText(QFileInfo(text).path() + u'/');
  }
}

// An FTP source goes with separate files only, so both zip buttons are disabled and a zip mode is
// left.
void TVerifyDialog::SetSourceKind(bool ftp) {
  FFtp = ftp;
  rbFolderZip->setEnabled(!ftp);
  rbZip->setEnabled(!ftp);
  (ftp ? rbFtp : rbLocal)->setChecked(true);
  SourcePages->setCurrentIndex(ftp ? 1 : 0);
  gbBakFiles->setVisible(!ftp && FVerifyMode == vmFiles);
  // FFtp is already set at this point, so SetVerifyMode keeps the kept-copy group hidden. It does
  // not call back into this method, so the two cannot loop.
  if (ftp && FVerifyMode != vmFiles)
    SetVerifyMode(vmFiles);
  ShowSourceButton();
}

// Depends on both FFtp and FVerifyMode, which is why both setters call it. FTP comes first in the
// choice, then a folder or an archive by the mode.
void TVerifyDialog::ShowSourceButton() {
  btSource->setIcon(DialogIcon(FFtp                     ? QStringLiteral("net")
                               : FVerifyMode == vmFiles ? QStringLiteral("dir-sel")
                                                        : QStringLiteral("doc-open")));
  btSource->setToolTip(FFtp ? _("Select backup directory on FTP server")
                            : _("Select backup directory"));
}

void TVerifyDialog::ShowSecSettings() {
  laBakSec->setText(SecCopyText(FJob.BakSec, _("none")));
  laSyncSec->setText(SecCopyText(FJob.SyncSec, _("none")));
}

// The icon tells whether the job holds a fixed password; the password itself is not shown.
void TVerifyDialog::ShowPasswordState() {
  bbPassword->setIcon(DialogIcon(FJob.Password.isEmpty() ? QStringLiteral("key-query")
                                                         : QStringLiteral("key-run")));
}

// Picks by source kind and mode: the FTP settings, a folder for separate files, or an archive for
// the zip modes. Setting the box's text reports the change through editTextChanged, so the folder
// and archive branches need no call of Changed.
void TVerifyDialog::SelectSource() {
  if (FFtp) {
    EditFtpSource(FJob.Ftp, edtFtp);
    return;
  }
  const QString text = cbSource->currentText().trimmed();
  if (FVerifyMode == vmFiles) {
    const QString dir = PickSourceFolder(_("Select directory for verification"), text);
    if (!dir.isEmpty()) {
      cbSource->setEditText(dir);
      cbSource->AddItem(dir);
    }
    return;
  }
  const TPickStart picked = PickStart(text);
  QString start = picked.Folder;
  QString title = _("Select zip archive for verification");
  // The root used last is offered while it still exists, else the folder found from the box.
  // Cancelling this first dialog leaves the source as it was, unlike cancelling the archive dialog
  // below.
  if (FVerifyMode == vmZipPerFolder) {
    // The root folder of the per-folder archives first.
    QString root = QFileInfo(FJob.ZipBase).isDir() ? FJob.ZipBase : start;
    if (!SelectShellDirectory(_("Select directory for verification"), true, false, QDir::homePath(),
                              root))
      return;
    start = root;
    title = _("Select zip archive in root folder for verification");
  }
  // A text with a suffix is taken as a file and its name is proposed: "D:/Backup/Docs.zip" with
  // the start "D:/Backup" opens the dialog on that archive. Without a suffix the dialog just opens
  // in the start folder.
  const QString zip = QFileDialog::getOpenFileName(
      this, title,
      QFileInfo(text).suffix().isEmpty() ? start : JoinPath(start, QFileInfo(text).fileName()),
      _("Zip archives") + QStringLiteral(" (*.zip);;") + _("all") + QStringLiteral(" (*)"));
  // A cancelled choice clears the source.
  const QString chosen = zip.isEmpty() ? zip : LabelForm(zip, picked);
  cbSource->setEditText(chosen);
  if (chosen.isEmpty())
    return;
  cbSource->AddItem(chosen);
  // Kept only once an archive was chosen. It is the root offered next time, and as a part of FJob
  // it goes into the job that Job returns.
  FJob.ZipBase = start;
}

void TVerifyDialog::SetJob(const TVerifyJob &job) {
  const bool wasLoading = Loading();
  // While the flag is set, SetVerifyMode leaves the job's own compare choice for per-folder
  // archives alone. The former value is put back at the end, because a caller may be loading
  // already.
  SetLoading(true);
  // Assigned into the same object: the filter, log, mail, kept-copy and drive buttons were given
  // references to FJob or its fields, which must stay valid.
  FJob = job;
  ShowMailState();
  ShowDriveId();
  // A server source has no folder to show, so the box is emptied; its address appears in edtFtp
  // instead.
  cbSource->setEditText(MediumTraits(job.Medium).ServerAddress ? QString() : job.Source);
  cbDest->setEditText(job.DestDir);
  edtFtp->setText(GetFtpUrl(job.Ftp));
  (job.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
  DestPages->setCurrentIndex(job.Origin ? 0 : 1);
  reCount->setValue(job.TimeCount);
  // QDateEdit ignores an invalid date and would go on showing the one of the job before, so today
  // stands in for it.
  dpDate->setDate(job.Date.isValid() ? job.Date : QDate::currentDate());
  UnpackCB->setChecked(job.UnCompress);
  cbDecrypt->setChecked(job.NoDecrypt);
  FilterText->setText(job.FilterMode == fmOff ? QString() : job.Filter);
  lbProt->setText(GetLogModeText(job.LogMode));
  ShowSecSettings();
  ShowPasswordState();
  // The kind goes first, since SetSourceKind may reset the mode of the job shown before and
  // SetVerifyMode reads FFtp. Both follow the compare choice above, which SetVerifyMode must be
  // able to override for a single archive.
  SetSourceKind(MediumTraits(job.Medium).ServerAddress);
  SetVerifyMode(job.VerifyMode);
  SetAgeMode(job.AgeMode, true);
  SetLoading(wasLoading);
}

// Starts from FJob, so that values without a control survive a load and save. The copy carries the
// password too; whoever takes it has to wipe it.
TVerifyJob TVerifyDialog::Job() const {
  TVerifyJob job = FJob;
  job.Medium = FFtp ? TDestMedium::Server : TDestMedium::Folder;
  // With an FTP source the box is not in use, so the Source that FJob holds stays untouched.
  if (!FFtp)
    job.Source = cbSource->currentText().trimmed();
  job.DestDir = cbDest->currentText().trimmed();
  // The compare buttons are hidden for a single archive, so their state does not count there.
  job.Origin = FVerifyMode != vmZipArchive && rbtOrigin->isChecked();
  // SetJob shows the mode after the source kind, so a job with a server medium and a zip mode
  // would leave a zip mode in FVerifyMode; it is given out as separate files.
  job.VerifyMode = FFtp ? vmFiles : FVerifyMode;
  job.AgeMode = FAgeMode;
  job.TimeCount = reCount->value();
  job.Date = dpDate->date();
  job.UnCompress = UnpackCB->isChecked();
  job.NoDecrypt = FVerifyMode == vmFiles && cbDecrypt->isChecked();
  const QString filter = FilterText->text().trimmed();
  // The text decides whether the filter is on. "*.doc" typed while it was off gives fmInclude, a
  // mode already chosen in the filter dialog is kept, and an empty box gives fmOff with "*" as the
  // filter.
  job.FilterMode =
      filter.isEmpty() ? fmOff : (FJob.FilterMode == fmOff ? fmInclude : FJob.FilterMode);
  job.Filter = filter.isEmpty() ? QStringLiteral("*") : filter;
  return job;
}

// The second argument, whether all controls held valid values, has no influence here. A source is
// demanded only of media with file paths, and a second folder only when the job does not compare
// with the origin.
TStepStop TVerifyDialog::StartRefusal(const TVerifyJob &job, bool) {
  if (MediumTraits(job.Medium).FilePaths && job.Source.isEmpty())
    return TJobStop{_("Please specify the directory to be verified!"), TExitCode::SourceNotFound};
  if (!job.Origin && job.DestDir.isEmpty())
    return TJobStop{_("Please specify the directory used for verification!"),
                    TExitCode::SourceNotFound};
  return {};
}

// StartShown calls this after StartRefusal let the job pass, so a refused start adds nothing to
// the histories.
void TVerifyDialog::Starting(const TVerifyJob &job) {
  cbSource->AddItem(job.Source);
  cbDest->AddItem(job.DestDir);
}

// Shared by the start button, which drops the exit code, and RunVerifyTask, which returns it to
// its caller; both therefore go through the same checks.
TExitCode TVerifyDialog::StartVerify() {
  return StartShown<TVerifyRun>(laStatus, _("Verifying"));
}

QString NewVerifyTask(QWidget *parent, const QString &backupTask) {
  return NewJobInWindow<TVerifyDialog>(parent, backupTask, &VerifyJobOfBackupTask);
}

QString EditVerifyTask(QWidget *parent, const QString &jobFile) {
  return EditJobInWindow<TVerifyDialog>(parent, jobFile);
}

TExitCode RunVerifyTask(QWidget *parent, const QString &jobFile) {
  return RunJobFileHidden<TVerifyDialog>(parent, jobFile, &TVerifyDialog::StartVerify);
}

// In the zip modes the box names an archive, so what comes back is then the path of a file, not of
// a folder.
QString TVerifyDialog::JobFolder() const {
  return cbSource->currentText();
}

} // namespace kelbrin
