// KlRestore's main window offscreen: found by object names, listing a backup
// folder off the window's thread, restoring the selection, and rendered in
// the light and the dark style to <build>/dialog-renders/<style>/.

#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "programs/ProgramsTestSupport.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "programs/restore/ui/RestoreMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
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
  // The folder tree narrows the list; "All" and "None" choose the rows.
  auto *folders = form.findChild<QTreeView *>(QStringLiteral("tvFolders"));
  ASSERT_TRUE(folders);
  const QModelIndex sub = folders->model()->index(0, 0, folders->model()->index(0, 0));
  EXPECT_EQ(sub.data().toString(), QStringLiteral("sub (1)"));
  folders->setCurrentIndex(sub);
  EXPECT_EQ(list->model()->rowCount(), 1);
  folders->setCurrentIndex(folders->model()->index(0, 0));
  form.findChild<QPushButton *>(QStringLiteral("btAllFiles"))->click();
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);
  form.findChild<QPushButton *>(QStringLiteral("btNoFiles"))->click();
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  list->selectionModel()->select(list->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);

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

TEST(KlRestoreWindow, EncryptedCopiesAskThePasswordOnceAndFailuresShowTheirDetails) {
  TTempTree t, source;
  const QByteArray password = "s3cret pass";
  source.WriteFile(QStringLiteral("a.txt"), "alpha");
  source.WriteFile(QStringLiteral("b.txt"), "beta");
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("bk"))));
  {
    TEncryption enc(password, 1, 64 * 1024);
    for (const char *name : {"a.txt", "b.txt"}) {
      TCopyOptions o{coTimeStamp, coOverwrite};
      TWinCopyThread w(source.Path(QString::fromLatin1(name)),
                       t.Path(QStringLiteral("bk/")) + QLatin1String(name) + ".enc", &enc, o);
      w.Start();
      while (!w.WaitFor(1000)) {
      }
      ASSERT_EQ(w.ErrorCode(), 0);
    }
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  const QString log = t.Path(QStringLiteral("cfg/KlRestore.log"));
  TMainForm form(
      t.Path(QStringLiteral("cfg/KlRestore.ini")), log,
      ParseKlRestoreArgs({QStringLiteral("/dir"), t.Path(QStringLiteral("bk/a.txt.enc"))}));
  form.resize(760, 620);
  form.show();
  auto *count = form.findChild<QLabel *>(QStringLiteral("lbCount"));
  ASSERT_TRUE(ServeUntil([&] { return count->text() == QStringLiteral("2 files"); }))
      << count->text().toStdString();
  form.findChild<QComboBox *>(QStringLiteral("cbTarget"))->setEditText(t.Path("out"));

  struct TCase {
    QByteArray Given;
    bool Restored;
  };
  for (const TCase &c : {TCase{"Xq7-not-it", false}, TCase{password, true}}) {
    SCOPED_TRACE(c.Given.toStdString());
    ui.Messages.clear();
    ui.Passwords = {c.Given};
    QStringList details;
    bool folded = false;
    OnNextModal([&](QWidget *box) {
      if (auto *detail = qobject_cast<TDetailInfoDialog *>(box)) {
        folded = !detail->DetailsShown();
        auto *list = detail->findChild<QListWidget *>(QStringLiteral("lbDetails"));
        for (int i = 0; i < list->count(); ++i)
          details << list->item(i)->text();
      }
      box->close();
    });
    Click(&form, "btRestore");
    ASSERT_TRUE(ServeUntil([&] { return !form.Busy(); }));
    Pump();
    // Asked once for both files.
    EXPECT_EQ(ui.Messages.filter(QStringLiteral("requires a password")).size(), 1);
    EXPECT_EQ(t.Exists(QStringLiteral("out/a.txt")), c.Restored);
    if (c.Restored) {
      EXPECT_EQ(t.ReadFile(QStringLiteral("out/b.txt")), "beta");
      EXPECT_TRUE(details.isEmpty());
    } else {
      EXPECT_TRUE(folded);
      EXPECT_EQ(details.size(), 2) << details.join(u'\n').toStdString();
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(c.Given));
  }
  // Cancelling the password starts nothing.
  ui.Passwords.clear();
  ui.Messages.clear();
  Click(&form, "btRestore");
  EXPECT_FALSE(form.Busy()) << ui.Messages.join(u'\n').toStdString();
  form.close();
}

TEST(KlRestoreWindow, DetailBoxStartsFoldedAndRenders) {
  TDetailInfoDialog dialog;
  dialog.Prepare(
      QString(), QStringLiteral("2 error(s) during restore"), 0,
      {QStringLiteral("*** a.txt: wrong password"), QStringLiteral("*** b.txt: wrong password")});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Information"));
  EXPECT_FALSE(dialog.DetailsShown());
  Click(&dialog, "btDetails");
  EXPECT_TRUE(dialog.DetailsShown());
  RenderWindow(&dialog, QStringLiteral("klrestore-details"));
}
