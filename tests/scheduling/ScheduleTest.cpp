/*
 * Drives the schedule functions with hand-built task records and fixed day numbers, so the weekday
 * arithmetic can be followed by hand. Cycle builds a record in a chosen state, ChooseStep names
 * the step due on a day, and RunOnce carries that step through SetStep and AdvanceCycle, so that a
 * second call sees what the first left behind. The later tests check the missed full step, the
 * next chosen day and the conversion between a stored schedule and the dialog's choice.
 */
#include "scheduling/Schedule.h"

#include "ScheduleTestDays.h"

#include "scheduling/AutoTask.h"

#include <QDate>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

// 2024-05-06 is a Monday.
using test::Day;
using test::Monday;

TAutoTask Cycle(int stepMode, int numZyk, int aktZyk, int lastZyk, TSchedMode mode,
                int fullZyk = 0) {
  TAutoTask task = CreateAutoTask("/t/a.buj");
  task.SchedProps.StepMode = stepMode;
  task.SchedProps.NumZyk = numZyk;
  task.SchedProps.AktZyk = aktZyk;
  task.SchedProps.LastZyk = lastZyk;
  task.SchedProps.SchedMode = mode;
  task.SchedProps.FullZyk = fullZyk;
  return task;
}

// One run as the runner makes it: the step, the run (which records the step
// and its start), the cycle's advance.
int RunOnce(TAutoTask &task, double day, TAutoStart kind) {
  int code = ChooseStep(task, day, kind);
  if (code < 0)
    return -1;
  code = SetStep(task, code);
  // Read before AdvanceCycle, which can move AktZyk on: with 5 steps, step 5 is returned while the
  // record already stands at 1.
  const int made = task.SchedProps.AktZyk;
  task.SchedProps.LastZyk = made;
  // 0.4 of a day is 09:36. The whole part is the day, by which a second daily start on the same
  // day is turned away.
  task.LastTime = day + 0.4;
  AdvanceCycle(task, code);
  return made;
}

TEST(Schedule, WeeklyFormOfADailyChangeStartsOnItsFullDay) {
  // FullZyk counts the weekdays from 0, the step from 1: FullZyk 2 is Wednesday, whose step is 3.
  // With CycleNotStarted, Monday and Tuesday give -1, because the cycle waits for its full backup.
  TAutoTask task = Cycle(1, 7, 1, CycleNotStarted, smDiff, 2); // full on Wednesday
  EXPECT_EQ(ChooseStep(task, Monday, asDaily), -1);
  EXPECT_EQ(ChooseStep(task, Monday + 1, asDaily), -1);
  EXPECT_EQ(ChooseStep(task, Monday + 2, asDaily), StepCodeBase + 3);
  EXPECT_EQ(RunOnce(task, Monday + 2, asDaily), 3); // minus FullZyk: step 1, the full backup
  EXPECT_EQ(task.SchedProps.AktZyk, 3);
  EXPECT_EQ(task.SchedProps.WeekZyk, 0);
  EXPECT_EQ(RunOnce(task, Monday + 3, asDaily), 4);
  EXPECT_EQ(ChooseStep(task, Monday + 3, asDaily), -1); // not twice on one day
}

TEST(Schedule, DailyChangeMakesEveryRunTheNextStep) {
  TAutoTask task = Cycle(1, 5, 5, 4, smDiff);
  task.LastTime = Monday - 1 + 0.4;
  EXPECT_EQ(RunOnce(task, Monday, asDaily), 5);
  EXPECT_EQ(task.SchedProps.AktZyk, 1);
  EXPECT_EQ(ChooseStep(task, Monday, asDaily), -1);
  EXPECT_EQ(ChooseStep(task, Monday, asLogon), 2); // log-on runs count each time
}

TEST(Schedule, WeeklyChangeKeepsOneStepPerWeek) {
  TAutoTask task = Cycle(2, 4, 2, 2, smDiff);
  task.LastTime = Monday + 4 + 0.4; // Friday
  // Saturday lies in the same week as Friday's run and repeats step 2; the Monday after it moves
  // to 3. With AktZyk put to 4, the last step, the following week wraps to 1.
  EXPECT_EQ(RunOnce(task, Monday + 5, asLogon), 2);
  EXPECT_EQ(RunOnce(task, Monday + 7, asLogon), 3);
  task.SchedProps.AktZyk = 4;
  EXPECT_EQ(RunOnce(task, Monday + 14, asLogon), 1);
}

TEST(Schedule, OneBackupPerWeekIsMadeOnTheWeeksFirstBackupDay) {
  TAutoTask task = Cycle(3, 4, 1, 1, smDiff);
  task.WeekDay = 0x1F; // Monday to Friday
  task.LastTime = Monday - 7 + 0.4;
  // The computer was off on Monday: Tuesday makes the week's step.
  EXPECT_EQ(RunOnce(task, Monday + 1, asDailyAt), 2);
  EXPECT_EQ(ChooseStep(task, Monday + 2, asDailyAt), -1);
  EXPECT_EQ(RunOnce(task, Monday + 7, asDailyAt), 3);
}

TEST(Schedule, MissedFullSteps) {
  struct TCase {
    const char *What;
    TAutoTask Task;
    double LastTime;
    double Day;
    int Code;
    int Full;
  };
  // Code is the step about to run, Full the number of a full step passed over since the last run,
  // or 0. With smDiff2 and 8 steps the fulls are 1 and 5: going from 6 to 7 passes neither, going
  // from 4 to 7 passes 5. The code without StepCodeBase in the last row gives 0.
  const TCase cases[] = {
      {"the full day was made", Cycle(1, 7, 1, 3, smDiff, 2), Monday + 2, Monday + 3,
       StepCodeBase + 4, 0},
      {"the full day was skipped this week", Cycle(1, 7, 1, 2, smDiff, 2), Monday + 1, Monday + 3,
       StepCodeBase + 4, 3},
      {"the last run was in the week before", Cycle(1, 7, 1, 5, smDiff, 2), Monday - 3, Monday + 3,
       StepCodeBase + 4, 3},
      {"a whole cycle went by", Cycle(1, 7, 1, 4, smDiff, 2), Monday - 4, Monday + 3,
       StepCodeBase + 4, 3},
      {"the run is the full step", Cycle(1, 7, 1, 2, smDiff, 2), Monday - 5, Monday + 2,
       StepCodeBase + 3, 0},
      {"no full steps without a mode", Cycle(1, 7, 1, 2, smNormal, 2), Monday - 5, Monday + 3,
       StepCodeBase + 4, 0},
      {"to start at once", Cycle(1, 7, 1, 0, smDiff, 2), 0, Monday + 3, StepCodeBase + 4, 3},
      {"a failed full week leaves the cycle behind", Cycle(2, 4, 1, 4, smDiff), Monday - 7,
       Monday + 7, StepCodeBase + 2, 1},
      {"a cycle that would begin with a differential", Cycle(3, 4, 3, CycleNotStarted, smDiff), 0,
       Monday, StepCodeBase + 3, 1},
      {"the second full of a 2x cycle was made", Cycle(3, 8, 6, 6, smDiff2), Monday - 7, Monday,
       StepCodeBase + 7, 0},
      {"the second full of a 2x cycle was skipped", Cycle(3, 8, 4, 4, smDiff2), Monday - 7, Monday,
       StepCodeBase + 7, 5},
      {"a daily change makes its step when it runs", Cycle(1, 5, 3, 2, smDiff), Monday - 9, Monday,
       4, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TAutoTask task = c.Task;
    task.LastTime = c.LastTime;
    EXPECT_EQ(MissedFullStep(task, c.Code, c.Day), c.Full);
  }
}

TEST(Schedule, NextChosenDay) {
  const double t = Monday + 20.0 / 24;
  const quint32 wednesday = 1u << 2, monday = 1u;
  // The flag tells whether today may count. At Monday 20:00 with only Monday chosen, true gives t
  // itself and false t + 7. An empty mask still gives a day, a week after the first one
  // considered: t + 7 or t + 8.
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, wednesday, true), Monday + 2 + 20.0 / 24);
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, wednesday, false), Monday + 2 + 20.0 / 24);
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, monday, true), t);
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, monday, false), t + 7);
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, 0, true), t + 7);
  EXPECT_DOUBLE_EQ(NextScheduledDay(t, 0, false), t + 8);
  EXPECT_EQ(FirstScheduledWeekDay(0x60), 6);
  EXPECT_EQ(FirstScheduledWeekDay(0), 0);
}

TEST(Schedule, RecordOfTheAlternatingScheduleDialog) {
  const double wednesday = Monday + 2;
  TSchedule old = Cycle(1, 7, 1, 3, smNormal).SchedProps;
  old.WeekZyk = 1;
  TScheduleChoice choice;
  choice.Recurrence = 1;
  choice.Steps = 14;
  choice.Mode = smDiff;
  choice.FullDay = 2;
  choice.StartNow = false;
  choice.RecurrenceChanged = true;
  EXPECT_TRUE(FullDayOffered(choice));
  TSchedule s = ApplyScheduleChoice(old, choice, wednesday);
  EXPECT_EQ(s, (TSchedule{1, CycleNotStarted, 3, 1, 14, 2, smDiff}));
  choice.StartNow = true;
  s = ApplyScheduleChoice(old, choice, wednesday);
  EXPECT_EQ(s.LastZyk, 0);
  EXPECT_EQ(s.WeekZyk, 0);

  TScheduleChoice plain;
  plain.Recurrence = 1;
  plain.Steps = 40;
  plain.CurrentStep = 5;
  s = ApplyScheduleChoice(old, plain, wednesday);
  EXPECT_EQ(s.NumZyk, 40);
  EXPECT_EQ(s.AktZyk, 5);
  EXPECT_EQ(s.LastZyk, 3); // the same recurrence keeps the cycle going

  TScheduleChoice twice = plain;
  twice.Steps = 7;
  twice.Mode = smDiff2;
  twice.Recurrence = 2;
  twice.CurrentStep = 3;
  EXPECT_EQ(ApplyScheduleChoice(old, twice, wednesday).NumZyk, 14);

  // smDiff2 stores twice the steps the dialog shows: 7 is stored as 14, and 8 is shown as 4.
  // AktZyk 6 comes out as 4, within the shown range. The last check gets step 3 from Wednesday,
  // not from the stored AktZyk 1.
  const TScheduleChoice shown = ScheduleChoiceOf(Cycle(2, 8, 6, 1, smDiff2).SchedProps, wednesday);
  EXPECT_EQ(shown.Steps, 4);
  EXPECT_EQ(shown.CurrentStep, 4);
  EXPECT_EQ(ScheduleChoiceOf(Cycle(1, 14, 1, 1, smDiff2).SchedProps, wednesday).Steps, 7);
  EXPECT_EQ(ScheduleChoiceOf(Cycle(1, 14, 1, 1, smDiff).SchedProps, wednesday).CurrentStep, 3);
}

} // namespace
} // namespace kelbrin
