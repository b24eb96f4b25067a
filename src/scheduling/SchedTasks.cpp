/*
 * Turns scheduled-task data into what windows show and back again: triggers become one-line
 * descriptions or an editable page record, and a page becomes a trigger. Reading and writing a
 * page are mirror images, so a field, unit or bit order changed on one side has to change on the
 * other. The advanced options take two routes: end date, repetition and limit travel with the
 * trigger, while power, network, wake-up and missed-run options are copied to and from the task's
 * settings. The last part finds and names the suite's tasks and checks imported ones, reading
 * their command lines argument by argument. The functions keep no changing state, so results
 * depend on the arguments, the locale and the translation.
 */
#include "scheduling/SchedTasks.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QFileInfo>
#include <QLocale>

namespace kelbrin {

namespace {

// Triggers hold moments, so the time is converted to local time before it is formatted; an unset
// one gives a fixed "00:00".
QString TimeText(const QDateTime &d) {
  return d.isValid() ? d.toLocalTime().toString(TimePickerFormat()) : QStringLiteral("00:00");
}

QString DateText(const QDateTime &d) {
  return DateToStr(d.isValid() ? d.toLocalTime().date() : QDate(1899, 12, 30));
}

// Qt numbers days 1 Monday to 7 Sunday, while bit 0 of the mask is Sunday, so only bit 0 needs
// remapping. Mask 0x22 has bits 1 and 5 set and gives Monday, Friday.
QString WeekdayList(quint32 mask) {
  QStringList names;
  for (int i = 0; i < 7; ++i)
    if (mask & (1u << i))
      names << QLocale().dayName(i == 0 ? 7 : i, QLocale::LongFormat);
  return names.join(QStringLiteral(", "));
}

QString MonthList(quint32 mask) {
  QStringList names;
  for (int i = 0; i < 12; ++i)
    if (mask & (1u << i))
      names << QLocale().monthName(i + 1, QLocale::LongFormat);
  return names.join(QStringLiteral(", "));
}

QString DurationText(qint64 seconds) {
  struct Unit {
    qint64 Size;
    const char *One, *Many;
  } units[] = {{86400, "every day", "every %u days"},
               {3600, "every hour", "every %u hours"},
               {60, "every minute", "every %u minutes"},
               {1, "every second", "every %u seconds"}};
  // The units run from large to small and the first fitting one wins, so their order in the table
  // matters. 5400 seconds are no whole hours but are whole minutes, giving "every 90 minutes";
  // 7200 stop at hours with "every 2 hours".
  for (const Unit &u : units)
    if (seconds >= u.Size && (seconds % u.Size == 0 || u.Size == 1 || seconds >= 86400)) {
      const qint64 n = seconds / u.Size;
      return n == 1 ? _(u.One) : SafeFormat(_(u.Many), {n});
    }
  // Not whole in the larger units: the smallest that is.
  for (const Unit &u : units)
    if (seconds % u.Size == 0)
      return SafeFormat(_(u.Many), {seconds / u.Size});
  return QString();
}

QString RepetitionSuffix(const TTaskTrigger &t) {
  // No interval means no repetition and no suffix; a duration of 0 beside a real interval means
  // the repetition has no end.
  if (t.Interval <= 0)
    return QString();
  QString duration = t.Duration > 0 ? DurationText(t.Duration) : _("Indefinitely");
  if (duration.startsWith(QLatin1String("every "))) // "8 hours" rather than "every 8 hours"
    duration = duration.mid(6);
  return SafeFormat(_(" - After triggered, repeat every %0:s for a duration of %1:s"),
                    {DurationText(t.Interval).mid(6), duration});
}

// Bit 4 stands for the last week of the month, not a fifth one, so mask 0x11 reads "First, Last".
QString WeekList(quint32 mask) {
  static const char *const names[] = {"First", "Second", "Third", "Fourth", "Last"};
  QStringList items;
  for (int i = 0; i < 5; ++i)
    if (mask & (1u << i))
      items << _(names[i]);
  return items.join(QStringLiteral(", "));
}

} // namespace

// Kinds bound to a clock time set text and leave the switch, so they get the repetition suffix at
// the end. The other kinds return directly: event, start-up and log-in triggers add their start
// only when one is set, and idle and registration triggers are a fixed text.
QString TriggerString(const TTaskTrigger &t) {
  const QString time = TimeText(t.Start);
  const QString date = DateText(t.Start);
  const QString startSuffix =
      t.Start.isValid() ? SafeFormat(_(", starting at %0:s on %1:s"), {time, date}) : QString();
  QString text;
  switch (t.Type) {
  case TTriggerType::ttEvent:
    return _("On an event") + startSuffix;
  case TTriggerType::ttTime:
    text = SafeFormat(_("At %0:s on %1:s"), {time, date});
    break;
  case TTriggerType::ttDaily:
    text = t.DaysInterval <= 1 ? SafeFormat(_("At %s every day"), {time})
                               : SafeFormat(_("At %0:s every %1:u days"), {time, t.DaysInterval});
    break;
  case TTriggerType::ttWeekly:
    text = t.WeeksInterval <= 1
               ? SafeFormat(_("At %0:s every %1:s of every week, starting %2:s"),
                            {time, WeekdayList(t.DaysOfWeek), date})
               : SafeFormat(_("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                            {time, WeekdayList(t.DaysOfWeek), t.WeeksInterval, date});
    break;
  case TTriggerType::ttMonthly: {
    QStringList days;
    for (int i = 0; i < 31; ++i)
      if (t.DaysOfMonth & (1u << i))
        days << QString::number(i + 1);
    // The last day is a flag of its own beside the 31 day bits, so it is appended after the
    // numbers: days 1 and 15 with the flag give "1, 15, Last".
    if (t.RunOnLastDayOfMonth)
      days << _("Last");
    text = SafeFormat(_("At %0:s on %1:s of %2:s, starting %3:s"),
                      {time, days.join(QStringLiteral(", ")), MonthList(t.MonthsOfYear), date});
    break;
  }
  case TTriggerType::ttMonthlyDow:
    text = SafeFormat(
        _("Runs on the %0:s %1:s, each %2:s starting %3:s"),
        {WeekList(t.WeeksOfMonth), WeekdayList(t.DaysOfWeek), MonthList(t.MonthsOfYear), date});
    break;
  case TTriggerType::ttIdle:
    return _("When computer is idle");
  case TTriggerType::ttRegistration:
    return _("When task is created or modified");
  case TTriggerType::ttBoot:
    return _("At system startup") + startSuffix;
  case TTriggerType::ttLogon:
    return (t.LogonUserId.isEmpty() ? _("At log-in of any user")
                                    : SafeFormat(_("At log-in of %s"), {t.LogonUserId})) +
           startSuffix;
  default:
    return _("Unknown");
  }
  return text + RepetitionSuffix(t);
}

QString TriggerTypeString(TTriggerType type) {
  return _(TriggerTypeText(type));
}

QString TaskStatusString(TTaskStatus status) {
  return _(TaskStatusText(status));
}

QString RunTimeText(const QDateTime &value) {
  if (!value.isValid())
    return QString();
  // Both the year test and the midnight test work on local time. 23:00 UTC in a zone one hour
  // ahead is local midnight and shows as a bare date of the next day.
  const QDateTime local = value.toLocalTime();
  if (local.date() < QDate(2000, 1, 1))
    return QString();
  return local.time() == QTime(0, 0) ? DateToStr(local.date()) : DateTimeToStr(local);
}

QString NextRunText(const TRegisteredTask &task) {
  const QString text = RunTimeText(task.State.NextRun);
  // A known time takes precedence over the trigger's wording, and the empty check protects the
  // call of first() below.
  if (!text.isEmpty() || task.Definition.Triggers.isEmpty())
    return text;
  switch (task.Definition.Triggers.first().Type) {
  case TTriggerType::ttEvent:
    return _("on wake up");
  case TTriggerType::ttLogon:
    return _("on log-in");
  default:
    return QString();
  }
}

// A stored date before 2000 also ends up as "Not yet run", because RunTimeText returns nothing for
// it.
QString LastRunText(const TRegisteredTask &task) {
  const QString text = RunTimeText(task.State.LastRun);
  return text.isEmpty() ? _("Not yet run") : text;
}

// Uses RunTimeText directly, so a task without a last or next run leaves the place after the colon
// empty instead of showing the wording of the list columns.
QString TaskStatusLines(const TRegisteredTask &task) {
  return _("Status") + QStringLiteral(": ") + TaskStatusString(task.State.Status) +
         QStringLiteral("\r\n") + _("Last run time") + QStringLiteral(": ") +
         RunTimeText(task.State.LastRun) + QStringLiteral("\r\n") + _("Next run time") +
         QStringLiteral(": ") + RunTimeText(task.State.NextRun);
}

// The end date is off by default, so this value is only a proposal. If it is switched on
// unchanged, TriggerFromPage finds the end not later than the start and moves it one minute past
// it.
TAdvancedSettings DefaultAdvancedSettings(const QDateTime &start) {
  TAdvancedSettings adv;
  adv.EndDate = start;
  return adv;
}

// Larger units are tried first: 7200 gives 2 hours, 300 gives 5 minutes and 90 stays 90 seconds.
// Zero is kept out of the hour test and shows as 0 minutes. GetSeconds reverses the result and
// relies on the same unit numbers.
TSecondsUnit ShowSeconds(qint64 seconds) {
  if (seconds % 3600 == 0 && seconds > 0)
    return {int(seconds / 3600), 0, 24};
  if (seconds % 60 != 0 && seconds < 1800)
    return {int(seconds), 2, 599};
  if (seconds % 60 == 0)
    return {int(seconds / 60), 1, 719};
  // Not whole minutes: seconds, so nothing is lost.
  return {int(seconds), 2, int(std::max<qint64>(seconds, 599))};
}

qint64 GetSeconds(bool enabled, int value, int unit) {
  if (!enabled)
    return 0;
  // The value is widened before it is multiplied, so a large number of hours cannot overflow int.
  // A unit other than 0 or 1 counts as seconds.
  return unit == 0 ? qint64(value) * 3600 : unit == 1 ? qint64(value) * 60 : value;
}

// 90 minutes stay 90 with unit 1, while 480 become 8 with unit 0.
TSecondsUnit ShowRepeatMinutes(int minutes) {
  if (minutes % 60 != 0)
    return {minutes, 1, 1439};
  return {minutes / 60, 0, 167};
}

// The unit numbers differ from ShowRepeatMinutes: here 1 means hours and 2 minutes. The default
// 4320 gives 3 days, 1500 gives 25 hours and 90 stays in minutes. For hours and minutes the
// maximum grows with the value, so a long limit still fits its field.
TSecondsUnit ShowLimitMinutes(int minutes) {
  if (minutes % 1440 == 0 && minutes > 0)
    return {minutes / 1440, 0, 365};
  if (minutes % 60 != 0)
    return {minutes, 2, std::max(1439, minutes)};
  return {minutes / 60, 1, std::max(167, minutes / 60)};
}

// An XML event filter on the System log that matches either of two event numbers from one
// provider. TriggerFromPage stores it unchanged as the subscription of an event trigger.
QString DefaultWakeQuery() {
  return QStringLiteral("<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">"
                        "*[System[Provider[@Name='Microsoft-Windows-Kernel-Power'] and "
                        "(EventID=107 or EventID=507)]]</Select></Query></QueryList>");
}

TSchedulePage DefaultSchedulePage(const QDateTime &now) {
  TSchedulePage page;
  // Building the time from hour and minute alone drops the seconds, the same cut TriggerFromPage
  // makes when it writes the start.
  const QDateTime start(now.date(), QTime(now.time().hour(), now.time().minute()));
  page.Start = start;
  page.Adv = DefaultAdvancedSettings(start);
  page.Query = DefaultWakeQuery();
  return page;
}

// Six days move up one bit and Sunday wraps from bit 6 to bit 0. The mask 0x7e removes the Sunday
// bit that the shift pushed to bit 7. Monday and Sunday, 0x41, become 0x03.
quint32 MondayFirstToScheduler(quint32 bits) {
  return ((bits << 1) & 0x7e) | ((bits >> 6) & 1);
}

// The inverse shift: 0x03 (Sunday and Monday) becomes 0x41. Bits above the seven days are dropped
// in both directions.
quint32 SchedulerToMondayFirst(quint32 bits) {
  return ((bits >> 1) & 0x3f) | ((bits & 1) << 6);
}

// The common fields are filled before the kind is looked at, so a false result leaves the page
// partly overwritten. Fields belonging to other kinds keep their earlier values, which is why the
// caller should pass a page that already holds defaults. The options stored in the task's settings
// come separately through ReadAdvancedFromSettings.
bool ReadTriggerIntoPage(const TTaskTrigger &t, const QDateTime &registered, const QDateTime &now,
                         TSchedulePage &page) {
  page.Enabled = t.Enabled;
  page.UseTimeZone = t.UseTimeZone;
  const bool hasStart = t.Start.isValid();
  page.Start = hasStart ? t.Start.toLocalTime()
                        : QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
  page.ActivateOn = true;
  TAdvancedSettings &adv = page.Adv;
  // An end that has already passed is treated like none. The date field then gets a proposal 365
  // days after registration, or after now if the registration date is unknown, at the end of that
  // day.
  if (t.End.isValid() && t.End > now) {
    adv.UseEndDate = true;
    adv.EndDate = t.End.toLocalTime();
  } else {
    adv.UseEndDate = false;
    adv.EndDate = (registered.isValid() ? registered : now).addDays(365);
    adv.EndDate.setTime(QTime(23, 59, 59));
  }
  adv.RepeatTask = t.Interval != 0;
  // Triggers count in seconds and the page in minutes, so 28800 becomes 480. Without a repetition
  // both numbers stay as the page had them, ready as proposals.
  if (adv.RepeatTask) {
    adv.MinutesInterval = int(t.Interval / 60);
    adv.MinutesDuration = int(t.Duration / 60);
  }
  adv.StopEndDuration = t.StopAtDurationEnd;
  adv.UseLimit = t.ExecutionTimeLimit != 0;
  if (adv.UseLimit)
    adv.MinutesLimit = int(t.ExecutionTimeLimit / 60);
  switch (t.Type) {
  case TTriggerType::ttEvent:
    page.Query = t.Subscription;
    page.Cycle = scWakeUp;
    // The start is optional for event and log-on triggers. Without one, the page shows the current
    // time but ActivateOn is off, so writing it back leaves the start unset.
    page.ActivateOn = hasStart;
    page.DelayOn = t.Delay != 0;
    // With no delay set, 30 is only the number offered in the field; DelayOn decides whether it is
    // written.
    page.DelaySeconds = t.Delay ? t.Delay : 30;
    return true;
  case TTriggerType::ttTime:
    page.Cycle = scOneTime;
    page.RandomOn = t.RandomDelay != 0;
    page.RandomSeconds = t.RandomDelay ? t.RandomDelay : 30;
    return true;
  case TTriggerType::ttDaily:
    page.Cycle = scDaily;
    page.EveryDay = t.DaysInterval <= 1;
    if (!page.EveryDay)
      page.Days = t.DaysInterval;
    return true;
  case TTriggerType::ttWeekly:
    page.Cycle = scWeekly;
    page.Weeks = std::max(1, t.WeeksInterval);
    // Weekly days stay in the scheduler's order here, unlike the monthly week days below, which
    // are converted. Mixing the two would shift the chosen days by one.
    page.WeekDays = t.DaysOfWeek & 0x7f;
    return true;
  case TTriggerType::ttMonthly:
    page.Cycle = scMonthly;
    page.DaysOfMonthMode = true;
    // The page packs the last-day flag into bit 31, above the 31 day bits: the 1st and the last
    // day together are 0x80000001.
    page.MonthDays = (t.DaysOfMonth & 0x7fffffff) | (t.RunOnLastDayOfMonth ? 0x80000000u : 0);
    page.Months = t.MonthsOfYear;
    return true;
  case TTriggerType::ttMonthlyDow:
    page.Cycle = scMonthly;
    page.DaysOfMonthMode = false;
    page.MonthStart = t.WeeksOfMonth;
    page.MonthWeekdays = SchedulerToMondayFirst(t.DaysOfWeek);
    page.Months = t.MonthsOfYear;
    return true;
  case TTriggerType::ttLogon:
    // A log-on trigger without a user applies to any user, which the page has no setting for, so
    // it is refused rather than narrowed to one user.
    if (t.LogonUserId.isEmpty())
      return false;
    page.Cycle = scLogon;
    page.ActivateOn = hasStart;
    page.DelayOn = t.Delay != 0;
    page.DelaySeconds = t.Delay ? t.Delay : 30;
    page.LogonUser = t.LogonUserId;
    return true;
  default:
    return false;
  }
}

TTaskTrigger TriggerFromPage(const TSchedulePage &page) {
  TTaskTrigger t;
  // Indexed by the page's cycle, so the entries must stay in the order of TScheduleCycle. Monthly
  // is the one cycle with two trigger kinds; the test below picks the week-day form.
  static const TTriggerType kinds[] = {TTriggerType::ttDaily,   TTriggerType::ttWeekly,
                                       TTriggerType::ttMonthly, TTriggerType::ttTime,
                                       TTriggerType::ttLogon,   TTriggerType::ttEvent};
  t.Type = kinds[page.Cycle];
  if (page.Cycle == scMonthly && !page.DaysOfMonthMode)
    t.Type = TTriggerType::ttMonthlyDow;
  t.Enabled = page.Enabled;
  // Whole minutes: the pickers show no seconds.
  t.Start =
      QDateTime(page.Start.date(), QTime(page.Start.time().hour(), page.Start.time().minute()));
  // A trigger stored with a zone keeps one (the same moment, in local time).
  t.UseTimeZone = page.UseTimeZone;
  switch (t.Type) {
  case TTriggerType::ttTime:
    t.RandomDelay = page.RandomOn ? page.RandomSeconds : 0;
    break;
  case TTriggerType::ttDaily:
    t.DaysInterval = page.EveryDay ? 1 : page.Days;
    break;
  case TTriggerType::ttWeekly:
    t.WeeksInterval = page.Weeks;
    // An empty choice falls back to Monday, 0x02 in the scheduler's order, so a weekly trigger
    // always names a day.
    t.DaysOfWeek = page.WeekDays & 0x7f ? page.WeekDays & 0x7f : 0x02;
    break;
  case TTriggerType::ttMonthly:
    t.DaysOfMonth = page.MonthDays & 0x7fffffff;
    t.RunOnLastDayOfMonth = page.MonthDays & 0x80000000u;
    // With neither a day nor the last day chosen, the 1st is used; likewise an empty month choice
    // becomes January.
    if (!t.DaysOfMonth && !t.RunOnLastDayOfMonth)
      t.DaysOfMonth = 1;
    t.MonthsOfYear = page.Months & 0xfff ? page.Months & 0xfff : 1;
    break;
  case TTriggerType::ttMonthlyDow:
    t.WeeksOfMonth = page.MonthStart & 0x1f ? page.MonthStart & 0x1f : 1;
    // The fallback 0x02 is already in the scheduler's order and means Monday, so it must not go
    // through the conversion.
    t.DaysOfWeek = page.MonthWeekdays & 0x7f ? MondayFirstToScheduler(page.MonthWeekdays) : 0x02;
    t.MonthsOfYear = page.Months & 0xfff ? page.Months & 0xfff : 1;
    break;
  case TTriggerType::ttEvent:
  case TTriggerType::ttLogon:
    if (t.Type == TTriggerType::ttEvent)
      t.Subscription = page.Query;
    else
      t.LogonUserId = page.LogonUser;
    // The start was filled in above for every kind and is cleared again here. This must happen
    // before the end date is worked out, which checks whether a start exists.
    if (!page.ActivateOn)
      t.Start = QDateTime();
    t.Delay = page.DelayOn ? page.DelaySeconds : 0;
    break;
  default:
    break;
  }
  const TAdvancedSettings &adv = page.Adv;
  if (adv.UseEndDate) {
    const QDateTime end(adv.EndDate.date(),
                        QTime(adv.EndDate.time().hour(), adv.EndDate.time().minute()));
    // Keeps the end later than the start: with both at 20:00 the end becomes 20:01. Without a
    // start there is nothing to compare and the chosen end is used.
    t.End = t.Start.isValid() && t.Start >= end ? t.Start.addSecs(60) : end;
  }
  t.StopAtDurationEnd = adv.StopEndDuration;
  if (adv.RepeatTask) {
    t.Interval = qint64(adv.MinutesInterval) * 60;
    t.Duration = qint64(adv.MinutesDuration) * 60;
  }
  // Zero is how a trigger says it has no limit, matching the test in ReadTriggerIntoPage. The
  // default 4320 minutes become 259200 seconds.
  t.ExecutionTimeLimit = adv.UseLimit ? qint64(adv.MinutesLimit) * 60 : 0;
  return t;
}

// Writes only these five fields, so the task's other settings survive an edit.
// ReadAdvancedFromSettings must list the same pairs, or an option would be lost between opening
// and saving.
void ApplyAdvancedToSettings(const TAdvancedSettings &adv, TSchedulerSettings &s) {
  s.RunIfMissed = adv.ReRun;
  s.DisallowOnBatteries = adv.PowerOnly;
  s.StopOnBatteries = adv.StopBattery;
  s.WakeToRun = adv.WakeUp;
  s.RunOnlyIfNetwork = adv.NetworkOnly;
}

void ReadAdvancedFromSettings(const TSchedulerSettings &s, TAdvancedSettings &adv) {
  adv.ReRun = s.RunIfMissed;
  adv.PowerOnly = s.DisallowOnBatteries;
  adv.StopBattery = s.StopOnBatteries;
  adv.WakeUp = s.WakeToRun;
  adv.NetworkOnly = s.RunOnlyIfNetwork;
}

QString ProposedTaskName(TKlAction action, const QString &task) {
  switch (action) {
  case paSchedule:
    return QStringLiteral("Schedule-") + task;
  case paStarter:
    return QStringLiteral("Starter-") + task;
  case paKlMailBackup:
    return QStringLiteral("KlMail Backup-") + task;
  default: {
    // The task may be a comma-separated list, and only its first item names the new task:
    // "Daily.buj, Weekly.buj" yields "Daily" after the prefix. The length test keeps a lone
    // quotation mark, which is both start and end, from counting as a quoted name.
    QString first = task.section(u',', 0, 0).trimmed();
    if (first.size() >= 2 && first.startsWith(u'"') && first.endsWith(u'"'))
      first = first.mid(1, first.size() - 2);
    return KlActionInfo(action).NamePrefix + QFileInfo(first).completeBaseName();
  }
  }
}

// The word, the hyphen and the task form the key that GetUserTask searches for, so both must build
// it alike. Other kinds store the bare word, which that search does not match.
QString TaskUserData(TKlAction action, const QString &task) {
  const QString word = KlActionInfo(action).UserData;
  if (action == paSchedule || action == paStarter || action == paKlMailBackup)
    return word + u'-' + task;
  return word;
}

// The whole user data must equal the key, not just begin with it. The result is one more than the
// index into Tasks(), unlike FindTaskOfFile, which returns the index itself.
int GetUserTask(const TTaskScheduler &scheduler, TKlAction action, const QString &userId) {
  const QString key = KlActionInfo(action).UserData + u'-' + userId;
  for (int i = 0; i < scheduler.TaskCount(); ++i)
    if (scheduler.Tasks()[i].Definition.UserData.compare(key, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

// The names carry no ".exe", because CheckImportedTask cuts that ending off before comparing. A
// name added here is also accepted by that check.
QStringList SuiteProgramNames() {
  return {QStringLiteral("KelBackup"),    QStringLiteral("KlRestore"), QStringLiteral("KlPlaner"),
          QStringLiteral("KlMailBackup"), QStringLiteral("KlMobile"),  QStringLiteral("KlStarter")};
}

QString CheckImportedTask(const TTaskDefinition &task) {
  if (task.Actions.isEmpty())
    return _("The task starts no program.");
  // Every action has to pass, and the first objection ends the check with its text.
  for (const TTaskAction &a : task.Actions) {
    if (a.Type != TActionType::taExec)
      return _("The task does something other than start a program of Kelbrin Backup.");
    // Windows names end in ".exe"; the program is found by its name.
    QString name = QFileInfo(DequotedActionPath(a.Path).replace(u'\\', u'/')).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
      name.chop(4);
    bool suite = false;
    for (const QString &p : SuiteProgramNames())
      suite = suite || name.compare(p, Qt::CaseInsensitive) == 0;
    if (!suite)
      return SafeFormat(_("The task starts \"%s\", which is no program of Kelbrin Backup."),
                        {DequotedActionPath(a.Path)});
    const QString args = a.Arguments;
    // Looks at the raw text before it is split, so tabs and line breaks are found wherever they
    // stand.
    for (const QChar c : args)
      if (c.unicode() < 0x20)
        return _("The command line of the task holds control characters.");
    for (const QString &arg : SplitArguments(args)) {
      if (arg.isEmpty() || arg == QLatin1String("/") || arg == QLatin1String("-"))
        return SafeFormat(_("The command line of the task holds an argument that no program of "
                            "Kelbrin Backup takes: \"%s\""),
                          {arg});
      // Options of the suite are words; anything else must be a task file.
      if (arg.startsWith(u'-') || (arg.startsWith(u'/') && IsCmdOption(arg))) {
        // Strips one or two leading marks and keeps the part before a colon, so "--mode:x" is
        // judged by "mode". A bare "--" leaves an empty word and is refused.
        const QString word =
            arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1).section(u':', 0, 0);
        bool ok = !word.isEmpty();
        for (const QChar c : word)
          ok = ok && (c.isLetterOrNumber() || c == u'-' || c == u'_');
        if (!ok)
          return SafeFormat(_("The command line of the task holds an option that no program of "
                              "Kelbrin Backup takes: \"%s\""),
                            {arg});
        continue;
      }
      static const QStringList exts = {QStringLiteral("buj"), QStringLiteral("rsj"),
                                       QStringLiteral("vfj"), QStringLiteral("cuj"),
                                       QStringLiteral("kpl"), QStringLiteral("ini")};
      // The ending is lowercased first, so "DAILY.BUJ" matches the list. An argument without an
      // ending is not refused here, nor is any ending for the two programs named below.
      const QString ext = QFileInfo(arg).suffix().toLower();
      if (!ext.isEmpty() && !exts.contains(ext) &&
          name.compare(QLatin1String("KlPlaner"), Qt::CaseInsensitive) != 0 &&
          name.compare(QLatin1String("KlMailBackup"), Qt::CaseInsensitive) != 0)
        return SafeFormat(
            _("The command line of the task names \"%s\", which is no task of Kelbrin "
              "Backup."),
            {arg});
    }
  }
  return QString();
}

QString ActionTaskFiles(const QString &arguments, const QString &taskFolder) {
  QStringList files;
  for (const QString &arg : SplitArguments(arguments)) {
    // A leading slash can begin an option or an absolute path, so IsCmdOption decides; a leading
    // hyphen always marks an option. FindTaskOfFile uses the same test, and the two should stay
    // alike.
    if (arg.startsWith(u'/') ? IsCmdOption(arg) : arg.startsWith(u'-'))
      continue;
    files << MakeRelativePath(taskFolder, arg);
  }
  return files.join(u',');
}

int FindTaskOfFile(const TTaskScheduler &scheduler, const QString &program, const QString &taskFile,
                   const QString &taskFolder) {
  for (int i = 0; i < scheduler.TaskCount(); ++i) {
    const TRegisteredTask &t = scheduler.Tasks()[i];
    // Only the action at this index has its arguments searched; a task that does not start the
    // program is passed over.
    const int action = t.IndexOfApp(program);
    if (action < 0)
      continue;
    for (const QString &arg : SplitArguments(t.Definition.Actions[action].Arguments)) {
      if (arg.startsWith(u'/') ? IsCmdOption(arg) : arg.startsWith(u'-'))
        continue;
      // Both names are resolved against the same folder, so a relative name on one side can match
      // an absolute one on the other. The comparison itself is case-sensitive.
      if (MakeAbsolutePath(taskFolder, arg) == MakeAbsolutePath(taskFolder, taskFile))
        return i;
    }
  }
  return -1;
}

} // namespace kelbrin
