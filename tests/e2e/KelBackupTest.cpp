// KelBackup as users, scripts and schedulers start it: the built program on
// real folders and task files, its exit codes, logs and end actions.

#include "common/ByteNameFiles.h"
#include "e2e/E2ESupport.h"
#include "e2e/TerminalProcess.h"
#include "e2e/ToolJobE2E.h"
#include "task/TaskFileValues.h"

#include "KelbrinVersion.h"

#include <QDate>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <csignal>
#include <functional>

namespace kelbrin {
namespace {

using test::AwaitOutput;
using test::TKelBackupWorld;
using test::TRunResult;
using test::TSource;

// The settings file of the program: no start delay for "auto", plus lines.
// A copy of name somewhere below folder (schedule steps have folders of their own).
bool HasCopy(const TKelBackupWorld &w, const QString &folder, const QString &name) {
  QDirIterator it(w.Tree.Path(folder), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (it.next().endsWith("/" + name))
      return true;
  return false;
}

void WriteSettings(const TKelBackupWorld &w, const QByteArray &lines = QByteArray()) {
  QDir().mkpath(w.Settings());
  w.Tree.WriteFile("config/KelBackup6/KelBackup.ini", "[Config]\nStartup=0\n" + lines);
}

TEST(KelBackupE2E, TheFirstBackupOfTheReadme) {
  TKelBackupWorld w;
  w.Tree.WriteFile("home/kelbrin-demo/hello.txt", "Hello, backup\n");
  QFile::copy(QStringLiteral(KELBRIN_SOURCE_DIR) + "/examples/FirstBackup.buj",
              w.Tree.Path("home/FirstBackup.buj"));
  const TRunResult r = w.Run({w.Tree.Path("home/FirstBackup.buj"), "/force",
                              "/backupdir:" + w.Tree.Path("home/kelbrin-backup")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(w.Tree.ReadFile("home/kelbrin-backup/kelbrin-demo/hello.txt"), "Hello, backup\n");
  EXPECT_TRUE(w.Log().contains("Status: OK"));
  // The line the README shows.
  EXPECT_TRUE(r.Err.startsWith(
      "Backup task \"FirstBackup.buj\": OK - 1 of 1 files copied (14 B of 14 B) - Elapsed time: "))
      << r.Err.toStdString();
}

TEST(KelBackupE2E, EachExitCodeFromARealCause) {
  struct TCase {
    const char *What;
    int Code;
    std::function<QStringList(TKelBackupWorld &)> Prepare;
  };
  const TCase cases[] = {
      {"a backup", 0,
       [](TKelBackupWorld &w) {
         return QStringList{w.WriteTask("tasks/ok.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest")),
                            "/force"};
       }},
      {"no such task file", 1,
       [](TKelBackupWorld &w) {
         return QStringList{w.Tree.Path("tasks/none.buj"), "/force"};
       }},
      {"no such task name", 1,
       [](TKelBackupWorld &) {
         return QStringList{"Nothing", "/force"};
       }},
      // A path with one "/" is a task file, not an option word.
      {"no such task file in the root folder", 1,
       [](TKelBackupWorld &) {
         return QStringList{"/nonexist.buj", "/force"};
       }},
      // Without its argument file, "/force" alone would run every schedule.
      {"no such argument file", 1,
       [](TKelBackupWorld &) {
         return QStringList{"@/nonexist", "/force"};
       }},
      {"a destination that cannot be made", 2,
       [](TKelBackupWorld &w) {
         w.Tree.WriteFile("file.txt", "x");
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("file.txt/dest")),
                            "/force"};
       }},
      // A long log names the cause of the system.
      {"a source folder that is gone", 3,
       [](TKelBackupWorld &w) {
         return QStringList{
             w.WriteTask("tasks/t.buj", {{w.Tree.Path("gone"), {}}}, w.Tree.Path("dest")), "/force",
             "/logmode:2"};
       }},
      {"a file that cannot be written", 4,
       [](TKelBackupWorld &w) {
         w.Tree.MakeDir("dest/src/a.txt"); // a folder where the copy must go
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest")),
                            "/force"};
       }},
      {"a folder whose name a zip archive cannot hold", 4,
       [](TKelBackupWorld &w) {
         // Not UTF-8: the archive refuses the folder, and what it holds is
         // not backed up; the run must say so, not end as done.
         const QByteArray folder = QFile::encodeName(w.Tree.MakeDir("src")) + "/caf\xe9";
         EXPECT_TRUE(test::MakeRawDir(folder) && test::WriteRawFile(folder + "/b.txt", "b"));
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest"),
                                        "Compress=1\nDestMode=4\nZipName=backup.zip\n"),
                            "/force"};
       }},
      {"no encryption password, and nobody to ask", 5,
       [](TKelBackupWorld &w) {
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest"), "Encrypt=1\n"),
                            "/force", "/prompt:wait"};
       }},
      {"a quiet job that would have asked", 5,
       [](TKelBackupWorld &w) {
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest"), "Encrypt=1\n"),
                            "/force", "/prompt:quiet"};
       }},
      {"a file that is no task", 6,
       [](TKelBackupWorld &w) {
         return QStringList{w.Tree.WriteFile("tasks/t.buj", test::TestData(3000, 7)), "/force"};
       }},
      {"an empty task file", 6,
       [](TKelBackupWorld &w) {
         return QStringList{w.Tree.WriteFile("tasks/t.buj", ""), "/force"};
       }},
      {"a task whose time slot nobody can be asked for", 5,
       [](TKelBackupWorld &w) {
         return QStringList{w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}},
                                        w.Tree.Path("dest")),
                            "/force", "/timeslot:?"};
       }},
      {"the main window without a display", 5, [](TKelBackupWorld &) { return QStringList{}; }},
      {"a restore job file that holds a backup task", 6,
       [](TKelBackupWorld &w) {
         return QStringList{"/restore", w.WriteTask("tasks/t.rsj", {{w.Tree.Path("src"), {}}},
                                                    w.Tree.Path("dest"))};
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TKelBackupWorld w;
    const TRunResult r = w.Run(c.Prepare(w), 60000);
    ASSERT_TRUE(r.Finished) << "a job without a person must never wait";
    EXPECT_EQ(r.ExitCode, c.Code) << r.Err.toStdString();
    if (c.Code == 3 || c.Code == 4) {
      EXPECT_TRUE(w.Log().contains("  *** ")) << w.Log().toStdString();
      EXPECT_TRUE(w.ErrorLog().contains("t.buj")) << w.ErrorLog().toStdString();
    }
    if (c.Code == 1) {
      EXPECT_TRUE(r.Err.contains("not found!")) << r.Err.toStdString();
    }
    // What went wrong is told where the person who started it looks.
    if (c.Code == 6) {
      EXPECT_TRUE(r.Err.contains("t.buj") || r.Err.contains("is no restore job"))
          << r.Err.toStdString();
    }
    if (c.Code == 3) {
      EXPECT_TRUE(w.Log().contains("System error: No such file or directory (0x00000002)"))
          << w.Log().toStdString();
    }
  }
  // Without a display the main window's start says what to do instead.
  TKelBackupWorld w;
  const TRunResult alone = w.Run({});
  EXPECT_TRUE(alone.Err.contains("needs a graphical session")) << alone.Err.toStdString();
  EXPECT_TRUE(alone.Err.contains("/force")) << alone.Err.toStdString();
}

// A mistyped option or value never runs another job than the one meant:
// what is wrong goes to standard error, and the program ends with 6 before
// anything runs (no copy, no log).
TEST(KelBackupE2E, BadCommandLinesRunNothing) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  const QStringList bad[] = {
      {"/mode:bogus"}, {"/prompt:bogus"}, {"/end:explode"}, {"/speed:warp"}, {"/erractions:zz"},
      {"/bogus"},      {"--bogus"},       {"/forced"},      {"/wait:-5"},    {"/taskdir:"}};
  for (const QStringList &args : bad) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TRunResult r = w.Run(QStringList{task, "/force"} + args);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 6);
    EXPECT_TRUE(r.Err.contains("\"" + args.first())) << r.Err.toStdString();
    EXPECT_FALSE(w.Tree.Exists("dest"));
    EXPECT_TRUE(w.Log().isEmpty()) << w.Log().toStdString();
  }
}

// A quiet job asks nobody and shows no box; what keeps it from running
// still reaches standard error (one line) and, for a file that is no job of
// its kind, the error log, as for a backup task.
TEST(KelBackupE2E, AQuietJobThatCannotRunSaysWhy) {
  struct TCase {
    const char *File;
    const char *Option;
    int Code;
    const char *Why;
  };
  const TCase cases[] = {
      {"tasks/j.rsj", "/restore", 6, "is no restore job"},
      {"tasks/j.vfj", "/verify", 6, "is no verify job"},
      {"tasks/j.cuj", "/clean", 6, "is no clean-up job"},
      {"tasks/j.buj", "/force", 6, "Invalid task configuration"},
      {"tasks/none.rsj", "/restore", 1, "not found!"},
      {"tasks/none.buj", "/force", 1, "not found!"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    TKelBackupWorld w;
    const QString file =
        c.Code == 1 ? w.Tree.Path(c.File) : w.Tree.WriteFile(c.File, "[Something]\nelse=1\n");
    const TRunResult r = w.Run({file, c.Option, "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, c.Code);
    const QStringList lines = r.Err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(lines.first().startsWith("Error: ")) << r.Err.toStdString();
    EXPECT_TRUE(lines.first().contains(c.Why)) << r.Err.toStdString();
    EXPECT_TRUE(lines.first().contains(file)) << r.Err.toStdString();
    if (c.Code == 6) {
      EXPECT_TRUE(w.ErrorLog().contains(file)) << w.ErrorLog().toStdString();
    }
  }
}

TEST(KelBackupE2E, OptionWordsArgumentFilesAndTaskNames) {
  TKelBackupWorld w;
  const QString folder = w.Tree.Path("tasks/My;Tasks");
  const QString task = w.WriteTask("tasks/My;Tasks/Daily Job.buj",
                                   {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  w.Tree.WriteFile("args.txt", "; the job of a shortcut\n"
                               "/force ; run it\n" +
                                   task.toUtf8() + "\n");
  const QStringList variants[] = {
      {task, "/force"},
      {task, "-F"},
      {task, "/FO"},
      {task, "--force"},
      {"@" + w.Tree.Path("args.txt")},
      {"My;Tasks/Daily Job", "/f", "/taskdir:" + w.Tree.Path("tasks")},
      {"Daily Job", "/force", "/taskdir:" + folder},
      {task, "/force", "/b:" + w.Tree.Path("alt:dest")},
  };
  for (const QStringList &args : variants) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QDir(w.Tree.Path("dest")).removeRecursively();
    QDir(w.Tree.Path("alt:dest")).removeRecursively();
    const TRunResult r = w.Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const bool alt = args.last().startsWith("/b:");
    EXPECT_TRUE(w.Tree.Exists(alt ? "alt:dest/src/a.txt" : "dest/src/a.txt"));
  }
  // A word longer than the option is no option, and no job runs.
  QDir(w.Tree.Path("dest")).removeRecursively();
  EXPECT_EQ(w.Run({task, "/forced"}).ExitCode, 6);
  EXPECT_FALSE(w.Tree.Exists("dest/src/a.txt"));
}

// The logs as people and scripts read them: the program's title in the
// header of the task log and of the error log; in a verbose log the walk's
// lines begin with the time of day (/logmode:3 keeps earlier runs, 13 starts
// the log afresh).
TEST(KelBackupE2E, TitleOfTheLogsAndTimesOfAVerboseLog) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  const QString header =
      "Kelbrin Backup - 64-bit (" KELBRIN_VERSION_TEXT ".0) [03] - Data backup\r\n";
  const QRegularExpression timed(R"(\r\n  \d\d:\d\d:\d\d\.\d\d\d:   Copying of "a.txt")");
  for (const char *mode : {"/logmode:3", "/logmode:3", "/logmode:13"}) {
    SCOPED_TRACE(mode);
    QDir(w.Tree.Path("dest")).removeRecursively();
    ASSERT_EQ(w.Run({task, "/force", mode}).ExitCode, 0);
    const QString log = w.Log();
    EXPECT_TRUE(log.startsWith(header)) << log.toStdString();
    EXPECT_TRUE(log.contains(timed)) << log.toStdString();
    EXPECT_FALSE(log.contains(QRegularExpression(R"(\d\d\.\d\d\d:\s+1st Directory)")));
  }
  EXPECT_EQ(w.Log().count(header), 1) << "13 deletes the earlier runs";

  const QString failed =
      w.WriteTask("tasks/failed.buj", {{w.Tree.Path("gone"), {}}}, w.Tree.Path("dest"));
  ASSERT_EQ(w.Run({failed, "/force", "/logmode:3"}).ExitCode, 3);
  EXPECT_TRUE(w.ErrorLog().startsWith(header)) << w.ErrorLog().toStdString();
}

TEST(KelBackupE2E, LockFileOfARunAndTheCatchUpOfAnInterruptedOne) {
  TKelBackupWorld w;
  WriteSettings(w);
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  ASSERT_EQ(w.Run({task, "/force"}).ExitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(w.Settings("Kelbackup.lock")));

  // A lock file nobody holds: a backup that ended with the system.
  QDir(w.Tree.Path("dest")).removeRecursively();
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  w.Tree.WriteFile("config/KelBackup6/Kelbackup.lock", utf16(task));
  const TRunResult r = w.Run({"/auto"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("could not be completed"));
  EXPECT_TRUE(w.Tree.Exists("dest/src/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(w.Settings("Kelbackup.lock")));
}

TEST(KelBackupE2E, ThePasswordOfTheCommandLineIsNeverWritten) {
  TKelBackupWorld w;
  const QString secret = "Sekr3t-Pw0rd";
  const QString task = w.WriteTask("tasks/t.buj", {{w.Tree.Path("gone"), {}}}, w.Tree.Path("dest"));
  const TRunResult r = w.Run({task, "/force", "/user:admin:" + secret});
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_FALSE(r.Out.contains(secret));
  EXPECT_FALSE(r.Err.contains(secret));
  QDirIterator it(w.Tree.Path("config"), QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString file = it.next();
    ++files;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains(secret.toUtf8())) << file.toStdString();
    EXPECT_FALSE(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
            .contains(secret))
        << file.toStdString();
  }
  EXPECT_GE(files, 2); // the log and the error log were written
}

// What any local user sees of the running program (/proc/<pid>/cmdline, as
// ps shows it), read by the program before the backup, a child of it.
TEST(KelBackupE2E, ThePasswordOfTheCommandLineLeavesTheProcessList) {
  TKelBackupWorld w;
  const QString secret = "Sekr3t-Pw0rd";
  const QString seen = w.Tree.Path("seen.txt");
  const QString script = w.Tree.WriteFile(
      "peek.sh", "#!/bin/sh\ntr '\\000' ' ' < /proc/$PPID/cmdline > '" + seen.toUtf8() + "'\n");
  QFile::setPermissions(script,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  w.Tree.WriteFile("src/a.txt", "a");
  const QString task = w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {}}}, w.Tree.Path("dest"),
                                   "PreCommand=" + script.toUtf8() + "\nPreWait=8192\n");
  const TRunResult r = w.Run({task, "/force", "/user:admin:" + secret});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QString cmdline = w.Read(seen);
  EXPECT_TRUE(cmdline.contains("/user:admin:")) << cmdline.toStdString();
  EXPECT_TRUE(cmdline.contains("/force")) << cmdline.toStdString();
  EXPECT_FALSE(cmdline.contains(secret)) << cmdline.toStdString();
}

TEST(KelBackupE2E, ParallelTasksAreInstancesOfTheirOwn) {
  TKelBackupWorld w;
  const QString good =
      w.WriteTask("tasks/good.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest1"));
  const QString bad =
      w.WriteTask("tasks/bad.buj", {{w.Tree.Path("gone"), {}}}, w.Tree.Path("dest2"));
  const TRunResult r = w.Run({"/force", "/parallel", good, bad});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 3) << "the worst code of the children";
  EXPECT_TRUE(w.Tree.Exists("dest1/src/a.txt"));
  // Each child writes its own log; one that finds the log in use writes "-1".
  QString log;
  for (const QString &name : QDir(w.Settings()).entryList({"*.log"}))
    log += w.Read(w.Settings(name));
  EXPECT_TRUE(log.contains("good.buj"));
  EXPECT_TRUE(log.contains("bad.buj")) << log.toStdString();
}

// A job whose command line names no interaction mode asks the login manager
// (ahead, while it gets ready): in the user's session it shows its status
// (here its status line on the terminal), outside any session it runs
// quietly (its result line only).
TEST(KelBackupE2E, AJobWithoutAnInteractionModeTakesItFromTheSession) {
  for (const bool session : {true, false}) {
    SCOPED_TRACE(session ? "in a session" : "outside a session");
    TKelBackupWorld w;
    QString why;
    if (!w.UseFakeLogind(why, session))
      GTEST_SKIP() << why.toStdString();
    const QString task =
        w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
    test::TTerminalProcess r(test::KelBackup, {task, "/force"}, w.Env, w.Tree.Path(), 100);
    ASSERT_TRUE(r.Started());
    EXPECT_EQ(r.Finish(), 0) << r.Output.toStdString();
    EXPECT_TRUE(HasCopy(w, "dest", "src/a.txt"));
    EXPECT_EQ(r.StatusLines().filter("Scanning directories").isEmpty(), !session)
        << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains("Backup task \"t.buj\": OK")) << r.Output.toStdString();
  }
}

TEST(KelBackupE2E, EndActionsGoToTheLoginManagerAndObeyTheFilters) {
  struct TCase {
    QStringList Options;
    bool SourceThere;
    QStringList Record;
  };
  const TCase cases[] = {
      {{"/end:shutdown"}, true, {"PowerOff"}},
      {{"/end:restart"}, true, {"Reboot"}},
      {{"/end:logoff"}, true, {"TerminateSession 1"}},
      {{"/suspend:standby"}, true, {"Suspend"}},
      {{"/end:shutdown", "/noaction"}, true, {}},
      {{"/end:shutdown", "/erractions:4"}, false, {}},
      {{"/end:restart", "/erractions:4"}, false, {}},
      {{"/end:shutdown", "/erractions:16"}, false, {"PowerOff"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options.join(' ').toStdString());
    TKelBackupWorld w;
    QString why;
    if (!w.UseFakeLogind(why))
      GTEST_SKIP() << why.toStdString();
    const QString task = w.WriteTask(
        "tasks/t.buj", {{w.Tree.Path(c.SourceThere ? "src" : "gone"), {{"a.txt", "a"}}}},
        w.Tree.Path("dest"));
    if (!c.SourceThere)
      QDir(w.Tree.Path("gone")).removeRecursively();
    const TRunResult r = w.Run(QStringList{task, "/force"} + c.Options);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, c.SourceThere ? 0 : 3) << r.Err.toStdString();
    EXPECT_EQ(w.LogindRecord(), c.Record);
  }
}

double DayNumber(const QDate &date) {
  return double(QDate(1, 1, 1).daysTo(date) + 1);
}

TEST(KelBackupE2E, SchedulesRunOnTheirDaysByTheClock) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  // Schedule 1: daily at log-on, an alternating cycle of one week whose full
  // backup falls on Wednesday, not started yet.
  WriteSettings(w, "TaskCount=16\n[AutoTask0]\nName=" + task.toUtf8() +
                       "\nMode=2\nAutoEnd=2\nStepMode=1\nCycles=2007\nSchedMode=1\n"
                       "LastCycle=1000\nActCycle=1\nWeekDay=895\n");
  if (!w.UseClock("2024-05-07 08:00:00")) // a Tuesday
    GTEST_SKIP() << "the program's clock cannot be set here (faketime, sanitizer build)";
  TRunResult r = w.Run({"/auto"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_FALSE(HasCopy(w, "dest", "src/a.txt"));

  w.UseClock("2024-05-08 08:00:00"); // Wednesday, the full backup's day
  r = w.Run({"/auto"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(HasCopy(w, "dest", "src/a.txt"));
  // The settings file is UTF-16 after the program wrote it: compare as text.
  QFile f(w.Settings("KelBackup.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const QString text =
      bytes.startsWith("\xFF\xFE")
          ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                               (bytes.size() - 2) / 2)
          : QString::fromUtf8(bytes);
  EXPECT_TRUE(text.contains("ActCycle=3")) << text.toStdString();
  EXPECT_TRUE(text.contains("LastCycle=3"));
  EXPECT_TRUE(text.contains(QString("LastDate=%1 ; 2024-05-08").arg(DayNumber(QDate(2024, 5, 8)))));

  // Selections of the command line.
  QDir(w.Tree.Path("dest")).removeRecursively();
  EXPECT_EQ(w.Run({"/force", "#1"}).ExitCode, 0);
  EXPECT_TRUE(HasCopy(w, "dest", "src/a.txt"));
  EXPECT_EQ(w.Run({"/force", "#17"}).ExitCode, 1);
  EXPECT_EQ(w.Run({"/force", "#123"}).ExitCode, 1);
}

TEST(KelBackupE2E, OneInstancePerUserHandOverAndTheEndOnASignal) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  // A schedule that waits for the end of the session keeps the program there.
  WriteSettings(w, "TaskCount=16\n[AutoTask0]\nName=" + task.toUtf8() + "\nMode=4\n");
  std::unique_ptr<QProcess> first = w.Start({"/auto"});
  first->setReadChannel(QProcess::StandardError);
  QString seen;
  ASSERT_TRUE(AwaitOutput(*first, "will remain active", seen)) << seen.toStdString();

  // A later plain start hands over to it and ends.
  const TRunResult second = w.Run({}, 60000);
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(second.Err.trimmed(), "handed to the running KelBackup") << "it says so";
  ASSERT_TRUE(AwaitOutput(*first, "runs in the background", seen)) << seen.toStdString();
  // A job start runs beside it.
  EXPECT_EQ(w.Run({task, "/force"}).ExitCode, 0);
  EXPECT_TRUE(w.Tree.Exists("dest/src/a.txt"));

  first->terminate();
  ASSERT_TRUE(first->waitForFinished(60000));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0);
}

// "/force" without a task runs the automatic backups; where there are none
// to run it says so, on standard error and in the log, and has failed at
// nothing.
TEST(KelBackupE2E, AForceWithoutATaskSaysWhenNoAutomaticBackupIsThere) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  const struct {
    QByteArray Settings;
    const char *Said;
  } cases[] = {{"", "No automatic backups configured: nothing was backed up"},
               {"TaskCount=16\n[AutoTask0]\nName=" + task.toUtf8() + "\nMode=0\n",
                "No automatic backup is active: nothing was backed up"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Said);
    WriteSettings(w, c.Settings);
    const TRunResult r = w.Run({"/force"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err.trimmed(), QString::fromLatin1(c.Said));
    EXPECT_TRUE(w.Log().contains(QLatin1String(c.Said))) << w.Log().toStdString();
  }
  EXPECT_FALSE(w.Tree.Exists("dest"));
}

TEST(KelBackupE2E, LogsToolJobsAndStartsWithoutAJob) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  ASSERT_EQ(w.Run({task, "/force"}).ExitCode, 0);
  TRunResult r = w.Run({"/showlog"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Out.contains("Data backup")) << r.Out.toStdString();
  EXPECT_EQ(w.Run({"/showlog", "nothing-here"}).ExitCode, 1);

  const QString job = w.Tree.WriteFile("tasks/check.vfj", "[Verify]\n");
  r = w.Run({"/verify", job});
  // A job without a backup folder does not run: exit code 3, and it says why.
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_TRUE((r.Err + r.Out).contains("Please specify the directory to be verified!"))
      << r.Err.toStdString();
  EXPECT_EQ(w.Run({"/clean", w.Tree.Path("tasks/none.cuj")}).ExitCode, 1);

  // A task file alone asks whether to start it; nobody answers, nothing
  // runs, and the program ends as one whose question nobody answered.
  QDir(w.Tree.Path("dest")).removeRecursively();
  r = w.Run({task});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_FALSE(w.Tree.Exists("dest"));
}

} // namespace
} // namespace kelbrin

namespace kelbrin {
namespace {

// A schedule "always on log-off": the running program learns from the login
// manager that the machine shuts down, runs the backup before it goes, and
// ends.
TEST(KelBackupE2E, LogOffSchedulesRunWhenTheSessionEnds) {
  TKelBackupWorld w;
  QString why;
  if (!w.UseFakeLogind(why))
    GTEST_SKIP() << why.toStdString();
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  WriteSettings(w, "TaskCount=16\n[AutoTask0]\nName=" + task.toUtf8() +
                       "\nMode=4\nAutoEnd=2\nBackupTime=0\n");
  std::unique_ptr<QProcess> program = w.Start({"/auto"});
  program->setReadChannel(QProcess::StandardError);
  QString seen;
  ASSERT_TRUE(AwaitOutput(*program, "will remain active", seen)) << seen.toStdString();
  EXPECT_FALSE(HasCopy(w, "dest", "src/a.txt"));

  const test::TToolResult sent =
      test::RunTool(QStringLiteral("dbus-send"),
                    {"--bus=" + w.Env.value("DBUS_SYSTEM_BUS_ADDRESS"), "--print-reply",
                     "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.kelbrin.Test.EmitPrepareForShutdown", "boolean:true"});
  ASSERT_EQ(sent.ExitCode, 0) << sent.Err.constData();
  ASSERT_TRUE(program->waitForFinished(120000));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(HasCopy(w, "dest", "src/a.txt"))
      << seen.toStdString() << program->readAllStandardError().constData();
}

// The folders below folder whose path ends with tail.
QStringList FoldersEndingWith(const QString &folder, const QString &tail) {
  QStringList found;
  QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (const QString path = it.next(); path.endsWith(tail))
      found << path;
  return found;
}

// Read-only source folders (the top one too, with a read-only sub-folder
// below a read-only folder) are backed up by an unprivileged user in every
// storage form, and again after a change: both runs end with 0 (the second
// writes its copies, kept copies and archives into the copies of the
// folders and deletes there), and every copy of a folder ends with its
// source's mode.
TEST(KelBackupE2E, ReadOnlyFoldersAreBackedUpInEveryFormRunAfterRun) {
  const QByteArray password =
      "Encrypt=3\nFixPassword=1\nPassword=" + StoredPasswordText("read only 1").toUtf8() + "\n";
  const struct {
    const char *Name;
    QByteArray Keys;
    const char *Copy; // of ro/a.txt in the copy of ro; empty: one archive in "backup"
  } forms[] = {
      {"plain, synchronised, kept copies", "Compress=0\nSyncMode=1\nBakFiles=1\n", "a.txt"},
      {"gzip", "Compress=1\n", "a.txt.gz"},
      {"encrypted gzip", "Compress=1\n" + password, "a.txt.gze"},
      {"encrypted", "Compress=0\n" + password, "a.txt.enc"},
      {"single-file zip", "Compress=1\nCompressAsZip=1\n", "a.txt.zip"},
      {"zip archives per folder", "Compress=1\nDestMode=7\nZipName=backup.zip\n", "backup.zip"},
      {"zip archive", "Compress=1\nDestMode=4\nZipName=backup.zip\n", ""},
      {"split AES archive",
       "Compress=1\nDestMode=4\nZipName=backup.zip\nZipSize=65536\n" + password, ""},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const QString task = test::WriteReadOnlyTask(w, form.Keys);
    const QString backup = w.Tree.Path("backup");
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      if (run == 2) {
        QFile changed(w.Tree.WriteFile("home/mod/ro/a.txt", "alpha, changed\n"));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                        QFileDevice::FileModificationTime));
        test::ChangeInFolder(w.Tree.Path("home/mod"),
                             [&] { ASSERT_TRUE(QFile::remove(w.Tree.Path("home/mod/top.txt"))); });
      }
      const TRunResult r = w.RunAsUser({task, "/force"});
      ASSERT_TRUE(r.Finished);
      EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
      if (!*form.Copy) {
        EXPECT_TRUE(QFileInfo::exists(backup + "/backup.zip"));
        continue;
      }
      for (const char *folder : {"/mod", "/mod/ro", "/mod/ro/sub"}) {
        const QStringList copies = FoldersEndingWith(backup, folder);
        ASSERT_EQ(copies.size(), 1) << folder;
        EXPECT_EQ(test::ModeOf(copies[0]), 0555) << folder;
      }
      const QString ro = FoldersEndingWith(backup, "/mod/ro").value(0);
      EXPECT_TRUE(QFileInfo::exists(ro + "/" + form.Copy));
    }
    if (form.Keys.contains("SyncMode=1")) {
      const QString ro = FoldersEndingWith(backup, "/mod/ro").value(0);
      EXPECT_EQ(w.Read(ro + "/a.txt"), "alpha, changed\n");
      EXPECT_EQ(QDir(ro).entryList({"a*.txt"}, QDir::Files).size(), 2) << "with its kept copy";
      EXPECT_FALSE(QFileInfo::exists(QFileInfo(ro).path() + "/top.txt")) << "synchronised";
    }
  }
}

// A source folder its user may list but not enter (a folder's mode set to
// 0644): its files cannot be read, so the run ends with an error naming
// the folder, never with "OK" and the files left out unsaid; a
// synchronising run deletes nothing there.
TEST(KelBackupE2E, AFolderThatCannotBeEnteredIsAnErrorNotAnEmptyFolder) {
  TKelBackupWorld w;
  const QString source = w.Tree.Path("home/shut");
  const QString task =
      w.WriteTask("tasks/shut.buj", {{source, {{"top.txt", "top\n"}, {"inside/a.txt", "alpha\n"}}}},
                  w.Tree.Path("backup"), "Compress=0\nSyncMode=1\n");
  const TRunResult first = w.RunAsUser({task, "/force"});
  ASSERT_TRUE(first.Finished);
  ASSERT_EQ(first.ExitCode, 0) << first.Err.toStdString() << w.Log().toStdString();
  const QByteArray inside = QFile::encodeName(source + "/inside");
  ASSERT_EQ(::chmod(inside.constData(), 0644), 0);
  const auto reopen = qScopeGuard([&] { ::chmod(inside.constData(), 0755); });
  const TRunResult second = w.RunAsUser({task, "/force"});
  ASSERT_TRUE(second.Finished);
  EXPECT_NE(second.ExitCode, 0) << w.Log().toStdString();
  EXPECT_TRUE(w.Log().contains("inside")) << w.Log().toStdString();
  const QString copies = FoldersEndingWith(w.Tree.Path("backup"), "/shut/inside").value(0);
  ASSERT_FALSE(copies.isEmpty());
  EXPECT_EQ(w.Read(copies + "/a.txt"), "alpha\n") << "the synchronisation keeps the copy";
}

// The modes a zip archive stores, one "name mode" line per entry (octal,
// permission bits only).
QStringList ZipModes(const QString &zip) {
  const char script[] = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename.rstrip('/').split('/')[-1], oct((i.external_attr >> 16) & 0o777)[2:]))";
  const test::TToolResult r = test::RunTool(test::SystemPython(), {"-c", script, zip});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QStringList lines = QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts);
  lines.sort();
  return lines;
}

// A source whose mode alone changed (content and time the same) is not
// copied again, yet its copy takes the new mode in every form that keeps
// one: a plain or packed copy's own bits, a single-file zip's entry, an
// archive's entries and the archive's own bits (as private as its most
// private file), and a folder's copy. Narrowed and widened both.
TEST(KelBackupE2E, AChangeOfModeAloneReachesTheCopyInEveryForm) {
  const QByteArray password =
      "Encrypt=3\nFixPassword=1\nPassword=" + StoredPasswordText("mode 1").toUtf8() + "\n";
  const struct {
    const char *Name;
    QByteArray Keys;
    const char *Suffix; // of a single copy; null: archives
  } forms[] = {
      {"plain", "Compress=0\n", ""},
      {"gzip", "Compress=1\n", ".gz"},
      {"encrypted gzip", "Compress=1\n" + password, ".gze"},
      {"encrypted", "Compress=0\n" + password, ".enc"},
      {"single-file zip", "Compress=1\nCompressAsZip=1\n", ".zip"},
      {"zip archives per folder", "Compress=1\nDestMode=7\nZipName=backup.zip\n", nullptr},
      {"zip archive", "Compress=1\nDestMode=4\nZipName=backup.zip\n", nullptr},
  };
  const mode_t umask = ::umask(022);
  ::umask(umask);
  const auto expected = [&](int mode) { return mode & ~int(umask); };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.Name);
    TKelBackupWorld w;
    const QString source = w.Tree.Path("home/mode");
    const QString task = w.WriteTask("tasks/mode.buj",
                                     {{source,
                                       {{"wide.txt", "wide\n"},
                                        {"open.txt", "open\n"},
                                        {"ro.txt", "ro\n"},
                                        {"sub/c.txt", "gamma\n"}}}},
                                     w.Tree.Path("backup"), form.Keys);
    const auto chmod = [&](const char *rel, mode_t mode) {
      ASSERT_EQ(::chmod(QFile::encodeName(source + "/" + rel).constData(), mode), 0);
    };
    chmod("wide.txt", 0755);
    chmod("open.txt", 0644);
    chmod("ro.txt", 0444);
    chmod("sub/c.txt", 0600);
    chmod("sub", 0755);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      if (run == 2) {
        chmod("wide.txt", 0644);
        chmod("open.txt", 0600);
        chmod("ro.txt", 0644);
        chmod("sub/c.txt", 0644);
        chmod("sub", 0700);
      }
      const TRunResult r = w.RunAsUser({task, "/force"});
      ASSERT_TRUE(r.Finished);
      ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    }
    const QString copies = FoldersEndingWith(w.Tree.Path("backup"), "/mode").value(0);
    if (form.Suffix) {
      ASSERT_FALSE(copies.isEmpty());
      EXPECT_EQ(test::ModeOf(copies + "/wide.txt" + form.Suffix), expected(0644));
      EXPECT_EQ(test::ModeOf(copies + "/open.txt" + form.Suffix), expected(0600));
      EXPECT_EQ(test::ModeOf(copies + "/sub/c.txt" + form.Suffix), expected(0644));
      EXPECT_EQ(test::ModeOf(copies + "/ro.txt" + form.Suffix), expected(0644));
      EXPECT_EQ(test::ModeOf(copies + "/sub"), expected(0700));
      // An ".enc" file's header holds the read-only attribute a restore sets.
      if (QByteArray(form.Suffix) == ".enc") {
        QFile enc(copies + "/ro.txt.enc");
        ASSERT_TRUE(enc.open(QIODevice::ReadOnly));
        const QByteArray header = enc.read(10);
        ASSERT_EQ(header.size(), 10);
        EXPECT_EQ(header[8] & 1, 0) << "read-only in the header";
      }
      if (QByteArray(form.Suffix) == ".zip") {
        EXPECT_EQ(ZipModes(copies + "/open.txt.zip"), QStringList{"open.txt 600"});
      }
      continue;
    }
    QStringList entries;
    for (const QString &zip :
         {copies + "/backup.zip", copies + "/sub/backup.zip", w.Tree.Path("backup/backup.zip")}) {
      if (QFileInfo::exists(zip)) {
        entries += ZipModes(zip);
        EXPECT_EQ(test::ModeOf(zip) & 0177, 0) << "no more open than its most private file";
      }
    }
    EXPECT_TRUE(entries.contains("wide.txt 644")) << entries.join(", ").toStdString();
    EXPECT_TRUE(entries.contains("open.txt 600")) << entries.join(", ").toStdString();
    EXPECT_TRUE(entries.contains("c.txt 644")) << entries.join(", ").toStdString();
  }
}

} // namespace
} // namespace kelbrin
