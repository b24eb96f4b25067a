#include "programs/restore/core/RestoreItemModel.h"

#include "foundation/Translation.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace kelbrin {

TRestoreItemModel::TRestoreItemModel(QObject *parent) : QAbstractTableModel(parent) {}

void TRestoreItemModel::SetItems(std::vector<TRestoreItem> items) {
  FItems = std::move(items);
  ShowFolder(QString(), true);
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

QString ItemFolder(const TRestoreItem &item) {
  const qsizetype slash = item.Dest.lastIndexOf(u'/');
  return slash < 0 ? QString() : item.Dest.left(slash);
}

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
      return i.Dest;
    case 1:
      return QLocale().formattedDataSize(i.USize);
    default:
      return QDateTime::fromSecsSinceEpoch(i.UTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole)
    return i.Source;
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
  beginInsertRows({}, FShown, FShown + more - 1);
  FShown += more;
  endInsertRows();
}

} // namespace kelbrin
