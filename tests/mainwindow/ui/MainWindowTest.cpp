// The main window offscreen, by object names: real runs started from the
// list and from the tray, a second start refused, the panel, the task file
// and log commands, export and import, the tool lists, closing without a
// tray, and the preferences with the move of the settings folder.

#include "AnsweringUser.h"
#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/Anzeige.h"
#include "controls/SelectDlg.h"
#include "editor/ui/TaskEditor.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/ProgramContext.h"
#include "mainwindow/MainProgram.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolListPage.h"
#include "platform/RegistryFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace kelbrin::test {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  MainWindowTest() : FScoped(User) {
    Fixture.AddSource(QStringLiteral("src"), {{QStringLiteral("a.txt"), QByteArray(5000, 'a')},
                                              {QStringLiteral("sub/b.txt"), QByteArray("b")}});
    Task = Fixture.SaveTask(QStringLiteral("Daily.buj"));
    Program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
    Program.Settings.Lists.Backups = {{QStringLiteral("== work"), QVariant(true)},
                                      {QStringLiteral("Daily.buj"), QVariant()}};
  }
  TBuMainForm &Form() {
    if (!FForm)
      FForm = std::make_unique<TBuMainForm>(Program, Fixture.Host, Schedules);
    return *FForm;
  }
  // Runs until the run's end box waits, then ends it with "Done".
  void FinishRun() {
    ASSERT_TRUE(PumpUntil([&] { return Form().ProgressWindow()->InEndState(); }, 60000));
    Click(Form().ProgressWindow(), "Button");
    ASSERT_TRUE(PumpUntil([&] { return !Form().RunActive(); }, 60000));
  }
  QString Copy(const char *rel) const {
    return Fixture.Dest() + Fixture.Tree.Path(QLatin1String(rel)) + QStringLiteral(".zip");
  }

  TRunFixture Fixture;
  TAnsweringUser User;
  TMainProgram Program;
  std::vector<TAutoTask> Schedules = std::vector<TAutoTask>(16);
  QString Task;

private:
  TScopedInteraction FScoped;
  std::unique_ptr<TBuMainForm> FForm;
};

TEST_F(MainWindowTest, ATaskStartedFromTheListRunsInItsThreadAndCannotStartTwice) {
  TBuMainForm &form = Form();
  form.show();
  // The first task of the list (after its comment) is selected and shown.
  EXPECT_EQ(form.CurrentTask(), Task);
  EXPECT_EQ(Child<QLabel>(&form, "laBackupName")->text(), QStringLiteral("Daily"));
  EXPECT_EQ(Child<QLineEdit>(&form, "edBuDest")->text(), Fixture.Dest());
  EXPECT_TRUE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());

  Click(&form, "bbBuStart");
  ASSERT_TRUE(PumpUntil([&] { return form.ProgressWindow()->InEndState(); }, 60000));
  EXPECT_TRUE(form.BackupList()->IsRunning(Task));
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());
  EXPECT_TRUE(Child<QLabel>(&form, "laRunState")->text().contains(QStringLiteral("Daily")));
  // A second start of the running task, from the list or the tray.
  EXPECT_FALSE(form.StartTask(Task));
  EXPECT_TRUE(User.Saw(QStringLiteral("is running already")));
  Click(form.ProgressWindow(), "Button");
  ASSERT_TRUE(PumpUntil([&] { return !form.RunActive(); }, 60000));
  EXPECT_FALSE(form.BackupList()->IsRunning(Task));
  EXPECT_EQ(Fixture.Host.ExitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(Copy("src/a.txt")));
  EXPECT_TRUE(QFileInfo::exists(Copy("src/sub/b.txt")));
  EXPECT_TRUE(Child<QLabel>(&form, "laRunState")->text().contains(QStringLiteral("done")));

  // From the tray menu, the same task again (a new file to copy).
  Fixture.Tree.WriteFile(QStringLiteral("src/c.txt"), "c");
  QAction *start = form.TrayMenu()->findChild<QAction *>(QStringLiteral("itStartCurrent"));
  ASSERT_NE(start, nullptr);
  Q_EMIT form.TrayMenu()->aboutToShow();
  start = form.TrayMenu()->findChild<QAction *>(QStringLiteral("itStartCurrent"));
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  FinishRun();
  EXPECT_TRUE(QFileInfo::exists(Copy("src/c.txt")));
}

TEST_F(MainWindowTest, AMissingTaskIsNotStartedAndListCommandsKeepFiles) {
  TBuMainForm &form = Form();
  QFile::remove(Task);
  EXPECT_FALSE(form.StartTask(Task));
  EXPECT_TRUE(User.Saw(QStringLiteral("not found!")));
  EXPECT_FALSE(form.ShowTaskInfo(QStringLiteral("Daily")));
  EXPECT_TRUE(form.CurrentTask().isEmpty());
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());

  // Comments, "Remove all" only when confirmed with the box.
  User.Input = QStringLiteral("==> home");
  Click(&form, "bbComment");
  EXPECT_EQ(form.BackupList()->rowCount(), 3);
  // "Yes" without the tick removes nothing; with it, everything.
  for (const bool ticked : {false, true}) {
    OnNextModal([ticked](QWidget *box) {
      Child<QCheckBox>(box, "cbOption")->setChecked(ticked);
      static_cast<TSelectDialog *>(box)->Button(0)->click();
    });
    Click(&form, "bbBuRemAll");
    EXPECT_EQ(form.BackupList()->rowCount(), ticked ? 0 : 3);
  }
  EXPECT_FALSE(form.SelectCurrentTask());
}

TEST_F(MainWindowTest, TaskFilesAreRenamedWithoutOverwritingAndDeletedToTheTrash) {
  TBuMainForm &form = Form();
  const QString other = Fixture.Tree.WriteFile(QStringLiteral("Other.buj"), "[Global]\r\n");
  EXPECT_FALSE(form.RenameTaskFile(Task, other).isEmpty());
  EXPECT_EQ(Fixture.Tree.ReadFile(QStringLiteral("Other.buj")), "[Global]\r\n");
  EXPECT_TRUE(QFileInfo::exists(Task));
  const QString renamed = Fixture.Tree.Path(QStringLiteral("Renamed.buj"));
  EXPECT_EQ(form.RenameTaskFile(Task, renamed), QString());
  EXPECT_EQ(form.CurrentTask(), renamed);
  EXPECT_GE(form.BackupList()->RowOfTask(renamed), 0);

  // A task with a schedule stays; another goes to the Trash, its backups stay.
  Schedules[1].TaskName = QStringLiteral("Renamed");
  Schedules[1].TaskPath = renamed;
  EXPECT_FALSE(form.DeleteTaskFile(renamed).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(renamed));
  Schedules[1] = TAutoTask();
  Fixture.Tree.WriteFile(QStringLiteral("dest/kept.txt"), "backup");
  EXPECT_EQ(form.DeleteTaskFile(renamed), QString());
  EXPECT_FALSE(QFileInfo::exists(renamed));
  EXPECT_EQ(form.BackupList()->RowOfTask(renamed), -1);
  EXPECT_TRUE(QFileInfo::exists(Fixture.Dest() + QStringLiteral("/kept.txt")));
  EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                                QStringLiteral("/Trash/files/Renamed.buj")));
}

TEST_F(MainWindowTest, DescriptionsWithQuotesAndHashesStayIntact) {
  TBuMainForm &form = Form();
  const QStringList note = {QStringLiteral("Photos \"2024\""), QStringLiteral("#1, #2")};
  ASSERT_TRUE(form.EditNote(note));
  EXPECT_EQ(ReadTaskNote(Task), note.join(u'\n'));
  EXPECT_EQ(Child<QPlainTextEdit>(&form, "meBackupDesc")->toPlainText(), note.join(u'\n'));
}

TEST_F(MainWindowTest, LogsAreShownAndDeleted) {
  TBuMainForm &form = Form();
  const QString log =
      Fixture.Tree.WriteFile(QStringLiteral("logs/run.log"), "Kelbrin Backup - one\n  *** error\n");
  EXPECT_TRUE(form.ShowLog(QString(), false));
  EXPECT_TRUE(User.Saw(u'>' + log));
  // A log that is missing: "Default" shows the default log.
  User.Select = 1;
  EXPECT_TRUE(form.ShowLog(Fixture.Tree.Path(QStringLiteral("logs/none.log")), false));
  EXPECT_TRUE(User.Saw(QStringLiteral("Log file not found: ")));
  // The current task logs into the default log here: deleted after the question.
  EXPECT_TRUE(form.DeleteCurrentLog());
  EXPECT_FALSE(QFileInfo::exists(log));
  EXPECT_FALSE(form.DeleteCurrentLog());
  EXPECT_TRUE(User.Saw(QStringLiteral("No log available!")));
}

TEST_F(MainWindowTest, ExportAndImportCarryTheTasks) {
  TBuMainForm &form = Form();
  ASSERT_TRUE(TUnicodeIniFile::CreateForWrite(Program.IniName, true).ReadOnly() == false);
  bool ok = false;
  const QString zip = Fixture.Tree.Path(QStringLiteral("KlSave.zip"));
  form.ExportTo(zip, ok);
  ASSERT_TRUE(ok);
  QFile::remove(Task);
  form.BackupList()->Clear();
  const QString report = form.ImportFrom(zip, false, ok);
  EXPECT_TRUE(ok) << report;
  EXPECT_TRUE(QFileInfo::exists(Task));
  EXPECT_GE(form.BackupList()->RowOfTask(Task), 0);
}

TEST_F(MainWindowTest, ToolListsSayWhatIsNotAvailableAndRunThroughTheirHooks) {
  TBuMainForm &form = Form();
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    TToolListPage *page = form.ToolPage(kind);
    EXPECT_EQ(page->StateText(), ToolJobNotAvailableText(kind));
    EXPECT_FALSE(page->NewJob(QString()));
  }
  QStringList ran;
  form.ToolJobHooks.Verify.Run = [&ran](const QString &file, TInteraction) {
    ran << file;
    return 0;
  };
  TToolListPage *verify = form.ToolPage(taVerify);
  verify->UpdateState();
  EXPECT_TRUE(verify->StateText().contains(QStringLiteral("empty")));
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  verify->AddJobFiles({job});
  EXPECT_EQ(verify->CurrentJob(), job);
  EXPECT_EQ(verify->RunSelected(), 0);
  EXPECT_EQ(ran, QStringList{job});
}

// The "Task Scheduler" buttons of the backup and tool pages follow whether
// the system's scheduler can be reached, and hand their task to it.
TEST_F(MainWindowTest, TaskSchedulerButtonsFollowTheSchedulersAvailability) {
  TBuMainForm &form = Form();
  QStringList asked;
  form.NewScheduledTask = [&asked](const QString &text) { asked << text; };
  form.ScheduleToolJob = [&asked](TAction kind, const QString &job) {
    asked << QString::number(kind) + QLatin1Char(' ') + job;
  };
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  form.ToolPage(taVerify)->AddJobFiles({job});
  const QString reason = QStringLiteral("no user manager");
  form.SetSchedulerState(reason);
  for (const char *name :
       {"bbBuScheduler", "bbRestoreSchedule", "bbVerifySchedule", "bbCleanupSchedule"}) {
    auto *button = Child<QAbstractButton>(&form, name);
    EXPECT_FALSE(button->isEnabled()) << name;
    EXPECT_EQ(button->toolTip(), reason) << name;
  }

  form.SetSchedulerState(QString());
  auto *backup = Child<QAbstractButton>(&form, "bbBuScheduler");
  auto *verify = Child<QAbstractButton>(&form, "bbVerifySchedule");
  EXPECT_TRUE(backup->isEnabled());
  EXPECT_NE(backup->toolTip(), reason);
  EXPECT_TRUE(verify->isEnabled());
  // No job selected: nothing to schedule.
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbRestoreSchedule")->isEnabled());
  backup->click();
  verify->click();
  EXPECT_EQ(asked, (QStringList{Task, QString::number(taVerify) + QLatin1Char(' ') + job}));
}

// "Set to default position" and "Set to default size" reach the task
// window's saved place and size in the settings, each its own half.
TEST_F(MainWindowTest, ResettingTheLayoutForgetsTheTaskWindowsPlaceAndSize) {
  QDir().mkpath(QFileInfo(Program.IniName).path());
  const QString section = QStringLiteral("MainWindow");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Program.IniName, false);
    for (const char *key : {"Left", "Top", "MultLeft", "MultTop", "Width", "Height"})
      ini.WriteInteger(section, QLatin1String(key), 700);
    ini.WriteString(section, QStringLiteral("AutoWidth"), QStringLiteral("400"));
    ini.UpdateFile();
  }
  const auto keys = [&] {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Program.IniName);
    QStringList present;
    for (const char *key : {"Left", "Top", "MultLeft", "MultTop", "Width", "Height", "AutoWidth"})
      if (ini.ValueExists(section, QLatin1String(key)))
        present << QLatin1String(key);
    return present;
  };
  TBuMainForm &form = Form();
  form.ResetOtherWindows = [this](int flags) {
    EXPECT_TRUE(ResetTaskWindowPlace(Program.IniName, flags));
  };
  form.ResetWindowLayout(1);
  EXPECT_EQ(keys(), (QStringList{"Width", "Height", "AutoWidth"}));
  form.ResetWindowLayout(2);
  EXPECT_EQ(keys(), QStringList{"AutoWidth"});
}

// A job of a job window shows its share done in the tray tip until it
// ends; a run whose icon turns keeps its own.
TEST_F(MainWindowTest, AJobOfAWindowShowsItsShareInTheTrayTip) {
  TBuMainForm &form = Form();
  form.SetJobProgressInfo("Verify files", "nightly", 40);
  EXPECT_EQ(form.ProgressInfo(), " - Verify files\r\nnightly - 40%");
  form.SetJobProgressInfo(QString(), QString(), -1);
  EXPECT_TRUE(form.ProgressInfo().isEmpty());
  form.StartIconAnimate(u'B');
  form.SetProgressInfo("Backup", "daily", 10);
  form.SetJobProgressInfo("Cleanup", "old", 50);
  form.SetJobProgressInfo(QString(), QString(), -1);
  EXPECT_EQ(form.ProgressInfo(), " - Backup\r\ndaily - 10%");
  form.StopIconAnimate(true);
}

TEST_F(MainWindowTest, ClosingWithoutATrayKeepsTheWindowAndSaysSoOnce) {
  TBuMainForm &form = Form();
  form.show();
  form.SetKeepInTray(true);
  ASSERT_EQ(form.TrayIcon(), nullptr) << "this machine has no tray";
  form.close();
  form.close();
  int told = 0;
  for (const QString &line : User.Shown())
    told += line.contains(QStringLiteral("no notification area")) ? 1 : 0;
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(Program.Settings.SysTray);
}

// ---- Preferences ---------------------------------------------------------------------

TEST(Preferences, EveryValueSurvivesTheDialogAndChangesComeBack) {
  TKlSettings settings;
  settings.OtherSettings.DefaultTask = QStringLiteral("/home/u/Daily.buj");
  settings.LogSettings.LogMode = 57;
  settings.CopySettings.CompMode = 2;
  settings.ShutdownSettings.DownMode = dmRestart;
  settings.Directories.TaskDir = QStringLiteral("/data/tasks");
  settings.ViewSettings.ViewStyle = 1;
  settings.ViewSettings.ComBgCol = 0x123456;
  settings.StartSettings.ProxySettings = {true, QStringLiteral("proxy.lan"), QStringLiteral("u"),
                                          QStringLiteral("p \"#"), 3128};
  SetFileDateFormat(settings.SecCopySettings, 2);
  settings.LogSettings.LogDelSettings = {3, 6, 2, 45000};
  settings.PrinterSettings.Margins = {250, 100, 120, 180};
  settings.PrinterSettings.Orientation = poLandscape;
  TPrefsDialog dialog;
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  EXPECT_EQ(dialog.Settings(), settings);
  EXPECT_TRUE(dialog.NewSettingsFolder().isEmpty());
  EXPECT_EQ(dialog.PageCount(), 9);

  Child<QCheckBox>(&dialog, "cbSmtpLog")->setChecked(true);
  Child<QLineEdit>(&dialog, "edProxyServer")->setText(QStringLiteral("other.lan"));
  Child<QLineEdit>(&dialog, "edBakPrefix")->clear();
  Child<QLineEdit>(&dialog, "edIniDir")->setText(QStringLiteral("/home/u/settings/"));
  const TKlSettings changed = dialog.Settings();
  EXPECT_TRUE(changed.OtherSettings.SMTPLog);
  EXPECT_EQ(changed.SecCopySettings.BakPrefix, QStringLiteral("~")) << "empty gives the initial";
  EXPECT_EQ(dialog.NewSettingsFolder(), QStringLiteral("/home/u/settings"));
  EXPECT_TRUE(changed.StartSettings.UpdateChg) << "a proxy change saves the update settings";

  // The log value is made anew: bits without a meaning go.
  settings.LogSettings.LogMode = 3 | 128 | 256 | 1024;
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  EXPECT_EQ(dialog.Settings().LogSettings.LogMode, 3 | 256);
}

TEST(Preferences, TheSettingsFolderMovesOnlyWhenItCanBeWritten) {
  TTempTree tree;
  const QString ini = tree.WriteFile(QStringLiteral("old/KelBackup.ini"), "[Config]\r\nX=1\r\n");
  const QString saved = RegistryFilePath(TRegistryHive::rhCurrentUser);
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, tree.Path(QStringLiteral("registry.ini")));
  const auto iniPath = [] {
    return TRegistryFile(TRegistryHive::rhCurrentUser)
        .StringValue(QString::fromLatin1(SuiteRegistryKey), QStringLiteral("IniPath"));
  };
  QString error;
  // A folder below a file cannot be made: nothing changes.
  tree.WriteFile(QStringLiteral("blocker"), "x");
  EXPECT_FALSE(SwitchSettingsFolder(tree.Path(QStringLiteral("blocker/sub")), ini, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(iniPath().isEmpty());
  // Without a trailing separator: the file is there and the later name is right.
  EXPECT_TRUE(SwitchSettingsFolder(tree.Path(QStringLiteral("new")), ini, error)) << error;
  EXPECT_EQ(tree.ReadFile(QStringLiteral("new/KelBackup.ini")), "[Config]\r\nX=1\r\n");
  EXPECT_EQ(iniPath(), tree.Path(QStringLiteral("new")));
  EXPECT_TRUE(SwitchSettingsFolder(tree.Path(QStringLiteral("new2")) + u'/', ini, error));
  EXPECT_EQ(iniPath(), tree.Path(QStringLiteral("new2")));
  EXPECT_TRUE(SwitchSettingsFolder(QString(), ini, error));
  EXPECT_TRUE(iniPath().isEmpty());
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, saved);
}

} // namespace
} // namespace kelbrin::test
