/*
 * Exercises the operations a backup run performs on files and folders: making folders, setting
 * attributes, renaming, deleting files and trees, and moving kept copies up a generation. Most
 * tests build files in Tree, call the FileOps of one Backup, and then compare the disk, the log
 * text and the pauses recorded in Waits. TDeniedPath makes a folder refuse changes for as long as
 * the object lives, so its scope decides which steps fail. OnWait runs inside a pause and lets a
 * test change the disk between two attempts. The last test needs no fixture and runs the
 * operations over a memory store with injected faults.
 */
#include "RunDestTestSupport.h"
#include "common/TestSupport.h"
#include "platform/FsTestSupport.h"

#include "foundation/DeleteGuard.h"
#include "foundation/FileUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"
#include "store/MemoryStore.h"
#include "task/KeptCopyNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// Base of the tests below. Its helper takes the rename as a callable, so that the plain rename and
// the one through the destination store are held to the same rule.
class RunFileOps : public ::testing::Test, public TRunDestFixture {
protected:
  // A rename into a denied folder that reports a failure but took place
  // during the first pause counts as done, after that one pause.
  void ExpectALateSuccessCounts(
      const std::function<TStoreResult(const QString &from, const QString &to)> &rename) {
    // The callers have already recorded the pauses of a failed rename, and the comparison below is
    // with the whole list.
    Waits.clear();
    const QString locked = Tree.MakeDir("late");
    const QString src = Tree.WriteFile("late/x", "1");
    auto denied = std::make_unique<TDeniedPath>(locked);
    ASSERT_TRUE(denied->Ok());
    // The first pause lifts the denial and does the rename itself. Resetting the pointer also
    // makes later pauses do nothing, as a second rename of the moved file would fail.
    OnWait = [&](int) {
      if (denied) {
        denied.reset();
        ASSERT_TRUE(QFile::rename(src, locked + "/y"));
      }
    };
    // By the time the pause ends the source is gone and the new name exists. The operation has to
    // recognise that state, since simply trying again would fail on the missing source.
    const TStoreResult r = rename(src, locked + "/y");
    EXPECT_EQ(r.Code, 0);
    EXPECT_TRUE(r.Detail.isEmpty());
    EXPECT_EQ(Waits, std::vector<int>{200});
    // The lambda refers to locals of this helper, so it must be removed before they go out of
    // scope.
    OnWait = nullptr;
  }
};

TEST_F(RunFileOps, CreateDestDirMakesParentsAndRetriesAFolderThatCannotBeMade) {
  const QString deep = Tree.Path("dest/a/b");
  // The missing levels are made in one call, which writes a single log line naming the deepest
  // folder.
  EXPECT_TRUE(Parts(*Backup).FileOps.CreateDestDir(deep, false));
  EXPECT_TRUE(QFileInfo(deep).isDir());
  EXPECT_TRUE(LogText().contains("  Creating directory: \"" + deep + "\""));
  EXPECT_TRUE(Parts(*Backup).FileOps.CreateDestDir(deep, true)) << "an existing folder";
  EXPECT_EQ(LogText().count("Creating"), 1) << "an existing folder is not reported";
  EXPECT_TRUE(Waits.empty());

  const QString locked = Tree.MakeDir("locked");
  // While the parent is denied every attempt fails, so the whole series of pauses can be compared.
  TDeniedPath denied(locked);
  ASSERT_TRUE(denied.Ok());
  EXPECT_FALSE(Parts(*Backup).FileOps.CreateDestDir(locked + "/sub", QStringLiteral("S"), true));
  EXPECT_EQ(Waits, std::vector<int>(5, 400)) << "six attempts, MaxWaitTime 2 s / 5 between";
  EXPECT_TRUE(LogText().contains("  *** Could not create directory: \"" + locked + "/sub\""));
}

// The path made is the path the run goes on to use: the task's name change
// is for the callers to put into the names of source folders, never added
// here to a destination the user named (nor to the levels above it).
TEST_F(RunFileOps, CreateDestDirMakesThePathAsGivenWhateverTheNameChange) {
  // The path mixes upper and lower case, so either change would show: tcUpper would turn new into
  // NEW, and tcLower would turn Sub into sub. Each pass has its own top folder and cannot find
  // what the other made.
  for (const TTextChange change : {tcUpper, tcLower}) {
    Model.Settings.FnMode = change;
    const QString top = change == tcUpper ? "up" : "low";
    Tree.MakeDir(top + "/Dest");
    EXPECT_TRUE(Parts(*Backup).FileOps.CreateDestDir(Tree.Path(top + "/Dest/new/Sub"), false));
    EXPECT_TRUE(QFileInfo(Tree.Path(top + "/Dest/new/Sub")).isDir());
    // Listing the parent also catches a folder with a changed name made beside the right one.
    EXPECT_EQ(QDir(Tree.Path(top + "/Dest")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"new"});
  }
}

// Below the base folder the destination's store holds, the folders are made
// from that open folder (the way the walk makes them): each with the mode of
// the source folder it stands for, reported once, never through a link, kept
// open for the copies, and in the folder the store opened even once the base
// path leads elsewhere.
TEST_F(RunFileOps, CreateDestDirBelowTheStoresBaseMakesTheFoldersInTheFolderItHolds) {
  const QString base = Tree.MakeDir("dest");
  Parts(*Backup).SetBaseDir(base);
  TRunDestination &destination = Parts(*Backup).Destination;
  // The open folder is taken after SetBaseDir and kept for the whole test. It goes on meaning the
  // same directory when the base path is renamed further down.
  const TOpenFolderRef held = destination.LocalBase();
  ASSERT_TRUE(held);
  TRunFileOps &ops = Parts(*Backup).FileOps;
  const QString source = Tree.MakeDir("src/a/b");
  // The two source levels get different modes, 0750 for src/a and 0700 for src/a/b, so a mode
  // taken from the wrong level is noticed.
  ASSERT_TRUE(QFile::setPermissions(Tree.Path("src/a"), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadGroup |
                                                            QFile::ExeGroup));
  ASSERT_TRUE(
      QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // A failed stat gives -1, which can never equal an expected mode, so a missing folder fails the
  // comparison.
  const auto mode = [](const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  const auto inode = [](const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
  };

  // Only the source of the deepest folder is passed. The mode of base/a has to be found by going
  // up from it in step with the destination, from src/a/b to src/a.
  EXPECT_TRUE(ops.CreateDestDir(base + "/a/b", true, source + "/"));
  // The mask can only be read by setting it, so it is put back at once. It limits the expected
  // modes: a mask of 077, for instance, turns 0750 into 0700.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode(base + "/a"), int(0750 & ~mask));
  EXPECT_EQ(mode(base + "/a/b"), int(0700 & ~mask));
  EXPECT_TRUE(ops.CreateDestDir(base + "/a/b", true, source + "/")) << "there now";
  EXPECT_EQ(LogText().count("Creating"), 1);
  EXPECT_TRUE(LogText().contains("      Creating subdirectory: \"" + base + "/a/b\""));
  // A cache anchored at the held folder reaches a/b from there and not through the path. Equal
  // inode numbers then show that both ways lead to the same directory.
  TFolderCache copies;
  copies.Anchor(held);
  const TOpenFolderRef made = copies.Get(base + "/a/b");
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(::fstat(made->Fd.Get(), &st), 0);
  EXPECT_EQ(qint64(st.st_ino), inode(base + "/a/b"));

  const QString elsewhere = Tree.MakeDir("elsewhere");
  // The link lies below the base and points out of it. Making l/sub must fail, as following the
  // link would create the folder in elsewhere.
  ASSERT_TRUE(QFile::link(elsewhere, base + "/l"));
  EXPECT_FALSE(ops.CreateDestDir(base + "/l/sub", true));
  EXPECT_TRUE(LogText().contains("Could not create directory: \"" + base + "/l/sub\""));
  EXPECT_FALSE(Tree.Exists("elsewhere/sub"));

  // The base is renamed and a link to elsewhere takes its place. The path now leads to the wrong
  // folder, but the open one is still the renamed directory, so c has to turn up in dest.held.
  ASSERT_TRUE(QFile::rename(base, base + ".held"));
  ASSERT_TRUE(QFile::link(elsewhere, base));
  EXPECT_TRUE(ops.CreateDestDir(base + "/c", true));
  EXPECT_TRUE(Tree.Exists("dest.held/c"));
  EXPECT_FALSE(Tree.Exists("elsewhere/c"));
}

TEST_F(RunFileOps, ARemoteFolderThatAppearsLateIsFoundByTheSecondLook) {
  Parts(*Backup).Decisions.TargetType = fsRemote;
  const QString late = Tree.Path("share/late");
  // The folder appears during the pause, before the second look. It is found and not made, which
  // is why the log has no line about creating it.
  OnWait = [&](int) { QDir().mkpath(late); };
  EXPECT_TRUE(Parts(*Backup).FileOps.CreateDestDir(late, true));
  EXPECT_EQ(Waits, std::vector<int>{100});
  EXPECT_FALSE(LogText().contains("Creating"));
}

TEST_F(RunFileOps, SetDestAttrWritesOnlyChangesAndWarnsAfterSixAttempts) {
  const QString file = Tree.WriteFile("f.txt", "x");
  // Asking for the attributes the file already has must return 0 without a log line, so that an
  // unchanged file leaves no trace in the log.
  const quint32 current = quint32(XlFileGetAttr(file, false));
  EXPECT_EQ(Parts(*Backup).FileOps.SetDestAttr(file, current, false, "B"), 0);
  EXPECT_FALSE(LogText().contains("Attributes of"));

  EXPECT_EQ(Parts(*Backup).FileOps.SetDestAttr(file, current | faReadOnly, false, "B"), 0);
  EXPECT_TRUE(XlFileGetAttr(file, false) & faReadOnly);
  EXPECT_TRUE(LogText().contains("     -> Attributes of \"" + file + "\" were changed to r"));

  // A folder keeps its read-only attribute.
  const QString dir = Tree.MakeDir("ro");
  ASSERT_EQ(XlFileSetAttr(dir, faDirectory | faReadOnly, false), 0);
  // The call asks for the attribute to be dropped and returns 0, yet the folder still has it
  // afterwards.
  EXPECT_EQ(Parts(*Backup).FileOps.SetDestAttr(dir, faDirectory, false, "B"), 0);
  EXPECT_TRUE(XlFileGetAttr(dir, false) & faReadOnly);
  ASSERT_EQ(XlFileSetAttr(dir, faDirectory, false), 0);

  // The third argument decides how a missing file is treated. With false the call returns 2 at
  // once, with no warning and no pause; with true it makes all its attempts and counts a warning.
  // The five pauses checked below therefore all belong to the second call.
  EXPECT_EQ(Parts(*Backup).FileOps.SetDestAttr(Tree.Path("gone"), faArchive, false, "B"), 2)
      << "nothing to check";
  EXPECT_EQ(Backup->Results().Counters().WarningCount, 0);
  EXPECT_NE(Parts(*Backup).FileOps.SetDestAttr(Tree.Path("gone"), faArchive, true, "B"), 0);
  EXPECT_EQ(Waits, std::vector<int>(5, 400));
  EXPECT_EQ(Backup->Results().Counters().WarningCount, 1)
      << "a metadata failure counts in the result";
  EXPECT_TRUE(LogText().contains("Warning - Attributes could not be set"));
  // The number of attempts made stands in brackets at the end of the logged line.
  EXPECT_TRUE(LogText().contains(" (6)\r\n"));
}

TEST_F(RunFileOps, RenameNeverReplacesAnExistingName) {
  const QString a = Tree.WriteFile("d/a", "new");
  const QString b = Tree.WriteFile("d/b", "kept copy");
  int errors = 0, warnings = 0;
  // The taken name is refused on the first attempt, and the failure is added to the caller's
  // errors counter. Both files must keep their contents.
  EXPECT_GT(Parts(*Backup).FileOps.FileRename(Tree.Path("d"), a, b, errors, warnings), 0);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Tree.ReadFile("d/a"), "new");
  EXPECT_EQ(Tree.ReadFile("d/b"), "kept copy");
  EXPECT_TRUE(Waits.empty()) << "a taken name is not waited for";
  EXPECT_TRUE(LogText().contains("Error renaming File: \"" + a + "\" to \"" + b + "\""));

  EXPECT_EQ(
      Parts(*Backup).FileOps.FileRename(Tree.Path("d"), a, Tree.Path("d/c"), errors, warnings), 0);
  // A successful rename is logged with names relative to the folder passed in, whereas the failure
  // above shows full paths.
  EXPECT_TRUE(LogText().contains("      File was renamed: \"a\" to \"c\""));
  EXPECT_EQ(Tree.ReadFile("d/c"), "new");
}

TEST_F(RunFileOps, RenameRetriesFiveTimesAndTakesALateSuccess) {
  const QString dir = Tree.MakeDir("busy");
  const QString from = Tree.WriteFile("busy/x", "1");
  {
    // The denial must end with this block, so that busy/x can be looked up afterwards.
    TDeniedPath denied(dir);
    ASSERT_TRUE(denied.Ok());
    const TStoreResult r =
        Parts(*Backup).FileOps.RenameWithRetry(QString(), from, dir + "/y", TLogLevel::Long, -1);
    EXPECT_GT(r.Code, 0);
    EXPECT_TRUE(r.Detail.endsWith(" (5)")) << r.Detail;
  }
  // Each of the five attempts is followed by a pause of 200, after which a late success is looked
  // for. A pause of 400 precedes each further attempt, so the list ends with 200: five short and
  // four long pauses, 2600 ms in all.
  const std::vector<int> expected{200, 400, 200, 400, 200, 400, 200, 400, 200};
  EXPECT_EQ(Waits, expected);
  EXPECT_TRUE(Tree.Exists("busy/x"));

  // A rename that reports a failure but took place (a network file system
  // answering a repeated request) counts as done.
  ExpectALateSuccessCounts([&](const QString &from, const QString &to) {
    return Parts(*Backup).FileOps.RenameWithRetry(QString(), from, to, TLogLevel::Long, -1);
  });
}

TEST_F(RunFileOps, RenameInTheDestinationKeepsTheRetriesAndNeverReplaces) {
  // The same rename through the destination store: a taken name at once, a
  // denied folder five attempts with the same pauses, a late success done.
  Parts(*Backup).SetBaseDir(Tree.Path());
  const QString a = Tree.WriteFile("d/a", "new");
  const QString b = Tree.WriteFile("d/b", "kept copy");
  // Through the store the refusal has an exact code, so a taken name can be told from a denied
  // folder.
  EXPECT_EQ(Parts(*Backup).FileOps.RenameInDest(Tree.Path("d"), a, b, TLogLevel::Long).Code,
            ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Tree.ReadFile("d/b"), "kept copy");
  EXPECT_TRUE(Waits.empty()) << "a taken name is not waited for";
  EXPECT_TRUE(LogText().contains("Error renaming File: \"" + a + "\" to \"" + b + "\""));

  const QString dir = Tree.MakeDir("busy");
  const QString from = Tree.WriteFile("busy/x", "1");
  {
    TDeniedPath denied(dir);
    ASSERT_TRUE(denied.Ok());
    const TStoreResult r =
        Parts(*Backup).FileOps.RenameInDest(QString(), from, dir + "/y", TLogLevel::Long);
    EXPECT_GT(r.Code, 0);
    EXPECT_TRUE(r.Detail.endsWith(" (5)")) << r.Detail;
  }
  EXPECT_EQ(Waits, (std::vector<int>{200, 400, 200, 400, 200, 400, 200, 400, 200}));
  EXPECT_TRUE(Tree.Exists("busy/x"));

  ExpectALateSuccessCounts([&](const QString &from, const QString &to) {
    // The folder passed is the one the helper works in, which is why the log line checked next
    // shows only x and y.
    return Parts(*Backup).FileOps.RenameInDest(Tree.Path("late"), from, to, TLogLevel::Long);
  });
  EXPECT_TRUE(LogText().contains("      File was renamed: \"x\" to \"y\""));
}

TEST_F(RunFileOps, FileDeleteCountsAMissingFileAsDeleted) {
  // The aim of a delete is that the name is gone, so a missing file is a success and is not
  // logged.
  EXPECT_TRUE(Parts(*Backup).FileOps.FileDelete(Tree.Path("none")));
  EXPECT_FALSE(LogText().contains("none"));
  const QString ro = Tree.WriteFile("d/ro", "r");
  // Read-only permission on the file itself must not stop the delete.
  ASSERT_TRUE(QFile::setPermissions(ro, QFileDevice::ReadOwner));
  EXPECT_TRUE(Parts(*Backup).FileOps.FileDelete(ro));
  EXPECT_FALSE(Tree.Exists("d/ro"));
  EXPECT_TRUE(LogText().contains("      File was deleted: \"" + ro + "\""));

  const QString stuck = Tree.WriteFile("d/stuck", "s");
  TDeniedPath denied(Tree.Path("d"));
  ASSERT_TRUE(denied.Ok());
  // With the folder given as a separate argument, the error line names the file relative to it.
  EXPECT_FALSE(Parts(*Backup).FileOps.FileDelete(Tree.Path("d"), stuck));
  EXPECT_TRUE(LogText().contains("  *** Error deleting file: \"stuck\""));
}

// The kept copies of one version (a mask in their folder) once they are
// older than the age limit; folders and other names stay.
TEST_F(RunFileOps, DeleteOldKeptCopiesByAgeAndMask) {
  // The ages in the table count back from the present, so the name clock has to give the real time
  // as well.
  SetNameClock([] { return QDateTime::currentDateTime(); });
  Model.Settings.BakSec.AgeInWeeks = 2;
  const double limit = Parts(*Backup).FileOps.KeptCopyAgeLimit();
  const QString dir = Tree.MakeDir("keep");
  // With a limit of two weeks, the 15-day-old copy goes and the 13-day-old one stays. The copy
  // from midnight 14 days ago lies on the limit and stays too. The last row is old enough at 30
  // days, but its name does not match plan.*.txt.
  struct Row {
    const char *name;
    double days; // age, < 0: exactly midnight 14 days ago
    bool deleted;
  } const rows[] = {
      {"plan.bak.txt", 15, true},
      {"plan.bak2.txt", 13, false},
      {"plan.bak3.txt", -1, false},
      {"other.txt", 30, false},
  };
  for (const Row &r : rows) {
    const QString p = Tree.WriteFile(QString("keep/") + r.name, "x");
    if (r.days < 0)
      SetMTime(p, QDateTime(QDate::currentDate().addDays(-14), QTime(0, 0)));
    else
      SetAge(p, r.days);
  }
  // This folder matches the mask and is old enough, so only its being a folder keeps it.
  QDir().mkpath(dir + "/plan.bak.dir.txt");
  SetAge(dir + "/plan.bak.dir.txt", 30);
  // The store is rooted at the top of the tree, so the folder is passed as keep, relative to that
  // root.
  TLocalStore store(Tree.Path());
  Parts(*Backup).FileOps.DeleteOldKeptCopies(store, "keep", QString());
  EXPECT_TRUE(Tree.Exists("keep/plan.bak.txt")) << "no mask, no kept version: nothing goes";
  Parts(*Backup).FileOps.DeleteOldKeptCopies(store, "keep", "plan.*.txt");
  for (const Row &r : rows)
    EXPECT_EQ(!Tree.Exists(QString("keep/") + r.name), r.deleted) << r.name;
  EXPECT_TRUE(QFileInfo(dir + "/plan.bak.dir.txt").isDir());
  // Both values are points in time, so the smaller one is older. The two rules differ at the
  // limit: deleting by mask keeps this copy, while moving generations would treat it as too old.
  EXPECT_LE(XlFileAge(dir + "/plan.bak3.txt", false), limit)
      << "midnight 14 days ago is too old for the generation rules";
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 0);
}

TEST_F(RunFileOps, DeleteDirTreeRemovesLinksNeverWhatTheyPointTo) {
  Tree.Build({{"outside/precious", "p"},
              {"tree/a/one", "1"},
              {"tree/a/b/two", "2"},
              {"tree/ro", "r"},
              {"tree/empty/", ""}});
  ASSERT_TRUE(QFile::setPermissions(Tree.Path("tree/ro"), QFileDevice::ReadOwner));
  // One link points to a folder and one to a file. Both must go as entries of the tree, with the
  // file behind them untouched.
  ASSERT_TRUE(QFile::link(Tree.Path("outside"), Tree.Path("tree/a/dirlink")));
  ASSERT_TRUE(QFile::link(Tree.Path("outside/precious"), Tree.Path("tree/filelink")));
  int deleted = 0, errors = 0;
  EXPECT_TRUE(Parts(*Backup).FileOps.DeleteDirTree(Tree.Path("tree"), QString(), "D", false, true,
                                                   true, 6, 10, deleted, errors));
  // The five are the files one, two and ro plus the two links; removed folders are not counted.
  EXPECT_EQ(deleted, 5);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(Tree.Exists("tree")) << "the root stays without DelRoot";
  // Hidden and System are included so that a leftover dot file or dangling link is seen as well.
  EXPECT_TRUE(QDir(Tree.Path("tree"))
                  .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  EXPECT_EQ(Tree.ReadFile("outside/precious"), "p");
  // The 10 passed in is a count from earlier deletions. The progress text adds this call's five to
  // it and shows 15, while the deleted counter holds only the five.
  EXPECT_EQ(Parts(*Backup).Progress.Snapshot().Status[1], "15 files deleted");
  EXPECT_TRUE(LogText().contains("     -> File was deleted: \"a/b/two\""));
  EXPECT_TRUE(LogText().contains("     -> Empty directory was deleted: \"" + Tree.Path("tree/a")));
}

TEST_F(RunFileOps, DeleteDirTreeStopsAtALockedFolder) {
  // Sub-folders are handled before the files beside them, and in name order. So t/a is gone by the
  // time t/b/locked fails, while t/c and t/top have not been reached.
  Tree.Build({{"t/a/x", "x"}, {"t/b/locked/y", "y"}, {"t/c/z", "z"}, {"t/top", "t"}});
  TDeniedPath denied(Tree.Path("t/b/locked"));
  ASSERT_TRUE(denied.Ok());
  int deleted = 0, errors = 0;
  EXPECT_FALSE(Parts(*Backup).FileOps.DeleteDirTree(Tree.Path("t"), QString(), "D", true, true,
                                                    true, 0, 0, deleted, errors));
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(Tree.Exists("t/a")) << "folders listed before the failure are gone";
  EXPECT_TRUE(Tree.Exists("t/b/locked/y"));
  EXPECT_TRUE(Tree.Exists("t/c/z")) << "sub-folders after the failing one are left alone";
  EXPECT_TRUE(Tree.Exists("t/top")) << "files above a failure stay";
  EXPECT_TRUE(LogText().contains("  *** Error deleting file: \"" + Tree.Path("t/b/locked/y")));
}

TEST_F(RunFileOps, DeleteDirTreeWithoutDeletingRemovesOnlyEmptyFolders) {
  Tree.Build({{"t/full/f", "f"}, {"t/e1/e2/", ""}});
  int deleted = 0;
  // With file deletion off the walk still works from the bottom up: e2 goes first, which leaves e1
  // empty so that it can go too. Neither adds to the counter.
  EXPECT_TRUE(Parts(*Backup).FileOps.DeleteDirTreeSimple(Tree.Path("t"), QString(), "D", true,
                                                         false, false, deleted));
  EXPECT_EQ(deleted, 0);
  EXPECT_FALSE(Tree.Exists("t/e1"));
  EXPECT_TRUE(Tree.Exists("t/full/f"));
  EXPECT_TRUE(Tree.Exists("t")) << "the root holds a folder with a file";

  // Stopping the progress before the call must make it return false, even though file deletion is
  // now switched on.
  Parts(*Backup).Progress.Stop();
  EXPECT_FALSE(Parts(*Backup).FileOps.DeleteDirTreeSimple(Tree.Path("t"), QString(), "D", true,
                                                          true, false, deleted));
  EXPECT_TRUE(Tree.Exists("t/full/f")) << "a stopped run deletes nothing more";
}

// Numbered kept copies of plan.txt: plan.bak-<g>.txt in one folder.
class KeptGenerations : public RunFileOps {
protected:
  void SetUp() override {
    // Some tests give files an age counted from now, so the name clock must follow the real time.
    SetNameClock([] { return QDateTime::currentDateTime(); });
    Model.Settings.BakSec.FileSuffix = "bak-#";
  }
  // The number is padded with zeros to the given width, so generation 7 gives plan.bak-7.txt with
  // one digit and plan.bak-07.txt with two.
  QString Gen(int g, int digits) const {
    return Tree.Path(QString("k/plan.bak-%1.txt").arg(g, digits, 10, QChar('0')));
  }
  // Makes room for a new generation 1 and returns whether that worked. New names are one digit
  // wide up to a MaxHist of 9 and two from 10 on, the same width being used for all of them.
  bool Shift(int maxHist) {
    Model.Settings.BakSec.MaxHist = maxHist;
    TLocalStore store(Tree.MakeDir("k"));
    return Parts(*Backup).FileOps.ShiftKeptGenerations(
        store, [](int g, int d) { return QString("plan.bak-%1.txt").arg(g, d, 10, QChar('0')); },
        maxHist < 10 ? 1 : 2, false);
  }
  // A file that cannot be opened gives an empty array, so a missing generation fails the
  // comparison with its expected content.
  QByteArray Read(int g, int digits = 1) const {
    QFile f(Gen(g, digits));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(KeptGenerations, EachMovesUpOneAndTheOnesAboveMaxHistGo) {
  for (int g : {1, 2, 4})
    Tree.WriteFile(QString("k/plan.bak-%1.txt").arg(g), QByteArray::number(g));
  Tree.WriteFile("k/plan.bak-07.txt", "7");
  // With a limit of 3, generation 2 becomes 3 and 1 becomes 2. As a rename never replaces a file,
  // the higher one has to move first. Generations 4 and 7 are above the limit and are deleted, the
  // latter although its name has two digits.
  EXPECT_TRUE(Shift(3));
  EXPECT_FALSE(QFile::exists(Gen(1, 1)));
  EXPECT_EQ(Read(2), "1");
  EXPECT_EQ(Read(3), "2");
  EXPECT_FALSE(QFile::exists(Gen(4, 1)));
  EXPECT_FALSE(QFile::exists(Gen(7, 2)));
}

TEST_F(KeptGenerations, TooOldGenerationsAreDeletedInsteadOfMoved) {
  Model.Settings.BakSec.AgeInWeeks = 2;
  // Generation 1 is new and moves to 2. Generation 2 is 21 days old against a limit of 14 and is
  // not below MinHist, so it is deleted and nothing arrives at 3.
  Model.Settings.BakSec.MinHist = 1;
  Tree.WriteFile("k/plan.bak-1.txt", "1");
  SetAge(Tree.WriteFile("k/plan.bak-2.txt", "2"), 21);
  EXPECT_TRUE(Shift(3));
  EXPECT_EQ(Read(2), "1");
  EXPECT_FALSE(QFile::exists(Gen(3, 1))) << "three weeks old: deleted, not moved";

  // Generations below MinHist move whatever their age.
  Model.Settings.BakSec.MinHist = 2;
  // Both generations are now 30 days old. Only 1 is below the MinHist of 2, so it moves to 2,
  // while the former 2 is deleted.
  SetAge(Gen(2, 1), 30);
  Tree.WriteFile("k/plan.bak-1.txt", "new 1");
  SetAge(Gen(1, 1), 30);
  EXPECT_TRUE(Shift(3));
  EXPECT_EQ(Read(2), "new 1");
  EXPECT_FALSE(QFile::exists(Gen(3, 1)));
}

TEST_F(KeptGenerations, ARaisedMaxHistFindsOneDigitNames) {
  Tree.WriteFile("k/plan.bak-4.txt", "4");
  Tree.WriteFile("k/plan.bak-1.txt", "1");
  // A limit of 12 asks for two digits. The existing one-digit names must still be found, and they
  // get the new width as they move: 4 becomes 05 and 1 becomes 02.
  EXPECT_TRUE(Shift(12));
  EXPECT_EQ(Read(5, 2), "4");
  EXPECT_EQ(Read(2, 2), "1");
}

TEST_F(KeptGenerations, ANameStillTakenIsNeverDeletedToMakeRoom) {
  Tree.WriteFile("k/plan.bak-1.txt", "1");
  Tree.WriteFile("k/plan.bak-2.txt", "2");
  // Writing a file below this path makes plan.bak-3.txt a folder, so the name that generation 2
  // needs is taken. With 2 stuck, 1 cannot move either, and the chain stays as it was.
  Tree.WriteFile("k/plan.bak-3.txt/inside", "a folder where generation 3 would go");
  EXPECT_FALSE(Shift(3)) << "generation 1 could not be freed";
  EXPECT_EQ(Read(1), "1");
  EXPECT_EQ(Read(2), "2");
  EXPECT_TRUE(Tree.Exists("k/plan.bak-3.txt/inside"));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1) << "the failed move";
}

TEST_F(RunFileOps, DeleteSourceFileMovesItToTheTrash) {
  const QString src = Tree.WriteFile("src/doc.txt", "data");
  EXPECT_TRUE(Parts(*Backup).FileOps.DeleteSourceFile(src));
  EXPECT_FALSE(QFile::exists(src));
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  // Finding the name in the trash tells a move from a plain delete, which would empty the source
  // folder just the same.
  EXPECT_TRUE(QDir(trash).entryList(QDir::Files).contains("doc.txt"));

  const QString stuck = Tree.WriteFile("src2/doc.txt", "data");
  TDeniedPath denied(Tree.Path("src2"));
  ASSERT_TRUE(denied.Ok());
  // When the file cannot be taken out of its folder, it stays where it is and the failure is
  // counted as an error.
  EXPECT_FALSE(Parts(*Backup).FileOps.DeleteSourceFile(stuck));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
  EXPECT_TRUE(QFile::exists(stuck));
}

TEST_F(RunFileOps, SimulateChangesNothing) {
  // The option has to be set before the first operation. Those that return a result then report
  // success as in a real run, while the tree stays as it is.
  Backup->SetStartOptions({.Simulate = true});
  const QString a = Tree.WriteFile("s/a", "a");
  SetAge(a, 100);
  int e = 0, w = 0, deleted = 0;
  // The delete claims success but leaves the file, so the calls after it still have the same file
  // to act on.
  EXPECT_TRUE(Parts(*Backup).FileOps.FileDelete(a));
  EXPECT_EQ(Parts(*Backup).FileOps.FileRename(a, Tree.Path("s/b"), e, w), 0);
  TLocalStore store(Tree.Path("s"));
  Parts(*Backup).FileOps.DeleteOldKeptCopies(store, QString(), "*");
  EXPECT_TRUE(Parts(*Backup).FileOps.DeleteDirTreeSimple(Tree.Path("s"), QString(), "D", true, true,
                                                         false, deleted));
  EXPECT_TRUE(Parts(*Backup).FileOps.CreateDestDir(Tree.Path("s/new"), true));
  EXPECT_TRUE(Parts(*Backup).FileOps.DeleteSourceFile(a));
  EXPECT_EQ(Tree.ReadFile("s/a"), "a");
  EXPECT_FALSE(Tree.Exists("s/b"));
  EXPECT_FALSE(Tree.Exists("s/new"));
}

// A kept version that keeps the old copy's name until the new copy replaces
// it: where the file system gives a file a second name, both names stand for
// the old copy when KeepInStore returns (a run killed before the new copy is
// in place leaves the name with the old copy); on FAT, which has no such
// names, and in a store without them, the old copy moves as before.
TEST_F(RunFileOps, AKeptVersionLeavesTheNameInPlaceWhereTheFileSystemCan) {
  // The image is 8 MiB (8 shifted left by 20 bits). Where it cannot be mounted, Ok() is false,
  // onFat stays empty and the FAT case is passed over in the loop.
  const TLoopMount fat(Tree.Path("fat.img"), Tree.Path("fat"), qint64(8) << 20, "mkfs.vfat", {});
  TRunFileOps &ops = Parts(*Backup).FileOps;
  TMemoryStore memory;
  memory.PutFile("d/a.txt", "old");
  TLocalStore disk(Tree.MakeDir("disk"));
  std::optional<TLocalStore> onFat;
  if (fat.Ok())
    onFat.emplace(Tree.Path("fat"));
  const struct {
    const char *Name;
    TDestStore *Store;
    bool Linked;
  } cases[] = {{"local disk", &disk, true},
               {"FAT", onFat ? &*onFat : nullptr, false},
               {"store without links", &memory, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Store)
      continue; // no FAT image can be mounted here
    TStoreEntry entry;
    // The memory store was given its file above. The others start without one and get it through
    // the store's own writer, so the same steps serve for disk and FAT.
    if (!c.Store->Stat("d/a.txt", entry).Ok()) {
      ASSERT_TRUE(c.Store->MakeFolder("d").Ok());
      std::unique_ptr<TStoreWriter> writer;
      ASSERT_TRUE(c.Store->OpenWrite("d/a.txt", writer).Ok());
      ASSERT_EQ(writer->Device().write("old"), 3);
      ASSERT_TRUE(writer->Commit().Ok());
    }
    TRunFileOps::TKeepRequest request;
    request.Current = "d/a.txt";
    request.Folder = "d";
    request.NameOf = [](int, int) { return QStringLiteral("d/a.bak.txt"); };
    // Starts as the opposite of the expected answer, so a KeepInStore that never sets the flag
    // fails the check.
    bool nameKept = !c.Linked;
    request.NameKept = &nameKept;
    QString kept;
    ASSERT_TRUE(ops.KeepInStore(*c.Store, request, kept));
    EXPECT_EQ(kept, "d/a.bak.txt");
    EXPECT_EQ(nameKept, c.Linked);
    // The old name must still exist exactly where links are possible. The kept name has to hold
    // the old contents in all cases.
    EXPECT_EQ(c.Store->Stat("d/a.txt", entry).Ok(), c.Linked);
    std::unique_ptr<QIODevice> reader;
    ASSERT_TRUE(c.Store->OpenRead("d/a.bak.txt", reader).Ok());
    EXPECT_EQ(reader->readAll(), "old");
  }
}

// The operations need no run: a site over a store and the run's values. They
// read Simulate as the run changes it, and a refused move of a kept version
// leaves every version where it was.
TEST(RunFileOpsAlone, KeepsVersionsInTheSiteStoreAndReadsTheRunsValues) {
  // The smallest site the operations accept: one memory store, a guard, and paths used unchanged.
  // LocalFolder returns null, so there is no local folder to work in directly and the versions are
  // kept through the store.
  class TMemorySite final : public TFileOpsSite {
  public:
    TMemoryStore Mem;
    TDeleteGuard Guarding;
    TDestStore &Store() override { return Mem; }
    QString StorePath(const QString &Path) const override { return Path; }
    TLocalStore *LocalFolder() override { return nullptr; }
    TDeleteGuard &Guard() override { return Guarding; }
    bool DeleteStoreTree(TDestStore &, const QString &, int, const QString &, bool, bool, int, int,
                         int &, int &) override {
      return false;
    }
  } site;
  TTaskSettings task;
  task.BakSec.MaxHist = 3;
  TBackupLog log;
  TRunProgress progress;
  TRunHost host;
  TRunState state; // the run's values: "Simulate backup", ...
  TRunResults results;
  // This refers to the field in state and is no copy. Changing it after ops has been built must
  // affect the next call, which the steps below rely on.
  bool &simulate = state.Simulate;
  const TRunCounters &counters = results.Counters();
  TRunFileOps ops(site, {task, log, progress, host, state, results});
  // Retries of a refused rename go on without real pauses.
  ops.RetryWait = [](int) {};

  site.Mem.PutFile("d/a.txt", "new");
  site.Mem.PutFile("d/a.1.txt", "one");
  TRunFileOps::TKeepRequest request;
  request.Current = "d/a.txt";
  request.Folder = "d";
  request.NameOf = [](int g, int) { return QStringLiteral("d/a.%1.txt").arg(g); };
  QString kept;

  simulate = true;
  EXPECT_TRUE(ops.KeepInStore(site.Mem, request, kept));
  EXPECT_EQ(site.Mem.FileData("d/a.txt"), "new") << "a simulated run moves nothing";

  simulate = false;
  // From here renames in the store are refused with an access error. Generation 1 cannot become 2,
  // so a.txt must not be moved onto its name, and both versions keep their contents.
  site.Mem.InjectFault(soRename, 1, ERROR_ACCESS_DENIED, 10);
  EXPECT_FALSE(ops.KeepInStore(site.Mem, request, kept));
  EXPECT_EQ(site.Mem.FileData("d/a.txt"), "new");
  EXPECT_EQ(site.Mem.FileData("d/a.1.txt"), "one");
  EXPECT_EQ(counters.ErrorCount, 1) << "the refused move of generation 1";

  // Zero values take the fault away. The same request now goes through: one moves from a.1.txt to
  // a.2.txt, and new moves from a.txt to a.1.txt. The old name is gone afterwards, as this store
  // has no links.
  site.Mem.InjectFault(soRename, 0, 0);
  EXPECT_TRUE(ops.KeepInStore(site.Mem, request, kept));
  EXPECT_EQ(kept, "d/a.1.txt");
  EXPECT_EQ(site.Mem.FileData("d/a.1.txt"), "new");
  EXPECT_EQ(site.Mem.FileData("d/a.2.txt"), "one");
  EXPECT_FALSE(site.Mem.Exists("d/a.txt"));
}

} // namespace
} // namespace kelbrin::test
