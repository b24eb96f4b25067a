// The task window's small dialogs driven by object names: comparison
// settings reaching the task, the programs before and after with their
// packed words and histories, the log settings, the desktop shortcut and
// error-action dialogs with the launcher file they lead to, and the
// kept-copy settings of restore, verify and clean-up jobs.

#include "MailProfileFixture.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/ShellDirDlg.h"
#include "controls/WindowInteraction.h"
#include "editor/SettingsRules.h"
#include "editor/ui/AddProgramsDlg.h"
#include "editor/ui/DesktopIconDlg.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/SettingsPage.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/SuffixDlg.h"
#include "editor/ui/SyncSuffixDlg.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TaskWindow.h"
#include "editor/ui/TimeCompareDlg.h"
#include "foundation/IniFileUtils.h"
#include "foundation/WinShell.h"
#include "jobs/ui/VerifyDlg.h"
#include "run/TaskDirs.h"
#include "task/MailProfiles.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <sys/mount.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The page name of the task window w, made the current main page.
template <class T> T *OpenPage(TBackupForm &w, const char *name) {
  // The page is looked up by its object name below the window, so the name has to match both the
  // designer name and the type T. Pump then lets the pending events run, so that callers work on a
  // page that is already laid out as the current one.
  auto *page = Child<T>(&w, name);
  Child<QTabWidget>(&w, "pcMain")->setCurrentWidget(page);
  Pump();
  return page;
}

// isVisibleTo asks whether the widget would show once the dialog does, so the answer does not
// depend on the dialog being on the screen. A hidden group box around the widget makes it false as
// well. A name that is not found also counts as not shown.
bool Shown(const QWidget *dlg, const char *name) {
  const QWidget *w = Child<QWidget>(dlg, name);
  return w && w->isVisibleTo(dlg);
}

} // namespace

// One settings record goes through the dialog twice, first cancelled and then accepted, with only
// the destination medium changed in between. The reference s points into the window's model, so
// each check reads what the task really holds.
TEST(TaskDialogs, ComparisonSettingsReachTheTaskOnlyOnOk) {
  TBackupForm w;
  w.show();
  auto *page = OpenPage<TSettingsPage>(w, "tsSettings");
  TTaskSettings &s = w.Model().Task.Settings;
  s.CompareMode = 3;
  s.DeltaTime = 2;
  s.DstIgnore = 1;
  s.Medium = TDestMedium::Server;
  s.Compress = true;
  // Compressed copies on a server: no size-based modes, mode 3 shows as 0.
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Shown(d, "rbTimeSize"));
    EXPECT_FALSE(Shown(d, "rbSizeOnly"));
    EXPECT_TRUE(Child<QRadioButton>(d, "rbNewer")->isChecked());
    // QSpinBox limits setValue to its range, so the value is altered in the dialog at once. Cancel
    // must still leave the stored tolerance at 2.
    Child<QSpinBox>(d, "reTimeDiff")->setValue(9000); // clamped to 7200
    Click(d, "CancelBtn");
  });
  // The call blocks until the dialog closes, so the handler that operates it has to be registered
  // beforehand. This order holds for each dialog opened here.
  EXPECT_FALSE(page->EditCompareSettings(QPoint(10, 10)));
  EXPECT_EQ(s.CompareMode, 3);
  EXPECT_EQ(s.DeltaTime, 2);
  // With a folder as the destination the size-based modes are offered again, and the untouched 3
  // appears as "size only" although the copies are still compressed.
  s.Medium = TDestMedium::Folder;
  OnNextModal([](QWidget *d) {
    EXPECT_TRUE(Child<QRadioButton>(d, "rbSizeOnly")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "cbDstIgnore")->isChecked());
    Child<QRadioButton>(d, "rbTimeSize")->setChecked(true);
    Child<QSpinBox>(d, "reTimeDiff")->setValue(9000);
    Child<QCheckBox>(d, "cbDstIgnore")->setChecked(false);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(page->EditCompareSettings(QPoint(10, 10)));
  // "Time and size" is stored as 2, the 9000 entered arrives as the limit 7200, and the unticked
  // box turns the daylight-saving value from 1 into 0.
  EXPECT_EQ(s.CompareMode, 2);
  EXPECT_EQ(s.DeltaTime, 7200);
  EXPECT_EQ(s.DstIgnore, 0);
  EXPECT_TRUE(w.Model().IsChanged());

  // The short form: tolerance and daylight-saving rule only.
  int diff = 5;
  // The handler never touches the daylight-saving box, so this true has to come back unchanged
  // while the tolerance goes from 5 to 60.
  bool dst = true;
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Shown(d, "gbMode"));
    Child<QSpinBox>(d, "reTimeDiff")->setValue(60);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ExecuteTimeCompareDialog(nullptr, QPoint(0, 0), diff, dst));
  EXPECT_EQ(diff, 60);
  EXPECT_TRUE(dst);
  // The accepted dialog marked the task as changed. The status is put back so that the window goes
  // away without unsaved work; other tests end the same way.
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskDialogs, EncryptionPasswordOfARunShowsItsPromptAndTakesAnEmptyOne) {
  // The handler confirms without typing, so the "old" passed in has to be replaced by an empty
  // value. A true result therefore means only that the user confirmed, not that a password was
  // given.
  QByteArray pwd("old");
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(Child<QLabel>(d, "lblPrompt")->text(),
              QStringLiteral("Daily\nuses file encryption!"));
    EXPECT_TRUE(Shown(d, "edtRepPwd"));
    Click(d, "OKBtn");
  });
  // A run reaches it through the window interaction, prompt and all.
  TWindowInteraction windows;
  EXPECT_TRUE(windows.InputCryptPassword(QStringLiteral("File encryption"),
                                         QStringLiteral("Daily\nuses file encryption!"), pwd, 8));
  EXPECT_TRUE(pwd.isEmpty());
}

TEST(TaskDialogs, ProgramsBeforeAndAfterWithTheirPackedWordsAndHistories) {
  TTempTree tree;
  const QString ini = tree.Path(QStringLiteral("KelBackup.ini"));
  tree.WriteFile(QStringLiteral("KelBackup.ini"),
                 "[PreCommands]\nHistory0=#/opt/My Tools/pre.sh# -q\n");
  TExternalProg pre, post;
  // 8195 is 8192 + 3: the enabled bit and the seconds share one word, which is why the dialog
  // shows a ticked box, the "wait at most" choice and a 3.
  pre.Wait = 8195; // on, at most 3 s
  pre.ErrorLevel = 4;
  post.Command = QStringLiteral("/usr/bin/true");
  post.Wait = ProgEnabledBit | 10;
  // 5 is 1 | 4. Ticking cbIgnoreCode in the handler adds 8 and must leave both other bits alone,
  // so 13 comes back.
  post.ErrorLevel = 5;
  int encrypt = 1;
  OnNextModal([](QWidget *d) {
    EXPECT_TRUE(Child<QCheckBox>(d, "cbExecPre")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(d, "rbWaitMaxPre")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(d, "seWaitPre")->value(), 3);
    EXPECT_FALSE(Child<QCheckBox>(d, "cbIgnoreTimeoutPre")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "cbAdminPre")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "cbCanceled")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "cbHadErrors")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "cbNoFiles")->isChecked());
    EXPECT_TRUE(Shown(d, "cbEncrypt"));
    // The history holds the quotes the file keeps as "#".
    auto *cmd = Child<QComboBox>(d, "cbCmdPre");
    // ASSERT returns from the handler only, not from the test. It guards the itemText call below
    // against an empty history.
    ASSERT_EQ(cmd->count(), 1);
    EXPECT_EQ(cmd->itemText(0), QStringLiteral("\"/opt/My Tools/pre.sh\" -q"));
    auto *dlg = static_cast<TAddProgramsDialog *>(d);
    // The path holds a blank, so it has to enter the command field in quotes; otherwise the part
    // after the blank would read as an argument.
    dlg->ProgramChosen(true, QStringLiteral("/opt/Program Files/run.sh"));
    EXPECT_EQ(cmd->currentText(), QStringLiteral("\"/opt/Program Files/run.sh\""));
    // Waiting for the end has no time limit: the 3 seconds in the low bits become 0 while the
    // enabled bit stays set, as the two masked checks after the dialog show.
    Child<QRadioButton>(d, "rbWaitEndPre")->setChecked(true);
    // The program after: switched on with an empty command comes back off.
    Child<QComboBox>(d, "cbCmdPost")->setEditText(QString());
    Child<QCheckBox>(d, "cbIgnoreCode")->setChecked(true);
    Child<QCheckBox>(d, "cbEncrypt")->setChecked(false);
    Click(d, "OKBtn");
  });
  // The ini file is both source and target here: it fills the command history when the dialog
  // opens and takes the new command when it is accepted.
  ASSERT_TRUE(ExecuteAddProgramsDialog(nullptr, ini, tree.Path(), pre, post, encrypt));
  EXPECT_EQ(pre.Command, QStringLiteral("\"/opt/Program Files/run.sh\""));
  EXPECT_EQ(pre.Wait & ProgTimeoutMask, 0);
  EXPECT_NE(pre.Wait & ProgEnabledBit, 0);
  EXPECT_EQ(pre.ErrorLevel, 4);
  // The program after came in enabled with a 10 second limit. Emptying its command is enough to
  // clear the enabled bit, although its box was not touched.
  EXPECT_EQ(post.Wait & ProgEnabledBit, 0);
  EXPECT_EQ(post.ErrorLevel, 5 | 8);
  EXPECT_EQ(encrypt, 0);
  // The file is read only now because TMemIniFile works on a copy in memory. The new command has
  // become History0 and pushed the older one to History1. A command quoted as a whole reads back
  // without quotes, while the one followed by "-q" keeps its "#" marks.
  const TMemIniFile saved(ini);
  EXPECT_EQ(saved.ReadString(QStringLiteral("PreCommands"), QStringLiteral("History0"), QString()),
            QStringLiteral("/opt/Program Files/run.sh"));
  EXPECT_EQ(saved.ReadString(QStringLiteral("PreCommands"), QStringLiteral("History1"), QString()),
            QStringLiteral("#/opt/My Tools/pre.sh# -q"));

  // Cancel changes nothing; through the options page the records reach the task.
  TBackupForm w;
  w.show();
  auto *page = OpenPage<TOptionsPage>(w, "tsOptions");
  TTaskSettings &s = w.Model().Task.Settings;
  // This is a copy, not a reference, since s follows the model and would show any change on both
  // sides of the comparison.
  const TExternalProg before = s.BuPreCmd;
  // Ticking the box on the page opens the dialog from within setChecked, so the handler must
  // already be waiting. After Cancel the box has to go back to unticked, as there is still no
  // command to run.
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  Child<QCheckBox>(page, "cbPreC")->setChecked(true); // no command: the dialog opens
  EXPECT_EQ(s.BuPreCmd, before);
  EXPECT_FALSE(Child<QCheckBox>(page, "cbPreC")->isChecked());
  OnNextModal([](QWidget *d) {
    Child<QComboBox>(d, "cbCmdPre")->setEditText(QStringLiteral("/usr/bin/prepare"));
    Child<QCheckBox>(d, "cbExecPre")->setChecked(true);
    Click(d, "OKBtn");
  });
  // Here the dialog is opened directly instead of through the box. Accepting a command with its
  // switch on has to tick the box on the page too, so page and task agree.
  EXPECT_TRUE(page->EditPrograms());
  EXPECT_EQ(s.BuPreCmd.Command, QStringLiteral("/usr/bin/prepare"));
  EXPECT_TRUE(Child<QCheckBox>(page, "cbPreC")->isChecked());
  w.Model().Task.EditStatus = esSaved;
}

// A log mode is one number: the low values give the level chosen in cbMode, and the options are
// added as bits. The three dialogs cover a verify, a backup and a restore log.
TEST(TaskDialogs, LogSettingsKeepTheirBitsAndNameTheOwnLog) {
  int mode = 0;
  QString name;
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Shown(d, "gbOptions"));
    auto *level = Child<QComboBox>(d, "cbMode");
    level->setCurrentIndex(2);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex. The
    // signal is sent by hand so that the dialog adapts its options to the new level.
    Q_EMIT level->activated(2);
    EXPECT_TRUE(Shown(d, "cbSummary"));
    EXPECT_FALSE(Shown(d, "cbFirstOption")); // a verify log lists no skipped files
    Child<QCheckBox>(d, "cbSummary")->setChecked(true);
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(ExecuteLogModeDialog(nullptr, QPoint(0, 0), lkVerify, mode));
  // Level 2 plus the summary's 128 gives 130.
  EXPECT_EQ(mode, 2 | 128);

  // Short with warnings; Long relabels and unticks; foreign bits go.
  TLogDialog dlg;
  // The log folder is the base for the name: "/var/log/kl/sub/own" lies below it, so the result is
  // the relative "sub/own", with ".log" added because it had no extension.
  dlg.SetLogDir(QStringLiteral("/var/log/kl"));
  // 525 goes in and 258 comes out: the level moves from 1 to 2, cbDelete adds 256, and none of 4,
  // 8 and 512 survives.
  mode = 1 | 4 | 512 | 8;
  name = QStringLiteral("/var/log/kl/sub/own");
  OnNextModal([](QWidget *d) {
    auto *first = Child<QCheckBox>(d, "cbFirstOption");
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(first->text(), QStringLiteral("Show warnings and detailed error messages"));
    auto *level = Child<QComboBox>(d, "cbMode");
    level->setCurrentIndex(2);
    Q_EMIT level->activated(2);
    EXPECT_EQ(first->text(), QStringLiteral("Show skipped files in log"));
    // The same check box serves both levels with a different meaning, so a tick set for warnings
    // must not carry over to skipped files.
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(d, "rbOwn")->isChecked());
    Child<QCheckBox>(d, "cbDelete")->setChecked(true);
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(dlg.Execute(QPoint(0, 0), lkBackup, true, mode, name));
  EXPECT_EQ(mode, 2 | 256);
  EXPECT_EQ(name, QStringLiteral("sub/own.log"));

  // A restore log of its own is proposed as "R-%taskname%.log"; "%dest%" hides the folder.
  TLogDialog restore;
  mode = 1;
  name.clear();
  OnNextModal([](QWidget *d) {
    // The name is empty at this point, so choosing a log of its own is what fills in the proposal.
    Click(d, "rbOwn");
    EXPECT_EQ(Child<QLineEdit>(d, "edLogName")->text(), QStringLiteral("R-%taskname%.log"));
    EXPECT_TRUE(Shown(d, "laDir"));
    Child<QLineEdit>(d, "edLogName")->setText(QStringLiteral("%dest%/restore"));
    EXPECT_FALSE(Shown(d, "laDir"));
    Click(d, "CancelBtn");
  });
  // Both the choice and the text were changed in the dialog, yet after Cancel the mode is still 1
  // and the name still empty.
  EXPECT_FALSE(restore.Execute(QPoint(0, 0), lkRestore, true, mode, name));
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(name.isEmpty());
}

TEST(TaskDialogs, DesktopShortcutOptionsAndErrorActions) {
  // Defaults, and three tasks with the parallel choice.
  TDesktopIconDialog dlg;
  QString name = QStringLiteral("Kl-Bu-x"), desc = QStringLiteral("Backup: x"), options;
  // The 7 is overwritten: without schedules there is no automatic task to start, and the dialog
  // reports that as -1.
  int runAs = 0, autoTask = 7;
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(Child<QLineEdit>(d, "edTasks")->text(), QStringLiteral("3 selected tasks"));
    EXPECT_FALSE(Shown(d, "btnSelectAuto"));
    EXPECT_TRUE(Shown(d, "cbParallel"));
    EXPECT_FALSE(Child<QWidget>(d, "btnErrAction")->isEnabled());
    Click(d, "OKBtn");
  });
  // The task list mixes quoted and bare names and is still counted as three. The empty text after
  // it means no schedules, which hides the button for choosing one.
  ASSERT_TRUE(dlg.Execute(QStringLiteral("Create"),
                          QStringLiteral("\"/t/a.buj\" \"/t/b.buj\" /t/c.buj"), QString(), name,
                          desc, options, runAs, autoTask));
  // The options went in empty, so these two switches are the dialog's own defaults. The leading
  // blank lets the text be appended directly to the task names.
  EXPECT_EQ(options, QStringLiteral(" /prompt:delay /hide"));
  EXPECT_EQ(autoTask, -1);

  // One task with schedules: "By request" gives 0; a mask chosen for
  // "Power off" stays after going back to "None".
  struct TMaskDialog : TDesktopIconDialog {
    // Overriding this method answers the question for the error mask without opening a second
    // dialog, so no further handler is needed. It also checks that the action's displayed name is
    // handed on.
    bool EditErrorMask(QPoint, const QString &action, int &mask) override {
      EXPECT_EQ(action, QStringLiteral("Power off"));
      mask = 6;
      return true;
    }
  } one;
  // "/prompt:silent" is taken apart and selects entry 4 of the status box. "/x:1" is a switch the
  // dialog has no control for; it must be carried through and ends up last.
  options = QStringLiteral("/prompt:silent /x:1");
  OnNextModal([&one](QWidget *d) {
    EXPECT_TRUE(Shown(d, "btnSelectAuto"));
    EXPECT_FALSE(Shown(d, "cbParallel"));
    EXPECT_EQ(Child<QComboBox>(d, "cbStatus")->currentIndex(), 4);
    // Choosing a schedule replaces the task names in the field by a description, and the single
    // task's "changeable" option disappears with them.
    one.ChooseSchedule(1);
    EXPECT_EQ(Child<QLineEdit>(d, "edTasks")->text(),
              QStringLiteral("Automatic backups: All \"By request\""));
    EXPECT_FALSE(Shown(d, "cbChangeable"));
    auto *end = Child<QComboBox>(d, "cbEndAction");
    // Entry 5 is "Power off", the name the override expects. As with the log level, activated has
    // to be sent by hand after setting the index.
    end->setCurrentIndex(5);
    Q_EMIT end->activated(5);
    Click(d, "btnErrAction");
    // Going back to entry 0 must not clear the mask of 6 that was just chosen; it appears below as
    // "/erractions:6".
    end->setCurrentIndex(0);
    Q_EMIT end->activated(0);
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(one.Execute(QStringLiteral("Create"), QStringLiteral("\"/t/a.buj\""),
                          QStringLiteral("\"2: Daily\",\"5: Weekly\""), name, desc, options, runAs,
                          autoTask));
  // The 0 stands for all tasks "by request" and differs from the -1 above, which means that no
  // automatic task was chosen.
  EXPECT_EQ(autoTask, 0);
  EXPECT_EQ(options, QStringLiteral(" /prompt:silent /hide /erractions:6 /x:1"));

  // The error-action dialog keeps only its five bits.
  int mask = 0x100 | 1;
  OnNextModal([](QWidget *d) {
    EXPECT_TRUE(Child<QCheckBox>(d, "cbError0")->isChecked());
    for (const char *n : {"cbError1", "cbError2", "cbError3", "cbError4"})
      Child<QCheckBox>(d, n)->setChecked(true);
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(ExecuteErrorActionDialog(nullptr, QPoint(0, 0), QStringLiteral("Power off"), mask));
  EXPECT_EQ(mask, 31);
}

TEST(TaskDialogs, DesktopShortcutOfATaskIsALauncherWithQuotedArguments) {
  TTempTree tree;
  // Both variables point into the temporary tree, so the desktop folder is found there and the
  // launchers do not land on the real desktop of whoever runs the tests.
  TEnvGuard home("HOME", tree.Path().toUtf8());
  TEnvGuard config("XDG_CONFIG_HOME", tree.Path(QStringLiteral(".config")).toUtf8());
  tree.MakeDir(QStringLiteral("Desktop"));
  // The fake is declared before the window, which holds a pointer to it. Locals are destroyed in
  // reverse order, so the window goes first.
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.SetTaskFolder(tree.Path(QStringLiteral("tasks")));
  int calls = 0;
  // This stands in for the shortcut dialog. It checks what the window proposes, then fills the
  // options as the dialog would; returning true counts as OK.
  dialogs.OnEditShortcut = [&](const QString &, const QString &tasks, const QString &autoTasks,
                               QString &name, QString &desc, QString &options, bool &runAs,
                               int &autoTask) {
    ++calls;
    // The file name contains a blank, so the window has to quote it before the dialog sees it.
    EXPECT_EQ(tasks, QStringLiteral("\"/t/My Daily.buj\""));
    EXPECT_TRUE(autoTasks.isEmpty());
    EXPECT_EQ(name, QStringLiteral("Kl-Bu-My Daily"));
    EXPECT_EQ(desc, QStringLiteral("Backup: My Daily"));
    options = QStringLiteral(" /prompt:delay /hide");
    runAs = false;
    autoTask = -1;
    return true;
  };
  ASSERT_TRUE(w.CreateShortcut(QStringLiteral("/t/My Daily.buj")));
  EXPECT_EQ(calls, 1);
  const QString link = GetDesktopFolder() + QStringLiteral("/Kl-Bu-My Daily.lnk");
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description))
      << ShellLinkFileName(link);
  // The split undoes the quoting, so the name with its blank is one argument again. "/force" was
  // not among the dialog's options: the window adds it, between the task and the options.
  EXPECT_EQ(SplitShortcutArguments(arguments),
            QStringList({QStringLiteral("/t/My Daily.buj"), QStringLiteral("/force"),
                         QStringLiteral("/prompt:delay"), QStringLiteral("/hide")}));
  EXPECT_EQ(description, QStringLiteral("Backup: My Daily"));
  EXPECT_EQ(workDir, tree.Path(QStringLiteral("tasks")));

  // Many tasks: the arguments go to an argument file beside the tasks.
  tree.MakeDir(QStringLiteral("tasks"));
  QStringList files;
  // Forty long paths make the command line too long to be kept in the launcher itself, which is
  // what brings the argument file into play.
  for (int i = 0; i < 40; ++i)
    files << tree.Path(QStringLiteral("tasks/a rather long task name %1.buj").arg(i));
  QString tasks, name, desc;
  // The shortcut takes its name from the first file, hence "Kl-Bu-a rather long task name 0" for
  // the launcher and for the argument file.
  SeveralTasksShortcut(files, tasks, name, desc);
  // Replacing the fake's function drops the checks made for the single task. This one changes only
  // the options, so the proposed name is used as it is.
  dialogs.OnEditShortcut = [](const QString &, const QString &, const QString &, QString &,
                              QString &, QString &options, bool &, int &) {
    options = QStringLiteral(" /prompt:quiet");
    return true;
  };
  ASSERT_TRUE(w.CreateMultiShortcut(name, desc, tasks));
  ASSERT_TRUE(
      ReadShellLink(GetDesktopFolder() + QStringLiteral("/Kl-Bu-a rather long task name 0.lnk"),
                    target, arguments, workDir, description));
  const QString argFile = tree.Path(QStringLiteral("tasks/Kl-Bu-a rather long task name 0.scopt"));
  // The launcher carries a single argument, "@" followed by the full path of the file that holds
  // the real ones.
  EXPECT_EQ(SplitShortcutArguments(arguments), QStringList(u'@' + argFile));
  const QStringList lines =
      QString::fromUtf8(
          tree.ReadFile(QStringLiteral("tasks/Kl-Bu-a rather long task name 0.scopt")))
          .split(u'\n', Qt::SkipEmptyParts);
  // One line for each task makes 40, and two more follow, the last being the option from the
  // dialog. SkipEmptyParts keeps the line break at the end of the file from counting as a further
  // line. Names stand unquoted here, since each has a line of its own.
  ASSERT_EQ(lines.size(), 42);
  EXPECT_EQ(lines.first(), files.first());
  EXPECT_EQ(lines.last(), QStringLiteral("/prompt:quiet"));
}

TEST(TaskDialogs, VerifyItemPresetsTheBackupOfTheTaskAndEditingEndsWithItsFile) {
  TTempTree tree;
  TBackupForm w;
  w.show();
  w.SetDestination(tree.MakeDir(QStringLiteral("dest")));
  w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("Documents")), false);
  // Adding a source starts work that goes on in the background. Waiting until the window is no
  // longer busy keeps the later steps from running into it.
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  TTaskSettings &s = w.Model().Task.Settings;
  // With all copies in one archive, the thing to verify is the archive itself: the destination
  // "dest" and the name "Archive" combine to "dest/Archive.zip", and the mode follows as that of a
  // zip file.
  s.DestMode = dsmOneZip;
  s.ZipName = QStringLiteral("Archive");
  OnNextModal([&](QWidget *d) {
    auto *verify = qobject_cast<TVerifyDialog *>(d);
    ASSERT_NE(verify, nullptr);
    const TVerifyJob job = verify->Job();
    EXPECT_EQ(job.Source, tree.Path(QStringLiteral("dest/Archive.zip")));
    EXPECT_EQ(job.VerifyMode, vmZipArchive);
    // Closing the dialog ends its modal loop; without it VerifyBackupClick would not return.
    d->close();
  });
  w.VerifyBackupClick();
  w.Model().Task.EditStatus = esSaved;

  // The destination's context menu: a cut reaches the task.
  auto *dest = Child<QComboBox>(&w, "BuZiel");
  // Cutting needs selected text, so the selection is made before the menu is built and its first
  // entry is expected to be enabled.
  dest->lineEdit()->selectAll();
  QMenu *menu = w.DestPanel()->DestinationMenu();
  const QList<QAction *> actions = menu->actions();
  ASSERT_GE(actions.size(), 4);
  EXPECT_TRUE(actions.at(0)->isEnabled());
  // The status is reset right before the cut so that the changed state checked below can come only
  // from the cut.
  w.Model().Task.EditStatus = esSaved;
  actions.at(0)->trigger();
  EXPECT_TRUE(s.Destination.isEmpty());
  EXPECT_TRUE(w.Model().IsChanged());
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  menu->close();
  w.Model().Task.EditStatus = esSaved;

  // A task file that does not exist opens as a new task; closed unsaved: no file.
  OnNextModal([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
  // The handler rejects the window without saving, and the empty result tells the caller that
  // there is no file to use.
  EXPECT_TRUE(EditBackupTaskFile(nullptr, tree.Path(QStringLiteral("missing.buj"))).isEmpty());
}

TEST(TaskDialogs, KeptCopySettingsOfJobsAndTheirImport) {
  TTempTree tree;
  // The three keys are imported differently: "old#2" gives the suffix "old#" with the 2 left out,
  // "#" as prefix gives the folder prefix "#bak", and "gone" is taken as it stands.
  const QString task = tree.WriteFile(QStringLiteral("t.buj"),
                                      "[Global]\nBakPrefix=#\nBakSuffix=old#2\nSyncSuffix=gone\n");
  TSecSettings bak, sync;
  // The "~bak" must give way to the imported "#bak". The selection set next has no visible control
  // in the verify form, so it has to pass through the dialog untouched.
  bak.DirPrefix = QStringLiteral("~bak");
  bak.Selection.Include(ssFiles);
  OnNextModal([&](QWidget *d) {
    EXPECT_FALSE(Shown(d, "cbDirsBak")); // verify: no include/ignore choices
    EXPECT_TRUE(static_cast<TRestBakDialog *>(d)->ImportFrom(task));
    EXPECT_EQ(Child<QLineEdit>(d, "edSuffixBak")->text(), QStringLiteral("old#"));
    EXPECT_EQ(Child<QLineEdit>(d, "edPrefixBak")->text(), QStringLiteral("#bak"));
    EXPECT_EQ(Child<QLineEdit>(d, "edSuffixSync")->text(), QStringLiteral("gone"));
    Click(d, "OKBtn");
  });
  ASSERT_TRUE(ExecuteRestBakDialog(nullptr, 1, QStringLiteral("Verify"), bak, sync, task));
  EXPECT_EQ(bak.FileSuffix, QStringLiteral("old#"));
  // The file gives only a suffix for the synchronisation, so "_sync" does not come from the import
  // text but is filled in for the missing prefix.
  EXPECT_EQ(sync.DirPrefix, QStringLiteral("_sync"));
  EXPECT_TRUE(bak.Selection.Contains(ssFiles));
}

TEST(TaskDialogs, SynchronisationNamingUndoesOnCancelAndFillsDefaults) {
  TBackupForm w;
  w.show();
  auto *page = OpenPage<TOptionsPage>(w, "tsOptions");
  TTaskSettings &s = w.Model().Task.Settings;
  s.Medium = TDestMedium::Server;
  // A server has no separate folder to offer, so the dialog hides that choice and shows "rbDir"
  // instead. The task is left with a setting that does not fit its medium in order to reach this
  // adjustment.
  s.SyncSec.DirMode = sdSepDir;
  s.SyncSec.DirPrefix = QStringLiteral("zz");
  const TSecSettings before = s.SyncSec;
  OnNextModal([](QWidget *d) {
    EXPECT_TRUE(Child<QRadioButton>(d, "rbDir")->isChecked());
    EXPECT_FALSE(Shown(d, "rbSepDir"));
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(page->EditSyncNames());
  EXPECT_EQ(s.SyncSec.DirMode, before.DirMode); // the adjustment is undone too

  s.Medium = TDestMedium::Folder;
  OnNextModal([](QWidget *d) {
    // click is used instead of setChecked because it also sends clicked, as a user's choice would.
    Child<QRadioButton>(d, "rbOrg")->click();
    auto *prefix = Child<QLineEdit>(d, "edPrefix1");
    prefix->setText(QString());
    // QLineEdit sends textEdited only for typing, not for setText. Sending it by hand makes the
    // emptied field count as the user's own input.
    Q_EMIT prefix->textEdited(QString());
    Child<QLineEdit>(d, "edtSuffix")->setText(QStringLiteral(".old"));
    Child<QLineEdit>(d, "edDirSuffix")->setText(QStringLiteral("%bdate%"));
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(page->EditSyncNames());
  EXPECT_EQ(s.SyncSec.DirMode, sdNone);
  EXPECT_EQ(s.SyncSec.DirPrefix, QStringLiteral("_")); // the preference's prefix
  // The dot typed before the suffix is removed, so ".old" is stored as "old".
  EXPECT_EQ(s.SyncSec.FileSuffix, QStringLiteral("old"));
  EXPECT_EQ(s.SyncSec.DirSuffix, QStringLiteral("%bdate%"));
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskDialogs, WindowLayoutIsKeptAndF11TellsTheStateOfTheSelectedFolder) {
  TTempTree tree;
  const QString ini = tree.Path(QStringLiteral("KelBackup.ini"));
  TBackupForm w;
  w.show();
  w.resize(1100, 960);
  Pump();
  w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("Documents")), false);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  w.DirectoriesPage()->SelectLine(0);
  auto *list = Child<QListWidget>(&w, "SelectedDirBox");
  EXPECT_EQ(w.F11Text(list), QStringLiteral("Backup of directory enabled"));
  // The line's hint: the folder and its whole selection.
  EXPECT_EQ(list->item(0)->toolTip(), tree.Path(QStringLiteral("Documents")) + u'\n' +
                                          GetDirSettingsText(w.Model().Dir(0), false));
  // The flag is changed in the model without telling the list. The next text must still say
  // "disabled", so it has to be worked out from the model at each call.
  w.Model().Dir(0).Selected = false;
  EXPECT_EQ(w.F11Text(list), QStringLiteral("Backup of directory disabled"));
  // Line -1 takes the selection away; without a selected folder there is no state to tell.
  w.DirectoriesPage()->SelectLine(-1);
  EXPECT_TRUE(w.F11Text(list).isEmpty());
  w.SaveToIni(ini);
  w.Model().Task.EditStatus = esSaved;

  // Size, state and the right panel's share in per mille.
  const QString mw = QStringLiteral("MainWindow");
  const TMemIniFile saved(ini);
  EXPECT_EQ(saved.ReadInteger(mw, QStringLiteral("Width"), 0), w.width());
  EXPECT_EQ(saved.ReadInteger(mw, QStringLiteral("Height"), 0), w.height());
  // The fallback of -1 differs from the expected 0, so a missing key fails the check instead of
  // passing as the normal state.
  EXPECT_EQ(saved.ReadInteger(mw, QStringLiteral("WindowState"), -1), 0);
  const QList<int> sizes = Child<QSplitter>(&w, "spMain")->sizes();
  // The share is multiplied by 1000 before the whole-number division, which would otherwise give
  // 0. Panels of 700 and 300 give 300 * 1000 / 1000 = 300, written with the per mille sign.
  EXPECT_EQ(saved.ReadString(mw, QStringLiteral("AutoWidth"), QString()),
            QString::number(sizes.at(1) * 1000 / (sizes.at(0) + sizes.at(1))) + QChar(0x2030));
  // A saved layout is taken up again (within the screen's work area).
  TBackupForm again;
  again.LoadFromIni(ini);
  again.show();
  Pump();
  // Only an upper bound is checked, since a small screen may force the restored window to be
  // narrower than the saved one.
  EXPECT_LE(again.width(), w.width());
  again.Model().Task.EditStatus = esSaved;
  // The folder dialog keeps its history in "Directories" of the same file.
  QString dir = tree.Path(QStringLiteral("Documents"));
  OnNextModal([](QWidget *d) { Click(d, "btbOK"); });
  ASSERT_TRUE(SelectShellDirectory(QStringLiteral("Select"), false, false, QString(), dir));
  // The file is loaded afresh because the copy read above dates from before the folder dialog.
  // Only the start of the entry is compared, so anything kept after the path does not matter.
  EXPECT_TRUE(TMemIniFile(ini)
                  .ReadString(QStringLiteral("Directories"), QStringLiteral("History0"), QString())
                  .startsWith(tree.Path(QStringLiteral("Documents"))));
  // The folder dialog's settings are held outside this test. They are emptied here so that later
  // tests do not go on using a file in the temporary tree.
  SetShellDirSettings(QString(), QString());
}

// The task window opened again (from the main window or with "/edit") has
// the size the user gave it when it closed, also the first time it closed,
// and a saved size it could never have (a record of a hidden window) leaves
// it at its designed size.
TEST(TaskDialogs, TheTaskWindowOpensAgainAtTheSizeItClosedWith) {
  TTempTree tree;
  const QString ini = tree.Path(QStringLiteral("KelBackup.ini"));
  const QString task = tree.WriteFile(QStringLiteral("Daily.buj"), "[Global]\n");
  QSize shown, designed;
  // Opens the task in a modal window, runs the given step, notes the size and rejects the window.
  // The size is taken after the step, so it is the one the window closes with; with an empty step
  // it is the size the window was restored to.
  const auto open = [&](const std::function<void(QWidget *)> &whileShown) {
    OnNextModal([&](QWidget *d) {
      Pump();
      whileShown(d);
      shown = d->size();
      static_cast<QDialog *>(d)->reject();
    });
    (void)EditBackupTask(nullptr, task, 0, ini);
  };
  open([&](QWidget *d) {
    // No ini file exists at the first opening, so this is the size the window has without any
    // saved layout. It has to be noted before the resize and serves as the expected value at the
    // end.
    designed = d->size();
    d->resize(1000, 600);
  });
  ASSERT_EQ(shown, QSize(1000, 600));
  const TMemIniFile saved(ini);
  EXPECT_EQ(saved.ReadInteger(QStringLiteral("MainWindow"), QStringLiteral("Width"), 0), 1000);
  // The empty step changes nothing, so 1000 by 600 can come only from the ini file. The third
  // opening shows that closing an untouched window writes the same size again.
  open([](QWidget *) {});
  EXPECT_EQ(shown, QSize(1000, 600)) << "the second opening";
  open([](QWidget *) {});
  EXPECT_EQ(shown, QSize(1000, 600)) << "the third opening";

  // A size below the window's minimum is none the user gave it.
  tree.WriteFile(QStringLiteral("KelBackup.ini"),
                 "[MainWindow]\nLeft=40\nTop=40\nWidth=0\nHeight=0\nPixelsPerInch=96\n");
  // The whole ini file was replaced, so the earlier 1000 by 600 is gone. Width and height of 0
  // must be ignored rather than applied or raised to the minimum.
  open([](QWidget *) {});
  EXPECT_EQ(shown, designed);
}

TEST(TaskDialogs, ASourceOnADriveTakenAwayTurnsUnavailableWithoutAnUpdate) {
  TTempTree tree;
  const QByteArray drive = QFile::encodeName(tree.MakeDir(QStringLiteral("drive")));
  // A small file system in memory plays the removable drive. Mounting needs rights that an
  // ordinary test run lacks, so the test is skipped then instead of failing.
  if (::mount("kltest", drive.constData(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a file system needs root";
  const QString data = tree.MakeDir(QStringLiteral("drive/data"));
  TBackupForm w;
  w.show();
  w.DirectoriesPage()->AddSourceDir(data, false);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  ASSERT_EQ(w.Model().Count(), 1);
  EXPECT_TRUE(w.Model().Dir(0).IsAvailable);
  ::umount2(drive.constData(), MNT_DETACH);
  // MNT_DETACH takes the mount out of the tree at once, even while something still has it open, so
  // the source folder vanishes under the window. Nothing asks for an update; while events are
  // pumped the window has to notice by itself.
  EXPECT_TRUE(PumpUntil([&] { return !w.Model().Dir(0).IsAvailable; }));
  w.Model().Task.EditStatus = esSaved;
}

TEST(TaskDialogs, MailProfileChoiceStartsAtTheDefaultProfile) {
  TTempTree tree;
  TProfileList profiles;
  ASSERT_TRUE(profiles.ReadUserProfiles(WriteTwoMailProfiles(tree)));
  TSelectProfileDialog dlg;
  QString profile;
  // Cancel makes the call return false, yet the profile variable is filled with the default's
  // name. Callers must therefore go by the result, not by whether the name is empty.
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  EXPECT_FALSE(dlg.Execute(QPoint(-1, -1), profiles, profile));
  EXPECT_EQ(profile, QStringLiteral("default"));
  OnNextModal([](QWidget *d) {
    auto *list = Child<QListWidget>(d, "lbProfiles");
    // The default profile is the second entry, so the dialog does not simply start at the top.
    // Moving to row 0 then selects "work".
    EXPECT_EQ(list->currentRow(), 1);
    list->setCurrentRow(0);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(dlg.Execute(QPoint(-1, -1), profiles, profile));
  EXPECT_EQ(profile, QStringLiteral("work"));

  // "New for Thunderbird ...": the chosen profile's task, written and opened.
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.MailProfilesRoot = tree.Path(QStringLiteral("tb"));
  const QString dest = tree.MakeDir(QStringLiteral("dest"));
  const QString file = tree.Path(QStringLiteral("tasks/Mail.buj"));
  // Only the folder is created. The task file itself has to be written by the window.
  QDir().mkpath(tree.Path(QStringLiteral("tasks")));
  dialogs.OnPickFolder = [&](const QString &, QString &dir) {
    dir = dest;
    return true;
  };
  QString proposal;
  // The name the window offers is kept for the check below, while the answer is a different file.
  // So the proposal and the name really used can be told apart.
  dialogs.OnPickSaveName = [&](const QString &, const QString &offered) {
    proposal = offered;
    return file;
  };
  OnNextModal([](QWidget *d) {
    Child<QListWidget>(d, "lbProfiles")->setCurrentRow(0);
    Click(d, "OKBtn");
  });
  // Three questions are answered on the way: the profile by the handler, the destination folder
  // and the file name by the fake. With each of them answered, the task is saved and becomes the
  // window's current one.
  ASSERT_TRUE(w.NewTbTaskClick());
  // Named after the suite's mail-profile program.
  EXPECT_EQ(QFileInfo(proposal).fileName(), QStringLiteral("KlMail-Backup.buj"));
  EXPECT_EQ(w.Model().TaskFile(), file);
  EXPECT_EQ(w.TaskList().Strings(0), file) << "the new task heads the recent list";
  const TTaskSettings &s = w.Model().Task.Settings;
  EXPECT_EQ(s.Destination, dest);
  EXPECT_TRUE(s.Compress && s.ZipCompress);
  EXPECT_EQ(s.TaskLogName, QStringLiteral("%taskname%.log"));
  EXPECT_TRUE(s.DelDir);
  EXPECT_EQ(w.Model().Task.MaskExprs.size(), 6);
  // The three sources are the chosen profile's folder, its calendar data with a folder mask of its
  // own, and an entry that takes only files and of these only "profiles.ini".
  ASSERT_EQ(w.Model().Count(), 3);
  const TExtensionList &profileDir = w.Model().Dir(0);
  EXPECT_EQ(profileDir.SPath, tree.Path(QStringLiteral("tb/def.work")));
  // In exclude mode the names joined by "|" are the files left out; the third source uses the same
  // kind of list in include mode.
  EXPECT_EQ(profileDir.FFilter.Mode(), fmExclude);
  EXPECT_EQ(profileDir.FFilter.Filter(), QStringLiteral("parent.lock|global-messages-db.sqlite"));
  EXPECT_EQ(profileDir.Exclude.CommaText(), QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"));
  EXPECT_EQ(w.Model().Dir(1).SPath, tree.Path(QStringLiteral("tb/def.work/calendar-data")));
  EXPECT_EQ(w.Model().Dir(1).DirMask, QStringList{QStringLiteral("backup")});
  const TExtensionList &list = w.Model().Dir(2);
  EXPECT_EQ(list.SubDirMode, sdmFiles);
  EXPECT_EQ(list.FFilter.Mode(), fmInclude);
  EXPECT_EQ(list.FFilter.Filter(), QStringLiteral("profiles.ini"));

  // No profiles at all: said so, nothing written.
  w.MailProfilesRoot = tree.MakeDir(QStringLiteral("empty"));
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(),
              QStringLiteral("No Thunderbird profiles found!"));
    Click(box, "btClose");
  });
  EXPECT_FALSE(w.NewTbTaskClick());
  // The failed attempt must leave the task that was open before in place.
  EXPECT_EQ(w.Model().TaskFile(), file);
}

TEST(TaskDialogs, EditScheduledTaskOfAnOpenedTaskCallsTheProgramsHookWithTheTaskText) {
  // The hook the program sets (KelBackup's runs its scheduled-task wizard)
  // reaches every task window it opens, with the file quoted when it holds a
  // blank or a comma, as one task argument of a scheduled task.
  TTempTree tree;
  QStringList handed;
  TTaskSchedulerLinkFake scheduler;
  // Calls are collected in a list instead of one text, so a second call would show up in the
  // comparison below.
  scheduler.OnEditScheduledTask = [&](const QString &text) { handed << text; };
  // These links are set for the program as a whole, not for one window, because EditBackupTask
  // creates its window itself and gives the test no chance to set them on it.
  SetTaskWindowLinks({nullptr, &scheduler, nullptr});
  const struct {
    const char *Name;
    bool Quoted;
  } cases[] = {{"Daily.buj", false}, {"My tasks.buj", true}, {"Home,Work.buj", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = tree.WriteFile(QLatin1String(c.Name), "[Global]\n");
    handed.clear();
    OnNextModal([](QWidget *d) {
      auto *form = qobject_cast<TBackupForm *>(d);
      QMenu *actions =
          form ? form->MainMenu()->findChild<QMenu *>(QStringLiteral("itmActions")) : nullptr;
      QAction *edit =
          actions ? actions->findChild<QAction *>(QStringLiteral("itmEditSched")) : nullptr;
      if (edit) {
        // The entry's enabled state is brought up to date when the menu is about to open. Sending
        // the signal does this without putting a menu on the screen.
        Q_EMIT actions->aboutToShow();
        EXPECT_TRUE(edit->isEnabled());
        edit->trigger();
      } else {
        ADD_FAILURE() << "no task window with \"Edit scheduled task\"";
      }
      static_cast<QDialog *>(d)->reject();
    });
    // The window is rejected without saving, so the result is false even though the entry was
    // used.
    EXPECT_FALSE(EditBackupTask(nullptr, file));
    // "My tasks.buj" is expected in quotes because of the blank and "Home,Work.buj" because of the
    // comma, while "Daily.buj" stays bare.
    EXPECT_EQ(handed, QStringList{c.Quoted ? u'"' + file + u'"' : file});
  }
  // The scheduler fake is a local of this test, so the links to it must be removed before it goes
  // out of scope.
  SetTaskWindowLinks({});
}

TEST(TaskDialogs, MainMenuRecentTasksChangelogAndScheduledTask) {
  TTempTree tree;
  const QString ini = tree.Path(QStringLiteral("KelBackup.ini"));
  const QString gone = tree.Path(QStringLiteral("Gone.buj"));
  tree.WriteFile(QStringLiteral("KelBackup.ini"),
                 ("[RecentBuTasks]\nHistory0=" + gone + "\n").toUtf8());
  TTaskDialogsFake dialogs;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.LoadFromIni(ini);
  ASSERT_EQ(w.TaskList().Count(), 1);
  // The recent list names a task that is gone: said so, and it leaves the list.
  OnNextModal([gone](QWidget *box) {
    EXPECT_TRUE(Child<QLabel>(box, "stInfo")->text().contains(gone));
    Click(box, "btClose");
  });
  // The message box opens inside this call, and by the time it returns the entry has been removed:
  // the count goes from 1 to 0.
  w.LoadFromListClick(w.TaskList().Strings(0));
  EXPECT_EQ(w.TaskList().Count(), 0);

  // A task saved under a name with a blank goes to the list and to the
  // scheduled-task dialog quoted.
  const QString file = tree.Path(QStringLiteral("My tasks.buj"));
  dialogs.OnPickSaveName = [&](const QString &, const QString &) { return file; };
  w.SetDestination(tree.MakeDir(QStringLiteral("dest")));
  w.DirectoriesPage()->AddSourceDir(tree.MakeDir(QStringLiteral("src")), false);
  ASSERT_TRUE(PumpUntil([&] { return !w.Busy(); }));
  // The window has no file yet, so saving asks for a name and gets the one from the fake.
  ASSERT_TRUE(w.SaveTask(true));
  w.SaveToIni(ini);
  TBackupForm again;
  again.LoadFromIni(ini);
  // A second window reads the list from the ini file, which shows that a name with a blank
  // survives saving and loading and comes back without quotes.
  EXPECT_EQ(again.TaskList().Strings(0), file);

  QMenu *actions = w.MainMenu()->findChild<QMenu *>(QStringLiteral("itmActions"));
  ASSERT_NE(actions, nullptr);
  auto *edit = actions->findChild<QAction *>(QStringLiteral("itmEditSched"));
  Q_EMIT actions->aboutToShow();
  EXPECT_FALSE(edit->isEnabled()) << "no scheduled-task dialog to open";
  QString handed;
  TTaskSchedulerLinkFake scheduler;
  scheduler.OnEditScheduledTask = [&](const QString &text) { handed = text; };
  w.SetLinks({nullptr, &scheduler, nullptr});
  // The new link alone does not refresh the entry. The menu has to announce itself again before
  // the entry is expected to be enabled.
  Q_EMIT actions->aboutToShow();
  ASSERT_TRUE(edit->isEnabled());
  edit->trigger();
  EXPECT_EQ(handed, u'"' + file + u'"');

  // The change log beside the program is missing here: its full name is told.
  OnNextModal([](QWidget *box) {
    const QString text = Child<QLabel>(box, "stInfo")->text();
    EXPECT_TRUE(text.contains(QStringLiteral("/changelog-e.txt")) && text.contains(u"not found!"))
        << text.toStdString();
    Click(box, "btClose");
  });
  w.ShowChangelog();
}

// The naming dialogs check their input on OK: a suffix a name cannot hold,
// or none while the versions stay beside their file, keeps the dialog open
// and the task as it was; the groups follow the choices.
TEST(TaskDialogs, NamingDialogsCheckTheirInputOnOk) {
  TSecSettings sec;
  sec.DirMode = sdNone;
  sec.FileSuffix = QStringLiteral("bak");
  sec.MaxHist = 1;
  sec.MinHist = 1;
  TSuffixDialog d;
  // Each case gives the place of the versions, a prefix and a suffix. Beside the original an empty
  // suffix is refused, in a folder of their own it is allowed; "/" in a suffix and ":" in a prefix
  // are refused, while a date placeholder passes.
  struct TCase {
    const char *Place;
    QString Prefix, Suffix;
    bool Refused;
  } cases[] = {{"rbOrg", QStringLiteral("~"), QString(), true},
               {"rbOrg", QStringLiteral("~"), QStringLiteral("a/b"), true},
               {"rbOrg", QStringLiteral("~"), QStringLiteral("old-%bdate%"), false},
               {"rbDir", QStringLiteral("~"), QString(), false},
               {"rbDir", QStringLiteral("x:y"), QStringLiteral("bak"), true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Place) + " " + c.Suffix.toStdString());
    // One dialog serves all cases. Showing it with the same record again resets its fields, so no
    // case inherits the input of the one before.
    d.Show(boDefault, true, sec);
    Child<QRadioButton>(&d, c.Place)->click();
    Child<QLineEdit>(&d, "edPrefix")->setText(c.Prefix);
    Child<QLineEdit>(&d, "edtSuffix")->setText(c.Suffix);
    // Problem returns the message the user would see, and an empty text means the input is
    // accepted. So the check needs neither OK nor an error box.
    EXPECT_EQ(!d.Problem().isEmpty(), c.Refused) << qPrintable(d.Problem());
  }
  // A placeholder numbers nothing: the count of versions goes off.
  d.Show(boDefault, true, sec);
  Child<QLineEdit>(&d, "edtSuffix")->setText(QStringLiteral("%bdate%"));
  EXPECT_FALSE(Child<QSpinBox>(&d, "udMax")->isEnabled());
  // "Separated by backup date" needs neither suffix nor count.
  Child<QRadioButton>(&d, "rbRoot")->click();
  Child<QCheckBox>(&d, "cbUseBuDate")->click();
  // isHidden reads the group's own hidden flag, so the result does not depend on whether the
  // dialog itself is on the screen.
  EXPECT_TRUE(Child<QWidget>(&d, "gbFiles")->isHidden());
  EXPECT_TRUE(Child<QWidget>(&d, "gbHistory")->isHidden());
  EXPECT_TRUE(d.Problem().isEmpty());

  // OK with an empty suffix in the original folder stays open.
  TSecSettings kept = sec;
  OnNextModal([](QWidget *dialog) {
    Child<QLineEdit>(dialog, "edtSuffix")->clear();
    // The error box opens while the click on OK is still being handled, so its handler has to be
    // registered inside the first one, before that click.
    OnNextModal([dialog](QWidget *error) {
      EXPECT_TRUE(dialog->isVisible());
      static_cast<QDialog *>(error)->reject();
      // Cancel is put off with a timer of 0 ms so that it runs after the error box has closed and
      // the click on OK has returned. The dialog is the timer's context, so the call is dropped if
      // it is destroyed first.
      QTimer::singleShot(0, dialog, [dialog] { Click(dialog, "CancelBtn"); });
    });
    Click(dialog, "OkBtn");
  });
  EXPECT_FALSE(d.Execute(boDefault, true, kept));
  EXPECT_EQ(kept.FileSuffix, QStringLiteral("bak"));

  // The synchronisation's names too.
  TSecSettings sync;
  OnNextModal([](QWidget *dialog) {
    // The slash makes "../up" unusable as part of a folder name, so OK has to bring the error box
    // here too. The false result then comes from the delayed Cancel.
    Child<QLineEdit>(dialog, "edDirSuffix")->setText(QStringLiteral("../up"));
    OnNextModal([dialog](QWidget *error) {
      static_cast<QDialog *>(error)->reject();
      QTimer::singleShot(0, dialog, [dialog] { Click(dialog, "CancelBtn"); });
    });
    Click(dialog, "OKBtn");
  });
  EXPECT_FALSE(ExecuteSyncSuffixDialog(nullptr, false, true, sync));
}
