// The task window's destination line, its start of a backup, its keys and
// menus, offscreen and driven by object names: an FTP task switched back to
// a local folder, Escape and the close button asking before edits go, a task
// started and simulated from the window, the network account and the
// placeholder of the destination, the keys and the navigation menu, the
// replacement of every missing folder, and the previews of the files a
// differential backup takes and leaves.

#include "AnsweringUser.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/Anzeige.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/TaskWindow.h"
#include "foundation/ProgramContext.h"
#include "platform/ArchiveBit.h"
#include "run/SelectionScan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TTaskModel Saved(const QString &file) {
  TTaskModel model;
  EXPECT_TRUE(model.LoadTaskFile(file, true, iaNone)) << file.toStdString();
  return model;
}

// A task of one source folder src (with its files) into dest, saved as file.
QString WriteTask(TTempTree &tree, const QString &file, const QString &dest) {
  TTaskModel m;
  m.SetTaskDefaults();
  m.Settings.Destination = dest;
  m.Settings.DestMode = dsmRoot;
  m.Settings.Compress = false;
  TExtensionList e(m.NewPeriod, sdmNormal);
  e.VPath = e.SPath = tree.Path(QStringLiteral("src"));
  m.Dirs.push_back(e);
  EXPECT_TRUE(m.SaveTaskFile(tree.Path(file))) << m.LastError.toStdString();
  return tree.Path(file);
}

// The action named name somewhere in menu.
QAction *MenuAction(QMenu *menu, const QStringList &path) {
  QMenu *m = menu;
  for (int i = 0; i < path.size(); ++i) {
    QAction *found = nullptr;
    for (QAction *a : m->actions())
      if (a->text() == path[i])
        found = a;
    if (!found)
      return nullptr;
    if (i == path.size() - 1)
      return found;
    m = found->menu();
    if (!m)
      return nullptr;
  }
  return nullptr;
}

} // namespace

// An FTP task switched to a local folder stays local: in the window, in the
// saved file and when it is opened again; the copy buffer goes back to the
// local default.
TEST(TaskWindowDestination, FtpTaskSwitchedBackToALocalFolderStaysLocal) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("src"));
  const QString dest = tree.MakeDir(QStringLiteral("dest"));
  const auto &prefs = ProgramContext().ProgSettings.CopySettings;
  TTaskModel m;
  m.SetTaskDefaults();
  m.Settings.Medium = TDestMedium::Server;
  m.Settings.FtpPar.Host = QStringLiteral("ftp.example.org");
  m.Settings.FtpPar.Username = QStringLiteral("anna");
  m.Settings.TaskBufferSize = prefs.FTPBufferSize;
  TExtensionList e(m.NewPeriod, sdmNormal);
  e.VPath = e.SPath = tree.Path(QStringLiteral("src"));
  m.Dirs.push_back(e);
  const QString file = tree.Path(QStringLiteral("ftp.buj"));
  ASSERT_TRUE(m.SaveTaskFile(file));

  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.show();
  ASSERT_TRUE(w.InitTask(file));
  EXPECT_TRUE(Child<QRadioButton>(&w, "rbFtp")->isChecked());
  EXPECT_EQ(Child<QStackedWidget>(&w, "pcDest")->currentWidget()->objectName(), "tsFtp");
  EXPECT_EQ(Child<QLineEdit>(&w, "edtFtp")->text(), QStringLiteral("ftp://ftp.example.org:21/"));

  Click(&w, "rbWin");
  EXPECT_EQ(w.Model().Task.Settings.Medium, TDestMedium::Folder);
  EXPECT_EQ(w.Model().Task.Settings.TaskBufferSize, prefs.BufferSize);
  EXPECT_EQ(Child<QStackedWidget>(&w, "pcDest")->currentWidget()->objectName(), "tsWin");
  dialogs.OnPickFolder = [&](const QString &, QString &dir) {
    dir = dest;
    return true;
  };
  Click(&w, "btnDestDir");
  EXPECT_EQ(w.Model().Task.Settings.Destination, dest);
  ASSERT_TRUE(w.SaveTask(false));

  const TTaskModel saved = Saved(file);
  EXPECT_EQ(saved.Settings.Medium, TDestMedium::Folder);
  EXPECT_EQ(saved.Settings.Destination, dest);
  EXPECT_EQ(saved.Settings.TaskBufferSize, prefs.BufferSize);
  ASSERT_TRUE(w.InitTask(file));
  EXPECT_TRUE(Child<QRadioButton>(&w, "rbWin")->isChecked());
  EXPECT_EQ(Child<QComboBox>(&w, "BuZiel")->currentText(), dest);

  // Choosing the server again and cancelling its settings keeps the folder.
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("FtpDialog"));
    Click(d, "CancelBtn");
  });
  Click(&w, "rbFtp");
  EXPECT_EQ(w.Model().Task.Settings.Medium, TDestMedium::Folder);
  EXPECT_TRUE(Child<QRadioButton>(&w, "rbWin")->isChecked());
}

// Escape, the window's close button and "Close" ask the same question
// about a changed task, with "Yes" (save) as the default answer, so that
// Enter keeps the edits; "Cancel" keeps the window and the edit.
TEST(TaskWindowClose, EscapeCloseAndCloseButtonAskBeforeEditsGo) {
  const std::vector<std::pair<const char *, std::function<void(TBackupForm &)>>> ways = {
      {"Escape", [](TBackupForm &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"close", [](TBackupForm &w) { w.close(); }},
      {"Close button", [](TBackupForm &w) { Click(&w, "bbBack"); }}};
  for (const auto &[name, closeIt] : ways) {
    SCOPED_TRACE(name);
    TBackupForm w;
    w.show();
    w.Model().Task.Settings.TaskNote = QStringLiteral("edited");
    w.Model().SetChanged();
    QString asked, byDefault;
    OnNextModal([&](QWidget *box) {
      asked = Child<QLabel>(box, "stInfo")->text();
      for (const QPushButton *b : box->findChildren<QPushButton *>())
        if (b->isDefault())
          byDefault = b->text().remove(u'&');
      QTest::keyClick(box, Qt::Key_Escape);
    });
    closeIt(w);
    EXPECT_EQ(asked, QStringLiteral("Save new backup task?"));
    EXPECT_EQ(byDefault, QStringLiteral("Yes"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Model().Task.Settings.TaskNote, QStringLiteral("edited"));
    // "No" lets the new task go.
    OnNextModal([](QWidget *box) { Click(box, "btCenter"); });
    closeIt(w);
    EXPECT_FALSE(w.isVisible());
  }
}

// "Simulate backup ..." goes through the run and copies nothing; "Start
// backup" copies; the window shows the run's count afterwards.
TEST(TaskWindowRun, StartAndSimulateFromTheWindow) {
  TTempTree tree;
  tree.Build({{QStringLiteral("src/a.txt"), "alpha"}});
  const QString dest = tree.MakeDir(QStringLiteral("dest"));
  const QString file = WriteTask(tree, QStringLiteral("t.buj"), dest);
  TBackupForm w;
  w.show();
  ASSERT_TRUE(w.InitTask(file));
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  const int count = w.Model().Task.Settings.BackupCount;
  const QString copy = dest + QStringLiteral("/src/a.txt");
  // Each start by hand ends before the person's eyes: the program's count
  // of failed runs begins anew.
  int cleared = 0;
  TTaskRunLinkFake runs;
  runs.OnClearFailedRuns = [&] { ++cleared; };
  w.SetLinks({nullptr, nullptr, &runs});
  const auto finish = [&] {
    ASSERT_TRUE(PumpUntil([&] { return w.ProgressWindow()->InEndState(); }, 60000));
    Click(w.ProgressWindow(), "Button");
    ASSERT_TRUE(PumpUntil([&] { return !w.RunActive(); }, 60000));
  };

  QAction *simulate = w.MainMenu()->findChild<QAction *>(QStringLiteral("itmSimBackup"));
  ASSERT_NE(simulate, nullptr);
  simulate->trigger();
  ASSERT_TRUE(w.RunActive());
  EXPECT_FALSE(Child<QAbstractButton>(&w, "StartBtn")->isEnabled());
  finish();
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(w.Model().Task.Settings.BackupCount, count) << "a simulation counts no run";
  EXPECT_EQ(cleared, 1);

  Click(&w, "StartBtn");
  finish();
  EXPECT_EQ(tree.ReadFile(QStringLiteral("dest/src/a.txt")), "alpha");
  EXPECT_EQ(w.Model().Task.Settings.BackupCount, count + 1);
  EXPECT_EQ(Saved(file).Settings.BackupCount, count + 1);
  EXPECT_FALSE(w.Model().IsChanged());
  EXPECT_TRUE(Child<QAbstractButton>(&w, "StartBtn")->isEnabled());
  EXPECT_EQ(cleared, 2);
}

// The destination's options: the account of a network destination goes
// into the task's section "User" (its password enciphered); a placeholder
// goes where the caret was when the field was left.
TEST(TaskWindowDestination, AccountAndPlaceholderOfTheDestination) {
  TTempTree tree;
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.show();
  const QString share = tree.MakeDir(QStringLiteral("share"));
  w.SetDestination(share + QStringLiteral("/backup"));
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  dialogs.OnAskAccount = [](QString &user, QString &password) {
    user = QStringLiteral("anna");
    password = QStringLiteral("s3cret");
    return true;
  };
  QAction *account =
      w.DestPanel()->DestOptionsMenu()->findChild<QAction *>(QStringLiteral("pmiAccount"));
  ASSERT_NE(account, nullptr);
  account->trigger();
  EXPECT_EQ(w.Model().Task.Settings.UserAccount, QStringLiteral("anna"));

  auto *edit = Child<QComboBox>(&w, "BuZiel")->lineEdit();
  edit->setFocus();
  edit->setCursorPosition(share.size());
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Left);
  Child<QWidget>(&w, "btnDestTools")->setFocus();
  dialogs.OnPickPlaceholder = [](QPoint) { return QStringLiteral("%date%"); };
  w.DestPanel()
      ->DestOptionsMenu()
      ->findChild<QAction *>(QStringLiteral("pmiPlaceholder"))
      ->trigger();
  EXPECT_EQ(w.Model().Task.Settings.Destination, share + QStringLiteral("%date%/backup"));

  const QString file = tree.Path(QStringLiteral("net.buj"));
  w.Model().Task.ActTaskName = file;
  ASSERT_TRUE(w.SaveTask(false));
  const TTaskModel saved = Saved(file);
  EXPECT_EQ(saved.Settings.UserAccount, QStringLiteral("anna"));
  EXPECT_EQ(saved.Settings.UserPwd, QStringLiteral("s3cret"));
  EXPECT_FALSE(tree.ReadFile(QStringLiteral("net.buj")).contains("s3cret"));
}

// The keys of the window and the branches of its navigation menu lead to
// the page and control they name.
TEST(TaskWindowKeys, KeysAndNavigationMenuReachThePages) {
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.show();
  auto *main = Child<QTabWidget>(&w, "pcMain");
  struct TKey {
    int Key;
    Qt::KeyboardModifiers Mods;
    const char *Page;
    const char *Focus;
  };
  const TKey keys[] = {{Qt::Key_O, Qt::ControlModifier, "tsOptions", "cbSync"},
                       {Qt::Key_S, Qt::ControlModifier, "tsSettings", "gbDestMode"},
                       {Qt::Key_B, Qt::ControlModifier, "tsDirectories", "SelectedDirBox"}};
  QApplication::setActiveWindow(&w);
  for (const TKey &k : keys) {
    SCOPED_TRACE(k.Page);
    main->setCurrentIndex(0);
    QTest::keyClick(&w, k.Key, k.Mods);
    EXPECT_EQ(main->currentWidget()->objectName(), QLatin1String(k.Page));
    Pump();
    QWidget *target = Child<QWidget>(&w, k.Focus);
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && (focused == target || target->isAncestorOf(focused)))
        << (focused ? qPrintable(focused->objectName()) : "no focus");
  }
  // Ctrl+T chooses the destination folder.
  int picked = 0;
  dialogs.OnPickFolder = [&](const QString &, QString &) {
    ++picked;
    return false;
  };
  QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(main->currentIndex(), 0);

  auto *nav = w.findChild<QMenu *>(QStringLiteral("pmHelper"));
  QAction *zipRoot = MenuAction(
      nav, {QStringLiteral("Task settings"), QStringLiteral("Backup method"),
            QStringLiteral("Zip archive(s)"), QStringLiteral("Separated by root directory")});
  ASSERT_NE(zipRoot, nullptr);
  zipRoot->trigger();
  EXPECT_EQ(w.Model().Task.Settings.DestMode, dsmZipRoot);
  EXPECT_EQ(main->currentWidget()->objectName(), QStringLiteral("tsSettings"));
  QAction *timeouts =
      MenuAction(nav, {QStringLiteral("Other options"), QStringLiteral("Miscellaneous"),
                       QStringLiteral("Copy time out")});
  ASSERT_NE(timeouts, nullptr);
  timeouts->trigger();
  EXPECT_EQ(Child<QStackedWidget>(&w, "pcOptions")->currentWidget()->objectName(), "tsTimeout");
  w.Model().Task.EditStatus = esSaved;
}

// "Replace directories no longer available" offers every missing folder;
// each ticked one gets the folder picked for it.
TEST(TaskWindowFolders, EveryMissingFolderIsOfferedForReplacement) {
  TTempTree tree;
  const QString a = tree.MakeDir(QStringLiteral("newA"));
  const QString b = tree.MakeDir(QStringLiteral("newB"));
  TTaskModel m;
  m.SetTaskDefaults();
  m.Settings.Destination = tree.MakeDir(QStringLiteral("dest"));
  for (const char *gone : {"goneA", "here", "goneB"}) {
    TExtensionList e(m.NewPeriod, sdmNormal);
    e.VPath = e.SPath = tree.Path(QLatin1String(gone));
    m.Dirs.push_back(e);
  }
  tree.MakeDir(QStringLiteral("here"));
  const QString file = tree.Path(QStringLiteral("t.buj"));
  ASSERT_TRUE(m.SaveTaskFile(file));
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.show();
  ASSERT_TRUE(w.InitTask(file));
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  QStringList offered;
  dialogs.OnSelectReplacements = [&](QList<TFlaggedEntry> &entries) {
    for (const TFlaggedEntry &e : entries)
      offered << e.Text;
    return true;
  };
  QStringList replacements{a, b};
  dialogs.OnPickFolder = [&](const QString &, QString &dir) {
    dir = replacements.takeFirst();
    return true;
  };
  w.DirectoriesPage()->ReplaceUnavailable();
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  EXPECT_EQ(offered,
            (QStringList{tree.Path(QStringLiteral("goneA")), tree.Path(QStringLiteral("goneB"))}));
  EXPECT_EQ(w.Model().Dir(0).SPath, a);
  EXPECT_EQ(w.Model().Dir(1).SPath, tree.Path(QStringLiteral("here")));
  EXPECT_EQ(w.Model().Dir(2).SPath, b);
  EXPECT_TRUE(w.Model().Dir(0).IsAvailable && w.Model().Dir(2).IsAvailable);
  w.Model().Task.EditStatus = esSaved;
}

// The previews of a differential backup list the files whose archive bit
// is set as those to be backed up, and the others as not to be backed up;
// the folder's menu offers them only where the archive bit decides.
TEST(TaskWindowPreview, DifferentialPreviewsFollowTheArchiveBit) {
  TTempTree tree;
  tree.Build({{QStringLiteral("src/changed.txt"), "c"}, {QStringLiteral("src/saved.txt"), "s"}});
  if (ClearArchiveBit(tree.Path(QStringLiteral("src/saved.txt")), false) != 0 ||
      !IsArchiveBitSet(tree.Path(QStringLiteral("src/changed.txt")), false) ||
      IsArchiveBitSet(tree.Path(QStringLiteral("src/saved.txt")), false))
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  const QString file = WriteTask(tree, QStringLiteral("t.buj"), tree.MakeDir(QStringLiteral("d")));
  TBackupForm w;
  w.show();
  ASSERT_TRUE(w.InitTask(file));
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  auto *folderMenu = w.findChild<QMenu *>(QStringLiteral("pmFolder"));
  auto *toBackUp = folderMenu->findChild<QAction *>(QStringLiteral("pmiBackupPreview"));
  ASSERT_NE(toBackUp, nullptr);
  Q_EMIT folderMenu->aboutToShow();
  EXPECT_FALSE(toBackUp->isVisible()) << "an update decides by the destination";

  TTaskSettings &s = w.Model().Task.Settings;
  s.ClearDest = true;
  s.UseArchiv = true; // differential
  Q_EMIT folderMenu->aboutToShow();
  EXPECT_TRUE(toBackUp->isVisible());
  const auto shown = [&](const char *action) {
    QStringList names;
    OnNextModal([&](QWidget *preview) {
      const QTreeView *view = Child<QTreeView>(preview, "lvwFiles");
      const QAbstractItemModel *files = view->model();
      Pump();
      for (int i = 0; i < files->rowCount(); ++i) {
        names << files->index(i, 0).data().toString();
        // The time ("Modified") and the size show whole.
        for (const int column : {1, 2}) {
          const QString text = files->index(i, column).data().toString();
          EXPECT_GE(view->header()->sectionSize(column),
                    view->fontMetrics().horizontalAdvance(text))
              << "cut: " << text.toStdString();
        }
      }
      static_cast<QDialog *>(preview)->reject();
    });
    folderMenu->findChild<QAction *>(QLatin1String(action))->trigger();
    (void)PumpUntil([&] { return !names.isEmpty(); }, 20000);
    return names.join(u'\n');
  };
  const QString backedUp = shown("pmiBackupPreview");
  EXPECT_TRUE(backedUp.contains(QStringLiteral("changed.txt"))) << qPrintable(backedUp);
  EXPECT_FALSE(backedUp.contains(QStringLiteral("saved.txt"))) << qPrintable(backedUp);
  const QString left = shown("pmiNoBackupPreview");
  EXPECT_TRUE(left.contains(QStringLiteral("saved.txt"))) << qPrintable(left);
  EXPECT_FALSE(left.contains(QStringLiteral("changed.txt"))) << qPrintable(left);
  w.Model().Task.EditStatus = esSaved;
}
