/*
 * Turns the program's values into the translated texts its windows, logs and reports show, and
 * reads dates back from such texts. The formatters take locale, patterns and size units from
 * ProgramContext at call time and keep no state of their own, so a changed setting shows in the
 * next text. Dates stored as double pass through DateTimeFromDays before they are formatted, and
 * CompareDateTimeText goes the other way, from text through DaysFromDateTime to a number. The
 * small pattern helpers at the top are shared by both directions, so a change to one alters what
 * is written and also what can be read back for sorting.
 */
#include "foundation/KlDisplayTexts.h"

#include "foundation/BuConsts.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace kelbrin {

namespace {

constexpr double MsPerDay = 86400000.0;
// 1899-12-31 and 2500-01-01 as day numbers: the range of valid time stamps.
constexpr double FirstValidTimeStamp = 1.0;
constexpr double EndOfValidTimeStamps = 219148.0;

// Day 0 of the stored form. Both conversions count from here, so a different date would shift the
// values already stored.
QDate DayZero() {
  return QDate(1899, 12, 30);
}

// The short time pattern of the program in Qt's notation: the 12-hour clock
// when the program's short time format asks for one.
QString ShortTimePattern() {
  // The 12-hour test comes first and overrides TimePattern. TimePickerFormat makes no such test
  // and hands TimePattern out as it is.
  const TProgramContext &context = ProgramContext();
  if (context.ShortTimeFormat.contains(QLatin1String("am/pm"), Qt::CaseInsensitive))
    return QStringLiteral("h:mm AP");
  return context.TimePattern.isEmpty() ? QStringLiteral("HH:mm") : context.TimePattern;
}

// The long time pattern of the program in Qt's notation.
QString LongTimePattern() {
  // An "ap" marker makes Qt count "hh" in 12 hours, so 15:04:05 is written as 03:04:05 followed by
  // the marker's text.
  if (ProgramContext().LongTimeFormat.contains(QLatin1String("am/pm"), Qt::CaseInsensitive))
    return QStringLiteral("hh:mm:ss ap");
  return QStringLiteral("HH:mm:ss");
}

// Used for writing in DateTimeToDisplayStr and as the first reading pattern in
// CompareDateTimeText, which keeps displayed columns sortable.
QString DisplayPattern() {
  return DatePickerFormat() + u' ' + ShortTimePattern();
}

} // namespace

QString DateToStr(const QDate &date) {
  return date.isValid() ? ProgramContext().ProgFormatSettings.toString(date, DatePickerFormat())
                        : QString();
}

QString TimeToStr(const QTime &time) {
  return time.isValid() ? ProgramContext().ProgFormatSettings.toString(time, LongTimePattern())
                        : QString();
}

QString DateTimeToStr(const QDateTime &dateTime) {
  return dateTime.isValid() ? DateToStr(dateTime.date()) + u' ' + TimeToStr(dateTime.time())
                            : QString();
}

// The program's own date pattern is not consulted, so text written under another setting is still
// read. With slashes the month comes first: "12/14/2026" is 14 December, while "14/12/2026" fits
// no format and gives an invalid date. The one-letter forms at the end take days and months
// without a leading zero, such as "7.3.2026".
QDate StrToDate(const QString &text) {
  const QString t = text.trimmed();
  // The three orders differ by their separators, so none reads as another.
  for (const char *format :
       {"yyyy-MM-dd", "dd.MM.yyyy", "MM/dd/yyyy", "yyyy-M-d", "d.M.yyyy", "M/d/yyyy"}) {
    const QDate d = QDate::fromString(t, QLatin1String(format));
    if (d.isValid())
      return d;
  }
  return QDate();
}

QString DatePickerFormat() {
  const QString &pattern = ProgramContext().DatePattern;
  return pattern.isEmpty() ? QStringLiteral("yyyy-MM-dd") : pattern;
}

QString TimePickerFormat() {
  const QString &pattern = ProgramContext().TimePattern;
  return pattern.isEmpty() ? QStringLiteral("HH:mm") : pattern;
}

QDateTime DateTimeFromDays(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
    return QDateTime();
  // Before day 0 the fraction still counts forward from midnight, as the
  // stored form has it: -1.25 is 1899-12-29 06:00.
  const double whole = std::trunc(days);
  qint64 ms = qRound64(std::fabs(days - whole) * MsPerDay);
  qint64 dayNumber = qint64(whole);
  // Rounding can fill up the whole day, and QTime has no 24:00 and would come out invalid. For
  // 1.9999999999 the product is about 86399999.99, which rounds to 86400000, so the time becomes 0
  // and the date moves on to day 2.
  if (ms >= qint64(MsPerDay)) {
    ms -= qint64(MsPerDay);
    dayNumber += days < 0 ? -1 : 1;
  }
  const QDate date = DayZero().addDays(dayNumber);
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// The counterpart of DateTimeFromDays. The time is added to the day number from day 0 on and
// subtracted before it, so 1899-12-29 06:00 is day -1 with the fraction 0.25 and gives -1.25. The
// 0 returned for an invalid value is also the number of day 0 at midnight, so a caller cannot tell
// the two apart.
double DaysFromDateTime(const QDateTime &dateTime) {
  if (!dateTime.isValid())
    return 0;
  const qint64 day = DayZero().daysTo(dateTime.date());
  const double fraction = dateTime.time().msecsSinceStartOfDay() / MsPerDay;
  return day >= 0 ? double(day) + fraction : double(day) - fraction;
}

QString SizeToText(qint64 bytes, bool wholeIfNear) {
  return ByteSizeToStr(bytes, ProgramContext().ProgSettings.LogSettings.DecimalSizes, wholeIfNear);
}

QString TimeStampToStr(double dateTime) {
  // Written as a negated range so that NaN, for which both comparisons are false, also ends up as
  // invalid.
  if (!(dateTime >= FirstValidTimeStamp && dateTime < EndOfValidTimeStamps))
    return _("Invalid timestamp");
  const QDateTime value = DateTimeFromDays(dateTime);
  return value.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
         value.time().toString(QStringLiteral("HH:mm:ss"));
}

// The limit hides very old dates as well as invalid ones. A stored 0, which is 1899-12-30,
// therefore shows as an empty cell.
QString DateTimeToDisplayStr(const QDateTime &dateTime) {
  if (!dateTime.isValid() || dateTime.date() < QDate(2000, 1, 1))
    return QString();
  return ProgramContext().ProgFormatSettings.toString(dateTime, DisplayPattern());
}

QString DateTimeToDisplayStr(double dateTime) {
  return DateTimeToDisplayStr(DateTimeFromDays(dateTime));
}

QString GetDateComment(double dateTime) {
  // The negated test also stops NaN. Infinity passes it, but DateTimeFromDays then gives an
  // invalid value and the text stays empty.
  if (!(dateTime > 0))
    return QString();
  const QDateTime value = DateTimeFromDays(dateTime);
  if (!value.isValid())
    return QString();
  return QStringLiteral(" ; ") + value.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString WeekdaysToStr(int days) {
  QStringList names;
  // GetShortDayName counts from 1 while the bits count from 0. The value 65 has bits 0 and 6 set
  // and joins the names of day 1 and day 7; bits above 6 are ignored and 0 gives an empty text.
  for (int bit = 0; bit < 7; ++bit) {
    if (days & (1 << bit))
      names << GetShortDayName(bit + 1);
  }
  return names.join(u',');
}

QString GetCopiedFilesText(qint64 copied, qint64 total, qint64 copiedBytes, qint64 totalBytes) {
  QString format = _("%u of %u files copied (%s of %s)");
  // One large count switches both placeholders, so the two numbers of a line share one style: 12
  // of 12000 formats both with "%.0n". The exchange works on the translated text, so a translation
  // has to keep "%u" for it to take effect.
  if (copied > 9999 || total > 9999)
    format.replace(QLatin1String("%u"), QLatin1String("%.0n"));
  return SafeFormat(format, {copied, total, SizeToText(copiedBytes), SizeToText(totalBytes)});
}

// The values 0 to 3 have whole texts of their own for translation; the other numbers go through a
// format chosen by the English ending.
QString GetOrdinalText(int n) {
  switch (n) {
  case 0:
    return _("no ");
  case 1:
    return _("1st ");
  case 2:
    return _("2nd ");
  case 3:
    return _("3rd ");
  default:
    break;
  }
  // English ordinals: 21st, 22nd, 23rd, but 11th, 12th, 13th.
  const int lastTwo = std::abs(n % 100);
  const int last = std::abs(n % 10);
  const char *format = "%dth ";
  if (lastTwo < 11 || lastTwo > 13) {
    if (last == 1)
      format = "%dst ";
    else if (last == 2)
      format = "%dnd ";
    else if (last == 3)
      format = "%drd ";
  }
  return SafeFormat(_(format), {n});
}

QString GetFileCountText(qint64 count, bool inParentheses) {
  const QString text = CountToText(_("No files"), _("1 file"), _("%u files"), count, true);
  return inParentheses ? QStringLiteral(" (") + text + u')' : text;
}

// A filter that is off returns before the prefix is built, so "RE: " never stands in front of "All
// files".
QString GetFilterDescription(const TTextFilter &filter) {
  QString format;
  if (filter.Mode() == fmInclude)
    format = _("only %s");
  else if (filter.Mode() == fmExclude)
    format = _("all except %s");
  else
    return _("All files");
  const QString prefix = filter.Regular() ? QStringLiteral("RE: ") : QString();
  return prefix + SafeFormat(format, {filter.Filter()});
}

// The parts are kept in lower case so that they can be joined, and only the finished phrase gets
// its capital. Restoring with both flags gives "Uncompressing and decrypting" in English. The
// three "%s" stay in the result for the caller to fill.
QString GetCopyActionText(bool restore, bool compressed, bool encrypted) {
  const QString packing = restore ? _("uncompressing") : _("compressing");
  const QString ciphering = restore ? _("decrypting") : _("encrypting");
  QString phrase;
  if (compressed && encrypted)
    phrase = packing + _(" and ") + ciphering;
  else if (compressed)
    phrase = packing;
  else if (encrypted)
    phrase = ciphering;
  else
    phrase = _("copying");
  return UpperFirstChar(phrase) + u' ' + _("of \"%s\" (%s) to \"%s\"");
}

QString GetDirErrorText(int errorCode) {
  if (errorCode == 2 || errorCode == 3)
    return _("Directory \"%s\" not found!");
  return _("Error accessing directory: \"%s\"");
}

// Code 0 has no case of its own and falls to "Unexpected error" like the unknown codes. The
// exclamation mark is added here, so callers must not add another.
QString GetExitCodeText(int exitCode) {
  QString text;
  switch (exitCode) {
  case 1:
    text = _("Task not found");
    break;
  case 2:
    text = _("Destination path not found");
    break;
  case 3:
    text = _("Source directory not found");
    break;
  case 4:
    text = _("Errors during backup");
    break;
  case 5:
    text = _("The backup was aborted by the user or due to an error");
    break;
  case 6:
    text = _("Invalid task configuration");
    break;
  default:
    text = _("Unexpected error");
    break;
  }
  return text + u'!';
}

// A job that is neither taRestore nor taVerify gets the clean-up wording. An empty text marks a
// code without words for this job, which then takes the run's text: code 2 of a verify job reads
// "Destination path not found!".
QString GetToolJobExitCodeText(int job, TExitCode code) {
  const bool restore = job == taRestore, verify = job == taVerify;
  QString text;
  switch (ExitValue(code)) {
  case 1:
    text = _("Job file not found");
    break;
  case 2:
    if (restore)
      text = _("The restore destination could not be created");
    break;
  case 3:
    text = restore  ? _("The backup or its server could not be reached")
           : verify ? _("The backup, the reference folder or the server could not be reached")
                    : _("Directory or server not found");
    break;
  case 4:
    text = restore  ? _("Errors during restore, or nothing matched")
           : verify ? _("Differences or errors found")
                    : _("Errors while deleting");
    break;
  case 5:
    text = restore  ? _("The restore was aborted by the user or due to an error")
           : verify ? _("The verification was aborted by the user or due to an error")
                    : _("The cleanup was aborted by the user or due to an error");
    break;
  case 6:
    text = restore  ? _("Invalid restore job")
           : verify ? _("Invalid verify job")
                    : _("Invalid cleanup job");
    break;
  default:
    break;
  }
  // GetExitCodeText brings its own "!", so the mark is appended only to the texts chosen here.
  return text.isEmpty() ? GetExitCodeText(code) : text + u'!';
}

// Only one leading dot is removed, so ".tar.gz" shows as "tar.gz".
QString GetExtDisplayName(const QString &ext) {
  const QString name = ext.startsWith(u'.') ? ext.mid(1) : ext;
  return name.isEmpty() ? _("<ohne>") : name;
}

// Both texts are turned into day numbers and compared as such, because the display order of day,
// month and year does not sort as text. Empty and unreadable texts both count as 0 and so compare
// as equal to each other.
int CompareDateTimeText(const QString &a, const QString &b) {
  auto read = [](const QString &text) -> double {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
      return 0;
    const QLocale &locale = ProgramContext().ProgFormatSettings;
    const QStringList patterns = {DisplayPattern(),
                                  DatePickerFormat() + u' ' + LongTimePattern(),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                  QStringLiteral("yyyy-MM-dd HH:mm"),
                                  locale.dateTimeFormat(QLocale::ShortFormat),
                                  QLocale::system().dateTimeFormat(QLocale::ShortFormat)};
    // The first pattern that reads the whole text wins, so the program's own formats stand before
    // the fixed ones and the locales' short forms.
    for (const QString &pattern : patterns) {
      const QDateTime value = locale.toDateTime(trimmed, pattern);
      if (value.isValid())
        return DaysFromDateTime(value);
    }
    // A date without a time counts as midnight, so "2026-12-14" sorts before "2026-12-14
    // 09:18:46".
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    return date.isValid() ? DaysFromDateTime(date.startOfDay()) : 0;
  };
  const double x = read(a), y = read(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

QString GetLogIndent(int logMode) {
  return logMode == 3 ? QStringLiteral("     -> ") : QStringLiteral("      ");
}

// Modes up to 3 return inside the first block, so sizeLimit has no effect on separate files. A
// mode above 7 gets the bare "Zip archive(s)", still followed by the limit when there is one.
QString GetDestModeText(int destMode, qint64 sizeLimit) {
  const QString separator = QStringLiteral(" - ");
  if (destMode <= 3) {
    QString text = _("Separate files");
    switch (destMode) {
    case 0:
      return text + separator + _("Full path of each source");
    case 1:
      return text + separator + _("Full original directory structure");
    case 2:
      return text + separator + _("One directory without full path");
    case 3:
      return text + separator + _("Separated by root directory");
    default:
      return text; // negative modes
    }
  }
  QString text = _("Zip archive(s)");
  switch (destMode) {
  case 4:
    text += separator + _("All files into one zip archive");
    break;
  case 5:
    text += separator + _("Separated by root directory");
    break;
  case 6:
    text += separator + _("Separated by volume and subdirectory");
    break;
  case 7:
    text += separator + _("Separated by subdirectory");
    break;
  default:
    break;
  }
  if (sizeLimit > 0)
    text += QStringLiteral(" (<= ") + SizeToText(sizeLimit) + u')';
  return text;
}

QString GetBackupModeName(int mode) {
  switch (mode) {
  case 1:
    return _("Full (new)");
  case 2:
    return _("Differential");
  case 3:
    return _("Incremental");
  default:
    return _("Update");
  }
}

QString GetSyncModeName(int mode) {
  switch (mode) {
  case 1:
    return _("All files");
  case 2:
    return _("Selected files, retain other");
  case 3:
    return _("Selected files, delete other");
  default:
    return _("Off");
  }
}

// The two lowest bits hold the level and the higher ones the options. Level 0 is "Off" whatever
// option bits are set.
QString GetLogModeText(int logMode) {
  const int level = logMode & 3;
  if (level == 0)
    return _("Off");
  QString flags;
  // Each later letter is put in front of the earlier ones, so the tests run in reverse of the
  // displayed order. 0xC5 has level 1 and collects "P", then "EP", then "WEP", giving "Short
  // (WEP)".
  if (logMode & 0x40)
    flags = _("P");
  if (logMode & 0x80)
    flags = _("E") + flags;
  // Bit 4 has a different letter for each of the levels 1 and 2 and none for level 3, so the value
  // 7 reads just "Verbose".
  if (logMode & 4) {
    if (level == 2)
      flags = _("S") + flags;
    else if (level == 1)
      flags = _("W") + flags;
  }
  QString name = level == 1 ? _("Short") : (level == 2 ? _("Long") : _("Verbose"));
  if (!flags.isEmpty())
    name += QStringLiteral(" (") + flags + u')';
  return name;
}

} // namespace kelbrin
