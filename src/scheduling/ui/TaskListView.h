#pragma once
// The list of scheduled tasks that the selection dialog and the scheduler
// page share: one row per task, the name column stretching, the other
// columns as wide as their texts; a new column sorts the names ascending and
// the other columns descending first, a second click turns the order round.
// Window thread only.

#include <QStringList>

class QTreeWidget;
class QWidget;

namespace kelbrin {

// A list named "lvTasks" with the column headers, owned by parent.
QTreeWidget *MakeTaskListView(QWidget *parent, const QStringList &headers);

} // namespace kelbrin
