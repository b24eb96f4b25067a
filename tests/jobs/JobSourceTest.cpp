// The one walk of a backup that restore, verify and clean-up read through:
// its order, what it enters and what it tells, on a real folder.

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
  walk.Enter = [](const TBackupFolder &, const TStoreEntry &e, int &mark, QString &) {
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
  missing.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &r) {
    failed << folder.Rel;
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

TEST(BackupWalk, TargetsProgressFailuresAndLinksAsTheRestoreNeedsThem) {
  TTempTree tree;
  tree.Build({{"b/a.txt", "a"}, {"b/kept/k.txt", "k"}, {"b/kept/in/i.txt", "i"}, {"b/s/", ""}});
  ASSERT_TRUE(QFile::link(tree.Path("b/a.txt"), tree.Path("b/lnk.txt")));
  TLocalStore store(tree.Path("b"));

  // A folder's target is its parent's joined with its name unless Enter
  // keeps the parent's (the restore's kept folders); each folder is told
  // to the progress hook before it is listed.
  QStringList seen, listed;
  TBackupWalk walk(store);
  walk.OnListing = [&](const QString &rel) { listed << rel; };
  walk.OnFolder = [&](const TBackupFolder &folder) {
    seen << QString("%1 -> %2").arg(folder.Rel, folder.Target);
  };
  walk.Enter = [](const TBackupFolder &parent, const TStoreEntry &e, int &, QString &target) {
    if (e.Name == "kept")
      target = parent.Target;
    return true;
  };
  walk.Walk(QString(), 0, "dest");
  seen.sort();
  EXPECT_EQ(seen, QStringList({" -> dest", "kept -> dest", "kept/in -> dest/in", "s -> dest/s"}));
  listed.sort();
  EXPECT_EQ(listed, QStringList({"", "kept", "kept/in", "s"}));

  // A failure says its depth: 0 for the folder the walk began with.
  QStringList failed;
  TBackupWalk gone(store);
  gone.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &) {
    failed << QString("%1 d%2").arg(folder.Rel).arg(folder.Depth);
  };
  gone.Walk("gone");
  EXPECT_EQ(failed, QStringList{"gone d0"});

  // The files of a folder: the link only when asked for.
  TBackupFolder top;
  ASSERT_TRUE(walk.Read(QString(), top).Ok());
  for (const TLinkFiles links : {TLinkFiles::Left, TLinkFiles::Taken}) {
    QStringList files;
    ForEachFile(
        top,
        [&](const TBackupFile &f) {
          files << f.Path();
          return true;
        },
        links);
    files.sort();
    EXPECT_EQ(files, links == TLinkFiles::Taken ? QStringList({"a.txt", "lnk.txt"})
                                                : QStringList{"a.txt"});
  }
}

} // namespace
