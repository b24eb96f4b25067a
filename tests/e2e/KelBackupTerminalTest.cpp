// A job of the command line as a person at a terminal sees it, and as a
// pipe, a file or the journal of a timer receives it: a status line drawn in
// place while it works (on a terminal only, following its width), and one
// result line at its end, always.

#include "e2e/E2ESupport.h"
#include "e2e/TerminalProcess.h"

#include "common/ProcessGate.h"
#include "e2e/ReadGate.h"
#include "foundation/TerminalOutput.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelbrin {
namespace {

using test::TKelBackupWorld;
using test::TProcessGate;
using test::TReadGate;
using test::TRunResult;
using test::TTerminalProcess;

// The lines of a pipe's text.
QStringList Lines(const QString &text) {
  return text.split(u'\n', Qt::SkipEmptyParts);
}

// A backup held in its program before the copies: the status line shows it,
// follows the terminal when it gets narrower, is cleared before the result
// line, and nothing is drawn after that line.
TEST(KelBackupTerminal, AStatusLineFollowsTheTerminalAndGivesWayToTheResultLine) {
  TKelBackupWorld w;
  TProcessGate gate(w.Tree.Path("gate"));
  ASSERT_TRUE(gate.Ok());
  const QString script = w.Tree.WriteFile("programs/before-the-backup-holds-at-its-gate.sh",
                                          "#!/bin/sh\nread x < " + gate.Quoted().toUtf8() + "\n");
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"),
                  "PreCommand=" + script.toUtf8() + "\nPreWait=8192\n");
  TTerminalProcess terminal(test::KelBackup, {task, "/force"}, w.Env, w.Tree.Path(), 120);
  ASSERT_TRUE(terminal.Started());
  const auto held = [](const QString &line) {
    return line.startsWith("External program before backup");
  };
  ASSERT_TRUE(terminal.ReadUntil([&](const QByteArray &) {
    const QStringList lines = terminal.StatusLines();
    return std::any_of(lines.begin(), lines.end(), held);
  })) << terminal.Output.toStdString();
  const QStringList wide = terminal.StatusLines().filter("External program before backup");
  EXPECT_TRUE(wide.last().endsWith("before-the-backup-holds-at-its-gate.sh"))
      << wide.last().toStdString();
  EXPECT_GT(TerminalWidthOf(wide.last()), 40);

  // (A line drawn before the resize may still be on its way.)
  const qsizetype resized = terminal.Output.size();
  terminal.Resize(40);
  EXPECT_TRUE(terminal.ReadUntil([&](const QByteArray &) {
    const QStringList lines = terminal.StatusLines(resized);
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
      return held(line) && TerminalWidthOf(line) <= 39;
    });
  })) << "the narrower terminal is followed: "
      << terminal.Output.mid(resized).toStdString();

  gate.Open();
  EXPECT_EQ(terminal.Finish(), 0) << terminal.Output.toStdString();
  const QByteArray &out = terminal.Output;
  const qsizetype result = out.lastIndexOf("Backup task \"t.buj\": OK - 1 of 1 files copied");
  ASSERT_GE(result, 4) << out.toStdString();
  EXPECT_EQ(out.mid(result - 4, 4), "\r\x1b[K") << "the status line is cleared first";
  EXPECT_TRUE(out.endsWith('\n'));
  EXPECT_EQ(out.indexOf('\n', result), out.size() - 1) << "the result line is the last";
  EXPECT_EQ(out.count("Backup task \"t.buj\""), 1);
  EXPECT_FALSE(out.contains("Scanning directories:")) << "no stray line of the scan";
  EXPECT_TRUE(w.Tree.Exists("dest/src/a.txt"));
}

// A task never run before counts its total as it goes: its status line says
// what it found and copied, never a share of a total still counted nor a
// time left; the second run knows its total from the first and shows its
// share. Each run is held at the file of its second folder.
TEST(KelBackupTerminal, AFirstBackupShowsWhatItFoundAndTheNextItsShare) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj",
                  {{w.Tree.Path("first"), {{"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}}},
                   {w.Tree.Path("more"), {{"held.txt", "h"}}}},
                  w.Tree.Path("dest"));
  // As a new task holds it: no figures of a last run yet.
  QByteArray text = w.Read(task).toUtf8();
  text.replace("BackupMode=1\n", "BackupMode=1\nFileCount=0\nByteCountH=0\nByteCountL=0\n");
  w.Tree.WriteFile("tasks/t.buj", text);
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    // (Changed, and newer than its copy, so that the second run copies it
    // again.)
    QFile held(w.Tree.WriteFile("more/held.txt", QByteArray(run, 'h')));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_TRUE(held.setFileTime(QDateTime::currentDateTime().addSecs(run * 120),
                                 QFileDevice::FileModificationTime));
    held.close();
    TReadGate gate(w.Tree.Path("more/held.txt"));
    if (!gate.Ok())
      GTEST_SKIP() << gate.Why().toStdString();
    TTerminalProcess terminal(test::KelBackup, {task, "/force"}, w.Env, w.Tree.Path(), 200);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(gate.AwaitRead()) << terminal.Output.toStdString();
    const QString shown = run == 1 ? "3 files found" : "75% of 4 files";
    EXPECT_TRUE(terminal.ReadUntil([&](const QByteArray &) {
      return !terminal.StatusLines().filter(shown).isEmpty();
    })) << terminal.Output.toStdString();
    gate.Release();
    EXPECT_EQ(terminal.Finish(), 0) << terminal.Output.toStdString();
    if (run == 1) {
      for (const QString &line : terminal.StatusLines())
        EXPECT_FALSE(line.contains('%') || line.contains(" left")) << line.toStdString();
    }
  }
}

// Without a terminal (a pipe, a file, the journal) each job writes its one
// result line and nothing else: no escape codes, no progress; standard
// output stays empty. A failing job names its exit code's text and its log.
// "--progress" draws the status line on a pipe too; a quiet run writes only
// the result line.
TEST(KelBackupTerminal, EachJobEndsWithOneResultLineOnAPipe) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  const QString backup = w.Tree.Path("dest/src");
  struct TCase {
    QStringList Args;
    int Code;
    QString Line; // the start of the one line
  };
  const TCase cases[] = {
      {{task, "/force"}, 0, "Backup task \"t.buj\": OK - 1 of 1 files copied"},
      {{task, "/force", "/prompt:quiet"}, 0, "Backup task \"t.buj\": OK - 0 of 1 files copied"},
      {{w.Tree.WriteFile("tasks/v.vfj", "[Verify]\nSource=" + backup.toUtf8() + "\nDestDir=" +
                                            w.Tree.Path("src").toUtf8() + "\nOrigin=0\n"),
        "/verify"},
       0,
       "Verify task \"v.vfj\": OK"},
      {{w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + backup.toUtf8() + "\nDestDir=" +
                                            w.Tree.Path("out").toUtf8() + "\nUnCompress=3\n"),
        "/restore", "/prompt:quiet"},
       0,
       "Restore task \"r.rsj\": OK"},
      {{w.Tree.WriteFile("tasks/gone.vfj", "[Verify]\nSource=" + w.Tree.Path("nowhere").toUtf8() +
                                               "\nDestDir=" + w.Tree.Path("src").toUtf8() + "\n"),
        "/verify"},
       3,
       "Verify task \"gone.vfj\": "},
  };
  TRunResult r;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    r = w.Run(c.Args);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, c.Code) << r.Err.toStdString();
    ASSERT_EQ(Lines(r.Err).size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.startsWith(c.Line)) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(" - Elapsed time: ")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains('\r') || r.Err.contains("\x1b")) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    if (c.Code != 0) {
      // In the verify's words; its error is its status, not named twice.
      const QString log = r.Err.section(" - Exit code 3: The backup, the reference folder or "
                                        "the server could not be reached! - Log: ",
                                        1);
      EXPECT_TRUE(QFileInfo(log.trimmed()).isFile()) << r.Err.toStdString();
      EXPECT_FALSE(r.Err.contains(" (S)")) << r.Err.toStdString();
    }
  }

  // A source folder that is gone: the line names it, its control character
  // escaped.
  const QString gone = w.Tree.Path("gone\x1b[2Jfolder");
  r = w.Run({w.WriteTask("tasks/g.buj", {{gone, {}}}, w.Tree.Path("dest4")), "/force"});
  EXPECT_EQ(r.ExitCode, 3);
  ASSERT_EQ(Lines(r.Err).size(), 1) << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains("\x1b")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(" - Exit code 3: Source directory not found! - First error: "
                             "Directory \"" +
                             w.Tree.Path("gone\\x1B[2Jfolder") + "/\" not found! - Log: "))
      << r.Err.toStdString();

  // A file that cannot be written: errors during the backup, and the log to read.
  w.Tree.MakeDir("dest2/src/a.txt");
  const QString failing =
      w.WriteTask("tasks/f.buj", {{w.Tree.Path("src"), {}}}, w.Tree.Path("dest2"));
  r = w.Run({failing, "/force"});
  EXPECT_EQ(r.ExitCode, 4);
  ASSERT_EQ(Lines(r.Err).size(), 1) << r.Err.toStdString();
  EXPECT_TRUE(
      r.Err.startsWith("Backup task \"f.buj\": 1 error during backup (1 B) - 0 of 1 files copied"))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(" - Exit code 4: Errors during backup! - First error: "))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Err.trimmed().endsWith(" - Log: " + w.Settings("KelBackup.log")))
      << r.Err.toStdString();

  // (A new task's folders are counted first: the scan's status line.)
  const QString fresh =
      w.WriteTask("tasks/p.buj", {{w.Tree.Path("src"), {}}}, w.Tree.Path("dest3"));
  r = w.Run({fresh, "/force", "--progress"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Err.contains("\x1b[K")) << "forced on a pipe: " << r.Err.toStdString();
  EXPECT_TRUE(r.Err.section("\r\x1b[K", -1).startsWith("Backup task \"p.buj\": OK"))
      << "cleared before the result line: " << r.Err.toStdString();
}

} // namespace
} // namespace kelbrin
