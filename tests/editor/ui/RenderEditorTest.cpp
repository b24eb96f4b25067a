// Renders the task window (each selection page) and the editor's dialogs in
// the light and the dark style to PNG files in
// <build>/dialog-renders/<style>/, so that a reviewer can look at them.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/PreviewDlg.h"
#include "editor/ui/SelectFilesDlg.h"
#include "editor/ui/TaskPages.h"
#include "editor/ui/TaskWindow.h"
#include "editor/ui/TimeSlotDlg.h"
#include "foundation/PathUtils.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// One task window is led through its pages and menus, then each dialog is opened with sample data,
// and a picture is saved at every stop. The steps follow one pattern: change the state, let
// pending events run with Pump, then save. The test calls this once per style with the same tree,
// and ExpectLightAndDark gets both renderers at the end, so the two runs must save the same set of
// names.
void RenderAll(TRenderer &r, const TTempTree &tree) {
  TBackupForm w;
  w.resize(1100, 720);
  w.show();
  w.SetDestination(tree.Path(QStringLiteral("dest")));
  w.Model().Task.Settings.UseJunctions = true;
  w.DirectoriesPage()->AddSourceDir(tree.Path(QStringLiteral("Documents")), false);
  // Each change of the selection may start background work; waiting here keeps the next step from
  // meeting a half-filled list.
  EXPECT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  w.DirectoriesPage()->AddSourceFiles({tree.Path(QStringLiteral("Pictures/holiday.jpg")),
                                       tree.Path(QStringLiteral("Pictures/family.png"))});
  EXPECT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  // The single files were added last, so the folder entry is selected again before its subfolders
  // are shown.
  w.DirectoriesPage()->SelectLine(0);
  EXPECT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  const QString reports = AddPathDelimiter(tree.Path(QStringLiteral("Documents/Reports")));
  // The item is looked up by its full path with the closing delimiter. If the tree has no such
  // item, the picture is still made, only without the tick.
  if (QTreeWidgetItem *item = w.DirectoriesPage()->SubDirPage()->ItemOf(reports))
    item->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  auto *selection = Child<QTabWidget>(&w, "pcSelection");
  selection->setCurrentIndex(0);
  Pump();
  r.Save(&w, QStringLiteral("task-window-subdirs"));
  // popup returns at once, whereas exec would block until the menu closes and leave no chance to
  // save it.
  w.MainMenu()->popup(w.mapToGlobal(QPoint(0, 0)));
  Pump();
  r.Save(w.MainMenu(), QStringLiteral("task-window-main-menu"));
  w.MainMenu()->hide();
  // The submenus are found by object name and opened on their own, so each picture holds one menu.
  for (const char *sub : {"itmTask", "itmLogs", "itmActions"}) {
    auto *menu = w.MainMenu()->findChild<QMenu *>(QLatin1String(sub));
    menu->popup(w.mapToGlobal(QPoint(0, 0)));
    Pump();
    r.Save(menu, QStringLiteral("task-window-menu-") + QLatin1String(sub));
    menu->hide();
  }
  QMenu *treeMenu = w.DirectoriesPage()->SubDirPage()->TreeMenu();
  treeMenu->popup(w.mapToGlobal(QPoint(0, 0)));
  Pump();
  r.Save(treeMenu, QStringLiteral("task-window-menu-pmTree"));
  treeMenu->hide();
  // These modes are set behind the page's back, so ShowEntry has to run afterwards to bring them
  // into the controls.
  w.Model().Dir(0).TmPeriod.Mode = tmSpan;
  w.Model().Dir(0).SizeLimits.Mode = szBetween;
  w.Model().Dir(0).Attributes.Hidden = amExclude;
  w.DirectoriesPage()->FilesPage()->ShowEntry(0);
  selection->setCurrentIndex(1);
  Pump();
  r.Save(&w, QStringLiteral("task-window-files"));
  selection->setCurrentIndex(2);
  Pump();
  r.Save(&w, QStringLiteral("task-window-types"));
  Child<QTabWidget>(&w, "pcMain")->setCurrentIndex(1);
  Pump();
  r.Save(&w, QStringLiteral("task-window-placeholder"));
  Child<QTabWidget>(&w, "pcMain")->setCurrentIndex(0);
  w.Model().Task.EditStatus = esSaved;

  TTextFilter filter(true, true);
  filter.SetMode(fmInclude);
  (void)filter.TrySetFilter(QStringLiteral("*.doc|*.odt|*.txt"));
  TFilterDialog filterDlg;
  // The handler may capture the renderer by reference because Execute returns only after Cancel
  // was clicked, well within the life of r.
  OnNextModal([&](QWidget *d) {
    Pump();
    r.Save(d, QStringLiteral("filter-dialog"));
    Click(d, "CancelBtn");
  });
  filterDlg.Execute(QPoint(-1, 0), QStringLiteral("Filter for filenames"),
                    QStringLiteral("Backup files"), true, true, filter);

  TTimeSlotDialog slot;
  TTimePeriod period = DefaultNewPeriod();
  // Set before Execute, so that the dialog opens with a time span already chosen.
  period.Mode = tmSpan;
  OnNextModal([&](QWidget *d) {
    Pump();
    r.Save(d, QStringLiteral("time-slot-dialog"));
    Click(d, "CancelBtn");
  });
  slot.Execute(period);

  TSelectFilesDialog files;
  TTextFilter chosen(true, true);
  chosen.SetMode(fmInclude);
  (void)chosen.TrySetFilter(QStringLiteral("holiday.jpg"));
  OnNextModal([&](QWidget *d) {
    Pump();
    r.Save(d, QStringLiteral("select-files-dialog"));
    Click(d, "CancelBtn");
  });
  files.Execute(tree.Path(QStringLiteral("Pictures")), chosen);

  // Fixed lines keep the sizes and times in the picture independent of the files just created. The
  // number beside a "*" folder matches the files listed below it: 2 for "./" and 1 for
  // "./Reports/", together the 3 files of the caption. Their sizes, 12.0 KiB, 1.2 KiB and 2.3 MiB,
  // still round to 2.3 MiB.
  std::vector<TSelectionLine> lines = {
      {QStringLiteral("*./"), 2},
      {QStringLiteral(" letter.odt|2024-05-01 10:00|12.0 KiB"), 0},
      {QStringLiteral(" notes.txt|2024-05-02 09:30|1.2 KiB"), 0},
      {QStringLiteral("*./Reports/"), 1},
      {QStringLiteral(" annual report.doc|2024-04-30 17:45|2.3 MiB"), 0},
      {QStringLiteral("#./Cache/"), 0}};
  TShowFilePreview preview;
  preview.Prepare(QStringLiteral("Preview of backup selection"),
                  tree.Path(QStringLiteral("Documents")),
                  QStringLiteral("3 files totaling 2.3 MiB"), 0, lines);
  // Shown without a modal loop, so it can be saved directly and needs no handler.
  preview.show();
  Pump();
  r.Save(&preview, QStringLiteral("preview-dialog"));
  preview.hide();
}

} // namespace

TEST(RenderEditor, EveryWindowInLightAndDarkStyle) {
  // Without a usable font the pictures would still be written, but with unreadable text, so this
  // stops the test before any rendering.
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TTempTree tree;
  tree.Build({{QStringLiteral("Documents/letter.odt"), QByteArray(12000, 'l')},
              {QStringLiteral("Documents/notes.txt"), "notes"},
              {QStringLiteral("Documents/Reports/annual report.doc"), QByteArray(5000, 'r')},
              {QStringLiteral("Documents/Cache/x.tmp"), "x"},
              {QStringLiteral("Pictures/holiday.jpg"), "j"},
              {QStringLiteral("Pictures/family.png"), "p"}});
  tree.MakeDir(QStringLiteral("dest"));
  TRenderer light(QStringLiteral("light"), QStringLiteral("editor-"));
  // The style is set before RenderAll creates its windows, so they are built in it from the start.
  SetDarkMode(false);
  RenderAll(light, tree);
  TRenderer dark(QStringLiteral("dark"), QStringLiteral("editor-"));
  SetDarkMode(true);
  RenderAll(dark, tree);
  // The style outlives the windows; going back to light keeps later tests in the same process from
  // starting in the dark one.
  SetDarkMode(false);
  ExpectLightAndDark(light, dark);
}
