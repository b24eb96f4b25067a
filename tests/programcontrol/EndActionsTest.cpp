/*
 * Checks what follows the end of a run: how a result and an exit code become a shut-down, restart,
 * log-off or suspend, and which of them reach the login manager. The decisions (EndActionAllowed,
 * EndChoiceFromResult, WindowRunEndChoice) are compared as plain values. Where requests matter, a
 * TLogindFake takes the login manager's place and gathers them. Tests of the whole program start
 * it in a TProgramSandbox before exit codes are reported and the end is carried out.
 */
#include "programcontrol/EndActions.h"

#include "platform/Logind.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/ProgramTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;

// A login manager that knows this process's session.
std::shared_ptr<TLogindFake> SessionFake() {
  auto fake = std::make_shared<TLogindFake>();
  // The fake finds this test process in session 7, which is where the 7 in "TerminateSession 7"
  // and "LockSession 7" comes from.
  fake->ProcessSessions[QCoreApplication::applicationPid()] = QStringLiteral("7");
  return fake;
}

TEST(EndActions, ErrActionsFilter) {
  struct TCase {
    int Code;
    quint32 Mask;
    bool Allowed;
  };
  // A mask bit holds the action back for one exit code: 1 for code 1, 2 for code 2, 4 for code 3,
  // 8 for code 6, 16 for code 4. So code 4 is held by 16 but passes 15, the other four bits
  // together. Codes 0, 5 and 7 pass even with 31.
  const TCase cases[] = {{0, 31, true}, {1, 1, false}, {1, 2, true},   {2, 2, false},
                         {3, 4, false}, {6, 8, false}, {4, 16, false}, {4, 15, true},
                         {5, 31, true}, {7, 31, true}, {4, 0, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << " " << c.Mask);
    EXPECT_EQ(EndActionAllowed(c.Code, c.Mask), c.Allowed);
  }
}

TEST(EndActions, ResultsBecomeEndModes) {
  // Either middle flag being false turns a shut-down into dmNone, and the last flag changes
  // dmShutdown into dmIdleOff. Hibernate arrives in Suspend, not in DownMode.
  EXPECT_EQ(EndChoiceFromResult(brShutdown, true, true, false).DownMode, dmShutdown);
  EXPECT_EQ(EndChoiceFromResult(brShutdown, true, true, true).DownMode, dmIdleOff);
  EXPECT_EQ(EndChoiceFromResult(brLogOff, true, true, false).DownMode, dmLogOff);
  EXPECT_EQ(EndChoiceFromResult(brHibernate, true, true, false).Suspend, smHibernate);
  EXPECT_EQ(EndChoiceFromResult(brShutdown, false, true, false).DownMode, dmNone);
  EXPECT_EQ(EndChoiceFromResult(brShutdown, true, false, false).DownMode, dmNone);
  EXPECT_EQ(EndChoiceFromResult(brError, true, true, false).DownMode, dmNone);
}

// A run of the window: its chosen action follows only a run without errors
// unless the command line's "erractions" let that code through; "noaction"
// keeps every action away.
TEST(EndActions, ARunOfTheWindowFollowsTheErrorRules) {
  struct TCase {
    TBuResult Result;
    int ExitCode;
    quint32 Mask;
    bool AllowAction;
    TDownMode Down;
    TSuspendMode Suspend;
    bool Blocked;
  };
  // With mask 0 a failure holds the action here, although EndActionAllowed lets code 4 pass mask
  // 0. Another mask narrows this to its own codes: after code 4 a hibernate passes mask 1. The
  // last two rows have no action to hold back, so Blocked stays false even after code 4.
  const TCase cases[] = {
      {brStandby, 0, 0, true, dmNone, smStandby, false},
      {brStandby, 4, 0, true, dmNone, smNone, true},         // failed: no standby
      {brShutdown, 3, 0, true, dmNone, smNone, true},        // failed: no shut-down
      {brHibernate, 4, 1, true, dmNone, smHibernate, false}, // only code 1 holds it
      {brLogOff, 1, 1, true, dmNone, smNone, true},
      {brShutdown, 5, 0, true, dmShutdown, smNone, false}, // a cancel is no error
      {brShutdown, 0, 0, false, dmNone, smNone, true},     // "noaction"
      {brOK, 4, 0, true, dmNone, smNone, false},
      {brError, 0, 0, true, dmNone, smNone, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Result << " " << c.ExitCode << " " << c.Mask);
    TMainProgram program;
    program.Cmd.NoActionOnError = c.Mask;
    program.Cmd.AllowAction = c.AllowAction;
    // Starts as the opposite of the expected value, so the check below fails if the call leaves it
    // unwritten.
    bool blocked = !c.Blocked;
    const TEndChoice choice = program.WindowRunEndChoice(c.Result, c.ExitCode, &blocked);
    EXPECT_EQ(choice.DownMode, c.Down);
    EXPECT_EQ(choice.Suspend, c.Suspend);
    EXPECT_EQ(blocked, c.Blocked);
  }
}

TEST(EndActions, ModesGoToTheLoginManager) {
  struct TCase {
    TDownMode Mode;
    const char *Request;
  };
  const TCase cases[] = {{dmShutdown, "PowerOff"}, {dmPowerOff, "PowerOff"},
                         {dmHybrid, "PowerOff"},   {dmIdleOff, "PowerOff"},
                         {dmRestart, "Reboot"},    {dmLogOff, "TerminateSession 7"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Request);
    // A new fake for each mode, so the list must hold this one request and nothing from an earlier
    // row.
    auto fake = SessionFake();
    TScopedLogindService scoped(fake);
    QString errorText;
    EXPECT_TRUE(ExecuteShutdownMode(c.Mode, errorText)) << errorText.toStdString();
    EXPECT_EQ(fake->ActionRequests, QStringList({QString::fromLatin1(c.Request)}));
  }
  auto fake = SessionFake();
  TScopedLogindService scoped(fake);
  QString errorText;
  ASSERT_TRUE(LockWorkstation(errorText));
  ASSERT_TRUE(ExecuteSuspendMode(smHibernate, errorText));
  EXPECT_EQ(fake->ActionRequests, QStringList({"LockSession 7"}));
  EXPECT_EQ(fake->SleepRequests, QList<TSleepKind>({TSleepKind::skHibernate}));
}

TEST(EndActions, TheMachineIsNeverForced) {
  auto blocked = SessionFake();
  // One blocking lock names both shutdown and sleep, so it refuses the power-off as well as the
  // standby. The holder's name must turn up in the error text.
  blocked->Inhibitors.append({QStringLiteral("shutdown:sleep"), QStringLiteral("Burner"),
                              QStringLiteral("Writing a disc"), TInhibitMode::imBlock, 1000, 4242});
  {
    TScopedLogindService scoped(blocked);
    QString errorText;
    EXPECT_FALSE(ExecuteShutdownMode(dmShutdown, errorText));
    EXPECT_TRUE(errorText.contains("Burner"));
    EXPECT_FALSE(ExecuteSuspendMode(smStandby, errorText));
    EXPECT_TRUE(blocked->ActionRequests.isEmpty());
    EXPECT_TRUE(blocked->SleepRequests.isEmpty());
    // Logging the own session off is not held by a lock on shut-down.
    EXPECT_TRUE(ExecuteShutdownMode(dmLogOff, errorText));
  }
  auto others = SessionFake();
  TLogindSession session;
  session.Id = QStringLiteral("9");
  session.UserName = QStringLiteral("someone-else");
  session.Class = QStringLiteral("user");
  session.State = QStringLiteral("active");
  // Another user's active session is enough to refuse the restart, with no inhibitor set, and no
  // request is sent.
  others->Sessions.append(session);
  TScopedLogindService scoped(others);
  QString errorText;
  EXPECT_FALSE(ExecuteShutdownMode(dmRestart, errorText));
  EXPECT_TRUE(others->ActionRequests.isEmpty());
}

// The end of a start: the job's result, "noaction" and "erractions".
TEST(EndActions, EndOfTheProgramObeysNoActionAndErrActions) {
  struct TCase {
    QStringList Args;
    QList<int> Codes; // exit codes of the tasks of the start
    bool Requested;
  };
  // Bit 16 holds code 4 and bit 4 holds code 3, while a cancel (5) passes 16. With 4 and then 5
  // the action stays held: the later cancel does not wipe out the earlier error.
  const TCase cases[] = {
      {{"/force", "/end:shutdown"}, {0}, true},
      {{"/force", "/end:shutdown", "/erractions:16"}, {4}, false},
      {{"/force", "/end:shutdown", "/erractions:16"}, {5}, true},
      {{"/force", "/end:shutdown", "/erractions:16"}, {4, 5}, false},
      {{"/force", "/end:restart", "/erractions:4"}, {3}, false},
      {{"/force", "/end:shutdown", "/noaction"}, {0}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    TProgramSandbox sandbox;
    auto fake = SessionFake();
    TScopedLogindService scoped(fake);
    TMainProgram program;
    StartProgram(program, c.Args);
    for (int code : c.Codes) {
      // This pair stands for one task's run. ExecuteShutdown weighs the codes gathered here, so it
      // has to come after the loop.
      program.BeginRunExitCode();
      program.ReportExitCode(code, 0);
    }
    program.ExecuteShutdown();
    EXPECT_EQ(!fake->ActionRequests.isEmpty(), c.Requested);
  }
}

TEST(EndActions, SuspendOfAResultHappensAtOnce) {
  TProgramSandbox sandbox;
  auto fake = SessionFake();
  TScopedLogindService scoped(fake);
  TMainProgram program;
  StartProgram(program, {"/force", "/end:standby"});
  program.SetEndActionFromResult(brStandby);
  // Standby goes out from within SetEndActionFromResult, without ExecuteShutdown. The list holds
  // exactly one entry, so the start with /end:standby sent none itself. A shut-down is just noted
  // in DownTask and LogOffMode, and a following brOK takes DownTask back.
  EXPECT_EQ(fake->SleepRequests, QList<TSleepKind>({TSleepKind::skSuspend}));
  program.SetEndActionFromResult(brShutdown);
  EXPECT_TRUE(program.DownTask);
  EXPECT_EQ(program.LogOffMode, dmShutdown);
  program.SetEndActionFromResult(brOK);
  EXPECT_FALSE(program.DownTask);
}

} // namespace
} // namespace kelbrin
