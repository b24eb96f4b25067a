#pragma once
// The rows of a listed backup or archive (the engine's candidates) for a
// view: name, size, date. Rows are handed to the view in slices
// (canFetchMore/fetchMore), so a list of 100,000 files shows at once.

#include "jobs/RestoreRun.h"

#include <QAbstractTableModel>

#include <vector>

namespace kelbrin {

class TRestoreItemModel : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int Slice = 1000;
  explicit TRestoreItemModel(QObject *parent = nullptr);

  void SetItems(std::vector<TRestoreItem> items);
  const TRestoreItem &Item(int row) const { return FItems.at(size_t(row)); }
  int TotalCount() const { return int(FItems.size()); }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

private:
  std::vector<TRestoreItem> FItems;
  int FShown = 0;
};

} // namespace kelbrin
