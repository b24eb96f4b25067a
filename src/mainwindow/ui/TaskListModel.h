#pragma once
// The model of a task list of the main window ("My backup tasks" and the
// restore, verify and clean-up lists): task entries and comment lines that
// group them, in the order the user gave. A task entry holds the task file
// as the list stores it (relative to the task folder when it lies there,
// else absolute, possibly with folder placeholders); TaskFile turns it into
// a full file name with the list's extension.
//
// Edits follow the list page: insert at a position, move the selected rows
// one up or down (a row at the edge stays, and so does a selected row right
// behind it), remove rows, sort alphabetically within the groups between
// comment lines (comments keep their places), and mark the tasks that run
// now (shown in the list, and refused a second start by the window).
//
// Window thread only.

#include "foundation/KlTaskNames.h"

#include <QAbstractListModel>
#include <QColor>
#include <QSet>

namespace kelbrin {

class TTaskListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum TRole { IsCommentRole = Qt::UserRole + 1, TaskFileRole, RunningRole };

  // ext: the extension of the list's task files ("buj", "rsj", ...).
  explicit TTaskListModel(const QString &ext, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  void SetList(const TTaskList &list);
  const TTaskList &List() const { return FList; }
  QString Extension() const { return FExt; }

  bool IsComment(int row) const;
  QString EntryText(int row) const;
  // The full file name of a task row; empty for a comment or a bad row.
  QString TaskFile(int row) const;
  // The row of a task file (compared as full file names); -1 when absent.
  int RowOfTask(const QString &taskFile) const;
  // The first row that is no comment; -1 when there is none.
  int FirstTaskRow() const;

  // Inserts a task at row (the top for a negative row) when the list does not
  // hold it; a listed task moves to the top when row is negative. Returns
  // the task's row.
  int InsertTask(const QString &taskFile, int row);
  // Inserts a comment line at row (the end for a row outside the list).
  int InsertComment(const QString &text, int row);
  void SetEntryText(int row, const QString &text);
  // Removes the rows; returns the row that follows the first removed one
  // (the last row when they were at the end; -1 for an empty list).
  int RemoveRows(QList<int> rows);
  void Clear();
  // Sorts every group of tasks between comment lines (ignoring case).
  void SortGroups();
  // Moves the rows one up (or down); returns their new rows.
  QList<int> MoveRows(QList<int> rows, bool up);

  // Running tasks (full file names).
  void SetRunning(const QString &taskFile, bool running);
  bool IsRunning(const QString &taskFile) const;

  // Comment colours (background, text) of the preferences.
  void SetCommentColors(const QColor &background, const QColor &text);

private:
  static QString Key(const QString &file);
  QString FExt;
  TTaskList FList;
  QSet<QString> FRunning;
  QColor FComBg, FComFg;
};

} // namespace kelbrin
