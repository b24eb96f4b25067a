// The one walk of a backup that restore, verify and clean-up read through:
// its order, what it enters and what it tells, on a real folder.

#include "jobs/JobSource.h"
#include "common/TestSupport.h"
#include "jobs/FolderTable.h"
#include "jobs/RestoreJob.h"
#include "jobs/VerifyJob.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
                .arg(folder.Rel())
                .arg(folder.Depth)
                .arg(folder.Mark)
                .arg(files.join(','));
  };
  // The kept copies' folder is left out; "sub" and what lies below it are
  // marked.
  walk.Enter = [](const TBackupFolder &, const TStoreEntry &e, int &mark, int &) {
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
    failed << folder.Rel();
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

  // A folder's target is what Enter makes of its parent's (the restore:
  // a folder of its own table, the parent's for its kept folders); each
  // folder is told to the progress hook before it is listed.
  QStringList seen, listed;
  TFolderTable dest("dest");
  TBackupWalk walk(store);
  walk.OnListing = [&](const TBackupFolder &folder) { listed << folder.Rel(); };
  walk.OnFolder = [&](const TBackupFolder &folder) {
    seen << QString("%1 -> %2").arg(folder.Rel(), dest.Path(folder.Target));
  };
  walk.Enter = [&dest](const TBackupFolder &parent, const TStoreEntry &e, int &, int &target) {
    target = e.Name == "kept" ? parent.Target : dest.Intern(parent.Target, e.Name);
    return true;
  };
  walk.Walk(QString(), 0, TFolderTable::Top);
  seen.sort();
  EXPECT_EQ(seen, QStringList({" -> dest", "kept -> dest", "kept/in -> dest/in", "s -> dest/s"}));
  listed.sort();
  EXPECT_EQ(listed, QStringList({"", "kept", "kept/in", "s"}));

  // A failure says its depth: 0 for the folder the walk began with.
  QStringList failed;
  TBackupWalk gone(store);
  gone.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &) {
    failed << QString("%1 d%2").arg(folder.Rel()).arg(folder.Depth);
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

// A deep tree: each folder is opened in its parent, never looked up again
// from the top (a folder renamed above the walk loses nothing below it),
// and a folder the walk climbs back to must still be the one it entered (a
// folder moved away from above the walk ends it with an error, instead of
// the walk going on wherever the folder went).
TEST(BackupWalk, DeepTreesAreWalkedFromEachParentAndAMovedFolderEndsTheWalk) {
  constexpr int Depth = 100;
  QString deepest = "b";
  for (int i = 0; i < Depth; ++i)
    deepest += "/d";
  const struct {
    const char *Name;
    int MovedLevel; // the level of "d" moved when the walk is deepest
    const char *MovedTo;
    int Folders; // listed on the way down
    bool Fails;
  } cases[] = {
      {"renamed in place near the top", 1, "b/e", Depth + 1, false},
      {"moved away from above the walk", Depth / 2, "away", Depth + 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    tree.Build({{deepest + "/f.txt", "f"}, {"b/d/side/s.txt", "s"}});
    TLocalStore store(tree.Path("b"));
    int folders = 0;
    bool side = false;
    QStringList failed;
    TBackupWalk walk(store);
    walk.OnFolder = [&](const TBackupFolder &folder) {
      if (folder.Name() == "side") {
        side = true;
        return;
      }
      ++folders;
      if (folder.Depth < Depth)
        return;
      QString moved = "b";
      for (int i = 0; i < c.MovedLevel; ++i)
        moved += "/d";
      ASSERT_TRUE(QDir().rename(tree.Path(moved), tree.Path(c.MovedTo)));
    };
    walk.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &r) {
      failed << QString("d%1 %2").arg(folder.Depth).arg(r.Message);
    };
    walk.Walk(QString());
    EXPECT_EQ(folders, c.Folders);
    EXPECT_TRUE(side || c.Fails);
    ASSERT_EQ(failed.size(), c.Fails ? 1 : 0) << failed.join('\n').toStdString();
    if (c.Fails) {
      EXPECT_TRUE(failed[0].startsWith(QString("d%1 ").arg(c.MovedLevel - 1)));
      EXPECT_TRUE(failed[0].contains("the folder is no longer where it was"));
    }
  }
}

// A server whose every folder lists a folder "a" twice: a walk would go down
// for ever (and twice at each level). Each folder is read once, and the
// walk stops past the depth no backup reaches, naming the folder.
TEST(BackupWalk, AServerWhoseFoldersListThemselvesIsReadOnceAndNotForEver) {
  struct TSelfListing : TDestStore {
    QString Location() const override { return "ftp://server"; }
    TStoreResult List(const QString &, TStoreListing &listing) override {
      ++Lists;
      listing = {};
      TStoreEntry a;
      a.Name = "a";
      a.Kind = skFolder;
      listing.Entries = {a, a};
      return {};
    }
    TStoreResult No() { return StoreError(ERROR_NOT_SUPPORTED, "no", QString()); }
    TStoreResult Stat(const QString &, TStoreEntry &) override { return No(); }
    TStoreResult MakeFolder(const QString &) override { return No(); }
    TStoreResult OpenWrite(const QString &, std::unique_ptr<TStoreWriter> &) override {
      return No();
    }
    TStoreResult OpenRead(const QString &, std::unique_ptr<QIODevice> &) override { return No(); }
    TStoreResult Rename(const QString &, const QString &) override { return No(); }
    TStoreResult RenameNew(const QString &, const QString &) override { return No(); }
    TStoreResult DeleteFile(const QString &) override { return No(); }
    TStoreResult DeleteTree(const QString &, bool, int &, const TStoreTreeFn &) override {
      return No();
    }
    TStoreResult RemoveFolder(const QString &) override { return No(); }
    TStoreResult SetTime(const QString &, qint64) override { return No(); }
    TStoreResult FreeSpace(const QString &, qint64 &) override { return No(); }
    int Lists = 0;
  } server;
  QStringList failed;
  int folders = 0;
  TBackupWalk walk(server);
  walk.OnFolder = [&](const TBackupFolder &) { ++folders; };
  walk.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &r) {
    failed << QString("d%1 %2").arg(folder.Depth).arg(r.Message);
  };
  walk.Walk(QString());
  EXPECT_EQ(folders, server.Lists);
  EXPECT_EQ(folders, 513);
  EXPECT_EQ(failed.count(), 514);
  // At each level the second "a" is one listed already; both past the depth.
  EXPECT_EQ(failed.filter("listed once already: it is not read again").count(), 512);
  EXPECT_EQ(failed.filter(QRegularExpression("^d513 .*more than 512 levels deep")).count(), 2);
}

// The folder table: each folder once by its parent and name, its path built
// from its names (with or without the top's), found again by a path.
TEST(FolderTable, PathsAreBuiltFromEachFoldersOwnName) {
  TFolderTable table("top/dir");
  const int a = table.Intern(TFolderTable::Top, "a");
  const int c = table.InternPath(a, "b/c");
  EXPECT_EQ(table.Intern(TFolderTable::Top, "a"), a);
  EXPECT_EQ(table.FindPath(TFolderTable::Top, "a/b/c"), c);
  EXPECT_EQ(table.FindPath(TFolderTable::Top, "a/x"), -1);
  EXPECT_EQ(table.Depth(c), 3);
  EXPECT_EQ(table.Path(TFolderTable::Top), "top/dir");
  EXPECT_EQ(table.Path(c), "top/dir/a/b/c");
  EXPECT_EQ(table.PathBelowTop(c), "a/b/c");
  EXPECT_EQ(table.PathBelowTop(TFolderTable::Top), "");
  EXPECT_EQ(table.Join(c, "f.txt"), "top/dir/a/b/c/f.txt");
  EXPECT_TRUE(table.IsWithin(c, a));
  EXPECT_FALSE(table.IsWithin(a, c));
  TFolderTable rootless;
  EXPECT_EQ(rootless.Path(rootless.InternPath(TFolderTable::Top, "x/y")), "x/y");
  EXPECT_EQ(rootless.Join(TFolderTable::Top, "f"), "f");
}

// The restore unpacks each family of copies by an option of its own (gzip
// copies, single-file zips, decryption); the verify unpacks every packed
// copy by one option and decrypts by another. The plain copy is never unpacked.
TEST(JobOptions, EachFamilyOfCopiesIsUnpackedByItsOwnOption) {
  const struct {
    int UnCompress;
    bool NoDecrypt;
    bool Packed, Archive, Sealed;
  } restore[] = {
      {0, true, false, false, false},
      {1, true, true, false, false},
      {2, false, false, true, true},
      {3, false, true, true, true},
  };
  for (const auto &c : restore) {
    TRestoreJob job;
    job.UnCompress = c.UnCompress;
    job.NoDecrypt = c.NoDecrypt;
    SCOPED_TRACE(c.UnCompress);
    EXPECT_FALSE(job.Unpacks(ffPlain));
    EXPECT_EQ(job.Unpacks(ffPacked), c.Packed);
    EXPECT_EQ(job.Unpacks(ffArchive), c.Archive);
    EXPECT_EQ(job.Unpacks(ffSealed), c.Sealed);
  }
  for (const bool unCompress : {false, true})
    for (const bool noDecrypt : {false, true}) {
      TVerifyJob job;
      job.UnCompress = unCompress;
      job.NoDecrypt = noDecrypt;
      EXPECT_FALSE(job.Unpacks(ffPlain));
      EXPECT_EQ(job.Unpacks(ffPacked), unCompress);
      EXPECT_EQ(job.Unpacks(ffArchive), unCompress);
      EXPECT_EQ(job.Unpacks(ffSealed), !noDecrypt);
    }
}

} // namespace
