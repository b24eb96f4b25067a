/*
 * Derives run-time values from settings and from the locale, and translates codes that parts of
 * the program exchange. InitLocaleFormats reads the clock and the date order out of the locale's
 * short formats and, like SetFileDateFormat, stores the outcome in the shared program context,
 * where the last call wins. The other functions leave that context alone.
 */
#include "foundation/BuConsts.h"

#include "foundation/ProgramContext.h"

namespace kelbrin {

namespace {

// A Qt date or time format with its quoted literal parts removed, so that only
// the field letters are left to look at.
QString FieldLetters(const QString &format) {
  // A doubled quote toggles twice and adds nothing. Without this step the d in a literal such as
  // 'de' would pass for the day field.
  QString letters;
  bool quoted = false;
  for (const QChar ch : format) {
    if (ch == u'\'')
      quoted = !quoted;
    else if (!quoted)
      letters.append(ch);
  }
  return letters;
}

// The locale's order of date fields: 0 month-day-year, 1 day-month-year, 2 any other.
// The C locale (no language chosen) keeps the program's own year-first order.
int DateOrder(const QLocale &locale) {
  if (locale.language() == QLocale::C)
    return 2;
  const QString letters = FieldLetters(locale.dateFormat(QLocale::ShortFormat));
  const qsizetype d = letters.indexOf(u'd');
  const qsizetype m = letters.indexOf(u'M');
  const qsizetype y = letters.indexOf(u'y');
  if (d < 0 || m < 0 || y < 0)
    return 2;
  // "M/d/yy" has M at 0, d at 2 and y at 4, which gives 0; "yyyy-MM-dd" starts with y and falls
  // through to 2.
  if (m < d && d < y)
    return 0;
  if (d < m && m < y)
    return 1;
  return 2;
}

bool Uses12HourClock(const QLocale &locale) {
  const QString letters = FieldLetters(locale.timeFormat(QLocale::ShortFormat));
  return letters.contains(u'a', Qt::CaseInsensitive);
}

} // namespace

QChar TSecSettings::GetBDateSeparator() {
  static const QString placeholder = QStringLiteral("%bdate%");
  const qsizetype pos = FileSuffix.indexOf(placeholder, 0, Qt::CaseInsensitive);
  const qsizetype after = pos + placeholder.size();
  // "_%bdate%-x" has pos 1, after 8 and size 10, so the separator is "-"; "_%bdate%-" has size 9
  // and gives U+0000.
  BDateSeparator = pos >= 0 && FileSuffix.size() > after + 1 ? FileSuffix.at(after) : QChar(0);
  return BDateSeparator;
}

void SetFileDateFormat(TKlSecCopySettings &settings, int index) {
  if (index < 0 || index >= int(FileDateFormats.size()))
    return;
  settings.FileDateFormat = index;
  ProgramContext().CurFileDateFormat = FileDateFormats[size_t(index)];
}

void InitLocaleFormats(const QLocale &locale) {
  TProgramContext &context = ProgramContext();
  context.ProgFormatSettings = locale;
  context.TimePattern = QStringLiteral("HH:mm");
  if (Uses12HourClock(locale)) {
    // Minutes are written nn in these strings but mm in TimePattern, so the two notations cannot
    // be exchanged.
    context.ShortTimeFormat = QStringLiteral("hh:nn am/pm");
    context.LongTimeFormat = QStringLiteral("hh:nn:ss am/pm");
  } else {
    context.ShortTimeFormat = QStringLiteral("hh:nn");
    context.LongTimeFormat = QStringLiteral("hh:nn:ss");
  }
  switch (DateOrder(locale)) {
  case 0:
    context.DatePattern = QStringLiteral("MM/dd/yyyy");
    break;
  case 1:
    context.DatePattern = QStringLiteral("dd.MM.yyyy");
    break;
  default:
    context.DatePattern = QStringLiteral("yyyy-MM-dd");
    break;
  }
  context.DateFormat = context.DatePattern;
}

TBuResult ResultToBuResult(int code) {
  // 265 is 256 + 9: clearing the flag leaves 9, which gives brShutdown.
  switch (code & ~0x100) {
  case 7:
    return brError;
  case 9:
    return brShutdown;
  case 10:
    return brLogOff;
  case 11:
    return brStandby;
  case 12:
    return brHibernate;
  case 13:
    return brRepeat;
  default:
    return brOK;
  }
}

bool WaitsForRunningProgram(const TAutoTask &task) {
  const TAutoStart kind = task.BuProcess;
  // An entry without a task file has nothing to start, so it never counts as waiting, whatever its
  // start kind.
  return !task.TaskPath.isEmpty() &&
         (kind == asDailyAt || kind == asLogoff || kind == asWeekDay || kind == asByRequest);
}

QString GetLongDayName(int day) {
  return day >= 1 && day <= 7 ? QLocale().dayName(day, QLocale::LongFormat) : QString();
}

QString GetShortDayName(int day) {
  return day >= 1 && day <= 7 ? QLocale().dayName(day, QLocale::ShortFormat) : QString();
}

} // namespace kelbrin
