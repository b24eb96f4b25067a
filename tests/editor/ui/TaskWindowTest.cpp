// The task window offscreen, driven by object names: folders added by the
// picker and by a drop, moved and removed (with and without their backup),
// the sub-folder tree over a link loop, a cancelled scan of a large tree, a
// failed save, and the name filter dialog keeping a refused text out.

#include "editor/ui/TaskWindow.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/TaskPages.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Keeps the event loop turning while a job runs, so that results posted to the window's thread can
// arrive. Callers assert on the result, because checks on counts mean nothing while the window is
// still busy.
bool Idle(const TBackupForm &w) {
  return PumpUntil([&] { return !w.Busy(); });
}

// Plays a drag from a file manager as two events, enter and drop. A failed ASSERT in here leaves
// this helper and not the calling test, so the drop is then not sent and the caller's own checks
// fail.
void Drop(TBackupForm &w, const QStringList &paths) {
  QList<QUrl> urls;
  for (const QString &p : paths)
    urls.append(QUrl::fromLocalFile(p));
  // Both events hold just a pointer to this data. It may live on the stack because sendEvent
  // returns after the event has been handled.
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
}

// Reads the texts from the list widget and not from the model, so a list that was not refreshed
// shows up in the checks.
QStringList Lines(const TBackupForm &w) {
  QStringList lines;
  auto *list = Child<QListWidget>(&w, "SelectedDirBox");
  for (int i = 0; i < list->count(); ++i)
    lines.append(list->item(i)->text());
  return lines;
}

// Holds the window's folder scan in its worker thread when it enters a
// folder for which Hold is true, until Release.
struct TScanGate {
  // The lambda is connected without a context object, so it runs directly in the thread that emits
  // the signal, here the worker. That is why it can block the scan while the window's thread goes
  // on. Hold runs in the worker too, and before the lock is taken.
  TScanGate(TEditorJob *Job, std::function<bool(int)> Hold) {
    FConnection = QObject::connect(Job, &TEditorJob::FolderEntered, [this, Hold](int folders) {
      if (!Hold(folders))
        return;
      std::unique_lock<std::mutex> l(FLock);
      FReached = true;
      FCv.notify_all();
      // The predicate covers spurious wake-ups and a Release that came first. As FReleased stays
      // true, later folders pass through without waiting, even when Hold accepts them all.
      FCv.wait(l, [this] { return FReleased; });
    });
  }
  // Releasing comes first, so a test that leaves early on a failed assertion does not leave the
  // worker waiting; disconnecting alone would not wake a handler that is already blocked.
  ~TScanGate() {
    Release();
    QObject::disconnect(FConnection);
  }
  // The scan has come to the folder and waits.
  bool Reached() {
    // Polls with the event loop running instead of waiting on the condition variable, which would
    // freeze the window's thread. The lock is held just for reading the flag.
    return PumpUntil([this] {
      const std::lock_guard<std::mutex> l(FLock);
      return FReached;
    });
  }
  void Release() {
    {
      // The inner block ends the lock before the notification, so the woken worker can take it at
      // once.
      const std::lock_guard<std::mutex> l(FLock);
      FReleased = true;
    }
    FCv.notify_all();
  }

private:
  // Guards both flags below, which the worker and the window's thread share.
  std::mutex FLock;
  std::condition_variable FCv;
  bool FReached = false, FReleased = false;
  QMetaObject::Connection FConnection;
};

} // namespace

// Follows a task from an empty window to a file on disk: one folder by the picker, three entries
// by one drop, reordering, saving and loading again.
TEST(TaskWindow, AddByPickerAndDropThenMoveAndSave) {
  TTempTree tmp;
  tmp.Build({{QStringLiteral("A/a.txt"), "a"},
             {QStringLiteral("A/b.doc"), "bb"},
             {QStringLiteral("A/sub/c.txt"), "ccc"},
             {QStringLiteral("B/x.txt"), "x"},
             {QStringLiteral("C/one.txt"), "1"},
             {QStringLiteral("C/two words.txt"), "2"},
             {QStringLiteral("D/three.txt"), "3"}});
  const QString dest = tmp.MakeDir(QStringLiteral("dest"));
  TBackupForm w;
  w.show();
  w.SetDestination(dest);

  // The picker opens at the folder field and adds what it confirms.
  Child<QLineEdit>(&w, "edFolder")->setText(tmp.Path(QStringLiteral("A")));
  // The answer is set before the click, because the picker opens during that click.
  OnNextModal([](QWidget *picker) { Click(picker, "btbOK"); });
  Click(&w, "btFolder");
  ASSERT_TRUE(Idle(w));
  ASSERT_EQ(w.Model().Count(), 1);
  // a.txt, b.doc and sub/c.txt make three, so files in sub-folders are counted as well.
  EXPECT_EQ(w.Model().Dir(0).ICount, 3);
  EXPECT_TRUE(Lines(w).at(0).startsWith(tmp.Path(QStringLiteral("A")) + QStringLiteral(" [all]")));
  EXPECT_TRUE(Child<QLabel>(&w, "lblSum")->text().contains(QStringLiteral("3 files")));

  // A folder and files of two folders dropped together: each file keeps its folder.
  Drop(w, {tmp.Path(QStringLiteral("B")), tmp.Path(QStringLiteral("C/one.txt")),
           tmp.Path(QStringLiteral("D/three.txt")), tmp.Path(QStringLiteral("C/two words.txt"))});
  // One entry from the picker and three from the drop (B, C and D) make four. The count is waited
  // for first, then the scan that fills in the file counts.
  ASSERT_TRUE(PumpUntil([&] { return w.Model().Count() == 4; }));
  ASSERT_TRUE(Idle(w));
  QStringList paths;
  for (int i = 0; i < w.Model().Count(); ++i)
    paths.append(w.Model().Dir(i).SPath);
  // The entries stand in the order in which their folders first appeared in the drop. The two
  // files of C form one entry although the file of D lay between them.
  EXPECT_EQ(paths, (QStringList{tmp.Path(QStringLiteral("A")), tmp.Path(QStringLiteral("B")),
                                tmp.Path(QStringLiteral("C")), tmp.Path(QStringLiteral("D"))}));
  EXPECT_EQ(w.Model().Dir(2).SubDirMode, sdmFiles);
  // Dropped files become a name filter of their folder, joined by "|" in drop order; a name with a
  // blank needs no quotes.
  EXPECT_EQ(w.Model().Dir(2).FFilter.Filter(), QStringLiteral("one.txt|two words.txt"));
  EXPECT_EQ(w.Model().Dir(2).ICount, 2);
  EXPECT_EQ(w.Model().Dir(3).FFilter.Filter(), QStringLiteral("three.txt"));
  EXPECT_TRUE(Lines(w).at(2).contains(QStringLiteral(" [F] ")));

  // Move the first entry down; sorting puts it back.
  w.DirectoriesPage()->SelectLine(0);
  Click(&w, "DownBtn");
  EXPECT_EQ(w.Model().Dir(1).SPath, tmp.Path(QStringLiteral("A")));
  EXPECT_EQ(w.DirectoriesPage()->SelectedLine(), 1);
  Click(&w, "SortBtn");
  EXPECT_EQ(w.Model().Dir(0).SPath, tmp.Path(QStringLiteral("A")));
  EXPECT_EQ(w.DirectoriesPage()->SelectedLine(), 0);

  w.Model().Task.ActTaskName = tmp.Path(QStringLiteral("new.buj"));
  ASSERT_TRUE(w.SaveTask(false));
  // A fresh model reads the file, so the checks see what reached the disk and not what the window
  // still holds in memory.
  TTaskModel saved;
  ASSERT_TRUE(saved.LoadTaskFile(tmp.Path(QStringLiteral("new.buj")), true, iaNone));
  EXPECT_EQ(saved.Dirs.size(), 4u);
  EXPECT_EQ(saved.Settings.Destination, dest);
  EXPECT_TRUE(
      Child<QLabel>(&w, "laTaskName")->text().startsWith(QStringLiteral("Backup task: new")));
}

// Removes a source in three ways: with the backup kept, with the backup deleted, and in the mode
// where all sources share one folder and no deletion is offered.
TEST(TaskWindow, RemovingDeletesOnlyThatSourcesBackupWhenAsked) {
  TTempTree tmp;
  const QString a = tmp.MakeDir(QStringLiteral("src/A"));
  const QString b = tmp.MakeDir(QStringLiteral("src/B"));
  const QString dest = tmp.MakeDir(QStringLiteral("dest"));
  TTaskModel task;
  task.Settings.Destination = dest;
  // In this mode each of the two sources has its own folder below the destination, which lets one
  // backup be deleted without touching the other.
  task.Settings.DestMode = dsmOrigin;
  for (const QString &s : {a, b}) {
    TExtensionList e(DefaultNewPeriod(), sdmNormal);
    e.VPath = e.SPath = s;
    task.Dirs.push_back(e);
  }
  const QString file = tmp.Path(QStringLiteral("t.buj"));
  ASSERT_TRUE(task.SaveTaskFile(file));
  // The expected folders come from the program's own function, so the test does not depend on how
  // a source path is turned into a folder name.
  const QString backupA = GetDestDirOfSource(dsmOrigin, QString(), dest, a);
  const QString backupB = GetDestDirOfSource(dsmOrigin, QString(), dest, b);
  // The ASSERT in the lambda ends just the lambda. Each call leaves one empty file, which is where
  // "1 file deleted" below comes from.
  const auto put = [&](const QString &dir) {
    QDir().mkpath(dir);
    QFile f(JoinPath(dir, QStringLiteral("file.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  put(backupA);
  put(backupB);

  TBackupForm w;
  w.show();
  ASSERT_TRUE(w.InitTask(file));
  ASSERT_TRUE(Idle(w));

  // "Yes" without the box: removed, nothing deleted.
  w.DirectoriesPage()->SelectLine(0);
  OnNextModal([&](QWidget *ask) {
    EXPECT_EQ(ask->objectName(), QStringLiteral("ConfirmDelDirDialog"));
    EXPECT_TRUE(Child<QLabel>(ask, "laDDir")->text().endsWith(QStringLiteral("src/A")));
    Click(ask, "OKBtn");
  });
  Click(&w, "RemBtn");
  ASSERT_TRUE(Idle(w));
  EXPECT_EQ(w.Model().Count(), 1);
  EXPECT_TRUE(QFileInfo::exists(backupA));

  // With the box ticked: only that source's backup goes.
  ASSERT_TRUE(w.InitTask(file));
  // The first round changed the window's task but did not save it, so loading the file again
  // brings both sources back.
  ASSERT_TRUE(Idle(w));
  w.DirectoriesPage()->SelectLine(0);
  OnNextModal([&](QWidget *ask) {
    Child<QCheckBox>(ask, "cbConfirm")->click();
    // This second answer is set inside the first and before "OKBtn" is clicked, because the report
    // opens as a result of that click.
    OnNextModal([](QWidget *info) {
      EXPECT_TRUE(Child<QLabel>(info, "stInfo")->text().contains(QStringLiteral("1 file deleted")));
      QTest::keyClick(info, Qt::Key_Return);
    });
    Click(ask, "OKBtn");
  });
  Click(&w, "RemBtn");
  ASSERT_TRUE(Idle(w));
  // The deletion is awaited by its effect on the disk; the Pump after it handles events still
  // queued before the model is checked.
  ASSERT_TRUE(PumpUntil([&] { return !QFileInfo::exists(backupA); }));
  Pump();
  EXPECT_EQ(w.Model().Count(), 1);
  EXPECT_EQ(w.Model().Dir(0).SPath, b);
  EXPECT_TRUE(QFileInfo::exists(JoinPath(backupB, QStringLiteral("file.txt"))));
  // Deleting the backup of A must stop below the destination folder, which still holds the backup
  // of B.
  EXPECT_TRUE(QFileInfo(dest).isDir());

  // One folder for all sources: only the plain question, nothing is deleted.
  // Enter answers "No" and keeps the folder; "Yes" removes it.
  w.Model().Task.Settings.DestMode = dsmOneDir;
  w.DirectoriesPage()->SelectLine(0);
  OnNextModal([](QWidget *ask) {
    // With a shared folder the files cannot be told apart by source, so the dialog with the delete
    // box must not appear.
    EXPECT_NE(ask->objectName(), QStringLiteral("ConfirmDelDirDialog"));
    QTest::keyClick(ask, Qt::Key_Return);
  });
  Click(&w, "RemBtn");
  EXPECT_EQ(w.Model().Count(), 1);
  // In this question "btCenter" is the "Yes" button.
  OnNextModal([](QWidget *ask) { Click(ask, "btCenter"); });
  Click(&w, "RemBtn");
  EXPECT_EQ(w.Model().Count(), 0);
  // The last entry is gone from the task, yet its backup is still there.
  EXPECT_TRUE(QFileInfo::exists(JoinPath(backupB, QStringLiteral("file.txt"))));
  w.Model().SetChanged();
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskWindow, SubFolderTreeStopsAtALinkLoopAndTags) {
  TTempTree tmp;
  tmp.MakeDir(QStringLiteral("src/a/b"));
  tmp.MakeDir(QStringLiteral("src/c"));
  const QString src = tmp.Path(QStringLiteral("src"));
  // The link src/a/b/loop points back to src, so a walk that follows links without a check would
  // go src, a, b, loop, a, b and so on.
  ASSERT_TRUE(QFile::link(src, tmp.Path(QStringLiteral("src/a/b/loop"))));
  TBackupForm w;
  w.show();
  // Links are followed only with this setting, and it must be set before the folder is added,
  // since adding starts the scan.
  w.Model().Task.Settings.UseJunctions = true;
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(src, false), 0);
  ASSERT_TRUE(Idle(w));
  TSubDirPage *page = w.DirectoriesPage()->SubDirPage();
  // The tree finds its items by path with a trailing delimiter, so ".../src/a/" is found here; the
  // tags are stored in the same form.
  const QString folderA = AddPathDelimiter(JoinPath(src, QStringLiteral("a")));
  const QString folderB = AddPathDelimiter(JoinPath(src, QStringLiteral("a/b")));
  ASSERT_NE(page->ItemOf(folderA), nullptr);
  page->ItemOf(folderA)->setExpanded(true);
  // The item for b is not taken for granted after expanding; the test waits until the tree has it.
  ASSERT_TRUE(PumpUntil([&] { return page->ItemOf(folderB) != nullptr; }));
  ASSERT_TRUE(Idle(w));
  EXPECT_TRUE(w.Model().Dir(0).SubDirList.Paths().isEmpty()) << "opening a folder tags nothing";
  page->ItemOf(folderB)->setExpanded(true);
  ASSERT_TRUE(Idle(w));
  EXPECT_EQ(page->ItemOf(folderB)->childCount(), 0) << "the link back to the source is not shown";
  EXPECT_TRUE(w.Model().Dir(0).SubDirList.Paths().isEmpty());

  // Clicking the box of "a" tags it; "All except tagged" leaves it out.
  page->ItemOf(folderA)->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(Idle(w));
  // Just the ticked folder is stored. The check mark on b, tested next, is derived from its parent
  // and adds no second path.
  EXPECT_EQ(w.Model().Dir(0).SubDirList.Paths(), QStringList{folderA});
  EXPECT_EQ(page->ItemOf(folderB)->checkState(0), Qt::Checked);
  // The minus sign marks exclusion and the 1 is the number of tagged folders.
  EXPECT_TRUE(w.DirectoriesPage()->LineText(0).contains(QStringLiteral(" [-1] ")));
  // F11 on a folder of the tree tells its state.
  auto *tree = Child<QTreeWidget>(&w, "DirTreeView");
  tree->setCurrentItem(page->ItemOf(folderA));
  EXPECT_EQ(w.F11Text(tree), QStringLiteral("Select subdirectories\nSubdirectory: a - excluded"));
  tree->setCurrentItem(page->ItemOf(AddPathDelimiter(src)));
  // The top folder is named by its full path. It is partially excluded because a is tagged while c
  // is not.
  EXPECT_EQ(w.F11Text(tree), QStringLiteral("Select subdirectories\nSubdirectory: ") + src +
                                 QStringLiteral(" - partially excluded"));
  tree->setCurrentItem(page->ItemOf(AddPathDelimiter(JoinPath(src, QStringLiteral("c")))));
  EXPECT_EQ(w.F11Text(tree), QStringLiteral("Select subdirectories\nSubdirectory: c"))
      << "an untagged folder is named without a state";
  Child<QRadioButton>(&w, "rbIncludeDirs")->click();
  EXPECT_TRUE(w.Model().Dir(0).IncludeDirs);
  EXPECT_TRUE(w.Model().IsChanged());
  ASSERT_TRUE(Idle(w));

  // The tree's popup shows the files of the selected folder.
  QStringList shown;
  TTaskDialogsFake dialogs;
  dialogs.OnShowFiles = [&](const QString &dir) { shown << dir; };
  w.SetDialogs(&dialogs);
  // The menu action works on the current item, so b is selected before the action is triggered.
  page->findChild<QTreeWidget *>(QStringLiteral("DirTreeView"))
      ->setCurrentItem(page->ItemOf(folderB));
  // The action is found by object name and triggered directly, so no popup menu has to open and
  // block the test.
  QAction *showFiles = page->TreeMenu()->findChild<QAction *>(QStringLiteral("itmShowfiles"));
  ASSERT_NE(showFiles, nullptr);
  EXPECT_EQ(showFiles->text(), QStringLiteral("Show files of subdirectory ..."));
  showFiles->trigger();
  EXPECT_EQ(shown, QStringList{folderB});
  w.Model().Task.EditStatus = esSaved;
}

// "Update view" and "Set default window size" of the window's menu: the
// source folders' page with its counts read again, and the window at the
// size it has as designed.
TEST(TaskWindow, UpdateViewAndDefaultSizeOfTheMenu) {
  TTempTree tmp;
  tmp.Build({{QStringLiteral("src/a.txt"), "a"}});
  TBackupForm w;
  w.show();
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tmp.Path(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(Idle(w));
  const QSize designed = w.size();
  // The window must first have another size, or the action could do nothing and still pass.
  w.resize(designed / 2);
  QAction *size = w.MainMenu()->findChild<QAction *>(QStringLiteral("DefaultsizeItem"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QStringLiteral("Set default window size"));
  size->trigger();
  Pump();
  EXPECT_EQ(w.size(), designed);

  auto *pages = Child<QTabWidget>(&w, "pcMain");
  // Leaves the first page, so that the later check for page 0 proves that the action switched
  // back.
  pages->setCurrentIndex(1);
  // Written to disk without telling the window: the count can rise from 1 to 2 only through a new
  // scan.
  tmp.WriteFile(QStringLiteral("src/b.txt"), "bb");
  QAction *update = w.MainMenu()->findChild<QAction *>(QStringLiteral("UpdateItem"));
  ASSERT_NE(update, nullptr);
  update->trigger();
  EXPECT_EQ(pages->currentIndex(), 0);
  ASSERT_TRUE(Idle(w));
  EXPECT_EQ(w.Model().Dir(0).ICount, 2) << "counted again";
  w.Model().Task.EditStatus = esSaved;
}

// "Update view" of the three selection pages is offered while the shown
// folder is too large to be rescanned on every change (more than 5,000
// files); it scans the folder again and leaves the task unchanged.
TEST(TaskWindow, UpdateViewOfTheSelectionPagesRescansALargeFolderOnly) {
  TTempTree tmp;
  tmp.Build({{QStringLiteral("src/a.txt"), "a"}});
  TBackupForm w;
  w.show();
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tmp.Path(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(Idle(w));
  // The number of files really in the folder. Each round adds one named after its button, so the
  // scans have to find 2, 3 and 4.
  int files = 1;
  for (const char *name : {"btnUpdate", "btnFilesUpdate", "btnTypesUpdate"}) {
    SCOPED_TRACE(name);
    auto *button = Child<QAbstractButton>(&w, name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Update view"));
    EXPECT_FALSE(button->isEnabled()) << "a small folder is rescanned on every change";
    // 5001 is the first count above the limit of 5,000. Writing it into the model avoids creating
    // that many files; selecting the line makes the page look at it.
    w.Model().Dir(0).TCount = 5001; // counted so by an earlier scan
    w.DirectoriesPage()->SelectLine(0);
    ASSERT_TRUE(button->isEnabled());
    tmp.WriteFile(QStringLiteral("src/") + QString::fromLatin1(name), "new");
    ++files;
    // Set just before the click, so a rescan that wrongly marked the task as changed would be
    // noticed.
    w.Model().Task.EditStatus = esSaved;
    button->click();
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(w.Model().Dir(0).TCount, files);
    EXPECT_EQ(w.Model().Task.EditStatus, esSaved) << "a rescan changes no setting";
    // The real count has replaced 5001, the folder is small again and the button goes back to
    // disabled.
    EXPECT_FALSE(button->isEnabled());
  }
}

// What the status window showed.
class TStatusWatcher : public THeadlessInteraction {
public:
  // Each call becomes one line in Shown, title and status parted by "|", so a test can compare
  // calls, texts and order in a single check.
  void ShowStatusWindow(const QString &title, const QString &status, bool) override {
    Shown << QStringLiteral("show ") + title + u'|' + status;
  }
  void SetStatusInfo(const QString &text) override { Shown << QStringLiteral("info ") + text; }
  void CloseStatusWindow() override { Shown << QStringLiteral("close"); }
  QStringList Shown;

protected:
  void Write(const QString &) override {}
};

// "Apply" and "Remove" of the directory filters walk the folder under the
// status window, which closes when the tags are in place.
TEST(TaskWindow, DirectoryFiltersAreAppliedAndRemovedUnderTheStatusWindow) {
  TTempTree tmp;
  tmp.MakeDir(QStringLiteral("src/cache"));
  tmp.MakeDir(QStringLiteral("src/docs"));
  const QString src = tmp.Path(QStringLiteral("src"));
  TBackupForm w;
  w.show();
  w.Model().Task.MaskExprs = QStringList{QStringLiteral("cache")};
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(src, false), 0);
  ASSERT_TRUE(Idle(w));
  TStatusWatcher watcher;
  // Installed after the first scan, so the list holds nothing from adding the folder. The watcher
  // is declared first and therefore outlives this scope object.
  TScopedInteraction scoped(watcher);
  // The status after "|" is empty on opening; the text follows as a separate "info" call.
  const QStringList status{QStringLiteral("show ") + GetProgramTitleText() + QStringLiteral(" - ") +
                               w.Model().CaptionText() + u'|',
                           QStringLiteral("info Applying directory filters"),
                           QStringLiteral("close")};
  Click(&w, "ApplyDirFilterBtn");
  ASSERT_TRUE(Idle(w));
  EXPECT_EQ(watcher.Shown, status);
  // Of the two sub-folders only cache matches the mask, so docs stays untagged.
  EXPECT_EQ(w.Model().Dir(0).SubDirList.Paths(),
            QStringList{AddPathDelimiter(JoinPath(src, QStringLiteral("cache")))});
  // Removing shows the same three messages as applying, so the old ones must go before the
  // comparison is repeated.
  watcher.Shown.clear();
  Click(&w, "RemDirFilterBtn");
  ASSERT_TRUE(Idle(w));
  EXPECT_EQ(watcher.Shown, status);
  EXPECT_TRUE(w.Model().Dir(0).SubDirList.Paths().isEmpty());
  w.Model().Task.EditStatus = esSaved;
}

// A scan of 20,000 folders cancelled halfway: the window stays live while it
// runs and the entry keeps the counts it had.
TEST(TaskWindowSlow, CancelledScanOfALargeTreeKeepsOldCounts) {
  QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/scan-tree-XXXXXX"));
  ASSERT_TRUE(tmp.isValid());
  tmp.setAutoRemove(false); // a separate process removes it quicker
  // The destructor also runs when an assertion ends the test early. Being declared before the
  // window, it deletes the tree after the window is gone.
  struct TRemove {
    QString Path;
    ~TRemove() { RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Path}); }
  } remove{tmp.path()};
  const QString src = tmp.path();
  // 200 folders with 100 sub-folders each give the 20,000, plus the 200 parents.
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 100; ++j)
      ASSERT_TRUE(QDir().mkpath(QStringLiteral("%1/d%2/e%3").arg(src).arg(i).arg(j)));
  TBackupForm w;
  w.show();
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.VPath = e.SPath = src;
  e.IsAvailable = true;
  // Counts that cannot come from this tree, which holds no files: if 7 and 70 are still there at
  // the end, the cancelled scan wrote nothing.
  e.ICount = 7;
  e.IBytes = 70;
  e.TCount = 7;
  w.Model().Insert(e, -1);
  w.DirectoriesPage()->SelectLine(-1);

  // Stopping the worker at folder 10,000 makes "halfway" certain, however fast the machine is.
  TScanGate gate(w.DirectoriesPage()->ScanJob(), [](int folders) { return folders == 10000; });
  w.DirectoriesPage()->ScanSourceDirs(true);
  ASSERT_TRUE(gate.Reached());
  EXPECT_TRUE(Child<QWidget>(&w, "paScan")->isVisible());
  // Cancel is clicked while the worker is held and the gate opens afterwards, so the request is in
  // place before the scan goes on.
  Click(&w, "btnCancelScan");
  gate.Release();
  ASSERT_TRUE(Idle(w));
  EXPECT_LT(w.DirectoriesPage()->ScanJob()->Folders(), 20000);
  EXPECT_EQ(w.Model().Dir(0).ICount, 7);
  EXPECT_EQ(w.Model().Dir(0).IBytes, 70);
  EXPECT_FALSE(Child<QWidget>(&w, "paScan")->isVisible());
  w.Model().Task.EditStatus = esSaved;
}

// A folder unticked by keyboard while it is being scanned stays unticked
// when the scan comes back, which brings its counts.
TEST(TaskWindow, AFolderUntickedDuringItsScanStaysUnticked) {
  TTempTree tmp;
  const QString src = tmp.MakeDir(QStringLiteral("src"));
  tmp.WriteFile(QStringLiteral("src/sub/a.txt"), "abc");
  TBackupForm w;
  w.show();
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.VPath = e.SPath = src;
  e.IsAvailable = true;
  e.Selected = true;
  w.Model().Insert(e, -1);
  // The entry went straight into the model, so the list is filled here before its line can be
  // selected and ticked.
  w.DirectoriesPage()->FillDirList();
  w.DirectoriesPage()->SelectLine(0);

  // Holds at the first folder entered. After Release the remaining folders pass, although this
  // condition is still true.
  TScanGate gate(w.DirectoriesPage()->ScanJob(), [](int) { return true; });
  w.DirectoriesPage()->ScanSourceDirs(true);
  ASSERT_TRUE(gate.Reached());
  auto *list = Child<QListWidget>(&w, "SelectedDirBox");
  list->setFocus();
  // The space key toggles the check box of the current line, the way a user without a mouse would
  // do it.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_FALSE(w.Model().Dir(0).Selected);
  gate.Release();
  ASSERT_TRUE(Idle(w));
  EXPECT_FALSE(w.Model().Dir(0).Selected);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  // The file sub/a.txt was counted, so the scan's result was merged into the entry and not thrown
  // away to keep the tick.
  EXPECT_EQ(w.Model().Dir(0).TCount, 1); // the scan's counts were taken
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskWindow, FailedSaveSaysWhyAndKeepsTheWindow) {
  TTempTree tmp;
  TBackupForm w;
  w.show();
  w.SetDestination(tmp.MakeDir(QStringLiteral("dest")));
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tmp.MakeDir(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(Idle(w));
  // The parent folders do not exist, which makes writing the file fail.
  w.Model().Task.ActTaskName = tmp.Path(QStringLiteral("no/such/folder/t.buj"));
  QString shown;
  OnNextModal([&](QWidget *box) {
    // The text is copied out, because the box is closed before the checks run.
    shown = Child<QLabel>(box, "stInfo")->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_FALSE(w.SaveTask(false));
  EXPECT_TRUE(shown.contains(QStringLiteral("could not be saved")));
  EXPECT_TRUE(w.Model().IsChanged());
  EXPECT_EQ(w.Model().Count(), 1);

  // Closing with changes asks; Cancel keeps the window open.
  OnNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
  w.close();
  EXPECT_TRUE(w.isVisible());
  // Marks the task as saved, as otherwise closing would ask about the changes again.
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskWindow, FilterDialogKeepsARefusedTextOut) {
  TTextFilter filter(true, true);
  filter.SetMode(fmInclude);
  ASSERT_TRUE(filter.TrySetFilter(QStringLiteral("*.doc")));
  TFilterDialog dialog;
  OnNextModal([](QWidget *d) {
    Child<QRadioButton>(d, "rbMatching")->setChecked(true);
    Child<QCheckBox>(d, "cbRegular")->setChecked(true);
    // The open parenthesis is never closed, so the text is no valid regular expression and "OK"
    // must be refused.
    Child<QComboBox>(d, "cbFilter")->setCurrentText(QStringLiteral("a(b"));
    OnNextModal([d](QWidget *error) {
      QTest::keyClick(error, Qt::Key_Return);
      // The check is put off to the next turn of the event loop, when the error box has had its
      // key and can close. With d as context the call is dropped if the dialog is destroyed first.
      QTimer::singleShot(0, d, [d] {
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        Click(d, "CancelBtn");
      });
    });
    Click(d, "OKBtn");
  });
  EXPECT_FALSE(dialog.Execute(QPoint(-1, 0), QStringLiteral("Filter"), QStringLiteral("Files"),
                              true, true, filter));
  // Text, kind and mode were all changed in the dialog, so all three are checked: a refused or
  // cancelled edit must not leave the filter half updated.
  EXPECT_EQ(filter.Filter(), QStringLiteral("*.doc"));
  EXPECT_FALSE(filter.Regular());
  EXPECT_EQ(filter.Mode(), fmInclude);

  OnNextModal([](QWidget *d) {
    Child<QRadioButton>(d, "rbAnd")->setChecked(true);
    // Switching to "and" rewrites the text in the field, from "*.doc" to "+*.doc". The new text is
    // therefore entered after the switch to "or".
    EXPECT_EQ(Child<QComboBox>(d, "cbFilter")->currentText(), QStringLiteral("+*.doc"));
    Child<QRadioButton>(d, "rbOr")->setChecked(true);
    Child<QComboBox>(d, "cbFilter")->setCurrentText(QStringLiteral("*.txt|*.md"));
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(dialog.Execute(QPoint(-1, 0), QStringLiteral("Filter"), QStringLiteral("Files"), true,
                             true, filter));
  // The "|" parts alternatives: x.md matches the second one, while x.doc matched just the old
  // filter, which has been replaced.
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("x.md")));
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("x.doc")));
}
