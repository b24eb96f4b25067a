/*
 * Sends command lines through TJobDispatcher and checks which calls come out, together with the
 * exit code and end mode left in TMainProgram. Most tests go through TJobFixture::Run, which
 * starts the program with the arguments and dispatches the result. TFakeServices does no work: it
 * adds each request to Calls as one line of text and answers with the values the test has put into
 * it, so those must be set before the dispatch. Program is shared by dispatcher and fake, which is
 * how a faked exit code reaches ProcessExitCode.
 */
#include "programs/kelbackup/JobDispatch.h"
#include "foundation/ProcessInteraction.h"

#include "foundation/IniFileUtils.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "platform/Logind.h"
#include "platform/Syslog.h"
#include "programcontrol/ProgramTestSupport.h"

#include <QFileInfo>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;
using test::TRecordingInteraction;

// The tasks a job hands on, as comma text: the selection, or each file
// below the task folder by its name there.
QString Listed(const TJobTasks &tasks) {
  if (tasks.IsSelection())
    return tasks.Selection;
  // The folder ends in a delimiter so that the cut leaves "a.buj" and not "/a.buj", and so that a
  // neighbour such as "tasks2" is not taken for "tasks". A file elsewhere keeps its full path.
  const QString folder = AddPathDelimiter(ProgramContext().TaskFolder);
  QString text;
  for (const QString &file : tasks.Files)
    AppendTaskItem(text, file.startsWith(folder) ? file.mid(folder.size()) : file);
  return text;
}

// Records what the job asked for; each call "runs" with a set result and code.
class TFakeServices : public TJobServices {
public:
  explicit TFakeServices(TMainProgram &program) : P(program) {}
  QStringList Calls;
  // Returned by backup and tool runs alike; the exit code is separate and is reported by backup
  // runs only.
  TBuResult Result = brOK;
  int ExitCode = 0;
  // False plays a wait that was cut short.
  bool DelayDone = true;

  // Enumerators are recorded as plain numbers, so "Auto a.buj 1 3 2" is task a.buj, occasion 1,
  // priority 3, interaction 2. Renumbering one of these enums changes the expected texts of the
  // tests below.
  TBuResult RunBackupTasks(const TJobTasks &tasks, TRunOccasion occasion, int priority,
                           TInteraction interaction) override {
    Calls << QStringLiteral("Auto %1 %2 %3 %4")
                 .arg(Listed(tasks))
                 .arg(int(occasion))
                 .arg(priority)
                 .arg(interaction);
    // The run's code is begun before it is reported, and the tests then read it back through
    // ProcessExitCode.
    P.BeginRunExitCode();
    P.ReportExitCode(ExitCode, 0);
    return Result;
  }
  // The files are wrapped in a TJobTasks so that Listed shortens them as it does for backups.
  // Unlike RunBackupTasks, this leaves the program's exit code alone.
  TBuResult RunToolJobs(TAction kind, const QStringList &files, int endAction,
                        TInteraction interaction) override {
    Calls << QStringLiteral("Tool %1 %2 %3 %4")
                 .arg(kind)
                 .arg(Listed({QString(), files}))
                 .arg(endAction)
                 .arg(interaction);
    return Result;
  }
  // Only the bare file name is kept, so the expected text does not depend on where the sandbox
  // lies.
  bool ShowLog(const QString &fileName) override {
    Calls << QStringLiteral("ShowLog ") + QFileInfo(fileName).fileName();
    return true;
  }
  // Returns at once; the seconds are only recorded.
  bool Delay(int seconds) override {
    Calls << QStringLiteral("Delay %1").arg(seconds);
    return DelayDone;
  }
  int ActiveScheduleOf(const QString &) override { return 0; }

private:
  TMainProgram &P;
};

// The order of the members matters: Scoped refers to User and Services to Program, so each must be
// declared after what it refers to. Destruction runs backwards and ends the users first.
struct TJobFixture {
  TProgramSandbox Sandbox;
  TRecordingInteraction User;
  TScopedInteraction Scoped{User};
  TMainProgram Program;
  TFakeServices Services{Program};

  TDispatchEnd Run(const QStringList &args, bool batch = false) {
    User.Asks = false;
    StartProgram(Program, args);
    // Set after StartProgram so that the test's value is the one the dispatcher sees.
    Program.IsBatch = batch;
    TJobDispatcher dispatcher(Program, Services);
    return dispatcher.Dispatch(Program.Cmd);
  }
};

TEST(JobDispatch, BackupTasksOfTheCommandLine) {
  struct TCase {
    QStringList Args;
    bool Batch;
    QString Call;
    bool AllowAction;
  };
  // A name without extension gets ".buj", and one with a space is quoted in the list. The last
  // number is 1 for a plain start and 2 for a quiet or batch one; "/speed:slow" lowers the
  // priority from 3 to 1. "/end" without a task gives the list "#". The "/end" and "#3" cases
  // leave AllowAction false.
  const TCase cases[] = {
      {{"/force", "a", "b c"}, false, "Auto a.buj,\"b c.buj\" 1 3 1", true},
      {{"/force", "/prompt:quiet", "/speed:slow", "a"}, false, "Auto a.buj 1 1 2", true},
      {{"/force", "a"}, true, "Auto a.buj 1 3 2", true},
      {{"/end:shutdown"}, false, "Auto # 1 3 1", false},
      {{"/force", "#3"}, false, "Auto #3 1 3 1", false},
      {{"/force", "/end:restart", "a"}, false, "Auto a.buj 1 3 1", false},
      {{"/force", "/end:hybrid", "a"}, false, "Auto a.buj 1 3 1", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    TJobFixture f;
    EXPECT_EQ(f.Run(c.Args, c.Batch), deEnd);
    // The whole list is compared, so a second, unexpected call fails the case too.
    EXPECT_EQ(f.Services.Calls, QStringList({c.Call}));
    EXPECT_EQ(f.Program.AllowAction, c.AllowAction);
  }
}

TEST(JobDispatch, TheResultSetsTheEndModeThroughTheFilters) {
  {
    TJobFixture f;
    // The result of the run wins over the command line: "/end:logoff" was asked for, yet the mode
    // becomes dmShutdown.
    f.Services.Result = brShutdown;
    f.Run({"/force", "/end:logoff", "a"});
    EXPECT_TRUE(f.Program.DownTask);
    EXPECT_EQ(f.Program.LogOffMode, dmShutdown);
  }
  {
    TJobFixture f;
    f.Services.Result = brShutdown;
    // With exit code 4 and "/erractions:16", neither the result nor "/end:shutdown" sets DownTask,
    // while the 4 still becomes the exit code of the process.
    f.Services.ExitCode = 4;
    f.Run({"/force", "/end:shutdown", "/erractions:16", "a"});
    EXPECT_FALSE(f.Program.DownTask);
    EXPECT_EQ(f.Program.ProcessExitCode(), 4);
  }
  {
    // A schedule list keeps the command line's end mode, whatever the result.
    TJobFixture f;
    f.Services.Result = brOK;
    f.Run({"/end:restart"});
    EXPECT_TRUE(f.Program.DownTask);
    EXPECT_EQ(f.Program.LogOffMode, dmRestart);
  }
}

// A job that nobody watches (a quiet run, or one another program started)
// leaves its task list in the system log.
TEST(JobDispatch, UnwatchedJobStartsAreWrittenToTheSystemLog) {
  // The entry holds the names as they were typed, "a" and not "a.buj", unlike the list given to
  // the services.
  const struct {
    QStringList Args;
    bool Batch;
    QStringList Entries;
  } cases[] = {
      {{"/force", "a"}, false, {}},
      {{"/force", "/prompt:quiet", "a", "b c"},
       false,
       {"Event 0x4000000A (information, category 1): a,\"b c\""}},
      {{"/force", "a"}, true, {"Event 0x4000000A (information, category 1): a"}},
      {{"/force", "/startapp:klplaner", "a"},
       false,
       {"Event 0x4000000A (information, category 1): a"}},
      {{"/verify", "/prompt:silent", "j"},
       false,
       {"Event 0x4000000A (information, category 1): j"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    auto recorder = std::make_shared<TSyslogRecorder>();
    // The sink is in place before the program starts, so entries written during the start are
    // caught as well. Each case has its own recorder and begins with no entries.
    TScopedSyslogSink scope(recorder);
    TJobFixture f;
    f.Run(c.Args, c.Batch);
    QStringList entries;
    for (const auto &entry : recorder->Entries())
      if (entry.Ident == QStringLiteral("Kelbrin Backup"))
        entries << entry.Message;
    EXPECT_EQ(entries, c.Entries);
  }
}

TEST(JobDispatch, ToolJobsLogsAndDelays) {
  {
    TJobFixture f;
    f.Run({"/clean", "Old.cuj"});
    EXPECT_EQ(f.Services.Calls, QStringList({"Tool 2 Old.cuj 0 1"}));
  }
  {
    TJobFixture f;
    f.Services.DelayDone = false; // the wait was ended by a termination request
    f.Run({"/force", "/delay:2M", "a"});
    // "2M" is two minutes, hence 120 seconds. No "Auto" line follows because the wait did not
    // finish, and the exit code is 5.
    EXPECT_EQ(f.Services.Calls, QStringList({"Delay 120"}));
    EXPECT_EQ(f.Program.ProcessExitCode(), 5);
  }
  {
    TJobFixture f;
    f.Run({"/showlog", "missing"});
    EXPECT_TRUE(f.Services.Calls.isEmpty());
    EXPECT_EQ(f.Program.ProcessExitCode(), 1);
  }
  {
    TJobFixture f;
    QDir().mkpath(f.Sandbox.SettingsFolder());
    f.Sandbox.Tree.WriteFile("config/KelBackup6/Daily.log", "log");
    // The bare name "Daily" is found as Daily.log; a name with no log, as above, shows nothing and
    // gives exit code 1.
    f.Run({"/showlog", "Daily"});
    EXPECT_EQ(f.Services.Calls, QStringList({"ShowLog Daily.log"}));
    EXPECT_EQ(f.Program.ProcessExitCode(), 0);
  }
}

TEST(JobDispatch, AStartWithoutJobRunsNothingUnasked) {
  TJobFixture f;
  f.Sandbox.Tree.WriteFile("t/Daily.buj", "[Global]\r\n");
  f.Run({f.Sandbox.Tree.Path("t/Daily.buj")});
  EXPECT_TRUE(f.Services.Calls.isEmpty());
  // A job file named alone asks for the main window, never to start a backup.
  for (const char *job : {"t/Old.rsj", "t/Old.vfj", "t/Old.cuj"}) {
    SCOPED_TRACE(job);
    TJobFixture h;
    h.Sandbox.Tree.WriteFile(job, "[Global]\r\n");
    h.Run({h.Sandbox.Tree.Path(job)});
    EXPECT_TRUE(h.Services.Calls.isEmpty());
    // Must hold before last() is called, which needs a list that is not empty.
    ASSERT_FALSE(h.User.Calls.isEmpty());
    EXPECT_TRUE(h.User.Calls.last().Text.contains("The main window needs a graphical session"));
  }
  // A schedule number does start a backup without "/force", but with interaction 0 where "/force"
  // gives 1.
  TJobFixture g;
  g.Run({"#2"});
  EXPECT_EQ(g.Services.Calls, QStringList({"Auto #2 1 3 0"}));
}

TEST(JobDispatch, AutoStartReportsTheLastSessionsErrorsAndStaysForSchedules) {
  TJobFixture f;
  QDir().mkpath(f.Sandbox.SettingsFolder());
  const QString ini = f.Sandbox.Tree.WriteFile("config/KelBackup6/kelbackup_tests.ini",
                                               "[Config]\r\nLastError=204\r\n");
  // brWait is what keeps the program running here. With the default brOK "/auto" ends, as g shows,
  // unless "/stay" is given, as in h.
  f.Services.Result = brWait;
  EXPECT_EQ(f.Run({"/auto"}), deStay);
  ASSERT_FALSE(f.User.Calls.isEmpty());
  EXPECT_TRUE(f.User.Calls[0].Text.contains("Automatic backup 2: Errors during backup!"));
  // The stored error is cleared once shown, so the next start does not report it again. The
  // default of -1 tells a missing key from a real 0.
  EXPECT_EQ(ReadIniInteger(ini, "Config", "LastError", -1), 0);
  // Two spaces follow "Auto" because the task text between them is empty.
  EXPECT_EQ(f.Services.Calls, QStringList({"Auto  0 3 5"}));
  TJobFixture g;
  EXPECT_EQ(g.Run({"/auto"}), deEnd);
  TJobFixture h;
  EXPECT_EQ(h.Run({"/auto", "/stay"}), deStay);
}

TEST(JobDispatch, AutoStartCatchesUpAnInterruptedBackup) {
  TJobFixture f;
  QDir().mkpath(f.Sandbox.SettingsFolder());
  // The path in the lock file is read back as UTF-16LE, so the test has to write it that way.
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  f.Sandbox.Tree.WriteFile("config/KelBackup6/Kelbackup.lock",
                           utf16(QStringLiteral("/home/u/Daily.buj")));
  f.Run({"/auto"});
  // The interrupted task runs first, with occasion 1, and the normal automatic run follows with
  // occasion 0. The lock file is then gone, so the catch-up is not repeated.
  EXPECT_EQ(f.Services.Calls, QStringList({"Auto /home/u/Daily.buj 1 3 5", "Auto  0 3 5"}));
  EXPECT_FALSE(QFileInfo::exists(f.Sandbox.SettingsFolder() + "/Kelbackup.lock"));
}

TEST(JobDispatch, ParallelTasksAreChildProcessesWhoseCodesCount) {
  TJobFixture f;
  test::TTempTree &tree = f.Sandbox.Tree;
  // Stands in for the child program. It takes its last argument as the task file, writes all its
  // arguments to "<task>.args" and exits with the number stored in the task file, so "4" in b.buj
  // means exit code 4.
  const QString script = tree.WriteFile("child.sh", "#!/bin/sh\n"
                                                    "for a in \"$@\"; do last=$a; done\n"
                                                    "echo \"$@\" > \"$last.args\"\n"
                                                    "exit $(cat \"$last\")\n");
  // Without the execute permission the script could not be started as a program.
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QString a = tree.WriteFile("tasks/a.buj", "0");
  const QString b = tree.WriteFile("tasks/b.buj", "4");
  f.User.Asks = false;
  StartProgram(f.Program, {"/force", "/parallel", "/prompt:quiet", a, b, tree.Path("tasks/gone")});
  // Built by hand instead of through Run, because ProgramFile has to be set before Dispatch.
  TJobDispatcher dispatcher(f.Program, f.Services);
  dispatcher.ProgramFile = script;
  EXPECT_EQ(dispatcher.Dispatch(f.Program.Cmd), deEnd);
  EXPECT_TRUE(f.Services.Calls.isEmpty());
  EXPECT_EQ(f.Program.ProcessExitCode(), 4); // the worst of 0, 4 and 1 (missing)
  const QString args = QString::fromUtf8(tree.ReadFile("tasks/b.buj.args")).trimmed();
  // The child gets the parent's settings file and prompt mode, and "/noaction" in addition. The
  // task must stay the last argument, since the script relies on it.
  EXPECT_TRUE(args.startsWith("/force /noaction /ini:" + f.Program.IniName +
                              " /hide /no-progress /prompt:quiet"))
      << args.toStdString();
  EXPECT_TRUE(args.contains("/tempdir:"));
  EXPECT_TRUE(args.endsWith(b));
}

TEST(JobDispatch, AnEndOfSessionWaitsForItsBackups) {
  TJobFixture f;
  auto fake = std::make_shared<TLogindFake>();
  TScopedLogindService scoped(fake);
  StartProgram(f.Program, {});
  // A reference to the shared settings, changed after StartProgram so that the start cannot
  // replace the values.
  TKlShutdownSettings &prefs = ProgramContext().ProgSettings.ShutdownSettings;
  prefs.DownMode = dmHybrid;
  prefs.LockComputer = true;
  prefs.ShutdownDelay = 30;
  EXPECT_TRUE(f.Program.QueryEndSession(false, false)); // nothing due at the end of a session
  // With the second flag set the end is refused: the program notes the idle backup and takes one
  // inhibitor, which holds the session until the backups have run.
  EXPECT_FALSE(f.Program.QueryEndSession(false, true));
  EXPECT_TRUE(ProgramContext().IdleBackup);
  EXPECT_EQ(f.Program.LogOffMode, dmShutdown); // hybrid and locking do not go together
  ASSERT_EQ(fake->InhibitRequests.size(), 1);
  EXPECT_TRUE(fake->InhibitHeld(0));
  EXPECT_TRUE(fake->InhibitRequests[0].Why.contains("power-off process to perform backups"));

  TJobDispatcher dispatcher(f.Program, f.Services);
  f.Services.ExitCode = 3;
  ASSERT_TRUE(dispatcher.RunHeldEndOfSession());
  // The backup comes first and then the wait of ShutdownDelay seconds; a run that reports code 3
  // does not stop either the wait or the release.
  EXPECT_EQ(f.Services.Calls, QStringList({"Auto  2 3 5", "Delay 30"}));
  EXPECT_FALSE(fake->InhibitHeld(0));
  EXPECT_TRUE(f.Program.CanEndSession);
  EXPECT_TRUE(f.Program.QueryEndSession(true, true)); // the repeated end is let through
  // Nothing is held any more, so there is no second run.
  EXPECT_FALSE(dispatcher.RunHeldEndOfSession());
}

} // namespace
} // namespace kelbrin
