/*
 * Shows the entries of a transfer list as a folder tree and a table, lets the user tick what is to
 * be deleted or restored, and opens or compares single files. Both models are thin views on one
 * TConfirmTree that the window owns, and they pass ticks to it and signal the window to refresh
 * the other view and the totals. Execute runs the cycle: Prepare builds the tree and texts, the
 * modal loop runs, and Finish detaches the models before the tree goes. Packed or encrypted files
 * are first unpacked to temporary copies, which Finish deletes.
 */
#include "controls/ConfirmFilesDlg.h"

#include "controls/EscapedNames.h"
#include "controls/FtpSession.h"
#include "controls/ImageLoader.h"
#include "controls/PwdDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "copyengine/AesLib.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipRead.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// States other than csAll and csSome count as unticked.
Qt::CheckState CheckOf(int state) {
  return state == csAll ? Qt::Checked : state == csSome ? Qt::PartiallyChecked : Qt::Unchecked;
}

// A time of exactly 00:00 is left out, so a file stamped at midnight shows only its date. A value
// that gives no valid date shows as question marks.
QString DateText(double days) {
  const QDateTime t = DateTimeFromDays(days);
  if (!t.isValid())
    return QStringLiteral("???");
  return t.time() == QTime(0, 0) ? DateToStr(t.date()) : DateTimeToStr(t);
}

bool IsCleanMode(TConfMode mode) {
  return mode == cmCleanupFiles || mode == cmCleanUpDirs;
}

} // namespace

// ---- Tree model ----------------------------------------------------------------------

TConfirmTreeModel::TConfirmTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

// The model does not own the tree, and its indexes carry bare node numbers, so every change of
// tree must go through this reset. FRowInParent records each node's place among its siblings,
// which spares IndexOf a search: a node with Children {4, 9} gives row 0 for node 4 and row 1 for
// node 9. A null tree empties the model.
void TConfirmTreeModel::SetTree(TConfirmTree *tree) {
  beginResetModel();
  FTree = tree;
  FRowInParent.clear();
  if (FTree) {
    FRowInParent.assign(size_t(FTree->NodeCount()), 0);
    for (int n = 0; n < FTree->NodeCount(); ++n) {
      const std::vector<int> &children = FTree->Node(n).Children;
      for (size_t r = 0; r < children.size(); ++r)
        FRowInParent[size_t(children[r])] = int(r);
    }
  }
  endResetModel();
}

int TConfirmTreeModel::NodeOf(const QModelIndex &index) const {
  return index.isValid() ? int(index.internalId()) : -1;
}

// A number outside the tree gives an invalid index. parent() relies on this: a node whose Parent
// is -1 becomes a top-level item.
QModelIndex TConfirmTreeModel::IndexOf(int node) const {
  if (!FTree || node < 0 || node >= FTree->NodeCount())
    return {};
  return createIndex(FRowInParent[size_t(node)], 0, quintptr(node));
}

void TConfirmTreeModel::StatesChanged() {
  if (!FTree || FTree->NodeCount() == 0)
    return;
  // Any node may have changed (ticking reaches up and down the tree), while
  // the tree's shape stays: the views repaint what they show.
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

// The view's invisible root has one child, node 0, and all other nodes hang below it. The node
// number goes into the index's internal id, where NodeOf finds it again.
QModelIndex TConfirmTreeModel::index(int row, int column, const QModelIndex &parent) const {
  if (!FTree || column != 0 || row < 0)
    return {};
  if (!parent.isValid())
    return row == 0 && FTree->NodeCount() > 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
  const std::vector<int> &children = FTree->Node(NodeOf(parent)).Children;
  if (row >= int(children.size()))
    return {};
  return createIndex(row, 0, quintptr(children[size_t(row)]));
}

QModelIndex TConfirmTreeModel::parent(const QModelIndex &child) const {
  const int node = NodeOf(child);
  if (node < 0)
    return {};
  return IndexOf(FTree->Node(node).Parent);
}

int TConfirmTreeModel::rowCount(const QModelIndex &parent) const {
  if (!FTree)
    return 0;
  if (!parent.isValid())
    return FTree->NodeCount() > 0 ? 1 : 0;
  return int(FTree->Node(NodeOf(parent)).Children.size());
}

int TConfirmTreeModel::columnCount(const QModelIndex &) const {
  return 1;
}

QVariant TConfirmTreeModel::data(const QModelIndex &index, int role) const {
  const int node = NodeOf(index);
  if (node < 0)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return FTree->NodeText(node);
  case Qt::CheckStateRole:
    return CheckOf(FTree->Node(node).State);
  case Qt::DecorationRole:
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  default:
    return {};
  }
}

Qt::ItemFlags TConfirmTreeModel::flags(const QModelIndex &index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// The value passed in is ignored, since ToggleNode works out the new state itself. When it
// refuses, tickRefused lets the window explain why, and the view keeps the old tick. On success
// the tree is repainted before ticked makes the window reload the list.
bool TConfirmTreeModel::setData(const QModelIndex &index, const QVariant &, int role) {
  const int node = NodeOf(index);
  if (role != Qt::CheckStateRole || node < 0)
    return false;
  if (!FTree->ToggleNode(node)) {
    Q_EMIT tickRefused();
    return false;
  }
  StatesChanged();
  Q_EMIT ticked(node);
  return true;
}

// ---- Row model -----------------------------------------------------------------------

TConfirmRowModel::TConfirmRowModel(QObject *parent) : QAbstractTableModel(parent) {}

// FListOrder keeps the rows as they were handed over, so that each sort can start from them. It
// must be copied before rows is moved into FRows.
void TConfirmRowModel::SetRows(TConfirmTree *tree, int node, TIndexArray rows) {
  beginResetModel();
  FTree = tree;
  FNode = node;
  FListOrder = rows;
  FRows = std::move(rows);
  endResetModel();
}

// Translates a table row into an index in the transfer list. Rows out of range give -1, including
// the row -1 of an invalid index, and the callers test for that.
int TConfirmRowModel::EntryAt(int row) const {
  return row >= 0 && row < int(FRows.size()) ? FRows[size_t(row)] : -1;
}

int TConfirmRowModel::RowOfEntry(int entry) const {
  const auto it = std::find(FRows.begin(), FRows.end(), entry);
  return it == FRows.end() ? -1 : int(it - FRows.begin());
}

// Each sort starts again from the original order, so the result depends on the column and
// direction and not on earlier sorts.
void TConfirmRowModel::Sort(int column, bool reverse) {
  Q_EMIT layoutAboutToBeChanged();
  FRows = FListOrder;
  if (FTree)
    FTree->SortRows(FRows, column, reverse);
  Q_EMIT layoutChanged();
}

// Announces the whole table as changed while the rows themselves stay. With 5 rows the range runs
// from row 0 to row 4 over columns 0 to 2; an empty table has no such range and is skipped.
void TConfirmRowModel::RowsChanged() {
  if (!FRows.empty())
    Q_EMIT dataChanged(index(0, 0), index(int(FRows.size()) - 1, 2));
}

int TConfirmRowModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TConfirmRowModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 3;
}

// Error entries show only their text and a critical icon, with no date, size or check box. In
// directory mode the size column stays empty.
QVariant TConfirmRowModel::data(const QModelIndex &index, int role) const {
  const int entry = EntryAt(index.row());
  if (entry < 0 || !FTree)
    return {};
  const TFileTransferList &list = FTree->List();
  const TFileTransferInfo &info = list.GetFileTransferInfo(entry);
  const bool error = info.FType == ftError;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
    case 0:
      return list.Text(entry);
    case 1:
      return error ? QVariant() : QVariant(DateText(info.FTimeStamp));
    case 2:
      return error || FTree->DirMode() ? QVariant() : QVariant(SizeToText(FTree->ShownSize(entry)));
    }
    return {};
  }
  if (role == Qt::CheckStateRole && index.column() == 0 && !error)
    return info.IsSelected ? Qt::Checked : Qt::Unchecked;
  // The first match wins: a link to a folder shows as a link, and a file that is both encrypted
  // and compressed shows the key.
  if (role == Qt::DecorationRole && index.column() == 0) {
    QStyle *style = QApplication::style();
    if (error)
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    if (info.FType == ftLink)
      return style->standardIcon(QStyle::SP_FileLinkIcon);
    if (IsDirItem(info.FType, true))
      return style->standardIcon(QStyle::SP_DirIcon);
    if (info.Encrypted)
      return DialogIcon(QStringLiteral("key-query"));
    if (info.Compressed || info.ZipCompressed)
      return DialogIcon(QStringLiteral("doc-save-zip"));
    return style->standardIcon(QStyle::SP_FileIcon);
  }
  // Only the restore modes have a target worth showing, so the tip is left out for clean-up and
  // for entries other than plain files.
  if (role == Qt::ToolTipRole && !FTree->DirMode() && !IsCleanMode(FTree->Mode()) &&
      info.FType == ftFile)
    return _("Restore to: ") + info.FDest;
  if (role == Qt::TextAlignmentRole && index.column() == 2)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TConfirmRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section) {
  case 0:
    return _("Name");
  case 1:
    return _("Date");
  default:
    return FTree && FTree->DirMode() ? QString() : _("Size");
  }
}

// FTree is used here without a test, which relies on a rule the callers keep: a null tree is
// always set together with an empty row list, so a valid entry implies a tree.
Qt::ItemFlags TConfirmRowModel::flags(const QModelIndex &index) const {
  const int entry = EntryAt(index.row());
  if (entry < 0)
    return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0 && FTree->List().GetFileType(entry) != ftError)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

// Toggles the entry whatever value is passed in. The node goes along because ToggleRow works on an
// entry within its node. The toggled signal then lets the window refresh the tree, where the ticks
// of folders depend on their entries.
bool TConfirmRowModel::setData(const QModelIndex &index, const QVariant &, int role) {
  const int entry = EntryAt(index.row());
  if (role != Qt::CheckStateRole || entry < 0 || !FTree || !FTree->ToggleRow(FNode, entry))
    return false;
  Q_EMIT dataChanged(index, index.siblingAtColumn(2));
  Q_EMIT toggled(entry);
  return true;
}

// ---- Window --------------------------------------------------------------------------

TConfirmFiles::TConfirmFiles(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ConfirmFiles"));
  setWindowTitle(_("Delete files"));
  auto *layout = new QVBoxLayout(this);
  FDirLabel = new QLabel(_("Directory:"), this);
  FDirLabel->setObjectName(QStringLiteral("lblDir"));
  layout->addWidget(FDirLabel);
  auto *top = new QFrame(this);
  top->setObjectName(QStringLiteral("pnTop"));
  top->setFrameShape(QFrame::StyledPanel);
  top->setFrameShadow(QFrame::Sunken);
  auto *tl = new QVBoxLayout(top);
  FBase = new QLabel(top);
  FBase->setObjectName(QStringLiteral("lblBase"));
  FDest = new QLabel(top);
  FDest->setObjectName(QStringLiteral("lblDest"));
  for (QLabel *l : {FBase, FDest}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    tl->addWidget(l);
  }
  FBase->setStyleSheet(QStringLiteral("color: #2e9a3c;"));
  FDest->setStyleSheet(QStringLiteral("color: #3a7bd5;"));
  layout->addWidget(top);
  // The views must exist before the panels, because MakeTreePanel connects its buttons to
  // FTreeView.
  layout->addWidget(MakeViews(), 1);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(MakeTreePanel());
  bottom->addWidget(MakeAnswerPanel(), 1);
  layout->addLayout(bottom);
  MakeMenu();
}

QSplitter *TConfirmFiles::MakeViews() {
  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName(QStringLiteral("VSplitter"));
  FTreeView = new QTreeView(FSplitter);
  ShowNamesEscaped(FTreeView);
  FTreeView->setObjectName(QStringLiteral("tvFiles"));
  FTreeView->setHeaderHidden(true);
  FTreeView->setUniformRowHeights(true);
  FTreeModel = new TConfirmTreeModel(this);
  FTreeView->setModel(FTreeModel);
  FListView = new QTableView(FSplitter);
  ShowNamesEscaped(FListView);
  FListView->setObjectName(QStringLiteral("lvFiles"));
  FRowModel = new TConfirmRowModel(this);
  FListView->setModel(FRowModel);
  FListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FListView->setShowGrid(false);
  FListView->verticalHeader()->hide();
  FListView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  FListView->horizontalHeader()->setStretchLastSection(false);
  FListView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FListView->horizontalHeader()->setSectionsClickable(true);
  FListView->setContextMenuPolicy(Qt::CustomContextMenu);
  FListView->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
  FSplitter->setStretchFactor(0, 2);
  FSplitter->setStretchFactor(1, 3);

  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(FTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) { ShowNode(FTreeModel->NodeOf(current)); });
  // A tick in the tree can change many entries at once, so the list is reloaded for the ticked
  // node, which need not be the current one.
  connect(FTreeModel, &TConfirmTreeModel::ticked, this, [this](int node) {
    ShowNode(node);
    UpdateSelectionInfo();
  });
  connect(FTreeModel, &TConfirmTreeModel::tickRefused, this, [this] {
    MessageDialog(_("Since there are too many subdirectories\r\nonly selection of the lowest "
                    "branch is possible!"),
                  mdtInformation);
  });
  // One row's tick can change the state of the folders above it, so the tree is repainted too. The
  // list keeps its rows and sort order.
  connect(FRowModel, &TConfirmRowModel::toggled, this, [this] {
    FTreeModel->StatesChanged();
    UpdateSelectionInfo();
  });
  connect(FListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TConfirmFiles::SortByColumn);
  connect(FListView, &QWidget::customContextMenuRequested, this, &TConfirmFiles::ShowContextMenu);
  return FSplitter;
}

QWidget *TConfirmFiles::MakeTreePanel() {
  FLeft = new QWidget(this);
  FLeft->setObjectName(QStringLiteral("pnLeft"));
  auto *ll = new QVBoxLayout(FLeft);
  ll->setContentsMargins(0, 0, 0, 0);
  auto *treeButtons = new QHBoxLayout;
  auto *expand = MakeIconButton(FLeft, "bbExpand", QString(), "b-down", _("Show all directories"));
  auto *collapse =
      MakeIconButton(FLeft, "bbCollaps", QString(), "b-up", _("Show only root directories"));
  auto *none = MakeIconButton(FLeft, "btSelNone", _("Deselect all"), "cancel");
  auto *all = MakeIconButton(FLeft, "btSelAll", _("Select all"), "ok");
  for (QWidget *w : {static_cast<QWidget *>(expand), static_cast<QWidget *>(collapse),
                     static_cast<QWidget *>(none), static_cast<QWidget *>(all)})
    treeButtons->addWidget(w);
  treeButtons->addStretch();
  ll->addLayout(treeButtons);
  ll->addWidget(MakeSearchGroup());
  connect(expand, &QAbstractButton::clicked, FTreeView, &QTreeView::expandAll);
  // Collapsing everything would leave just node 0 in sight, so it is opened again to show the
  // directories directly below it.
  connect(collapse, &QAbstractButton::clicked, this, [this] {
    FTreeView->collapseAll();
    FTreeView->expand(FTreeModel->IndexOf(0));
  });
  connect(none, &QAbstractButton::clicked, this, [this] { SelectAllEntries(false); });
  connect(all, &QAbstractButton::clicked, this, [this] { SelectAllEntries(true); });
  return FLeft;
}

QWidget *TConfirmFiles::MakeSearchGroup() {
  auto *search = new QGroupBox(_("Search"), FLeft);
  search->setObjectName(QStringLiteral("gbSearch"));
  FSearchGroup = search;
  auto *sl = new QGridLayout(search);
  FFindDir = new QRadioButton(_("Directory"), search);
  FFindDir->setObjectName(QStringLiteral("rbDir"));
  FFindFile = new QRadioButton(_("File"), search);
  FFindFile->setObjectName(QStringLiteral("rbFile"));
  FFindFile->setChecked(true);
  FSearchText = new QLineEdit(search);
  FSearchText->setObjectName(QStringLiteral("edSearch"));
  auto *find = MakeIconButton(search, "btSearch", _("Find"), "doc-view",
                              _("Search for matching file or directory"));
  auto *next = MakeIconButton(search, "btSearchNext", _("Find next"), "goto-next-sect",
                              _("Search for next matching file or directory"));
  sl->addWidget(FFindDir, 0, 0);
  sl->addWidget(FFindFile, 0, 1);
  sl->addWidget(FSearchText, 1, 0, 1, 2);
  sl->addWidget(find, 2, 0);
  sl->addWidget(next, 2, 1);
  connect(find, &QAbstractButton::clicked, this, [this] { (void)Search(true); });
  connect(next, &QAbstractButton::clicked, this, [this] { (void)Search(false); });
  connect(FSearchText, &QLineEdit::returnPressed, this, [this] { (void)Search(true); });
  // FFindIndex means an entry index in a file search but a position in tree order in a directory
  // search, so it is of no use after a switch and starts again at 0.
  for (QRadioButton *rb : {FFindDir, FFindFile})
    connect(rb, &QRadioButton::clicked, this, [this] {
      FFindIndex = 0;
      FSearchText->setFocus();
    });
  return search;
}

QWidget *TConfirmFiles::MakeAnswerPanel() {
  auto *right = new QWidget(this);
  right->setObjectName(QStringLiteral("pnRight"));
  auto *rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  auto *counts = new QHBoxLayout;
  FCount = new QLabel(right);
  FCount->setObjectName(QStringLiteral("lbCount"));
  FSize = new QLabel(right);
  FSize->setObjectName(QStringLiteral("lbSize"));
  counts->addWidget(FCount);
  counts->addStretch();
  counts->addWidget(FSize);
  rl->addLayout(counts);
  FHint = new QLabel(right);
  FHint->setObjectName(QStringLiteral("lblHinweis"));
  FHint->setFrameShape(QFrame::StyledPanel);
  FHint->setFrameShadow(QFrame::Sunken);
  FHint->setWordWrap(true);
  rl->addWidget(FHint);
  FConfirm = new QLabel(right);
  FConfirm->setObjectName(QStringLiteral("lblConfirm"));
  FConfirm->setFrameShape(QFrame::StyledPanel);
  FConfirm->setFrameShadow(QFrame::Sunken);
  FConfirm->setWordWrap(true);
  QFont bold = FConfirm->font();
  bold.setBold(true);
  FConfirm->setFont(bold);
  FConfirm->setStyleSheet(QStringLiteral("color: #d03030;"));
  rl->addWidget(FConfirm);
  auto *buttonRow = new QHBoxLayout;
  TKvButton *settings = MakeIconButton(right, "btSettings", _("&Settings"), "doc-view",
                                       _("Settings for file preview and comparison"));
  buttonRow->addWidget(settings);
  buttonRow->addStretch();
  auto *box = new QDialogButtonBox(right);
  TKvButton *yes = AddDialogButton(box, QStringLiteral("OKBtn"), _("&Yes"), QStringLiteral("ok"),
                                   QDialogButtonBox::AcceptRole);
  TKvButton *no = AddDialogButton(box, QStringLiteral("CancelBtn"), _("&No"),
                                  QStringLiteral("cancel"), QDialogButtonBox::RejectRole);
  yes->setDefault(true);
  // accept is virtual, so this reaches TConfirmFiles::accept, which can keep the window open.
  connect(yes, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(no, &QAbstractButton::clicked, this, &QDialog::reject);
  buttonRow->addWidget(box);
  rl->addLayout(buttonRow);
  // New viewer settings apply at once, but they are written to disk only when Init has been given
  // an ini file. A failed write is not reported.
  connect(settings, &QAbstractButton::clicked, this, [this] {
    if (ExecuteExternalViewerDialog(FViewer, this)) {
      if (!FIniName.isEmpty())
        (void)WriteViewerSettings(FIniName, FViewer);
      UpdateCommands();
    }
  });
  return right;
}

void TConfirmFiles::MakeMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("pmFiles"));
  FView = FMenu->addAction(_("Show file"));
  FView->setObjectName(QStringLiteral("itView"));
  FCompare = FMenu->addAction(_("Compare file"));
  FCompare->setObjectName(QStringLiteral("itCompare"));
  connect(FView, &QAction::triggered, this, [this] { (void)ViewFile(); });
  connect(FCompare, &QAction::triggered, this, [this] { (void)CompareFile(); });
}

// The models are child objects and outlive the members of this class, so they must let go of the
// tree before FTree is destroyed.
TConfirmFiles::~TConfirmFiles() {
  Finish();
}

// The first non-empty name wins and its settings are read once. Later calls change nothing.
void TConfirmFiles::Init(const QString &iniName) {
  if (!FIniName.isEmpty() || iniName.isEmpty())
    return;
  FIniName = iniName;
  ReadViewerSettings(FIniName, FViewer);
}

// Viewing needs any context other than cmNone, while CanCompare judges the context itself. This
// runs again after the settings change, before the menu opens and for each new request.
void TConfirmFiles::UpdateCommands() {
  FView->setEnabled(FRequest.Context != cmNone && CanView(FViewer));
  FCompare->setEnabled(CanCompare(FViewer, FRequest.Context));
}

void TConfirmFiles::ShowContextMenu(const QPoint &pos) {
  if (FRequest.Context == cmNone)
    return;
  UpdateCommands();
  FMenu->popup(FListView->viewport()->mapToGlobal(pos));
}

// Sets the window up for one request and returns false, after a message, when there is nothing to
// choose from. State from the previous request is reset first, so a password typed then is
// replaced by the one in this request. Execute calls Finish after either result.
bool TConfirmFiles::Prepare(const TConfirmFilesRequest &request, TFileTransferList &list) {
  FRequest = request;
  FCryptPwd = request.Password;
  FFindIndex = 0;
  FReverse = false;
  FColumn = 0;
  if (request.Count <= 0) {
    MessageDialog(request.Mode == cmCleanUpDirs ? _("No matching directories found!")
                                                : _("No matching files found!"),
                  mdtInformation);
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The models keep plain pointers to the tree, so Finish must have detached them from the old
  // tree before it is replaced here.
  FTree = std::make_unique<TConfirmTree>(list, request.Mode, request.ShowEmpty);
  FTree->Build();
  const bool dirMode = FTree->DirMode();
  FLeft->setVisible(!dirMode);
  FTreeView->setVisible(!dirMode);
  // Directory mode has no tree to browse: the tree and its buttons are hidden, the tree model
  // stays empty, and ShowNode(-1) fills the list from DirRows. Otherwise node 0 is opened and its
  // files are listed.
  FTreeModel->SetTree(dirMode ? nullptr : FTree.get());
  if (dirMode) {
    ShowNode(-1);
  } else {
    FTreeView->expand(FTreeModel->IndexOf(0));
    FTreeView->setCurrentIndex(FTreeModel->IndexOf(0));
    ShowNode(0);
  }
  QApplication::restoreOverrideCursor();

  const QString files = _("files"), dirs = _("directories");
  switch (request.Mode) {
  case cmCleanupFiles:
    FDirLabel->setText(_("Root directory:"));
    setWindowTitle(SafeFormat(_("Delete %s"), {files}));
    FDest->setText(request.Dest.isEmpty() ? _("Select files:") : request.Dest);
    FConfirm->setText(SafeFormat(_("Should all selected %s be deleted?"), {files}));
    break;
  case cmCleanUpDirs:
    FDirLabel->setText(_("Root directory:"));
    setWindowTitle(SafeFormat(_("Delete %s"), {dirs}));
    FDest->setText(_("Select directories:"));
    FConfirm->setText(SafeFormat(_("Should all selected %s be deleted?"), {dirs}));
    break;
  case cmRestore:
  case cmRestoreZip:
    setWindowTitle(_("Restore files"));
    FDirLabel->setText(request.Mode == cmRestore ? _("From directory:") : _("From zip archive:"));
    FDest->setText(request.Dest);
    FConfirm->setText(_("Should all selected files be restored?"));
    break;
  }
  if (!request.TaskName.isEmpty())
    setWindowTitle(windowTitle() + QStringLiteral(" [") + request.TaskName + u']');
  QStringList notes;
  for (const QString &t : {request.Text1, request.Text2, request.Text3})
    if (!t.isEmpty())
      notes << t;
  FHint->setText(notes.join(u'\n'));
  FHint->setVisible(!notes.isEmpty());
  QString base = request.Source;
  // Drops trailing slashes but never the last character: "/data/src//" becomes "/data/src", while
  // "/" stays as it is.
  while (base.size() > 1 && base.endsWith(u'/'))
    base.chop(1);
  FBase->setText(base);
  UpdateCommands();
  UpdateSelectionInfo();
  return true;
}

// Detaches both models before the tree is destroyed, since a repaint in between would read freed
// nodes. The temporary copies go too, so a viewer may use them only while the window is open. A
// second call finds nothing left to do, which the destructor relies on.
void TConfirmFiles::Finish() {
  FTreeModel->SetTree(nullptr);
  FRowModel->SetRows(nullptr, -1, {});
  FTree.reset();
  for (const QString &file : std::as_const(FTempFiles))
    QFile::remove(file);
  FTempFiles.clear();
}

// Finish runs after a refused Prepare, a "No" and a "Yes" alike, so no tree or temporary copy is
// left over for the next request.
bool TConfirmFiles::Execute(const TConfirmFilesRequest &request, TFileTransferList &list) {
  bool ok = false;
  if (Prepare(request, list)) {
    FListView->setFocus();
    ok = exec() == QDialog::Accepted;
  }
  Finish();
  return ok;
}

// Loads the list for one node; the node is ignored in directory mode, where DirRows supplies the
// rows. The rows arrive unsorted, so the sort arrow is hidden and the direction reset.
void TConfirmFiles::ShowNode(int node) {
  FNode = node;
  if (!FTree) {
    FRowModel->SetRows(nullptr, -1, {});
    return;
  }
  FRowModel->SetRows(FTree.get(), node, FTree->DirMode() ? FTree->DirRows() : FTree->Rows(node));
  FReverse = false;
  FListView->horizontalHeader()->setSortIndicatorShown(false);
  FListView->resizeColumnToContents(1);
  FListView->resizeColumnToContents(2);
}

// Takes the same path as a click on the check box, so the tree and totals follow. The Checked
// value has no effect: a ticked row is unticked.
bool TConfirmFiles::ToggleRow(int row) {
  return FRowModel->setData(FRowModel->index(row, 0), Qt::Checked, Qt::CheckStateRole);
}

// This changes the tree behind the models' backs, so both views and the totals have to be
// refreshed here by hand.
void TConfirmFiles::SelectAllEntries(bool value) {
  if (!FTree)
    return;
  FTree->SelectAll(value);
  FTreeModel->StatesChanged();
  FRowModel->RowsChanged();
  UpdateSelectionInfo();
}

// Another column starts ascending, and the same one flips: with FColumn at 1, clicks on column 2
// sort ascending, then descending, then ascending again.
void TConfirmFiles::SortByColumn(int column) {
  FReverse = column == FColumn && !FReverse;
  FColumn = column;
  FRowModel->Sort(column, FReverse);
  FListView->horizontalHeader()->setSortIndicatorShown(true);
  FListView->horizontalHeader()->setSortIndicator(column, FReverse ? Qt::DescendingOrder
                                                                   : Qt::AscendingOrder);
}

// With nothing selected the count is blank. The size label is filled first and then cleared in
// directory mode, where sizes are not shown.
void TConfirmFiles::UpdateSelectionInfo() {
  if (!FTree) {
    FCount->clear();
    FSize->clear();
    return;
  }
  const int count = FTree->SelectedCount();
  const bool dirMode = FTree->DirMode();
  FSize->setText(_("Total: ") + SizeToText(FTree->SelectedSize()));
  if (count == 0)
    FCount->clear();
  else if (dirMode)
    FCount->setText(count == 1
                        ? _("1 directory selected")
                        : SafeFormat(_("%u ") + _("directories selected"), {quint32(count)}));
  else
    FCount->setText(count == 1 ? _("1 file selected")
                               : SafeFormat(_("%u ") + _("files selected"), {quint32(count)}));
  if (dirMode)
    FSize->clear();
}

// setChecked does not emit clicked, so the search position is kept here; Search(true) starts from
// the top anyway.
void TConfirmFiles::SetSearch(const QString &text, bool files) {
  FSearchText->setText(text);
  (files ? FFindFile : FFindDir)->setChecked(true);
}

// Finds the next match and shows it in the views. FFindIndex is where the next search starts:
// after a hit at entry 7 it is 8, and once it passes the end it returns to 0. A search without a
// hit also resets it, so "Find next" then begins at the top. Directory mode has no search.
bool TConfirmFiles::Search(bool fromStart) {
  if (!FTree || FTree->DirMode())
    return false;
  if (fromStart)
    FFindIndex = 0;
  const QString mask = FSearchText->text();
  if (FFindFile->isChecked()) {
    if (FFindIndex >= FTree->List().Count())
      FFindIndex = 0;
    const int found = FTree->FindFile(mask, FFindIndex);
    // A match that belongs to no node cannot be shown, so it is treated like no match.
    const int node = found >= 0 ? FTree->NodeOfFile(found) : -1;
    if (node < 0) {
      FFindIndex = 0;
      ErrorDialog(_("No matching files for clean-up found!"));
      return false;
    }
    FFindIndex = found + 1;
    const QModelIndex index = FTreeModel->IndexOf(node);
    FTreeView->setCurrentIndex(index);
    FTreeView->scrollTo(index);
    // Changing the current index is not enough: if the node is already current no signal comes,
    // and the list may show another node after a tick. The rows must be loaded before RowOfEntry
    // looks for the match among them.
    ShowNode(node);
    const int row = FRowModel->RowOfEntry(found);
    FListView->setCurrentIndex(FRowModel->index(row, 0));
    FListView->scrollTo(FRowModel->index(row, 0));
    return true;
  }
  if (FFindIndex >= FTree->NodeCount())
    FFindIndex = 0;
  const int position = FTree->FindDir(mask, FFindIndex);
  if (position < 0) {
    FFindIndex = 0;
    ErrorDialog(_("No matching directories found!"));
    return false;
  }
  FFindIndex = position + 1;
  // FindDir returns a position in tree order, not a node number, so NodesInOrder translates it.
  const int node = FTree->NodesInOrder()[size_t(position)];
  const QModelIndex index = FTreeModel->IndexOf(node);
  FTreeView->setCurrentIndex(index);
  FTreeView->scrollTo(index);
  ShowNode(node);
  return true;
}

// Finds a readable file for the chosen row: viewFile is what can be opened and origFile is the
// entry's target path. The first selected row counts, or the current one if none is selected. Zip
// members are extracted, and compressed or encrypted files are unpacked to a copy.
bool TConfirmFiles::PrepareFileForView(QString &viewFile, QString &origFile) {
  const QModelIndexList rows = FListView->selectionModel()->selectedRows();
  const int entry =
      FRowModel->EntryAt(rows.isEmpty() ? FListView->currentIndex().row() : rows.front().row());
  if (!FTree || entry < 0)
    return false;
  const TFileTransferInfo &info = FTree->List().GetFileTransferInfo(entry);
  if (info.FType == ftError)
    return false;
  origFile = info.FDest;
  if (info.FromZip)
    return ExtractZipMember(entry, viewFile);
  if (!info.Encrypted && !info.Compressed && !info.ZipCompressed) {
    // A plain file is opened where it lies. It must not be added to FTempFiles, as Finish deletes
    // what is listed there.
    viewFile = info.FSource;
    return true;
  }
  return UnpackCopy(info, viewFile);
}

// Asks only when no password is held. One that was entered is kept for further files until it
// proves wrong or Prepare starts a new request.
bool TConfirmFiles::AskViewPassword(const QString &source) {
  if (!FCryptPwd.isEmpty())
    return true;
  QByteArray pwd;
  if (AskPassword(windowTitle(),
                  SafeFormat(_("To view encrypted file:\r\n%s\r\nrequires a password!"), {source}),
                  false, pwd) != mrOk)
    return false;
  FCryptPwd = pwd;
  return true;
}

void TConfirmFiles::ViewPasswordInvalid(const QString &source) {
  ErrorDialog(SafeFormat(_("The password entered for file:\r\n%s\r\nis invalid!"), {source}));
  // Without this the wrong password would be used again; now the next attempt asks for a new one.
  FCryptPwd.clear();
}

bool TConfirmFiles::ExtractZipMember(int entry, QString &viewFile) {
  const TFileTransferInfo &info = FTree->List().GetFileTransferInfo(entry);
  // An archive's entry stands before its members in the list, so the search walks back to the
  // nearest ftZipName. With the archive at 5 and members at 6 to 8, entry 8 tries 7, then 6, and
  // stops at 5.
  int archive = entry - 1;
  while (archive >= 0 && FTree->List().GetFileType(archive) != ftZipName)
    --archive;
  if (archive < 0 || (info.Encrypted && !AskViewPassword(info.FSource)))
    return false;
  const QString zipName = FTree->List().GetFileTransferInfo(archive).FSource;
  const QString temp =
      IncludeTrailingSlash(GetProgramTempDir()) + QFileInfo(info.FSource).fileName();
  const QByteArray pwd = info.Encrypted ? FCryptPwd : QByteArray();
  QString error;
  int cause = 0;
  // No second command while the copy is made.
  setEnabled(false);
  // The work refers to local variables, and error and cause are read right after the call, so it
  // must be finished when RunInBackground returns. Zip errors are caught inside and carried out as
  // text and cause, to be shown once the window is enabled again.
  RunInBackground([&] {
    try {
      TZipRead zip(zipName, pwd, FRequest.KeyMode, 524288);
      zip.ReadDirectory();
      zip.ExtractToFile(info.DirIndex, temp, false);
    } catch (const EZipError &e) {
      error = e.Message();
      cause = e.Cause();
    }
  });
  setEnabled(true);
  // The path is noted even after a failure, so that Finish also removes a partial copy. Extracting
  // the same member twice lists it once.
  if (!FTempFiles.contains(temp))
    FTempFiles << temp;
  if (!error.isEmpty()) {
    if (cause == fecDecrypt)
      ViewPasswordInvalid(info.FSource);
    else
      ErrorDialog(error);
    return false;
  }
  viewFile = temp;
  return true;
}

// Makes a readable copy of a file that is compressed, encrypted or both. The decryption object is
// declared before the thread that uses its plain pointer, so it is destroyed after it; keep that
// order.
bool TConfirmFiles::UnpackCopy(const TFileTransferInfo &info, QString &viewFile) {
  std::unique_ptr<TEncryption> decryption;
  if (info.Encrypted) {
    if (!AskViewPassword(info.FSource))
      return false;
    // The request's key mode belongs to the request's password. If the user typed a different one,
    // the mode is worked out from that password instead.
    const int keyMode = FRequest.KeyMode > 0 && FCryptPwd == FRequest.Password
                            ? FRequest.KeyMode
                            : GetPasswordKeyMode(FCryptPwd);
    decryption = std::make_unique<TEncryption>(FCryptPwd, keyMode, DefaultCopyBufferSize);
  }
  // Dropping the last suffix restores the name from before packing: "report.txt.gz" gives
  // "report.txt", so the viewer sees the real file type.
  const QString temp =
      IncludeTrailingSlash(GetProgramTempDir()) + QFileInfo(info.FSource).completeBaseName();
  QFile::remove(temp);
  std::unique_ptr<TCopyThread> thread;
  // Zip is tested before gzip, and the last branch takes files that are only encrypted. The first
  // two get a null decryption pointer when the file is not encrypted.
  if (info.ZipCompressed)
    thread = std::make_unique<TUnZipThread>(info.FSource, temp, decryption.get());
  else if (info.Compressed)
    thread = std::make_unique<TGUnZipThread>(info.FSource, temp, decryption.get());
  else
    thread = std::make_unique<TDecryptThread>(info.FSource, temp, decryption.get());
  thread->SetCopyAttr(false);
  setEnabled(false);
  RunInBackground([&] {
    thread->Start();
    (void)thread->WaitFor(-1);
  });
  setEnabled(true);
  if (!FTempFiles.contains(temp))
    FTempFiles << temp;
  // A decryption error is taken as a wrong password and clears it, so the next try asks again.
  // Other errors are shown with the source path.
  if (thread->ErrorCode() != 0) {
    if (FileErrorCause(thread->ErrorCode()) == fecDecrypt)
      ViewPasswordInvalid(info.FSource);
    else
      ErrorDialog(FileErrorMessage(thread->ErrorCode()) + QStringLiteral(":\r\n") + info.FSource);
    return false;
  }
  viewFile = temp;
  return true;
}

bool TConfirmFiles::ViewFile() {
  QString viewFile, origFile;
  if (!PrepareFileForView(viewFile, origFile))
    return false;
  return StartProgram(ViewerCall(FViewer, viewFile));
}

// Compares the entry's target path with the readable file. The copy is made before the original is
// looked for, so a missing original can still leave a copy for Finish to delete.
bool TConfirmFiles::CompareFile() {
  QString viewFile, origFile;
  if (!PrepareFileForView(viewFile, origFile))
    return false;
  if (!QFileInfo(origFile).exists()) {
    ErrorDialog(SafeFormat(_("Original file not found: \"%s\""), {origFile}));
    return false;
  }
  return StartProgram(CompareCall(FViewer, origFile, viewFile));
}

// With nothing ticked, "Yes" shows an error and the window stays open, so Execute does not return
// true for an empty selection.
void TConfirmFiles::accept() {
  if (FTree && FTree->SelectedCount() == 0) {
    ErrorDialog(
        SafeFormat(_("No %s selected!"), {FTree->DirMode() ? _("directories") : _("files")}));
    return;
  }
  TKlDialog::accept();
}

// One window serves all requests and keeps its viewer settings between them. It is a child of the
// main form and is deleted along with it; the QPointer then turns null and the next call builds a
// new window. Closing it must not delete it, hence the cleared attribute.
TConfirmFiles *ConfirmFilesWindow() {
  static QPointer<TConfirmFiles> window;
  if (!window) {
    window = new TConfirmFiles(MainForm());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->Init(ProgramContext().ProgramIniFile);
  }
  return window;
}

bool ExecuteConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list) {
  return ConfirmFilesWindow()->Execute(request, list);
}

} // namespace kelbrin
