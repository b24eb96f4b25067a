// The source-folder walk on real trees: what lands where, which folders and
// files are taken, links, loops and special files, and what the walk leaves
// behind when a file cannot be read.

#include "RunWalkTestSupport.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileMeta.h"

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
  explicit TAsNobody(bool wanted = true) {
    FActive = wanted && ::geteuid() == 0 && ::seteuid(65534) == 0;
  }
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

// A period by creation time selects by the birth time, which the walk's
// listings ask for only then: back-dated files born today are taken by it,
// at the top and in the folders read ahead, and left by the same period on
// their write times.
TEST_F(RunWalk, APeriodByCreationTimeSelectsByTheBirthTimeInEveryFolder) {
  Tree.Build({{"src/a.txt", "alpha"}, {"src/sub/b.txt", "beta"}, {"src/sub/deep/c.txt", "gamma"}});
  for (const char *f : {"src/a.txt", "src/sub/b.txt", "src/sub/deep/c.txt"})
    SetMTimeSec(Tree.Path(f), 1500000000); // 2017
  TFileMeta meta;
  ASSERT_EQ(ReadFileMeta(Tree.Path("src/a.txt"), true, meta), 0);
  if (!meta.HasBirthTime)
    GTEST_SKIP() << "the file system reports no birth time";
  const double from = DaysFromDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
  TExtensionList &e = AddEntry(Tree.Path("src"));
  const QString d = DestOf(e.SPath);
  struct TCase {
    TTimeRef Ref;
    QStringList Copied;
  };
  const TCase cases[] = {{trModify, {}},
                         {trCreate, {"a.txt", "sub/b.txt", "sub/deep/c.txt"}},
                         {trBoth, {"a.txt", "sub/b.txt", "sub/deep/c.txt"}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(int(c.Ref));
    QDir(d).removeRecursively();
    Parts(R()).Results.ResetCounters();
    e.TmPeriod = {tmNewer, c.Ref, 1, 0.25, from, 0};
    Walk(e);
    EXPECT_EQ(FilesBelow(d), c.Copied);
    EXPECT_EQ(R().Results().Counters().CopiedCount, c.Copied.size());
    EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  }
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

// A destination folder that its run may write and enter but not read (mode
// 0300, the run its owner) is entered as a place; one that only root may
// read (0000, the run as root) is kept as its listing opened it. Either way
// a re-run finds its unchanged copies, copies a changed and a new file into
// it and into the folder below it, and ends it as before: its mode as it
// was, its source folder's time.
TEST_F(RunWalk, AReRunCopiesIntoAndEndsADestinationFolderItMayNotList) {
  const bool root = ::geteuid() == 0;
  struct TCase {
    const char *Name;
    mode_t Mode;
    bool AsNobody; // the run as the folder's owner, not root
  };
  std::vector<TCase> cases{{"0300", 0300, root}};
  if (root)
    cases.push_back({"0000, the run as root", 0000, false});
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString &dir : {Dest, Tree.Path("src")}) {
      QDir(dir).removeRecursively();
      QDir().mkpath(dir);
    }
    Model.Dirs.clear();
    Tree.Build({{"src/D/U/a.txt", "alpha"},
                {"src/D/U/b.txt", "beta"},
                {"src/D/U/V/c.txt", "gamma"},
                {"src/D/top.txt", "top"}});
    for (const QString &dir :
         {Tree.Path(), Tree.Path("src"), Tree.Path("src/D"), Tree.Path("src/D/U"),
          Tree.Path("src/D/U/V"), Dest, Tree.Path("logs")})
      ::chmod(QFile::encodeName(dir).constData(), 0777);
    const qint64 folderTime = 1500000000;
    // Changed later: their copies' times differ then.
    for (const char *changed : {"src/D/U/a.txt", "src/D/U/V/c.txt"})
      SetMTimeSec(Tree.Path(changed), 1400000000);
    TExtensionList &e = AddEntry(Tree.Path("src/D"));
    const QString u = DestOf(e.SPath) + "/U";
    const auto walk = [&] {
      Parts(R()).Results.ResetCounters();
      SetMTimeSec(Tree.Path("src/D/U"), folderTime);
      TAsNobody nobody(c.AsNobody);
      Walk(e);
    };
    walk();
    ASSERT_EQ(R().Results().Counters().CopiedCount, 4);
    ASSERT_EQ(::chmod(QFile::encodeName(u).constData(), c.Mode), 0);
    Tree.WriteFile("src/D/U/a.txt", "alpha, changed");
    Tree.WriteFile("src/D/U/new.txt", "new");
    Tree.WriteFile("src/D/U/V/c.txt", "gamma, changed");
    walk();
    EXPECT_EQ(R().Results().Counters().ErrorCount, 0) << LogText().toStdString();
    EXPECT_EQ(R().Results().Counters().FileCount, 5);
    EXPECT_EQ(R().Results().Counters().CopiedCount, 3);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(u).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    EXPECT_EQ(st.st_mtim.tv_sec, folderTime);
    ASSERT_EQ(::chmod(QFile::encodeName(u).constData(), 0700), 0);
    EXPECT_EQ(FilesBelow(u), QStringList({"V/c.txt", "a.txt", "b.txt", "new.txt"}));
    EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/D/U/a.txt")), "alpha, changed");
    EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/D/U/V/c.txt")), "gamma, changed");
    EXPECT_TRUE(Leftovers(Dest).isEmpty());
  }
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
