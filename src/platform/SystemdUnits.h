#pragma once
// How a scheduled task is carried out by the user's systemd manager: the
// .service unit that runs the task's program, the .timer unit that starts it
// at the times of its triggers, and the autostart entry of its log-on
// triggers. Every setting a trigger or the task asks for is either expressed
// or refused with a message (TaskUnits fails); nothing is dropped.
//
// Triggers:
//   one time            OnCalendar=<date> <time>
//   daily (every day)   OnCalendar=*-*-* <time>
//   weekly (every week) OnCalendar=<days> *-*-* <time>
//   monthly             OnCalendar=*-<months>-<days> <time>; the last day of
//                       the month as *-<months>~01
//   monthly on weekdays OnCalendar=<days> *-<months>-01..07 (first week ..
//                       fourth week 22..28; the last week ~07/1)
//   start at boot       OnStartupSec= (the user manager starts with the
//                       session, or at boot with lingering)
//   log-on              an autostart entry of the desktop that starts the service
// A start boundary gives the time of day; a zone written with it is applied
// (the times are written in UTC). Repetition within a day writes the times of
// the repetitions; an indefinite repetition whose interval divides a day
// repeats around the clock. A start date in the future and an end date are
// kept by a check that the service makes before it runs (ExecCondition).
// The random delay is RandomizedDelaySec=, "run if missed" Persistent=,
// "wake to run" WakeSystem=, the execution limit RuntimeMaxSec=, "only on AC
// power" ConditionACPower=, the priority Nice=.
// Refused: every N days or N weeks (N above 1), events, idle, registration
// and session triggers, log-on of another user, stop at the end of the
// repetition, stop when going on batteries, the network condition, the
// highest run level, a program path that is not absolute.
//
// The service runs the program with its argument text split as the suite's
// programs split a command line (blanks separate; a double-quoted item is one
// argument, a doubled quote inside it one quote), each argument quoted by
// systemd's rules (so no blank, quote, "%" or "$" changes its meaning).
//
// Plain functions; no thread rules of their own.

#include "platform/ScheduledTask.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelbrin {

struct TTaskUnits {
  QString BaseName;    // "kelbrin-task-<escaped name>"
  QString Service;     // the .service text
  QString Timer;       // the .timer text; empty when no trigger needs one
  QString Autostart;   // the autostart entry; empty without log-on trigger
  bool Linger = false; // runs whether the user is logged on or not
};

// The unit name part for a task name, escaped as systemd-escape does.
QString TaskUnitBaseName(const QString &taskName);
// Splits an argument text into arguments (blanks separate; double quotes
// group, "" inside a quoted item is one quote).
QStringList SplitArguments(const QString &text);
// One argument quoted for an Exec line of a unit.
QString QuoteUnitArgument(const QString &argument);
// The Exec line of the task's first program-start action.
bool ExecLine(const TTaskDefinition &task, QString &line, QString &errorText);

// The units of a task. currentUser: the account the user manager runs as
// (log-on triggers and accounts of others are refused). False with errorText
// (one line per refused setting) when the task asks for what the units cannot
// express.
bool TaskUnits(const QString &taskName, const TTaskDefinition &task, const QString &currentUser,
               TTaskUnits &units, QString &errorText);
// Only the check of TaskUnits: empty when every trigger and setting of the
// task can be carried out, else the refused settings, one a line.
QString CheckTaskUnits(const TTaskDefinition &task, const QString &currentUser);

// The OnCalendar values of one trigger (empty for kinds without calendar).
bool TriggerCalendar(const TTaskTrigger &trigger, QStringList &values, QString &errorText);

} // namespace kelbrin
