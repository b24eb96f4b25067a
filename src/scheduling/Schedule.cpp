/*
 * Works out which step of a repeating backup cycle a run makes and moves the cycle on afterwards.
 * ChooseStep yields a step code, SetStep writes its step into AktZyk before the run, and
 * AdvanceCycle then takes the code that SetStep returned. The functions keep no state of their
 * own; the cycle lives in the TSchedule of the task. ScheduleChoiceOf and ApplyScheduleChoice
 * convert that record to the dialog's choices and back.
 */
#include "scheduling/Schedule.h"

#include "scheduling/AutoTask.h"

#include <cmath>

namespace kelbrin {

namespace {

constexpr double SecondInDays = 1.0 / 86400.0;

double DayOf(double t) {
  return std::floor(t);
}

bool HasFullSteps(const TSchedule &s) {
  return s.SchedMode != smNormal && s.NumZyk > 0;
}

// The positions of the full steps of a cycle.
QList<int> FullPositions(const TSchedule &s) {
  const int base = IsWeeklyCycle(s) ? s.FullZyk : 0;
  QList<int> positions{base + 1};
  if ((s.SchedMode == smDiff2 || s.SchedMode == smIncr2) && s.NumZyk >= 6)
    positions.append(base + 1 + s.NumZyk / 2);
  return positions;
}

// Steps from a forward to b within a cycle of n steps (0 when equal).
int Forward(int a, int b, int n) {
  // The remainder of a negative number is negative in C++, so n is added before the second %: from
  // 6 to 3 in 7 steps gives -3, then 4.
  return ((b - a) % n + n) % n;
}

} // namespace

bool IsWeeklyCycle(const TSchedule &s) {
  return s.StepMode == 1 && s.NumZyk > 0 && s.NumZyk % 7 == 0;
}

bool NewWeekSince(double day, double lastTime) {
  const double lastDay = DayOf(lastTime);
  const double nextMonday = lastDay - (IsoWeekDay(lastDay) - 1) + 7;
  return day + SecondInDays > nextMonday;
}

int ChooseStep(TAutoTask &task, double day, TAutoStart kind) {
  TSchedule &s = task.SchedProps;
  if (s.StepMode <= 0 || s.NumZyk <= 0)
    return 0;
  if (s.StepMode == 1) {
    if (day <= DayOf(task.LastTime) && kind != asLogoff && kind != asLogon)
      return -1; // no second step on one day
    if (!IsWeeklyCycle(s))
      return s.AktZyk % s.NumZyk + 1;
    const int w = IsoWeekDay(day);
    if (s.LastZyk == CycleNotStarted)
      return s.SchedMode == smNormal || w == s.FullZyk + 1 ? StepCodeBase + w : -1;
    if (day + (task.NextTime - DayOf(task.NextTime)) > task.LastTime) {
      // A week day smaller than that of the last run means a new week. With NumZyk 14, a Friday
      // run (AktZyk 5, WeekZyk 0, LastZyk 5) followed by a Monday moves WeekZyk to 1 and gives
      // 4096 + 8; after the last week it wraps to 0.
      if (w + 7 * s.WeekZyk != s.LastZyk && w < s.AktZyk)
        s.WeekZyk = (s.WeekZyk + 1) % (s.NumZyk / 7);
      return StepCodeBase + w + 7 * s.WeekZyk;
    }
    return -1;
  }
  if (s.LastZyk == CycleNotStarted)
    return StepCodeBase + s.AktZyk;
  const int next = StepCodeBase + 1 + s.AktZyk % s.NumZyk;
  if (s.StepMode == 2)
    return NewWeekSince(day, task.LastTime) ? next : StepCodeBase + s.AktZyk;
  // One backup per week: the first run of a new week, whatever its week day,
  // so that a week whose first chosen day found the computer off is not lost.
  return NewWeekSince(day, task.LastTime) ? next : -1;
}

int SetStep(TAutoTask &task, int code) {
  TSchedule &s = task.SchedProps;
  if (code > StepCodeBase && s.StepMode > 0) {
    // A daily change gets back the step after this one, which may be NumZyk + 1 and is wrapped by
    // AdvanceCycle. The other kinds keep their code, so AktZyk stays on the step just made.
    s.AktZyk = code & 0xFFF;
    if (s.StepMode == 1)
      return s.AktZyk + 1;
  }
  return code;
}

void AdvanceCycle(TAutoTask &task, int code) {
  TSchedule &s = task.SchedProps;
  if (code < 1 || s.StepMode < 1 || s.NumZyk <= 0)
    return;
  if (IsWeeklyCycle(s)) {
    // In the weekly form SetStep left the position within the whole cycle in AktZyk; here it is
    // split again: 10 becomes WeekZyk 1 and AktZyk 3.
    const int e = s.AktZyk - 1;
    s.WeekZyk = e / 7;
    s.AktZyk = e % 7 + 1;
    return;
  }
  s.AktZyk = ((code & 0xFFF) - 1) % s.NumZyk + 1;
}

int StepPosition(const TAutoTask &task, int code) {
  const TSchedule &s = task.SchedProps;
  if (code <= 0 || s.StepMode <= 0 || s.NumZyk <= 0)
    return 0;
  if (code > StepCodeBase)
    return code & 0xFFF;
  return s.AktZyk; // a daily change makes the current step
}

int MissedFullStep(const TAutoTask &task, int code, double day) {
  const TSchedule &s = task.SchedProps;
  const int p = StepPosition(task, code);
  if (!HasFullSteps(s) || p <= 0)
    return 0;
  const QList<int> fulls = FullPositions(s);
  if (fulls.contains(p))
    return 0;
  const int n = s.NumZyk;
  // The full position nearest behind p in the cycle.
  int full = fulls.first();
  for (int f : fulls)
    if (Forward(f, p, n) < Forward(full, p, n))
      full = f;
  if (s.LastZyk == 0)
    return full;
  if (s.LastZyk == CycleNotStarted)
    return IsWeeklyCycle(s) ? 0 : full; // the weekly form starts on its full day
  if (IsWeeklyCycle(s) && day - DayOf(task.LastTime) >= n)
    return full;
  // With LastZyk 6, p 3 and full position 1 in 7 steps, the last run lies 4 steps back and the
  // full step 2, so the full step was passed over and 1 is returned. With LastZyk 2 the distance
  // is 1 and nothing is missing.
  const int sinceLast = Forward(s.LastZyk, p, n);
  return sinceLast == 0 || sinceLast <= Forward(full, p, n) ? 0 : full;
}

int FirstScheduledWeekDay(quint32 weekDays) {
  for (int d = 1; d <= 7; ++d)
    if (weekDays & (1u << (d - 1)))
      return d;
  return 0;
}

double NextScheduledDay(double t, quint32 weekDays, bool inclusive) {
  const double timeOfDay = t - DayOf(t);
  const double base = DayOf(t + SecondInDays);
  if ((weekDays & 0x7F) == 0)
    return base + (inclusive ? 7 : 8) + timeOfDay;
  const int w = IsoWeekDay(base);
  // From a Friday with Monday and Friday chosen, the exclusive search starts at k = 1 and stops at
  // k = 3, Monday. It runs to k = 7 so that a single chosen day finds itself a week later.
  for (int k = inclusive ? 0 : 1; k <= (inclusive ? 6 : 7); ++k) {
    const int d = (w - 1 + k) % 7;
    if (weekDays & (1u << d))
      return base + k + timeOfDay;
  }
  return base + 7 + timeOfDay;
}

TScheduleChoice ScheduleChoiceOf(const TSchedule &s, double today) {
  TScheduleChoice c;
  c.Recurrence = qBound(0, s.StepMode, 3);
  c.Mode = s.SchedMode;
  const bool twice = s.SchedMode == smDiff2 || s.SchedMode == smIncr2;
  const int maxSteps = c.Recurrence == 1 ? 366 : 52;
  c.Steps = qBound(1, twice ? s.NumZyk / 2 : s.NumZyk, maxSteps);
  c.FullDay = qBound(0, s.FullZyk, 6);
  c.CurrentStep =
      c.Recurrence == 1 && c.Steps % 7 == 0 ? IsoWeekDay(today) : qBound(1, s.AktZyk, c.Steps);
  c.StartNow = true;
  return c;
}

bool FullDayOffered(const TScheduleChoice &c) {
  return c.Recurrence == 1 && c.Mode != smNormal && c.Steps % 7 == 0;
}

TSchedule ApplyScheduleChoice(const TSchedule &old, const TScheduleChoice &c, double today) {
  TSchedule s = old;
  s.StepMode = c.Recurrence;
  s.SchedMode = c.Recurrence == 0 ? smNormal : c.Mode;
  const bool twice = s.SchedMode == smDiff2 || s.SchedMode == smIncr2;
  s.NumZyk = twice ? c.Steps * 2 : c.Steps;
  // StepMode and NumZyk must be set by now, since IsWeeklyCycle reads them from s.
  s.AktZyk = IsWeeklyCycle(s) ? IsoWeekDay(today) : c.CurrentStep;
  s.FullZyk = s.StepMode == 1 ? c.FullDay : 0;
  if (FullDayOffered(c) && c.StartNow) {
    s.WeekZyk = 0;
    // LastZyk 0 makes MissedFullStep ask for the full step unless the run is one already.
    // CycleNotStarted below instead makes ChooseStep wait for the full day in the weekly form.
    s.LastZyk = 0;
  } else if (c.RecurrenceChanged) {
    s.LastZyk = CycleNotStarted;
  }
  return s;
}

} // namespace kelbrin
