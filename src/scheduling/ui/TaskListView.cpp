/*
 * Builds a flat, sortable tree widget; Qt's header does the sorting, and a click handler corrects
 * the direction when the column changes.
 */
#include "scheduling/ui/TaskListView.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <memory>

namespace kelbrin {

QTreeWidget *MakeTaskListView(QWidget *parent, const QStringList &headers) {
  auto *list = new QTreeWidget(parent);
  list->setObjectName(QStringLiteral("lvTasks"));
  list->setRootIsDecorated(false);
  list->setHeaderLabels(headers);
  QHeaderView *header = list->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int i = 1; i < headers.size(); ++i)
    header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  list->setSortingEnabled(true);
  list->sortByColumn(0, Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
  // Remembers the last clicked column for as long as the connection lives. A click on the same
  // column is left to Qt, which turns the order round; a new column gets its starting direction
  // here.
  auto sorted = std::make_shared<int>(0);
  QObject::connect(header, &QHeaderView::sectionClicked, list, [list, sorted](int column) {
    if (column != *sorted)
      list->sortByColumn(column, column == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    *sorted = column;
  });
  return list;
}

} // namespace kelbrin
