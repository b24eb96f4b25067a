// A task made from nothing in the task window is run by the built KelBackup
// with "/force" and backs up exactly the files the window's preview lists.

#include "E2ESupport.h"
#include "WindowTestSupport.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/TaskWindow.h"
#include "run/SelectionScan.h"

#include <QDirIterator>
#include <set>

using namespace kelbrin;
using namespace kelbrin::test;

// The source tree is built on disk, the task is set up partly through the page and partly straight
// in the model, and the scan behind the preview is run on it. The task is then saved to a file,
// which is all the started program gets to see. Both results are reduced to sets of paths relative
// to the source folder, so order and folder lines play no part in the comparison.
TEST(EditorRun, TaskMadeInTheWindowBacksUpWhatThePreviewShows) {
  TKelBackupWorld world;
  const QString src = world.Tree.Path(QStringLiteral("home/Documents"));
  const QString dest = world.Tree.MakeDir(QStringLiteral("backup"));
  world.Tree.Build({{QStringLiteral("home/Documents/a.txt"), "a"},
                    {QStringLiteral("home/Documents/b.doc"), "bb"},
                    {QStringLiteral("home/Documents/old.tmp"), "t"},
                    {QStringLiteral("home/Documents/Drafts/c.txt"), "c"},
                    {QStringLiteral("home/Documents/Cache/x.bin"), "x"}});

  TBackupForm w;
  w.show();
  w.SetDestination(dest);
  ASSERT_EQ(w.DirectoriesPage()->AddSourceDir(src, false), 0);
  // Adding a source goes on working after the call returns; the entry is changed only once the
  // window is idle.
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  TExtensionList &entry = w.Model().Dir(0);
  entry.SubDirList.Add(src + QStringLiteral("/Cache/"));
  entry.FFilter.SetMode(fmExclude);
  ASSERT_TRUE(entry.FFilter.TrySetFilter(QStringLiteral("*.tmp")));
  w.Model().Task.Settings.Compress = false;
  w.Model().Task.Settings.DestMode = dsmRoot;
  // The filter and the excluded folder went straight into the model, so the count is stale until
  // this new scan has ended.
  w.DirectoriesPage()->ScanSourceDirs(true);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  // Five files less old.tmp (filter) and Cache/x.bin (excluded folder) leave three.
  EXPECT_EQ(w.Model().Dir(0).ICount, 3);

  // What the preview lists.
  std::vector<TSelectionLine> lines;
  int count = 0;
  qint64 size = 0;
  ScanSelectedFiles(w.Model().Task.Settings, w.Model().Dir(0), src, {}, w.Model().Context(), count,
                    size, lines);
  std::set<QString> shown;
  QString folder;
  // A "*" line sets the folder for the files after it and a "#" line is skipped. After
  // "*./Drafts/", a line " c.txt|..." loses its first character and all from the first "|", giving
  // "Drafts/c.txt"; for "*./" cleanPath turns "./a.txt" into "a.txt".
  for (const TSelectionLine &line : lines) {
    if (line.Text.startsWith(u'*'))
      folder = QDir::cleanPath(line.Text.mid(1));
    else if (!line.Text.startsWith(u'#'))
      shown.insert(QDir::cleanPath(folder + u'/' + line.Text.mid(1).section(u'|', 0, 0)));
  }
  EXPECT_EQ(shown, (std::set<QString>{QStringLiteral("a.txt"), QStringLiteral("b.doc"),
                                      QStringLiteral("Drafts/c.txt")}));

  const QString task = world.Tree.Path(QStringLiteral("tasks/Documents.buj"));
  w.Model().Task.ActTaskName = task;
  ASSERT_TRUE(w.SaveTask(false));
  const TRunResult run = world.Run({task, QStringLiteral("/force")});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Err) << qPrintable(world.Log());

  std::set<QString> copied;
  const QString base = dest + QStringLiteral("/Documents");
  // Hidden files are listed too, so an unexpected one in the backup also fails the comparison.
  for (QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString rel = QDir(base).relativeFilePath(it.next());
    copied.insert(rel);
  }
  EXPECT_EQ(copied, shown);
}
