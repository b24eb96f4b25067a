// The page "Other options" in the task window, driven by object names: the
// task password (differing, too long for its stored form, a change that
// needs the current one), the log word, programs before and after with
// their enabled bit, and synchronisation switched on and off.

#include "editor/ui/OptionsPage.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "editor/SettingsRules.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/TaskWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TOptionsPage *OpenOptions(TBackupForm &w) {
  auto *page = Child<TOptionsPage>(&w, "tsOptions");
  Child<QTabWidget>(&w, "pcMain")->setCurrentWidget(page);
  Pump();
  return page;
}

void TypePasswords(TOptionsPage *page, const QString &pwd, const QString &confirm) {
  Child<QLineEdit>(page, "edTaskPwd")->setText(pwd);
  Child<QLineEdit>(page, "edTaskPwdConfirm")->setText(confirm);
}

} // namespace

TEST(OptionsPage, TaskPasswordIsRefusedRatherThanShortened) {
  TBackupForm w;
  w.show();
  TOptionsPage *page = OpenOptions(w);
  TTaskSettings &s = w.Model().Task.Settings;
  page->ShowOptionPage(1);
  ASSERT_TRUE(Child<QWidget>(page, "tsSecurity")->isVisible());

  TypePasswords(page, QStringLiteral("secret"), QStringLiteral("secreT"));
  EXPECT_EQ(page->ApplyChanges(), QStringLiteral("Passwords do not match!"));
  EXPECT_TRUE(s.TaskPwd.isEmpty());
  const QString tooLong(64, u'p');
  TypePasswords(page, tooLong, tooLong);
  EXPECT_FALSE(page->ApplyChanges().isEmpty());
  EXPECT_TRUE(s.TaskPwd.isEmpty());
  EXPECT_TRUE(Child<QWidget>(page, "btnApply")->isEnabled());

  TypePasswords(page, QStringLiteral("secret"), QStringLiteral("secret"));
  EXPECT_TRUE(page->ApplyChanges().isEmpty());
  EXPECT_EQ(s.TaskPwd, QByteArray("secret"));
  EXPECT_TRUE(w.Model().IsChanged());

  // A change needs the current password.
  QString answer = QStringLiteral("wrong");
  TPageDialogsFake dialogs;
  page->SetDialogs(&dialogs);
  dialogs.OnAskTaskPassword = [&](QString &current) {
    current = answer;
    return true;
  };
  TypePasswords(page, QStringLiteral("other"), QStringLiteral("other"));
  EXPECT_FALSE(page->ApplyChanges().isEmpty());
  EXPECT_EQ(s.TaskPwd, QByteArray("secret"));
  answer = QStringLiteral("secret");
  EXPECT_TRUE(page->ApplyChanges().isEmpty());
  EXPECT_EQ(s.TaskPwd, QByteArray("other"));
}

TEST(OptionsPage, LogWordProgramsAndSynchronisation) {
  TBackupForm w;
  w.show();
  TOptionsPage *page = OpenOptions(w);
  TTaskSettings &s = w.Model().Task.Settings;
  s.TaskProtMode = lmDeleteOld | 1;
  page->ShowOptionPage(3);
  Child<QComboBox>(page, "cbLogMode")->setCurrentIndex(3);
  Child<QCheckBox>(page, "cbLogSummary")->setChecked(true);
  EXPECT_TRUE(page->ApplyChanges().isEmpty());
  EXPECT_EQ(s.TaskProtMode, lmDeleteOld | 3 | lmErrorSummary);

  // The command is edited as stored; the box carries the enabled bit.
  s.BuPreCmd.Wait = 5;
  page->Show();
  auto *pre = Child<QLineEdit>(page, "edPreCmd");
  pre->setText(QStringLiteral("/usr/bin/prepare --target \"%dest%\""));
  Q_EMIT pre->textEdited(pre->text());
  Child<QCheckBox>(page, "cbPreC")->setChecked(true);
  EXPECT_EQ(s.BuPreCmd.Command, QStringLiteral("/usr/bin/prepare --target \"%dest%\""));
  EXPECT_EQ(s.BuPreCmd.Wait, 5 | ProgEnabledBit);
  Child<QCheckBox>(page, "cbPreC")->setChecked(false);
  EXPECT_EQ(s.BuPreCmd.Wait, 5);

  // Synchronisation off ends the kept versions of it.
  s.KeepSync = true;
  page->SetSyncMode(0);
  EXPECT_FALSE(s.KeepSync);
  EXPECT_FALSE(Child<QWidget>(page, "rbSyncBefore")->isEnabled());
}

TEST(OptionsPage, NamingDialogOfKeptVersionsUndoesOnCancel) {
  TBackupForm w;
  w.show();
  TOptionsPage *page = OpenOptions(w);
  TTaskSettings &s = w.Model().Task.Settings;
  s.KeepBak = true;
  s.Medium = TDestMedium::Server;
  s.BakSec.DirMode = sdRootDrive;
  s.BakSec.FileSuffix = QStringLiteral("bak-#");
  s.BakSec.MaxHist = 3;
  const TSecSettings before = s.BakSec;
  // Cancel: the adjustment for the FTP destination does not reach the task.
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(Child<QLineEdit>(d, "edtSuffix")->text(), QStringLiteral("bak"));
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(page->EditBakNames());
  EXPECT_EQ(s.BakSec.DirMode, before.DirMode);
  EXPECT_EQ(s.BakSec.FileSuffix, before.FileSuffix);
  // OK stores the typed suffix with its numbering.
  OnNextModal([](QWidget *d) {
    Child<QLineEdit>(d, "edtSuffix")->setText(QStringLiteral(".old"));
    Click(d, "OkBtn");
  });
  EXPECT_TRUE(page->EditBakNames());
  EXPECT_EQ(s.BakSec.FileSuffix, QStringLiteral("old-#"));
  EXPECT_EQ(s.BakSec.DirMode, sdSubDir);
}

// "Use Trash" ("UseRecycler") is offered with synchronisation to a local
// folder and excludes renaming what the synchronisation removes.
TEST(OptionsPage, UseTrashIsStoredAndExcludesKeptNames) {
  TTempTree tree;
  TBackupForm w;
  w.show();
  w.SetDestination(tree.MakeDir(QStringLiteral("dest")));
  ASSERT_GE(w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("src")), false), 0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  TOptionsPage *page = OpenOptions(w);
  TTaskSettings &s = w.Model().Task.Settings;
  auto *trash = Child<QCheckBox>(page, "cbSyncRecycle");
  EXPECT_FALSE(trash->isEnabled()) << "without synchronisation";
  s.SyncMode = syAllFiles;
  page->Show();
  if (!trash->isEnabled())
    GTEST_SKIP() << "the temporary folder's file system keeps no Trash";
  trash->click();
  EXPECT_TRUE(s.SyncRecycle);
  const QString file = tree.Path(QStringLiteral("t.buj"));
  w.Model().Task.ActTaskName = file;
  ASSERT_TRUE(w.SaveTask(false));
  TTaskModel saved;
  ASSERT_TRUE(saved.LoadTaskFile(file, true, iaNone));
  EXPECT_TRUE(saved.Settings.SyncRecycle);
  // Kept names on synchronisation take the tick away.
  s.KeepSync = true;
  s.SyncRecycle = SettingsState(SettingsInputOf(s, w.Model().Count())).SyncRecycle;
  page->Show();
  EXPECT_FALSE(s.SyncRecycle);
  EXPECT_FALSE(trash->isEnabled());
  w.Model().Task.EditStatus = esSaved;
}
