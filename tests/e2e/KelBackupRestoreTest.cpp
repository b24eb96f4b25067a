// "KelBackup <job> /restore": backups made by the built program, restored by
// it from the command line, with the exit codes of the restore.

#include "e2e/ReadGate.h"
#include "e2e/ToolJobE2E.h"

#include <QRegularExpression>

#include <sys/stat.h>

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
               // Nothing to do is no failure (the log says why).
               {"nothing to restore", w.Tree.Path("empty").toUtf8(), 0}};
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

namespace {

// The files and folders below dir whose names begin with name.
QStringList Below(const QString &dir, const QString &name) {
  QStringList found;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    if (QFileInfo(it.next()).fileName().startsWith(name))
      found << it.filePath();
  return found;
}

} // namespace

// A file only its owner may read and a folder only its owner may enter stay
// so in every form of a backup and in what a restore brings back; a strict
// umask narrows what was open, and nothing is ever more open than its source.
TEST(KelBackupRestoreE2E, PrivateFilesStayPrivateInEveryFormAndTheirRestore) {
  struct TForm {
    const char *Name;
    QByteArray Keys;
    bool Archive;
  };
  const TForm forms[] = {
      {"plain", "Compress=0\n", false},
      {"gzip", "Compress=1\n", false},
      {"single-file zip", "Compress=1\nCompressAsZip=1\n", false},
      {"zip archive", "Compress=1\nDestMode=4\nZipName=backup.zip\n", true},
  };
  const mode_t oldMask = ::umask(022);
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    ::umask(mask); // the programs started take it over
    for (const TForm &form : forms) {
      SCOPED_TRACE(testing::Message() << form.Name << " umask 0" << std::oct << mask);
      TKelBackupWorld w;
      const QString source = w.Tree.Path("home/docs");
      const QString task = w.WriteTask(
          "tasks/t.buj",
          {{source,
            {{"open.txt", "open\n"}, {"private.txt", "private\n"}, {"secret/key.txt", "key\n"}}}},
          w.Tree.Path("backup"), form.Keys);
      ASSERT_EQ(::chmod(QFile::encodeName(source + "/open.txt").constData(), 0644), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(source + "/private.txt").constData(), 0600), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(source + "/secret/key.txt").constData(), 0600), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(source + "/secret").constData(), 0700), 0);
      const TRunResult backup = w.Run({task, "/force"});
      ASSERT_EQ(backup.ExitCode, 0) << backup.Err.toStdString() << w.Log().toStdString();
      const int open = int(0644 & ~mask);

      QString restoreSource;
      if (form.Archive) {
        const QStringList zips = Below(w.Tree.Path("backup"), "backup");
        ASSERT_EQ(zips.size(), 1) << zips.join(' ').toStdString();
        EXPECT_EQ(ModeOf(zips[0]), 0600) << "as private as its most private source";
        restoreSource = zips[0] + "\nRestoreMode=2\nEmptyDirs=1";
      } else {
        for (const QString &copy : Below(w.Tree.Path("backup"), "private.txt"))
          EXPECT_EQ(ModeOf(copy), 0600) << copy.toStdString();
        for (const QString &copy : Below(w.Tree.Path("backup"), "key.txt"))
          EXPECT_EQ(ModeOf(copy), 0600) << copy.toStdString();
        for (const QString &copy : Below(w.Tree.Path("backup"), "open.txt"))
          EXPECT_EQ(ModeOf(copy), open) << copy.toStdString();
        const QStringList secret = Below(w.Tree.Path("backup"), "secret");
        ASSERT_EQ(secret.size(), 1);
        EXPECT_EQ(ModeOf(secret[0]), 0700);
        restoreSource = QFileInfo(secret[0]).path();
      }

      const QString job =
          w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + restoreSource.toUtf8() +
                                              "\nDestDir=" + w.Tree.Path("out").toUtf8() +
                                              "\nUnCompress=3\nLogFile=3\n");
      const TRunResult restore = w.Run({job, "/restore", "/prompt:quiet"});
      ASSERT_EQ(restore.ExitCode, 0) << restore.Err.toStdString() << w.Log().toStdString();
      const QStringList secret = Below(w.Tree.Path("out"), "secret");
      ASSERT_EQ(secret.size(), 1) << Below(w.Tree.Path("out"), "").join(' ').toStdString();
      EXPECT_EQ(ModeOf(secret[0]), 0700);
      EXPECT_EQ(ModeOf(secret[0] + "/key.txt"), 0600);
      const QString folder = QFileInfo(secret[0]).path();
      EXPECT_EQ(ModeOf(folder + "/private.txt"), 0600);
      EXPECT_EQ(ModeOf(folder + "/open.txt"), open);
      EXPECT_EQ(w.Tree.ReadFile(QDir(w.Tree.Path()).relativeFilePath(folder + "/private.txt")),
                "private\n");
    }
  }
  ::umask(oldMask);
}

// A backup of read-only folders made by an unprivileged user comes back as
// that user restores it: into a new folder, whose folders end with the
// modes of the backup's, and over the original read-only folders, which the
// restore opens for its copies and its synchronisation and leaves with
// their own modes; exit code 0 each time.
TEST(KelBackupRestoreE2E, ReadOnlyFoldersComeBackAndKeepTheirModes) {
  const struct {
    const char *Name;
    QByteArray Keys;
    bool Archive;
  } forms[] = {
      {"plain", "Compress=0\n", false},
      {"gzip", "Compress=1\n", false},
      {"zip archive", "Compress=1\nDestMode=4\nZipName=backup.zip\n", true},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const QString task = WriteReadOnlyTask(w, form.Keys);
    const TRunResult backup = w.RunAsUser({task, "/force"});
    ASSERT_EQ(backup.ExitCode, 0) << backup.Err.toStdString() << w.Log().toStdString();
    QString restoreSource;
    if (form.Archive) {
      const QStringList zips = Below(w.Tree.Path("backup"), "backup");
      ASSERT_EQ(zips.size(), 1);
      restoreSource = zips[0] + "\nRestoreMode=2\nEmptyDirs=1";
    } else {
      const QStringList tops = Below(w.Tree.Path("backup"), "top.txt");
      ASSERT_EQ(tops.size(), 1);
      restoreSource = QFileInfo(tops[0]).path();
    }
    const auto restore = [&](const QString &dest, const QByteArray &keys) {
      const QString job =
          w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + restoreSource.toUtf8() +
                                              "\nDestDir=" + dest.toUtf8() +
                                              "\nUnCompress=3\nOverwrite=0\nLogFile=3\n" + keys);
      return w.RunAsUser({job, "/restore", "/prompt:quiet"});
    };

    TRunResult r = restore(w.Tree.Path("out"), QByteArray());
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    const QStringList subs = Below(w.Tree.Path("out"), "sub");
    ASSERT_EQ(subs.size(), 1) << Below(w.Tree.Path("out"), "").join(' ').toStdString();
    const QString ro = QFileInfo(subs[0]).path();
    EXPECT_EQ(w.Read(ro + "/a.txt"), "alpha\n");
    EXPECT_EQ(w.Tree.ReadFile(QDir(w.Tree.Path()).relativeFilePath(subs[0] + "/b.bin")),
              TestData(150000, 9));
    EXPECT_EQ(ModeOf(ro), 0555);
    EXPECT_EQ(ModeOf(subs[0]), 0555);
    if (form.Archive)
      continue; // an archive is synchronised nowhere

    // The original folders, changed since: the restore writes and deletes in
    // them and leaves their modes as they were.
    w.Tree.WriteFile("home/mod/ro/a.txt", "changed\n");
    ChangeInFolder(w.Tree.Path("home/mod/ro"),
                   [&] { w.Tree.WriteFile("home/mod/ro/new.txt", "not in the backup"); });
    r = restore(w.Tree.Path("home/mod"), "SyncMode=1\n");
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    EXPECT_EQ(w.Tree.ReadFile("home/mod/ro/a.txt"), "alpha\n");
    EXPECT_FALSE(w.Tree.Exists("home/mod/ro/new.txt"));
    for (const char *folder : {"home/mod", "home/mod/ro", "home/mod/ro/sub"})
      EXPECT_EQ(ModeOf(w.Tree.Path(folder)), 0555) << folder;
  }
}
