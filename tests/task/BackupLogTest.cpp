/*
 * Drives TBackupLog through a task's run and checks the bytes it leaves on disk. A typical test
 * opens a log, which fixes the file name and the level in force, writes lines and errors, and
 * closes it; the file is then read back and compared line by line. Folders and limits come from
 * the program-wide context, which the fixture points into a temporary tree before each test.
 * Clock, printing, error box and error counter are hooks on the log object, so tests replace them
 * and need no real time, printer or screen. Settings such as CmdProtMode, ShowErrors and ExitCode
 * must be set before the call that reads them.
 */
#include "task/BackupLog.h"
#include "TaskTestSupport.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/RecordingInteraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace kelbrin;
using kelbrin::test::TTempTree;

namespace {

class BackupLog : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so the guard outlives the tree declared after it.
  kelbrin::test::TProgramGuard FGuard;
  TTempTree FTree;

  void SetUp() override {
    ProgramContext().SettingsFolder = FTree.Path("settings") + "/";
    ProgramContext().ProgSettings.Directories.LogDir = FTree.Path("logs");
    ProgramContext().DefaultLogFile = FTree.Path("logs/KelBackup.log");
    ProgramContext().Portable = false;
  }
  // Takes a path relative to the tree and returns the text without its three-byte UTF-8 mark. The
  // check is an EXPECT because a fatal ASSERT needs a void function; on a file without the mark
  // the failure is recorded, and three bytes of real text are still cut off.
  QString LogText(const QString &rel = "logs/t.log") const {
    const QByteArray bytes = FTree.ReadFile(rel);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << rel;
    return QString::fromUtf8(bytes.mid(3));
  }
  // Freezes the clock, so that times in lines and dates in file names can be compared literally:
  // 08:09:10.123 in a verbose line, 2026-12-10 in the name of a log moved aside. The retry time
  // for the error log is zero, so a test does not wait there.
  static void Fixed(TBackupLog &log) {
    log.Now = [] { return QDateTime(QDate(2026, 12, 10), QTime(8, 9, 10, 123)); };
    log.ErrorLogRetryMs = 0;
  }
};

TEST_F(BackupLog, BlockOfOneRun) {
  TBackupLog log;
  Fixed(log);
  ASSERT_EQ(log.OpenLogFile(0x82, "t.log", false), 0);
  EXPECT_EQ(log.LastLogFile, FTree.Path("logs/t.log"));
  log.InitLog("Data backup");
  log.BeginLog(QDateTime(QDate(2026, 12, 10), QTime(8, 0)), "Daily");
  log.WriteToLog("  ==> plain");
  // The last two arguments are detail lines. An empty one writes nothing, which is why the summary
  // follows directly after "first detail".
  log.WriteErrorToLog("B", "Copy failed: \"a\"", "first detail", "");
  // A log opened at level 2 refuses this verbose error altogether: it takes no number and is
  // missing from the summary too.
  log.WriteErrorToLog(TLogLevel::Verbose, "B", "verbose error", "x", "y");
  log.WriteErrorSummary();
  log.CloseLogFile(false);
  const QStringList lines = LogText().split("\r\n");
  ASSERT_GE(lines.size(), 9);
  // Name, word size and version are matched by shape, so the test holds for each build. The log
  // was opened with 0x82, yet the brackets show 02: the summary flag is not part of the level
  // printed.
  EXPECT_TRUE(
      QRegularExpression(R"(^.+ - (64|32)-bit \(\d+\.\d+\.\d+\.\d+\) \[02\] - Data backup$)")
          .match(lines[0])
          .hasMatch())
      << lines[0];
  EXPECT_TRUE(lines[1].startsWith("  Operating system: "));
  EXPECT_EQ(lines[2], "  ==> Start: 2026-12-10 08:00:00 - Daily");
  EXPECT_EQ(lines[3], "  ==> plain");
  EXPECT_EQ(lines[4], "  *** (1) B: Copy failed: \"a\"");
  EXPECT_EQ(lines[5], "      -> first detail");
  EXPECT_EQ(lines[6], "  *** Summary of errors:");
  EXPECT_EQ(lines[7], "      => (1) B: Copy failed: \"a\"");
  EXPECT_EQ(lines[8], "") << "an empty line closes the block";
  // Eight lines of text, the closing empty line, and the empty piece that split() yields after the
  // final line break make ten.
  EXPECT_EQ(lines.size(), 10);
}

TEST_F(BackupLog, ANameWithControlCharactersStaysOnItsLine) {
  TBackupLog log;
  Fixed(log);
  ASSERT_EQ(log.OpenLogFile(0x82, "t.log", false), 0);
  log.WriteToLog(TLogLevel::Long, "      Copied: \"new\nline.txt\"");
  log.WriteErrorToLog(TLogLevel::Long, "B", "Error copying \"a\rb\"", "\x1b[2J", "");
  log.CloseLogFile(false);
  const QStringList lines = LogText().split("\r\n");
  ASSERT_GE(lines.size(), 3);
  // The doubled backslash is one character in the log: the line feed turns into the four visible
  // characters \x0A. Written raw, it would break the entry in two, and the rest of a file name
  // could pass for a log line.
  EXPECT_EQ(lines[0], "      Copied: \"new\\x0Aline.txt\"");
  EXPECT_EQ(lines[1], "  *** (1) B: Error copying \"a\\x0Db\"");
  EXPECT_EQ(lines[2], "      -> \\x1B[2J");
}

// A value of megabytes (a filter no person wrote) takes a line of bounded
// length, with a mark of how much was left out; C1 and bidirectional
// controls are shown as codes too.
TEST_F(BackupLog, ALongLineIsCutWithAMark) {
  TBackupLog log;
  Fixed(log);
  ASSERT_EQ(log.OpenLogFile(0x82, "t.log", false), 0);
  const QString filter = QString(10 * 1024 * 1024, u'x');
  log.WriteToLog(TLogLevel::Long, "    Filter: " + filter);
  log.WriteToLog(TLogLevel::Long, QString::fromUtf16(u"    \u009b2J\u202etxt.exe"));
  log.CloseLogFile(false);
  // The limit covers the whole file, mark and second line included. The text is ASCII, so one
  // character is one byte here.
  EXPECT_LT(QFileInfo(FTree.Path("logs/t.log")).size(), 2 * MaxLogLineChars);
  const QStringList lines = LogText().split("\r\n");
  ASSERT_GE(lines.size(), 2);
  const QString line = "    Filter: " + filter;
  // The count in the mark refers to the whole line, prefix included: 12 characters of "    Filter:
  // " plus 10485760 of the value, less MaxLogLineChars. The comparison sits inside EXPECT_TRUE so
  // that a failure prints the last 60 characters and not megabytes.
  EXPECT_TRUE(lines[0] ==
              line.left(MaxLogLineChars) +
                  QString(" [... %1 characters left out]").arg(line.size() - MaxLogLineChars))
      << lines[0].right(60).toStdString();
  EXPECT_EQ(lines[1], "    \\u009B2J\\u202Etxt.exe");
}

TEST_F(BackupLog, LevelRule) {
  struct Row {
    int logMode, lineMode;
    bool admitted;
  };
  // Levels are no plain scale. Log mode 5 refuses lines of level 2 and 3 but admits 6 and 7, while
  // mode 6 refuses 7. Line level 6 also passes in mode 2, and mode 0 refuses even level 1.
  const Row rows[] = {{1, 1, true},  {1, 2, false}, {5, 6, true}, {5, 7, true},  {5, 2, false},
                      {5, 3, false}, {2, 6, true},  {3, 3, true}, {0, 1, false}, {6, 7, false}};
  for (const Row &r : rows)
    // 7: a verbose line marked as a warning, which no caller writes.
    EXPECT_EQ(TBackupLog::LevelAdmits(r.logMode, TLogLevel(r.lineMode)), r.admitted)
        << r.logMode << "/" << r.lineMode;
}

TEST_F(BackupLog, SummaryIsLimitedToAHundredLines) {
  TBackupLog log;
  ASSERT_EQ(log.OpenLogFile(0x82, "t.log", false), 0);
  for (int i = 0; i < 101; ++i)
    log.WriteErrorToLog("S", QString("e%1").arg(i), 0);
  log.WriteErrorSummary();
  log.CloseLogFile(false);
  const QString text = LogText();
  // The opening bracket in the pattern keeps the "1 more errors" line out of the count. Numbers
  // start at 1 and i at 0, so e99 is error 100, the last one listed; e100 still stands in the log
  // itself as number 101.
  EXPECT_EQ(text.count("      => ("), 100);
  EXPECT_TRUE(text.contains("      => (100) S: e99\r\n      => 1 more errors\r\n"));
  EXPECT_TRUE(text.contains("  *** (101) S: e100\r\n"));
}

TEST_F(BackupLog, ErrorsWithoutSummaryAndSystemErrorDetails) {
  TBackupLog log;
  // Without the 0x80 flag errors are not collected: the line bears neither a number nor the "B: "
  // prefix, and WriteErrorSummary adds nothing.
  ASSERT_EQ(log.OpenLogFile(2, "t.log", false), 0);
  log.WriteErrorToLog("B", "not collected", 2);
  log.WriteErrorSummary();
  log.CloseLogFile(false);
  const QString text = LogText();
  // The system's own wording for error 2 differs by platform, so the check stops at the prefix.
  EXPECT_TRUE(text.contains("  *** not collected\r\n      -> System error: "));
  EXPECT_FALSE(text.contains("Summary"));
}

TEST_F(BackupLog, VerboseLinesCarryTheTime) {
  TBackupLog log;
  Fixed(log);
  ASSERT_EQ(log.OpenLogFile(3, "t.log", false), 0);
  log.LogTime = true;
  log.WriteToLog(TLogLevel::Short, "      step");
  log.WriteToLog(TLogLevel::Short, "");
  log.LogTime = false;
  log.WriteToLog(TLogLevel::Short, "  end");
  // The verbose log is written through at once.
  EXPECT_TRUE(LogText().contains("  08:09:10.123:   step\r\n\r\n  end\r\n"));
  log.CloseLogFile(false);
}

TEST_F(BackupLog, CommandLineModes) {
  struct Row {
    int cmd;
    int actMode;
    bool deletes;
  };
  // The command line's mode overrides the 0x1C2 passed to OpenLogFile, its summary flag included.
  // 13 gives level 3 and drops the old content, 3 gives level 3 and appends, 10 turns the log off
  // and leaves the file as it was.
  for (const Row &r : {Row{13, 3, true}, Row{3, 3, false}, Row{10, 0, false}}) {
    FTree.WriteFile("logs/t.log", "\xEF\xBB\xBFold\r\n");
    TBackupLog log;
    log.CmdProtMode = r.cmd;
    ASSERT_EQ(log.OpenLogFile(0x1C2, "t.log", false), 0);
    EXPECT_EQ(log.ActMode, r.actMode) << r.cmd;
    EXPECT_FALSE(log.ErrorSummary);
    log.CloseLogFile(false);
    EXPECT_EQ(LogText().contains("old"), !r.deletes) << r.cmd;
  }
}

TEST_F(BackupLog, BusyLogGoesToTheNextName) {
  // The three logs are open at the same time, so each finds the names before it taken and moves on
  // to the next number.
  TBackupLog first, second, third;
  ASSERT_EQ(first.OpenLogFile(1, "t.log", false), 0);
  ASSERT_EQ(second.OpenLogFile(1, "t.log", false), 0);
  ASSERT_EQ(third.OpenLogFile(1, "t.log", false), 0);
  EXPECT_EQ(second.LastLogFile, FTree.Path("logs/t-1.log"));
  EXPECT_EQ(third.LastLogFile, FTree.Path("logs/t-2.log"));
  second.WriteToLog("second run");
  first.CloseLogFile(false);
  second.CloseLogFile(false);
  third.CloseLogFile(false);
  EXPECT_TRUE(LogText("logs/t-1.log").contains("second run"));
  TBackupLog again;
  ASSERT_EQ(again.OpenLogFile(1, "t.log", false), 0);
  EXPECT_EQ(again.LastLogFile, FTree.Path("logs/t.log")) << "a closed log is free again";
  again.CloseLogFile(false);
}

TEST_F(BackupLog, RunsStartingTogetherEachKeepALogOfTheirOwn) {
  // Parallel tasks open the same log name at the same moment: each takes a
  // name of its own, begun with one byte-order mark, that holds its lines.
  constexpr int runs = 8;
  for (int round = 0; round < 10; ++round) {
    // Each round starts without the folder, so the parallel opens also have to cope with creating
    // it.
    QDir(FTree.Path("logs")).removeRecursively();
    std::vector<std::unique_ptr<TBackupLog>> logs;
    for (int i = 0; i < runs; ++i)
      logs.push_back(std::make_unique<TBackupLog>());
    // Holds the threads until the last of the eight has arrived, so that the opens overlap as far
    // as possible.
    std::latch start(runs);
    std::vector<int> results(runs, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = logs[i]->OpenLogFile(1, "t.log", false);
        logs[i]->WriteToLog(TLogLevel::Short, QString("run %1").arg(i));
      });
    for (std::thread &t : threads)
      t.join();
    QSet<QString> names;
    for (int i = 0; i < runs; ++i) {
      EXPECT_EQ(results[i], 0);
      names.insert(logs[i]->LastLogFile);
      logs[i]->CloseLogFile(false);
    }
    // No log is closed until the threads have joined, so a name cannot have been freed and taken
    // again: eight runs must give eight names.
    ASSERT_EQ(names.size(), runs) << "round " << round;
    for (int i = 0; i < runs; ++i) {
      // LogText wants a path relative to the tree, so the root and its slash are cut off.
      const QString rel = logs[i]->LastLogFile.mid(FTree.Path().size() + 1);
      const QString text = LogText(rel);
      EXPECT_EQ(text.trimmed(), QString("run %1").arg(i)) << rel;
    }
  }
}

TEST_F(BackupLog, SizeLimitMovesTheOldContentAside) {
  // The limit counts in units of 1024 bytes, and a log has to exceed it to be moved: 1024 bytes
  // stay in place, 1025 go to the dated name.
  ProgramContext().ProgSettings.LogSettings.LogSize = 1;
  FTree.WriteFile("logs/t.log", QByteArray(1024, 'x'));
  {
    TBackupLog log;
    Fixed(log);
    ASSERT_EQ(log.OpenLogFile(1, "t.log", false), 0);
    log.CloseLogFile(false);
  }
  EXPECT_FALSE(FTree.Exists("logs/t 2026-12-10.log")) << "exactly the limit stays";
  FTree.WriteFile("logs/t.log", QByteArray(1025, 'x'));
  TBackupLog log;
  Fixed(log);
  ASSERT_EQ(log.OpenLogFile(1, "t.log", false), 0);
  log.CloseLogFile(false);
  EXPECT_EQ(FTree.ReadFile("logs/t 2026-12-10.log").size(), 1025);
  EXPECT_TRUE(LogText().startsWith("Continuation of \"" + FTree.Path("logs/t 2026-12-10.log") +
                                   "\"\r\n\r\n"));
  // A second move the same day finds the name taken and appends to the large file.
  FTree.WriteFile("logs/t.log", QByteArray(2000, 'y'));
  TBackupLog more;
  Fixed(more);
  ASSERT_EQ(more.OpenLogFile(1, "t.log", false), 0);
  more.CloseLogFile(false);
  // Read as raw bytes because this file was seeded without a byte-order mark, which LogText would
  // report.
  EXPECT_GT(FTree.ReadFile("logs/t.log").size(), 2000);
  EXPECT_EQ(FTree.ReadFile("logs/t 2026-12-10.log").size(), 1025);
}

TEST_F(BackupLog, MailCopyWithTheLogOff) {
  TBackupLog log;
  Fixed(log);
  // Mode 0 switches the task log off, but the last argument asks for a copy to mail. That copy has
  // a level of its own and takes the short line but not the long one.
  ASSERT_EQ(log.OpenLogFile(0, "t.log", true), 0);
  EXPECT_EQ(log.ActMode, 0);
  EXPECT_TRUE(log.TempProt);
  const QString copyName = GetProgramTempDir() + "KL 26-12-10 08-09-10.log";
  EXPECT_EQ(log.TempLogName, copyName);
  log.WriteToLog(TLogLevel::Short, "short line");
  log.WriteToLog(TLogLevel::Long, "long line");
  // Ends writing but leaves the file in place, so it can be read or sent; CloseLogFile prints it
  // and then deletes it.
  log.CloseMailCopy();
  QFile copy(copyName);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("\xEF\xBB\xBFshort line\r\n"));
  copy.close();
  QString printed;
  log.TaskProtMode = 0x40;
  log.OnPrint = [&](const QString &f, QString &) {
    printed = f;
    return true;
  };
  log.CloseLogFile(false);
  EXPECT_EQ(printed, copyName);
  EXPECT_FALSE(QFileInfo::exists(copyName));
  EXPECT_FALSE(FTree.Exists("logs/t.log"));
}

TEST_F(BackupLog, FailedRunsGoToTheErrorLog) {
  struct Row {
    int exitCode;
    bool portable;
    bool entry;
    bool counted;
  };
  // Exit code 4 is entered and counted, 5 is entered but not counted, 0 does neither. A portable
  // program writes no entry even for code 4.
  for (const Row &r : {Row{4, false, true, true}, Row{5, false, true, false},
                       Row{0, false, false, false}, Row{4, true, false, false}}) {
    QFile::remove(FTree.Path("logs/KlErrors.log"));
    ProgramContext().Portable = r.portable;
    TBackupLog log;
    Fixed(log);
    int counted = 0;
    log.OnErrorCounted = [&] { ++counted; };
    ASSERT_EQ(log.OpenLogFile(1, "t.log", false), 0);
    log.InitLog("Data backup");
    log.BeginLog(QDateTime(QDate(2026, 1, 1), QTime(1, 2, 3)), "Task");
    log.LogInfo = "  Started by the scheduler";
    log.ExitCode = r.exitCode;
    log.CloseLogFile(true);
    EXPECT_EQ(FTree.Exists("logs/KlErrors.log"), r.entry) << r.exitCode;
    EXPECT_EQ(counted, r.counted ? 1 : 0) << r.exitCode;
    if (r.entry) {
      EXPECT_TRUE(LogText("logs/KlErrors.log")
                      .endsWith("  ==> Start: 2026-01-01 01:02:03 - Task\r\n  Started by the "
                                "scheduler\r\n  *** " +
                                GetExitCodeText(r.exitCode) + "\r\n\r\n"));
    }
  }
}

TEST_F(BackupLog, UnwritableLogIsReportedAndTheRunGoesOn) {
  // A path that leads through a regular file cannot be created whatever rights the user has, so
  // the open fails reliably.
  FTree.WriteFile("file", "x"); // a file where the log's folder should be
  // A run someone watches is told in an error box (its own, or the
  // interaction's when it sets none); an unattended one is not asked.
  for (const bool prompt : {true, false}) {
    SCOPED_TRACE(prompt);
    test::TRecordingInteraction user;
    TBackupLog log(user);
    const int err = log.OpenLogFile(1, FTree.Path("file/t.log"), false);
    EXPECT_NE(err, 0);
    // A failed open switches the log off, and the later write and close then have no file to work
    // on.
    EXPECT_EQ(log.ActMode, 0);
    log.CheckLogError(err, prompt);
    ASSERT_EQ(user.Calls.size(), prompt ? 1 : 0);
    if (prompt) {
      EXPECT_EQ(user.Calls[0].Kind, "Error");
      EXPECT_TRUE(user.Calls[0].Text.startsWith("Error opening log file!\n"));
      EXPECT_TRUE(user.Calls[0].Text.endsWith(FTree.Path("file/t.log")));
    }
    QString box;
    log.OnErrorBox = [&](const QString &t) { box = t; };
    log.CheckLogError(err, prompt);
    EXPECT_EQ(box.startsWith("Error opening log file!\n"), prompt);
    log.WriteToLog("dropped");
    log.CloseLogFile(false);
  }
}

TEST_F(BackupLog, ErrorListWindowFollowsTheRunsErrors) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    test::TRecordingInteraction user;
    TBackupLog log(user);
    Fixed(log);
    log.ShowErrors = show;
    log.TaskCaption = "Daily";
    ASSERT_EQ(log.OpenLogFile(0x82, "t.log", false), 0);
    log.WriteErrorToLog("B", "first", "", "");
    log.WriteErrorToLog("B", "second", "", "");
    log.CloseLogFile(false);
    using TCall = test::TRecordingInteraction::TCall;
    // The items carry the error's number but not the "B: " prefix that the summary in the file
    // shows. The list is complete without a call of WriteErrorSummary.
    const QList<TCall> expected{{"ListOpen", "Daily", "Summary of errors:"},
                                {"ListItem", "", "(1) first"},
                                {"ListItem", "", "(2) second"},
                                {"ListClose", "", ""}};
    EXPECT_EQ(user.Calls, show ? expected : QList<TCall>());
  }
}

TEST_F(BackupLog, AMailCopyThatWasNotPrintedIsNamedInTheTaskLog) {
  for (const bool printer : {true, false}) {
    SCOPED_TRACE(printer);
    // Logs are appended to, so the first pass's lines would otherwise remain in the second's.
    QFile::remove(FTree.Path("logs/t.log"));
    test::TRecordingInteraction user;
    QByteArray printed;
    if (printer)
      user.OnPrint = [&](const QString &file, QString &) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
          printed = f.readAll();
        return true;
      };
    TBackupLog log(user);
    Fixed(log);
    log.TaskProtMode = 0x41; // short log, printed after the run
    // No mail copy is asked for here; the print flag 0x40 alone is enough to have one made.
    ASSERT_EQ(log.OpenLogFile(log.TaskProtMode, "t.log", false), 0);
    log.WriteToLog("  ==> End");
    const QString copy = log.TempLogName;
    log.CloseLogFile(false);
    ASSERT_EQ(user.Calls.size(), 1);
    EXPECT_EQ(user.Calls[0].Kind, "Print");
    EXPECT_EQ(user.Calls[0].Text, copy);
    // The copy is deleted whether or not printing worked, so the callback has to read it before it
    // returns.
    EXPECT_FALSE(QFileInfo::exists(copy));
    if (printer) {
      EXPECT_EQ(printed, "\xEF\xBB\xBF  ==> End\r\n");
      EXPECT_EQ(LogText(), "  ==> End\r\n\r\n");
    } else {
      // The headless interaction cannot print: the log says so, as its last line.
      EXPECT_EQ(LogText(), "  ==> End\r\n  *** The log was not printed: printing needs the "
                           "desktop session, and this run has no display\r\n\r\n");
    }
  }
}

TEST_F(BackupLog, ReleasedLogCanBeOpenedByAnotherProgram) {
  TBackupLog log;
  ASSERT_EQ(log.OpenLogFile(1, "t.log", false), 0);
  log.WriteToLog("before");
  // Gives up the name while the object stays in use. Without this the second log would be sent on
  // to t-1.log.
  log.ReleaseLogFile(TLogLevel::Short);
  TBackupLog other;
  ASSERT_EQ(other.OpenLogFile(1, "t.log", false), 0);
  EXPECT_EQ(other.LastLogFile, FTree.Path("logs/t.log"));
  other.CloseLogFile(false);
  // The other log is closed by now, so the name is free again. Reopening appends, which keeps
  // "before" ahead of "after".
  log.ReopenLogFile(TLogLevel::Short);
  log.WriteToLog("after");
  log.CloseLogFile(false);
  const QString text = LogText();
  EXPECT_LT(text.indexOf("before"), text.indexOf("after"));
}

} // namespace
