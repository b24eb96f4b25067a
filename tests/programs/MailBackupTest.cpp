// KlMailBackup: the command line, the profile list, the task and job files,
// a profile backed up and restored through the built KelBackup, and the
// window.

#include "foundation/ProcessInteraction.h"
#include "programs/ProgramsTestSupport.h"

#include "programs/FakeSystemd.h"

#include "common/EnterUser.h"
#include "common/ProgramGuard.h"

#include "controls/DialogBase.h"
#include "controls/PhDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/WindowTestSupport.h"
#include "editor/WizardTask.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/WinShell.h"
#include "jobs/RestoreJob.h"
#include "platform/SystemdUnits.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/mailbackup/MailBackupCore.h"
#include "programs/mailbackup/MailBackupWindow.h"
#include "programs/planer/PlanerCore.h"
#include "programs/planer/PlanerWindow.h"
#include "scheduling/ui/TaskSchedDlg.h"
#include "task/MailProfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <memory>
#include <tuple>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// A mail client's profile root made by the test: two profiles, the second
// with blanks and option-like text in its name, an absolute third one
// whose folder is missing.
void MakeProfiles(const TTempTree &tree, const QString &rel) {
  const QString r = rel + u'/';
  tree.WriteFile(
      r + "profiles.ini",
      "[Install4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\n\n"
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\n\n"
      "[Profile1]\nName=Work /prompt:wait -f x\nIsRelative=1\nPath=Profiles/w.work\n\n"
      "[Profile2]\nName=gone\nIsRelative=0\nPath=/nowhere/gone\n");
  tree.WriteFile(r + "installs.ini", "[4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\n");
  for (const char *p : {"Profiles/abc.default-release", "Profiles/w.work"}) {
    const QString folder = r + QLatin1String(p);
    tree.WriteFile(folder + "/prefs.js", "user_pref(\"mail.x\", 1);\n");
    tree.WriteFile(folder + "/Mail/Local Folders/Inbox", QByteArray(70000, 'm') + "\r\nend");
    tree.WriteFile(folder + "/calendar-data/local.sqlite", "calendar");
    tree.WriteFile(folder + "/cache2/skip.bin", "cache");
    tree.WriteFile(folder + "/parent.lock", "lock");
  }
}

// The core of a window test over the profiles MakeProfiles made in "tb".
void WindowCore(TMailBackupCore &core, const TTempTree &tree, const QString &profile,
                const QString &dest) {
  core.Init({}, tree.Path("cfg"));
  core.TbApp = tree.Path("tb/");
  core.ProfFound = core.ProfileList.ReadUserProfiles(core.TbApp);
  core.KlPath = KelBackup;
  core.JobDir = tree.Path("jobs/");
  core.MailProfile = profile;
  core.DestDir = tree.Path(dest);
}

// A window test's world: the profiles MakeProfiles made in "tb", a core over
// them with the profile and backup folder, and scripted answers.
struct TMailWindowWorld {
  TTempTree Tree;
  TMailBackupCore Core;
  TScriptedInteraction Ui;
  TScopedInteraction Scope{Ui};
  TMailWindowWorld(const QString &profile, const QString &dest) {
    MakeProfiles(Tree, "tb");
    WindowCore(Core, Tree, profile, dest);
  }
};

} // namespace

TEST(MailCommandLine, OptionsAsTable) {
  struct TCase {
    QStringList Args;
    bool Force;
    QString Profile, Excluded;
    int LogMode, Prompt, Wait;
    TMailEndMode End;
  };
  const TCase cases[] = {
      {{"/"}, true, "", "", -1, 1, 5, TMailEndMode::emNone},
      {{"-f", "p1", "p2"}, true, "p1", "", -1, 1, 5, TMailEndMode::emNone},
      {{"/e:cache2,tmp", "/en:lo"}, false, "", "cache2,tmp", -1, 1, 5, TMailEndMode::emShutdown},
      {{"/end:", "/l:x", "/wait:no"}, false, "", "", 0, 1, 5, TMailEndMode::emShutdown},
      {{"/force:1", "/prompt:nothing", "/en:logoff"},
       false,
       "",
       "",
       -1,
       1,
       5,
       TMailEndMode::emLogOff},
      {{"/prompt:QU", "/wait:12", "/l:2"}, false, "", "", 2, 2, 12, TMailEndMode::emNone},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    const TMailCommandLine cmd = ParseMailCommandLine(c.Args);
    EXPECT_EQ(cmd.Force, c.Force);
    EXPECT_EQ(cmd.MailProfile, c.Profile);
    EXPECT_EQ(cmd.ExcludedDirs, c.Excluded);
    EXPECT_EQ(cmd.LogMode, c.LogMode);
    EXPECT_EQ(cmd.StatusPrompt, c.Prompt);
    EXPECT_EQ(cmd.WaitDelay, c.Wait);
    EXPECT_EQ(cmd.EndMode, c.End);
  }
  EXPECT_EQ(ParseMailCommandLine({QStringLiteral("/logd:/tmp/l")}).LogDir,
            QStringLiteral("/tmp/l/"));
}

TEST(MailTask, FileNamesAndTheProfileList) {
  EXPECT_EQ(TaskFileName(QStringLiteral("/j"), QStringLiteral("my.profile")),
            QStringLiteral("/j/tb-my.buj"));
  EXPECT_EQ(TaskFileName(QStringLiteral("/j/"), QStringLiteral("a:b/c")),
            QStringLiteral("/j/tb-a_b_c.buj"));
  TTempTree tree;
  MakeProfiles(tree, "tb");
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(tree.Path("tb/")));
  EXPECT_EQ(list.Count(), 2); // the missing folder is left out
  EXPECT_EQ(list.DefaultProfile(), QStringLiteral("default-release"));
  EXPECT_EQ(list.GetProfileName(QStringLiteral("DEFAULT-release")), QStringLiteral("Default user"));
  EXPECT_EQ(list.GetPathName(QStringLiteral("Work /prompt:wait -f x")),
            QStringLiteral("<Thunderbird>/Profiles/w.work"));
  // A moved profile is written back, relative while it stays below the root.
  EXPECT_EQ(list.AdjustUserProfiles(tree.Path("tb/"), tree.Path("elsewhere/w"),
                                    QStringLiteral("Work /prompt:wait -f x")),
            tree.Path("elsewhere/w"));
  TMemIniFile ini(tree.Path("tb/profiles.ini"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Profile1"), QStringLiteral("Path"), QString()),
            tree.Path("elsewhere/w"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Profile1"), QStringLiteral("IsRelative"), 1), 0);
}

TEST(MailTask, TaskKeysExclusionsAndStatusOptions) {
  TTempTree tree;
  MakeProfiles(tree, "home/.thunderbird");
  TMailBackupCore core;
  core.Init({QStringLiteral("/exclude:cache2,tmp"), QStringLiteral("/backupdir:/b/%date%")},
            tree.Path("cfg"));
  core.TbApp = tree.Path("home/.thunderbird/");
  ASSERT_TRUE(core.ProfileList.ReadUserProfiles(core.TbApp));
  ASSERT_TRUE(core.SelectProfile(QStringLiteral("default-release")));
  core.DestDir = QStringLiteral("/d");
  ASSERT_TRUE(core.SaveBackupTask(core.BuTaskName, true));
  TMemIniFile task(core.BuTaskName);
  EXPECT_EQ(task.ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), QString()),
            QStringLiteral("/b/%date%"));
  EXPECT_EQ(task.ReadInteger(QStringLiteral("DirFilter"), QStringLiteral("Count"), 0), 8);
  EXPECT_EQ(task.ReadString(QStringLiteral("DirFilter"), QStringLiteral("Mask007"), QString()),
            QStringLiteral("tmp"));
  EXPECT_EQ(task.ReadString(QStringLiteral("Dir001"), QStringLiteral("Source"), QString()),
            core.MailDir + QStringLiteral("/calendar-data"));
  EXPECT_EQ(task.ReadString(QStringLiteral("Dir000"), QStringLiteral("Filter"), QString()),
            QStringLiteral("parent.lock|global-messages-db.sqlite"));
  core.StatusItem = 1;
  core.WaitTime = 5;
  EXPECT_EQ(core.StatusOptions(false).join(u' '),
            QStringLiteral("/prompt:delay /wait:5 /status:normal /hide /force"));
  EXPECT_EQ(core.StarterArguments().first(), QStringLiteral("default-release"));
}

TEST(MailProgram, ProfileBackedUpAndRestoredThroughKelBackup) {
  TCompanionWorld w;
  MakeProfiles(w.Tree, "home/.thunderbird");
  const QString profile = QStringLiteral("Work /prompt:wait -f x");
  const QString folder = w.Tree.Path("home/.thunderbird/Profiles/w.work");
  // The profile name with blanks and option text is one argument all the way.
  TRunResult r = w.RunProgram(
      QStringLiteral(KLMAILBACKUP_PROGRAM),
      {profile, QStringLiteral("/force"), QStringLiteral("/backupdir:") + w.Tree.Path("backup")});
  ASSERT_TRUE(r.Finished);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  const QString copy = w.Tree.Path("backup") + folder;
  EXPECT_EQ(DetectBackupCompression(copy), 3);
  EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/cache2")));
  EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/parent.lock.zip")));
  EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/calendar-data/local.sqlite.zip")));
  // Every copy unpacks byte for byte with a standard tool.
  for (const char *name : {"prefs.js", "Mail/Local Folders/Inbox"}) {
    const QString rel = QString::fromUtf8(name);
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), copy + u'/' + rel + QStringLiteral(".zip")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    QFile original(folder + u'/' + rel);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(unzip.readAllStandardOutput(), original.readAll()) << rel.toStdString();
  }
  TMemIniFile list(w.Tree.Path("backup/bu-profiles.ini"));
  EXPECT_EQ(list.ReadString(profile, QStringLiteral("Path"), QString()), folder);

  // A task with a fixed password: KelBackup encrypts with it unattended,
  // and 7z opens the copies with that password only.
  TMailBackupCore task;
  task.Init({}, w.Tree.Path("cfg"));
  task.TbApp = w.Tree.Path("home/.thunderbird/");
  ASSERT_TRUE(task.ProfileList.ReadUserProfiles(task.TbApp));
  task.JobDir = w.Tree.Path("jobs/");
  ASSERT_TRUE(task.SelectProfile("default-release"));
  task.EncryptFiles = task.FixPassword = true;
  task.CryptMode = 1;
  task.CryptPwd = "fixed password";
  ASSERT_TRUE(task.SaveBackupTask(task.BuTaskName, false));
  r = w.RunProgram(QStringLiteral(KLMAILBACKUP_PROGRAM),
                   {QStringLiteral("default-release"), QStringLiteral("/force"),
                    QStringLiteral("/taskdir:") + w.Tree.Path("jobs"),
                    QStringLiteral("/backupdir:") + w.Tree.Path("secret")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  const QString secret = w.Tree.Path("secret") + task.MailDir + QStringLiteral("/prefs.js.zip");
  for (const char *pwd : {"-pfixed password", "-pwrong"}) {
    QProcess sevenZip;
    sevenZip.start(QStringLiteral("7z"),
                   {QStringLiteral("x"), QStringLiteral("-so"), QString::fromUtf8(pwd), secret});
    ASSERT_TRUE(sevenZip.waitForFinished(30000));
    EXPECT_EQ(sevenZip.readAllStandardOutput() == "user_pref(\"mail.x\", 1);\n",
              QByteArray(pwd) == "-pfixed password")
        << pwd << sevenZip.readAllStandardError().toStdString();
  }

  // A profile the client does not list: a failure, reported as one.
  r = w.RunProgram(QStringLiteral(KLMAILBACKUP_PROGRAM),
                   {QStringLiteral("nobody"), QStringLiteral("/force"),
                    QStringLiteral("/backupdir:") + w.Tree.Path("backup")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Profile \"nobody\" not found!")));
}

// Calendar data is an optional part of a profile: a profile without it is
// backed up as a success with all its mail.
TEST(MailProgram, AProfileWithoutCalendarDataIsBackedUpWithoutFailure) {
  TCompanionWorld w;
  MakeProfiles(w.Tree, "home/.thunderbird");
  const QString folder = w.Tree.Path("home/.thunderbird/Profiles/abc.default-release");
  ASSERT_TRUE(QDir(folder + QStringLiteral("/calendar-data")).removeRecursively());
  const TRunResult r = w.RunProgram(QStringLiteral(KLMAILBACKUP_PROGRAM),
                                    {QStringLiteral("default-release"), QStringLiteral("/force"),
                                     QStringLiteral("/backupdir:") + w.Tree.Path("backup")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  EXPECT_TRUE(QFileInfo::exists(w.Tree.Path("backup") + folder +
                                QStringLiteral("/Mail/Local Folders/Inbox.zip")));
}

// "Show backup log file" shows the log where KelBackup writes it: its log
// folder, else the settings folder.
TEST(MailWindow, TheBackupLogIsLookedForWhereKelBackupWritesIt) {
  for (const bool ownLogFolder : {false, true}) {
    SCOPED_TRACE(ownLogFolder);
    TProgramGuard program;
    TMailWindowWorld w("default-release", "backup");
    if (ownLogFolder) {
      w.Tree.WriteFile("cfg/KelBackup.ini",
                       "[Config]\nProtDir=" + w.Tree.Path("logs").toUtf8() + "\n");
      WindowCore(w.Core, w.Tree, "default-release", "backup");
    }
    ASSERT_TRUE(w.Core.SelectProfile(QStringLiteral("default-release")));
    ASSERT_TRUE(w.Core.SaveBackupTask(w.Core.BuTaskName, false));
    const QString log =
        w.Tree.WriteFile((ownLogFolder ? "logs/" : "cfg/") +
                             QFileInfo(w.Core.BuTaskName).completeBaseName() + ".log",
                         "log");
    TMailForm form(w.Core);
    ASSERT_TRUE(form.Prepare());
    Click(&form, "bbShowLog");
    EXPECT_EQ(w.Ui.ShownFiles, QStringList{log}) << w.Ui.Messages.join('\n').toStdString();
  }
}

namespace {

// A profile backed up by KlMailBackup into "backup", and a core that
// restores it through the built KelBackup (its arguments and its last
// result kept); the folder picker answers Chosen.
struct TMailRestoreWorld {
  TCompanionWorld W;
  TMailBackupCore Core;
  QString Chosen;
  QList<QStringList> Starts;
  TRunResult Last;

  explicit TMailRestoreWorld(const QString &profile) {
    MakeProfiles(W.Tree, "home/.thunderbird");
    const TRunResult r = W.RunProgram(KLMAILBACKUP_PROGRAM,
                                      {profile, "/force", "/backupdir:" + W.Tree.Path("backup")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    Core.Init({profile}, W.Tree.Path("cfg"));
    Core.TbApp = W.Tree.Path("home/.thunderbird/");
    Core.JobDir = W.Tree.Path("jobs/");
    Core.KlPath = KelBackup;
    Core.MailClientRunning = [] { return false; };
    Core.ChooseFolder = [this](const QString &, QString &f) {
      f = Chosen;
      return true;
    };
    Core.Starter = [this](const QString &program, const QStringList &args) {
      Starts.append(args);
      Last = W.RunProgram(program, args);
      TMainProgramResult res;
      res.Started = res.Ended = Last.Finished;
      res.ExitCode = Last.ExitCode;
      return res;
    };
  }
};

} // namespace

TEST(MailRestore, JobFileQuestionsAndNoRepointWithoutSuccess) {
  const QString profile = "Work /prompt:wait -f x";
  TMailRestoreWorld m(profile);
  TCompanionWorld &w = m.W;
  TMailBackupCore &core = m.Core;
  const QString folder = w.Tree.Path("home/.thunderbird/Profiles/w.work");
  m.Chosen = w.Tree.MakeDir("other");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  // "Other directory", an empty folder; then the profile may be adjusted.
  ui.Selections = {0};
  ui.Confirms = {true};
  const bool restored = core.RestoreProfile(w.Tree.Path("backup"));
  ASSERT_EQ(m.Starts.size(), 1) << ui.Messages.join("\n").toStdString();
  EXPECT_EQ(m.Starts[0].mid(1), (QStringList{"/hide", "/prompt:wait", "/restore"}));
  // The job as KelBackup reads it.
  TRestoreJob job;
  QString error;
  ASSERT_TRUE(LoadRestoreJob(core.ReTaskName, job, error)) << error.toStdString();
  EXPECT_EQ(job.Source, w.Tree.Path("backup") + folder);
  EXPECT_EQ(job.DestDir, m.Chosen);
  EXPECT_EQ(job.UnCompress, 3);
  EXPECT_FALSE(job.ClearDest || job.ClearDestUnattended); // never cleared unless ticked
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(core.TbApp));
  // KelBackup runs restore jobs: the profile comes back byte for byte and is
  // pointed at the restored folder.
  ASSERT_TRUE(restored) << m.Last.Err.toStdString() << ui.Messages.join('\n').toStdString();
  for (const char *rel : {"prefs.js", "Mail/Local Folders/Inbox"})
    EXPECT_EQ(w.Read(m.Chosen + "/" + rel), w.Read(folder + "/" + rel)) << rel;
  EXPECT_EQ(list.GetFullPath(profile), m.Chosen);
}

// "Continue and clear first": KelBackup, restoring without windows, clears
// the profile folder before the restore; where the clearing is refused the
// user is told so, with the line of the restore's log that says why.
TEST(MailRestore, ClearFirstEmptiesTheFolderOrTheUserIsToldItDidNot) {
  TMailRestoreWorld m("default-release");
  TCompanionWorld &w = m.W;
  TMailBackupCore &core = m.Core;
  const QString folder = w.Tree.Path("home/.thunderbird/Profiles/abc.default-release");
  w.Tree.WriteFile("home/.thunderbird/Profiles/abc.default-release/Mail/Local Folders/Old",
                   "mail after the backup");
  core.Cmd.LogDir = w.Tree.Path("logs/");
  {
    // Enter on "... will overwrite all existing mails" cancels: nothing is
    // restored, nothing cleared, KelBackup is not started.
    TEnterUser enter;
    TScopedInteraction scope(enter);
    EXPECT_FALSE(core.RestoreProfile(w.Tree.Path("backup")));
    EXPECT_TRUE(enter.LineWith("will overwrite all existing mails").endsWith("(answered Cancel)"))
        << enter.Lines.join('\n').toStdString();
    EXPECT_TRUE(m.Starts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder + "/Mail/Local Folders/Old"));
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  // Into the profile folder, cleared first.
  ui.Selections = {2};
  ASSERT_TRUE(core.RestoreProfile(w.Tree.Path("backup"))) << ui.Messages.join('\n').toStdString();
  TMemIniFile job(core.ReTaskName);
  EXPECT_EQ(job.ReadInteger("Restore", "ClearDest", 0), 1);
  EXPECT_EQ(job.ReadInteger("Restore", "ClearDestUnattended", 0), 1);
  EXPECT_FALSE(QFileInfo::exists(folder + "/Mail/Local Folders/Old"));
  EXPECT_EQ(w.Read(folder + "/prefs.js"), "user_pref(\"mail.x\", 1);\n");

  // Another folder that cannot be cleared (the home folder): the restore
  // reports it, and the profile stays where it is.
  m.Chosen = w.Tree.Path("home");
  ui.Messages.clear();
  ui.Selections = {0, 2};
  ui.Confirms = {true};
  EXPECT_FALSE(core.RestoreProfile(w.Tree.Path("backup")));
  const QString told = ui.Messages.filter("Error reported by Kelbrin Backup").join('\n');
  EXPECT_TRUE(told.contains(w.Tree.Path("home"))) << ui.Messages.join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(w.Tree.Path("home/.thunderbird/profiles.ini")));
  EXPECT_EQ(core.MailDir, folder);
}

TEST(MailWindow, ControlsByNameAndRenders) {
  TMailWindowWorld w("default-release", "backup");
  auto &tree = w.Tree;
  auto &core = w.Core;
  TMailForm form(core);
  ASSERT_TRUE(form.Prepare());
  EXPECT_EQ(Child<QLineEdit>(&form, "leProfile")->text(), "Default user");
  EXPECT_EQ(Child<QLineEdit>(&form, "leMailDir")->text(),
            "<Thunderbird>/Profiles/abc.default-release");
  auto *status = Child<QComboBox>(&form, "cbxStatus");
  // A first start keeps the end box of the runs it starts until it is closed.
  EXPECT_EQ(status->currentIndex(), 0);
  EXPECT_EQ(core.StatusOptions(false).value(0), "/prompt:wait");
  status->setCurrentIndex(2);
  EXPECT_FALSE(!Child<QSpinBox>(&form, "reWait")->isHidden());
  status->setCurrentIndex(3);
  EXPECT_TRUE(!Child<QSpinBox>(&form, "reWait")->isHidden());
  // The exclusions of the task on the "Selections" page.
  EXPECT_EQ(Child<QListWidget>(&form, "lbExcludedFiles")->count(), 2);
  EXPECT_EQ(Child<QListWidget>(&form, "lbExcludedTypes")->item(0)->text(), "SQLITE-SHM");
  RenderWindow(&form, "klmailbackup-main");
  form.close();
  EXPECT_EQ(ReadIniString(core.IniName, "Config", "BackupDirectory", ""), tree.Path("backup"));
}

// "Start backup" in the window ends with a result in the window, whether
// the backup succeeded or KelBackup reported an error (whose box comes too).
TEST(MailWindow, StartBackupEndsWithItsResultInTheWindow) {
  for (const int exitCode : {0, 4}) {
    SCOPED_TRACE(exitCode);
    TMailWindowWorld w("default-release", "backup");
    QStringList started;
    w.Core.Starter = [&](const QString &, const QStringList &args) {
      started = args;
      TMainProgramResult res;
      res.Started = res.Ended = true;
      res.ExitCode = exitCode;
      return res;
    };
    TMailForm form(w.Core);
    ASSERT_TRUE(form.Prepare());
    Click(&form, "bbBackup");
    ASSERT_FALSE(started.isEmpty()) << w.Ui.Messages.join('\n').toStdString();
    const QString result = Child<QLabel>(&form, "laResult")->text();
    if (exitCode == 0)
      EXPECT_TRUE(result.endsWith(": OK")) << result.toStdString();
    else
      EXPECT_TRUE(result.contains(GetExitCodeText(exitCode))) << result.toStdString();
    w.Core.Changed = false;
  }
}

// What the person ticks on the "Settings" and "Options" pages is saved by
// "Quit", also into a task that does not exist yet; each box on its own.
TEST(MailWindow, TickedOptionsAreSavedByQuit) {
  TMailWindowWorld w("default-release", "backup");
  const struct {
    const char *Box, *Section, *Key, *Value;
  } steps[] = {{"cbNoComp", "Global", "Compress", "0"},
               {"rbLong", "Global", "LogFile", "2"},
               {"cbSync", "Global", "SyncMode", "1"},
               {"cbSyncRecycle", "Global", "UseRecycler", "1"},
               {"cbCalendar", "Dir001", "Enabled", "0"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.Box);
    TMailForm form(w.Core);
    ASSERT_TRUE(form.Prepare());
    w.Core.Changed = false;
    Click(&form, step.Box);
    Click(&form, "bbQuit");
    EXPECT_EQ(ReadIniString(w.Core.BuTaskName, step.Section, step.Key, "none"), step.Value);
  }
}

// The window's own texts: the program's label names its version and the
// user, the information box ends with the program's date, and F11 names a
// labelled field by its label and a choice of a group by the group.
TEST(MailWindow, ProgramLabelInformationAndF11Texts) {
  TMailWindowWorld w("default-release", "backup");
  TMailForm form(w.Core);
  ASSERT_TRUE(form.Prepare());
  const QString label = Child<QLabel>(&form, "laProg")->text();
  EXPECT_TRUE(label.contains("(Version ") && label.contains('\n' + GetUserNameText()))
      << label.toStdString();
  Click(&form, "bbInfo");
  ASSERT_FALSE(w.Ui.Messages.isEmpty());
  const QString first = w.Ui.Messages.last().section("\r\n", 0, 0);
  EXPECT_TRUE(first.endsWith(" - " + ProgramDateText())) << first.toStdString();
  EXPECT_EQ(ControlHint(Child(&form, "leBackupDir")), "Backup directory");
  EXPECT_EQ(ControlHint(Child(&form, "leProfile")), "Mail profile");
  EXPECT_EQ(ControlHint(Child(&form, "rbLong")), "Log file");
  EXPECT_EQ(ControlHint(Child(&form, "bbQuit")), "Quit program and save settings");
  w.Core.Changed = false;
}

TEST(MailProgram, EndActionsFollowTheUnattendedBackup) {
  struct TCase {
    QStringList Args;
    QStringList Record;
  };
  const TCase cases[] = {
      {{"default-release", "/end:poweroff"}, {"PowerOff"}},
      {{"default-release", "/suspend:standby"}, {"Suspend"}},
      {{"nobody", "/end:restart"}, {}}, // an unknown profile ends the run at once
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TCompanionWorld w;
    QString why;
    if (!w.UseFakeLogind(why))
      GTEST_SKIP() << why.toStdString();
    MakeProfiles(w.Tree, "home/.thunderbird");
    const TRunResult r = w.RunProgram(
        KLMAILBACKUP_PROGRAM, c.Args + QStringList{"/force", "/backupdir:" + w.Tree.Path("b")});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(w.LogindRecord(), c.Record) << r.Err.toStdString();
  }
}

// Folders are chosen in the suite's folder dialog, hidden folders shown
// (the profiles lie in ~/.thunderbird), which keeps its history and place
// in the section "Directories" of KlMailBackup.ini.
TEST(MailWindow, FoldersComeFromTheSuitesFolderDialogWhichKeepsItsHistory) {
  TMailWindowWorld w("default-release", "backup");
  const QString hidden = w.Tree.MakeDir("elsewhere/.backups");
  TMailForm form(w.Core);
  ASSERT_TRUE(form.Prepare());
  OnNextModal([&](QWidget *d) {
    auto *picker = qobject_cast<TShellDirDialog *>(d);
    ASSERT_NE(picker, nullptr) << d->metaObject()->className();
    picker->GoToFolder(hidden);
    EXPECT_EQ(picker->SelectedFolder(), hidden);
    Click(d, "btbOK");
  });
  Click(&form, "btDest");
  EXPECT_EQ(Child<QLineEdit>(&form, "leBackupDir")->text(), hidden);
  EXPECT_TRUE(ReadIniString(w.Core.IniName, "Directories", "History0", "").startsWith(hidden));
}

TEST(MailWindow, ShortcutKeepsTheProfileNameOneArgument) {
  TMailWindowWorld w("Work /prompt:wait -f x", "backup");
  auto &core = w.Core;
  auto &ui = w.Ui;
  TMailForm form(core);
  ASSERT_TRUE(form.Prepare());
  // The shortcut dialog first: its name, and the status options to start with.
  QString name, options;
  OnNextModal([&](QWidget *d) {
    EXPECT_EQ(d->objectName(), "DesktopIconDialog");
    EXPECT_FALSE(Child<QWidget>(d, "cbRunAs")->isVisible());
    name = Child<QLineEdit>(d, "edName")->text();
    Click(d, "OKBtn");
  });
  Click(&form, "bbBackupShortcut");
  EXPECT_EQ(name, "Backup tb-Work _prompt_wait -f x");
  const QString link = GetDesktopFolder() + "/Backup tb-Work _prompt_wait -f x.lnk";
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description))
      << ui.Messages.join('\n').toStdString();
  const QStringList args = SplitShortcutArguments(arguments);
  ASSERT_FALSE(args.isEmpty());
  EXPECT_EQ(args.first(), "Work /prompt:wait -f x");
  EXPECT_TRUE(args.contains("/force"));
  EXPECT_TRUE(QFileInfo::exists(core.BuTaskName));

  // One of that name is replaced only after the question.
  ui.Confirms = {false};
  QFile(ShellLinkFileName(link)).resize(0);
  OnNextModal([](QWidget *d) { Click(d, "OKBtn"); });
  Click(&form, "bbBackupShortcut");
  EXPECT_TRUE(ui.Messages.last().contains("Replace existing desktop shortcut"));
  EXPECT_EQ(QFileInfo(ShellLinkFileName(link)).size(), 0);
  QFile::remove(ShellLinkFileName(link));
}

TEST(MailWindow, ScheduledTaskKeepsTheProfileOneArgumentAndOffersRunAndRemove) {
  TTempTree tree;
  MakeProfiles(tree, "tb");
  const QString profile = "Work /prompt:wait -f x";
  TMailBackupCore core;
  WindowCore(core, tree, profile, "backup/%year%");
  TFakeSystemd systemd(tree.Path("systemd"));
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TMailForm form(core, nullptr, systemd.Backend);
  ASSERT_TRUE(form.Prepare());
  ASSERT_TRUE(Child<QWidget>(&form, "bbWinTask")->isEnabled());

  // No task yet: the wizard opens at once (the proposed name holds "/" and
  // ":", which a task name cannot, so the user names it).
  FinishTaskWizardOnNextModal(true, "KlMail Backup-Work");
  Click(&form, "bbWinTask");
  EXPECT_TRUE(QFileInfo::exists(core.BuTaskName));
  EXPECT_TRUE(QFileInfo(tree.Path("backup/") + QDate::currentDate().toString("yyyy")).isDir());
  TTaskScheduler scheduler(systemd.Backend);
  ASSERT_EQ(scheduler.Connect(), 0u);
  const int index = scheduler.IndexOfTask("KlMail Backup-Work");
  ASSERT_GE(index, 0) << ui.Messages.join('\n').toStdString();
  const TTaskDefinition task = scheduler.Tasks()[size_t(index)].Definition;
  EXPECT_EQ(task.UserData, "KlMail-Backup-" + profile);
  ASSERT_EQ(task.Actions.size(), 1);
  const QStringList args = SplitArguments(task.Actions[0].Arguments);
  ASSERT_FALSE(args.isEmpty());
  EXPECT_EQ(args.first(), profile);
  EXPECT_TRUE(args.contains("/force"));
  QFile unit(systemd.Backend->Folders().Units + u'/' + TaskUnitBaseName("KlMail Backup-Work") +
             ".service");
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(unit.readAll()).contains(QuoteUnitArgument(profile)));

  // The profile's task is found again by its user data: Run, then Remove.
  ui.Selections = {0, 2};
  Click(&form, "bbWinTask");
  EXPECT_TRUE(ui.Messages.last().startsWith("Status: ")) << ui.Messages.last().toStdString();
  EXPECT_TRUE(systemd.Manager->Calls.join('\n').contains("Start "));
  Click(&form, "bbWinTask");
  ASSERT_EQ(scheduler.Refresh(), 0u);
  EXPECT_LT(scheduler.IndexOfTask("KlMail Backup-Work"), 0);
  EXPECT_FALSE(unit.exists());
}

// Without the system's scheduler the companions' scheduled-task buttons
// are greyed before anything is asked or saved, each with the same one
// reason as its hint (said once), as KelBackup's own buttons are.
TEST(CompanionScheduledTasks, WithoutASchedulerTheButtonsAreGreyedWithOneReason) {
  auto none = std::make_shared<TMemoryScheduler>();
  none->Available = false;
  const QString why = GetTaskSchedulerError(SchedServiceNotRunning);
  TMailWindowWorld w("default-release", "backup");
  TMailForm mail(w.Core, nullptr, none);
  ASSERT_TRUE(mail.Prepare());
  TPlanerCore planerCore;
  planerCore.Init({}, w.Tree.Path("cfg"));
  THauptForm planer(planerCore, nullptr, none);
  const struct {
    QWidget *Window;
    const char *Button;
  } buttons[] = {{&mail, "bbWinTask"}, {&planer, "btnCreateTask"}, {&planer, "btnShowTasks"}};
  for (const auto &b : buttons) {
    SCOPED_TRACE(b.Button);
    auto *button = Child<QPushButton>(b.Window, b.Button);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), why);
  }
  // A click that gets through anyway saves no task and says nothing more.
  w.Ui.Messages.clear();
  QMetaObject::invokeMethod(Child<QPushButton>(&mail, "bbWinTask"), "clicked");
  EXPECT_TRUE(w.Ui.Messages.isEmpty()) << w.Ui.Messages.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(w.Core.BuTaskName));
  w.Core.Changed = false;
}

TEST(MailMove, ProfileFolderMovesAndTheListFollows) {
  TTempTree tree;
  MakeProfiles(tree, "tb");
  TMailBackupCore core;
  core.Init({}, tree.Path("cfg"));
  core.TbApp = tree.Path("tb/");
  core.ProfFound = core.ProfileList.ReadUserProfiles(core.TbApp);
  core.JobDir = tree.Path("jobs/");
  core.MailClientRunning = [] { return false; };
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  ASSERT_TRUE(core.SelectProfile("default-release"));
  const QString old = core.MailDir;
  EXPECT_FALSE(core.MoveProfile(old)); // onto itself: refused
  EXPECT_TRUE(ui.Messages.last().startsWith("The source directory is the same"));
  ASSERT_TRUE(core.MoveProfile(tree.Path("Documents/Mail")));
  EXPECT_TRUE(QDir(old).isEmpty());
  EXPECT_EQ(tree.ReadFile("Documents/Mail/prefs.js"), "user_pref(\"mail.x\", 1);\n");
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(core.TbApp));
  EXPECT_EQ(list.GetFullPath("default-release"), tree.Path("Documents/Mail"));
  // Into itself: refused, nothing moved.
  EXPECT_FALSE(core.MoveProfile(tree.Path("Documents/Mail/sub")));
  EXPECT_TRUE(QFileInfo(tree.Path("Documents/Mail/prefs.js")).isFile());

  // A running mail client keeps the folder where it is.
  core.MailClientRunning = [] { return true; };
  EXPECT_FALSE(core.MoveProfile(tree.Path("elsewhere")));
  EXPECT_TRUE(QFileInfo(core.MailDir + "/prefs.js").isFile());
  core.MailClientRunning = [] { return false; };

  // Onto another file system: copied whole, put in place, then removed here;
  // onto one too small for it: the profile stays, no half copy is left.
  QDir().mkpath(tree.Path("usb"));
  QDir().mkpath(tree.Path("tiny"));
  TScopedMount usb(tree.Path("usb"), "tmpfs", "size=1m");
  TScopedMount tiny(tree.Path("tiny"), "tmpfs", "size=32k");
  if (!usb.Ok() || !tiny.Ok())
    GTEST_SKIP() << "no tmpfs here: " << usb.Why().toStdString();
  EXPECT_FALSE(core.MoveProfile(tree.Path("tiny/Mail")));
  EXPECT_FALSE(QFileInfo::exists(tree.Path("tiny/Mail")));
  EXPECT_FALSE(QFileInfo::exists(tree.Path("tiny/Mail.klmove")));
  EXPECT_EQ(core.MailDir, tree.Path("Documents/Mail"));
  ASSERT_TRUE(core.MoveProfile(tree.Path("usb/Mail"))) << ui.Messages.join('\n').toStdString();
  EXPECT_EQ(tree.ReadFile("usb/Mail/Mail/Local Folders/Inbox").size(), 70005);
  EXPECT_TRUE(QDir(tree.Path("Documents/Mail")).isEmpty());
  ASSERT_TRUE(list.ReadUserProfiles(core.TbApp));
  EXPECT_EQ(list.GetFullPath("default-release"), tree.Path("usb/Mail"));
}

TEST(MailTask, EncryptionAndMailReportGoThroughTheTaskFile) {
  TTempTree tree;
  MakeProfiles(tree, "tb");
  TMailBackupCore core;
  WindowCore(core, tree, "default-release", "backup");
  ASSERT_TRUE(core.SelectProfile("default-release"));
  core.EncryptFiles = true;
  core.CryptMode = 2;
  core.FixPassword = true;
  core.CryptPwd = "fixed-secret-42";
  core.MailMode = mmError;
  core.MailData.SMTP = "smtp.example.org";
  core.MailData.Recipients = "a@example.org";
  core.DriveId = "Disk?";
  ASSERT_TRUE(core.SaveBackupTask(core.BuTaskName, false));
  QFile raw(core.BuTaskName);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.readAll().constData()));
  EXPECT_FALSE(text.contains("fixed-secret-42")); // stored under the settings key only
  const TMemIniFile task(core.BuTaskName);
  EXPECT_EQ(task.ReadInteger("Global", "Encrypt", -1), 2);
  EXPECT_EQ(task.ReadInteger("Global", "FixPassword", -1), 1);
  EXPECT_EQ(task.ReadInteger("Global", "SendMail", -1), int(mmError));
  EXPECT_EQ(task.ReadString("Mail", "SMTP", ""), "smtp.example.org");

  TMailBackupCore loaded;
  WindowCore(loaded, tree, "default-release", "backup");
  ASSERT_TRUE(loaded.SelectProfile("default-release"));
  EXPECT_TRUE(loaded.EncryptFiles && loaded.FixPassword);
  EXPECT_EQ(loaded.CryptMode, 2);
  EXPECT_EQ(loaded.CryptPwd, "fixed-secret-42");
  EXPECT_EQ(loaded.MailMode, mmError);
  EXPECT_EQ(loaded.MailData.Recipients, "a@example.org");
  EXPECT_EQ(loaded.DriveId, "Disk?");

  // Mail without recipients loads as off; a fixed password counts only
  // with encryption on, and an unticked group writes no encryption.
  loaded.MailData.Recipients.clear();
  loaded.EncryptFiles = false;
  ASSERT_TRUE(loaded.SaveBackupTask(loaded.BuTaskName, false));
  ASSERT_TRUE(loaded.LoadTask(loaded.BuTaskName));
  EXPECT_EQ(loaded.MailMode, mmNone);
  EXPECT_FALSE(loaded.EncryptFiles || loaded.FixPassword);

  // Copies encrypted without compression are mail data to restore too.
  const struct {
    const char *File;
    int Expected;
  } probes[] = {{"prefs.js.zip", 3},
                {"prefs.js.gze", 1},
                {"prefs.js.enc", 0},
                {"prefs.js", 0},
                {"other.js", -1}};
  for (const auto &p : probes) {
    TTempTree b;
    b.WriteFile(QString("f/") + p.File, "x");
    EXPECT_EQ(DetectBackupCompression(b.Path("f")), p.Expected) << p.File;
  }
}

TEST(MailWindow, FixedPasswordMailReportPlaceholderAndVolume) {
  TMailWindowWorld w("default-release", "backup");
  auto &tree = w.Tree;
  auto &core = w.Core;
  auto &ui = w.Ui;
  TMailForm form(core);
  ASSERT_TRUE(form.Prepare());
  auto *encrypt = Child<QGroupBox>(&form, "gbEncrypt");
  auto *fixPwd = Child<QCheckBox>(&form, "cbFixPwd");
  EXPECT_FALSE(fixPwd->isEnabled());
  encrypt->setChecked(true);
  Q_EMIT encrypt->clicked(true);
  EXPECT_TRUE(fixPwd->isEnabled());
  EXPECT_EQ(core.CryptMode, 1);

  // Cancelling the password leaves the box unticked and no password.
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  fixPwd->click();
  EXPECT_FALSE(fixPwd->isChecked());
  EXPECT_TRUE(core.CryptPwd.isEmpty());
  OnNextModal([](QWidget *d) {
    Child<QLineEdit>(d, "edtPwd")->setText("long enough");
    Child<QLineEdit>(d, "edtRepPwd")->setText("long enough");
    Click(d, "OKBtn");
  });
  fixPwd->click();
  EXPECT_TRUE(fixPwd->isChecked());
  EXPECT_EQ(core.CryptPwd, "long enough");
  EXPECT_TRUE(Child<QToolButton>(&form, "btnCryptPassword")->isEnabled());

  // A cancelled mail dialog unticks the box again.
  auto *mail = Child<QCheckBox>(&form, "cbMail");
  OnNextModal([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
  mail->click();
  EXPECT_FALSE(mail->isChecked());
  EXPECT_EQ(core.MailMode, mmNone);

  OnNextModal([](QWidget *d) {
    static_cast<TPlaceHolderDialog *>(d)->SelectItem(0);
    Click(d, "OKBtn");
  });
  Click(&form, "btnPlaceholder");
  auto *dest = Child<QLineEdit>(&form, "leBackupDir");
  EXPECT_TRUE(dest->text().startsWith(tree.Path("backup") + "%")) << dest->text().toStdString();
  EXPECT_TRUE(core.Changed);

  // A folder without a volume label keeps its text and says so.
  dest->setText(tree.Path("backup"));
  ui.Messages.clear();
  Click(&form, "btnVolume");
  EXPECT_EQ(dest->text(), tree.Path("backup"));

  Child<QTabWidget>(&form, "pcOptions")->setCurrentIndex(1);
  RenderWindow(&form, "klmailbackup-options");
  Click(&form, "bbQuit");
  TMailBackupCore loaded;
  WindowCore(loaded, tree, "default-release", "backup");
  ASSERT_TRUE(loaded.SelectProfile("default-release"));
  EXPECT_TRUE(loaded.EncryptFiles && loaded.FixPassword);
  EXPECT_EQ(loaded.CryptPwd, "long enough");
}

TEST(MailWindow, AnUnlistedProfileIsChosenInTheProfileDialog) {
  TTempTree tree;
  MakeProfiles(tree, "tb");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  for (const bool choose : {false, true}) {
    TMailBackupCore core;
    WindowCore(core, tree, "nobody", "backup");
    TMailForm form(core);
    OnNextModal([choose](QWidget *d) {
      auto *list = Child<QListWidget>(d, "lbProfiles");
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains("Work"))
          list->setCurrentRow(i);
      if (choose)
        Click(d, "OKBtn");
      else
        static_cast<QDialog *>(d)->reject();
    });
    EXPECT_EQ(form.Prepare(), choose); // no profile chosen: the program ends
    if (choose) {
      EXPECT_EQ(core.MailProfile, "Work /prompt:wait -f x");
      EXPECT_TRUE(core.BuTaskName.endsWith("/tb-Work _prompt_wait -f x.buj"))
          << core.BuTaskName.toStdString();
    }
  }
}

// A profile without its mail folder offers to import its data from a backup
// first; on the first start a backup folder of its own is offered
// (~/KlMailBackup), else asked for (the import's folder proposed),
// and without one the program ends.
// The folder offered at the first start lies outside the destination and the
// sources the new-task wizard offers: a backup of ~/Backups made by the
// wizard's task would otherwise be verified against mail copies it never
// made ("files not found").
TEST(MailWindow, TheFirstStartsFolderLiesOutsideEveryBackupTheWizardOffers) {
  const QString mail = QDir::cleanPath(TMailBackupCore::DefaultBackupFolder());
  EXPECT_TRUE(QDir::isAbsolutePath(mail));
  EXPECT_NE(mail, QDir::cleanPath(QDir::homePath()));
  QStringList offered{WizardDefaultDestination()};
  for (const TUserFolder &f : WizardUserFolders())
    if (!f.Path.isEmpty())
      offered << f.Path;
  for (const QString &folder : offered) {
    const QString below = QDir::cleanPath(folder) + u'/';
    EXPECT_FALSE((mail + u'/').startsWith(below))
        << mail.toStdString() << " lies in " << folder.toStdString();
    EXPECT_FALSE(below.startsWith(mail + u'/')) << folder.toStdString();
  }
}

TEST(MailWindow, AProfileWithoutMailAndAFirstStartAskForTheirFolders) {
  const QString importQuestion = "The mail profile \"Default user\" does not yet contain any "
                                 "accounts.\r\nDo you want to import the mail data from a backup";
  const QString firstStart = "The program was started on this computer for the first "
                             "time.\r\nPlease select a directory where the mail data should be "
                             "backed up?";
  const QString proposed = TMailBackupCore::DefaultBackupFolder();
  const QString offer = "The program was started on this computer for the first time.\r\nBack "
                        "up the mail data to \"" +
                        proposed + "\"?";
  struct TCase {
    const char *Name;
    std::deque<bool> Confirms;
    QStringList Answers; // the folders chosen in turn (empty: cancelled)
    bool Prepared;
  };
  for (const TCase &c :
       {TCase{"backup folder chosen", {false, false}, {"backup"}, true},
        TCase{"the offered folder taken", {false, true}, {}, true},
        TCase{"import tried, then cancelled", {true, false}, {"old", ""}, false}}) {
    SCOPED_TRACE(c.Name);
    TMailWindowWorld w("default-release", "backup");
    w.Core.DestDir.clear();
    ASSERT_TRUE(QDir(w.Tree.Path("tb/Profiles/abc.default-release/Mail")).removeRecursively());
    w.Tree.MakeDir("old");
    w.Ui.Confirms = c.Confirms;
    QStringList asked;
    std::deque<QString> answers(c.Answers.begin(), c.Answers.end());
    TMailForm form(w.Core); // (its folder dialog replaced below)
    w.Core.ChooseFolder = [&](const QString &title, QString &folder) {
      asked << title + " @ " + QFileInfo(folder).fileName();
      const QString answer = answers.empty() ? QString() : answers.front();
      if (!answers.empty())
        answers.pop_front();
      if (answer.isEmpty())
        return false;
      folder = w.Tree.Path(answer);
      return true;
    };
    EXPECT_EQ(form.Prepare(), c.Prepared);
    ASSERT_GE(w.Ui.Messages.size(), 2) << w.Ui.Messages.join('\n').toStdString();
    EXPECT_EQ(w.Ui.Messages.first(), importQuestion);
    if (c.Prepared) {
      const bool offered = c.Answers.isEmpty();
      EXPECT_EQ(w.Ui.Messages.value(1), offer);
      EXPECT_EQ(w.Ui.Messages.last(), offered ? offer : firstStart);
      EXPECT_EQ(asked, offered ? QStringList()
                               : QStringList{"Select destination directory @ KlMailBackup"});
      const QString dest = offered ? proposed : w.Tree.Path("backup");
      EXPECT_EQ(w.Core.DestDir, dest);
      EXPECT_EQ(Child<QLineEdit>(&form, "leBackupDir")->text(), dest);
      // Where the profile goes below it is said before the first backup.
      EXPECT_EQ(Child<QLabel>(&form, "laProfileDest")->text(),
                "The profile is backed up to: " + dest +
                    w.Tree.Path("tb/Profiles/abc.default-release"));
    } else {
      EXPECT_EQ(w.Ui.Messages.last(), firstStart);
      // The folder chosen for the import is proposed as the backup folder.
      EXPECT_EQ(asked, QStringList({"Select directory from which to restore files @ ",
                                    "Select destination directory @ old"}));
    }
  }
}

// The settings file through its key table: the keys in the order they were
// always written (the window's place first, when given), read back as
// written, and bounded values and a vanished profile mended on reading.
TEST(MailSettings, WrittenInTheirOrderAndReadBack) {
  TMailWindowWorld w("Work /prompt:wait -f x", "backup");
  w.Core.BackupCalendar = false;
  w.Core.WaitTime = 42;
  w.Core.StatusItem = 3;
  w.Core.ExcludedTypes = "LOCK";
  QString error;
  ASSERT_TRUE(w.Core.WriteSettings(error, 10, 20)) << error.toStdString();
  const QStringList keys = TMemIniFile(w.Core.IniName).ReadSection("Config");
  EXPECT_EQ(keys, QStringList({"Top", "Left", "BackupDirectory", "MailProfile", "BackupCalendar",
                               "WaitTime", "StatusWindow", "ExcludedFiles", "ExcludedTypes"}));

  TMailBackupCore again;
  again.Init({}, w.Tree.Path("cfg"));
  EXPECT_EQ(again.DestDir, w.Tree.Path("backup"));
  EXPECT_FALSE(again.BackupCalendar);
  EXPECT_EQ(again.WaitTime, 42);
  EXPECT_EQ(again.StatusItem, 3);
  EXPECT_EQ(again.ExcludedTypes, "LOCK");
  EXPECT_EQ(again.ExcludedFiles, w.Core.ExcludedFiles);
  EXPECT_EQ(again.SavedTop, 10);
  EXPECT_EQ(again.SavedLeft, 20);

  ASSERT_TRUE(WriteIniInteger(w.Core.IniName, "Config", "WaitTime", 500));
  ASSERT_TRUE(WriteIniInteger(w.Core.IniName, "Config", "StatusWindow", -3));
  TMailBackupCore bounded;
  bounded.Init({}, w.Tree.Path("cfg"));
  EXPECT_EQ(bounded.WaitTime, 99);
  EXPECT_EQ(bounded.StatusItem, 0);
}

namespace {

// A stored password as "<stored>": its text differs at every writing.
QString MaskedPasswords(QString text) {
  static const QRegularExpression stored(QStringLiteral("^Password=.+$"),
                                         QRegularExpression::MultilineOption);
  return text.replace(stored, QStringLiteral("Password=<stored>"));
}

// The task as KlMailBackup has always written it: new, for the default
// profile, with two folder masks from the command line. Two values take the
// form KelBackup writes them in, read back the same: a mask holding a blank
// is quoted (the hand-written file left it bare), and the calendar folder's
// file filter, which is off, is "*.*" (it was empty) ...
const char *const NewMailTask = R"([Unicode]
Encoding=UTF-16LE
Program=Kelbrin Backup
Version=<v>

[Global]
FtpBackup=0
Destination=<tree>/backup
Note=#Thunderbird mail backup#
DriveId=Drv?
SendMail=0
DeleteFile=0
DeleteDirs=0
Verify=0
UseVss=0
Compress=1
CompressAsZip=1
NoCompTypes=7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx
Encrypt=0
FixPassword=0
Password=
LogFile=1
LogName=<tree>/logs/%taskname%.log
Timespan=2
IgnoreDst=1
AllowJunctions=0
FollowJunctions=0
ScanDirectories=0
NoWriteCache=0
TimestampFile=0
SkipUnavailDir=0
DestMode=0
SyncMode=0
UseRecycler=0
CopySummary=0
CopyPermissions=0
CreationTime=1
EmptyDirs=1
ClearDest=0
ArchBit=0
UseArch=0
OnlyArch=0
DirCount=2

[Mail]
SMTP=
Port=25
Username=
Password=
Sender=
ReplyTo=
Recipients=
Subject=
UseTLS=0
AttachLog=0
AsZip=0
Encrypt=

[DirFilter]
Mask000=*cache*
Mask001=log*
Mask002=crash*
Mask003=calendar-data
Mask004=backup
Mask005=datareporting
Mask006=tmp
Mask007="my dir"
Count=8

[Dir000]
Enabled=1
Source=<tree>/tb/Profiles/abc.default-release
Volume=
Regular=0
FilterMode=2
Filter=parent.lock|global-messages-db.sqlite
ExtRegular=0
ExtFilterMode=0
ExtFilter=*
Attributes=0
SyncCount=0
BackupMode=1
Exclude=SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK
DirFilter=*cache*,log*,crash*,calendar-data,backup,datareporting,tmp,"my dir"
IncludeDirs=0
SubCount=0

[Dir001]
Enabled=1
Source=<tree>/tb/Profiles/abc.default-release/calendar-data
Volume=
Regular=0
FilterMode=0
Filter=*.*
ExtRegular=0
ExtFilterMode=0
ExtFilter=*
Attributes=0
SyncCount=0
BackupMode=1
Exclude=
DirFilter=backup
IncludeDirs=0
SubCount=0

)";

// ... and written again over itself with encryption, a fixed password, a
// mail report, synchronisation into the Trash, no packing, the long log and
// no calendar: its keys keep their places, "Mail" and "DirFilter" move to the
// end. A task that does not pack names no zip form ("CompressAsZip" 0, as
// KelBackup writes such a task; the hand-written file kept 1).
const char *const RewrittenMailTask = R"([Unicode]
Encoding=UTF-16LE
Program=Kelbrin Backup
Version=<v>

[Global]
FtpBackup=0
Destination=<tree>/backup
Note=#Thunderbird mail backup#
DriveId=Drv?
SendMail=2
DeleteFile=0
DeleteDirs=0
Verify=0
UseVss=0
Compress=0
CompressAsZip=0
NoCompTypes=7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx
Encrypt=2
FixPassword=1
Password=<stored>
LogFile=2
LogName=<tree>/logs/%taskname%.log
Timespan=2
IgnoreDst=1
AllowJunctions=0
FollowJunctions=0
ScanDirectories=0
NoWriteCache=0
TimestampFile=0
SkipUnavailDir=0
DestMode=0
SyncMode=1
UseRecycler=1
CopySummary=0
CopyPermissions=0
CreationTime=1
EmptyDirs=1
ClearDest=0
ArchBit=0
UseArch=0
OnlyArch=0
DirCount=2

[Dir000]
Enabled=1
Source=<tree>/tb/Profiles/abc.default-release
Volume=
Regular=0
FilterMode=2
Filter=parent.lock|global-messages-db.sqlite
ExtRegular=0
ExtFilterMode=0
ExtFilter=*
Attributes=0
SyncCount=0
BackupMode=1
Exclude=SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK
DirFilter=*cache*,log*,crash*,calendar-data,backup,datareporting,tmp,"my dir"
IncludeDirs=0
SubCount=0

[Dir001]
Enabled=0
Source=<tree>/tb/Profiles/abc.default-release/calendar-data
Volume=
Regular=0
FilterMode=0
Filter=*.*
ExtRegular=0
ExtFilterMode=0
ExtFilter=*
Attributes=0
SyncCount=0
BackupMode=1
Exclude=
DirFilter=backup
IncludeDirs=0
SubCount=0

[Mail]
SMTP=smtp.example.org
Port=25
Username=
Password=
Sender=
ReplyTo=
Recipients=a@example.org
Subject=
UseTLS=0
AttachLog=0
AsZip=0
Encrypt=

[DirFilter]
Mask000=*cache*
Mask001=log*
Mask002=crash*
Mask003=calendar-data
Mask004=backup
Mask005=datareporting
Mask006=tmp
Mask007="my dir"
Count=8

)";

// The restore job as KlMailBackup wrote it by hand.
const char *const HandWrittenRestoreJob = R"([Unicode]
Encoding=UTF-16LE
Program=Kelbrin Backup
Version=<v>

[Restore]
Source=<tree>/backup/x
DestDir=<tree>/to
Origin=0
Overwrite=0
RestoreMode=0
ClearDest=1
ClearDestUnattended=1
LogFile=2
LogName=<tree>/logs/%taskname%.log
CreationTime=1
CopyPermissions=0
AllowJunctions=0
CopySummary=0
EmptyDirs=0
UnCompress=3
NoDecrypt=0
Password=
SecurityCopies=0
BakSecMode=0
BakDirs=1
BakFiles=1
BakPrefix=~
BakSuffix=bak
SyncSecMode=0
SyncDirs=1
SyncFiles=1
SyncPrefix=_
SyncSuffix=sync
DriveId=Drv?
Timespan=2
IgnoreDst=1
FtpBackup=0

)";

} // namespace

// The task KlMailBackup makes for KelBackup keeps its bytes, loads as it was
// written, and written again from what was loaded is the same file (the
// hand-written task lost the quotes of its description at the second
// writing); its restore job is the job KelBackup reads from the
// hand-written one.
TEST(MailTask, GeneratedTaskAndJobKeepTheirBytes) {
  TTempTree tree;
  MakeProfiles(tree, "tb");
  const QString root = tree.Path("");
  auto core = std::make_unique<TMailBackupCore>();
  WindowCore(*core, tree, "default-release", "backup");
  core->Cmd.LogDir = tree.Path("logs/");
  core->Cmd.ExcludedDirs = QStringLiteral("tmp,my dir");
  ASSERT_TRUE(core->SelectProfile("default-release"));
  core->DriveId = "Drv?";
  ASSERT_TRUE(core->SaveBackupTask(core->BuTaskName, false));
  EXPECT_EQ(WrittenText(core->BuTaskName, root), QString::fromUtf8(NewMailTask));
  EXPECT_EQ(TMemIniFile(core->BuTaskName).ReadString("Unicode", "Version", ""),
            ProgramVersionText());

  core->EncryptFiles = core->FixPassword = core->Sync = core->UseRecycler = true;
  core->NoCompression = true;
  core->CryptMode = 2;
  core->CryptPwd = "pw";
  core->LogItem = 1;
  core->MailMode = mmError;
  core->MailData.SMTP = "smtp.example.org";
  core->MailData.Recipients = "a@example.org";
  core->BackupCalendar = false;
  ASSERT_TRUE(core->SaveBackupTask(core->BuTaskName, true));
  EXPECT_EQ(MaskedPasswords(WrittenText(core->BuTaskName, root)),
            QString::fromUtf8(RewrittenMailTask));

  TMailBackupCore loaded;
  WindowCore(loaded, tree, "default-release", "backup");
  loaded.Cmd = core->Cmd;
  loaded.BackupCalendar = false;
  ASSERT_TRUE(loaded.SelectProfile("default-release"));
  EXPECT_EQ(loaded.TaskNote, QStringLiteral("\"Thunderbird mail backup\""));
  EXPECT_EQ(std::tuple(loaded.CryptPwd, loaded.CryptMode, loaded.LogItem, loaded.MailMode,
                       loaded.Sync, loaded.UseRecycler, loaded.NoCompression),
            std::tuple(QByteArray("pw"), 2, 1, mmError, true, true, true));
  ASSERT_TRUE(loaded.SaveBackupTask(loaded.BuTaskName, false));
  EXPECT_EQ(MaskedPasswords(WrittenText(loaded.BuTaskName, root)),
            QString::fromUtf8(RewrittenMailTask));

  // The restore job: read by KelBackup as the hand-written one.
  ASSERT_TRUE(core->SaveRestoreTask(tree.Path("backup/x"), tree.Path("to"), 3, true));
  const QString handWritten = tree.WriteFile(
      "hand.rsj", QString::fromUtf8(HandWrittenRestoreJob).replace("<tree>/", root + '/').toUtf8());
  QString error;
  QStringList restores;
  for (const QString &file : {core->ReTaskName, handWritten}) {
    TRestoreJob job;
    ASSERT_TRUE(LoadRestoreJob(file, job, error)) << error.toStdString();
    ASSERT_TRUE(SaveRestoreJob(file + ".again", job, error)) << error.toStdString();
    restores << TMemIniFile(file + ".again").ReadSectionValues("Restore").join(u'\n');
  }
  EXPECT_EQ(restores[0], restores[1]);
  TRestoreJob job;
  ASSERT_TRUE(LoadRestoreJob(core->ReTaskName, job, error));
  EXPECT_TRUE(job.ClearDest && job.ClearDestUnattended);
  EXPECT_EQ(std::tuple(job.Source, job.DestDir, job.UnCompress, job.LogMode),
            std::tuple(tree.Path("backup/x"), tree.Path("to"), 3, 2));
}
