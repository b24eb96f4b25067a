#pragma once
// The rows of a listed backup or archive (the engine's candidates) for a
// view: name, size, date. Rows are handed to the view in slices
// (canFetchMore/fetchMore), so a list of 100,000 files shows at once. A
// folder chosen in the folder tree narrows the rows to its own files.
// Tickable (the zip archive page): each row has a tick box, every file
// ticked when listed; the ticks, not the selected rows, say what to restore.

#include "jobs/RestoreRun.h"

#include <QAbstractTableModel>
#include <QMap>

#include <vector>

namespace kelbrin {

class TRestoreItemModel : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int Slice = 1000;
  explicit TRestoreItemModel(QObject *parent = nullptr);

  void SetItems(std::vector<TRestoreItem> items);
  // The item of a shown row.
  const TRestoreItem &Item(int row) const { return FItems.at(size_t(FRows.at(size_t(row)))); }
  int TotalCount() const { return int(FItems.size()); }
  const std::vector<TRestoreItem> &Items() const { return FItems; }
  // Shows only the files directly in folder ('/'-separated, "" the top);
  // all: every file.
  void ShowFolder(const QString &folder, bool all);
  int ShownCount() const { return int(FRows.size()); }

  // The destination folder the rows' hints name ("Restore to: ...").
  void SetTarget(const QString &target) { FTarget = target; }
  // The rows show the names of the files without their folder (the folder
  // tree beside the list names it).
  void SetNamesOnly(bool on) { FNamesOnly = on; }
  // The name a row shows.
  QString ShownName(const TRestoreItem &item) const;

  // Tick boxes on the rows (off: none; on: every file ticked).
  void SetTickable(bool on);
  bool Tickable() const { return FTickable; }
  bool Ticked(size_t item) const { return FTickable && FTicked.at(item); }
  // Ticks or clears the files in folder and the folders below it ("" and
  // all: every file).
  void TickFolder(const QString &folder, bool all, bool on);
  // The number of ticked files and their size.
  int TickedCount(qint64 *size = nullptr) const;
  // Per folder path ("" the top): ticked and all files in it and below.
  QMap<QString, std::pair<int, int>> FolderTicks() const;

  // Sorts the shown rows by name (case ignored), size or date; a new folder
  // or listing shows its rows in the backup's order again.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
  // A tick changed (by the user or TickFolder).
  void TicksChanged();

private:
  void Reset(std::vector<int> rows);
  bool FTickable = false;
  std::vector<char> FTicked; // per item
  std::vector<TRestoreItem> FItems;
  std::vector<int> FRows; // shown rows: indexes into FItems
  int FShown = 0;
  QString FTarget;
  bool FNamesOnly = false;
};

// The folders of listed files for a tree: per folder path ('/'-separated,
// "" the top) the number of files directly in it and in all folders below
// it; every folder on the way to a file is listed.
struct TFolderCount {
  int Own = 0;
  int Below = 0;
};
QMap<QString, TFolderCount> FolderCounts(const std::vector<TRestoreItem> &items);
// The folder part of a destination path ("" for a file at the top).
QString ItemFolder(const TRestoreItem &item);

} // namespace kelbrin
