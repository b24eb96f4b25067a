/*
 * Builds the directory page once, in the constructor, and turns what the user does on it into
 * signals. Each Build method makes one area, stores the controls others need in the public members
 * and connects them. The areas depend on each other: the bottom row listens to the folder box and
 * hides options of the whole directory page, so it has to be built after both. Beyond a few small
 * defaults the page decides nothing: it neither lists files nor switches the stacked pages nor
 * checks a first mode, so its owner has to do that through the members.
 */
#include "programs/restore/ui/RestoreDirPage.h"

#include "controls/EscapedNames.h"
#include "controls/FolderTreeModel.h"
#include "controls/FormUtils.h"
#include "foundation/Translation.h"
#include "programs/restore/core/KlRestoreCore.h"
#include "programs/restore/core/RestoreItemModel.h"
#include "programs/restore/ui/RestoreWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelbrin {

TRestoreDirPage::TRestoreDirPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tsDirectories"));
  auto *pageLayout = new QHBoxLayout(this);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  auto *split = new QSplitter(this);
  split->setObjectName(QStringLiteral("HSplitter"));
  // Neither side can be dragged down to nothing, so the tree and the options stay reachable.
  split->setChildrenCollapsible(false);
  pageLayout->addWidget(split);
  QWidget *pnLeft = BuildFolderTree(split);
  auto *right = new QWidget(split);
  auto *rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  // Keep the order of these three calls: BuildBottomRow connects to edFolder from BuildSourceTop,
  // and its handler uses cbSubDirs and gbBak, which BuildSourcePages creates.
  rl->addWidget(BuildSourceTop(right));
  rl->addWidget(BuildSourcePages(right), 1);
  rl->addWidget(BuildBottomRow(right));
  // Both widgets are already children of the splitter; adding them again moves each to the end,
  // which settles the order as tree, then options. The stretch factors below address them by that
  // position, 0 and 1.
  split->addWidget(pnLeft);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 5);
}

// Judges the text as it stands in the box, so a half-typed path is judged too, and the answer can
// change with each keystroke.
bool TRestoreDirPage::FolderInArchive() const {
  return IsArchivePath(edFolder->currentText());
}

QWidget *TRestoreDirPage::BuildFolderTree(QSplitter *split) {
  // The folder tree; zip archives among its folders where the way chosen
  // restores from a folder inside one.
  auto *pnLeft = new QWidget(split);
  pnLeft->setObjectName(QStringLiteral("pnLeft"));
  auto *left = new QVBoxLayout(pnLeft);
  left->setContentsMargins(0, 0, 0, 0);
  auto *treeLabel = new QLabel(_("Directories:"), pnLeft);
  fShellTreeView = new QTreeView(pnLeft);
  ShowNamesEscaped(fShellTreeView);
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
  // The selection model comes with setModel, so this must follow it; giving the tree another model
  // later would leave the connection on the old selection model. currentChanged also comes when
  // code moves the current folder, not only on a click. The signal carries no folder, so the
  // receiver asks the tree for it.
  connect(fShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Q_EMIT treeFolderChosen(); });
  return pnLeft;
}

QWidget *TRestoreDirPage::BuildSourceTop(QWidget *right) {
  auto *pnTop = new QWidget(right);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  auto *top = new QGridLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  // The box has to be editable: lineEdit() of a combo box that is not editable is null, and the
  // connection to it below would have no sender.
  edFolder = PathBox("edFolder", pnTop);
  auto *fromLabel = new QLabel(_("Restore from"), pnTop);
  fromLabel->setBuddy(edFolder);
  auto *bbZipMode = RestoreButton(_("Zip mode"), "bbZipMode", _("Switch to zip mode"), pnTop);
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
  // The three buttons share pnTop as parent, which is what makes them exclude one another; no
  // button group is needed.
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched})
    modes->addWidget(rb);
  modes->addStretch();
  top->addLayout(modes, 1, 1, 1, 2);
  top->setColumnStretch(1, 1);
  connect(bbZipMode, &QPushButton::clicked, this, &TRestoreDirPage::zipModeClicked);
  // clicked comes from the user only. Code that checks one of these buttons with setChecked gets
  // no modeClicked and has to bring the rest of the window in line itself.
  for (QRadioButton *rb : {rbFiles, rbDirs, rbSched})
    connect(rb, &QRadioButton::clicked, this, [this] { Q_EMIT modeClicked(); });
  // Leaving the box (a dialog taking the focus too) goes to its folder when
  // its text changed; a folder of its history goes there at once.
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { Q_EMIT folderBoxLeft(edFolder->currentText()); });
  // activated reports a choice by the user, even of the entry already current; filling the history
  // or setting the index from code sends nothing.
  connect(edFolder, &QComboBox::activated, this,
          [this](int index) { Q_EMIT folderBoxActivated(edFolder->itemText(index)); });
  return pnTop;
}

QStackedWidget *TRestoreDirPage::BuildSourcePages(QWidget *right) {
  pcSource = new QStackedWidget(right);
  pcSource->setObjectName(QStringLiteral("pcSource"));
  tsFiles = new QWidget(pcSource);
  tsFiles->setObjectName(QStringLiteral("tsFiles"));
  auto *filesLayout = new QVBoxLayout(tsFiles);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  fShellListView = new QTreeView(tsFiles);
  ShowNamesEscaped(fShellListView);
  fShellListView->setObjectName(QStringLiteral("fShellListView"));
  fShellListView->setRootIsDecorated(false);
  fShellListView->setUniformRowHeights(true);
  fShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fShellListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FShellFiles = new TRestoreItemModel(this);
  // The model has to be set before the header is configured below, because the header has no
  // sections to size until a model supplies columns.
  fShellListView->setModel(FShellFiles);
  // Turning sorting on sorts at once by the header's current column, and setting the indicator
  // then sorts by name ascending. The model is still empty here, so this only fixes the column and
  // direction the header starts with.
  fShellListView->setSortingEnabled(true);
  fShellListView->header()->setSortIndicator(0, Qt::AscendingOrder);
  fShellListView->header()->setStretchLastSection(false);
  // The name column takes the width that is left, while size and date stay as wide as their
  // contents; this is why the last section must not stretch.
  fShellListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  fShellListView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  fShellListView->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  filesLayout->addWidget(fShellListView);
  // btOpen does not exist yet when this is connected; the handler reads the member at the time of
  // the double click. Asking its enabled state keeps one rule for both ways to open a file.
  connect(fShellListView, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && btOpen->isEnabled())
      Q_EMIT openClicked();
  });
  tsDir = new QWidget(pcSource);
  tsDir->setObjectName(QStringLiteral("tsDir"));
  BuildDirOptions(tsDir);
  tsSched = new QWidget(pcSource);
  tsSched->setObjectName(QStringLiteral("tsSched"));
  BuildSchedOptions(tsSched);
  // The stack's indexes follow the order of the radio buttons: 0 files, 1 directory, 2 schedule.
  pcSource->addWidget(tsFiles);
  pcSource->addWidget(tsDir);
  pcSource->addWidget(tsSched);
  return pcSource;
}

QWidget *TRestoreDirPage::BuildBottomRow(QWidget *right) {
  auto *pnBottom = new QWidget(right);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  auto *bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  btNoFiles = Compact(RestoreButton(_("None"), "btNoFiles", _("Deselect all"), pnBottom));
  btAllFiles = Compact(RestoreButton(_("All"), "btAllFiles", _("Select all"), pnBottom));
  // Both buttons work on the list's selected rows. The model's tick boxes are off by default and
  // this page does not turn them on.
  connect(btNoFiles, &QPushButton::clicked, this, [this] { fShellListView->clearSelection(); });
  connect(btAllFiles, &QPushButton::clicked, this, [this] { fShellListView->selectAll(); });
  // One panel around all the unpack and decrypt options, so that hiding or disabling it reaches
  // them together.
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
  btOpen = Compact(RestoreButton(_("Open"), "btOpen", _("Open selected file"), pnBottom));
  auto *btOptions =
      RestoreButton(_("File types..."), "btOptions", _("Set file associations"), pnBottom);
  bottom->addWidget(btNoFiles);
  bottom->addWidget(btAllFiles);
  bottom->addSpacing(8);
  bottom->addWidget(paUnpack);
  bottom->addStretch();
  bottom->addWidget(btOpen);
  bottom->addWidget(btOptions);
  connect(btOpen, &QPushButton::clicked, this, &TRestoreDirPage::openClicked);
  connect(btOptions, &QPushButton::clicked, this, &TRestoreDirPage::fileTypesClicked);
  // Connected here and not beside the folder box, because the two controls it hides are made after
  // the box. editTextChanged comes for typed text and for text set by code, so the options follow
  // the path either way. Hiding leaves the tick of cbSubDirs as it was: code reading it for a path
  // inside an archive has to ask FolderInArchive too.
  connect(edFolder, &QComboBox::editTextChanged, this, [this] {
    // Inside an archive there are no subfolders to leave out and no kept
    // copies.
    const bool inArchive = FolderInArchive();
    cbSubDirs->setVisible(!inArchive);
    gbBak->setVisible(!inArchive);
  });
  // "zip files": zip archives are files to unpack (in the list) or folders
  // to restore from (in the tree).
  connect(ZipUnpackCB, &QCheckBox::clicked, this, &TRestoreDirPage::unpackZipClicked);
  return pnBottom;
}

void TRestoreDirPage::BuildDirOptions(QWidget *page) {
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
  // The user cannot type here; the text shown has to be set by whoever answers filterClicked.
  edDFileFilter->setReadOnly(true);
  auto *filterLabel = new QLabel(_("File filter"), body);
  filterLabel->setBuddy(edDFileFilter);
  lbDRegular = new QLabel(_("As regular expression"), body);
  lbDRegular->setObjectName(QStringLiteral("lbDRegular"));
  auto *bbDFilter = RestoreButton(_("Settings"), "bbDFilter", _("Edit filename filter"), body);
  auto *bbPreviewDir = RestoreButton(_("Preview"), "bbPreviewDir", _("Show selected files"), body);
  filter->addWidget(filterLabel);
  filter->addWidget(edDFileFilter, 1);
  filter->addWidget(lbDRegular);
  filter->addWidget(bbDFilter);
  filter->addWidget(bbPreviewDir);
  l->addLayout(filter);
  // The schedule page's filter button sends this same signal, so the receiver must find out from
  // the chosen way which filter is meant. The two previews have signals of their own.
  connect(bbDFilter, &QPushButton::clicked, this, &TRestoreDirPage::filterClicked);
  connect(bbPreviewDir, &QPushButton::clicked, this, &TRestoreDirPage::previewDirClicked);
  l->addWidget(BuildBakGroup(body));
  l->addStretch();
}

QGroupBox *TRestoreDirPage::BuildBakGroup(QWidget *body) {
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
  // The ids are the mode constants themselves, so idClicked delivers the mode without any mapping.
  // None of them may be -1, as Qt takes that as a request to pick an id itself. No button is
  // checked here, so the first mode has to be set from outside.
  auto *bakGroup = new QButtonGroup(gbBak);
  bakGroup->addButton(rbBakIgnore, bkIgnore);
  bakGroup->addButton(rbBakExclude, bkExclude);
  bakGroup->addButton(rbBakUse, bkInclude);
  edtBakSuffix = new QLineEdit(gbBak);
  edtBakSuffix->setObjectName(QStringLiteral("edtBakSuffix"));
  edtBakSuffix->setMinimumWidth(90);
  auto *suffixLabel = new QLabel(_("Filename suffix"), gbBak);
  suffixLabel->setBuddy(edtBakSuffix);
  bbResetSuffix =
      Compact(RestoreButton(_("Default"), "bbResetSuffix", _("Use default suffix"), gbBak));
  dtpBakDate = DatePicker("dtpBakDate", gbBak);
  bbBakToday = RestoreButton(_("Set to today"), "bbBakToday", QString(), gbBak);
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
  connect(bakGroup, &QButtonGroup::idClicked, this, &TRestoreDirPage::bakModeClicked);
  // Replaces whatever suffix was entered. setText raises textChanged but not textEdited, which
  // matters to anyone listening for changes of the suffix.
  connect(bbResetSuffix, &QPushButton::clicked, this,
          [this] { edtBakSuffix->setText(QStringLiteral("bak-#")); });
  // The date is read at the click, not when the page is built: a window opened at 23:50 and
  // clicked at 00:10 gets the new day.
  connect(bbBakToday, &QPushButton::clicked, this,
          [this] { dtpBakDate->setDate(QDate::currentDate()); });
  return gbBak;
}

void TRestoreDirPage::BuildSchedOptions(QWidget *page) {
  auto *outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *body = ScrollingBody(page, outer);
  auto *l = new QVBoxLayout(body);
  l->setContentsMargins(4, 4, 4, 4);
  l->addWidget(
      BoldLabel(_("Restore the latest version of each file relative to a given date"), body));
  auto *grid = new QGridLayout;
  dtpRest = DatePicker("dtpRest", body);
  auto *bbToday = RestoreButton(_("Set to today"), "bbToday", QString(), body);
  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  auto *dayLabel = new QLabel(_("Date:"), body);
  dayLabel->setBuddy(dtpRest);
  auto *dayRow = new QHBoxLayout;
  dayRow->addWidget(dtpRest);
  dayRow->addWidget(bbToday);
  dayRow->addStretch();
  grid->addWidget(dayLabel, 0, 0);
  // The date row spans columns 1 and 2; the mask rows below use column 2 for their examples.
  grid->addLayout(dayRow, 0, 1, 1, 2);
  edDirFilter = new QLineEdit(body);
  edDirFilter->setObjectName(QStringLiteral("edDirFilter"));
  // The backslash only separates the two question marks: written plainly, they would form a
  // trigraph with the bracket, which some compilers turn into another character. The text is the
  // same as in the label below, so both find one translation; change them together.
  edDirFilter->setToolTip(_("(e.g. BD* or ?\?)"));
  auto *dirLabel = new QLabel(_("Scan only matching subdirectories:"), body);
  dirLabel->setBuddy(edDirFilter);
  grid->addWidget(dirLabel, 1, 0);
  grid->addWidget(edDirFilter, 1, 1);
  grid->addWidget(new QLabel(_("(e.g. BD* or ?\?)"), body), 1, 2);
  // Neither this text nor the folder mask above is checked on the page; the reader gets them as
  // typed, empty ones included.
  edDriveId = new QLineEdit(body);
  edDriveId->setObjectName(QStringLiteral("edDriveId"));
  edDriveId->setToolTip(_("(e.g. DrvE)"));
  auto *driveLabel = new QLabel(_("Only for this volume folder:"), body);
  driveLabel->setBuddy(edDriveId);
  grid->addWidget(driveLabel, 2, 0);
  grid->addWidget(edDriveId, 2, 1);
  grid->addWidget(new QLabel(_("(e.g. DrvE)"), body), 2, 2);
  // Only the input column grows, so the captions and examples keep their natural width.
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
  auto *bbSFilter = RestoreButton(_("Settings"), "bbSFilter", _("Edit filename filter"), body);
  auto *bbPreviewSched =
      RestoreButton(_("Preview"), "bbPreviewSched", _("Show selected files"), body);
  filter->addWidget(filterLabel);
  filter->addWidget(edSFileFilter, 1);
  filter->addWidget(lbSRegular);
  filter->addWidget(bbSFilter);
  filter->addWidget(bbPreviewSched);
  l->addLayout(filter);
  l->addStretch();
  // Shared with the whole directory page, unlike the preview signal on the next line, which
  // belongs to the schedule alone.
  connect(bbSFilter, &QPushButton::clicked, this, &TRestoreDirPage::filterClicked);
  connect(bbPreviewSched, &QPushButton::clicked, this, &TRestoreDirPage::previewScheduleClicked);
}

} // namespace kelbrin
