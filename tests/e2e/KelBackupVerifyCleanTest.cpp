// "KelBackup <job> /verify" and "/clean": backups made by the built program,
// verified and cleaned up by it from the command line, headless, with the
// exit codes of the jobs.

#include "e2e/ToolJobE2E.h"

using namespace kelbrin::test;

// Each storage form gets its own world, so the source changed and the copy removed for one form
// cannot affect the next. The order of steps matters within a pass: the first verify needs the
// source as it was backed up, and the clean-up comes last because it removes the copy that both
// verifies compare.
TEST(KelBackupVerifyCleanE2E, VerifyFindsDamageAndCleanUpRemovesOldCopies) {
  for (const TStorageForm &form : StorageForms) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const TBackedUp b = BackUpDocs(w, form.TaskKeys);
    ASSERT_FALSE(b.Folder.isEmpty());
    const QString &source = b.Source;
    const QString &folder = b.Folder;
    const QString &copy = b.Copy;

    const QString job = w.Tree.WriteFile(
        "tasks/v.vfj", "[Verify]\nSource=" + folder.toUtf8() + "\nDestDir=" + source.toUtf8() +
                           "\nOrigin=0\nUnCompress=1\nLogFile=3\n");
    TRunResult r = w.Run({job, "/verify", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();

    // The source changed since the backup: a difference, exit code 4.
    w.Tree.WriteFile("home/docs/hello.txt", "changed");
    // The job file is the same as in the first run, so the step from exit code 0 to 4 can only
    // come from the new content of hello.txt.
    r = w.Run({job, "/verify", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 4);

    // Clean-up of everything in the backup folder.
    const QString clean =
        w.Tree.WriteFile("tasks/c.cuj", "[Cleanup]\nDirectory=" + folder.toUtf8() +
                                            "\nMode=0\nTimeCount=1\nEmptyRoot=0\nLogFile=3\n");
    r = w.Run({clean, "/clean", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(source + "/hello.txt")) << "the source is never touched";
  }
}

// Each case writes a job file, runs it and compares the exit code: 3 where a folder is missing or
// left empty, 6 where the size is invalid. The two runs after the loop name job files that were
// never written and expect 1.
TEST(KelBackupVerifyCleanE2E, ExitCodesOfJobsThatCannotRun) {
  TKelBackupWorld w;
  // The last two cases name this folder as their Directory, so a.txt is what a clean-up that went
  // ahead wrongly could delete.
  w.Tree.WriteFile("backup/a.txt", "a");
  struct TCase {
    const char *name, *file, *option;
    // Held by value because two cases join their text from a path of this world; a plain pointer
    // into that temporary would dangle.
    QByteArray text;
    int exit;
  } cases[] = {{"verify of a missing folder", "tasks/v.vfj", "/verify",
                "[Verify]\nSource=/no/such/folder\nDestDir=/tmp\nOrigin=0\n", 3},
               {"verify with an empty folder", "tasks/v.vfj", "/verify", "[Verify]\nSource=\n", 3},
               {"clean-up of a missing folder", "tasks/c.cuj", "/clean",
                "[Cleanup]\nDirectory=/no/such/folder\n", 3},
               {"clean-up synchronised with a missing source", "tasks/c.cuj", "/clean",
                "[Cleanup]\nDirectory=" + w.Tree.Path("backup").toUtf8() +
                    "\nMode=0\nTimeCount=1\nSync=2\nSyncDir=/no/such/source\n",
                3},
               {"clean-up with an invalid free-space size", "tasks/c.cuj", "/clean",
                "[Cleanup]\nDirectory=" + w.Tree.Path("backup").toUtf8() +
                    "\nMode=0\nTimeCount=1\nFreeSpace=1\nSpaceSize=-5\n",
                6}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Cases of one kind share a file name, so each write has to replace the job of the case
    // before.
    const QString job = w.Tree.WriteFile(c.file, c.text);
    const TRunResult r = w.Run({job, c.option, "/prompt:quiet"});
    ASSERT_TRUE(r.Finished) << "an unattended job never waits";
    EXPECT_EQ(r.ExitCode, c.exit);
  }
  EXPECT_EQ(w.Tree.ReadFile("backup/a.txt"), "a") << "nothing deleted by the failed clean-ups";
  EXPECT_EQ(w.Run({w.Tree.Path("tasks/none.vfj"), "/verify", "/prompt:quiet"}).ExitCode, 1);
  EXPECT_EQ(w.Run({w.Tree.Path("tasks/none.cuj"), "/clean", "/prompt:quiet"}).ExitCode, 1);
}

// The end action of the command line follows a verify or clean-up job as it
// follows a backup: the login manager (a recorder) is asked for it, unless
// the job could not run or "erractions" holds it back after errors.
TEST(KelBackupVerifyCleanE2E, TheEndActionOfTheCommandLineFollowsTheJob) {
  TKelBackupWorld w;
  QString why;
  // Comes before the first run with an end action, so that the requests reach the recorder;
  // without one the test is skipped and no such job starts.
  if (!w.UseFakeLogind(why))
    GTEST_SKIP() << why.toStdString();
  const TBackedUp b = BackUpDocs(w, "Compress=0\n");
  ASSERT_FALSE(b.Folder.isEmpty());
  const QString verify =
      w.Tree.WriteFile("tasks/v.vfj", "[Verify]\nSource=" + b.Folder.toUtf8() +
                                          "\nDestDir=" + b.Source.toUtf8() + "\nOrigin=0\n");
  const QString missing =
      w.Tree.WriteFile("tasks/m.vfj", "[Verify]\nSource=/no/such/folder\nOrigin=0\n");
  const QString clean =
      w.Tree.WriteFile("tasks/c.cuj", "[Cleanup]\nDirectory=" + w.Tree.Path("empty").toUtf8() +
                                          "\nMode=0\nTimeCount=1\nEmptyRoot=0\n");
  // The folder must exist before the loop: a missing one would end the clean-up with 3, and no end
  // action would follow.
  w.Tree.MakeDir("empty");
  // In the last case the verify succeeds with 0 and still records nothing, so it is /noaction that
  // cancels the earlier /end:shutdown; in the case before it, the failed job does.
  const struct {
    const char *Name;
    QStringList Args;
    int Exit;
    QStringList Record;
  } cases[] = {
      {"verify, shut down", {verify, "/verify", "/end:shutdown"}, 0, {"PowerOff"}},
      {"verify, hibernate", {verify, "/verify", "/suspend:hibernate"}, 0, {"Hibernate"}},
      {"clean-up, log off", {clean, "/clean", "/end:logoff"}, 0, {"TerminateSession 1"}},
      {"a verify that cannot run", {missing, "/verify", "/end:shutdown"}, 3, {}},
      {"nothing after none", {verify, "/verify", "/end:shutdown", "/noaction"}, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one world and thus one record. Without the removal, the PowerOff of the
    // first case would still be there when the second expects Hibernate alone.
    QFile::remove(w.Tree.Path("logind-record"));
    const TRunResult r = w.Run(c.Args + QStringList{"/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Err.toStdString();
    EXPECT_EQ(w.LogindRecord(), c.Record);
  }
}

// Copies of read-only folders are cleaned up by an unprivileged user:
// files deleted in them, emptied folders removed, root folders deleted or
// moved to the Trash (the folders that stay keep their modes), exit code 0.
TEST(KelBackupVerifyCleanE2E, CopiesOfReadOnlyFoldersAreCleanedUp) {
  const struct {
    const char *Name;
    QByteArray Keys;
    bool FoldersStay;
  } cases[] = {
      {"chosen files", "Subject=0\nFilterMode=1\nFilter=a.txt\n", true},
      {"every file, the emptied folders too", "Subject=0\n", false},
      {"root folders", "Subject=1\n", false},
      {"root folders into the Trash", "Subject=1\nUseRecycler=1\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TKelBackupWorld w;
    // Run as an ordinary user because root is not held back by mode bits, and read-only folders
    // would then prove nothing.
    const TRunResult backup = w.RunAsUser({WriteReadOnlyTask(w, "Compress=0\n"), "/force"});
    ASSERT_EQ(backup.ExitCode, 0) << backup.Err.toStdString() << w.Log().toStdString();
    const QString ro = w.Tree.Path("backup/mod/ro");
    // The copy must have taken over the mode 0555, which denies its owner deleting entries;
    // otherwise the clean-up below would meet no obstacle.
    ASSERT_EQ(ModeOf(ro), 0555);
    // The keys of the case go last, so they fall into the [Cleanup] section.
    const QString job =
        w.Tree.WriteFile("tasks/c.cuj", "[Cleanup]\nDirectory=" + w.Tree.Path("backup").toUtf8() +
                                            "\nMode=0\nTimeCount=1\nLogFile=3\n" + c.Keys);
    const TRunResult r = w.RunAsUser({job, "/clean", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(ro + "/a.txt"));
    // The filter a.txt spares b.bin, so only the first case expects it, and its folders, to
    // remain.
    EXPECT_EQ(QFileInfo::exists(ro + "/sub/b.bin"), c.FoldersStay);
    if (c.FoldersStay) {
      // Deleting a.txt needs write permission on this folder, so whatever was granted for it must
      // be withdrawn again.
      EXPECT_EQ(ModeOf(ro), 0555);
      EXPECT_EQ(ModeOf(ro + "/sub"), 0555);
    } else {
      EXPECT_FALSE(QFileInfo::exists(w.Tree.Path("backup/mod")));
    }
    // Only the last case has this key. The folder must arrive in the Trash with its tree and its
    // mode 0555 intact.
    if (c.Keys.contains("UseRecycler")) {
      EXPECT_EQ(ModeOf(w.Tree.Path("home/.local/share/Trash/files/mod/ro")), 0555);
    }
  }
}
