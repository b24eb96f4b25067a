/*
 * Shows a list of entries with check boxes and carries the ticks back into the caller's flags.
 * Execute creates one row per entry, runs the dialog and, if it was accepted, reads the rows back
 * by index. The link between a row and its entry is the position alone, so nothing may sort, add
 * or remove rows while the dialog is open.
 */
#include "controls/SelectListItems.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbrin {

TSelectListItemsDialog::TSelectListItemsDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectListItemsDialog"));
  setWindowTitle(DlgText("Select items"));
  FTop = new QWidget(this);
  FTop->setObjectName(QStringLiteral("paTop"));
  FDesc = new QLabel(FTop);
  FDesc->setObjectName(QStringLiteral("laDesc"));
  FDesc->setWordWrap(true);
  auto *top = new QVBoxLayout(FTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(FDesc);
  FName = new QLabel(this);
  FName->setObjectName(QStringLiteral("laName"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("clbItems"));
  FName->setBuddy(FList);
  auto *all = new QPushButton(DlgText("Select all"), this);
  all->setObjectName(QStringLiteral("btnAll"));
  auto *none = new QPushButton(DlgText("Select none"), this);
  none->setObjectName(QStringLiteral("btnNone"));
  // Captures only this, so both connections can hold their own copy after the constructor has
  // returned.
  const auto tickAll = [this](bool on) {
    for (int i = 0; i < FList->count(); ++i)
      FList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  };
  connect(all, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
  connect(none, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
  auto *row = new QHBoxLayout;
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch(1);
  row->addWidget(MakeOkCancelBox(this));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FTop);
  layout->addWidget(FName);
  layout->addWidget(FList, 1);
  layout->addLayout(row);
}

// Returns false on cancel and leaves list unchanged, since ticks are copied back only after
// acceptance.
bool TSelectListItemsDialog::Execute(QPoint pos, const QString &title, const QString &description,
                                     const QString &name, QList<TFlaggedEntry> &list) {
  setWindowTitle(title);
  FTop->setVisible(!description.isEmpty());
  FDesc->setText(description);
  FName->setText(name);
  FList->setToolTip(name);
  FList->clear();
  for (const TFlaggedEntry &e : list) {
    // Passing FList to the constructor appends the item and makes the list its owner, so row i
    // belongs to list[i].
    auto *item = new QListWidgetItem(e.Text, FList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(e.Flags & 1 ? Qt::Checked : Qt::Unchecked);
  }
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  for (int i = 0; i < list.size(); ++i) {
    const bool on = FList->item(i)->checkState() == Qt::Checked;
    // Sets or clears bit 0 alone: flags 6 become 7 when ticked, and 7 becomes 6 when unticked.
    list[i].Flags = on ? list[i].Flags | 1u : list[i].Flags & ~1u;
  }
  return true;
}

bool ShowSelectListItemsDialog(QPoint pos, const QString &title, const QString &description,
                               const QString &name, QList<TFlaggedEntry> &list) {
  TSelectListItemsDialog dialog;
  return dialog.Execute(pos, title, description, name, list);
}

} // namespace kelbrin
