#include "RunDestTestSupport.h"
#include "RunTestSupport.h"
#include "platform/FsTestSupport.h"

#include "platform/Mounts.h"
#include "task/KeptCopyNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

class RunSync : public ::testing::Test, public TRunDestFixture {
protected:
  void SetUp() override {
    Model.Settings.SyncMode = syAllFiles;
    Model.Settings.Compress = false;
    Model.Settings.ZipCompress = false;
    Parts(*Backup).SetBaseDir(Tree.MakeDir("dest"));
    Tree.MakeDir("src");
  }
  TExtensionList &Entry() {
    if (Model.Dirs.empty())
      AddEntry(Tree.Path("src"));
    return Model.Dirs.front();
  }
  // One synchronisation of src into dest; Deleted and Examined get its counts.
  bool Sync() { return SyncOf(Tree.Path("src"), Entry()); }
  bool SyncOf(const QString &src, TExtensionList &entry) {
    TRunSync sync = Parts(*Backup).WalkSite.NewSync(entry, src, Tree.Path("dest"));
    const bool ok = sync.Run();
    Deleted = sync.Counts.Deleted;
    Examined = sync.Counts.Examined;
    return ok;
  }
  // Every file and folder below dest, sorted ("dir/" for folders).
  QStringList Dest() const {
    QStringList names;
    QDirIterator it(Tree.Path("dest"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      names << QDir(Tree.Path("dest")).relativeFilePath(it.filePath()) +
                   (it.fileInfo().isDir() ? "/" : "");
    }
    names.sort();
    return names;
  }
  int Deleted = 0, Examined = 0;
};

TEST_F(RunSync, AllFilesModeRemovesWhatTheSourceNoLongerHolds) {
  Model.Settings.DelDir = true;
  Tree.Build({{"src/keep.txt", "k"}, {"src/sub/keep2.txt", "k"}, {"src/emptysrc/", ""}});
  Tree.Build({{"dest/keep.txt", "k"},
              {"dest/gone.txt", "g"},
              {"dest/$TimeStamp.klu", "t"},
              {"dest/VssBackupDoc.xml", "v"},
              {"dest/sub/keep2.txt", "k"},
              {"dest/sub/gone2.txt", "g"},
              {"dest/sub/note.kllink", "l"},
              {"dest/oldsub/x.txt", "x"},
              {"dest/oldsub/deeper/y.txt", "y"},
              {"dest/emptysrc/", ""}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"$TimeStamp.klu", "VssBackupDoc.xml", "keep.txt", "sub/",
                                 "sub/keep2.txt", "sub/note.kllink"}));
  EXPECT_EQ(Deleted, 4);
  EXPECT_EQ(Examined, 6) << "four files examined one by one, two in a removed folder";
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 0);
  EXPECT_TRUE(LogText().contains("Directory was deleted: \"oldsub\" (2 files)"));

  Tree.WriteFile("dest/sub/more.txt", "m");
  Backup->SetStartOptions({.Simulate = true});
  EXPECT_TRUE(Sync());
  EXPECT_TRUE(Tree.Exists("dest/sub/more.txt")) << "a simulated run deletes nothing";
}

TEST_F(RunSync, KeptCopiesAreNamedOnceAndNeverOverwritten) {
  Model.Settings.KeepSync = true;
  InitSyncSecSettings(Model.Settings.SyncSec); // sdNone, prefix "_", suffix "sync", no DirSuffix
  Tree.Build({{"dest/report.doc", "v1"}, {"dest/Photos/a.jpg", "a"}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"_Photos/", "_Photos/a.jpg", "report.sync.doc"}));
  EXPECT_EQ(Deleted, 2);

  // The kept copies are recognised and left alone; the same names again get
  // a number instead of replacing them.
  Tree.Build({{"dest/report.doc", "v2"}, {"dest/Photos/b.jpg", "b"}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Deleted, 2);
  EXPECT_EQ(Tree.ReadFile("dest/report.sync.doc"), "v1");
  EXPECT_EQ(Tree.ReadFile("dest/report-2.sync.doc"), "v2");
  EXPECT_EQ(Tree.ReadFile("dest/_Photos/a.jpg"), "a");
  EXPECT_EQ(Tree.ReadFile("dest/_Photos-2/b.jpg"), "b");

  SetNameClock([] { return QDateTime(QDate(2024, 3, 9), QTime(14, 5, 30)); });
  Model.Settings.SyncSec.DirSuffix = "%bdate%";
  Tree.MakeDir("dest/Old");
  EXPECT_TRUE(Sync());
  EXPECT_TRUE(Tree.Exists("dest/_Old-2024-03-09"));
}

TEST_F(RunSync, KeptCopiesGoIntoTheFolderOfTheKeptCopyMode) {
  // Kept copies below the folder in "_sync": a removed file under its kept
  // name, a removed folder under its own; a folder that only begins like
  // one ("_other") is no folder of kept copies here and is kept in turn.
  Model.Settings.KeepSync = true;
  InitSyncSecSettings(Model.Settings.SyncSec);
  Model.Settings.SyncSec.DirMode = sdSubDir;
  Tree.Build({{"dest/report.doc", "r"}, {"dest/Photos/a.jpg", "a"}, {"dest/_other/x.txt", "x"}});
  EXPECT_TRUE(Sync());
  const QStringList kept{"_sync/",        "_sync/Photos/",      "_sync/Photos/a.jpg",
                         "_sync/_other/", "_sync/_other/x.txt", "_sync/report.sync.doc"};
  EXPECT_EQ(Dest(), kept);
  EXPECT_EQ(Deleted, 3);

  // The folder of kept copies stays as it is.
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), kept);
  EXPECT_EQ(Deleted, 0);
  EXPECT_TRUE(
      LogText().contains("Directory \"_sync\" contains security copies and was not deleted"));
}

TEST_F(RunSync, SelectedModesDecideByTheEntrysFilters) {
  struct Row {
    const char *file;
    bool sourceExists;
    bool keptInMode2, keptInMode3;
  } const rows[] = {
      {"a.txt", false, false, false}, // selected orphan
      {"b.doc", false, true, false},  // orphan the entry does not select
      {"c.doc", true, true, false},   // source there, but no longer selected
      {"d.txt", true, true, true},    // source there and selected
  };
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    Model.Settings.SyncMode = TSyncMode(mode);
    Entry().InclMode = buInclude;
    Entry().Include.Add("TXT");
    for (const Row &r : rows) {
      Tree.WriteFile(QString("dest/") + r.file, "x");
      if (r.sourceExists)
        Tree.WriteFile(QString("src/") + r.file, "x");
    }
    EXPECT_TRUE(Sync());
    for (const Row &r : rows)
      EXPECT_EQ(Tree.Exists(QString("dest/") + r.file), mode == 2 ? r.keptInMode2 : r.keptInMode3)
          << r.file;
  }
}

TEST_F(RunSync, PackedCopiesStandForTheirSources) {
  Model.Settings.Compress = true;
  Model.Settings.ZipCompress = true;
  Model.Settings.AktNoComp = QStringList{"ZIP"};
  Tree.Build({{"src/photo.jpg", "p"}, {"src/pack.zip", "z"}});
  Tree.Build({{"dest/photo.jpg.gz", "gz"},
              {"dest/photo.jpg", "plain copy left from a run without compression"},
              {"dest/pack.zip", "a type that is never compressed"},
              {"dest/gone.jpg.gz", "gz"}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"pack.zip", "photo.jpg.gz"}));
  // Judged by the selection under the name of its source: the copy of
  // "logs.tar.gz" (a type never compressed) is not one of "logs.tar".
  Model.Settings.AktNoComp = QStringList{"ZIP", "GZ"};
  Entry().InclMode = buInclude;
  Entry().Include.Add("GZ");
  Entry().Include.Add("JPG");
  Entry().Include.Add("ZIP");
  Tree.Build({{"src/logs.tar.gz", "l"}, {"dest/logs.tar.gz", "l"}});
  for (const TSyncMode mode : {syRetainOther, syDeleteOther}) {
    SCOPED_TRACE(mode);
    Model.Settings.SyncMode = mode;
    EXPECT_TRUE(Sync());
    EXPECT_EQ(Dest(), (QStringList{"logs.tar.gz", "pack.zip", "photo.jpg.gz"}));
  }
  Model.Settings.SyncMode = syAllFiles;
  Entry().InclMode = buExclude;

  // An encrypting task keeps only encrypted or packed copies.
  Model.Settings.Compress = false;
  Model.Settings.ZipCompress = false;
  Parts(*Backup).Decisions.Encrypt = true;
  Tree.Build({{"src/doc.txt", "d"}, {"dest/doc.txt.enc", "e"}, {"dest/doc.txt", "plain"}});
  EXPECT_TRUE(Sync());
  EXPECT_TRUE(Tree.Exists("dest/doc.txt.enc"));
  EXPECT_FALSE(Tree.Exists("dest/doc.txt"));
}

TEST_F(RunSync, KeptBackupCopiesFollowTheFileTheyWereKeptFrom) {
  Model.Settings.KeepBak = true;
  Model.Settings.BakSec.FileSuffix = "bak";
  Tree.Build({{"src/report.doc", "r"},
              {"dest/report.doc", "r"},
              {"dest/report.bak.doc", "older"},
              {"dest/plan.doc", "p"},
              {"dest/plan.bak.doc", "older"}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"report.bak.doc", "report.doc"}));

  // In a kept-copy folder: deleting a file deletes its kept copies there too.
  Model.Settings.BakSec.DirMode = sdSubDir;
  Model.Settings.BakSec.DirPrefix = "~";
  Model.Settings.BakSec.DirSuffix = "bak";
  Tree.Build({{"dest/old.doc", "o"}, {"dest/~bak/old.bak.doc", "k"}, {"dest/~bak/x.bak.doc", "k"}});
  EXPECT_TRUE(Sync());
  EXPECT_FALSE(Tree.Exists("dest/old.doc"));
  EXPECT_FALSE(Tree.Exists("dest/~bak/old.bak.doc"));
  EXPECT_TRUE(Tree.Exists("dest/~bak/x.bak.doc")) << "the kept-copy folder is not an orphan";
}

TEST_F(RunSync, IncludeDirsModeThreeKeepsOnlyTheListedFolders) {
  Model.Settings.SyncMode = syDeleteOther;
  Entry().IncludeDirs = true;
  Entry().SubDirList.Add(Tree.Path("src/A/B"));
  Tree.Build({{"src/top.txt", "t"},
              {"src/A/B/f.txt", "f"},
              {"src/A/B/Deeper/h.txt", "h"},
              {"src/A/C/g.txt", "g"}});
  Tree.Build({{"dest/top.txt", "t"},
              {"dest/A/B/f.txt", "f"},
              {"dest/A/B/Deeper/h.txt", "h"},
              {"dest/A/C/g.txt", "g"}});
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"A/", "A/B/", "A/B/Deeper/", "A/B/Deeper/h.txt", "A/B/f.txt"}));
}

// Only the folders a source takes are synchronised, in every mode: a source
// of chosen files, or one that takes no sub-folders, at its own level; a
// sub-folder it leaves out is never entered (mode 3 removes its copy whole);
// below a list of folders to take, only those are examined.
TEST_F(RunSync, OnlyTheFoldersTheSourceTakesAreSynchronised) {
  const QStringList files{"notes.txt",   "gone.txt",        "projA/a.txt", "projA/stale.txt",
                          "projC/c.txt", "projC/stale.txt", "projD/d.txt"};
  const struct {
    const char *Name;
    TSubDirMode Mode;
    int SyncMode;
    bool IncludeDirs;
    const char *Listed;
    QStringList Gone;
  } cases[] = {
      {"chosen files", sdmFiles, 1, false, nullptr, {"gone.txt"}},
      {"chosen files, selected only", sdmFiles, 3, false, nullptr, {"gone.txt"}},
      {"no sub-folders", sdmPortable, 1, false, nullptr, {"gone.txt"}},
      {"a sub-folder left out",
       sdmNormal,
       1,
       false,
       "projC",
       {"gone.txt", "projA/stale.txt", "projD/d.txt"}},
      {"a sub-folder left out, others deleted",
       sdmNormal,
       3,
       false,
       "projC",
       {"gone.txt", "projA/stale.txt", "projC/c.txt", "projC/stale.txt", "projD/d.txt"}},
      {"only a listed sub-folder", sdmNormal, 1, true, "projA", {"gone.txt", "projA/stale.txt"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Both folders stay: the run's store holds the destination open and its
    // guard knows the source by identity, which a new folder would not keep.
    for (const char *top : {"dest/", "src/"})
      for (const QString &name :
           QDir(Tree.Path(top)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::remove(Tree.Path(top + name)) ||
                    QDir(Tree.Path(top + name)).removeRecursively());
    Tree.Build({{"src/notes.txt", "n"}, {"src/projA/a.txt", "a"}, {"src/projC/c.txt", "c"}});
    for (const QString &f : files)
      Tree.WriteFile("dest/" + f, "copy");
    Model.Settings.SyncMode = TSyncMode(c.SyncMode);
    Model.Dirs.clear();
    TExtensionList &entry = Entry();
    entry.SubDirMode = c.Mode;
    if (c.Mode == sdmFiles) {
      entry.FFilter = TTextFilter(false, true);
      entry.FFilter.SetMode(fmInclude);
      ASSERT_TRUE(entry.FFilter.TrySetFilter("notes.txt"));
    }
    entry.IncludeDirs = c.IncludeDirs;
    if (c.Listed)
      entry.SubDirList.Add(Tree.Path("src/") + c.Listed);
    EXPECT_TRUE(Sync()) << LogText().toStdString();
    for (const QString &f : files)
      EXPECT_EQ(Tree.Exists("dest/" + f), !c.Gone.contains(f)) << f.toStdString();
  }
}

TEST_F(RunSync, AMissingOrUnmountedSourceDeletesNothing) {
  Tree.Build({{"dest/a.txt", "a"}, {"dest/sub/b.txt", "b"}});
  const QStringList before = Dest();

  // The source folder is gone.
  QDir(Tree.Path("src")).removeRecursively();
  EXPECT_FALSE(Sync());
  EXPECT_EQ(Dest(), before);

  // An unplugged medium: its mount point is an empty folder of the root file system.
  TMountRoots roots = GetMountRoots();
  roots.MediaBases = QStringList{Tree.Path("media")};
  TScopedMountRoots scoped(roots);
  Model.Dirs.clear();
  AddEntry(Tree.MakeDir("media/usb/Docs"));
  EXPECT_FALSE(SyncOf(Tree.Path("media/usb/Docs"), Model.Dirs.front()));
  EXPECT_EQ(Dest(), before);
  EXPECT_EQ(Deleted, 0);

  // A source on another volume than the one whose label the task recorded.
  Model.Dirs.front().VName = "KELBRIN-NO-SUCH-LABEL";
  Tree.MakeDir("plain");
  EXPECT_FALSE(SyncOf(Tree.Path("plain"), Model.Dirs.front()));
  EXPECT_EQ(Dest(), before);
  // A source inside its own destination.
  Model.Dirs.front().VName.clear();
  const QString inside = Tree.MakeDir("dest/sub/inner");
  EXPECT_FALSE(SyncOf(inside, Model.Dirs.front()));
  QDir().rmdir(inside);
  EXPECT_EQ(Dest(), before);
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 4) << "each refusal counts in the result";
  EXPECT_TRUE(LogText().contains("Nothing was deleted at the destination"));

  // The medium goes while the synchronisation works: its mount point stays
  // as another, empty folder, and nothing more is removed.
  Tree.MakeDir("src2/sub");
  TRunSync sync =
      Parts(*Backup).WalkSite.NewSync(Model.Dirs.front(), Tree.Path("src2"), Tree.Path("dest"));
  ASSERT_TRUE(sync.CheckSource());
  ASSERT_TRUE(QDir().rename(Tree.Path("src2"), Tree.Path("src2-gone")));
  Tree.MakeDir("src2/sub");
  EXPECT_FALSE(sync.SyncFolder("sub", true));
  EXPECT_EQ(Dest(), before);
}

TEST_F(RunSync, LinksAtTheDestinationAreNeverFollowed) {
  // Orphaned links: one to a file goes as a link, one to a folder stays;
  // neither target is touched.
  Tree.Build({{"outside/precious.txt", "p"}, {"outside/dir/inner.txt", "i"}, {"dest/sub/x", "x"}});
  ASSERT_TRUE(QFile::link(Tree.Path("outside/precious.txt"), Tree.Path("dest/filelink")));
  ASSERT_TRUE(QFile::link(Tree.Path("outside/dir"), Tree.Path("dest/dirlink")));
  ASSERT_TRUE(QFile::link(Tree.Path("outside/dir"), Tree.Path("dest/sub/dirlink2")));
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), QStringList({"dirlink/"})); // the link itself, not entered
  EXPECT_EQ(Tree.ReadFile("outside/precious.txt"), "p");
  EXPECT_EQ(Tree.ReadFile("outside/dir/inner.txt"), "i");
}

TEST_F(RunSync, AFolderMountedInsideItselfIsNotEnteredAgain) {
  // dest/loop is dest itself: the synchronisation stops there with an error
  // instead of walking (and deleting) on through the loop.
  Tree.Build({{"src/keep.txt", "k"}, {"src/loop/", ""}, {"dest/keep.txt", "k"}});
  const TBindMount loop(Tree.Path("dest"), Tree.Path("dest/loop"));
  KELBRIN_REQUIRE_MOUNT(loop);
  EXPECT_FALSE(Sync());
  EXPECT_EQ(Tree.ReadFile("dest/keep.txt"), "k");
  EXPECT_EQ(Deleted, 0);
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
  EXPECT_TRUE(LogText().contains("lies inside itself")) << LogText();
}

TEST_F(RunSync, AFailureCountsAndLeavesTheFoldersAboveUnexamined) {
  Tree.Build({{"dest/top-orphan.txt", "t"}, {"dest/sub/locked/orphan.txt", "o"}});
  Tree.MakeDir("src/sub/locked");
  TDeniedPath denied(Tree.Path("dest/sub/locked"));
  ASSERT_TRUE(denied.Ok());
  EXPECT_FALSE(Sync());
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
  EXPECT_TRUE(Tree.Exists("dest/top-orphan.txt"));
  EXPECT_TRUE(LogText().contains("Error deleting file: \"sub/locked/orphan.txt\""));
}

TEST_F(RunSync, RecycleMovesOrphansToTheTrashAndCountingGivesATotal) {
  Model.Settings.SyncRecycle = true;
  Tree.Build({{"dest/trashme.txt", "t"}, {"dest/olddir/in.txt", "i"}, {"dest/x/y.txt", "y"}});
  Tree.MakeDir("src/x");
  Parts(*Backup).WalkSite.NewSync(Entry(), Tree.Path("src"), Tree.Path("dest")).CountDestFiles();
  EXPECT_EQ(Entry().SyncCount, 3u);
  EXPECT_TRUE(Sync());
  EXPECT_EQ(Dest(), (QStringList{"x/"}));
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  EXPECT_TRUE(QFile::exists(trash + "/trashme.txt"));
  EXPECT_TRUE(QFile::exists(trash + "/olddir/in.txt"));
}

// Two sources of one task, the one inside the other, their copies by full
// paths in one tree: the outer takes all its files, the inner only ".txt".
// Whichever order they run in, a copy one of them takes stays in every mode
// (and in the packed forms, whose names stand for their sources, in the mode
// that deletes most), also where the outer leaves the inner's folder out; a
// copy neither takes goes as the mode says.
TEST(RunSyncSources, ACopyAnotherSourceTakesIsNeverRemoved) {
  struct Form {
    const char *Name;
    bool Compress, Encrypt;
  } const forms[] = {{"plain", false, false}, {"gzip", true, false}, {"enc", false, true}};
  for (const Form &form : forms)
    for (const TSyncMode mode : {syAllFiles, syRetainOther, syDeleteOther})
      for (const bool innerFirst : {false, true})
        for (const bool leftOut : {false, true}) {
          if (&form != forms && mode != syDeleteOther)
            continue;
          SCOPED_TRACE(testing::Message() << form.Name << ", mode " << mode << ", inner first "
                                          << innerFirst << ", left out " << leftOut);
          TRunFixture f;
          const std::vector<std::pair<QString, QByteArray>> outerFiles{{"a.txt", "a"},
                                                                       {"in/notes.txt", "n"},
                                                                       {"in/b.doc", "b"},
                                                                       {"in/.cache/data.bin", "d"},
                                                                       {"in/gone.txt", "g"}};
          if (innerFirst)
            f.AddSource("src/in");
          f.AddSource("src", outerFiles);
          if (!innerFirst)
            f.AddSource("src/in");
          TExtensionList &inner = f.Model.Dirs[innerFirst ? 0 : 1];
          inner.FFilter.SetMode(fmInclude);
          ASSERT_TRUE(inner.FFilter.TrySetFilter("*.txt"));
          TTaskSettings &s = f.Model.Settings;
          s.Destination = f.Dest();
          s.DestMode = dsmOrigin;
          s.Compress = form.Compress;
          s.ZipCompress = false;
          if (form.Encrypt) {
            s.Encrypt = 3;
            s.FixPwd = true;
            s.CryptPwd = "a password of the test";
          }
          s.SyncMode = mode;
          ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);

          ASSERT_TRUE(QFile::remove(f.Tree.Path("src/in/gone.txt")));
          if (leftOut)
            f.Model.Dirs[innerFirst ? 1 : 0].SubDirList.Add(f.Tree.Path("src/in") + "/");
          const TJobResult r = f.Run();
          EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
          // The copies by the names of their sources.
          const QString copies = f.Dest() + f.Tree.Path("src");
          QStringList names;
          QDirIterator it(copies, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
          while (it.hasNext())
            names << QDir(copies).relativeFilePath(it.next()).remove(
                QRegularExpression("\\.(gz|enc)$"));
          names.sort();
          QStringList kept{"a.txt", "in/notes.txt"};
          if (!leftOut || mode != syDeleteOther)
            kept << "in/.cache/data.bin"
                 << "in/b.doc";
          kept.sort();
          EXPECT_EQ(names, kept) << r.Log;
        }
}

// Plain copies under each source's own path, removing what the source
// no longer takes (mode 3).
void SyncEachSourceAtItsOrigin(TRunFixture &f) {
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Dest();
  s.DestMode = dsmOrigin;
  s.Compress = false;
  s.ZipCompress = false;
  s.SyncMode = syDeleteOther;
}

// The inner source leaves a folder out that the outer one walks, and removes
// what it holds (mode 3): a folder the outer source walks stays, empty or
// not, while empty folders are kept; the inner's own copies in it go.
TEST(RunSyncSources, AFolderAnotherSourceWalksStays) {
  TRunFixture f;
  f.AddSource("src", {{"in/a.txt", "a"}, {"in/sub/keep.txt", "k"}, {"in/sub/deep/", ""}});
  TExtensionList &inner = f.AddSource("src/in");
  SyncEachSourceAtItsOrigin(f);
  ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);
  const QString copies = f.Dest() + f.Tree.Path("src");
  inner.SubDirList.Add(f.Tree.Path("src/in/sub") + "/");
  f.Model.Dirs[0].FFilter.SetMode(fmInclude);
  ASSERT_TRUE(f.Model.Dirs[0].FFilter.TrySetFilter("*.doc"));
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
  EXPECT_TRUE(QFileInfo(copies + "/in/sub/deep").isDir()) << r.Log;
  EXPECT_TRUE(QFileInfo(copies + "/in/sub").isDir()) << r.Log;
  EXPECT_FALSE(QFileInfo::exists(copies + "/in/sub/keep.txt")) << r.Log;
  EXPECT_TRUE(QFileInfo::exists(copies + "/in/a.txt")) << r.Log;
}

TEST(RunSyncSources, AFileThatBecameAFolderFailsNamingItAndTheNextRunCopiesIt) {
  // The old copy of a file stands where its source is now a folder, under
  // two nested sources that synchronise after their copies: the run cannot
  // make the folder, says so and names it, and never ends OK. Its source
  // file is gone, so the synchronisation removes that copy, and the next
  // run makes the folder with what it holds (not the same failure forever).
  TRunFixture f;
  f.AddSource("src", {{"keep/old/README", "was a file"}});
  f.AddSource("src/keep");
  SyncEachSourceAtItsOrigin(f);
  ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);
  const QString copies = f.Dest() + f.Tree.Path("src");
  ASSERT_TRUE(QFileInfo(copies + "/keep/old/README").isFile());
  ASSERT_TRUE(QFile::remove(f.Tree.Path("src/keep/old/README")));
  f.Tree.WriteFile("src/keep/old/README/inner.txt", "now in a folder");
  const TJobResult failed = f.Run();
  EXPECT_NE(failed.ExitCode, TExitCode::Ok) << failed.Log;
  EXPECT_TRUE(failed.Log.contains("README")) << failed.Log;
  EXPECT_EQ(f.Tree.ReadFile("src/keep/old/README/inner.txt"), "now in a folder");
  const TJobResult next = f.Run();
  EXPECT_EQ(next.ExitCode, TExitCode::Ok) << next.Log;
  QFile copy(copies + "/keep/old/README/inner.txt");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << next.Log;
  EXPECT_EQ(copy.readAll(), "now in a folder");
}

} // namespace
} // namespace kelbrin::test
