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

TEST(StartMode, WindowsOnlyForAPersonAtADisplay) {
  const struct {
    QStringList Args;
    bool Display;
    bool Windows;
  } cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{QStringLiteral("/home/u/Daily.buj")}, true, true},
      {{QStringLiteral("/home/u/Daily.buj"), QStringLiteral("/force")}, true, false},
      {{QStringLiteral("/auto")}, true, false},
      {{QStringLiteral("-hide")}, true, false},
      {{QStringLiteral("/sched"), QStringLiteral("x.buj")}, true, false},
      {{QStringLiteral("/startapp:KlPlaner")}, true, false},
      {{QStringLiteral("/verify"), QStringLiteral("a.vfj")}, true, false},
      {{QStringLiteral("/showlog")}, true, false},
      {{QStringLiteral("/end:shutdown")}, true, false},
      {{QStringLiteral("/edit"), QStringLiteral("x.buj")}, true, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StartsWithWindows(c.Args, c.Display), c.Windows) << c.Args.join(u' ').toStdString();
}

} // namespace
} // namespace kelbrin
