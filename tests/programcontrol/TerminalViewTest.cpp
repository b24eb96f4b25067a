/*
 * Checks the text that a run puts on a terminal: the live status line, the closing result line and
 * the bytes the view writes. The line builders are called directly with filled-in states and
 * compared as whole strings, so the spacing and order of the parts are pinned too. Names with
 * control characters go through both builders. The last test joins the view, its output and its
 * interaction on a pipe and reads back what each call drew.
 */
#include "programcontrol/TerminalView.h"

#include "copyengine/FileActions.h"
#include "copyengine/ProgressTexts.h"
#include "foundation/BuConsts.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/TerminalOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// 41 characters long; the widths and shortened forms expected below depend on that length.
const QString Folder = QStringLiteral("/home/user/projects/alpha/src/deep/folder");

// A backup that copies a file, as the walk writes it.
TProgressState Copying() {
  TProgressState s;
  s.Open = true;
  s.SourceType = ssFile;
  s.Action = acCopy;
  // For a file the line shows the folder of the prompt, so "/file.txt" does not appear in the
  // expected texts.
  s.Prompt = Folder + QStringLiteral("/file.txt");
  s.TotalAmount = QStringLiteral("3,000 files");
  s.TotalProgress = 42;
  s.Status[0] = QStringLiteral("1,234 files copied");
  // A blank status counts as empty: it leaves neither a part nor extra spaces in the line.
  s.Status[1] = QStringLiteral(" ");
  s.Speed = QStringLiteral("12 MiB/s");
  // With 42% done after 12 s, the time left is 12 * 58 / 42 = 16.57 s, shown as 00:00:16.
  s.ElapsedMs = 12000;
  return s;
}

// The line follows the terminal's width: the folder shortens first, then
// goes, then the parts go by rank (the share of the total and the time stay
// longest); it never takes the last column.
TEST(TerminalView, TheStatusLineShowsTheWindowsValuesInTheTerminalsWidth) {
  // 96 columns: 20 for the action, 18 for the share, 18 for the count, 19 for speed and elapsed
  // time, 13 for the time left, and four gaps of two.
  const QString head = QStringLiteral("File is being copied  42% of 3,000 files  1,234 files "
                                      "copied  12 MiB/s - 00:00:12  00:00:16 left");
  EXPECT_EQ(TerminalStatusLine(Copying(), 200), head + QStringLiteral("  ") + Folder);
  const QString narrower = TerminalStatusLine(Copying(), 130);
  EXPECT_TRUE(narrower.startsWith(head + QStringLiteral("  /home/"))) << narrower.toStdString();
  EXPECT_TRUE(narrower.contains(QStringLiteral("...")) &&
              narrower.endsWith(QStringLiteral("/folder")))
      << narrower.toStdString();
  // Of 130 columns 129 may be used. The head takes 96 and the gap 2, which leaves 31 for the 41
  // characters of the folder, so its middle becomes dots.
  EXPECT_EQ(TerminalWidthOf(narrower), 129);
  // At 80 columns 79 may be used. The 96 of the head do not fit, but without speed and elapsed
  // time it is 75.
  EXPECT_EQ(TerminalStatusLine(Copying(), 0),
            QStringLiteral("File is being copied  42% of 3,000 files  1,234 files copied  "
                           "00:00:16 left"))
      << "an unknown width is 80";
  // Of 39 usable columns, share and time left take 18 + 2 + 13 = 33; action and count no longer
  // fit beside them.
  EXPECT_EQ(TerminalStatusLine(Copying(), 40), QStringLiteral("42% of 3,000 files  00:00:16 left"));
  // With 14 usable columns even the share is too long, and it is cut off hard, without dots.
  EXPECT_EQ(TerminalStatusLine(Copying(), 15), QStringLiteral("42% of 3,000 f"));

  // The hint replaces the words of the action, which is still acCopy here. For a directory the
  // prompt is the folder itself and is shown whole.
  TProgressState scanning = Copying();
  scanning.SourceType = ssDir;
  scanning.ActionHint = QStringLiteral("is being scanned:");
  scanning.Prompt = Folder;
  EXPECT_TRUE(TerminalStatusLine(scanning, 200)
                  .startsWith(QStringLiteral("Directory is being scanned  42%")));
  EXPECT_TRUE(TerminalStatusLine(scanning, 200).endsWith(QStringLiteral("  ") + Folder));
  // A restore, verify or clean-up run: a share of no named amount.
  TProgressState verifying;
  verifying.Open = true;
  verifying.ActionHint = QStringLiteral("was verified");
  verifying.Prompt = QStringLiteral("sub/a.txt");
  // A quarter done in 60 s leaves 60 * 75 / 25 = 180 s, or 00:03:00. Without a speed, the elapsed
  // time stands alone.
  verifying.TotalProgress = 25;
  verifying.Status[0] = QStringLiteral("12 files verified");
  verifying.ElapsedMs = 60000;
  EXPECT_EQ(
      TerminalStatusLine(verifying, 200),
      QStringLiteral("was verified  25%  12 files verified  00:01:00  00:03:00 left  sub/a.txt"));
  // A first run counts its total as it goes: what it found, never a share
  // of it nor a time left; the run's title says the same.
  TProgressState counting = Copying();
  counting.TotalAmount = QStringLiteral("3,600 files");
  counting.TotalCounting = true;
  // Set so that a share would show up if the line used it: neither 99% nor a time left may appear
  // while the total is still being counted.
  counting.TotalProgress = 99;
  counting.Status[0] = QStringLiteral("3,636 files copied");
  EXPECT_EQ(
      TerminalStatusLine(counting, 200),
      QStringLiteral("File is being copied  3,600 files found  3,636 files copied  12 MiB/s - "
                     "00:00:12  ") +
          Folder);
  EXPECT_EQ(ProgressTexts(counting).TitleProgress, QStringLiteral("3,600 files found => "));
  // Even with no amount to name, the counting flag alone must keep the percentage away.
  counting.TotalAmount.clear();
  EXPECT_FALSE(TerminalStatusLine(counting, 200).contains(u'%'))
      << TerminalStatusLine(counting, 200).toStdString();
  TProgressState closed = Copying();
  closed.Open = false;
  EXPECT_EQ(TerminalStatusLine(closed, 200), QString());
  // Of 59 usable columns, title, text and gaps take 20 + 2 + 14 + 2 = 38. The folder gets the
  // other 21: 4 from its start, 3 dots and 14 from its end.
  EXPECT_EQ(TerminalStatusWindowLine(QStringLiteral("Scanning directories"),
                                     QStringLiteral("Found: 3 files"), Folder, 60),
            QStringLiteral("Scanning directories  Found: 3 files  /hom...rc/deep/folder"));
}

TEST(TerminalView, TheResultLineNamesTheCodeAndTheLogOnlyWhenItFailed) {
  TJobResult ok;
  ok.Job = QStringLiteral("Backup task");
  ok.Task = QStringLiteral("/home/u/tasks/Daily.buj");
  ok.Status = QStringLiteral("OK");
  ok.Counts = QStringLiteral("3 of 3 files copied (12 B of 12 B)");
  ok.ElapsedMs = 61000;
  ok.LogFile = QStringLiteral("/home/u/.config/KelBackup6/KelBackup.log");
  // The log file is set but not shown, because the code was left at its default. The task appears
  // by its file name, without the folder.
  EXPECT_EQ(JobResultLine(ok), QStringLiteral("Backup task \"Daily.buj\": OK - 3 of 3 files copied "
                                              "(12 B of 12 B) - Elapsed time: 00:01:01"));
  TJobResult failed = ok;
  failed.Status = QStringLiteral("1 error during backup");
  failed.Code = TExitCode::Errors;
  EXPECT_EQ(JobResultLine(failed),
            QStringLiteral("Backup task \"Daily.buj\": 1 error during backup - 3 of 3 files copied "
                           "(12 B of 12 B) - Elapsed time: 00:01:01 - Exit code 4: Errors during "
                           "backup! - Log: /home/u/.config/KelBackup6/KelBackup.log"));
  // A run refused before its work has no counts and says why by its code.
  TJobResult refused;
  refused.Job = QStringLiteral("Restore task");
  refused.Task = QStringLiteral("r.rsj");
  refused.Code = TExitCode::SourceNotFound;
  // With no status, the text of the code takes its place and so appears twice. The empty counts
  // drop out together with their separator.
  EXPECT_EQ(JobResultLine(refused),
            QStringLiteral("Restore task \"r.rsj\": Source directory not found! - Elapsed time: "
                           "00:00:00 - Exit code 3: Source directory not found!"));
}

// A failed job's line speaks the job's words, names its first error as one
// line with the name escaped, and leaves out the marks of the log's lines.
TEST(TerminalView, TheResultLineOfAFailureNamesItsFirstErrorInTheJobsWords) {
  struct TCase {
    const char *Name;
    TJobResult Result;
    QString Line;
  };
  // Builds a result with no counts, log or elapsed time, so those parts are missing or read
  // 00:00:00 in the expected lines.
  const auto result = [](const char *job, int kind, const char *status, TExitCode code,
                         const QString &firstError) {
    TJobResult r;
    r.Job = QLatin1String(job);
    r.Task = QStringLiteral("/home/u/tasks/j");
    r.Status = QLatin1String(status);
    r.Code = code;
    // A negative kind leaves the job's own text empty, and the line then falls back to the general
    // text of the code, as the backup case below shows.
    r.CodeText = kind < 0 ? QString() : GetToolJobExitCodeText(kind, code);
    r.FirstError = firstError;
    return r;
  };
  // The cases differ in how the first error is treated. It is left out when it equals the status,
  // as in the restore. A lone line feed inside a name becomes \x0A, while the CR LF pairs of a
  // message laid out for a box become single spaces.
  const TCase cases[] = {
      {"a verify that found differences",
       result("Verify task", taVerify, "1 difference", TExitCode::Errors,
              QStringLiteral("File differs: \"a.txt\"")),
       QStringLiteral("Verify task \"j\": 1 difference - Elapsed time: 00:00:00 - Exit code 4: "
                      "Differences or errors found! - First error: File differs: \"a.txt\"")},
      {"a restore whose backup is gone: its status is its error, without the log's mark",
       result("Restore task", taRestore, "Could not find directory: \"/m/Gone\" (S)",
              TExitCode::SourceNotFound,
              QStringLiteral("Could not find directory: \"/m/Gone\" (S)")),
       QStringLiteral("Restore task \"j\": Could not find directory: \"/m/Gone\" - Elapsed "
                      "time: 00:00:00 - Exit code 3: The backup or its server could not be "
                      "reached!")},
      {"a backup whose source folder has a line break in its name",
       result("Backup task", -1, "1 error during backup", TExitCode::SourceNotFound,
              QStringLiteral("Directory \"/h/Go\nne\" not found!")),
       QStringLiteral("Backup task \"j\": 1 error during backup - Elapsed time: 00:00:00 - Exit "
                      "code 3: Source directory not found! - First error: Directory "
                      "\"/h/Go\\x0Ane\" not found!")},
      {"a message laid out for a box",
       result("Verify task", taVerify, "", TExitCode::SourceNotFound,
              QStringLiteral("File\r\n\"/m/b.zip\"\r\nnot found!")),
       QStringLiteral("Verify task \"j\": The backup, the reference folder or the server could "
                      "not be reached! - Elapsed time: 00:00:00 - Exit code 3: The backup, the "
                      "reference folder or the server could not be reached! - First error: File "
                      "\"/m/b.zip\" not found!")},
      {"a clean-up: its own words",
       result("Cleanup task", taCleanup, "2 errors", TExitCode::Errors, QString()),
       QStringLiteral("Cleanup task \"j\": 2 errors - Elapsed time: 00:00:00 - Exit code 4: "
                      "Errors while deleting!")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(JobResultLine(c.Result), c.Line);
  }
  // A code a job never gives keeps the run's text.
  EXPECT_EQ(GetToolJobExitCodeText(taVerify, TExitCode::DestNotFound),
            GetExitCodeText(TExitCode::DestNotFound));
}

// A name can neither steer the terminal nor forge a line: the status line
// and the result line show its control characters as codes, and the status
// line still fits the terminal's width with them.
TEST(TerminalView, NamesReachTheTerminalEscaped) {
  // Holds a window title sequence, a clear-screen sequence, the one-character form of the escape
  // introducer (U+009B), a right-to-left override, and a line feed followed by a made-up result
  // line.
  const QString hostile = QString::fromUtf16(u"/src/\x1b]0;owned\x07\x1b[2J\u009b31m\u202etxt.exe\n"
                                             u"Backup task: OK\r");
  TProgressState s = Copying();
  s.Prompt = hostile + QStringLiteral("/file.txt");
  // True if the line has no C0 control, no DEL or C1 control (0x7F to 0x9F) and no bidirectional
  // embedding or override mark (0x202A to 0x202E).
  const auto clean = [](const QString &line) {
    for (const QChar c : line)
      if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) ||
          (c.unicode() >= 0x202A && c.unicode() <= 0x202E))
        return false;
    return true;
  };
  // Escaping makes a name longer, since one character becomes four or six. The narrow width
  // therefore checks that the line is measured with the codes in it; the wide one leaves room for
  // the whole name.
  for (const int columns : {300, 110}) {
    const QString line = TerminalStatusLine(s, columns);
    EXPECT_TRUE(clean(line)) << line.toStdString();
    EXPECT_LE(TerminalWidthOf(line), columns - 1);
  }
  EXPECT_TRUE(TerminalStatusLine(s, 300).endsWith(QStringLiteral(
      "/src/\\x1B]0;owned\\x07\\x1B[2J\\u009B31m\\u202Etxt.exe\\x0ABackup task: OK\\x0D")));
  TJobResult result;
  result.Job = QStringLiteral("Backup task");
  // mid(5) drops "/src/". The rest has no slash, so all of it lands in the file name, the part of
  // the task path the result line shows.
  result.Task = QStringLiteral("/t/") + hostile.mid(5) + QStringLiteral(".buj");
  result.Status = QStringLiteral("OK");
  EXPECT_TRUE(clean(JobResultLine(result))) << JobResultLine(result).toStdString();
}

// The view draws a run at once when it begins, and the status window of
// the scan before the run's progress opens; after Hide it no longer reads
// the run's model, which may go.
TEST(TerminalView, DrawsARunUntilItIsHidden) {
  int fds[2];
  // Non-blocking, so that reading an empty pipe returns at once instead of hanging the test.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  // Drains the pipe, so each check sees just the bytes written since the one before it. Leaving
  // out a call would mix two draws.
  const auto take = [&fds] {
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, n);
    return bytes;
  };
  {
    // The output, view and interaction live in this block, so they are destroyed before the pipe's
    // ends are closed.
    TTerminalOutput output(fds[1]);
    TTerminalView view(output, 3600 * 1000); // no tick within the test
    TTerminalInteraction interaction(view, output);
    {
      auto progress = std::make_unique<TRunProgress>();
      view.Show(*progress);
      EXPECT_EQ(take(), QByteArray()) << "nothing to show yet";
      interaction.ShowStatusWindow(QStringLiteral("Scanning directories"), Folder, true);
      // The carriage return goes back to the start of the line and ESC [K erases what is left to
      // the right, so a shorter line leaves no rest of a longer one.
      EXPECT_EQ(take(), "\rScanning directories  " + Folder.toUtf8() + "\x1b[K");
      interaction.CloseStatusWindow();
      EXPECT_EQ(take(), "\r\x1b[K");
      progress->ShowProgress(TProgressStart());
      progress->UpdatePrompt(ssDir, QStringLiteral("is being scanned:"), Folder, 0);
      progress->SetElapsedTime(61000);
      // The three updates before it write nothing themselves; this call draws the new state
      // without waiting for a tick.
      view.Show(*progress);
      // 26 + 2 + 8 + 2 + 41 = 79 columns, exactly what a width of 80 leaves, so a longer Folder
      // would be shortened at that width.
      EXPECT_EQ(take(), "\rDirectory is being scanned  00:01:01  " + Folder.toUtf8() + "\x1b[K");
      interaction.MessageDialog(QStringLiteral("a message"), mtWarning);
      // The status line is erased first, then the message gets a line of its own, and the status
      // line is drawn again below it.
      EXPECT_EQ(take(), "\r\x1b[KWarning: a message\n\rDirectory is being scanned  00:01:01  " +
                            Folder.toUtf8() + "\x1b[K")
          << "the view's messages go through the same output";
      // Has to come before the end of the block, which destroys the progress the view reads.
      view.Hide();
      EXPECT_EQ(take(), "\r\x1b[K");
    }
    interaction.ShowStatusWindow(QStringLiteral("Scanning directories"), Folder, true);
    EXPECT_EQ(take(), QByteArray()) << "no run shown: nothing drawn";
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

} // namespace
} // namespace kelbrin
