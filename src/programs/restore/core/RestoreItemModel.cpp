/*
 * Feeds a table view with restore items, shown for one folder or all at once, and counts files and
 * ticks per folder. The items stay in one fixed list; FRows holds indexes into it for the rows of
 * the current view, and sorting or changing folder rebuilds only FRows. Ticks are kept per item,
 * not per row, so they survive both. Views see just the first FShown rows and get more in slices
 * through canFetchMore and fetchMore, and each rebuild goes through Reset, which starts again at
 * the first slice.
 */
#include "programs/restore/core/RestoreItemModel.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace kelbrin {

TRestoreItemModel::TRestoreItemModel(QObject *parent) : QAbstractTableModel(parent) {}

void TRestoreItemModel::SetItems(std::vector<TRestoreItem> items) {
  FItems = std::move(items);
  // Every item starts ticked; the list must stay as long as FItems, since both share one index.
  FTicked.assign(FItems.size(), 1);
  ShowFolder(QString(), true);
}

void TRestoreItemModel::SetTickable(bool on) {
  if (on == FTickable)
    return;
  beginResetModel();
  FTickable = on;
  // Switching in either direction drops the user's earlier choice and ticks everything again.
  FTicked.assign(FItems.size(), 1);
  endResetModel();
}

namespace {

bool InFolder(const QString &itemFolder, const QString &folder) {
  // The slash test keeps "a/bc" out of folder "a/b". Equality is tested first, so a matching
  // prefix here is shorter than itemFolder and at() stays in range.
  return folder.isEmpty() || itemFolder == folder ||
         (itemFolder.startsWith(folder) && itemFolder.at(folder.size()) == u'/');
}

} // namespace

void TRestoreItemModel::TickFolder(const QString &folder, bool all, bool on) {
  if (!FTickable)
    return;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (all || InFolder(ItemFolder(FItems[i]), folder))
      FTicked[i] = on;
  // Only rows already shown are announced; later ones read their tick when they are fetched. An
  // empty view has no valid index to report.
  if (FShown > 0)
    Q_EMIT dataChanged(index(0, 0), index(FShown - 1, 0), {Qt::CheckStateRole});
  Q_EMIT TicksChanged();
}

int TRestoreItemModel::TickedCount(qint64 *size) const {
  int n = 0;
  qint64 total = 0;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (Ticked(i)) {
      ++n;
      total += FItems[i].USize;
    }
  if (size)
    *size = total;
  return n;
}

// Per folder, the ticked files and all files in it or anywhere below it. One ticked file "a/b/f"
// adds {1, 1} to "a/b", "a" and the top (""), which is present even without items.
QMap<QString, std::pair<int, int>> TRestoreItemModel::FolderTicks() const {
  QMap<QString, std::pair<int, int>> ticks;
  ticks.insert(QString(), {0, 0});
  for (size_t i = 0; i < FItems.size(); ++i) {
    const int on = Ticked(i) ? 1 : 0;
    QString folder = ItemFolder(FItems[i]);
    for (;;) {
      auto &t = ticks[folder];
      t.first += on;
      ++t.second;
      if (folder.isEmpty())
        break;
      const qsizetype slash = folder.lastIndexOf(u'/');
      folder = slash < 0 ? QString() : folder.left(slash);
    }
  }
  return ticks;
}

void TRestoreItemModel::sort(int column, Qt::SortOrder order) {
  std::vector<int> rows = FRows;
  auto less = [this, column](int a, int b) {
    const TRestoreItem &x = FItems[size_t(a)], &y = FItems[size_t(b)];
    if (column == 1)
      return x.USize < y.USize;
    if (column == 2)
      return x.UTime < y.UTime;
    return ShownName(x).compare(ShownName(y), Qt::CaseInsensitive) < 0;
  };
  if (order == Qt::AscendingOrder)
    std::stable_sort(rows.begin(), rows.end(), less);
  else
    std::stable_sort(rows.begin(), rows.end(), [&less](int a, int b) { return less(b, a); });
  // Sorts the whole current view, not just the fetched slice, but the next ShowFolder returns to
  // item order. Descending swaps the arguments instead of reversing the result, so equal rows keep
  // their order.
  Reset(std::move(rows));
}

Qt::ItemFlags TRestoreItemModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (FTickable && index.isValid() && index.column() == 0)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TRestoreItemModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!FTickable || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 ||
      index.row() >= FShown)
    return false;
  // Row to item index first, as FTicked does not follow the sort. A partly checked value counts as
  // unticked.
  FTicked[size_t(FRows[size_t(index.row())])] = value.toInt() == Qt::Checked;
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  Q_EMIT TicksChanged();
  return true;
}

void TRestoreItemModel::Reset(std::vector<int> rows) {
  beginResetModel();
  FRows = std::move(rows);
  FShown = std::min(int(FRows.size()), Slice);
  endResetModel();
}

void TRestoreItemModel::ShowFolder(const QString &folder, bool all) {
  std::vector<int> rows;
  rows.reserve(all ? FItems.size() : 0);
  for (int i = 0; i < int(FItems.size()); ++i)
    if (all || ItemFolder(FItems[size_t(i)]) == folder)
      rows.push_back(i);
  Reset(std::move(rows));
}

QString TRestoreItemModel::ShownName(const TRestoreItem &item) const {
  // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
  return FNamesOnly ? item.Dest.mid(item.Dest.lastIndexOf(u'/') + 1) : item.Dest;
}

QString ItemFolder(const TRestoreItem &item) {
  const qsizetype slash = item.Dest.lastIndexOf(u'/');
  return slash < 0 ? QString() : item.Dest.left(slash);
}

// Own counts files directly in a folder, Below those in its subfolders at any depth: "a/b/f" gives
// "a/b" one Own, and "a" and the top one Below each.
QMap<QString, TFolderCount> FolderCounts(const std::vector<TRestoreItem> &items) {
  QMap<QString, TFolderCount> counts;
  counts.insert(QString(), {});
  for (const TRestoreItem &i : items) {
    QString folder = ItemFolder(i);
    ++counts[folder].Own;
    while (!folder.isEmpty()) {
      const qsizetype slash = folder.lastIndexOf(u'/');
      folder = slash < 0 ? QString() : folder.left(slash);
      ++counts[folder].Below;
    }
  }
  return counts;
}

int TRestoreItemModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : FShown;
}

int TRestoreItemModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant TRestoreItemModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FShown)
    return {};
  const TRestoreItem &i = Item(index.row());
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
    case 0:
      return ShownName(i);
    case 1:
      return SizeToText(i.USize);
    default:
      return DateTimeToDisplayStr(QDateTime::fromSecsSinceEpoch(i.UTime));
    }
  }
  if (role == Qt::CheckStateRole && FTickable && index.column() == 0)
    return FTicked[size_t(FRows[size_t(index.row())])] ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  // The hint says where a file goes; other rows have none.
  if (role == Qt::ToolTipRole)
    return i.Type == ftFile && !FTarget.trimmed().isEmpty()
               ? QVariant(_("Restore to: ") + JoinPath(FTarget, i.Dest))
               : QVariant();
  return {};
}

QVariant TRestoreItemModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section) {
  case 0:
    return _("Name");
  case 1:
    return _("Size");
  default:
    return _("Date");
  }
}

bool TRestoreItemModel::canFetchMore(const QModelIndex &parent) const {
  return !parent.isValid() && FShown < int(FRows.size());
}

void TRestoreItemModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid())
    return;
  const int more = std::min(Slice, int(FRows.size()) - FShown);
  if (more <= 0)
    return;
  // The last row is inclusive: with 10 shown and 5 more, rows 10 to 14 are announced before FShown
  // becomes 15.
  beginInsertRows({}, FShown, FShown + more - 1);
  FShown += more;
  endInsertRows();
}

} // namespace kelbrin
