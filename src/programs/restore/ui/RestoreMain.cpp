#include "programs/restore/ui/RestoreMain.h"

#include "controls/DialogBase.h"
#include "controls/FormUtils.h"
#include "controls/MsgDialogs.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StatWind.h"
#include "controls/WinUtils.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/PreviewDlg.h"
#include "editor/ui/TimeCompareDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/restore/core/FileAssociations.h"
#include "programs/restore/core/RestoreItemModel.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "run/SelectionScan.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace kelbrin {

namespace {

// Asks again after a wrong password for the file name (from the runner's
// thread too): OK tries again, Skip leaves the file out, Cancel ends the run.
bool AskPasswordAgain(const QString &title, TKlRestoreRunner &runner, const QString &name,
                      bool skip, QByteArray &password) {
  const int answer = Interaction().AskPassword(
      title,
      SafeFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                 {ShortenPath(name, 50)}),
      skip, password);
  if (answer == mrOk)
    return true;
  password.fill('\0');
  if (answer != mrIgnore)
    runner.Cancel();
  return false;
}

} // namespace

TMainForm::TMainForm(const QString &iniName, const QString &logName, const TKlRestoreArgs &args,
                     QWidget *parent)
    : QWidget(parent), FIniName(iniName), FLogName(logName), FTempDir(KlTempDir()), FArgs(args) {
  setObjectName(QStringLiteral("MainForm"));
  FitWindowToScreen(this);
  setWindowTitle(_("Restore files from backup"));
  BuildUi();
  SetFilterDialogIni(iniName, QStringLiteral("FileFilter"));
  FSettings = LoadKlRestoreSettings(iniName, QDir::homePath());
  ApplySettings(FSettings);
  btOpen->setEnabled(PrepareKlTempDir(FTempDir));
  Reload();
}

TMainForm::~TMainForm() {
  if (FRunner)
    FRunner->Cancel();
  if (FPreview)
    FPreview->Cancel();
  JoinWorker();
}

void TMainForm::JoinWorker() {
  if (FWorker.joinable())
    FWorker.join();
}

void TMainForm::BuildUi() {
  auto *window = new QVBoxLayout(this);
  // The settings and lists scroll where the screen is lower than they are;
  // the progress and the buttons stay in sight.
  auto *top = new QVBoxLayout(ScrollingBody(this, window));
  top->setContentsMargins(0, 0, 0, 0);
  auto *source = new QGroupBox(_("Restore from"), this);
  auto *sl = new QGridLayout(source);
  edFolder = new QComboBox(source);
  edFolder->setObjectName(QStringLiteral("edFolder"));
  edFolder->setEditable(true);
  edFolder->setMinimumWidth(360);
  auto *btFolder = new QPushButton(_("Browse..."), source);
  btFolder->setObjectName(QStringLiteral("btFolder"));
  btReload = new QPushButton(_("Reload"), source);
  btReload->setObjectName(QStringLiteral("btReload"));
  sl->addWidget(new QLabel(_("Backup folder or zip archive:"), source), 0, 0, 1, 3);
  sl->addWidget(edFolder, 1, 0);
  sl->addWidget(btFolder, 1, 1);
  sl->addWidget(btReload, 1, 2);
  auto *modes = new QHBoxLayout;
  rbFiles = new QRadioButton(_("selected files"), source);
  rbFiles->setObjectName(QStringLiteral("rbFiles"));
  rbDirs = new QRadioButton(_("whole directory"), source);
  rbDirs->setObjectName(QStringLiteral("rbDirs"));
  rbSched = new QRadioButton(_("files from schedule"), source);
  rbSched->setObjectName(QStringLiteral("rbSched"));
  rbZip = new QRadioButton(_("zip archive"), source);
  rbZip->setObjectName(QStringLiteral("rbZip"));
  rbZipDir = new QRadioButton(_("zip archives per directory"), source);
  rbZipDir->setObjectName(QStringLiteral("rbZipDir"));
  rbZipDir->setToolTip(_("One zip archive of the same name in every backed-up directory"));
  dtpRest = new QDateEdit(source);
  dtpRest->setObjectName(QStringLiteral("dtpRest"));
  dtpRest->setCalendarPopup(true);
  dtpRest->setDisplayFormat(DatePickerFormat());
  for (QWidget *w : {static_cast<QWidget *>(rbFiles), static_cast<QWidget *>(rbDirs),
                     static_cast<QWidget *>(rbSched), static_cast<QWidget *>(rbZip),
                     static_cast<QWidget *>(rbZipDir)})
    modes->addWidget(w);
  modes->addStretch();
  sl->addLayout(modes, 2, 0, 1, 3);
  pnSched = new QWidget(source);
  pnSched->setObjectName(QStringLiteral("pnSched"));
  auto *schedRow = new QGridLayout(pnSched);
  schedRow->setContentsMargins(0, 0, 0, 0);
  edDirFilter = new QLineEdit(pnSched);
  edDirFilter->setObjectName(QStringLiteral("edDirFilter"));
  edDirFilter->setToolTip(_("(e.g. BD* or ?\?)"));
  edDirFilter->setPlaceholderText(_("(e.g. BD* or ?\?)"));
  edDriveId = new QLineEdit(pnSched);
  edDriveId->setObjectName(QStringLiteral("edDriveId"));
  edDriveId->setToolTip(_("(e.g. DrvE)"));
  edDriveId->setPlaceholderText(_("(e.g. DrvE)"));
  auto *bbToday = new QPushButton(_("Set to today"), pnSched);
  bbToday->setObjectName(QStringLiteral("bbToday"));
  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  dtpRest->setParent(pnSched);
  dtpRest->setToolTip(_("Select date"));
  auto *dayRow = new QHBoxLayout;
  dayRow->addWidget(dtpRest);
  dayRow->addWidget(bbToday);
  dayRow->addStretch();
  schedRow->addWidget(
      new QLabel(_("Restore the latest version of each file relative to a given date"), pnSched), 0,
      0, 1, 4);
  schedRow->addWidget(new QLabel(_("Date:"), pnSched), 1, 0);
  schedRow->addLayout(dayRow, 1, 1, 1, 3);
  schedRow->addWidget(new QLabel(_("Scan only matching subdirectories:"), pnSched), 2, 0);
  schedRow->addWidget(edDirFilter, 2, 1);
  // Backups made on Linux keep no folder per drive: the drive filter stays
  // in the settings for backups of other systems, out of sight.
  auto *driveLabel = new QLabel(_("Only for this drive identifier:"), pnSched);
  schedRow->addWidget(driveLabel, 2, 2);
  schedRow->addWidget(edDriveId, 2, 3);
  driveLabel->hide();
  edDriveId->hide();
  schedRow->setColumnStretch(1, 1);
  schedRow->setColumnStretch(3, 1);
  sl->addWidget(pnSched, 3, 0, 1, 3);
  // The name filter (whole folder, schedule).
  pnFilter = new QWidget(source);
  pnFilter->setObjectName(QStringLiteral("pnFilter"));
  auto *filterRow = new QHBoxLayout(pnFilter);
  filterRow->setContentsMargins(0, 0, 0, 0);
  edDFileFilter = new QLineEdit(pnFilter);
  edDFileFilter->setObjectName(QStringLiteral("edDFileFilter"));
  edDFileFilter->setReadOnly(true);
  lbDRegular = new QLabel(_("As regular expression"), pnFilter);
  lbDRegular->setObjectName(QStringLiteral("lbDRegular"));
  auto *bbDFilter = new QPushButton(_("Settings"), pnFilter);
  bbDFilter->setObjectName(QStringLiteral("bbDFilter"));
  bbDFilter->setToolTip(_("Edit filename filter"));
  filterRow->addWidget(new QLabel(_("File filter"), pnFilter));
  filterRow->addWidget(edDFileFilter, 1);
  filterRow->addWidget(lbDRegular);
  filterRow->addWidget(bbDFilter);
  sl->addWidget(pnFilter, 4, 0, 1, 3);
  // The older copies the backup kept (whole folder).
  pnBak = new QWidget(source);
  pnBak->setObjectName(QStringLiteral("pnBak"));
  auto *bakRow = new QGridLayout(pnBak);
  bakRow->setContentsMargins(0, 0, 0, 0);
  rbBakIgnore = new QRadioButton(_("Ignore"), pnBak);
  rbBakIgnore->setObjectName(QStringLiteral("rbBakIgnore"));
  rbBakExclude = new QRadioButton(_("Exclude"), pnBak);
  rbBakExclude->setObjectName(QStringLiteral("rbBakExclude"));
  rbBakUse = new QRadioButton(_("Include"), pnBak);
  rbBakUse->setObjectName(QStringLiteral("rbBakUse"));
  rbBakUse->setToolTip(_("Restore the latest version of each file relative to a given date"));
  auto *bakGroup = new QButtonGroup(pnBak);
  bakGroup->addButton(rbBakIgnore, bkIgnore);
  bakGroup->addButton(rbBakExclude, bkExclude);
  bakGroup->addButton(rbBakUse, bkInclude);
  edtBakSuffix = new QLineEdit(pnBak);
  edtBakSuffix->setObjectName(QStringLiteral("edtBakSuffix"));
  bbResetSuffix = new QPushButton(_("Default"), pnBak);
  bbResetSuffix->setObjectName(QStringLiteral("bbResetSuffix"));
  bbResetSuffix->setToolTip(_("Use default suffix"));
  dtpBakDate = new QDateEdit(pnBak);
  dtpBakDate->setObjectName(QStringLiteral("dtpBakDate"));
  dtpBakDate->setCalendarPopup(true);
  dtpBakDate->setDisplayFormat(DatePickerFormat());
  dtpBakDate->setToolTip(_("Select date"));
  bbBakToday = new QPushButton(_("Set to today"), pnBak);
  bbBakToday->setObjectName(QStringLiteral("bbBakToday"));
  auto *modeRow = new QHBoxLayout;
  for (QWidget *w : {static_cast<QWidget *>(rbBakIgnore), static_cast<QWidget *>(rbBakExclude),
                     static_cast<QWidget *>(rbBakUse)})
    modeRow->addWidget(w);
  modeRow->addStretch();
  auto *suffixRow = new QHBoxLayout;
  edtBakSuffix->setMinimumWidth(120);
  dtpBakDate->setMinimumWidth(120);
  suffixRow->addWidget(edtBakSuffix);
  suffixRow->addWidget(bbResetSuffix);
  suffixRow->addSpacing(12);
  suffixRow->addWidget(
      new QLabel(_("Restore the latest version of each file relative to a given date"), pnBak));
  suffixRow->addWidget(dtpBakDate);
  suffixRow->addWidget(bbBakToday);
  suffixRow->addStretch();
  bakRow->addWidget(new QLabel(_("Security copies created on backup:"), pnBak), 0, 0);
  bakRow->addLayout(modeRow, 0, 1);
  bakRow->addWidget(new QLabel(_("Filename suffix"), pnBak), 1, 0);
  bakRow->addLayout(suffixRow, 1, 1);
  bakRow->setColumnStretch(1, 1);
  sl->addWidget(pnBak, 5, 0, 1, 3);
  connect(bakGroup, &QButtonGroup::idClicked, this, [this](int mode) {
    SetBakMode(mode);
    Reload();
  });
  connect(bbResetSuffix, &QPushButton::clicked, this, [this] {
    edtBakSuffix->setText(QStringLiteral("bak-#"));
    Reload();
  });
  connect(edtBakSuffix, &QLineEdit::editingFinished, this, [this] {
    if (FSettings.BakCopies != bkIgnore)
      Reload();
  });
  connect(bbBakToday, &QPushButton::clicked, this,
          [this] { dtpBakDate->setDate(QDate::currentDate()); });
  connect(dtpBakDate, &QDateEdit::dateChanged, this, [this] {
    if (FSettings.BakCopies == bkInclude)
      Reload();
  });
  connect(bbDFilter, &QPushButton::clicked, this, [this] {
    TTextFilter filter(true);
    filter.SetRegular((FSettings.FilterMode & 8) != 0);
    if (!FSettings.Filter.isEmpty())
      (void)filter.TrySetFilter(FSettings.Filter);
    filter.SetMode(TFilterMode(FSettings.FilterMode & 7));
    if (!ExecuteFilterDialog(_("Filter for filenames"), _("Restore files"), true, true, filter))
      return;
    FSettings.FilterMode = int(filter.Mode()) | (filter.Regular() ? 8 : 0);
    FSettings.Filter = filter.Filter();
    ShowFilterText();
    Reload();
  });
  top->addWidget(source);

  // The backup's folders on the left (with their file counts), the files of
  // the chosen one on the right; the top shows every file.
  VSplitter = new QSplitter(this);
  auto *split = VSplitter;
  split->setObjectName(QStringLiteral("VSplitter"));
  tvFolders = new QTreeView(split);
  tvFolders->setObjectName(QStringLiteral("tvFolders"));
  tvFolders->setHeaderHidden(true);
  tvFolders->setUniformRowHeights(true);
  FFolders = new QStandardItemModel(this);
  tvFolders->setModel(FFolders);
  lvFiles = new QTreeView(split);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FModel = new TRestoreItemModel(this);
  lvFiles->setModel(FModel);
  lvFiles->setSortingEnabled(true);
  lvFiles->header()->setSortIndicator(-1, Qt::AscendingOrder); // the backup's order first
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  lvFiles->setMinimumHeight(lvFiles->fontMetrics().height() * 5);
  split->addWidget(tvFolders);
  split->addWidget(lvFiles);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  top->addWidget(split, 1);
  connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (!current.isValid())
              return;
            const QString folder = current.data(Qt::UserRole).toString();
            FModel->ShowFolder(folder, !current.parent().isValid());
          });
  // On the zip page a folder's tick box ticks or clears its files and the
  // folders below it; the tree follows the files' ticks.
  connect(FFolders, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
    if (FTicking || !FModel->Tickable() || !item->isCheckable())
      return;
    FModel->TickFolder(item->data(Qt::UserRole).toString(), item->parent() == nullptr,
                       item->checkState() == Qt::Checked);
  });
  connect(FModel, &TRestoreItemModel::TicksChanged, this, [this] {
    UpdateFolderTicks();
    ShowCount();
  });
  // Below the views: the tree opened or closed, the rows all or none chosen,
  // and the count.
  auto *viewRow = new QHBoxLayout;
  const struct {
    const char *Name;
    QString Text, Hint;
    std::function<void()> Action;
  } viewButtons[] = {
      {"bbExpand", _("Expand"), _("Show all directories"), [this] { tvFolders->expandAll(); }},
      {"bbCollaps", _("Collapse"), _("Show only root directories"),
       [this] {
         tvFolders->collapseAll();
         tvFolders->expand(FFolders->index(0, 0));
       }},
      {"btAllFiles", _("All"), _("Select all"),
       [this] {
         if (FModel->Tickable())
           FModel->TickFolder(QString(), true, true);
         else
           lvFiles->selectAll();
       }},
      {"btNoFiles", _("None"), _("Deselect all"),
       [this] {
         if (FModel->Tickable())
           FModel->TickFolder(QString(), true, false);
         else
           lvFiles->clearSelection();
       }},
  };
  for (const auto &b : viewButtons) {
    auto *button = new QPushButton(b.Text, this);
    button->setObjectName(QLatin1String(b.Name));
    button->setToolTip(b.Hint);
    connect(button, &QPushButton::clicked, this, b.Action);
    viewRow->addWidget(button);
  }
  lbCount = new QLabel(this);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  viewRow->addWidget(lbCount, 1);
  top->addLayout(viewRow);

  auto *dest = new QGroupBox(_("Restore to"), this);
  auto *dl = new QGridLayout(dest);
  cbTarget = new QComboBox(dest);
  cbTarget->setObjectName(QStringLiteral("cbTarget"));
  cbTarget->setEditable(true);
  connect(cbTarget, &QComboBox::currentTextChanged, FModel, &TRestoreItemModel::SetTarget);
  auto *btDest = new QPushButton(_("Browse..."), dest);
  btDest->setObjectName(QStringLiteral("btDest"));
  dl->addWidget(cbTarget, 0, 0, 1, 3);
  dl->addWidget(btDest, 0, 3);
  rbAll = new QRadioButton(_("Overwrite all"), dest);
  rbAll->setObjectName(QStringLiteral("rbAll"));
  rbOlder = new QRadioButton(_("Only older"), dest);
  rbOlder->setObjectName(QStringLiteral("rbOlder"));
  rbNone = new QRadioButton(_("Never overwrite"), dest);
  rbNone->setObjectName(QStringLiteral("rbNone"));
  rbNone->setChecked(true);
  auto *btnTimeSettings = new QPushButton(_("Time..."), dest);
  btnTimeSettings->setObjectName(QStringLiteral("btnTimeSettings"));
  btnTimeSettings->setToolTip(_("Settings for file comparison by timestamp"));
  connect(btnTimeSettings, &QPushButton::clicked, this, [this, btnTimeSettings] {
    (void)ExecuteTimeCompareDialog(this,
                                   btnTimeSettings->mapToGlobal(btnTimeSettings->rect().topRight()),
                                   FSettings.Timespan, FSettings.IgnoreDst);
  });
  auto *olderRow = new QHBoxLayout;
  olderRow->addWidget(rbOlder);
  olderRow->addWidget(btnTimeSettings);
  olderRow->addStretch();
  dl->addWidget(rbAll, 1, 0);
  dl->addLayout(olderRow, 1, 1);
  dl->addWidget(rbNone, 1, 2);
  cbSubDirs = new QCheckBox(_("Include subdirectories"), dest);
  cbSubDirs->setObjectName(QStringLiteral("cbSubDirs"));
  cbEmptyDirs = new QCheckBox(_("Restore empty subdirectories"), dest);
  cbEmptyDirs->setObjectName(QStringLiteral("cbEmptyDirs"));
  GzUnPackCB = new QCheckBox(_("gz/gze"), dest);
  GzUnPackCB->setObjectName(QStringLiteral("GzUnPackCB"));
  ZipUnpackCB = new QCheckBox(_("zip files"), dest);
  ZipUnpackCB->setObjectName(QStringLiteral("ZipUnpackCB"));
  ZipUnpackCB->setToolTip(_("Zip copies of single files are unpacked; unticked they are "
                            "restored as the zip files they are"));
  cbDecrypt = new QCheckBox(_("enc files"), dest);
  cbDecrypt->setObjectName(QStringLiteral("cbDecrypt"));
  cbCreationTime = new QCheckBox(_("Restore file times"), dest);
  cbCreationTime->setObjectName(QStringLiteral("cbCreationTime"));
  cbProtected = new QCheckBox(_("Overwrite write-protected files"), dest);
  cbProtected->setObjectName(QStringLiteral("cbProtected"));
  cbProtected->setToolTip(_("Unticked, a read-only file at the destination is not replaced and "
                            "counts as an error"));
  cbResArchive = new QCheckBox(_("Reset archive mark"), dest);
  cbResArchive->setObjectName(QStringLiteral("cbResArchive"));
  cbResArchive->setToolTip(_("Restored files count as backed up: the next differential or "
                             "incremental backup leaves them out until they change"));
  dl->addWidget(cbSubDirs, 2, 0);
  dl->addWidget(cbEmptyDirs, 2, 1);
  dl->addWidget(cbCreationTime, 2, 2);
  dl->addWidget(cbProtected, 3, 0);
  dl->addWidget(cbResArchive, 3, 1);
  auto *unpackRow = new QHBoxLayout;
  unpackRow->addWidget(new QLabel(_("Uncompress:"), dest));
  unpackRow->addWidget(GzUnPackCB);
  unpackRow->addWidget(ZipUnpackCB);
  unpackRow->addSpacing(12);
  unpackRow->addWidget(new QLabel(_("Decrypt:"), dest));
  unpackRow->addWidget(cbDecrypt);
  unpackRow->addStretch();
  dl->addLayout(unpackRow, 4, 0, 1, 4);
  // The names of the listed files follow the unpacking.
  for (QCheckBox *unpack : {GzUnPackCB, ZipUnpackCB, cbDecrypt})
    connect(unpack, &QCheckBox::clicked, this, [this] { Reload(); });
  top->addWidget(dest);

  laFile = new QLabel(this);
  laFile->setObjectName(QStringLiteral("laFile"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  window->addWidget(laFile);
  // The pause button holds a running restore and lets it go on.
  btPause = new QPushButton(_("Pause"), this);
  btPause->setObjectName(QStringLiteral("btPause"));
  btPause->setToolTip(_("Pause"));
  btPause->setCheckable(true);
  btPause->setEnabled(false);
  connect(btPause, &QPushButton::toggled, this, [this](bool on) {
    btPause->setText(on ? _("Continue") : _("Pause"));
    btPause->setToolTip(btPause->text());
    if (FRunner)
      FRunner->SetPaused(on);
  });
  auto *progressRow = new QHBoxLayout;
  progressRow->addWidget(ProgressBar, 1);
  progressRow->addWidget(btPause);
  window->addLayout(progressRow);
  auto *buttons = new QHBoxLayout;
  btRestore = new QPushButton(_("&Restore"), this);
  btRestore->setObjectName(QStringLiteral("btRestore"));
  btOpen = new QPushButton(_("Open"), this);
  btOpen->setObjectName(QStringLiteral("btOpen"));
  btOpen->setToolTip(_("Open selected file"));
  bbPreviewDir = new QPushButton(_("Preview"), this);
  bbPreviewDir->setObjectName(QStringLiteral("bbPreviewDir"));
  bbPreviewDir->setToolTip(_("Show selected files"));
  auto *btInfo = new QPushButton(_("Info"), this);
  btInfo->setObjectName(QStringLiteral("btInfo"));
  btOptions = new QPushButton(_("File types..."), this);
  btOptions->setObjectName(QStringLiteral("btOptions"));
  btOptions->setToolTip(_("Set file associations"));
  btLog = new QPushButton(_("Log"), this);
  btLog->setObjectName(QStringLiteral("btLog"));
  btLog->setToolTip(_("View Restore log"));
  auto *btHelp = new QPushButton(_("Help"), this);
  btHelp->setObjectName(QStringLiteral("bbHelp"));
  auto *btQuit = new QPushButton(_("&Close"), this);
  btQuit->setObjectName(QStringLiteral("btQuit"));
  buttons->addWidget(btHelp);
  buttons->addWidget(btInfo);
  buttons->addWidget(btLog);
  buttons->addWidget(btOpen);
  buttons->addWidget(btOptions);
  buttons->addWidget(bbPreviewDir);
  buttons->addStretch();
  buttons->addWidget(btRestore);
  buttons->addWidget(btQuit);
  window->addLayout(buttons);

  // Ctrl+A / Ctrl+N choose all or no files, F5 lists again, F11 tells the
  // focused control's hint.
  const struct {
    QKeySequence Key;
    std::function<void()> Action;
  } keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_A),
       [this] { findChild<QPushButton *>(QStringLiteral("btAllFiles"))->click(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_N),
       [this] { findChild<QPushButton *>(QStringLiteral("btNoFiles"))->click(); }},
      {QKeySequence(Qt::Key_F5), [this] { Reload(); }},
      {QKeySequence(Qt::Key_F11),
       [this] {
         const QString hint = FocusHint(QApplication::focusWidget());
         if (!hint.isEmpty())
           MessageDialog(hint, mdtCustom);
       }},
  };
  for (const auto &k : keys) {
    auto *shortcut = new QShortcut(k.Key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, k.Action);
  }
  connect(btReload, &QPushButton::clicked, this, &TMainForm::Reload);
  // Leaving the box (a dialog taking the focus, too) lists again only when
  // its text changed.
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (edFolder->currentText() != FListedSource)
      Reload();
  });
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched, rbZip, rbZipDir})
    connect(rb, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        Reload();
    });
  connect(dtpRest, &QDateEdit::dateChanged, this, [this] {
    if (rbSched->isChecked())
      Reload();
  });
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched, rbZip, rbZipDir})
    connect(rb, &QRadioButton::toggled, this, [this] {
      ShowModeRows();
      ShowSourceHistory();
    });
  for (QLineEdit *e : {edDirFilter, edDriveId})
    connect(e, &QLineEdit::editingFinished, this, [this] {
      if (rbSched->isChecked())
        Reload();
    });
  connect(btFolder, &QPushButton::clicked, this, [this] {
    const QString dir =
        ZipPage() ? QFileDialog::getOpenFileName(this, _("Select zip archive"),
                                                 edFolder->currentText(), _("Zip archives (*.zip)"))
                  : QFileDialog::getExistingDirectory(this, _("Select backup folder"),
                                                      edFolder->currentText());
    if (!dir.isEmpty()) {
      edFolder->setEditText(dir);
      Reload();
    }
  });
  connect(btDest, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, _("Select destination directory"),
                                                          cbTarget->currentText());
    if (!dir.isEmpty())
      cbTarget->setEditText(dir);
  });
  connect(btRestore, &QPushButton::clicked, this, &TMainForm::RestoreClick);
  connect(btOpen, &QPushButton::clicked, this, &TMainForm::OpenClick);
  connect(lvFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && btOpen->isEnabled())
      OpenClick();
  });
  connect(btOptions, &QPushButton::clicked, this, &TMainForm::OptionsClick);
  connect(btLog, &QPushButton::clicked, this, &TMainForm::LogClick);
  connect(bbPreviewDir, &QPushButton::clicked, this, &TMainForm::PreviewClick);
  connect(btInfo, &QPushButton::clicked, this, [this] {
    Interaction().MessageDialog(VersionInfoText(MainProgram, QString(), 3), mtInformation);
  });
  connect(btHelp, &QPushButton::clicked, this, [this] {
    ShowHelpTopic(ZipPage() ? QStringLiteral("kl-restore.html#zip")
                            : QStringLiteral("kl-restore.html#klrest"));
  });
  connect(btQuit, &QPushButton::clicked, this, &QWidget::close);
}

bool TMainForm::ZipPage() const {
  return rbZip->isChecked() || rbZipDir->isChecked();
}

void TMainForm::ApplySettings(const TKlRestoreSettings &s) {
  cbTarget->addItems(s.TargetHistory);
  cbTarget->setEditText(s.Target);
  const int mode = FArgs.Given ? FArgs.RMode : s.Mode;
  QString source = FArgs.Given && !FArgs.Source.isEmpty() ? FArgs.Source : s.Source;
  if (FArgs.ZipMode) {
    (s.ZipDir ? rbZipDir : rbZip)->setChecked(true);
    source = FArgs.ZipArchive;
  } else if (mode == kmFiles) {
    rbFiles->setChecked(true);
  } else if (mode == kmSchedule) {
    rbSched->setChecked(true);
  } else {
    rbDirs->setChecked(true);
  }
  ShowSourceHistory();
  edFolder->setEditText(source);
  rbAll->setChecked(false);
  cbSubDirs->setChecked(s.SubDirs);
  cbEmptyDirs->setChecked(s.EmptyDirs);
  GzUnPackCB->setChecked(s.Unpack & 1);
  ZipUnpackCB->setChecked(s.Unpack & 2);
  cbCreationTime->setChecked(s.Unpack & 4);
  cbDecrypt->setChecked(s.Unpack & 8);
  cbProtected->setChecked(s.ReadProtected);
  cbResArchive->setChecked(s.ArchiveBit);
  dtpRest->setDate(s.RestoreDate);
  edDirFilter->setText(s.SubDirMask);
  edDriveId->setText(s.DriveId);
  dtpBakDate->setDate(s.BakDate);
  edtBakSuffix->setText(s.BakSuffix);
  SetBakMode(s.BakCopies);
  ShowFilterText();
  ShowModeRows();
  // The place and size of the last session, inside the screen as it is now
  // (a session at another scale leaves values for another room).
  const QSize size = s.Width > 0 && s.Height > 0
                         ? QSize(std::max(s.Width, 640), std::max(s.Height, 480))
                         : QSize();
  if (s.Top >= 0 && s.Left >= 0)
    PlaceSavedWindow(this, QPoint(s.Left, s.Top), size);
  else if (size.isValid())
    resize(size);
  ShrinkToWorkArea(this); // a size kept from a larger screen
}

TKlRestoreSettings TMainForm::CurrentSettings() const {
  TKlRestoreSettings s = FSettings;
  s.Top = SavedWindowRect(this).y();
  s.Left = SavedWindowRect(this).x();
  s.Width = width();
  s.Height = height();
  s.Source = ZipPage() ? s.Source : edFolder->currentText();
  s.ZipDir = rbZipDir->isChecked() || (s.ZipDir && !rbZip->isChecked());
  if (ZipPage())
    s.LastZipArchive = edFolder->currentText();
  s.Target = cbTarget->currentText();
  if (FSplitShown)
    s.Split = ListWidthToSplit(lvFiles->width(), VSplitter->width());
  s.Mode = rbFiles->isChecked() ? kmFiles : rbSched->isChecked() ? kmSchedule : kmDirectory;
  s.SubDirs = cbSubDirs->isChecked();
  s.EmptyDirs = cbEmptyDirs->isChecked();
  s.Unpack = (GzUnPackCB->isChecked() ? 1 : 0) | (ZipUnpackCB->isChecked() ? 2 : 0) |
             (cbCreationTime->isChecked() ? 4 : 0) | (cbDecrypt->isChecked() ? 8 : 0);
  s.ReadProtected = cbProtected->isChecked();
  s.ArchiveBit = cbResArchive->isChecked();
  s.RestoreDate = dtpRest->date();
  s.SubDirMask = edDirFilter->text();
  s.DriveId = edDriveId->text();
  s.BakSuffix = edtBakSuffix->text();
  s.BakDate = dtpBakDate->date();
  auto push = [](QStringList &list, const QString &v) {
    if (v.isEmpty())
      return;
    list.removeAll(v);
    list.prepend(v);
  };
  push(ZipPage() ? s.ZipHistory : s.SourceHistory, edFolder->currentText());
  push(s.TargetHistory, cbTarget->currentText());
  return s;
}

TKlRestoreRequest TMainForm::MakeRequest() const {
  TKlRestoreRequest r;
  r.Kind = rbZip->isChecked()      ? krZip
           : rbZipDir->isChecked() ? krZipPerFolder
           : rbSched->isChecked()  ? krPointInTime
           : rbFiles->isChecked()  ? krSelected
                                   : krDirectory;
  r.Source = edFolder->currentText();
  r.Dest = cbTarget->currentText();
  r.SubDirs = cbSubDirs->isChecked();
  r.EmptyDirs = cbEmptyDirs->isChecked();
  r.Overwrite = rbAll->isChecked() ? owAll : rbOlder->isChecked() ? owOlder : owNone;
  r.Timespan = FSettings.Timespan;
  r.IgnoreDst = FSettings.IgnoreDst;
  r.UnpackGz = GzUnPackCB->isChecked();
  r.UnpackZip = ZipUnpackCB->isChecked();
  r.OverwriteReadOnly = cbProtected->isChecked();
  r.ResetArchive = cbResArchive->isChecked();
  r.Decrypt = cbDecrypt->isChecked();
  r.CreationTime = cbCreationTime->isChecked();
  r.RestoreDate = dtpRest->date();
  r.FolderMask = edDirFilter->text().trimmed();
  r.DriveMask = edDriveId->text().trimmed();
  if (r.Kind == krDirectory || r.Kind == krPointInTime) {
    r.FilterMode = TFilterMode(FSettings.FilterMode & 7);
    r.FilterRegular = (FSettings.FilterMode & 8) != 0;
    r.Filter = r.FilterMode == fmOff ? QString() : FSettings.Filter;
  }
  if (r.Kind == krDirectory) {
    r.BakMode = FSettings.BakCopies;
    r.BakSuffix = edtBakSuffix->text().trimmed();
    r.BakDate = dtpBakDate->date();
  }
  if (FModel->Tickable() && r.Kind != krSelected) {
    // The ticked files; all of them: the whole archive.
    if (FModel->TickedCount() < FModel->TotalCount())
      for (size_t i = 0; i < FModel->Items().size(); ++i)
        if (FModel->Ticked(i))
          r.Selection << FModel->Items()[i].Dest;
  } else if (r.Kind == krSelected || r.Kind == krZip || r.Kind == krZipPerFolder) {
    const QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
    for (const QModelIndex &i : rows)
      r.Selection << (r.Kind != krSelected ? FModel->Item(i.row()).Dest
                                           : FModel->Item(i.row()).Source);
    for (const QString &f : FArgs.FileList)
      if (r.Selection.isEmpty() && r.Kind == krSelected)
        r.Selection << f;
  }
  // A folder inside a zip archive is restored from the archive: its entries
  // below that folder (the chosen ones for "selected files").
  QString archive = r.Source, inner;
  if ((r.Kind == krSelected || r.Kind == krDirectory) && FindArchiveInPath(archive, inner)) {
    const bool selected = r.Kind == krSelected;
    r.Kind = krZip;
    r.Source = archive;
    r.ZipFolder = inner;
    if (selected) {
      r.Selection.clear();
      for (const QModelIndex &i : lvFiles->selectionModel()->selectedRows())
        r.Selection << FModel->Item(i.row()).Dest;
    }
  }
  return r;
}

void TMainForm::Reload() {
  if (FRunner)
    return;
  // A folder of packed or encrypted copies ticks their unpacking when it is
  // listed first; the user's choice then stands for the same folder.
  if (!ZipPage() && edFolder->currentText() != FListedSource) {
    const QDir folder(edFolder->currentText());
    if (!folder.entryList({QStringLiteral("*.gz"), QStringLiteral("*.gze")}, QDir::Files).isEmpty())
      GzUnPackCB->setChecked(true);
    if (!folder.entryList({QStringLiteral("*.enc")}, QDir::Files).isEmpty())
      cbDecrypt->setChecked(true);
    if (!folder.entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty())
      ZipUnpackCB->setChecked(true);
  }
  TKlRestoreRequest request = MakeRequest();
  request.Selection.clear();
  lbCount->setText(_("Listing..."));
  FListedSource = edFolder->currentText();
  FListing = true;
  const int generation = ++FGeneration;
  if (FPreview)
    FPreview->Cancel(); // the earlier listing is no longer wanted
  JoinWorker();
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  FPreview = runner;
  FScanStopped = false;
  if (request.Kind == krPointInTime)
    ShowScanWindow(*runner);
  else
    CloseScanWindow();
  QPointer<TMainForm> self(this);
  FWorker = std::thread([runner, self, generation] {
    QString status;
    std::vector<TRestoreItem> items = runner->Preview(&status);
    QMetaObject::invokeMethod(qApp, [self, generation, items = std::move(items), status]() mutable {
      if (!self || generation != self->FGeneration)
        return;
      self->FListing = false;
      // A scan cancelled in its status window lists nothing, so that a
      // restore takes nothing of it.
      if (self->FScanStopped || (self->FScanWindow && self->FScanWindow->Stopped())) {
        items.clear();
        status = _("Canceled by user");
        self->FScanStopped = true;
      }
      self->CloseScanWindow();
      self->FListStatus = status;
      self->FModel->SetTickable(self->ZipPage());
      self->FModel->SetItems(std::move(items));
      self->BuildFolderTree();
      self->ShowCount();
      // Files named on the command line are selected.
      for (int row = 0; row < self->FModel->rowCount(); ++row)
        for (const QString &f : std::as_const(self->FArgs.FileList))
          if (QFileInfo(self->FModel->Item(row).Source).fileName() == f ||
              self->FModel->Item(row).Dest == f)
            self->lvFiles->selectionModel()->select(self->FModel->index(row, 0),
                                                    QItemSelectionModel::Select |
                                                        QItemSelectionModel::Rows);
    });
  });
}

void TMainForm::RestoreClick() {
  if (FRunner) {
    FRunner->Cancel();
    return;
  }
  TKlRestoreRequest request = MakeRequest();
  if (request.Dest.isEmpty()) {
    ShowErrorMessage(windowTitle(), _("Please select a destination directory!"));
    return;
  }
  if ((rbFiles->isChecked() && request.Selection.isEmpty()) ||
      (FModel->Tickable() && FModel->TickedCount() == 0)) {
    ShowErrorMessage(windowTitle(), _("No files selected!"));
    return;
  }
  // The listing tells whether the password is needed.
  if (FListing) {
    ShowErrorMessage(windowTitle(), _("Please wait until the files of the backup are listed."));
    return;
  }
  // A restore from run folders asks before it writes into a folder that is
  // missing or holds files, and tells how many files it found.
  if (request.Kind == krPointInTime) {
    // Nothing listed (no run folder matched, a zip archive, a cancelled
    // scan): nothing is started.
    if (FModel->TotalCount() == 0) {
      ShowErrorMessage(windowTitle(), FScanStopped || FListStatus.isEmpty()
                                          ? _("No matching files for Restore found!")
                                          : FListStatus);
      return;
    }
    const QDir dest(request.Dest);
    if (!dest.exists()) {
      if (!Interaction().ConfirmDialog(_("Destination directory not found - create?"), true))
        return;
    } else if (!dest.isEmpty() &&
               !Interaction().ConfirmDialog(
                   _("Destination directory not empty - start restore anyway?"), false)) {
      return;
    }
    const QString found =
        CountToText(_("No files"), _("1 file"), _("%u files"), FModel->TotalCount(), true);
    if (!Interaction().ConfirmDialog(_("Restore files") + QStringLiteral("\r\n") +
                                         SafeFormat(_("%s found - start restore?"), {found}),
                                     true))
      return;
  }
  if (!EnsurePassword(RequestItems(), request))
    return;
  const QDateTime start = QDateTime::currentDateTime();
  StartRunner(std::move(request), true,
              [this, start](const TKlRestoreResult &result) { RunFinished(result, start); });
}

void TMainForm::StartRunner(TKlRestoreRequest request, bool skipButton,
                            std::function<void(const TKlRestoreResult &)> finished) {
  if (FPreview)
    FPreview->Cancel();
  JoinWorker();
  FRunner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  btRestore->setText(_("&Stop"));
  btPause->setChecked(false);
  btPause->setEnabled(true);
  btOpen->setEnabled(false);
  QPointer<TMainForm> self(this);
  auto runner = FRunner;
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get(),
                             skipButton](const QString &name, QByteArray &password) {
    return AskPasswordAgain(title, *r, name, skipButton, password);
  };
  runner->OnScanFolder = [self](const QString &folder, int) {
    QMetaObject::invokeMethod(qApp, [self, folder] {
      if (self)
        self->laFile->setText(SafeFormat(_("Scan for files in \"%s\""), {folder}));
    });
  };
  runner->OnProgress = [self](const QString &file, int percent) {
    QMetaObject::invokeMethod(qApp, [self, file, percent] {
      if (!self)
        return;
      self->laFile->setText(file);
      self->ProgressBar->setValue(percent);
    });
  };
  FWorker = std::thread([runner, self, finished = std::move(finished)] {
    const TKlRestoreResult result = runner->Execute();
    QMetaObject::invokeMethod(qApp, [self, result, finished] {
      if (!self)
        return;
      self->JoinWorker();
      self->FRunner.reset();
      self->btRestore->setText(_("&Restore"));
      self->btPause->setChecked(false);
      self->btPause->setEnabled(false);
      self->btOpen->setEnabled(true);
      self->laFile->clear();
      // A run that did all its work shows it done until the next one.
      self->ProgressBar->setValue(result.ExitCode == TExitCode::Ok ? 100 : 0);
      finished(result);
    });
  });
}

void TMainForm::RunFinished(const TKlRestoreResult &result, const QDateTime &start) {
  QString error;
  if (!WriteKlRestoreLog(FLogName, QStringLiteral("KlRestore - ") + windowTitle(), start, result,
                         error))
    ShowErrorMessage(windowTitle(), error);
  // A run with something to report shows it in the folded detail list; a
  // clean one says how many files it restored and offers the log.
  if (!result.ErrorLines.isEmpty()) {
    ShowDetailInfo(mapToGlobal(rect().center()), windowTitle(), result.Status, 0,
                   result.ErrorLines);
  } else if (result.ExitCode == TExitCode::Ok) {
    QString text = CountToText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                               result.Restored, true);
    if (result.Status != _("OK"))
      text = result.Status + QStringLiteral(" - ") + text;
    const int answer =
        ShowSelectDialog(lvFiles->mapToGlobal(QPoint(0, 0)), windowTitle(), text, mtInformation,
                         false, {}, _("View Restore log"), 0, FShowLog ? 0x100 : 0, DlgText("OK"));
    FShowLog = answer >= 0 && (answer & 0x100) != 0;
  } else {
    ShowErrorMessage(windowTitle(), result.Status);
  }
  if (FShowLog)
    LogClick();
}

void TMainForm::ShowScanWindow(TKlRestoreRunner &runner) {
  if (!FScanWindow) {
    FScanWindow = new TStatusWindow(this);
    FScanTimer = new QTimer(this);
    FScanTimer->setInterval(100);
    connect(FScanTimer, &QTimer::timeout, this, [this] {
      if (FScanWindow->Stopped() && FPreview && !FScanStopped) {
        FScanStopped = true;
        FPreview->Cancel();
      }
    });
  }
  FScanWindow->ShowStatus(lvFiles->mapToGlobal(QPoint(20, 20)), _("Scanning directories"),
                          _("Searching for files"), true, 10);
  FScanTimer->start();
  btRestore->setEnabled(false);
  QPointer<TStatusWindow> window(FScanWindow);
  runner.OnScanFolder = [window](const QString &folder, int found) {
    QMetaObject::invokeMethod(qApp, [window, folder, found] {
      if (!window || !window->isVisible())
        return;
      window->SetStatus(SafeFormat(_("Scan for files in \"%s\""), {folder}));
      window->SetInfo(_("Found: ") + SafeFormat(_("%u files"), {found}));
    });
  };
}

void TMainForm::CloseScanWindow() {
  if (!FScanWindow)
    return;
  FScanTimer->stop();
  FScanWindow->hide();
  btRestore->setEnabled(true);
}

QString TMainForm::FocusHint(QWidget *focus) const {
  if (FModel->Tickable() && focus == tvFolders && tvFolders->currentIndex().isValid()) {
    const QModelIndex node = tvFolders->currentIndex();
    const auto ticks = FModel->FolderTicks().value(node.data(Qt::UserRole).toString());
    // A folder with some of its files ticked says how many.
    const QString state = ticks.first == 0 ? _("No files selected!")
                          : ticks.first == ticks.second
                              ? _("All files selected!")
                              : CountToText(QString(), _("1 file selected"), _("%u files selected"),
                                            ticks.first, true);
    return _("Subdirectory") + QStringLiteral(": ") + node.data().toString() +
           QStringLiteral(" - ") + state;
  }
  if (FModel->Tickable() && focus == lvFiles && lvFiles->currentIndex().isValid()) {
    const QModelIndex name = lvFiles->currentIndex().siblingAtColumn(0);
    return _("File") + QStringLiteral(": ") + name.data().toString() + QStringLiteral(" - ") +
           (name.data(Qt::CheckStateRole).toInt() == Qt::Checked ? _("Selected!")
                                                                 : _("Not selected!"));
  }
  return ControlHint(focus);
}

void TMainForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (FSplitShown)
    return;
  // The file list's width from the settings, once the centre has its size.
  FSplitShown = true;
  if (layout())
    layout()->activate();
  const int centre = VSplitter->width();
  const int list = SplitToListWidth(FSettings.Split, centre);
  if (list > 0)
    VSplitter->setSizes({centre - VSplitter->handleWidth() - list, list});
}

void TMainForm::OpenClick() {
  const QModelIndex current = lvFiles->currentIndex();
  if (!current.isValid() || FRunner)
    return;
  const TRestoreItem item = FModel->Item(current.row());
  TKlRestoreRequest request = MakeRequest();
  if (request.Kind != krZip) // a folder inside an archive stays an archive
    request.Kind = rbZip->isChecked() ? krZip : rbZipDir->isChecked() ? krZipPerFolder : krSelected;
  if (rbSched->isChecked())
    request.Source = JoinPath(request.Source, QFileInfo(item.Source).path());
  request.Selection = {request.Kind != krSelected ? item.Dest : item.Source};
  if (rbSched->isChecked())
    request.Selection = {QFileInfo(item.Source).fileName()};
  request.Dest = FTempDir;
  request.Overwrite = owAll;
  request.OverwriteReadOnly = true;
  request.ResetArchive = false;
  request.SubDirs = true;
  if (!EnsurePassword({item}, request))
    return;
  const QString file = JoinPath(FTempDir, item.Dest);
  StartRunner(std::move(request), false,
              [this, file](const TKlRestoreResult &result) { OpenFinished(result, file); });
}

void TMainForm::OpenFinished(const TKlRestoreResult &result, const QString &file) {
  if (result.ExitCode == TExitCode::Aborted)
    return;
  if (result.ExitCode != TExitCode::Ok) {
    ShowErrorMessage(windowTitle(), result.Status);
    return;
  }
  QString reason;
  if (!SafeToOpen(file, reason)) {
    ShowErrorMessage(windowTitle(), reason);
    return;
  }
  if (!(OpenFile ? OpenFile(file) : QDesktopServices::openUrl(QUrl::fromLocalFile(file))))
    ShowErrorMessage(windowTitle(), _("File name association not found or invalid!"));
}

void TMainForm::OptionsClick() {
  // The question says what holds now; "No" takes the association back.
  const QString now = FileAssociationsSet() ? _("KlRestore opens these files now.")
                                            : _("KlRestore does not open these files now.");
  const int answer = Interaction().YesNoCancelDialog(
      _("Associate this program with the gz, gze and enc file extensions\r\nto open packed and "
        "encrypted files created by Kelbrin Backup by double-click?") +
          QStringLiteral("\r\n\r\n") + now,
      1);
  if (answer != mrYes && answer != mrNo)
    return;
  QString error;
  const bool ok = answer == mrYes
                      ? SetFileAssociations(QCoreApplication::applicationFilePath(), error)
                      : RemoveFileAssociations(error);
  if (!ok)
    ShowErrorMessage(windowTitle(), error);
}

void TMainForm::ShowSourceHistory() {
  const bool zip = ZipPage();
  if (FZipHistoryShown == zip && edFolder->count() > 0)
    return;
  const QString text = edFolder->currentText();
  const QSignalBlocker block(edFolder);
  edFolder->clear();
  edFolder->addItems(zip ? FSettings.ZipHistory : FSettings.SourceHistory);
  edFolder->setEditText(text);
  FZipHistoryShown = zip;
}

void TMainForm::BuildFolderTree() {
  FFolders->clear();
  const QMap<QString, TFolderCount> counts = FolderCounts(FModel->Items());
  // Counts are shown up to 5000 folders; more would only slow the tree.
  const bool showCounts = counts.size() <= 5000;
  auto text = [showCounts](const QString &name, const TFolderCount &c) {
    if (!showCounts)
      return name;
    return c.Below > 0 ? SafeFormat(QStringLiteral("%s (%u+%u)"), {name, c.Own, c.Below})
                       : SafeFormat(QStringLiteral("%s (%u)"), {name, c.Own});
  };
  QHash<QString, QStandardItem *> nodes;
  const QString source = QFileInfo(edFolder->currentText()).fileName();
  auto *root = new QStandardItem(
      text(source.isEmpty() ? QStringLiteral(".") : source, counts.value(QString())));
  root->setData(QString(), Qt::UserRole);
  root->setEditable(false);
  FFolders->appendRow(root);
  nodes.insert(QString(), root);
  // The map is sorted, so a folder's parent always comes before it.
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.key().isEmpty())
      continue;
    const qsizetype slash = it.key().lastIndexOf(u'/');
    QStandardItem *parent = nodes.value(slash < 0 ? QString() : it.key().left(slash), root);
    auto *node = new QStandardItem(text(it.key().mid(slash + 1), it.value()));
    node->setData(it.key(), Qt::UserRole);
    node->setEditable(false);
    parent->appendRow(node);
    nodes.insert(it.key(), node);
  }
  tvFolders->expand(root->index());
  tvFolders->setCurrentIndex(root->index());
  if (FModel->Tickable()) {
    FTicking = true;
    for (QStandardItem *node : std::as_const(nodes))
      node->setCheckable(true);
    FTicking = false;
    UpdateFolderTicks();
  }
}

void TMainForm::UpdateFolderTicks() {
  if (!FModel->Tickable())
    return;
  const QMap<QString, std::pair<int, int>> ticks = FModel->FolderTicks();
  FTicking = true;
  std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
    const std::pair<int, int> t = ticks.value(node->data(Qt::UserRole).toString());
    node->setCheckState(t.first == 0          ? Qt::Unchecked
                        : t.first == t.second ? Qt::Checked
                                              : Qt::PartiallyChecked);
    for (int row = 0; row < node->rowCount(); ++row)
      walk(node->child(row));
  };
  for (int row = 0; row < FFolders->rowCount(); ++row)
    walk(FFolders->item(row));
  FTicking = false;
}

void TMainForm::ShowFilterText() {
  const int mode = FSettings.FilterMode & 7;
  edDFileFilter->setText(mode == fmInclude   ? SafeFormat(_("only %s"), {FSettings.Filter})
                         : mode == fmExclude ? SafeFormat(_("all except %s"), {FSettings.Filter})
                                             : _("All files"));
  lbDRegular->setVisible(mode != fmOff && (FSettings.FilterMode & 8) != 0);
}

void TMainForm::SetBakMode(int mode) {
  FSettings.BakCopies = mode == bkExclude || mode == bkInclude ? mode : bkIgnore;
  (FSettings.BakCopies == bkExclude   ? rbBakExclude
   : FSettings.BakCopies == bkInclude ? rbBakUse
                                      : rbBakIgnore)
      ->setChecked(true);
  edtBakSuffix->setEnabled(FSettings.BakCopies != bkIgnore);
  bbResetSuffix->setEnabled(FSettings.BakCopies != bkIgnore);
  dtpBakDate->setEnabled(FSettings.BakCopies == bkInclude);
  bbBakToday->setEnabled(FSettings.BakCopies == bkInclude);
}

void TMainForm::ShowModeRows() {
  pnSched->setVisible(rbSched->isChecked());
  pnFilter->setVisible(rbDirs->isChecked() || rbSched->isChecked());
  pnBak->setVisible(rbDirs->isChecked());
}

void TMainForm::ShowCount() {
  const int n = FModel->TotalCount();
  if (n == 0 && !FListStatus.isEmpty()) {
    lbCount->setText(FListStatus);
  } else if (!FModel->Tickable()) {
    lbCount->setText(CountToText(_("No files"), _("1 file"), _("%u files"), n, true));
  } else {
    qint64 size = 0;
    const int ticked = FModel->TickedCount(&size);
    lbCount->setText(ticked == 0 ? _("No files selected!")
                                 : CountToText(QString(), _("1 file selected"),
                                               _("%u files selected"), ticked, true) +
                                       QStringLiteral(" (") + SizeToText(size) + u')');
  }
}

std::vector<TRestoreItem> TMainForm::RequestItems() const {
  std::vector<TRestoreItem> items;
  if (rbFiles->isChecked()) {
    for (const QModelIndex &i : lvFiles->selectionModel()->selectedRows())
      items.push_back(FModel->Item(i.row()));
  } else if (FModel->Tickable()) {
    for (size_t i = 0; i < FModel->Items().size(); ++i)
      if (FModel->Ticked(i))
        items.push_back(FModel->Items()[i]);
  } else {
    items = FModel->Items();
  }
  return items;
}

bool TMainForm::EnsurePassword(const std::vector<TRestoreItem> &items, TKlRestoreRequest &request) {
  QString first;
  if (!request.Password.isEmpty() || !NeedsPassword(items, request.Decrypt, &first))
    return true;
  QByteArray password;
  if (Interaction().AskPassword(
          windowTitle(),
          SafeFormat(_("To restore encrypted file:\r\n%s\r\nrequires a password!"),
                     {ShortenPath(first, 50)}),
          false, password) != mrOk)
    return false;
  request.Password = password;
  password.fill('\0');
  return true;
}

void TMainForm::PreviewClick() {
  std::vector<TRestoreItem> items = RequestItems();
  int count = 0;
  qint64 total = 0;
  const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
  const QString hint = CountToTextStr(_("No files"), _("1 file totaling %s"),
                                      _("%u files totaling %s"), count, SizeToText(total), true);
  ExecuteFilePreview(_("Files selected for restore"), edFolder->currentText(), hint,
                     cbEmptyDirs->isChecked() ? 0 : poNotEmpty, lines);
}

void TMainForm::LogClick() {
  if (!QFileInfo::exists(FLogName)) {
    ShowErrorMessage(windowTitle(), _("Log file not found: ") + FLogName);
    return;
  }
  // The text viewer, with the runs as sections and the error lines to jump to.
  TShowTextRequest request = LogViewRequest(windowTitle(), FLogName, QStringLiteral("KlRestore"));
  request.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage};
  Interaction().ShowTextFile(request);
}

void TMainForm::closeEvent(QCloseEvent *event) {
  if (FRunner)
    FRunner->Cancel();
  if (FPreview)
    FPreview->Cancel();
  JoinWorker();
  FRunner.reset();
  QString error;
  if (!SaveKlRestoreSettings(FIniName, CurrentSettings(), QStringLiteral("KlRestore"),
                             QStringLiteral("6.4"), error))
    ShowErrorMessage(windowTitle(), error);
  ClearKlTempDir(FTempDir);
  event->accept();
}

} // namespace kelbrin
