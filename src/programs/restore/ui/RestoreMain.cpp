#include "programs/restore/ui/RestoreMain.h"

#include "controls/DialogBase.h"
#include "controls/FolderTreeModel.h"
#include "controls/FormUtils.h"
#include "controls/SelectDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StatWind.h"
#include "controls/WinUtils.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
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
#include <QDirIterator>
#include <QEventLoop>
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
#include <QStackedWidget>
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

QPushButton *Button(const QString &text, const char *name, const QString &hint, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  return b;
}

// A button no wider than its caption needs (the style's minimum width left
// aside), for the rows where room is short.
QPushButton *Compact(QPushButton *b) {
  QString text = b->text();
  text.remove(u'&');
  b->setMaximumWidth(std::max(b->fontMetrics().horizontalAdvance(text) + 24, 40));
  return b;
}

QLabel *BoldLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

QDateEdit *DatePicker(const char *name, QWidget *parent) {
  auto *date = new QDateEdit(parent);
  date->setObjectName(QLatin1String(name));
  date->setCalendarPopup(true);
  date->setDisplayFormat(DatePickerFormat());
  date->setToolTip(_("Select date"));
  return date;
}

void WithoutTrailingSlash(QString &path) {
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
}

// The folders of an archive for the folder tree, read once per archive.
TArchiveListing &SharedListing() {
  static TArchiveListing listing;
  return listing;
}

} // namespace

TMainForm::TMainForm(const QString &iniName, const QString &logName, const TKlRestoreArgs &args,
                     QWidget *parent)
    : QWidget(parent), FIniName(iniName), FLogName(logName), FTempDir(KlTempDir()), FArgs(args) {
  setObjectName(QStringLiteral("MainForm"));
  FitWindowToScreen(this);
  BuildUi();
  SetFilterDialogIni(iniName, QStringLiteral("FileFilter"));
  // The folder dialog keeps its history and place in this program's file.
  SetShellDirSettings(iniName, QStringLiteral("DirDialog"));
  if (TShellDirDialog *picker = ShellDirDialog())
    picker->LoadFromIni(iniName, QStringLiteral("DirDialog"));
  FSettings = LoadKlRestoreSettings(iniName, GetDocumentsPath());
  ApplySettings(FSettings);
  btOpen->setEnabled(PrepareKlTempDir(FTempDir));
  SetCaption();
}

TMainForm::~TMainForm() {
  if (FRunner)
    FRunner->Cancel();
  JoinWorker();
}

void TMainForm::JoinWorker() {
  if (FWorker.joinable())
    FWorker.join();
}

// ---- Layout --------------------------------------------------------------------------

void TMainForm::BuildUi() {
  auto *window = new QVBoxLayout(this);
  window->setContentsMargins(8, 6, 8, 6);
  window->setSpacing(4);
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  tsDirectories = BuildDirectoryPage();
  tsZipArchive = BuildZipPage();
  pcMain->addWidget(tsDirectories);
  pcMain->addWidget(tsZipArchive);
  window->addWidget(pcMain, 1);
  window->addWidget(BuildControlPanel());
  ConnectKeys();
}

QWidget *TMainForm::BuildDirectoryPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("tsDirectories"));
  auto *pageLayout = new QHBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  auto *split = new QSplitter(page);
  split->setObjectName(QStringLiteral("HSplitter"));
  split->setChildrenCollapsible(false);
  pageLayout->addWidget(split);

  // The folder tree; zip archives among its folders where the way chosen
  // restores from a folder inside one.
  auto *pnLeft = new QWidget(split);
  pnLeft->setObjectName(QStringLiteral("pnLeft"));
  auto *left = new QVBoxLayout(pnLeft);
  left->setContentsMargins(0, 0, 0, 0);
  auto *treeLabel = new QLabel(_("Directories:"), pnLeft);
  fShellTreeView = new QTreeView(pnLeft);
  fShellTreeView->setObjectName(QStringLiteral("fShellTreeView"));
  fShellTreeView->setHeaderHidden(true);
  fShellTreeView->setUniformRowHeights(true);
  fShellTreeView->setIndentation(14);
  treeLabel->setBuddy(fShellTreeView);
  FFolderTree = new TFolderTreeModel(this);
  FFolderTree->SetShowHidden(true);
  fShellTreeView->setModel(FFolderTree);
  left->addWidget(treeLabel);
  left->addWidget(fShellTreeView, 1);
  connect(fShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { TreeFolderChosen(); });

  auto *right = new QWidget(split);
  auto *rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  auto *pnTop = new QWidget(right);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  auto *top = new QGridLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  edFolder = new QComboBox(pnTop);
  edFolder->setObjectName(QStringLiteral("edFolder"));
  edFolder->setEditable(true);
  edFolder->setInsertPolicy(QComboBox::NoInsert);
  edFolder->setMinimumContentsLength(20);
  edFolder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto *fromLabel = new QLabel(_("Restore from"), pnTop);
  fromLabel->setBuddy(edFolder);
  bbZipMode = Button(_("Zip mode"), "bbZipMode", _("Switch to zip mode"), pnTop);
  top->addWidget(fromLabel, 0, 0);
  top->addWidget(edFolder, 0, 1);
  top->addWidget(bbZipMode, 0, 2);
  auto *modes = new QHBoxLayout;
  rbFiles = new QRadioButton(_("selected files"), pnTop);
  rbFiles->setObjectName(QStringLiteral("rbFiles"));
  rbDirs = new QRadioButton(_("whole directory"), pnTop);
  rbDirs->setObjectName(QStringLiteral("rbDirs"));
  rbSched = new QRadioButton(_("files from schedule"), pnTop);
  rbSched->setObjectName(QStringLiteral("rbSched"));
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched})
    modes->addWidget(rb);
  modes->addStretch();
  top->addLayout(modes, 1, 1, 1, 2);
  top->setColumnStretch(1, 1);
  rl->addWidget(pnTop);

  pcSource = new QStackedWidget(right);
  pcSource->setObjectName(QStringLiteral("pcSource"));
  tsFiles = new QWidget(pcSource);
  tsFiles->setObjectName(QStringLiteral("tsFiles"));
  auto *filesLayout = new QVBoxLayout(tsFiles);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  fShellListView = new QTreeView(tsFiles);
  fShellListView->setObjectName(QStringLiteral("fShellListView"));
  fShellListView->setRootIsDecorated(false);
  fShellListView->setUniformRowHeights(true);
  fShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fShellListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FShellFiles = new TRestoreItemModel(this);
  fShellListView->setModel(FShellFiles);
  fShellListView->setSortingEnabled(true);
  fShellListView->header()->setSortIndicator(0, Qt::AscendingOrder);
  fShellListView->header()->setStretchLastSection(false);
  fShellListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  fShellListView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  fShellListView->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  filesLayout->addWidget(fShellListView);
  connect(fShellListView, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && btOpen->isEnabled())
      OpenClick();
  });
  tsDir = new QWidget(pcSource);
  tsDir->setObjectName(QStringLiteral("tsDir"));
  BuildDirOptions(tsDir);
  tsSched = new QWidget(pcSource);
  tsSched->setObjectName(QStringLiteral("tsSched"));
  BuildSchedOptions(tsSched);
  pcSource->addWidget(tsFiles);
  pcSource->addWidget(tsDir);
  pcSource->addWidget(tsSched);
  rl->addWidget(pcSource, 1);

  auto *pnBottom = new QWidget(right);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  auto *bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  btNoFiles = Compact(Button(_("None"), "btNoFiles", _("Deselect all"), pnBottom));
  btAllFiles = Compact(Button(_("All"), "btAllFiles", _("Select all"), pnBottom));
  connect(btNoFiles, &QPushButton::clicked, this, [this] { fShellListView->clearSelection(); });
  connect(btAllFiles, &QPushButton::clicked, this, [this] { fShellListView->selectAll(); });
  paUnpack = new QWidget(pnBottom);
  paUnpack->setObjectName(QStringLiteral("paUnpack"));
  auto *unpack = new QGridLayout(paUnpack);
  unpack->setContentsMargins(0, 0, 0, 0);
  unpack->setVerticalSpacing(0);
  auto *laUncompress = new QLabel(_("Uncompress:"), paUnpack);
  laUncompress->setObjectName(QStringLiteral("laUncompress"));
  GzUnPackCB = new QCheckBox(_("gz/gze"), paUnpack);
  GzUnPackCB->setObjectName(QStringLiteral("GzUnPackCB"));
  ZipUnpackCB = new QCheckBox(_("zip files"), paUnpack);
  ZipUnpackCB->setObjectName(QStringLiteral("ZipUnpackCB"));
  ZipUnpackCB->setToolTip(_("Zip copies of single files are unpacked; unticked, zip archives "
                            "are shown as folders"));
  cbDecrypt = new QCheckBox(_("enc files"), paUnpack);
  cbDecrypt->setObjectName(QStringLiteral("cbDecrypt"));
  unpack->addWidget(laUncompress, 0, 0);
  unpack->addWidget(GzUnPackCB, 0, 1);
  unpack->addWidget(ZipUnpackCB, 0, 2);
  unpack->addWidget(new QLabel(_("Decrypt:"), paUnpack), 1, 0);
  unpack->addWidget(cbDecrypt, 1, 1);
  btOpen = Compact(Button(_("Open"), "btOpen", _("Open selected file"), pnBottom));
  auto *btOptions = Button(_("File types..."), "btOptions", _("Set file associations"), pnBottom);
  bottom->addWidget(btNoFiles);
  bottom->addWidget(btAllFiles);
  bottom->addSpacing(8);
  bottom->addWidget(paUnpack);
  bottom->addStretch();
  bottom->addWidget(btOpen);
  bottom->addWidget(btOptions);
  rl->addWidget(pnBottom);
  split->addWidget(pnLeft);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 5);

  connect(btOpen, &QPushButton::clicked, this, &TMainForm::OpenClick);
  connect(btOptions, &QPushButton::clicked, this, &TMainForm::OptionsClick);
  connect(bbZipMode, &QPushButton::clicked, this, &TMainForm::ShowZipPage);
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched})
    connect(rb, &QRadioButton::clicked, this, [this] { ModeChosen(); });
  // Leaving the box (a dialog taking the focus too) goes to its folder when
  // its text changed; a folder of its history goes there at once.
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (edFolder->currentText() != FShownFolder)
      FolderBoxChosen(edFolder->currentText());
  });
  connect(edFolder, &QComboBox::activated, this,
          [this](int index) { FolderBoxChosen(edFolder->itemText(index)); });
  connect(edFolder, &QComboBox::editTextChanged, this, [this] {
    // Inside an archive there are no subfolders to leave out and no kept
    // copies.
    const bool inArchive = FolderInArchive();
    cbSubDirs->setVisible(!inArchive);
    gbBak->setVisible(!inArchive);
  });
  // "zip files": zip archives are files to unpack (in the list) or folders
  // to restore from (in the tree).
  connect(ZipUnpackCB, &QCheckBox::clicked, this, [this] {
    if (rbFiles->isChecked())
      RefreshShellViews(edFolder->currentText(), !ZipUnpackCB->isChecked(), false);
  });
  return page;
}

void TMainForm::BuildDirOptions(QWidget *page) {
  auto *outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *body = ScrollingBody(page, outer);
  auto *l = new QVBoxLayout(body);
  l->setContentsMargins(4, 4, 4, 4);
  l->addWidget(BoldLabel(_("Restore all files from the selected directory"), body));
  auto *checks = new QHBoxLayout;
  cbSubDirs = new QCheckBox(_("Include subdirectories"), body);
  cbSubDirs->setObjectName(QStringLiteral("cbSubDirs"));
  cbEmptyDirs = new QCheckBox(_("Restore empty subdirectories"), body);
  cbEmptyDirs->setObjectName(QStringLiteral("cbEmptyDirs"));
  checks->addWidget(cbSubDirs);
  checks->addSpacing(12);
  checks->addWidget(cbEmptyDirs);
  checks->addStretch();
  l->addLayout(checks);
  auto *filter = new QHBoxLayout;
  edDFileFilter = new QLineEdit(body);
  edDFileFilter->setObjectName(QStringLiteral("edDFileFilter"));
  edDFileFilter->setReadOnly(true);
  auto *filterLabel = new QLabel(_("File filter"), body);
  filterLabel->setBuddy(edDFileFilter);
  lbDRegular = new QLabel(_("As regular expression"), body);
  lbDRegular->setObjectName(QStringLiteral("lbDRegular"));
  auto *bbDFilter = Button(_("Settings"), "bbDFilter", _("Edit filename filter"), body);
  auto *bbPreviewDir = Button(_("Preview"), "bbPreviewDir", _("Show selected files"), body);
  filter->addWidget(filterLabel);
  filter->addWidget(edDFileFilter, 1);
  filter->addWidget(lbDRegular);
  filter->addWidget(bbDFilter);
  filter->addWidget(bbPreviewDir);
  l->addLayout(filter);
  connect(bbDFilter, &QPushButton::clicked, this, &TMainForm::FilterClick);
  connect(bbPreviewDir, &QPushButton::clicked, this, &TMainForm::PreviewDirClick);

  // The older copies the backup kept under names with a suffix.
  gbBak = new QGroupBox(_("Security copies created on backup"), body);
  gbBak->setObjectName(QStringLiteral("gbBak"));
  auto *bak = new QGridLayout(gbBak);
  bak->setContentsMargins(8, 4, 8, 4);
  bak->setVerticalSpacing(2);
  rbBakIgnore = new QRadioButton(_("Ignore"), gbBak);
  rbBakIgnore->setObjectName(QStringLiteral("rbBakIgnore"));
  rbBakExclude = new QRadioButton(_("Exclude"), gbBak);
  rbBakExclude->setObjectName(QStringLiteral("rbBakExclude"));
  rbBakUse = new QRadioButton(_("Include"), gbBak);
  rbBakUse->setObjectName(QStringLiteral("rbBakUse"));
  auto *bakGroup = new QButtonGroup(gbBak);
  bakGroup->addButton(rbBakIgnore, bkIgnore);
  bakGroup->addButton(rbBakExclude, bkExclude);
  bakGroup->addButton(rbBakUse, bkInclude);
  edtBakSuffix = new QLineEdit(gbBak);
  edtBakSuffix->setObjectName(QStringLiteral("edtBakSuffix"));
  edtBakSuffix->setMinimumWidth(90);
  auto *suffixLabel = new QLabel(_("Filename suffix"), gbBak);
  suffixLabel->setBuddy(edtBakSuffix);
  bbResetSuffix = Compact(Button(_("Default"), "bbResetSuffix", _("Use default suffix"), gbBak));
  dtpBakDate = DatePicker("dtpBakDate", gbBak);
  bbBakToday = Button(_("Set to today"), "bbBakToday", QString(), gbBak);
  auto *modeRow = new QHBoxLayout;
  for (QRadioButton *rb : {rbBakIgnore, rbBakExclude, rbBakUse})
    modeRow->addWidget(rb);
  modeRow->addSpacing(12);
  modeRow->addWidget(suffixLabel);
  modeRow->addWidget(edtBakSuffix);
  modeRow->addWidget(bbResetSuffix);
  modeRow->addStretch();
  auto *dateRow = new QHBoxLayout;
  auto *dateLabel =
      new QLabel(_("Restore the latest version of each file relative to a given date"), gbBak);
  dateLabel->setBuddy(dtpBakDate);
  dateRow->addWidget(dateLabel);
  dateRow->addWidget(dtpBakDate);
  dateRow->addWidget(bbBakToday);
  dateRow->addStretch();
  bak->addLayout(modeRow, 0, 0);
  bak->addLayout(dateRow, 1, 0);
  l->addWidget(gbBak);
  l->addStretch();
  connect(bakGroup, &QButtonGroup::idClicked, this, [this](int mode) { SetBakMode(mode); });
  connect(bbResetSuffix, &QPushButton::clicked, this,
          [this] { edtBakSuffix->setText(QStringLiteral("bak-#")); });
  connect(bbBakToday, &QPushButton::clicked, this,
          [this] { dtpBakDate->setDate(QDate::currentDate()); });
}

void TMainForm::BuildSchedOptions(QWidget *page) {
  auto *outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *body = ScrollingBody(page, outer);
  auto *l = new QVBoxLayout(body);
  l->setContentsMargins(4, 4, 4, 4);
  l->addWidget(
      BoldLabel(_("Restore the latest version of each file relative to a given date"), body));
  auto *grid = new QGridLayout;
  dtpRest = DatePicker("dtpRest", body);
  auto *bbToday = Button(_("Set to today"), "bbToday", QString(), body);
  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  auto *dayLabel = new QLabel(_("Date:"), body);
  dayLabel->setBuddy(dtpRest);
  auto *dayRow = new QHBoxLayout;
  dayRow->addWidget(dtpRest);
  dayRow->addWidget(bbToday);
  dayRow->addStretch();
  grid->addWidget(dayLabel, 0, 0);
  grid->addLayout(dayRow, 0, 1, 1, 2);
  edDirFilter = new QLineEdit(body);
  edDirFilter->setObjectName(QStringLiteral("edDirFilter"));
  edDirFilter->setToolTip(_("(e.g. BD* or ?\?)"));
  auto *dirLabel = new QLabel(_("Scan only matching subdirectories:"), body);
  dirLabel->setBuddy(edDirFilter);
  grid->addWidget(dirLabel, 1, 0);
  grid->addWidget(edDirFilter, 1, 1);
  grid->addWidget(new QLabel(_("(e.g. BD* or ?\?)"), body), 1, 2);
  edDriveId = new QLineEdit(body);
  edDriveId->setObjectName(QStringLiteral("edDriveId"));
  edDriveId->setToolTip(_("(e.g. DrvE)"));
  auto *driveLabel = new QLabel(_("Only for this drive identifier:"), body);
  driveLabel->setBuddy(edDriveId);
  grid->addWidget(driveLabel, 2, 0);
  grid->addWidget(edDriveId, 2, 1);
  grid->addWidget(new QLabel(_("(e.g. DrvE)"), body), 2, 2);
  grid->setColumnStretch(1, 1);
  l->addLayout(grid);
  auto *filter = new QHBoxLayout;
  edSFileFilter = new QLineEdit(body);
  edSFileFilter->setObjectName(QStringLiteral("edSFileFilter"));
  edSFileFilter->setReadOnly(true);
  auto *filterLabel = new QLabel(_("File filter"), body);
  filterLabel->setBuddy(edSFileFilter);
  lbSRegular = new QLabel(_("As regular expression"), body);
  lbSRegular->setObjectName(QStringLiteral("lbSRegular"));
  auto *bbSFilter = Button(_("Settings"), "bbSFilter", _("Edit filename filter"), body);
  auto *bbPreviewSched = Button(_("Preview"), "bbPreviewSched", _("Show selected files"), body);
  filter->addWidget(filterLabel);
  filter->addWidget(edSFileFilter, 1);
  filter->addWidget(lbSRegular);
  filter->addWidget(bbSFilter);
  filter->addWidget(bbPreviewSched);
  l->addLayout(filter);
  l->addStretch();
  connect(bbSFilter, &QPushButton::clicked, this, &TMainForm::FilterClick);
  connect(bbPreviewSched, &QPushButton::clicked, this, [this] { RestoreFromSchedule(true); });
}

QWidget *TMainForm::BuildZipPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("tsZipArchive"));
  auto *l = new QVBoxLayout(page);
  l->setContentsMargins(0, 0, 0, 0);
  auto *top = new QGridLayout;
  edZipArchive = new QComboBox(page);
  edZipArchive->setObjectName(QStringLiteral("edZipArchive"));
  edZipArchive->setEditable(true);
  edZipArchive->setInsertPolicy(QComboBox::NoInsert);
  edZipArchive->setMinimumContentsLength(20);
  edZipArchive->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto *archiveLabel = new QLabel(_("Zip archive:"), page);
  archiveLabel->setBuddy(edZipArchive);
  auto *bbArchive = Button(_("Browse..."), "bbArchive", _("Select zip archive for restore"), page);
  auto *bbDirMode = Button(_("Directory mode"), "bbDirMode", _("Switch to directory mode"), page);
  top->addWidget(archiveLabel, 0, 0);
  top->addWidget(edZipArchive, 0, 1);
  top->addWidget(bbArchive, 0, 2);
  top->addWidget(bbDirMode, 0, 3);
  auto *kinds = new QHBoxLayout;
  rbZipFile = new QRadioButton(_("Single zip archive"), page);
  rbZipFile->setObjectName(QStringLiteral("rbZipFile"));
  rbZipFile->setChecked(true);
  rbZipDir = new QRadioButton(_("Zip archives per directory"), page);
  rbZipDir->setObjectName(QStringLiteral("rbZipDir"));
  rbZipDir->setToolTip(_("One zip archive of the same name in every backed-up directory"));
  kinds->addWidget(rbZipFile);
  kinds->addWidget(rbZipDir);
  kinds->addStretch();
  top->addLayout(kinds, 1, 1, 1, 3);
  top->setColumnStretch(1, 1);
  l->addLayout(top);

  // The archive's folders on the left (with their file counts), the files of
  // the chosen one on the right, each with its tick box.
  VSplitter = new QSplitter(page);
  VSplitter->setObjectName(QStringLiteral("VSplitter"));
  VSplitter->setChildrenCollapsible(false);
  tvFiles = new QTreeView(VSplitter);
  tvFiles->setObjectName(QStringLiteral("tvFiles"));
  tvFiles->setHeaderHidden(true);
  tvFiles->setUniformRowHeights(true);
  FZipFolders = new QStandardItemModel(this);
  tvFiles->setModel(FZipFolders);
  lvFiles = new QTreeView(VSplitter);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  FZipItems = new TRestoreItemModel(this);
  FZipItems->SetTickable(true);
  FZipItems->SetNamesOnly(true);
  lvFiles->setModel(FZipItems);
  lvFiles->setSortingEnabled(true);
  lvFiles->header()->setSortIndicator(-1, Qt::AscendingOrder); // the archive's order first
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  VSplitter->addWidget(tvFiles);
  VSplitter->addWidget(lvFiles);
  VSplitter->setStretchFactor(0, 1);
  VSplitter->setStretchFactor(1, 4);
  l->addWidget(VSplitter, 1);
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (current.isValid())
              FZipItems->ShowFolder(current.data(Qt::UserRole).toString(), false);
          });
  // A folder's tick box ticks or clears its files and the folders below it;
  // the tree follows the files' ticks.
  connect(FZipFolders, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
    if (FTicking || !item->isCheckable())
      return;
    FZipItems->TickFolder(item->data(Qt::UserRole).toString(), item->parent() == nullptr,
                          item->checkState() == Qt::Checked);
  });
  connect(FZipItems, &TRestoreItemModel::TicksChanged, this, [this] {
    UpdateFolderTicks();
    ShowZipSelection();
  });
  connect(lvFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && !Busy())
      ZipOpenClick();
  });

  auto *row = new QHBoxLayout;
  const struct {
    const char *Name;
    QString Text, Hint;
    std::function<void()> Action;
  } buttons[] = {
      {"bbExpand", _("Expand"), _("Show all directories"), [this] { tvFiles->expandAll(); }},
      {"bbCollaps", _("Collapse"), _("Show only root directories"),
       [this] {
         tvFiles->collapseAll();
         tvFiles->expand(FZipFolders->index(0, 0));
       }},
      {"btSelNone", _("None"), _("Deselect all"),
       [this] { FZipItems->TickFolder(QString(), true, false); }},
      {"btSelAll", _("All"), _("Select all"),
       [this] { FZipItems->TickFolder(QString(), true, true); }},
      {"btReload", _("Reload"), _("Reload zip archive(s)"),
       [this] { (void)LoadZipArchive(edZipArchive->currentText()); }},
      {"btZipOpen", _("Open"), _("Open selected file"), [this] { ZipOpenClick(); }},
  };
  for (const auto &b : buttons) {
    auto *button = Button(b.Text, b.Name, b.Hint, page);
    connect(button, &QPushButton::clicked, this, b.Action);
    row->addWidget(button);
  }
  lbCount = new QLabel(page);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  row->addSpacing(8);
  row->addWidget(lbCount, 1);
  l->addLayout(row);

  connect(bbArchive, &QPushButton::clicked, this,
          [this] { (void)SelectZipArchive(rbZipDir->isChecked()); });
  connect(bbDirMode, &QPushButton::clicked, this, &TMainForm::ShowDirPage);
  connect(edZipArchive, &QComboBox::activated, this,
          [this](int index) { (void)LoadZipArchive(edZipArchive->itemText(index)); });
  connect(rbZipFile, &QRadioButton::clicked, this, [this] { ZipModeClicked(false); });
  connect(rbZipDir, &QRadioButton::clicked, this, [this] { ZipModeClicked(true); });
  return page;
}

QWidget *TMainForm::BuildControlPanel() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnControl"));
  auto *l = new QVBoxLayout(panel);
  l->setContentsMargins(0, 0, 0, 0);
  auto *dest = new QHBoxLayout;
  cbTarget = new QComboBox(panel);
  cbTarget->setObjectName(QStringLiteral("cbTarget"));
  cbTarget->setEditable(true);
  cbTarget->setInsertPolicy(QComboBox::NoInsert);
  cbTarget->setMinimumContentsLength(20);
  cbTarget->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto *destLabel = new QLabel(_("Restore to:"), panel);
  destLabel->setBuddy(cbTarget);
  auto *btDest = Button(_("Browse..."), "btDest", _("Select where to restore files"), panel);
  dest->addWidget(destLabel);
  dest->addWidget(cbTarget, 1);
  dest->addWidget(btDest);
  l->addLayout(dest);
  connect(btDest, &QPushButton::clicked, this, &TMainForm::DestClick);

  auto *options = new QHBoxLayout;
  auto *overwrite = new QGroupBox(_("Overwrite existing files"), panel);
  overwrite->setObjectName(QStringLiteral("gbOverwrite"));
  auto *ol = new QHBoxLayout(overwrite);
  rbOverwriteOlder = new QRadioButton(_("Only older"), overwrite);
  rbOverwriteOlder->setObjectName(QStringLiteral("rbOverwriteOlder"));
  auto *btnTimeSettings = Button(_("Time..."), "btnTimeSettings",
                                 _("Settings for file comparison by timestamp"), overwrite);
  rbOverwriteAll = new QRadioButton(_("Always"), overwrite);
  rbOverwriteAll->setObjectName(QStringLiteral("rbOverwriteAll"));
  rbOverwriteNone = new QRadioButton(_("Never"), overwrite);
  rbOverwriteNone->setObjectName(QStringLiteral("rbOverwriteNone"));
  rbOverwriteNone->setChecked(true);
  ol->addWidget(rbOverwriteOlder);
  ol->addWidget(btnTimeSettings);
  ol->addSpacing(8);
  ol->addWidget(rbOverwriteAll);
  ol->addSpacing(8);
  ol->addWidget(rbOverwriteNone);
  ol->addStretch();
  connect(btnTimeSettings, &QPushButton::clicked, this, [this, btnTimeSettings] {
    (void)ExecuteTimeCompareDialog(this,
                                   btnTimeSettings->mapToGlobal(btnTimeSettings->rect().topRight()),
                                   FSettings.Timespan, FSettings.IgnoreDst);
  });
  options->addWidget(overwrite, 1);
  auto *checks = new QVBoxLayout;
  checks->setSpacing(2);
  cbProtected = new QCheckBox(_("Overwrite write-protected files"), panel);
  cbProtected->setObjectName(QStringLiteral("cbProtected"));
  cbProtected->setToolTip(_("Unticked, a read-only file at the destination is not replaced and "
                            "counts as an error"));
  cbResArchive = new QCheckBox(_("Reset archive mark"), panel);
  cbResArchive->setObjectName(QStringLiteral("cbResArchive"));
  cbResArchive->setToolTip(_("Restored files count as backed up: the next differential or "
                             "incremental backup leaves them out until they change"));
  cbCreationTime = new QCheckBox(_("Restore access time"), panel);
  cbCreationTime->setObjectName(QStringLiteral("cbCreationTime"));
  cbCreationTime->setToolTip(_("The time of the last access as the backup kept it (Linux keeps "
                               "no creation time to restore)"));
  checks->addWidget(cbProtected);
  checks->addWidget(cbResArchive);
  checks->addWidget(cbCreationTime);
  options->addLayout(checks);
  l->addLayout(options);

  // The file being restored, its progress, the counter and the pause.
  auto *status = new QGridLayout;
  laFile = new QLabel(panel);
  laFile->setObjectName(QStringLiteral("laFile"));
  laFile->setMinimumWidth(1);
  laCount = new QLabel(panel);
  laCount->setObjectName(QStringLiteral("laCount"));
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  btPause = Button(_("Pause"), "btPause", _("Pause"), panel);
  btPause->setCheckable(true);
  btPause->setEnabled(false);
  connect(btPause, &QPushButton::toggled, this, [this](bool on) {
    btPause->setText(on ? _("Continue") : _("Pause"));
    btPause->setToolTip(btPause->text());
    if (FRunner)
      FRunner->SetPaused(on);
  });
  ProgressBar->setMinimumWidth(120);
  status->addWidget(laFile, 0, 0);
  status->addWidget(laCount, 0, 1);
  status->addWidget(ProgressBar, 0, 2);
  status->addWidget(btPause, 0, 3);
  status->setColumnStretch(0, 3);
  status->setColumnStretch(2, 2);
  l->addLayout(status);

  auto *buttons = new QHBoxLayout;
  btRestore = Button(_("&Restore"), "btRestore", QString(), panel);
  btLog = Button(_("Log"), "btLog", _("View Restore log"), panel);
  auto *bbHelp = Button(_("Help"), "bbHelp", _("Program help"), panel);
  auto *bbInfo = Button(_("Info"), "bbInfo", _("Info about the program"), panel);
  auto *bbQuit = Button(_("&Close"), "bbQuit", _("Quit program and save settings"), panel);
  buttons->addWidget(btRestore);
  buttons->addWidget(btLog);
  buttons->addStretch();
  buttons->addWidget(bbHelp);
  buttons->addWidget(bbInfo);
  buttons->addWidget(bbQuit);
  l->addLayout(buttons);
  connect(btRestore, &QPushButton::clicked, this, &TMainForm::RestoreClick);
  connect(btLog, &QPushButton::clicked, this, &TMainForm::LogClick);
  connect(bbHelp, &QPushButton::clicked, this, [this] {
    ShowHelpTopic(ZipPage() ? QStringLiteral("kl-restore.html#zip")
                            : QStringLiteral("kl-restore.html#klrest"));
  });
  connect(bbInfo, &QPushButton::clicked, this, [this, bbInfo] {
    Interaction().MessageDialogAt(bbInfo->mapToGlobal(QPoint(30, 0)),
                                  VersionInfoText(MainProgram, QString(), 3), mtInformation);
  });
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(cbTarget, &QComboBox::currentTextChanged, FZipItems, &TRestoreItemModel::SetTarget);
  return panel;
}

void TMainForm::ConnectKeys() {
  // Ctrl+A / Ctrl+N choose all or no files, F5 reads the folder or the
  // archive again, F11 tells the focused control's hint.
  const struct {
    QKeySequence Key;
    std::function<void()> Action;
  } keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAllOrNone(true); }},
      {QKeySequence(Qt::CTRL | Qt::Key_N), [this] { SelectAllOrNone(false); }},
      {QKeySequence(Qt::Key_F5),
       [this] {
         if (ZipPage())
           (void)LoadZipArchive(edZipArchive->currentText());
         else
           RefreshShellViews(edFolder->currentText(), FZipAsFolders, true);
       }},
      {QKeySequence(Qt::Key_F11),
       [this] {
         const QString hint = FocusHint(QApplication::focusWidget());
         if (!hint.isEmpty())
           Interaction().MessageDialog(hint, mtCustom);
       }},
  };
  for (const auto &k : keys) {
    auto *shortcut = new QShortcut(k.Key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, k.Action);
  }
}

// ---- Settings and the first showing ----------------------------------------------------

void TMainForm::ApplySettings(const TKlRestoreSettings &s) {
  cbTarget->addItems(s.TargetHistory);
  cbTarget->setEditText(s.Target);
  edFolder->addItems(s.SourceHistory);
  edZipArchive->addItems(s.ZipHistory);
  FZipDirMode = s.ZipDir;
  (s.ZipDir ? rbZipDir : rbZipFile)->setChecked(true);
  edZipArchive->setEditText(FArgs.ZipMode ? FArgs.ZipArchive : s.LastZipArchive);
  if (FArgs.ZipMode && !FArgs.ZipArchive.isEmpty() && !FArgs.ZipArchive.contains(u'*')) {
    // An archive named on the command line is one archive.
    FZipDirMode = false;
    rbZipFile->setChecked(true);
  }
  const QString source = FArgs.Given && !FArgs.Source.isEmpty() ? FArgs.Source : s.Source;
  edFolder->setEditText(source);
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
  const int mode = FArgs.Given ? FArgs.RMode : s.Mode;
  (mode == kmFiles ? rbFiles : mode == kmSchedule ? rbSched : rbDirs)->setChecked(true);
  pcSource->setCurrentWidget(rbFiles->isChecked()   ? tsFiles
                             : rbSched->isChecked() ? tsSched
                                                    : tsDir);
  // The designed size at least, the kept one where there is room for it,
  // inside the screen as it is now (a session at another scale leaves
  // values for another room).
  const QSize size(std::max(s.Width, 841), std::max(s.Height, 531));
  if (s.Top >= 0 && s.Left >= 0)
    PlaceSavedWindow(this, QPoint(s.Left, s.Top), size);
  else
    resize(size);
  ShrinkToWorkArea(this); // a size kept from a larger screen
}

void TMainForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (FShown)
    return;
  FShown = true;
  // The rest once the window is up: it may ask (an archive, a password).
  QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  ShowFileName(FFileName);
}

void TMainForm::ApplySplit() {
  // The zip list's width from the settings, once the page has its size.
  if (FSplitShown || !tsZipArchive->isVisible())
    return;
  if (layout())
    layout()->activate();
  const int centre = VSplitter->width();
  const int list = SplitToListWidth(FSettings.Split, centre);
  if (list > 0) {
    VSplitter->setSizes({centre - VSplitter->handleWidth() - list, list});
    FSplitShown = true;
  }
}

void TMainForm::FormShow() {
  // The folder tree takes a third of the page where the options of the
  // restore keep the room they need.
  if (auto *split = findChild<QSplitter *>(QStringLiteral("HSplitter"))) {
    const int room = split->width() - split->handleWidth();
    int need = 0;
    for (QWidget *w : {findChild<QWidget *>(QStringLiteral("pnTop")),
                       findChild<QWidget *>(QStringLiteral("pnBottom")), tsDir, tsSched})
      need = std::max(need, w->sizeHint().width());
    const int right = std::min(std::max(room - room / 3, need), room - 120);
    split->setSizes({room - right, right});
  }
  // Files from schedule cannot be restored from inside an archive.
  if (rbSched->isChecked() && IsArchivePath(edFolder->currentText()))
    rbDirs->setChecked(true);
  ModeChosen();
  // The files named on the command line are selected.
  QModelIndex last;
  for (int row = 0; row < FShellFiles->rowCount(); ++row)
    for (const QString &f : std::as_const(FArgs.FileList))
      if (FShellFiles->Item(row).Dest.compare(f, Qt::CaseInsensitive) == 0) {
        last = FShellFiles->index(row, 0);
        fShellListView->selectionModel()->select(last, QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
      }
  if (last.isValid())
    fShellListView->scrollTo(last);
  if (FArgs.ZipMode) {
    SetPage(true);
    const QString archive = edZipArchive->currentText();
    // The archive of the box, or one asked for.
    if (!(QFileInfo(archive).isFile() && LoadZipArchive(archive)))
      (void)SelectZipArchive(FZipDirMode);
  }
  SetCaption();
  raise();
  activateWindow();
}

void TMainForm::SetCaption() {
  setWindowTitle(
      (ZipPage() ? _("Restore files from zip archive") : _("Restore files from backup")) +
      GetBitnessText() + QStringLiteral(" (") + GetVersionText(3, QStringLiteral("0.0.0.0")) +
      u')');
}

bool TMainForm::ZipPage() const {
  return pcMain->currentWidget() == tsZipArchive;
}

TKlRestoreSettings TMainForm::CurrentSettings() const {
  TKlRestoreSettings s = FSettings;
  s.Top = SavedWindowRect(this).y();
  s.Left = SavedWindowRect(this).x();
  s.Width = width();
  s.Height = height();
  s.Source = edFolder->currentText();
  s.ZipDir = rbZipDir->isChecked();
  s.LastZipArchive = edZipArchive->currentText();
  s.Target = cbTarget->currentText();
  if (FSplitShown && VSplitter->width() > 0)
    s.Split = ListWidthToSplit(lvFiles->width(), VSplitter->width());
  s.Mode = rbFiles->isChecked() ? kmFiles : rbDirs->isChecked() ? kmDirectory : kmSchedule;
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
  auto items = [](const QComboBox *box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
      list << box->itemText(i);
    return list;
  };
  s.SourceHistory = items(edFolder);
  s.ZipHistory = items(edZipArchive);
  s.TargetHistory = items(cbTarget);
  return s;
}

// ---- Directory page ---------------------------------------------------------------------

bool TMainForm::FolderInArchive() const {
  return IsArchivePath(edFolder->currentText());
}

QString TMainForm::ShellFolder() const {
  return FFolderTree->FilePath(fShellTreeView->currentIndex());
}

void TMainForm::RefreshShellViews(const QString &path, bool zipAsFolders, bool force) {
  QString wanted = path.trimmed();
  WithoutTrailingSlash(wanted);
  // A path that is no folder and leads into no archive is read again from
  // its nearest folder.
  const bool known = QFileInfo(wanted).isDir() || (zipAsFolders && IsArchivePath(wanted));
  force = force || !known;
  if (zipAsFolders != FZipAsFolders || force) {
    FZipAsFolders = zipAsFolders;
    const QSignalBlocker block(fShellTreeView->selectionModel());
    fShellTreeView->selectionModel()->clearCurrentIndex();
    if (zipAsFolders)
      FFolderTree->SetArchiveFolders([](const QString &archive, const QString &inner) {
        return SharedListing().Folders(archive, inner);
      });
    else
      FFolderTree->SetArchiveFolders({});
  }
  if (!(zipAsFolders && IsArchivePath(wanted))) {
    QString existing = wanted;
    while (!existing.isEmpty() && !QFileInfo(existing).isDir())
      existing = existing.contains(u'/') && existing != QLatin1String("/")
                     ? QFileInfo(existing).path()
                     : QString();
    wanted = existing.isEmpty() ? QDir::homePath() : existing;
  }
  const QModelIndex node = FFolderTree->Find(wanted);
  if (node.isValid()) {
    if (node == fShellTreeView->currentIndex() && !force)
      TreeFolderChosen(); // read again
    fShellTreeView->setCurrentIndex(node);
    fShellTreeView->scrollTo(node);
  }
}

void TMainForm::TreeFolderChosen() {
  const QString folder = ShellFolder();
  if (folder.isEmpty())
    return;
  {
    const QSignalBlocker block(edFolder);
    edFolder->setEditText(folder);
  }
  const bool inArchive = IsArchivePath(folder);
  cbSubDirs->setVisible(!inArchive);
  gbBak->setVisible(!inArchive);
  // Packed and encrypted copies of the folder tick their unpacking.
  if (!inArchive) {
    const QDir dir(folder);
    const QDir::Filters f = QDir::Files | QDir::Hidden | QDir::System;
    GzUnPackCB->setChecked(
        !dir.entryList({QStringLiteral("*.gz"), QStringLiteral("*.gze")}, f).isEmpty());
    cbDecrypt->setChecked(!dir.entryList({QStringLiteral("*.enc")}, f).isEmpty());
  } else {
    GzUnPackCB->setChecked(false);
    cbDecrypt->setChecked(false);
  }
  ShowUnpackPanel();
  FillShellList(folder);
}

void TMainForm::FillShellList(const QString &folder) {
  FShownFolder = folder;
  std::vector<TRestoreItem> items;
  QString archive = folder, inner;
  if (FindArchiveInPath(archive, inner))
    items = SharedListing().Files(archive, inner);
  else
    items = ListFolderFiles(folder, !FZipAsFolders);
  FShellFiles->SetItems(std::move(items));
  const int column = fShellListView->header()->sortIndicatorSection();
  if (column >= 0)
    FShellFiles->sort(column, fShellListView->header()->sortIndicatorOrder());
}

void TMainForm::ShowUnpackPanel() {
  const bool visible = !FolderInArchive() && !ZipPage();
  paUnpack->setVisible(visible);
  cbCreationTime->setVisible(visible);
  const bool files = rbFiles->isChecked();
  btOpen->setVisible(files);
  btAllFiles->setVisible(files);
  btNoFiles->setVisible(files);
}

void TMainForm::ModeChosen() {
  if (rbSched->isChecked() && FolderInArchive()) {
    Interaction().ShowErrorMessage(
        windowTitle(), _("Zip archives are not supported to restore files from schedule!"));
    rbDirs->setChecked(true);
  }
  pcSource->setCurrentWidget(rbFiles->isChecked()  ? tsFiles
                             : rbDirs->isChecked() ? tsDir
                                                   : tsSched);
  // Selected files: archives are files to open unless "zip files" unpacks
  // them; whole directory: folders to restore from; schedule: neither.
  const bool zipAsFolders = rbFiles->isChecked()  ? !ZipUnpackCB->isChecked()
                            : rbDirs->isChecked() ? true
                                                  : false;
  RefreshShellViews(edFolder->currentText(), zipAsFolders, false);
  ShowUnpackPanel();
}

void TMainForm::FolderBoxChosen(const QString &text) {
  if (rbSched->isChecked() && IsArchivePath(text)) {
    edFolder->setEditText(text);
    rbDirs->setChecked(true);
    ModeChosen();
    return;
  }
  RefreshShellViews(text, FZipAsFolders, false);
}

void TMainForm::SetPage(bool zip) {
  pcMain->setCurrentWidget(zip ? tsZipArchive : tsDirectories);
  if (zip)
    ApplySplit();
  SetCaption();
  // The unpack options and the access time belong to backup folders.
  ShowUnpackPanel();
}

void TMainForm::ShowDirPage() {
  SetPage(false);
}

void TMainForm::ShowZipPage() {
  SetPage(true);
  const QString archive = edZipArchive->currentText();
  if (FZipItems->TotalCount() > 0 && archive == FLoadedArchive)
    return; // listed already
  if ((rbZipFile->isChecked() && !QFileInfo(archive).isFile()) || !LoadZipArchive(archive))
    (void)SelectZipArchive(FZipDirMode);
}

void TMainForm::SelectAllOrNone(bool all) {
  if (ZipPage()) {
    FZipItems->TickFolder(QString(), true, all);
    return;
  }
  // Also while another way is shown: the list of "selected files".
  if (all)
    fShellListView->selectAll();
  else
    fShellListView->clearSelection();
}

void TMainForm::ShowFilterText() {
  const int mode = FSettings.FilterMode & 7;
  const QString text = mode == fmInclude   ? SafeFormat(_("only %s"), {FSettings.Filter})
                       : mode == fmExclude ? SafeFormat(_("all except %s"), {FSettings.Filter})
                                           : _("All files");
  const bool regular = mode != fmOff && (FSettings.FilterMode & 8) != 0;
  for (QLineEdit *e : {edDFileFilter, edSFileFilter})
    e->setText(text);
  for (QLabel *l : {lbDRegular, lbSRegular})
    l->setVisible(regular);
}

void TMainForm::FilterClick() {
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

void TMainForm::DestClick() {
  QString dir = cbTarget->currentText();
  if (!ShowShellDirDialog(_("Select destination directory"), true, true, false, QString(), dir))
    return;
  WithoutTrailingSlash(dir);
  cbTarget->setEditText(dir);
  AddComboTextToHistory(cbTarget);
}

// ---- Zip page ------------------------------------------------------------------------------

void TMainForm::ZipModeClicked(bool dirMode) {
  if (!isVisible() || dirMode == FZipDirMode)
    return;
  if (!SelectZipArchive(dirMode))
    (dirMode ? rbZipFile : rbZipDir)->setChecked(true);
}

bool TMainForm::SelectZipArchive(bool dirMode) {
  const QString title = dirMode ? _("Select zip archive in root folder for restore")
                                : _("Select zip archive for restore");
  QString start = edZipArchive->currentText();
  if (start.isEmpty())
    start = edFolder->currentText().isEmpty() ? QDir::homePath() : edFolder->currentText();
  const QString chosen =
      ChooseArchive
          ? ChooseArchive(title, start)
          : QFileDialog::getOpenFileName(this, title, start,
                                         _("Zip archives") + QStringLiteral(" (*.zip);;") +
                                             _("all") + QStringLiteral(" (*)"));
  if (chosen.isEmpty()) {
    edZipArchive->setEditText(QFileInfo(start).isDir() ? start : QFileInfo(start).path());
    return false;
  }
  edZipArchive->setEditText(chosen);
  AddComboTextToHistory(edZipArchive);
  (dirMode ? rbZipDir : rbZipFile)->setChecked(true);
  FZipDirMode = dirMode;
  (void)LoadZipArchive(chosen);
  return true;
}

bool TMainForm::LoadZipArchive(const QString &fileName) {
  if (Busy())
    return false;
  // A password is asked again for every archive listed.
  FCryptPwd.fill('\0');
  FCryptPwd.clear();
  const QFileInfo info(fileName);
  const QString dir = info.path();
  const QString mask = info.fileName();
  // The first archive the name matches (wildcards allowed).
  const QStringList matching =
      mask.isEmpty()
          ? QStringList()
          : QDir(dir).entryList({mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  if (matching.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("No matching zip archive found in\r\n%s"), {dir}));
    return false;
  }
  const QString first = JoinPath(dir, matching.first());
  int keyMode = 0;
  bool encryptedNames = false;
  try {
    encryptedNames = IsZipNameEncrypted(first, keyMode);
  } catch (const std::exception &) {
    encryptedNames = false; // the listing tells what is wrong with it
  }
  if (encryptedNames) {
    QByteArray password;
    if (Interaction().AskPassword(
            windowTitle(),
            SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a "
                         "password to read the directory!"),
                       {mask}),
            false, password) != mrOk)
      return false; // nothing is listed
    FCryptPwd = password;
    password.fill('\0');
  }
  TKlRestoreRequest request;
  request.Kind = rbZipDir->isChecked() ? krZipPerFolder : krZip;
  request.Source = fileName;
  request.Password = FCryptPwd;
  request.Dest = cbTarget->currentText();
  request.EmptyDirs = true;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get(), mask](const QString &,
                                                                            QByteArray &password) {
    return AskPasswordAgain(title, *r, mask, false, password);
  };
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning zip archive"), status, code, stopped);
  FCryptPwd = runner->Password();
  if (stopped || code == TExitCode::Aborted) {
    // The password question cancelled lists nothing, and says nothing.
    if (stopped)
      Interaction().ShowErrorMessage(windowTitle(), _("Canceled by user"));
    return false;
  }
  if (code != TExitCode::Ok) {
    Interaction().ShowErrorMessage(windowTitle(), status + QStringLiteral(": \r\n") + first);
    return false;
  }
  FLoadedArchive = fileName;
  FZipDirMode = rbZipDir->isChecked();
  if (request.Kind == krZipPerFolder)
    KeepNewestVersions(items);
  FZipItems->SetItems(std::move(items));
  FZipItems->SetTarget(cbTarget->currentText());
  BuildZipTree();
  ShowZipSelection();
  return true;
}

void TMainForm::BuildZipTree() {
  FZipFolders->clear();
  const QMap<QString, TFolderCount> counts = FolderCounts(FZipItems->Items());
  // Counts are shown up to 5000 folders; more would only slow the tree.
  const bool showCounts = counts.size() <= 5000;
  auto text = [showCounts](const QString &name, const TFolderCount &c) {
    if (!showCounts)
      return name;
    return c.Below > 0 ? SafeFormat(QStringLiteral("%s (%u+%u)"), {name, c.Own, c.Below})
                       : SafeFormat(QStringLiteral("%s (%u)"), {name, c.Own});
  };
  QHash<QString, QStandardItem *> nodes;
  const QString name = QFileInfo(FLoadedArchive).fileName();
  auto *root =
      new QStandardItem(text(name.isEmpty() ? QStringLiteral(".") : name, counts.value(QString())));
  root->setData(QString(), Qt::UserRole);
  root->setEditable(false);
  FZipFolders->appendRow(root);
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
  FTicking = true;
  for (QStandardItem *node : std::as_const(nodes))
    node->setCheckable(true);
  FTicking = false;
  tvFiles->expand(root->index());
  tvFiles->setCurrentIndex(root->index());
  FZipItems->ShowFolder(QString(), false);
  UpdateFolderTicks();
}

void TMainForm::UpdateFolderTicks() {
  const QMap<QString, std::pair<int, int>> ticks = FZipItems->FolderTicks();
  FTicking = true;
  std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
    const std::pair<int, int> t = ticks.value(node->data(Qt::UserRole).toString());
    node->setCheckState(t.first == 0          ? Qt::Unchecked
                        : t.first == t.second ? Qt::Checked
                                              : Qt::PartiallyChecked);
    for (int row = 0; row < node->rowCount(); ++row)
      walk(node->child(row));
  };
  for (int row = 0; row < FZipFolders->rowCount(); ++row)
    walk(FZipFolders->item(row));
  FTicking = false;
}

void TMainForm::ShowZipSelection() {
  qint64 size = 0;
  const int ticked = FZipItems->TickedCount(&size);
  lbCount->setText(ticked == 0 ? _("No files selected!")
                               : CountToText(QString(), _("1 file selected"),
                                             _("%u files selected"), ticked, true) +
                                     QStringLiteral(" (") + SizeToText(size) + u')');
}

QString TMainForm::FocusHint(QWidget *focus) const {
  if (ZipPage() && focus == tvFiles && tvFiles->currentIndex().isValid()) {
    const QModelIndex node = tvFiles->currentIndex();
    const auto ticks = FZipItems->FolderTicks().value(node.data(Qt::UserRole).toString());
    // A folder with some of its files ticked says how many.
    const QString state = ticks.first == 0 ? _("No files selected!")
                          : ticks.first == ticks.second
                              ? _("All files selected!")
                              : CountToText(QString(), _("1 file selected"), _("%u files selected"),
                                            ticks.first, true);
    return _("Subdirectory") + QStringLiteral(": ") + node.data().toString() +
           QStringLiteral(" - ") + state;
  }
  if (ZipPage() && focus == lvFiles && lvFiles->currentIndex().isValid()) {
    const QModelIndex name = lvFiles->currentIndex().siblingAtColumn(0);
    return _("File") + QStringLiteral(": ") + name.data().toString() + QStringLiteral(" - ") +
           (name.data(Qt::CheckStateRole).toInt() == Qt::Checked ? _("Selected!")
                                                                 : _("Not selected!"));
  }
  return ControlHint(focus);
}

// ---- Requests -------------------------------------------------------------------------------

TKlRestoreRequest TMainForm::MakeRequest() const {
  TKlRestoreRequest r;
  r.Dest = cbTarget->currentText().trimmed();
  r.Overwrite = rbOverwriteAll->isChecked()     ? owAll
                : rbOverwriteOlder->isChecked() ? owOlder
                                                : owNone;
  r.Timespan = FSettings.Timespan;
  r.IgnoreDst = FSettings.IgnoreDst;
  r.OverwriteReadOnly = cbProtected->isChecked();
  r.ResetArchive = cbResArchive->isChecked();
  if (ZipPage()) {
    r.Kind = FZipDirMode ? krZipPerFolder : krZip;
    r.Source = FLoadedArchive;
    r.Password = FCryptPwd;
    r.EmptyDirs = true;
    r.UnpackGz = r.UnpackZip = false;
    r.CreationTime = false;
    // The ticked files; all of them: the whole archive.
    if (FZipItems->TickedCount() < FZipItems->TotalCount())
      for (size_t i = 0; i < FZipItems->Items().size(); ++i)
        if (FZipItems->Ticked(i))
          r.Selection << FZipItems->Items()[i].Dest;
    return r;
  }
  const bool packed = !FolderInArchive();
  r.UnpackGz = packed && GzUnPackCB->isChecked();
  r.UnpackZip = packed && ZipUnpackCB->isChecked();
  r.Decrypt = packed && cbDecrypt->isChecked();
  r.CreationTime = packed && cbCreationTime->isChecked();
  r.Source = edFolder->currentText().trimmed();
  WithoutTrailingSlash(r.Source);
  if (rbSched->isChecked()) {
    r.Kind = krPointInTime;
    r.RestoreDate = dtpRest->date();
    r.FolderMask = edDirFilter->text().trimmed();
    r.DriveMask = edDriveId->text().trimmed();
  } else if (rbDirs->isChecked()) {
    r.Kind = krDirectory;
    r.SubDirs = cbSubDirs->isChecked() || !packed;
    r.EmptyDirs = cbEmptyDirs->isChecked();
    r.BakMode = FSettings.BakCopies;
    r.BakSuffix = edtBakSuffix->text().trimmed();
    r.BakDate = dtpBakDate->date();
  } else {
    r.Kind = krSelected;
    r.SubDirs = false;
    for (const QModelIndex &i : fShellListView->selectionModel()->selectedRows())
      r.Selection << FShellFiles->Item(i.row()).Source;
  }
  if (r.Kind == krDirectory || r.Kind == krPointInTime) {
    r.FilterMode = TFilterMode(FSettings.FilterMode & 7);
    r.FilterRegular = (FSettings.FilterMode & 8) != 0;
    r.Filter = r.FilterMode == fmOff ? QString() : FSettings.Filter;
  }
  // A folder inside a zip archive is restored from the archive: its entries
  // below that folder (the chosen ones for "selected files"), each with its
  // path inside the archive.
  QString archive = r.Source, inner;
  if (r.Kind != krPointInTime && FindArchiveInPath(archive, inner)) {
    r.Kind = krZip;
    r.Source = archive;
    r.ZipFolder = inner;
    r.EmptyDirs = r.EmptyDirs && rbDirs->isChecked();
  }
  return r;
}

// ---- Restores -------------------------------------------------------------------------------

void TMainForm::RestoreClick() {
  if (FRunner) {
    // Stop: the file at work ends at once, the run after it.
    FRunner->Cancel();
    return;
  }
  if (FListing)
    return;
  if (ZipPage())
    RestoreFromZip();
  else if (rbFiles->isChecked())
    RestoreSelectedFiles();
  else if (rbDirs->isChecked())
    RestoreDirectory();
  else
    RestoreFromSchedule(false);
}

bool TMainForm::CheckDestination(bool askNotEmpty) {
  const QString dest = cbTarget->currentText().trimmed();
  if (dest.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("Please select a destination directory!"));
    return false;
  }
  const QDir dir(dest);
  if (!dir.exists()) {
    if (!Interaction().ConfirmDialog(_("Destination directory not found - create?"), true))
      return false;
    if (!QDir().mkpath(dest)) {
      Interaction().ShowErrorMessage(
          windowTitle(), SafeFormat(_("Could not create directory:\r\n\"%s\""), {dest}));
      return false;
    }
  } else if (askNotEmpty && !dir.isEmpty() &&
             !Interaction().ConfirmDialog(
                 _("Destination directory not empty - start restore anyway?"), true)) {
    return false;
  }
  return true;
}

bool TMainForm::CheckDirSource() {
  QString source = edFolder->currentText().trimmed();
  QString inner;
  if (FindArchiveInPath(source, inner)) {
    if (QFileInfo(source).isFile())
      return true;
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {source}));
    return false;
  }
  if (!source.isEmpty() && QFileInfo(source).isDir())
    return true;
  Interaction().ShowErrorMessage(windowTitle(),
                                 SafeFormat(_("Directory \"%s\" not found!"), {source}));
  return false;
}

bool TMainForm::AskRunPassword(bool encrypted, const QString &first, TKlRestoreRequest &request) {
  if (!encrypted || !request.Password.isEmpty())
    return true;
  QByteArray password;
  if (Interaction().AskPassword(
          windowTitle(),
          SafeFormat(_("To restore encrypted file:\r\n%s\r\nrequires a password!"),
                     {ShortenPath(first, 50)}),
          false, password) != mrOk)
    return false;
  // OK without a password: the encrypted copies come back as they are.
  request.KeepEncrypted = password.isEmpty();
  request.Password = password;
  password.fill('\0');
  return true;
}

bool TMainForm::DirectoryHoldsEncrypted(const TKlRestoreRequest &request, QString &first) const {
  // Zip entries: from the archive's directory.
  if (request.Kind == krZip) {
    QString archive = request.Source;
    const QString prefix = request.ZipFolder.isEmpty() ? QString() : request.ZipFolder + u'/';
    try {
      int keyMode = 0;
      if (IsZipNameEncrypted(archive, keyMode))
        return false; // asked for when its names are read
      TZipRead zip(archive);
      zip.ReadDirectory();
      for (const TZipDirEntry &e : zip.Directory())
        if ((e.Header->GpFlag & 1) && !e.Header->IsDir && e.Name.startsWith(prefix) &&
            (request.Selection.isEmpty() || request.Selection.contains(e.Name))) {
          first = JoinPath(archive, e.Name);
          return true;
        }
    } catch (const std::exception &) {
      return false; // the restore says what is wrong with it
    }
    return false;
  }
  // Copies in folders: by their names (and a zip copy of a single file by
  // its entry).
  const auto encryptedCopy = [&](const QFileInfo &f) {
    const QString suffix = f.suffix().toLower();
    if (suffix == QLatin1String("gze"))
      return request.UnpackGz;
    if (suffix == QLatin1String("enc"))
      return request.Decrypt;
    if (suffix == QLatin1String("zip") && request.UnpackZip) {
      TGzFileInfo info;
      return GetZipFileInfo(f.filePath(), info) == 0 && info.Encrypted;
    }
    return false;
  };
  if (request.Kind == krSelected) {
    for (const QString &name : request.Selection) {
      const QFileInfo f(JoinPath(request.Source, name));
      if (encryptedCopy(f)) {
        first = f.filePath();
        return true;
      }
    }
    return false;
  }
  QDirIterator it(request.Source, QDir::Files | QDir::Hidden | QDir::System,
                  request.SubDirs || request.Kind == krPointInTime ? QDirIterator::Subdirectories
                                                                   : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    it.next();
    if (encryptedCopy(it.fileInfo())) {
      first = it.filePath();
      return true;
    }
  }
  return false;
}

void TMainForm::RestoreSelectedFiles() {
  if (!CheckDestination(false) || !CheckDirSource())
    return;
  TKlRestoreRequest request = MakeRequest();
  if (request.Selection.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("No files selected!"));
    return;
  }
  QString first;
  if (!AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  const int kind = request.Kind == krZip ? krSelected : request.Kind;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  StartRestore(runner, kind);
}

void TMainForm::RestoreDirectory() {
  if (!CheckDirSource() || !CheckDestination(true))
    return;
  TKlRestoreRequest request = MakeRequest();
  QString first;
  if (!AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  StartRestore(runner, krDirectory);
}

void TMainForm::RestoreFromSchedule(bool previewOnly) {
  const QString source = edFolder->currentText().trimmed();
  if (IsArchivePath(source)) {
    Interaction().ShowErrorMessage(
        windowTitle(), _("Zip archives are not supported to restore files from schedule!"));
    return;
  }
  if (source.isEmpty() || !QFileInfo(source).isDir()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("Directory \"%s\" not found!"), {source}));
    return;
  }
  TKlRestoreRequest request = MakeRequest();
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  btRestore->setEnabled(false);
  const std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning directories"), status, code, stopped);
  btRestore->setEnabled(true);
  if (stopped)
    return; // the status window's Cancel ends scan and preview quietly
  if (items.empty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("No matching files for Restore found!"));
    return;
  }
  if (previewOnly) {
    int count = 0;
    qint64 total = 0;
    const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
    ExecuteFilePreview(_("Files selected for restore"), source,
                       CountToTextStr(_("No files"), _("1 file totaling %s"),
                                      _("%u files totaling %s"), count, SizeToText(total), true),
                       0, lines);
    return;
  }
  if (!CheckDestination(true))
    return;
  const QString found =
      CountToText(_("No files"), _("1 file"), _("%u files"), int(items.size()), true);
  if (!Interaction().ConfirmDialog(_("Restore files") + QStringLiteral("\r\n") +
                                       SafeFormat(_("%s found - start restore?"), {found}),
                                   true))
    return;
  QString first;
  if (NeedsPassword(items, request.Decrypt, &first)) {
    if (!AskRunPassword(true, JoinPath(source, first), request))
      return;
    runner->SetPassword(request.Password, request.KeepEncrypted);
    request.Password.fill('\0');
  }
  StartRestore(runner, krPointInTime);
}

void TMainForm::RestoreFromZip() {
  if (FZipItems->TotalCount() == 0 || FLoadedArchive.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   _("Please select a backup folder or zip archive!"));
    return;
  }
  if (FZipItems->TickedCount() == 0) {
    Interaction().ShowErrorMessage(windowTitle(), _("No files selected!"));
    return;
  }
  if (!CheckDestination(false))
    return;
  TKlRestoreRequest request = MakeRequest();
  std::vector<TRestoreItem> ticked;
  for (size_t i = 0; i < FZipItems->Items().size(); ++i)
    if (FZipItems->Ticked(i))
      ticked.push_back(FZipItems->Items()[i]);
  QString first;
  if (NeedsPassword(ticked, false, &first) && request.Password.isEmpty()) {
    if (!AskRunPassword(true, first, request))
      return;
    FCryptPwd = request.Password;
  }
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  StartRestore(runner, request.Kind);
}

void TMainForm::PreviewDirClick() {
  if (!CheckDirSource())
    return;
  TKlRestoreRequest request = MakeRequest();
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  const std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning directories"), status, code, stopped);
  if (code != TExitCode::Ok && code != TExitCode::Aborted) {
    Interaction().ShowErrorMessage(windowTitle(), status);
    return;
  }
  int count = 0;
  qint64 total = 0;
  const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
  QString hint = CountToTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                                count, SizeToText(total), true);
  if (request.BakMode == bkInclude)
    hint += QStringLiteral(" (") + QChar(0x2264) + u' ' +
            QLocale().toString(request.BakDate, QLocale::ShortFormat) + u')';
  ExecuteFilePreview(_("Files selected for restore"), request.Source, hint,
                     cbEmptyDirs->isChecked() ? 0 : poNotEmpty, lines);
}

std::vector<TRestoreItem> TMainForm::ListInWorker(const std::shared_ptr<TKlRestoreRunner> &runner,
                                                  const QString &title, QString &status,
                                                  TExitCode &code, bool &stopped) {
  // The window takes no input meanwhile; the status window is a window of
  // its own, so that its Cancel stays usable.
  if (!FStatus)
    FStatus = std::make_unique<TStatusWindow>();
  FStatus->ShowStatus(mapToGlobal(QPoint(width() / 3, height() / 3)), title,
                      _("Searching for files"), true, 10);
  QPointer<TStatusWindow> window(FStatus.get());
  runner->OnScanFolder = [window](const QString &folder, int found) {
    QMetaObject::invokeMethod(qApp, [window, folder, found] {
      if (!window || !window->isVisible())
        return;
      window->SetStatus(SafeFormat(_("Scan for files in \"%s\""), {folder}));
      window->SetInfo(_("Found: ") + SafeFormat(_("%u files"), {found}));
    });
  };
  FListing = true;
  for (QWidget *w :
       {static_cast<QWidget *>(pcMain), findChild<QWidget *>(QStringLiteral("pnControl"))})
    w->setEnabled(false);
  std::vector<TRestoreItem> items;
  QEventLoop loop;
  QTimer watch;
  watch.setInterval(50);
  connect(&watch, &QTimer::timeout, this, [&] {
    if (window && window->Stopped())
      runner->Cancel();
  });
  watch.start();
  std::thread worker([&] {
    items = runner->Preview(&status, &code);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  watch.stop();
  stopped = window && window->Stopped();
  if (window)
    window->hide();
  for (QWidget *w :
       {static_cast<QWidget *>(pcMain), findChild<QWidget *>(QStringLiteral("pnControl"))})
    w->setEnabled(true);
  FListing = false;
  return items;
}

void TMainForm::SetRestoring(bool running) {
  btPause->setChecked(false);
  btPause->setEnabled(running);
  btOpen->setEnabled(!running && QFileInfo(FTempDir).isDir());
  btRestore->setText(running ? _("&Stop") : _("&Restore"));
  for (const char *name : {"bbZipMode", "bbDirMode"})
    if (auto *b = findChild<QPushButton *>(QLatin1String(name)))
      b->setEnabled(!running);
}

void TMainForm::ShowFileName(const QString &name) {
  FFileName = name;
  // Shortened in the middle to the room it has.
  laFile->setText(
      laFile->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(laFile->width(), 40)));
  laFile->setToolTip(name);
}

void TMainForm::StartRestore(std::shared_ptr<TKlRestoreRunner> runner, int kind) {
  JoinWorker();
  FRunner = runner;
  AddComboTextToHistory(cbTarget);
  AddComboTextToHistory(ZipPage() ? edZipArchive : edFolder);
  SetRestoring(true);
  laCount->clear();
  ProgressBar->setValue(0);
  const QDateTime start = QDateTime::currentDateTime();
  QPointer<TMainForm> self(this);
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get()](const QString &name,
                                                                      QByteArray &password) {
    return AskPasswordAgain(title, *r, name, true, password);
  };
  runner->OnProgress = [self](const QString &file, int percent) {
    QMetaObject::invokeMethod(qApp, [self, file, percent] {
      if (!self)
        return;
      self->ShowFileName(file);
      self->ProgressBar->setValue(percent);
    });
  };
  runner->OnCount = [self](int restored, int total) {
    QMetaObject::invokeMethod(qApp, [self, restored, total] {
      if (self)
        self->laCount->setText(RestoreCountText(restored, total));
    });
  };
  FWorker = std::thread([runner, self, kind, start] {
    const TKlRestoreResult result = runner->Execute();
    QMetaObject::invokeMethod(qApp, [self, result, kind, start] {
      if (self)
        self->RestoreFinished(result, kind, start);
    });
  });
}

void TMainForm::RestoreFinished(const TKlRestoreResult &result, int kind, const QDateTime &start) {
  JoinWorker();
  if (ZipPage())
    FCryptPwd = FRunner->Password(); // kept while the list stays
  FRunner.reset();
  QString error;
  if (!WriteKlRestoreLog(FLogName, GetTitleWithVersionNumber(4), start, result.LogLines, error))
    Interaction().ShowErrorMessage(windowTitle(), error);
  SetRestoring(false);
  ShowFileName(QString());
  // A run that did all its work shows it done until the next one.
  ProgressBar->setValue(result.ExitCode == TExitCode::Ok ? 100 : 0);
  if (result.Tried > 0)
    laCount->setText(EndText(kind, result));
  const QPoint pos =
      (ZipPage() ? static_cast<QWidget *>(lvFiles) : paUnpack)->mapToGlobal(QPoint());
  if (result.Tried == 0 && result.ExitCode != TExitCode::Ok &&
      result.ExitCode != TExitCode::Aborted) {
    // Nothing was restored and nothing tried: why.
    Interaction().ShowErrorMessage(windowTitle(), result.Status);
  } else if (!result.ErrorLines.isEmpty()) {
    ShowDetailInfo(pos, windowTitle(), EndText(kind, result), 0, result.ErrorLines);
  } else {
    // A clean run says how many files it restored and offers the log.
    const int answer =
        ShowSelectDialog(pos, windowTitle(), EndText(kind, result), mtInformation, false, {},
                         _("View Restore log"), 0, FShowLog ? 0x100 : 0, DlgText("OK"));
    FShowLog = answer >= 0 && (answer & 0x100) != 0;
  }
  if (FShowLog)
    LogClick();
}

// ---- Open, file types, log --------------------------------------------------------------------

void TMainForm::OpenClick() {
  const QModelIndex current = fShellListView->currentIndex();
  if (!current.isValid() || Busy())
    return;
  const TRestoreItem item = FShellFiles->Item(current.row());
  TKlRestoreRequest request = MakeRequest();
  request.Kind = request.Kind == krZip ? krZip : krSelected;
  request.Selection = {item.Source};
  const QString path = JoinPath(request.Source, item.Source);
  // A zip archive opened as a file: its one entry, or how many it holds.
  if (request.Kind == krSelected &&
      QFileInfo(path).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
    TGzFileInfo info;
    const int kind = GetZipFileInfo(path, info);
    if (kind == 1 && info.Count != 1) {
      Interaction().MessageDialog(
          path + QStringLiteral(": ") +
              CountToText(_("No files"), _("1 file"), _("%u files"), int(info.Count), true),
          mtInformation);
      return;
    }
    if (kind == 1) {
      request.Kind = krZip;
      request.Source = path;
      request.Selection.clear();
    }
  }
  QString first;
  if (!AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  OpenRequest(std::move(request));
}

void TMainForm::ZipOpenClick() {
  const QModelIndex current = lvFiles->currentIndex();
  if (!current.isValid() || Busy())
    return;
  const TRestoreItem item = FZipItems->Item(current.row());
  TKlRestoreRequest request = MakeRequest();
  request.Selection = {item.Dest};
  if (item.Encrypted && !AskRunPassword(true, item.Dest, request))
    return;
  if (item.Encrypted)
    FCryptPwd = request.Password;
  OpenRequest(std::move(request));
}

void TMainForm::OpenRequest(TKlRestoreRequest request) {
  request.Dest = FTempDir;
  request.Overwrite = owAll;
  request.OverwriteReadOnly = true;
  request.ResetArchive = false;
  FRunner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  SetRestoring(true);
  auto runner = FRunner;
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get()](const QString &name,
                                                                      QByteArray &password) {
    return AskPasswordAgain(title, *r, name, false, password);
  };
  QPointer<TMainForm> self(this);
  FWorker = std::thread([runner, self] {
    const TKlRestoreResult result = runner->Execute();
    QMetaObject::invokeMethod(qApp, [self, result] {
      if (self)
        self->OpenFinished(result);
    });
  });
}

void TMainForm::OpenFinished(const TKlRestoreResult &result) {
  JoinWorker();
  FRunner.reset();
  SetRestoring(false);
  if (result.ExitCode == TExitCode::Aborted)
    return;
  if (result.RestoredFiles.isEmpty()) {
    Interaction().ShowErrorMessage(
        windowTitle(), result.ErrorLines.isEmpty() ? result.Status : result.ErrorLines.join(u'\n'));
    return;
  }
  const QString file = JoinPath(FTempDir, result.RestoredFiles.first());
  QString reason;
  if (!SafeToOpen(file, reason)) {
    Interaction().ShowErrorMessage(windowTitle(), reason);
    return;
  }
  if (!(OpenFile ? OpenFile(file) : QDesktopServices::openUrl(QUrl::fromLocalFile(file))))
    Interaction().ShowErrorMessage(windowTitle(), _("File name association not found or invalid!"));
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
    Interaction().ShowErrorMessage(windowTitle(), error);
}

void TMainForm::LogClick() {
  if (!QFileInfo::exists(FLogName)) {
    Interaction().MessageDialogAt(btLog->mapToGlobal(QPoint()),
                                  _("Log file not found: ") + FLogName, mtError);
    return;
  }
  // The text viewer, with the runs as sections and the error lines to jump to.
  TShowTextRequest request = LogViewRequest(windowTitle(), FLogName, QStringLiteral("KlRestore"));
  request.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage};
  Interaction().ShowTextFile(request);
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // A listing ends first (its status window's Cancel ends it at once).
  if (FListing) {
    event->ignore();
    return;
  }
  if (FRunner)
    FRunner->Cancel();
  JoinWorker();
  FRunner.reset();
  QString error;
  if (!SaveKlRestoreSettings(FIniName, CurrentSettings(), QStringLiteral("KlRestore"),
                             QStringLiteral("6.4"), error))
    Interaction().ShowErrorMessage(windowTitle(), error);
  ClearKlTempDir(FTempDir);
  FCryptPwd.fill('\0');
  event->accept();
}

} // namespace kelbrin
