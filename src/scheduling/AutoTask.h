#pragma once
// The automatic backups of the main program ("schedules"): the 16 schedule
// records (TAutoTask, BuConsts.h), their sections "AutoTask0" to
// "AutoTask15" in the program settings file, and the texts that describe a
// schedule and its alternating cycle.
//
// Times are TDateTime values: days since 1899-12-30 in local time, the time
// of day as the fraction. Functions that depend on "today" or "now" take it
// as an argument, so that callers (and tests) decide the clock.
//
// Stored form of one section (keys in this order; numbers decimal):
//   Name         the task file (TaskPath)
//   Caption      TaskName
//   Mode         BuProcess           AutoEnd    AutoEnd     Priority  ThPr
//   ErrorStatus  ErrStatus           StepMode   StepMode
//   Cycles       FullZyk*1000+NumZyk ActCycle   WeekZyk*1000+AktZyk
//   SchedMode    SchedMode           LastCycle  LastZyk
//   WeekDay      WeekDay, +256 for RunIfMissed, +512 always (the days are valid)
//   LastDate     day number of LastTime (0 when never run) and " ; yyyy-mm-dd"
//   LastTime     milliseconds of the day of LastTime, " ; ", hh:nn:ss
//   BackupDate   day number of NextTime and its date comment
//   BackupTime   milliseconds of the day of NextTime (0 below 1000), " ; ", hh:nn:ss
// A day number counts days from 1 January of year 1 as day 1 (1899-12-30 is
// 693594).
//
// Plain functions on plain records; no thread rules of their own.

#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

class TMemIniFile;
class TUnicodeIniFile;

inline constexpr int AutoTaskCount = 16;
// The day number of TDateTime day 0 (1899-12-30).
inline constexpr qint64 DayNumberOfDayZero = 693594;
inline constexpr char AutoTaskSectionPrefix[] = "AutoTask";
// The step value of a cycle that has not started yet.
inline constexpr int CycleNotStarted = 1000;

// "AutoTask" + index (0 to 15).
QString AutoTaskSection(int index);

// A schedule for the task file path (empty: a free slot): TaskName is the
// file name without folder and extension, every other field as after
// ResetAutoTask.
TAutoTask CreateAutoTask(const QString &taskPath);
// Kind asNone, priority normal, closes by itself, no error, no cycle (step 1
// of 1, not started), every week day, run when missed, never run, next run
// at 08:00 of day 0. TaskName and TaskPath stay.
void ResetAutoTask(TAutoTask &task);

// The task file of the section ("Name"; empty for a free slot), which the
// caller gives to CreateAutoTask before LoadAutoTask.
QString ReadAutoTaskPath(const TMemIniFile &ini, const QString &section);
// Reads the section (all keys but "Name", which the caller gave to
// CreateAutoTask). today: the current day (whole days) for the defaults and
// the test of a last run lying in the future.
void LoadAutoTask(TAutoTask &task, const TMemIniFile &ini, const QString &section, double today);
// Removes the section's values (it keeps its place) and writes every key.
void SaveAutoTask(const TAutoTask &task, TUnicodeIniFile &ini, const QString &section);
// The state after a run: ErrStatus := exitCode and "ErrorStatus"; only when
// succeeded also the cycle and the times.
void SaveAutoTaskSchedule(TAutoTask &task, TUnicodeIniFile &ini, const QString &section,
                          int exitCode, bool succeeded);

// 1 Monday .. 7 Sunday of the day of dt.
int IsoWeekDay(double dt);
// The week-day bit of dt is set in WeekDay.
bool WeekdayInSchedule(const TAutoTask &task, double dt);
inline bool IsActive(const TAutoTask &task) {
  return task.BuProcess != asNone;
}
// The kind's text on the schedules page ("Never", "Always on logon", ...).
QString AutoStartText(TAutoStart kind);

// One line on the next run ("On next logon", "Today at 20:00", ...); empty
// for a free slot. now: the current time.
QString GetScheduleDesc(const TAutoTask &task, double now);
// The description of the alternating cycle (lines separated by CR LF).
QString GetScheduleInfo(const TAutoTask &task);
// A short code of the cycle state for lists ("D3/7-I"); empty without cycle.
QString GetAltSchedDesc(const TAutoTask &task);

// The TDateTime of a day number plus milliseconds of the day.
double DayNumberToDateTime(qint64 dayNumber, qint64 msOfDay);
// The day number of dt's day, and the milliseconds since its midnight.
qint64 DateTimeToDayNumber(double dt);
qint64 MillisecondsOfDay(double dt);

} // namespace kelbrin
