// KlRestore's main window offscreen: found by object names, listing a backup
// folder off the window's thread, restoring the selection, and rendered in
// the light and the dark style to <build>/dialog-renders/<style>/.

#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "programs/ProgramsTestSupport.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "programs/restore/ui/RestoreMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Serves the window's events until done says so (a generous deadline only
// against a hang).
template <typename F> bool ServeUntil(F done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// The main window with its settings in t's "cfg" folder, shown at the size
// of the renders; held by keep.
TMainForm *ShowForm(const TTempTree &t, const QStringList &args, std::unique_ptr<TMainForm> &keep) {
  keep = std::make_unique<TMainForm>(t.Path(QStringLiteral("cfg/KlRestore.ini")),
                                     t.Path(QStringLiteral("cfg/KlRestore.log")),
                                     ParseKlRestoreArgs(args));
  keep->resize(760, 680);
  keep->show();
  return keep.get();
}

} // namespace

TEST(KlRestoreWindow, ListsSelectsAndRendersInBothStyles) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/report.txt"), "R"},
           {QStringLiteral("bk/photo.jpg"), "P"},
           {QStringLiteral("bk/sub/notes.txt"), "N"}});
  const QStringList args = {QStringLiteral("/path:") + t.Path(QStringLiteral("bk")),
                            QStringLiteral("report.txt")};
  TMainForm &form = *ShowForm(t, args, keep);
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lvFiles"));
  auto *files = form.findChild<QRadioButton *>(QStringLiteral("rbFiles"));
  ASSERT_TRUE(count && list && files);
  EXPECT_TRUE(files->isChecked());
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("3 files"); }))
      << count->text().toStdString();
  // The file named on the command line is selected.
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
  // The folder tree narrows the list; "All" and "None" choose the rows.
  auto *folders = form.findChild<QTreeView *>(QStringLiteral("tvFolders"));
  ASSERT_TRUE(folders);
  const QModelIndex sub = folders->model()->index(0, 0, folders->model()->index(0, 0));
  EXPECT_EQ(sub.data().toString(), QStringLiteral("sub (1)"));
  folders->setCurrentIndex(sub);
  EXPECT_EQ(list->model()->rowCount(), 1);
  folders->setCurrentIndex(folders->model()->index(0, 0));
  form.findChild<QPushButton *>(QStringLiteral("btAllFiles"))->click();
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);
  form.findChild<QPushButton *>(QStringLiteral("btNoFiles"))->click();
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  list->selectionModel()->select(list->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);

  auto *target = form.findChild<QComboBox *>(QStringLiteral("cbTarget"));
  ASSERT_TRUE(target);
  target->setEditText(t.Path(QStringLiteral("out")));
  const TKlRestoreRequest request = form.MakeRequest();
  EXPECT_EQ(request.Kind, krSelected);
  EXPECT_EQ(request.Selection, QStringList{QStringLiteral("report.txt")});

  RenderWindow(&form, QStringLiteral("klrestore-main"));
  SetDarkMode(false);

  // A whole-folder mode lists anew; closing writes the settings file.
  form.findChild<QRadioButton *>(QStringLiteral("rbDirs"))->setChecked(true);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("3 files"); }));
  RenderWindow(&form, QStringLiteral("klrestore-dirs"));
  // The schedule kind shows its day and masks; "sub" is bk's one run folder.
  form.findChild<QRadioButton *>(QStringLiteral("rbSched"))->setChecked(true);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("1 file"); }))
      << count->text().toStdString();
  RenderWindow(&form, QStringLiteral("klrestore-sched"));
  SetDarkMode(false);
  {
    // It asks before it makes the destination and before it starts.
    TScriptedInteraction ui;
    TScopedInteraction scope(ui);
    target->setEditText(t.Path(QStringLiteral("out2")));
    ui.Confirms = {true, false};
    Click(&form, "btRestore");
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("1 file found - start restore?")).size(), 1)
        << ui.Messages.join(u'\n').toStdString();
    ui.Confirms = {true, true};
    OnNextModal([&](QWidget *box) { box->close(); });
    Click(&form, "btRestore");
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
    Pump();
    EXPECT_EQ(t.ReadFile(QStringLiteral("out2/notes.txt")), "N");
  }
  form.close();
  EXPECT_TRUE(t.Exists(QStringLiteral("cfg/KlRestore.ini")));
}

TEST(KlRestoreWindow, EncryptedCopiesAskThePasswordOnceAndAgainAfterAWrongOne) {
  TTempTree t, source;
  const QByteArray password = "s3cret pass";
  source.WriteFile(QStringLiteral("a.txt"), "alpha");
  source.WriteFile(QStringLiteral("b.txt"), "beta");
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("bk"))));
  {
    TEncryption enc(password, 1, 64 * 1024);
    for (const char *name : {"a.txt", "b.txt"}) {
      TCopyOptions o{coTimeStamp, coOverwrite};
      TWinCopyThread w(source.Path(QString::fromLatin1(name)),
                       t.Path(QStringLiteral("bk/")) + QLatin1String(name) + ".enc", &enc, o);
      w.Start();
      while (!w.WaitFor(1000)) {
      }
      ASSERT_EQ(w.ErrorCode(), 0);
    }
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  const QString log = t.Path(QStringLiteral("cfg/KlRestore.log"));
  TMainForm form(
      t.Path(QStringLiteral("cfg/KlRestore.ini")), log,
      ParseKlRestoreArgs({QStringLiteral("/dir"), t.Path(QStringLiteral("bk/a.txt.enc"))}));
  form.resize(760, 620);
  form.show();
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("2 files"); }))
      << count->text().toStdString();
  form.findChild<QComboBox *>(QStringLiteral("cbTarget"))->setEditText(t.Path("out"));

  // A wrong password is asked for again: the right one then restores both
  // files; Cancel ends the run with nothing restored.
  struct TCase {
    std::deque<QByteArray> Given;
    bool Restored;
  };
  for (const TCase &c : {TCase{{"Xq7-not-it", password}, true}, TCase{{"Xq7-not-it"}, false}}) {
    SCOPED_TRACE(c.Restored ? "right on the second try" : "cancelled");
    QDir(t.Path(QStringLiteral("out"))).removeRecursively();
    ui.Messages.clear();
    ui.Passwords = c.Given;
    OnNextModal([&](QWidget *box) { box->close(); });
    Click(&form, "btRestore");
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
    Pump();
    // Asked once for both files, and once again after the wrong one.
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("requires a password")).size(), 1);
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("is invalid! Please try again!")).size(), 1)
        << ui.Messages.join(u'\n').toStdString();
    EXPECT_EQ(t.Exists(QStringLiteral("out/a.txt")), c.Restored);
    EXPECT_EQ(t.Exists(QStringLiteral("out/b.txt")), c.Restored);
    if (c.Restored) {
      EXPECT_EQ(t.ReadFile(QStringLiteral("out/b.txt")), "beta");
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const QByteArray &given : c.Given)
      EXPECT_FALSE(text.contains(given));
  }
  // Cancelling the password starts nothing.
  ui.Passwords.clear();
  ui.Messages.clear();
  Click(&form, "btRestore");
  EXPECT_FALSE(form.Busy()) << ui.Messages.join(u'\n').toStdString();
  form.close();
}

TEST(KlRestoreWindow, DetailBoxStartsFoldedAndRenders) {
  TDetailInfoDialog dialog;
  dialog.Prepare(
      QString(), QStringLiteral("2 error(s) during restore"), 0,
      {QStringLiteral("*** a.txt: wrong password"), QStringLiteral("*** b.txt: wrong password")});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Information"));
  EXPECT_FALSE(dialog.DetailsShown());
  Click(&dialog, "btDetails");
  EXPECT_TRUE(dialog.DetailsShown());
  RenderWindow(&dialog, QStringLiteral("klrestore-details"));
}

TEST(KlRestoreWindow, ZipEntriesAreTickedByFileAndByFolder) {
  if (!HaveTool("/usr/bin/python3"))
    GTEST_SKIP() << "python3 missing";
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  const QString zip = t.Path(QStringLiteral("bk/backup.zip"));
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("bk"))));
  ASSERT_EQ(RunTool(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                    "z.writestr('a.txt','A')\nz.writestr('sub/b.txt','BB')\n"
                                    "z.writestr('sub/c.txt','CCC')\nz.close()\n"),
                     zip})
                .ExitCode,
            0);
  TMainForm &form = *ShowForm(t, {zip}, keep);
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lvFiles"));
  auto *folders = form.findChild<QTreeView *>(QStringLiteral("tvFolders"));
  ASSERT_TRUE(count && list && folders);
  // Every entry is ticked when the archive is listed.
  ASSERT_TRUE(ServeUntil([&] {
    return count->text().startsWith(QStringLiteral("3 files selected"));
  })) << count->text().toStdString();
  auto *tree = qobject_cast<QStandardItemModel *>(folders->model());
  ASSERT_TRUE(tree);
  QStandardItem *root = tree->item(0);
  QStandardItem *sub = root->child(0);
  ASSERT_TRUE(sub && sub->isCheckable());
  EXPECT_EQ(root->checkState(), Qt::Checked);

  // A folder's box clears its files; the folder above shows "some".
  sub->setCheckState(Qt::Unchecked);
  EXPECT_EQ(count->text().left(15), QStringLiteral("1 file selected"));
  EXPECT_EQ(root->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(form.MakeRequest().Selection, QStringList{QStringLiteral("a.txt")});
  // One file's box ticks it; its folder then shows "some".
  folders->setCurrentIndex(sub->index());
  ASSERT_EQ(list->model()->rowCount(), 2);
  int row = list->model()->index(0, 0).data().toString() == QStringLiteral("sub/b.txt") ? 0 : 1;
  ASSERT_TRUE(
      list->model()->setData(list->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(sub->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(count->text().left(16), QStringLiteral("2 files selected"));

  RenderWindow(&form, QStringLiteral("klrestore-zip"));
  SetDarkMode(false);

  // The restore takes the ticked entries only.
  form.findChild<QComboBox *>(QStringLiteral("cbTarget"))
      ->setEditText(t.Path(QStringLiteral("out")));
  OnNextModal([&](QWidget *box) { box->close(); });
  Click(&form, "btRestore");
  ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  Pump();
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/a.txt")), "A");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/sub/b.txt")), "BB");
  EXPECT_FALSE(t.Exists(QStringLiteral("out/sub/c.txt")));

  // "None" clears every tick, and a restore then starts nothing.
  Click(&form, "btNoFiles");
  EXPECT_EQ(count->text(), QStringLiteral("No files selected!"));
  EXPECT_EQ(root->checkState(), Qt::Unchecked);
  OnNextModal([&](QWidget *box) { box->close(); });
  Click(&form, "btRestore");
  EXPECT_FALSE(form.Busy());
  form.close();
}
