// Renders the windows of KelBackup in the light and the dark style to PNG
// files in <build>/window-renders/<style>/, so that a reviewer can look at
// them side by side: the main window with a populated list, each tool list,
// its menus and the tray menu, the first boxes of the export and import,
// every page of the preferences, the start window and the tray's start box,
// the question of the first start, the update notice, the information
// window, the date selection, the utility list editor and the start screen
// (also of a job of the command line).

#include "LinkFakes.h"
#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/FormUtils.h"
#include "controls/StyleUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/VersionBlock.h"
#include "mainwindow/ui/AppListDlg.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainMenuBar.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/StartDlg.h"
#include "mainwindow/ui/StartScreen.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "programcontrol/MainProgram.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

QMap<QString, QImage> RenderAll(const QString &style, TRunFixture &fixture) {
  QMap<QString, QImage> images;
  const auto save = [&](QWidget *w, const QString &name) {
    images[name] = SaveRender(w, QStringLiteral("window-renders"), style, name);
  };

  TMainProgram program;
  program.IniName = fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  TTaskList &list = program.Settings.Lists.Backups;
  list = {{QStringLiteral("==> Daily"), QVariant(true)},
          {QStringLiteral("Documents.buj"), QVariant()},
          {QStringLiteral("Photos.buj"), QVariant()},
          {QStringLiteral("==> Weekly"), QVariant(true)},
          {QStringLiteral("Whole home.buj"), QVariant()}};
  std::vector<TAutoTask> schedules(16);
  schedules[2].TaskName = QStringLiteral("Documents");
  schedules[2].TaskPath = fixture.Tree.Path(QStringLiteral("Documents.buj"));
  schedules[2].BuProcess = asLogon;
  TBuMainForm form(program, fixture.Host, schedules);
  form.resize(form.sizeHint().expandedTo(QSize(900, 600)));
  form.show();
  // The find panel settles after the first layout.
  Pump();
  Pump();
  save(&form, QStringLiteral("main-window"));
  // Each page opens whole, without a scroll bar over its controls, also on
  // the laptop screen at 150 % (its boxes and lists give way first).
  const auto whole = [&form](const char *page) {
    Pump();
    const QSize lack = ScrollingBodiesLack(&form);
    EXPECT_TRUE(lack.width() <= 0 && lack.height() <= 0)
        << page << " lacks " << lack.width() << 'x' << lack.height() << " of " << form.width()
        << 'x' << form.height();
  };
  whole("main-window");
  auto *pages = form.findChild<QTabWidget *>(QStringLiteral("pcMain"));
  // Each tool list with a job, selected.
  static const char *const jobs[] = {
      "Photos.rsj",
      "[Restore]\r\nSource=/media/backup/photos.zip\r\nRestoreMode=1\r\n"
      "Origin=1\r\nMode=4\r\nTimeCount=30\r\nFilterMode=1\r\nFilter=*.jpg",
      "Documents.vfj",
      "[Verify]\r\nSource=/media/backup/Documents\r\nDestDir=/home/u/Documents",
      "Old copies.cuj",
      "[Cleanup]\r\nDirectory=/media/backup\r\nSubject=2\r\nMode=3\r\n"
      "TimeCount=6\r\nSync=1"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    const QString job = fixture.Tree.WriteFile(QLatin1String(jobs[2 * kind]), jobs[2 * kind + 1]);
    form.ToolPage(kind)->AddJobFiles({job});
    pages->setCurrentWidget(form.ToolPage(kind));
    static const char *const names[] = {"tool-restore", "tool-verify", "tool-cleanup"};
    save(&form, QLatin1String(names[kind]));
    whole(names[kind]);
  }
  // The menus of the buttons "Open menu" and "Run utility program".
  for (const auto &[menu, name] :
       {std::pair{form.MenuBar().MainMenu(), "main-menu"},
        std::pair{form.MenuBar().UtilitiesMenu(), "utilities-menu"},
        std::pair{form.Tray().Menu(), "tray-menu"},
        std::pair{form.findChild<QMenu *>(QStringLiteral("pmiLanguage")), "language-menu"}}) {
    Q_EMIT menu->aboutToShow();
    menu->popup(form.mapToGlobal(QPoint(form.width() / 2, 40)));
    Pump();
    save(menu, QLatin1String(name));
    menu->hide();
  }
  form.hide();

  // The small windows, each grabbed while it waits for its answer.
  const auto modal = [&](const QString &name, const std::function<void()> &open) {
    OnNextModal([&](QWidget *dialog) {
      Pump();
      save(dialog, name);
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    open();
  };
  // The first boxes of the export and the import (closed: nothing follows).
  for (const char *item : {"pmiExportSettings", "pmiImportSettings"})
    modal(QString::fromLatin1(item).mid(3).toLower(),
          [&] { form.findChild<QAction *>(QLatin1String(item))->trigger(); });
  modal(QStringLiteral("start-dialog"), [&] {
    (void)ExecuteStartDialog(nullptr, GetTitleWithVersion(3),
                             fixture.Tree.Path(QStringLiteral("Documents.buj")), schedules,
                             [](const QString &) { return true; });
  });
  // The question of the first start on a computer, with the icon style
  // (none chosen yet).
  {
    TTempTree cfgFolder;
    const QString savedCfg = ProgramContext().CfgFileName;
    ProgramContext().CfgFileName =
        cfgFolder.WriteFile(QStringLiteral("Kelbackup.cfg"), "[Language]\r\nLangID=en\r\n");
    modal(QStringLiteral("first-start-dialog"), [&] { (void)form.FirstStartQuestions(true); });
    ProgramContext().CfgFileName = savedCfg;
  }
  modal(QStringLiteral("start-imm-dialog"), [] {
    (void)ExecuteStartImmDialog(nullptr, QPoint(800, 600), QStringLiteral("Documents"));
  });
  modal(QStringLiteral("update-dialog"), [] {
    bool clean = true;
    int hash = 2;
    (void)ExecuteUpdateDialog(nullptr, QStringLiteral("6.5.1"), true, false, clean, hash);
  });
  modal(QStringLiteral("info-dialog"), [] {
    (void)ExecuteShowInfoDialog(nullptr, GetTitleWithVersion(4),
                                QStringLiteral("Automatic backup 3: Documents\nAlways on log-in"),
                                QStringLiteral("Control Panel"), QPoint(-1, -1), false, true);
  });
  for (const int mode : {0, 3}) {
    modal(QStringLiteral("date-dialog-") + QString::number(mode), [mode] {
      TDateSelection selection{mode, 6, 1, 45000};
      (void)ExecuteSelectDateDialog(nullptr, QPoint(-1, -1), QStringLiteral("Delete old logs"),
                                    QStringLiteral("Delete log files older than:"), selection);
    });
  }
  modal(QStringLiteral("utility-programs"), [&] {
    TAppList apps;
    apps.AddApp(QStringLiteral("Disk usage"), QStringLiteral("/usr/bin/du"));
    apps.AddApp(QStringLiteral("Terminal"), QStringLiteral("/usr/bin/env"));
    (void)ExecuteAppListDialog(nullptr, QPoint(-1, -1),
                               QStringLiteral("Edit list of utility programs"), QString(), apps);
  });
  // The start screen of a start with windows and of a job of the command line.
  for (const auto &[name, text] : {std::pair{"start-screen", "Starting Kelbrin Backup"},
                                   std::pair{"start-screen-batch", "Starting batch processing"}}) {
    TStartScreen splash;
    splash.ShowMsg(QStringLiteral("Version ") + GetVersionNumber(3),
                   QStringLiteral(KELBRIN_COPYRIGHT_TEXT), QLatin1String(text));
    EXPECT_TRUE(PumpUntil([&] { return splash.LinesShown(); }));
    save(&splash, QLatin1String(name));
  }

  TDesktopFake desktop;
  desktop.PrinterNames = [] { return QStringList{"Office printer", "Photo printer"}; };
  desktop.HybridSleep = [] { return true; };
  TPrefsDialog prefs(nullptr, &desktop);
  prefs.SetFolderDefaults(
      {QStringLiteral("/home/user/Documents/KelBackup"), QStringLiteral("/tmp/Kl"),
       QStringLiteral("/home/user/.config/KelBackup6"),
       QStringLiteral("/home/user/Documents/KelBackup"), QStringLiteral("/home/user/Documents")});
  TKlSettings shown = ProgramContext().ProgSettings;
  shown.StartSettings.ProxySettings.Password = QStringLiteral("secret");
  prefs.SetSettings(shown, program.IniName);
  prefs.show();
  for (int page = 0; page < prefs.PageCount(); ++page) {
    prefs.ShowPage(page);
    save(&prefs, QStringLiteral("prefs-") + QString::number(page));
  }
  return images;
}

TEST(RenderWindows, EveryWindowInLightAndDarkStyle) {
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TRunFixture fixture;
  fixture.AddSource(QStringLiteral("Documents"), {{QStringLiteral("a.txt"), "a"}});
  fixture.Model.Settings.KeepBak = true;
  const QString documents = fixture.SaveTask(QStringLiteral("Documents.buj"));
  ASSERT_TRUE(WriteTaskNote(
      documents, {QStringLiteral("Letters and invoices"), QStringLiteral("\"Tax 2024\" #1")}));
  fixture.SaveTask(QStringLiteral("Photos.buj"));
  fixture.SaveTask(QStringLiteral("Whole home.buj"));
  SetDarkMode(false);
  const auto light = RenderAll(QStringLiteral("light"), fixture);
  SetDarkMode(true);
  const auto dark = RenderAll(QStringLiteral("dark"), fixture);
  SetDarkMode(false);
  EXPECT_EQ(light.size(), dark.size());
  EXPECT_GE(light.size(), 21);
  const auto background = [](const QImage &image) { return QColor(image.pixel(3, 3)).lightness(); };
  for (auto it = light.cbegin(); it != light.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_GT(background(it.value()), 150);
    EXPECT_LT(background(dark.value(it.key())), 100);
  }
}

} // namespace
} // namespace kelbrin::test
