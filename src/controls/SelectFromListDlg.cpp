/*
 * Builds and runs a modal dialog around one list widget, which holds the working copy of the
 * caller's entries. The constructor creates each control and connects the buttons; Execute then
 * shows or hides them according to the options, fills the list, runs the dialog and writes the
 * outcome back. The button handlers change only the widget, so a cancelled dialog leaves the
 * caller's list and text as they were. FOptions and FDefaultList carry the settings of the current
 * call to the handlers and must be set before the dialog runs.
 */
#include "controls/SelectFromListDlg.h"

#include "controls/ImageLoader.h"
#include "controls/InputString.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kelbrin {

TSelectFromListDialog::TSelectFromListDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectFromListDialog"));
  setWindowTitle(DlgText("Select item from list"));
  FDesc = new QLabel(this);
  FDesc->setObjectName(QStringLiteral("lbDesc"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbItems"));
  FDesc->setBuddy(FList);
  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("stHint"));
  FHint->setWordWrap(true);

  auto *editGroup = new QGroupBox(DlgText("Edit items"), this);
  editGroup->setObjectName(QStringLiteral("gbEdit"));
  FEditGroup = editGroup;
  auto *edits = new QVBoxLayout(editGroup);
  TKvButton *add = MakeIconButton(editGroup, "btnAdd", DlgText("Add"), "folder-new");
  TKvButton *remove = MakeIconButton(editGroup, "btnRemove", DlgText("Remove"), "doc-delete");
  TKvButton *change = MakeIconButton(editGroup, "btnChange", DlgText("Change"), "doc-view");
  TKvButton *defaults = MakeIconButton(editGroup, "btnDefault", DlgText("Default"), "refresh");
  TKvButton *removeAll = MakeIconButton(editGroup, "btnRemoveAll", DlgText("Remove all"), "cancel");
  // These two buttons are kept as members because Execute decides for each call whether they are
  // visible.
  FDefault = defaults;
  FRemoveAll = removeAll;
  for (QWidget *w :
       {static_cast<QWidget *>(add), static_cast<QWidget *>(remove), static_cast<QWidget *>(change),
        static_cast<QWidget *>(defaults), static_cast<QWidget *>(removeAll)})
    edits->addWidget(w);
  auto *moveGroup = new QGroupBox(DlgText("Move item"), this);
  moveGroup->setObjectName(QStringLiteral("gbMove"));
  FMoveGroup = moveGroup;
  auto *moves = new QHBoxLayout(moveGroup);
  TKvButton *upButton =
      MakeIconButton(moveGroup, "btnUp", QString(), "b-up", DlgText("Move item up"));
  TKvButton *downButton =
      MakeIconButton(moveGroup, "btnDown", QString(), "b-down", DlgText("Move item down"));
  moves->addWidget(upButton);
  moves->addWidget(downButton);

  auto *box = MakeOkCancelBox(this);
  FBox = box;
  // The Cancel button is found by its object name, so this string has to match the name
  // MakeOkCancelBox gives it.
  FCancel = box->findChild<QAbstractButton *>(QStringLiteral("CancelBtn"));
  TKvButton *prompt = AddDialogButton(box, QStringLiteral("btnPrompt"), DlgText("Prompt"),
                                      QStringLiteral("query-green"), QDialogButtonBox::YesRole);
  FPrompt = prompt;
  // Closes the dialog with a third result besides OK and Cancel. Execute treats it like OK and
  // also writes the entries back.
  connect(prompt, &QPushButton::clicked, this, [this] { done(mrYes); });

  // Places an input box 100 pixels left of and 10 below the bottom left corner of the button that
  // opened it.
  const auto inputPos = [](QWidget *b) { return GetBottomLeftPos(b) + QPoint(-100, 10); };
  connect(add, &QPushButton::clicked, this, [this, add, inputPos]() {
    QString text;
    if (ShowInputStringDialog(inputPos(add), DlgText("Add item"), FDesc->text(), text))
      AddEntry(text);
  });
  // Edits a copy of the current text, so dismissing the input box leaves the entry alone.
  connect(change, &QPushButton::clicked, this, [this, change, inputPos]() {
    if (!FList->currentItem())
      return;
    QString text = FList->currentItem()->text();
    if (ShowInputStringDialog(inputPos(change), DlgText("Edit item"), FDesc->text(), text))
      ChangeCurrent(text);
  });
  connect(remove, &QPushButton::clicked, this, &TSelectFromListDialog::RemoveEntries);
  connect(defaults, &QPushButton::clicked, this, [this] {
    if (Confirm(DlgText("Reset to default values") + u'?'))
      ResetToDefault();
  });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    if (Confirm(DlgText("Clear whole list") + u'?'))
      RemoveAll();
  });
  // takeItem hands the item over without deleting it and insertItem gives it back to the list.
  // With row 2 of 4, the item leaves, goes in again at 1, and the former row 1 becomes row 2. Row
  // 0 and "no current row" (-1) do nothing. The current row is set again so that repeated clicks
  // keep moving the same item.
  connect(upButton, &QPushButton::clicked, this, [this] {
    const int row = FList->currentRow();
    if (row > 0) {
      FList->insertItem(row - 1, FList->takeItem(row));
      FList->setCurrentRow(row - 1);
    }
  });
  // The target index counts after the removal: moving row 1 of 3 down leaves two rows, and
  // inserting at 2 appends the item. The last row fails the second test and stays.
  connect(downButton, &QPushButton::clicked, this, [this] {
    const int row = FList->currentRow();
    if (row >= 0 && row + 1 < FList->count()) {
      FList->insertItem(row + 1, FList->takeItem(row));
      FList->setCurrentRow(row + 1);
    }
  });
  // A double click is a quick OK as long as the list is fixed; with soEdit it edits the entry
  // instead, and the dialog stays open.
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] {
    if (!FOptions.Contains(soEdit)) {
      accept();
      return;
    }
    QString text = FList->currentItem()->text();
    if (ShowInputStringDialog(GetMousePos() + QPoint(-20, 20), DlgText("Edit item"), FDesc->text(),
                              text))
      ChangeCurrent(text);
  });

  auto *side = new QVBoxLayout;
  side->addWidget(editGroup);
  side->addWidget(moveGroup);
  side->addWidget(FHint);
  side->addStretch(1);
  LayOutListDialog(this, FDesc, FList, side, box);
}

// With soNoConfirm the answer is yes and no question appears, because the right side is then not
// evaluated.
bool TSelectFromListDialog::Confirm(const QString &question) {
  return FOptions.Contains(soNoConfirm) ||
         ConfirmDialogAt(GetBottomLeftPos(FEditGroup) + QPoint(-100, 10), question, mbNo);
}

QStringList TSelectFromListDialog::Entries() const {
  QStringList entries;
  for (int i = 0; i < FList->count(); ++i)
    entries << FList->item(i)->text();
  return entries;
}

// The new entry goes to the end and becomes the current one. Empty or duplicate text is not
// filtered here.
void TSelectFromListDialog::AddEntry(const QString &text) {
  FList->addItem(text);
  FList->setCurrentRow(FList->count() - 1);
}

void TSelectFromListDialog::ChangeCurrent(const QString &text) {
  if (FList->currentItem())
    FList->currentItem()->setText(text);
}

bool TSelectFromListDialog::RemoveEntries() {
  if (FOptions.Contains(soMulti)) {
    const QList<QListWidgetItem *> selected = FList->selectedItems();
    if (selected.isEmpty() || !Confirm(DlgText("Remove all selected items?")))
      return false;
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returned a separate
    // list of pointers, so the loop is not disturbed by the shrinking widget.
    qDeleteAll(selected);
    return true;
  }
  const int row = FList->currentRow();
  // The row test comes first because item(row) gives null for -1 and the question reads its text.
  if (row < 0 || !Confirm(DlgText("Remove item: \"%1\"?").arg(FList->item(row)->text())))
    return false;
  delete FList->takeItem(row);
  // The entry that moved up becomes current, or the new last one: removing row 2 of 3 gives min(2,
  // 1) = 1. Removing the sole entry gives min(0, -1) = -1, which means no current row.
  FList->setCurrentRow(std::min(row, FList->count() - 1));
  return true;
}

void TSelectFromListDialog::ResetToDefault() {
  FList->clear();
  // The parsing consumes its string, so it works on a copy and FDefaultList remains for another
  // reset. The loop ends once rest is empty, which requires each ReadNextQuotedItem call to
  // shorten it. Empty items are skipped.
  QString rest = FDefaultList;
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',');
    if (!item.isEmpty())
      FList->addItem(item);
  }
}

// Asks nothing itself; the question belongs to the button's handler.
void TSelectFromListDialog::RemoveAll() {
  FList->clear();
}

// Sets up the controls, runs the dialog and reads the widget back. list and text are both input
// and output: text names the entry to preselect, and on cancel neither is touched.
int TSelectFromListDialog::Execute(QPoint pos, const QString &title, const QString &description,
                                   const QString &hint, TSelectOptions options, int columns,
                                   TTextChange caseChange, const QString &defaultList,
                                   QStringList &list, QString &text, bool showCancel) {
  setWindowTitle(title);
  FOptions = options;
  FDefaultList = defaultList;
  ShowBoxButton(FBox, FCancel, QDialogButtonBox::RejectRole, showCancel);
  FDesc->setText(description);
  FList->setToolTip(description);
  FHint->setText(hint);
  FHint->setVisible(!hint.isEmpty());
  FHint->setFocusPolicy(hint.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
  FEditGroup->setVisible(options.Contains(soEdit));
  ShowBoxButton(FBox, FPrompt, QDialogButtonBox::YesRole, options.Contains(soPrompt));
  FMoveGroup->setVisible(options.Contains(soOrder));
  FRemoveAll->setVisible(options.Contains(soDelAll));
  FDefault->setVisible(!defaultList.isEmpty());
  FList->setSelectionMode(options.Contains(soMulti) ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
  if (columns > 1) {
    FList->setFlow(QListView::TopToBottom);
    FList->setWrapping(true);
  }
  FList->clear();
  FList->addItems(list);
  // The whole text has to match; among duplicates the first one becomes current.
  const QList<QListWidgetItem *> match = FList->findItems(text, Qt::MatchExactly);
  if (!match.isEmpty())
    FList->setCurrentItem(match.first());
  PlaceAt(pos);
  const int result = exec();
  if (result != mrOk && result != mrYes)
    return mrCancel;
  // The case change runs before anything is read back, so list and text both receive the changed
  // spelling.
  for (int i = 0; i < FList->count(); ++i)
    FList->item(i)->setText(ApplyTextChange(FList->item(i)->text(), caseChange));
  if (options.Contains(soEdit))
    list = Entries();
  text.clear();
  if (options.Contains(soMulti)) {
    QStringList chosen;
    // Walks the rows instead of the selection, so the result follows list order and not click
    // order. With "*.c", "*.h" and "*.txt", selecting the third and then the first gives
    // "*.c|*.txt".
    for (int i = 0; i < FList->count(); ++i)
      if (FList->item(i)->isSelected())
        chosen << FList->item(i)->text();
    text = chosen.join(u'|');
  } else if (FList->currentItem()) {
    text = FList->currentItem()->text();
  }
  return result;
}

// Runs a dialog that lives for this one call. Both mrOk and mrYes are reported as true.
bool ShowSelectFromListDialog(QPoint pos, const QString &title, const QString &description,
                              const QString &hint, TSelectOptions options, int columns,
                              TTextChange caseChange, const QString &defaultList, QStringList &list,
                              QString &text) {
  TSelectFromListDialog dialog;
  return dialog.Execute(pos, title, description, hint, options, columns, caseChange, defaultList,
                        list, text, true) != mrCancel;
}

} // namespace kelbrin
