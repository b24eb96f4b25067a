#pragma once
// The window half of the history lists (THistoryList, foundation/HistoryList.h):
// THistoryCombo, a combo box whose drop-down list is a history and which
// adds its text to it when the user leaves the box, and THistoryMenu, which
// shows a history as numbered items at the end of a menu ("1 entry", ...,
// "A entry", "10 entry" from the 16th on), mirrors them into a second menu
// and a second list, and reports the entry the user picks.
//
// The combo-box forms of the list helpers (LoadComboHistory, ...) keep any
// combo box's items as a history in a settings section.
//
// Window thread only.

#include "foundation/HistoryList.h"

#include <QComboBox>
#include <QMenu>
#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QAction;
class QActionGroup;
class QListWidget;

namespace kelbrin {

class THistoryCombo : public QComboBox {
  Q_OBJECT
public:
  explicit THistoryCombo(QWidget *parent = nullptr);
  // Saves the history when IniFileName and IniSection are both set.
  ~THistoryCombo() override;

  THistoryList &HistoryList() { return FHistory; }
  void AddItem(const QString &s);
  void AddItemObject(const QString &s, const QVariant &object);
  void DeleteItem(const QString &s);
  // Index of the first entry that begins with text, without regard to case;
  // -1 when none.
  int FindItem(const QString &text) const;
  // The items become the history; without items, or read-only, the box is a
  // simple box without drop-down button.
  void UpdateList();
  bool IsSimple() const { return FSimple; }

  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  // Remembers both names; loads when the file exists and section is not empty.
  void LoadFromIni(const QString &fileName, const QString &section);
  void SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const;
  void AssignList(const QStringList &list);

  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool on) { FAutoUpdate = on; }
  int MaxItems() const { return FHistory.MaxLen(); }
  void SetMaxItems(int n) { FHistory.SetMaxLen(n); }
  QString IniFileName() const { return FIniFileName; }
  QString IniSection() const { return FIniSection; }
  bool EraseSection() const { return FEraseSection; }
  void SetEraseSection(bool erase) { FEraseSection = erase; }
  // The text differs (without regard to case) from the one the box had when
  // the user entered it.
  bool Modified() const { return FModified; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  void showPopup() override;

protected:
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  THistoryList FHistory;
  QString FSaveText;
  QString FIniFileName;
  QString FIniSection;
  bool FAutoUpdate = true;
  bool FModified = false;
  bool FReadOnly = false;
  bool FEraseSection = false;
  bool FSimple = false;
};

class THistoryMenu : public QObject {
  Q_OBJECT
public:
  // Shows list (which must outlive the binder) and follows its changes.
  explicit THistoryMenu(THistoryList &list, QObject *parent = nullptr);
  ~THistoryMenu() override;

  // The menu at whose end the entries are shown: the items the menu has now
  // stay; a separator precedes the entries when there are such items.
  void SetMenu(QMenu *menu);
  QMenu *Menu() const { return FMenu; }
  // A second menu that receives a copy of the generated items.
  void SetMenu2(QMenu *menu);
  // A second list to whose end the entries are appended.
  void SetStrList(QStringList *list);
  bool ShowHotKeys() const { return FShowHotKeys; }
  void SetShowHotKeys(bool on);
  // Entries are radio items of which the chosen one stays checked.
  bool RadioMenu() const { return FRadioMenu; }
  void SetRadioMenu(bool on);
  // Checks the item of entry s; False when there is none.
  bool SelectMenuItem(const QString &s);
  // Rebuilds the generated items (after loading or assigning the list).
  void Rebuild();
  // The generated items of the menu (separator excluded), in entry order.
  QList<QAction *> EntryActions() const;

Q_SIGNALS:
  void autoItemClick(QMenu *menu, const QString &entry);
  void autoItemClickIndex(QMenu *menu, int index);

private:
  void Clear();
  void HistoryItemClick(QAction *action);

  THistoryList &FList;
  QPointer<QMenu> FMenu;
  QPointer<QMenu> FMenu2;
  QStringList *FStrList = nullptr;
  int FMenuSizeBefore = 0;
  int FListSizeBefore = 0;
  bool FShowHotKeys = true;
  bool FRadioMenu = false;
  QString FCheckedItem;
  QList<QAction *> FGenerated;
  QList<QAction *> FGenerated2;
  QActionGroup *FGroup;
};

// Reads a section into the box's items (count < 0: its maxVisibleItems);
// selects item 0 when there are items. The box is simple without a second
// item (see THistoryCombo::IsSimple; a plain QComboBox only loses its popup).
void LoadComboHistory(const QString &fileName, const QString &section, QComboBox *combo, int count,
                      bool quotes);
[[nodiscard]] bool SaveComboHistory(const QString &fileName, const QString &section, bool erase,
                                    QComboBox *combo, int count, bool quotes);
// Puts s at the top of the box's items (at most maxVisibleItems) and selects it.
void AddComboHistory(QComboBox *combo, const QString &s);
// The text of the selected item of a list or combo box; empty when none.
QString GetSelectedItemText(const QComboBox *combo);
QString GetSelectedItemText(const QListWidget *list);

} // namespace kelbrin
