#include "foundation/ProcessInteraction.h"
#include "programcontrol/ToolJobs.h"

#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "platform/Syslog.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/ProgramTestSupport.h"
#include "programcontrol/ToolJobsFake.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;
using test::TRecordingInteraction;
using test::TToolJobsFake;

TEST(ToolJobList, AMissingJobCountsAsOneAndTheNextStillRuns) {
  TProgramSandbox sandbox;
  TMainProgram program;
  StartProgram(program, {});
  TRecordingInteraction ui;
  TScopedInteraction scoped(ui);
  const QString job = sandbox.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  const QString missing = sandbox.Tree.Path(QStringLiteral("gone.vfj"));

  TToolJobsFake hooks;
  QStringList ran;
  hooks.Verify.Run = [&ran](const QString &file, TInteraction, int endAction) {
    ran << file + u' ' + QString::number(endAction);
    return TToolJobOutcome(TExitCode::Ok, brStandby);
  };
  // The end action of the command line reaches the run; its result is the list's.
  EXPECT_EQ(RunToolJobList(&hooks, program, taVerify, {missing, job}, 3, iaQuiet), brStandby);
  EXPECT_EQ(ran, QStringList{job + QStringLiteral(" 3")});
  EXPECT_EQ(program.ProcessExitCode(), 1);

  // A job that did not run or was cancelled ends the list; errors of a run
  // do not. The result is the last run's.
  for (const int code : {4, 3, 5, 6}) {
    SCOPED_TRACE(code);
    TMainProgram list;
    StartProgram(list, {});
    ran.clear();
    hooks.Verify.Run = [&ran, code](const QString &file, TInteraction, int) {
      ran << file;
      return TToolJobOutcome(TExitCode(code), code == 3 || code == 6 ? brError : brShutdown);
    };
    EXPECT_EQ(RunToolJobList(&hooks, list, taVerify, {job, job}, 1, iaQuiet),
              code == 3 || code == 6 ? brError : brShutdown);
    EXPECT_EQ(list.ProcessExitCode(), code);
    EXPECT_EQ(ran.size(), code == 4 ? 2 : 1);
  }

  // A kind that is not available: said plainly, never a success.
  TMainProgram other;
  StartProgram(other, {});
  const QString restore = sandbox.Tree.WriteFile(QStringLiteral("back.rsj"), "[Restore]\r\n");
  EXPECT_EQ(RunToolJobList(&hooks, other, taRestore, {restore}, 0, iaQuiet), brError);
  EXPECT_EQ(other.ProcessExitCode(), 5);
}

// A job file that is missing: a box for a person; in quiet runs and runs
// the system's scheduler started, an entry in the system log whose event id
// names the kind of job.
TEST(ToolJobList, AMissingJobIsLoggedWithTheEventIdOfItsKind) {
  TProgramSandbox sandbox;
  auto log = std::make_shared<TSyslogRecorder>();
  TScopedSyslogSink sink(log);
  TRecordingInteraction ui;
  TScopedInteraction scoped(ui);
  const struct {
    TAction Kind;
    const char *File;
    const char *Id;
  } kinds[] = {{taRestore, "gone.rsj", "0xC000000F"},
               {taVerify, "gone.vfj", "0xC0000014"},
               {taCleanup, "gone.cuj", "0xC0000010"}};
  TToolJobsFake hooks;
  for (const auto &k : kinds)
    for (const bool scheduler : {false, true}) {
      SCOPED_TRACE(std::string(k.File) + (scheduler ? " by the scheduler" : " quiet"));
      log->Clear();
      TMainProgram program;
      StartProgram(program, scheduler ? QStringList{QStringLiteral("/sched")} : QStringList());
      const QString file = sandbox.Tree.Path(QLatin1String(k.File));
      EXPECT_EQ(RunToolJobList(&hooks, program, k.Kind, {file}, 0, scheduler ? iaDelay : iaQuiet),
                brOK);
      ASSERT_EQ(log->Entries().size(), 1);
      EXPECT_EQ(log->Entries()[0].Message,
                QStringLiteral("Event %1 (error, category 1): %2").arg(QLatin1String(k.Id), file));
    }
  EXPECT_TRUE(ui.Calls.isEmpty()) << "nobody is asked";
  // A person sees the box instead.
  log->Clear();
  TMainProgram program;
  StartProgram(program, {});
  (void)RunToolJobList(&hooks, program, taVerify, {sandbox.Tree.Path(QStringLiteral("gone.vfj"))},
                       0, iaDelay);
  EXPECT_TRUE(log->Entries().isEmpty());
  EXPECT_FALSE(ui.Calls.isEmpty());
}

// Windows for a person at a display, also for a job of the command line
// (it shows its progress window or tray icon there) and for the starts of
// the scheduler and of the suite's other programs, unless the start asks to
// run unattended ("hide" without a prompt mode for a person).
TEST(StartMode, WindowsForAPersonAtADisplay) {
  const struct {
    QStringList Args;
    bool Display;
    bool Windows;
  } cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{QStringLiteral("/home/u/Daily.buj")}, true, true},
      {{QStringLiteral("/home/u/Daily.buj"), QStringLiteral("/force")}, true, true},
      {{QStringLiteral("/home/u/Daily.buj"), QStringLiteral("/force")}, false, false},
      {{QStringLiteral("/auto")}, true, true},
      {{QStringLiteral("-hide")}, true, false},
      {{QStringLiteral("/sched"), QStringLiteral("x.buj")}, true, true},
      {{QStringLiteral("/sched"), QStringLiteral("x.buj"), QStringLiteral("/force")}, false, false},
      {{QStringLiteral("/startapp:KlPlaner")}, true, true},
      {{QStringLiteral("Secret.buj"), QStringLiteral("/force"),
        QStringLiteral("/startapp:scheduler"), QStringLiteral("/prompt:wait")},
       true,
       true},
      {{QStringLiteral("x.buj"), QStringLiteral("/startapp:klplaner"), QStringLiteral("/edit")},
       true,
       true},
      {{QStringLiteral("/verify"), QStringLiteral("a.vfj")}, true, true},
      {{QStringLiteral("a.cuj"), QStringLiteral("-clean"), QStringLiteral("/prompt:quiet")},
       true,
       true},
      {{QStringLiteral("/restore"), QStringLiteral("a.rsj"), QStringLiteral("/hide")}, true, false},
      {{QStringLiteral("/clean"), QStringLiteral("a.cuj"), QStringLiteral("/startapp:klplaner")},
       true,
       true},
      {{QStringLiteral("/clean"), QStringLiteral("a.cuj"), QStringLiteral("/startapp:klplaner"),
        QStringLiteral("/hide")},
       true,
       false},
      // "In sequence" and "In parallel" of the main window.
      {{QStringLiteral("/force"), QStringLiteral("/noaction"), QStringLiteral("/prompt:wait"),
        QStringLiteral("/hide"), QStringLiteral("a.buj")},
       true,
       true},
      {{QStringLiteral("/f"), QStringLiteral("/h"), QStringLiteral("/p:delay"),
        QStringLiteral("a.buj")},
       true,
       true},
      {{QStringLiteral("/f"), QStringLiteral("/h"), QStringLiteral("/p:quiet"),
        QStringLiteral("a.buj")},
       true,
       false},
      {{QStringLiteral("/showlog")}, true, true},
      {{QStringLiteral("/end:shutdown")}, true, true},
      {{QStringLiteral("/edit"), QStringLiteral("x.buj")}, true, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StartsWithWindows(c.Args, c.Display), c.Windows) << c.Args.join(u' ').toStdString();
}

} // namespace
} // namespace kelbrin
