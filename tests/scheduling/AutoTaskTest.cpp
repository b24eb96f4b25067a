/*
 * Checks how a TAutoTask is stored in a settings section, read back and described to the user.
 * Saved writes a task to a temporary file and returns the section's raw texts; Loaded goes the
 * other way, from raw texts to a task, so a test can check either direction or chain both for a
 * round trip. Days are numbers in doubles with the time as fraction, while the file holds a day
 * number and milliseconds, each followed by a readable form after a semicolon. The current day is
 * always passed in, which keeps the results independent of the real date.
 */
#include "scheduling/AutoTask.h"

#include "ScheduleTestDays.h"

#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"

#include <QDate>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

using test::Day;

// The section as the file holds it, after a save of task.
QMap<QString, QString> Saved(const TAutoTask &task) {
  // The tree lives only as long as this call, so the values are copied into the map before the
  // file goes away.
  TTempTree tree;
  const QString file = tree.Path("k.ini");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    SaveAutoTask(task, ini, AutoTaskSection(4));
    // The file is read back through a second object, so the changes must be written out before it
    // is opened.
    ini.UpdateFile();
  }
  const TMemIniFile ini(file);
  QMap<QString, QString> values;
  for (const QString &key : ini.ReadSection("AutoTask4"))
    values[key] = ini.ReadString("AutoTask4", key, QString());
  return values;
}

TAutoTask Loaded(const QMap<QString, QString> &values, double today,
                 const QString &path = "/t/Daily.buj") {
  TTempTree tree;
  QByteArray text = "[AutoTask0]\r\n";
  for (auto it = values.begin(); it != values.end(); ++it)
    text += (it.key() + "=" + it.value() + "\r\n").toUtf8();
  const TMemIniFile ini(tree.WriteFile("k.ini", text));
  // The path is given to CreateAutoTask before the section is read, and keys absent from values
  // show how LoadAutoTask treats a missing entry.
  TAutoTask task = CreateAutoTask(path);
  LoadAutoTask(task, ini, "AutoTask0", today);
  return task;
}

TEST(AutoTask, AFreeSlotIsWrittenAsAfterResetAndReadsBackAsNeverActive) {
  // An empty path makes a free slot. Its start is day zero plus a third of a day: 8 * 3600 * 1000
  // = 28800000 milliseconds, with day number 693594 for 1899-12-30.
  const QMap<QString, QString> saved = Saved(CreateAutoTask(QString()));
  EXPECT_EQ(saved["Name"], "");
  EXPECT_EQ(saved["Mode"], "0");
  EXPECT_EQ(saved["AutoEnd"], "1");
  EXPECT_EQ(saved["Priority"], "3");
  EXPECT_EQ(saved["Cycles"], "1");
  EXPECT_EQ(saved["ActCycle"], "1");
  EXPECT_EQ(saved["LastCycle"], "1000");
  // 895 is 127 for all seven days plus the two higher bits 256 and 512.
  EXPECT_EQ(saved["WeekDay"], "895");
  EXPECT_EQ(saved["LastDate"], "0");
  EXPECT_EQ(saved["LastTime"], "0 ; 00:00:00");
  EXPECT_EQ(saved["BackupDate"], "693594 ; 1899-12-30");
  EXPECT_EQ(saved["BackupTime"], "28800000 ; 08:00:00");
  // QMap returns its keys sorted, so the list is alphabetical whatever the order in the file. It
  // is complete, so a newly stored key has to be added here.
  EXPECT_EQ(Saved(CreateAutoTask(QString())).keys(),
            QStringList({"ActCycle", "AutoEnd", "BackupDate", "BackupTime", "Caption", "Cycles",
                         "ErrorStatus", "LastCycle", "LastDate", "LastTime", "Mode", "Name",
                         "Priority", "SchedMode", "StepMode", "WeekDay"}));

  const double today = Day(2024, 5, 8);
  const TAutoTask read = Loaded(saved, today, QString());
  EXPECT_EQ(read.BuProcess, asNone);
  // The stored day zero is replaced by today, while the time of 08:00 is kept.
  EXPECT_DOUBLE_EQ(read.NextTime, today + 1.0 / 3.0);
  EXPECT_EQ(read.LastTime, 0);
}

TEST(AutoTask, EverySettingRoundTrips) {
  TAutoTask task = CreateAutoTask("/t/Weekly Files.buj");
  task.TaskName = "Weekly";
  task.BuProcess = asWeekDay;
  task.ThPr = 1;
  task.AutoEnd = iaQuietError;
  task.ErrStatus = 4;
  // WeekZyk 1 and FullZyk 2 are non-zero so that the packed entries are exercised: step 5 in week
  // 1 reads from 1005, and 14 steps with full offset 2 from 2014.
  task.SchedProps = {1, 3, 5, 1, 14, 2, smIncr2};
  // Bits 0, 2 and 4: Monday, Wednesday and Friday.
  task.WeekDay = 0x15;
  task.RunIfMissed = false;
  // The last run lies before the day given to Loaded, since a later one would be dropped on
  // reading. Fractions such as 0.75 are exact in a double, so comparing whole tasks is reliable.
  task.LastTime = Day(2024, 5, 6) + 0.75;
  task.NextTime = Day(2024, 5, 13) + 0.5;
  const TAutoTask read = Loaded(Saved(task), Day(2024, 5, 8), task.TaskPath);
  EXPECT_EQ(read, task);
}

TEST(AutoTask, StoredValuesReadAsTheirRulesSay) {
  const double today = Day(2024, 5, 8);
  const QString day = QString::number(qint64(Day(2024, 5, 1)) + DayNumberOfDayZero);
  // Two days ahead, a last run that cannot have happened yet, so it must read as 0, never run.
  const QString afterTomorrow = QString::number(qint64(today + 2) + DayNumberOfDayZero);
  struct TCase {
    QMap<QString, QString> Values;
    std::function<bool(const TAutoTask &)> Check;
  };
  // Thousands carry a second number: Cycles 3002 is FullZyk 3 and NumZyk 2, though StepMode 2 has
  // no use for the 3. Exactly 1000 is not split. A WeekDay of 96 in mode 3 becomes all days (127)
  // unless bit 512 is set as well: 608 - 512 = 96. In mode 5 a plain 96 is kept.
  const TCase cases[] = {
      {{{"StepMode", "1"}, {"Cycles", "3002"}},
       [](const TAutoTask &t) { return t.SchedProps.FullZyk == 3 && t.SchedProps.NumZyk == 2; }},
      {{{"StepMode", "2"}, {"Cycles", "3002"}},
       [](const TAutoTask &t) { return t.SchedProps.FullZyk == 0 && t.SchedProps.NumZyk == 2; }},
      {{{"StepMode", "1"}, {"Cycles", "1000"}},
       [](const TAutoTask &t) { return t.SchedProps.FullZyk == 0 && t.SchedProps.NumZyk == 1000; }},
      {{{"ActCycle", "1005"}},
       [](const TAutoTask &t) { return t.SchedProps.WeekZyk == 1 && t.SchedProps.AktZyk == 5; }},
      {{{"ActCycle", "1000"}},
       [](const TAutoTask &t) { return t.SchedProps.WeekZyk == 0 && t.SchedProps.AktZyk == 1000; }},
      {{{"Mode", "3"}, {"WeekDay", "96"}},
       [](const TAutoTask &t) { return t.WeekDay == 127 && !t.RunIfMissed; }},
      {{{"Mode", "5"}, {"WeekDay", "96"}}, [](const TAutoTask &t) { return t.WeekDay == 96; }},
      {{{"Mode", "3"}, {"WeekDay", "608"}}, [](const TAutoTask &t) { return t.WeekDay == 96; }},
      {{{"LastDate", day + " ; 2024-05-01"}, {"LastTime", "72000000 ; 20:00:00"}},
       [](const TAutoTask &t) { return t.LastTime == Day(2024, 5, 1) + 20.0 / 24; }},
      {{{"LastDate", afterTomorrow}}, [](const TAutoTask &t) { return t.LastTime == 0; }},
      {{{"Mode", "x"}, {"Priority", "9"}, {"AutoEnd", "7"}},
       [](const TAutoTask &t) {
         // Unusable entries do not fail the load: a mode that is no number switches the schedule
         // off, priority 9 comes down to 6, and 7 for AutoEnd reads as iaDelay.
         return t.BuProcess == asNone && t.ThPr == 6 && t.AutoEnd == iaDelay;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(QStringList(c.Values.keys()).join(',').toStdString());
    EXPECT_TRUE(c.Check(Loaded(c.Values, today)));
  }
}

TEST(AutoTask, TimesAreWrittenToTheMillisecond) {
  TAutoTask task = CreateAutoTask("/t/a.buj");
  // 8 hours and half a second make 28800.5 seconds, stored as 28800500; the readable part stops at
  // whole seconds.
  task.NextTime = Day(2024, 5, 8) + (8 * 3600 + 0.5) / 86400.0;
  EXPECT_EQ(Saved(task)["BackupTime"], "28800500 ; 08:00:00");
  // A start a tenth of a second after midnight is expected as plain midnight, with the day
  // unchanged.
  task.NextTime = Day(2024, 5, 8) + 0.1 / 86400.0;
  EXPECT_EQ(Saved(task)["BackupTime"], "0 ; 00:00:00");
  EXPECT_EQ(Saved(task)["BackupDate"],
            QString::number(qint64(Day(2024, 5, 8)) + DayNumberOfDayZero) + " ; 2024-05-08");
}

TEST(AutoTask, StateAfterARunIsWrittenOnlyWhenItSucceeded) {
  TTempTree tree;
  const QString file = tree.WriteFile("k.ini", "[AutoTask2]\r\nActCycle=1\r\nKeep=1\r\n");
  TAutoTask task = CreateAutoTask("/t/a.buj");
  task.SchedProps.AktZyk = 4;
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    // With false as last argument just the error status 4 reaches the file; ActCycle keeps 1, so
    // the failed step stays the next one to make.
    SaveAutoTaskSchedule(task, ini, AutoTaskSection(2), 4, false);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadIniString(file, "AutoTask2", "ErrorStatus", ""), "4");
  EXPECT_EQ(ReadIniString(file, "AutoTask2", "ActCycle", ""), "1");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    SaveAutoTaskSchedule(task, ini, AutoTaskSection(2), 0, true);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadIniString(file, "AutoTask2", "ActCycle", ""), "4");
  // Entries that the task does not know survive both saves.
  EXPECT_EQ(ReadIniString(file, "AutoTask2", "Keep", ""), "1");
  EXPECT_EQ(task.ErrStatus, 0);
}

TEST(AutoTask, Descriptions) {
  TAutoTask task = CreateAutoTask("/t/a.buj");
  // The short form reads as unit, step, number of steps and mode: StepMode 3 gives W, step 2 of 8,
  // and smIncr2 gives I2.
  task.SchedProps = {3, 1, 2, 0, 8, 0, smIncr2};
  EXPECT_EQ(GetAltSchedDesc(task), "W2/8-I2");
  task.SchedProps = {1, 1, 3, 0, 7, 0, smIncr};
  EXPECT_EQ(GetAltSchedDesc(task), "D3/7-I");
  task.SchedProps.StepMode = 0;
  EXPECT_EQ(GetAltSchedDesc(task), "");
  EXPECT_EQ(GetScheduleInfo(task), "No schedule configured!");
  task.SchedProps = {1, 1, 3, 0, 5, 0, smDiff};
  EXPECT_EQ(GetScheduleInfo(task),
            "Mode: As in task + Differential\r\nDaily change (5 days)\r\nCurrent step: 3rd day");
  task.SchedProps = {2, 1, 2, 0, 8, 0, smIncr2};
  // StepMode 2 shows the 8 steps as 2 times 4 weeks.
  EXPECT_TRUE(GetScheduleInfo(task).contains("(2x4 weeks)"));

  // The day of the next start by the calendar, from Wednesday 2024-05-08
  // noon: tomorrow is "Tomorrow" (not "Next Thursday"), a start a week ahead
  // on the same week day is not "Today", and a start already due is today.
  const double now = Day(2024, 5, 8) + 0.5;
  // Starts two to six days ahead are named by week day. Seven days ahead, asDailyAt changes to the
  // date, while asWeekDay still names the day because its text has no "Next" to mislead.
  const struct {
    TAutoStart Kind;
    double Next;
    const char *Text;
  } starts[] = {
      {asDailyAt, Day(2024, 5, 8) + 20.0 / 24, "Today at 20:00"},
      {asDailyAt, Day(2024, 5, 7) + 20.0 / 24, "Today at 20:00"},
      {asDailyAt, Day(2024, 5, 9) + 8.0 / 24, "Tomorrow at 08:00"},
      {asDailyAt, Day(2024, 5, 11) + 8.0 / 24, "Next Saturday at 08:00"},
      {asDailyAt, Day(2024, 5, 15) + 8.0 / 24, "On 2024-05-15 at 08:00"},
      {asWeekly, Day(2024, 5, 9), "Tomorrow on first log-in"},
      {asWeekly, Day(2024, 5, 13), "On first log-in on Monday"},
      {asWeekDay, Day(2024, 5, 8), "Today on next log-out"},
      {asWeekDay, Day(2024, 5, 9), "Tomorrow on first log-out"},
      {asWeekDay, Day(2024, 5, 15), "On first log-out on Wednesday"},
  };
  for (const auto &start : starts) {
    SCOPED_TRACE(start.Text);
    task.BuProcess = start.Kind;
    task.NextTime = start.Next;
    EXPECT_EQ(GetScheduleDesc(task, now), start.Text);
  }
  // For asLogoff only the time of NextTime matters, as the earliest moment; the day is not shown.
  task.NextTime = Day(2024, 5, 8) + 20.0 / 24;
  task.BuProcess = asLogoff;
  EXPECT_EQ(GetScheduleDesc(task, now), "On log-out not before 20:00");
  task.BuProcess = asNone;
  EXPECT_EQ(GetScheduleDesc(task, now), "Deactivated");
  // A slot without a path has no text at all, not even "Deactivated", although its kind is asNone
  // too.
  EXPECT_EQ(GetScheduleDesc(CreateAutoTask(QString()), now), "");
}

} // namespace
} // namespace kelbrin
