// KlRestore's main window offscreen: its two pages found by object names and
// driven as a user does, restoring from backup folders and zip archives
// (written by the suite's own zip writer), its log, and rendered in the light
// and the dark style to <build>/dialog-renders/<style>/.

#include "common/EnterUser.h"
#include "common/TestSupport.h"
#include "controls/ShellDirDlg.h"
#include "controls/StatWind.h"
#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipWrite.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "programs/ProgramsTestSupport.h"
#include "programs/restore/core/FileAssociations.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "programs/restore/ui/RestoreMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Serves the event loop until done() holds, within the tests' wait budget.
bool ServeUntil(const std::function<bool()> &done) {
  return test::ProcessEventsUntil(done);
}

// The main window with its settings in t's "cfg" folder, shown at its own
// size and through its first showing; held by keep.
TMainForm *ShowForm(const TTempTree &t, const QStringList &args, std::unique_ptr<TMainForm> &keep,
                    const std::function<void(TMainForm &)> &before = {}) {
  keep = std::make_unique<TMainForm>(t.Path(QStringLiteral("cfg/KlRestore.ini")),
                                     t.Path(QStringLiteral("cfg/KlRestore.log")),
                                     ParseKlRestoreArgs(args));
  if (before)
    before(*keep);
  keep->show();
  Pump();
  return keep.get();
}

QString LogText(const TTempTree &t) {
  return QString::fromUtf8(t.ReadFile(QStringLiteral("cfg/KlRestore.log")));
}

// A zip archive of the files of t's folder src written by the suite's own
// writer (AES and encrypted names with a password).
void WriteZip(const TTempTree &t, const QString &zip, const QByteArray &password = {},
              bool encryptNames = false) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(zip).path()));
  const QString src = t.Path(QStringLiteral("src"));
  TZipWrite writer(zip, src, 0, password, password.isEmpty() ? 0 : 3);
  writer.SetEncryptNames(encryptNames);
  QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext())
    files << it.next();
  files.sort();
  for (const QString &f : files)
    writer.AddFile(f, true);
  writer.WriteDirectory();
  writer.Close();
}

QModelIndex Row(QTreeView *list, const QString &name) {
  for (int row = 0; row < list->model()->rowCount(); ++row)
    if (list->model()->index(row, 0).data().toString() == name)
      return list->model()->index(row, 0);
  return {};
}

QStringList Rows(QTreeView *list) {
  QStringList names;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    names << list->model()->index(row, 0).data().toString();
  names.sort();
  return names;
}

// The first entry of the folder the tree shows as current (the folder of
// the command line), listed first.
QModelIndex FirstOfCurrentFolder(QTreeView *tree) {
  const QModelIndex folder = tree->currentIndex();
  tree->model()->fetchMore(folder);
  return tree->model()->index(0, 0, folder);
}

// Clicks Restore and closes the end dialog; its texts.
QString RestoreAndCloseEndBox(TMainForm &form) {
  QString text;
  OnNextModal([&](QWidget *box) {
    for (auto *label : box->findChildren<QLabel *>())
      text += label->text() + u'\n';
    box->close();
  });
  Click(&form, "btRestore");
  EXPECT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  Pump();
  return text;
}

} // namespace

// The directory page: the folder tree goes to the folder named on the
// command line, the list shows its files with the named one selected, the
// three ways show their pages; the selected files are restored, the log
// holds the run once in its own form, and nothing of this writes the suite's
// error log.
// Enter on the question of the file associations changes nothing: set ones
// stay set ("No" would take them back).
TEST(KlRestoreWindow, EnterOnTheFileAssociationQuestionChangesNothing) {
  TTempTree t;
  TEnvGuard env;
  env.Set("XDG_DATA_HOME", t.Path(QStringLiteral("data")).toUtf8());
  env.Set("XDG_CONFIG_HOME", t.Path(QStringLiteral("config")).toUtf8());
  const QString program = t.WriteFile(QStringLiteral("bin/KlRestore"), "#!/bin/sh\n");
  ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  ASSERT_TRUE(SetFileAssociations(program, error)) << error.toStdString();
  std::unique_ptr<TMainForm> keep;
  TMainForm *form = ShowForm(t, {}, keep);
  TEnterUser enter;
  TScopedInteraction scope(enter);
  Click(form, "btOptions");
  EXPECT_TRUE(enter.LineWith(QStringLiteral("Associate this program"))
                  .startsWith(QStringLiteral("Question (answered Cancel)")))
      << enter.Lines.join(u'\n').toStdString();
  EXPECT_TRUE(FileAssociationsSet());
}

TEST(KlRestoreWindow, DirectoryPageShowsTheFolderAndRestoresTheSelection) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/report.txt"), "R"},
           {QStringLiteral("bk/photo.jpg"), "P"},
           {QStringLiteral("bk/sub/notes.txt"), "N"},
           {QStringLiteral("out/photo.jpg"), "existing"}});
  const QString errorLog = GetLogDir() + QStringLiteral("KlErrors.log");
  QFile::remove(errorLog);
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  const QStringList args = {QStringLiteral("/path:") + t.Path(QStringLiteral("bk")),
                            QStringLiteral("report.txt")};
  TMainForm &form = *ShowForm(t, args, keep);
  auto *list = Child<QTreeView>(&form, "fShellListView");
  auto *folder = Child<QComboBox>(&form, "edFolder");
  ASSERT_TRUE(list && folder);
  EXPECT_FALSE(form.ZipPage());
  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Restore files from backup")))
      << form.windowTitle().toStdString();
  EXPECT_TRUE(Child<QRadioButton>(&form, "rbFiles")->isChecked());
  EXPECT_EQ(folder->currentText(), t.Path(QStringLiteral("bk")));
  EXPECT_EQ(Rows(list), QStringList({QStringLiteral("photo.jpg"), QStringLiteral("report.txt")}));
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
  Click(&form, "btAllFiles");
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
  Click(&form, "btNoFiles");
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  // A folder chosen in the tree shows its own files.
  auto *tree = Child<QTreeView>(&form, "fShellTreeView");
  folder->setEditText(t.Path(QStringLiteral("bk/sub")));
  form.RefreshShellViews(folder->currentText(), true, false);
  EXPECT_EQ(Rows(list), QStringList{QStringLiteral("notes.txt")});
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("sub"));
  // A folder that is not there: its nearest one.
  form.RefreshShellViews(t.Path(QStringLiteral("bk/gone/deeper")), true, false);
  EXPECT_EQ(folder->currentText(), t.Path(QStringLiteral("bk")));
  list->selectAll();
  RenderWindow(&form, QStringLiteral("klrestore-files"));

  // Whole directory and files from schedule have pages of their own.
  auto *pages = Child<QStackedWidget>(&form, "pcSource");
  Child<QRadioButton>(&form, "rbDirs")->click();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsDir"));
  EXPECT_FALSE(Child<QPushButton>(&form, "btOpen")->isVisible());
  RenderWindow(&form, QStringLiteral("klrestore-dirs"));
  Child<QRadioButton>(&form, "rbSched")->click();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsSched"));
  RenderWindow(&form, QStringLiteral("klrestore-sched"));
  Child<QRadioButton>(&form, "rbFiles")->click();
  list->selectAll();

  // "Never": photo.jpg stays; the log names both files once, the end once.
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  const QString endText = RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/report.txt")), "R");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/photo.jpg")), "existing");
  EXPECT_TRUE(endText.contains(QStringLiteral("1 of 2 files restored"))) << endText.toStdString();
  EXPECT_EQ(Child<QLabel>(&form, "laCount")->text(), QStringLiteral("1 of 2 files restored"));
  const QStringList log = LogText(t).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(log.size(), 7) << LogText(t).toStdString();
  EXPECT_EQ(log[0], GetTitleWithVersionNumber(4));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("  ==> Start: ")));
  const QString bk = t.Path(QStringLiteral("bk"));
  const QString out = t.Path(QStringLiteral("out"));
  // Each file with what became of it (in the backup's order).
  const qsizetype photo =
      log.indexOf(QStringLiteral("  Restore: ") + bk + QStringLiteral("/photo.jpg to ") + out);
  ASSERT_GE(photo, 2) << LogText(t).toStdString();
  EXPECT_EQ(log.value(photo + 1), QStringLiteral("     => An existing file was not overwritten"));
  EXPECT_TRUE(
      log.contains(QStringLiteral("  Restore: ") + bk + QStringLiteral("/report.txt to ") + out));
  EXPECT_EQ(log.value(log.size() - 3), QStringLiteral("  1 of 2 files restored (No errors)"));
  EXPECT_EQ(log.value(log.size() - 2), QStringLiteral("  Restored to: ") + out);
  EXPECT_EQ(log.size(), 8);
  EXPECT_TRUE(log.last().startsWith(QStringLiteral("  ==> End: ")));
  EXPECT_EQ(log.filter(QStringLiteral("==> End")).size(), 1);
  EXPECT_TRUE(log.filter(QStringLiteral("Status:")).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(errorLog)) << "listing and restoring without failure";
  form.close();
}

// A file picked in a sub-folder of the backup goes straight into the
// destination folder (not into a copy of the backup's folders): the window
// says so before Restore is pressed, and the end box and the log's last line
// of the run name the folder the file went to.
TEST(KlRestoreWindow, APickedFileSaysWhereItGoesBeforeAndAfterTheRestore) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("Backups/Documents/Notes/note2.md"), "N2"},
           {QStringLiteral("Backups/Documents/Notes/note3.md"), "N3"}});
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  const QString notes = t.Path(QStringLiteral("Backups/Documents/Notes"));
  const QString out = t.Path(QStringLiteral("Documents"));
  ASSERT_TRUE(QDir().mkpath(out));
  TMainForm &form =
      *ShowForm(t, {QStringLiteral("/path:") + notes, QStringLiteral("note2.md")}, keep);
  auto *place = Child<QLabel>(&form, "laTargetPlace");
  auto *list = Child<QTreeView>(&form, "fShellListView");
  ASSERT_TRUE(place && list);
  Child<QComboBox>(&form, "cbTarget")->setEditText(out);
  EXPECT_EQ(place->toolTip(), QStringLiteral("note2.md goes to: ") + out);
  list->selectAll();
  EXPECT_EQ(place->toolTip(), QStringLiteral("Selected files go to: ") + out);
  Child<QRadioButton>(&form, "rbDirs")->click();
  EXPECT_EQ(place->toolTip(),
            QStringLiteral("Files go below: ") + out + QStringLiteral(" (with their folders)"));
  Child<QRadioButton>(&form, "rbFiles")->click();
  list->clearSelection();
  // "Open" with no file chosen says so.
  Click(&form, "btOpen");
  EXPECT_TRUE(ui.Messages.contains(QStringLiteral("No file selected!")))
      << ui.Messages.join(u'\n').toStdString();
  list->selectionModel()->select(Row(list, QStringLiteral("note2.md")),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  RenderWindow(&form, QStringLiteral("klrestore-place"));
  const QString endText = RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("Documents/note2.md")), "N2");
  EXPECT_FALSE(t.Exists(QStringLiteral("Documents/Notes")));
  EXPECT_TRUE(endText.contains(QStringLiteral("Restored to: ") + out)) << endText.toStdString();
  const QStringList log = LogText(t).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(log.size(), 2) << LogText(t).toStdString();
  EXPECT_EQ(log.value(log.size() - 2), QStringLiteral("  Restored to: ") + out);
  form.close();
}

// Listing a folder or an archive any number of times, and the previews,
// write no log: neither KlRestore's nor the suite's error log.
TEST(KlRestoreWindow, ListingsAndPreviewsWriteNoLog) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/a.txt"), "A"}, {QStringLiteral("src/z.txt"), "Z"}});
  WriteZip(t, t.Path(QStringLiteral("bk/archive.zip")));
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("empty"))));
  const QString errorLog = GetLogDir() + QStringLiteral("KlErrors.log");
  QFile::remove(errorLog);
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  const QString archive = t.Path(QStringLiteral("bk/archive.zip"));
  TMainForm &form =
      *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep, [&](TMainForm &f) {
        f.ChooseArchive = [&](const QString &, const QString &) { return archive; };
      });
  for (const QString &folder : {t.Path(QStringLiteral("bk")), t.Path(QStringLiteral("empty"))}) {
    form.RefreshShellViews(folder, true, true);
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(&form, Qt::Key_F5);
    OnNextModal([](QWidget *preview) { preview->close(); });
    Click(&form, "bbPreviewDir");
  }
  Click(&form, "bbZipMode"); // asks for the archive
  ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  EXPECT_EQ(Child<QComboBox>(&form, "edZipArchive")->currentText(), archive);
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(&form, Qt::Key_F5);
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  }
  EXPECT_EQ(Child<QLabel>(&form, "lbCount")->text().left(15), QStringLiteral("1 file selected"));
  form.close();
  EXPECT_FALSE(QFileInfo::exists(errorLog)) << ui.Messages.join(u'\n').toStdString();
  EXPECT_FALSE(t.Exists(QStringLiteral("cfg/KlRestore.log")));
}

// The zip page: the archive's folders with their counts and tick boxes, its
// files with theirs; the ticked entries are restored (each keeps its path),
// and the log names the archive and each entry.
TEST(KlRestoreWindow, ZipPageTicksEntriesByFileAndByFolder) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("src/a.txt"), "A"},
           {QStringLiteral("src/sub/b.txt"), "BB"},
           {QStringLiteral("src/sub/c.txt"), "CCC"}});
  const QString zip = t.Path(QStringLiteral("bk/backup.zip"));
  WriteZip(t, zip);
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {zip}, keep);
  EXPECT_TRUE(form.ZipPage());
  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Restore files from zip archive")));
  auto *count = Child<QLabel>(&form, "lbCount");
  auto *list = Child<QTreeView>(&form, "lvFiles");
  auto *folders = Child<QTreeView>(&form, "tvFiles");
  // Every entry is ticked when the archive is listed.
  EXPECT_TRUE(count->text().startsWith(QStringLiteral("3 files selected")))
      << count->text().toStdString();
  auto *tree = qobject_cast<QStandardItemModel *>(folders->model());
  ASSERT_TRUE(tree);
  QStandardItem *root = tree->item(0);
  EXPECT_EQ(root->text(), QStringLiteral("backup.zip (1+2)"));
  QStandardItem *sub = root->child(0);
  ASSERT_TRUE(sub && sub->isCheckable());
  EXPECT_EQ(root->checkState(), Qt::Checked);
  EXPECT_EQ(Rows(list), QStringList{QStringLiteral("a.txt")}) << "the top shows its own files";

  // A folder's box clears its files; the folder above shows "some".
  sub->setCheckState(Qt::Unchecked);
  EXPECT_EQ(count->text().left(15), QStringLiteral("1 file selected"));
  EXPECT_EQ(root->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(form.MakeRequest().Selection, QStringList{QStringLiteral("a.txt")});
  // One file's box ticks it; its folder then shows "some".
  folders->setCurrentIndex(sub->index());
  ASSERT_EQ(Rows(list), QStringList({QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
  const QModelIndex b = Row(list, QStringLiteral("b.txt"));
  ASSERT_TRUE(list->model()->setData(b, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(sub->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(count->text().left(16), QStringLiteral("2 files selected"));
  // F11 tells the tick state of the chosen folder and file; a row's hint
  // names where the file goes.
  EXPECT_EQ(form.FocusHint(folders), QStringLiteral("Subdirectory: sub (2) - 1 file selected"));
  list->setCurrentIndex(b);
  EXPECT_EQ(form.FocusHint(list), QStringLiteral("File: b.txt - Selected!"));
  list->setCurrentIndex(Row(list, QStringLiteral("c.txt")));
  EXPECT_EQ(form.FocusHint(list), QStringLiteral("File: c.txt - Not selected!"));
  Child<QComboBox>(&form, "cbTarget")->setEditText(QStringLiteral("/r"));
  EXPECT_EQ(b.data(Qt::ToolTipRole).toString(), QStringLiteral("Restore to: /r/sub/b.txt"));
  RenderWindow(&form, QStringLiteral("klrestore-zip"));

  // The restore takes the ticked entries only.
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  ui.Confirms = {true}; // make the destination
  const QString endText = RestoreAndCloseEndBox(form);
  EXPECT_TRUE(endText.contains(QStringLiteral("2 files copied"))) << endText.toStdString();
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/a.txt")), "A");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/sub/b.txt")), "BB");
  EXPECT_FALSE(t.Exists(QStringLiteral("out/sub/c.txt")));
  const QString log = LogText(t);
  EXPECT_TRUE(log.contains(QStringLiteral("\n  Restore files from zip archive: ") + zip +
                           QStringLiteral("\n    ->  Restore: a.txt to ")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\n    ->  Restore: sub/b.txt to ")));
  EXPECT_FALSE(log.contains(QStringLiteral("c.txt")));

  // "None" clears every tick, and a restore then starts nothing.
  Click(&form, "btSelNone");
  EXPECT_EQ(count->text(), QStringLiteral("No files selected!"));
  EXPECT_EQ(root->checkState(), Qt::Unchecked);
  ui.Messages.clear();
  Click(&form, "btRestore");
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(ui.Messages, QStringList{QStringLiteral("No files selected!")});
  // The directory page and back: the archive stays listed.
  Click(&form, "bbDirMode");
  EXPECT_FALSE(form.ZipPage());
  Click(&form, "bbZipMode");
  EXPECT_TRUE(form.ZipPage());
  EXPECT_EQ(count->text(), QStringLiteral("No files selected!"));
  form.close();
}

// An archive written with encrypted names asks for the password of its
// names when it is listed, again after a wrong one; Cancel lists nothing.
// The password is kept for the restore of the listed entries.
TEST(KlRestoreWindow, EncryptedNamesAskForThePasswordWhenTheArchiveIsListed) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  const QByteArray password = "names too";
  t.Build({{QStringLiteral("src/top.txt"), "top"}, {QStringLiteral("src/d/one.txt"), "one"}});
  const QString zip = t.Path(QStringLiteral("bk/names.zip"));
  WriteZip(t, zip, password, true);
  if (HaveTool("7z")) {
    const TToolResult check =
        RunTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p") + password, zip});
    EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString();
  }
  const QString namesPrompt = QStringLiteral("The zip archive \"names.zip\" \r\nhas encrypted "
                                             "filenames and\r\nrequires a password to read the "
                                             "directory!");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  // Cancelled: nothing is listed, nothing said but the question.
  QStringList asked;
  TMainForm &form = *ShowForm(t, {zip}, keep, [&](TMainForm &f) {
    f.ChooseArchive = [&](const QString &title, const QString &) {
      asked << title;
      return QString();
    };
  });
  ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  EXPECT_EQ(ui.Messages, QStringList{namesPrompt});
  EXPECT_EQ(asked, QStringList{QStringLiteral("Select zip archive for restore")})
      << "nothing listed: an archive is asked for";
  EXPECT_EQ(Child<QTreeView>(&form, "lvFiles")->model()->rowCount(), 0);

  // A wrong password is asked again; the right one lists the names.
  ui.Messages.clear();
  ui.Passwords = {"wrong", password};
  ASSERT_TRUE(form.LoadZipArchive(zip));
  ASSERT_EQ(ui.Messages.size(), 2) << ui.Messages.join(u'\n').toStdString();
  EXPECT_EQ(ui.Messages[0], namesPrompt);
  EXPECT_TRUE(ui.Messages[1].contains(QStringLiteral("is invalid! Please try again!")));
  auto *folders = Child<QTreeView>(&form, "tvFiles");
  EXPECT_EQ(folders->model()->index(0, 0).data().toString(), QStringLiteral("names.zip (1+1)"));

  // The restore takes the listed entries with the password given.
  ui.Messages.clear();
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  ui.Confirms = {true};
  (void)RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/top.txt")), "top");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/d/one.txt")), "one");
  EXPECT_TRUE(ui.Messages.filter(QStringLiteral("password")).isEmpty())
      << ui.Messages.join(u'\n').toStdString();
  EXPECT_FALSE(LogText(t).contains(QString::fromLatin1(password)));
  form.close();
}

// The zip page without an archive that can be listed: the box says so and
// an archive is asked for, also at start.
TEST(KlRestoreWindow, NoMatchingArchiveSaysSoAndAsksForOne) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/readme.txt"), "no archive here"}});
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  QStringList asked;
  TMainForm &form = *ShowForm(
      t, {QStringLiteral("/zip"), QStringLiteral("/path:") + t.Path(QStringLiteral("bk"))}, keep,
      [&](TMainForm &f) {
        f.ChooseArchive = [&](const QString &title, const QString &start) {
          asked << title + QStringLiteral(" @ ") + start;
          return QString();
        };
      });
  EXPECT_TRUE(form.ZipPage());
  EXPECT_EQ(Child<QComboBox>(&form, "edZipArchive")->currentText(), t.Path(QStringLiteral("bk")));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Select zip archive for restore @ ") +
                                  t.Path(QStringLiteral("bk/*.zip"))));
  // "Reload zip archive(s)" on a name that matches nothing.
  ui.Messages.clear();
  Child<QComboBox>(&form, "edZipArchive")->setEditText(t.Path(QStringLiteral("bk/*.zip")));
  EXPECT_EQ(Child<QPushButton>(&form, "btReload")->toolTip(),
            QStringLiteral("Reload zip archive(s)"));
  Click(&form, "btReload");
  EXPECT_EQ(ui.Messages, QStringList{QStringLiteral("No matching zip archive found in\r\n") +
                                     t.Path(QStringLiteral("bk"))});
  form.close();
}

// Whole directory: zip archives are folders of the tree, and a folder
// inside one restores the entries below it, each with its path.
TEST(KlRestoreWindow, AFolderInsideAnArchiveRestoresItsEntries) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("src/a.txt"), "A"}, {QStringLiteral("src/docs/b.txt"), "B"}});
  WriteZip(t, t.Path(QStringLiteral("bk/backup.zip")));
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep);
  auto *tree = Child<QTreeView>(&form, "fShellTreeView");
  const QModelIndex archive = FirstOfCurrentFolder(tree);
  ASSERT_EQ(archive.data().toString(), QStringLiteral("backup.zip"));
  tree->model()->fetchMore(archive);
  const QModelIndex docs = tree->model()->index(0, 0, archive);
  ASSERT_EQ(docs.data().toString(), QStringLiteral("docs"));
  tree->setCurrentIndex(docs);
  EXPECT_EQ(Child<QComboBox>(&form, "edFolder")->currentText(),
            t.Path(QStringLiteral("bk/backup.zip/docs")));
  EXPECT_FALSE(Child<QWidget>(&form, "paUnpack")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&form, "gbBak")->isVisible());
  // Files from schedule cannot read an archive: whole directory stays.
  Child<QRadioButton>(&form, "rbSched")->click();
  EXPECT_EQ(ui.Messages, QStringList{QStringLiteral(
                             "Zip archives are not supported to restore files from schedule!")});
  EXPECT_TRUE(Child<QRadioButton>(&form, "rbDirs")->isChecked());
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  ui.Confirms = {true};
  (void)RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/docs/b.txt")), "B");
  EXPECT_FALSE(t.Exists(QStringLiteral("out/a.txt")));
  // "selected files" lists the folder's entries; the chosen one keeps its
  // path too.
  Child<QRadioButton>(&form, "rbFiles")->click();
  auto *list = Child<QTreeView>(&form, "fShellListView");
  EXPECT_EQ(Child<QComboBox>(&form, "edFolder")->currentText(),
            t.Path(QStringLiteral("bk/backup.zip/docs")));
  ASSERT_EQ(Rows(list), QStringList{QStringLiteral("b.txt")});
  list->selectAll();
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out2")));
  ui.Confirms = {true};
  (void)RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("out2/docs/b.txt")), "B");
  form.close();
}

// Whole directory on an archive whose names are encrypted: the password is
// asked for before the run (the run could not read a name without it) and
// the archive is restored. The settings file carries the program's version.
TEST(KlRestoreWindow, AnArchiveWithEncryptedNamesRestoresAsAWholeDirectory) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  const QByteArray password = "names too";
  t.Build({{QStringLiteral("src/top.txt"), "top"}, {QStringLiteral("src/d/one.txt"), "one"}});
  WriteZip(t, t.Path(QStringLiteral("bk/names.zip")), password, true);
  const QString savedVersion = ProgramContext().ProgramVersionInfo.Version;
  ProgramContext().ProgramVersionInfo.Version = QStringLiteral("6.0.0.0");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep);
  auto *tree = Child<QTreeView>(&form, "fShellTreeView");
  const QModelIndex archive = FirstOfCurrentFolder(tree);
  ASSERT_EQ(archive.data().toString(), QStringLiteral("names.zip"));
  tree->setCurrentIndex(archive);
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  // Cancelled: nothing runs.
  ui.Confirms = {true};
  Click(&form, "btRestore");
  ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
  const QString prompt = QStringLiteral("The zip archive \"names.zip\" \r\nhas encrypted "
                                        "filenames and\r\nrequires a password to read the "
                                        "directory!");
  EXPECT_EQ(ui.Messages.filter(QStringLiteral("password")), QStringList{prompt});
  EXPECT_FALSE(t.Exists(QStringLiteral("out/top.txt")));
  // Given: restored.
  ui.Messages.clear();
  ui.Passwords = {password};
  ui.Confirms = {true};
  const QString end = RestoreAndCloseEndBox(form);
  EXPECT_EQ(ui.Messages.filter(QStringLiteral("password")), QStringList{prompt});
  EXPECT_FALSE(end.contains(QStringLiteral("Error"))) << end.toStdString();
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/top.txt")), "top");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/d/one.txt")), "one");
  form.close();
  EXPECT_EQ(ReadIniString(t.Path(QStringLiteral("cfg/KlRestore.ini")), QStringLiteral("Unicode"),
                          QStringLiteral("Version"), QString()),
            QStringLiteral("6.0.0.0"));
  ProgramContext().ProgramVersionInfo.Version = savedVersion;
}

// Zip archives per directory: the archive chosen in the root folder names
// the archives of every folder below it, each restored into its folder.
TEST(KlRestoreWindow, ArchivesPerDirectoryListEveryFoldersArchive) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("src/a.txt"), "A"}});
  WriteZip(t, t.Path(QStringLiteral("bk/Files.zip")));
  ASSERT_TRUE(QDir(t.Path(QStringLiteral("src"))).removeRecursively());
  t.Build({{QStringLiteral("src/b.txt"), "B"}});
  WriteZip(t, t.Path(QStringLiteral("bk/sub/Files.zip")));
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {t.Path(QStringLiteral("bk/Files.zip"))}, keep, [&](TMainForm &f) {
    f.ChooseArchive = [&](const QString &, const QString &) {
      return t.Path(QStringLiteral("bk/Files.zip"));
    };
  });
  auto *count = Child<QLabel>(&form, "lbCount");
  EXPECT_TRUE(count->text().startsWith(QStringLiteral("1 file selected")));
  Child<QRadioButton>(&form, "rbZipDir")->click();
  ASSERT_TRUE(Child<QRadioButton>(&form, "rbZipDir")->isChecked());
  EXPECT_TRUE(count->text().startsWith(QStringLiteral("2 files selected")))
      << count->text().toStdString();
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  ui.Confirms = {true};
  (void)RestoreAndCloseEndBox(form);
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/a.txt")), "A");
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/sub/b.txt")), "B");
  form.close();
  EXPECT_TRUE(LoadKlRestoreSettings(t.Path(QStringLiteral("cfg/KlRestore.ini")), QString()).ZipDir);
}

// Encrypted copies: the password is asked once for the run, again after a
// wrong one; Cancel restores nothing; OK without a password brings the
// copies back as they are stored.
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
  std::unique_ptr<TMainForm> keep;
  TMainForm &form =
      *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk/a.txt.enc"))}, keep);
  EXPECT_TRUE(Child<QCheckBox>(&form, "cbDecrypt")->isChecked()) << "the folder holds .enc files";
  auto *target = Child<QComboBox>(&form, "cbTarget");
  struct TCase {
    const char *Name;
    std::deque<QByteArray> Given;
    QStringList Restored;
    int Invalid;
  };
  for (const TCase &c :
       {TCase{"right on the second try", {"Xq7-not-it", password}, {"a.txt", "b.txt"}, 1},
        TCase{"cancelled", {"Xq7-not-it"}, {}, 1},
        TCase{"kept encrypted", {QByteArray()}, {"a.txt.enc", "b.txt.enc"}, 0}}) {
    SCOPED_TRACE(c.Name);
    target->setEditText(t.Path(QStringLiteral("out-") + QString::fromLatin1(c.Name)));
    ui.Messages.clear();
    ui.Passwords = c.Given;
    ui.Confirms = {true};
    OnNextModal([&](QWidget *box) { box->close(); });
    Click(&form, "btRestore");
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
    Pump();
    // Asked once for both files, and once again after the wrong one.
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("requires a password")).size(), 1);
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("is invalid! Please try again!")).size(), c.Invalid)
        << ui.Messages.join(u'\n').toStdString();
    QStringList restored = QDir(target->currentText()).entryList(QDir::Files);
    restored.sort();
    EXPECT_EQ(restored, c.Restored);
    if (c.Restored.contains(QStringLiteral("b.txt"))) {
      EXPECT_EQ(t.ReadFile(QStringLiteral("out-") + QString::fromLatin1(c.Name) +
                           QStringLiteral("/b.txt")),
                "beta");
    }
    if (c.Restored.contains(QStringLiteral("b.txt.enc"))) {
      EXPECT_EQ(t.ReadFile(QStringLiteral("out-") + QString::fromLatin1(c.Name) +
                           QStringLiteral("/b.txt.enc")),
                t.ReadFile(QStringLiteral("bk/b.txt.enc")));
    }
    const QByteArray text = t.ReadFile(QStringLiteral("cfg/KlRestore.log"));
    for (const QByteArray &given : c.Given)
      EXPECT_TRUE(given.isEmpty() || !text.contains(given));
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
  dialog.Prepare(QString(), QStringLiteral("1 files copied - 2 errors"), 0,
                 {QStringLiteral("Error restoring file: /media/backup/a.txt.gze"),
                  QStringLiteral("   Error - Decryption failed"),
                  QStringLiteral("Error restoring file: /media/backup/b.txt.gze"),
                  QStringLiteral("   Error - Decryption failed")});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Information"));
  EXPECT_FALSE(dialog.DetailsShown());
  Click(&dialog, "btDetails");
  EXPECT_TRUE(dialog.DetailsShown());
  RenderWindow(&dialog, QStringLiteral("klrestore-details"));
}

// The end dialog offers the log, the zip list's width is kept, and the
// folder dialog of the destination keeps its history in the settings file.
TEST(KlRestoreWindow, EndDialogOffersTheLogAndTheListWidthAndFolderHistoryAreKept) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/a.txt"), "A"}});
  const QString ini = t.Path(QStringLiteral("cfg/KlRestore.ini"));
  {
    ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("cfg"))));
    TKlRestoreSettings s = LoadKlRestoreSettings(ini, t.Path());
    s.Split = QStringLiteral("600\u2030");
    QString error;
    ASSERT_TRUE(
        SaveKlRestoreSettings(ini, s, QStringLiteral("KlRestore"), QStringLiteral("6.4"), error));
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form =
      *ShowForm(t, {QStringLiteral("/dir"), t.Path(QStringLiteral("bk"))}, keep, [](TMainForm &f) {
        f.ChooseArchive = [](const QString &, const QString &) { return QString(); };
      });
  // The zip page (no archive chosen) shows the list at its kept width.
  Click(&form, "bbZipMode");
  auto *list = Child<QTreeView>(&form, "lvFiles");
  auto *split = Child<QWidget>(&form, "VSplitter");
  EXPECT_NEAR(list->width() * 1000.0 / split->width(), 600, 3);
  Click(&form, "bbDirMode");

  // "View Restore log" ticked shows the log after the run, and is ticked
  // again in the next end dialog; left unticked, no log.
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick ? "ticked" : "left");
    Child<QComboBox>(&form, "cbTarget")
        ->setEditText(t.Path(tick ? QStringLiteral("out1") : QStringLiteral("out2")));
    ui.Confirms = {true};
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
    EXPECT_TRUE(text.contains(QStringLiteral("1 of 1 files restored"))) << text.toStdString();
    EXPECT_EQ(form.ShowLog(), tick);
    EXPECT_EQ(ui.ShownFiles.filter(QStringLiteral("KlRestore.log")).size(), tick ? 1 : 0)
        << ui.ShownFiles.join(u'\n').toStdString();
    ui.ShownFiles.clear();
  }
  // The destination's folder dialog: the folder chosen goes into the box.
  OnNextModal([&](QWidget *dialog) {
    auto *picker = qobject_cast<TShellDirDialog *>(dialog);
    ASSERT_TRUE(picker);
    picker->GoToFolder(t.Path(QStringLiteral("bk")));
    Click(picker, "btbOK");
  });
  Click(&form, "btDest");
  EXPECT_EQ(Child<QComboBox>(&form, "cbTarget")->currentText(), t.Path(QStringLiteral("bk")));
  form.close();
  const TKlRestoreSettings saved = LoadKlRestoreSettings(ini, QString());
  ASSERT_TRUE(saved.Split.endsWith(QChar(0x2030))) << saved.Split.toStdString();
  EXPECT_NEAR(saved.Split.chopped(1).toInt(), 600, 3);
  EXPECT_EQ(saved.TargetHistory.value(0), t.Path(QStringLiteral("bk")));
  EXPECT_EQ(ReadIniString(ini, QStringLiteral("DirDialog"), QStringLiteral("History0"), QString()),
            t.Path(QStringLiteral("bk")));
}

// Files from schedule: the scan shows its status window whose Cancel ends
// it quietly; then it finds the run folder's file, asks before it makes the
// destination and before it starts, and says what it restored.
TEST(KlRestoreWindow, ScheduleScansAsksAndRestores) {
  TTempTree t;
  std::unique_ptr<TMainForm> keep;
  t.Build({{QStringLiteral("bk/R1/a.txt"), "A"}});
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMainForm &form = *ShowForm(t, {QStringLiteral("/sched"), t.Path(QStringLiteral("bk"))}, keep);
  Child<QComboBox>(&form, "cbTarget")->setEditText(t.Path(QStringLiteral("out")));
  {
    TCancelWhenShown cancel("StatusWindow");
    Click(&form, "btRestore");
    EXPECT_TRUE(cancel.Pressed());
  }
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.join(u'\n').toStdString();
  EXPECT_FALSE(t.Exists(QStringLiteral("out")));

  ui.Confirms = {true, true};
  const QString endText = RestoreAndCloseEndBox(form);
  EXPECT_EQ(ui.Messages,
            QStringList({QStringLiteral("Destination directory not found - create?"),
                         QStringLiteral("Restore files\r\n1 file found - start restore?")}));
  EXPECT_EQ(t.ReadFile(QStringLiteral("out/a.txt")), "A");
  EXPECT_TRUE(endText.contains(QStringLiteral("1 of 1 files restored (1 B of 1 B)")))
      << endText.toStdString();
  form.close();
}

TEST(KlRestoreWindow, ScanStatusWindowRenders) {
  TStatusWindow window;
  window.ShowStatus(QPoint(40, 40), QStringLiteral("Scanning directories"),
                    QStringLiteral("Scan for files in \"/media/backup/2024-03-06\""), true, 10);
  window.SetInfo(QStringLiteral("Found: 1234 files"));
  RenderWindow(&window, QStringLiteral("klrestore-scan"));
}
