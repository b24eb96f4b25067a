/*
 * Starts real child processes, mostly small shell scripts, and checks the number that comes back:
 * 0 for success, ExitCodeFlag combined with the code for other exits, a bare error number such as
 * 2 or 267 when the start fails, and WaitTimeout when the wait is given up. Where a program must
 * still be running when the wait ends, it blocks on a gate in a temporary folder that the test
 * opens only afterwards, so the outcome does not hang on machine speed. Two tables without any
 * process cover decoding of output bytes and splitting of command lines.
 */
#include "foundation/WinExecute.h"
#include "common/ProcessGate.h"
#include "common/TestSupport.h"
#include "foundation/RecordingInteraction.h"
#include "platform/Clock.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace kelbrin;
using kelbrin::test::TProcessGate;

namespace {

// The script is placed between single quotes, so it must not contain one itself. Sh("exit 3")
// gives /bin/sh -c 'exit 3', which is split into three words, the last being the whole script.
QString Sh(const QString &script) {
  return QStringLiteral("/bin/sh -c '%1'").arg(script);
}

} // namespace

// The flag keeps a program's own exit code apart from an error number: exit 3 gives ExitCodeFlag |
// 3, while a bare 3 would be an error of the start. A signal is added to 128 as shells do, so
// signal 9 reads as exit code 137.
TEST(RunConsoleProgram, ResultEncodesExitCodes) {
  struct Row {
    const char *script;
    quint32 expected;
  } rows[] = {
      {"exit 0", 0},
      {"exit 3", ExitCodeFlag | 3},
      {"exit 255", ExitCodeFlag | 255},
      // A program killed by a signal failed; it never reads as exit code 0.
      {"kill -9 $$", ExitCodeFlag | (128 + 9)},
      {"kill -11 $$", ExitCodeFlag | (128 + 11)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.script);
    EXPECT_EQ(RunConsoleCommand(Sh(QString::fromLatin1(r.script)), QString(), 0, 10000, false,
                                nullptr, Nobody()),
              r.expected);
  }
}

TEST(RunConsoleProgram, MissingProgramGivesFileNotFound) {
  EXPECT_EQ(RunConsoleCommand(QStringLiteral("/nonexistent/prog arg"), QString(), rcCapture, 1000,
                              false, nullptr, Nobody()),
            2u);
  // The program exists here, so the missing working folder alone causes the failure, and its
  // number differs from the 2 of a missing program.
  EXPECT_EQ(RunConsoleCommand(QStringLiteral("true"), QStringLiteral("/nonexistent-dir"), 0, 1000,
                              false, nullptr, Nobody()),
            267u);
}

TEST(RunConsoleProgram, CapturesLargeOutputWithoutBlocking) {
  // Far more than a pipe holds: the program must not wait for a reader.
  QStringList out;
  // The lines line0 to line19999 with their line ends make 188,890 bytes, well above the 64 KiB a
  // Linux pipe holds by default.
  const quint32 r = RunConsoleCommand(
      Sh(QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done")),
      QString(), rcCapture, 30000, false, &out, Nobody());
  EXPECT_EQ(r, 0u);
  // This has to stop the test on a wrong size, because first() and last() need a list that is not
  // empty.
  ASSERT_EQ(out.size(), 20000);
  EXPECT_EQ(out.first(), QStringLiteral("line0"));
  EXPECT_EQ(out.last(), QStringLiteral("line19999"));
}

TEST(RunConsoleProgram, StandardErrorOnlyWithItsFlag) {
  QStringList out;
  const QString cmd = Sh(QStringLiteral("echo out; echo err >&2; exit 1"));
  EXPECT_EQ(RunConsoleCommand(cmd, QString(), rcCapture, 5000, false, &out, Nobody()),
            ExitCodeFlag | 1);
  EXPECT_EQ(out, QStringList{QStringLiteral("out")});
  // The list of the first run is passed again. The two entries expected below show that a run
  // replaces the old content; appending would give out, out, err.
  EXPECT_EQ(RunConsoleCommand(cmd, QString(), rcCapture | rcStdErr, 5000, false, &out, Nobody()),
            ExitCodeFlag | 1);
  EXPECT_EQ(out, (QStringList{QStringLiteral("out"), QStringLiteral("err")}));
}

TEST(RunConsoleProgram, ArgumentsAreNeverInterpretedByAShell) {
  kelbrin::test::TTempTree tree;
  const QString victim = tree.WriteFile(QStringLiteral("keep.txt"), "data");
  QStringList out;
  // Quoted text with shell syntax arrives as one literal argument.
  const QString cmd = QStringLiteral("printf '%s\\n' \"x; rm %1\" '$(id)'").arg(victim);
  // printf repeats its format for each further argument, so two output lines prove that exactly
  // two arguments arrived.
  EXPECT_EQ(RunConsoleCommand(cmd, QString(), rcCapture, 5000, false, &out, Nobody()), 0u);
  EXPECT_EQ(out, (QStringList{QStringLiteral("x; rm ") + victim, QStringLiteral("$(id)")}));
  EXPECT_TRUE(QFile::exists(victim));
}

TEST(RunConsoleProgram, WorkingFolderIsUsed) {
  kelbrin::test::TTempTree tree;
  QStringList out;
  EXPECT_EQ(
      RunConsoleCommand(QStringLiteral("pwd"), tree.Path(), rcCapture, 5000, false, &out, Nobody()),
      0u);
  // value(0) gives an empty string on an empty list, so a run without output fails the comparison
  // instead of stopping the program.
  EXPECT_EQ(out.value(0), tree.Path());
}

TEST(RunConsoleProgram, TimeOutReportsWaitTimeoutAndStillActive) {
  struct Row {
    int timeout;
    bool exitCodeOnTimeout;
    quint32 expected;
  } rows[] = {
      {300, false, WaitTimeout},
      {-300, false, WaitTimeout}, // a negative limit counts by its absolute value
      {300, true, ExitCodeFlag | StillActive},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.timeout);
    kelbrin::test::TTempTree tree;
    // The program cannot end before the gate opens, which happens only after
    // the wait has given up; the clock passes the limit in a few readings.
    TProcessGate gate(tree.Path(QStringLiteral("gate")));
    ASSERT_TRUE(gate.Ok());
    const auto clock = std::make_shared<TSteppingClock>(std::chrono::milliseconds(100));
    TScopedMonoClock useClock(clock);
    EXPECT_EQ(RunConsoleCommand(Sh(QStringLiteral("read x < ") + gate.Path()), QString(), rcCapture,
                                r.timeout, r.exitCodeOnTimeout, nullptr, Nobody()),
              r.expected);
    // Measured on the same stepping clock the wait reads. For the row with -300 it also shows that
    // a negative limit does not end the wait at once.
    EXPECT_GE(clock->Peek() - clock->Start(), std::chrono::milliseconds(300))
        << "the wait gave up before its limit";
    // Lets the shell's read finish, so the program does not stay blocked after the row is done.
    gate.Open();
  }
}

// A time limit of 0 means no limit, so only the cancel can end this wait. It is reported as
// WaitTimeout, the same as a limit that ran out.
TEST(RunConsoleProgram, CancelEndsAnUnlimitedWait) {
  kelbrin::test::TTempTree tree;
  // The two gates work in opposite directions: the shell writes to the first to tell that it runs,
  // then reads from the second and blocks.
  TProcessGate started(tree.Path(QStringLiteral("started"))),
      gate(tree.Path(QStringLiteral("gate")));
  ASSERT_TRUE(started.Ok() && gate.Ok());
  // Cancelled once the program runs; it cannot end by itself before the gate opens.
  std::thread canceller([&started] {
    // Without this wait the cancel could come before the program was started.
    started.AwaitChild();
    CancelProgramWait();
  });
  EXPECT_EQ(RunConsoleCommand(
                Sh(QStringLiteral("echo > %1; read x < %2").arg(started.Path(), gate.Path())),
                QString(), 0, 0, false, nullptr, Nobody()),
            WaitTimeout);
  // A std::thread must be joined before it is destroyed, and its function uses the gate "started"
  // by reference.
  canceller.join();
  gate.Open();
}

TEST(RunConsoleProgram, OutputIsShownThroughTheInteractionWhenNoListIsGiven) {
  kelbrin::test::TRecordingInteraction user;
  {
    EXPECT_EQ(RunConsoleCommand(QStringLiteral("echo hello"), QString(), rcCapture | rcShowOutput,
                                5000, false, nullptr, user),
              0u);
    // Nothing to show: no window.
    EXPECT_EQ(RunConsoleCommand(QStringLiteral("true"), QString(), rcCapture | rcShowOutput, 5000,
                                false, nullptr, user),
              0u);
  }
  using TCall = kelbrin::test::TRecordingInteraction::TCall;
  // Two runs but one call: the second run printed nothing.
  EXPECT_EQ(user.Calls, QList<TCall>{TCall({"ShowText", "echo", "hello\n"})});
  EXPECT_EQ(user.Lines, QStringList{"echo\nhello\n"}) << "the headless window writes the text";
}

// One handle is waited on three times. A wait that times out must leave it usable, or the exit
// code 7 could not be fetched at the end.
TEST(StartProcess, WaitKeepsTheHandleAfterATimeOut) {
  kelbrin::test::TTempTree tree;
  TProcessGate gate(tree.Path(QStringLiteral("gate")));
  ASSERT_TRUE(gate.Ok());
  PProcessHandle p = StartProcess(
      Sh(QStringLiteral("read x < ") + gate.Path() + QStringLiteral("; exit 7")), QString());
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitForProcess(*p, 100, false), WaitTimeout);
  EXPECT_EQ(WaitForProcess(*p, 100, true), ExitCodeFlag | StillActive);
  gate.Open();
  // With the gate open the script goes on to exit 7, and the limit of 0 waits as long as that
  // takes.
  EXPECT_EQ(WaitForProcess(*p, 0, false), ExitCodeFlag | 7);
}

// Unlike RunConsoleCommand, which returns an error number for a program that is missing, these
// functions throw.
TEST(StartProcess, FailuresRaise) {
  EXPECT_THROW(StartProcess(QStringLiteral("/nonexistent/program"), QString()), EProcessError);
  EXPECT_THROW(StartProcessAsUser(QStringLiteral("u"), QString(), QStringLiteral("secret"),
                                  QStringLiteral("true"), QString()),
               EProcessError);
}

TEST(ShellStartProcess, RunsScriptsThroughTheirInterpreter) {
  kelbrin::test::TTempTree tree;
  // No execute bit: the #! line names the interpreter.
  const QString script = tree.WriteFile(QStringLiteral("my script.sh"), "#!/bin/sh\nexit \"$1\"\n");
  // The script ends with its first argument as exit code, so 4 comes back as ExitCodeFlag | 4. The
  // blank in the file name shows that the path is not split into words.
  EXPECT_EQ(ShellStartProcess(script, QStringLiteral("4"), QString(), false, 5000, false),
            ExitCodeFlag | 4);
  EXPECT_EQ(ShellStartProcess(script, QStringLiteral("0"), QString(), false, 5000, false), 0u);
  EXPECT_EQ(
      ShellStartProcess(QStringLiteral("/nonexistent/x"), QString(), QString(), false, 1000, false),
      2u);
}

// Valid UTF-8 wins over the given code page: c3 bc is read as ü even with 850. The bytes fc df are
// not valid UTF-8 and are read as Windows-1252 although 850 was asked for. Byte 80 is € in 1252
// but stays U+0080 in 28591, which is Latin-1.
TEST(DecodeConsoleOutput, LocaleAndWindowsCodePages) {
  struct Row {
    QByteArray bytes;
    int codePage;
    QString expected;
  } rows[] = {
      {QByteArray(), 850, QString()},
      {"plain", 850, QStringLiteral("plain")},
      {"gr\xc3\xbc\xc3\x9f", 850, QStringLiteral("grüß")},
      {"gr\xfc\xdf", 850, QStringLiteral("grüß")}, // not UTF-8: Windows-1252
      {"\x80 \x9c", 1252, QStringLiteral("€ œ")},
      {"\x80", 28591, QString(QChar(0x80))},
  };
  for (const Row &r : rows)
    EXPECT_EQ(DecodeConsoleOutput(r.bytes, r.codePage), r.expected) << r.bytes.toHex();
}

// Quoted pieces that touch form one word, so 'it''s' gives its. Inside double quotes a backslash
// is removed before a quote but kept before n. An empty pair of quotes is an empty word, while
// blanks alone give none, and an open quote runs to the end of the line.
TEST(SplitCommandLine, ShellLikeQuotingWithoutExpansion) {
  struct Row {
    QString line;
    QStringList words;
  } rows[] = {
      {QString(), {}},
      {QStringLiteral("   "), {}},
      {QStringLiteral("a  b\tc"), {"a", "b", "c"}},
      {QStringLiteral("'a b' \"c d\""), {"a b", "c d"}},
      {QStringLiteral("'it''s'"), {"its"}},
      {QStringLiteral("\"say \\\"hi\\\" \\n\""), {"say \"hi\" \\n"}},
      {QStringLiteral("a\\ b"), {"a b"}},
      {QStringLiteral("''"), {""}},
      {QStringLiteral("$HOME `id` *"), {"$HOME", "`id`", "*"}},
      {QStringLiteral("'unterminated"), {"unterminated"}},
  };
  for (const Row &r : rows)
    EXPECT_EQ(SplitCommandLine(r.line), r.words) << r.line;
}

TEST(RunProgram, InputEnvironmentAndSignalReachTheCaller) {
  TProgramRun run;
  run.Args = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("read line; printf '%s|%s|%s' \"$line\" \"$KL_SECRET\" \"$HOME\"")};
  run.Environment = {QStringLiteral("KL_SECRET=s3 cr;et"), QStringLiteral("HOME=/elsewhere")};
  run.Input = "typed words\n";
  run.Flags = rcCapture;
  run.Timeout = 10000;
  TProgramResult r = RunProgram(run);
  EXPECT_EQ(r.Code, 0u);
  EXPECT_EQ(r.Signal, 0);
  // The variables are added to the environment, one replacing its namesake.
  EXPECT_EQ(r.Output, QByteArray("typed words|s3 cr;et|/elsewhere"));

  // A fresh object drops the input, variables, flags and limit of the first run.
  run = TProgramRun();
  run.Args = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")};
  r = RunProgram(run);
  EXPECT_EQ(r.Signal, 9);
  EXPECT_EQ(r.Code, ExitCodeFlag | (128 + 9));
}

TEST(RunProgram, CancelEndsTheWaitAndLeavesTheProgramRunning) {
  kelbrin::test::TTempTree tree;
  const QString gate = tree.Path("gate");
  ASSERT_EQ(kelbrin::test::RunTool("mkfifo", {gate}).ExitCode, 0);
  TProgramRun run;
  // Blocks until the test opens the gate.
  run.Args = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("cat \"$0\""), gate};
  int asked = 0;
  // The callback is asked repeatedly during the wait and agrees on its third call. The count
  // checked below shows that it is not asked again after that.
  run.Cancelled = [&] { return ++asked == 3; };
  const TProgramResult r = RunProgram(run);
  EXPECT_EQ(r.Code, WaitTimeout);
  EXPECT_EQ(asked, 3);
  QFile open(gate);
  // Opening a FIFO for writing blocks until it has a reader, so this returns only because cat was
  // left running. Closing the file at the end of the test gives cat its end of input.
  ASSERT_TRUE(open.open(QIODevice::WriteOnly)); // the program still reads the gate
}
