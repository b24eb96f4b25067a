/*
 * Checks the lock file of a backup folder, the lookup of settings, log and help folders, window
 * captions, command-line options and mode numbers. The lock tests start this test program a second
 * time through THoldingChild, which selects the disabled LockFileChild test and hands it the
 * folder in an environment variable, so that a lock held by another process and a crash are real.
 * Most other tests write fields of the shared ProgramContext under a TProgramGuard and then call
 * the function that reads them.
 */
#include "foundation/KlUtils.h"

#include "common/ProcessGate.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/InitProg.h"
#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "foundation/WinExecute.h"
#include "foundation/WinShell.h"
#include "platform/RegistryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// ---- Lock file ----

const char ChildFolderVar[] = "KELBRIN_TEST_LOCK_FOLDER";

// Runs only inside a child process started by the tests below (hence
// disabled): creates the lock file, says so and then stays until it is killed
// or its input closes.
TEST(LockFileChild, DISABLED_HoldsTheLockFile) {
  // The folder comes from THoldingChild. Without it, for example when all disabled tests are run
  // by hand, there is nothing to lock and the test must not sit waiting for input.
  const QString folder = qEnvironmentVariable(ChildFolderVar);
  if (folder.isEmpty())
    GTEST_SKIP() << "runs only as the child of the lock file tests";
  ASSERT_TRUE(CreateLockFile(folder, "/tasks/Daily.buj"));
  fputs("locked\n", stdout);
  // Standard output is a pipe here and therefore buffered in blocks. Without the flush the word
  // would stay in this process while the parent waits for it.
  fflush(stdout);
  char buffer[16];
  // The parent sends no data, so fread blocks until the parent closes the channel; end of input
  // then gives 0 and ends the loop.
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  // Reached after a normal end of input. A killed child doesn't get here, and that is how the
  // tests produce a leftover file.
  RemoveLockFile();
}

// A second process of the test program that holds folder's lock file.
class THoldingChild {
public:
  // Returns as soon as the process is launched, before the lock exists, so a test must call
  // WaitLocked before it relies on the lock. The environment has to be set before start, since the
  // child receives its copy at launch.
  explicit THoldingChild(const QString &folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ChildFolderVar, folder);
    FProcess.setProcessEnvironment(environment);
    FProcess.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_also_run_disabled_tests",
                    "--gtest_filter=LockFileChild.DISABLED_HoldsTheLockFile"});
  }
  // Covers a test that leaves early through a failed ASSERT: the child would otherwise go on
  // holding a file in a folder that is about to be deleted. After Kill or Finish has ended the
  // process there is nothing left to do.
  ~THoldingChild() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // GoogleTest in the child prints its own lines to the same output, so chunks are read until one
  // contains the word. The result is false when the child ends or stays silent for 10 seconds, for
  // instance because it couldn't create the lock.
  bool WaitLocked() {
    while (FProcess.waitForReadyRead(10000)) {
      if (FProcess.readAll().contains("locked"))
        return true;
    }
    return false;
  }
  // A crash: no clean-up runs.
  void Kill() {
    FProcess.kill();
    // The wait matters: the system releases the lock when the process is gone, not when the kill
    // is requested, and the tests check the lock right afterwards.
    FProcess.waitForFinished(5000);
  }
  // A normal end of the backup.
  void Finish() {
    // Closing the channel is the child's signal to leave its read loop and remove the lock file
    // itself.
    FProcess.closeWriteChannel();
    FProcess.waitForFinished(10000);
  }

private:
  QProcess FProcess;
};

TEST(LockFile, HoldsTheTaskPathAndIsRemovedByItsOwner) {
  TTempTree tree;
  const QString folder = tree.Path();
  const QString task = "/home/u/tasks/Daily1"; // 20 characters
  ASSERT_TRUE(CreateLockFile(folder, task));
  const QByteArray bytes = tree.ReadFile("Kelbackup.lock");
  // 20 UTF-16 units of 2 bytes each make 40 bytes, so the file holds the bare path with no byte
  // order mark, length or terminator.
  EXPECT_EQ(bytes.size(), 40);
  EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char *>(task.utf16()), 40));
  EXPECT_TRUE(LockFileExists(folder));
  // While the lock is held, the path is available through this call alone; ReadLockFile below
  // refuses, because it is meant for leftovers and deletes what it has read.
  EXPECT_EQ(HeldLockFileContent(folder), task);
  // Neither a second lock file nor a read of the held one.
  EXPECT_FALSE(CreateLockFile(folder, "/other.buj"));
  QString content;
  QDateTime time;
  EXPECT_FALSE(ReadLockFile(folder, content, time));
  EXPECT_TRUE(content.isEmpty());
  EXPECT_TRUE(tree.Exists("Kelbackup.lock"));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left

  RemoveLockFile();
  EXPECT_FALSE(tree.Exists("Kelbackup.lock"));
  EXPECT_FALSE(LockFileExists(folder));
  EXPECT_TRUE(HeldLockFileContent(folder).isEmpty());
  RemoveLockFile(); // twice is harmless

  // A lock file that is not this process's own is never removed by it.
  tree.WriteFile("Kelbackup.lock", QByteArray("x\0y\0", 4));
  // Creation fails on an existing file even when nobody holds it, and leaves its bytes alone. A
  // leftover therefore has to be taken away by ReadLockFile before a new backup can lock the
  // folder.
  EXPECT_FALSE(CreateLockFile(folder, task));
  EXPECT_EQ(tree.ReadFile("Kelbackup.lock"), QByteArray("x\0y\0", 4));
  RemoveLockFile();
  EXPECT_TRUE(tree.Exists("Kelbackup.lock"));
}

TEST(LockFile, LeftoverIsReportedOnceAndRemoved) {
  TTempTree tree;
  // Starts with a value so that the check below proves the output is cleared even when there is no
  // file to read.
  QString content = "stale";
  QDateTime time;
  const QDateTime before = QDateTime::currentDateTime();
  EXPECT_FALSE(ReadLockFile(tree.Path(), content, time));
  EXPECT_TRUE(content.isEmpty());
  // With no file the time is set to about now instead of being left invalid; one second of slack
  // is allowed.
  EXPECT_GE(time, before.addSecs(-1));

  const QString task = QString::fromUtf8("/home/u/Tägliche Sicherung.buj");
  tree.WriteFile("Kelbackup.lock",
                 QByteArray(reinterpret_cast<const char *>(task.utf16()), task.size() * 2));
  const QDateTime written(QDate(2024, 5, 6), QTime(7, 8, 9));
  {
    // The inner block closes the file before the lock functions look at it. The time is set last,
    // as writing the content would change it again.
    QFile file(tree.Path("Kelbackup.lock"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
  }
  // The file is there, yet the answer is false: this call asks whether a process holds the lock,
  // not whether the file exists.
  EXPECT_FALSE(LockFileExists(tree.Path())); // nobody holds it
  EXPECT_TRUE(HeldLockFileContent(tree.Path()).isEmpty());
  ASSERT_TRUE(ReadLockFile(tree.Path(), content, time));
  EXPECT_EQ(content, task);
  EXPECT_EQ(time, written);
  EXPECT_FALSE(tree.Exists("Kelbackup.lock"));
  // The first read deleted the file, so a second one finds nothing and the same interrupted backup
  // isn't reported twice.
  EXPECT_FALSE(ReadLockFile(tree.Path(), content, time));
}

TEST(LockFile, HeldByAnotherProcessUntilItIsKilled) {
  TTempTree tree;
  const QString folder = tree.Path();
  THoldingChild child(folder);
  // Without this wait the checks below could run before the child has created its file.
  ASSERT_TRUE(child.WaitLocked());

  // A running backup of another process: seen, but neither read nor removed.
  EXPECT_TRUE(LockFileExists(folder));
  QString content;
  QDateTime time;
  EXPECT_FALSE(ReadLockFile(folder, content, time));
  EXPECT_TRUE(tree.Exists("Kelbackup.lock"));
  EXPECT_FALSE(CreateLockFile(folder, "/mine.buj"));

  // Killed in the middle of its backup: the file stays, but nobody holds it.
  child.Kill();
  EXPECT_TRUE(tree.Exists("Kelbackup.lock"));
  // The lock ended with its process, although no code of the child ran to release it. That
  // difference separates a crashed backup from a running one.
  EXPECT_FALSE(LockFileExists(folder));
  ASSERT_TRUE(ReadLockFile(folder, content, time));
  EXPECT_EQ(content, "/tasks/Daily.buj");
  EXPECT_FALSE(tree.Exists("Kelbackup.lock"));
}

TEST(LockFile, EndedBackupLeavesNothing) {
  TTempTree tree;
  THoldingChild child(tree.Path());
  ASSERT_TRUE(child.WaitLocked());
  child.Finish();
  EXPECT_FALSE(tree.Exists("Kelbackup.lock"));
  EXPECT_FALSE(LockFileExists(tree.Path()));
}

// ---- Folders ----

TEST(ProgramFolders, SettingsLocationAndLogFolder) {
  test::TProgramGuard guard;
  TTempTree tree;
  // Sends the registry calls to a file in the temporary tree, so the settings of the user running
  // the tests play no part.
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, tree.Path("registry.ini"));
  EXPECT_EQ(GetSettingsSubFolder("/default/"), "/default/");
  TRegistryFile registry(TRegistryHive::rhCurrentUser);
  ASSERT_TRUE(registry.WriteString("Software\\KelbrinBackup6", "IniPath", "/elsewhere/settings/"));
  EXPECT_EQ(GetSettingsSubFolder("/default/"), "/elsewhere/settings/");
  // The temporary path is given up here because the tree it points into is deleted at the end of
  // the test.
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, QString());

  TProgramContext &context = ProgramContext();
  // The log folder has three sources in falling order: the user's setting, the settings folder and
  // the application data path. The lines below clear one after the other to reach the next, so
  // their order matters. A missing final slash is added.
  context.ProgSettings.Directories.LogDir = "/var/log/kl";
  EXPECT_EQ(GetLogDir(), "/var/log/kl/");
  context.ProgSettings.Directories.LogDir.clear();
  context.SettingsFolder = "/home/u/.config/KelBackup6/";
  EXPECT_EQ(GetLogDir(), "/home/u/.config/KelBackup6/");
  context.SettingsFolder.clear();
  EXPECT_EQ(GetLogDir(), GetAppDataPath() + "/");

  QString data, documents, programFiles;
  GetStandardPaths(data, documents, programFiles);
  EXPECT_EQ(data, GetAppDataPath() + "/KelBackup6/");
  EXPECT_TRUE(programFiles.endsWith('/'));

  // The folder doesn't exist yet; the call creates it together with its parent and returns it
  // without a final slash.
  EXPECT_EQ(GetUsableDir(tree.Path("a/b"), "/fallback"), tree.Path("a/b"));
  EXPECT_TRUE(QFileInfo(tree.Path("a/b")).isDir());
  EXPECT_EQ(GetUsableDir("", tree.Path("c")), tree.Path("c"));
  tree.WriteFile("file", "x");
  // A plain file stands where a folder is needed, so creation fails whatever rights the test runs
  // with, and the fallback is returned.
  EXPECT_EQ(GetUsableDir(tree.Path("file/sub"), "/fallback"), "/fallback");

  const QString temp = GetProgramTempDir();
  EXPECT_TRUE(temp.endsWith("/Kl/")) << temp;
  EXPECT_TRUE(QFileInfo(temp).isDir());
  // Temporary files may hold user data, so other accounts get no read or write right and the group
  // no read right.
  EXPECT_EQ(
      QFileInfo(temp).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
}

TEST(ProgramFolders, OldSettingsFileIsCopiedOnce) {
  TTempTree tree;
  tree.WriteFile("KelBackup5/KelBackup.ini", "[Config]\nOld=1\n");
  const QDateTime old(QDate(2020, 1, 2), QTime(3, 4, 5));
  {
    QFile file(tree.Path("KelBackup5/KelBackup.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
  }
  const QString ini = tree.Path("KelBackup6/KelBackup.ini");
  tree.MakeDir("KelBackup6");
  MigrateOldIniFile(tree.Path(), ini);
  EXPECT_EQ(tree.ReadFile("KelBackup6/KelBackup.ini"), "[Config]\nOld=1\n");
  // The copy carries over the old modification time instead of the time of copying.
  EXPECT_EQ(QFileInfo(ini).lastModified(), old);

  tree.WriteFile("KelBackup6/KelBackup.ini", "[Config]\nNew=1\n");
  // The target now exists, so the second call leaves it alone and newer settings aren't replaced
  // by old ones.
  MigrateOldIniFile(tree.Path(), ini);
  EXPECT_EQ(tree.ReadFile("KelBackup6/KelBackup.ini"), "[Config]\nNew=1\n");
}

// ---- Help ----

TEST(Help, TopicsBecomePagesOfTheHelpFolder) {
  test::TProgramGuard guard;
  ProgramContext().ProgramPath = "/opt/kelbrin/";
  EXPECT_EQ(GetHelpFileName(), "/opt/kelbrin/kle-help/");
  EXPECT_EQ(GetHelpUrl("kl-task.html").toString(), "file:///opt/kelbrin/kle-help/kl-task.html");
  // The part after # has to remain a fragment of the address; encoded as part of the file name it
  // would point to a page that doesn't exist.
  EXPECT_EQ(GetHelpUrl("kl-options.html#mail").toString(),
            "file:///opt/kelbrin/kle-help/kl-options.html#mail");
  // A topic must be a plain file name. An empty one, one with a folder part or one starting with a
  // dot leads to the index page, so the address stays within the help folder.
  for (const QString topic : {"", "../../etc/passwd", "sub/page.html", ".hidden"})
    EXPECT_EQ(GetHelpUrl(topic).toString(), "file:///opt/kelbrin/kle-help/index.html") << topic;

  // The help opens through the asker handed in; its failure is an error box there.
  test::TRecordingInteraction user;
  QUrl opened;
  QStringList errors;
  user.OnOpenUrl = [&](const QUrl &url) {
    opened = url;
    return true;
  };
  ShowHelpTopic("kl-prefs.html", user);
  EXPECT_EQ(opened.fileName(), "kl-prefs.html");
  using TCall = test::TRecordingInteraction::TCall;
  EXPECT_EQ(user.Calls, QList<TCall>{TCall({"OpenUrl", {}, opened.toString()})});
  user.OnOpenUrl = [](const QUrl &) { return false; };
  ShowHelpTopic("kl-prefs.html", user);
  // One call from the first attempt plus two from the second: the refused OpenUrl and the error
  // box that follows it.
  ASSERT_EQ(user.Calls.size(), 3);
  EXPECT_EQ(user.Calls.last(), TCall({"Error", {}, "Help is not available on this system!"}));
}

TEST(Help, WithoutHandlerTheDesktopOpensTheAddress) {
  test::TProgramGuard guard;
  TTempTree tree;
  // Blanks and quotes in the folder name would split or break the address if it passed through a
  // shell unquoted.
  ProgramContext().ProgramPath = tree.Path("it's a 'folder'") + "/";
  // The stand-in writes its arguments into a gate: each line is read once it
  // is all there.
  test::TProcessGate log(tree.Path("args.gate"));
  ASSERT_TRUE(log.Ok());
  tree.WriteFile("bin/xdg-open",
                 ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + log.Quoted() + "\n").toUtf8());
  QFile::setPermissions(tree.Path("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
  // Puts the script's folder first so that it is found before a real xdg-open; the rest of the
  // path stays available for the shell.
  test::TEnvGuard path("PATH", (tree.Path("bin") + ":" + qEnvironmentVariable("PATH")).toUtf8());
  ShowHelpTopic("kl-task.html#a", Nobody());
  QStringList args;
  // Two lines are expected, the argument count and the address. A line that doesn't arrive leaves
  // the list short, which the check below reports.
  for (int i = 0; i < 2; ++i)
    if (const std::optional<QByteArray> line = log.ReadLine())
      args << QString::fromUtf8(*line);
  ASSERT_EQ(args.size(), 2) << "xdg-open was not started";
  EXPECT_EQ(args[0], "1"); // one argument, whatever the folder is called
  EXPECT_EQ(QUrl(args[1]), GetHelpUrl("kl-task.html#a"));
}

TEST(Help, PagesBesideTheProgramThenInTheInstalledShareFolder) {
  test::TProgramGuard guard;
  test::TTempTree tree;
  tree.MakeDir("prefix/bin");
  ProgramContext().ProgramPath = tree.Path("prefix/bin");
  // Nothing installed: the folder beside the program, as before.
  EXPECT_EQ(GetHelpFileName(), tree.Path("prefix/bin") + "/kle-help/");
  tree.MakeDir("prefix/share/kelbrin-backup/kle-help");
  // The installed folder is looked up from the parent of the program folder: prefix/bin leads to
  // prefix/share. The answer changes as soon as the folder appears, so it isn't remembered from
  // the call before.
  EXPECT_EQ(GetHelpFileName(), tree.Path("prefix/share/kelbrin-backup/kle-help") + "/");
  // Pages beside the program (a build tree) come first.
  tree.MakeDir("prefix/bin/kle-help");
  EXPECT_EQ(GetHelpFileName(), tree.Path("prefix/bin/kle-help") + "/");
}

TEST(Help, TheChangeLogBesideTheProgramThenInTheInstalledShareFolder) {
  test::TProgramGuard guard;
  test::TTempTree tree;
  tree.MakeDir("prefix/bin");
  ProgramContext().ProgramPath = tree.Path("prefix/bin");
  const QString beside = tree.Path("prefix/bin/changelog-e.txt");
  // Nowhere: the name beside the program, for the message.
  EXPECT_EQ(GetProgramDataFile("changelog-e.txt"), beside);
  // Same order as for the help pages, but for a single file: beside the program, then the share
  // folder, then the unfound name beside the program.
  tree.WriteFile("prefix/share/kelbrin-backup/changelog-e.txt", "installed");
  EXPECT_EQ(GetProgramDataFile("changelog-e.txt"),
            tree.Path("prefix/share/kelbrin-backup/changelog-e.txt"));
  tree.WriteFile("prefix/bin/changelog-e.txt", "build tree");
  EXPECT_EQ(GetProgramDataFile("changelog-e.txt"), beside);
}

// ---- Captions, options, modes ----

TEST(Captions, TitlesAndCaptions) {
  test::TProgramGuard guard;
  TProgramContext &context = ProgramContext();
  context.ProgramName = "KelBackup";
  context.ProgramVersionInfo.Version = "6.4.11.0";
  context.NativeProcess64 = true;
  context.CurrentUserName = "anna";
  // Without a loaded version block the file name stands in for the title.
  EXPECT_EQ(GetProgramTitleText(), "KelBackup");
  // The title is the internal name of the program's version block.
  context.ProgramVersionInfo.InternalName = "Kelbrin Backup";
  // Empty parts take their separators with them: no dash without a caption and no brackets without
  // a task.
  EXPECT_EQ(GetWindowCaption("", ""), "Kelbrin Backup");
  EXPECT_EQ(GetWindowCaption("Restore", "/home/u/tasks/Daily.buj"),
            "Kelbrin Backup - Restore [Daily.buj]");
  EXPECT_EQ(GetWindowCaption("", "/t/x.buj"), "Kelbrin Backup [x.buj]");
  EXPECT_EQ(GetTitleWithVersion(0), "Kelbrin Backup - 64-bit");
  EXPECT_EQ(GetTitleWithVersion(2), "Kelbrin Backup - 64-bit (Version 6.4)");
  // The second value is the number of version parts shown. Surplus parts are cut, as in 6.4.11 for
  // 3, and missing ones are filled with 0, so 6.4 becomes 6.4.0.0.
  const struct {
    const char *Version;
    int N;
    const char *Title;
  } numbers[] = {{"6.4.11.0", 4, "Kelbrin Backup - 64-bit (6.4.11.0)"},
                 {"6.4.11.0", 3, "Kelbrin Backup - 64-bit (6.4.11)"},
                 {"6.4", 4, "Kelbrin Backup - 64-bit (6.4.0.0)"},
                 {"", 4, "Kelbrin Backup - 64-bit (0.0.0.0)"}};
  for (const auto &row : numbers) {
    SCOPED_TRACE(row.Version);
    context.ProgramVersionInfo.Version = row.Version;
    EXPECT_EQ(GetTitleWithVersionNumber(row.N), row.Title);
  }
  context.NativeProcess64 = false;
  EXPECT_EQ(GetBitnessText(), " - 32-bit");
  EXPECT_EQ(GetUserNameText(), "User name: anna");
}

TEST(CommandLineOptions, QuotedWhenTheyWouldNotStayOneArgument) {
  // Quotes go round the whole option, slash and name included, and a quote inside the value is
  // doubled: a "b" becomes a ""b"". The leading blank lets options be appended to each other, and
  // an empty value keeps its colon.
  const struct {
    QString name, value, text;
  } cases[] = {
      {"path", "/home/u/backup", " /path:/home/u/backup"},
      {"backupdir", "/home/u/My Backups", " \"/backupdir:/home/u/My Backups\""},
      {"ini", "/home/u/Bob's.ini", " \"/ini:/home/u/Bob's.ini\""},
      {"zipname", "a \"b\"", " \"/zipname:a \"\"b\"\"\""},
      {"logdir", "", " /logdir:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    const QString option = MakeCmdOption(c.name, c.value);
    EXPECT_EQ(option, c.text);
    // Both command-line splitters of the program see one argument.
    EXPECT_EQ(SplitShortcutArguments(option), QStringList{"/" + c.name + ":" + c.value});
    // The value with doubled quotes is checked with the first splitter alone.
    if (!c.value.contains('"')) {
      EXPECT_EQ(SplitCommandLine(option), QStringList{"/" + c.name + ":" + c.value});
    }
  }
  EXPECT_EQ(MakeCmdSwitch("force"), " /force");
  EXPECT_EQ(MakeCmdOptionInt("wait", 30), " /wait:30");
}

TEST(Modes, InteractionPasswordAndLogModes) {
  test::TProgramGuard guard;
  // The two properties are independent: iaQuietError has both, iaDelay and iaNone have neither.
  const struct {
    TInteraction mode;
    bool quiet, errorPrompt;
  } modes[] = {{iaPrompt, false, true},      {iaDelay, false, false},    {iaQuiet, true, false},
               {iaErrorPrompt, false, true}, {iaQuietError, true, true}, {iaNone, false, false}};
  for (const auto &m : modes) {
    EXPECT_EQ(IsQuietMode(m.mode), m.quiet) << m.mode;
    EXPECT_EQ(IsErrorPromptMode(m.mode), m.errorPrompt) << m.mode;
  }
  EXPECT_EQ(GetPasswordKeyMode(""), 0);
  // The length decides: 15 characters give 1, while 16 give 3.
  EXPECT_EQ(GetPasswordKeyMode("123456789012345"), 1);
  EXPECT_EQ(GetPasswordKeyMode("1234567890123456"), 3);

  ProgramContext().ProgSettings.LogSettings.LogMode =
      0x1FE; // level 2, bits 4, 8, 16, 32, 64, 128, 256
  // 0x100 takes over the program's own log mode, limited to the bits of 0x47: 0x1FE & 0x47 = 0x46,
  // which is level 2 with bits 4 and 0x40. For 0x200 the result is 0 although the program's mode
  // is set.
  EXPECT_EQ(GetJobLogMode(0x100), 0x1FE & 0x47);
  EXPECT_EQ(GetJobLogMode(0x200), 0);

  // The delays run on this clock, so five seconds pass as 5000 ms of counted time without a real
  // wait.
  test::TFakeMonoClock clock;
  std::atomic<bool> cancel{true};
  DelaySeconds(5, &cancel);
  EXPECT_EQ(clock.Elapsed(), 0) << "a cancelled delay does not wait";
  cancel = false;
  DelaySeconds(5, &cancel);
  EXPECT_EQ(clock.Elapsed(), 5000);
}

} // namespace
} // namespace kelbrin
