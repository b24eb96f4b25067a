/*
 * Shows a listing as a folder tree beside a file list and keeps the ticks of both in step. The
 * ticks belong to the item model: a click in the tree is passed to it as TickFolder, and its
 * TicksChanged signal makes the page recompute the folder boxes and the counter. Since setting
 * those boxes by code raises the same signal as a click, FTicking marks such stretches and breaks
 * the circle. The entries must be in Items() before ShowListing is called, because the tree is
 * built from them.
 */
#include "programs/restore/ui/RestoreZipPage.h"

#include "controls/EscapedNames.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "programs/restore/core/RestoreItemModel.h"
#include "programs/restore/ui/RestoreWidgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace kelbrin {

// BuildViews connects a handler that writes to lbCount, which BuildButtonRow creates, so the item
// model must not report ticks before the constructor is done.
TRestoreZipPage::TRestoreZipPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tsZipArchive"));
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  BuildArchiveRow();
  BuildViews();
  BuildButtonRow();
}

void TRestoreZipPage::BuildArchiveRow() {
  auto *top = new QGridLayout;
  edZipArchive = PathBox("edZipArchive", this);
  auto *archiveLabel = new QLabel(_("Zip archive:"), this);
  archiveLabel->setBuddy(edZipArchive);
  auto *bbArchive =
      RestoreButton(_("Browse..."), "bbArchive", _("Select zip archive for restore"), this);
  auto *bbDirMode =
      RestoreButton(_("Directory mode"), "bbDirMode", _("Switch to directory mode"), this);
  top->addWidget(archiveLabel, 0, 0);
  top->addWidget(edZipArchive, 0, 1);
  top->addWidget(bbArchive, 0, 2);
  top->addWidget(bbDirMode, 0, 3);
  auto *kinds = new QHBoxLayout;
  rbZipFile = new QRadioButton(_("Single zip archive"), this);
  rbZipFile->setObjectName(QStringLiteral("rbZipFile"));
  rbZipFile->setChecked(true);
  rbZipDir = new QRadioButton(_("Zip archives per directory"), this);
  rbZipDir->setObjectName(QStringLiteral("rbZipDir"));
  rbZipDir->setToolTip(_("One zip archive of the same name in every backed-up directory"));
  kinds->addWidget(rbZipFile);
  kinds->addWidget(rbZipDir);
  kinds->addStretch();
  top->addLayout(kinds, 1, 1, 1, 3);
  top->setColumnStretch(1, 1);
  static_cast<QVBoxLayout *>(layout())->addLayout(top);
  connect(bbArchive, &QPushButton::clicked, this, &TRestoreZipPage::browseClicked);
  connect(bbDirMode, &QPushButton::clicked, this, &TRestoreZipPage::directoryModeClicked);
  // activated is raised by a choice of the person, not by code that changes the current entry, so
  // filling the box does not start a listing. The text is sent because the index means nothing
  // outside the box.
  connect(edZipArchive, &QComboBox::activated, this,
          [this](int index) { Q_EMIT archiveActivated(edZipArchive->itemText(index)); });
  // clicked, unlike toggled, stays silent when SetDirKind checks a button. It does fire for a
  // click on the kind that is already chosen.
  connect(rbZipFile, &QRadioButton::clicked, this, [this] { Q_EMIT kindClicked(false); });
  connect(rbZipDir, &QRadioButton::clicked, this, [this] { Q_EMIT kindClicked(true); });
}

void TRestoreZipPage::BuildViews() {
  // The archive's folders on the left (with their file counts), the files of
  // the chosen one on the right, each with its tick box.
  VSplitter = new QSplitter(this);
  VSplitter->setObjectName(QStringLiteral("VSplitter"));
  VSplitter->setChildrenCollapsible(false);
  tvFiles = new QTreeView(VSplitter);
  ShowNamesEscaped(tvFiles);
  tvFiles->setObjectName(QStringLiteral("tvFiles"));
  tvFiles->setHeaderHidden(true);
  // Spares the view measuring each row, which counts with large archives. It holds as long as the
  // rows are of equal height.
  tvFiles->setUniformRowHeights(true);
  FZipFolders = new QStandardItemModel(this);
  tvFiles->setModel(FZipFolders);
  lvFiles = new QTreeView(VSplitter);
  ShowNamesEscaped(lvFiles);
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
  // Section -1 means no sort column. It has to come after setSortingEnabled, which sorts at once
  // by the header's current column.
  lvFiles->header()->setSortIndicator(-1, Qt::AscendingOrder); // the archive's order first
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  VSplitter->addWidget(tvFiles);
  VSplitter->addWidget(lvFiles);
  VSplitter->setStretchFactor(0, 1);
  VSplitter->setStretchFactor(1, 4);
  static_cast<QVBoxLayout *>(layout())->addWidget(VSplitter, 1);
  // setModel gives the view a new selection model, so this connection has to come after it.
  // Another setModel on the tree would lose it.
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (current.isValid())
              FZipItems->ShowFolder(current.data(Qt::UserRole).toString(), false);
          });
  // A folder's tick box ticks or clears its files and the folders below it;
  // the tree follows the files' ticks.
  connect(FZipFolders, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
    // Check states set by code arrive here as well. Without the FTicking test, UpdateFolderTicks
    // would be taken for clicks and would change the files' ticks it is meant to mirror.
    if (FTicking || !item->isCheckable())
      return;
    // The top node has no parent and the empty key, so it sends the same first two arguments as
    // the "None" and "All" buttons. A click on a partly ticked box makes it Checked and so ticks
    // the folder.
    FZipItems->TickFolder(item->data(Qt::UserRole).toString(), item->parent() == nullptr,
                          item->checkState() == Qt::Checked);
  });
  // Ticks can change through the list, the tree or the buttons; this one handler brings both the
  // folder boxes and the counter up to date.
  connect(FZipItems, &TRestoreItemModel::TicksChanged, this, [this] {
    UpdateFolderTicks();
    ShowZipSelection();
  });
  connect(lvFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid())
      Q_EMIT entryActivated();
  });
}

void TRestoreZipPage::BuildButtonRow() {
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
         // collapseAll closes the top node too, which would leave a single line. Opening it again
         // shows the first level of folders. With an empty tree the index is invalid and nothing
         // happens.
         tvFiles->expand(FZipFolders->index(0, 0));
       }},
      {"btSelNone", _("None"), _("Deselect all"),
       [this] { FZipItems->TickFolder(QString(), true, false); }},
      {"btSelAll", _("All"), _("Select all"),
       [this] { FZipItems->TickFolder(QString(), true, true); }},
      {"btReload", _("Reload"), _("Reload zip archive(s)"), [this] { Q_EMIT reloadClicked(); }},
      {"btZipOpen", _("Open"), _("Open selected file"), [this] { Q_EMIT openClicked(); }},
  };
  // connect stores its own copy of each Action, so the table may go away when the method returns.
  // The actions use the page's members at the time of the click.
  for (const auto &b : buttons) {
    auto *button = RestoreButton(b.Text, b.Name, b.Hint, this);
    connect(button, &QPushButton::clicked, this, b.Action);
    row->addWidget(button);
  }
  lbCount = new QLabel(this);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  row->addSpacing(8);
  row->addWidget(lbCount, 1);
  static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

bool TRestoreZipPage::DirKind() const {
  return rbZipDir->isChecked();
}

// The two buttons share the page as parent and exclude each other, so checking one clears the
// other. No kindClicked is emitted.
void TRestoreZipPage::SetDirKind(bool dirMode) {
  (dirMode ? rbZipDir : rbZipFile)->setChecked(true);
}

// BuildZipTree sets the folders' ticks but does not call ShowZipSelection, so the counter is
// written here for the new listing.
void TRestoreZipPage::ShowListing(const QString &archive) {
  BuildZipTree(archive);
  ShowZipSelection();
}

void TRestoreZipPage::BuildZipTree(const QString &archive) {
  // Deletes the items of the former listing; no QStandardItem pointer may be kept across this
  // call.
  FZipFolders->clear();
  const QMap<QString, TFolderCount> counts = FolderCounts(FZipItems->Items());
  // Counts are shown up to 5000 folders; more would only slow the tree.
  const bool showCounts = counts.size() <= 5000;
  // A folder with 3 files of its own and 12 further down reads "docs (3+12)"; with none further
  // down it reads "docs (3)".
  auto text = [showCounts](const QString &name, const TFolderCount &c) {
    if (!showCounts)
      return name;
    return c.Below > 0 ? SafeFormat(QStringLiteral("%s (%u+%u)"), {name, c.Own, c.Below})
                       : SafeFormat(QStringLiteral("%s (%u)"), {name, c.Own});
  };
  // Finds a node by its folder's full path, with the empty path for the root.
  QHash<QString, QStandardItem *> nodes;
  // An empty path, or one ending in a slash, has no file name; the root is then labelled with a
  // dot.
  const QString name = QFileInfo(archive).fileName();
  auto *root =
      new QStandardItem(text(name.isEmpty() ? QStringLiteral(".") : name, counts.value(QString())));
  root->setData(QString(), Qt::UserRole);
  root->setEditable(false);
  FZipFolders->appendRow(root);
  nodes.insert(QString(), root);
  // The map is sorted, so a folder's parent always comes before it.
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    // The root's own entry already has its node, made before the loop.
    if (it.key().isEmpty())
      continue;
    // For "a/b/c" the last slash is at 3: the parent is looked up as "a/b" and the node is
    // labelled "c". "a" has no slash and goes below the root, as does a folder whose parent has no
    // node.
    const qsizetype slash = it.key().lastIndexOf(u'/');
    QStandardItem *parent = nodes.value(slash < 0 ? QString() : it.key().left(slash), root);
    auto *node = new QStandardItem(text(it.key().mid(slash + 1), it.value()));
    node->setData(it.key(), Qt::UserRole);
    node->setEditable(false);
    parent->appendRow(node);
    nodes.insert(it.key(), node);
  }
  // setCheckable raises itemChanged with the box still clear. Unguarded, the handler would read
  // that as the person clearing the folder and untick its files.
  FTicking = true;
  for (QStandardItem *node : std::as_const(nodes))
    node->setCheckable(true);
  FTicking = false;
  tvFiles->expand(root->index());
  tvFiles->setCurrentIndex(root->index());
  // Sets the list to the root's files directly, so it does not depend on whether choosing the root
  // raised currentChanged.
  FZipItems->ShowFolder(QString(), false);
  UpdateFolderTicks();
}

void TRestoreZipPage::UpdateFolderTicks() {
  const QMap<QString, std::pair<int, int>> ticks = FZipItems->FolderTicks();
  FTicking = true;
  // A std::function because the lambda calls itself for the child folders.
  std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
    // The pair holds the ticked files and the total. (0, 5) gives a clear box, (5, 5) a ticked one
    // and (2, 5) a partly ticked one. Zero is tested first, so a folder without files, or one
    // missing from the map with (0, 0), shows clear although both numbers are equal.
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

void TRestoreZipPage::ShowZipSelection() {
  qint64 size = 0;
  // The return value is the number of ticked files; their size comes back through the pointer.
  const int ticked = FZipItems->TickedCount(&size);
  lbCount->setText(ticked == 0 ? _("No files selected!")
                               : CountToText(QString(), _("1 file selected"),
                                             _("%u files selected"), ticked, true) +
                                     QStringLiteral(" (") + SizeToText(size) + u')');
}

// Works out the state from the model's current ticks by the same rule as UpdateFolderTicks, zero
// before equal. A view without a current row gives an empty text too.
QString TRestoreZipPage::FocusHint(QWidget *focus) const {
  if (focus == tvFiles && tvFiles->currentIndex().isValid()) {
    const QModelIndex node = tvFiles->currentIndex();
    const auto ticks = FZipItems->FolderTicks().value(node.data(Qt::UserRole).toString());
    // A folder with some of its files ticked says how many.
    const QString state = ticks.first == 0 ? _("No files selected!")
                          : ticks.first == ticks.second
                              ? _("All files selected!")
                              : CountToText(QString(), _("1 file selected"), _("%u files selected"),
                                            ticks.first, true);
    // The node's display text is used, so the hint includes the file counts where the tree shows
    // them.
    return _("Subdirectory") + QStringLiteral(": ") + node.data().toString() +
           QStringLiteral(" - ") + state;
  }
  if (focus == lvFiles && lvFiles->currentIndex().isValid()) {
    // The current cell may be in another column, while the name and the tick are read from column
    // 0.
    const QModelIndex name = lvFiles->currentIndex().siblingAtColumn(0);
    return _("File") + QStringLiteral(": ") + name.data().toString() + QStringLiteral(" - ") +
           (name.data(Qt::CheckStateRole).toInt() == Qt::Checked ? _("Selected!")
                                                                 : _("Not selected!"));
  }
  return QString();
}

} // namespace kelbrin
