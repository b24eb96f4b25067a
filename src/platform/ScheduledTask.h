#pragma once
// The definition of a scheduled task: what the scheduler layer (TaskScheduler.h)
// keeps for every registered task, and the document it is kept as.
//
// A definition holds the registration information (author, description, date),
// the account it runs for (principal), free user data, its settings, its
// triggers and its program-start actions. It is stored as a task definition
// document with the elements RegistrationInfo, Triggers, Principals, Settings,
// Data and Actions (the format other task schedulers read and write), so that
// tasks can be exported and imported as files.
//
// Durations are whole seconds and are kept exactly: "P1DT12H" reads as 36
// hours and is written back as "P1DT12H"; "PT25H" as 25 hours, written
// "P1DT1H". Date-times are QDateTime values; a boundary written with a zone
// ("Z", "+01:00") is read in that zone and keeps UseTimeZone, so it is written
// back with the zone; one without is local time.
//
// Plain values; no thread rules of their own.

#include <QDateTime>
#include <QList>
#include <QString>

namespace kelbrin {

enum class TTriggerType {
  ttEvent,
  ttTime,
  ttDaily,
  ttWeekly,
  ttMonthly,
  ttMonthlyDow,
  ttIdle,
  ttRegistration,
  ttBoot,
  ttLogon,
  ttSessionStateChange,
  ttCustom
};

struct TTaskTrigger {
  TTriggerType Type = TTriggerType::ttTime;
  QString Id;
  bool Enabled = true;
  QDateTime Start; // invalid: no start boundary
  QDateTime End;   // invalid: no end
  bool UseTimeZone = false;
  qint64 ExecutionTimeLimit = 0; // seconds, 0 none
  qint64 Interval = 0;           // repetition interval, seconds, 0 none
  qint64 Duration = 0;           // repetition duration, seconds, 0 indefinitely
  bool StopAtDurationEnd = false;
  qint64 Delay = 0;        // event, boot, log-on
  qint64 RandomDelay = 0;  // time and calendar triggers
  int DaysInterval = 1;    // daily
  int WeeksInterval = 1;   // weekly
  quint32 DaysOfWeek = 0;  // bit 0 Sunday .. bit 6 Saturday
  quint32 DaysOfMonth = 0; // bit 0 the 1st .. bit 30 the 31st
  bool RunOnLastDayOfMonth = false;
  quint32 MonthsOfYear = 0; // bit 0 January .. bit 11 December
  quint32 WeeksOfMonth = 0; // bit 0 first .. bit 3 fourth week, bit 4 last week
  QString LogonUserId;      // log-on: the user; empty any user
  QString Subscription;     // event: the event query
};

enum class TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };

enum class TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };

// The settings the system scheduler keeps for a scheduled task (not those of
// a backup task, TTaskSettings).
struct TSchedulerSettings {
  bool AllowDemandStart = true;
  bool AllowHardTerminate = true;
  int Compatibility = 4;              // 0 AT .. 4 the newest
  qint64 DeleteExpiredTaskAfter = -1; // seconds, -1 never
  bool DisallowOnBatteries = true;
  bool StopOnBatteries = true;
  qint64 ExecutionTimeLimit = 72 * 3600; // seconds, 0 none
  bool Enabled = true;
  bool Hidden = false;
  TMultipleInstances MultipleInstances = TMultipleInstances::miIgnoreNew;
  int Priority = 7; // 0 highest .. 10 lowest
  int RestartCount = 0;
  qint64 RestartInterval = 0; // seconds
  bool RunIfMissed = false;   // start when available
  bool RunOnlyIfIdle = false;
  bool RunOnlyIfNetwork = false;
  bool WakeToRun = false;
  qint64 IdleDuration = 600;
  qint64 IdleWaitTimeout = 3600;
  bool StopOnIdleEnd = true;
  bool RestartOnIdle = false;
};

enum class TActionType { taExec, taCom, taMail, taMessage };

struct TTaskAction {
  TActionType Type = TActionType::taExec;
  QString Id;
  QString Path; // as stored (may be enclosed in double quotes)
  QString Arguments;
  QString WorkingDirectory;
};

struct TTaskDefinition {
  QString Author;
  QString Description;
  QString Documentation;
  QDateTime Date;
  QString UserData;
  QString PrincipalId = QStringLiteral("Author");
  QString DisplayName;
  QString UserId;
  QString GroupId;
  TLogonType LogonType = TLogonType::ltToken;
  bool HighestRunLevel = false;
  TSchedulerSettings Settings;
  QList<TTaskTrigger> Triggers;
  QList<TTaskAction> Actions;
};

// ---- Durations and date-times of the document ----

// "P[nD][T[nH][nM][nS]]" (also weeks, "PnW"; letter case ignored) in seconds;
// a text that is no duration gives 0.
qint64 IsoDurationToSeconds(const QString &text);
// The exact duration text; 0 gives an empty text.
QString SecondsToIsoDuration(qint64 seconds);
// "yyyy-MM-ddThh:mm:ss", with the value's UTC offset ("Z", "+hh:mm") when
// useZone; an invalid value gives an empty text.
QString DateTimeToIso(const QDateTime &value, bool useZone);
// The date-time of the text, and whether it carried a zone (then the value
// is in that zone). An empty or impossible text gives an invalid value.
QDateTime IsoToDateTime(const QString &text, bool *hasZone = nullptr);

// The program path of an action with one pair of enclosing double quotes
// removed (a doubled quote inside becomes one).
QString DequotedActionPath(const QString &path);

// ---- The document ----

QString TaskToXml(const TTaskDefinition &task);
// False with errorText when the text is no task definition document.
bool TaskFromXml(const QString &xml, TTaskDefinition &task, QString &errorText);
// Reads a document file (UTF-8 or UTF-16, with or without byte-order mark).
bool LoadTaskFile(const QString &fileName, TTaskDefinition &task, QString &errorText);

// The texts of the enumerations ("Daily", "Start a program", "Windows 10").
const char *TriggerTypeText(TTriggerType type);
const char *ActionTypeText(TActionType type);
const char *CompatibilityText(int compatibility);

} // namespace kelbrin
