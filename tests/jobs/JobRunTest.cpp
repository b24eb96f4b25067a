// What the restore, verify and clean-up runs share: the machine kept awake
// while they work (against the in-memory login manager).

#include "EndBoxRecorder.h"
#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "jobs/CleanupRun.h"
#include "jobs/RestoreRun.h"
#include "jobs/VerifyRun.h"
#include "platform/Logind.h"
#include "task/TaskModel.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelbrin;
using namespace kelbrin::test;

TEST(JobRuns, KeepTheMachineAwakeWhileTheyWorkAndNoLonger) {
  auto logind = std::make_shared<TLogindFake>();
  TScopedLogindService scoped(logind);
  TTempTree tree;
  tree.WriteFile("backup/a.txt", "alpha\n");
  tree.WriteFile("old/b.txt", "beta\n");
  struct TCase {
    const char *Kind, *Why;
  } cases[] = {{"restore", "Restore files from backup"},
               {"verify", "Verify backed-up files"},
               {"clean-up", "Clean up backup directory"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Kind);
    const qsizetype before = logind->InhibitRequests.size();
    bool heldWhileWorking = false;
    const auto working = [&](TJobRun &run) {
      heldWhileWorking = run.KeptAwake() && logind->InhibitRequests.size() == before + 2 &&
                         logind->InhibitHeld(before) && logind->InhibitHeld(before + 1);
    };
    TExitCode code = TExitCode(-1);
    if (QByteArray(c.Kind) == "restore") {
      TRestoreJob job = NewRestoreJob();
      job.Source = tree.Path("backup");
      job.DestDir = tree.Path("out");
      job.Overwrite = owAll;
      TRestoreRun run(job, QString());
      run.SetAsker(Interaction());
      run.OnFileStart = [&](const TRestoreItem &) { working(run); };
      code = run.Execute();
    } else if (QByteArray(c.Kind) == "verify") {
      TVerifyJob job = NewVerifyJob();
      job.Source = tree.Path("backup");
      job.DestDir = tree.Path("backup"); // the backup compared with itself
      job.Origin = false;
      TVerifyRun run(job, QString());
      run.SetAsker(Interaction());
      run.OnProgress = [&](const QString &) { working(run); };
      code = run.Execute();
    } else {
      TCleanupJob job = NewCleanupJob();
      job.Directory = tree.Path("old");
      job.AgeMode = caAll;
      TCleanupRun run(job, QString());
      run.SetAsker(Interaction());
      run.OnDelete = [&](const TCleanupItem &) { working(run); };
      code = run.Execute();
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(heldWhileWorking);
    // Idle sleep is kept off; shut-down and suspend stay the person's
    // (a suspend only waits for the delay).
    ASSERT_EQ(logind->InhibitRequests.size(), before + 2);
    std::map<QString, TInhibitMode> asked;
    for (qsizetype i = before; i < before + 2; ++i) {
      const TInhibitRequest &r = logind->InhibitRequests[i];
      EXPECT_EQ(r.Why, c.Why);
      asked[r.What] = r.Mode;
      EXPECT_FALSE(logind->InhibitHeld(i)) << "given back at the end";
    }
    EXPECT_EQ(asked, (std::map<QString, TInhibitMode>{{"idle", TInhibitMode::imBlock},
                                                      {"sleep", TInhibitMode::imDelay}}));
  }

  // Refused (or no login manager): the run goes on without it.
  logind->InhibitGranted = false;
  TRestoreJob job = NewRestoreJob();
  job.Source = tree.Path("backup");
  job.DestDir = tree.Path("out2");
  TRestoreRun run(job, QString());
  run.SetAsker(Interaction());
  EXPECT_EQ(run.Execute(), TExitCode::Ok);
  EXPECT_FALSE(run.KeptAwake());
  EXPECT_EQ(tree.ReadFile("out2/a.txt"), "alpha\n");
}

// A run a person started or watches (a job of the command line at the
// desktop, "delay") that stops before its work (nothing to restore, the
// folder to clean or the backup to verify missing) still ends in its
// progress window's end box with the reason, which waits for the person (an
// error, or a restore that found nothing to do, which is no error); one
// that nobody watches shows none.
TEST(JobRuns, ARunThatStopsBeforeItsWorkShowsWhyInItsEndBox) {
  TTempTree tree;
  tree.MakeDir("empty-backup");
  struct TCase {
    const char *Kind, *Title, *Reason;
    bool Fails;
  } cases[] = {
      {"restore", "Restore files from backup", "No matching files for Restore found!", false},
      {"verify", "Verify backed-up files", "missing", true},
      {"clean-up", "Clean up backup directory", "Could not find directory", true},
  };
  for (const TCase &c : cases) {
    for (const TInteraction mode : {iaPrompt, iaDelay, iaQuiet}) {
      SCOPED_TRACE(std::string(c.Kind) + " in mode " + std::to_string(int(mode)));
      TEndBoxRecorder view;
      std::unique_ptr<TJobRun> run;
      if (QByteArray(c.Kind) == "restore") {
        TRestoreJob job = NewRestoreJob();
        job.Source = tree.Path("empty-backup");
        job.DestDir = tree.Path("out");
        run = std::make_unique<TRestoreRun>(job, QString());
        run->SetAsker(Interaction());
      } else if (QByteArray(c.Kind) == "verify") {
        TVerifyJob job = NewVerifyJob();
        job.Source = tree.Path("missing");
        job.DestDir = tree.Path("empty-backup");
        job.Origin = false;
        run = std::make_unique<TVerifyRun>(job, QString());
        run->SetAsker(Interaction());
      } else {
        TCleanupJob job = NewCleanupJob();
        job.Directory = tree.Path("missing");
        job.AgeMode = caAll;
        run = std::make_unique<TCleanupRun>(job, QString());
        run->SetAsker(Interaction());
      }
      run->SetInteraction(mode);
      run->SetProgress(&view.Progress);
      EXPECT_EQ(run->Execute() != TExitCode::Ok, c.Fails);
      if (mode == iaQuiet) {
        EXPECT_TRUE(view.Shown.empty());
        continue;
      }
      ASSERT_EQ(view.Shown.size(), 1u) << run->LogLines().join('\n').toStdString();
      EXPECT_EQ(view.Shown[0].Kind, c.Fails ? psError : psOK);
      EXPECT_EQ(view.Shown[0].Wait, mode == iaPrompt ? 0 : ProgramContext().StatusWaitTime | 4096);
      EXPECT_TRUE(view.Shown[0].Status1.contains(QLatin1String(c.Reason)))
          << view.Shown[0].Status1.toStdString();
      EXPECT_EQ(view.Progress.Snapshot().Start.Title, QLatin1String(c.Title));
    }
  }
}

// A job a person started at the desktop (prompt) keeps its end box after a
// good run until it is closed, as a backup's does; only a watched unattended
// start (delay) counts down, and one nobody watches shows none.
TEST(JobRuns, AGoodRunAPersonStartedKeepsItsEndBoxUntilClosed) {
  TTempTree tree;
  tree.WriteFile("backup/a.txt", "alpha\n");
  for (const char *kind : {"restore", "verify", "clean-up"}) {
    for (const TInteraction mode : {iaPrompt, iaDelay, iaQuiet}) {
      SCOPED_TRACE(std::string(kind) + " in mode " + std::to_string(int(mode)));
      tree.WriteFile("old/b.txt", "beta\n");
      TEndBoxRecorder view;
      std::unique_ptr<TJobRun> run;
      if (QByteArray(kind) == "restore") {
        TRestoreJob job = NewRestoreJob();
        job.Source = tree.Path("backup");
        job.DestDir = tree.Path("out");
        job.Overwrite = owAll;
        run = std::make_unique<TRestoreRun>(job, QString());
      } else if (QByteArray(kind) == "verify") {
        TVerifyJob job = NewVerifyJob();
        job.Source = tree.Path("backup");
        job.DestDir = tree.Path("backup");
        job.Origin = false;
        run = std::make_unique<TVerifyRun>(job, QString());
      } else {
        TCleanupJob job = NewCleanupJob();
        job.Directory = tree.Path("old");
        job.AgeMode = caAll;
        auto cleanup = std::make_unique<TCleanupRun>(job, QString());
        cleanup->OnConfirm = [](std::vector<TCleanupItem> &) { return true; };
        run = std::move(cleanup);
      }
      run->SetAsker(Interaction());
      run->SetInteraction(mode);
      run->SetProgress(&view.Progress);
      EXPECT_EQ(run->Execute(), TExitCode::Ok) << run->LogLines().join('\n').toStdString();
      if (mode == iaQuiet) {
        EXPECT_TRUE(view.Shown.empty());
        continue;
      }
      ASSERT_EQ(view.Shown.size(), 1u);
      EXPECT_EQ(view.Shown[0].Kind, psOK);
      EXPECT_EQ(view.Shown[0].Wait, mode == iaPrompt ? 0 : ProgramContext().StatusWaitTime | 4096);
    }
  }
}

// A new restore, verify or clean-up job keeps a log where the preferences
// log runs of its kind ("Log clean-up runs", ...), at their level; one
// value, one owner.
TEST(JobRuns, ANewJobLogsAsThePreferencesSayForItsKind) {
  int &prefs = ProgramContext().ProgSettings.LogSettings.LogMode;
  const int saved = prefs;
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    prefs = 2 | (ticked ? 8 | 16 | 32 : 0);
    const int expected = ticked ? 2 : 0;
    EXPECT_EQ(NewRestoreJob().LogMode, expected);
    EXPECT_EQ(NewVerifyJob().LogMode, expected);
    EXPECT_EQ(NewCleanupJob().LogMode, expected);
  }
  prefs = saved;
}

// A file that is no job of its kind (a backup task, another kind of job, an
// empty file, garbage) is refused as such before anything runs: the status
// says which file and why (never a folder "" that was not found), and the
// exit code is "Invalid task configuration"; a missing file is "not found".
TEST(JobRuns, AFileOfAnotherKindIsNoJob) {
  TTempTree tree;
  const QString task = tree.WriteFile("Daily.buj", "[Global]\r\nDestination=/media/b\r\n");
  const QString verify = tree.WriteFile("check.vfj", "[Verify]\r\nSource=/media/b\r\n");
  const QString empty = tree.WriteFile("empty.rsj", "");
  const QString garbage = tree.WriteFile("noise.cuj", QByteArray("\x00\x01\xff[x", 5));
  using TRunner = TExitCode (*)(const QString &, TInteraction, TUserInteraction &, QString *);
  const struct {
    const char *Kind;
    TRunner Run;
    QString File;
    TExitCode Code;
    const char *Why;
  } cases[] = {
      {"restore", &RunRestoreJobFile, task, TExitCode::InvalidTask, "is no restore job"},
      {"restore", &RunRestoreJobFile, empty, TExitCode::InvalidTask, "is no restore job"},
      {"verify", &RunVerifyJobFile, task, TExitCode::InvalidTask, "is no verify job"},
      {"clean-up", &RunCleanupJobFile, verify, TExitCode::InvalidTask, "is no clean-up job"},
      {"clean-up", &RunCleanupJobFile, garbage, TExitCode::InvalidTask, ""},
      {"restore", &RunRestoreJobFile, tree.Path("none.rsj"), TExitCode::TaskNotFound,
       "File not found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + c.File.toStdString());
    QString status;
    EXPECT_EQ(c.Run(c.File, iaQuiet, Interaction(), &status), c.Code);
    EXPECT_TRUE(status.contains(c.File)) << status.toStdString();
    EXPECT_TRUE(status.contains(QLatin1String(c.Why))) << status.toStdString();
    EXPECT_FALSE(status.contains("Could not find directory")) << status.toStdString();
  }
}

// Every job file names the program that wrote it and its version, as a task
// file does: the version is never left empty.
TEST(JobFiles, NameTheProgramAndItsVersion) {
  TTempTree tree;
  TRestoreJob restore = NewRestoreJob();
  restore.Source = tree.Path("backup");
  restore.DestDir = tree.Path("out");
  TVerifyJob verify = NewVerifyJob();
  verify.Source = tree.Path("backup");
  TCleanupJob cleanup = NewCleanupJob();
  cleanup.Directory = tree.Path("backup");
  QString error;
  ASSERT_TRUE(SaveRestoreJob(tree.Path("r.rsj"), restore, error)) << error.toStdString();
  ASSERT_TRUE(SaveVerifyJob(tree.Path("v.vfj"), verify, error)) << error.toStdString();
  ASSERT_TRUE(SaveCleanupJob(tree.Path("c.cuj"), cleanup, error)) << error.toStdString();
  ASSERT_FALSE(ProgramVersionText().isEmpty());
  for (const char *file : {"r.rsj", "v.vfj", "c.cuj"}) {
    SCOPED_TRACE(file);
    const TMemIniFile ini(tree.Path(file));
    EXPECT_EQ(ini.ReadString("Unicode", "Program", QString()), "Kelbrin Backup");
    EXPECT_EQ(ini.ReadString("Unicode", "Version", QString()), ProgramVersionText());
  }
}
