// KelBackup started at the desktop (a virtual display, Xvfb): a desktop
// shortcut's "/force" start asks for the encryption password, shows its
// progress window and waits in its end box; the log-on start is the tray
// instance (its icon and balloons on a stand-in tray of status notifier
// items), a later plain start brings its main window, and a verify job
// handed to it opens in the verify window.

#include "E2ESupport.h"
#include "e2e/VirtualDisplay.h"

#include <QDirIterator>

#include <csignal>

namespace kelbrin::test {
namespace {

class KelBackupDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    if (const QString why = NoWindowTests(); !why.isEmpty())
      GTEST_SKIP() << why.toStdString();
    QString why;
    ASSERT_TRUE(X.Start(why)) << why.toStdString();
    W.Env.insert("DISPLAY", X.Display);
  }
  // The windows of a process with their captions, for failure messages.
  std::string Shown(qint64 pid) const {
    QString shown = "windows:";
    for (const QString &id : WindowsOf(X.Display, pid))
      shown += " \"" + XDo(X.Display, {"getwindowname", id}) + "\"";
    return shown.toStdString();
  }
  TVirtualDisplay X;
  TKelBackupWorld W;
};

TEST_F(KelBackupDesktop, AShortcutsForceStartAsksShowsItsProgressAndWaitsInItsEndBox) {
  const QString dest = W.Tree.Path("dest");
  const QString task =
      W.WriteTask("tasks/Secret.buj", {{W.Tree.Path("src"), {{"a.txt", "hello"}}}}, dest,
                  "Encrypt=1\n");
  // The shortcut's command line; "wait" 0 keeps the end box open for the user.
  const std::unique_ptr<QProcess> program = W.Start({task, "/force", "/wait:0", "/noupdate"});
  const qint64 pid = program->processId();
  // The task encrypts without a stored password: the run asks for it.
  const QString ask = WindowNamed(X.Display, pid, "encryption");
  ASSERT_FALSE(ask.isEmpty()) << Shown(pid) << program->readAllStandardError().toStdString();
  XDo(X.Display, {"windowfocus", "--sync", ask});
  XDo(X.Display, {"type", "--delay", "20", "Tr0ub4dor&3"});
  XDo(X.Display, {"key", "Return"});
  // The progress window (its caption names the run after " => ") shows the
  // run; once the copy is there, its end box waits for "Done".
  const QString progress = WindowNamed(X.Display, pid, " => ");
  ASSERT_FALSE(progress.isEmpty()) << Shown(pid) << program->readAllStandardError().toStdString();
  QString copy;
  ASSERT_TRUE(Eventually([&] {
    QDirIterator it(dest, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && copy.isEmpty())
      if (const QString f = it.next(); QFileInfo(f).fileName().startsWith("a.txt"))
        copy = f;
    return !copy.isEmpty();
  })) << Shown(pid);
  EXPECT_EQ(program->state(), QProcess::Running) << "the end box waits for the user";
  EXPECT_TRUE(SaveWindowShot(X.Display, progress, "force-start-progress"));
  ASSERT_TRUE(PressUntil(
      X.Display, progress, {"Return"},
      [&] { return program->state() == QProcess::NotRunning || program->waitForFinished(100); },
      24));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  EXPECT_NE(W.Read(copy), "hello") << "the copy is encrypted";
  EXPECT_FALSE(W.Read(copy).contains("hello"));
}

TEST_F(KelBackupDesktop, TheLogOnStartIsTheTrayInstanceThatLaterStartsOpen) {
  QString why;
  QProcess *tray = W.UseFakeTray(why);
  ASSERT_TRUE(tray) << why.toStdString();
  W.Tree.WriteFile("config/KelBackup6/KelBackup.ini", "[Config]\nStartup=0\n");
  const QString job = W.Tree.WriteFile("tasks/check.vfj", "[Verify]\nSource=" +
                                                              W.Tree.Path("backup").toUtf8() +
                                                              "\nOrigin=1\n");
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
  EXPECT_TRUE(Eventually([&] { return WindowsOf(X.Display, pid).isEmpty(); })) << Shown(pid);
  ASSERT_EQ(logon->state(), QProcess::Running) << logon->readAllStandardError().toStdString();

  // A later plain start hands over and ends; the instance shows its main window.
  const TRunResult second = W.Run({"/noupdate"}, 60000);
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  const QString main = WindowNamed(X.Display, pid, "Control Panel");
  ASSERT_FALSE(main.isEmpty()) << Shown(pid);

  // A verify job handed over opens in the instance's verify window (no question).
  const TRunResult third = W.Run({job}, 60000);
  ASSERT_TRUE(third.Finished);
  EXPECT_EQ(third.ExitCode, 0) << third.Err.toStdString();
  const QString verify = WindowNamed(X.Display, pid, "Verify backed-up files");
  ASSERT_FALSE(verify.isEmpty()) << Shown(pid);
  ASSERT_TRUE(PressUntil(X.Display, verify, {"Escape"}, [&] {
    return WindowsNamed(X.Display, pid, "Verify backed-up files").isEmpty();
  }));

  ::kill(pid_t(pid), SIGTERM);
  ASSERT_TRUE(logon->waitForFinished(30000));
  EXPECT_EQ(logon->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(logon->exitCode(), 0) << logon->readAllStandardError().toStdString();
}

} // namespace
} // namespace kelbrin::test
