// The waits of the window tests on a machine slowed to a standstill: a
// program stopped (SIGSTOP) still gets the keyboard from the display
// server, the keys pressed meanwhile wait in its queue, and it takes them
// once it runs again; nothing counts tries or time.

#include "E2ESupport.h"
#include "e2e/VirtualDisplay.h"

#include <csignal>

namespace kelbrin::test {
namespace {

#ifdef KLRESTORE_PROGRAM // a build with window code
TEST(KeyboardWaits, KeysForAStoppedProgramWaitInItsQueueUntilItRunsAgain) {
  if (const QString why = NoWindowTests(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  TVirtualDisplay x;
  QString why;
  ASSERT_TRUE(x.Start(why)) << why.toStdString();
  TKelBackupWorld w;
  w.Env.insert("DISPLAY", x.Display);
  QProcess program;
  program.setProcessEnvironment(w.Env);
  program.setWorkingDirectory(w.Tree.Path());
  program.start(QStringLiteral(KLRESTORE_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(WaitBudgetMs()));
  const qint64 pid = program.processId();
  const QString window = WindowNamed(x.Display, pid, "Restore files");
  ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
  ASSERT_EQ(PidOfWindow(x.Display, window), pid);

  // Stopped, the program takes nothing: the keyboard is its window's all
  // the same, and a key pressed there is not taken yet.
  ::kill(pid_t(pid), SIGSTOP);
  struct TResume {
    qint64 Pid;
    ~TResume() { ::kill(pid_t(Pid), SIGCONT); }
  } resume{pid};
  ASSERT_TRUE(AwaitKeyboard(x.Display, window, QDeadlineTimer(WaitBudgetMs())))
      << KeyboardState(x.Display, pid);
  const quint64 before = InputTimeOf(x.Display, pid);
  XDo(x.Display, {"key", "Tab"});
  EXPECT_TRUE(HasKeyboard(x.Display, window));
  EXPECT_EQ(InputTimeOf(x.Display, pid), before) << "a stopped program took a key";

  // Running again, it takes the key that waited.
  ::kill(pid_t(pid), SIGCONT);
  EXPECT_TRUE(Eventually([&] { return InputTimeOf(x.Display, pid) > before; }))
      << KeyboardState(x.Display, pid);

  // Stopped again before its closing key: the key is pressed once, and the
  // program ends by it once it runs (the wait does not give up meanwhile).
  // PressUntil asks first whether the event has come; the window has the
  // keyboard (nothing can take it), so the keys follow that question at once
  // and the second one comes after them.
  ::kill(pid_t(pid), SIGSTOP);
  int asked = 0;
  EXPECT_TRUE(PressUntil(x.Display, window, {"alt+c"}, [&] {
    if (++asked == 2)
      ::kill(pid_t(pid), SIGCONT);
    return program.state() == QProcess::NotRunning || program.waitForFinished(100);
  })) << KeyboardState(x.Display, pid);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
#endif

} // namespace
} // namespace kelbrin::test
