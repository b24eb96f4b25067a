/*
 * A popup list that reports the value of the chosen entry and closes. Assign fills the list and
 * must come before ShowList, which measures the entries, sizes and places the window and then
 * shows it. RowHeight serves both the items and the popup's height, so the two agree.
 */
#include "controls/ListSelectDlg.h"

#include "controls/WinUtils.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace kelbrin {

// With minWidth 120, a widest text of 100 gives 120 (111 < 120), one of 110 gives 132. Ten rows of
// 17 give 176, or 150 when maxHeight is 150.
QSize ListPopupSize(int entries, int widestText, int minWidth, int maxHeight, int rowHeight) {
  const int width = widestText + 11 < minWidth ? minWidth : widestText + 22;
  int height = rowHeight * entries + 6;
  if (maxHeight != 0 && maxHeight < rowHeight * entries)
    height = maxHeight;
  return QSize(width, height);
}

TListSelectDialog::TListSelectDialog(QWidget *parent) : QWidget(parent, Qt::Popup) {
  setObjectName(QStringLiteral("ListSelectDialog"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbSelect"));
  FList->setUniformItemSizes(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FList);
  connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
    if (item)
      Q_EMIT selected(item->data(Qt::UserRole).toInt());
    close();
  });
  connect(FList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
    if (item)
      Q_EMIT selected(item->data(Qt::UserRole).toInt());
    close();
  });
}

int TListSelectDialog::RowHeight() const {
  // The font's height can raise the row above the scaled 17, so larger text still fits.
  return std::max(ScaleToMonitor(17, this), FList->fontMetrics().height() + 2);
}

void TListSelectDialog::Assign(const QList<QPair<QString, int>> &items, int index) {
  FList->clear();
  for (const auto &[text, value] : items) {
    auto *item = new QListWidgetItem(text, FList);
    // The value travels with the item, so reporting it does not depend on the row.
    item->setData(Qt::UserRole, value);
    item->setSizeHint(QSize(0, RowHeight()));
  }
  if (index >= 0 && index < FList->count())
    FList->setCurrentRow(index);
}

void TListSelectDialog::ShowList(QPoint pos, int height) {
  if (FList->count() == 0)
    return;
  int widest = 0;
  for (int i = 0; i < FList->count(); ++i)
    widest = std::max(widest, FList->fontMetrics().horizontalAdvance(FList->item(i)->text()));
  resize(ListPopupSize(FList->count(), widest, FWidth, height, RowHeight()));
  SetFormPosition(this, pos);
  show();
  FitFormToWorkArea(this);
  FList->setFocus();
  // With a limited height the current entry may lie below the visible rows.
  if (FList->currentItem())
    FList->scrollToItem(FList->currentItem());
}

void TListSelectDialog::SetSorted(bool sorted) {
  FList->setSortingEnabled(sorted);
}

void TListSelectDialog::SetBakColor(const QColor &color) {
  QPalette p = FList->palette();
  p.setColor(QPalette::Base, color);
  FList->setPalette(p);
}

} // namespace kelbrin
