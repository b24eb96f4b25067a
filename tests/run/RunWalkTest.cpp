// The source-folder walk on real trees: what lands where, which folders and
// files are taken, links, loops and special files, and what the walk leaves
// behind when a file cannot be read.

#include "RunWalkTestSupport.h"

#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

class RunWalk : public ::testing::Test, public TWalkFixture {};

// Runs the process as "nobody" so that permissions hold for root too.
class TAsNobody {
public:
  TAsNobody() { FActive = ::geteuid() == 0 && ::seteuid(65534) == 0; }
  ~TAsNobody() {
    if (FActive) {
      [[maybe_unused]] const int back = ::seteuid(0);
    }
  }

private:
  bool FActive = false;
};

TEST_F(RunWalk, CopiesATreeUnderItsFullPathOnceAndThenFindsItUpToDate) {
  Tree.Build({{"src/Docs/a.txt", "alpha"},
              {"src/Docs/sub/b.txt", "beta"},
              {"src/Docs/sub/deeper/c.txt", TestData(300000, 2)},
              {"src/Docs/empty/", ""},
              {"src/Docs/KELBACKUP.LOCK", "never"}});
  SetMTimeSec(Tree.Path("src/Docs/a.txt"), 1500000000);
  TExtensionList &e = AddEntry(Tree.Path("src/Docs"));
  Walk(e);

  const QString d = DestOf(e.SPath);
  EXPECT_TRUE(d.endsWith("/dest" + Tree.Path("src/Docs"))) << d;
  EXPECT_EQ(FilesBelow(d), QStringList({"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/Docs/sub/deeper/c.txt")), TestData(300000, 2));
  EXPECT_EQ(QFileInfo(JoinPath(d, "a.txt")).lastModified().toSecsSinceEpoch(), 1500000000);
  EXPECT_TRUE(QFileInfo(JoinPath(d, "empty")).isDir());
  EXPECT_EQ(R().Results().Counters().FileCount, 3);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 3);
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_TRUE(Leftovers(Dest).isEmpty());

  Parts(R()).Results.ResetCounters();
  Walk(e);
  EXPECT_EQ(R().Results().Counters().FileCount, 3);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 0);
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
}

// A re-run removes the staging files a killed run left, also in the folders
// whose listings were read ahead, and only those.
TEST_F(RunWalk, AReRunRemovesStaleStagingFilesInEveryFolderAndNothingElse) {
  Tree.Build({{"src/a.txt", "alpha"}, {"src/sub/b.txt", "beta"}, {"src/sub/deep/c.txt", "gamma"}});
  TExtensionList &e = AddEntry(Tree.Path("src"));
  Walk(e);
  const QString d = DestOf(e.SPath);
  const QStringList stale = {".a.txt.ab12cd34.kbtmp", "sub/.b.txt.0a1b2c3d.kbtmp",
                             "sub/deep/.c.txt.zz99zz99.kbtmp"};
  const QStringList kept = {"sub/.b.txt.AB12CD34.kbtmp", "sub/deep/.c.txt.kbtmp"};
  for (const QStringList &names : {stale, kept})
    for (const QString &name : names) {
      QFile file(JoinPath(d, name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("half") == 4);
      file.close();
      SetMTimeSec(file.fileName(), 1500000000);
    }
  Parts(R()).Results.ResetCounters();
  Walk(e);
  for (const QString &name : stale)
    EXPECT_FALSE(QFileInfo::exists(JoinPath(d, name))) << name.toStdString();
  for (const QString &name : kept)
    EXPECT_TRUE(QFileInfo::exists(JoinPath(d, name))) << name.toStdString();
  EXPECT_EQ(R().Results().Counters().CopiedCount, 0);
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
}

TEST_F(RunWalk, SubFolderListsExcludeOrIncludeWholeTrees) {
  Tree.Build({{"src/T/top.txt", "t"},
              {"src/T/keep/k.txt", "k"},
              {"src/T/skip/s.txt", "s"},
              {"src/T/skip/inner/i.txt", "i"},
              {"src/T/other/in/o.txt", "o"}});
  struct {
    bool IncludeDirs;
    QStringList Listed;
    QStringList Expected;
  } const cases[] = {
      {false, {"skip"}, {"keep/k.txt", "other/in/o.txt", "top.txt"}},
      // Tagged only: the files of the source folder itself stay out.
      {true, {"keep", "other/in"}, {"keep/k.txt", "other/in/o.txt"}},
      {true, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.IncludeDirs);
    QDir(Dest).removeRecursively();
    QDir().mkpath(Dest);
    TExtensionList &e = AddEntry(Tree.Path("src/T"));
    e.IncludeDirs = c.IncludeDirs;
    for (const QString &sub : c.Listed)
      e.SubDirList.Add(Tree.Path("src/T/" + sub));
    Model.Settings.DelDir = true;
    Walk(e);
    EXPECT_EQ(FilesBelow(Dest).replaceInStrings(RemoveDrive(e.SPath) + "/", ""), c.Expected);
    Model.Dirs.clear();
  }
}

TEST_F(RunWalk, LinksAreRecordedOrFollowedAndLoopsIntoAnyAncestorEnd) {
  Tree.Build({{"src/L/a/b/file.txt", "f"}, {"outside/o.txt", "o"}});
  const QString l = Tree.Path("src/L");
  ASSERT_EQ(::symlink("../..", QFile::encodeName(l + "/a/b/up.two").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(Tree.Path("outside")).constData(),
                      QFile::encodeName(l + "/away").constData()),
            0);
  // Back into the top folder from outside: no path text shows the loop.
  ASSERT_EQ(::symlink("../src/L", QFile::encodeName(Tree.Path("outside/back")).constData()), 0);

  // Not followed: each link is a link file beside where its folder would be.
  TExtensionList &e = AddEntry(l);
  Model.Settings.IgnoreJunctions = false;
  Walk(e);
  const QString d = DestOf(l);
  EXPECT_EQ(FilesBelow(d), QStringList({"a/b/file.txt", "a/b/up.kllink", "away.kllink"}));
  EXPECT_EQ(Tree.ReadFile("dest" + l + "/a/b/up.kllink"),
            QByteArray("\xEF\xBB\xBF# Junction\r\n../..\r\n2\r\n"));

  // Followed: the loop back to an ancestor is skipped, the other link walked.
  QDir(Dest).removeRecursively();
  QDir().mkpath(Dest);
  Model.Settings.UseJunctions = true;
  Parts(R()).Results.ResetCounters();
  Walk(e);
  EXPECT_EQ(FilesBelow(d), QStringList({"a/b/file.txt", "away/o.txt"}));
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_TRUE(LogText().contains("recursive (skipped)"));
}

// Under the per-drive layout a followed link to a folder is walked from its
// target's own place below the base folder, and its place keeps a link file.
TEST_F(RunWalk, AFollowedLinkOfThePerDriveLayoutGoesToItsTargetsOwnPlace) {
  Tree.Build({{"src/L/file.txt", "f"}, {"outside/o.txt", "o"}});
  const QString l = Tree.Path("src/L");
  const QString outside = Tree.Path("outside");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(l + "/away").constData()),
      0);
  TExtensionList &e = AddEntry(l);
  TTaskSettings &s = Model.Settings;
  s.DestMode = dsmDrives;
  s.UseJunctions = s.FollowJunctions = true;
  s.IgnoreJunctions = false;
  Walk(e);
  EXPECT_EQ(FilesBelow(DestOf(l)), QStringList({"away.kllink", "file.txt"}));
  EXPECT_EQ(Tree.ReadFile("dest" + l + "/away.kllink"),
            QByteArray("\xEF\xBB\xBF# Junction\r\n") + QFile::encodeName(outside) + "\r\n2\r\n");
  EXPECT_EQ(Tree.ReadFile("dest" + outside + "/o.txt"), "o");
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
}

TEST_F(RunWalk, SpecialFilesAndDanglingLinksAreSkippedWithoutErrorAndLinksToFilesCopied) {
  // The program's lock file, in any case, is no file of the backup either.
  Tree.Build({{"src/S/real.txt", "real"},
              {"target.txt", "pointed at"},
              {"src/S/KELBACKUP.LOCK", "lock"},
              {"src/S/Kelbackup.lock.txt", "not the lock"}});
  const QString s = Tree.Path("src/S");
  ASSERT_EQ(::mkfifo(QFile::encodeName(s + "/pipe").constData(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(s + "/dangling").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(Tree.Path("target.txt")).constData(),
                      QFile::encodeName(s + "/link.txt").constData()),
            0);
  TExtensionList &e = AddEntry(s);
  Walk(e);
  EXPECT_EQ(FilesBelow(DestOf(s)), QStringList({"Kelbackup.lock.txt", "link.txt", "real.txt"}));
  EXPECT_EQ(Tree.ReadFile("dest" + s + "/link.txt"), "pointed at");
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 3);
  const QString log = LogText();
  EXPECT_TRUE(log.contains("Skipped - not a regular file: \"pipe\"")) << log;
  EXPECT_TRUE(log.contains("Skipped - not a regular file: \"dangling\""));
}

TEST_F(RunWalk, AnUnreadableFileIsOneErrorAndLeavesNothingBehind) {
  Tree.Build({{"src/U/a.txt", "readable"}, {"src/U/secret.txt", "secret"}});
  ::chmod(QFile::encodeName(Tree.Path()).constData(), 0777);
  for (const QString &dir : {Tree.Path("src"), Tree.Path("src/U"), Dest, Tree.Path("logs")})
    ::chmod(QFile::encodeName(dir).constData(), 0777);
  ::chmod(QFile::encodeName(Tree.Path("src/U/secret.txt")).constData(), 0);
  TExtensionList &e = AddEntry(Tree.Path("src/U"));
  {
    TAsNobody nobody;
    Walk(e);
  }
  EXPECT_EQ(FilesBelow(Dest).replaceInStrings(RemoveDrive(e.SPath) + "/", ""),
            QStringList({"a.txt"}));
  EXPECT_EQ(R().Results().Counters().ErrorCount, 1);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 1);
  EXPECT_EQ(R().Results().Counters().SkippedBytes, 6);
  EXPECT_TRUE(Leftovers(Dest).isEmpty());
}

// A source of chosen files, or one that takes no sub-folders, takes the
// files of its own folder alone: no file of a sub-folder, not even one of a
// chosen name, and no folder for them.
TEST_F(RunWalk, ASourceOfChosenFilesTakesItsOwnFolderAlone) {
  Tree.Build({{"src/data/notes.txt", "n"},
              {"src/data/other.txt", "o"},
              {"src/data/projA/notes.txt", "a"},
              {"src/data/projC/c.txt", "c"}});
  for (const TSubDirMode mode : {sdmFiles, sdmPortable}) {
    SCOPED_TRACE(int(mode));
    QDir(Dest).removeRecursively();
    Model.Dirs.clear();
    TExtensionList &e = AddEntry(Tree.Path("src/data"));
    e.SubDirMode = mode;
    e.FFilter = TTextFilter(false, true);
    e.FFilter.SetMode(fmInclude);
    ASSERT_TRUE(e.FFilter.TrySetFilter("notes.txt"));
    Walk(e);
    EXPECT_EQ(FilesBelow(DestOf(e.SPath)), QStringList{"notes.txt"});
    EXPECT_TRUE(QDir(DestOf(e.SPath)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  }
}

TEST_F(RunWalk, SimulatedRunWritesAndDeletesNothing) {
  Tree.Build({{"src/Sim/a.txt", "a"}, {"src/Sim/sub/b.txt", "b"}});
  TExtensionList &e = AddEntry(Tree.Path("src/Sim"));
  Model.Settings.SourceDelete = true;
  Model.Settings.DelSourceDelDir = 3;
  Model.Settings.ResArchiv = true;
  R().SetStartOptions({.Simulate = true});
  Walk(e);
  EXPECT_EQ(R().Results().Counters().CopiedCount, 2);
  EXPECT_TRUE(FilesBelow(Dest).isEmpty());
  EXPECT_TRUE(QDir(Dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty() ||
              !QFileInfo::exists(DestOf(e.SPath) + "/sub"));
  EXPECT_TRUE(Tree.Exists("src/Sim/sub/b.txt"));
  EXPECT_TRUE(IsArchiveBitSet(Tree.Path("src/Sim/a.txt"), true));
}

} // namespace
} // namespace kelbrin::test
