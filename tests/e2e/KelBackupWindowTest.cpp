// KelBackup started from the desktop, on a virtual display (Xvfb): its main
// window appears with the user's tasks, a task is started by keyboard and
// its copies land on disk, a second start hands its task to the running
// instance, and the program ends cleanly. A screenshot of the main window
// is written under the build folder.

#include "E2ESupport.h"
#include "common/NetTestServers.h"
#include "e2e/ReadGate.h"
#include "e2e/ToolJobE2E.h"
#include "e2e/VirtualDisplay.h"
#include "task/TaskModel.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStringEncoder>

#include <csignal>
#include <map>

namespace kelbrin::test {
namespace {

// The main window of a process (its caption names the control panel).
QString MainWindowOf(const QString &display, qint64 pid) {
  return WindowNamed(display, pid, "Control Panel");
}

// The progress window of a run of a process (its caption names the run
// after " => "); empty while there is none.
QString ProgressWindowOf(const QString &display, qint64 pid) {
  return WindowsNamed(display, pid, " => ").value(0);
}

QByteArray FileBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The windows of a process with their captions, for failure messages.
std::string WindowsShown(const QString &display, qint64 pid) {
  QString shown = "windows:";
  for (const QString &id : WindowsOf(display, pid))
    shown += " " + id + " \"" + XDo(display, {"getwindowname", id}) + "\"";
  return shown.toStdString();
}

// Presses keys in window once (a second press would ask to start the
// running task again) and waits for the run's progress window; the progress
// window, empty when none came.
QString PressForProgress(const QString &display, const QString &window, qint64 pid,
                         const QStringList &keys) {
  QString progress;
  (void)PressUntil(display, window, keys, [&] {
    progress = ProgressWindowOf(display, pid);
    return !progress.isEmpty();
  });
  return progress;
}

// Each test has a private display (skipped in a build without windows or
// where the display tools are missing) and a private world.
class KelBackupWindows : public ::testing::Test {
protected:
  void SetUp() override {
    if (const QString why = NoWindowTests(); !why.isEmpty())
      GTEST_SKIP() << why.toStdString();
    QString why;
    ASSERT_TRUE(X.Start(why)) << why.toStdString();
    W.Env.insert("DISPLAY", X.Display);
    // The icon style was chosen before (a start asks for it once).
    W.Tree.WriteFile("config/KelBackup6/Kelbackup.cfg", "[Config]\nIconStyle=0\n");
  }
  // Starts KelBackup in the world (its environment and folder).
  void Start(QProcess &program, const QStringList &args) {
    program.setProcessEnvironment(W.Env);
    program.setWorkingDirectory(W.Tree.Path());
    program.start(KelBackup, args);
    ASSERT_TRUE(program.waitForStarted(WaitBudgetMs()));
  }
  // What the display and the program show when a window of program did not
  // come: its windows, every window of the display, its threads' stacks,
  // how it stands or ended, and the display server's state.
  std::string NotShown(QProcess &program) {
    const qint64 pid = program.processId();
    return WindowsShown(X.Display, pid) + DisplayShown(X.Display) + StacksOf(pid) + EndOf(program) +
           X.State().toStdString();
  }
  // Settings with a schedule "always on log-off" for logoffTask and the
  // list of the main window holding listed (and selecting it).
  void WriteSessionSettings(const QString &logoffTask, const QString &listed) {
    W.Tree.WriteFile("config/KelBackup6/KelBackup.ini",
                     ("[Config]\nTaskCount=16\n[AutoTask0]\nName=" + logoffTask +
                      "\nMode=4\nAutoEnd=2\nBackupTime=0\n[MyBackup]\nCount=1\nTask0=" + listed +
                      "\n[Backup]\nLastFile=" + listed + "\n")
                         .toUtf8());
  }
  // The stand-in login manager announces the shut-down.
  void AnnounceShutdown() {
    const test::TToolResult sent =
        test::RunTool(QStringLiteral("dbus-send"),
                      {"--bus=" + W.Env.value("DBUS_SYSTEM_BUS_ADDRESS"), "--print-reply",
                       "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                       "org.kelbrin.Test.EmitPrepareForShutdown", "boolean:true"});
    ASSERT_EQ(sent.ExitCode, 0) << sent.Err.constData();
  }
  // A copy of name somewhere below folder (a schedule's step has a folder of its own).
  bool CopiedBelow(const QString &folder, const QString &name) const {
    QDirIterator it(W.Tree.Path(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (it.next().endsWith("/" + name))
        return true;
    return false;
  }
  // Starts a one-file task of the command line whose end box waits
  // ("/force", "/prompt:wait"); the task file.
  QString StartWaitingRun(std::unique_ptr<QProcess> &program) {
    const QString task = W.WriteTask("tasks/Daily.buj", {{W.Tree.Path("src"), {{"a.txt", "a"}}}},
                                     W.Tree.Path("dest"));
    program = W.Start({task, "/force", "/prompt:wait", "/noupdate"});
    return task;
  }
  // The program's settings file (UTF-16 with a byte-order mark).
  QString SettingsText() const { return IniText(W.Settings("KelBackup.ini")); }
  // An ini file the program wrote (UTF-16 with a byte-order mark) or not (UTF-8).
  static QString IniText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return QString();
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("\xFF\xFE")
               ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                    (bytes.size() - 2) / 2)
               : QString::fromUtf8(bytes);
  }
  // The two-file backup of the job tests (ToolJobE2E.h), made without a
  // display.
  TBackedUp BackUpWithoutDisplay() {
    const QProcessEnvironment atDisplay = W.Env;
    W.Env.remove("DISPLAY");
    const TBackedUp b = BackUpDocs(W, "Compress=0\n");
    W.Env = atDisplay;
    return b;
  }
  // Clicks the start button of a job window: the last but one of its
  // bottom row (it has no mnemonic), beside the info button in the corner.
  void ClickStart(const QString &window) {
    const QString geometry = XDo(X.Display, {"getwindowgeometry", "--shell", window});
    const int width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
    const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    ASSERT_GT(width, 200) << geometry.toStdString();
    XDo(X.Display, {"mousemove", "--window", window, QString::number(width - 86),
                    QString::number(height - 28), "click", "1"});
  }
  // The termination signal while the run of a job window waits at the
  // file of gate: the program hides its main window and cancels the run
  // before the file is read on; the run's end box then waits for nobody,
  // and the program ends normally.
  void QuitWhileHeld(QProcess &program, TReadGate &gate) {
    const qint64 pid = program.processId();
    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(Eventually([&] { return WindowsNamed(X.Display, pid, "Control Panel").isEmpty(); }))
        << WindowsShown(X.Display, pid);
    gate.Release();
    if (!program.waitForFinished(WaitBudgetMs())) {
      for (const QString &id : WindowsOf(X.Display, pid))
        (void)SaveWindowShot(X.Display, id, "quit-left-" + id);
      FAIL() << WindowsShown(X.Display, pid) << StacksOf(pid);
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  }
  // The task logs of the jobs in the settings folder, one after another.
  QString JobLogs() const {
    QString logs;
    QDirIterator it(W.Tree.Path("config"), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      logs += W.Read(it.next());
    return logs;
  }
  TVirtualDisplay X;
  TKelBackupWorld W;
};

TEST_F(KelBackupWindows, RunsATaskByKeyboardTakesOverASecondStartAndEndsCleanly) {
  TVirtualDisplay &x = X;
  TKelBackupWorld &w = W;
  const QString dest = w.Tree.Path("dest");
  const QString daily =
      w.WriteTask("tasks/Daily.buj", {{w.Tree.Path("src"), {{"a.txt", "hello"}}}}, dest);
  const QString weekly =
      w.WriteTask("tasks/Weekly.buj", {{w.Tree.Path("more"), {{"b.txt", "b"}}}}, dest);
  w.Tree.WriteFile("config/KelBackup6/KelBackup.ini",
                   ("[MyBackup]\nCount=2\nTask0=&== My tasks\nTask1=" + daily +
                    "\n[Backup]\nLastFile=" + daily + "\n")
                       .toUtf8());

  // The run waits at its file while the test looks at its windows.
  TReadGate gate(w.Tree.Path("src/a.txt"));
  QProcess program;
  Start(program, {"/noupdate"});
  // The start screen comes first; the main window follows it.
  const QString window = MainWindowOf(x.Display, program.processId());
  ASSERT_FALSE(window.isEmpty()) << NotShown(program);

  // The screenshot of the main window with its list.
  EXPECT_TRUE(SaveWindowShot(x.Display, window, "main-window"));

  // "Start backup" by its mnemonic: the selected task runs and its progress
  // window (its caption names the run after " => ") opens.
  const QString progress = PressForProgress(x.Display, window, program.processId(), {"alt+s"});
  const bool started = !progress.isEmpty();
  // What the display shows when the key did not arrive.
  const std::string shown = "focus " + XDo(x.Display, {"getwindowfocus"}).toStdString() + "; " +
                            WindowsShown(x.Display, program.processId());
  ASSERT_TRUE(started) << shown << program.readAllStandardError().toStdString();
  if (gate.Ok()) {
    // While the run waits at its file: the main window and its progress, and
    // no box of a second start of the task.
    ASSERT_TRUE(gate.AwaitRead()) << program.readAllStandardError().toStdString();
    QStringList windows = WindowsOf(x.Display, program.processId());
    windows.sort();
    QStringList expected{window, progress};
    expected.sort();
    EXPECT_EQ(windows, expected) << shown;
    gate.Release();
  }
  ASSERT_TRUE(Eventually([&] { return QFileInfo::exists(dest + "/src/a.txt"); }));
  EXPECT_EQ(w.Read(dest + "/src/a.txt"), "hello");
  // The run's end box waits for "Done": Return in the progress window (before
  // the end box, Return does nothing there).
  ASSERT_TRUE(PressUntil(
      x.Display, progress, {"Return"},
      [&] { return ProgressWindowOf(x.Display, program.processId()).isEmpty(); },
      TPress::AgainUntilAnswered));
  EXPECT_EQ(WindowsOf(x.Display, program.processId()), QStringList{window});

  // A second start with a task file asks what to do; "Control Panel" hands
  // the task to the running instance, which selects it.
  QProcess second;
  Start(second, {weekly});
  ASSERT_TRUE(Eventually([&] { return !WindowsOf(x.Display, second.processId()).isEmpty(); }));
  const QString box = WindowsOf(x.Display, second.processId()).first();
  ASSERT_TRUE(PressUntil(x.Display, box, {"alt+o"}, [&] {
    return second.state() == QProcess::NotRunning || second.waitForFinished(100);
  }));
  EXPECT_EQ(second.exitCode(), 0);

  // The second start ended once the instance had taken the task, so the
  // signal below cannot overtake the hand-over.
  // The end: a termination signal ends the program, which saves its lists.
  ::kill(pid_t(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  // The task handed over is the current one now.
  const QString settings = SettingsText();
  EXPECT_TRUE(settings.contains("LastFile=tasks/Weekly.buj") ||
              settings.contains("LastFile=" + weekly))
      << settings.toStdString();
}

// A new task made with the wizard, by keyboard: it starts from the FTP
// server of the task the user came from (the loopback server), backs up the
// user's documents there when started from the task window, and a
// simulation from the task window's menu uploads nothing.
TEST_F(KelBackupWindows, AnFtpTaskOfTheWizardRunsAndIsSimulatedFromTheTaskWindow) {
  TVirtualDisplay &x = X;
  TKelBackupWorld &w = W;
  test::TScriptServer ftp;
  ASSERT_TRUE(test::StartFtpServer(ftp, w.Tree.MakeDir("server"))) << ftp.Error().toStdString();
  w.Tree.WriteFile("home/Docs/a.txt", "alpha");
  w.Tree.WriteFile("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  // The task the user comes from backs up to the server.
  TTaskModel from;
  from.SetTaskDefaults();
  from.Settings.Medium = TDestMedium::Server;
  from.Settings.FtpPar.Host = "127.0.0.1";
  from.Settings.FtpPar.Port = ftp.Port();
  from.Settings.FtpPar.Username = "user";
  from.Settings.FtpPar.Password = "secret";
  from.Settings.FtpPar.Directory = "/old";
  TExtensionList entry(from.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = w.Tree.MakeDir("old");
  from.Dirs.push_back(entry);
  const QString fromTask = w.Tree.Path("tasks/Server.buj");
  ASSERT_TRUE(from.SaveTaskFile(fromTask));
  w.Tree.WriteFile("config/KelBackup6/KelBackup.ini", ("[MyBackup]\nCount=1\nTask0=" + fromTask +
                                                       "\n[Backup]\nLastFile=" + fromTask + "\n")
                                                          .toUtf8());
  QProcess program;
  Start(program, {"/noupdate"});
  const qint64 pid = program.processId();
  const QString window = MainWindowOf(x.Display, pid);
  ASSERT_FALSE(window.isEmpty()) << NotShown(program);

  // "New ..." opens the wizard; Return goes through its pages with what
  // they propose, "Done" asks for the task file (proposed: Docs.buj).
  QString wizard;
  ASSERT_TRUE(PressUntil(x.Display, window, {"alt+n"}, [&] {
    wizard = WindowsNamed(x.Display, pid, "Backup wizard").value(0);
    return !wizard.isEmpty();
  })) << WindowsShown(x.Display, pid);
  EXPECT_TRUE(SaveWindowShot(x.Display, wizard, "wizard"));
  // The walk on the laptop screen: each page of the wizard as it shows. A
  // Return goes on once the page shows (the picture changes); one that
  // comes before it does the same from the queue.
  const QString shots = QStringLiteral(KELBRIN_BINARY_DIR "/window-renders/e2e/");
  QString saveDialog;
  for (int page = 0; page < 8 && saveDialog.isEmpty(); ++page) {
    const QString name = QStringLiteral("walk-1-wizard-page-%1").arg(page);
    (void)SaveWindowShot(x.Display, wizard, name);
    const QByteArray before = FileBytes(shots + name + ".png");
    ASSERT_TRUE(PressUntil(x.Display, wizard, {"Return"}, [&] {
      saveDialog = WindowsNamed(x.Display, pid, "Save current task").value(0);
      return !saveDialog.isEmpty() || (SaveWindowShot(x.Display, wizard, "walk-wizard-now") &&
                                       FileBytes(shots + "walk-wizard-now.png") != before);
    })) << WindowsShown(x.Display, pid);
  }
  QFile::remove(shots + "walk-wizard-now.png");
  ASSERT_FALSE(saveDialog.isEmpty()) << WindowsShown(x.Display, pid);
  QString taskWindow;
  ASSERT_TRUE(PressUntil(x.Display, saveDialog, {"Return"}, [&] {
    taskWindow = WindowsNamed(x.Display, pid, "Configure backup task").value(0);
    return !taskWindow.isEmpty();
  })) << WindowsShown(x.Display, pid);
  // The file dialog proposed the task folder of the program (in the data
  // folder, ~/.local/share).
  QString taskFile;
  QDirIterator found(w.Tree.Path(), {"Docs.buj"}, QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  if (found.hasNext())
    taskFile = found.next();
  ASSERT_FALSE(taskFile.isEmpty()) << WindowsShown(x.Display, pid);
  TTaskModel made;
  ASSERT_TRUE(made.LoadTaskFile(taskFile, true, iaNone));
  EXPECT_EQ(made.Settings.Medium, TDestMedium::Server);
  EXPECT_EQ(made.Settings.FtpPar.Directory, "Backup");
  EXPECT_TRUE(SaveWindowShot(x.Display, taskWindow, "task-window-ftp"));
  EXPECT_TRUE(SaveWindowShot(x.Display, taskWindow, "walk-2-task-window"));

  // The end box of a run of the task window waits for "Done".
  int runs = 0;
  const auto endRun = [&](const QString &progress) {
    // The walk's shot of the run's progress window, then "Done".
    if (!progress.isEmpty())
      (void)SaveWindowShot(x.Display, progress, QStringLiteral("walk-3-run-%1").arg(++runs));
    return !progress.isEmpty() && PressUntil(
                                      x.Display, progress, {"Return"},
                                      [&] { return ProgressWindowOf(x.Display, pid).isEmpty(); },
                                      TPress::AgainUntilAnswered);
  };
  // "Start backup" of the task window.
  ASSERT_TRUE(endRun(PressForProgress(x.Display, taskWindow, pid, {"alt+s"})))
      << WindowsShown(x.Display, pid);
  const auto onServer = [&](const QString &name) {
    QDirIterator it(w.Tree.Path("server/Backup"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (QFileInfo(it.next()).fileName().startsWith(name))
        return true;
    return false;
  };
  EXPECT_TRUE(onServer("a.txt")) << w.Log().toStdString();

  // A new file, then "Simulate backup ..." from the menu (F10, Actions): it
  // goes through the run and uploads nothing.
  w.Tree.WriteFile("home/Docs/b.txt", "beta");
  // Each key waits for the menu it opens, so that none is lost. The run
  // before may still be ending (its statistics) when the keys come: the
  // window then says a backup is running, and the keys are pressed again.
  QString progress;
  for (int attempt = 0; attempt < 3 && progress.isEmpty(); ++attempt) {
    const qsizetype shown = WindowsOf(x.Display, pid).size();
    ASSERT_TRUE(PressUntil(x.Display, taskWindow, {"F10"},
                           [&] { return WindowsOf(x.Display, pid).size() > shown; }));
    const QString menu = WindowsOf(x.Display, pid).last();
    ASSERT_TRUE(PressUntil(x.Display, menu, {"a"},
                           [&] { return WindowsOf(x.Display, pid).size() > shown + 1; }));
    XDo(x.Display, {"key", "--clearmodifiers", "m"});
    QString warning;
    (void)Eventually([&] {
      progress = ProgressWindowOf(x.Display, pid);
      warning = WindowsNamed(x.Display, pid, "Warning").value(0);
      return !progress.isEmpty() || !warning.isEmpty();
    });
    if (progress.isEmpty() && !warning.isEmpty())
      (void)PressUntil(x.Display, warning, {"Return"},
                       [&] { return WindowsNamed(x.Display, pid, "Warning").isEmpty(); });
  }
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(x.Display, pid);
  ASSERT_TRUE(endRun(progress)) << WindowsShown(x.Display, pid);
  EXPECT_FALSE(onServer("b.txt"));
  // The task's log (wherever its settings put it) names the simulation.
  QString logs;
  QDirIterator it(w.Tree.Path("config"), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    logs += w.Read(it.next());
  EXPECT_TRUE(logs.contains("[Simulation: nothing is written]")) << logs.toStdString();

  // The restore, verify and clean-up pages of the main window (Ctrl+R, V, C).
  ASSERT_TRUE(PressUntil(x.Display, taskWindow, {"Escape"}, [&] {
    return WindowsOf(x.Display, pid) == QStringList{window};
  })) << WindowsShown(x.Display, pid);
  const std::pair<const char *, const char *> pages[] = {{"ctrl+r", "walk-5-restore-page"},
                                                         {"ctrl+v", "walk-6-verify-page"},
                                                         {"ctrl+c", "walk-7-cleanup-page"}};
  ASSERT_TRUE(SaveWindowShot(x.Display, window, "walk-4-main-window"));
  QString before = shots + QStringLiteral("walk-4-main-window.png");
  for (const auto &page : pages) {
    const char *key = page.first;
    const char *name = page.second;
    // Shot again until the page shows (the picture changes).
    const QString shot = shots + QLatin1String(name) + QStringLiteral(".png");
    EXPECT_TRUE(PressUntil(x.Display, window, {key}, [&] {
      return SaveWindowShot(x.Display, window, name) && w.Read(shot) != w.Read(before);
    })) << name;
    before = shot;
  }

  ::kill(pid_t(pid), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()));
}

// A run of the window that fails counts for the indicator "Errors have
// occurred", which stays over the end of the program until looked at.
TEST_F(KelBackupWindows, AFailedRunIsCountedUntilLookedAt) {
  TVirtualDisplay &x = X;
  TKelBackupWorld &w = W;
  const QString dest = w.Tree.Path("dest");
  const QString task =
      w.WriteTask("tasks/Broken.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, dest);
  // The destination cannot be made: a file stands where its folder would be.
  w.Tree.WriteFile("dest", "not a folder");
  w.Tree.WriteFile(
      "config/KelBackup6/KelBackup.ini",
      ("[MyBackup]\nCount=1\nTask0=" + task + "\n[Backup]\nLastFile=" + task + "\n").toUtf8());
  QProcess program;
  Start(program, {"/noupdate"});
  const QString window = MainWindowOf(x.Display, program.processId());
  ASSERT_FALSE(window.isEmpty()) << NotShown(program);
  // The failed run's progress window (found by its caption) shows the end
  // box, which waits for "Done".
  const QString progress = PressForProgress(x.Display, window, program.processId(), {"alt+s"});
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(x.Display, program.processId())
                                   << program.readAllStandardError().toStdString();
  ASSERT_TRUE(PressUntil(
      x.Display, progress, {"Return"},
      [&] { return ProgressWindowOf(x.Display, program.processId()).isEmpty(); },
      TPress::AgainUntilAnswered));
  ::kill(pid_t(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(SettingsText().contains("ErrorCount=1")) << SettingsText().toStdString();
  EXPECT_FALSE(QFileInfo(dest).isDir());
}

// The window start watches the end of the session as the headless start
// does: a schedule "always on log-off" runs when the login manager says the
// machine shuts down, a backup of the window that runs then ends first, and
// the program ends.
TEST_F(KelBackupWindows, TheEndOfTheSessionRunsTheLogOffSchedulesAndEndsTheProgram) {
  TVirtualDisplay &x = X;
  TKelBackupWorld &w = W;
  QString why;
  if (!w.UseFakeLogind(why))
    GTEST_SKIP() << why.toStdString();
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  WriteSessionSettings(task, task);
  QProcess program;
  Start(program, {"/noupdate"});
  ASSERT_FALSE(MainWindowOf(x.Display, program.processId()).isEmpty()) << NotShown(program);
  EXPECT_FALSE(CopiedBelow("dest", "src/a.txt"));

  AnnounceShutdown();
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()))
      << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(CopiedBelow("dest", "src/a.txt")) << program.readAllStandardError().toStdString();
}

// A start with a task file and no job option asks with the start window;
// "Start backup" runs the task with its progress window, and the program
// ends with the run.
TEST_F(KelBackupWindows, TheStartWindowOfATaskFileRunsItAndEnds) {
  TVirtualDisplay &x = X;
  TKelBackupWorld &w = W;
  const QString dest = w.Tree.Path("dest");
  const QString task =
      w.WriteTask("tasks/Daily.buj", {{w.Tree.Path("src"), {{"a.txt", "hello"}}}}, dest);
  QProcess program;
  Start(program, {task, "/noupdate"});
  // The start window's caption is the program title with its version (the
  // progress window's names the run after " => ").
  const QString box = WindowNamed(x.Display, program.processId(), "^Kelbrin Backup[^=>]*\\)$");
  ASSERT_FALSE(box.isEmpty()) << program.readAllStandardError().toStdString();
  ASSERT_TRUE(PressUntil(x.Display, box, {"alt+s"},
                         [&] { return QFileInfo::exists(dest + "/src/a.txt"); }));
  EXPECT_EQ(w.Read(dest + "/src/a.txt"), "hello");
  // The progress window's end box waits for "Done"; then the program ends.
  const QString progress = WindowNamed(x.Display, program.processId(), " => ");
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(x.Display, program.processId())
                                   << program.readAllStandardError().toStdString();
  ASSERT_TRUE(PressUntil(
      x.Display, progress, {"Return"},
      [&] { return program.state() == QProcess::NotRunning || program.waitForFinished(100); },
      TPress::AgainUntilAnswered));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// A backup of the window that runs when the session ends is not cut off: it
// ends first (its end box closes by itself), then the schedules of the end
// of the session run, then the program ends.
TEST_F(KelBackupWindows, ARunOfTheWindowEndsBeforeTheEndOfTheSessionRuns) {
  TKelBackupWorld &w = W;
  QString why;
  if (!w.UseFakeLogind(why))
    GTEST_SKIP() << why.toStdString();
  const QString logoff =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  const QString running =
      w.WriteTask("tasks/big.buj", {{w.Tree.Path("big"), {{"gated.txt", QByteArray(100000, 'g')}}}},
                  w.Tree.Path("bigdest"));
  TReadGate gate(w.Tree.Path("big/gated.txt"));
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  WriteSessionSettings(logoff, running);
  QProcess program;
  Start(program, {"/noupdate"});
  const QString window = MainWindowOf(X.Display, program.processId());
  ASSERT_FALSE(window.isEmpty()) << NotShown(program);
  // The run of the window reads its file: it is at work.
  ASSERT_FALSE(PressForProgress(X.Display, window, program.processId(), {"alt+s"}).isEmpty())
      << program.readAllStandardError().toStdString();
  ASSERT_TRUE(gate.AwaitRead()) << program.readAllStandardError().toStdString();

  AnnounceShutdown();
  // The signal is on its way to the program while the run waits for its file
  // (nothing shows when the program has taken it: in the rare case that the
  // run ends first, the test still sees both backups whole).
  gate.Release();
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()))
      << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(w.Read(w.Tree.Path("bigdest/big/gated.txt")), QByteArray(100000, 'g'))
      << "the run of the window ended whole";
  EXPECT_TRUE(CopiedBelow("dest", "src/a.txt")) << "the schedule of the end of the session ran";
}

// KelBackup started at the desktop: a desktop shortcut's "/force" start
// asks for the encryption password, shows its progress window and waits in
// its end box; the log-on start is the tray instance (its icon and balloons
// on a stand-in tray of status notifier items), a later plain start brings
// its main window, and a verify job handed to it opens in the verify window.
TEST_F(KelBackupWindows, AShortcutsForceStartAsksShowsItsProgressAndWaitsInItsEndBox) {
  const QString dest = W.Tree.Path("dest");
  const QString task = W.WriteTask("tasks/Secret.buj", {{W.Tree.Path("src"), {{"a.txt", "hello"}}}},
                                   dest, "Encrypt=1\n");
  // The shortcut's command line; "wait" 0 keeps the end box open for the user.
  const std::unique_ptr<QProcess> program = W.Start({task, "/force", "/wait:0", "/noupdate"});
  const qint64 pid = program->processId();
  // The task encrypts without a stored password: the run asks for it.
  const QString ask = WindowNamed(X.Display, pid, "encryption");
  ASSERT_FALSE(ask.isEmpty()) << WindowsShown(X.Display, pid)
                              << program->readAllStandardError().toStdString();
  ASSERT_TRUE(TypeInto(X.Display, ask, "Tr0ub4dor&3")) << KeyboardState(X.Display, pid);
  // The progress window (its caption names the run after " => ") shows the
  // run; once the copy is there, its end box waits for "Done".
  QString progress;
  ASSERT_TRUE(PressUntil(X.Display, ask, {"Return"}, [&] {
    progress = ProgressWindowOf(X.Display, pid);
    return !progress.isEmpty() && WindowsNamed(X.Display, pid, "encryption").isEmpty();
  }));
  ASSERT_FALSE(progress.isEmpty())
      << WindowsShown(X.Display, pid) << program->readAllStandardError().toStdString();
  QString copy;
  ASSERT_TRUE(Eventually([&] {
    QDirIterator it(dest, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && copy.isEmpty())
      if (const QString f = it.next(); QFileInfo(f).fileName().startsWith("a.txt"))
        copy = f;
    return !copy.isEmpty();
  })) << WindowsShown(X.Display, pid);
  EXPECT_EQ(program->state(), QProcess::Running) << "the end box waits for the user";
  EXPECT_TRUE(SaveWindowShot(X.Display, progress, "force-start-progress"));
  ASSERT_TRUE(PressUntil(
      X.Display, progress, {"Return"},
      [&] { return program->state() == QProcess::NotRunning || program->waitForFinished(100); },
      TPress::AgainUntilAnswered));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  EXPECT_NE(W.Read(copy), "hello") << "the copy is encrypted";
  EXPECT_FALSE(W.Read(copy).contains("hello"));
}

// "Log" in the end box of a run started from the command line shows the
// run's log; the program ends when the person closes it.
TEST_F(KelBackupWindows, TheLogOfACommandLineRunStaysUntilItIsClosed) {
  std::unique_ptr<QProcess> program;
  (void)StartWaitingRun(program);
  const qint64 pid = program->processId();
  const QString progress = WindowNamed(X.Display, pid, " => ");
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(*program);
  // "Log" (Alt+L) is there once the end box waits.
  QString viewer;
  ASSERT_TRUE(PressUntil(
      X.Display, progress, {"alt+l"},
      [&] {
        viewer = WindowsNamed(X.Display, pid, "Show log file").value(0);
        return !viewer.isEmpty() || program->waitForFinished(10);
      },
      24))
      << WindowsShown(X.Display, pid) << EndOf(*program);
  ASSERT_FALSE(viewer.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(*program);
  EXPECT_TRUE(SaveWindowShot(X.Display, viewer, "command-line-run-log"));
  EXPECT_EQ(program->state(), QProcess::Running) << "the program ended under its log";
  ASSERT_TRUE(PressUntil(
      X.Display, viewer, {"Escape"},
      [&] { return program->state() == QProcess::NotRunning || program->waitForFinished(100); },
      12));
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
}

// A run of the command line that waits in its end box: what it did is in
// its log and its task file before the box shows, and a termination signal
// (the end of the session sends one, then kills) closes the box and ends the
// program. The box shows when the progress window takes the keyboard (the
// running window shows without taking it).
TEST_F(KelBackupWindows, ATerminationSignalAtTheEndBoxEndsTheProgramWithTheRunOnDisk) {
  std::unique_ptr<QProcess> program;
  const QString task = StartWaitingRun(program);
  const qint64 pid = program->processId();
  const QString progress = WindowNamed(X.Display, pid, " => ");
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(*program);
  ASSERT_TRUE(Eventually([&] {
    return HasKeyboard(X.Display, progress) || program->state() == QProcess::NotRunning;
  })) << KeyboardState(X.Display, pid);
  ASSERT_EQ(program->state(), QProcess::Running) << EndOf(*program);
  EXPECT_TRUE(QFileInfo::exists(W.Tree.Path("dest/src/a.txt")));
  const QString log = W.Log();
  EXPECT_TRUE(log.contains("Status: OK - Elapsed time: ")) << log.toStdString();
  EXPECT_TRUE(log.contains("Backup: 1 of 1 files copied")) << log.toStdString();
  const QString statistics = IniText(task);
  EXPECT_TRUE(statistics.contains("BackupCount=2")) << statistics.toStdString();
  EXPECT_TRUE(statistics.contains(QRegularExpression("LastBackup=\\S")))
      << statistics.toStdString();

  ::kill(pid_t(pid), SIGTERM);
  ASSERT_TRUE(program->waitForFinished(WaitBudgetMs()))
      << WindowsShown(X.Display, pid) << StacksOf(pid);
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  // Recorded once: the run's end does not write it again.
  EXPECT_TRUE(IniText(task).contains("BackupCount=2")) << IniText(task).toStdString();
  EXPECT_EQ(W.Log().count("Status: OK"), 1) << W.Log().toStdString();
}

// A start of the system's scheduler at the desktop is a start a person
// sees: a task that encrypts without a stored password asks for it, as the
// desktop shortcut's start does, and waits in its end box ("prompt" wait).
TEST_F(KelBackupWindows, AScheduledStartAtTheDesktopAsksForTheEncryptionPassword) {
  const QString dest = W.Tree.Path("dest");
  const QString task = W.WriteTask("tasks/Secret.buj", {{W.Tree.Path("src"), {{"a.txt", "hello"}}}},
                                   dest, "Encrypt=1\n");
  const std::unique_ptr<QProcess> program =
      W.Start({task, "/force", "/startapp:scheduler", "/prompt:wait", "/noupdate"});
  const qint64 pid = program->processId();
  const QString ask = WindowNamed(X.Display, pid, "encryption");
  ASSERT_FALSE(ask.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(*program);
  EXPECT_TRUE(SaveWindowShot(X.Display, ask, "scheduled-start-password"));
  ASSERT_TRUE(TypeInto(X.Display, ask, "Tr0ub4dor&3")) << KeyboardState(X.Display, pid);
  QString progress;
  ASSERT_TRUE(PressUntil(X.Display, ask, {"Return"}, [&] {
    progress = ProgressWindowOf(X.Display, pid);
    return !progress.isEmpty() && WindowsNamed(X.Display, pid, "encryption").isEmpty();
  }));
  ASSERT_FALSE(progress.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(*program);
  ASSERT_TRUE(PressUntil(
      X.Display, progress, {"Return"},
      [&] { return program->state() == QProcess::NotRunning || program->waitForFinished(100); },
      TPress::AgainUntilAnswered));
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  QDirIterator it(dest, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(it.hasNext());
  EXPECT_FALSE(W.Read(it.next()).contains("hello")) << "the copy is encrypted";
}

#ifdef KLPLANER_PROGRAM // a build with window code
// The first visible window of the display whose caption holds name,
// whichever process shows it, as it is now (no waiting).
QString AnyWindowNamed(const QString &display, const QString &name) {
  return SearchWindows(display, {"search", "--onlyvisible", "--name", name}).value(0);
}

// "Edit task" of KlPlaner, while the user's instance runs: KelBackup opens
// the task in its task window beside the instance (no question, no
// hand-over), and ends when the window closes; "KelBackup /edit" alone
// opens the task window on a new task the same way.
TEST_F(KelBackupWindows, KlPlanersEditOpensTheTaskWindowBesideTheRunningInstance) {
  const QString task = W.WriteTask("tasks/Weekly.buj", {{W.Tree.Path("src"), {{"a.txt", "a"}}}},
                                   W.Tree.Path("dest"));
  W.Tree.WriteFile(
      "config/KelBackup6/KlPlaner.ini",
      ("[Config]\nCount=1\n[Sched00]\nName=Weekly\nTask=" + task + "\nCycles=2\nSteps=7\n")
          .toUtf8());
  // Not the first start (which would ask first).
  W.Tree.WriteFile("config/KelBackup6/KelBackup.ini",
                   ("[MyBackup]\nCount=1\nTask0=" + task + "\n").toUtf8());
  QProcess instance;
  Start(instance, {"/noupdate"});
  ASSERT_FALSE(MainWindowOf(X.Display, instance.processId()).isEmpty()) << NotShown(instance);

  QProcess planer;
  planer.setProcessEnvironment(W.Env);
  planer.setWorkingDirectory(W.Tree.Path());
  planer.start(QStringLiteral(KLPLANER_PROGRAM), {});
  ASSERT_TRUE(planer.waitForStarted(WaitBudgetMs()));
  const QString planerWindow = WindowNamed(X.Display, planer.processId(), "backup schedules");
  ASSERT_FALSE(planerWindow.isEmpty()) << planer.readAllStandardError().toStdString();
  QString taskWindow;
  ASSERT_TRUE(PressUntil(X.Display, planerWindow, {"alt+e"}, [&] {
    taskWindow = AnyWindowNamed(X.Display, "Configure backup task");
    return !taskWindow.isEmpty();
  })) << DisplayShown(X.Display);
  const qint64 editor = XDo(X.Display, {"getwindowpid", taskWindow}).toLongLong();
  EXPECT_NE(editor, instance.processId()) << "edited beside the instance, not handed over";
  EXPECT_TRUE(SaveWindowShot(X.Display, taskWindow, "klplaner-edit-task-window"));
  ASSERT_TRUE(PressUntil(X.Display, taskWindow, {"Escape"}, [&] {
    return SearchWindows(X.Display, {"search", "--onlyvisible", "--name", "Configure backup task"})
        .isEmpty();
  })) << DisplayShown(X.Display);
  ::kill(pid_t(planer.processId()), SIGTERM);
  planer.waitForFinished(WaitBudgetMs());

  // "KelBackup /edit": a new task in the task window; the program ends with it.
  QProcess edit;
  Start(edit, {"/edit", "/noupdate"});
  const QString newTask = WindowNamed(X.Display, edit.processId(), "Configure backup task");
  ASSERT_FALSE(newTask.isEmpty()) << WindowsShown(X.Display, edit.processId()) << EndOf(edit);
  ASSERT_TRUE(PressUntil(X.Display, newTask, {"Escape"}, [&] {
    return edit.state() == QProcess::NotRunning || edit.waitForFinished(100);
  })) << WindowsShown(X.Display, edit.processId());
  EXPECT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().toStdString();
  // The instance goes on with its main window.
  EXPECT_EQ(instance.state(), QProcess::Running);
  const std::string shownByInstance = WindowsShown(X.Display, instance.processId());
  ::kill(pid_t(instance.processId()), SIGTERM);
  ASSERT_TRUE(instance.waitForFinished(WaitBudgetMs()))
      << shownByInstance << StacksOf(instance.processId());
}
#endif

// A log-on start with nothing to stay for checks for an update as every
// start does (the weekly check is due: it has never run), then ends; an
// update server that cannot be reached holds nothing up.
TEST_F(KelBackupWindows, ALogOnStartThatEndsChecksForAnUpdateFirst) {
  W.Tree.WriteFile("config/KelBackup6/Kelbackup.cfg",
                   "[Config]\nIconStyle=0\n[Updates]\nServer=https://127.0.0.1:1/kelback/\n");
  W.Tree.WriteFile("config/KelBackup6/KelBackup.ini", "[Config]\nStartup=0\n");
  const TRunResult r = W.Run({"/auto"}, 120000);
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QFile cfg(W.Settings("Kelbackup.cfg"));
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  const QByteArray bytes = cfg.readAll();
  const QString text =
      bytes.startsWith("\xFF\xFE")
          ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                               (bytes.size() - 2) / 2)
          : QString::fromUtf8(bytes);
  EXPECT_TRUE(text.contains("LastCheck=")) << text.toStdString();
}

TEST_F(KelBackupWindows, TheLogOnStartIsTheTrayInstanceThatLaterStartsOpen) {
  QString why;
  QProcess *tray = W.UseFakeTray(why);
  ASSERT_TRUE(tray) << why.toStdString();
  W.Tree.WriteFile("config/KelBackup6/KelBackup.ini", "[Config]\nStartup=0\n");
  const QString job = W.Tree.WriteFile(
      "tasks/check.vfj", "[Verify]\nSource=" + W.Tree.Path("backup").toUtf8() + "\nOrigin=1\n");
  // The log-on start (the autostart entry's command line with "stay").
  const std::unique_ptr<QProcess> logon = W.Start({"/auto", "/stay", "/noupdate"});
  const qint64 pid = logon->processId();
  QString seen;
  ASSERT_TRUE(AwaitOutput(*tray, "registered", seen)) << "no tray icon: " << seen.toStdString();
  EXPECT_TRUE(AwaitOutput(*tray, "notify Kelbrin Backup | is checking for pending backups!", seen))
      << seen.toStdString();
  EXPECT_TRUE(AwaitOutput(
      *tray, "notify Kelbrin Backup | will remain active to perform scheduled backups!", seen))
      << seen.toStdString();
  // It stays in the tray: no window once its start screen has gone.
  EXPECT_TRUE(Eventually([&] { return WindowsOf(X.Display, pid).isEmpty(); }))
      << WindowsShown(X.Display, pid);
  ASSERT_EQ(logon->state(), QProcess::Running) << logon->readAllStandardError().toStdString();

  // A later plain start hands over and ends; the instance shows its main window.
  const TRunResult second = W.Run({"/noupdate"}, 60000);
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  const QString main = WindowNamed(X.Display, pid, "Control Panel");
  ASSERT_FALSE(main.isEmpty()) << WindowsShown(X.Display, pid);

  // A verify job handed over opens in the instance's verify window (no question).
  const TRunResult third = W.Run({job}, 60000);
  ASSERT_TRUE(third.Finished);
  EXPECT_EQ(third.ExitCode, 0) << third.Err.toStdString();
  const QString verify = WindowNamed(X.Display, pid, "Verify backed-up files");
  ASSERT_FALSE(verify.isEmpty()) << WindowsShown(X.Display, pid);
  ASSERT_TRUE(PressUntil(X.Display, verify, {"Escape"}, [&] {
    return WindowsNamed(X.Display, pid, "Verify backed-up files").isEmpty();
  }));

  ::kill(pid_t(pid), SIGTERM);
  ASSERT_TRUE(logon->waitForFinished(WaitBudgetMs()));
  EXPECT_EQ(logon->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(logon->exitCode(), 0) << logon->readAllStandardError().toStdString();
}

// The first start on a computer asks once before the main window shows:
// "Default" or "Import", with the icon style in the same dialog; the answer
// stores the style, so that later starts ask nothing.
TEST_F(KelBackupWindows, TheFirstStartAsksBeforeTheMainWindowShows) {
  QFile::remove(W.Settings("Kelbackup.cfg"));
  QProcess program;
  Start(program, {"/noupdate"});
  const qint64 pid = program.processId();
  ASSERT_TRUE(Eventually([&] { return !WindowsOf(X.Display, pid).isEmpty(); }));
  const QString first = WindowsOf(X.Display, pid).first();
  EXPECT_TRUE(XDo(X.Display, {"getwindowname", first}).contains("Control Panel"));
  EXPECT_TRUE(SaveWindowShot(X.Display, first, "first-start-dialog"));
  // "Default" is the default answer; the main window follows at once, no
  // second question before it.
  ASSERT_TRUE(PressUntil(X.Display, first, {"Return"}, [&] {
    const QStringList main = WindowsNamed(X.Display, pid, "Control Panel");
    return !main.isEmpty() && main.first() != first;
  })) << WindowsShown(X.Display, pid);
  EXPECT_TRUE(W.Read(W.Settings("Kelbackup.cfg")).contains("IconStyle"));
  ::kill(pid_t(pid), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(WaitBudgetMs()));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// A termination signal while the first start's question is open closes the
// question and ends the program; nothing more is asked.
TEST_F(KelBackupWindows, ATerminationSignalClosesTheFirstStartsQuestionAndEnds) {
  QFile::remove(W.Settings("Kelbackup.cfg"));
  QProcess program;
  Start(program, {"/noupdate"});
  const qint64 pid = program.processId();
  ASSERT_FALSE(WindowNamed(X.Display, pid, "Control Panel").isEmpty())
      << WindowsShown(X.Display, pid);
  ::kill(pid_t(pid), SIGTERM);
  const bool ended = program.waitForFinished(30000);
  const std::string shown = WindowsShown(X.Display, pid);
  if (!ended) {
    program.kill();
    program.waitForFinished(30000);
  }
  ASSERT_TRUE(ended) << shown;
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

// The start of the task window ("/edit" with a task), as the log-on start,
// offers a backup that a system failure interrupted (its lock file left
// over) and runs the weekly update check when it is due; "No" leaves the
// backup and opens the task.
TEST_F(KelBackupWindows, TheEditStartOffersAnInterruptedBackupAndChecksForAnUpdate) {
  const QString task = W.WriteTask("tasks/Weekly.buj", {{W.Tree.Path("src"), {{"a.txt", "a"}}}},
                                   W.Tree.Path("dest"));
  W.Tree.WriteFile("config/KelBackup6/Kelbackup.cfg",
                   "[Config]\nIconStyle=0\n[Updates]\nServer=https://127.0.0.1:1/kelback/\n");
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  W.Tree.WriteFile("config/KelBackup6/Kelbackup.lock", utf16(task));
  QProcess edit;
  Start(edit, {"/edit", task});
  const qint64 pid = edit.processId();
  const QString question = WindowNamed(X.Display, pid, "Confirm");
  ASSERT_FALSE(question.isEmpty()) << WindowsShown(X.Display, pid) << EndOf(edit);
  EXPECT_TRUE(WindowsNamed(X.Display, pid, "Configure backup task").isEmpty())
      << "asked before the task opens";
  EXPECT_TRUE(SaveWindowShot(X.Display, question, "edit-start-interrupted-backup"));
  QString taskWindow;
  ASSERT_TRUE(PressUntil(X.Display, question, {"alt+n"}, [&] {
    taskWindow = WindowsNamed(X.Display, pid, "Configure backup task").value(0);
    return !taskWindow.isEmpty();
  })) << WindowsShown(X.Display, pid);
  EXPECT_FALSE(QFileInfo::exists(W.Settings("Kelbackup.lock")));
  EXPECT_TRUE(W.Read(W.Settings("Kelbackup.cfg")).contains("LastCheck="));
  ASSERT_TRUE(PressUntil(X.Display, taskWindow, {"Escape"}, [&] {
    return edit.state() == QProcess::NotRunning || edit.waitForFinished(100);
  })) << WindowsShown(X.Display, pid);
  EXPECT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().toStdString();
  EXPECT_TRUE(QDir(W.Tree.Path("dest")).isEmpty()) << "not caught up";
}

// Quitting the program ends a run of a job window: a verify started with
// the window's start button, held at its read of a source file, is
// cancelled when the program gets a termination signal, and the program
// ends with it (the run's end box waits for nobody).
TEST_F(KelBackupWindows, QuittingCancelsTheRunOfAJobWindow) {
  // The backup to verify, made without a display.
  const TBackedUp b = BackUpWithoutDisplay();
  ASSERT_FALSE(b.Folder.isEmpty());
  const QString job = W.Tree.WriteFile("tasks/check.vfj", "[Verify]\nSource=" + b.Folder.toUtf8() +
                                                              "\nDestDir=" + b.Source.toUtf8() +
                                                              "\nOrigin=0\nLogFile=3\n");
  TReadGate gate(b.Source + "/sub/data.bin");
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  // A job file of the command line opens in its window.
  QProcess program;
  Start(program, {job, "/noupdate"});
  const qint64 pid = program.processId();
  const QString verify = WindowNamed(X.Display, pid, "Verify backed-up files");
  ASSERT_FALSE(verify.isEmpty()) << NotShown(program);
  ASSERT_NO_FATAL_FAILURE(ClickStart(verify));
  ASSERT_TRUE(gate.AwaitRead()) << "the verify never started: " << WindowsShown(X.Display, pid);
  ASSERT_NO_FATAL_FAILURE(QuitWhileHeld(program, gate));
  EXPECT_TRUE(JobLogs().contains("  Status: Canceled by user")) << JobLogs().toStdString();
}

// Quitting the program ends a restore of its window the same way: the
// restore, started with the window's start button and confirmed in its list
// of files, is held at its read of a backup copy; after the termination
// signal the program ends, the restore's log says it was cancelled, and its
// target holds no file half-written under a final name (and no staging
// file).
TEST_F(KelBackupWindows, QuittingCancelsARestoreOfItsWindowAndLeavesNoHalfFile) {
  const TBackedUp b = BackUpWithoutDisplay();
  ASSERT_FALSE(b.Folder.isEmpty());
  const QString target = W.Tree.Path("restored");
  const QString job = W.Tree.WriteFile("tasks/back.rsj", "[Restore]\nSource=" + b.Folder.toUtf8() +
                                                             "\nDestDir=" + target.toUtf8() +
                                                             "\nOverwrite=0\nLogFile=3\n");
  TReadGate gate(b.Folder + "/sub/data.bin");
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  QProcess program;
  Start(program, {job, "/noupdate"});
  const qint64 pid = program.processId();
  const QString restore = WindowNamed(X.Display, pid, "Restore files from backup");
  ASSERT_FALSE(restore.isEmpty()) << NotShown(program);
  ASSERT_NO_FATAL_FAILURE(ClickStart(restore));
  // The list of the files found asks before anything is restored; "Yes".
  const QString list = WindowNamed(X.Display, pid, "^Restore files \\[");
  ASSERT_FALSE(list.isEmpty()) << "no list of files to confirm: " << WindowsShown(X.Display, pid);
  ASSERT_TRUE(PressUntil(X.Display, list, {"alt+y"}, [&] {
    return WindowsNamed(X.Display, pid, "^Restore files \\[").isEmpty();
  })) << WindowsShown(X.Display, pid);
  ASSERT_TRUE(gate.AwaitRead()) << "the restore never read: " << WindowsShown(X.Display, pid);
  ASSERT_NO_FATAL_FAILURE(QuitWhileHeld(program, gate));
  EXPECT_TRUE(JobLogs().contains("  Status: Canceled by user")) << JobLogs().toStdString();
  // What the target holds is whole: hello.txt (restored before the held
  // file) and, at most, sub/data.bin restored whole.
  const std::map<QString, QByteArray> whole{{"hello.txt", "Hello\n"},
                                            {"sub/data.bin", TestData(70000, 3)}};
  QDirIterator it(target, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = QDir(target).relativeFilePath(it.next());
    const auto known = whole.find(rel);
    if (known == whole.end())
      ADD_FAILURE() << "left in the target: " << rel.toStdString();
    else
      EXPECT_EQ(W.Read(it.filePath()), known->second) << rel.toStdString();
  }
}

// Quitting the program ends a clean-up of its window too: held at its
// listing of a folder of the backup (its scan, before anything is asked or
// deleted), the clean-up is cancelled by the termination signal, deletes
// nothing, and the program ends.
TEST_F(KelBackupWindows, QuittingCancelsACleanUpOfItsWindowBeforeItDeletes) {
  const TBackedUp b = BackUpWithoutDisplay();
  ASSERT_FALSE(b.Folder.isEmpty());
  const QString job =
      W.Tree.WriteFile("tasks/tidy.cuj", "[Cleanup]\nDirectory=" + b.Folder.toUtf8() +
                                             "\nMode=0\nTimeCount=1\nEmptyRoot=0"
                                             "\nLogFile=3\n");
  TReadGate gate(b.Folder + "/sub");
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  QProcess program;
  Start(program, {job, "/noupdate"});
  const qint64 pid = program.processId();
  const QString cleanup = WindowNamed(X.Display, pid, "Clean up backup directory");
  ASSERT_FALSE(cleanup.isEmpty()) << NotShown(program);
  ASSERT_NO_FATAL_FAILURE(ClickStart(cleanup));
  ASSERT_TRUE(gate.AwaitRead()) << "the clean-up never scanned: " << WindowsShown(X.Display, pid);
  ASSERT_NO_FATAL_FAILURE(QuitWhileHeld(program, gate));
  // A scan that was cancelled ends the log with its reason.
  EXPECT_TRUE(JobLogs().contains("  ==> Canceled by user")) << JobLogs().toStdString();
  EXPECT_EQ(W.Read(b.Copy), "Hello\n");
  EXPECT_EQ(W.Read(b.Folder + "/sub/data.bin"), TestData(70000, 3));
}

} // namespace
} // namespace kelbrin::test
