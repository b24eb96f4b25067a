/*
 * Runs a modal editor on a private copy of the caller's list. Execute copies the list into
 * FEntries and writes it back only after OK. The remove, move and edit handlers change FEntries
 * first and then call Fill, which rebuilds the widget. Row n of FList is therefore entry n of
 * FEntries between two user actions, and the handlers rely on this when they use widget rows as
 * indexes.
 */
#include "controls/EditHistListDlg.h"

#include "controls/ImageLoader.h"
#include "controls/InpText.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace kelbrin {

// Rows are taken from the end they move towards, so a selected block keeps its inner order. The
// rows must be distinct and lie inside entries. With five entries and rows 0, 1 and 3 moved up, 0
// and 1 stay, 3 swaps with 2, and the result is 0, 1, 2.
QList<int> MoveRows(TListEntries &entries, QList<int> selected, bool up) {
  std::sort(selected.begin(), selected.end());
  if (!up)
    std::reverse(selected.begin(), selected.end());
  QList<int> moved;
  int limit = up ? 0 : int(entries.size()) - 1; // the first free place at that end
  for (int row : selected) {
    // A row that cannot move also blocks the place next to it, so limit goes one further. Without
    // that, row 1 in the example would swap with row 0 and reverse the two.
    if (row == limit) {
      moved << row;
      limit += up ? 1 : -1;
      continue;
    }
    const int target = up ? row - 1 : row + 1;
    entries.swapItemsAt(row, target);
    moved << target;
  }
  // Moving down collects the rows from high to low; sorting makes the topmost one the first, which
  // Fill uses as the current row.
  std::sort(moved.begin(), moved.end());
  return moved;
}

TEditHistListDialog::TEditHistListDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("EditHistListDialog"));
  setWindowTitle(DlgText("Edit list entries"));
  FDesc = new QLabel(this);
  FDesc->setObjectName(QStringLiteral("lbDesc"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbItems"));
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FDesc->setBuddy(FList);
  TKvButton *remove = MakeIconButton(this, "btnRemove", DlgText("Remove"), "doc-delete");
  TKvButton *edit = MakeIconButton(this, "btnEdit", DlgText("Edit"), "doc-view");
  TKvButton *upButton = MakeIconButton(this, "btnUp", QString(), "b-up", DlgText("Move item up"));
  TKvButton *downButton =
      MakeIconButton(this, "btnDown", QString(), "b-down", DlgText("Move item down"));
  FRemove = remove;
  FEdit = edit;
  connect(remove, &QPushButton::clicked, this, &TEditHistListDialog::RemoveSelected);
  connect(upButton, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(downButton, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(edit, &QPushButton::clicked, this, [this, edit]() {
    const int row = FList->currentRow();
    // Without a current item the row is -1, which must not reach FEntries.
    if (row < 0)
      return;
    QString text = FEntries[row].Text;
    if (ShowInputTextDialog(GetBottomRightPos(edit), DlgText("Edit item"), FDesc->text(), false,
                            QString(), nullptr, false, text))
      EditCurrent(text);
  });
  auto *side = new QVBoxLayout;
  side->addWidget(remove);
  side->addWidget(edit);
  side->addStretch(1);
  side->addWidget(upButton);
  side->addWidget(downButton);
  LayOutListDialog(this, FDesc, FList, side, MakeOkCancelBox(this));
}

// Clearing the widget loses selection and current row with the items, so each caller passes the
// rows to select again. A row outside the list gives a null item and is skipped.
void TEditHistListDialog::Fill(const QList<int> &select) {
  FList->clear();
  for (const TListEntry &e : FEntries)
    FList->addItem(e.Text);
  for (int row : select)
    if (QListWidgetItem *item = FList->item(row))
      item->setSelected(true);
  // NoUpdate moves the current row without touching the selection just made.
  if (!select.isEmpty())
    FList->setCurrentRow(select.first(), QItemSelectionModel::NoUpdate);
}

void TEditHistListDialog::RemoveSelected() {
  QList<int> rows;
  for (QListWidgetItem *item : FList->selectedItems())
    rows << FList->row(item);
  if (rows.isEmpty())
    return;
  // selectedItems gives no useful order. Taking the highest row first keeps the lower rows valid:
  // for rows 1 and 3, taking 1 first would shift the entry at 3 to 2.
  std::sort(rows.begin(), rows.end());
  const int current = FList->currentRow();
  for (qsizetype i = rows.size() - 1; i >= 0; --i)
    FRemoved << FEntries.takeAt(rows[i]);
  // The row that was current stays current, or the new last row if the list got shorter. With four
  // entries and row 3 removed, min(3, 2) gives 2; an emptied list gives -1 and selects nothing.
  const int next = std::min(current, int(FEntries.size()) - 1);
  Fill(next >= 0 ? QList<int>{next} : QList<int>());
}

void TEditHistListDialog::MoveSelected(bool up) {
  QList<int> rows;
  for (QListWidgetItem *item : FList->selectedItems())
    rows << FList->row(item);
  if (!rows.isEmpty())
    Fill(MoveRows(FEntries, rows, up));
}

// Texts are compared exactly, with upper and lower case distinct. The entry's own row is left out,
// so confirming an unchanged text succeeds. Only Text is replaced; Object stays with the entry.
bool TEditHistListDialog::EditCurrent(const QString &text) {
  const int row = FList->currentRow();
  if (row < 0)
    return false;
  for (int i = 0; i < FEntries.size(); ++i)
    if (i != row && FEntries[i].Text == text) {
      ErrorDialogAt(GetTopLeftPos(FEdit), DlgText("Item \"%1\" already exists!").arg(text));
      return false;
    }
  FEntries[row].Text = text;
  Fill({row});
  return true;
}

bool TEditHistListDialog::Execute(QPoint pos, const QString &title, const QString &description,
                                  TListEntries &list, bool allowDelete, bool allowEdit,
                                  int &index) {
  if (!title.isEmpty())
    setWindowTitle(title);
  FDesc->setText(description);
  FRemove->setVisible(allowDelete);
  FEdit->setVisible(allowEdit);
  FEntries = list;
  FRemoved.clear();
  // An index outside the list counts as no entry. The text is kept because it is what finds the
  // entry again after rows have moved.
  const bool remembered = index >= 0 && index < list.size();
  const QString rememberedText = remembered ? list[index].Text : QString();
  Fill(remembered ? QList<int>{index} : QList<int>());
  // As wide as the widest entry, within a third of the screen.
  const int widest = GetMaxListWidth(
      [&] {
        QStringList texts;
        for (const TListEntry &e : list)
          texts << e.Text;
        return texts;
      }(),
      FList->font());
  const int maxWidth = screen() ? screen()->availableGeometry().width() / 3 : 600;
  FList->setMinimumWidth(std::clamp(widest + 30, FList->sizeHint().width(), maxWidth));
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  list = FEntries;
  // With editing allowed the row alone is reported, as the text may have changed; it is -1 for an
  // emptied list. Otherwise the text is looked up: an entry moved from row 2 to row 1 yields 1,
  // and among equal texts the last one wins. If no entry was remembered, index keeps its value.
  if (allowEdit) {
    index = FList->currentRow();
  } else if (remembered) {
    index = -1;
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Text == rememberedText)
        index = i;
  }
  return true;
}

bool ShowEditHistListDialog(QPoint pos, const QString &title, const QString &description,
                            TListEntries &list, bool allowDelete, bool allowEdit, int &index) {
  TEditHistListDialog dialog;
  return dialog.Execute(pos, title, description, list, allowDelete, allowEdit, index);
}

bool EditHistoryList(QPoint pos, const QString &title, const QString &description,
                     TListEntries &list) {
  // Nothing is selected at the start, and the resulting index is dropped.
  int index = -1;
  return ShowEditHistListDialog(pos, title, description, list, true, false, index);
}

} // namespace kelbrin
