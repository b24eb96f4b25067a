#include "programs/restore/core/RestoreItemModel.h"

#include "foundation/Translation.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace kelbrin {

TRestoreItemModel::TRestoreItemModel(QObject *parent) : QAbstractTableModel(parent) {}

void TRestoreItemModel::SetItems(std::vector<TRestoreItem> items) {
  beginResetModel();
  FItems = std::move(items);
  FShown = std::min(int(FItems.size()), Slice);
  endResetModel();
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
  const TRestoreItem &i = FItems.at(size_t(index.row()));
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
  return !parent.isValid() && FShown < int(FItems.size());
}

void TRestoreItemModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid())
    return;
  const int more = std::min(Slice, int(FItems.size()) - FShown);
  if (more <= 0)
    return;
  beginInsertRows({}, FShown, FShown + more - 1);
  FShown += more;
  endInsertRows();
}

} // namespace kelbrin
