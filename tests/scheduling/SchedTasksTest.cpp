// What the windows of scheduled tasks show and write, without windows: the
// trigger descriptions, the page records read from and written into
// triggers, the value-and-unit fields, the names and user data of the
// suite's tasks and the check of imported tasks.

#include "scheduling/SchedTasks.h"
#include "common/TestSupport.h"
#include "foundation/KlDisplayTexts.h"
#include "platform/TaskScheduler.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The default start is 20:05 on 2026-12-01; passing QDateTime() instead makes a trigger without a
// start, which some descriptions treat differently.
TTaskTrigger Trigger(TTriggerType type,
                     const QDateTime &start = QDateTime(QDate(2026, 12, 1), QTime(20, 5))) {
  TTaskTrigger t;
  t.Type = type;
  t.Start = start;
  return t;
}

TEST(TriggerString, DescribesEveryKind) {
  // Month and week day names depend on the locale, so it is fixed before date is formatted and
  // before any description is made.
  const TLocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString date = DateToStr(QDate(2026, 12, 1));
  struct Case {
    std::function<TTaskTrigger()> Make;
    QString Text;
  } cases[] = {
      {[] { return Trigger(TTriggerType::ttDaily); }, QStringLiteral("At 20:05 every day")},
      {[] {
         auto t = Trigger(TTriggerType::ttDaily);
         // An interval other than 1 replaces "every day" by the number of days.
         t.DaysInterval = 3;
         return t;
       },
       QStringLiteral("At 20:05 every 3 days")},
      {[] {
         auto t = Trigger(TTriggerType::ttDaily);
         // 5400 seconds are one and a half hours, so the text falls back to 90 minutes, while 8 *
         // 3600 seconds divide evenly and show as 8 hours.
         t.Interval = 5400;
         t.Duration = 8 * 3600;
         return t;
       },
       QStringLiteral(
           "At 20:05 every day - After triggered, repeat every 90 minutes for a duration "
           "of 8 hours")},
      {[] {
         auto t = Trigger(TTriggerType::ttWeekly);
         // Bit 0 is Sunday in a trigger, so 0x22 (bits 1 and 5) is Monday and Friday.
         t.DaysOfWeek = 0x22;
         return t;
       },
       QStringLiteral("At 20:05 every Monday, Friday of every week, starting ") + date},
      {[] {
         auto t = Trigger(TTriggerType::ttWeekly);
         t.DaysOfWeek = 0x01;
         t.WeeksInterval = 2;
         return t;
       },
       QStringLiteral("At 20:05 every Sunday of every 2 weeks, starting ") + date},
      {[] {
         auto t = Trigger(TTriggerType::ttMonthly);
         // Bit 0 is the first of the month: 0x4001 has bits 0 and 14, the 1st and the 15th. The
         // last day has its own flag, since its number changes with the month. Months count the
         // same way, 0x801 being January and December.
         t.DaysOfMonth = 0x4001;
         t.RunOnLastDayOfMonth = true;
         t.MonthsOfYear = 0x801;
         return t;
       },
       QStringLiteral("At 20:05 on 1, 15, Last of January, December, starting ") + date},
      {[] {
         auto t = Trigger(TTriggerType::ttMonthlyDow);
         // Bits 0 to 3 are the first to fourth week and bit 4 is the last, so 0x11 reads "First,
         // Last".
         t.WeeksOfMonth = 0x11;
         t.DaysOfWeek = 0x02;
         t.MonthsOfYear = 0x3;
         return t;
       },
       QStringLiteral("Runs on the First, Last Monday, each January, February starting ") + date},
      {[] { return Trigger(TTriggerType::ttLogon, QDateTime()); },
       QStringLiteral("At log-in of any user")},
      {[] {
         auto t = Trigger(TTriggerType::ttLogon);
         // Besides naming the user, this trigger keeps the default start, and the text then adds
         // it; the log-on case above has no start and leaves that part out.
         t.LogonUserId = QStringLiteral("HOST\\u");
         return t;
       },
       QStringLiteral("At log-in of HOST\\u, starting at 20:05 on ") + date},
      {[] { return Trigger(TTriggerType::ttBoot, QDateTime()); },
       QStringLiteral("At system startup")},
      {[] { return Trigger(TTriggerType::ttSessionStateChange); }, QStringLiteral("Unknown")},
      {[] { return Trigger(TTriggerType::ttTime, QDateTime()); },
       QStringLiteral("At 00:00 on ") + DateToStr(QDate(1899, 12, 30))},
  };
  // Log-on and boot triggers simply omit a missing start, but a ttTime trigger without one prints
  // midnight of 1899-12-30, the day zero of the date numbers.
  for (const Case &c : cases)
    EXPECT_EQ(TriggerString(c.Make()), c.Text);
}

TEST(SchedulePages, SecondsWithUnits) {
  // Units here are 0 for hours, 1 for minutes and 2 for seconds, and the largest one that divides
  // evenly is chosen: 45000 seconds are 12.5 hours and so become 750 minutes, while 1830 seconds
  // are 30.5 minutes and stay seconds.
  struct Case {
    qint64 Seconds;
    int Value, Unit;
  } cases[] = {
      {90, 90, 2},     {1800, 30, 1},  {5400, 90, 1},  {3600, 1, 0},
      {45000, 750, 1}, {43200, 12, 0}, {1830, 1830, 2}}; // nothing is lost, unlike a minutes field
  for (const Case &c : cases) {
    const TSecondsUnit u = ShowSeconds(c.Seconds);
    EXPECT_EQ(u.Value, c.Value) << c.Seconds;
    EXPECT_EQ(u.Unit, c.Unit) << c.Seconds;
    // Value and unit must give back the exact number of seconds, otherwise opening and saving a
    // page would alter the trigger.
    EXPECT_EQ(GetSeconds(true, u.Value, u.Unit), c.Seconds);
  }
  // A field that is switched off counts as 0, whatever value and unit it still shows.
  EXPECT_EQ(GetSeconds(false, 5, 0), 0);
  // The unit numbers mean something else for limits: 0 is days, 1 hours and 2 minutes. 4320 / 1440
  // = 3 days and 1500 / 60 = 25 hours, but 10090 fits neither and stays minutes.
  struct Minutes {
    int In, Value, Unit;
  } limits[] = {{4320, 3, 0}, {10080, 7, 0}, {10090, 10090, 2}, {90, 90, 2}, {1500, 25, 1}};
  for (const Minutes &m : limits) {
    EXPECT_EQ(ShowLimitMinutes(m.In).Value, m.Value) << m.In;
    EXPECT_EQ(ShowLimitMinutes(m.In).Unit, m.Unit) << m.In;
  }
  // Repeat times are given in minutes as well but have no days: 480 minutes are 8 hours, and there
  // unit 0 is hours.
  EXPECT_EQ(ShowRepeatMinutes(90).Value, 90);
  EXPECT_EQ(ShowRepeatMinutes(120).Value, 2);
  EXPECT_EQ(ShowRepeatMinutes(480).Unit, 0);
}

TEST(SchedulePages, TriggersThroughThePageAndBack) {
  // The odd seconds in now differ from the whole minutes of start, so a start taken from the
  // page's defaults instead of the trigger would show up in the comparison.
  const QDateTime now(QDate(2026, 12, 13), QTime(10, 17, 42));
  const QDateTime start(QDate(2026, 12, 14), QTime(14, 35));
  std::vector<TTaskTrigger> triggers;
  // Each trigger begins with the same type and start, and f sets only what its kind needs; fields
  // left alone are compared as well and must come back with their defaults.
  auto add = [&](TTriggerType type, const std::function<void(TTaskTrigger &)> &f) {
    TTaskTrigger t = Trigger(type, start);
    f(t);
    triggers.push_back(t);
  };
  add(TTriggerType::ttDaily, [](TTaskTrigger &t) {
    t.DaysInterval = 3;
    t.Interval = 3600;
    t.Duration = 129600; // 36 hours stay 36 hours
  });
  // Only Sunday, which is the lowest bit here and the highest on the page, so a missing conversion
  // in either direction would be noticed.
  add(TTriggerType::ttWeekly, [](TTaskTrigger &t) { t.DaysOfWeek = 0x01; });
  add(TTriggerType::ttMonthly, [&](TTaskTrigger &t) {
    t.DaysOfMonth = 0x4001;
    t.RunOnLastDayOfMonth = true; // the last day reaches the trigger
    // Bits 4 to 7, May to August.
    t.MonthsOfYear = 0x0f0;
    t.End = QDateTime(now.date().addDays(30), QTime(10, 17));
    t.ExecutionTimeLimit = 25 * 3600;
  });
  add(TTriggerType::ttMonthlyDow, [](TTaskTrigger &t) {
    t.WeeksOfMonth = 0x11;
    t.DaysOfWeek = 0x03; // Sunday and Monday
    t.MonthsOfYear = 0xfff;
  });
  // 30.5 minutes, which must pass through the page in seconds to survive.
  add(TTriggerType::ttTime, [](TTaskTrigger &t) { t.RandomDelay = 1830; });
  add(TTriggerType::ttLogon, [](TTaskTrigger &t) {
    t.LogonUserId = QStringLiteral("HOST\\u");
    // No start at all: the page must not turn its own default into one on the way back.
    t.Start = QDateTime();
    t.Delay = 90;
  });
  for (const TTaskTrigger &t : triggers) {
    // A fresh page for each trigger keeps settings of the previous kind from leaking into the next
    // comparison.
    TSchedulePage page = DefaultSchedulePage(now);
    // The function returns false for a trigger that the page cannot represent, and comparing what
    // came back would then mean nothing.
    ASSERT_TRUE(ReadTriggerIntoPage(t, now, now, page)) << int(t.Type);
    TTaskTrigger back = TriggerFromPage(page);
    EXPECT_EQ(back.Type, t.Type);
    EXPECT_EQ(back.Start, t.Start) << int(t.Type);
    EXPECT_EQ(back.End, t.End) << int(t.Type);
    EXPECT_EQ(back.DaysInterval, t.DaysInterval) << int(t.Type);
    EXPECT_EQ(back.Interval, t.Interval) << int(t.Type);
    EXPECT_EQ(back.Duration, t.Duration) << int(t.Type);
    EXPECT_EQ(back.DaysOfWeek, t.DaysOfWeek) << int(t.Type);
    EXPECT_EQ(back.DaysOfMonth, t.DaysOfMonth) << int(t.Type);
    EXPECT_EQ(back.RunOnLastDayOfMonth, t.RunOnLastDayOfMonth) << int(t.Type);
    EXPECT_EQ(back.WeeksOfMonth, t.WeeksOfMonth) << int(t.Type);
    EXPECT_EQ(back.MonthsOfYear, t.MonthsOfYear) << int(t.Type);
    EXPECT_EQ(back.RandomDelay, t.RandomDelay) << int(t.Type);
    EXPECT_EQ(back.Delay, t.Delay) << int(t.Type);
    EXPECT_EQ(back.ExecutionTimeLimit, t.ExecutionTimeLimit) << int(t.Type);
    EXPECT_EQ(back.LogonUserId, t.LogonUserId) << int(t.Type);
  }
  // An end before the start becomes one minute after it; an expiry in the
  // past shows the expiry off, a year after registration.
  TSchedulePage page = DefaultSchedulePage(now);
  // The switch stays on in this page for the next check, which therefore shows that reading an
  // expired trigger turns it off.
  page.Adv.UseEndDate = true;
  page.Adv.EndDate = now.addDays(-1);
  EXPECT_EQ(TriggerFromPage(page).End, page.Start.addSecs(60));
  TTaskTrigger expired = Trigger(TTriggerType::ttDaily, start);
  expired.End = now.addDays(-2);
  // The trigger counts as registered on 2026-01-02, so the end date offered is 2027-01-02, at the
  // last second of that day.
  ASSERT_TRUE(ReadTriggerIntoPage(expired, QDateTime(QDate(2026, 1, 2), QTime(9, 0)), now, page));
  EXPECT_FALSE(page.Adv.UseEndDate);
  EXPECT_EQ(page.Adv.EndDate, QDateTime(QDate(2027, 1, 2), QTime(23, 59, 59)));
  // A trigger stored with a zone is written back with one, at the same moment.
  TTaskTrigger zoned = Trigger(TTriggerType::ttDaily);
  // IsoToDateTime also reports through its second argument that the text carried a zone. 08:30 at
  // +05:00 is 03:30 UTC.
  zoned.Start = IsoToDateTime(QStringLiteral("2026-12-14T08:30:00+05:00"), &zoned.UseTimeZone);
  ASSERT_TRUE(ReadTriggerIntoPage(zoned, now, now, page));
  const TTaskTrigger written = TriggerFromPage(page);
  EXPECT_TRUE(written.UseTimeZone);
  // Compared in UTC, because the same moment may be written with another offset.
  EXPECT_EQ(written.Start.toUTC(), zoned.Start.toUTC());
  // Kinds the page cannot show.
  EXPECT_FALSE(ReadTriggerIntoPage(Trigger(TTriggerType::ttLogon), now, now, page));
  // Log-on triggers are not refused as such: one with a LogonUserId and no start went through the
  // page above, whereas the plain one has no user and carries a start.
  EXPECT_FALSE(ReadTriggerIntoPage(Trigger(TTriggerType::ttIdle), now, now, page));
  // Week days: Monday first on the pages.
  EXPECT_EQ(MondayFirstToScheduler(0x41), 0x03u);
  // Monday first, 0x41 is bit 0 for Monday and bit 6 for Sunday; in the scheduler's order these
  // are bits 1 and 0, which gives 0x03.
  EXPECT_EQ(SchedulerToMondayFirst(0x03), 0x41u);
}

TEST(SuiteTasks, NamesUserDataAndImportCheck) {
  // With several files the first one names the task, without quotes, folder and extension; a space
  // in the name is kept.
  EXPECT_EQ(ProposedTaskName(paBackup, QStringLiteral("\"/t/My Backup.buj\",/t/b.buj")),
            QStringLiteral("Backup-My Backup"));
  EXPECT_EQ(ProposedTaskName(paRestore, QStringLiteral("Weekly.rsj")),
            QStringLiteral("Restore-Weekly"));
  EXPECT_EQ(ProposedTaskName(paSchedule, QStringLiteral("Office")),
            QStringLiteral("Schedule-Office"));
  // For a schedule the user data is the same text as the proposed name, and it ties a task to its
  // schedule.
  EXPECT_EQ(TaskUserData(paSchedule, QStringLiteral("Office")), QStringLiteral("Schedule-Office"));

  // The scheduler is kept in memory, so the test registers nothing with the system. Connect has to
  // succeed before tasks are made or registered.
  TTaskScheduler s(std::make_shared<TMemoryScheduler>());
  ASSERT_EQ(s.Connect(), 0u);
  TTaskDefinition task = s.NewTask();
  TTaskAction a;
  a.Path = QStringLiteral("/opt/kelbrin/KlPlaner");
  task.Actions << a;
  // Stored in another case than TaskUserData gives, and the lookup for "Office" below still has to
  // find the task.
  task.UserData = QStringLiteral("schedule-OFFICE");
  ASSERT_EQ(s.RegisterTask(QStringLiteral("Schedule-Office"), task), 0)
      << qPrintable(s.ErrorMessage());
  EXPECT_EQ(GetUserTask(s, paSchedule, QStringLiteral("Office")), 1);
  EXPECT_EQ(GetUserTask(s, paSchedule, QStringLiteral("Home")), 0);

  // To pass, the program must be one of the suite's and the arguments a task file or profile with
  // known options. The last three cases each break one part: another program, an option that holds
  // a shell expression, and a file that is no task.
  struct Case {
    const char *Path, *Arguments;
    bool Passes;
  } cases[] = {
      {"\"C:\\Program Files\\Kelbrin\\KelBackup.exe\"", "\"C:\\Tasks\\Daily.buj\"  /force /hide",
       true},
      {"/opt/kelbrin/KelBackup", "/home/u/Daily.buj /prompt:delay /wait:3", true},
      {"/opt/kelbrin/KlMailBackup", "\"Default profile\" /hide", true},
      {"/usr/bin/rm", "-rf /home/u", false},
      {"/opt/kelbrin/KelBackup", "/home/u/Daily.buj /$(reboot)", false},
      {"/opt/kelbrin/KelBackup", "/home/u/evil.sh", false},
  };
  for (const Case &c : cases) {
    TTaskDefinition t;
    TTaskAction action;
    action.Path = QLatin1String(c.Path);
    action.Arguments = QLatin1String(c.Arguments);
    t.Actions << action;
    // CheckImportedTask answers with the reason for a refusal, so an empty text means that the
    // task is accepted.
    EXPECT_EQ(CheckImportedTask(t).isEmpty(), c.Passes)
        << c.Path << " " << c.Arguments << ": " << qPrintable(CheckImportedTask(t));
  }
  TTaskDefinition mail;
  TTaskAction send;
  // An action that sends mail is refused for its type, with neither path nor arguments set.
  send.Type = TActionType::taMail;
  mail.Actions << send;
  EXPECT_FALSE(CheckImportedTask(mail).isEmpty());

  // Options are left out, and the files come back as one comma-separated list without the folder
  // given as second argument.
  EXPECT_EQ(ActionTaskFiles(QStringLiteral("\"/t/Daily.buj\" \"/t/My Data.buj\"  /force /hide"),
                            QStringLiteral("/t")),
            QStringLiteral("Daily.buj,My Data.buj"));
}

} // namespace
