#pragma once
// What the windows of the scheduled tasks share, without windows: the
// one-line description of a trigger, the texts of run times and states, the
// settings of the schedule pages and of the advanced options as plain
// records with their reading from and writing into a trigger, the name the
// wizard proposes for a new task, the check of an imported task, and the
// look-ups of the suite's tasks by user data and by task file.
//
// Week days: a trigger uses the scheduler's order (bit 0 Sunday .. bit 6
// Saturday); the pages' check lists are Monday first (bit 0 Monday .. bit 6
// Sunday). Months: bit 0 January .. bit 11 December. Days of the month: bit
// 0 the 1st .. bit 30 the 31st, bit 31 the last day of the month.
//
// Plain functions; the window thread uses them.

#include "platform/ScheduledTask.h"
#include "platform/TaskScheduler.h"
#include "scheduling/TaskCommandLine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelbrin {

// ---- Texts ----

// "At 20:00 every day", "At 08:00 every Monday, Friday of every week,
// starting 01/12/2026", ...; locale: the user's (day and month names, short date).
QString TriggerString(const TTaskTrigger &trigger);
// The translated text of a trigger kind ("Daily", "At log on").
QString TriggerTypeString(TTriggerType type);
// The translated state ("Ready", "Disabled").
QString TaskStatusString(TTaskStatus status);
// The user's short date and long time; the time left out at midnight; empty
// for an invalid value or one before 2000.
QString RunTimeText(const QDateTime &value);
// The next-run column: the time, or "on wake up" / "on logon" for a task
// whose first trigger is an event or a log-on trigger; empty else.
QString NextRunText(const TRegisteredTask &task);
// The last-run column: the time, or "Not yet run".
QString LastRunText(const TRegisteredTask &task);
// "Status: Ready\r\nLast run time: ...\r\nNext run time: ...".
QString TaskStatusLines(const TRegisteredTask &task);

// ---- The advanced options of a trigger and task ----

struct TAdvancedSettings {
  bool UseEndDate = false;
  bool RepeatTask = false;
  bool StopEndDuration = false;
  bool UseLimit = false;
  bool ReRun = false;
  bool PowerOnly = true;
  // Stopping a running task when the computer goes on batteries cannot be
  // carried out by the system's scheduler here, so it is off by default.
  bool StopBattery = false;
  bool WakeUp = false;
  bool NetworkOnly = false;
  QDateTime EndDate;
  int MinutesLimit = 4320;
  int MinutesInterval = 60;
  int MinutesDuration = 480;
};
TAdvancedSettings DefaultAdvancedSettings(const QDateTime &start);

// A number of seconds as value and unit: unit 0 hours, 1 minutes, 2 seconds,
// with the value's maximum.
struct TSecondsUnit {
  int Value = 0;
  int Unit = 0;
  int Maximum = 24;
};
TSecondsUnit ShowSeconds(qint64 seconds);
qint64 GetSeconds(bool enabled, int value, int unit);
// The unit fields of the advanced dialog: minutes as value with unit (0
// hours, 1 minutes for interval and duration; 0 days, 1 hours, 2 minutes for
// the limit). Exact: a value that is no whole number of the larger unit is
// shown in the smaller one.
TSecondsUnit ShowRepeatMinutes(int minutes);
TSecondsUnit ShowLimitMinutes(int minutes);

// ---- The schedule pages ----

// The kind list of the schedule page ("Perform this task:").
enum TScheduleCycle { scDaily, scWeekly, scMonthly, scOneTime, scLogon, scWakeUp };

struct TSchedulePage {
  TScheduleCycle Cycle = scDaily;
  bool Enabled = true;
  QDateTime Start;          // the date and time of the pickers (whole minutes)
  bool UseTimeZone = false; // the trigger's times are written with the zone
  bool EveryDay = true;
  int Days = 2;
  int Weeks = 1;
  quint32 WeekDays = 0x02; // scheduler order
  bool DaysOfMonthMode = true;
  quint32 MonthDays = 1;     // bit 31 the last day
  quint32 MonthStart = 1;    // bit 0 first .. bit 4 last week
  quint32 MonthWeekdays = 1; // Monday first
  quint32 Months = 0xfff;
  bool RandomOn = false;
  qint64 RandomSeconds = 30;
  bool ActivateOn = true;
  bool DelayOn = false;
  qint64 DelaySeconds = 30;
  QString Query;
  QString LogonUser;
  TAdvancedSettings Adv;
};

// The default event query of "on waking up the computer".
QString DefaultWakeQuery();
// The page state at the start of a run: start at now (cut to the minute).
TSchedulePage DefaultSchedulePage(const QDateTime &now);
// Fills the page from a registered trigger; false when the page cannot show
// its kind (its text in unsupported). registered: the task's date (for the
// proposed expiry); now: the current time.
[[nodiscard]] bool ReadTriggerIntoPage(const TTaskTrigger &trigger, const QDateTime &registered,
                                       const QDateTime &now, TSchedulePage &page);
// The trigger the page describes (kind, start, end, repetition, limit).
TTaskTrigger TriggerFromPage(const TSchedulePage &page);
// The settings of the advanced options in a task's settings.
void ApplyAdvancedToSettings(const TAdvancedSettings &adv, TSchedulerSettings &settings);
void ReadAdvancedFromSettings(const TSchedulerSettings &settings, TAdvancedSettings &adv);
// Monday-first week-day bits to the scheduler's order and back.
quint32 MondayFirstToScheduler(quint32 bits);
quint32 SchedulerToMondayFirst(quint32 bits);

// ---- The suite's tasks ----

// The name the wizard proposes: "Backup-Daily" for the task file Daily.buj,
// "Schedule-Office", "KlMail Backup-<profile>".
QString ProposedTaskName(TKlAction action, const QString &task);
// The user data the wizard writes: "Backup", or "Schedule-Office" for the
// kinds that carry their task in it.
QString TaskUserData(TKlAction action, const QString &task);
// The 1-based number of the first task whose user data is the kind's word,
// "-" and userId (letter case ignored); 0 when none.
int GetUserTask(const TTaskScheduler &scheduler, TKlAction action, const QString &userId);
// The programs of the suite (file names).
QStringList SuiteProgramNames();
// The check of a task read from a file before it is registered: every action
// starts a program of the suite, and its arguments are task files and the
// suite's options only. Empty when it passes, else why it is refused.
[[nodiscard]] QString CheckImportedTask(const TTaskDefinition &task);
// The task files named by an action's arguments (items that are no option),
// each relative to taskFolder when below it, joined with ",".
QString ActionTaskFiles(const QString &arguments, const QString &taskFolder);
// The index of the first task that starts program and names taskFile as
// one of its task files; -1 when none.
int FindTaskOfFile(const TTaskScheduler &scheduler, const QString &program, const QString &taskFile,
                   const QString &taskFolder);

} // namespace kelbrin
