/*
 * Keeps histories of texts in step with the widgets that show them. For THistoryCombo and
 * THistoryMenu a THistoryList is the master: changes go to the list, and UpdateList or Rebuild
 * then builds the visible items anew. The combo box adds its text when it loses the focus; the
 * menu half follows the list through a change callback, remembers the actions it created so that
 * Clear removes only those, and finds the clicked entry by the item's caption. The free functions
 * work on a combo box's own items instead.
 */
#include "controls/HListBox.h"

#include "foundation/IniFileUtils.h"
#include "foundation/ListUtils.h"

#include <QActionGroup>
#include <QCompleter>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaMethod>

namespace kelbrin {

namespace {

const char *const SimpleStyle =
    "QComboBox::drop-down { width: 0px; border: none; } QComboBox::down-arrow { image: none; }";

void SetComboSimple(QComboBox *combo, bool simple) {
  combo->setProperty("kelbrinSimple", simple);
  combo->setStyleSheet(simple ? QLatin1String(SimpleStyle) : QString());
}

} // namespace

// ---- THistoryCombo -------------------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget *parent) : QComboBox(parent) {
  setEditable(true);
  // Enter must not insert the text directly: an item missing from FHistory would vanish at the
  // next UpdateList.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(15);
  // The user's spelling stays: a case-insensitive completer would replace
  // "/DATA" by the entry "/data" when the user leaves the box.
  if (completer())
    completer()->setCaseSensitivity(Qt::CaseSensitive);
  UpdateList();
}

THistoryCombo::~THistoryCombo() {
  if (!FIniFileName.isEmpty() && !FIniSection.isEmpty())
    (void)FHistory.SaveToIni(FIniFileName, FIniSection, FEraseSection);
}

void THistoryCombo::AddItem(const QString &s) {
  FHistory.AddString(s);
  UpdateList();
}

void THistoryCombo::AddItemObject(const QString &s, const QVariant &object) {
  FHistory.AddStringObject(s, object);
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString &s) {
  FHistory.RemString(s);
  UpdateList();
}

int THistoryCombo::FindItem(const QString &text) const {
  // An empty text is a prefix of every entry and so yields 0 unless the history is empty.
  for (int i = 0; i < FHistory.Count(); ++i)
    if (FHistory.Strings(i).startsWith(text, Qt::CaseInsensitive))
      return i;
  return -1;
}

void THistoryCombo::UpdateList() {
  // clear() also empties the edit field, so the text is put back afterwards. Signals are blocked
  // meanwhile, so that listeners do not see the text vanish and return.
  const QString text = currentText();
  const bool blocked = blockSignals(true);
  clear();
  addItems(FHistory.ToStringList());
  setEditText(text);
  blockSignals(blocked);
  FSimple = count() == 0 || FReadOnly;
  SetComboSimple(this, FSimple);
}

void THistoryCombo::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  FHistory.LoadFromIni(ini, section);
  UpdateList();
}

void THistoryCombo::LoadFromIni(const QString &fileName, const QString &section) {
  FIniFileName = fileName;
  FIniSection = section;
  if (QFileInfo(fileName).isFile() && !section.isEmpty()) {
    FHistory.LoadFromIni(fileName, section);
    UpdateList();
  }
}

void THistoryCombo::SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const {
  FHistory.SaveToIni(ini, section, erase);
}

void THistoryCombo::AssignList(const QStringList &list) {
  FHistory.AssignList(list);
  UpdateList();
}

void THistoryCombo::SetReadOnly(bool readOnly) {
  if (readOnly == FReadOnly)
    return;
  FReadOnly = readOnly;
  if (lineEdit())
    lineEdit()->setReadOnly(readOnly);
  UpdateList();
}

void THistoryCombo::showPopup() {
  // The style sheet only hides the button; F4 or Alt+Down would still open the list.
  if (!FSimple)
    QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent *event) {
  // While the box counts as modified, the older reference text stays. Enter with "/data" and leave
  // with "/home": modified. Come back and type "/data" again: the comparison is still with
  // "/data", so the flag goes off.
  if (!FModified)
    FSaveText = currentText();
  QComboBox::focusInEvent(event);
}

void THistoryCombo::focusOutEvent(QFocusEvent *event) {
  QComboBox::focusOutEvent(event);
  // A popup of the box itself takes the focus without the user leaving it.
  if (event->reason() == Qt::PopupFocusReason)
    return;
  FModified = currentText().compare(FSaveText, Qt::CaseInsensitive) != 0;
  if (FAutoUpdate) {
    FHistory.AddString(currentText());
    UpdateList();
  }
}

// ---- THistoryMenu -----------------------------------------------------------------------

THistoryMenu::THistoryMenu(THistoryList &list, QObject *parent)
    : QObject(parent), FList(list), FGroup(new QActionGroup(this)) {
  FGroup->setExclusive(true);
  FList.SetOnChange([this] { Rebuild(); });
}

THistoryMenu::~THistoryMenu() {
  // The list outlives this object and its callback captures this, so the callback is taken off
  // first.
  FList.SetOnChange(nullptr);
  Clear();
}

void THistoryMenu::SetMenu(QMenu *menu) {
  // Clear works on the current FMenu, so it must run before the pointer changes. When the same
  // menu is set again, it also takes out the generated items before the size is counted.
  Clear();
  FMenu = menu;
  FMenuSizeBefore = menu ? int(menu->actions().size()) : 0;
  Rebuild();
}

void THistoryMenu::SetMenu2(QMenu *menu) {
  Clear();
  FMenu2 = menu;
  Rebuild();
}

void THistoryMenu::SetStrList(QStringList *list) {
  Clear();
  FStrList = list;
  // The mark down to which Clear cuts the list: with 2 strings of its own and 3 entries it grows
  // to 5 and is cut back to 2.
  FListSizeBefore = list ? int(list->size()) : 0;
  Rebuild();
}

void THistoryMenu::SetShowHotKeys(bool on) {
  if (on != FShowHotKeys) {
    FShowHotKeys = on;
    Rebuild();
  }
}

void THistoryMenu::SetRadioMenu(bool on) {
  if (on != FRadioMenu) {
    FRadioMenu = on;
    Rebuild();
  }
}

void THistoryMenu::Clear() {
  FCheckedItem.clear();
  // Items of a menu that is gone went with it.
  if (FMenu)
    for (qsizetype i = FGenerated.size() - 1; i >= 0; --i) {
      QAction *a = FGenerated[i];
      // Remembered by text, because the entry may have another position, or be gone, when Rebuild
      // ticks it again.
      if (a->isChecked() && !a->isSeparator())
        FCheckedItem = a->data().toString();
      FMenu->removeAction(a);
      delete a;
    }
  FGenerated.clear();
  if (FMenu2)
    for (QAction *a : std::as_const(FGenerated2)) {
      FMenu2->removeAction(a);
      delete a;
    }
  FGenerated2.clear();
  if (FStrList)
    while (FStrList->size() > FListSizeBefore)
      FStrList->removeLast();
}

void THistoryMenu::Rebuild() {
  Clear();
  if (FMenu) {
    if (FMenuSizeBefore > 0)
      FGenerated << FMenu->addSeparator();
    for (int i = 0; i < FList.Count(); ++i) {
      const QString entry = FList.Strings(i);
      QAction *a = FMenu->addAction(HistoryMenuCaption(i, entry, FShowHotKeys));
      a->setData(entry);
      a->setCheckable(FRadioMenu);
      a->setChecked(FRadioMenu && entry == FCheckedItem);
      if (FRadioMenu)
        FGroup->addAction(a);
      connect(a, &QAction::triggered, this, [this, a] { HistoryItemClick(a); });
      FGenerated << a;
    }
  }
  // The second menu is copied from FGenerated and thus stays without entries while no first menu
  // is set.
  if (FMenu2)
    for (QAction *source : std::as_const(FGenerated)) {
      QAction *copy =
          source->isSeparator() ? FMenu2->addSeparator() : FMenu2->addAction(source->text());
      copy->setData(source->data());
      copy->setCheckable(source->isCheckable());
      copy->setChecked(source->isChecked());
      if (!source->isSeparator())
        connect(copy, &QAction::triggered, this, [this, copy] { HistoryItemClick(copy); });
      FGenerated2 << copy;
    }
  if (FStrList)
    *FStrList << FList.ToStringList();
}

QList<QAction *> THistoryMenu::EntryActions() const {
  QList<QAction *> actions;
  for (QAction *a : FGenerated)
    if (!a->isSeparator())
      actions << a;
  return actions;
}

bool THistoryMenu::SelectMenuItem(const QString &s) {
  // Positions in FList and EntryActions agree because the separator is left out there. Without a
  // menu there are no actions, and the answer is false.
  const int index = FList.IndexOf(s);
  const QList<QAction *> actions = EntryActions();
  if (index < 0 || index >= actions.size())
    return false;
  actions[index]->setCheckable(true);
  actions[index]->setChecked(true);
  return true;
}

void THistoryMenu::HistoryItemClick(QAction *action) {
  if (action->isCheckable())
    action->setChecked(true);
  const int index = HistoryMenuIndex(action->text());
  if (index < 0)
    return;
  // The index signal is sent only when nothing is connected to the text signal. The action must
  // not be used after either: a receiver that changes the list can cause a Rebuild, which deletes
  // it.
  if (isSignalConnected(QMetaMethod::fromSignal(&THistoryMenu::autoItemClick)))
    Q_EMIT autoItemClick(FMenu, FList.Strings(index));
  else
    Q_EMIT autoItemClickIndex(FMenu, index);
}

// ---- Combo-box histories ----------------------------------------------------------------

void LoadComboHistory(const QString &fileName, const QString &section, QComboBox *combo, int count,
                      bool quotes) {
  QStringList items;
  ReadHistoryFile(fileName, section, QString(), items, count < 0 ? combo->maxVisibleItems() : count,
                  quotes);
  combo->clear();
  combo->addItems(items);
  if (combo->count() > 0)
    combo->setCurrentIndex(0);
  // A THistoryCombo must take the items into its history, else its next UpdateList would drop
  // them. It is simple only without entries or when read-only, a plain editable box already with
  // one item.
  if (auto *history = qobject_cast<THistoryCombo *>(combo))
    history->AssignList(items);
  else
    SetComboSimple(combo, combo->count() <= 1 && combo->isEditable());
}

bool SaveComboHistory(const QString &fileName, const QString &section, bool erase, QComboBox *combo,
                      int count, bool quotes) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items << combo->itemText(i);
  return WriteHistoryFile(fileName, section, QString(), erase, items,
                          count < 0 ? combo->maxVisibleItems() : count, quotes);
}

void AddComboHistory(QComboBox *combo, const QString &s) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items << combo->itemText(i);
  AddToHistory(items, s, combo->maxVisibleItems());
  const bool blocked = combo->blockSignals(true);
  combo->clear();
  combo->addItems(items);
  combo->blockSignals(blocked);
  if (combo->count() > 0)
    combo->setCurrentIndex(0);
  if (combo->isEditable())
    SetComboSimple(combo, combo->count() <= 1);
}

QString GetSelectedItemText(const QComboBox *combo) {
  // The item's text, not currentText(), which in an editable box may be something typed.
  return combo && combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : QString();
}

QString GetSelectedItemText(const QListWidget *list) {
  // The current item only marks the keyboard position and may be unselected.
  return list && list->currentItem() && list->currentItem()->isSelected()
             ? list->currentItem()->text()
             : QString();
}

} // namespace kelbrin
