/*
 * Keeps a flat list of task entries and comment lines and offers it to Qt views. An item whose
 * Object holds a valid QVariant is a comment; the others are tasks, whose stored names TaskFile
 * expands to full ones. Lookups and running marks compare the absolute paths that Key makes.
 * Inserting a task, sorting and moving reset the whole model, so views lose their selection and
 * callers must set it again; adding a comment and removing rows send exact row signals instead.
 */
#include "mainwindow/ui/TaskListModel.h"

#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QFileInfo>
#include <QFont>

#include <algorithm>

namespace kelbrin {

TTaskListModel::TTaskListModel(const QString &ext, QObject *parent)
    : QAbstractListModel(parent), FExt(ext) {}

int TTaskListModel::rowCount(const QModelIndex &parent) const {
  // A valid parent is one of the items, and items of a flat list have no children.
  return parent.isValid() ? 0 : int(FList.size());
}

QVariant TTaskListModel::data(const QModelIndex &index, int role) const {
  const int row = index.row();
  if (!index.isValid() || row < 0 || row >= FList.size())
    return {};
  const bool comment = IsComment(row);
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole: {
    QString text = FList.at(row).Name;
    // EntryText gives the stored name without this suffix.
    if (!comment && IsRunning(TaskFile(row)))
      text += QStringLiteral("  (") + _("running") + u')';
    return text;
  }
  case Qt::ToolTipRole:
    return comment ? QVariant() : QVariant(TaskFile(row));
  case Qt::FontRole:
    if (comment || IsRunning(TaskFile(row))) {
      QFont font;
      font.setBold(comment);
      font.setItalic(!comment);
      return font;
    }
    return {};
  case Qt::BackgroundRole:
    // An unset colour yields an empty variant, which leaves the view's own colours in place.
    return comment && FComBg.isValid() ? QVariant(FComBg) : QVariant();
  case Qt::ForegroundRole:
    return comment && FComFg.isValid() ? QVariant(FComFg) : QVariant();
  case IsCommentRole:
    return comment;
  case TaskFileRole:
    return TaskFile(row);
  case RunningRole:
    return !comment && IsRunning(TaskFile(row));
  default:
    return {};
  }
}

Qt::ItemFlags TTaskListModel::flags(const QModelIndex &index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TTaskListModel::SetList(const TTaskList &list) {
  beginResetModel();
  FList = list;
  endResetModel();
}

// A row outside the list counts as no comment, so code that needs a task must check the range as
// well, as TaskFile does.
bool TTaskListModel::IsComment(int row) const {
  return row >= 0 && row < FList.size() && FList.at(row).Object.isValid();
}

QString TTaskListModel::EntryText(int row) const {
  return row >= 0 && row < FList.size() ? FList.at(row).Name : QString();
}

QString TTaskListModel::TaskFile(int row) const {
  if (row < 0 || row >= FList.size() || IsComment(row))
    return {};
  return ExpandTaskFileName(FList.at(row).Name, FExt);
}

// Works on the path text alone, so a file that is gone still matches; links are not resolved.
QString TTaskListModel::Key(const QString &file) {
  return QFileInfo(file).absoluteFilePath();
}

int TTaskListModel::RowOfTask(const QString &taskFile) const {
  if (taskFile.isEmpty())
    return -1;
  // Stored names and full names both find their row, because both sides go through
  // ExpandTaskFileName and Key.
  const QString key = Key(ExpandTaskFileName(taskFile, FExt));
  for (int i = 0; i < FList.size(); ++i)
    if (!IsComment(i) && Key(TaskFile(i)) == key)
      return i;
  return -1;
}

int TTaskListModel::FirstTaskRow() const {
  for (int i = 0; i < FList.size(); ++i)
    if (!IsComment(i))
      return i;
  return -1;
}

int TTaskListModel::InsertTask(const QString &taskFile, int row) {
  beginResetModel();
  InsertTaskName(FList, taskFile, row, QVariant());
  endResetModel();
  // Looked up only now: a task already listed may keep a place other than row, and slots called by
  // the reset may have changed the list.
  return RowOfTask(taskFile);
}

int TTaskListModel::InsertComment(const QString &text, int row) {
  if (row < 0 || row > FList.size())
    row = int(FList.size());
  beginInsertRows(QModelIndex(), row, row);
  FList.insert(row, {text, QVariant(true)});
  endInsertRows();
  return row;
}

void TTaskListModel::SetEntryText(int row, const QString &text) {
  if (row < 0 || row >= FList.size())
    return;
  FList[row].Name = text;
  Q_EMIT dataChanged(index(row), index(row));
}

int TTaskListModel::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.isEmpty())
    return FList.isEmpty() ? -1 : 0;
  const int first = rows.first();
  // Bottom up, so that a removal does not shift the rows still to go. Removing rows 1 and 3 of
  // five takes 3, then 1, and returns 1, where the former row 2 now stands.
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    if (*it < 0 || *it >= FList.size())
      continue;
    beginRemoveRows(QModelIndex(), *it, *it);
    FList.removeAt(*it);
    endRemoveRows();
  }
  if (FList.isEmpty())
    return -1;
  return std::min(first, int(FList.size()) - 1);
}

void TTaskListModel::Clear() {
  SetList({});
}

void TTaskListModel::SortGroups() {
  beginResetModel();
  const auto less = [](const TTaskListItem &a, const TTaskListItem &b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  };
  auto groupStart = FList.begin();
  for (auto it = FList.begin();; ++it) {
    // The end closes the last group just as a comment does, and it is tested first because it must
    // not be dereferenced. "b, a, comment, d, C" becomes "a, b, comment, C, d".
    if (it == FList.end() || it->Object.isValid()) {
      std::stable_sort(groupStart, it, less);
      if (it == FList.end())
        break;
      groupStart = it + 1;
    }
  }
  endResetModel();
}

QList<int> TTaskListModel::MoveRows(QList<int> rows, bool up) {
  std::sort(rows.begin(), rows.end());
  if (!up)
    std::reverse(rows.begin(), rows.end());
  QList<int> moved;
  int blocked = up ? -1 : int(FList.size()); // the nearest row that stays
  beginResetModel();
  // Rows are taken from the edge they move towards, so each swap meets a place already settled.
  // Moving 0, 1 and 3 up: 0 is at the edge and stays, 1 stays behind it, 3 swaps with 2, and the
  // result is 0, 1, 2.
  for (const int row : rows) {
    if (row < 0 || row >= FList.size())
      continue;
    const int target = up ? row - 1 : row + 1;
    if (target == blocked || target < 0 || target >= FList.size()) {
      blocked = row;
      moved.append(row);
      continue;
    }
    FList.swapItemsAt(row, target);
    moved.append(target);
  }
  endResetModel();
  std::sort(moved.begin(), moved.end());
  return moved;
}

void TTaskListModel::SetRunning(const QString &taskFile, bool running) {
  // Needs a full file name, since Key resolves a relative one against the working directory. The
  // mark belongs to the file and not to a row, so it outlasts SetList and may be set for a task
  // that is not listed.
  const QString key = Key(taskFile);
  if (running)
    FRunning.insert(key);
  else
    FRunning.remove(key);
  const int row = RowOfTask(taskFile);
  if (row >= 0)
    Q_EMIT dataChanged(index(row), index(row));
}

bool TTaskListModel::IsRunning(const QString &taskFile) const {
  return !taskFile.isEmpty() && FRunning.contains(Key(taskFile));
}

void TTaskListModel::SetCommentColors(const QColor &background, const QColor &text) {
  FComBg = background;
  FComFg = text;
  if (!FList.isEmpty())
    Q_EMIT dataChanged(index(0), index(int(FList.size()) - 1));
}

} // namespace kelbrin
