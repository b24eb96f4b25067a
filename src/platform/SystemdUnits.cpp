/*
 * Translates a scheduled task into the texts of a systemd service, a timer and a desktop autostart
 * entry; it writes no files and starts nothing. TaskUnits leads: CheckSettings, ExecLine and
 * TriggerCalendar deliver either a part of the result or a reason for refusal, and the texts are
 * put together only when no reason was found. TriggerCalendar joins a date part, the times from
 * DayPoints and TimeParts, and the zone from ZoneSuffix into OnCalendar values. The triggers of a
 * task all start the same service, so settings that a unit can hold only once must agree between
 * them.
 */
#include "platform/SystemdUnits.h"

#include "platform/DesktopEntry.h"
#include "platform/NativeNames.h"

#include <QCryptographicHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <set>

namespace kelbrin {

namespace {

// The index is the bit number in DaysOfWeek, with Sunday at bit 0. These are the English names
// that systemd parses, so they must not be translated.
const char *const CalendarDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

QString Two(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The set gives the numbers sorted and without duplicates: 30 and 0 become "00,30".
QString JoinNumbers(const std::set<int> &numbers) {
  QStringList parts;
  for (int n : numbers)
    parts << Two(n);
  return parts.join(u',');
}

// The kinds that become OnCalendar values. For the others TriggerCalendar succeeds with an empty
// list, and TaskUnits handles them itself.
bool IsCalendarKind(TTriggerType type) {
  return type == TTriggerType::ttTime || type == TTriggerType::ttDaily ||
         type == TTriggerType::ttWeekly || type == TTriggerType::ttMonthly ||
         type == TTriggerType::ttMonthlyDow;
}

// The zone suffix of a boundary written with a zone; empty for local time.
bool ZoneSuffix(const TTaskTrigger &t, QString &suffix, QString &errorText) {
  suffix.clear();
  if (!t.UseTimeZone || !t.Start.isValid())
    return true;
  // An offset of +02:00 is 7200 seconds and gives " Etc/GMT-2". An offset of +05:30 is 19800
  // seconds, which leaves 1800 after whole hours, so it is refused.
  const int offset = t.Start.offsetFromUtc();
  if (offset == 0)
    suffix = QStringLiteral(" UTC");
  else if (offset % 3600 == 0)
    // The zones of the tz database with a fixed offset count the other way round.
    suffix = QStringLiteral(" Etc/GMT%1%2")
                 .arg(offset > 0 ? QStringLiteral("-") : QStringLiteral("+"))
                 .arg(std::abs(offset) / 3600);
  else {
    errorText = QStringLiteral("A start time in a zone that is not whole hours off UTC cannot be "
                               "kept by a repeating timer");
    return false;
  }
  return true;
}

// The times of day (seconds) at which the trigger starts the task.
bool DayPoints(const TTaskTrigger &t, std::vector<qint64> &points, QString &errorText) {
  const QTime start = t.Start.isValid() ? t.Start.time() : QTime(0, 0);
  const qint64 t0 = start.msecsSinceStartOfDay() / 1000;
  points.clear();
  if (t.Interval <= 0) {
    points.push_back(t0);
    return true;
  }
  // Without an end the pattern must repeat exactly from day to day. From 08:00 every 21600 seconds
  // gives 86400 / 21600 = 4 points, 08:00, 14:00, 20:00 and 02:00, the last one wrapped round
  // midnight.
  if (t.Duration <= 0) {
    if (86400 % t.Interval != 0) {
      errorText = QStringLiteral("A repetition without end whose interval does not divide a day "
                                 "cannot be expressed by a timer");
      return false;
    }
    for (qint64 k = 0; k < 86400 / t.Interval; ++k)
      points.push_back((t0 + k * t.Interval) % 86400);
  } else {
    // The end of the duration is excluded. From 22:00 with interval 3600 and duration 10800 the
    // points are 79200, 82800 and 86400: 22:00, 23:00 and midnight. Since 86400 is already the
    // next day, a weekly or monthly trigger is refused there, while a daily one wraps it to 0. At
    // least one point always exists, because k = 0 is below any positive duration, so back() is
    // valid.
    for (qint64 k = 0; k * t.Interval < t.Duration; ++k)
      points.push_back(t0 + k * t.Interval);
    if (points.back() >= 86400 && t.Type != TTriggerType::ttDaily &&
        t.Type != TTriggerType::ttTime) {
      errorText = QStringLiteral("A repetition that goes on past midnight cannot be expressed by "
                                 "a weekly or monthly timer");
      return false;
    }
    for (qint64 &p : points)
      p %= 86400;
  }
  // Wrapping at midnight disturbs the order, and a duration above one day yields the same time
  // more than once.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return true;
}

// Times of day as few calendar time parts as possible: per second, the
// minutes that share one set of hours.
QStringList TimeParts(const std::vector<qint64> &points) {
  // For 08:00, 08:30, 09:00 and 09:30 the second 0 holds minute 0 with hours 8 and 9, and minute
  // 30 with the same hours. Both minutes then fall under one hour set, which gives the single part
  // "08,09:00,30:00".
  QMap<int, QMap<int, std::set<int>>> bySecond; // second -> minute -> hours
  for (qint64 p : points)
    bySecond[int(p % 60)][int(p / 60 % 60)].insert(int(p / 3600));
  QStringList parts;
  for (auto s = bySecond.cbegin(); s != bySecond.cend(); ++s) {
    // A calendar part means every listed hour with every listed minute, so only minutes with equal
    // hour sets may be merged. 08:00 and 09:30 stay two parts; "08,09:00,30:00" would add 08:30
    // and 09:00.
    std::map<std::set<int>, std::set<int>> minutesByHours;
    for (auto m = s.value().cbegin(); m != s.value().cend(); ++m)
      minutesByHours[m.value()].insert(m.key());
    for (const auto &[hours, minutes] : minutesByHours)
      parts << JoinNumbers(hours) + u':' + JoinNumbers(minutes) + u':' + Two(s.key());
  }
  return parts;
}

QString MonthsPart(quint32 mask) {
  // Only the lower twelve bits count, January at bit 0. An empty mask means every month, just as a
  // full one does; mask 0x5 gives "01,03".
  if ((mask & 0xfff) == 0xfff || (mask & 0xfff) == 0)
    return QStringLiteral("*");
  std::set<int> months;
  for (int i = 0; i < 12; ++i)
    if (mask & (1u << i))
      months.insert(i + 1);
  return JoinNumbers(months);
}

// Mask 0x22 has bits 1 and 5 set and gives "Mon,Fri". Callers make sure that at least one day is
// set, since an empty result would put no limit on the weekday.
QString WeekdaysPart(quint32 mask) {
  QStringList days;
  // Monday first reads as people expect; the order does not matter to systemd.
  for (int i : {1, 2, 3, 4, 5, 6, 0})
    if (mask & (1u << i))
      days << QLatin1String(CalendarDays[i]);
  return days.join(u',');
}

QString Seconds(qint64 s) {
  return QString::number(s) + u's';
}

// systemd expands specifiers that start with a percent sign in unit values; a doubled sign stands
// for a plain one.
QString EscapeSpecifiers(QString text) {
  return text.replace(u'%', QStringLiteral("%%"));
}

QString UserPart(const QString &user) {
  const qsizetype at = user.lastIndexOf(u'\\');
  return at < 0 ? user : user.mid(at + 1);
}

bool RunsWhetherLoggedOnOrNot(TLogonType type) {
  return type == TLogonType::ltPassword || type == TLogonType::ltS4U ||
         type == TLogonType::ltTokenPassword;
}

// The check of the task's settings and principal.
void CheckSettings(const TTaskDefinition &task, const QString &currentUser, QStringList &refused) {
  // Adds each reason that applies instead of stopping at the first, so the user sees all obstacles
  // in one message.
  const TSchedulerSettings &s = task.Settings;
  if (s.StopOnBatteries)
    refused << QStringLiteral("Stopping the task when the computer switches to battery power is "
                              "not available");
  if (s.RunOnlyIfNetwork)
    refused << QStringLiteral("Starting the task only when a network connection is available is "
                              "not available");
  if (s.RunOnlyIfIdle)
    refused << QStringLiteral("Starting the task only when the computer is idle is not available");
  // A negative value means that no deletion is asked for; 0 counts as a request.
  if (s.DeleteExpiredTaskAfter >= 0)
    refused << QStringLiteral("Deleting the task after it expired is not available");
  if (s.MultipleInstances != TMultipleInstances::miIgnoreNew)
    refused << QStringLiteral("Only one instance of the task can run at a time");
  // Smaller numbers mean higher priority. 4 to 6 run as normal, and from 7 on TaskUnits writes a
  // Nice value.
  if (s.Priority < 4)
    refused << QStringLiteral("A priority above normal is not available");
  if (task.HighestRunLevel)
    refused << QStringLiteral("Running with highest privileges is not available");
  if (task.LogonType == TLogonType::ltGroup || task.LogonType == TLogonType::ltService)
    refused << QStringLiteral("Only tasks of the current user can be scheduled");
  // A definition without a user id passes as the current user's. The comparison takes no account
  // of the domain and is case-sensitive.
  if (!task.UserId.isEmpty() && UserPart(task.UserId) != currentUser)
    refused << QStringLiteral("The task runs as \"%1\"; only tasks of the current user can be "
                              "scheduled")
                   .arg(task.UserId);
  for (const TTaskAction &a : task.Actions)
    if (a.Type != TActionType::taExec)
      refused << QStringLiteral("Only actions that start a program can be carried out");
}

} // namespace

// Maps a task name to a unit name byte by byte over its UTF-8 form: "A B" gives
// "kelbrin-task-A_20B". The underscore itself becomes "_5F", so different short names cannot end
// in the same unit. Changing this mapping would give existing tasks new unit names.
QString TaskUnitBaseName(const QString &taskName) {
  QString escaped;
  for (const char c : taskName.toUtf8()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
      escaped += QLatin1Char(c);
    else
      escaped += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
  }
  // Unit names have at most 255 characters: a long name keeps its start and a hash.
  if (escaped.size() > 180)
    escaped = escaped.left(140) + u'-' +
              QString::fromLatin1(
                  QCryptographicHash::hash(taskName.toUtf8(), QCryptographicHash::Sha1).toHex());
  return QStringLiteral("kelbrin-task-") + escaped;
}

// Splits at spaces only. An opening quote counts just at the start of an argument, and a quote
// that is never closed takes the rest of the text.
QStringList SplitArguments(const QString &text) {
  QStringList args;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    while (i < n && text[i] == u' ')
      ++i;
    // Spaces at the end must not produce an empty argument.
    if (i >= n)
      break;
    QString item;
    if (text[i] == u'"') {
      ++i;
      while (i < n) {
        if (text[i] == u'"') {
          // Inside quotes a doubled quote is one literal quote and does not end the argument.
          if (i + 1 < n && text[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // Text glued to the closing quote belongs to the same argument.
      while (i < n && text[i] != u' ')
        item += text[i++];
    } else {
      while (i < n && text[i] != u' ')
        item += text[i++];
    }
    // Also reached with an empty item: a bare pair of quotes is an argument of its own and must
    // not get lost.
    args << item;
  }
  return args;
}

// Undoes in advance what systemd does to a command argument: it strips the quotes and backslashes,
// expands percent specifiers and replaces variables after a dollar sign. The argument 5% "x"
// becomes "5%% \"x\"".
QString QuoteUnitArgument(const QString &argument) {
  QString q;
  for (const QChar c : argument) {
    if (c == u'\\' || c == u'"')
      q += u'\\';
    if (c == u'%')
      q += u'%';
    if (c == u'$')
      q += u'$';
    q += c;
  }
  return u'"' + q + u'"';
}

// Writes one ExecStart line per program action, in their order. Several such lines are allowed
// only because TaskUnits makes the service a oneshot, which runs them one after the other and
// stops at the first that fails. On false, line is left untouched.
bool ExecLine(const TTaskDefinition &task, QString &line, QString &errorText) {
  QStringList lines;
  for (const TTaskAction &a : task.Actions) {
    if (a.Type != TActionType::taExec)
      continue;
    const QString path = DequotedActionPath(a.Path);
    if (!path.startsWith(u'/')) {
      errorText = QStringLiteral("The program \"%1\" is not given with its full path").arg(path);
      return false;
    }
    // Every field of an action that reaches a unit, checked here once: a
    // control character (a carriage return too) would end its line and
    // start a key of its own.
    if (HasControlChars(a.Path) || HasControlChars(a.Arguments) ||
        HasControlChars(a.WorkingDirectory)) {
      errorText = QStringLiteral("The command line or working folder holds a control character");
      return false;
    }
    QStringList quoted{QuoteUnitArgument(path)};
    for (const QString &arg : SplitArguments(a.Arguments))
      quoted << QuoteUnitArgument(arg);
    lines << QStringLiteral("ExecStart=") + quoted.join(u' ');
  }
  if (lines.isEmpty()) {
    errorText = QStringLiteral("The task starts no program");
    return false;
  }
  line = lines.join(u'\n');
  return true;
}

// Each value reads as weekdays where needed, then date, time and zone, such as "Mon,Fri *-*-*
// 08:00:00 UTC". On false the list can be partly filled and must not be used.
bool TriggerCalendar(const TTaskTrigger &t, QStringList &values, QString &errorText) {
  values.clear();
  if (!IsCalendarKind(t.Type))
    return true;
  QString zone;
  if (!ZoneSuffix(t, zone, errorText))
    return false;
  std::vector<qint64> points;
  if (!DayPoints(t, points, errorText))
    return false;
  const QDate date = t.Start.isValid() ? t.Start.date() : QDate();
  QStringList dateParts;
  switch (t.Type) {
  case TTriggerType::ttTime:
    if (!date.isValid()) {
      errorText = QStringLiteral("A one-time schedule needs a start date");
      return false;
    }
    // A one-time start that repeats without end becomes a daily pattern; the test that TaskUnits
    // adds for this case holds back runs before the start.
    if (t.Interval > 0 && t.Duration <= 0)
      dateParts << QStringLiteral("*-*-*"); // the start date is kept by the run window
    else if (t.Interval > 0 && t.Start.time().msecsSinceStartOfDay() / 1000 + t.Duration > 86400) {
      // The repetitions go on into the next days: each time with its own date.
      const qint64 t0 = t.Start.time().msecsSinceStartOfDay() / 1000;
      // Start 23:00, interval 1800 and duration 7200 reach 82800 + 7200 = 90000, beyond the day.
      // The moments 82800 and 84600 get the start date, while 86400 and 88200 get the next date
      // with 00:00 and 00:30. The points of DayPoints cannot serve here, as they have lost their
      // day.
      for (qint64 k = 0; k * t.Interval < t.Duration; ++k) {
        const qint64 at = t0 + k * t.Interval;
        values << date.addDays(at / 86400).toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
                      TimeParts({at % 86400}).first() + zone;
      }
      if (values.size() > 200) {
        errorText = QStringLiteral("The repetition has too many times for a timer");
        return false;
      }
      return true;
    } else
      dateParts << date.toString(QStringLiteral("yyyy-MM-dd"));
    break;
  case TTriggerType::ttDaily:
    if (t.DaysInterval > 1) {
      errorText = QStringLiteral("\"Every %1 days\" cannot be expressed by a timer; choose every "
                                 "day or days of the week")
                      .arg(t.DaysInterval);
      return false;
    }
    dateParts << QStringLiteral("*-*-*");
    break;
  case TTriggerType::ttWeekly:
    if (t.WeeksInterval > 1) {
      errorText = QStringLiteral("\"Every %1 weeks\" cannot be expressed by a timer; choose every "
                                 "week")
                      .arg(t.WeeksInterval);
      return false;
    }
    // Only the lower seven bits name days, so a mask with nothing but higher bits counts as empty.
    if ((t.DaysOfWeek & 0x7f) == 0) {
      errorText = QStringLiteral("A weekly schedule needs a day of the week");
      return false;
    }
    dateParts << WeekdaysPart(t.DaysOfWeek) + QStringLiteral(" *-*-*");
    break;
  case TTriggerType::ttMonthly: {
    // Bit 0 of DaysOfMonth is day 1. With bits 0 and 14 set and every month chosen the part is
    // "*-*-01,15".
    const QString months = MonthsPart(t.MonthsOfYear);
    std::set<int> days;
    for (int i = 0; i < 31; ++i)
      if (t.DaysOfMonth & (1u << i))
        days.insert(i + 1);
    if (!days.empty())
      dateParts << QStringLiteral("*-") + months + u'-' + JoinNumbers(days);
    // The tilde counts from the end of the month, so "~01" is the last day whatever the month's
    // length. It needs a part of its own, since one date cannot mix both ways of counting.
    if (t.RunOnLastDayOfMonth)
      dateParts << QStringLiteral("*-") + months + QStringLiteral("~01");
    if (dateParts.isEmpty()) {
      errorText = QStringLiteral("A monthly schedule needs a day of the month");
      return false;
    }
    break;
  }
  case TTriggerType::ttMonthlyDow: {
    if ((t.DaysOfWeek & 0x7f) == 0 || (t.WeeksOfMonth & 0x1f) == 0) {
      errorText = QStringLiteral("A monthly schedule on week days needs a week and a day");
      return false;
    }
    const QString days = WeekdaysPart(t.DaysOfWeek);
    const QString months = MonthsPart(t.MonthsOfYear);
    QStringList ranges;
    // The nth given weekday of a month always lies in the nth block of seven days. For the second
    // Tuesday w is 1, which gives days 08..14 and the part "Tue *-*-08..14".
    for (int w = 0; w < 4; ++w)
      if (t.WeeksOfMonth & (1u << w))
        ranges << Two(w * 7 + 1) + QStringLiteral("..") + Two(w * 7 + 7);
    if (!ranges.isEmpty())
      dateParts << days + QStringLiteral(" *-") + months + u'-' + ranges.join(u',');
    // Bit 4 stands for the last week: "~07/1" runs from the seventh day before the month's end
    // through the last day, so each weekday occurs in it exactly once.
    if (t.WeeksOfMonth & 0x10)
      dateParts << days + QStringLiteral(" *-") + months + QStringLiteral("~07/1");
    break;
  }
  default:
    break;
  }
  const QStringList times = TimeParts(points);
  // Every date part is combined with every time part, so the product is the number of OnCalendar
  // lines. An interval of one second without end still gives only 60 time parts, because all
  // minutes and hours merge for each second.
  if (dateParts.size() * times.size() > 200) {
    errorText = QStringLiteral("The repetition has too many times for a timer");
    return false;
  }
  for (const QString &d : dateParts)
    for (const QString &time : times)
      values << d + u' ' + time + zone;
  return true;
}

// Runs the full translation and throws the texts away, so the check and the real creation cannot
// disagree. The made-up name has no influence on what is refused. An empty result means that the
// task can be scheduled.
QString CheckTaskUnits(const TTaskDefinition &task, const QString &currentUser) {
  TTaskUnits units;
  QString errorText;
  TaskUnits(QStringLiteral("check"), task, currentUser, units, errorText);
  return errorText;
}

bool TaskUnits(const QString &taskName, const TTaskDefinition &task, const QString &currentUser,
               TTaskUnits &units, QString &errorText) {
  // Clears whatever the caller passed in. When the result is false, only BaseName is filled.
  units = TTaskUnits();
  units.BaseName = TaskUnitBaseName(taskName);
  QStringList refused;
  CheckSettings(task, currentUser, refused);
  QString exec;
  QString execError;
  if (!ExecLine(task, exec, execError))
    refused << execError;

  QStringList calendar, startup;
  QSet<qint64> randomDelays, limits;
  QStringList windows; // the run windows of the triggers; empty entry: always
  bool logon = false;
  qint64 logonDelay = 0;
  for (const TTaskTrigger &t : task.Triggers) {
    // Disabled triggers are not checked either, so one that could not be expressed does not stand
    // in the way.
    if (!t.Enabled)
      continue;
    if (t.StopAtDurationEnd && t.Interval > 0)
      refused << QStringLiteral("Stopping the task at the end of the repetition is not available");
    switch (t.Type) {
    case TTriggerType::ttEvent:
      refused << QStringLiteral("Schedules that start on an event (such as waking up the computer) "
                                "are not available");
      continue;
    case TTriggerType::ttIdle:
    case TTriggerType::ttRegistration:
    case TTriggerType::ttSessionStateChange:
    case TTriggerType::ttCustom:
      refused << QStringLiteral("The schedule \"%1\" is not available")
                     .arg(QLatin1String(TriggerTypeText(t.Type)));
      continue;
    case TTriggerType::ttLogon:
      if (!t.LogonUserId.isEmpty() && UserPart(t.LogonUserId) != currentUser)
        refused << QStringLiteral("A schedule at the log-on of another user (%1) is not available")
                       .arg(t.LogonUserId);
      if (t.Interval > 0)
        refused << QStringLiteral("A repetition after log-on is not available");
      logon = true;
      // There is one autostart entry for the whole task, so the longest delay among the log-on
      // triggers applies.
      logonDelay = std::max(logonDelay, t.Delay);
      break;
    case TTriggerType::ttBoot:
      if (t.Interval > 0)
        refused << QStringLiteral("A repetition after the start is not available");
      // Counts from the start of the service manager. A missing delay becomes one second.
      startup << QStringLiteral("OnStartupSec=") + Seconds(std::max<qint64>(t.Delay, 1));
      break;
    default: {
      QStringList values;
      QString error;
      if (!TriggerCalendar(t, values, error))
        refused << error;
      // Values of a refused trigger may be added here too; they never reach a unit, because the
      // error makes the function return before any text is built.
      for (const QString &v : values)
        calendar << QStringLiteral("OnCalendar=") + v;
      if (t.RandomDelay > 0 || !randomDelays.isEmpty())
        randomDelays.insert(t.RandomDelay);
      break;
    }
    }
    if (t.ExecutionTimeLimit > 0)
      limits.insert(t.ExecutionTimeLimit);
    // The window in which runs of this trigger may start. A one-time
    // trigger's start is already its date; a start boundary elsewhere keeps
    // the task from running before it.
    QStringList tests;
    if (t.Start.isValid() && t.Type != TTriggerType::ttTime)
      tests << QStringLiteral("[ \"$$n\" -ge %1 ]").arg(t.Start.toSecsSinceEpoch());
    if (t.Type == TTriggerType::ttTime && t.Interval > 0 && t.Duration <= 0 && t.Start.isValid())
      tests << QStringLiteral("[ \"$$n\" -ge %1 ]").arg(t.Start.toSecsSinceEpoch());
    if (t.End.isValid())
      tests << QStringLiteral("[ \"$$n\" -lt %1 ]").arg(t.End.toSecsSinceEpoch());
    windows << tests.join(QStringLiteral(" && "));
  }
  if (randomDelays.size() > 1)
    refused << QStringLiteral("Schedules of one task with different random delays are not "
                              "available");
  // The service has a single TimeoutStartSec, so two different limits cannot both be kept. A
  // trigger without a limit of its own adds nothing to the set.
  if (limits.size() > 1)
    refused << QStringLiteral("Schedules of one task with different time limits are not available");
  if (!refused.isEmpty()) {
    // Several triggers can give the same reason; it is shown once.
    refused.removeDuplicates();
    errorText = refused.join(u'\n');
    return false;
  }

  // The name as a plain text value: a backslash would join lines or start an
  // escape in unit files and desktop entries.
  QString shownName = taskName;
  for (QChar &c : shownName)
    if (c == u'\\' || c.unicode() < 0x20)
      c = u'_';
  const QString description =
      QStringLiteral("Description=Kelbrin Backup scheduled task ") + EscapeSpecifiers(shownName);
  const TSchedulerSettings &s = task.Settings;
  QStringList service{QStringLiteral("[Unit]"), description};
  // An unmet condition makes systemd skip the start without counting it as a failure.
  if (s.DisallowOnBatteries)
    service << QStringLiteral("ConditionACPower=true");
  // "Restart the task after a failure": a run that fails is started again
  // after the interval, at most Count times. The start limit counts every
  // start of the unit, the first one included (Count + 1), within a time
  // that holds them with one interval to spare for the runs themselves; the
  // limit ends with that time, so a timer's next start is not held up.
  const qint64 restartWait = std::max<qint64>(s.RestartInterval, 1);
  // With a count of 3 and an interval of 60 the time is 60 * (3 + 2) = 300 seconds and the burst
  // 4, the first start and three restarts.
  if (s.RestartCount > 0)
    service << QStringLiteral("StartLimitIntervalSec=") +
                   Seconds(restartWait * (qint64(s.RestartCount) + 2))
            << QStringLiteral("StartLimitBurst=") + QString::number(s.RestartCount + 1);
  service << QString() << QStringLiteral("[Service]") << QStringLiteral("Type=oneshot");
  // The service cannot tell which trigger started it. One trigger without a window therefore
  // removes the condition for all, as its runs would otherwise be blocked by the limits of the
  // others.
  if (!windows.isEmpty() && !windows.contains(QString())) {
    QStringList alternatives;
    for (const QString &w : windows)
      alternatives << (windows.size() > 1 ? u'{' + w + QStringLiteral("; }") : w);
    // systemd turns the doubled dollar and percent signs into single ones, so the shell sees
    // n=$(date +%s). If the test fails with an exit code from 1 to 254, the run is skipped and the
    // unit does not count as failed.
    service << QStringLiteral("ExecCondition=/bin/sh -c 'n=$$(date +%%s); ") +
                   alternatives.join(QStringLiteral(" || ")) + u'\'';
  }
  service << exec;
  for (const TTaskAction &a : task.Actions)
    if (a.Type == TActionType::taExec && !a.WorkingDirectory.isEmpty()) {
      // A service has one working folder, so the first action that names one decides for all
      // commands. ExecLine has already refused control characters, and the value takes the rest of
      // its line, so spaces need no quotes.
      const QString dir = DequotedActionPath(a.WorkingDirectory);
      if (!dir.startsWith(u'/')) {
        errorText = QStringLiteral("The working folder \"%1\" is not a full path").arg(dir);
        return false;
      }
      service << QStringLiteral("WorkingDirectory=") + EscapeSpecifiers(dir);
      break;
    }
  // A trigger's limit goes before that of the task; after the check above the set holds at most
  // one value.
  const qint64 limit = limits.isEmpty() ? s.ExecutionTimeLimit : *limits.cbegin();
  // A oneshot service counts as starting until its last command has ended, so this start timeout
  // limits the whole run. It is written even without a limit, so that no default of the service
  // manager applies.
  service << QStringLiteral("TimeoutStartSec=") +
                 (limit > 0 ? Seconds(limit) : QStringLiteral("infinity"));
  if (s.RestartCount > 0)
    service << QStringLiteral("Restart=on-failure")
            << QStringLiteral("RestartSec=") + Seconds(restartWait);
  // Priorities 7 and 8 give 10, 9 gives 15, and 10 or more gives 19, the lowest priority there is.
  if (s.Priority >= 7)
    service << QStringLiteral("Nice=") + QString::number(s.Priority >= 10  ? 19
                                                         : s.Priority >= 9 ? 15
                                                                           : 10);
  units.Service = service.join(u'\n') + u'\n';

  // A task that has only log-on triggers, or none that are enabled, gets a service but an empty
  // timer text.
  if (!calendar.isEmpty() || !startup.isEmpty()) {
    QStringList timer{QStringLiteral("[Unit]"), description, QString(), QStringLiteral("[Timer]")};
    timer << calendar << startup;
    if (!randomDelays.isEmpty() && *randomDelays.cbegin() > 0)
      timer << QStringLiteral("RandomizedDelaySec=") + Seconds(*randomDelays.cbegin());
    // Persistent makes up for missed OnCalendar times only and has no effect on OnStartupSec, so a
    // timer without calendar values goes without it.
    if (s.RunIfMissed && !calendar.isEmpty())
      timer << QStringLiteral("Persistent=true");
    if (s.WakeToRun)
      timer << QStringLiteral("WakeSystem=true");
    // Without this line systemd may delay a start by up to its default accuracy of one minute.
    timer << QStringLiteral("AccuracySec=1s")
          << QStringLiteral("Unit=") + units.BaseName + QStringLiteral(".service") << QString()
          << QStringLiteral("[Install]") << QStringLiteral("WantedBy=timers.target");
    units.Timer = timer.join(u'\n') + u'\n';
  }
  if (logon) {
    // The entry only asks the user's service manager to start the service, so a run at log-on
    // obeys the same conditions and limits as a timed one. BaseName consists of letters, digits,
    // hyphens and underscores, so it needs no quoting in Exec.
    TDesktopGroup entry{
        QStringLiteral("Desktop Entry"),
        {{QStringLiteral("Type"), QStringLiteral("Application")},
         {QStringLiteral("Name"), QStringLiteral("Kelbrin Backup scheduled task ") + shownName},
         {QStringLiteral("Exec"), QStringLiteral("systemctl --user start --no-block ") +
                                      units.BaseName + QStringLiteral(".service")},
         {QStringLiteral("NoDisplay"), QStringLiteral("true")},
         {QStringLiteral("X-Kelbrin-ScheduledTask"), shownName}}};
    // The delay is in whole seconds and is left out when no log-on trigger asks for one.
    if (logonDelay > 0)
      entry.Keys.append({QStringLiteral("X-GNOME-Autostart-Delay"), QString::number(logonDelay)});
    units.Autostart = QString::fromUtf8(DesktopEntryText({entry}));
  }
  // Tells the caller that the user's service manager must run without a log-in; nothing is
  // switched on here.
  units.Linger = RunsWhetherLoggedOnOrNot(task.LogonType);
  return true;
}

} // namespace kelbrin
