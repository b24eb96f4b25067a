// The one walk of a backup that verify and clean-up read through: its order,
// what it enters and what it tells, on a real folder.

#include "jobs/JobSource.h"
#include "common/TestSupport.h"
#include "store/LocalStore.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TEST(BackupWalk, ListsEachFolderOnceDepthFirstAndTellsWhatItMeets) {
  TTempTree tree;
  tree.Build({{"b/a.txt", "a"},
              {"b/sub/b.txt.gz", "b"},
              {"b/sub/deep/c.txt", "c"},
              {"b/kept/x.txt", "x"},
              {"b/z/", ""}});
  ASSERT_TRUE(QFile::link(tree.Path("b/sub"), tree.Path("b/lnk")));
  TLocalStore store(tree.Path("b"));

  QStringList seen;
  TBackupWalk walk(store);
  walk.OnFolder = [&](const TBackupFolder &folder) {
    EXPECT_TRUE(folder.Open) << "a local folder is held open";
    QStringList files;
    ForEachFile(folder, [&](const TBackupFile &f) {
      files << f.Path() + (f.Form == sfGz ? "(gz)" : "");
      return true;
    });
    files.sort();
    seen << QString("folder %1 d%2 m%3: %4")
                .arg(folder.Rel)
                .arg(folder.Depth)
                .arg(folder.Mark)
                .arg(files.join(','));
  };
  // The kept copies' folder is left out; "sub" and what lies below it are
  // marked.
  walk.Enter = [](const TBackupFolder &, const TStoreEntry &e, int &mark) {
    if (e.Name == "sub")
      mark = 7;
    return e.Name != "kept";
  };
  walk.Walk(QString(), 1);

  // The top first; sub-folders in the store's order, each before its own.
  ASSERT_EQ(seen.size(), 4);
  EXPECT_EQ(seen[0], "folder  d0 m1: a.txt");
  QStringList rest = seen.mid(1);
  const qsizetype sub = rest.indexOf("folder sub d1 m7: sub/b.txt.gz(gz)");
  ASSERT_GE(sub, 0);
  EXPECT_EQ(rest.value(sub + 1), "folder sub/deep d2 m7: sub/deep/c.txt");
  rest.sort();
  EXPECT_EQ(rest, QStringList({"folder sub d1 m7: sub/b.txt.gz(gz)",
                               "folder sub/deep d2 m7: sub/deep/c.txt", "folder z d1 m1: "}))
      << "the link is never entered nor taken for a file; the kept folder is left out";
}
TEST(BackupWalk, AFolderThatCannotBeListedIsToldAndAStopEndsTheWalk) {
  TTempTree tree;
  tree.Build({{"b/one/a.txt", "a"}, {"b/two/b.txt", "b"}});
  TLocalStore store(tree.Path("b"));

  QStringList failed;
  TBackupWalk missing(store);
  missing.OnFailed = [&](const QString &rel, const TStoreResult &r) {
    failed << rel;
    EXPECT_FALSE(r.Ok());
  };
  missing.OnFolder = [](const TBackupFolder &) { ADD_FAILURE() << "nothing was listed"; };
  missing.Walk("gone");
  EXPECT_EQ(failed, QStringList{"gone"});

  // A stop asked for after the first folder: no further folder is listed.
  int folders = 0;
  TBackupWalk stopped(store);
  stopped.Stopped = [&] { return folders > 0; };
  stopped.OnFolder = [&](const TBackupFolder &) { ++folders; };
  stopped.Walk(QString());
  EXPECT_EQ(folders, 1);
}

} // namespace
