/*
 * Turns schedule records into sections of the settings file and back, and composes the texts that
 * describe a schedule. Loading takes steps in order: the path is read first, a record is created
 * from it with default values, and the section's other keys are then laid over that record. A full
 * save rewrites the whole section, while the save after a run touches just the status and, on
 * success, the cycle and the times. Both saves share one writer for the times, whose readable
 * remarks the loader cuts off again.
 */
#include "scheduling/AutoTask.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "scheduling/AutoTaskKeys.h"

#include <QFileInfo>
#include <QTime>

#include <cmath>

namespace kelbrin {

namespace {

constexpr qint64 MsPerDay = 86400000;
// Day numbers up to this one (the day after day 0) stand for "no date".
constexpr qint64 NoDateDayNumber = DayNumberOfDayZero + 1;
constexpr qint64 DefaultBackupMs = 8 * 3600 * 1000; // 08:00

// The integer in front of the first ";" of a stored value (blanks trimmed);
// defaultValue when it is none.
qint64 ReadLeadingInt(const TMemIniFile &ini, const QString &section, const QString &key,
                      qint64 defaultValue) {
  const QString text = ini.ReadString(section, key, QString());
  if (text.isEmpty())
    return defaultValue;
  // The stored dates and times carry a readable remark after the number, as in "28800000 ;
  // 08:00:00", so only the part before the semicolon is converted.
  return CopyToCharInt(text, u';', defaultValue);
}

// Milliseconds kept inside one day, so that no value forms an invalid time.
qint64 ClampMsOfDay(qint64 ms) {
  return qBound<qint64>(0, ms, MsPerDay - 1);
}

QString TimeComment(double dt) {
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(ClampMsOfDay(MillisecondsOfDay(dt))));
  return QStringLiteral(" ; ") + time.toString(QStringLiteral("HH:mm:ss"));
}

// Follows the program's time pattern because a person reads it; TimeComment keeps a fixed form for
// the file.
QString ShortTime(double dt) {
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(ClampMsOfDay(MillisecondsOfDay(dt))));
  return time.toString(ProgramContext().TimePattern);
}

// A day-step cycle made of whole weeks, such as 7 or 14 steps. The test for a positive length is
// needed because 0 % 7 is 0 too.
bool IsWeeklyForm(const TSchedule &s) {
  return s.StepMode == 1 && s.NumZyk > 0 && s.NumZyk % 7 == 0;
}

} // namespace

QString AutoTaskSection(int index) {
  return QString::fromLatin1(AutoTaskSectionPrefix) + QString::number(index);
}

double DayNumberToDateTime(qint64 dayNumber, qint64 msOfDay) {
  // Day number 693596 with 43200000 ms gives 2.5, noon of day 2. The clamp keeps an oversized time
  // from spilling into the next day.
  return double(dayNumber - DayNumberOfDayZero) + double(ClampMsOfDay(msOfDay)) / double(MsPerDay);
}

qint64 DateTimeToDayNumber(double dt) {
  // Rounds down instead of cutting towards zero, so -0.25 belongs to day -1, not to day 0.
  return qint64(std::floor(dt)) + DayNumberOfDayZero;
}

qint64 MillisecondsOfDay(double dt) {
  const double fraction = dt - std::floor(dt);
  // Rounding can reach 86400000 for a time just before midnight; the upper bound keeps such a
  // value on its own day.
  return qBound<qint64>(0, qRound64(fraction * double(MsPerDay)), MsPerDay - 1);
}

int IsoWeekDay(double dt) {
  // Day 0 (1899-12-30) was a Saturday.
  const qint64 day = qint64(std::floor(dt));
  // Day 0 gives 5 + 1 = 6, Saturday, and day 2 gives 0 + 1 = 1, Monday. The added 7 matters for
  // days before day 0, where the C++ remainder is negative: day -6 gives -1, then 6, and so 7,
  // Sunday.
  return int(((day + 5) % 7 + 7) % 7) + 1;
}

void ResetAutoTask(TAutoTask &task) {
  task.BuProcess = asNone;
  task.ThPr = 3;
  task.AutoEnd = iaDelay;
  task.ErrStatus = 0;
  task.SchedProps = TSchedule{};
  task.SchedProps.LastZyk = CycleNotStarted;
  task.SchedProps.AktZyk = 1;
  task.SchedProps.NumZyk = 1;
  // Seven bits set, one for each day from Monday (1) to Sunday (64).
  task.WeekDay = 127;
  task.RunIfMissed = true;
  task.LastTime = 0;
  // A third of a day is 08:00. The date part is day 0, which LoadAutoTask takes as "no date" and
  // replaces by today.
  task.NextTime = 1.0 / 3.0;
}

TAutoTask CreateAutoTask(const QString &taskPath) {
  TAutoTask task;
  task.TaskPath = taskPath;
  task.TaskName = taskPath.isEmpty() ? QString() : QFileInfo(taskPath).completeBaseName();
  ResetAutoTask(task);
  return task;
}

QString ReadAutoTaskPath(const TMemIniFile &ini, const QString &section) {
  return ini.ReadString(section, autotaskkey::Name, QString());
}

void LoadAutoTask(TAutoTask &task, const TMemIniFile &ini, const QString &section, double today) {
  // The name made from the path is the default, and an empty stored caption does not overwrite it
  // either.
  const QString caption = ini.ReadString(section, autotaskkey::Caption, task.TaskName);
  if (!caption.isEmpty())
    task.TaskName = caption;
  const int mode = ini.ReadInteger(section, autotaskkey::Mode, 0);
  // The range is checked before the cast; an unknown number leaves the schedule inactive.
  task.BuProcess = mode >= asNone && mode <= asByRequest ? TAutoStart(mode) : asNone;
  const int autoEnd = ini.ReadInteger(section, autotaskkey::AutoEnd, 1);
  task.AutoEnd = autoEnd >= iaPrompt && autoEnd <= iaNone ? TInteraction(autoEnd) : iaDelay;
  task.ThPr = qBound(0, ini.ReadInteger(section, autotaskkey::Priority, 3), 6);
  task.ErrStatus = ini.ReadInteger(section, autotaskkey::ErrorStatus, 0);

  const int weekDay = ini.ReadInteger(section, autotaskkey::WeekDay, 127);
  task.RunIfMissed = (weekDay & 0x100) != 0;
  // Needs BuProcess, so Mode must be read before this. Bit 0x200 marks the day bits as valid;
  // without it a schedule at a time of day gets all seven days, while the other kinds keep their
  // bits. 799 (512 + 256 + 31) means Monday to Friday, run when missed; 287 (256 + 31) for
  // asDailyAt gives 127.
  task.WeekDay =
      (weekDay & 0x200) != 0 || task.BuProcess != asDailyAt ? quint32(weekDay & 0xFF) : 127u;

  const double day = std::floor(today);
  const qint64 lastDay = ReadLeadingInt(ini, section, autotaskkey::LastDate, 0);
  const qint64 lastMs = ReadLeadingInt(ini, section, autotaskkey::LastTime, 0);
  task.LastTime = lastDay <= NoDateDayNumber ? 0 : DayNumberToDateTime(lastDay, lastMs);
  // A last run later than the coming midnight lies in the future, for instance after the clock was
  // set back, and counts as never run.
  if (task.LastTime > day + 1)
    task.LastTime = 0;

  const qint64 nextDay =
      ReadLeadingInt(ini, section, autotaskkey::BackupDate, DateTimeToDayNumber(day));
  const qint64 nextMs = ReadLeadingInt(ini, section, autotaskkey::BackupTime, DefaultBackupMs);
  // Without a usable date the stored time is placed on today: day 0 with 72000000 ms becomes today
  // at 20:00.
  task.NextTime = nextDay <= NoDateDayNumber ? day + double(ClampMsOfDay(nextMs)) / double(MsPerDay)
                                             : DayNumberToDateTime(nextDay, nextMs);

  TSchedule &s = task.SchedProps;
  s.StepMode = ini.ReadInteger(section, autotaskkey::StepMode, 0);
  const int cycles = ini.ReadInteger(section, autotaskkey::Cycles, 1);
  // Only day steps (StepMode 1) carry FullZyk in the thousands, so StepMode must be read first.
  // 3014 splits into FullZyk 3 and NumZyk 14; in the other modes the thousands are dropped and
  // FullZyk becomes 0.
  s.NumZyk = s.StepMode == 1 ? cycles : cycles % 1000;
  if (s.NumZyk > 1000) {
    s.FullZyk = s.NumZyk / 1000;
    s.NumZyk = s.NumZyk % 1000;
  } else {
    s.FullZyk = 0;
  }
  const int actCycle = ini.ReadInteger(section, autotaskkey::ActCycle, 1);
  // The reverse of ActCycleValue: 1003 is WeekZyk 1 and AktZyk 3.
  if (actCycle > 1000) {
    s.WeekZyk = actCycle / 1000;
    s.AktZyk = actCycle % 1000;
  } else {
    s.WeekZyk = 0;
    s.AktZyk = actCycle;
  }
  const int schedMode = ini.ReadInteger(section, autotaskkey::SchedMode, 0);
  s.SchedMode = schedMode >= smNormal && schedMode <= smIncr2 ? TSchedMode(schedMode) : smNormal;
  s.LastZyk = ini.ReadInteger(section, autotaskkey::LastCycle, CycleNotStarted);
}

namespace {

void WriteTimes(const TAutoTask &task, TUnicodeIniFile &ini, const QString &section) {
  // A LastTime of 0 has day number 693594, within the "no date" range, and is stored as 0.
  const qint64 lastDay = DateTimeToDayNumber(task.LastTime);
  ini.WriteString(section, autotaskkey::LastDate,
                  QString::number(lastDay <= NoDateDayNumber ? 0 : lastDay) +
                      GetDateComment(task.LastTime));
  ini.WriteString(section, autotaskkey::LastTime,
                  QString::number(MillisecondsOfDay(task.LastTime)) + TimeComment(task.LastTime));
  ini.WriteString(section, autotaskkey::BackupDate,
                  QString::number(DateTimeToDayNumber(task.NextTime)) +
                      GetDateComment(task.NextTime));
  // A time within the first second of the day is stored as plain midnight.
  const qint64 nextMs = MillisecondsOfDay(task.NextTime);
  ini.WriteString(section, autotaskkey::BackupTime,
                  QString::number(nextMs < 1000 ? 0 : nextMs) + TimeComment(task.NextTime));
}

int ActCycleValue(const TSchedule &s) {
  return s.WeekZyk * 1000 + s.AktZyk;
}

} // namespace

void SaveAutoTask(const TAutoTask &task, TUnicodeIniFile &ini, const QString &section) {
  // Works on a copy, so that clearing a free slot leaves the caller's record alone. The reset
  // keeps TaskName, which is therefore still written.
  TAutoTask stored = task;
  if (stored.TaskPath.isEmpty())
    ResetAutoTask(stored);
  ini.EraseSectionValues(section);
  const TSchedule &s = stored.SchedProps;
  ini.WriteString(section, autotaskkey::Name, stored.TaskPath);
  ini.WriteString(section, autotaskkey::Caption, stored.TaskName);
  ini.WriteInteger(section, autotaskkey::Mode, int(stored.BuProcess));
  ini.WriteInteger(section, autotaskkey::AutoEnd, int(stored.AutoEnd));
  ini.WriteInteger(section, autotaskkey::Priority, stored.ThPr);
  ini.WriteInteger(section, autotaskkey::ErrorStatus, stored.ErrStatus);
  ini.WriteInteger(section, autotaskkey::StepMode, s.StepMode);
  ini.WriteInteger(section, autotaskkey::Cycles, s.FullZyk * 1000 + s.NumZyk);
  ini.WriteInteger(section, autotaskkey::ActCycle, ActCycleValue(s));
  ini.WriteInteger(section, autotaskkey::SchedMode, int(s.SchedMode));
  ini.WriteInteger(section, autotaskkey::LastCycle, s.LastZyk);
  // The marker 0x200 is always added, so that LoadAutoTask accepts the day bits for every kind.
  ini.WriteInteger(section, autotaskkey::WeekDay,
                   int(stored.WeekDay) + (stored.RunIfMissed ? 0x100 : 0) + 0x200);
  WriteTimes(stored, ini, section);
}

void SaveAutoTaskSchedule(TAutoTask &task, TUnicodeIniFile &ini, const QString &section,
                          int exitCode, bool succeeded) {
  task.ErrStatus = exitCode;
  ini.WriteInteger(section, autotaskkey::ErrorStatus, exitCode);
  // After a failure the file keeps the former cycle and times, so a later load finds the step that
  // was not completed. The record itself is not rolled back here; on success the caller must have
  // advanced it before the call, as its values are written as they stand.
  if (!succeeded)
    return;
  ini.WriteInteger(section, autotaskkey::ActCycle, ActCycleValue(task.SchedProps));
  ini.WriteInteger(section, autotaskkey::LastCycle, task.SchedProps.LastZyk);
  WriteTimes(task, ini, section);
}

bool WeekdayInSchedule(const TAutoTask &task, double dt) {
  // Saturday is day 6 and so tests bit 5, value 32.
  return (task.WeekDay & (1u << (IsoWeekDay(dt) - 1))) != 0;
}

QString AutoStartText(TAutoStart kind) {
  switch (kind) {
  case asLogon:
    return _("Always on log-in");
  case asDaily:
    return _("Daily on log-in");
  case asDailyAt:
    return _("Daily at selected time");
  case asLogoff:
    return _("Always on log-out");
  case asWeekly:
    return _("On first log-in");
  case asWeekDay:
    return _("On first log-out");
  case asByRequest:
    return _("By request");
  case asNone:
    break;
  }
  return _("Never");
}

QString GetScheduleDesc(const TAutoTask &task, double now) {
  if (task.TaskPath.isEmpty())
    return QString();
  // Days from today to the day of the next start, by the calendar (not by
  // the week day: a start a week ahead is not "today", tomorrow's not "next
  // Thursday"); a start already due counts as today.
  const qint64 days =
      std::max<qint64>(0, DateTimeToDayNumber(task.NextTime) - DateTimeToDayNumber(now));
  const QString day = GetLongDayName(IsoWeekDay(task.NextTime));
  switch (task.BuProcess) {
  case asLogon:
    return _("On next log-in");
  case asDaily:
    return _("Tomorrow on log-in");
  case asDailyAt: {
    const QString time = ShortTime(task.NextTime);
    // Days 2 to 6 ahead are named by week day; from 7 on the week day would be ambiguous, so the
    // date is shown.
    return days == 0   ? _("Today at ") + time
           : days == 1 ? _("Tomorrow at ") + time
           : days < 7  ? SafeFormat(_("Next %s at %s"), {day, time})
                       : SafeFormat(_("On %s at %s"),
                                    {DateToStr(DateTimeFromDays(task.NextTime).date()), time});
  }
  case asLogoff:
    return SafeFormat(_("On log-out not before %s"), {ShortTime(task.NextTime)});
  case asWeekly:
    return days == 1 ? _("Tomorrow on first log-in") : _("On first log-in on ") + day;
  case asWeekDay:
    return days == 0   ? _("Today on next log-out")
           : days == 1 ? _("Tomorrow on first log-out")
                       : _("On first log-out on ") + day;
  case asByRequest:
    return _("By request");
  case asNone:
    break;
  }
  return _("Deactivated");
}

QString GetScheduleInfo(const TAutoTask &task) {
  const TSchedule &s = task.SchedProps;
  if (s.StepMode <= 0)
    return _("No schedule configured!");
  const QString crlf = QStringLiteral("\r\n");
  QString modeText;
  if (s.SchedMode == smDiff || s.SchedMode == smDiff2)
    modeText = _("As in task + Differential");
  else if (s.SchedMode == smIncr || s.SchedMode == smIncr2)
    modeText = _("As in task + Incremental");
  else
    modeText = _("As defined in task");
  const bool twice = s.SchedMode == smDiff2 || s.SchedMode == smIncr2;
  // In this form AktZyk is read as a week day from 1, and WeekZyk and FullZyk count from 0, hence
  // the + 1 on both below.
  if (s.SchedMode != smNormal && IsWeeklyForm(s)) {
    QString step = GetShortDayName(s.AktZyk);
    if (s.NumZyk > 7)
      step += QStringLiteral(", ") + GetOrdinalText(s.WeekZyk + 1) + _("week");
    int n = s.NumZyk / 7;
    // The doubled modes go through two halves, so the full backup recurs after half the cycle: 28
    // steps are 4 weeks, with a full one every second week.
    if (twice)
      n /= 2;
    QString full = _("each") + u' ';
    if (n > 1)
      full += GetOrdinalText(n);
    full += GetLongDayName(s.FullZyk + 1);
    return _("Mode: ") + modeText + crlf +
           SafeFormat(_("Daily - %u-week cycle\r\nFull on %s"), {s.NumZyk / 7, full}) + crlf +
           SafeFormat(_("Current step: %s"), {step});
  }
  QString pattern;
  if (s.StepMode == 2)
    pattern =
        _("Daily - weekly change (%s weeks)") + crlf + _("Current step: %s") + u' ' + _("week");
  else if (s.StepMode == 3)
    pattern = _("Weekly change (%s weeks)") + crlf + _("Current step: %s") + _("week");
  else
    pattern = _("Daily change (%s days)") + crlf + _("Current step: %s") + _("day");
  // A doubled cycle of 8 steps is shown as "2x4". Count and step are both passed as text, so each
  // pattern needs two %s in this order.
  const QString count =
      twice ? QStringLiteral("2x") + QString::number(s.NumZyk / 2) : QString::number(s.NumZyk);
  return _("Mode: ") + modeText + crlf + SafeFormat(pattern, {count, GetOrdinalText(s.AktZyk)});
}

QString GetAltSchedDesc(const TAutoTask &task) {
  const TSchedule &s = task.SchedProps;
  if (s.StepMode <= 0)
    return QString();
  QString text = s.StepMode == 1   ? QStringLiteral("D")
                 : s.StepMode == 2 ? QStringLiteral("DW")
                                   : QStringLiteral("W");
  // Step 2 of 4 in StepMode 2 with smDiff2 ends as "DW2/4-D2". WeekZyk is not part of the code,
  // and smNormal adds no suffix.
  text += QString::number(s.AktZyk) + u'/' + QString::number(s.NumZyk);
  switch (s.SchedMode) {
  case smDiff:
    return text + QStringLiteral("-D");
  case smIncr:
    return text + QStringLiteral("-I");
  case smDiff2:
    return text + QStringLiteral("-D2");
  case smIncr2:
    return text + QStringLiteral("-I2");
  case smNormal:
    break;
  }
  return text;
}

} // namespace kelbrin
