// The scheduler layer: durations and boundaries of task documents, the
// documents themselves, the systemd units made from triggers (checked with
// systemd-analyze), the registration through the user manager (a recorder
// here; the live test runs where a user manager is reachable), and the
// status read from unit properties.

#include "platform/TaskScheduler.h"
#include "common/TestSupport.h"
#include "platform/ScheduledTask.h"
#include "platform/SystemdUnits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TEST(TaskDurations, ReadAndWrittenExactly) {
  // Written is made from Seconds and not from Text, so it shows the normal form: 25 hours are
  // 90000 seconds, which is one day and 3600 seconds, hence P1DT1H. Weeks come back as days. Text
  // that is no duration gives 0, the same as an empty one, and 0 is written as an empty text.
  struct Case {
    const char *Text;
    qint64 Seconds;
    const char *Written;
  } cases[] = {
      {"", 0, ""},
      {"PT0S", 0, ""},
      {"PT59S", 59, "PT59S"},
      {"pt1h30m", 5400, "PT1H30M"},
      {"PT1H1M1S", 3661, "PT1H1M1S"},
      {"P1D", 86400, "P1D"},
      {"P1DT12H", 129600, "P1DT12H"}, // the hours after the days are kept
      {"PT25H", 90000, "P1DT1H"},
      {"PT70000S", 70000, "PT19H26M40S"}, // no 16-bit wrap
      {"P2W", 1209600, "P14D"},
      {"P3DT0H5M", 259500, "P3DT5M"},
      {"1H", 0, ""},
      {"P", 0, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsoDurationToSeconds(QLatin1String(c.Text)), c.Seconds) << c.Text;
    EXPECT_EQ(SecondsToIsoDuration(c.Seconds), QLatin1String(c.Written)) << c.Text;
  }
}

TEST(TaskDurations, BoundariesKeepTheirZone) {
  // Starts as true so that the check below proves the call itself sets it to false for a time
  // without a zone.
  bool zone = true;
  const QDateTime local = IsoToDateTime(QStringLiteral("2026-12-24T08:15:00"), &zone);
  EXPECT_FALSE(zone);
  EXPECT_EQ(local, QDateTime(QDate(2026, 12, 24), QTime(8, 15)));
  EXPECT_EQ(DateTimeToIso(local, false), QStringLiteral("2026-12-24T08:15:00"));

  const QDateTime plus = IsoToDateTime(QStringLiteral("2026-12-24T08:15:00+01:00"), &zone);
  EXPECT_TRUE(zone);
  EXPECT_EQ(plus.toUTC().time(), QTime(7, 15)); // the zone is applied
  EXPECT_EQ(DateTimeToIso(plus, true), QStringLiteral("2026-12-24T08:15:00+01:00"));
  // An offset of zero is written as Z, not as +00:00.
  EXPECT_EQ(DateTimeToIso(IsoToDateTime(QStringLiteral("2026-12-24T08:15:00Z")), true),
            QStringLiteral("2026-12-24T08:15:00Z"));
  // The offset is west of UTC, so it is added: 08:15 + 5:30 = 13:45.
  EXPECT_EQ(IsoToDateTime(QStringLiteral("2026-12-24T08:15:00-05:30")).toUTC().time(),
            QTime(13, 45));

  // There is no month 13. The date must come back invalid rather than roll over into the next
  // year.
  EXPECT_FALSE(IsoToDateTime(QStringLiteral("2026-13-01T08:00:00"), &zone).isValid());
  EXPECT_FALSE(IsoToDateTime(QString()).isValid());
  EXPECT_TRUE(DateTimeToIso(QDateTime(), true).isEmpty());
}

// Makes a trigger of the given type. Whether it keeps its own time zone is decided by the text
// alone: an offset or Z at the end sets UseTimeZone, and a bare time clears it.
TTaskTrigger At(TTriggerType type, const QString &start) {
  TTaskTrigger t;
  t.Type = type;
  t.Start = IsoToDateTime(start, &t.UseTimeZone);
  return t;
}

// The task most tests below start from. It has no trigger, so each test adds its own. Its texts
// hold characters that matter in the formats they pass through: angle brackets and an ampersand
// for XML, and blanks, percent and dollar signs for unit files.
TTaskDefinition BackupTask() {
  TTaskDefinition task;
  task.Author = QStringLiteral("user");
  task.Description = QStringLiteral("Daily <backup> & more");
  task.Date = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
  task.UserData = QStringLiteral("Backup");
  task.UserId = CurrentUserName();
  // Stopping on batteries is refused when units are made, so a task that is to be accepted has to
  // switch it off.
  task.Settings.StopOnBatteries = false;
  task.Settings.RunIfMissed = true;
  TTaskAction a;
  // The quotes belong to the path as a task document may hold it; ExecLine has to take them off
  // before it quotes by its own rules.
  a.Path = QStringLiteral("\"/opt/kelbrin backup/KelBackup\"");
  a.Arguments = QStringLiteral("\"/home/u/My Tasks/Daily.buj\"  /force /startapp:scheduler /hide "
                               "\"/ini:/home/u/50% $HOME/k.ini\" /prompt:delay /wait:3");
  task.Actions << a;
  return task;
}

TEST(TaskDocument, EveryTriggerKindRoundTrips) {
  TTaskDefinition task = BackupTask();
  TTaskTrigger daily = At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
  daily.Interval = 3600;
  // 129600 seconds are 36 hours, so the duration needs both a day part and an hour part: P1DT12H.
  daily.Duration = 129600;
  daily.End = QDateTime(QDate(2027, 6, 30), QTime(23, 59));
  TTaskTrigger weekly = At(TTriggerType::ttWeekly, QStringLiteral("2026-12-01T08:00:00+01:00"));
  // Day masks start with Sunday at bit 0, so 0x22, bits 1 and 5, is Monday and Friday.
  weekly.DaysOfWeek = 0x22;
  weekly.WeeksInterval = 2;
  TTaskTrigger monthly = At(TTriggerType::ttMonthly, QStringLiteral("2026-12-01T07:30:00"));
  // Day 1 is bit 0, so 0x4001 is the 1st and the 15th. The last day of the month has no bit here
  // and travels in a flag of its own.
  monthly.DaysOfMonth = 0x4001;
  monthly.RunOnLastDayOfMonth = true;
  // January is bit 0, so 0x801 is January and December.
  monthly.MonthsOfYear = 0x801;
  monthly.RandomDelay = 1800;
  TTaskTrigger dow = At(TTriggerType::ttMonthlyDow, QStringLiteral("2026-12-01T07:30:00"));
  // Bits 0 to 3 are the first to the fourth week and bit 4 is the last one, so 0x11 is the first
  // and the last.
  dow.WeeksOfMonth = 0x11;
  dow.DaysOfWeek = 0x41;
  dow.MonthsOfYear = 0xfff;
  TTaskTrigger logon;
  logon.Type = TTriggerType::ttLogon;
  logon.LogonUserId = QStringLiteral("DOMAIN\\u");
  logon.Delay = 90;
  // Off on purpose, as the other triggers keep their default: a reader that ignored the flag would
  // be noticed.
  logon.Enabled = false;
  TTaskTrigger event;
  event.Type = TTriggerType::ttEvent;
  event.Subscription = QStringLiteral("<QueryList><Query Id=\"0\"/></QueryList>");
  TTaskTrigger boot;
  boot.Type = TTriggerType::ttBoot;
  boot.Delay = 30;
  task.Triggers << daily << weekly << monthly << dow << logon << event << boot
                << At(TTriggerType::ttTime, QStringLiteral("2026-12-24T18:00:00"));
  task.LogonType = TLogonType::ltPassword;

  TTaskDefinition back;
  QString error;
  ASSERT_TRUE(TaskFromXml(TaskToXml(task), back, error)) << qPrintable(error);
  // Comparing the two documents finds what reading loses, but not what writing already left out.
  // The checks of single fields below cover that second case.
  EXPECT_EQ(TaskToXml(back), TaskToXml(task));
  EXPECT_EQ(back.Description, task.Description);
  EXPECT_EQ(back.LogonType, TLogonType::ltPassword);
  ASSERT_EQ(back.Triggers.size(), task.Triggers.size());
  EXPECT_EQ(back.Triggers[0].Duration, 129600);
  EXPECT_EQ(back.Triggers[0].End, daily.End);
  EXPECT_TRUE(back.Triggers[1].UseTimeZone);
  // 08:00 at +01:00 is 07:00 in UTC, so the offset was read and not just dropped.
  EXPECT_EQ(back.Triggers[1].Start.toUTC().time(), QTime(7, 0));
  EXPECT_EQ(back.Triggers[2].DaysOfMonth, 0x4001u);
  EXPECT_TRUE(back.Triggers[2].RunOnLastDayOfMonth); // "last day of the month" is written
  EXPECT_EQ(back.Triggers[3].WeeksOfMonth, 0x11u);
  EXPECT_EQ(back.Triggers[4].LogonUserId, logon.LogonUserId);
  EXPECT_FALSE(back.Triggers[4].Enabled);
  EXPECT_EQ(back.Triggers[5].Subscription, event.Subscription);
  EXPECT_EQ(back.Actions[0].Arguments, task.Actions[0].Arguments);

  // A document saved by the other platform's tools comes in UTF-16 with a byte-order mark.
  TTempTree tree;
  QString xml = TaskToXml(task);
  // The declaration has to name the encoding the bytes really have, as a saved file would.
  xml.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\""));
  QByteArray utf16("\xff\xfe");
  // The size counts UTF-16 units of two bytes each, hence the doubling. The units are in the
  // machine's own byte order, which agrees with the mark ff fe on little-endian machines.
  utf16.append(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
  TTaskDefinition loaded;
  ASSERT_TRUE(LoadTaskFile(tree.WriteFile(QStringLiteral("t.xml"), utf16), loaded, error))
      << qPrintable(error);
  EXPECT_EQ(TaskToXml(loaded), TaskToXml(task));
  // Well-formed XML with another root element is no task.
  EXPECT_FALSE(TaskFromXml(QStringLiteral("<Other/>"), loaded, error));
}

// One trigger into its timer, and the values systemd reads from it.
struct TCalendarCase {
  const char *Name;
  // A function and not a finished trigger, so that each case can set the fields it needs within
  // the table.
  std::function<TTaskTrigger()> Make;
  QStringList Expected;
};

TEST(SystemdUnits, TriggersToCalendarValues) {
  // Etc/GMT-1 in the third case is right for +01:00: zone names of the Etc group carry the
  // opposite sign. A trigger can need more than one value, as a single value combines each of its
  // hours with each of its minutes and cannot count days from both ends of the month.
  const TCalendarCase cases[] = {
      {"one time",
       [] { return At(TTriggerType::ttTime, QStringLiteral("2026-12-24T18:05:00")); },
       {QStringLiteral("2026-12-24 18:05:00")}},
      {"daily",
       [] {
         auto t = At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
         t.DaysInterval = 1;
         return t;
       },
       {QStringLiteral("*-*-* 20:00:00")}},
      {"daily in UTC+1",
       [] { return At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00+01:00")); },
       {QStringLiteral("*-*-* 20:00:00 Etc/GMT-1")}},
      {"weekly Sunday and Friday",
       [] {
         auto t = At(TTriggerType::ttWeekly, QStringLiteral("2026-12-01T08:30:00"));
         // Bits 0 and 5 are Sunday and Friday. The expected value lists them from Monday on, so
         // Sunday comes last.
         t.DaysOfWeek = 0x21;
         return t;
       },
       {QStringLiteral("Fri,Sun *-*-* 08:30:00")}},
      {"monthly 1st, 15th and the last day",
       [] {
         auto t = At(TTriggerType::ttMonthly, QStringLiteral("2026-12-01T07:00:00"));
         // The 1st and the 15th fit into one value. The last day needs a second one, where ~01
         // counts from the end of the month.
         t.DaysOfMonth = 0x4001;
         t.RunOnLastDayOfMonth = true;
         t.MonthsOfYear = 0x801;
         return t;
       },
       {QStringLiteral("*-01,12-01,15 07:00:00"), QStringLiteral("*-01,12~01 07:00:00")}},
      {"monthly first and last Monday",
       [] {
         auto t = At(TTriggerType::ttMonthlyDow, QStringLiteral("2026-12-01T07:00:00"));
         t.DaysOfWeek = 0x02;
         // The first Monday is the one among days 1 to 7. The last is the one among the final
         // seven days of the month, which ~07/1 covers whatever the month's length.
         t.WeeksOfMonth = 0x11;
         t.MonthsOfYear = 0xfff;
         return t;
       },
       {QStringLiteral("Mon *-*-01..07 07:00:00"), QStringLiteral("Mon *-*~07/1 07:00:00")}},
      {"every 90 minutes for 4 hours",
       [] {
         auto t = At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T08:00:00"));
         t.Interval = 5400;
         // 5400 seconds within 14400 give 08:00, 09:30 and 11:00; 12:30 would be past the end at
         // 12:00. Full hours share one value and the half hour gets another, since 08,09,11:00,30
         // would also run at 08:30.
         t.Duration = 14400;
         return t;
       },
       {QStringLiteral("*-*-* 08,11:00:00"), QStringLiteral("*-*-* 09:30:00")}},
      {"every 6 hours without end",
       [] {
         auto t = At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T08:00:00"));
         // Without a duration the repetition goes round the clock: 08, 14, 20 and then 02 on the
         // next day, listed in rising order.
         t.Interval = 21600;
         return t;
       },
       {QStringLiteral("*-*-* 02,08,14,20:00:00")}},
      {"one time repeated past midnight",
       [] {
         auto t = At(TTriggerType::ttTime, QStringLiteral("2026-12-31T23:00:00"));
         t.Interval = 3600;
         // Two hours from 23:00 end at 01:00, and the end itself is no longer a run. That leaves
         // 23:00 and midnight, which already falls in the next year.
         t.Duration = 7200;
         return t;
       },
       {QStringLiteral("2026-12-31 23:00:00"), QStringLiteral("2027-01-01 00:00:00")}},
  };
  // The comparison with the expected values needs no tool; only the second check, by systemd's own
  // parser, depends on it. The test therefore reports itself as skipped at the very end, after the
  // comparisons are done.
  const bool analyze = HaveTool("systemd-analyze");
  for (const TCalendarCase &c : cases) {
    QStringList values;
    QString error;
    ASSERT_TRUE(TriggerCalendar(c.Make(), values, error)) << c.Name << qPrintable(error);
    EXPECT_EQ(values, c.Expected) << c.Name;
    if (!analyze)
      continue;
    for (const QString &v : values) {
      const TToolResult r =
          RunTool(QStringLiteral("systemd-analyze"), {QStringLiteral("calendar"), v});
      EXPECT_EQ(r.ExitCode, 0) << c.Name << ": " << qPrintable(v) << r.Err.constData();
    }
  }
  if (!analyze)
    GTEST_SKIP() << "systemd-analyze is not installed";
}

// Each case changes one accepted task so that a timer or service cannot carry it out as asked, and
// expects a message that names the reason. The seven-minute case fails because a day has 1440
// minutes and 1440 / 7 is no whole number, so the times of day would shift from one day to the
// next.
TEST(SystemdUnits, WhatATimerCannotExpressIsRefused) {
  struct Case {
    const char *Name;
    std::function<void(TTaskDefinition &)> Change;
    const char *Message;
  } cases[] = {
      {"every 3 days", [](TTaskDefinition &t) { t.Triggers[0].DaysInterval = 3; }, "Every 3 days"},
      {"every 2 weeks",
       [](TTaskDefinition &t) {
         t.Triggers[0].Type = TTriggerType::ttWeekly;
         // A valid weekly trigger needs a day; Monday is set here so that the interval is the only
         // thing left to object to.
         t.Triggers[0].DaysOfWeek = 2;
         t.Triggers[0].WeeksInterval = 2;
       },
       "Every 2 weeks"},
      {"wake-up event", [](TTaskDefinition &t) { t.Triggers[0].Type = TTriggerType::ttEvent; },
       "on an event"},
      {"log-on of another user",
       [](TTaskDefinition &t) {
         t.Triggers[0].Type = TTriggerType::ttLogon;
         t.Triggers[0].LogonUserId = QStringLiteral("DOMAIN\\someone-else");
       },
       "another user"},
      {"stop on batteries", [](TTaskDefinition &t) { t.Settings.StopOnBatteries = true; },
       "battery"},
      {"network", [](TTaskDefinition &t) { t.Settings.RunOnlyIfNetwork = true; }, "network"},
      {"highest privileges", [](TTaskDefinition &t) { t.HighestRunLevel = true; }, "privileges"},
      {"stop at the end of the repetition",
       [](TTaskDefinition &t) {
         t.Triggers[0].Interval = 600;
         t.Triggers[0].Duration = 3600;
         // The interval and the duration alone are accepted elsewhere. It is this flag, ending a
         // run that is still going, that is refused.
         t.Triggers[0].StopAtDurationEnd = true;
       },
       "end of the repetition"},
      {"relative program path",
       [](TTaskDefinition &t) { t.Actions[0].Path = QStringLiteral("KelBackup"); }, "full path"},
      {"indefinite repetition every 7 minutes",
       [](TTaskDefinition &t) { t.Triggers[0].Interval = 7 * 60; }, "does not divide a day"},
      // A control character would end a unit's line and start a key of its own.
      {"carriage return in the working folder",
       [](TTaskDefinition &t) {
         t.Actions[0].WorkingDirectory = QStringLiteral("/home/u\rExecStartPost=/bin/sh -c x");
       },
       "control character"},
      {"line feed in the arguments",
       [](TTaskDefinition &t) { t.Actions[0].Arguments += QStringLiteral("\nExecStopPost=/x"); },
       "control character"},
      {"escape in the program path",
       [](TTaskDefinition &t) { t.Actions[0].Path = QStringLiteral("/opt/k\x1b[2J/KelBackup"); },
       "control character"},
  };
  for (const Case &c : cases) {
    // Made anew for each case, so that no change carries over into the next one.
    TTaskDefinition task = BackupTask();
    task.Triggers << At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
    // The task must be accepted before the change. Otherwise a refusal below could have a cause
    // other than the one being tested.
    ASSERT_TRUE(CheckTaskUnits(task, CurrentUserName()).isEmpty()) << c.Name;
    c.Change(task);
    const QString refused = CheckTaskUnits(task, CurrentUserName());
    EXPECT_TRUE(refused.contains(QLatin1String(c.Message), Qt::CaseInsensitive))
        << c.Name << ": " << qPrintable(refused);
  }
}

TEST(SystemdUnits, ArgumentsAreQuotedBySystemdRules) {
  // Blanks separate arguments only outside quotes, and two in a row do not make an empty argument.
  // A doubled quote inside a quoted argument stands for one quote.
  EXPECT_EQ(
      SplitArguments(QStringLiteral("\"/a b/c.buj\"  /force \"/ini:/x y\" \"say \"\"hi\"\"\"")),
      QStringList({QStringLiteral("/a b/c.buj"), QStringLiteral("/force"),
                   QStringLiteral("/ini:/x y"), QStringLiteral("say \"hi\"")}));
  // systemd expands percent signs and dollar signs even within quotes, so these are doubled, while
  // quotes and backslashes get a backslash in front.
  EXPECT_EQ(QuoteUnitArgument(QStringLiteral("50% of $HOME \"x\" a\\b")),
            QStringLiteral("\"50%% of $$HOME \\\"x\\\" a\\\\b\""));
  QString line, error;
  // The arguments are first split by the task's rules and then each quoted by systemd's, so even
  // /force, which had no quotes, comes out with them.
  ASSERT_TRUE(ExecLine(BackupTask(), line, error));
  EXPECT_EQ(line,
            QStringLiteral("ExecStart=\"/opt/kelbrin backup/KelBackup\" "
                           "\"/home/u/My Tasks/Daily.buj\" \"/force\" "
                           "\"/startapp:scheduler\" \"/hide\" \"/ini:/home/u/50%% $$HOME/k.ini\" "
                           "\"/prompt:delay\" \"/wait:3\""));
}

// The units of a task as files that systemd-analyze verify accepts.
TEST(SystemdUnits, GeneratedUnitsVerify) {
  if (!HaveTool("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempTree tree;
  // systemd-analyze verify also looks for the program behind ExecStart, so it must exist and be
  // executable. The path in BackupTask would not do.
  const QString program = tree.WriteFile(QStringLiteral("bin/KelBackup"), "#!/bin/sh\nexit 0\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  struct Case {
    const char *Name;
    std::function<void(TTaskDefinition &)> Change;
    // Lines that must appear in the service or the timer; the rest of the units is left to
    // systemd-analyze.
    QStringList Lines;
  } cases[] = {
      {"weekly with random delay, wake and limit",
       [](TTaskDefinition &t) {
         auto tr = At(TTriggerType::ttWeekly, QStringLiteral("2026-12-01T08:00:00"));
         // Bits 1 to 5, Monday to Friday. The expected Persistent and ConditionACPower lines are
         // not set in this case: they come from BackupTask and the defaults of a task.
         tr.DaysOfWeek = 0x3e;
         tr.RandomDelay = 1800;
         // A limit set on the trigger reaches the service as its start timeout.
         tr.ExecutionTimeLimit = 7200;
         t.Triggers << tr;
         t.Settings.WakeToRun = true;
       },
       {QStringLiteral("OnCalendar=Mon,Tue,Wed,Thu,Fri *-*-* 08:00:00"),
        QStringLiteral("RandomizedDelaySec=1800s"), QStringLiteral("Persistent=true"),
        QStringLiteral("WakeSystem=true"), QStringLiteral("TimeoutStartSec=7200s"),
        QStringLiteral("ConditionACPower=true")}},
      {"daily with an end date",
       [](TTaskDefinition &t) {
         auto tr = At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
         // A calendar timer has no end date, so the service checks the time itself before it runs:
         // from the start on, inclusive, up to the end, exclusive. The start is local time and
         // this end is UTC, but the check compares seconds since the epoch, where the zone no
         // longer matters. The doubled signs in the expected line reach the shell as single ones.
         tr.End = QDateTime(QDate(2027, 1, 31), QTime(23, 59), Qt::UTC);
         t.Triggers << tr;
       },
       {QStringLiteral("OnCalendar=*-*-* 20:00:00"),
        QStringLiteral(
            "ExecCondition=/bin/sh -c 'n=$$(date +%%s); [ \"$$n\" -ge %1 ] && [ \"$$n\" -lt %2 ]'")
            .arg(QDateTime(QDate(2026, 12, 1), QTime(20, 0)).toSecsSinceEpoch())
            .arg(QDateTime(QDate(2027, 1, 31), QTime(23, 59), Qt::UTC).toSecsSinceEpoch())}},
      {"at start-up",
       [](TTaskDefinition &t) {
         TTaskTrigger tr;
         tr.Type = TTriggerType::ttBoot;
         // A start-up trigger has no time of day; its delay becomes the timer's OnStartupSec.
         tr.Delay = 120;
         t.Triggers << tr;
         // Zero means no limit, which has to be written as infinity.
         t.Settings.ExecutionTimeLimit = 0;
       },
       {QStringLiteral("OnStartupSec=120s"), QStringLiteral("TimeoutStartSec=infinity")}},
      {"restarted after a failure",
       [](TTaskDefinition &t) {
         t.Triggers << At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
         // Three restarts after the first start make four starts, hence StartLimitBurst=4. The
         // window of 3000 seconds is five intervals of 600 and so longer than the 1800 seconds
         // that three waits take; a window too short would forget early starts and never reach the
         // limit.
         t.Settings.RestartCount = 3;
         t.Settings.RestartInterval = 600;
       },
       {QStringLiteral("Restart=on-failure"), QStringLiteral("RestartSec=600s"),
        QStringLiteral("StartLimitBurst=4"), QStringLiteral("StartLimitIntervalSec=3000s")}},
  };
  for (const Case &c : cases) {
    TTaskDefinition task = BackupTask();
    task.Actions[0].Path = program;
    task.Actions[0].WorkingDirectory = tree.Path();
    c.Change(task);
    TTaskUnits units;
    QString error;
    ASSERT_TRUE(
        TaskUnits(QStringLiteral("Backup-Daily 50%"), task, CurrentUserName(), units, error))
        << c.Name << qPrintable(error);
    // In the file name a blank and a percent sign become an underscore and their hex code, _20 and
    // _25, while the hyphen stays.
    EXPECT_EQ(units.BaseName, QStringLiteral("kelbrin-task-Backup-Daily_2050_25"));
    for (const QString &line : c.Lines)
      EXPECT_TRUE(units.Service.contains(line) || units.Timer.contains(line))
          << c.Name << ": " << qPrintable(line) << "\n"
          << qPrintable(units.Service + units.Timer);
    // All cases have the same task name and so the same file names; a folder for each keeps them
    // apart.
    const QString dir = tree.MakeDir(QString::fromLatin1(c.Name).replace(u' ', u'-'));
    const QString service = dir + u'/' + units.BaseName + QStringLiteral(".service");
    const QString timer = dir + u'/' + units.BaseName + QStringLiteral(".timer");
    // WriteFile takes a path within the tree, so the root and the slash after it are cut off.
    tree.WriteFile(service.mid(tree.Path().size() + 1), units.Service.toUtf8());
    tree.WriteFile(timer.mid(tree.Path().size() + 1), units.Timer.toUtf8());
    // Both files are given together because the timer refers to the service.
    const TToolResult r =
        RunTool(QStringLiteral("systemd-analyze"),
                {QStringLiteral("verify"), QStringLiteral("--man=no"), service, timer});
    EXPECT_EQ(r.ExitCode, 0) << c.Name << ": " << r.Out.constData() << r.Err.constData();
    // The tool can exit with 0 and still warn. Messages about other units of the machine do not
    // matter here, so only those that name this task's units count as failures.
    EXPECT_FALSE(r.Err.contains(units.BaseName.toUtf8())) << c.Name << ": " << r.Err.constData();
  }
}

TEST(SystemdUnits, LogOnBecomesAnAutostartEntry) {
  TTaskDefinition task = BackupTask();
  TTaskTrigger logon;
  logon.Type = TTriggerType::ttLogon;
  // Only the part after the backslash has to be the current user; a log-on trigger for someone
  // else is refused.
  logon.LogonUserId = QStringLiteral("HOST\\") + CurrentUserName();
  logon.Delay = 45;
  task.Triggers << logon;
  task.LogonType = TLogonType::ltPassword;
  TTaskUnits units;
  QString error;
  ASSERT_TRUE(TaskUnits(QStringLiteral("Logon"), task, CurrentUserName(), units, error))
      << qPrintable(error);
  // No timer can wait for a log-on, so the desktop's autostart starts the service directly and the
  // trigger's delay goes into that entry.
  EXPECT_TRUE(units.Timer.isEmpty());
  EXPECT_TRUE(units.Autostart.contains(
      QStringLiteral("Exec=systemctl --user start --no-block kelbrin-task-Logon.service")));
  EXPECT_TRUE(units.Autostart.contains(QStringLiteral("X-GNOME-Autostart-Delay=45")));
  EXPECT_TRUE(units.Linger); // "whether logged on or not": lingering, no password
  // A backslash in the name neither joins lines nor escapes anything.
  ASSERT_TRUE(TaskUnits(QStringLiteral("Logon\\"), task, CurrentUserName(), units, error));
  // A backslash right before the line feed would make systemd read the next line as part of this
  // one. The line feed in the expected text shows that the line really ends after the underscore.
  EXPECT_TRUE(units.Service.contains(QStringLiteral("scheduled task Logon_\n")));
  EXPECT_TRUE(units.Autostart.contains(QStringLiteral("scheduled task Logon_\n")));
}

// Records what the backend asks of the user manager; a step can be made to fail.
class TRecordingManager : public TUserManager {
public:
  bool Up = true;
  QString FailOn; // "Reload", "EnableUnitFiles", "StartUnit"
  QStringList Calls;
  // What UnitProperties returns, under the unit's name, a blank and the second argument of the
  // call.
  QMap<QString, QVariantMap> Properties;
  bool Reachable(QString &m) override {
    // The message is set even when the manager is up; only the return value decides.
    m = QStringLiteral("no manager");
    return Up;
  }
  // All changing calls go through here. The call is recorded before it can fail, so Calls also
  // shows the refused one. FailOn is compared with the start of the text, so the name of a method
  // matches it for every unit.
  bool Step(const QString &call, QString &m) {
    Calls << call;
    if (!FailOn.isEmpty() && call.startsWith(FailOn)) {
      m = QStringLiteral("refused: ") + call;
      return false;
    }
    return true;
  }
  bool Reload(QString &m) override { return Step(QStringLiteral("Reload"), m); }
  bool EnableUnitFiles(const QStringList &f, QString &m) override {
    // Only the name of the first file is recorded, without its folder, because the temporary
    // folder differs from run to run.
    return Step(QStringLiteral("EnableUnitFiles ") + QFileInfo(f.value(0)).fileName(), m);
  }
  bool DisableUnitFiles(const QStringList &n, QString &m) override {
    return Step(QStringLiteral("DisableUnitFiles ") + n.join(u','), m);
  }
  bool StartUnit(const QString &n, QString &m) override {
    return Step(QStringLiteral("StartUnit ") + n, m);
  }
  bool StopUnit(const QString &n, QString &m) override {
    return Step(QStringLiteral("StopUnit ") + n, m);
  }
  QVariantMap UnitProperties(const QString &n, const QString &i) override {
    // An unknown unit gives an empty map and not an error.
    return Properties.value(n + u' ' + i);
  }
  bool EnableLinger(QString &m) override { return Step(QStringLiteral("EnableLinger"), m); }
};

// A scheduler on the real systemd backend, but with a recorded manager and all folders within a
// temporary tree. The order of the members matters: Backend is made from Tree and Manager, and
// Scheduler from Backend, so each must be declared after what it uses. Tests keep Manager to make
// steps fail and to read the calls.
struct TSystemdFixture {
  TTempTree Tree;
  std::shared_ptr<TRecordingManager> Manager = std::make_shared<TRecordingManager>();
  std::shared_ptr<TSystemdScheduler> Backend = std::make_shared<TSystemdScheduler>(
      Manager, TSchedulerFolders{Tree.Path(QStringLiteral("KelBackup6/ScheduledTasks")),
                                 Tree.Path(QStringLiteral("systemd/user")),
                                 Tree.Path(QStringLiteral("autostart"))});
  TTaskScheduler Scheduler{Backend};
  // Lists folder by folder in the order given here, and by name within each, so tests can compare
  // the whole list. A folder that does not exist adds nothing.
  QStringList Files() const {
    QStringList files;
    for (const char *dir : {"KelBackup6/ScheduledTasks", "systemd/user", "autostart"})
      for (const QString &f : QDir(Tree.Path(QLatin1String(dir))).entryList(QDir::Files))
        files << QLatin1String(dir) + u'/' + f;
    return files;
  }
};

TEST(SystemdScheduler, RegistersRemovesAndNeverLeavesHalfATask) {
  TSystemdFixture f;
  ASSERT_EQ(f.Scheduler.Connect(), 0u);
  TTaskDefinition task = BackupTask();
  task.Triggers << At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T20:00:00"));
  // The result is the task's index in the list, or -1 on failure, so 0 is the first task and not
  // an error code.
  ASSERT_EQ(f.Scheduler.RegisterTask(QStringLiteral("Backup-Daily"), task), 0)
      << qPrintable(f.Scheduler.ErrorMessage());
  EXPECT_EQ(f.Files(),
            QStringList({QStringLiteral("KelBackup6/ScheduledTasks/Backup-Daily.xml"),
                         QStringLiteral("systemd/user/kelbrin-task-Backup-Daily.service"),
                         QStringLiteral("systemd/user/kelbrin-task-Backup-Daily.timer")}));
  // The order is part of the check: the manager has to reload before it can know the new files,
  // and the timer is enabled before it is started.
  EXPECT_EQ(f.Manager->Calls,
            QStringList({QStringLiteral("Reload"),
                         QStringLiteral("EnableUnitFiles kelbrin-task-Backup-Daily.timer"),
                         QStringLiteral("StartUnit kelbrin-task-Backup-Daily.timer")}));
  EXPECT_EQ(f.Scheduler.Tasks()[0].Definition.Description, task.Description);
  EXPECT_EQ(f.Scheduler.IndexOfTask(QStringLiteral("BACKUP-daily")), 0);

  // A failing manager: the task as it was stays, byte for byte.
  const QByteArray before =
      f.Tree.ReadFile(QStringLiteral("systemd/user/kelbrin-task-Backup-Daily.timer"));
  for (const char *step : {"Reload", "EnableUnitFiles", "StartUnit"}) {
    // Stays set for the whole pass, so a call of the same kind made while undoing is refused as
    // well, and the files must be right all the same.
    f.Manager->FailOn = QLatin1String(step);
    TTaskDefinition changed = task;
    // One hour later gives a timer with other contents, so the comparison below would notice a
    // file that was not put back.
    changed.Triggers[0].Start = changed.Triggers[0].Start.addSecs(3600);
    EXPECT_EQ(f.Scheduler.RegisterTask(QStringLiteral("Backup-Daily"), changed), -1) << step;
    EXPECT_EQ(f.Scheduler.ErrorCode(), SchedFailed) << step;
    EXPECT_EQ(f.Tree.ReadFile(QStringLiteral("systemd/user/kelbrin-task-Backup-Daily.timer")),
              before)
        << step;
    // A new task that fails leaves nothing at all.
    EXPECT_EQ(f.Scheduler.RegisterTask(QStringLiteral("Other"), changed), -1) << step;
    // The three files of the first task; neither a document nor a unit of Other may remain.
    EXPECT_EQ(f.Files().size(), 3) << step << qPrintable(f.Files().join(u' '));
  }
  f.Manager->FailOn.clear();

  // A refused setting writes nothing and says what was refused.
  TTaskDefinition refused = task;
  refused.Triggers[0].DaysInterval = 2;
  f.Manager->Calls.clear();
  EXPECT_EQ(f.Scheduler.RegisterTask(QStringLiteral("Refused"), refused), -1);
  EXPECT_EQ(f.Scheduler.ErrorCode(), SchedInvalidTask);
  EXPECT_TRUE(f.Scheduler.ErrorMessage().contains(QLatin1String("Every 2 days")));
  // The refusal comes before the first call to the manager, so there is nothing to undo.
  EXPECT_TRUE(f.Manager->Calls.isEmpty());

  // Disabling stops the timer; deleting removes every file.
  f.Manager->Calls.clear();
  // Disabling keeps the task in the list with its status changed, unlike deleting.
  ASSERT_TRUE(f.Scheduler.SetEnabled(QStringLiteral("Backup-Daily"), false));
  EXPECT_TRUE(
      f.Manager->Calls.contains(QStringLiteral("StopUnit kelbrin-task-Backup-Daily.timer")));
  EXPECT_FALSE(
      f.Manager->Calls.contains(QStringLiteral("StartUnit kelbrin-task-Backup-Daily.timer")));
  EXPECT_EQ(f.Scheduler.Tasks()[0].State.Status, TTaskStatus::tsDisabled);
  // Names are matched without regard to case here too, as in IndexOfTask above.
  ASSERT_TRUE(f.Scheduler.DeleteTask(QStringLiteral("backup-daily")));
  EXPECT_TRUE(f.Files().isEmpty()) << qPrintable(f.Files().join(u' '));
  // Deleting the same task again is an error of its own kind, not a silent success.
  EXPECT_FALSE(f.Scheduler.DeleteTask(QStringLiteral("backup-daily")));
  EXPECT_EQ(f.Scheduler.ErrorCode(), SchedTaskNotFound);
}

TEST(SystemdScheduler, WithoutUserManagerTheServiceIsNotRunning) {
  TSystemdFixture f;
  f.Manager->Up = false;
  EXPECT_EQ(f.Scheduler.Connect(), SchedServiceNotRunning);
  EXPECT_FALSE(f.Scheduler.Connected());
  // Without a connection registration fails, whatever the task holds.
  EXPECT_EQ(f.Scheduler.RegisterTask(QStringLiteral("x"), BackupTask()), -1);
}

TEST(SystemdScheduler, StatusFromUnitProperties) {
  const QDateTime last(QDate(2026, 12, 12), QTime(20, 0), Qt::UTC);
  const QDateTime next(QDate(2026, 12, 13), QTime(20, 0), Qt::UTC);
  const auto usec = [](const QDateTime &d) {
    // systemd gives these times in microseconds since the epoch, Qt in milliseconds, hence the
    // factor 1000.
    return QVariant(quint64(d.toMSecsSinceEpoch()) * 1000);
  };
  // Timer and Service are the property maps of a task's two units; Ran says whether a last run is
  // expected. ExecMainCode tells how the program ended: 1 means it exited and its status is the
  // result, 2 means a signal ended it. For SIGTERM the result is then 128 + 15 = 143, as a shell
  // reports it. A timeout without these two values gives the general failure.
  struct Case {
    const char *Name;
    QVariantMap Timer, Service;
    bool Enabled;
    TTaskStatus Status;
    qint32 Result;
    bool Ran;
  } cases[] = {
      {"never ran",
       {{QStringLiteral("NextElapseUSecRealtime"), usec(next)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("inactive")}},
       true,
       TTaskStatus::tsReady,
       qint32(SchedTaskHasNotRun),
       false},
      {"ran well",
       {{QStringLiteral("LastTriggerUSec"), usec(last)},
        {QStringLiteral("NextElapseUSecRealtime"), usec(next)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("inactive")},
        {QStringLiteral("ExecMainCode"), 1},
        {QStringLiteral("ExecMainStatus"), 0},
        {QStringLiteral("Result"), QStringLiteral("success")}},
       true,
       TTaskStatus::tsReady,
       0,
       true},
      {"running",
       {{QStringLiteral("LastTriggerUSec"), usec(last)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("activating")}},
       true,
       TTaskStatus::tsRunning,
       0,
       true},
      {"exit code 4",
       {{QStringLiteral("LastTriggerUSec"), usec(last)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("failed")},
        {QStringLiteral("ExecMainCode"), 1},
        {QStringLiteral("ExecMainStatus"), 4},
        {QStringLiteral("Result"), QStringLiteral("exit-code")}},
       true,
       TTaskStatus::tsReady,
       4,
       true},
      {"killed by SIGTERM",
       {{QStringLiteral("LastTriggerUSec"), usec(last)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("failed")},
        {QStringLiteral("ExecMainCode"), 2},
        {QStringLiteral("ExecMainStatus"), 15}},
       true,
       TTaskStatus::tsReady,
       143,
       true},
      {"timed out",
       {{QStringLiteral("LastTriggerUSec"), usec(last)}},
       {{QStringLiteral("ActiveState"), QStringLiteral("failed")},
        {QStringLiteral("Result"), QStringLiteral("timeout")}},
       true,
       TTaskStatus::tsReady,
       qint32(SchedFailed),
       true},
      {"disabled",
       {{QStringLiteral("NextElapseUSecRealtime"), usec(next)}},
       {},
       false,
       TTaskStatus::tsDisabled,
       qint32(SchedTaskHasNotRun),
       false},
      {"not loaded", {}, {}, true, TTaskStatus::tsUnknown, qint32(SchedTaskHasNotRun), false},
  };
  for (const Case &c : cases) {
    // The function sees only the maps and the flag, so no manager is needed. A timer without a
    // last trigger time means the task has not run, and empty maps for an enabled task give an
    // unknown status.
    const TTaskRunState s = StateFromUnitProperties(c.Timer, c.Service, c.Enabled);
    EXPECT_EQ(s.Status, c.Status) << c.Name;
    EXPECT_EQ(s.LastResult, c.Result) << c.Name;
    EXPECT_EQ(s.LastRun.isValid(), c.Ran) << c.Name;
    if (c.Ran) {
      EXPECT_EQ(s.LastRun, last) << c.Name;
    }
    // A disabled task shows no next run even if its timer still holds a time, as the disabled case
    // does.
    EXPECT_EQ(s.NextRun.isValid(),
              c.Enabled && c.Timer.contains(QStringLiteral("NextElapseUSecRealtime")))
        << c.Name;
  }
}

// Registers a real timer with the user's manager, starts its service and sees
// the program's run, then removes it. Needs a reachable user manager.
TEST(SystemdSchedulerLive, RunsATaskThroughTheUserManager) {
  TDBusUserManager manager;
  QString why;
  if (!manager.Reachable(why))
    GTEST_SKIP() << "No systemd user manager is reachable here: " << qPrintable(why);
  TTempTree tree;
  const QString marker = tree.Path(QStringLiteral("ran"));
  // The script writes its arguments to the marker file, whose appearance shows that the service
  // really ran.
  const QString program = tree.WriteFile(QStringLiteral("KelBackup"),
                                         "#!/bin/sh\necho \"$@\" > \"" + marker.toUtf8() + "\"\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // No manager and no folders are passed here, so unlike the fixture this works on the user's own
  // systemd setup, and the task has to be removed again at the end.
  TTaskScheduler s(std::make_shared<TSystemdScheduler>());
  ASSERT_EQ(s.Connect(), 0u);
  TTaskDefinition task = BackupTask();
  task.Actions[0].Path = program;
  // Otherwise a machine running on batteries could keep the program from starting.
  task.Settings.DisallowOnBatteries = false;
  task.Triggers << At(TTriggerType::ttDaily, QStringLiteral("2026-12-01T03:00:00"));
  // The process id keeps test runs that go on at the same time from using one another's task.
  const QString name =
      QStringLiteral("Kelbrin live test %1").arg(QCoreApplication::applicationPid());
  ASSERT_GE(s.RegisterTask(name, task), 0) << qPrintable(s.ErrorMessage());
  EXPECT_TRUE(s.Tasks()[s.IndexOfTask(name)].State.NextRun.isValid());
  // Starts the task at once; the daily time only serves to give the timer a next run.
  ASSERT_TRUE(s.Run(name)) << qPrintable(s.ErrorMessage());
  // The program runs in a process of its own after Run has returned, so the marker has to be
  // waited for. A failure here does not end the test, so the task is still deleted below.
  EXPECT_TRUE(ProcessEventsUntil([&] { return QFile::exists(marker); }, 20000));
  EXPECT_TRUE(QFile(marker).open(QIODevice::ReadOnly));
  EXPECT_TRUE(s.DeleteTask(name)) << qPrintable(s.ErrorMessage());
}

} // namespace
