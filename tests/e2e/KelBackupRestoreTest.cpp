// "KelBackup <job> /restore": backups made by the built program, restored by
// it from the command line, with the exit codes of the restore.

#include "e2e/ReadGate.h"
#include "e2e/ToolJobE2E.h"

#include <QRegularExpression>

using namespace kelbrin::test;

TEST(KelBackupRestoreE2E, BackupsOfEveryFormComeBackFromTheCommandLine) {
  for (const TStorageForm &form : StorageForms) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const TBackedUp b = BackUpDocs(w, form.TaskKeys);
    ASSERT_FALSE(b.Folder.isEmpty());
    const QString &source = b.Source;
    const QString &folder = b.Folder;

    // The source changes; the restore brings the backed-up state back.
    w.Tree.WriteFile("home/docs/hello.txt", "changed");
    const QString job = w.Tree.WriteFile(
        "tasks/r.rsj", "[Restore]\nSource=" + folder.toUtf8() + "\nDestDir=" + source.toUtf8() +
                           "\nOverwrite=0\nUnCompress=3\nLogFile=3\n");
    const TRunResult r = w.Run({job, "/restore", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(w.Tree.ReadFile("home/docs/hello.txt"), "Hello\n");
    EXPECT_EQ(w.Tree.ReadFile("home/docs/sub/data.bin"), TestData(70000, 3));
  }
}

TEST(KelBackupRestoreE2E, ExitCodesOfRestoresThatCannotRun) {
  TKelBackupWorld w;
  w.Tree.MakeDir("empty");
  struct TCase {
    const char *name;
    QByteArray source;
    int exit;
  } cases[] = {{"missing backup folder", "/no/such/folder", 3},
               {"nothing to restore", w.Tree.Path("empty").toUtf8(), 4}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString job =
        w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + c.source +
                                            "\nDestDir=" + w.Tree.Path("out").toUtf8() + "\n");
    const TRunResult r = w.Run({job, "/restore", "/prompt:quiet"});
    ASSERT_TRUE(r.Finished) << "an unattended restore never waits";
    EXPECT_EQ(r.ExitCode, c.exit);
  }
  EXPECT_EQ(w.Run({w.Tree.Path("tasks/none.rsj"), "/restore", "/prompt:quiet"}).ExitCode, 1);
}

// A restore log writes its start line, its selection and its end line in
// the one date format of the locale (here day first, as in en_GB).
TEST(KelBackupRestoreE2E, TheLogWritesEveryDateInTheLocalesOneFormat) {
  TKelBackupWorld w;
  w.Env.insert("LANG", "en_GB.UTF-8");
  const TBackedUp b = BackUpDocs(w, "Compress=0\nDestMode=3\n");
  ASSERT_FALSE(b.Folder.isEmpty());
  const QString log = w.Tree.Path("r.log");
  const QString job = w.Tree.WriteFile(
      "tasks/r.rsj", "[Restore]\nSource=" + b.Folder.toUtf8() +
                         "\nDestDir=" + w.Tree.Path("out").toUtf8() +
                         "\nMode=2\nDate=2023-11-14\nLogFile=2\nLogName=" + log.toUtf8() + "\n");
  const TRunResult r = w.Run({job, "/restore", "/prompt:quiet"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QStringList lines = w.Read(log).split("\r\n");
  const QRegularExpression dateTime(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
  const QStringList start = lines.filter("  ==> Start: ");
  const QStringList end = lines.filter("  ==> End: ");
  ASSERT_EQ(start.size(), 1) << w.Read(log).toStdString();
  ASSERT_EQ(end.size(), 1);
  EXPECT_TRUE(dateTime.match(start[0]).hasMatch()) << start[0].toStdString();
  EXPECT_TRUE(dateTime.match(end[0]).hasMatch()) << end[0].toStdString();
  EXPECT_EQ(lines.filter("  Selection: Only files since 14.11.2023").size(), 1)
      << w.Read(log).toStdString();
}

TEST(KelBackupRestoreE2E, RestoreToTheSourceFoldersOfABackupWithoutDriveFolders) {
  // A backup of local folders keeps each source's full path below the
  // backup folder; "to the source directory" puts every file back there.
  TKelBackupWorld w;
  const TBackedUp b = BackUpDocs(w, "Compress=0\nDestMode=0\n");
  ASSERT_FALSE(b.Folder.isEmpty());
  ASSERT_TRUE(b.Folder.endsWith(b.Source)) << b.Folder.toStdString();
  w.Tree.WriteFile("home/docs/hello.txt", "changed");
  QFile::remove(b.Source + "/sub/data.bin");
  const QString job =
      w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + w.Tree.Path("backup").toUtf8() +
                                          "\nOrigin=1\nOverwrite=0\nLogFile=3\n");
  const TRunResult r = w.Run({job, "/restore", "/prompt:quiet"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  EXPECT_EQ(w.Tree.ReadFile("home/docs/hello.txt"), "Hello\n");
  EXPECT_EQ(w.Tree.ReadFile("home/docs/sub/data.bin"), TestData(70000, 3));
}

TEST(KelBackupRestoreE2E, KilledMidRestoreTheExistingFileStaysWhole) {
  const QByteArray v1 = TestData(20 * 1024 * 1024, 1), v2 = TestData(20 * 1024 * 1024, 2);
  for (const TStorageForm &form : {StorageForms[0], StorageForms[1]}) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const QString task = w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"big.bin", v1}}}},
                                     w.Tree.Path("backup"), form.TaskKeys + "BufferSize=65536\n");
    ASSERT_EQ(w.Run({task, "/force"}).ExitCode, 0) << w.Log().toStdString();
    QString copy;
    QDirIterator it(w.Tree.Path("backup"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && copy.isEmpty())
      if (QFileInfo(it.next()).fileName().startsWith("big.bin"))
        copy = it.filePath();
    ASSERT_FALSE(copy.isEmpty());
    w.Tree.WriteFile("src/big.bin", v2);
    const QString job =
        w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + QFileInfo(copy).path().toUtf8() +
                                            "\nDestDir=" + w.Tree.Path("src").toUtf8() +
                                            "\nOverwrite=0\nUnCompress=3\n");
    {
      TReadGate gate(copy);
      if (!gate.Ok())
        GTEST_SKIP() << gate.Why().toStdString();
      std::unique_ptr<QProcess> run = w.Start({job, "/restore", "/prompt:quiet"});
      // The second read of the copy: part of it is restored.
      ASSERT_TRUE(gate.AwaitRead());
      gate.Allow();
      ASSERT_TRUE(gate.AwaitRead());
      run->kill();
      ASSERT_TRUE(run->waitForFinished(60000));
    }
    EXPECT_EQ(w.Tree.ReadFile("src/big.bin"), v2) << "the existing file stays whole";
    const TRunResult r = w.Run({job, "/restore", "/prompt:quiet"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(w.Tree.ReadFile("src/big.bin"), v1);
    EXPECT_EQ(QDir(w.Tree.Path("src")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"big.bin"})
        << "no staging file of the killed run is left";
  }
}
