// History combo boxes and menus: newest first, case-insensitive, numbered
// menu items, the section of the settings file, and the combo-box helpers.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/HListBox.h"
#include "foundation/IniFileUtils.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Drives the history combo box, the history menu and the combo helpers directly, with no window
// shown, and checks order, numbering and what reaches the settings file. Items reads a box from
// top to bottom, so the expected lists start with the newest entry. Enter and Leave stand in for
// the user's focus changes, and the text typed between them enters the history on Leave. The
// storage tests write into a temporary tree and read the result back through a second object.
QStringList Items(const QComboBox &combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i)
    items << combo.itemText(i);
  return items;
}

// sendEvent calls the handler before it returns and does not take ownership, so the event can live
// on the stack and no window has to be active.
void Enter(QWidget *w) {
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(w, &in);
}

void Leave(QWidget *w) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(w, &out);
}

} // namespace

TEST(HistoryCombo, AddsTheTextWhenTheUserLeaves) {
  THistoryCombo combo;
  EXPECT_TRUE(combo.IsSimple()) << "no drop-down without entries";
  combo.AddItem(QStringLiteral("/data"));
  combo.AddItem(QStringLiteral("/home"));
  EXPECT_FALSE(combo.IsSimple());
  EXPECT_EQ(Items(combo), (QStringList{QStringLiteral("/home"), QStringLiteral("/data")}));

  // The box must already hold "/data" when the focus arrives. Modified() then stays false for
  // "/DATA" at Leave, although the entry itself is respelled and moved to the top.
  combo.setEditText(QStringLiteral("/data"));
  Enter(&combo);
  combo.setEditText(QStringLiteral("/DATA"));
  Leave(&combo);
  EXPECT_FALSE(combo.Modified()) << "the same text in another case";
  EXPECT_EQ(Items(combo), (QStringList{QStringLiteral("/DATA"), QStringLiteral("/home")}))
      << "moved up with the new spelling";

  Enter(&combo);
  combo.setEditText(QStringLiteral("/srv"));
  Leave(&combo);
  EXPECT_TRUE(combo.Modified());
  // The list is now /srv, /DATA, /home, so the beginning "/h" matches at index 2.
  EXPECT_EQ(combo.FindItem(QStringLiteral("/h")), 2);
  EXPECT_EQ(combo.FindItem(QStringLiteral("/x")), -1);
  // Three entries are still there, yet a read-only box has no drop-down.
  combo.SetReadOnly(true);
  EXPECT_TRUE(combo.IsSimple());
}

TEST(HistoryCombo, KeepsItsSectionAndEveryEntryAsTyped) {
  TTempTree tree;
  const QString ini = tree.Path(QStringLiteral("KelBackup.ini"));
  {
    // There is no explicit save: LoadFromIni names the file and section, and the inner scope ends
    // the box's life before the second box reads them.
    THistoryCombo combo;
    combo.LoadFromIni(ini, QStringLiteral("Servers"));
    for (const char *s : {"ftp.example.org", "?", " ", "??"})
      combo.AddItem(QString::fromLatin1(s));
  } // saved when the box goes
  THistoryCombo again;
  again.LoadFromIni(ini, QStringLiteral("Servers"));
  EXPECT_EQ(Items(again), (QStringList{QStringLiteral("??"), QStringLiteral(" "),
                                       QStringLiteral("?"), QStringLiteral("ftp.example.org")}))
      << "a history entry \"?\" reads back as \"?\"";
}

TEST(HistoryMenu, NumberedItemsMirrorsAndClicks) {
  THistoryList list;
  QMenu menu, mirror;
  menu.addAction(QStringLiteral("Open..."));
  menu.addAction(QStringLiteral("Save"));
  QStringList second{QStringLiteral("own")};
  THistoryMenu binder(list);
  binder.SetMenu(&menu);
  binder.SetMenu2(&mirror);
  binder.SetStrList(&second);
  // Of 17 names the oldest two drop out, leaving task17 down to task3. The numbers count in
  // hexadecimal, so the tenth entry, task8, is labelled A. The string list ends with 16 lines
  // because its own first line stays in front of the 15 entries.
  for (int i = 1; i <= 17; ++i)
    list.AddString(QStringLiteral("task%1.buj").arg(i));
  const QList<QAction *> items = binder.EntryActions();
  ASSERT_EQ(items.size(), 15) << "at most MaxLen entries";
  EXPECT_TRUE(menu.actions().at(2)->isSeparator()) << "after the menu's own items";
  EXPECT_EQ(items[0]->text(), QStringLiteral("1 task17.buj"));
  EXPECT_EQ(items[9]->text(), QStringLiteral("A task8.buj"));
  EXPECT_EQ(mirror.actions().size(), 16) << "separator and items copied";
  EXPECT_EQ(second.size(), 16);
  EXPECT_EQ(second.first(), QStringLiteral("own"));

  list.SetMaxLen(20);
  for (int i = 18; i <= 33; ++i)
    list.AddString(QStringLiteral("t%1").arg(i));
  // Index 15 is the sixteenth entry, which is 10 in hexadecimal. Counting back from t33 gives 33 -
  // 15 = 18.
  EXPECT_EQ(binder.EntryActions().at(15)->text(), QStringLiteral("10 t18"))
      << "two digits from the 16th";

  QSignalSpy clicks(&binder, &THistoryMenu::autoItemClick);
  binder.EntryActions().at(2)->trigger();
  ASSERT_EQ(clicks.count(), 1);
  // The signal carries the entry's plain text without the number in front: index 2 counts back
  // from t33 to t31.
  EXPECT_EQ(clicks.first().at(1).toString(), QStringLiteral("t31"));

  binder.SetShowHotKeys(false);
  // In a Qt menu a single & marks the shortcut letter, so it is doubled in the item's text.
  list.AddString(QStringLiteral("A&B"));
  EXPECT_EQ(binder.EntryActions().at(0)->text(), QStringLiteral("1 A&&B"))
      << "an & shows as itself";
  binder.SetMenu(&mirror);
  EXPECT_EQ(menu.actions().size(), 2) << "the first menu keeps only its own items";
}

TEST(HistoryCombo, ComboHelpersKeepAnyComboBoxAsAHistory) {
  TTempTree tree;
  const QString ini =
      tree.WriteFile(QStringLiteral("h.ini"), "[Mail]\nHistory0=a@x\nHistory1=b@x\nHistory2=A@X\n");
  QComboBox combo;
  combo.setEditable(true);
  combo.setMaxVisibleItems(8);
  LoadComboHistory(ini, QStringLiteral("Mail"), &combo, -1, false);
  EXPECT_EQ(Items(combo), (QStringList{QStringLiteral("a@x"), QStringLiteral("b@x")}))
      << "equal entries read once";
  EXPECT_EQ(combo.currentIndex(), 0);
  // Ten additions to two entries make twelve, and the limit of 8 keeps m9 down to m2. Numbering in
  // the file starts at 0, so the last entry is History7 and History8 yields the given default.
  for (int i = 0; i < 10; ++i)
    AddComboHistory(&combo, QStringLiteral("m%1@x").arg(i));
  EXPECT_EQ(combo.count(), 8) << "at most the drop-down count";
  EXPECT_EQ(GetSelectedItemText(&combo), QStringLiteral("m9@x"));
  ASSERT_TRUE(SaveComboHistory(ini, QStringLiteral("Mail"), true, &combo, -1, false));
  const TMemIniFile read(ini);
  EXPECT_EQ(read.ReadString(QStringLiteral("Mail"), QStringLiteral("History7"), QStringLiteral("")),
            QStringLiteral("m2@x"));
  EXPECT_EQ(
      read.ReadString(QStringLiteral("Mail"), QStringLiteral("History8"), QStringLiteral("none")),
      QStringLiteral("none"));
}
