// Programs before and after a backup: how their outcome is judged, that
// values never add arguments or commands, that a password never shows, and
// the waits with their time-outs and cancel.

#include "RunTestSupport.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <thread>

namespace kelbrin::test {
namespace {

// Opens the gate a script waits at (it then reads the end of its input).
void OpenGate(const QString &fifo) {
  // Opening a FIFO for writing waits until the script has it open for reading. Leaving this
  // function closes it again, which is the end of input the script is waiting for. A failed
  // assertion here returns from this helper but does not stop the test that called it.
  QFile gate(fifo);
  ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
}

TEST(RunPrograms, OutcomeByExitCodeSignalAndErrorLevel) {
  struct Case {
    const char *body;
    // Exit codes below this level are accepted: with 3, exit 2 passes and exit 3 does not. For a
    // program after the backup the bit 8 lifts that limit, so 9 lets exit 5 pass where 1 rejects
    // it.
    int errorLevel;
    int status; // < 0: the program before
    // 1 is a pass, 3 an exit code at or above the level, 2 a program ended by a signal.
    int outcome;
    // A signal shows up as 128 plus its number, the shell's convention: 9 gives 137 and 11 gives
    // 139.
    int exitValue;
    const char *logged;
  } const cases[] = {
      {"exit 0", 1, -1, 1, 0, "  ### External program was successful: "},
      {"exit 2", 3, -1, 1, 2, "returned accepted errorlevel: 2"},
      {"exit 3", 3, -1, 3, 3, " -> Returned errorlevel = 3"},
      {"exit 5", 9, 0, 1, 5, "returned accepted errorlevel: 5"}, // after: 8 ignores the code
      {"exit 5", 1, 0, 3, 5, " -> Returned errorlevel = 5"},
      // Killed or crashed never passes, whatever the error level accepts.
      {"kill -9 $$", 200, -1, 2, 137, " -> Terminated by signal 9"},
      {"kill -SEGV $$", 8, 4, 2, 139, " -> Terminated by signal 11"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    // A new fixture for each case keeps the log lines of one case from satisfying the check of the
    // next.
    TRunFixture f;
    const QString script = f.WriteScript("prog.sh", c.body + QByteArray("\n"));
    const TProgramOutcome r =
        Parts(f.StepRun()).Programs.Run({script, c.errorLevel, epEnabled}, iaQuiet, c.status);
    EXPECT_EQ(r.Outcome, c.outcome);
    EXPECT_EQ(r.ExitValue, c.exitValue);
    EXPECT_TRUE(f.StepLog().contains(QString::fromUtf8(c.logged))) << f.StepLog();
  }
  // Switched off or empty: not run at all.
  TRunFixture f;
  EXPECT_EQ(Parts(f.StepRun())
                .Programs.Run({f.WriteScript("p.sh", "exit 0\n"), 1, 0}, iaQuiet, -1)
                .Outcome,
            0);
}

TEST(RunPrograms, PlaceholderValuesStayOneArgumentEach) {
  TRunFixture f;
  const QString out = f.Tree.Path("args.txt");
  // The script writes each argument on its own line, so a value that was split would show as extra
  // lines and an empty argument as a blank one.
  const QString script = f.WriteScript(
      "args.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.toUtf8() + "\"\n");
  TBackupRun &run = f.StepRun();
  // The folder name holds a space, a semicolon and both forms of command substitution; a shell
  // that parsed the value would split it or run the touch commands.
  Parts(run).Decisions.BaseDest = f.Tree.Path("dest dir;$(touch pwned) `touch pwned2`");
  Parts(run).Decisions.TaskPath = f.Tree.Path("my task.buj");
  const TProgramOutcome r = Parts(run).Programs.Run(
      {script + " %dest% \"%STATUS%\" x%taskname%y '%zipname%' %nosuch%", 1, epEnabled}, iaQuiet,
      4);
  ASSERT_EQ(r.Outcome, 1) << f.StepLog();
  // Names match in either case (%STATUS% gives 4), text around a placeholder stays joined to it,
  // the empty zip name still makes an argument of its own, and the unknown %nosuch% is passed on
  // as written.
  EXPECT_EQ(QString::fromUtf8(f.Tree.ReadFile("args.txt")),
            run.State().BaseDest + "\n4\nx" + run.State().TaskPath + "y\n\n%nosuch%\n");
  EXPECT_FALSE(f.Tree.Exists("pwned"));
  EXPECT_FALSE(f.Tree.Exists("pwned2"));
}

TEST(RunPrograms, PasswordReachesOnlyInputAndEnvironment) {
  TRunFixture f;
  const QString out = f.Tree.Path("seen.txt");
  const QString script = f.WriteScript(
      "pw.sh", "read line; { printf '%s\\n' \"$@\"; printf 'env=%s\\n' \"$KELBRIN_PASSWORD\";"
               " printf 'in=%s\\n' \"$line\"; } > \"" +
                   out.toUtf8() + "\"\n");
  const TExternalProg prog{script + " --pass=%password% %PASSWORD%", 1, epEnabled};
  // The space, the $1 and the semicolon would change the secret if it went through shell expansion
  // or splitting on its way.
  const QByteArray secret = "pw $1;x";

  // Nobody can answer in an unattended run: not run, and said why.
  TBackupRun &run = f.StepRun();
  EXPECT_EQ(Parts(run).Programs.Run(prog, iaQuiet, -1).Outcome, 2);
  // This has to be checked before the attended run below, which creates the file.
  EXPECT_FALSE(f.Tree.Exists("seen.txt"));
  EXPECT_TRUE(f.StepLog().contains("needs a password that an unattended backup cannot ask for"));

  f.Ui.Attended = true;
  f.Ui.Password = secret;
  EXPECT_EQ(Parts(run).Programs.Run(prog, iaPrompt, -1).Outcome, 1);
  // Both placeholders become empty text on the command line: the first leaves "--pass=", the
  // second an empty argument and so a blank line. The secret itself arrives by the variable and
  // the first input line.
  EXPECT_EQ(f.Tree.ReadFile("seen.txt"), "--pass=\n\nenv=" + secret + "\nin=" + secret + "\n");
  EXPECT_FALSE(f.StepLog().contains(QString::fromUtf8(secret)));
  EXPECT_FALSE(f.Ui.Lines.join('\n').contains(QString::fromUtf8(secret)));
  EXPECT_TRUE(f.StepLog().contains("--pass=<password prompt>"));
}

TEST(RunPrograms, MissingProgramBeforeStopsTheBackupAsItsErrorLevelSays) {
  // The two levels lie on either side of 127: it is not below 1, so the run ends with errors, but
  // it is below 200, so the run ends OK.
  for (const int errorLevel : {1, 200}) {
    SCOPED_TRACE(errorLevel);
    TRunFixture f;
    // With its source deselected the run has no files to fail on, so the result depends on the
    // program alone.
    f.AddSource("src").Selected = false;
    f.Model.Settings.BuPreCmd = {"nothere.sh --x", errorLevel, epEnabled};
    const TJobResult r = f.Run();
    EXPECT_TRUE(r.Log.contains("  ### External program not found: nothere.sh --x"));
    // A shell reports a missing program as 127.
    EXPECT_EQ(r.ExitCode, errorLevel <= 127 ? TExitCode::Errors : TExitCode::Ok);
    EXPECT_EQ(r.Log.contains("  Status: OK"), errorLevel > 127);
  }
}

TEST(RunPrograms, TimeOutIsJudgedByTheIgnoreBit) {
  for (const bool ignore : {true, false}) {
    SCOPED_TRACE(ignore);
    TRunFixture f;
    const QString gate = f.MakeFifo("gate");
    const QString script = f.WriteScript("wait.sh", "read x < \"$1\"\n");
    // The 1 beside the flags limits the wait; epEnabled alone, as in the cancel test, waits
    // without limit.
    const int wait = epEnabled | 1 | (ignore ? epIgnoreTimeout : 0);
    const TProgramOutcome r =
        Parts(f.StepRun()).Programs.Run({script + " " + gate, 1, wait}, iaQuiet, -1);
    OpenGate(gate); // the program was left waiting; let it end
    EXPECT_EQ(r.Outcome, ignore ? 1 : 2);
    EXPECT_TRUE(f.StepLog().contains("  ### Time out executing external program: " + script));
  }
}

TEST(RunPrograms, CancelEndsTheWaitForAProgramWithoutLimit) {
  TRunFixture f;
  const QString started = f.MakeFifo("started");
  const QString gate = f.MakeFifo("gate");
  const QString script = f.WriteScript("wait.sh", "echo up > \"$1\"\nread x < \"$2\"\n");
  TBackupRun &run = f.StepRun();
  // Run blocks this thread, so the cancel must come from another. It is sent once the script's
  // line has been read, which proves that the program is already up and waiting.
  std::thread user([&] {
    QFile up(started);
    if (up.open(QIODevice::ReadOnly) && !up.readLine().isEmpty())
      Parts(run).Progress.Request(prEndProgramWait);
  });
  const TProgramOutcome r =
      Parts(run).Programs.Run({script + " " + started + " " + gate, 1, epEnabled}, iaQuiet, -1);
  // The thread uses this test's locals by reference and must end before they do; destroying a
  // std::thread that was not joined ends the whole process.
  user.join();
  OpenGate(gate);
  EXPECT_EQ(r.Outcome, 2);
  EXPECT_EQ(r.ExitValue, 258);
  EXPECT_EQ(run.Results().Status(), bsOK); // only the wait ended, not the run
}

TEST(RunPrograms, ProgramAfterFollowsItsConditionsAndGetsTheStatus) {
  for (const int conditions : {1, 0}) {
    SCOPED_TRACE(conditions);
    TRunFixture f;
    f.AddSource("one");
    f.AddSource("two");
    const QString script = f.WriteScript(
        "post.sh", "printf '%s' \"$1\" > \"" + f.Tree.Path("status.txt").toUtf8() + "\"\n");
    f.Model.Settings.BuPostCmd = {script + " %status%", conditions, epEnabled};
    // The run object is created inside f.Run, so the second argument hands its address out for the
    // progress hook to cancel it.
    TBackupRun *running = nullptr;
    f.Host.OnProgressInfo = [&](const QString &) { Parts(*running).Progress.Request(prCancel); };
    const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) { running = &run; });
    EXPECT_EQ(r.ExitCode, TExitCode::Aborted);
    // With bit 1 set the cancelled run, status 5, skips the program; with 0 the program runs and
    // receives that 5 as its argument.
    if (conditions & 1) {
      EXPECT_TRUE(r.Log.contains("  ### External program after backup was skipped [5]"));
      EXPECT_FALSE(f.Tree.Exists("status.txt"));
    } else {
      EXPECT_EQ(f.Tree.ReadFile("status.txt"), "5");
    }
  }
}

// A task file that another user may change runs none of its programs
// unasked: an unattended run is refused as an invalid task and says why; at
// the desktop the person is asked (default: no).
TEST(RunPrograms, TaskFileOthersMayChangeRunsNoProgram) {
  struct TCase {
    mode_t Mode;
    uid_t Owner; // 0: the file's writer itself
    TInteraction Ia;
    bool Runs;
    const char *Why;
  } const cases[] = {
      {0600, 0, iaQuiet, true, ""},
      {0644, 0, iaQuiet, true, ""},
      {0620, 0, iaQuiet, false, "its group may write it"},
      {0646, 0, iaQuiet, false, "everybody may write it"},
      {0600, 65534, iaQuiet, false, "it belongs to another user (65534)"},
      {0660, 0, iaPrompt, false, "its group may write it"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.Mode << " " << c.Owner << " " << int(c.Ia));
    // Without root the row with a foreign owner is passed over silently, so an ordinary test run
    // does not cover it.
    if (c.Owner != 0 && ::geteuid() != 0)
      continue; // only root can give a file away
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "a"}});
    const QByteArray marker = f.Tree.Path("ran.txt").toUtf8();
    f.Model.Settings.BuPostCmd = {f.WriteScript("post.sh", "touch \"" + marker + "\"\n"), 0,
                                  epEnabled};
    const QString task = f.SaveTask();
    // The mode is set after saving, on the finished file. Read access for others is harmless (0644
    // runs), while a write bit for the group (0620) or for everybody (0646) is refused.
    ASSERT_EQ(::chmod(QFile::encodeName(task).constData(), c.Mode), 0);
    if (c.Owner != 0) {
      ASSERT_EQ(::chown(QFile::encodeName(task).constData(), c.Owner, c.Owner), 0);
    }
    f.Ui.Attended = c.Ia == iaPrompt;
    const TJobResult r = f.RunJob(task, c.Ia);
    EXPECT_EQ(f.Tree.Exists("ran.txt"), c.Runs) << r.Log;
    EXPECT_EQ(r.ExitCode, c.Runs ? TExitCode::Ok : TExitCode::InvalidTask) << r.Log;
    if (!c.Runs) {
      EXPECT_TRUE(r.Log.contains("  *** The task file \"" + task +
                                 "\" can be changed by other users (" + c.Why +
                                 "): its programs before and after the backup are not run"))
          << r.Log;
      // Both modes refuse, but the question appears just in the iaPrompt row, where the answer is
      // no.
      EXPECT_EQ(f.Ui.Lines.join('\n').contains("Run them all the same?"), c.Ia == iaPrompt);
    }
  }
}

} // namespace
} // namespace kelbrin::test
