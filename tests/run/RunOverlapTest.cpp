// A destination that is, holds or lies inside a source folder, in whole runs
// of a task file: the run deletes nothing there and ends with exit code 2
// whenever it would clear, synchronise, age kept copies or delete sources;
// a plain update into a folder inside the source leaves that folder out of
// the walk, so the backup never copies itself.

#include "RunTestSupport.h"
#include "RunWalkTestSupport.h"

#include "common/FolderSwap.h"
#include "common/ProgramGuard.h"
#include "foundation/DeleteGuard.h"
#include "foundation/PathUtils.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunFileOps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

QStringList FilesBelow(const QString &dir) {
  return TWalkFixture::FilesBelow(dir);
}

enum TPlace { plEqual, plAbove, plInside };

QString DestFor(TRunFixture &f, TPlace place) {
  switch (place) {
  case plEqual:
    return f.Tree.Path("home/src");
  case plAbove:
    return f.Tree.Path("home");
  default:
    return f.Tree.Path("home/src/backup");
  }
}

// The steps of a run that delete or replace at its destination.
struct TStep {
  const char *Name;
  void (*Set)(TTaskSettings &);
};
const TStep DeletingSteps[] = {
    {"clear", [](TTaskSettings &s) { s.ClearDest = true; }},
    {"sync", [](TTaskSettings &s) { s.SyncMode = syAllFiles; }},
    {"kept copies", [](TTaskSettings &s) { s.KeepBak = true; }},
    {"move sources", [](TTaskSettings &s) { s.SourceDelete = true; }},
};

TEST(RunOverlap, ADestinationOverlappingASourceIsNeverClearedSynchronisedOrAged) {
  for (const TPlace place : {plEqual, plAbove, plInside})
    for (const TStep &step : DeletingSteps)
      for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message()
                     << "place " << place << ", " << step.Name << ", mode " << mode);
        TRunFixture f;
        f.AddSource("home/src", {{"a.txt", "data"}, {"sub/b.txt", "more"}});
        f.Tree.WriteFile("home/other.txt", "the rest of the home folder");
        f.Tree.WriteFile("home/src/backup/src/stale.txt", "an earlier backup");
        TTaskSettings &s = f.Model.Settings;
        s.Destination = DestFor(f, place);
        s.DestMode = TDestMode(mode);
        s.Compress = false;
        step.Set(s);
        // Reached through a link: the run compares where folders really are.
        QFile::link(s.Destination, f.Tree.Path("link"));
        s.Destination = f.Tree.Path("link");
        const TJobResult r = f.Run();
        EXPECT_EQ(r.ExitCode, TExitCode::DestNotFound) << r.Log.toStdString();
        EXPECT_TRUE(r.Log.contains("Nothing was deleted at the destination"))
            << r.Log.toStdString();
        EXPECT_EQ(
            FilesBelow(f.Tree.Path("home")),
            QStringList({"other.txt", "src/a.txt", "src/backup/src/stale.txt", "src/sub/b.txt"}));
      }
}

TEST(RunOverlap, TheHomeAndSettingsFoldersAreNeverClearedSynchronisedOrAged) {
  for (const char *dest : {"", "/.", "/.config/KelBackup6", "//.config"})
    for (const TStep &step : DeletingSteps) {
      if (step.Set == DeletingSteps[3].Set)
        continue; // moving sources deletes in the sources only
      SCOPED_TRACE(testing::Message() << "home" << dest << ", " << step.Name);
      TRunFixture f;
      f.AddSource("src", {{"a.txt", "data"}});
      const TPrivateHome user;
      TTaskSettings &s = f.Model.Settings;
      // Straight into the folder, reached through a link.
      ASSERT_TRUE(QFile::link(user.Path() + dest, f.Tree.Path("link")));
      s.Destination = f.Tree.Path("link");
      s.DestMode = dsmOneDir;
      s.Compress = false;
      step.Set(s);
      const TJobResult r = f.Run();
      EXPECT_EQ(r.ExitCode, TExitCode::DestNotFound) << r.Log.toStdString();
      EXPECT_TRUE(r.Log.contains("the home folder, the settings folder or a folder above them"))
          << r.Log.toStdString();
      EXPECT_TRUE(user.Intact());
      EXPECT_EQ(FilesBelow(user.Path()).filter(QRegularExpression("^[^/]*$|cfg$")),
                QStringList({".config/KelBackup6/Kelbackup.cfg", ".profile"}))
          << "nothing copied, and no marker of a backup that was not made";
    }
}

// Every deletion of a run passes the guard's layer, below the destination
// and outside it: a source is never deleted as a whole, and once a step was
// refused in a folder nothing below it goes.
TEST(RunOverlap, TheRunsDeletionsPassTheGuardsLayerWhateverTheStepAsks) {
  TRunFixture f;
  f.AddSource("dest/run/in", {{"f.txt", "f"}});
  f.AddSource("src", {{"kept/old.txt", "o"}});
  f.Tree.Build({{"dest/run/x.txt", "x"}, {"dest/run/empty/", ""}, {"other/empty/", ""}});
  TBackupRun &run = f.StepRun();
  Parts(run).SetBaseDir(f.Tree.Path("dest/run"));
  TRunDestination &dest = Parts(run).Destination;
  TRunFileOps &ops = Parts(run).FileOps;

  int n = 0;
  const TStoreResult whole = dest.Store().DeleteTree("in", false, n);
  EXPECT_EQ(whole.Code, ERROR_ACCESS_DENIED) << whole.Message.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("dest/run/in/f.txt"), "f");
  EXPECT_TRUE(ops.RemoveDestFolder(f.Tree.Path("dest/run/empty")).Ok());

  ASSERT_EQ(dest.Guard().Permit(f.Tree.Path("src/kept")).Refusal, grInsideRead);
  ASSERT_EQ(dest.Guard().Permit(f.Tree.Path("dest/run")).Refusal, grHoldsRead);
  EXPECT_EQ(ops.DeleteInDest(f.Tree.Path("src/kept/old.txt")).Code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(ops.DeleteInDest(f.Tree.Path("dest/run/x.txt")).Code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(f.Tree.ReadFile("src/kept/old.txt"), "o");
  EXPECT_EQ(f.Tree.ReadFile("dest/run/x.txt"), "x");
  // Outside both, a folder still goes.
  EXPECT_TRUE(ops.RemoveDestFolder(f.Tree.Path("other/empty")).Ok());
}

TEST(RunOverlap, APlainUpdateLeavesADestinationInsideTheSourceOutOfTheWalk) {
  TRunFixture f;
  f.AddSource("home/src", {{"a.txt", "data"}, {"sub/b.txt", "more"}});
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Tree.Path("home/src/backup");
  s.DestMode = dsmRoot;
  s.Compress = false;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log.toStdString();
    EXPECT_EQ(r.Log.count("The destination inside the source folder is left out"), 1)
        << r.Log.toStdString();
  }
  EXPECT_EQ(FilesBelow(f.Tree.Path("home/src/backup")),
            QStringList({"src/a.txt", "src/sub/b.txt"}));
}

TEST(RunOverlap, APlainUpdateIsRefusedOnlyWhereItWouldWriteIntoTheSource) {
  struct {
    TPlace Place;
    int Mode;
    TExitCode Exit;
  } const cases[] = {
      {plEqual, 1, TExitCode::DestNotFound},
      {plEqual, 4, TExitCode::DestNotFound}, // the same folder
      {plAbove, 3, TExitCode::DestNotFound}, // the source's own place
      {plAbove, 2, TExitCode::DestNotFound}, // straight into it
      {plAbove, 1, TExitCode::Ok},           // below a path of its own
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Place << " mode " << c.Mode);
    TRunFixture f;
    f.AddSource("home/src", {{"a.txt", "data"}});
    TTaskSettings &s = f.Model.Settings;
    s.Destination = DestFor(f, c.Place);
    s.DestMode = TDestMode(c.Mode);
    s.Compress = true;
    s.ZipCompress = false;
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Log.toStdString();
    EXPECT_EQ(FilesBelow(f.Tree.Path("home/src")), QStringList({"a.txt"}));
    EXPECT_EQ(FilesBelow(f.Tree.Path("home")).filter(".gz").size(),
              c.Exit == TExitCode::Ok ? 1 : 0);
  }
}

// A link as the destination, made by the test's own user or by another one.
TEST(RunLinks, ADestinationLinkIsFollowedOnlyWhenItsOwnerIsTheUserOrRoot) {
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign);
    if (foreign && ::geteuid() != 0) {
      GTEST_SKIP() << "a link of another user needs root to make";
    }
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "data"}});
    f.Tree.WriteFile("victim/own.txt", "somebody else's");
    ASSERT_TRUE(QFile::link(f.Tree.Path("victim"), f.Tree.Path("dest")));
    if (foreign) {
      ASSERT_EQ(::lchown(QFile::encodeName(f.Tree.Path("dest")).constData(), 12345, 12345), 0);
    }
    TTaskSettings &s = f.Model.Settings;
    s.Destination = f.Tree.Path("dest");
    s.DestMode = dsmRoot;
    s.Compress = true;
    s.ZipCompress = false;
    s.SyncMode = syAllFiles;
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, foreign ? TExitCode::DestNotFound : TExitCode::Ok) << r.Log.toStdString();
    EXPECT_EQ(r.Log.contains("is reached through a link of another user (12345)"), foreign);
    EXPECT_EQ(FilesBelow(f.Tree.Path("victim")),
              foreign ? QStringList({"own.txt"}) : QStringList({"own.txt", "src/a.txt.gz"}));
  }
}

TEST(RunLinks, LinksBelowTheDestinationAreNeitherWrittenNorSynchronisedThrough) {
  struct {
    const char *Link; // planted at the destination, leading to the victim's folder
    QStringList Copied;
    bool Compress; // without, the destination folders are listed ahead of the walk
  } const cases[] = {
      // the source folder's own destination folder
      {"dest/src", {"own.txt"}, true},
      // a sub-folder of it
      {"dest/src/sub", {"a.txt.gz", "deep/c.txt.gz", "deep/sub/d.txt.gz"}, true},
      // one whose parent's listing read ahead shows the link
      {"dest/src/deep/sub", {"a.txt", "deep/c.txt", "sub/b.txt"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Link);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "data"},
                        {"sub/b.txt", "more"},
                        {"deep/c.txt", "deeper"},
                        {"deep/sub/d.txt", "deepest"}});
    f.Tree.WriteFile("victim/own.txt", "somebody else's");
    f.Tree.MakeDir(GetParentDir(c.Link));
    ASSERT_TRUE(QFile::link(f.Tree.Path("victim"), f.Tree.Path(c.Link)));
    TTaskSettings &s = f.Model.Settings;
    s.Destination = f.Dest();
    s.DestMode = dsmRoot;
    s.Compress = c.Compress;
    s.ZipCompress = false;
    s.SyncMode = syAllFiles;
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log.toStdString();
    EXPECT_TRUE(r.Log.contains("Link at the destination is not followed")) << r.Log.toStdString();
    EXPECT_EQ(FilesBelow(f.Tree.Path("victim")), QStringList({"own.txt"}));
    EXPECT_EQ(FilesBelow(f.Dest() + "/src"), c.Copied);
  }
}

// A folder swapped for a link to a victim's folder at the moment the guard
// has permitted a step: the step acts on the folder that was judged (the
// store holds it open), or fails; never on the victim's files.
TEST(RunLinks, AFolderSwappedForALinkAfterItsCheckIsNeverActedThrough) {
  const struct {
    const char *Name;
    const char *Swapped; // below the tree
    void (*Set)(TTaskSettings &);
    bool Judged; // the step still acts on the folder judged (else it fails)
  } cases[] = {
      {"destination, sync", "shared/bk", [](TTaskSettings &s) { s.SyncMode = syAllFiles; }, true},
      {"destination, clear", "shared/bk", [](TTaskSettings &s) { s.ClearDest = true; }, true},
      {"destination, kept copies", "shared/bk",
       [](TTaskSettings &s) {
         s.KeepBak = true;
         s.BakSec.FileSuffix = "bak";
       },
       true},
      {"source's folder there, sync", "shared/bk/src",
       [](TTaskSettings &s) { s.SyncMode = syAllFiles; }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "new data"}});
    f.Tree.Build({{"shared/bk/src/a.txt", "old"},
                  {"shared/bk/src/old.txt", "stale"},
                  {"victim/src/a.txt", "the victim's"},
                  {"victim/src/old.txt", "the victim's thesis"}});
    for (const char *old : {"shared/bk/src/a.txt", "victim/src/a.txt"}) {
      QFile file(f.Tree.Path(old));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(12, 0)),
                                   QFileDevice::FileModificationTime));
    }
    const QStringList victim = FilesBelow(f.Tree.Path("victim"));
    TTaskSettings &s = f.Model.Settings;
    s.Destination = f.Tree.Path("shared/bk");
    s.DestMode = dsmRoot;
    s.Compress = false;
    c.Set(s);
    const QString swapped = f.Tree.Path(c.Swapped);
    TFolderSwap swap(swapped,
                     f.Tree.Path(QString::fromLatin1(c.Swapped).replace("shared/bk", "victim")));
    ASSERT_TRUE(swap.Ready());
    const TJobResult r = f.Run();
    EXPECT_TRUE(swap.Swapped());
    EXPECT_EQ(FilesBelow(f.Tree.Path("victim")), victim) << r.Log.toStdString();
    EXPECT_EQ(f.Tree.ReadFile("victim/src/a.txt"), "the victim's");
    EXPECT_EQ(f.Tree.ReadFile("victim/src/old.txt"), "the victim's thesis");
    const QString judged = QString::fromLatin1(c.Swapped) + ".lnk";
    const QString copy = c.Judged ? judged + "/src/a.txt" : judged + "/a.txt";
    if (c.Judged) {
      EXPECT_EQ(f.Tree.ReadFile(copy), "new data") << r.Log.toStdString();
    } else {
      EXPECT_NE(r.ExitCode, TExitCode::Ok) << r.Log.toStdString();
      EXPECT_EQ(f.Tree.ReadFile(copy), "old");
    }
  }
}

// The folder of a schedule step, which the step clears, swapped for a link
// to a victim's folder once the step was permitted: the victim's files stay.
TEST(RunLinks, AStepFolderSwappedAfterItsCheckIsNeverCleared) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "data"}});
  f.Tree.Build({{"shared/bk/BD02I/src/stale.txt", "an older step"},
                {"victim/src/stale.txt", "the victim's"},
                {"victim/src/a.txt", "the victim's too"}});
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Tree.Path("shared/bk");
  s.DestMode = dsmRoot;
  s.Compress = false;
  TAutoTask task;
  task.TaskName = "Daily";
  task.TaskPath = f.Tree.Path("task.buj");
  task.SchedProps = {1, 0, 2, 0, 10, 0, smIncr};
  f.Host.AutoTasks = {task};
  const QStringList victim = FilesBelow(f.Tree.Path("victim"));
  TFolderSwap swap(f.Tree.Path("shared/bk/BD02I"), f.Tree.Path("victim"));
  ASSERT_TRUE(swap.Ready());
  const TJobResult r = f.RunJob(f.SaveTask(), iaQuiet, 1);
  EXPECT_TRUE(swap.Swapped()) << r.Log.toStdString();
  EXPECT_EQ(FilesBelow(f.Tree.Path("victim")), victim) << r.Log.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("victim/src/stale.txt"), "the victim's");
  EXPECT_EQ(f.Tree.ReadFile("victim/src/a.txt"), "the victim's too");
  EXPECT_FALSE(f.Tree.Exists("shared/bk/BD02I.lnk/src/stale.txt")) << r.Log.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("shared/bk/BD02I.lnk/src/a.txt"), "data");
}

// A destination sub-folder swapped for a link to a victim's folder once the
// folder's step was permitted: the folder's end (its attributes, times and
// permissions) acts through the folder the store holds, so the victim's
// folder keeps its mode and times.
TEST(RunLinks, AFolderSwappedForALinkKeepsTheVictimsModeAndTimes) {
  TRunFixture f;
  f.AddSource("src", {{"Docs/b.txt", "new"}});
  f.Tree.Build({{"shared/bk/src/Docs/b.txt", "old"}, {"victim/Docs/v.txt", "the victim's"}});
  const QDateTime old(QDate(2020, 1, 1), QTime(12, 0));
  const QByteArray victim = QFile::encodeName(f.Tree.Path("victim/Docs"));
  ASSERT_EQ(::chmod(QFile::encodeName(f.Tree.Path("src/Docs")).constData(), 0700), 0);
  ASSERT_EQ(::chmod(victim.constData(), 0755), 0);
  const auto times = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(victim.constData(), &st), 0);
    return std::pair(st.st_mode & 07777, st.st_mtim.tv_sec);
  };
  const struct timespec stamp[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, victim.constData(), stamp, 0), 0);
  const auto before = times();
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Tree.Path("shared/bk");
  s.DestMode = dsmRoot;
  s.Compress = false;
  s.SyncMode = syAllFiles;
  s.CopyPerms = true;
  TFolderSwap swap(f.Tree.Path("shared/bk/src/Docs"), f.Tree.Path("victim/Docs"));
  ASSERT_TRUE(swap.Ready());
  const TJobResult r = f.Run();
  EXPECT_TRUE(swap.Swapped());
  EXPECT_EQ(times(), before) << r.Log.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("victim/Docs/v.txt"), "the victim's");
  EXPECT_EQ(FilesBelow(f.Tree.Path("victim")), QStringList{"Docs/v.txt"});
}

} // namespace
} // namespace kelbrin::test
