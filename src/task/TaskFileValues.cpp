#include "task/TaskFileValues.h"

#include "copyengine/Crypt.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace kelbrin {

namespace {

const QDate BaseDate(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;

QDate DaysToDate(double days) {
  return BaseDate.addDays(static_cast<qint64>(std::floor(days)));
}

QTime FractionToTime(double days) {
  const double frac = days - std::floor(days);
  const int ms = static_cast<int>(std::llround(frac * MsPerDay));
  return QTime::fromMSecsSinceStartOfDay(qMin(ms, 86399999));
}

double ToDays(const QDate &d, const QTime &t) {
  return static_cast<double>(BaseDate.daysTo(d)) + t.msecsSinceStartOfDay() / MsPerDay;
}

// A two-digit year of a locale format reads as 19yy in Qt; dates of a backup
// program lie in this century.
QDate FixTwoDigitYear(QDate d, const QString &format) {
  if (d.isValid() && !format.contains(QStringLiteral("yyyy")) && d.year() < 1950)
    d = d.addYears(100);
  return d;
}

QList<QLocale> Locales() {
  QList<QLocale> list{QLocale(), QLocale::system()};
  if (list[0] == list[1])
    list.removeLast();
  return list;
}

// The format with the other width of year: "yy" for "yyyy" and back, since
// a short form written elsewhere may carry a four-digit year and the other way
// round. Empty when the format has no year.
QString WithOtherYearWidth(const QString &format) {
  QString other = format;
  if (format.contains(QStringLiteral("yyyy")))
    other.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
  else if (format.contains(QStringLiteral("yy")))
    other.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  else
    other.clear();
  return other;
}

QDate ParseLocaleDate(const QLocale &loc, const QString &text, const QString &format) {
  return FixTwoDigitYear(loc.toDate(text, format), format);
}

// Numeric forms of the common locales that neither locale of this system may
// have: a dot or a dash means day first, a leading year means year first; a
// slash means month first as in the US, else day first (which reads only
// where the day is above 12).
const char *const OtherSystemsDateForms[] = {"d.M.yyyy", "d.M.yy",   "d-M-yyyy",
                                             "yyyy/M/d", "yyyy.M.d", "M/d/yyyy",
                                             "M/d/yy",   "d/M/yyyy", "d/M/yy"};

QDate ParseDate(const QString &text) {
  for (const char *fmt : {"yyyy-MM-dd", "yyyy-M-d"}) {
    const QDate d = QDate::fromString(text, QLatin1StringView(fmt));
    if (d.isValid())
      return d;
  }
  // The forms of this system's locales first: they decide an order of day
  // and month that the text alone leaves open.
  for (const QLocale &loc : Locales())
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
      const QString fmt = loc.dateFormat(type);
      for (const QString &f : {fmt, WithOtherYearWidth(fmt)}) {
        if (f.isEmpty())
          continue;
        const QDate d = ParseLocaleDate(loc, text, f);
        if (d.isValid())
          return d;
      }
    }
  const QLocale c = QLocale::c();
  for (const char *fmt : OtherSystemsDateForms) {
    const QDate d = ParseLocaleDate(c, text, QLatin1StringView(fmt));
    if (d.isValid())
      return d;
  }
  return QDate();
}

QTime ParseTime(const QString &text) {
  for (const char *fmt : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
    const QTime t = QTime::fromString(text, QLatin1StringView(fmt));
    if (t.isValid())
      return t;
  }
  for (const QLocale &loc : Locales())
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
      const QTime t = loc.toTime(text, type);
      if (t.isValid())
        return t;
    }
  return QTime();
}

} // namespace

double QDateTimeToDays(const QDateTime &dt) {
  return ToDays(dt.date(), dt.time());
}

QString DateToTaskText(double date) {
  return DaysToDate(date).toString(QStringLiteral("yyyy-MM-dd"));
}

QString TimeToTaskText(double dayTime) {
  return FractionToTime(dayTime).toString(QStringLiteral("HH:mm"));
}

QString DateTimeToTaskText(double dateTime) {
  return DaysToDate(dateTime).toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
         FractionToTime(dateTime).toString(QStringLiteral("HH:mm:ss"));
}

bool TaskTextToDate(const QString &text, double &date) {
  const QDate d = ParseDate(text.trimmed());
  date = d.isValid() ? static_cast<double>(BaseDate.daysTo(d)) : 0;
  return d.isValid();
}

bool TaskTextToTime(const QString &text, double &dayTime) {
  const QTime t = ParseTime(text.trimmed());
  dayTime = t.isValid() ? t.msecsSinceStartOfDay() / MsPerDay : 0;
  return t.isValid();
}

bool TaskTextToDateTime(const QString &text, double &dateTime) {
  dateTime = 0;
  const QString s = text.trimmed();
  for (const char *fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm"}) {
    const QDateTime dt = QDateTime::fromString(s, QLatin1StringView(fmt));
    if (dt.isValid()) {
      dateTime = QDateTimeToDays(dt);
      return true;
    }
  }
  for (const QLocale &loc : Locales())
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
      const QString fmt = loc.dateTimeFormat(type);
      const QDateTime dt = loc.toDateTime(s, fmt);
      if (dt.isValid()) {
        dateTime = ToDays(FixTwoDigitYear(dt.date(), fmt), dt.time());
        return true;
      }
    }
  // A date alone, or a date and a time in any of the accepted forms.
  const qsizetype blank = s.indexOf(u' ');
  const QDate d = ParseDate(blank < 0 ? s : s.left(blank));
  if (!d.isValid())
    return false;
  QTime t(0, 0);
  if (blank >= 0) {
    t = ParseTime(s.mid(blank + 1).trimmed());
    if (!t.isValid())
      return false;
  }
  dateTime = ToDays(d, t);
  return true;
}

QString EncodeHashQuotes(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'#')
      out += QStringLiteral("##");
    else if (c == u'"')
      out += u'#';
    else
      out += c;
  }
  return out;
}

QString DecodeHashQuotes(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'#') {
      out += c;
    } else if (i + 1 < text.size() && text.at(i + 1) == u'#') {
      out += u'#';
      ++i;
    } else {
      out += u'"';
    }
  }
  return out;
}

QString ProtectIniValue(const QString &value) {
  if (value.isEmpty())
    return value;
  const bool edgeBlank = value.front() <= u' ' || value.back() <= u' ';
  const bool quoted = value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
  return edgeBlank || quoted ? u'"' + value + u'"' : value;
}

QString StoredPasswordText(const QByteArray &password) {
  return ProtectIniValue(QString::fromLatin1(EncryptPassword(SettingsKey(), password, 64, false)));
}

} // namespace kelbrin
