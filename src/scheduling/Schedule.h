#pragma once
// The alternating cycle of a schedule (TSchedule): which step a run makes,
// how the cycle moves on after a run, whether a full backup of the cycle
// was missed, the next chosen week day, and the record that the alternating
// schedule dialog makes from its choices.
//
// A cycle has NumZyk steps. Step 1 is a full backup (and, in the modes
// smDiff2 and smIncr2 with at least 6 steps, also step NumZyk / 2 + 1); the
// other steps are differential or incremental. The kinds of recurrence
// (StepMode):
//   1 daily change: every run is the next step. When NumZyk is a multiple of
//     7 the cycle is held in its weekly form: a step is a week day within a
//     week of the cycle (AktZyk the week day, WeekZyk the week), and the full
//     backup falls on the week day FullZyk (0 Monday).
//   2 daily backups with weekly change: all runs of a calendar week make one
//     step; the first run of a new week makes the next.
//   3 one backup per week: the first run of a new week makes the next step,
//     further runs in that week are not made.
//
// Step codes (the result of ChooseStep): -1 do not run now; 0 no cycle;
// 1 to NumZyk (daily change) the step that follows the run; 4096 + n the run
// makes step n. Only the low twelve bits carry a step.
//
// Days are TDateTime values at midnight; times TDateTime values.

#include "foundation/BuConsts.h"

namespace kelbrin {

inline constexpr int StepCodeBase = 4096;

// True when NumZyk is a positive multiple of 7 in a daily change.
bool IsWeeklyCycle(const TSchedule &s);
// day + 1 s lies after the Monday of the week that follows the week of lastTime.
bool NewWeekSince(double day, double lastTime);

// The step code of a run on day as kind. In the weekly form a new calendar
// week moves WeekZyk on (the only change made here).
[[nodiscard]] int ChooseStep(TAutoTask &task, double day, TAutoStart kind);
// Puts the step of code into AktZyk before the run; returns the code that
// AdvanceCycle takes afterwards.
[[nodiscard]] int SetStep(TAutoTask &task, int code);
// Stores the step after a successful run.
void AdvanceCycle(TAutoTask &task, int code);

// The position (1 to NumZyk) that a run with this step code makes; 0 when
// it makes no step of a cycle.
int StepPosition(const TAutoTask &task, int code);
// A full backup of the cycle that has to be made before the run of code on
// day: the position of that full step, or 0 when none is missing. A full
// step is missing when the last completed run (LastZyk) lies before the
// full position that precedes the run's position in the cycle, when a whole
// weekly-form cycle went by since the last run, when the cycle is to start
// at once (LastZyk 0), or when a cycle that has not started would begin
// with another step. Modes without full steps (smNormal) never miss one.
[[nodiscard]] int MissedFullStep(const TAutoTask &task, int code, double day);

// The first day, from t's day (inclusive) or from the day after it, whose
// week-day bit is set in weekDays (bit 0 Monday), with t's time of day; the
// week day is that of t + 1 s. Without any day bit: 7 (inclusive) or 8 days on.
double NextScheduledDay(double t, quint32 weekDays, bool inclusive);
// The first chosen week day of weekDays, 1 Monday to 7 Sunday; 0 when none.
int FirstScheduledWeekDay(quint32 weekDays);

// The choices of the alternating schedule dialog.
struct TScheduleChoice {
  int Recurrence = 0;  // StepMode 0 to 3
  int Steps = 7;       // steps per cycle as the user enters them
  int CurrentStep = 1; // the current-step field (ignored in the weekly form)
  TSchedMode Mode = smNormal;
  int FullDay = 0;      // 0 Monday .. 6 Sunday
  bool StartNow = true; // "Immediately" rather than "On next <day>"
  bool RecurrenceChanged = false;
};
// What the dialog shows for a record: the steps (halved for the 2x modes),
// the current step (held within 1..steps; today's week day in the weekly
// form), the mode, the full day.
TScheduleChoice ScheduleChoiceOf(const TSchedule &s, double today);
// "Full backup on" and "Start backup cycle" are offered: a mode with full
// steps and a daily change whose steps are a multiple of 7.
bool FullDayOffered(const TScheduleChoice &choice);
// The record the dialog stores on OK: steps doubled for the 2x modes; in
// the weekly form AktZyk is today's week day and FullZyk the chosen day;
// "Immediately" (while offered) starts the cycle at once (LastZyk 0, WeekZyk
// 0), a changed recurrence starts it anew (LastZyk 1000).
TSchedule ApplyScheduleChoice(const TSchedule &old, const TScheduleChoice &choice, double today);

} // namespace kelbrin
