/*
 * Builds and recognises the names and folders under which older versions of files are kept, for
 * backup and for synchronisation. A pattern may hold date and time tags and a "#" for the
 * generation number; expanding it gives a concrete name, turning it into a mask finds such names
 * again. The name functions attach a suffix to the file name, while the folder functions choose a
 * place from DirMode. Current time for the tags comes from one replaceable clock, and default
 * affixes come from the program settings.
 */
#include "task/KeptCopyNames.h"

#include "copyengine/FormCodec.h"
#include "foundation/KlExceptions.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"

#include <QDate>
#include <QTimeZone>
#include <climits>
#include <cmath>

namespace kelbrin {

namespace {

// The static sits inside the function, so it is built on first use and does not depend on the
// start-up order of other files.
std::function<QDateTime()> &Clock() {
  static std::function<QDateTime()> clock;
  return clock;
}

const QString FDateTag = QStringLiteral("%fdate%");
const QString BDateTag = QStringLiteral("%bdate%");
const QString BTimeTag = QStringLiteral("%btime%");
constexpr qint64 FileTimeUnixOffset = 116444736000000000LL; // 1601 -> 1970 in 100 ns

// The settings are looked up on each call and not cached, so a changed preference takes effect
// with the next name.
const TKlSecCopySettings &NamePrefs() {
  return ProgramContext().ProgSettings.SecCopySettings;
}

// Without a file time, %fdate% stays in the text unchanged. Tags are found in upper or lower case.
QString ExpandDates(const QString &pattern, const qint64 *fileTime) {
  QString s = pattern;
  if (fileTime)
    s.replace(FDateTag,
              FormatFileDate(ProgramContext().CurFileDateFormat.Fmt, FileTimeToNameTime(*fileTime)),
              Qt::CaseInsensitive);
  // The clock is read once for both tags, so a date and time in the same name belong to the same
  // moment even around midnight.
  const QDateTime now = NameClockNow();
  s.replace(BDateTag, now.toString(QStringLiteral("yyyy-MM-dd")), Qt::CaseInsensitive);
  s.replace(BTimeTag, now.toString(QStringLiteral("HH-mm-ss")), Qt::CaseInsensitive);
  return s;
}

QString MaskOf(const QString &pattern) {
  QString s = pattern;
  s.replace(FDateTag, ProgramContext().CurFileDateFormat.Mask, Qt::CaseInsensitive);
  s.replace(BDateTag, QStringLiteral("???\?-?\?-??"), Qt::CaseInsensitive);
  s.replace(BTimeTag, QStringLiteral("?\?-?\?-??"), Qt::CaseInsensitive);
  return s;
}

// A mask that cannot be parsed counts as no match, so a malformed pattern does not break off the
// caller's work.
bool MaskMatches(const QString &mask, const QString &name) {
  try {
    return MatchesFileMask(mask, name);
  } catch (const EKlError &) {
    return false;
  }
}

// The path of dir relative to base, without leading or trailing delimiters.
QString RelDir(const QString &base, const QString &dir) {
  QString rel;
  if (IsSameDir(base, dir))
    rel.clear();
  else if (IsSubPath(base, dir))
    rel = MakeRelativePath(base, dir);
  else
    rel = RemoveDrive(dir); // not below base: its path from the root
  while (rel.endsWith(u'/'))
    rel.chop(1);
  while (rel.startsWith(u'/'))
    rel.remove(0, 1);
  return rel;
}

// Empty parts are left out, so an empty relative path or folder name does not produce doubled
// delimiters. The result gets a trailing delimiter.
QString Join(std::initializer_list<QString> parts) {
  QString result;
  for (const QString &p : parts)
    if (!p.isEmpty())
      result = result.isEmpty() ? p : JoinPath(result, p);
  return AddPathDelimiter(result);
}

// "a/b/c" gives "a" and "b/c"; a path of one level gives itself and an empty rest.
void SplitFirst(const QString &rel, QString &first, QString &rest) {
  const qsizetype slash = rel.indexOf(u'/');
  first = slash < 0 ? rel : rel.left(slash);
  rest = slash < 0 ? QString() : rel.mid(slash + 1);
}

QString Today() {
  return NameClockNow().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// An empty function switches back to the system time.
void SetNameClock(std::function<QDateTime()> clock) {
  Clock() = std::move(clock);
}

QDateTime NameClockNow() {
  return Clock() ? Clock()() : QDateTime::currentDateTime();
}

QString FormatFileDate(const QString &fmt, const QDateTime &dt) {
  QString out;
  const QDate d = dt.date();
  const QTime t = dt.time();
  // Pads with zeros to the given width, so 5 becomes "05".
  auto num = [](int v, int w) { return QStringLiteral("%1").arg(v, w, 10, QChar(u'0')); };
  for (qsizetype i = 0; i < fmt.size();) {
    const QStringView rest = QStringView(fmt).mid(i);
    // Appends the value and moves i past the token on a match. The || chain stops at the first
    // match, so rest is not used again after i has moved.
    auto take = [&](const char *token, const QString &value) {
      const QLatin1StringView tok(token);
      if (!rest.startsWith(tok, Qt::CaseInsensitive))
        return false;
      out += value;
      i += tok.size();
      return true;
    };
    // The order matters: with "yy" tried before "yyyy", a four-digit year would come out as two
    // digits twice. "mm" is the month and "nn" the minute, so "hhnn" at 09:05 gives "0905". Single
    // letters such as "h" match no token and are copied as they are.
    if (take("yyyy", num(d.year(), 4)) || take("yy", num(d.year() % 100, 2)) ||
        take("mm", num(d.month(), 2)) || take("dd", num(d.day(), 2)) ||
        take("hh", num(t.hour(), 2)) || take("nn", num(t.minute(), 2)) ||
        take("ss", num(t.second(), 2)) || take("zzz", num(t.msec(), 3)))
      continue;
    out += fmt.at(i++);
  }
  return out;
}

QDateTime FileTimeToNameTime(qint64 fileTime) {
  // Up to the year 9999; anything else cannot be a file's time stamp.
  if (fileTime < 0 || fileTime > 2650467743999999999LL)
    return QDateTime::currentDateTime();
  // File times count units of 100 ns, so 10000 of them make a millisecond. A value 10000000 above
  // the offset gives 1000 ms after the start of 1970.
  const qint64 ms = (fileTime - FileTimeUnixOffset) / 10000;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  return QDateTime(utc.date(), utc.time()); // same fields, no zone change
}

// Returns the text before the first placeholder: "bak#" gives "bak" and "old-%fdate%" gives
// "old-". A "#" is looked for only when there is no "%". A pattern that starts with its
// placeholder gives an empty text.
QString FixedSuffixPart(const QString &pattern) {
  qsizetype pos = pattern.indexOf(u'%');
  if (pos < 0)
    pos = pattern.indexOf(u'#');
  return pos < 0 ? pattern : pattern.left(pos);
}

QString MakeSuffixMask(const QString &pattern) {
  return MaskOf(pattern);
}

bool HasBakSuffix(const QString &fileName, const QString &pattern, bool cutExt) {
  const QString fixed = FixedSuffixPart(pattern);
  // With no fixed text, only the dot would be left to search for, and nearly every file name would
  // count as a copy.
  if (fixed.isEmpty())
    return false;
  const QString name = cutExt ? DeleteExt(fileName) : fileName;
  // PosIgnoreCase counts from 1 and gives 0 for no match. The suffix may stand anywhere in the
  // name, so "a.bak1.txt" is recognised as well.
  return PosIgnoreCase(u'.' + fixed, name) > 0;
}

QString RemoveBakSuffix(const QString &fileName, const QString &pattern) {
  const QString fixed = FixedSuffixPart(pattern);
  const int i = fixed.isEmpty() ? 0 : PosIgnoreCase(u'.' + fixed, fileName);
  if (i == 0)
    return fileName;
  // For "a.bak1.txt" and "bak#", i is 2 and the search starts at index 5, behind "bak". It finds
  // the dot at 6, and removing five characters from index 1 leaves "a.txt". The generation digit
  // goes too, and without a further dot everything to the end goes.
  const qsizetype next = fileName.indexOf(u'.', i + fixed.size()); // 0-based after the fixed part
  const qsizetype end = next < 0 ? fileName.size() : next;
  QString result = fileName;
  result.remove(i - 1, end - (i - 1));
  return result;
}

void InitBakSecSettings(TSecSettings &s) {
  s.DirMode = sdNone;
  s.DirPrefix = NamePrefs().BakPrefix;
  s.DirSuffix = NamePrefs().BakSuffix;
  s.FileSuffix = NamePrefs().BakSuffix;
  s.MaxHist = 1;
  s.MinHist = 1;
  s.AgeInWeeks = 0;
}

void InitSyncSecSettings(TSecSettings &s) {
  s.DirMode = sdNone;
  s.DirPrefix = NamePrefs().SyncPrefix;
  // The folder suffix can start empty because MakeSyncCopyDir and MakeSyncDirPath take the name of
  // the collecting folder from the settings; DirSuffix only extends the names of kept folders.
  s.DirSuffix.clear();
  s.FileSuffix = NamePrefs().SyncSuffix;
  s.MaxHist = 1;
  s.MinHist = 1;
  s.AgeInWeeks = 0;
}

// "bak#" with 12 generations, a minimum of 3 and an age of 4 weeks becomes "bak#12/4/3". A history
// of 1 is left out, and the minimum is written only together with an age.
QString EncodeBakSuffix(const QString &fileSuffix, int maxHist, int minHist, int ageInWeeks) {
  QString s = fileSuffix;
  if (maxHist > 1)
    s += QString::number(maxHist);
  if (ageInWeeks > 0)
    s += u'/' + QString::number(ageInWeeks) + u'/' + QString::number(minHist);
  return s;
}

namespace {
// Text that is not a number, or a number that does not fit an int, gives the fallback.
int IntOr(const QString &text, int fallback) {
  qint64 v = 0;
  if (!TryTextToInt64(text, v) || v < INT_MIN || v > INT_MAX)
    return fallback;
  return static_cast<int>(v);
}
} // namespace

void DecodeBakSuffix(QString &fileSuffix, int &maxHist, int &minHist, int &ageInWeeks) {
  // fileSuffix is both input and output, so the text is copied before it is overwritten.
  const QString text = fileSuffix;
  maxHist = 1;
  minHist = 1;
  ageInWeeks = 0;
  const qsizetype hash = text.indexOf(u'#');
  if (hash >= 0) {
    fileSuffix = text.left(hash + 1);
    qsizetype k = hash + 1;
    // At most two digits are read and the first must not be 0, which limits the history to 1 to
    // 99. "bak#12/4/3" gives the suffix "bak#", then 12, an age of 4 and a minimum of 3.
    if (k < text.size() && text.at(k) >= u'1' && text.at(k) <= u'9') {
      maxHist = text.at(k).unicode() - u'0';
      ++k;
      if (k < text.size() && IsDigitChar(text.at(k))) {
        maxHist = 10 * maxHist + (text.at(k).unicode() - u'0');
        ++k;
      }
      if (k < text.size() && text.at(k) >= u'/') {
        const qsizetype slash = text.indexOf(u'/', k + 1);
        if (slash >= 0) {
          ageInWeeks = IntOr(text.mid(k + 1, slash - k - 1), 0);
          if (slash + 1 < text.size())
            minHist = IntOr(text.mid(slash + 1), 1);
        }
      }
    }
    return;
  }
  // Without "#" no history is read and the minimum stays 1: "bak/4/1" gives "bak" and an age of 4.
  // If the second slash is missing, the age is 0.
  const qsizetype first = text.indexOf(u'/');
  if (first >= 0) {
    const qsizetype second = text.indexOf(u'/', first + 1);
    ageInWeeks = second < 0 ? 0 : IntOr(text.mid(first + 1, second - first - 1), 0);
    fileSuffix = text.left(first);
    return;
  }
  fileSuffix = text;
}

// Tells whether the settings survive being stored as one text. "bak#" with a history of 100 does
// not: the text "bak#100" is read back as 10, and the result is false.
bool BakSuffixRoundTrips(const QString &fileSuffix, int maxHist, int minHist, int ageInWeeks) {
  QString s = EncodeBakSuffix(fileSuffix, maxHist, minHist, ageInWeeks);
  int mx = 0, mn = 0, age = 0;
  DecodeBakSuffix(s, mx, mn, age);
  return s == fileSuffix && mx == maxHist && mn == minHist && age == ageInWeeks;
}

// An empty pattern stands for the suffix from the settings, which is used without expanding tags.
QString ExpandBakSuffix(const QString &pattern) {
  return pattern.isEmpty() ? NamePrefs().BakSuffix : ExpandDates(pattern, nullptr);
}

QString ExpandBakFileSuffix(const QString &pattern, qint64 fileTime) {
  return pattern.isEmpty() ? NamePrefs().BakSuffix : ExpandDates(pattern, &fileTime);
}

bool TryGetNameDate(const QString &name, int index, double &date) {
  date = 0;
  // index counts from 1 and ten characters are needed from there. In a name of 12 characters,
  // index 3 is the last that fits, since 3 + 9 = 12.
  if (index < 1 || index + 9 > name.size())
    return false;
  qint64 y = 0, m = 0, d = 0;
  const qsizetype i = index - 1;
  // The year is taken at offset 0, the month at 5 and the day at 8. The characters between them
  // are not examined.
  if (!TryTextToInt64(name.mid(i, 4), y) || !TryTextToInt64(name.mid(i + 5, 2), m) ||
      !TryTextToInt64(name.mid(i + 8, 2), d))
    return false;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
    return false;
  const QDate qd(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  // The range check above accepts 30 February; this one refuses it.
  if (!qd.isValid())
    return false;
  // The result is a day number whose day 0 is 30 December 1899.
  date = static_cast<double>(QDate(1899, 12, 30).daysTo(qd));
  return true;
}

bool TryGetNameUnixTime(const QString &name, int index, quint32 &unixTime) {
  unixTime = 0;
  double date = 0;
  if (!TryGetNameDate(name, index, date))
    return false;
  // Day 25569 is the start of Unix time, so day 25570 gives 86400 seconds, always midnight.
  // Earlier days become negative and are refused, as is anything beyond 32 bits.
  const double secs = std::round((date - 25569.0) * 86400.0);
  if (secs < 0 || secs > 4294967295.0)
    return false;
  unixTime = static_cast<quint32>(secs);
  return true;
}

QString MakeBakCopyName(const TSecSettings &sec, const QString &name, const QString &ext,
                        qint64 fileTime, int generation, bool ftp) {
  QString suffix;
  // A copy in the same folder needs a suffix to differ from its original, so with sdNone an empty
  // FileSuffix is replaced by the default. In a folder of its own the copy may keep its name.
  if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty())
    suffix = u'.' + (ftp ? ExpandBakSuffix(sec.FileSuffix)
                         : ExpandBakFileSuffix(sec.FileSuffix, fileTime));
  if (sec.MaxHist >= 2)
    suffix.replace(u'#',
                   QStringLiteral("%1").arg(generation, sec.MaxHist < 10 ? 1 : 2, 10, QChar(u'0')));
  // The extension passed in ext is added behind the finished name and takes no part in placing the
  // suffix.
  return AddNameSuffix(name, suffix) + ext;
}

QString MakeBakZipName(const TSecSettings &sec, const QString &archive, int generation) {
  QString suffix = u'.' + sec.FileSuffix;
  if (sec.MaxHist >= 2)
    suffix.replace(u'#', QStringLiteral("%1").arg(generation, 2, 10, QChar(u'0')));
  return AddNameSuffix(archive, suffix);
}

QString MakeBakCopyDir(const TSecSettings &sec, const QString &destDir, const QString &entryDir,
                       const QString &baseDir, bool ftp) {
  const QString f = sec.DirPrefix + sec.DirSuffix;
  if (sec.DirMode == sdNone)
    return AddPathDelimiter(destDir);
  if (ftp || sec.DirMode == sdSubDir)
    return Join({destDir, f});
  QString first, rest;
  switch (sec.DirMode) {
  case sdSepDir:
    return Join({entryDir, f, RelDir(entryDir, destDir)});
  case sdRootDir:
    return Join({baseDir, f, RelDir(baseDir, destDir)});
  case sdRootDate:
    SplitFirst(RelDir(baseDir, destDir), first, rest);
    return Join({baseDir, first, f + u'-' + Today(), rest});
  default: // sdRootDrive
    SplitFirst(RelDir(baseDir, destDir), first, rest);
    return Join({baseDir, first, f, rest});
  }
}

QString ExpandSyncCopySuffix(const QString &pattern, qint64 fileTime) {
  return pattern.isEmpty() ? QString() : u'.' + ExpandDates(pattern, &fileTime);
}

QString MakeSyncCopyName(const QString &fileName, const QString &pattern, qint64 fileTime) {
  if (pattern.startsWith(u'+'))
    return fileName + ExpandSyncCopySuffix(pattern.mid(1), fileTime);
  return AddNameSuffix(fileName, ExpandSyncCopySuffix(pattern, fileTime));
}

QString ExpandSyncFileSuffix(const QString &pattern, qint64 fileTime) {
  return pattern.isEmpty() ? QString() : u'-' + ExpandDates(pattern, &fileTime);
}

QString ExpandSyncSuffix(const QString &pattern) {
  return pattern.isEmpty() ? QString() : u'-' + ExpandDates(pattern, nullptr);
}

QString MakeSyncSuffixMask(const QString &pattern) {
  return pattern.isEmpty() ? NamePrefs().SyncSuffix : MaskOf(pattern);
}

bool IsNotSyncCopy(const QString &fileName, const QString &pattern, bool isZip, bool isGz,
                   bool isEnc) {
  if (pattern.startsWith(u'+')) {
    const QString mask = QStringLiteral("*.") + MakeSyncSuffixMask(pattern.mid(1)) +
                         CodecFor(TFormChoice{isGz, isZip, isEnc}).SuffixMask();
    return !MaskMatches(mask, fileName);
  }
  const QString m = u'.' + MakeSyncSuffixMask(pattern);
  const QString ext = ExtractExt(fileName);
  const bool extHit = !ext.isEmpty() && MaskMatches(m, u'.' + ext);
  return !(extHit || MaskMatches(u'*' + m + QStringLiteral(".*"), fileName));
}

QString SyncPackExt(bool isZip, bool isGz, bool isEnc) {
  return CodecFor(TFormChoice{isGz, isZip, isEnc}).Suffix();
}

QString MakeSyncCopyDir(const TSecSettings &sec, const QString &destDir, const QString &entryDir,
                        const QString &baseDir) {
  const QString g = sec.DirPrefix + NamePrefs().SyncSuffix;
  QString first, rest;
  switch (sec.DirMode) {
  case sdNone:
    return AddPathDelimiter(destDir);
  case sdSubDir:
    return Join({destDir, g});
  case sdSepDir:
    return Join({entryDir, g, RelDir(entryDir, destDir)});
  case sdRootDrive:
    SplitFirst(RelDir(baseDir, destDir), first, rest);
    return Join({baseDir, first, g, rest});
  default: // sdRootDir, sdRootDate
    return Join({baseDir, g, RelDir(baseDir, destDir)});
  }
}

QString MakeSyncDirPath(const TSecSettings &sec, const QString &parentDir, const QString &name,
                        qint64 dirTime, const QString &entryDir, const QString &baseDir) {
  const QString g = sec.DirPrefix + NamePrefs().SyncSuffix;
  const QString kept = name + ExpandSyncFileSuffix(sec.DirSuffix, dirTime);
  switch (sec.DirMode) {
  case sdNone:
    return JoinPath(parentDir, sec.DirPrefix + kept);
  case sdSubDir:
    return JoinPath(Join({parentDir, g}), kept);
  case sdSepDir:
    return JoinPath(Join({entryDir, g, RelDir(entryDir, parentDir)}), kept);
  default:
    return JoinPath(Join({baseDir, g, RelDir(baseDir, parentDir)}), kept);
  }
}

bool HasKeptPrefix(const QString &prefix, const QString &name) {
  if (prefix.isEmpty())
    return false;
  try {
    return MatchesFileMask(prefix + u'*', name);
  } catch (const EKlError &) {
    return false;
  }
}

} // namespace kelbrin
