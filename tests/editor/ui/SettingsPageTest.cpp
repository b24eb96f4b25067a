// The page "Task settings" in the task window, driven by object names: the
// method buttons with their locked backup mode and the zip name of method 5,
// a refused zip size, a refused fixed password, the backup mode written as
// archive bits, and a task opened and saved unchanged staying byte for byte
// the same with the page shown.

#include "editor/ui/SettingsPage.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/TaskWindow.h"
#include "foundation/Interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TSettingsPage *OpenSettings(TBackupForm &w) {
  auto *main = Child<QTabWidget>(&w, "pcMain");
  auto *page = Child<TSettingsPage>(&w, "tsSettings");
  main->setCurrentWidget(page);
  Pump();
  return page;
}

} // namespace

TEST(SettingsPage, MethodButtonsLockTheModeAndKeepTheUsersZipName) {
  TBackupForm w;
  w.show();
  TSettingsPage *page = OpenSettings(w);
  TTaskSettings &s = w.Model().Task.Settings;
  s.ZipName = QStringLiteral("Mine-%date%");
  s.SyncMode = syAllFiles;
  page->Show();
  auto *mode = Child<QComboBox>(page, "BuModeCB");
  EXPECT_TRUE(mode->isEnabled());
  // Where "Archive mark" first shows, its hint says what it is on Linux.
  EXPECT_TRUE(Child<QLabel>(page, "laArchiveMark")
                  ->toolTip()
                  .contains(QStringLiteral("extended attribute (user.kelbrin.archive)")));

  Click(page, "rbZip");
  EXPECT_EQ(s.DestMode, 4);
  EXPECT_FALSE(mode->isEnabled());
  EXPECT_EQ(mode->currentIndex(), int(bmFull));
  EXPECT_EQ(s.SyncMode, 0);
  EXPECT_TRUE(w.Model().IsChanged());
  EXPECT_TRUE(Child<QWidget>(page, "tsZip")->isVisible());

  // "Insert placeholder" beside the zip name: at the caret (a cancelled
  // choice changes nothing); with an archive per root folder the name is
  // the root folder's, then the placeholder.
  QString picked;
  TPageDialogsFake dialogs;
  dialogs.OnPickPlaceholder = [&](QPoint) { return picked; };
  page->SetDialogs(&dialogs);
  auto *zipName = Child<QLineEdit>(page, "ZipNameEdit");
  zipName->setCursorPosition(4);
  Click(page, "PhZipBtn");
  EXPECT_EQ(s.ZipName, QStringLiteral("Mine-%date%"));
  picked = QStringLiteral("%week%");
  Click(page, "PhZipBtn");
  EXPECT_EQ(s.ZipName, QStringLiteral("Mine%week%-%date%"));
  EXPECT_EQ(zipName->text(), s.ZipName);
  s.ZipName = QStringLiteral("Mine-%date%");
  page->Show();

  Click(page, "rbZipRoot");
  EXPECT_EQ(s.DestMode, 5);
  EXPECT_EQ(s.ZipName, RootDirZipCaption());
  EXPECT_FALSE(Child<QLineEdit>(page, "ZipNameEdit")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(page, "PhZipBtn")->isEnabled());
  Click(page, "PhZipBtn");
  EXPECT_EQ(s.ZipName, RootDirZipCaption() + QStringLiteral("-%week%"));
  Click(page, "rbZipDir");
  EXPECT_EQ(s.ZipName, QStringLiteral("Mine-%date%"));

  // Encryption on a zip method forces compression on and locks it.
  Click(page, "cbEncrypt");
  EXPECT_NE(s.Encrypt, 0);
  EXPECT_TRUE(s.Compress);
  EXPECT_FALSE(Child<QCheckBox>(page, "cbCompress")->isEnabled());

  Click(page, "rbSingle");
  EXPECT_EQ(s.DestMode, 0);
  EXPECT_TRUE(mode->isEnabled());
  mode->setCurrentIndex(int(bmIncremental));
  Q_EMIT mode->activated(int(bmIncremental));
  EXPECT_TRUE(s.ClearDest && s.ResArchiv && s.UseArchiv);
  EXPECT_EQ(mode->currentIndex(), int(bmIncremental));
}

TEST(SettingsPage, RefusedZipSizeAndPasswordLeaveTheTaskAsItWas) {
  TBackupForm w;
  w.show();
  TSettingsPage *page = OpenSettings(w);
  TTaskSettings &s = w.Model().Task.Settings;
  Click(page, "rbZip");
  auto *size = Child<QComboBox>(page, "cbZipSize");
  size->setEditText(QStringLiteral("100 MiB"));
  Q_EMIT size->lineEdit()->editingFinished();
  EXPECT_EQ(s.MaxZipSize, 100LL << 20);
  OnNextModal([](QWidget *d) { d->close(); });
  EXPECT_FALSE(page->SetZipSize(QStringLiteral("65535")));
  EXPECT_EQ(s.MaxZipSize, 0);
  EXPECT_EQ(size->currentText(), QStringLiteral("unlimited"));

  s.Encrypt = 1;
  EXPECT_TRUE(page->SetCryptPassword(QString(63, u'k')).isEmpty());
  EXPECT_EQ(s.CryptPwd, QByteArray(63, 'k'));
  EXPECT_TRUE(s.FixPwd);
  EXPECT_TRUE(Child<QCheckBox>(page, "cbFixPwd")->isChecked());
  // Too long for the stored form: refused, never shortened.
  EXPECT_FALSE(page->SetCryptPassword(QString(64, u'x')).isEmpty());
  EXPECT_EQ(s.CryptPwd, QByteArray(63, 'k'));
}

TEST(SettingsPage, TaskOpenedAndSavedUnchangedStaysTheSame) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("src"));
  tree.MakeDir(QStringLiteral("dest"));
  const QString file = tree.Path(QStringLiteral("task.buj"));
  {
    TTaskEditModel m;
    m.NewTask(file);
    TTaskSettings &s = m.Task.Settings;
    s.Destination = tree.Path(QStringLiteral("dest"));
    s.DestMode = dsmZipDir;
    s.MaxZipSize = 650LL << 20;
    s.Encrypt = 3;
    s.Verify = true;
    m.Insert(m.NewEntry(m.CheckSource(tree.Path(QStringLiteral("src")), false, -1), false), 0);
    ASSERT_TRUE(m.Save(file)) << qPrintable(m.LastError());
    // As the task model writes a loaded task (the last run's state settled).
    TTaskEditModel again;
    ASSERT_TRUE(again.Load(file, Nobody()));
    ASSERT_TRUE(again.Save());
  }
  const QByteArray before = tree.ReadFile(QStringLiteral("task.buj"));
  TBackupForm w;
  w.show();
  ASSERT_TRUE(w.InitTask(file)) << qPrintable(w.Model().LastError());
  EXPECT_EQ(w.Model().Task.Settings.DestMode, 6);
  EXPECT_EQ(w.Model().Task.Settings.MaxZipSize, 650LL << 20);
  TSettingsPage *page = OpenSettings(w);
  EXPECT_TRUE(Child<QRadioButton>(page, "rbZipDir")->isChecked());
  EXPECT_EQ(Child<QComboBox>(page, "cbZipSize")->currentText(), QStringLiteral("650 MiB"));
  EXPECT_TRUE(Child<QRadioButton>(page, "rbEnc256")->isChecked());
  EXPECT_FALSE(w.Model().IsChanged());
  ASSERT_TRUE(w.Model().Save()) << qPrintable(w.Model().LastError());
  EXPECT_EQ(tree.ReadFile(QStringLiteral("task.buj")), before);
}

// A fixed encryption password goes only when its current text is typed:
// a wrong text (or none) keeps it, so that the next unattended run still
// has it; the right one removes it.
TEST(SettingsPage, FixedPasswordGoesOnlyWithItsCurrentText) {
  TBackupForm w;
  w.show();
  TSettingsPage *page = OpenSettings(w);
  TTaskSettings &s = w.Model().Task.Settings;
  s.Encrypt = 1;
  ASSERT_TRUE(page->SetCryptPassword(QStringLiteral("correct horse")).isEmpty());
  auto *fix = Child<QCheckBox>(page, "cbFixPwd");
  ASSERT_TRUE(fix->isChecked());
  const auto typeCurrent = [](const QString &text, bool refused) {
    OnNextModal([text, refused](QWidget *d) {
      EXPECT_EQ(d->objectName(), QStringLiteral("PasswordDialog"));
      Child<QLineEdit>(d, "edtPwd")->setText(text);
      // "The entered password is invalid!"
      if (refused)
        OnNextModal([](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
      Click(d, "OKBtn");
    });
  };
  typeCurrent(QStringLiteral("wrong"), true);
  fix->click();
  EXPECT_EQ(s.CryptPwd, QByteArray("correct horse"));
  EXPECT_TRUE(s.FixPwd);
  EXPECT_TRUE(fix->isChecked());

  typeCurrent(QStringLiteral("correct horse"), false);
  fix->click();
  EXPECT_TRUE(s.CryptPwd.isEmpty());
  EXPECT_FALSE(s.FixPwd);
  EXPECT_FALSE(fix->isChecked());
  EXPECT_NE(s.Encrypt, 0) << "the run asks for the password now";

  // Ticking it asks for a new password; the button changes it only after
  // the current one was typed.
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("NewPwdDialog"));
    Child<QLineEdit>(d, "edtPwd")->setText(QStringLiteral("new secret 1"));
    Child<QLineEdit>(d, "edtRepPwd")->setText(QStringLiteral("new secret 1"));
    Click(d, "OKBtn");
  });
  fix->click();
  EXPECT_EQ(s.CryptPwd, QByteArray("new secret 1"));
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  Click(page, "btnCryptPassword");
  EXPECT_EQ(s.CryptPwd, QByteArray("new secret 1"));
}

// The controls of "NoCompTypes", "NoArchive" and "DriveId" store their
// keys: an empty type is files without extension, an identifier without
// "?" gets one.
TEST(SettingsPage, NoCompressionListResetArchiveBitAndDriveIdAreStored) {
  TTempTree tree;
  TBackupForm w;
  w.show();
  w.SetDestination(tree.MakeDir(QStringLiteral("dest")));
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  TSettingsPage *page = OpenSettings(w);
  TPageDialogsFake dialogs;
  page->SetDialogs(&dialogs);
  dialogs.OnSelectNoCompress = [](QStringList &list) {
    list = QStringList{QStringLiteral("zip"), QString(), QStringLiteral("jpg")};
    return true;
  };
  Click(page, "TypBtn");
  EXPECT_EQ(Child<QLabel>(page, "NoCompList")->text(), QStringLiteral("<ohne>, jpg, zip"));
  Child<QCheckBox>(page, "cbResetArcBit")->click();
  dialogs.OnAskDriveId = [](QString &text) {
    text = QStringLiteral("Drive-");
    return true;
  };
  Click(page, "bbDriveId");
  const QString file = tree.Path(QStringLiteral("t.buj"));
  w.Model().Task.ActTaskName = file;
  ASSERT_TRUE(w.SaveTask(false));
  TTaskModel saved;
  ASSERT_TRUE(saved.LoadTaskFile(file, true, iaNone));
  EXPECT_EQ(saved.Settings.AktNoComp,
            (QStringList{QStringLiteral("<ohne>"), QStringLiteral("jpg"), QStringLiteral("zip")}));
  EXPECT_TRUE(saved.Settings.ResetArcBit);
  EXPECT_EQ(saved.Settings.DriveId, QStringLiteral("Drive-?"));
}
