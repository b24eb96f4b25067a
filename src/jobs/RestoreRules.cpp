/*
 * Holds the decisions of a restore as functions that keep no state between calls: which files a
 * date choice takes, when an existing file is replaced, whether a link stays in the tree and which
 * options apply. MakeTimeSelection turns the user's choice into bounds in UTC seconds once, and
 * MatchesTimeSelection then tests each file time against them.
 */
#include "jobs/RestoreRules.h"

#include "foundation/KlDestinations.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "run/RunWalkState.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <cstdlib>

namespace kelbrin {

namespace {

qint64 LocalMidnightUtc(const QDate &d) {
  return QDateTime(d, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

QString Units(int n, const char *one, const char *many) {
  return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? _(one) : _(many));
}

// A relative path is taken from the root: "a/../b" becomes "/b", and an empty path "/".
QString CleanAbsolute(const QString &path) {
  return QDir::cleanPath(path.startsWith(u'/') ? path : QStringLiteral("/") + path);
}

} // namespace

TTimeSelection MakeTimeSelection(int ageMode, int count, const QDate &date, const QDateTime &now) {
  TTimeSelection s;
  const QDate today = now.date();
  const int n = std::max(1, count);
  QDate ref;
  QString what;
  switch (ageMode) {
  // The modes with a fixed date use today when the date is invalid.
  case 1:
  case 2:
  case 11:
    ref = date.isValid() ? date : today;
    what = ageMode == 1   ? _("older than %1").arg(DateToStr(ref))
           : ageMode == 2 ? _("since %1").arg(DateToStr(ref))
                          : _("only this date %1").arg(DateToStr(ref));
    s.Type = ageMode == 1 ? 1 : ageMode == 2 ? 2 : 3;
    break;
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
  case 8:
  case 9:
  case 10: {
    // Modes 3 to 10 are pairs of older and not older for each unit. Mode 8 gives (8 - 3) / 2 = 2,
    // months, and being even means not older.
    const int unit = (ageMode - 3) / 2;
    const bool older = (ageMode & 1) != 0;
    static const char *const one[] = {"day", "week", "month", "year"};
    static const char *const many[] = {"days", "weeks", "months", "years"};
    ref = unit == 0   ? today.addDays(-n)
          : unit == 1 ? today.addDays(-7 * n)
          : unit == 2 ? today.addMonths(-n)
                      : today.addMonths(-12 * n);
    what =
        (older ? _("older than %1") : _("not older than %1")).arg(Units(n, one[unit], many[unit]));
    s.Type = older ? 1 : 2;
    break;
  }
  // Returns without setting Ref and RefEnd, which type 0 never looks at.
  default:
    s.Type = 0;
    s.Text = _("All files");
    return s;
  }
  s.Ref = LocalMidnightUtc(ref);
  // The next date's midnight, not Ref plus 86400, because a day on which the clocks change is an
  // hour shorter or longer.
  s.RefEnd = LocalMidnightUtc(ref.addDays(1));
  s.Text = _("Only files ") + what;
  return s;
}

// A time exactly at Ref counts as since, not as older, so types 1 and 2 never both take a file.
// RefEnd itself is outside the day.
bool MatchesTimeSelection(const TTimeSelection &sel, qint64 t) {
  switch (sel.Type) {
  case 0:
    return true;
  case 1:
    return t < sel.Ref;
  case 2:
    return t >= sel.Ref;
  case 3:
    return t >= sel.Ref && t < sel.RefEnd;
  default:
    return false;
  }
}

bool TakenByOverwriteRule(int rule, bool destExists, qint64 copyUtc, qint64 destUtc, int delta,
                          bool ignoreDst) {
  if (!destExists || rule == 0)
    return true;
  if (rule != 1)
    return false;
  const qint64 diff = copyUtc - destUtc;
  // The copy must be newer by more than delta seconds: with delta 2, a difference of 2 leaves the
  // file and 3 replaces it.
  bool take = diff > delta;
  // A copy newer by about one hour counts as equal: with delta 2, differences from 3598 to 3602
  // are not taken.
  if (take && ignoreDst)
    take = std::llabs(diff - 3600) > delta;
  return take;
}

bool LinkTargetInsideTree(const QString &destRoot, const QString &linkRel, const QString &target) {
  if (target.isEmpty() || target.contains(QChar(0)))
    return false;
  const QString root = CleanAbsolute(destRoot);
  QString resolved;
  if (target.startsWith(u'/')) {
    resolved = QDir::cleanPath(target);
  } else {
    const qsizetype slash = linkRel.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : linkRel.left(slash);
    // Lexically, from the root: ".." above the root leaves the tree.
    QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &p : target.split(u'/', Qt::SkipEmptyParts)) {
      if (p == QLatin1String("."))
        continue;
      if (p == QLatin1String("..")) {
        // Checked at every step, so a target that leaves the tree and comes back is refused as
        // well. For the link "a/link", "../x" is inside and "../../x" is not.
        if (parts.isEmpty())
          return false;
        parts.removeLast();
        continue;
      }
      parts.append(p);
    }
    return true;
  }
  // The added slash keeps "/data2" from passing as part of "/data". The root "/" needs its own
  // case, as "//" would match no cleaned path.
  return root == QLatin1String("/") ? true : resolved == root || resolved.startsWith(root + u'/');
}

// One ordinary file at the top is enough for false, and so is a list without a folder, an empty
// one included.
bool IsFullPathBackupTop(const std::vector<std::pair<QString, bool>> &entries) {
  bool folder = false;
  for (const auto &[name, isFolder] : entries) {
    if (!isFolder && !IsDestInfoFile(true, name))
      return false;
    folder = folder || isFolder;
  }
  return folder;
}

TRestoreOptionStates RestoreOptionStates(int restMode, bool ftp, TFileSystem sourceType) {
  TRestoreOptionStates s;
  const bool single = restMode == 0;
  const bool local = single && !ftp;
  // An unknown file system does not limit a local restore; only a known one can rule out
  // permissions, streams or summaries.
  const bool known = sourceType != fsNotAvail;
  s.UnpackVisible = single;
  s.Sync = local;
  s.FtpEnabled = single;
  s.Permissions = local && (!known || KeepsPermissions(sourceType));
  s.AltStreams = local && (!known || KeepsAltStreams(sourceType));
  s.Summaries = local && (!known || sourceType == fsNtfs);
  s.CreationTime = local;
  s.Links = single;
  s.LocalOnly = local;
  return s;
}

} // namespace kelbrin
