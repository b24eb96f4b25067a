/*
 * Checks how a start turns the settings file, the command line and the default folders into the
 * program's state, and what a save writes back. A test prepares files in a TProgramSandbox, runs
 * StartProgram on a TMainProgram, compares its fields or the shared ProgramContext, and in many
 * cases saves and reads the file again. Where a second program reads what a first one left, the
 * first lives in an inner scope and is gone by then. The last test follows the autostart entry,
 * which depends on the schedules and the tray option.
 */
#include "programcontrol/MainProgram.h"

#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/ProgramContext.h"
#include "programcontrol/ProgramTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;

QString IniValue(const QString &file, const QString &section, const QString &key) {
  // Reads the file anew from disk, so it shows what was saved and not what a program holds in
  // memory. The default "<missing>" tells an absent key from one with an empty value.
  const TMemIniFile ini(file);
  return ini.ReadString(section, key, QStringLiteral("<missing>"));
}

TEST(MainProgram, SettingsFileKeepsWindowStateTaskListsAndUtilities) {
  TProgramSandbox sandbox;
  const QString kept = sandbox.Tree.WriteFile("tasks/Daily.buj", "[Global]\r\n");
  {
    TMainProgram program;
    StartProgram(program, {});
    EXPECT_TRUE(program.FirstStart);
    program.Settings.LastError = 204;
    program.Settings.ErrorCount = 3;
    program.Settings.FormPos.xprim = 40;
    // A valid Object marks an entry as a comment line and not a task. In the file the mark becomes
    // a leading "&", as the check of Task1 shows, and reading must turn it back into a valid
    // Object. The third path does not exist in the test, so it shows whether loading drops entries
    // it cannot find.
    program.Settings.Lists.Backups = {{kept, QVariant()},
                                      {QStringLiteral("Comment line"), QVariant(true)},
                                      {QStringLiteral("/media/usb/Gone.buj"), QVariant()}};
    program.Settings.Lists.CurrentTask = kept;
    program.Settings.Lists.Restores = {{QStringLiteral("Weekly.rsj"), QVariant()}};
    program.Settings.Utilities.AddApp(QStringLiteral("Shell"), QStringLiteral("/bin/sh"));
    ASSERT_TRUE(program.SaveToIni());
    EXPECT_EQ(IniValue(program.IniName, "MyBackup", "Task1"), "&Comment line");
  }
  TMainProgram program;
  StartProgram(program, {});
  // The save above has left a settings file, so this start no longer counts as the first one.
  EXPECT_FALSE(program.FirstStart);
  EXPECT_EQ(program.Settings.LastError, 204);
  EXPECT_EQ(program.Settings.ErrorCount, 3);
  EXPECT_EQ(program.Settings.FormPos.xprim, 40);
  const TTaskList &backups = program.Settings.Lists.Backups;
  ASSERT_EQ(backups.size(), 3);
  EXPECT_TRUE(backups[1].Object.isValid());
  // A task on a disk that is not plugged in now stays in the list.
  EXPECT_EQ(backups[2].Name, "/media/usb/Gone.buj");
  EXPECT_EQ(program.Settings.Lists.CurrentTask, kept);
  EXPECT_EQ(program.Settings.Lists.Restores.size(), 1);
  ASSERT_EQ(program.Settings.Utilities.Count(), 1);
  EXPECT_EQ(program.Settings.Utilities.Items[0].AppPath, "/bin/sh");
}

// The settings file's text (the program writes it as UTF-16LE).
QString FileText(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  const QByteArray bytes = f.readAll();
  // The length is counted in UTF-16 units of two bytes, hence the halved byte count. A byte order
  // mark still in front is taken off, as the text is compared from its first character. A file
  // that cannot be opened gives an empty text, which fails the checks.
  QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  return text;
}

// The window, counters, folders, task lists and utilities are written in their
// form and order, and a file read and written again stays byte for byte (the
// task lists' sections are written anew at the end of the file, so a file's
// first save puts the utilities behind them, every later one before them).
TEST(MainProgram, TheSettingsFileReadAndWrittenAgainStaysByteForByte) {
  TProgramSandbox sandbox;
  const QString ini = sandbox.Tree.Path("k.ini");
  {
    TMainProgram program;
    StartProgram(program, {"/ini:" + ini});
    TFormPos &pos = program.Settings.FormPos;
    // The values differ from one another so that a mix-up of two fields shows in the text: 40 to
    // 43 must come out as Left, MultLeft, Top and MultTop, 800 and 600 as Width and Height, 120 as
    // PixelsPerInch.
    pos = {40, 41, 42, 43, 800, 600, 0, 120};
    program.Settings.ErrorCount = 3;
    program.Settings.LastError = 204;
    program.Settings.LastExpDir = QStringLiteral("/home/u/Export");
    program.Settings.SysTray = true;
    program.Settings.Lists.Backups = {{QStringLiteral("Daily.buj"), QVariant()},
                                      {QStringLiteral("Comment line"), QVariant(true)}};
    program.Settings.Lists.CurrentTask = QStringLiteral("Daily.buj");
    program.Settings.Lists.Restores = {{QStringLiteral("Weekly.rsj"), QVariant()}};
    program.Settings.Lists.CurrentRest = QStringLiteral("Weekly.rsj");
    program.Settings.Utilities.AddApp(QStringLiteral("Shell"), QStringLiteral("/bin/sh"));
    ASSERT_TRUE(program.SaveToIni());
  }
  const auto readAndWrite = [&] {
    TMainProgram program;
    StartProgram(program, {"/ini:" + ini});
    EXPECT_TRUE(program.SaveToIni());
    return sandbox.Tree.ReadFile("k.ini");
  };
  // This is already the second save, the first one whose section order is settled. The comparison
  // is therefore between the second and the third save; the bytes of the first are not part of it.
  const QByteArray written = readAndWrite();
  EXPECT_EQ(readAndWrite(), written);

  const QString text = FileText(ini);
  EXPECT_TRUE(text.startsWith("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Kelbrin Backup\r\n"))
      << text;
  // The expected piece stops after "NoCompress=", so this check fixes the order up to that key but
  // not its value.
  EXPECT_TRUE(text.contains("\r\n\r\n[Config]\r\nPixelsPerInch=120\r\nLeft=40\r\nMultLeft=41\r\n"
                            "Top=42\r\nMultTop=43\r\nWidth=800\r\nHeight=600\r\nErrorCount=3\r\n"
                            "LastError=204\r\nLastExport=/home/u/Export\r\nNoCompress="))
      << text;
  EXPECT_TRUE(
      text.contains("\r\nJobDir=\r\nProtDir=\r\nTempDir=\r\nSysTray=1\r\nOldIcon=0\r\n\r\n"))
      << text;
  // Empty lists are written too, with Count=0 and an empty LastFile. As endsWith is used, a
  // section added behind [MyCleanup] would fail here.
  EXPECT_TRUE(
      text.endsWith("[Backup]\r\nLastFile=Daily.buj\r\n\r\n"
                    "[Utilities]\r\nCount=1\r\nApp00=Shell|/bin/sh\r\n\r\n"
                    "[MyBackup]\r\nCount=2\r\nTask0=Daily.buj\r\nTask1=&Comment line\r\n\r\n"
                    "[MyRestore]\r\nCount=1\r\nTask0=Weekly.rsj\r\nLastFile=Weekly.rsj\r\n\r\n"
                    "[MyVerify]\r\nCount=0\r\nLastFile=\r\n\r\n"
                    "[MyCleanup]\r\nCount=0\r\nLastFile=\r\n\r\n"))
      << text;
}

// Older settings kept the tool lists as history sections: they fill an empty
// list once and are gone after the next save; a list of the new form wins.
TEST(MainProgram, OlderToolListSectionsAreTakenOnce) {
  TProgramSandbox sandbox;
  const QString ini = sandbox.Tree.WriteFile(
      "k.ini", "[RestoreList]\r\nHistory0=Weekly.rsj\r\nHistory1=Daily.rsj\r\n"
               "[VerifyList]\r\nHistory0=Old.vfj\r\n"
               "[MyVerify]\r\nCount=1\r\nTask0=New.vfj\r\n");
  {
    TMainProgram program;
    StartProgram(program, {"/ini:" + ini});
    const TTaskListState &lists = program.Settings.Lists;
    // No [MyRestore] section exists, so both old entries are taken, in their order. For the
    // verifies there is a new list with one task, and Old.vfj must not be added to it.
    ASSERT_EQ(lists.Restores.size(), 2);
    EXPECT_EQ(lists.Restores[0].Name, "Weekly.rsj");
    EXPECT_EQ(lists.Restores[1].Name, "Daily.rsj");
    ASSERT_EQ(lists.Verifies.size(), 1);
    EXPECT_EQ(lists.Verifies[0].Name, "New.vfj");
    ASSERT_TRUE(program.SaveToIni());
  }
  // The save removes the old sections and writes their entries in the new form: History1 of the
  // restores is now Task1 of [MyRestore].
  EXPECT_EQ(IniValue(ini, "RestoreList", "History0"), "<missing>");
  EXPECT_EQ(IniValue(ini, "VerifyList", "History0"), "<missing>");
  EXPECT_EQ(IniValue(ini, "MyRestore", "Task1"), "Daily.rsj");
}

TEST(MainProgram, FoldersOfTheCommandLineLeaveTheStoredOnesAlone) {
  TProgramSandbox sandbox;
  const QString stored = sandbox.Tree.MakeDir("stored");
  const QString given = sandbox.Tree.MakeDir("given");
  const QString ini = sandbox.Tree.WriteFile(
      "k.ini", "[Config]\r\n"
               "JobDir=" +
                   (stored + "/tasks").toUtf8() + "\r\nProtDir=" + (stored + "/logs").toUtf8() +
                   "\r\nTempDir=" + (stored + "/tmp").toUtf8() + "\r\n");
  TMainProgram program;
  // The three folder options win over the stored folders for this run. The paths in use gain a
  // closing slash, and the log is named after the settings file: k.ini gives k.log.
  StartProgram(program, {"/ini:" + ini, "/taskdir:" + given + "/tasks",
                         "/logdir:" + given + "/logs", "/tempdir:" + given + "/tmp"});
  const TProgramContext &context = ProgramContext();
  EXPECT_EQ(context.TaskFolder, given + "/tasks/");
  EXPECT_EQ(context.DefaultLogFile, given + "/logs/k.log");
  EXPECT_EQ(program.Folders.CurrentTempDir, given + "/tmp/");
  // The folder from the command line must not pass for a stored choice, or the save below would
  // put it in place of the user's own.
  EXPECT_FALSE(context.ProgSettings.Directories.UseTaskDir);
  ASSERT_TRUE(program.SaveToIni());
  EXPECT_EQ(IniValue(ini, "Config", "JobDir"), stored + "/tasks");
  EXPECT_EQ(IniValue(ini, "Config", "ProtDir"), stored + "/logs");
  EXPECT_EQ(IniValue(ini, "Config", "TempDir"), stored + "/tmp");
}

// The default task folder lies outside the documents folder, which the
// wizard offers as a source: a first backup of it holds no task file that
// its own run rewrites (its verify would find it changed). A user's task
// folder of earlier versions stays where it is.
TEST(MainProgram, TheDefaultTaskFolderIsOutsideTheDocuments) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "tasks of an earlier version" : "a new user");
    TProgramSandbox sandbox;
    // The folder has to exist before the start, because finding it there is what makes the program
    // stay with the old place.
    if (earlier)
      sandbox.Tree.MakeDir("home/Documents/KelBackup");
    TMainProgram program;
    StartProgram(program, {});
    const QString expected =
        sandbox.Home() + (earlier ? "/Documents/KelBackup/" : "/.local/share/KelBackup/");
    EXPECT_EQ(ProgramContext().TaskFolder, expected);
    EXPECT_EQ(DefaultTaskFolder(), expected);
    // For a new user nothing in the test has made this folder, so the start itself must have
    // created it.
    EXPECT_TRUE(QFileInfo(expected).isDir());
  }
}

TEST(MainProgram, StoredFoldersAndTheDefaultLog) {
  TProgramSandbox sandbox;
  const QString logs = sandbox.Tree.Path("logs");
  QDir().mkpath(sandbox.SettingsFolder());
  const QString defTaskDir = sandbox.Home() + "/.local/share/KelBackup";
  // The start below names no settings file, so it has to find this one under the program's own
  // name. JobDir is the default folder with a closing slash, which must still be recognised as the
  // default.
  sandbox.Tree.WriteFile("config/KelBackup6/programcontrol_tests.ini",
                         "[Config]\r\nJobDir=" + defTaskDir.toUtf8() +
                             "/\r\nProtDir=" + logs.toUtf8() + "\r\nWaitTime=7\r\n");
  TMainProgram program;
  StartProgram(program, {});
  const TProgramContext &context = ProgramContext();
  // A stored task folder that is the default one is not kept as a choice.
  EXPECT_TRUE(context.ProgSettings.Directories.TaskDir.isEmpty());
  EXPECT_EQ(context.TaskFolder, defTaskDir + "/");
  EXPECT_TRUE(QFileInfo(defTaskDir).isDir());
  EXPECT_EQ(context.DefaultLogFile, logs + "/programcontrol_tests.log");
  EXPECT_EQ(context.StatusWaitTime, 7);
}

TEST(MainProgram, WaitOfTheCommandLineAndInstanceNumber) {
  TProgramSandbox sandbox;
  TMainProgram program;
  StartProgram(program, {"/wait:9", "/xinst:2", "/nosound"});
  // The wait option has two effects: it sets WaitCmd and puts its number, 9, into StatusWaitTime.
  EXPECT_TRUE(program.WaitCmd);
  EXPECT_EQ(ProgramContext().StatusWaitTime, 9);
  EXPECT_EQ(ProgramContext().KlInstance, 2);
  EXPECT_FALSE(ProgramContext().SoundOn);
}

TEST(MainProgram, SettingsFileNamedOnTheCommandLine) {
  TProgramSandbox sandbox;
  const QString folder = sandbox.Tree.MakeDir("elsewhere");
  struct TCase {
    QString Option;
    QString IniName;
  };
  // A closing slash means a folder, and the usual file name is added. A name without an extension
  // gets ".ini". A name without a folder goes to the settings folder, so "plain" becomes plain.ini
  // there.
  const TCase cases[] = {
      {"/ini:" + folder + "/", folder + "/programcontrol_tests.ini"},
      {"/ini:" + folder + "/mine", folder + "/mine.ini"},
      {"/ini:plain", sandbox.SettingsFolder() + "/plain.ini"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Option.toStdString());
    TMainProgram program;
    StartProgram(program, {c.Option, "/force"});
    EXPECT_EQ(program.IniName, c.IniName);
    EXPECT_EQ(program.FIniLoc, ilCommand);
    // A start with a settings file of its own never counts as a first start.
    EXPECT_FALSE(program.FirstStart);
  }
}

TEST(MainProgram, SettingsThatOtherUsersCanChangeAreNotRead) {
  TProgramSandbox sandbox;
  const QString ini = sandbox.Tree.WriteFile("shared.ini", "[Config]\r\nLastError=305\r\n");
  ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther));
  {
    TMainProgram program;
    StartProgram(program, {"/ini:" + ini});
    // The file holds 305, so 0 shows that it was passed over and the default stayed.
    EXPECT_EQ(program.Settings.LastError, 0);
  }
  // Just the permissions change here. That 305 is read afterwards shows that the refusal came from
  // them, and that the first program left the content alone.
  ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  TMainProgram program;
  StartProgram(program, {"/ini:" + ini});
  EXPECT_EQ(program.Settings.LastError, 305);
}

TEST(MainProgram, SmallWritersKeepTheRestOfTheFile) {
  TProgramSandbox sandbox;
  const QString ini =
      sandbox.Tree.WriteFile("k.ini", "[Config]\r\nLastError=204\r\nBufferSize=8192\r\n"
                                      "[MyBackup]\r\nCount=1\r\nTask0=a.buj\r\n");
  TMainProgram program;
  StartProgram(program, {"/ini:" + ini});
  program.Settings.LastError = 0;
  // SaveLastError is meant for one value: BufferSize and the task list must come through
  // untouched. The error is written as "0", not removed from the file.
  ASSERT_TRUE(program.SaveLastError());
  EXPECT_EQ(IniValue(ini, "Config", "LastError"), "0");
  EXPECT_EQ(IniValue(ini, "Config", "BufferSize"), "8192");
  EXPECT_EQ(IniValue(ini, "MyBackup", "Task0"), "a.buj");
}

// A schedule store whose state the test sets by hand. Active is what AutoActive reports; loading
// and saving do nothing, so a start cannot change it.
class TFixedSchedules : public TScheduleStore {
public:
  bool Active = false;
  void LoadSchedules(const TMemIniFile &, int) override {}
  int SaveSchedules(TUnicodeIniFile &) override { return 0; }
  bool WaitActive() const override { return false; }
  bool AutoActive() const override { return Active; }
};

TEST(MainProgram, TheStartAtLogOnFollowsTheSchedulesAndTheTrayOption) {
  TProgramSandbox sandbox;
  TFixedSchedules schedules;
  TMainProgram program;
  // Set before the start, as the program loads its settings there. The store is declared ahead of
  // the program and so outlives it, which the plain pointer relies on.
  program.Schedules = &schedules;
  StartProgram(program, {});
  const QString link = sandbox.Tree.Path("config/autostart/programcontrol_tests.desktop");
  program.UpdateAutostartLink("/opt/kel/KelBackup");
  EXPECT_FALSE(QFileInfo::exists(link));

  schedules.Active = true;
  program.UpdateAutostartLink("/opt/kel/KelBackup");
  // The line break after "/auto" belongs to the check: with "/stay" behind it the text would not
  // match.
  EXPECT_TRUE(sandbox.Tree.ReadFile("config/autostart/programcontrol_tests.desktop")
                  .contains("Exec=/opt/kel/KelBackup /auto\n"));

  schedules.Active = false;
  // The tray option alone is reason enough for the entry, without an active schedule, and it adds
  // "/stay" to the command.
  program.Settings.SysTray = true;
  program.UpdateAutostartLink("/opt/kel/KelBackup");
  EXPECT_TRUE(sandbox.Tree.ReadFile("config/autostart/programcontrol_tests.desktop")
                  .contains("Exec=/opt/kel/KelBackup /auto /stay\n"));

  // With both reasons gone the existing entry must be deleted, not just left unwritten.
  program.Settings.SysTray = false;
  program.UpdateAutostartLink("/opt/kel/KelBackup");
  EXPECT_FALSE(QFileInfo::exists(link));
}

} // namespace
} // namespace kelbrin
