/*
 * Turns a task definition into the Task Scheduler's XML and back, and gives display texts for its
 * enums. TaskToXml writes the parts one after another through WriteTrigger and the small helpers,
 * which leave out values that are not set. TaskFromXml resets the definition and walks the
 * document once, handing triggers, the principal and the settings to the Read functions. Each of
 * these is entered with the reader on a start element and must leave it on the matching end
 * element, or the caller's loop loses its place. LoadTaskFile finds the encoding of a file's bytes
 * first and passes on the decoded text. Several tables are indexed by enum value, so their order
 * is part of the format.
 */
#include "platform/ScheduledTask.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kelbrin {

namespace {

// Only the writer uses the namespace; the reader compares local names, so a document without it is
// read as well.
const QString TaskNamespace =
    QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");

// The position of a name in these two tables is its bit in the masks: bit 0 is Sunday or January.
const char *const DayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const char *const MonthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

// Pairs a trigger kind with its element name; WriteTrigger searches the table by kind, ReadTrigger
// by name.
struct TTypeElement {
  TTriggerType Type;
  const char *Element;
};
// Calendar triggers share one element; their kind follows from the schedule inside.
const TTypeElement TriggerElements[] = {
    {TTriggerType::ttEvent, "EventTrigger"},
    {TTriggerType::ttTime, "TimeTrigger"},
    {TTriggerType::ttIdle, "IdleTrigger"},
    {TTriggerType::ttRegistration, "RegistrationTrigger"},
    {TTriggerType::ttBoot, "BootTrigger"},
    {TTriggerType::ttLogon, "LogonTrigger"},
    {TTriggerType::ttSessionStateChange, "SessionStateChangeTrigger"},
};

// Indexed by TLogonType on writing and cast back from the index on reading, so the order must
// follow the enum. The same holds for InstancesNames and TMultipleInstances.
const char *const LogonTypeNames[] = {"None",
                                      "Password",
                                      "S4U",
                                      "InteractiveToken",
                                      "Group",
                                      "ServiceAccount",
                                      "InteractiveTokenOrPassword"};
const char *const InstancesNames[] = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};

QString Bool(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Writes one empty element for each set bit below count: the mask 0x22 with DayNames has bits 1
// and 5 and gives Monday and Friday. A mask of 0 still writes the enclosing element, without
// children.
void WriteMask(QXmlStreamWriter &w, const char *element, quint32 mask, const char *const *names,
               int count) {
  w.writeStartElement(QLatin1String(element));
  for (int i = 0; i < count; ++i)
    if (mask & (1u << i))
      w.writeEmptyElement(QLatin1String(names[i]));
  w.writeEndElement();
}

// Leaves the element out when the text is empty. SecondsToIsoDuration returns empty text for 0 or
// less and DateTimeToIso for an invalid time, so values that are not set vanish from the document
// without a test at each call.
void WriteText(QXmlStreamWriter &w, const char *element, const QString &text) {
  if (!text.isEmpty())
    w.writeTextElement(QLatin1String(element), text);
}

void WriteTrigger(QXmlStreamWriter &w, const TTaskTrigger &t) {
  // Stays in force for the daily, weekly and both monthly kinds, which the table leaves out on
  // purpose; the schedule element written further down tells them apart.
  const char *element = "CalendarTrigger";
  for (const TTypeElement &e : TriggerElements)
    if (e.Type == t.Type)
      element = e.Element;
  if (t.Type == TTriggerType::ttCustom) {
    // Kinds the document has no element for are kept as an empty
    // session-state trigger would not be: keep them as their own element.
    element = "CustomTrigger";
  }
  w.writeStartElement(QLatin1String(element));
  WriteText(w, "Id", t.Id);
  // The interval decides whether there is a repetition at all; without one, the duration and the
  // stop flag are not written.
  if (t.Interval > 0) {
    w.writeStartElement(QStringLiteral("Repetition"));
    w.writeTextElement(QStringLiteral("Interval"), SecondsToIsoDuration(t.Interval));
    WriteText(w, "Duration", SecondsToIsoDuration(t.Duration));
    w.writeTextElement(QStringLiteral("StopAtDurationEnd"), Bool(t.StopAtDurationEnd));
    w.writeEndElement();
  }
  // One flag decides the zone suffix of both boundaries. On reading, ReadTrigger sets that flag
  // from the start boundary alone.
  WriteText(w, "StartBoundary", DateTimeToIso(t.Start, t.UseTimeZone));
  WriteText(w, "EndBoundary", DateTimeToIso(t.End, t.UseTimeZone));
  WriteText(w, "ExecutionTimeLimit", SecondsToIsoDuration(t.ExecutionTimeLimit));
  w.writeTextElement(QStringLiteral("Enabled"), Bool(t.Enabled));
  // The elements above are common to all kinds; from here on each kind adds its own.
  switch (t.Type) {
  case TTriggerType::ttEvent:
    WriteText(w, "Subscription", t.Subscription);
    WriteText(w, "Delay", SecondsToIsoDuration(t.Delay));
    break;
  case TTriggerType::ttBoot:
    WriteText(w, "Delay", SecondsToIsoDuration(t.Delay));
    break;
  case TTriggerType::ttLogon:
    WriteText(w, "UserId", t.LogonUserId);
    WriteText(w, "Delay", SecondsToIsoDuration(t.Delay));
    break;
  case TTriggerType::ttTime:
    WriteText(w, "RandomDelay", SecondsToIsoDuration(t.RandomDelay));
    break;
  case TTriggerType::ttDaily:
    WriteText(w, "RandomDelay", SecondsToIsoDuration(t.RandomDelay));
    w.writeStartElement(QStringLiteral("ScheduleByDay"));
    w.writeTextElement(QStringLiteral("DaysInterval"), QString::number(t.DaysInterval));
    w.writeEndElement();
    break;
  case TTriggerType::ttWeekly:
    WriteText(w, "RandomDelay", SecondsToIsoDuration(t.RandomDelay));
    w.writeStartElement(QStringLiteral("ScheduleByWeek"));
    w.writeTextElement(QStringLiteral("WeeksInterval"), QString::number(t.WeeksInterval));
    WriteMask(w, "DaysOfWeek", t.DaysOfWeek, DayNames, 7);
    w.writeEndElement();
    break;
  case TTriggerType::ttMonthly:
    WriteText(w, "RandomDelay", SecondsToIsoDuration(t.RandomDelay));
    w.writeStartElement(QStringLiteral("ScheduleByMonth"));
    w.writeStartElement(QStringLiteral("DaysOfMonth"));
    // Bit 0 is day 1 and bit 30 is day 31. The last day of a month has no bit but a flag of its
    // own, as its number changes with the month.
    for (int i = 0; i < 31; ++i)
      if (t.DaysOfMonth & (1u << i))
        w.writeTextElement(QStringLiteral("Day"), QString::number(i + 1));
    if (t.RunOnLastDayOfMonth)
      w.writeTextElement(QStringLiteral("Day"), QStringLiteral("Last"));
    w.writeEndElement();
    WriteMask(w, "Months", t.MonthsOfYear, MonthNames, 12);
    w.writeEndElement();
    break;
  case TTriggerType::ttMonthlyDow:
    WriteText(w, "RandomDelay", SecondsToIsoDuration(t.RandomDelay));
    w.writeStartElement(QStringLiteral("ScheduleByMonthDayOfWeek"));
    w.writeStartElement(QStringLiteral("Weeks"));
    // Bits 0 to 3 are the weeks 1 to 4 and bit 4 is the last week: 0x11 gives "1" and "Last".
    for (int i = 0; i < 5; ++i)
      if (t.WeeksOfMonth & (1u << i))
        w.writeTextElement(QStringLiteral("Week"),
                           i == 4 ? QStringLiteral("Last") : QString::number(i + 1));
    w.writeEndElement();
    WriteMask(w, "DaysOfWeek", t.DaysOfWeek, DayNames, 7);
    WriteMask(w, "Months", t.MonthsOfYear, MonthNames, 12);
    w.writeEndElement();
    break;
  // The remaining kinds carry the common elements only.
  default:
    break;
  }
  w.writeEndElement();
}

// Exact and case-sensitive search; -1 for an unknown name, which each caller turns into a default
// or skips.
int NameIndex(const QString &name, const char *const *names, int count) {
  for (int i = 0; i < count; ++i)
    if (name == QLatin1String(names[i]))
      return i;
  return -1;
}

// Everything but "true" in any case and "1" counts as false, empty text included.
bool ReadBool(const QString &text) {
  return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         text.trimmed() == QLatin1String("1");
}

// Reads the children of the current element as names (empty elements) into a mask.
quint32 ReadMask(QXmlStreamReader &r, const char *const *names, int count) {
  quint32 mask = 0;
  while (r.readNextStartElement()) {
    const int i = NameIndex(r.name().toString(), names, count);
    // Names that are not in the table are passed over, so one unknown day does not spoil the mask.
    if (i >= 0)
      mask |= 1u << i;
    // Moves to the end of this child, also when its name was known; otherwise the next
    // readNextStartElement would look inside it and not for its sibling.
    r.skipCurrentElement();
  }
  return mask;
}

// Reads one ScheduleBy element and sets the trigger's kind from its name. This is where a calendar
// trigger gets its real kind, since ReadTrigger finds its element in no table and starts it as
// ttCustom. A schedule of another name is skipped and leaves the kind as it is.
void ReadSchedule(QXmlStreamReader &r, TTaskTrigger &t) {
  const QString name = r.name().toString();
  if (name == QLatin1String("ScheduleByDay")) {
    t.Type = TTriggerType::ttDaily;
    while (r.readNextStartElement()) {
      if (r.name() == QLatin1String("DaysInterval"))
        t.DaysInterval = r.readElementText().toInt();
      else
        r.skipCurrentElement();
    }
  } else if (name == QLatin1String("ScheduleByWeek")) {
    t.Type = TTriggerType::ttWeekly;
    while (r.readNextStartElement()) {
      if (r.name() == QLatin1String("WeeksInterval"))
        t.WeeksInterval = r.readElementText().toInt();
      else if (r.name() == QLatin1String("DaysOfWeek"))
        t.DaysOfWeek = ReadMask(r, DayNames, 7);
      else
        r.skipCurrentElement();
    }
  } else if (name == QLatin1String("ScheduleByMonth")) {
    t.Type = TTriggerType::ttMonthly;
    while (r.readNextStartElement()) {
      if (r.name() == QLatin1String("DaysOfMonth")) {
        while (r.readNextStartElement()) {
          // Reading the text also moves the reader to the end of the Day element, so no skip is
          // needed in this loop.
          const QString day = r.readElementText().trimmed();
          // The flag is the counterpart of the "Last" that WriteTrigger adds after the numbered
          // days. Text that is no number converts to 0 and falls out of the range test, which also
          // keeps the shift within bits 0 to 30.
          if (day.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0)
            t.RunOnLastDayOfMonth = true;
          else if (day.toInt() >= 1 && day.toInt() <= 31)
            t.DaysOfMonth |= 1u << (day.toInt() - 1);
        }
      } else if (r.name() == QLatin1String("Months"))
        t.MonthsOfYear = ReadMask(r, MonthNames, 12);
      else
        r.skipCurrentElement();
    }
  } else if (name == QLatin1String("ScheduleByMonthDayOfWeek")) {
    t.Type = TTriggerType::ttMonthlyDow;
    while (r.readNextStartElement()) {
      if (r.name() == QLatin1String("Weeks")) {
        while (r.readNextStartElement()) {
          const QString week = r.readElementText().trimmed();
          // "Last" sets 0x10, which is bit 4, the bit that WriteTrigger turns back into "Last". A
          // plain number counts only from 1 to 4, so "2" sets bit 1 and "5" is ignored.
          if (week.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0)
            t.WeeksOfMonth |= 0x10;
          else if (week.toInt() >= 1 && week.toInt() <= 4)
            t.WeeksOfMonth |= 1u << (week.toInt() - 1);
        }
      } else if (r.name() == QLatin1String("DaysOfWeek"))
        t.DaysOfWeek = ReadMask(r, DayNames, 7);
      else if (r.name() == QLatin1String("Months"))
        t.MonthsOfYear = ReadMask(r, MonthNames, 12);
      else
        r.skipCurrentElement();
    }
  } else
    r.skipCurrentElement();
}

// Fills a trigger from its element; children may come in any order. Fields whose elements are
// missing keep what the caller put into t before the call.
void ReadTrigger(QXmlStreamReader &r, TTaskTrigger &t) {
  const QString element = r.name().toString();
  // The kind for elements that are not in the table. For a calendar trigger it is provisional,
  // until ReadSchedule meets the schedule inside.
  t.Type = TTriggerType::ttCustom;
  for (const TTypeElement &e : TriggerElements)
    if (element == QLatin1String(e.Element))
      t.Type = e.Type;
  while (r.readNextStartElement()) {
    const QString name = r.name().toString();
    if (name == QLatin1String("Id"))
      t.Id = r.readElementText();
    else if (name == QLatin1String("Enabled"))
      t.Enabled = ReadBool(r.readElementText());
    else if (name == QLatin1String("StartBoundary")) {
      // The flag remembers whether the text named a zone, so that writing the trigger again gives
      // the boundaries the same form.
      bool zone = false;
      t.Start = IsoToDateTime(r.readElementText(), &zone);
      t.UseTimeZone = zone;
    } else if (name == QLatin1String("EndBoundary"))
      t.End = IsoToDateTime(r.readElementText());
    else if (name == QLatin1String("ExecutionTimeLimit"))
      t.ExecutionTimeLimit = IsoDurationToSeconds(r.readElementText());
    else if (name == QLatin1String("Repetition")) {
      // An inner loop over the children of Repetition; it ends at that element's end tag, and the
      // outer loop goes on with the next sibling.
      while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("Interval"))
          t.Interval = IsoDurationToSeconds(r.readElementText());
        else if (r.name() == QLatin1String("Duration"))
          t.Duration = IsoDurationToSeconds(r.readElementText());
        else if (r.name() == QLatin1String("StopAtDurationEnd"))
          t.StopAtDurationEnd = ReadBool(r.readElementText());
        else
          r.skipCurrentElement();
      }
    } else if (name == QLatin1String("Delay"))
      t.Delay = IsoDurationToSeconds(r.readElementText());
    else if (name == QLatin1String("RandomDelay"))
      t.RandomDelay = IsoDurationToSeconds(r.readElementText());
    else if (name == QLatin1String("UserId"))
      t.LogonUserId = r.readElementText();
    else if (name == QLatin1String("Subscription"))
      t.Subscription = r.readElementText();
    else if (name.startsWith(QLatin1String("ScheduleBy")))
      ReadSchedule(r, t);
    else
      r.skipCurrentElement();
  }
}

// Reads the settings, leaving those the document does not name as the caller set them. The groups
// with child elements are handled first and each ends in continue, because the plain settings
// further down are read as text, which works only for elements without children.
void ReadSettings(QXmlStreamReader &r, TSchedulerSettings &s) {
  while (r.readNextStartElement()) {
    const QString name = r.name().toString();
    if (name == QLatin1String("IdleSettings")) {
      while (r.readNextStartElement()) {
        const QString n = r.name().toString();
        // The text is read before the name is tested, so the reader passes over unknown children
        // as well.
        const QString v = r.readElementText();
        if (n == QLatin1String("Duration"))
          s.IdleDuration = IsoDurationToSeconds(v);
        else if (n == QLatin1String("WaitTimeout"))
          s.IdleWaitTimeout = IsoDurationToSeconds(v);
        else if (n == QLatin1String("StopOnIdleEnd"))
          s.StopOnIdleEnd = ReadBool(v);
        else if (n == QLatin1String("RestartOnIdle"))
          s.RestartOnIdle = ReadBool(v);
      }
      continue;
    }
    if (name == QLatin1String("RestartOnFailure")) {
      while (r.readNextStartElement()) {
        const QString n = r.name().toString();
        const QString v = r.readElementText();
        if (n == QLatin1String("Interval"))
          s.RestartInterval = IsoDurationToSeconds(v);
        else if (n == QLatin1String("Count"))
          s.RestartCount = v.toInt();
      }
      continue;
    }
    // Must be skipped before the readElementText below: that call raises a reader error on an
    // element with children, and TaskFromXml would then refuse the whole document.
    if (name == QLatin1String("NetworkSettings")) {
      r.skipCurrentElement();
      continue;
    }
    // Reads each remaining setting as text, known or not. For DeleteExpiredTaskAfter empty text
    // becomes -1, the value for which TaskToXml leaves the element out, while PT0S becomes 0.
    const QString v = r.readElementText();
    if (name == QLatin1String("AllowStartOnDemand"))
      s.AllowDemandStart = ReadBool(v);
    else if (name == QLatin1String("AllowHardTerminate"))
      s.AllowHardTerminate = ReadBool(v);
    else if (name == QLatin1String("DeleteExpiredTaskAfter"))
      s.DeleteExpiredTaskAfter = v.trimmed().isEmpty() ? -1 : IsoDurationToSeconds(v);
    else if (name == QLatin1String("DisallowStartIfOnBatteries"))
      s.DisallowOnBatteries = ReadBool(v);
    else if (name == QLatin1String("StopIfGoingOnBatteries"))
      s.StopOnBatteries = ReadBool(v);
    else if (name == QLatin1String("ExecutionTimeLimit"))
      s.ExecutionTimeLimit = IsoDurationToSeconds(v);
    else if (name == QLatin1String("Enabled"))
      s.Enabled = ReadBool(v);
    else if (name == QLatin1String("Hidden"))
      s.Hidden = ReadBool(v);
    else if (name == QLatin1String("MultipleInstancesPolicy")) {
      // An unknown policy falls back to miParallel; a known one is the enum value with the same
      // number as its place in InstancesNames.
      const int i = NameIndex(v.trimmed(), InstancesNames, 4);
      s.MultipleInstances = i < 0 ? TMultipleInstances::miParallel : TMultipleInstances(i);
    } else if (name == QLatin1String("Priority"))
      s.Priority = v.toInt();
    else if (name == QLatin1String("StartWhenAvailable"))
      s.RunIfMissed = ReadBool(v);
    else if (name == QLatin1String("RunOnlyIfIdle"))
      s.RunOnlyIfIdle = ReadBool(v);
    else if (name == QLatin1String("RunOnlyIfNetworkAvailable"))
      s.RunOnlyIfNetwork = ReadBool(v);
    else if (name == QLatin1String("WakeToRun"))
      s.WakeToRun = ReadBool(v);
  }
}

void ReadPrincipal(QXmlStreamReader &r, TTaskDefinition &task) {
  // The attributes belong to the start element, so they are taken before the loop moves the reader
  // on.
  task.PrincipalId = r.attributes().value(QLatin1String("id")).toString();
  while (r.readNextStartElement()) {
    const QString name = r.name().toString();
    const QString v = r.readElementText();
    if (name == QLatin1String("UserId"))
      task.UserId = v;
    else if (name == QLatin1String("GroupId"))
      task.GroupId = v;
    else if (name == QLatin1String("DisplayName"))
      task.DisplayName = v;
    else if (name == QLatin1String("LogonType")) {
      // Both an unknown name (-1) and "None" (0) end up as ltNone.
      const int i = NameIndex(v.trimmed(), LogonTypeNames, 7);
      task.LogonType = i < 1 ? TLogonType::ltNone : TLogonType(i);
    } else if (name == QLatin1String("RunLevel"))
      task.HighestRunLevel = v.trimmed() == QLatin1String("HighestAvailable");
  }
}

} // namespace

// Gives 0 for text that is not a duration, negative ones included, so a caller cannot tell such
// text from a real zero. Example: P1DT2H30M is 86400 + 7200 + 1800 = 95400 seconds. Fractions of a
// second are dropped, so PT1.5S gives 1.
qint64 IsoDurationToSeconds(const QString &text) {
  // The seven groups stand in the order of the factors below. An M before the T means months and
  // one after it minutes, which is why the T is part of the pattern.
  static const QRegularExpression re(
      QStringLiteral("^P(?:(\\d+)Y)?(?:(\\d+)M)?(?:(\\d+)W)?(?:(\\d+)D)?"
                     "(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)(?:\\.\\d*)?S)?)?$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(text.trimmed());
  // Every part of the pattern is optional, so a lone "P" matches it and has to be turned away by
  // its length.
  if (!m.hasMatch() || text.trimmed().size() < 2)
    return 0;
  // Years and months have no fixed length; the scheduler's documents use
  // days at most, so they count as 365 and 30 days.
  static const qint64 factors[] = {365 * 86400, 30 * 86400, 7 * 86400, 86400, 3600, 60, 1};
  qint64 sum = 0;
  // A part that is absent is captured as empty text and adds 0.
  for (int i = 0; i < 7; ++i)
    sum += m.captured(i + 1).toLongLong() * factors[i];
  return sum;
}

// The reverse of IsoDurationToSeconds, with days as the largest unit: 95400 gives P1DT2H30M. Zero
// and negative values give empty text, so a caller that needs a written zero has to supply PT0S
// itself.
QString SecondsToIsoDuration(qint64 seconds) {
  if (seconds <= 0)
    return QString();
  // Each line takes the rest left by the larger unit: for 95400 that is 1 day, then 9000 / 3600 =
  // 2 hours, then 1800 / 60 = 30 minutes, and 0 seconds.
  const qint64 days = seconds / 86400;
  const qint64 hours = seconds % 86400 / 3600;
  const qint64 minutes = seconds % 3600 / 60;
  const qint64 secs = seconds % 60;
  QString text = QStringLiteral("P");
  if (days)
    text += QString::number(days) + u'D';
  // The T may stand only before a time part: 86400 seconds give "P1D" and not "P1DT".
  if (hours || minutes || secs) {
    text += u'T';
    if (hours)
      text += QString::number(hours) + u'H';
    if (minutes)
      text += QString::number(minutes) + u'M';
    if (secs)
      text += QString::number(secs) + u'S';
  }
  return text;
}

// The clock time of value, with its offset from UTC when useZone is set; empty text for an invalid
// time. Without the suffix IsoToDateTime reads the text back as local time.
QString DateTimeToIso(const QDateTime &value, bool useZone) {
  if (!value.isValid())
    return QString();
  QString text = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (useZone) {
    const int offset = value.offsetFromUtc();
    if (offset == 0)
      text += u'Z';
    else {
      // The size of the offset in whole minutes, with the sign written apart: -12600 seconds give
      // 210, which is 3 * 60 + 30, and so "-03:30".
      const int a = std::abs(offset) / 60;
      text += (offset < 0 ? u'-' : u'+') + QStringLiteral("%1:%2")
                                               .arg(a / 60, 2, 10, QLatin1Char('0'))
                                               .arg(a % 60, 2, 10, QLatin1Char('0'));
    }
  }
  return text;
}

// An invalid result means that the text has another form or names no real date or time. The
// hasZone pointer may be null; when given it is set in every case, to true only if a valid time
// with a zone was read.
QDateTime IsoToDateTime(const QString &text, bool *hasZone) {
  if (hasZone)
    *hasZone = false;
  // Months, days and clock fields may have one digit, fractions of a second are matched but
  // dropped, and the zone may be Z, +05:30 or +0530.
  static const QRegularExpression re(
      QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.\\d+)?"
                     "(Z|[+-]\\d{2}:?\\d{2})?$"));
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch())
    return QDateTime();
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  // The pattern checks the digits only; a day such as 30 February or an hour of 25 is caught here.
  if (!date.isValid() || !time.isValid())
    return QDateTime();
  const QString zone = m.captured(7);
  // Without a zone the time counts in the local zone of the computer that reads it.
  if (zone.isEmpty())
    return QDateTime(date, time);
  if (hasZone)
    *hasZone = true;
  // Stays 0 for "Z".
  int offset = 0;
  if (zone != QLatin1String("Z")) {
    // Without sign and colon "+05:30" becomes "0530", which gives (5 * 60 + 30) * 60 = 19800
    // seconds.
    const QString digits = zone.mid(1).remove(u':');
    offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
    if (zone.startsWith(u'-'))
      offset = -offset;
  }
  return QDateTime(date, time, QTimeZone(offset));
}

// Takes off one pair of quotes around the whole path and makes doubled quotes inside it single. A
// path with a quote at one end only is returned unchanged, and the length test keeps a single
// quote character from counting as both ends.
QString DequotedActionPath(const QString &path) {
  if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) {
    QString inner = path.mid(1, path.size() - 2);
    inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return inner;
  }
  return path;
}

QString TaskToXml(const TTaskDefinition &task) {
  QString out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Task"));
  // Indexed by the compatibility level, as in TaskFromXml; the bound keeps a level outside 0 to 4
  // from reading past the table.
  static const char *const versions[] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
  w.writeAttribute(QStringLiteral("version"),
                   QLatin1String(versions[qBound(0, task.Settings.Compatibility, 4)]));
  w.writeDefaultNamespace(TaskNamespace);

  w.writeStartElement(QStringLiteral("RegistrationInfo"));
  WriteText(w, "Date", DateTimeToIso(task.Date, false));
  WriteText(w, "Author", task.Author);
  WriteText(w, "Description", task.Description);
  WriteText(w, "Documentation", task.Documentation);
  w.writeEndElement();

  w.writeStartElement(QStringLiteral("Triggers"));
  for (const TTaskTrigger &t : task.Triggers)
    WriteTrigger(w, t);
  w.writeEndElement();

  w.writeStartElement(QStringLiteral("Principals"));
  w.writeStartElement(QStringLiteral("Principal"));
  if (!task.PrincipalId.isEmpty())
    w.writeAttribute(QStringLiteral("id"), task.PrincipalId);
  WriteText(w, "UserId", task.UserId);
  WriteText(w, "GroupId", task.GroupId);
  WriteText(w, "DisplayName", task.DisplayName);
  // The element is left out for ltNone, and TaskFromXml takes a missing LogonType as ltNone again.
  if (task.LogonType != TLogonType::ltNone)
    w.writeTextElement(QStringLiteral("LogonType"),
                       QLatin1String(LogonTypeNames[int(task.LogonType)]));
  w.writeTextElement(QStringLiteral("RunLevel"), task.HighestRunLevel
                                                     ? QStringLiteral("HighestAvailable")
                                                     : QStringLiteral("LeastPrivilege"));
  w.writeEndElement();
  w.writeEndElement();

  const TSchedulerSettings &s = task.Settings;
  w.writeStartElement(QStringLiteral("Settings"));
  // The settings here are written even when they have default values, so the result does not
  // depend on the defaults a reader assumes for missing elements.
  w.writeTextElement(QStringLiteral("MultipleInstancesPolicy"),
                     QLatin1String(InstancesNames[int(s.MultipleInstances)]));
  w.writeTextElement(QStringLiteral("DisallowStartIfOnBatteries"), Bool(s.DisallowOnBatteries));
  w.writeTextElement(QStringLiteral("StopIfGoingOnBatteries"), Bool(s.StopOnBatteries));
  w.writeTextElement(QStringLiteral("AllowHardTerminate"), Bool(s.AllowHardTerminate));
  w.writeTextElement(QStringLiteral("StartWhenAvailable"), Bool(s.RunIfMissed));
  w.writeTextElement(QStringLiteral("RunOnlyIfNetworkAvailable"), Bool(s.RunOnlyIfNetwork));
  // The two durations inside are left out when they are 0, the two flags are not.
  w.writeStartElement(QStringLiteral("IdleSettings"));
  WriteText(w, "Duration", SecondsToIsoDuration(s.IdleDuration));
  WriteText(w, "WaitTimeout", SecondsToIsoDuration(s.IdleWaitTimeout));
  w.writeTextElement(QStringLiteral("StopOnIdleEnd"), Bool(s.StopOnIdleEnd));
  w.writeTextElement(QStringLiteral("RestartOnIdle"), Bool(s.RestartOnIdle));
  w.writeEndElement();
  w.writeTextElement(QStringLiteral("AllowStartOnDemand"), Bool(s.AllowDemandStart));
  w.writeTextElement(QStringLiteral("Enabled"), Bool(s.Enabled));
  w.writeTextElement(QStringLiteral("Hidden"), Bool(s.Hidden));
  w.writeTextElement(QStringLiteral("RunOnlyIfIdle"), Bool(s.RunOnlyIfIdle));
  w.writeTextElement(QStringLiteral("WakeToRun"), Bool(s.WakeToRun));
  // Zero means no time limit and is written out as PT0S, since SecondsToIsoDuration would give
  // empty text for it.
  w.writeTextElement(QStringLiteral("ExecutionTimeLimit"),
                     s.ExecutionTimeLimit > 0 ? SecondsToIsoDuration(s.ExecutionTimeLimit)
                                              : QStringLiteral("PT0S"));
  // Three cases: a negative value leaves the element out, 0 is written as PT0S, and a positive
  // value as its duration.
  if (s.DeleteExpiredTaskAfter >= 0)
    w.writeTextElement(QStringLiteral("DeleteExpiredTaskAfter"),
                       s.DeleteExpiredTaskAfter == 0
                           ? QStringLiteral("PT0S")
                           : SecondsToIsoDuration(s.DeleteExpiredTaskAfter));
  w.writeTextElement(QStringLiteral("Priority"), QString::number(s.Priority));
  // Without a restart count the whole group is left out, the interval included.
  if (s.RestartCount > 0) {
    w.writeStartElement(QStringLiteral("RestartOnFailure"));
    w.writeTextElement(QStringLiteral("Interval"), SecondsToIsoDuration(s.RestartInterval));
    w.writeTextElement(QStringLiteral("Count"), QString::number(s.RestartCount));
    w.writeEndElement();
  }
  w.writeEndElement();

  WriteText(w, "Data", task.UserData);

  w.writeStartElement(QStringLiteral("Actions"));
  // Names the principal the actions run as, so it has to be the same text as the id written at the
  // Principal element above.
  if (!task.PrincipalId.isEmpty())
    w.writeAttribute(QStringLiteral("Context"), task.PrincipalId);
  for (const TTaskAction &a : task.Actions) {
    // Indexed by TActionType, so the order must follow the enum.
    static const char *const elements[] = {"Exec", "ComHandler", "SendEmail", "ShowMessage"};
    w.writeStartElement(QLatin1String(elements[int(a.Type)]));
    if (!a.Id.isEmpty())
      w.writeAttribute(QStringLiteral("id"), a.Id);
    // Only a program start has contents here; the other kinds are written with their element and
    // id. Command is written even when the path is empty, unlike the two optional parts after it.
    if (a.Type == TActionType::taExec) {
      w.writeTextElement(QStringLiteral("Command"), a.Path);
      WriteText(w, "Arguments", a.Arguments);
      WriteText(w, "WorkingDirectory", a.WorkingDirectory);
    }
    w.writeEndElement();
  }
  w.writeEndElement();

  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

// Reads a whole document from text that is already decoded. The definition is reset first and
// filled on the way, so after false it may hold part of the document. errorText is set only on
// failure.
bool TaskFromXml(const QString &xml, TTaskDefinition &task, QString &errorText) {
  task = TTaskDefinition();
  // Defaults of a document that leaves elements out.
  task.Settings.DisallowOnBatteries = true;
  // A document without a principal must not take over what a new definition starts with, so the
  // logon type and the principal's id are cleared as well.
  task.LogonType = TLogonType::ltNone;
  task.PrincipalId.clear();
  QXmlStreamReader r(xml);
  if (!r.readNextStartElement() || r.name() != QLatin1String("Task")) {
    // Text that is not XML gives the reader's own error; sound XML with another root element has
    // none and gets the fixed text.
    errorText = r.hasError() ? r.errorString() : QStringLiteral("No task definition");
    return false;
  }
  static const char *const versions[] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
  const int version =
      NameIndex(r.attributes().value(QLatin1String("version")).toString(), versions, 5);
  // A missing or unknown version counts as the highest level the table knows, 4.
  task.Settings.Compatibility = version < 0 ? 4 : version;
  while (r.readNextStartElement()) {
    const QString name = r.name().toString();
    if (name == QLatin1String("RegistrationInfo")) {
      // Children of RegistrationInfo are read as plain text, known or not; one with child elements
      // of its own raises a reader error, which is reported at the end.
      while (r.readNextStartElement()) {
        const QString n = r.name().toString();
        const QString v = r.readElementText();
        if (n == QLatin1String("Date"))
          task.Date = IsoToDateTime(v);
        else if (n == QLatin1String("Author"))
          task.Author = v;
        else if (n == QLatin1String("Description"))
          task.Description = v;
        else if (n == QLatin1String("Documentation"))
          task.Documentation = v;
      }
    } else if (name == QLatin1String("Triggers")) {
      while (r.readNextStartElement()) {
        TTaskTrigger t;
        // Both intervals start at 0, so a trigger whose document names no interval ends with 0 and
        // not with the value a new trigger has.
        t.DaysInterval = 0;
        t.WeeksInterval = 0;
        ReadTrigger(r, t);
        task.Triggers.append(t);
      }
    } else if (name == QLatin1String("Principals")) {
      // Only the first child can supply the principal; all later ones are skipped, because the
      // definition has room for one.
      bool first = true;
      while (r.readNextStartElement()) {
        if (first && r.name() == QLatin1String("Principal"))
          ReadPrincipal(r, task);
        else
          r.skipCurrentElement();
        first = false;
      }
    } else if (name == QLatin1String("Settings"))
      ReadSettings(r, task.Settings);
    else if (name == QLatin1String("Data"))
      task.UserData = r.readElementText();
    else if (name == QLatin1String("Actions")) {
      while (r.readNextStartElement()) {
        TTaskAction a;
        const QString element = r.name().toString();
        a.Id = r.attributes().value(QLatin1String("id")).toString();
        // Every element name other than the first three is taken as a message.
        a.Type = element == QLatin1String("Exec")         ? TActionType::taExec
                 : element == QLatin1String("ComHandler") ? TActionType::taCom
                 : element == QLatin1String("SendEmail")  ? TActionType::taMail
                                                          : TActionType::taMessage;
        // Runs for all kinds of action, but picks up only the parts that a program start has.
        while (r.readNextStartElement()) {
          const QString n = r.name().toString();
          if (n == QLatin1String("Command"))
            a.Path = r.readElementText();
          else if (n == QLatin1String("Arguments"))
            a.Arguments = r.readElementText();
          else if (n == QLatin1String("WorkingDirectory"))
            a.WorkingDirectory = r.readElementText();
          else
            r.skipCurrentElement();
        }
        task.Actions.append(a);
      }
    } else
      r.skipCurrentElement();
  }
  // A reader error makes readNextStartElement return false, just as the end of an element does, so
  // all the loops above end quietly and a damaged document shows only here.
  if (r.hasError()) {
    errorText = r.errorString();
    return false;
  }
  return true;
}

// Reads a task file in UTF-16 of either byte order or in UTF-8, with or without a byte-order mark.
// False with errorText when the file cannot be opened or TaskFromXml refuses its text.
bool LoadTaskFile(const QString &fileName, TTaskDefinition &task, QString &errorText) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    errorText = file.errorString();
    return false;
  }
  const QByteArray data = file.readAll();
  // The reader honours a byte-order mark and the declared encoding, but a
  // document saved in UTF-16 without either is common: detect it by the NUL bytes.
  QString text;
  // XML begins with '<', which is the bytes 3C 00 in little-endian and 00 3C in big-endian UTF-16.
  // A zero among the first two bytes therefore shows UTF-16 without a mark, and a zero in first
  // place means big-endian.
  if (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff") ||
      (data.size() > 1 && (data[0] == 0 || data[1] == 0))) {
    auto decoder = QStringDecoder(
        data.size() > 1 && data[0] == 0 && !data.startsWith("\xfe\xff")
            ? QStringDecoder::Utf16BE
            : (data.startsWith("\xfe\xff") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE),
        QStringDecoder::Flag::Stateless);
    text = decoder(data);
    // A mark left at the front would keep the pattern below from matching, as it is tied to the
    // start of the text.
    if (text.startsWith(QChar(0xfeff)))
      text.remove(0, 1);
    // The declaration names the encoding the bytes had; the text is decoded now.
    static const QRegularExpression decl(QStringLiteral("^<\\?xml[^>]*\\?>"));
    text.remove(decl);
  } else {
    // Everything else is decoded as UTF-8, after its three-byte mark is cut off.
    text = QString::fromUtf8(data.startsWith("\xef\xbb\xbf") ? data.mid(3) : data);
    static const QRegularExpression decl(QStringLiteral("^<\\?xml[^>]*\\?>"));
    text.remove(decl);
  }
  // Cutting the declaration leaves the line break that followed it, which trimmed() takes away.
  return TaskFromXml(text.trimmed(), task, errorText);
}

// Indexed by the enum value without a bounds check, so a new trigger kind needs its text at the
// same place. "Monthly" stands twice because the kinds by day of the month and by day of the week
// share one text.
const char *TriggerTypeText(TTriggerType type) {
  static const char *const texts[] = {"On an event",
                                      "One time",
                                      "Daily",
                                      "Weekly",
                                      "Monthly",
                                      "Monthly",
                                      "On idle",
                                      "On task creation/modification",
                                      "At startup",
                                      "At log on",
                                      "On session state change",
                                      "Custom trigger"};
  return texts[int(type)];
}

// Follows the order of TActionType, like the element names in TaskToXml, and has no bounds check
// either.
const char *ActionTypeText(TActionType type) {
  static const char *const texts[] = {"Start a program", "File handler", "Send an email",
                                      "Display a message"};
  return texts[int(type)];
}

// Uses the same levels 0 to 4 as the version tables, so level 2 is written as "1.2" and shown as
// "Windows Vista". Values outside take the nearest end.
const char *CompatibilityText(int compatibility) {
  static const char *const texts[] = {"deprecated", "Windows XP", "Windows Vista", "Windows 7",
                                      "Windows 10"};
  return texts[qBound(0, compatibility, 4)];
}

} // namespace kelbrin
