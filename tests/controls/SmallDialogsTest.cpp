// The small dialogs of the suite driven by their control names: selection,
// text input, list editing, placeholders and characters, confirmations, the
// file list, the status, notice and list windows and the popup list.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/CharTableDlg.h"
#include "controls/ConfirmDelDirDlg.h"
#include "controls/ConfirmDeleteDlg.h"
#include "controls/EditFileListDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/HListBox.h"
#include "controls/InpText.h"
#include "controls/InputString.h"
#include "controls/ListSelectDlg.h"
#include "controls/MemoDlg.h"
#include "controls/NumberEd.h"
#include "controls/PhDlg.h"
#include "controls/Prgrss.h"
#include "controls/SelectDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/SelectListItems.h"
#include "controls/Show.h"
#include "controls/ShowFilesDlg.h"
#include "controls/ShowStringList.h"
#include "controls/StatWind.h"
#include "controls/TextDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace kelbrin;
using namespace kelbrin::test;

// Covers the layout rule on its own first, then the result codes of the dialog, which pack the
// chosen button and the option box into one number.
TEST(SelectDialog, ButtonRowsAndResults) {
  // Turns the places into plain pairs, which can be compared and printed by the test macros.
  const auto places = [](int n) {
    QList<QPair<int, int>> list;
    for (const TSelectButtonPlace &p : SelectButtonPlaces(n))
      list.append({p.Row, p.Column});
    return list;
  };
  // Rows have three columns and the closing button takes the last one. Three caller buttons fill
  // row 0 and push it to row 1; with two it still fits beside them, and with none it stands alone
  // in column 2.
  EXPECT_EQ(places(3), (QList<QPair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 2}}))
      << "a full row, then the closing button at the right";
  EXPECT_EQ(places(2), (QList<QPair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(places(0), (QList<QPair<int, int>>{{0, 2}}));

  OnNextModal([](QWidget *d) {
    EXPECT_TRUE(Child<QCheckBox>(d, "cbOption")->isChecked());
    EXPECT_TRUE(Child<QPushButton>(d, "btn1")->isDefault()) << "the preselected button";
    Click(d, "btn2");
  });
  // The last argument is 256 + 1: 256 ticks the option box and 1 preselects btn1. The result is
  // built the same way, so btn2 with the box still ticked gives 256 + 2 = 258.
  EXPECT_EQ(ShowSelectDialog(
                ScreenCenterPos, QStringLiteral("Export"), QStringLiteral("What?"), mtConfirmation,
                false,
                {QStringLiteral("Tasks"), QStringLiteral("Settings"), QStringLiteral("Both")},
                QStringLiteral("Include passwords"), 0, 257),
            258);

  // The box is ticked first so that the test would notice if its 256 found its way into the result
  // of Escape.
  OnNextModal([](QWidget *d) {
    Child<QCheckBox>(d, "cbOption")->setChecked(true);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowSelectDialog(ScreenCenterPos, QString(), QStringLiteral("?"), mtWarning, true,
                             {QStringLiteral("A")}, QStringLiteral("opt")),
            -1)
      << "Escape is -1 even with the box ticked";

  // With an empty title the caption comes from the kind of message, here mtInformation.
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Information"));
    Click(d, "btnClose");
  });
  EXPECT_EQ(
      ShowSelectDialog(ScreenCenterPos, QString(), QStringLiteral("!"), mtInformation, false, {}),
      0)
      << "the closing button of a box without caller buttons";
}

// Runs through the dialogs for a single text one after the other. They share the rule that the
// text passed in changes only when the dialog is confirmed, and text and line are carried from one
// call to the next.
TEST(TextInput, HistoryWidthAndEnter) {
  QStringList history;
  QString text = QStringLiteral("start");
  OnNextModal([](QWidget *d) {
    auto *field = Child<THistoryCombo>(d, "TextFeld");
    EXPECT_TRUE(field->IsSimple()) << "an empty history has no drop-down";
    EXPECT_FALSE(Child<QWidget>(d, "CharTabBtn")->isVisible());
    // The text is set directly, but Return is sent as a key to the inner line edit, where a user's
    // key would arrive.
    field->setEditText(QStringLiteral("typed"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  });
  EXPECT_TRUE(ShowInputTextDialog(QPoint(10, 10), QStringLiteral("Name"), QStringLiteral("Filter:"),
                                  false, QString(), &history, false, text));
  EXPECT_EQ(text, QStringLiteral("typed"));
  // Confirming also puts the text into the caller's history, which was empty until now; the next
  // dialog depends on that list.
  EXPECT_EQ(history, QStringList{QStringLiteral("typed")});

  // Two entries now, so the field must offer its drop-down.
  history << QStringLiteral("older");
  int shortWidth = 0;
  OnNextModal([&](QWidget *d) {
    EXPECT_FALSE(Child<THistoryCombo>(d, "TextFeld")->IsSimple());
    // Kept as the yardstick for the next dialog: this is the width with the short text "typed". It
    // must be read while the dialog is open.
    shortWidth = d->width();
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(ShowInputTextDialog(QPoint(10, 10), QString(), QString(), true, QString(), &history,
                                   false, text));
  EXPECT_EQ(text, QStringLiteral("typed")) << "Cancel leaves the text";
  // 300 wide letters, enough to need more room than the short text did.
  QString longText(300, u'w');
  OnNextModal([&](QWidget *d) {
    EXPECT_GT(d->width(), shortWidth) << "a long text widens the dialog";
    Click(d, "CancelBtn");
  });
  InputTextAt(QPoint(10, 10), QString(), QString(), false, longText);

  QString line = QStringLiteral("x");
  OnNextModal([](QWidget *d) {
    // The control has the same name as in the dialog above but is a plain line edit here, as this
    // dialog keeps no history.
    auto *field = Child<QLineEdit>(d, "TextFeld");
    field->setText(QStringLiteral("plain"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  EXPECT_TRUE(ShowInputStringDialog(QPoint(10, 10), QString(), QString(), line));
  EXPECT_EQ(line, QStringLiteral("plain"));

  OnNextModal([](QWidget *d) {
    // The dialog has a second field and a switch as well; asking for one text must leave both
    // hidden.
    EXPECT_FALSE(Child<QWidget>(d, "Textfeld2")->isVisible());
    EXPECT_FALSE(Child<QWidget>(d, "Switch")->isVisible());
    Child<QLineEdit>(d, "TextFeld1")->setText(QStringLiteral("label"));
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(
      ShowTextEingabe(QPoint(10, 10), QStringLiteral("Drive"), QStringLiteral("Label:"), line));
  EXPECT_EQ(line, QStringLiteral("label"));
}

// Two ways of filling the memo: a comma list shown one entry per line, and a text that is already
// made of lines.
TEST(TextInput, MemoKeepsACommaListAsLines) {
  QString text = QStringLiteral("first,second,\"third, with comma\"");
  OnNextModal([](QWidget *d) {
    // The quotes only protect the comma inside the third entry, so they are absent from the memo.
    // On OK they have to be put back, or the list would come out with four entries instead of
    // three.
    EXPECT_EQ(Child<QPlainTextEdit>(d, "Memo")->toPlainText(),
              QStringLiteral("first\nsecond\nthird, with comma"));
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowMemoDialog(QPoint(5, 5), QStringLiteral("Description"), QString(), text));
  EXPECT_EQ(text, QStringLiteral("first,second,\"third, with comma\""));

  // The editor hands its text back with bare line feeds, so the carriage returns have to be
  // restored on the way out. The final line break must survive too: confirming without a change
  // gives back exactly what went in.
  QString lines = QStringLiteral("a\r\nb\r\n");
  OnNextModal([](QWidget *d) { Click(d, "OKBtn"); });
  EXPECT_TRUE(EditMemoText(QPoint(5, 5), QStringLiteral("Event"), QString(), lines));
  EXPECT_EQ(lines, QStringLiteral("a\r\nb\r\n"));
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  EXPECT_FALSE(EditMemoText(QPoint(5, 5), QString(), QString(), lines));
}

TEST(ListDialogs, HistoryListRemoveMoveAndEdit) {
  TListEntries list{{QStringLiteral("a"), 1},
                    {QStringLiteral("b"), 2},
                    {QStringLiteral("c"), 3},
                    {QStringLiteral("d"), 4}};
  // A copy, because the dialog below needs the untouched order.
  TListEntries moved = list;
  // Moving up takes one step per row: row 2 goes to 1, while row 0 has nowhere to go and stays.
  // The order becomes a, c, b, d, and the returned rows 0 and 1 say where the moved entries are
  // now, so a selection can follow them.
  EXPECT_EQ(MoveRows(moved, {0, 2}, true), (QList<int>{0, 1}));
  EXPECT_EQ(moved[0].Text, QStringLiteral("a")) << "the first entry stays";
  EXPECT_EQ(moved[1].Text, QStringLiteral("c"));

  OnNextModal([](QWidget *d) {
    auto *dialog = static_cast<TEditHistListDialog *>(d);
    EXPECT_FALSE(Child<QWidget>(d, "btnEdit")->isVisible());
    EXPECT_TRUE(dialog->List()->selectedItems().isEmpty());
    // Two rows are selected to show that Remove takes the whole selection, not just the current
    // row.
    dialog->List()->item(1)->setSelected(true);
    dialog->List()->item(2)->setSelected(true);
    Click(d, "btnRemove");
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(EditHistoryList(QPoint(5, 5), QString(), QString(), list));
  // The entries that remain keep their own numbers, 1 and 4; they are not counted anew.
  EXPECT_EQ(list, (TListEntries{{QStringLiteral("a"), 1}, {QStringLiteral("d"), 4}}));

  TListEntries edited{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}};
  // Points at "x", the entry that both EditCurrent calls below work on.
  int index = 0;
  OnNextModal([](QWidget *d) {
    auto *dialog = static_cast<TEditHistListDialog *>(d);
    // Has to be armed before the first EditCurrent, which opens this box because "y" is already
    // the other entry and returns false after it is closed. The refusal leaves "x" in place, so
    // the second call can still turn it into "z".
    OnNextModal([](QWidget *box) {
      EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), QStringLiteral("Item \"y\" already exists!"));
      Click(box, "btClose");
    });
    EXPECT_FALSE(dialog->EditCurrent(QStringLiteral("y")));
    EXPECT_TRUE(dialog->EditCurrent(QStringLiteral("z")));
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(
      ShowEditHistListDialog(QPoint(5, 5), QString(), QString(), edited, true, true, index));
  EXPECT_EQ(edited, (TListEntries{{QStringLiteral("z"), 0}, {QStringLiteral("y"), 0}}));
}

TEST(ListDialogs, FileListSelectionAndTicks) {
  TTempTree tree;
  TListEntries files;
  OnNextModal([&](QWidget *d) {
    auto *dialog = static_cast<TEditFileListDialog *>(d);
    // The files need not exist: only their paths matter here. After adding, the last one is
    // current, so RemoveCurrent takes the entry from the other folder, and the selection falls
    // back to row 1.
    dialog->AddFiles({tree.Path(QStringLiteral("base/a.txt")),
                      tree.Path(QStringLiteral("base/with blank.txt")),
                      tree.Path(QStringLiteral("other/c,d.txt"))});
    dialog->RemoveCurrent();
    EXPECT_EQ(dialog->List()->currentRow(), 1) << "the new last entry";
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowEditFileListDialog(QPoint(5, 5), QString(), QString(), QStringLiteral("program"),
                                     tree.Path(QStringLiteral("base")), QStringLiteral("All|*.*"),
                                     files, {eoAdd, eoDelete, eoOrder}));
  ASSERT_EQ(files.size(), 2);
  // Paths below the base folder are stored relative to it, and a name with a blank is put in
  // quotes.
  EXPECT_EQ(files[0].Text, QStringLiteral("a.txt"));
  EXPECT_EQ(files[1].Text, QStringLiteral("\"with blank.txt\""));

  // Mixed case on purpose: tcLower must reach every entry of the list, also "*.Txt", which is not
  // selected.
  QStringList masks{QStringLiteral("*.DOC"), QStringLiteral("*.Txt"), QStringLiteral("*.pdf")};
  QString chosen;
  OnNextModal([](QWidget *d) {
    auto *dialog = static_cast<TSelectFromListDialog *>(d);
    for (int i : {0, 2})
      dialog->List()->item(i)->setSelected(true);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowSelectFromListDialog(QPoint(5, 5), QString(), QString(), QString(),
                                       {soEdit, soMulti, soNoConfirm}, 0, tcLower, QString(), masks,
                                       chosen));
  // The selected rows 0 and 2 are joined with "|", leaving out the row between them.
  EXPECT_EQ(chosen, QStringLiteral("*.doc|*.pdf"));
  EXPECT_EQ(masks, (QStringList{QStringLiteral("*.doc"), QStringLiteral("*.txt"),
                                QStringLiteral("*.pdf")}));

  // The lowest bit of the flags is the tick, so "two" starts ticked and "one" does not. Swapping
  // both ticks turns 0x10 into 0x11 and back, with the bit 0x10 untouched.
  QList<TFlaggedEntry> items{{QStringLiteral("one"), 0x10}, {QStringLiteral("two"), 0x11}};
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Child<QWidget>(d, "paTop")->isVisible());
    auto *list = Child<QListWidget>(d, "clbItems");
    list->item(0)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Unchecked);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowSelectListItemsDialog(QPoint(5, 5), QString(), QString(), QStringLiteral("Items"),
                                        items));
  EXPECT_EQ(items[0].Flags, 0x11u);
  EXPECT_EQ(items[1].Flags, 0x10u) << "other bits stay";
}

// Each kind of placeholder has its own page of choices. The buttons are reached by the name of
// their group and an index that starts at 0, and the call returns the placeholder text, or an
// empty string after Cancel.
TEST(PlaceholderDialogs, PagesCountersAndCharacters) {
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(Child<QGroupBox>(d, "MaPlaceHolderRG")->title(),
              QStringLiteral("Placeholder for Mail subject"));
    Click(d, "MaPlaceHolderRG_0");
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowPlaceHolderDialog(QPoint(5, 5), ptMail, QStringLiteral("Mail subject")),
            QStringLiteral("%taskname%"));

  OnNextModal([](QWidget *d) {
    auto *dialog = static_cast<TPlaceHolderDialog *>(d);
    // The order matters: this choice switches to the time page, and the next SelectItem counts on
    // the page shown then.
    dialog->SelectItem(12); // "Other" on the date page
    EXPECT_EQ(dialog->CurrentPage(), TPlaceHolderDialog::pgTime);
    dialog->SelectItem(4); // alternating weeks
    EXPECT_TRUE(Child<QWidget>(d, "reCycle")->isVisible());
    EXPECT_EQ(dialog->Counter()->MaxValue(), 53);
    // Set after the item is chosen, within its limit of 53; the number ends up behind the "#" of
    // the result, "%w#4%".
    dialog->Counter()->SetValue(4);
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowPlaceHolderDialog(QPoint(5, 5), ptTime), QStringLiteral("%w#4%"));

  OnNextModal([](QWidget *d) {
    Click(d, "PaPlaceHolderRG_6");
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowPlaceHolderDialog(QPoint(5, 5), ptPath), QStringLiteral("%progpath%"));
  OnNextModal([](QWidget *d) {
    Click(d, "PostExPlaceholderRG_10");
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowPlaceHolderDialog(QPoint(5, 5), ptPostEx), QStringLiteral("%status%"));
  // The log's placeholders speak Linux and are spelt right.
  OnNextModal([](QWidget *d) {
    ExpectLinuxWords(d, QStringLiteral("log placeholders"));
    QStringList shown;
    // The buttons of the other pages are children of the dialog too. isVisibleTo leaves out the
    // hidden ones, so only what a user would read is collected.
    for (const QAbstractButton *b : d->findChildren<QAbstractButton *>())
      if (b->isVisibleTo(d))
        shown << b->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Mount point of destination")))
        << shown.join(u'|').toStdString();
    Click(d, "CancelBtn");
  });
  EXPECT_EQ(ShowPlaceHolderDialog(QPoint(5, 5), ptBuLog), QStringLiteral(""));

  OnNextModal([](QWidget *d) {
    // The field takes the code in hexadecimal: 41 is 4 * 16 + 1 = 65, the letter A. The grid
    // follows the typing, and OK returns the code as a number.
    QTest::keyClicks(Child<QLineEdit>(d, "leValue"), QStringLiteral("41"));
    EXPECT_EQ(Child<QTableWidget>(d, "CharGrid")->currentItem()->text(), QStringLiteral("A"));
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowCharTableDialog(QPoint(5, 5), QString()), 65);
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  // 0 stands for no character chosen.
  EXPECT_EQ(ShowCharTableDialog(QPoint(5, 5), QString()), 0);
}

// The first dialog folds a check box with three states into its result; the second passes two
// check boxes in and out as bits of one number.
TEST(Confirmations, FolderRemovalAndSourceDeletion) {
  struct TRow {
    int Clicks; // clicks on the box before "Yes"; -1 "No"
    int Result;
  };
  // Every row opens a fresh dialog, so the clicks count from the same starting state. Two clicks
  // give a different result from none, which a box with only two states could not do.
  for (const TRow r : {TRow{0, mrOk}, TRow{1, mrYes}, TRow{2, mrNo}, TRow{-1, mrCancel}}) {
    OnNextModal([r](QWidget *d) {
      // For -1 the loop doesn't run at all, and the dialog is cancelled with the box as it opened.
      for (int i = 0; i < r.Clicks; ++i)
        Child<QCheckBox>(d, "cbConfirm")->click();
      Click(d, r.Clicks < 0 ? "CancelBtn" : "OKBtn");
    });
    EXPECT_EQ(ShowConfirmDelDirDialog(QPoint(5, 5), QStringLiteral("/home/u/Docs"),
                                      QStringLiteral("/media/b/home/u/Docs")),
              r.Result)
        << r.Clicks;
  }

  // Bit 1 stands for cbDelRootDir and bit 0 for cbDeleteDirs. 2 therefore opens with only the root
  // box ticked, and ticking the other gives 2 + 1 = 3.
  int delDirs = 2;
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Child<QCheckBox>(d, "cbDeleteDirs")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "cbDelRootDir")->isChecked());
    Child<QCheckBox>(d, "cbDeleteDirs")->setChecked(true);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowConfirmDeleteDialog(QStringLiteral("Task"), delDirs));
  EXPECT_EQ(delDirs, 3);
  OnNextModal([](QWidget *d) {
    Child<QCheckBox>(d, "cbDelRootDir")->setChecked(false);
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(ShowConfirmDeleteDialog(QStringLiteral("Task"), delDirs));
  // Without the root box the value would be 1, but Cancel drops the change.
  EXPECT_EQ(delDirs, 3);
}

// The window is not modal, so the test goes on after Show and drives it directly, with no handler
// armed.
TEST(FileListWindow, NeverAboveTheStartingFolder) {
  TTempTree tree;
  tree.Build({{QStringLiteral("Root/sub/f.txt"), "f"}});
  TShowFilesDialog dialog;
  ASSERT_TRUE(dialog.Show(QString(), tree.Path(QStringLiteral("Root")), false));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Show files"));
  EXPECT_FALSE(dialog.UpButton()->isEnabled());
  dialog.OpenFolder(tree.Path(QStringLiteral("Root/sub")));
  EXPECT_TRUE(dialog.UpButton()->isEnabled());
  dialog.DirUp();
  EXPECT_EQ(dialog.CurrentFolder(), tree.Path(QStringLiteral("Root")) + u'/');
  EXPECT_FALSE(dialog.UpButton()->isEnabled());
  // Called although the button is disabled: DirUp has to stop at the starting folder by itself,
  // however it is reached.
  dialog.DirUp();
  EXPECT_EQ(dialog.CurrentFolder(), tree.Path(QStringLiteral("Root")) + u'/');
  dialog.close();

  // A missing folder is reported in a box before Show returns false, so the handler is needed
  // although the window itself is not modal.
  OnNextModal([](QWidget *box) {
    EXPECT_TRUE(
        Child<QLabel>(box, "stInfo")->text().startsWith(QStringLiteral("Directory not found:")));
    Click(box, "btClose");
  });
  TShowFilesDialog missing;
  EXPECT_FALSE(missing.Show(QString(), tree.Path(QStringLiteral("gone"))));
}

TEST(SmallWindows, StatusNoticeListAndPopup) {
  TStatusWindow status;
  status.ShowStatus(QPoint(20, 20), QStringLiteral("Connecting"), QStringLiteral("server"), true,
                    -1);
  EXPECT_TRUE(status.isVisible());
  status.SetInfo(QStringLiteral("info"));
  // Beyond the end of the bar on purpose; the position stops at 100.
  status.SetProgress(150);
  EXPECT_EQ(status.Bar()->Position(), 100);
  Click(&status, "btnCancel");
  EXPECT_TRUE(status.Stopped());
  // The same window is used again for a new status, this time without a Cancel button. The earlier
  // stop must be forgotten, or the new task would look cancelled from the start.
  status.ShowStatus(QPoint(20, 20), QString(), QStringLiteral("next"), false, 0);
  EXPECT_EQ(status.windowTitle(), QStringLiteral("Connecting"))
      << "an empty title keeps the caption";
  EXPECT_FALSE(status.Stopped());
  EXPECT_TRUE(Child<QLabel>(&status, "ProgLabel")->text().isEmpty());
  QTest::keyClick(&status, Qt::Key_Escape);
  EXPECT_FALSE(status.Stopped()) << "no Cancel, no Escape";
  status.hide();

  TfrmShow notice;
  bool shownWithoutButtons = false;
  // Execute doesn't return before the notice has closed, so its look has to be recorded from
  // inside. The timer is set beforehand and fires once Execute handles events; the result is
  // checked afterwards.
  QTimer::singleShot(0, &notice, [&] {
    shownWithoutButtons = notice.isVisible() && !Child<QWidget>(&notice, "panButtons")->isVisible();
    notice.CloseNow();
  });
  notice.Execute(QStringLiteral("Program"), QStringLiteral("starting"), 3);
  EXPECT_TRUE(shownWithoutButtons);
  EXPECT_FALSE(notice.isVisible());

  // The list window lives as long as the program; a test before this one in
  // the same process may have opened it.
  delete StringListWindow();
  // Dropped, not kept for later: the count of 3 further down would be 4 if this text turned up in
  // the window.
  AddStringListItem(QStringLiteral("before any window"));
  EXPECT_EQ(StringListWindow(), nullptr) << "nothing before the first window";
  // The corner keeps a margin of 5 on both sides: 1000 - 200 - 5 = 795 across and 800 - 100 - 5 =
  // 695 down.
  EXPECT_EQ(CornerPosition(spBottomRight, QRect(0, 0, 1000, 800), QSize(200, 100)),
            QPoint(1000 - 200 - 5, 800 - 100 - 5));
  EXPECT_EQ(CornerPosition(spTopLeft, QRect(0, 0, 1000, 800), QSize(200, 100)), QPoint(5, 5));
  OpenStringListWindow(spTopRight, QStringLiteral("Errors"), QStringLiteral("of the run"));
  AddStringListItem(QStringLiteral("*** one"));
  AddStringListItem(QStringLiteral("*** two"));
  // A name that steers the text is drawn as its codes; the item keeps it.
  const QString hostile = QString::fromUtf16(u"*** \x1b[2J\u202etxt.exe\u009b");
  AddStringListItem(hostile);
  ASSERT_NE(StringListWindow(), nullptr);
  QListWidget *list = StringListWindow()->List();
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(2)->text(), hostile);
  // The codes are made by the list's delegate while drawing, so the test asks it for the text it
  // would show instead of reading the item.
  const auto *drawn = qobject_cast<QStyledItemDelegate *>(list->itemDelegate());
  ASSERT_NE(drawn, nullptr);
  // Only the three steering characters are replaced, each by its code in capitals; the "[2J"
  // between them is ordinary text and stays.
  EXPECT_EQ(drawn->displayText(list->item(2)->data(Qt::DisplayRole), QLocale()),
            QStringLiteral("*** \\x1B[2J\\u202Etxt.exe\\u009B"));
  EXPECT_FALSE(Child<QWidget>(StringListWindow(), "paBottom")->isVisible());
  // Closing hides the window but doesn't destroy it, which is why the next line may still use the
  // pointer.
  CloseStringListWindow();
  EXPECT_FALSE(StringListWindow()->isVisible());

  // The widths fit the second argument plus 22, with the third as the least: 100 + 22 = 122 gives
  // way to 200, 195 + 22 = 217 is used, and 50 + 22 = 72 has no lower limit. The fourth argument
  // caps the height, 150 for the 20 rows; 0 means no cap.
  EXPECT_EQ(ListPopupSize(3, 100, 200, 0, 17), QSize(200, 57));
  EXPECT_EQ(ListPopupSize(3, 195, 200, 0, 17), QSize(217, 57));
  EXPECT_EQ(ListPopupSize(20, 50, 0, 150, 17), QSize(72, 150));
  TListSelectDialog popup;
  popup.ShowList(QPoint(5, 5), 0);
  EXPECT_FALSE(popup.isVisible()) << "an empty list shows nothing";
  // Connected before the click, since the spy records only what is sent from then on.
  QSignalSpy chosen(&popup, &TListSelectDialog::selected);
  popup.Assign({{QStringLiteral("Automatic"), 0}, {QStringLiteral("UTF-8"), 65001}}, 0);
  popup.ShowList(QPoint(5, 5), 0);
  EXPECT_TRUE(popup.isVisible());
  // The click goes to the viewport, because visualItemRect gives its coordinates relative to it
  // and the list receives its mouse events there.
  QTest::mouseClick(popup.List()->viewport(), Qt::LeftButton, {},
                    popup.List()->visualItemRect(popup.List()->item(1)).center());
  ASSERT_EQ(chosen.count(), 1);
  // The signal carries the number stored with the entry, not its row, which would be 1. One click
  // both chooses and closes the popup.
  EXPECT_EQ(chosen.first().at(0).toInt(), 65001);
  EXPECT_FALSE(popup.isVisible());
}
