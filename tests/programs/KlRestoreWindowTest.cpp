// KlRestore's main window offscreen: found by object names, listing a backup
// folder off the window's thread, restoring the selection, and rendered in
// the light and the dark style to <build>/dialog-renders/<style>/.

#include "common/TestSupport.h"
#include "controls/StatWind.h"
#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "programs/ProgramsTestSupport.h"
#include "programs/restore/core/FileAssociations.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "programs/restore/ui/RestoreMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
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

// The restore options of the window act and are kept; "Open" and a double
// click restore the file in the worker and hand it to the desktop.
TEST(KlRestoreWindow, OptionsActAreKeptAndOpenRestoresInTheWorker) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/a.txt"), "A"}, {QStringLiteral("bk/c.txt"), "C"}});
  const QString ini = t.Path(QStringLiteral("cfg/KlRestore.ini"));
  TKlRestoreSettings saved;
  saved.Mode = kmFiles;
  saved.Source = t.Path(QStringLiteral("bk"));
  saved.SourceHistory = {saved.Source};
  saved.Unpack = 2; // "zip files" only
  saved.ReadProtected = false;
  saved.ArchiveBit = true;
  saved.ZipHistory = {QStringLiteral("/z/old.zip")};
  QString error;
  ASSERT_TRUE(
      SaveKlRestoreSettings(ini, saved, QStringLiteral("KlRestore"), QStringLiteral("6.4"), error));
  TMainForm &form = *ShowForm(t, {}, keep);
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lvFiles"));
  auto *folder = form.findChild<QComboBox *>(QStringLiteral("edFolder"));
  ASSERT_TRUE(count && list && folder);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("2 files"); }));
  EXPECT_TRUE(form.findChild<QCheckBox *>(QStringLiteral("ZipUnpackCB"))->isChecked());
  EXPECT_FALSE(form.findChild<QCheckBox *>(QStringLiteral("cbProtected"))->isChecked());
  EXPECT_TRUE(form.findChild<QCheckBox *>(QStringLiteral("cbResArchive"))->isChecked());
  const TKlRestoreRequest request = form.MakeRequest();
  EXPECT_TRUE(request.UnpackZip);
  EXPECT_FALSE(request.OverwriteReadOnly);
  EXPECT_TRUE(request.ResetArchive);

  QStringList opened;
  form.OpenFile = [&](const QString &file) {
    QFile f(file);
    opened << QFileInfo(file).fileName() + u'=' +
                  (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
    return true;
  };
  QModelIndex a;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    if (list->model()->index(row, 0).data().toString() == QStringLiteral("a.txt"))
      a = list->model()->index(row, 0);
  ASSERT_TRUE(a.isValid());
  list->setCurrentIndex(a);
  Click(&form, "btOpen");
  EXPECT_TRUE(form.Busy()) << "the file is restored in the worker, not in the window's thread";
  ASSERT_TRUE(ServeUntil([&] { return !opened.isEmpty() && !form.Busy(); }));
  EXPECT_EQ(opened, QStringList{QStringLiteral("a.txt=A")});
  // The view takes a double click as a press followed by the double click.
  const QPoint row = list->visualRect(a).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
  ASSERT_TRUE(ServeUntil([&] { return opened.size() == 2 && !form.Busy(); }));
  EXPECT_EQ(opened.last(), QStringLiteral("a.txt=A"));

  // "File types...": Yes makes KlRestore this user's program for the copies,
  // No takes that back.
  {
    TScriptedInteraction ui;
    TScopedInteraction scope(ui);
    ui.YesNoCancel = {mrYes, mrNo};
    Click(&form, "btOptions");
    EXPECT_TRUE(FileAssociationsSet()) << ui.Messages.join(u'\n').toStdString();
    Click(&form, "btOptions");
    EXPECT_FALSE(FileAssociationsSet());
    ASSERT_EQ(ui.Messages.size(), 2);
    EXPECT_TRUE(ui.Messages[1].endsWith(QStringLiteral("KlRestore opens these files now.")));
  }

  // The folder box offers the archives used before on the zip page.
  form.findChild<QRadioButton *>(QStringLiteral("rbZip"))->setChecked(true);
  EXPECT_EQ(folder->itemText(0), QStringLiteral("/z/old.zip"));
  form.findChild<QRadioButton *>(QStringLiteral("rbFiles"))->setChecked(true);
  EXPECT_EQ(folder->itemText(0), saved.Source);
  ServeUntil([&] { return !form.Busy(); });
  form.close();
  const TKlRestoreSettings back = LoadKlRestoreSettings(ini, QString());
  EXPECT_EQ(back.Unpack & 2, 2);
  EXPECT_FALSE(back.ReadProtected);
  EXPECT_TRUE(back.ArchiveBit);
  EXPECT_EQ(back.ZipHistory, saved.ZipHistory);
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
  // F11 tells the tick state of the chosen folder and file; a row's hint
  // names where the file goes.
  EXPECT_EQ(form.FocusHint(folders), QStringLiteral("Subdirectory: sub (2) - 1 file selected"));
  list->setCurrentIndex(list->model()->index(row, 0));
  EXPECT_EQ(form.FocusHint(list), QStringLiteral("File: sub/b.txt - Selected!"));
  list->setCurrentIndex(list->model()->index(1 - row, 0));
  EXPECT_EQ(form.FocusHint(list), QStringLiteral("File: sub/c.txt - Not selected!"));
  form.findChild<QComboBox *>(QStringLiteral("cbTarget"))->setEditText(QStringLiteral("/r"));
  EXPECT_EQ(list->model()->index(row, 0).data(Qt::ToolTipRole).toString(),
            QStringLiteral("Restore to: /r/sub/b.txt"));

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

  // On a folder page a path inside the archive is a folder of it.
  form.findChild<QRadioButton *>(QStringLiteral("rbDirs"))->setChecked(true);
  form.findChild<QComboBox *>(QStringLiteral("edFolder"))
      ->setEditText(zip + QStringLiteral("/sub"));
  Click(&form, "btReload");
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("2 files"); }))
      << count->text().toStdString();
  const TKlRestoreRequest inner = form.MakeRequest();
  EXPECT_EQ(inner.Kind, krZip);
  EXPECT_EQ(inner.Source, zip);
  EXPECT_EQ(inner.ZipFolder, QStringLiteral("sub"));
  form.findChild<QRadioButton *>(QStringLiteral("rbZip"))->setChecked(true);
  form.findChild<QComboBox *>(QStringLiteral("edFolder"))->setEditText(zip);
  Click(&form, "btReload");
  ASSERT_TRUE(ServeUntil([&] {
    return count->text().startsWith(QStringLiteral("3 files selected"));
  })) << count->text().toStdString();
  root = tree->item(0);

  // "None" clears every tick, and a restore then starts nothing.
  Click(&form, "btNoFiles");
  EXPECT_EQ(count->text(), QStringLiteral("No files selected!"));
  EXPECT_EQ(root->checkState(), Qt::Unchecked);
  OnNextModal([&](QWidget *box) { box->close(); });
  Click(&form, "btRestore");
  EXPECT_FALSE(form.Busy());
  form.close();
}

TEST(KlRestoreWindow, EndDialogOffersTheLogAndTheListWidthIsKept) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/a.txt"), "A"}});
  // The list's width is kept as per mille of the centre.
  {
    const QString ini = t.Path(QStringLiteral("cfg/KlRestore.ini"));
    ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("cfg"))));
    TKlRestoreSettings s = LoadKlRestoreSettings(ini, t.Path());
    s.Split = QStringLiteral("600\u2030");
    QString error;
    ASSERT_TRUE(
        SaveKlRestoreSettings(ini, s, QStringLiteral("KlRestore"), QStringLiteral("6.4"), error));
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep);
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lvFiles"));
  auto *split = form.findChild<QWidget *>(QStringLiteral("VSplitter"));
  ASSERT_TRUE(count && list && split);
  EXPECT_NEAR(list->width() * 1000.0 / split->width(), 600, 3);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("1 file"); }));

  // "View Restore log" ticked shows the log after the run, and is ticked
  // again in the next end dialog; left unticked, no log.
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick ? "ticked" : "left");
    form.findChild<QComboBox *>(QStringLiteral("cbTarget"))
        ->setEditText(t.Path(tick ? QStringLiteral("out1") : QStringLiteral("out2")));
    ui.Messages.clear();
    bool wasTicked = false;
    QString text;
    int barInEndBox = -1;
    OnNextModal([&](QWidget *box) {
      barInEndBox = form.findChild<QProgressBar *>(QStringLiteral("ProgressBar"))->value();
      auto *option = box->findChild<QCheckBox *>(QStringLiteral("cbOption"));
      ASSERT_TRUE(option);
      EXPECT_EQ(option->text(), QStringLiteral("View Restore log"));
      wasTicked = option->isChecked();
      for (auto *label : box->findChildren<QLabel *>())
        text += label->text();
      if (tick)
        RenderWindow(box, QStringLiteral("klrestore-end"));
      option->setChecked(tick);
      Click(box, "btnClose");
    });
    Click(&form, "btRestore");
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
    Pump();
    EXPECT_EQ(wasTicked, !tick); // the second dialog shows the first one's tick
    EXPECT_EQ(barInEndBox, 100) << "a finished restore shows it done";
    EXPECT_EQ(form.findChild<QProgressBar *>(QStringLiteral("ProgressBar"))->value(), 100);
    EXPECT_TRUE(text.contains(QStringLiteral("1 file restored"))) << text.toStdString();
    EXPECT_EQ(form.ShowLog(), tick);
    EXPECT_EQ(ui.ShownFiles.filter(QStringLiteral("KlRestore.log")).size(), tick ? 1 : 0)
        << ui.ShownFiles.join(u'\n').toStdString();
    ui.ShownFiles.clear();
  }
  form.close();
  const TKlRestoreSettings saved =
      LoadKlRestoreSettings(t.Path(QStringLiteral("cfg/KlRestore.ini")), QString());
  ASSERT_TRUE(saved.Split.endsWith(QChar(0x2030))) << saved.Split.toStdString();
  EXPECT_NEAR(saved.Split.chopped(1).toInt(), 600, 3);
}

TEST(KlRestoreWindow, ScheduleScanCanBeCancelledAndRefusesZipArchives) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/R1/a.txt"), "A"}, {QStringLiteral("arch.zip"), "PK"}});
  TMainForm &form = *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep);
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  ASSERT_TRUE(count);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("1 file"); }));
  form.findChild<QComboBox *>(QStringLiteral("cbTarget"))->setEditText(t.Path("out"));

  // The scan of the run folders shows its status window; its Cancel ends
  // the scan, and a restore then starts nothing.
  form.findChild<QRadioButton *>(QStringLiteral("rbSched"))->setChecked(true);
  auto *status = form.findChild<QWidget *>(QStringLiteral("StatusWindow"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->windowTitle(), QStringLiteral("Scanning directories"));
  EXPECT_FALSE(form.findChild<QPushButton *>(QStringLiteral("btRestore"))->isEnabled());
  Click(status, "btnCancel");
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("Canceled by user"); }))
      << count->text().toStdString();
  EXPECT_FALSE(status->isVisible());
  QString error;
  OnNextModal([&](QWidget *box) {
    for (auto *label : box->findChildren<QLabel *>())
      error += label->text();
    box->close();
  });
  Click(&form, "btRestore");
  Pump();
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(error.contains(QStringLiteral("No matching files for Restore found!")))
      << error.toStdString();
  EXPECT_FALSE(t.Exists(QStringLiteral("out")));

  // Listed again, the run folder's file is found.
  Click(&form, "btReload");
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("1 file"); }))
      << count->text().toStdString();

  // A zip archive (or a path inside one) is no folder of run folders.
  auto *folder = form.findChild<QComboBox *>(QStringLiteral("edFolder"));
  folder->setEditText(t.Path(QStringLiteral("arch.zip/R1")));
  Click(&form, "btReload");
  ASSERT_TRUE(ServeUntil([&] {
    return count->text() ==
           QStringLiteral("Zip archives are not supported to restore files from schedule!");
  })) << count->text().toStdString();
  form.close();
}

TEST(KlRestoreWindow, ScanStatusWindowRenders) {
  TStatusWindow window;
  window.ShowStatus(QPoint(40, 40), QStringLiteral("Scanning directories"),
                    QStringLiteral("Scan for files in \"/media/backup/2024-03-06\""), true, 10);
  window.SetInfo(QStringLiteral("Found: 1234 files"));
  RenderWindow(&window, QStringLiteral("klrestore-scan"));
}
