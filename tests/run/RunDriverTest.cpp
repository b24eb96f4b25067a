// The order of a run's steps and how each cause ends it: the exit codes of a
// whole run through DoBackupJob, the lock file, cancel requests between
// folders, keeping the machine awake.

#include "RunTestSupport.h"

#include "copyengine/FileActions.h"
#include "copyengine/WinCopyThread.h"
#include "foundation/KlUtils.h"
#include "platform/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// The task file as text (UTF-16LE with byte-order mark), changed by edit.
void EditTaskFile(const QString &path, const std::function<void(QString &)> &edit) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QByteArray bytes = file.readAll();
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                    (bytes.size() - 2) / 2);
  edit(text);
  QByteArray out = bytes.left(2);
  out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  file.resize(0);
  file.seek(0);
  file.write(out);
}

// Each exit code from a cause the run meets for real. The causes that come
// from inside a folder's walk are tested with the walk.
TEST(RunExitCodes, EachFromARealCause) {
  struct Case {
    const char *name;
    int exitCode;
    const char *logLine;                           // a line the log must hold ("%1" is the tree)
    std::function<QString(TRunFixture &)> prepare; // the task file to run
  } const cases[] = {
      {"nothing to do", 0, "  Status: OK",
       [](TRunFixture &f) {
         f.AddSource("src", {{"a.txt", "a"}}).Selected = false;
         return f.SaveTask();
       }},
      {"task file missing", 1, " - File not found: %1/none.buj",
       [](TRunFixture &f) { return f.Tree.Path("none.buj"); }},
      {"a folder is no task file", 1, "File not found",
       [](TRunFixture &f) { return f.Tree.MakeDir("folder.buj"); }},
      {"a source folder is missing", 3, "not found!",
       [](TRunFixture &f) {
         f.AddSource("gone", {{"a.txt", "a"}});
         QDir(f.Tree.Path("gone")).removeRecursively();
         return f.SaveTask();
       }},
      {"a file cannot be written", 4, "  Status: 1 error during backup",
       [](TRunFixture &f) {
         f.AddSource("src", {{"a.txt", "a"}, {"b.txt", "b"}});
         f.Model.Settings.DestMode = dsmRoot;
         f.Model.Settings.Compress = false;
         f.Tree.MakeDir("dest/src/a.txt"); // a folder where the copy must go
         return f.SaveTask();
       }},
      {"an FTP server that does not answer", 2, "  *** Connection to FTP server failed (",
       [](TRunFixture &f) {
         f.AddSource("src");
         f.Model.Settings.Medium = TDestMedium::Server;
         f.Model.Settings.FtpPar.Host = "127.0.0.1";
         f.Model.Settings.FtpPar.Port = 1; // nobody listens there
         f.Model.Settings.FtpPar.Username = "user";
         f.Model.Settings.FtpPar.Password = "secret";
         return f.SaveTask();
       }},
      {"program before fails", 4, "  ### Error executing: %1/pre.sh -> Returned errorlevel = 7",
       [](TRunFixture &f) {
         f.AddSource("src");
         f.Model.Settings.BuPreCmd = {f.WriteScript("pre.sh", "exit 7\n"), 1, epEnabled};
         return f.SaveTask();
       }},
      {"no password in an unattended run", 5,
       "  *** No encryption password: a backup that runs unattended cannot ask for it",
       [](TRunFixture &f) {
         f.AddSource("src", {{"a.txt", "a"}});
         f.Model.Settings.Encrypt = 1;
         return f.SaveTask();
       }},
      {"empty task file", 6, "  *** Invalid task configuration: %1/empty.buj",
       [](TRunFixture &f) { return f.Tree.WriteFile("empty.buj", QByteArray()); }},
      {"binary task file", 6, "  *** Invalid task configuration: %1/binary.buj",
       [](TRunFixture &f) { return f.Tree.WriteFile("binary.buj", TestData(3000, 7)); }},
      {"damaged value", 6, "  *** Invalid task configuration: %1/task.buj",
       [](TRunFixture &f) {
         f.AddSource("src");
         const QString path = f.SaveTask();
         EditTaskFile(path, [](QString &t) { t.replace("TimeMode=0", "TimeMode=99"); });
         return path;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TRunFixture f;
    const QString task = c.prepare(f);
    const TJobResult r = f.RunJob(task);
    EXPECT_EQ(r.ExitCode, c.exitCode);
    EXPECT_TRUE(r.Log.contains(QString::fromUtf8(c.logLine).replace("%1", f.Tree.Path()))) << r.Log;
    if (c.exitCode != 0 && c.exitCode != TExitCode::SourceNotFound &&
        c.exitCode != TExitCode::Errors) {
      EXPECT_EQ(r.Result, brError);
      // Nothing of a failed start reached the destination.
      EXPECT_FALSE(f.Tree.Exists("dest/src"));
    }
  }
}

// A task file backed up end to end: where the copies land by destination
// mode (a local folder keeps its whole path below "/" in modes 0 and 1), the
// statistics written once, and a second run that finds everything current.
TEST(RunDriver, BacksUpATaskFileWhereItsModeSays) {
  const struct {
    int destMode;
    const char *below; // the copy's path below the destination ("%1" the tree)
  } modes[] = {{0, "%1/x/Docs/a.txt"}, {1, "%1/x/Docs/a.txt"}, {3, "/Docs/a.txt"}};
  for (const auto &m : modes) {
    SCOPED_TRACE(m.destMode);
    TRunFixture f;
    f.AddSource("x/Docs", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    f.Model.Settings.DestMode = TDestMode(m.destMode);
    f.Model.Settings.Compress = false;
    const QString task = f.SaveTask();
    TJobResult r = f.RunJob(task);
    EXPECT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_EQ(r.Result, brOK);
    const QString copy = f.Dest() + QString::fromUtf8(m.below).replace("%1", f.Tree.Path());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << copy;
    EXPECT_EQ(file.readAll(), "alpha");
    EXPECT_TRUE(r.Log.contains("          Backup: 2 of 2 files copied"));
    TTaskModel saved;
    ASSERT_TRUE(saved.LoadTaskFile(task, true, iaQuiet));
    EXPECT_EQ(saved.Settings.BackupCount, f.Model.Settings.BackupCount + 1);

    r = f.RunJob(task);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Log.contains("          Backup: 0 of 2 files copied")) << r.Log;
  }
}

// The task's one-hour rule reaches the run: a copy an hour off its source is
// copied again where the hour counts (and where the automatic rule finds the
// same file system on both sides), and left where the task ignores it.
TEST(RunDriver, TheTasksOneHourRuleDecidesWhetherACopyAnHourOffIsCopiedAgain) {
  const struct {
    int ignoreDst;
    int copied;
  } cases[] = {{0, 1}, {1, 0}, {2, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ignoreDst);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "alpha"}});
    f.Model.Settings.DestMode = dsmRoot;
    f.Model.Settings.Compress = false;
    f.Model.Settings.DstIgnore = c.ignoreDst;
    const QString task = f.SaveTask();
    ASSERT_EQ(f.RunJob(task).ExitCode, 0);
    QFile source(f.Tree.Path("src/a.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    const QDateTime copied = QFileInfo(f.Dest() + "/src/a.txt").lastModified();
    ASSERT_TRUE(source.setFileTime(copied.addSecs(3600), QFileDevice::FileModificationTime));
    source.close();
    const TJobResult r = f.RunJob(task);
    EXPECT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_TRUE(r.Log.contains(QString("          Backup: %1 of 1 files copied").arg(c.copied)))
        << r.Log;
  }
}

// The copies run at the start's priority: a schedule's or the command
// line's, whatever the task's own (which a start by hand takes).
TEST(RunDriver, CopiesRunAtTheStartsPriority) {
  const struct { int task, start; } cases[] = {{tpNormal, tpLowest}, {tpLower, tpNormal}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "alpha"}});
    f.Model.Settings.DestMode = dsmRoot;
    f.Model.Settings.Compress = false;
    f.Model.Settings.TaskPriority = c.task;
    std::vector<TThreadPriority> used;
    const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) {
      run.SetStartOptions({.CopyPriority = c.start});
      Parts(run).Walk.SetCopyWorkerFactory([&used](const QString &source, const QString &dest,
                                                   TEncryption *enc, TCopyOptions options, int size,
                                                   TThreadPriority priority) {
        used.push_back(priority);
        return std::make_unique<TWinCopyThread>(source, dest, enc, options, size, priority);
      });
    });
    EXPECT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_EQ(f.Tree.ReadFile("dest/src/a.txt"), "alpha");
    EXPECT_EQ(used, std::vector<TThreadPriority>{TThreadPriority(c.start)});
  }
}

// The shadow copy provider of this system has none: the run says so and
// reads the live files.
TEST(RunDriver, WithoutShadowCopiesTheLiveFilesAreRead) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "alpha"}});
  f.Model.Settings.UseVss = true;
  f.Model.Settings.DestMode = dsmRoot;
  f.Model.Settings.Compress = false;
  const TJobResult r = f.Run();
  EXPECT_TRUE(r.Log.contains(
      QRegularExpression("  ### Creating a Volume Shadow Copy for drive (/.*)\\r\\n"
                         "  \\*\\*\\* Creating of Volume Shadow Copy for drive \\1 failed!")))
      << r.Log;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(f.Tree.ReadFile("dest/src/a.txt"), "alpha");
}

// "Simulate backup" goes through a whole run and changes nothing anywhere.
TEST(RunDriver, SimulatedRunChangesNothing) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "alpha"}});
  f.Tree.WriteFile("dest/old.txt", "only at the destination");
  TTaskSettings &s = f.Model.Settings;
  s.SourceDelete = true;
  s.SyncMode = syAllFiles;
  s.WriteTsFile = true;
  s.BuPreCmd = {f.WriteScript("pre.sh", "touch \"$0.ran\"\n"), 1, epEnabled};
  s.BuPostCmd = {f.WriteScript("post.sh", "touch \"$0.ran\"\n"), 0, epEnabled};
  const QString task = f.SaveTask();
  const QByteArray before = f.Tree.ReadFile("task.buj");
  const TJobResult r =
      f.RunJob(task, iaQuiet, 0, [](TBackupRun &run) { run.SetStartOptions({.Simulate = true}); });
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(f.Tree.Exists("src/a.txt"));
  EXPECT_EQ(QDir(f.Dest()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"old.txt"}));
  EXPECT_FALSE(f.Tree.Exists("pre.sh.ran"));
  EXPECT_FALSE(f.Tree.Exists("post.sh.ran"));
  EXPECT_EQ(f.Tree.ReadFile("task.buj"), before);
  // What it reports is what a backup would copy.
  EXPECT_TRUE(r.Log.contains("1 of 1 files would be copied")) << r.Log.toStdString();
}

// The walk takes the listings of the scan before the run only when nothing
// between the two may change the sources: what a program run before the
// backup writes there is backed up, new files and new folders alike.
TEST(RunDriver, FilesAProgramBeforeTheBackupWritesAreBackedUp) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
  TTaskSettings &s = f.Model.Settings;
  s.ScanDirs = true;
  s.DestMode = dsmRoot; // plain copies in dest/src
  s.TaskProtMode = 2;   // a log that needs no archive states: the scan's listings could serve
  s.Compress = s.ZipCompress = false;
  const QByteArray dump = f.Tree.Path("src/dump.sql").toUtf8();
  const QByteArray folder = f.Tree.Path("src/sub/new").toUtf8();
  s.BuPreCmd = {f.WriteScript("pre.sh", "printf dump > '" + dump + "'\nmkdir '" + folder +
                                            "'\nprintf gamma > '" + folder + "/c.txt'\n"),
                1, epEnabled};
  const TJobResult r = f.RunJob(f.SaveTask(), iaQuiet);
  EXPECT_EQ(r.ExitCode, 0) << r.Log.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("dest/src/a.txt"), "alpha") << r.Log.toStdString();
  EXPECT_EQ(f.Tree.ReadFile("dest/src/dump.sql"), "dump");
  EXPECT_EQ(f.Tree.ReadFile("dest/src/sub/b.txt"), "beta");
  EXPECT_EQ(f.Tree.ReadFile("dest/src/sub/new/c.txt"), "gamma");
}

// A program's run works on its own copy of the task: what it loads and what
// the command line changes for this run (the backup mode) never reach the
// model a window shares; the statistics it stored in the task file go there
// through StoreResults alone.
TEST(RunDriver, AJobWorksOnItsOwnCopyAndHandsBackWhatItStored) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  TTaskSettings &s = f.Model.Settings;
  s.DestMode = dsmRoot;
  s.Compress = s.ZipCompress = false;
  const QString task = f.SaveTask();
  f.Host.CommandLine.SpecMode = 1; // a full backup: the archive states are reset
  f.Host.SetExitCode(TExitCode::Ok, 0);
  TTaskModel shared = f.Model;
  shared.Settings.ResArchiv = false;
  const int count = shared.Settings.BackupCount;
  TBackupLog log;
  log.ErrorLogRetryMs = 0;
  TBackupRun run(TBackupRun::TOwnCopy{}, shared, log, f.Host);
  EXPECT_FALSE(run.StoreResults(shared)); // nothing stored yet
  run.DoBackupJob(0, iaQuiet, task);
  ASSERT_EQ(f.Host.ExitCode(), 0);
  EXPECT_EQ(f.Tree.ReadFile("dest/src/b.txt"), "beta");
  EXPECT_TRUE(Parts(run).Model.Settings.ResArchiv);
  EXPECT_EQ(Parts(run).Model.Dirs.at(0).ICount, 2);
  EXPECT_FALSE(shared.Settings.ResArchiv);
  EXPECT_EQ(shared.Dirs.at(0).ICount, 0);
  EXPECT_EQ(shared.Settings.BackupCount, count);

  ASSERT_TRUE(run.StoreResults(shared));
  EXPECT_EQ(shared.Settings.BackupCount, count + 1);
  EXPECT_EQ(shared.Settings.LastBackupTime, Parts(run).Model.Settings.LastBackupTime);
  EXPECT_EQ(shared.Dirs.at(0).ICount, 2);
  EXPECT_FALSE(shared.Settings.ResArchiv);
}

TEST(RunExitCodes, MissingDestinationMediumIsNeverCreatedOnTheRootFileSystem) {
  TRunFixture f;
  TMountRoots roots = DefaultMountRoots();
  roots.MediaBases = {f.Tree.MakeDir("media")};
  f.Tree.MakeDir("media/usb"); // the empty mount point of a stick that is not there
  TScopedMountRoots scoped(roots);
  f.AddSource("src", {{"a.txt", "a"}});
  f.Model.Settings.Destination = f.Tree.Path("media/usb/Backup");
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::DestNotFound);
  EXPECT_TRUE(r.Log.contains(QStringLiteral("  *** Directory \"%1\" not available for backup!")
                                 .arg(f.Tree.Path("media/usb/Backup"))))
      << r.Log;
  EXPECT_FALSE(f.Tree.Exists("media/usb/Backup"));
  EXPECT_TRUE(f.Syslog->Entries().value(0).Message.contains("not available for backup"));
}

TEST(RunLock, SecondRunOfTheSameTaskIsRefused) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  const QString task = f.SaveTask();
  ASSERT_TRUE(CreateLockFile(ProgramContext().SettingsFolder, task));
  TJobResult r = f.RunJob(task);
  EXPECT_EQ(r.ExitCode, TExitCode::Aborted);
  EXPECT_TRUE(r.Log.contains("  *** The backup task \"" + task + "\" is running already!"));
  EXPECT_FALSE(r.Log.contains("Status:"));
  EXPECT_FALSE(f.Tree.Exists("dest"));
  EXPECT_EQ(HeldLockFileContent(ProgramContext().SettingsFolder), task); // not the run's to remove
  RemoveLockFile();

  // Another task's lock does not stop it; its own lock is gone afterwards.
  ASSERT_TRUE(CreateLockFile(ProgramContext().SettingsFolder, f.Tree.Path("other.buj")));
  r = f.RunJob(task);
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  RemoveLockFile();
  r = f.RunJob(task);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(LockFileExists(ProgramContext().SettingsFolder));
}

TEST(RunDriver, CancelDuringTheSecondFolderLeavesTheThirdUnvisited) {
  TRunFixture f;
  f.AddSource("one");
  f.AddSource("two");
  f.AddSource("three");
  TBackupRun *running = nullptr;
  f.Host.OnProgressInfo = [&](const QString &name) {
    if (name.endsWith("two"))
      Parts(*running).Progress.Request(prCancel);
  };
  const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) { running = &run; });
  EXPECT_EQ(f.Host.ProgressNames, QStringList({f.Tree.Path("one"), f.Tree.Path("two")}));
  EXPECT_EQ(r.ExitCode, TExitCode::Aborted);
  EXPECT_EQ(r.Result, brError);
  EXPECT_TRUE(r.Log.contains("  ==> End: "));
  EXPECT_TRUE(r.Log.contains("  Status: Canceled by user - Elapsed time: "));
  // A quiet run reports the cancel to the system log instead of a box.
  ASSERT_EQ(f.Syslog->Entries().size(), 1);
  EXPECT_EQ(f.Syslog->Entries()[0].Message,
            "Event 0xC0000011 (error, category 1): Canceled by user");
}

// While a file is copied, the window says what happens to it: the folder's
// "is being scanned:" ends when its first file shows, also for the copies
// that ran ahead of the walk (they report nothing themselves).
TEST(RunDriver, AFileShownWhileCopiedSaysWhatHappensToIt) {
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    f.Model.Settings.Compress = compress;
    TBackupRun *running = nullptr;
    std::vector<TProgressState> shown;
    f.Host.OnProgressInfo = [&](const QString &) {
      shown.push_back(Parts(*running).Progress.Snapshot());
    };
    const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) { running = &run; });
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
    int files = 0;
    for (const TProgressState &s : shown) {
      if (s.SourceType != ssFile)
        continue;
      ++files;
      EXPECT_EQ(s.ActionHint, QString()) << s.Prompt.toStdString();
      EXPECT_EQ(s.Action, compress ? acCompress : acCopy) << s.Prompt.toStdString();
    }
    EXPECT_GT(files, 0);
  }
}

TEST(RunDriver, KeepsTheMachineAwakeWhileItWorks) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  f.Model.Settings.DisplayOff = true;
  f.Run();
  ASSERT_GE(f.Host.KeepAwakeCalls.size(), 2u);
  EXPECT_EQ(f.Host.KeepAwakeCalls.front(), std::make_pair(true, false));
  EXPECT_EQ(f.Host.KeepAwakeCalls.back(), std::make_pair(false, false));
  // Also a run that ends at once lets the machine sleep again.
  f.Host.KeepAwakeCalls.clear();
  f.RunJob(f.Tree.WriteFile("empty.buj", QByteArray()));
  EXPECT_EQ(f.Host.KeepAwakeCalls.back(), std::make_pair(false, false));
}

} // namespace
} // namespace kelbrin::test
