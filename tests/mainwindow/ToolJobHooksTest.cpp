#include "mainwindow/ToolJobHooks.h"

#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "mainwindow/CommandLine.h"
#include "mainwindow/ProgramTestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;
using test::TRecordingInteraction;

TEST(ToolJobList, AMissingJobCountsAsOneAndTheNextStillRuns) {
  TProgramSandbox sandbox;
  TMainProgram program;
  StartProgram(program, {});
  TRecordingInteraction ui;
  TScopedInteraction scoped(ui);
  const QString job = sandbox.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  const QString missing = sandbox.Tree.Path(QStringLiteral("gone.vfj"));

  TToolJobHooks hooks;
  QStringList ran;
  hooks.Verify.Run = [&ran](const QString &file, TInteraction) {
    ran << file;
    return 0;
  };
  EXPECT_EQ(RunToolJobList(hooks, program, taVerify, missing + u',' + job, iaQuiet), 1);
  EXPECT_EQ(ran, QStringList{job});
  EXPECT_EQ(program.ProcessExitCode(), 1);

  // A job that did not run or was cancelled ends the list; errors of a run
  // do not.
  for (const int code : {4, 3, 5, 6}) {
    SCOPED_TRACE(code);
    TMainProgram list;
    StartProgram(list, {});
    ran.clear();
    hooks.Verify.Run = [&ran, code](const QString &file, TInteraction) {
      ran << file;
      return code;
    };
    EXPECT_EQ(RunToolJobList(hooks, list, taVerify, job + u',' + job, iaQuiet), code);
    EXPECT_EQ(ran.size(), code == 4 ? 2 : 1);
  }

  // A kind that is not available: said plainly, never a success.
  TMainProgram other;
  StartProgram(other, {});
  const QString restore = sandbox.Tree.WriteFile(QStringLiteral("back.rsj"), "[Restore]\r\n");
  EXPECT_EQ(RunToolJobList(hooks, other, taRestore, restore, iaQuiet), 5);
  EXPECT_EQ(other.ProcessExitCode(), 5);
}

// Windows for a person at a display; a restore, verify or clean-up job of
// the command line shows its tray icon there, unless the start asks for no
// windows (the scheduler, another program of the suite, "hide").
TEST(StartMode, WindowsOnlyForAPersonAtADisplay) {
  const struct {
    QStringList Args;
    bool Display;
    bool Windows;
    bool Tray;
  } cases[] = {
      {{}, true, true, false},
      {{}, false, false, false},
      {{QStringLiteral("/home/u/Daily.buj")}, true, true, false},
      {{QStringLiteral("/home/u/Daily.buj"), QStringLiteral("/force")}, true, false, false},
      {{QStringLiteral("/auto")}, true, false, false},
      {{QStringLiteral("-hide")}, true, false, false},
      {{QStringLiteral("/sched"), QStringLiteral("x.buj")}, true, false, false},
      {{QStringLiteral("/startapp:KlPlaner")}, true, false, false},
      {{QStringLiteral("/verify"), QStringLiteral("a.vfj")}, true, false, true},
      {{QStringLiteral("/verify"), QStringLiteral("a.vfj")}, false, false, false},
      {{QStringLiteral("a.cuj"), QStringLiteral("-clean"), QStringLiteral("/prompt:quiet")},
       true,
       false,
       true},
      {{QStringLiteral("/restore"), QStringLiteral("a.rsj"), QStringLiteral("/hide")},
       true,
       false,
       false},
      {{QStringLiteral("/clean"), QStringLiteral("a.cuj"), QStringLiteral("/startapp:klplaner")},
       true,
       false,
       false},
      {{QStringLiteral("/verify"), QStringLiteral("/showlog")}, true, false, false},
      {{QStringLiteral("/showlog")}, true, false, false},
      {{QStringLiteral("/end:shutdown")}, true, false, false},
      {{QStringLiteral("/edit"), QStringLiteral("x.buj")}, true, true, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StartsWithWindows(c.Args, c.Display), c.Windows) << c.Args.join(u' ').toStdString();
    EXPECT_EQ(StartsToolJobInTray(c.Args, c.Display), c.Tray) << c.Args.join(u' ').toStdString();
  }
}

} // namespace
} // namespace kelbrin
