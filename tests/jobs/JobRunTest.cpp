// What the restore, verify and clean-up runs share: the machine kept awake
// while they work (against the in-memory login manager).

#include "common/TestSupport.h"
#include "jobs/CleanupRun.h"
#include "jobs/RestoreRun.h"
#include "jobs/VerifyRun.h"
#include "platform/Logind.h"

#include <gtest/gtest.h>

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
      heldWhileWorking = run.KeptAwake() && logind->InhibitRequests.size() == before + 1 &&
                         logind->InhibitHeld(before);
    };
    TExitCode code = TExitCode(-1);
    if (QByteArray(c.Kind) == "restore") {
      TRestoreJob job = NewRestoreJob();
      job.Source = tree.Path("backup");
      job.DestDir = tree.Path("out");
      job.Overwrite = owAll;
      TRestoreRun run(job, QString());
      run.OnFileStart = [&](const TRestoreItem &) { working(run); };
      code = run.Execute();
    } else if (QByteArray(c.Kind) == "verify") {
      TVerifyJob job = NewVerifyJob();
      job.Source = tree.Path("backup");
      job.DestDir = tree.Path("backup"); // the backup compared with itself
      job.Origin = false;
      TVerifyRun run(job, QString());
      run.OnProgress = [&](const QString &) { working(run); };
      code = run.Execute();
    } else {
      TCleanupJob job = NewCleanupJob();
      job.Directory = tree.Path("old");
      job.AgeMode = caAll;
      TCleanupRun run(job, QString());
      run.OnDelete = [&](const TCleanupItem &) { working(run); };
      code = run.Execute();
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(heldWhileWorking);
    ASSERT_EQ(logind->InhibitRequests.size(), before + 1);
    const TInhibitRequest &asked = logind->InhibitRequests.last();
    EXPECT_EQ(asked.What, "sleep:shutdown:idle");
    EXPECT_EQ(asked.Why, c.Why);
    EXPECT_EQ(asked.Mode, TInhibitMode::imBlock);
    EXPECT_FALSE(logind->InhibitHeld(before)) << "given back at the end";
  }

  // Refused (or no login manager): the run goes on without it.
  logind->InhibitGranted = false;
  TRestoreJob job = NewRestoreJob();
  job.Source = tree.Path("backup");
  job.DestDir = tree.Path("out2");
  TRestoreRun run(job, QString());
  EXPECT_EQ(run.Execute(), TExitCode::Ok);
  EXPECT_FALSE(run.KeptAwake());
  EXPECT_EQ(tree.ReadFile("out2/a.txt"), "alpha\n");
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
  using TRunner = TExitCode (*)(const QString &, TInteraction, QString *);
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
    EXPECT_EQ(c.Run(c.File, iaQuiet, &status), c.Code);
    EXPECT_TRUE(status.contains(c.File)) << status.toStdString();
    EXPECT_TRUE(status.contains(QLatin1String(c.Why))) << status.toStdString();
    EXPECT_FALSE(status.contains("Could not find directory")) << status.toStdString();
  }
}
