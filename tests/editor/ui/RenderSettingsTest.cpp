// Renders the pages "Task settings" and "Other options" and the new-task
// wizard in the light and the dark style to PNG files in
// <build>/dialog-renders/<style>/.

#include "MailProfileFixture.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "editor/SettingsRules.h"
#include "editor/ui/AddProgramsDlg.h"
#include "editor/ui/DesktopIconDlg.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/SettingsPage.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/SuffixDlg.h"
#include "editor/ui/SyncSuffixDlg.h"
#include "editor/ui/TaskWindow.h"
#include "editor/ui/TimeCompareDlg.h"
#include "editor/ui/WizardDlg.h"
#include "task/MailProfiles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTabWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The task window comes first: its settings are changed through one reference and the page is
// shown again before each picture. Two wizards follow, one with a server and one with a local
// folder, and last the small dialogs, each opened by a blocking call with a handler set just
// before it. The server data entered for the window is reused by the first wizard. Picture names
// must stay distinct from those of the other editor rendering test, which uses the same prefix.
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
  s.DestMode = dsmZipDir;
  s.Encrypt = 1;
  // 650 MiB, that is 650 * 1048576 = 681574400 bytes.
  s.MaxZipSize = 650LL << 20;
  s.ZipName = QStringLiteral("KL-Zip-%date%");
  // The settings were written straight to the model, so the page has to read them again before it
  // is saved.
  Child<TSettingsPage>(&w, "tsSettings")->Show();
  Pump();
  r.Save(&w, QStringLiteral("settings-zip"));
  main->setCurrentIndex(2);
  auto *options = Child<TOptionsPage>(&w, "tsOptions");
  s.SyncMode = syAllFiles;
  options->Show();
  // The number is both the option page to open and the end of the picture's name, so changing the
  // list changes the set of files.
  for (int page : {0, 1, 3, 4, 8}) {
    options->ShowOptionPage(page);
    Pump();
    r.Save(&w, QStringLiteral("options-%1").arg(page));
  }
  // Synchronisation was wanted only for the option pages; the FTP picture starts without it.
  s.SyncMode = syOff;
  main->setCurrentIndex(0);
  // An FTP destination.
  s.Medium = TDestMedium::Server;
  s.FtpPar.Host = QStringLiteral("ftp.example.org");
  s.FtpPar.Username = QStringLiteral("anna");
  s.FtpPar.Directory = QStringLiteral("/backups/daily");
  // Called after the server fields are filled, so that the panel has them to show.
  w.DestPanel()->SelectDestPage(true, false);
  Pump();
  r.Save(&w, QStringLiteral("task-window-ftp"));
  w.Model().Task.EditStatus = esSaved;

  // The wizard with a server destination and an automatic start.
  TTaskScheduleLinkFake schedules;
  // The schedule fake is declared before the wizard and therefore destroyed after it, which keeps
  // the pointer handed over in run valid for the wizard's whole life.
  TWizardFake ftpWiz;
  ftpWiz.ShowMessages = false;
  TWizardRun run;
  run.Ftp = true;
  run.FtpPar = s.FtpPar;
  schedules.OnFreeSchedule = [] { return 0; };
  run.Schedules = &schedules;
  ftpWiz.Setup(run);
  ftpWiz.AddSource(tree.Path(QStringLiteral("Documents")));
  // Answers the question for a password with false and leaves the array untouched, so ticking the
  // encryption below needs no handler for a dialog.
  ftpWiz.OnAskPassword = [](QByteArray &) { return false; };
  ftpWiz.show();
  ftpWiz.Next();
  Pump();
  r.Save(&ftpWiz, QStringLiteral("wizard-ftp"));
  ftpWiz.Next();
  ftpWiz.Next();
  // The property is set by name through Qt's meta-object system, so the concrete button class is
  // not needed here. Unlike a click, this emits toggled but not clicked.
  Child<QWidget>(&ftpWiz, "cbWzEncrypt")->setProperty("checked", true);
  Pump();
  r.Save(&ftpWiz, QStringLiteral("wizard-method-encrypt"));
  ftpWiz.Next();
  Click(&ftpWiz, "rbAuto");
  Pump();
  r.Save(&ftpWiz, QStringLiteral("wizard-schedule-on"));
  ftpWiz.hide();

  TWizardDialog wiz;
  wiz.ShowMessages = false;
  wiz.SetDestination(tree.Path(QStringLiteral("dest")));
  wiz.AddSource(tree.Path(QStringLiteral("Documents")));
  wiz.show();
  // The picture is taken before Next, so the first one shows the start page and the names run from
  // wizard-0 to wizard-4. Next is also called once after the last picture.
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
  // Show, with a capital, takes the options and names to edit; show in the next line is the
  // QWidget method that makes the window visible.
  names.Show(boDefault, true, sec);
  names.show();
  Pump();
  r.Save(&names, QStringLiteral("suffix-dialog"));
  names.hide();

  // The small dialogs, each grabbed while it is open and then cancelled.
  const auto grab = [&r](const QString &name) {
    // The name is captured by value because the handler runs after grab has returned, when the
    // temporary string passed to it is gone. The renderer outlives every dialog, so a reference is
    // enough for it.
    OnNextModal([&r, name](QWidget *d) {
      Pump();
      r.Save(d, name);
      Click(d, "CancelBtn");
    });
  };
  int mode = 2, diff = 2;
  bool dst = true;
  grab(QStringLiteral("time-compare-dialog"));
  ExecuteCompareSettingsDialog(nullptr, QPoint(0, 0), false, true, false, mode, diff, dst);
  QByteArray pwd;
  grab(QStringLiteral("crypt-password-dialog"));
  ExecuteCryptPwdDialog(QStringLiteral("File encryption"),
                        QStringLiteral("Daily backup\nuses file encryption!"), pwd, 8);
  TExternalProg pre, post;
  // The quotes hold the path with its space together and leave "--fast" outside as an argument.
  pre.Command = QStringLiteral("\"/opt/My Tools/prepare.sh\" --fast");
  // One number carries both the enabled bit and the value 30. The second program has no enabled
  // bit but does have an error level, so the dialog is drawn with two different states.
  pre.Wait = ProgEnabledBit | 30;
  post.Wait = 0;
  post.ErrorLevel = 5;
  int encrypt = 0;
  grab(QStringLiteral("programs-dialog"));
  ExecuteAddProgramsDialog(nullptr, QString(), tree.Path(), pre, post, encrypt);
  int logMode = 2 | 128 | 256;
  QString logName = QStringLiteral("%taskname%.log");
  grab(QStringLiteral("log-dialog"));
  ExecuteLogDialog(nullptr, QPoint(0, 0), lkBackup, logMode, logName);
  QString name = QStringLiteral("Kl-Bu-Daily"), desc = QStringLiteral("Backup: Daily"),
          shortcutOptions;
  bool runAs = false;
  int autoTask = -1;
  grab(QStringLiteral("desktop-shortcut-dialog"));
  EditDesktopShortcut(nullptr, QStringLiteral("Create Desktop shortcut to start backups"),
                      QStringLiteral("\"/home/u/Daily.buj\""), QStringLiteral("\"1: Daily\""), name,
                      desc, shortcutOptions, runAs, autoTask);
  int mask = 3;
  grab(QStringLiteral("error-action-dialog"));
  ExecuteErrorActionDialog(nullptr, QPoint(0, 0), QStringLiteral("Power off"), mask);
  // The two sets get different prefixes and suffixes, so a mix-up between them would show in the
  // picture.
  TSecSettings bak, sync;
  bak.DirPrefix = QStringLiteral("~bak");
  bak.FileSuffix = QStringLiteral("bak");
  sync.DirPrefix = QStringLiteral("_sync");
  sync.FileSuffix = QStringLiteral("sync");
  grab(QStringLiteral("kept-copies-dialog"));
  ExecuteRestBakDialog(nullptr, 0, QStringLiteral("Take security copies into account on restore"),
                       bak, sync, QString());
  // A copy, so that the folder mode set for this dialog does not change the names used above.
  TSecSettings syncNames = sync;
  syncNames.DirMode = sdSubDir;
  grab(QStringLiteral("sync-suffix-dialog"));
  ExecuteSyncSuffixDialog(nullptr, false, true, syncNames);
  QString dir = QStringLiteral("%documents%/Projects");
  grab(QStringLiteral("placeholder-dir-dialog"));
  ExecutePhDirDialog(nullptr, QPoint(0, 0),
                     QStringLiteral("Placeholders are expanded when the backup runs"), dir);
  TProfileList profiles;
  // Both style runs write the same profile files into the shared tree, so the second merely
  // replaces them with equal contents.
  EXPECT_TRUE(profiles.ReadUserProfiles(WriteTwoMailProfiles(tree)));
  TSelectProfileDialog profileDlg;
  QString profile;
  grab(QStringLiteral("select-profile-dialog"));
  profileDlg.Execute(QPoint(-1, -1), profiles, profile);
}

} // namespace

// This test shares its suite name with the other editor rendering test, so its own name has to
// differ. The two functions called RenderAll do not collide, because each sits in an unnamed
// namespace.
TEST(RenderEditor, SettingsOptionsAndWizardInLightAndDarkStyle) {
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TTempTree tree;
  // Two empty folders are enough here, since nothing drawn depends on files in them.
  tree.MakeDir(QStringLiteral("Documents"));
  tree.MakeDir(QStringLiteral("dest"));
  TRenderer light(QStringLiteral("light"), QStringLiteral("editor-"));
  SetDarkMode(false);
  RenderAll(light, tree);
  TRenderer dark(QStringLiteral("dark"), QStringLiteral("editor-"));
  SetDarkMode(true);
  RenderAll(dark, tree);
  SetDarkMode(false);
  // The comparison needs both renderers complete, so it comes after the second run.
  ExpectLightAndDark(light, dark);
}
