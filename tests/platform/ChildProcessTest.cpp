/*
 * Runs real shell children and checks start, output capture, waiting, stopping and input. Shell
 * builds the specification, Start launches it, and Wait or Stop must come before the exit code
 * means anything. Gates hold a child at a known point, and a stepping clock makes deadlines pass
 * without real waiting, so the timing cases do not depend on the machine's speed.
 */
#include "platform/ChildProcess.h"
#include "common/ProcessGate.h"

#include "common/TestSupport.h"

#include <QDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TProcessGate;
using test::TTempTree;

// Captures standard output only; a test that needs the error stream sets Errors itself.
TChildSpec Shell(const QString &script) {
  TChildSpec spec;
  spec.Arguments = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
  spec.Output = TChildOutput::coCapture;
  return spec;
}

TEST(ChildProcess, ExitCodeAndSignals) {
  struct TRow {
    const char *Script;
    int Code;
  } rows[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      // A child ended by a signal is never a success.
      {"kill -9 $$", 128 + SIGKILL},
      {"kill -15 $$", 128 + SIGTERM},
      {"kill -11 $$", 128 + SIGSEGV},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Script);
    TChildProcess child;
    ASSERT_EQ(child.Start(Shell(QString::fromLatin1(row.Script))), 0);
    EXPECT_TRUE(child.Wait(TMonoTime::max()));
    EXPECT_EQ(child.ExitCode(), row.Code);
  }
}

TEST(ChildProcess, LargeOutputIsReadWhileTheChildRuns) {
  // Far more than a pipe holds, on both streams: a child whose output is not
  // read while it runs would never end.
  const QString script = QStringLiteral("head -c 3000000 /dev/zero; head -c 1000000 /dev/zero >&2; "
                                        "printf end; printf err >&2");
  {
    TChildSpec spec = Shell(script);
    spec.Errors = TChildOutput::coCapture;
    TChildProcess child;
    ASSERT_EQ(child.Start(spec), 0);
    ASSERT_TRUE(child.Wait(TMonoTime::max()));
    EXPECT_EQ(child.ExitCode(), 0);
    // 3000000 zero bytes and the three of "end"; the error stream likewise gives 1000003.
    EXPECT_EQ(child.Output().size(), 3000003);
    EXPECT_TRUE(child.Output().endsWith("end"));
    EXPECT_EQ(child.Errors().size(), 1000003);
    EXPECT_TRUE(child.Errors().endsWith("err"));
  }
  {
    TChildSpec spec = Shell(script);
    spec.Errors = TChildOutput::coMerge;
    TChildProcess child;
    ASSERT_EQ(child.Start(spec), 0);
    ASSERT_TRUE(child.Wait(TMonoTime::max()));
    // Both streams share one buffer: 3000003 + 1000003 = 4000006 bytes. The two printf commands
    // run one after the other, hence "enderr" at the end.
    EXPECT_EQ(child.Output().size(), 4000006);
    EXPECT_TRUE(child.Output().endsWith("enderr"));
    EXPECT_TRUE(child.Errors().isEmpty());
  }
}

TEST(ChildProcess, DeadlineIsReachedWhileTheGateStaysShut) {
  TTempTree tree;
  TProcessGate gate(tree.Path("gate"));
  ASSERT_TRUE(gate.Ok());
  // Every reading of the clock is ten minutes later: an hour passes at once.
  const auto clock = std::make_shared<TSteppingClock>(std::chrono::minutes(10));
  // Installed before the deadline is computed, so deadline and wait read the same clock. At ten
  // minutes a reading, the hour is used up after about six.
  TScopedMonoClock useClock(clock);

  TChildProcess child;
  ASSERT_EQ(child.Start(Shell("read x < " + gate.Quoted() + "; echo through")), 0);
  const TMonoTime deadline = MonoDeadline(3600 * 1000);
  EXPECT_FALSE(child.Wait(deadline));
  EXPECT_FALSE(child.Ended());
  // While the child runs the exit code is -1, which no finished child in these tests returns.
  EXPECT_EQ(child.ExitCode(), -1);
  EXPECT_GE(clock->Peek(), deadline) << "the wait gave up before its deadline";

  gate.Open();
  // A wait that timed out leaves the child and its captured output intact, so it can be waited for
  // again.
  ASSERT_TRUE(child.Wait(TMonoTime::max()));
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_EQ(child.Output(), "through\n");
}

TEST(ChildProcess, StopTerminatesAndKillsWhatIgnoresTermination) {
  struct TRow {
    const char *Trap;
    int Code;
  } rows[] = {
      {"", 128 + SIGTERM},
      {"trap '' TERM; ", 128 + SIGKILL},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Trap);
    TTempTree tree;
    TProcessGate started(tree.Path("started")), gate(tree.Path("gate"));
    ASSERT_TRUE(started.Ok() && gate.Ok());
    TChildProcess child;
    ASSERT_EQ(child.Start(Shell(QString::fromLatin1(row.Trap) + "echo > " + started.Quoted() +
                                "; read x < " + gate.Quoted())),
              0);
    // The script opens this gate after its trap command. Stopping earlier could hit the shell
    // before the trap is set, and the ignoring child would end with 143 instead of 137.
    started.AwaitChild();
    // A child that ignores SIGTERM gets SIGKILL once the grace time has
    // passed, which this clock lets happen at its first readings.
    std::optional<TScopedMonoClock> useClock;
    // Only the ignoring child gets the fast clock: one step of 10 seconds exceeds the grace of 2.
    // With it the other child could be killed before its SIGTERM took effect.
    if (row.Code == 128 + SIGKILL)
      useClock.emplace(std::make_shared<TSteppingClock>(std::chrono::seconds(10)));
    EXPECT_EQ(child.Stop(std::chrono::seconds(2)), row.Code);
    EXPECT_TRUE(child.Ended());
  }
}

TEST(ChildProcess, AnswersThroughStandardInput) {
  TChildSpec spec = Shell("read a; echo \"got $a\"; read b; echo \"then ${b:-nothing}\"");
  spec.Input = TChildInput::ciWriter;
  TChildProcess child;
  ASSERT_EQ(child.Start(spec), 0);
  EXPECT_TRUE(child.WriteInput("one\n"));
  // The closed input gives the second read an end of file, so b stays empty and the script prints
  // "nothing".
  child.CloseInput();
  ASSERT_TRUE(child.Wait(TMonoTime::max()));
  EXPECT_EQ(child.Output(), "got one\nthen nothing\n");
  // Writing to a child that has ended fails without a SIGPIPE.
  EXPECT_FALSE(child.WriteInput("late\n"));
}

TEST(ChildProcess, EnvironmentFolderAndDescriptors) {
  TTempTree tree;
  const test::TEnvGuard env("KELBRIN_REMOVED", QByteArray("still here"));
  // A descriptor without close-on-exec is not passed on.
  const int stray = ::fcntl(STDERR_FILENO, F_DUPFD, 100);
  ASSERT_GE(stray, 100);
  TChildSpec spec = Shell(QStringLiteral("echo \"$KELBRIN_A|${KELBRIN_REMOVED-unset}\"; pwd; "
                                         "[ -e /proc/self/fd/%1 ] && echo leaked || echo closed")
                              .arg(stray));
  // NAME=value sets a variable, a bare NAME removes it. The script's ${...-unset} tells a removed
  // variable from an empty one.
  spec.EnvironmentChanges = {"KELBRIN_A=1", "KELBRIN_REMOVED"};
  spec.WorkDir = tree.Path();
  TChildProcess child;
  ASSERT_EQ(child.Start(spec), 0);
  ASSERT_TRUE(child.Wait(TMonoTime::max()));
  ::close(stray);
  EXPECT_EQ(child.Output(),
            ("1|unset\n" + QDir(tree.Path()).canonicalPath() + "\nclosed\n").toUtf8());
}

TEST(ChildProcess, StartFailuresNameTheirStep) {
  TTempTree tree;
  const QString file = tree.WriteFile("file", "x");
  // The folder rows use a program that exists, so the failure can come only from the folder. An
  // empty argument list is reported like a missing program.
  struct TRow {
    QStringList Arguments;
    QString WorkDir;
    int Errno;
    TChildStartStep Step;
  } rows[] = {
      {{"/nonexistent/program"}, {}, ENOENT, TChildStartStep::csSpawn},
      {{"kelbrin-no-such-program"}, {}, ENOENT, TChildStartStep::csSpawn},
      {{}, {}, ENOENT, TChildStartStep::csSpawn},
      {{"true"}, tree.Path("missing"), ENOENT, TChildStartStep::csWorkDir},
      {{"true"}, file, ENOTDIR, TChildStartStep::csWorkDir},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Arguments.join(' ') + " in " + row.WorkDir);
    TChildSpec spec;
    spec.Arguments = row.Arguments;
    spec.WorkDir = row.WorkDir;
    TChildProcess child;
    EXPECT_EQ(child.Start(spec), row.Errno);
    EXPECT_EQ(child.FailedStep(), row.Step);
    EXPECT_FALSE(child.Started());
  }
}

} // namespace
} // namespace kelbrin
