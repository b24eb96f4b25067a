/*
 * Turns the words between "%" signs in destinations, folders and log names into their values when
 * the text is used. Put does most of the replacing and asks for a value only when the text holds
 * the placeholder, so lookups such as shell folders or volume labels are skipped otherwise. The
 * functions driven by tables pair each placeholder with its value by index and work in table
 * order, so a text passes through one replacement after the other. Where a variant takes a
 * QDateTime, that one does the work and its partner passes it the current time.
 */
#include "foundation/PlaceHolders.h"

#include "foundation/BuConsts.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinShell.h"
#include "platform/Mounts.h"

#include <QProcessEnvironment>
#include <functional>

namespace kelbrin {

namespace {

bool Holds(const QString &text, const QString &placeholder) {
  return text.contains(placeholder, Qt::CaseInsensitive);
}

// Replaces placeholder when the text holds it; value is computed only then.
void Put(QString &text, const QString &placeholder, const std::function<QString()> &value) {
  if (Holds(text, placeholder))
    text.replace(placeholder, value(), Qt::CaseInsensitive);
}

// Pads with zeros to at least width digits and cuts nothing: 7 at width 3 gives "007", 1234 at
// width 3 stays "1234".
QString Digits(qint64 n, int width) {
  return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// The loop takes off every "/" at the end, so "/mnt/usb//" gives "/mnt/usb" and the root "/" gives
// an empty string.
QString WithoutTrailingDelimiter(QString folder) {
  while (folder.endsWith(u'/'))
    folder.chop(1);
  return folder;
}

// Short day names end in a dot in some locales; without this step "Mo." would carry its dot into a
// file or folder name.
QString NameText(const QString &name) {
  return SafeNameValue(DeleteChar(name, u'.'));
}

QString UserName() {
  return SafeNameValue(GetLogonUserName());
}

QString ComputerName() {
  return SafeNameValue(GetLocalComputerName());
}

// The year is the one weekNumber() reports, not date.year(): with the calendar year, 2024-12-30
// would read 2024-01 and clash with the first week of 2024.
QString YearAndWeek(const QDate &date) {
  int year = 0;
  const int week = date.weekNumber(&year);
  return Digits(year, 4) + u'-' + Digits(week, 2);
}

// Shifts the day by the weekdays missing before the 1st and counts rows of seven. In September
// 2024, which begins on a Sunday (7), day 1 gives 6 / 7 + 1 = 1, day 2 gives 7 / 7 + 1 = 2 and day
// 30 gives 35 / 7 + 1 = 6.
int WeekOfMonth(const QDate &date) {
  const int firstWeekday = QDate(date.year(), date.month(), 1).dayOfWeek(); // Monday = 1
  return (date.day() - 1 + firstWeekday - 1) / 7 + 1;
}

// The value of a counter with N values for x; empty when N is no number or
// below 1.
QString CounterValue(const QString &number, qint64 x) {
  qint64 n = 0;
  if (!TryTextToInt64(number, n) || n < 1)
    return QString();
  // The width follows N, not the value, so up to N = 999 the names of one cycle have the same
  // length: N = 12 runs from "01" to "12".
  const int width = n <= 9 ? 1 : (n <= 99 ? 2 : 3);
  // x counts from 1, so it is shifted to 0 for the division and back afterwards: day 366 with N =
  // 7 gives 365 % 7 + 1 = 2.
  qint64 value = (x - 1) % n;
  // The remainder keeps the sign of the dividend in C++: x = 0 with N = 7 leaves -1, which becomes
  // 6 here and 7 in the result.
  if (value < 0)
    value += n;
  return Digits(value + 1, width);
}

void ExpandCounters(QString &text, const QDate &date, int count) {
  const struct {
    QChar kind;
    qint64 x;
  } counters[] = {{u'd', date.dayOfYear()},
                  {u'w', date.weekNumber()},
                  {u'm', date.month()},
                  {u'y', date.year()},
                  {u'v', count}};
  for (const auto &counter : counters) {
    const QString head = QStringLiteral("%") + counter.kind + u'#';
    // The first match of a kind sets N, and the replacement below covers only identical spellings:
    // in "%d#7%-%d#31%" the second counter stays as written.
    const qsizetype p = text.indexOf(head, 0, Qt::CaseInsensitive);
    if (p < 0)
      continue;
    const qsizetype q = text.indexOf(u'%', p + 3);
    if (q < 0)
      continue; // no closing "%": not a counter
    const QString whole = text.mid(p, q - p + 1);
    // When the closing "%" follows the head directly, as in "%d#%", there is no N to read and the
    // counter is removed.
    const QString value =
        q > p + 3 ? CounterValue(text.mid(p + 3, q - p - 3), counter.x) : QString();
    text.replace(whole, value, Qt::CaseInsensitive);
  }
}

// An empty variable counts as unset; the callers take the empty result as the sign to leave the
// user's text alone.
QString EnvValue(const QString &name) {
  if (name.isEmpty())
    return QString();
  QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
  if (!value.isEmpty())
    return value;
  // Task files written elsewhere spell names in any case.
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Several keys can differ only by case on Unix-like systems; the first match with a non-empty
  // value wins.
  for (const QString &key : environment.keys()) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      value = environment.value(key);
      if (!value.isEmpty())
        return value;
    }
  }
  return QString();
}

// The text usually brings its own "/" after the placeholder, as in "%desktop%/x"; a value that
// kept its trailing one would double it.
QString FolderValue(const QString &folder) {
  return WithoutTrailingDelimiter(folder);
}

// "%drive%" of a log name: the share of a share path, the mount point of a
// local path without trailing "/" ("" for the root file system).
QString DriveOfDest(const QString &dest) {
  if (dest.startsWith(u':'))
    return QString();
  if (IsSharePath(dest))
    return ShareRootOf(NormalizeSharePath(dest));
  if (!IsAbsolutePath(dest))
    return QString();
  return WithoutTrailingDelimiter(GetPathVolumeRoot(dest));
}

// A label path (":" first) is resolved only to learn its label: the resolved path is dropped, and
// Nobody() as the asker keeps a log name from raising a question. For other destinations the order
// of the tests matters, as the label is read only once the drive is known to be local or
// removable.
QString VolumeOfDest(const QString &dest) {
  QString label;
  if (dest.startsWith(u':')) {
    QString resolved = dest;
    return ResolveVolumePath(resolved, label, false, Nobody()) == vpResolved ? SafeNameValue(label)
                                                                             : QString();
  }
  if (dest.isEmpty() || !IsLocalOrRemovableDrive(dest) || !GetDriveVolumeLabel(dest, label))
    return QString();
  return SafeNameValue(label);
}

} // namespace

// The test for "." and ".." looks at the whole value after the loop, so "../x" has already become
// ".._x" and passes, while ".." alone becomes "_". An empty value stays empty.
QString SafeNameValue(const QString &value) {
  QString safe = value;
  for (QChar &c : safe) {
    if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7F)
      c = u'_';
  }
  if (safe == QLatin1String(".") || safe == QLatin1String(".."))
    return QStringLiteral("_");
  return safe;
}

// All values come from the one moment now, so a name can't mix the date before midnight with the
// time after it. The indexes are positions in DatePlaceholders and TimePlaceholders, so reordering
// those tables needs the same change here.
QString ExpandDatePlaceholdersFmt(const QString &text, const QLocale &locale, int count,
                                  const QDateTime &now) {
  QString result = text;
  if (!result.contains(u'%'))
    return result;
  const QDate date = now.date();
  const QTime time = now.time();
  const int weekday = date.dayOfWeek();

  Put(result, DatePlaceholders[0], [&] { return date.toString(QStringLiteral("yyyy-MM-dd")); });
  Put(result, DatePlaceholders[1], [&] { return YearAndWeek(date); });
  Put(result, DatePlaceholders[2],
      [&] { return NameText(locale.dayName(weekday, QLocale::ShortFormat)); });
  Put(result, DatePlaceholders[3],
      [&] { return NameText(locale.dayName(weekday, QLocale::LongFormat)); });
  Put(result, DatePlaceholders[4], [&] { return QString::number(weekday); });
  Put(result, DatePlaceholders[5], [&] { return Digits(date.dayOfYear(), 3); });
  Put(result, DatePlaceholders[6], [&] { return Digits(date.weekNumber(), 2); });
  Put(result, DatePlaceholders[7], [&] { return Digits(date.day(), 2); });
  Put(result, DatePlaceholders[8], [&] { return QString::number(WeekOfMonth(date)); });
  Put(result, DatePlaceholders[9], [&] { return Digits(date.month(), 2); });
  // The standalone form is the month name as used without a day; languages such as Polish or
  // Russian inflect it inside a full date.
  Put(result, DatePlaceholders[10],
      [&] { return NameText(locale.standaloneMonthName(date.month(), QLocale::LongFormat)); });
  Put(result, DatePlaceholders[11], [&] { return Digits(date.year(), 4); });
  Put(result, DatePlaceholders[12], UserName);
  Put(result, DatePlaceholders[13], ComputerName);

  if (count > 0)
    ExpandCounters(result, date, count);

  Put(result, TimePlaceholders[0], [&] { return time.toString(QStringLiteral("HHmmss")); });
  Put(result, TimePlaceholders[1], [&] { return time.toString(QStringLiteral("HH")); });
  Put(result, TimePlaceholders[2], [&] { return time.toString(QStringLiteral("mm")); });
  // Entries 3 to 7 are the counters with a literal "?"; if the user left the "?" in place, nothing
  // is put there.
  for (int i = 3; i <= 7; ++i)
    Put(result, TimePlaceholders[size_t(i)], [] { return QString(); });
  Put(result, TimePlaceholders[8], UserName);
  Put(result, TimePlaceholders[9], ComputerName);
  Put(result, TimePlaceholders[10], [] { return QString(); });
  Put(result, TimePlaceholders[11], [] { return QString(); });
  return result;
}

QString ExpandDatePlaceholdersFmt(const QString &text, const QLocale &locale, int count) {
  return ExpandDatePlaceholdersFmt(text, locale, count, QDateTime::currentDateTime());
}

QString ExpandDatePlaceholders(const QString &text, int count) {
  return ExpandDatePlaceholdersFmt(text, QLocale::system(), count);
}

QString ExpandPathPlaceholders(const QString &text) {
  QString result = text;
  if (!result.contains(u'%'))
    return result;
  // table1 runs parallel to FolderPlaceholders and table2 to EnvFolderPlaceholders. The loops take
  // their length from those arrays, so an entry added there needs its value at the same index
  // here. "%user%" and "%computer%" are emptied by this table but filled by the date table, so the
  // order in which a text passes the two functions changes the result.
  const std::function<QString()> table1[] = {
      [] { return FolderValue(GetShellFolderPath(5)); },
      [] { return FolderValue(GetShellFolderPath(26)); },
      [] { return FolderValue(GetShellFolderPath(40)); },
      [] { return FolderValue(GetShellFolderPath(0)); },
      [] { return FolderValue(GetShellFolderPath(6)); },
      [] { return FolderValue(GetProgramFilesFolder(0)); },
      [] { return FolderValue(ProgramContext().ProgramPath); },
      UserName,
      ComputerName,
      [] { return QString(); },
      [] { return QString(); }};
  for (size_t i = 0; i < FolderPlaceholders.size(); ++i)
    Put(result, FolderPlaceholders[i], table1[i]);
  const std::function<QString()> table2[] = {[] { return FolderValue(GetShellFolderPath(26)); },
                                             [] { return FolderValue(GetShellFolderPath(28)); },
                                             [] { return FolderValue(GetAllUsersProfileDir()); },
                                             [] { return FolderValue(GetPublicDir()); },
                                             [] { return FolderValue(GetProgramFilesFolder(4)); },
                                             [] { return FolderValue(GetProgramFilesFolder(5)); },
                                             [] { return FolderValue(GetProgramFilesFolder(2)); },
                                             [] { return FolderValue(GetProgramFilesFolder(3)); },
                                             [] { return FolderValue(GetAllUsersProfileDir()); },
                                             [] { return FolderValue(GetShellFolderPath(40)); }};
  for (size_t i = 0; i < EnvFolderPlaceholders.size(); ++i)
    Put(result, EnvFolderPlaceholders[i], table2[i]);
  return result;
}

QString ExpandDestPlaceholdersAt(const QString &dest, const QString &label, int count,
                                 const QDateTime &now) {
  QString result = dest;
  // Has to come before the date and time step at the end, which removes any "%volume%" still in
  // the text.
  Put(result, TimePlaceholders[10], [&] { return SafeNameValue(label); });
  // The items are collected first, so that a value is never scanned again.
  QStringList items;
  int from = 1;
  // The loop itself doesn't change from: FindEnclosedItem moves it on, and an empty item ends the
  // scan.
  for (QString item = FindEnclosedItem(result, u'%', from); !item.isEmpty();
       item = FindEnclosedItem(result, u'%', from)) {
    if (item.startsWith(QLatin1String("%evar"), Qt::CaseInsensitive))
      items << item;
  }
  for (const QString &item : items) {
    // In "%evar(HOME)%" the brackets stand at 5 and 10, so mid(6, 4) gives "HOME". An item without
    // both brackets is left as written.
    const qsizetype open = item.indexOf(u'(');
    const qsizetype close = open < 0 ? -1 : item.indexOf(u')', open + 1);
    if (close < 0)
      continue;
    const QString value = EnvValue(item.mid(open + 1, close - open - 1));
    if (!value.isEmpty())
      result.replace(item, value, Qt::CaseInsensitive);
  }
  return ExpandDatePlaceholdersFmt(result, ProgramContext().ProgFormatSettings, count, now);
}

QString ExpandDestPlaceholders(const QString &dest, const QString &label, int count) {
  return ExpandDestPlaceholdersAt(dest, label, count, QDateTime::currentDateTime());
}

// One pass from left to right builds a new string, so values put in are not searched for further
// names. Signs are paired as they come, and an unset name keeps both of its own: with A unset,
// "%A%B%" stays as written even if B is set.
QString ExpandEnvPlaceholders(const QString &text) {
  QString result;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const qsizetype open = text.indexOf(u'%', i);
    const qsizetype close = open < 0 ? -1 : text.indexOf(u'%', open + 1);
    if (close < 0) {
      result += text.mid(i);
      break;
    }
    result += text.mid(i, open - i);
    const QString value = EnvValue(text.mid(open + 1, close - open - 1));
    result += value.isEmpty() ? text.mid(open, close - open + 1) : value;
    i = close + 1;
  }
  return result;
}

QString ExpandLogPlaceholdersAt(const QString &name, const QString &dest, const QDateTime &now) {
  QString result = name;
  if (!result.contains(u'%'))
    return result;
  const QDate date = now.date();
  // Paired with LogPlaceholders by index. dest goes in as entry 7, so placeholders of entries 0 to
  // 6 inside it stay as written, while those of entries 8 and 9 are still replaced.
  const std::function<QString()> values[] = {
      [&] { return date.toString(QStringLiteral("yyyy-MM-dd")); },
      [&] { return now.time().toString(QStringLiteral("HHmmss")); },
      [&] { return YearAndWeek(date); },
      [&] { return Digits(date.year(), 4) + u'-' + Digits(date.month(), 2); },
      [&] { return Digits(date.year(), 4); },
      UserName,
      ComputerName,
      [&] { return dest; },
      [&] { return DriveOfDest(dest); },
      [&] { return VolumeOfDest(dest); }};
  for (size_t i = 0; i < LogPlaceholders.size(); ++i)
    Put(result, LogPlaceholders[i], values[i]);
  return result;
}

QString ExpandLogPlaceholders(const QString &name, const QString &dest) {
  return ExpandLogPlaceholdersAt(name, dest, QDateTime::currentDateTime());
}

// Looks at the date and time tables alone: "%desktop%" and "%evar(HOME)%" give false, "%volume%"
// gives true.
bool ContainsPlaceholders(const QString &text) {
  if (!text.contains(u'%'))
    return false;
  for (const QString &placeholder : DatePlaceholders) {
    if (Holds(text, placeholder))
      return true;
  }
  for (size_t i = 0; i < TimePlaceholders.size(); ++i) {
    const QString &placeholder = TimePlaceholders[i];
    // These entries spell N as "?", so "%d#7%" would not match the whole entry, but it does match
    // the head "%d#".
    const bool byHead = i >= 3 && i <= 6; // "%d#", "%w#", "%m#", "%y#"
    if (Holds(text, byHead ? placeholder.left(3) : placeholder))
      return true;
  }
  return false;
}

// "/backup/%year%/x" splits into "", "backup", "%year%" and "x"; the empty first part supplies the
// leading "/", and the result is "/backup/". The path holds a "%", so the loop breaks at the last
// part at the latest and adds no "/" behind a file name. A "%" in the first part gives an empty
// string.
QString CutAtPlaceholder(const QString &path) {
  if (!path.contains(u'%'))
    return path;
  QString result;
  for (const QString &part : path.split(u'/')) {
    if (part.contains(u'%'))
      break;
    result += part + u'/';
  }
  return result;
}

} // namespace kelbrin
