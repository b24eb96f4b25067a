// Renders the windows of KelBackup in the light and the dark style to PNG
// files in <build>/window-renders/<style>/, so that a reviewer can look at
// them side by side: the main window with a populated list, each tool list,
// and every page of the preferences.

#include "RunTestSupport.h"
#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "foundation/ProgramContext.h"
#include "mainwindow/MainProgram.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/ToolListPage.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

QMap<QString, QImage> RenderAll(const QString &style, TRunFixture &fixture) {
  const QString folder = QStringLiteral(KELBRIN_BINARY_DIR "/window-renders/") + style;
  QDir().mkpath(folder);
  QMap<QString, QImage> images;
  const auto save = [&](QWidget *w, const QString &name) {
    w->ensurePolished();
    const QImage image = w->grab().toImage();
    EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png"))) << qPrintable(name);
    images[name] = image;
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
  save(&form, QStringLiteral("main-window"));
  auto *pages = form.findChild<QTabWidget *>(QStringLiteral("pcMain"));
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    pages->setCurrentWidget(form.ToolPage(kind));
    static const char *const names[] = {"tool-restore", "tool-verify", "tool-cleanup"};
    save(&form, QLatin1String(names[kind]));
  }
  form.hide();

  TPrefsDialog prefs;
  prefs.SetSettings(ProgramContext().ProgSettings, program.IniName);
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
  EXPECT_GE(light.size(), 13);
  const auto background = [](const QImage &image) { return QColor(image.pixel(3, 3)).lightness(); };
  for (auto it = light.cbegin(); it != light.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_GT(background(it.value()), 150);
    EXPECT_LT(background(dark.value(it.key())), 100);
  }
}

} // namespace
} // namespace kelbrin::test
