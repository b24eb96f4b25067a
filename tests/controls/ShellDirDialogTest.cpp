// The folder picker on a temporary tree: where it opens, the history of
// chosen folders, the home folder, and deleting a folder without ever
// following a link out of it, preferably to the Trash.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/ShellDirDlg.h"
#include "foundation/IniFileUtils.h"
#include "foundation/WinShell.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Opens the picker at dir, lets check look at it, and confirms (or cancels).
bool Pick(TShellDirDialog &picker, QString &dir, const QString &home = QString(),
          const std::function<void(TShellDirDialog &)> &check = {}, bool confirm = true) {
  // Armed before Execute, which returns only once the picker has closed, so whatever check wants
  // to see must be looked at in here. check runs before the closing click and may arm further
  // handlers for boxes it opens itself.
  OnNextModal([&picker, check, confirm](QWidget *w) {
    EXPECT_EQ(w, &picker);
    if (check)
      check(picker);
    if (confirm)
      Click(w, "btbOK");
    else
      Click(w, "btbCancel");
  });
  // dir goes in as the starting folder and comes back as the choice: OK rewrites it, Cancel leaves
  // the caller's text as it was.
  return picker.Execute(QStringLiteral("Select"), false, true, true, home, dir);
}

} // namespace

TEST(ShellDirDialog, OpensAtTheFolderOrItsFallbacks) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("data/sub"));
  TShellDirDialog picker;
  QString dir = tree.Path(QStringLiteral("data/sub"));
  EXPECT_TRUE(Pick(picker, dir, QString(), [&](TShellDirDialog &p) {
    EXPECT_EQ(p.SelectedFolder(), tree.Path(QStringLiteral("data/sub")));
    EXPECT_EQ(p.ComboText(), tree.Path(QStringLiteral("data/sub")));
    EXPECT_TRUE(p.OkEnabled());
    EXPECT_EQ(p.Root(), TShellDirDialog::rfMyComputer);
    EXPECT_FALSE(Child<QLabel>(&p, "laVolHint")->text().isEmpty()) << "free space";
  }));
  // The result ends in a slash although SelectedFolder and ComboText gave the same folder without
  // one, so comparisons with dir have to add it.
  EXPECT_EQ(dir, tree.Path(QStringLiteral("data/sub")) + u'/');

  QString missing = tree.Path(QStringLiteral("gone"));
  Pick(
      picker, missing, QString(),
      [](TShellDirDialog &p) {
        // Works out the expected folder from the machine the test runs on: the personal folder if
        // it is there, otherwise home. A fixed path would fail on accounts without a documents
        // folder.
        const QString documents =
            QFileInfo(GetPersonalFolder()).isDir() ? GetPersonalFolder() : QDir::homePath();
        EXPECT_EQ(p.SelectedFolder(), documents) << "a missing folder opens the documents";
      },
      false);
  EXPECT_EQ(missing, tree.Path(QStringLiteral("gone"))) << "Cancel leaves it";

  // An empty start is a different case from a missing one: it goes straight to the home folder and
  // doesn't try the documents first.
  QString empty;
  Pick(
      picker, empty, QString(),
      [](TShellDirDialog &p) {
        // No folder given: the picker starts at home, shown and selected.
        EXPECT_EQ(p.Root(), TShellDirDialog::rfMyComputer);
        EXPECT_EQ(p.SelectedFolder(), QDir::homePath());
      },
      false);
}

TEST(ShellDirDialog, OkFollowsTheTypedFolder) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("a"));
  TShellDirDialog picker;
  QString dir = tree.Path(QStringLiteral("a"));
  Pick(picker, dir, QString(), [&](TShellDirDialog &p) {
    QLineEdit *edit = Child<QComboBox>(&p, "cbxSelectedDir")->lineEdit();
    // The edit already holds the starting folder and keyClicks inserts at the cursor, so without
    // the clear the two paths would run together. Real key events are used because OK has to
    // follow the typing; on the way the text passes through existing parent folders, and only the
    // finished path counts.
    edit->clear();
    QTest::keyClicks(edit, tree.Path(QStringLiteral("nowhere")));
    EXPECT_FALSE(p.OkEnabled()) << "no existing folder";
    edit->clear();
    QTest::keyClicks(edit, tree.Path(QStringLiteral("a")));
    EXPECT_TRUE(p.OkEnabled());
  });
}

TEST(ShellDirDialog, HistoryNewestFirstWithTheNewSpelling) {
  TTempTree tree;
  TShellDirDialog picker;
  // Adds f0 to f15, each going to the front, so f15 ends up first and f0 is the one that falls
  // off.
  for (int i = 0; i < 16; ++i)
    picker.AddToDirHistory(QStringLiteral("/data/f%1").arg(i));
  EXPECT_EQ(picker.History().size(), TShellDirDialog::MaxHistory);
  EXPECT_EQ(picker.History().first(), QStringLiteral("/data/f15"));
  EXPECT_FALSE(picker.History().contains(QStringLiteral("/data/f0")))
      << "the 16th pushes the oldest out";
  // Differs from /data/f3 only in case. The spelling given last is the one kept at the front, and
  // the list stays at its limit.
  picker.AddToDirHistory(QStringLiteral("/DATA/F3"));
  EXPECT_EQ(picker.History().first(), QStringLiteral("/DATA/F3"));
  EXPECT_EQ(picker.History().size(), TShellDirDialog::MaxHistory);

  // A home folder that no longer exists is reported and leaves the history.
  const QString home = tree.Path(QStringLiteral("home"));
  picker.SetHistory({home, QStringLiteral("/x")});
  QString dir = tree.Path();
  Pick(
      picker, dir, home,
      [&](TShellDirDialog &p) {
        // Armed inside the check, with the picker already open, so that it meets the box HomeClick
        // brings up. It has to come before HomeClick, which would otherwise wait on a box nobody
        // closes.
        OnNextModal([](QWidget *box) {
          EXPECT_TRUE(Child<QLabel>(box, "stInfo")
                          ->text()
                          .startsWith(QStringLiteral("Directory not found:")));
          Click(box, "btClose");
        });
        p.HomeClick();
      },
      false);
  // The missing home is gone even though the picker was cancelled, and the cancelled folder itself
  // was not added.
  EXPECT_EQ(picker.History(), QStringList{QStringLiteral("/x")});
}

TEST(ShellDirDialog, DeletingNeverFollowsLinksOutOfTheTree) {
  TTempTree tree;
  tree.Build({{QStringLiteral("keep/precious.txt"), "precious"},
              {QStringLiteral("victim/a.txt"), "a"},
              {QStringLiteral("victim/sub/b.txt"), "b"}});
  // The link sits inside the folder to be deleted and points to a sibling outside it. A deletion
  // that walked through it would take precious.txt along.
  ASSERT_TRUE(QFile::link(tree.Path(QStringLiteral("keep")),
                          tree.Path(QStringLiteral("victim/link-to-keep"))));
  TShellDirDialog picker;
  QString message;
  ASSERT_TRUE(picker.DeleteFolder(tree.Path(QStringLiteral("victim")), false, &message));
  // The directories are victim and victim/sub; the files are a.txt, b.txt and the link, which
  // counts as one file and is removed as such without its target being entered.
  EXPECT_EQ(message, QStringLiteral("2 directories with 3 files deleted!"));
  EXPECT_FALSE(tree.Exists(QStringLiteral("victim")));
  EXPECT_EQ(tree.ReadFile(QStringLiteral("keep/precious.txt")), "precious");
}

TEST(ShellDirDialog, TheHomeFolderAndTheFoldersAboveItAreNeitherDeletedNorMovedToTheTrash) {
  TTempTree tree;
  tree.Build({{QStringLiteral("home/.profile"), "mine"}});
  // Home is placed inside the temporary tree, which makes tree.Path() a folder above it and keeps
  // the account's real home out of the test.
  const TEnvGuard home("HOME", QFile::encodeName(tree.Path(QStringLiteral("home"))));
  TShellDirDialog picker;
  // Four calls in all: home and its parent, each with and without the Trash. Every one must refuse
  // and give the reason in message.
  for (const QString &dir : {tree.Path(QStringLiteral("home")), tree.Path()})
    for (const bool toTrash : {true, false}) {
      QString message;
      EXPECT_FALSE(picker.DeleteFolder(dir, toTrash, &message));
      EXPECT_TRUE(message.contains(QStringLiteral("the home folder"))) << qPrintable(message);
    }
  EXPECT_EQ(tree.ReadFile(QStringLiteral("home/.profile")), "mine");
}

TEST(ShellDirDialog, DeleteFromTheMenuPrefersTheTrash) {
  TTempTree tree;
  tree.Build({{QStringLiteral("old/a.txt"), "a"}});
  TShellDirDialog picker;
  QString dir = tree.Path(QStringLiteral("old"));
  Pick(
      picker, dir, QString(),
      [&](TShellDirDialog &p) {
        // Three windows are nested here: the picker, the question and the closing notice. Each
        // handler is armed just before the click that opens its window, the innermost one from
        // within the question.
        OnNextModal([](QWidget *ask) {
          auto *trash = Child<QPushButton>(ask, "btn0");
          EXPECT_EQ(trash->text(), QStringLiteral("To the Trash"));
          EXPECT_TRUE(trash->isDefault()) << "the Trash is preselected";
          OnNextModal([](QWidget *info) {
            EXPECT_TRUE(Child<QLabel>(info, "stInfo")
                            ->text()
                            .endsWith(QStringLiteral("moved to the Trash!")));
            Click(info, "btClose");
          });
          trash->click();
        });
        p.DeleteFolderClick();
      },
      false);
  EXPECT_FALSE(tree.Exists(QStringLiteral("old")));
  // Follows the desktop's Trash layout, where the files lie in Trash/files under XDG_DATA_HOME.
  // The folder moves as a whole under its own name, hence a.txt is looked for inside old.
  // Cancelling the picker afterwards doesn't bring it back.
  const QString trashed =
      qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/old");
  EXPECT_TRUE(QFile::exists(trashed + QStringLiteral("/a.txt"))) << qPrintable(trashed);
}

TEST(ShellDirDialog, KeepsHistoryAndLayoutInItsSection) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("x"));
  // History1 is left out on purpose: a gap in the numbering must not end the reading, so /b still
  // arrives as the second entry.
  const QString ini = tree.WriteFile(QStringLiteral("KelBackup.ini"),
                                     "[Directories]\nHistory0=/a\nHistory2=/b\nTop=0\n");
  TShellDirDialog picker;
  picker.LoadFromIni(ini, QStringLiteral("Directories"));
  EXPECT_EQ(picker.History(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
  QString dir = tree.Path(QStringLiteral("x"));
  ASSERT_TRUE(Pick(picker, dir));
  // Read while the picker still exists, so the section has to be written by the time Execute
  // returns and not only when the dialog is destroyed.
  const TMemIniFile read(ini);
  EXPECT_EQ(read.ReadString(QStringLiteral("Directories"), QStringLiteral("History0"),
                            QStringLiteral("")),
            tree.Path(QStringLiteral("x")));
  // The history is now x, /a, /b and is numbered without gaps, which puts /b at index 2 again,
  // this time by its position.
  EXPECT_EQ(read.ReadString(QStringLiteral("Directories"), QStringLiteral("History2"),
                            QStringLiteral("")),
            QStringLiteral("/b"));
  // Neither layout key was in the file written above, so finding them shows that the picker stored
  // them.
  EXPECT_TRUE(read.ValueExists(QStringLiteral("Directories"), QStringLiteral("DirWidth")));
  EXPECT_TRUE(read.ValueExists(QStringLiteral("Directories"), QStringLiteral("Fileview")));
}
