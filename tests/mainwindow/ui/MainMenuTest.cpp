// The main menu and the utilities menu of the main window, offscreen: the
// menu buttons, the help menu's change log and web pages, the suite's
// programs with the restore program's options, the printer and elevation
// state of the frame, and the keys F5 and F10.

#include "mainwindow/ui/MainMenu.h"
#include "AnsweringUser.h"
#include "LinkFakes.h"
#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/Indicators.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TaskWindow.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainMenuBar.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/TaskInfo.h"
#include "programcontrol/MainProgram.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// The options of the restore program for tasks of each destination kind.
TEST(MainMenuArgs, TheRestoreProgramOpensAtTheTasksDestination) {
  TTempTree tree;
  const struct {
    const char *Name;
    int DestMode;
    QString Destination, ZipName;
    QStringList Expected;
  } cases[] = {
      // Not a zip archive: "/zip" is followed directly by the folder option.
      {"folder",
       2,
       QStringLiteral("/b/Daily"),
       QStringLiteral("x.zip"),
       {QStringLiteral("/zip"), QStringLiteral("/path:/b/Daily")}},
      // A zip name with a placeholder is left out in the same way.
      {"dated zip",
       4,
       QStringLiteral("/b"),
       QStringLiteral("Daily-%date%"),
       {QStringLiteral("/zip"), QStringLiteral("/path:/b")}},
      // A fixed name gets its extension.
      {"fixed zip",
       5,
       QStringLiteral("/b"),
       QStringLiteral("Daily"),
       {QStringLiteral("/zip"), QStringLiteral("Daily.zip"), QStringLiteral("/path:/b")}},
      {"zip with extension",
       4,
       QStringLiteral("/b"),
       QStringLiteral("Daily.ZIP"),
       {QStringLiteral("/zip"), QStringLiteral("Daily.ZIP"), QStringLiteral("/path:/b")}},
      // The destination ends before its first folder with a placeholder; a
      // blank stays inside the one argument.
      {"placeholder folder",
       4,
       QStringLiteral("/media/My Backups/%user%/x"),
       QString(),
       {QStringLiteral("/zip"), QStringLiteral("/path:/media/My Backups/")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString task = tree.WriteFile(QLatin1String(c.Name) + QStringLiteral(".buj"), "");
    const QString global = QStringLiteral("Global");
    ASSERT_TRUE(WriteIniInteger(task, global, QStringLiteral("DestMode"), c.DestMode));
    ASSERT_TRUE(WriteIniString(task, global, QStringLiteral("Destination"), c.Destination));
    ASSERT_TRUE(WriteIniString(task, global, QStringLiteral("ZipName"), c.ZipName));
    EXPECT_EQ(RestoreFromZipArgs(task), c.Expected);
  }
  // No task: the zip page opens empty.
  EXPECT_EQ(RestoreFromZipArgs(tree.Path(QStringLiteral("gone.buj"))),
            QStringList{QStringLiteral("/zip")});
  // Single files: the shown destination, nothing for an FTP task.
  EXPECT_EQ(RestoreFilesArgs(QStringLiteral("/b/%date%"), false),
            QStringList{QStringLiteral("/path:/b/")});
  EXPECT_TRUE(RestoreFilesArgs(QStringLiteral("/b"), true).isEmpty());
  EXPECT_TRUE(RestoreFilesArgs(QString(), false).isEmpty());
}

class MainMenuTest : public ::testing::Test {
protected:
  MainMenuTest() : FScoped(User) {
    Fixture.AddSource(QStringLiteral("src"), {{QStringLiteral("a.txt"), "a"}});
    Task = Fixture.SaveTask(QStringLiteral("Daily.buj"));
    Program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
    Program.Settings.Lists.Backups = {{QStringLiteral("Daily.buj"), QVariant()}};
  }
  ~MainMenuTest() override { ProgramContext().ProgramPath = FProgramPath; }
  // An item of a menu or of one of its submenus.
  static QAction *Item(QMenu *menu, const char *name) {
    menu->aboutToShow();
    for (QAction *action : menu->actions()) {
      if (action->objectName() == QLatin1String(name))
        return action;
      if (QMenu *sub = action->menu())
        if (QAction *found = sub->findChild<QAction *>(QLatin1String(name)))
          return found;
    }
    if (QAction *found = menu->findChild<QAction *>(QLatin1String(name)))
      return found;
    ADD_FAILURE() << name;
    static QAction none;
    return &none;
  }

  TRunFixture Fixture;
  TAnsweringUser User;
  TMainProgram Program;
  std::vector<TAutoTask> Schedules = std::vector<TAutoTask>(16);
  QString Task;

private:
  TScopedInteraction FScoped;
  QString FProgramPath = ProgramContext().ProgramPath;
};

TEST_F(MainMenuTest, TheMenuButtonsOpenTheMenusAndTheHelpItemsTheirPages) {
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.show();
  // "Open menu" (and F10) and "Run utility program" pop up their menus.
  QMenu *main = form.MenuBar().MainMenu();
  ASSERT_NE(main, nullptr);
  Click(&form, "sbMenu");
  EXPECT_TRUE(PumpUntil([&] { return main->isVisible(); }));
  main->hide();
  EXPECT_TRUE(form.HandleKey(Qt::Key_F10, {}));
  EXPECT_TRUE(PumpUntil([&] { return main->isVisible(); }));
  main->hide();
  Click(&form, "sbUtils");
  EXPECT_TRUE(PumpUntil([&] { return form.MenuBar().UtilitiesMenu()->isVisible(); }));
  form.MenuBar().UtilitiesMenu()->hide();

  // The change log beside the program, or a plain error without it.
  TTempTree programFolder;
  ProgramContext().ProgramPath = programFolder.Path();
  Item(main, "pmiChangelog")->trigger();
  EXPECT_TRUE(User.Saw(QStringLiteral("not found!")));
  const QString changes =
      programFolder.WriteFile(QStringLiteral("changelog-e.txt"), "Version 6.0.0\n");
  Item(main, "pmiChangelog")->trigger();
  EXPECT_TRUE(User.Saw(u'>' + changes));

  // The web pages open in the browser; "Donate" is there but not shown.
  Item(main, "pmiHomepage")->trigger();
  EXPECT_TRUE(User.Saw(HomepageAddress()));
  Item(main, "pmiDownload")->trigger();
  EXPECT_TRUE(User.Saw(DownloadAddress()));
  EXPECT_FALSE(Item(main, "pmiDonate")->isVisible());
  // An address of the settings (section "Links") takes the built-in one's
  // place; a value that is no web address does not.
  const QString builtInDonate = DonateAddress();
  const QString savedCfg = ProgramContext().CfgFileName;
  ProgramContext().CfgFileName = programFolder.WriteFile(
      QStringLiteral("Kelbackup.cfg"), "[Links]\r\nHomepage=https://backup.test/home\r\n"
                                       "Donate=file:///etc/passwd\r\n");
  Item(main, "pmiHomepage")->trigger();
  EXPECT_TRUE(User.Saw(QStringLiteral("@https://backup.test/home")));
  EXPECT_EQ(DonateAddress(), builtInDonate);
  ProgramContext().CfgFileName = savedCfg;
}

// Preferences > Language lists the program's languages; a click switches
// to it, writes it to the language settings and checks it.
TEST_F(MainMenuTest, TheLanguageMenuOffersTheLanguagesAndSwitchesToTheChosenOne) {
  const QString cfg = Fixture.Tree.Path(QStringLiteral("settings/Kelbackup.cfg"));
  ProgramContext().CfgFileName = cfg;
  ProgramContext().SaveLanguageChoice = true;
  ProgramContext().CurrentLangCode.clear();
  TBuMainForm form(Program, Fixture.Host, Schedules);
  auto *languages = form.findChild<QMenu *>(QStringLiteral("pmiLanguage"));
  ASSERT_NE(languages, nullptr);
  const auto items = [languages] {
    QList<QAction *> found;
    for (QAction *a : languages->actions())
      if (!a->isSeparator())
        found << a;
    return found;
  };
  QStringList names;
  for (const QAction *a : items())
    names << a->text();
  EXPECT_EQ(names, QStringList({QStringLiteral("&System default"), QStringLiteral("English")}));
  const auto langId = [&] {
    return ReadIniString(cfg, QStringLiteral("Language"), QStringLiteral("LangID"),
                         QStringLiteral("(none)"));
  };
  items().last()->trigger();
  EXPECT_TRUE(langId().startsWith(QStringLiteral("en"))) << langId().toStdString();
  EXPECT_TRUE(ProgramContext().CurrentLangCode.startsWith(QStringLiteral("en")));
  ASSERT_EQ(items().size(), 2);
  EXPECT_TRUE(items().last()->isChecked());
  items().first()->trigger();
  EXPECT_EQ(langId(), QString()) << "the system's language";
}

// Logs > "Edit log settings ..." and the panel's "Log:" line open the task
// editor's log dialog for the current task and write what it chose into the
// task file; without a task the person is told so.
TEST_F(MainMenuTest, EditLogSettingsOpensTheLogDialogOfTheCurrentTask) {
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.show();
  ASSERT_TRUE(form.BackupPage()->ShowTaskInfo(Task));
  QMenu *main = form.MenuBar().MainMenu();
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    bool asked = false;
    OnNextModal([&](QWidget *dialog) {
      asked = dialog->objectName() == QStringLiteral("LogDialog");
      auto *mode = Child<QComboBox>(dialog, "cbMode");
      if (mode)
        mode->setCurrentIndex(opening);
      static_cast<QDialog *>(dialog)->accept();
    });
    if (opening == 1)
      Item(main, "pmiEditCurrentLog")->trigger();
    else
      Q_EMIT Child<QLabel>(&form, "paTaskLog")->linkActivated(QStringLiteral("log"));
    EXPECT_TRUE(asked) << "no log dialog";
    EXPECT_EQ(ReadIniInteger(Task, QStringLiteral("Global"), QStringLiteral("LogFile"), -1) & 3,
              opening);
  }
  EXPECT_FALSE(User.Saw(QStringLiteral("not available")));
  // No task: said so.
  ASSERT_FALSE(form.BackupPage()->ShowTaskInfo(QString()));
  Item(main, "pmiEditCurrentLog")->trigger();
  EXPECT_TRUE(User.Saw(QStringLiteral("Please select a backup task first!")));
}

TEST_F(MainMenuTest, TheUtilitiesStartTheSuitesProgramsOrSayWhyNot) {
  TDesktopFake desktop;
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.SetDesktop(&desktop);
  QList<QPair<QString, QStringList>> started;
  desktop.Start = [&](const QString &program, const QStringList &args) {
    started.append({QFileInfo(program).fileName(), args});
    return true;
  };
  // The suite's programs are looked for beside this one (a test program:
  // none there) and on the search path.
  TTempTree bin;
  for (const char *name : {"KlRestore", "KlPlaner"}) {
    const QString path = bin.WriteFile(QLatin1String(name), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
  }
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.Path().toUtf8());
  const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
  QMenu *utils = form.MenuBar().UtilitiesMenu();
  Item(utils, "pmiRestoreFromZip")->trigger();
  ASSERT_EQ(started.size(), 1);
  EXPECT_EQ(started[0].first, QStringLiteral("KlRestore"));
  EXPECT_EQ(started[0].second, RestoreFromZipArgs(Task));
  Item(utils, "pmiRestoreSingleFiles")->trigger();
  ASSERT_EQ(started.size(), 2);
  EXPECT_EQ(started[1].second, QStringList{QStringLiteral("/path:") + Fixture.Dest()});
  Item(utils, "pmiSched")->trigger();
  ASSERT_EQ(started.size(), 3);
  // A program that is not installed, and ones that have no counterpart here.
  Item(utils, "pmiKlMobi")->trigger();
  EXPECT_TRUE(User.Saw(QStringLiteral("Program \"KlMobile\" not found!")));
  // What has no counterpart here is not offered at all.
  for (const char *name : {"pmiKlMon", "pmiKlPlaner"})
    EXPECT_FALSE(Item(utils, name)->isVisible()) << name;
  // The restore program's two commands sit in its submenu, here and in the
  // tray's utilities, whose real-time item has its own caption.
  EXPECT_EQ(Item(utils, "pmiRestoreFromZip")->parent()->objectName(), "pmiExtRestore");
  QMenu *tray = form.Tray().Menu();
  Item(tray, "itRestoreFromZip")->trigger();
  ASSERT_EQ(started.size(), 4);
  EXPECT_EQ(started[3].second, RestoreFromZipArgs(Task));
  QAction *monitor = Item(tray, "itKlMon");
  EXPECT_EQ(monitor->text(), QStringLiteral("Real time backup monitoring"));
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_FALSE(User.Saw(QStringLiteral("not available in the Linux version")));
}

// A restart (after a change of the view style) starts the program again
// once this one has ended, with its arguments passed as they are, and ends
// this one.
TEST_F(MainMenuTest, ARestartWaitsForTheEndOfThisProgram) {
  TTempTree tree;
  const QString program =
      tree.WriteFile(QStringLiteral("prog"), "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.ran\"\n");
  ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
  QProcess ended;
  ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 pid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  const QStringList args{QStringLiteral("/ini:/a b/K.ini"), QStringLiteral("$(touch hacked)")};
  EXPECT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), RestartShellArgs(pid, program, args)), 0);
  EXPECT_EQ(tree.ReadFile(QStringLiteral("prog.ran")), "/ini:/a b/K.ini|$(touch hacked)|");

  TDesktopFake desktop;
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.SetDesktop(&desktop);
  QStringList started;
  desktop.Start = [&](const QString &shell, const QStringList &shellArgs) {
    started = QStringList{shell} + shellArgs;
    return true;
  };
  bool quit = false;
  QObject::connect(&form, &TBuMainForm::QuitRequested, [&quit] { quit = true; });
  form.Restart();
  ASSERT_GE(started.size(), 6);
  EXPECT_EQ(started[0], QStringLiteral("/bin/sh"));
  EXPECT_EQ(started[4], QString::number(QCoreApplication::applicationPid()));
  EXPECT_TRUE(quit);
}

TEST_F(MainMenuTest, TheFrameTakesAPrinterAndShowsTheElevationLamp) {
  ProgramContext().ProgSettings.PrinterSettings.PrtName.clear();
  TDesktopFake desktop;
  TBuMainForm form(Program, Fixture.Host, Schedules);
  // Printers but none chosen: the first is taken and the preferences open
  // on their printer page when the window shows.
  desktop.PrinterNames = [] { return QStringList{"Office", "Photo"}; };
  form.SetDesktop(&desktop);
  form.ShowStatusBar();
  EXPECT_EQ(ProgramContext().ProgSettings.PrinterSettings.PrtName, QStringLiteral("Office"));
  EXPECT_EQ(Child<QLabel>(&form, "paPrinter")->text(), QStringLiteral("Printer: Office"));
  int page = -1;
  OnNextModal([&](QWidget *prefs) {
    page = Child<QListWidget>(prefs, "lbPages")->currentRow();
    static_cast<QDialog *>(prefs)->reject();
  });
  form.show();
  EXPECT_TRUE(PumpUntil([&] { return page >= 0; }));
  EXPECT_EQ(page, 6);
  ProgramContext().ProgSettings.PrinterSettings.PrtName.clear();

  // The lamp: only for administrators, lit when running with their rights.
  form.BackupPage()->SetElevationState(false, false);
  EXPECT_FALSE(Child(&form, "lmpAdmin")->isVisible());
  form.BackupPage()->SetElevationState(true, true);
  EXPECT_TRUE(Child(&form, "lmpAdmin")->isVisible());
  EXPECT_TRUE(Child<TLamp>(&form, "lmpAdmin")->LightOn());
}

// The panel's icons open the editor at their page; a double click on the
// description edits it and writes it to the task file.
TEST_F(MainMenuTest, ThePanelsIconsAndDescriptionOpenTheirEditors) {
  TEditorLinkFake editor;
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.SetEditorLink(&editor);
  QList<int> pages;
  editor.Edit = [&](QWidget *, const QString &, int page) {
    pages << page;
    return QString();
  };
  form.show();
  ASSERT_EQ(form.BackupPage()->CurrentTask(), Task);
  QTest::mouseClick(Child(&form, "imgMode"), Qt::LeftButton);
  QTest::mouseClick(Child(&form, "imgMail"), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return pages.size() == 2; }));
  EXPECT_EQ(pages, (QList<int>{1, 2}));

  OnNextModal([](QWidget *memo) {
    auto *edit = memo->findChild<QPlainTextEdit *>();
    edit->setPlainText(QStringLiteral("Letters\n\"Tax\" #2"));
    static_cast<QDialog *>(memo)->accept();
  });
  QTest::mouseDClick(Child<QPlainTextEdit>(&form, "meBackupDesc")->viewport(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil(
      [&] { return Child<QPlainTextEdit>(&form, "meBackupDesc")->toPlainText().contains(u'#'); }));
  EXPECT_EQ(ReadTaskInfo(Task, Schedules, false).Note,
            (QStringList{QStringLiteral("Letters"), QStringLiteral("\"Tax\" #2")}));
}

TEST_F(MainMenuTest, F5ReadsTheSchedulerPageAgainOnlyThere) {
  int reads = 0;
  TSchedulerLinkFake scheduler;
  scheduler.OnRefresh = [&] { ++reads; };
  TBuMainForm form(Program, Fixture.Host, Schedules);
  form.SchedulerPage = form.AddPage(new QWidget, QStringLiteral("Scheduled tasks"));
  form.SetSchedulerLink(&scheduler);
  form.show();
  auto *pages = Child<QTabWidget>(&form, "pcMain");
  QTest::keyClick(Child(&form, "lbMyBackups"), Qt::Key_F5);
  EXPECT_EQ(reads, 0);
  pages->setCurrentIndex(form.SchedulerPage);
  QTest::keyClick(pages->currentWidget(), Qt::Key_F5);
  EXPECT_EQ(reads, 1);
}

// The task window's "Task Scheduler" follows whether the system's scheduler
// can be reached, as the main window's buttons do.
TEST_F(MainMenuTest, TheTaskWindowsSchedulerButtonFollowsTheSchedulersState) {
  QString unavailable = QStringLiteral("The user's service manager cannot be reached.");
  struct TScheduler : TTaskSchedulerLink {
    QString &Unavailable;
    explicit TScheduler(QString &unavailable) : Unavailable(unavailable) {}
    QString SchedulerUnavailable() override { return Unavailable; }
    void SystemSchedule(const QString &) override {}
    void EditScheduledTask(const QString &) override {}
  } scheduler(unavailable);
  SetTaskWindowLinks({nullptr, &scheduler, nullptr});
  for (const bool reachable : {false, true}) {
    SCOPED_TRACE(reachable);
    if (reachable)
      unavailable.clear();
    bool enabled = !reachable;
    QString hint;
    OnNextModal([&](QWidget *window) {
      auto *button = Child(window, "sbScheduler");
      enabled = button->isEnabled();
      hint = button->toolTip();
      static_cast<QDialog *>(window)->reject();
    });
    (void)EditBackupTask(nullptr, Task);
    EXPECT_EQ(enabled, reachable);
    if (!reachable) {
      EXPECT_EQ(hint, unavailable);
    }
  }
  SetTaskWindowLinks({});
}

} // namespace
} // namespace kelbrin::test
