/*
 * Turns the stored clean-up choices into tests and display texts. The Make functions prepare a
 * rule from plain settings, and its Passes method then judges one time or name at a time. Age
 * limits are UTC seconds of a local midnight; dates found in names are converted the same way
 * before they are compared. The current date comes in as a parameter, so a caller can use one day
 * for a whole run.
 */
#include "jobs/CleanupRules.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "task/KeptCopyNames.h"

#include <algorithm>
#include <numeric>

namespace kelbrin {

namespace {

QString CountNoun(int n, const char *one, const char *many) {
  return CountToText(QString(), QStringLiteral("1 ") + _(one), QStringLiteral("%u ") + _(many), n,
                     true);
}

// A date read from four, two and two digits at pos, pos+5 and pos+8.
QDate DateAt(const QString &name, int pos) {
  // Also catches the -1 of a failed search, so callers need not test for it. The toInt checks
  // below are still needed: a real "?" in a name looks like a masked digit.
  if (pos < 0 || pos + 10 > name.size())
    return {};
  bool okY = false, okM = false, okD = false;
  const int y = name.mid(pos, 4).toInt(&okY);
  const int m = name.mid(pos + 5, 2).toInt(&okM);
  const int d = name.mid(pos + 8, 2).toInt(&okD);
  if (!okY || !okM || !okD)
    return {};
  return QDate(y, m, d); // invalid for 30 February and the like
}

} // namespace

// A time exactly at the limit is not "older" but does count as "since", so the two tests never
// overlap.
bool TCleanupAgeRule::Passes(qint64 utcSeconds) const {
  switch (Test) {
  case 1:
    return utcSeconds < Limit;
  case 2:
    return utcSeconds >= Limit;
  default:
    return true;
  }
}

qint64 LocalMidnightUtc(const QDate &date) {
  return QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

// On 15 May, two weeks give a limit of 1 May 00:00 local time: a file from 30 April 23:59 passes,
// one from 1 May does not. Months follow the calendar, so one month before 31 March is the last
// day of February.
TCleanupAgeRule MakeCleanupAgeRule(int ageMode, int count, const QDate &date, bool rootDirs,
                                   const QDate &today) {
  const int n = std::clamp(count, 1, 999);
  TCleanupAgeRule rule;
  QString text;
  QDate limit;
  switch (ageMode) {
  case 1:
    limit = today.addDays(-n);
    text = SafeFormat(_("older than %s"), {CountNoun(n, "day", "days")});
    break;
  case 2:
    limit = today.addDays(-7 * qint64(n));
    text = SafeFormat(_("older than %s"), {CountNoun(n, "week", "weeks")});
    break;
  case 3:
    limit = today.addMonths(-n);
    text = SafeFormat(_("older than %s"), {CountNoun(n, "month", "months")});
    break;
  case 4:
    limit = today.addMonths(-12 * n);
    text = SafeFormat(_("older than %s"), {CountNoun(n, "year", "years")});
    break;
  case 5:
    limit = date;
    text = SafeFormat(_("older than %s"), {DateToStr(date)});
    break;
  case 6:
    limit = date;
    text = SafeFormat(_("since %s"), {DateToStr(date)});
    break;
  default:
    rule.Text = _("All files");
    return rule;
  }
  rule.Test = ageMode == 6 ? 2 : 1;
  rule.Limit = LocalMidnightUtc(limit);
  rule.Text = (rootDirs ? _("Only root directories ") : _("Only files ")) + text;
  return rule;
}

qint64 SecCopyLimit(int unit, int count, const QDate &today) {
  const int n = std::clamp(count, 1, 999);
  QDate limit;
  if (unit == 1)
    limit = today.addMonths(-n);
  else if (unit == 2)
    limit = today.addMonths(-12 * n);
  else
    limit = today.addDays(-7 * qint64(n));
  return LocalMidnightUtc(limit);
}

// Replaces characters one for one, so a position found in the mask is valid in the name as well.
QString MaskDigitsFrom(const QString &name, int pos) {
  QString out = name;
  for (int i = std::max(0, pos); i < out.size(); ++i)
    if (out[i] >= u'0' && out[i] <= u'9')
      out[i] = u'?';
  return out;
}

// Finds the suffix text before %bdate% in the name and looks for a date from there on. With suffix
// "old-%bdate%", the name "report.old-2024-03-05.txt" matches "old-" at 7 and the date at 11. The
// date must be followed by a dot, end the name, or be followed by the separator, a time and a dot.
QDate DatedCopyDate(const QString &fileName, const TSecSettings &sec) {
  const QString placeholder = QStringLiteral("%bdate%");
  const int at = sec.FileSuffix.indexOf(placeholder, 0, Qt::CaseInsensitive);
  if (at < 0)
    return {};
  const QString fixed = sec.FileSuffix.left(at);
  int start = 0;
  if (!fixed.isEmpty()) {
    start = fileName.indexOf(fixed, 0, Qt::CaseInsensitive);
    if (start < 0)
      return {};
  }
  const QString mask = MaskDigitsFrom(fileName, start);
  const QString dateMask = QStringLiteral("?\?\?\?-?\?-?\?");
  int pos = mask.indexOf(dateMask + u'.', start);
  if (pos < 0) {
    pos = mask.indexOf(dateMask, start);
    if (pos >= 0 && pos + 10 != mask.size())
      pos = -1;
  }
  if (pos < 0) {
    const QChar sep = sec.BDateSeparator.isNull() ? QChar(u'-') : sec.BDateSeparator;
    pos = mask.indexOf(dateMask + sep + QStringLiteral("?\?-?\?-?\?."), start);
  }
  return DateAt(fileName, pos);
}

// Judges by the date in the name, not by the file time. A copy dated on the limit day itself is
// kept.
bool IsOldDatedCopy(const QString &fileName, const TSecSettings &bak, const TSecSettings &sync,
                    qint64 limit) {
  for (const TSecSettings *sec : {&bak, &sync}) {
    if (!sec->Selection.Contains(ssFiles))
      continue;
    const QDate d = DatedCopyDate(fileName, *sec);
    if (d.isValid() && LocalMidnightUtc(d) < limit)
      return true;
  }
  return false;
}

bool IsOldDatedFolder(const QString &folderName, qint64 limit) {
  // Only the first date pattern counts; if it is no real date, a later one is not tried.
  const int pos = MaskDigitsFrom(folderName, 0).indexOf(QStringLiteral("?\?\?\?-?\?-?\?"));
  const QDate d = DateAt(folderName, pos);
  return d.isValid() && LocalMidnightUtc(d) < limit;
}

bool TTypeRule::Passes(const QString &fileName) const {
  if (Mode != 1 && Mode != 2)
    return true;
  // Only the part after the last dot counts: "a.tar.gz" is "GZ". A name without a dot has an empty
  // type, which MakeTypeRule never lists, so it fails mode 1 and passes mode 2.
  const int dot = fileName.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toUpper();
  const bool listed = Types.contains(ext);
  return Mode == 1 ? listed : !listed;
}

TTypeRule MakeTypeRule(int mode, const QString &commaList) {
  TTypeRule rule;
  rule.Mode = mode == 1 || mode == 2 ? mode : 0;
  for (QString t : commaList.split(u',', Qt::SkipEmptyParts)) {
    t = t.trimmed();
    while (t.startsWith(u'.'))
      t.remove(0, 1);
    if (!t.isEmpty())
      rule.Types.append(t.toUpper());
  }
  if (rule.Mode == 1)
    rule.Text = SafeFormat(_("of type \"%s\""), {commaList});
  else if (rule.Mode == 2)
    rule.Text = SafeFormat(_("except for types \"%s\""), {commaList});
  else
    rule.Text = _("all");
  return rule;
}

QString KeptCopyFilterText(const TSecSettings &sec) {
  if (!sec.Selection.Contains(ssFiles) || sec.FileSuffix.isEmpty())
    return QString();
  QStringList items;
  for (const QString &item : sec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
    const int hash = item.indexOf(u'#');
    items.append(QStringLiteral("*.") + (hash >= 0 ? item.left(hash) : MakeSuffixMask(item)) +
                 u'*');
  }
  return items.join(u'|');
}

QString KeptFolderMask(const TSecSettings &sec) {
  // Without this test an empty prefix would give a bare "*", which matches every folder.
  if (!sec.Selection.Contains(ssDirs) || sec.DirPrefix.isEmpty())
    return QString();
  return MakeSuffixMask(sec.DirPrefix) + u'*';
}

// Both vectors must be parallel; the result holds indexes into them. Sizes 40, 30, 50 with times
// 3, 1, 2 and goal 60 give 1 and 2: 30 is too little, 80 is enough. Equal times keep their input
// order, and if the goal is out of reach all are returned.
std::vector<int> SelectOldestForSpace(const std::vector<qint64> &sizes,
                                      const std::vector<qint64> &times, qint64 goal) {
  std::vector<int> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  if (goal <= 0)
    return {};
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return times[size_t(a)] < times[size_t(b)]; });
  std::vector<int> taken;
  qint64 sum = 0;
  for (int i : order) {
    if (sum >= goal)
      break;
    taken.push_back(i);
    sum += sizes[size_t(i)];
  }
  return taken;
}

} // namespace kelbrin
