// KlRestore's main window offscreen: found by object names, listing a backup
// folder off the window's thread, restoring the selection, and rendered in
// the light and the dark style to <build>/dialog-renders/<style>/.

#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "programs/restore/ui/RestoreMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Serves the window's events until done says so (a generous deadline only
// against a hang).
template <typename F> bool ServeUntil(F done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

} // namespace

TEST(KlRestoreWindow, ListsSelectsAndRendersInBothStyles) {
  TTempTree t;
  t.Build({{QStringLiteral("bk/report.txt"), "R"},
           {QStringLiteral("bk/photo.jpg"), "P"},
           {QStringLiteral("bk/sub/notes.txt"), "N"}});
  const QStringList args = {QStringLiteral("/path:") + t.Path(QStringLiteral("bk")),
                            QStringLiteral("report.txt")};
  TMainForm form(t.Path(QStringLiteral("cfg/KlRestore.ini")),
                 t.Path(QStringLiteral("cfg/KlRestore.log")), ParseKlRestoreArgs(args));
  form.resize(760, 620);
  form.show();
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lvFiles"));
  auto *files = form.findChild<QRadioButton *>(QStringLiteral("rbFiles"));
  ASSERT_TRUE(count && list && files);
  EXPECT_TRUE(files->isChecked());
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("3 files"); }))
      << count->text().toStdString();
  // The file named on the command line is selected.
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);

  auto *target = form.findChild<QComboBox *>(QStringLiteral("cbTarget"));
  ASSERT_TRUE(target);
  target->setEditText(t.Path(QStringLiteral("out")));
  const TKlRestoreRequest request = form.MakeRequest();
  EXPECT_EQ(request.Kind, krSelected);
  EXPECT_EQ(request.Selection, QStringList{QStringLiteral("report.txt")});

  for (const char *style : {"light", "dark"}) {
    SetDarkMode(QByteArray(style) == "dark");
    QCoreApplication::processEvents();
    const QString folder =
        QStringLiteral(KELBRIN_BINARY_DIR "/dialog-renders/") + QString::fromLatin1(style);
    QDir().mkpath(folder);
    const QImage image = form.grab().toImage();
    EXPECT_TRUE(image.save(folder + QStringLiteral("/klrestore-main.png")));
  }
  SetDarkMode(false);

  // A whole-folder mode lists anew; closing writes the settings file.
  form.findChild<QRadioButton *>(QStringLiteral("rbDirs"))->setChecked(true);
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("3 files"); }));
  form.close();
  EXPECT_TRUE(t.Exists(QStringLiteral("cfg/KlRestore.ini")));
}
