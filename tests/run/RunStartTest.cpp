// Starting a run: a task file that is missing, zip names, and the volume of a
// source folder.

#include "RunTestSupport.h"

#include "platform/Mounts.h"

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(RunStart, MissingTaskIsReportedByTheInteractionMode) {
  {
    TRunFixture f;
    const QString task = f.Tree.Path("gone.buj");
    const TJobResult r = f.RunJob(task, iaQuiet, 0);
    EXPECT_EQ(r.ExitCode, ecTaskNotFound);
    EXPECT_TRUE(r.Log.contains("  ==> Start: ") && r.Log.contains("Backup task: gone.buj"));
    EXPECT_TRUE(f.Ui.Lines.isEmpty());
    ASSERT_EQ(f.Syslog->Entries().size(), 1);
    EXPECT_EQ(f.Syslog->Entries()[0].Message, "Event 0xC000000E (error, category 1): " + task);
  }
  {
    TRunFixture f;
    TAutoTask auto3;
    f.Host.AutoTasks = {TAutoTask(), TAutoTask(), auto3};
    f.Host.AutoTasks[2].TaskName = "Weekly";
    const TJobResult r = f.RunJob(f.Tree.Path("gone.buj"), iaDelay, 3);
    EXPECT_EQ(r.ExitCode, ecTaskNotFound);
    EXPECT_EQ(f.Host.FailedTask(), 3);
    EXPECT_TRUE(r.Log.contains("Automatic backup 3: Weekly"));
    EXPECT_TRUE(f.Syslog->Entries().isEmpty());
    ASSERT_EQ(f.Ui.Lines.size(), 1);
    EXPECT_TRUE(f.Ui.Lines[0].startsWith("Error: Automatic backup 3: File"));
  }
}

TEST(RunStart, ZipNames) {
  TRunFixture f;
  f.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(8, 0));
  TBackupRun &run = f.StepRun();
  qputenv("KL_ZIP_TEST", "fromenv");
  const struct {
    const char *pattern;
    const char *name;
  } cases[] = {{"", "KL-Zip-2024-03-09.zip"},
               {"data", "data.zip"},
               {"Data.ZIP", "Data.ZIP"},
               {"%evar(KL_ZIP_TEST)%-x", "fromenv-x.zip"}};
  for (const auto &c : cases)
    EXPECT_EQ(run.MakeZipName(c.pattern), c.name) << c.pattern;
  qunsetenv("KL_ZIP_TEST");
}

TEST(RunStart, VolumeOfASourceFolder) {
  TRunFixture f;
  TMountRoots roots = DefaultMountRoots();
  roots.MediaBases = {f.Tree.MakeDir("media")};
  TScopedMountRoots scoped(roots);
  TBackupRun &run = f.StepRun();
  QString path, drive, rel;
  // A local folder: no drive, the whole path below "/".
  const QString docs = f.Tree.MakeDir("x/y/Docs");
  ASSERT_EQ(run.CheckVolume(docs, QString(), false, path, drive, rel), 0);
  EXPECT_EQ(path, docs + "/");
  EXPECT_EQ(drive, "");
  EXPECT_EQ(rel, docs.mid(1) + "/");
  ASSERT_EQ(run.CheckVolume("/", QString(), false, path, drive, rel), 0);
  EXPECT_EQ(rel, "");
  // A stick that is not there.
  EXPECT_EQ(run.CheckVolume(f.Tree.Path("media/STICK/Photos"), QString(), true, path, drive, rel),
            15);
  // A volume name that no mounted volume carries: unattended it is not
  // available; a person may skip it.
  const QString label = "NO-SUCH-LABEL-4711";
  EXPECT_EQ(run.CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel), 15);
  f.Ui.Attended = true;
  EXPECT_EQ(run.CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel), 1246);
  f.Model.Settings.SkipDir = true; // skipped folders are not asked for
  EXPECT_EQ(run.CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel), 15);
}

} // namespace
} // namespace kelbrin::test
