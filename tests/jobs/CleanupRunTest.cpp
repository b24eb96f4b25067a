// Clean-up runs on real folders: by age and date, by free space, kept
// security copies, synchronisation (never with a missing source), empty
// folders, root folders with planted links, the Trash, a cancel, and the
// FTP form against the loopback server.

#include "jobs/CleanupRun.h"
#include "DeepChain.h"
#include "EndBoxRecorder.h"
#include "LoopbackFtp.h"
#include "common/FolderSwap.h"
#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/KlDestinations.h"
#include "foundation/ProcessInteraction.h"
#include "platform/FileMeta.h"
#include "platform/Trash.h"
#include "task/KlFileList.h"
#include "task/TaskTypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

const QDate Today(2024, 2, 29);

void SetDay(const QString &path, const QDate &day) {
  const TUnixTime t{QDateTime(day, QTime(12, 0)).toSecsSinceEpoch(), 0};
  (void)SetPathTimes(path, nullptr, &t, false);
}

class CleanupRun : public ::testing::Test {
protected:
  void SetUp() override { FBackup = FTree.MakeDir("backup"); }

  QString File(const QString &rel, const QDate &day, const QByteArray &data = "data") {
    const QString p =
        FTree.WriteFile(QDir(FTree.Path()).relativeFilePath(FBackup + "/" + rel), data);
    SetDay(p, day);
    return p;
  }

  TCleanupJob Job() const {
    TCleanupJob job = NewCleanupJob();
    job.Directory = FBackup;
    job.AgeMode = caAll;
    job.LogMode = 3;
    return job;
  }

  // The job on the loopback server at Port, whose root is the backup folder.
  TCleanupJob ServerJob(int Port) const {
    TCleanupJob job = Job();
    job.Directory.clear();
    job.Medium = TDestMedium::Server;
    UseLoopbackServer(job.Ftp, Port);
    return job;
  }

  TExitCode Run(const TCleanupJob &job, const std::function<void(TCleanupRun &)> &prepare = {}) {
    FRun = std::make_unique<TCleanupRun>(job, FTree.Path("job.cuj"));
    FRun->SetAsker(Interaction());
    FRun->SetToday(Today);
    if (prepare)
      prepare(*FRun);
    return FRun->Execute();
  }

  QString Log() const { return FRun->LogLines().join("\n"); }

  // Files left below the backup folder, sorted.
  QStringList Left() const {
    QStringList out;
    QDirIterator it(FBackup, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
      out.append(QDir(FBackup).relativeFilePath(it.next()));
    out.sort();
    return out;
  }

  TTempTree FTree;
  QString FBackup;
  std::unique_ptr<TCleanupRun> FRun;
};

} // namespace

TEST_F(CleanupRun, AgeAndDateModesDeleteExactlyTheOlderFiles) {
  struct TCase {
    int mode, count;
    QDate date;
    QStringList left;
  } cases[] = {{caDays, 10, {}, {"d/new.txt", "mid.txt"}},
               {caWeeks, 1, {}, {"d/new.txt"}},
               {caMonths, 1, {}, {"d/new.txt", "mid.txt"}},
               {caYears, 2, {}, {"d/new.txt", "mid.txt"}},
               {caYears, 1, {}, {"d/new.txt", "mid.txt"}},
               {caBefore, 1, {2024, 2, 20}, {"d/new.txt", "mid.txt"}},
               {caSince, 1, {2024, 2, 20}, {"old.txt"}},
               {caAll, 1, {}, {}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(QString("mode %1 count %2").arg(c.mode).arg(c.count).toStdString());
    QDir(FBackup).removeRecursively();
    File("old.txt", {2022, 2, 27});
    File("mid.txt", {2024, 2, 20});
    File("d/new.txt", {2024, 2, 28});
    TCleanupJob job = Job();
    job.AgeMode = c.mode;
    job.TimeCount = c.count;
    job.Date = c.date;
    job.RetainEmptyRoot = true;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(Left(), c.left) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Files, 3 - int(c.left.size()));
  }
  // 29 Feb 2024 minus 2 years is 28 Feb 2022: a file of 27 Feb 2022 is older.
  EXPECT_TRUE(QDir(FBackup).exists()) << "the retained root stays";
}

TEST_F(CleanupRun, FreeSpaceStopsAsSoonAsTheGoalIsMet) {
  File("a-oldest.bin", {2020, 1, 1}, QByteArray(1000, 'a'));
  File("b.bin", {2021, 1, 1}, QByteArray(1000, 'b'));
  File("c.bin", {2022, 1, 1}, QByteArray(1000, 'c'));
  File("d-newest.bin", {2023, 1, 1}, QByteArray(1000, 'd'));
  // The volume reports what the deletions free, and a bonus after the
  // first one (another program freed space meanwhile).
  qint64 extra = 0;
  auto probe = [&]() {
    qint64 used = 0;
    for (const QString &f : QDir(FBackup).entryList(QDir::Files))
      used += QFileInfo(FBackup + "/" + f).size();
    return 100000 - used + extra;
  };
  TCleanupJob job = Job();
  job.FreeSpace = true;
  job.SpaceSize = 1500;
  job.RetainEmptyRoot = true;
  EXPECT_EQ(Run(job, [&](TCleanupRun &r) { r.FreeSpaceProbe = probe; }), TExitCode::Ok)
      << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"c.bin", "d-newest.bin"}));

  extra = 0;
  File("a-oldest.bin", {2020, 1, 1}, QByteArray(1000, 'a'));
  File("b.bin", {2021, 1, 1}, QByteArray(1000, 'b'));
  EXPECT_EQ(Run(job,
                [&](TCleanupRun &r) {
                  r.FreeSpaceProbe = probe;
                  r.OnDelete = [&](const TCleanupItem &) { extra = 600; };
                }),
            TExitCode::Ok);
  EXPECT_EQ(FRun->Counts().Files, 1) << "measured free space met the goal after one file";

  job.SpaceSize = 0;
  EXPECT_EQ(Run(job), TExitCode::Ok);
  EXPECT_EQ(FRun->Counts().Files, 0) << "a size of 0 deletes nothing";
  job.SpaceSize = -1;
  EXPECT_EQ(Run(job), TExitCode::InvalidTask);
}

TEST_F(CleanupRun, FreeSpaceOnASmallTmpfs) {
  const QString disk = FTree.MakeDir("disk");
  TSmallTmpfs mount(disk, "256k");
  KELBRIN_REQUIRE_MOUNT(mount);
  FBackup = disk;
  for (int i = 0; i < 6; ++i)
    File(QString("f%1.bin").arg(i), QDate(2020, 1, 1 + i), QByteArray(32768, char('a' + i)));
  TCleanupJob job = Job();
  job.Directory = disk;
  job.FreeSpace = true;
  job.SpaceSize = 65536;
  job.RetainEmptyRoot = true;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"f2.bin", "f3.bin", "f4.bin", "f5.bin"}));
}

TEST_F(CleanupRun, KeptSecurityCopiesAreProtectedOrSelectedByTheirDates) {
  File("a.txt", {2020, 1, 1});
  File("a.txt.2020-01-01", {2020, 1, 1});
  File("a.txt.2024-02-20", {2024, 2, 20});
  File("Kept-2019-05-05/b.txt", {2019, 5, 5});
  File("Kept-2024-02-01/c.txt", {2024, 2, 1});
  TCleanupJob job = Job();
  job.BakSec.Selection = {ssFiles, ssDirs};
  job.BakSec.FileSuffix = "%bdate%";
  job.BakSec.DirPrefix = "Kept-";
  job.RetainEmptyRoot = true;
  // Files mode: kept copies (by suffix or folder) are never touched.
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"Kept-2019-05-05/b.txt", "Kept-2024-02-01/c.txt",
                                 "a.txt.2020-01-01", "a.txt.2024-02-20"}));
  // Security-copy mode, older than 6 months: only the old dated ones.
  job.Subject = csSecurityCopies;
  job.SecOptionOn = true;
  job.SecUnit = scMonths;
  job.SecCount = 6;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"Kept-2024-02-01/c.txt", "a.txt.2024-02-20"}));
}

TEST_F(CleanupRun, SynchronisationNeverDeletesWithoutItsSource) {
  File("keep.txt", {2020, 1, 1});
  File("gone.txt", {2020, 1, 1});
  File("sub/gone2.txt", {2020, 1, 1});
  const QString source = FTree.MakeDir("source");
  FTree.WriteFile("source/keep.txt", "x");
  TCleanupJob job = Job();
  job.Sync = cySyncFolder;
  job.RetainEmptyRoot = true;
  for (const QString &missing : {FTree.Path("nosource"), FTree.MakeDir("emptysource"), QString()}) {
    SCOPED_TRACE(missing.toStdString());
    job.SyncDir = missing;
    EXPECT_EQ(Run(job), TExitCode::SourceNotFound) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Files, 0);
    EXPECT_EQ(Left().size(), 3);
  }
  job.SyncDir = source;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"keep.txt"}));
  EXPECT_FALSE(QDir(FBackup + "/sub").exists()) << "emptied folders are removed";
}

// "With source directory" on a backup as the wizard lays it out for separate
// files (the recommended layout and the full original structure), and on one
// with a drive folder at its top: what is gone at the source goes, the
// backup's own files at its top stay, and a source that is gone (a disk not
// plugged in) deletes nothing.
TEST_F(CleanupRun, SynchronisationWithTheSourcesTheBackupNames) {
  const QString source = FTree.MakeDir("home/docs");
  FTree.WriteFile("home/docs/keep.txt", "x");
  FTree.WriteFile("home/docs/sub/keep2.txt", "x");
  const struct {
    const char *Name;
    QString Copy; // where the backup keeps the source
  } layouts[] = {
      {"recommended", GetDestDirOfSource(dsmDrives, "Drv?", FBackup, source)},
      {"full original structure", GetDestDirOfSource(dsmOrigin, "Drv?", FBackup, source)},
      {"drive folder", FBackup + "/DrvA" + source},
  };
  TCleanupJob job = Job();
  job.Sync = cySyncOrigin;
  job.RetainEmptyRoot = true;
  for (const auto &layout : layouts) {
    SCOPED_TRACE(layout.Name);
    ASSERT_TRUE(QDir(FBackup).removeRecursively());
    const QString rel = QDir(FBackup).relativeFilePath(layout.Copy);
    File("$TimeStamp.klu", {2020, 1, 1});
    for (const char *name : {"/keep.txt", "/gone.txt", "/sub/keep2.txt", "/sub/gone2.txt"})
      File(rel + name, {2020, 1, 1});
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(Left(), QStringList({"$TimeStamp.klu", rel + "/keep.txt", rel + "/sub/keep2.txt"}));
    File(rel + "/gone.txt", {2020, 1, 1});
    ASSERT_TRUE(QDir().rename(source, FTree.Path("home/unplugged")));
    EXPECT_EQ(Run(job), TExitCode::SourceNotFound) << Log().toStdString();
    EXPECT_TRUE(Log().contains("nothing is deleted")) << Log().toStdString();
    EXPECT_EQ(Left().size(), 4);
    ASSERT_TRUE(QDir().rename(FTree.Path("home/unplugged"), source));
  }
}

// Empty folders of a tree deeper than any path reaches go from the deepest
// up, each after what lies below it, in constant stack: a folder that still
// holds a file keeps every folder above it, one beside it that emptied goes.
TEST_F(CleanupRun, EmptyFoldersOfADeepTreeGoFromTheBottomUp) {
  constexpr int Levels = 250;
  const QByteArray level = "a-rather-long-level"; // about 5,000 characters deep
  const auto removed = qScopeGuard([this] { RemoveDeep(FBackup + "/a"); });
  FTree.MakeDir("backup/a");
  ASSERT_TRUE(WriteDeep(FBackup + "/a", level, Levels, "old.txt", "old", 1577836800));
  ASSERT_TRUE(WriteDeep(FBackup + "/a", level, 60, "kept.txt", "kept"));
  {
    const TFileHandle at = OpenDeep(FBackup + "/a", level, 60);
    ASSERT_EQ(::mkdirat(at.Get(), "empty-beside", 0755), 0);
  }
  FTree.MakeDir("backup/b/c");
  TCleanupJob job = Job();
  job.AgeMode = caYears;
  job.TimeCount = 1;
  job.Filter = "old.txt";
  job.FilterMode = fmInclude;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().left(3000).toStdString();
  EXPECT_EQ(FRun->Counts().Files, 1);
  EXPECT_EQ(FRun->Counts().EmptyFolders, Levels - 60 + 1 + 2);
  EXPECT_EQ(ReadDeep(FBackup + "/a", level, 60, "kept.txt"), "kept");
  EXPECT_FALSE(OpenDeep(FBackup + "/a", level, 61).IsValid());
  EXPECT_NE(::faccessat(OpenDeep(FBackup + "/a", level, 60).Get(), "empty-beside", F_OK, 0), 0);
  EXPECT_FALSE(QFileInfo::exists(FBackup + "/b"));
  EXPECT_TRUE(QFileInfo::exists(FBackup));
}

TEST_F(CleanupRun, EmptyFoldersRootFoldersAndLinksNeverFollowed) {
  const QString outside = FTree.MakeDir("outside");
  FTree.WriteFile("outside/precious.txt", "keep");
  File("r1/x.txt", {2020, 1, 1});
  File("r1/deep/y.txt", {2020, 1, 1});
  ASSERT_EQ(symlink(outside.toUtf8().constData(), (FBackup + "/r1/link").toUtf8().constData()), 0);
  File("r2/z.txt", {2024, 2, 28});
  SetDay(FBackup + "/r1", {2020, 1, 1});
  SetDay(FBackup + "/r2", {2024, 2, 28});
  TCleanupJob job = Job();
  job.Subject = csRootDirs;
  job.AgeMode = caYears;
  job.TimeCount = 1;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(FBackup + "/r1"));
  EXPECT_TRUE(QFileInfo::exists(FBackup + "/r2/z.txt"));
  EXPECT_EQ(FTree.ReadFile("outside/precious.txt"), "keep");
  EXPECT_EQ(FRun->Counts().Folders, 1);
  EXPECT_GE(FRun->Counts().Files, 2);

  // Files mode: an emptied folder goes unless retained; a link to a folder
  // is never entered.
  File("e/only.txt", {2020, 1, 1});
  ASSERT_EQ(symlink(outside.toUtf8().constData(), (FBackup + "/ln").toUtf8().constData()), 0);
  job = Job();
  job.AgeMode = caYears;
  job.TimeCount = 1;
  job.RetainEmptyDirs = true;
  EXPECT_EQ(Run(job), TExitCode::Ok);
  EXPECT_TRUE(QDir(FBackup + "/e").exists());
  job.RetainEmptyDirs = false;
  job.RetainEmptyRoot = true;
  File("e/only.txt", {2020, 1, 1});
  EXPECT_EQ(Run(job), TExitCode::Ok);
  EXPECT_FALSE(QDir(FBackup + "/e").exists());
  EXPECT_EQ(FTree.ReadFile("outside/precious.txt"), "keep");
  // The folder the clean-up was asked to clean stays when it empties, with
  // the defaults too.
  ASSERT_TRUE(QFile::remove(FBackup + "/ln"));
  File("last/one.txt", {2020, 1, 1});
  job = Job();
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_TRUE(Left().isEmpty());
  EXPECT_TRUE(QDir(FBackup).exists());
  EXPECT_TRUE(QDir(FBackup).isEmpty());
}

// Root folders are chosen by their names without extension, as names (no
// implied ".*" as for file names): an inclusion takes what it names, an
// exclusion keeps every folder it names by either form, a filter that cannot
// be used takes none; the confirmation lists exactly what goes; the same on a
// server.
TEST_F(CleanupRun, RootFolderFiltersJudgeTheNameWithoutItsExtension) {
  struct TConfirm : THeadlessInteraction {
    bool CanAsk() const override { return true; }
    bool ConfirmFiles(const TConfirmFilesRequest &, TFileTransferList &list) override {
      Names.clear();
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetFileType(i) == ftDir)
          Names << list.GetFileTransferInfo(i).FSource.mid(1);
      Names.sort();
      return false;
    }
    QStringList Names;
  };
  const QStringList folders{"keep1", "old1", "old1.2024", "x.keep"};
  const struct {
    const char *Name;
    TFilterMode Mode;
    bool Regular;
    const char *Filter;
    QStringList Gone;
  } cases[] = {
      {"inclusion", fmInclude, false, "old*", {"old1", "old1.2024"}},
      {"exclusion", fmExclude, false, "keep*", {"old1", "old1.2024", "x.keep"}},
      {"exclusion by the whole name", fmExclude, false, "*.keep", {"keep1", "old1", "old1.2024"}},
      {"expression", fmInclude, true, "^old[0-9]$", {"old1", "old1.2024"}},
      {"an expression that cannot be used", fmExclude, true, "(", {}},
  };
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  for (const bool onServer : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(onServer ? "server, " : "local, ") + c.Name);
      ASSERT_TRUE(QDir(FBackup).removeRecursively() && QDir().mkpath(FBackup));
      for (const QString &f : folders)
        File(f + "/a.txt", {2020, 1, 1});
      TCleanupJob job = onServer ? ServerJob(server.Port()) : Job();
      job.Subject = csRootDirs;
      job.FilterMode = c.Mode;
      job.FilterRegular = c.Regular;
      job.Filter = c.Filter;
      TConfirm confirm;
      (void)Run(job, [&](TCleanupRun &run) {
        run.SetAsker(confirm);
        run.SetInteraction(iaPrompt);
      });
      EXPECT_EQ(confirm.Names, c.Gone) << Log().toStdString();
      EXPECT_EQ(Run(job), c.Gone.isEmpty() ? TExitCode::Errors : TExitCode::Ok)
          << Log().toStdString();
      QStringList left = QDir(FBackup).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
      for (const QString &f : folders)
        EXPECT_EQ(left.contains(f), !c.Gone.contains(f)) << f.toStdString();
    }
  }
}

TEST_F(CleanupRun, TheEndBoxCountsWhatWasDeleted) {
  struct TCase {
    TCleanupSubject subject;
    QString line;
  } cases[] = {{csFiles, "2 files deleted"}, {csRootDirs, "1 directory deleted (2 files deleted)"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    File("r/a.txt", {2020, 1, 1});
    File("r/b.txt", {2020, 1, 1});
    TCleanupJob job = Job();
    job.Subject = c.subject;
    job.RetainEmptyRoot = true;
    TEndBoxRecorder view;
    Run(job, [&](TCleanupRun &run) {
      run.SetInteraction(iaPrompt);
      run.SetProgress(&view.Progress);
      run.OnConfirm = [](std::vector<TCleanupItem> &) { return true; };
    });
    ASSERT_EQ(view.Shown.size(), 1u) << Log().toStdString();
    EXPECT_EQ(view.Shown[0].Hint, "Clean-up completed");
    EXPECT_EQ(view.Shown[0].Kind, psOK);
    EXPECT_EQ(view.Shown[0].Status1, c.line);
    EXPECT_TRUE(Left().isEmpty());
  }
}

// A run that offers the actions after it shows them with the preselected
// one, and hands back what the user chose; one that does not offer them
// has nothing to hand back.
TEST_F(CleanupRun, TheActionChosenAfterTheRunComesBack) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    File("s/a.txt", {2020, 1, 1});
    TEndBoxRecorder view;
    view.Answer = 11; // standby
    bool actionShown = false;
    int preselected = -1;
    Run(Job(), [&](TCleanupRun &run) {
      run.SetInteraction(iaPrompt);
      run.SetProgress(&view.Progress);
      run.OnConfirm = [](std::vector<TCleanupItem> &) { return true; };
      run.OnDelete = [&](const TCleanupItem &) {
        const TProgressStart start = view.Progress.Snapshot().Start;
        actionShown = start.Options.Contains(poAction);
        preselected = start.PreselectedAction;
      };
      if (offered)
        run.OfferEndAction(3);
    });
    ASSERT_EQ(view.Shown.size(), 1u);
    EXPECT_EQ(actionShown, offered);
    EXPECT_EQ(FRun->EndResult(), offered ? brStandby : brOK);
    if (offered) {
      EXPECT_EQ(preselected, 3);
    }
  }
}

// "Log" in the end box shows the run's log, or says that the run kept none.
TEST_F(CleanupRun, LogInTheEndBoxShowsTheLogOfTheRun) {
  for (const int logMode : {3, 0}) {
    SCOPED_TRACE(logMode);
    File("l/a.txt", {2020, 1, 1});
    TCleanupJob job = Job();
    job.LogMode = logMode;
    TEndBoxRecorder view;
    view.Answer = 1 | 0x100;
    Run(job, [&](TCleanupRun &run) {
      run.SetInteraction(iaPrompt);
      run.SetProgress(&view.Progress);
      run.OnConfirm = [](std::vector<TCleanupItem> &) { return true; };
    });
    ASSERT_EQ(view.Shown.size(), 1u);
    EXPECT_EQ(FRun->EndResult(), brOK);
    if (logMode != 0) {
      EXPECT_EQ(view.ShownFiles(), QStringList{FRun->LogFile()});
      EXPECT_TRUE(view.ShownTexts().value(0).contains("1 file deleted"))
          << "the log is complete when it is shown";
    } else {
      EXPECT_TRUE(view.ShownFiles().isEmpty());
      EXPECT_TRUE(view.Messages().join("\n").contains("No log available!"));
    }
  }
}

TEST_F(CleanupRun, TrashCancelAndMissingFolders) {
  const QString data = FTree.MakeDir("xdg-data");
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.toUtf8());
  File("t/a.txt", {2020, 1, 1}, "to the trash");
  TCleanupJob job = Job();
  job.UseRecycler = true;
  job.RetainEmptyRoot = true;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  qputenv("XDG_DATA_HOME", saved);
  EXPECT_TRUE(Left().isEmpty());
  EXPECT_EQ(FTree.ReadFile("xdg-data/Trash/files/a.txt"), "to the trash");

  // A cancel after the first file: exit 5, no empty folder removed.
  File("c/1.txt", {2020, 1, 1});
  File("c/2.txt", {2020, 1, 1});
  File("e/3.txt", {2020, 1, 1});
  job.UseRecycler = false;
  EXPECT_EQ(Run(job,
                [](TCleanupRun &r) {
                  r.OnDelete = [&r](const TCleanupItem &) {
                    static int n = 0;
                    if (++n == 2)
                      r.Cancel();
                  };
                }),
            TExitCode::Aborted);
  EXPECT_EQ(FRun->Counts().Files, 1);
  EXPECT_EQ(FRun->Counts().EmptyFolders, 0);

  job.Directory.clear();
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound)
      << "an empty folder is an error, never the last folder";
  job.Directory = FTree.Path("nothere");
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
  EXPECT_EQ(RunCleanupJobFile(FTree.Path("none.cuj"), iaQuiet, Interaction()), 1);
}

TEST_F(CleanupRun, FoldersTheGuardRefusesAreNeverCleaned) {
  const TPrivateHome user;
  ASSERT_TRUE(QFile::link(user.Path(), FTree.Path("to-home")));
  File("src/a.txt", {2020, 1, 1});
  const struct {
    const char *Name;
    QString Folder;
    int Sync;
    QString SyncDir;
    TExitCode Exit;
    const char *Why;
  } cases[] = {
      {"home", user.Path(), cySyncOff, {}, TExitCode::InvalidTask, "is the root, the home"},
      {"home with a dot", user.Path() + "/.", cySyncOff, {}, TExitCode::InvalidTask, "the home"},
      {"home through a link",
       FTree.Path("to-home/"),
       cySyncOff,
       {},
       TExitCode::InvalidTask,
       "the home"},
      {"the settings folder",
       user.Path(".config/KelBackup6"),
       cySyncOff,
       {},
       TExitCode::InvalidTask,
       "the home folder, the settings folder"},
      {"above it",
       user.Path(".config/KelBackup6/.."),
       cySyncOff,
       {},
       TExitCode::InvalidTask,
       "the home folder, the settings folder"},
      {"a relative folder", "backup", cySyncOff, {}, TExitCode::InvalidTask, "is not a full path"},
      {"a relative sync folder", FBackup, cySyncFolder, "src", TExitCode::InvalidTask,
       "is not a full path"},
      {"holding its sync folder", FBackup, cySyncFolder, FBackup + "/src", TExitCode::InvalidTask,
       "holds the folder"},
      {"inside its sync folder", FBackup + "/src", cySyncFolder, FBackup, TExitCode::InvalidTask,
       "lies inside the folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TCleanupJob job = Job();
    job.Directory = c.Folder;
    job.Sync = c.Sync;
    job.SyncDir = c.SyncDir;
    EXPECT_EQ(Run(job), c.Exit) << Log().toStdString();
    EXPECT_TRUE(Log().contains(c.Why)) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Files, 0);
    EXPECT_TRUE(user.Intact());
    EXPECT_EQ(Left(), QStringList{"src/a.txt"});
  }
}

TEST_F(CleanupRun, AFolderSwappedForALinkNeverSendsAnotherFileToTheTrash) {
  const TEnvGuard data("XDG_DATA_HOME", QFile::encodeName(FTree.MakeDir("xdg-data")));
  File("sub/old.txt", {2020, 1, 1}, "from the backup");
  FTree.WriteFile("outside/sub/old.txt", "someone else's");
  TCleanupJob job = Job();
  job.UseRecycler = true;
  job.RetainEmptyDirs = true;
  // Swapped before the move (the folder cannot be entered as a link), and
  // while the move is under way (the folder opened is the one that moves).
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during);
    const auto swap = [&] {
      ASSERT_TRUE(QDir().rename(FBackup + "/sub", FBackup + "/sub.moved"));
      ASSERT_TRUE(QFile::link(FTree.Path("outside/sub"), FBackup + "/sub"));
    };
    const TExitCode code = Run(job, [&](TCleanupRun &r) {
      if (during)
        TrashMoveHook = swap;
      else
        r.OnDelete = [&](const TCleanupItem &) { swap(); };
    });
    TrashMoveHook = nullptr;
    EXPECT_EQ(FTree.ReadFile("outside/sub/old.txt"), "someone else's");
    EXPECT_FALSE(FTree.Exists("xdg-data/Trash/files/old.2.txt"));
    if (during) {
      EXPECT_EQ(code, TExitCode::Ok) << Log().toStdString();
      EXPECT_EQ(FTree.ReadFile("xdg-data/Trash/files/old.txt"), "from the backup");
      EXPECT_TRUE(FTree.ReadFile("xdg-data/Trash/info/old.txt.trashinfo")
                      .contains("Path=" + QFile::encodeName(FBackup + "/sub/old.txt")));
    } else {
      EXPECT_EQ(code, TExitCode::Errors) << Log().toStdString();
      EXPECT_EQ(FTree.ReadFile("backup/sub.moved/old.txt"), "from the backup");
      EXPECT_FALSE(FTree.Exists("xdg-data/Trash/files"));
    }
    // Back as it was for the next round.
    ASSERT_TRUE(QFile::remove(FBackup + "/sub"));
    ASSERT_TRUE(QDir().rename(FBackup + "/sub.moved", FBackup + "/sub"));
    if (during)
      File("sub/old.txt", {2020, 1, 1}, "from the backup");
  }
}

// The cleaned folder, or the Trash, swapped for a link to a victim's folder
// between the guard's check and the deletion: the clean-up works in the
// folders it opened and judged, and the victim's files stay.
TEST_F(CleanupRun, AFolderSwappedAfterItsCheckIsNeverActedThrough) {
  const struct {
    const char *Name;
    bool Trash;
    bool SwapTrash; // else the cleaned folder
  } cases[] = {
      {"deleted", false, false},
      {"to the Trash", true, false},
      {"the Trash swapped during the move", true, true},
  };
  int round = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString n = QString::number(++round);
    const QString data = FTree.MakeDir("xdg-data" + n);
    const TEnvGuard dataHome("XDG_DATA_HOME", QFile::encodeName(data));
    FBackup = FTree.MakeDir("shared" + n + "/backup");
    File("old.txt", {2020, 1, 1}, "from the backup");
    const QString victim = FTree.MakeDir("victim" + n);
    FTree.WriteFile("victim" + n + "/old.txt", "the victim's");
    FTree.MakeDir("victim" + n + "/files");
    FTree.MakeDir("victim" + n + "/info");
    FTree.MakeDir("xdg-data" + n + "/Trash/files");
    FTree.MakeDir("xdg-data" + n + "/Trash/info");
    TCleanupJob job = Job();
    job.UseRecycler = c.Trash;
    job.RetainEmptyRoot = true;
    const QString swapped = c.SwapTrash ? data + "/Trash" : FBackup;
    TFolderSwap swap(swapped, victim, [&](const TGuardVerdict &) { return !c.SwapTrash; });
    ASSERT_TRUE(swap.Ready());
    if (c.SwapTrash)
      TrashMoveHook = [&] { swap.Now(); };
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    TrashMoveHook = nullptr;
    EXPECT_TRUE(swap.Swapped());
    EXPECT_EQ(FTree.ReadFile("victim" + n + "/old.txt"), "the victim's");
    EXPECT_TRUE(QDir(victim + "/files").isEmpty());
    const QString judged = swapped + ".lnk";
    EXPECT_FALSE(QFile::exists((c.SwapTrash ? FBackup : judged) + "/old.txt"));
    if (c.Trash) {
      EXPECT_EQ(FTree.ReadFile(QDir(FTree.Path())
                                   .relativeFilePath((c.SwapTrash ? judged : data + "/Trash") +
                                                     "/files/old.txt")),
                "from the backup");
    }
  }
}

TEST_F(CleanupRun, FtpCleanupOverTheLoopbackServer) {
  File("old.txt", {2020, 1, 1});
  File("old.txt.2020-01-01", {2020, 1, 1});
  File("sub/old2.txt", {2020, 1, 1});
  File("new.txt", {2024, 2, 28});
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  TCleanupJob job = ServerJob(server.Port());
  job.AgeMode = caYears;
  job.TimeCount = 1;
  job.BakSec.Selection = {ssFiles};
  job.BakSec.FileSuffix = "%bdate%";
  job.Ftp.SecureMode = 1; // asked for, which the loopback server cannot give
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(Left(), QStringList({"new.txt", "old.txt.2020-01-01"}))
      << "kept copies are protected on servers too";
  EXPECT_FALSE(QDir(FBackup + "/sub").exists());
  EXPECT_TRUE(Log().contains(
      "Requested secure connection is not available on connection with \"127.0.0.1\"!"))
      << Log().toStdString();
  job.Ftp.Port = 1;
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);

  // A local folder has no connection to tell of, whatever server settings
  // the job file still holds.
  TCleanupJob local = Job();
  local.Ftp.SecureMode = 1;
  local.Ftp.Host = "127.0.0.1";
  EXPECT_EQ(Run(local), TExitCode::Ok) << Log().toStdString();
  EXPECT_FALSE(Log().contains("secure connection")) << Log().toStdString();
}

// What a clean-up makes of the files it finds follows from where they lie:
// a local folder's packed copies are judged by the name their header stores,
// a free-space goal is aimed at, a top of folders only is a backup by full
// paths, and its files can be looked at from the confirmation; a server's
// copies are judged by their own names, and it has none of the rest.
TEST_F(CleanupRun, WhatTheCleanupJudgesByFollowsFromWhereTheBackupLies) {
  // An empty gzip member whose header stores the name "other.dat".
  QByteArray gz = QByteArray::fromHex("1f8b0808000000000003") + "other.dat" + '\0';
  gz += QByteArray::fromHex("03000000000000000000");
  struct TConfirm : THeadlessInteraction {
    bool CanAsk() const override { return true; }
    bool ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list) override {
      Context = request.Context;
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetFileType(i) == ftFile)
          Sources << list.GetFileTransferInfo(i).FSource;
      return false;
    }
    int Context = -1;
    QStringList Sources;
  };
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  for (const bool onServer : {false, true}) {
    SCOPED_TRACE(onServer ? "server" : "local folder");
    TCleanupJob base = onServer ? ServerJob(server.Port()) : Job();
    base.RetainEmptyRoot = true;
    base.RetainEmptyDirs = true;

    ASSERT_TRUE(QDir(FBackup).removeRecursively() && QDir().mkpath(FBackup));
    File("gone-source/u/plain.txt", {2020, 1, 1});
    File("gone-source/u/packed.txt.gz", {2020, 1, 1}, gz);
    TCleanupJob job = base;
    job.UnpackNames = true;
    job.FilterMode = fmInclude;
    job.Filter = "*.txt";
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(Left(), onServer ? QStringList() : QStringList{"gone-source/u/packed.txt.gz"})
        << Log().toStdString();
    QFile::remove(FBackup + "/gone-source/u/packed.txt.gz");

    // A goal that cannot be met locally is an invalid task; a server's
    // clean-up goes by its other rules.
    File("gone-source/u/plain.txt", {2020, 1, 1});
    job = base;
    job.FreeSpace = true;
    job.SpaceSize = -1;
    EXPECT_EQ(Run(job), onServer ? TExitCode::Ok : TExitCode::InvalidTask) << Log().toStdString();
    EXPECT_EQ(Left().contains("gone-source/u/plain.txt"), !onServer);

    // With the sources: the folder at the top stands for the same path
    // below "/" only locally (a source that is missing, so that nothing is
    // deleted either way).
    File("gone-source/u/plain.txt", {2020, 1, 1});
    job = base;
    job.Sync = cySyncOrigin;
    EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
    EXPECT_TRUE(Log().contains(onServer ? "No info found for synchronizing with origin!"
                                        : "\"/gone-source/u\" is missing"))
        << Log().toStdString();
    EXPECT_TRUE(Left().contains("gone-source/u/plain.txt"));

    TConfirm confirm;
    EXPECT_EQ(Run(base,
                  [&](TCleanupRun &run) {
                    run.SetAsker(confirm);
                    run.SetInteraction(iaPrompt);
                  }),
              TExitCode::Aborted)
        << Log().toStdString();
    EXPECT_EQ(confirm.Context, onServer ? cmNone : cmView);
    EXPECT_EQ(confirm.Sources, QStringList{onServer ? QString("gone-source/u/plain.txt")
                                                    : FBackup + "/gone-source/u/plain.txt"});
    EXPECT_TRUE(Left().contains("gone-source/u/plain.txt"));
  }
}
