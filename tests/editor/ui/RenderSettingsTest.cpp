// Renders the pages "Task settings" and "Other options" and the new-task
// wizard in the light and the dark style to PNG files in
// <build>/dialog-renders/<style>/.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/SettingsPage.h"
#include "editor/ui/SuffixDlg.h"
#include "editor/ui/TaskWindow.h"
#include "editor/ui/WizardDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTabWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

void RenderAll(TRenderer &r, const TTempTree &tree) {
  TBackupForm w;
  w.resize(1100, 720);
  w.show();
  w.SetDestination(tree.Path(QStringLiteral("dest")));
  TTaskSettings &s = w.Model().Task.Settings;
  auto *main = Child<QTabWidget>(&w, "pcMain");
  main->setCurrentIndex(1);
  Pump();
  r.Save(&w, QStringLiteral("settings-single"));
  s.DestMode = 6;
  s.Encrypt = 1;
  s.MaxZipSize = 650LL << 20;
  s.ZipName = QStringLiteral("KL-Zip-%date%");
  Child<TSettingsPage>(&w, "tsSettings")->Show();
  Pump();
  r.Save(&w, QStringLiteral("settings-zip"));
  main->setCurrentIndex(2);
  auto *options = Child<TOptionsPage>(&w, "tsOptions");
  for (int page : {0, 1, 3, 4, 8}) {
    options->ShowOptionPage(page);
    Pump();
    r.Save(&w, QStringLiteral("options-%1").arg(page));
  }
  main->setCurrentIndex(0);
  w.Model().Task.EditStatus = esSaved;

  TWizardDialog wiz;
  wiz.ShowMessages = false;
  wiz.SetDestination(tree.Path(QStringLiteral("dest")));
  wiz.AddSource(tree.Path(QStringLiteral("Documents")));
  wiz.show();
  for (int page = 0; page < 5; ++page) {
    Pump();
    r.Save(&wiz, QStringLiteral("wizard-%1").arg(page));
    wiz.Next();
  }
  wiz.hide();

  TSuffixDialog names;
  TSecSettings sec;
  sec.DirMode = sdRootDrive;
  sec.DirPrefix = QStringLiteral("~");
  sec.FileSuffix = QStringLiteral("bak-#");
  sec.MaxHist = 3;
  sec.MinHist = 1;
  names.Show(boDefault, true, sec);
  names.show();
  Pump();
  r.Save(&names, QStringLiteral("suffix-dialog"));
  names.hide();
}

} // namespace

TEST(RenderEditor, SettingsOptionsAndWizardInLightAndDarkStyle) {
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TTempTree tree;
  tree.MakeDir(QStringLiteral("Documents"));
  tree.MakeDir(QStringLiteral("dest"));
  TRenderer light(QStringLiteral("light"), QStringLiteral("editor-"));
  SetDarkMode(false);
  RenderAll(light, tree);
  TRenderer dark(QStringLiteral("dark"), QStringLiteral("editor-"));
  SetDarkMode(true);
  RenderAll(dark, tree);
  SetDarkMode(false);
  ExpectLightAndDark(light, dark);
}
