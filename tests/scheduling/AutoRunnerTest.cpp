/*
 * Drives TAutoRunner with a settable clock and fake backup jobs, and checks which schedules run,
 * with which step, and what is stored afterwards. TRunnerFixture owns the clock, the schedule list
 * and the program and passes references to them on, so a test changes Now or a slot and the next
 * call works with it. Passes started by RunAutoTasks or TimerPass reach TFakeJobs::RunBackupJob,
 * which records the run and writes step and time back into the same list. Times are doubles that
 * count days, the fraction being the time of day: Monday + 0.5 is Monday noon.
 */
#include "scheduling/AutoRunner.h"
#include "foundation/ProcessInteraction.h"

#include "ScheduleTestDays.h"

#include "foundation/IniFileUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "programcontrol/ProgramTestSupport.h"
#include "scheduling/AutoTask.h"
#include "scheduling/Schedule.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::StartProgram;
using test::TProgramSandbox;
using test::TRecordingInteraction;

using test::Day;
using test::Monday;

// Runs "as the backup run does": records the run, sets the exit code, and
// after a good run stores the cycle's step and the start time.
class TFakeJobs : public TBackupJobs {
public:
  struct TRun {
    int Nr;
    int Step; // AktZyk of the schedule while it ran
    QString Path;
    bool operator==(const TRun &) const = default;
  };
  TFakeJobs(TAutoRunHost &host, std::vector<TAutoTask> &schedules, double &now)
      : P(host), Schedules(schedules), Now(now) {}

  QList<TRun> Runs;
  // Result and exit code of the n-th run (from 0); success by default.
  std::function<std::pair<TBuResult, int>(int run)> Outcome;

  // nr counts from 1, so schedule 3 is Schedules[2]; zero or less stands for a run without a
  // schedule, recorded with step 0 and stored nowhere.
  TBuResult RunBackupJob(int nr, TInteraction, int, const QString &path) override {
    const int step = nr > 0 ? Schedules[size_t(nr - 1)].SchedProps.AktZyk : 0;
    // Outcome receives the number of runs recorded so far, so it has to be asked before Append;
    // the first run sees 0.
    const auto [result, code] = Outcome ? Outcome(int(Runs.size())) : std::pair{brOK, 0};
    Runs.append({nr, step, path});
    // A failed run ends with whatever status was preset through PresetRunStatus; any other result
    // counts as bsOK, even with a non-zero exit code.
    FStatus = result == brError ? FPreset : bsOK;
    P.BeginRunExitCode();
    P.ReportExitCode(code, nr);
    if (FStatus == bsOK && nr > 0) {
      TAutoTask &task = Schedules[size_t(nr - 1)];
      // Without steps (StepMode 0) LastZyk stays as it was, while the start time below is stored
      // either way.
      if (task.SchedProps.StepMode >= 1)
        task.SchedProps.LastZyk = task.SchedProps.AktZyk;
      task.LastTime = Now;
    }
    return result;
  }
  void PresetRunStatus(TBuStatus status) override { FPreset = status; }
  TBuStatus RunStatus() const override { return FStatus; }

private:
  TAutoRunHost &P;
  std::vector<TAutoTask> &Schedules;
  double &Now;
  TBuStatus FPreset = bsOK;
  TBuStatus FStatus = bsOK;
};

// Member order matters: Jobs and Runner keep references to Program, Schedules and Now, so those
// must be built before them and destroyed after them.
struct TRunnerFixture {
  TProgramSandbox Sandbox;
  TRecordingInteraction User;
  TScopedInteraction Scoped{User};
  TMainProgram Program;
  std::vector<TAutoTask> Schedules;
  double Now = Monday + 0.5;
  TFakeJobs Jobs{Program, Schedules, Now};
  TAutoRunner Runner{Program, Schedules, Jobs};
  QList<bool> Timer;

  // The hooks are set only after StartProgram, so Timer holds nothing from the start of the
  // program, just the switches made by the test's own calls.
  TRunnerFixture() {
    User.Asks = false;
    Program.Schedules = &Runner;
    StartProgram(Program, {"/ini:" + Sandbox.Tree.Path("k.ini")});
    Runner.Now = [this] { return Now; };
    Runner.SetTimerActive = [this](bool on) { Timer.append(on); };
  }
  // Replaces the whole slot nr (from 1), so SchedProps, WeekDay and times must be set afterwards,
  // through the returned reference. That reference points into Schedules and is good only while
  // the vector keeps its storage. UpdateAutoFlags runs before the caller makes those later
  // changes.
  TAutoTask &Set(int nr, TAutoStart kind, const QString &name = QString()) {
    TAutoTask &task = Schedules[size_t(nr - 1)];
    task = CreateAutoTask(Sandbox.Tree.WriteFile(
        name.isEmpty() ? QStringLiteral("t%1.buj").arg(nr) : name, "[Global]\r\n"));
    task.BuProcess = kind;
    Runner.UpdateAutoFlags();
    return task;
  }
  QList<int> Numbers() const {
    QList<int> numbers;
    for (const auto &run : Jobs.Runs)
      numbers << run.Nr;
    return numbers;
  }
};

TEST(AutoRunner, SelectionsOfSchedules) {
  TRunnerFixture f;
  TAutoTask &third = f.Set(3, asDaily);
  // The values are StepMode, LastZyk, AktZyk, WeekZyk, NumZyk, FullZyk and the mode: here step 3
  // of 5 is next and step 2 was made last.
  third.SchedProps = {1, 2, 3, 0, 5, 0, smNormal};
  third.LastTime = f.Now - 0.1;            // already ran today
  f.Set(1, asByRequest).WeekDay = 1u << 1; // Tuesday
  f.Set(2, asByRequest).WeekDay = 1u << 0; // Monday
  f.Set(4, asNone);

  // Naming a schedule by number runs it although it already ran at 09:36 today, and moves its step
  // from 3 to 4.
  EXPECT_EQ(f.Runner.RunAutoTasks(ScheduleSelection("#3"), TRunOccasion::TaskList, 3, iaNone),
            brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({3}));
  EXPECT_EQ(third.SchedProps.AktZyk, 4);

  // A bad selection must fail without starting a run. "#5" is a number within the 16 slots, but no
  // task was put there; "#17" lies past the last slot.
  for (const char *selection : {"#17", "#123", "#x", "#5", "#-1"}) {
    SCOPED_TRACE(selection);
    f.Jobs.Runs.clear();
    EXPECT_EQ(
        f.Runner.RunAutoTasks(ScheduleSelection(selection), TRunOccasion::TaskList, 3, iaNone),
        brError);
    EXPECT_TRUE(f.Jobs.Runs.isEmpty());
    EXPECT_EQ(f.Program.RunExitCode(), 1);
  }

  f.Now = Monday + 1 + 0.5; // Tuesday
  f.Jobs.Runs.clear();
  // "#0" picks the by-request schedules of the current day: on Tuesday that is 1, while 2 belongs
  // to Monday and 3 is of another kind.
  EXPECT_EQ(f.Runner.RunAutoTasks(ScheduleSelection("#0"), TRunOccasion::TaskList, 3, iaNone),
            brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({1}));
  f.Jobs.Runs.clear();
  // A bare "#" takes every active schedule whatever its day, and leaves out 4, which is asNone.
  EXPECT_EQ(f.Runner.RunAutoTasks(ScheduleSelection("#"), TRunOccasion::TaskList, 3, iaNone), brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({1, 2, 3}));
  // One switch-off for each call of RunAutoTasks, the rejected ones included: 1 + 5 + 2 = 8.
  EXPECT_EQ(f.Timer, QList<bool>({false, false, false, false, false, false, false, false}));
}

TEST(AutoRunner, WeeklyCycleStartsOnItsFullDayAndItsStateIsStored) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(1, asDaily);
  // In a cycle of 7 the step follows the day of the week, Monday being 1. FullZyk 2 puts the full
  // backup on step 3, so a cycle not yet started has to let Monday and Tuesday pass.
  task.SchedProps = {1, CycleNotStarted, 1, 0, 7, 2, smDiff};
  for (int day = 0; day < 2; ++day) {
    f.Now = Monday + day + 0.4;
    EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brOK);
  }
  EXPECT_TRUE(f.Jobs.Runs.isEmpty());
  f.Now = Monday + 2 + 0.4;
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brOK);
  ASSERT_EQ(f.Jobs.Runs.size(), 1);
  EXPECT_EQ(f.Jobs.Runs[0].Step, 3); // the full step: AktZyk - FullZyk = 1
  // The step stays at 3 after the run, unlike in a cycle of 5, where a good run moves it on at
  // once.
  EXPECT_EQ(task.SchedProps.AktZyk, 3);
  const QString ini = f.Program.IniName;
  // Sections count from 0, so schedule 1 is stored in AutoTask0.
  EXPECT_EQ(ReadIniString(ini, "AutoTask0", "ActCycle", ""), "3");
  EXPECT_EQ(ReadIniString(ini, "AutoTask0", "LastCycle", ""), "3");
}

TEST(AutoRunner, AMissedFullStepIsMadeFirstAndAFailedOneStopsTheDependentStep) {
  for (bool fullFails : {false, true}) {
    SCOPED_TRACE(fullFails ? "the full backup fails" : "the full backup works");
    TRunnerFixture f;
    TAutoTask &task = f.Set(1, asDaily);
    task.SchedProps = {1, 2, 2, 0, 7, 2, smDiff}; // full on Wednesday, last run Tuesday
    task.LastTime = Monday + 1 + 0.4;
    if (fullFails)
      f.Jobs.Outcome = [](int run) {
        // Only the first run fails. Should the runner go on to the differential regardless, that
        // run would be recorded as a good one and the size check below would catch it.
        return run == 0 ? std::pair{brError, 2} : std::pair{brOK, 0};
      };
    f.Now = Monday + 3 + 0.4; // Thursday: Wednesday was missed
    // One call has to make both runs, the missed step 3 and then step 4 for Thursday.
    const TBuResult result = f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone);
    if (fullFails) {
      EXPECT_EQ(result, brError);
      ASSERT_EQ(f.Jobs.Runs.size(), 1);
      EXPECT_EQ(f.Jobs.Runs[0].Step, 3);
      EXPECT_EQ(task.SchedProps.LastZyk, 2); // nothing counts as made
      EXPECT_EQ(ReadIniString(f.Program.IniName, "AutoTask0", "ErrorStatus", ""), "2");
    } else {
      ASSERT_EQ(f.Jobs.Runs.size(), 2);
      EXPECT_EQ(f.Jobs.Runs[0].Step, 3); // the full step of the week
      EXPECT_EQ(f.Jobs.Runs[1].Step, 4); // then Thursday's differential
      EXPECT_EQ(task.SchedProps.LastZyk, 4);
    }
  }
}

TEST(AutoRunner, AFailedRunLeavesTheCycleWhereItWas) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(1, asLogon);
  task.SchedProps = {1, 1, 2, 0, 5, 0, smNormal};
  f.Jobs.Outcome = [](int) { return std::pair{brError, 3}; };
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brError);
  EXPECT_EQ(task.SchedProps.AktZyk, 2);
  // An empty Outcome brings back the default success. Runs is not cleared, so the repeated attempt
  // is Runs[1], and it must use step 2 again.
  f.Jobs.Outcome = {};
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brOK);
  EXPECT_EQ(f.Jobs.Runs[1].Step, 2);
  EXPECT_EQ(task.SchedProps.AktZyk, 3);
}

TEST(AutoRunner, TimeOfDaySchedulesAtLogOnAndByTheTimer) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(1, asDailyAt);
  task.NextTime = Monday - 1 + 20.0 / 24; // yesterday 20:00, missed
  f.Now = Monday + 8.0 / 24;
  // The missed start is made up at log-on, and the answer is brWait because a later start, tonight
  // at 20:00, is still to be waited for.
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brWait);
  EXPECT_EQ(f.Numbers(), QList<int>({1}));
  EXPECT_DOUBLE_EQ(task.NextTime, Monday + 20.0 / 24);
  EXPECT_EQ(f.Timer.last(), true);

  f.Now = Monday + 19.0 / 24;
  EXPECT_FALSE(f.Runner.TimerDue());
  // Five seconds past the start time is due, an hour before it is not; the pass then moves
  // NextTime on by a day, so the same start is not due twice.
  f.Now = Monday + 20.0 / 24 + 5.0 / 86400;
  ASSERT_TRUE(f.Runner.TimerDue());
  f.Runner.TimerPass();
  EXPECT_EQ(f.Numbers(), QList<int>({1, 1}));
  EXPECT_DOUBLE_EQ(task.NextTime, Monday + 1 + 20.0 / 24);
  EXPECT_FALSE(f.Runner.TimerDue());
}

TEST(AutoRunner, AWeekOfAOncePerWeekCycleIsNotLostWhenItsFirstDayWasMissed) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(1, asDailyAt);
  task.WeekDay = 0x1F;
  // StepMode 3 changes the step by the week. Step 1 was made last Monday, so Tuesday's run is the
  // first of a new week and must use step 2.
  task.SchedProps = {3, 1, 1, 0, 4, 0, smDiff};
  task.LastTime = Monday - 7 + 8.0 / 24;
  task.NextTime = Monday + 1 + 8.0 / 24; // the computer was off on Monday
  f.Runner.UpdateAutoFlags();
  f.Now = Monday + 1 + 9.0 / 24;
  f.Runner.TimerPass();
  ASSERT_EQ(f.Jobs.Runs.size(), 1);
  EXPECT_EQ(f.Jobs.Runs[0].Step, 2);
  // NextTime is set by hand so that the schedule is due again on Wednesday; what holds it back is
  // the run already stored for this week.
  task.NextTime = Monday + 2 + 8.0 / 24;
  f.Now = Monday + 2 + 9.0 / 24;
  f.Runner.TimerPass();
  EXPECT_EQ(f.Jobs.Runs.size(), 1); // one backup per week
}

TEST(AutoRunner, EndOfASessionThatBeganYesterday) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(2, asLogoff);
  task.NextTime = Monday - 3 + 18.0 / 24; // not before 18:00
  f.Program.LogonTime = QDateTime(QDate(2024, 5, 5), QTime(9, 0));
  // Taken alone, 00:30 is before 18:00. The session began on Sunday at 09:00, though, so its end
  // still counts, and NextTime becomes 18:00 on this same Monday.
  f.Now = Monday + 0.5 / 24; // 00:30
  f.Jobs.Outcome = [](int) { return std::pair{brOK, 4}; };
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::EndOfSession, 3, iaNone), brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({2}));
  EXPECT_DOUBLE_EQ(task.NextTime, Monday + 18.0 / 24);
  // The good run reported exit code 4 for schedule 2, and both numbers show in the stored 204.
  EXPECT_EQ(f.Program.Settings.LastError, 204);
}

TEST(AutoRunner, WeeklyLogOffCaughtUpAtLogOnIsNotRepeatedThatDay) {
  TRunnerFixture f;
  TAutoTask &task = f.Set(1, asWeekDay);
  task.WeekDay = 1u << 4;                   // Friday
  task.NextTime = Monday - 3 + 0.1 / 86400; // last Friday, missed
  f.Now = Monday + 8.0 / 24;
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::Logon, 3, iaNone), brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({1}));
  // Runs still holds the morning's entry, so an unchanged list means that the log-off started
  // nothing.
  f.Now = Monday + 17.0 / 24;
  EXPECT_EQ(f.Runner.RunAutoTasks({}, TRunOccasion::EndOfSession, 3, iaNone), brOK);
  EXPECT_EQ(f.Numbers(), QList<int>({1}));
}

TEST(AutoRunner, SchedulesOfTheSettingsFile) {
  TRunnerFixture f;
  // A task that moved into the task folder is found there.
  const QString moved = f.Sandbox.Tree.WriteFile(
      QDir(ProgramContext().TaskFolder).filePath("Moved.buj").mid(f.Sandbox.Tree.Path().size() + 1),
      "[Global]\r\n");
  QByteArray text = "[Config]\r\nTaskCount=20\r\n";
  // All 20 sections name a file in a folder that is gone; only the second has a mode other than 0,
  // which makes schedule 2 the one active schedule.
  for (int n = 0; n < 20; ++n)
    text += "[AutoTask" + QByteArray::number(n) +
            "]\r\nName=/gone/Moved.buj\r\nMode=" + QByteArray(n == 1 ? "3" : "0") + "\r\n";
  const TMemIniFile ini(f.Sandbox.Tree.WriteFile("s.ini", text));
  f.Runner.LoadSchedules(ini, 20);
  ASSERT_EQ(f.Schedules.size(), 16u);
  EXPECT_EQ(f.Schedules[1].TaskPath, moved);
  EXPECT_TRUE(f.Runner.WaitActive());
  EXPECT_EQ(f.Runner.ActiveScheduleOf(moved), 2);
  // Loading fewer schedules keeps the 16 slots but empties those past the count, so slot index 3,
  // filled by the first load, loses its path.
  f.Runner.LoadSchedules(ini, 3);
  EXPECT_EQ(f.Schedules.size(), 16u);
  EXPECT_TRUE(f.Schedules[3].TaskPath.isEmpty());
}

} // namespace
} // namespace kelbrin

namespace kelbrin {
namespace {

// Switching a log-on schedule on writes the launcher in the autostart folder
// that starts the program at log-on; switching the last one off removes it.
TEST(AutoRunner, LogOnSchedulesKeepTheAutostartEntry) {
  TRunnerFixture f;
  const QDir autostart(f.Sandbox.Tree.Path(QStringLiteral("config/autostart")));
  const QString program = QStringLiteral("/opt/kelbrin/KelBackup");
  f.Runner.SchedulesChanged(program);
  EXPECT_TRUE(autostart.entryList(QDir::Files).isEmpty());
  f.Set(2, asLogon);
  f.Runner.SchedulesChanged(program);
  const QStringList files = autostart.entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile entry(autostart.filePath(files[0]));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.contains(program)) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("/auto"))) << qPrintable(text);
  // The slot is changed directly, without UpdateAutoFlags, so SchedulesChanged has to notice by
  // itself that no log-on schedule is left.
  f.Schedules[1].BuProcess = asNone;
  f.Runner.SchedulesChanged(program);
  EXPECT_TRUE(autostart.entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace kelbrin
