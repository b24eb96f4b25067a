// "KelBackup <job> /restore": backups made by the built program, restored by
// it from the command line, with the exit codes of the restore.

#include "e2e/E2ESupport.h"

#include <QDirIterator>

using namespace kelbrin::test;

namespace {

// The folder of the backup that holds the copy of name (any storage form).
QString BackupFolderOf(const QString &root, const QString &name) {
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (QFileInfo(path).fileName().startsWith(name))
      return QFileInfo(path).path();
  }
  return QString();
}

} // namespace

TEST(KelBackupRestoreE2E, BackupsOfEveryFormComeBackFromTheCommandLine) {
  struct TCase {
    const char *name;
    QByteArray extra;
  } cases[] = {{"plain", "Compress=0\n"},
               {"gzip", "Compress=1\n"},
               {"single-file zip", "Compress=1\nCompressAsZip=1\n"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TKelBackupWorld w;
    const QString source = w.Tree.Path("home/docs");
    const QString task = w.WriteTask(
        "tasks/t.buj", {{source, {{"hello.txt", "Hello\n"}, {"sub/data.bin", TestData(70000, 3)}}}},
        w.Tree.Path("backup"), c.extra);
    TRunResult r = w.Run({task, "/force"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    const QString folder = BackupFolderOf(w.Tree.Path("backup"), "hello.txt");
    ASSERT_FALSE(folder.isEmpty());

    // The source changes; the restore brings the backed-up state back.
    w.Tree.WriteFile("home/docs/hello.txt", "changed");
    const QString job = w.Tree.WriteFile(
        "tasks/r.rsj", "[Restore]\nSource=" + folder.toUtf8() + "\nDestDir=" + source.toUtf8() +
                           "\nOverwrite=0\nUnCompress=3\nLogFile=3\n");
    r = w.Run({job, "/restore", "/prompt:quiet"});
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
