// A verify job started from the command line at a display (Xvfb, with a
// stand-in tray of status notifier items on a private session bus): a
// quiet run shows no window but its tray icon, whose tip names the job
// while it runs and whose click shows the progress window, and the icon
// goes when the job ends with its exit code and end action.
// Where nobody sees a display, or the display has gone, the same job runs
// without windows and ends with the same exit code.

#include "e2e/ReadGate.h"
#include "e2e/ToolJobE2E.h"
#include "e2e/VirtualDisplay.h"

namespace kelbrin::test {
namespace {

class KelBackupTrayJob : public ::testing::Test {
protected:
  void SetUp() override {
    if (const QString why = NoWindowTests(); !why.isEmpty())
      GTEST_SKIP() << why.toStdString();
    // The backup to verify, made without a display.
    B = BackUpDocs(W, "Compress=0\n");
    ASSERT_FALSE(B.Folder.isEmpty());
    Job = W.Tree.WriteFile("tasks/nightly-check.vfj", "[Verify]\nSource=" + B.Folder.toUtf8() +
                                                          "\nDestDir=" + B.Source.toUtf8() +
                                                          "\nOrigin=0\nUnCompress=1\nLogFile=3\n");
    QString why;
    ASSERT_TRUE(X.Start(why)) << why.toStdString();
    Tray = W.UseFakeTray(why);
    ASSERT_TRUE(Tray) << why.toStdString();
    W.Env.insert("DISPLAY", X.Display);
  }
  TKelBackupWorld W;
  TBackedUp B;
  QString Job;
  TVirtualDisplay X;
  QProcess *Tray = nullptr;
};

TEST_F(KelBackupTrayJob, AQuietVerifyShowsItsTrayIconWhileItRuns) {
  // The verify is held at its read of a source file while the test looks.
  TReadGate gate(B.Source + "/sub/data.bin");
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  const std::unique_ptr<QProcess> program = W.Start({Job, "/verify", "/prompt:quiet"});
  ASSERT_TRUE(gate.AwaitRead()) << "the verify never read the source";
  QString seen;
  EXPECT_TRUE(AwaitOutput(*Tray, "registered", seen)) << "no tray icon: " << seen.toStdString();
  // Its tip names the kind of job and the job.
  EXPECT_TRUE(AwaitOutput(*Tray, "Verify files | nightly-check", seen)) << seen.toStdString();
  EXPECT_TRUE(WindowsOf(X.Display, program->processId()).isEmpty())
      << "a quiet run shows no window";
  // A click on the icon shows the run's progress window.
  const QString item = seen.section("registered ", 1).section('\n', 0, 0).trimmed();
  const TToolResult click =
      RunTool("dbus-send", {"--bus=" + W.Env.value("DBUS_SESSION_BUS_ADDRESS"), "--print-reply",
                            "--dest=" + item, "/StatusNotifierItem",
                            "org.kde.StatusNotifierItem.Activate", "int32:10", "int32:10"});
  EXPECT_EQ(click.ExitCode, 0) << click.Err.constData();
  EXPECT_FALSE(WindowNamed(X.Display, program->processId(), " => ").isEmpty())
      << "the click showed no progress window";
  gate.Release();
  ASSERT_TRUE(program->waitForFinished(WaitBudgetMs()));
  EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  EXPECT_TRUE(AwaitOutput(*Tray, "unregistered", seen)) << "the icon stays: " << seen.toStdString();

  // A difference found: the exit code of the job, as without windows, and
  // the end action of the command line follows (the login manager's recorder).
  QString why;
  if (!W.UseFakeLogind(why))
    GTEST_SKIP() << why.toStdString();
  W.Tree.WriteFile("home/docs/hello.txt", "changed");
  const TRunResult r = W.Run({Job, "/verify", "/prompt:quiet", "/suspend:standby"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 4) << r.Err.toStdString();
  EXPECT_EQ(W.LogindRecord(), QStringList{"Suspend"});
  QString second;
  EXPECT_TRUE(AwaitOutput(*Tray, "unregistered", second)) << second.toStdString();
}

// Starts that run without windows although the session has a tray: the job
// ends as it does at the display.
TEST_F(KelBackupTrayJob, WithoutAUsableDisplayTheJobRunsWithoutWindows) {
  W.Tree.WriteFile("home/docs/hello.txt", "changed");
  const struct {
    const char *Name;
    const char *Variable, *Value; // Value nullptr: the variable is removed
    QStringList Extra;
  } cases[] = {
      {"no display", "DISPLAY", nullptr, {}},
      {"a platform nobody sees", "QT_QPA_PLATFORM", "offscreen", {}},
      {"a display that has gone", "DISPLAY", ":4711", {}},
      {"asked for no windows", "QT_QPA_PLATFORM", nullptr, {"/hide"}},
  };
  const QProcessEnvironment atDisplay = W.Env;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    W.Env = atDisplay;
    if (c.Value)
      W.Env.insert(c.Variable, c.Value);
    else
      W.Env.remove(c.Variable);
    const TRunResult r = W.Run(QStringList{Job, "/verify", "/prompt:quiet"} + c.Extra);
    ASSERT_TRUE(r.Finished) << "an unattended job never waits";
    EXPECT_EQ(r.ExitCode, 4) << r.Err.toStdString();
  }
}

} // namespace
} // namespace kelbrin::test
