#pragma once
// The rules by which a clean-up chooses what to delete: the age selection
// (older than N days, weeks, months or years, before or since a date), the
// age limit of dated security copies and the dates in their names and in
// the names of dated backup folders, the type selection, the name filters of
// kept copies, and the free-space selection of the oldest files.
//
// Ages are computed on calendar dates in local time: today's date moved back
// by the calendar (the day clipped to the month's length: 29 Feb 2024 minus
// 2 years is 28 Feb 2022), taken at local midnight and turned into UTC
// seconds by the time-zone rules of that day. File times are UTC seconds.
//
// Pure functions.

#include "foundation/BuConsts.h"
#include "foundation/TextFilter.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace kelbrin {

struct TCleanupAgeRule {
  int Test = 0;     // 0 every file passes, 1 time < Limit, 2 time >= Limit
  qint64 Limit = 0; // UTC seconds
  QString Text;     // "Only files older than 4 weeks", "All files", ...
  bool Passes(qint64 utcSeconds) const;
};

// UTC seconds of local midnight at the start of date.
qint64 LocalMidnightUtc(const QDate &date);

// ageMode 0..6 as the job stores it (TCleanupAge); rootDirs: the texts speak
// of root directories; today: the local date of the run.
TCleanupAgeRule MakeCleanupAgeRule(int ageMode, int count, const QDate &date, bool rootDirs,
                                   const QDate &today);

// The limit of dated security copies: count weeks, months or years
// (TSecCopyUnit) before today, at local midnight.
qint64 SecCopyLimit(int unit, int count, const QDate &today);

// name with every decimal digit from position pos (0-based) on replaced by '?'.
QString MaskDigitsFrom(const QString &name, int pos);

// The date that a dated kept-copy suffix (FileSuffix holding "%bdate%") puts
// into a file name; invalid when the name carries none of this pattern.
QDate DatedCopyDate(const QString &fileName, const TSecSettings &sec);
// True when the name carries a dated kept-copy suffix of bak or sync (each
// only with files selected) whose date is before limit (UTC seconds).
[[nodiscard]] bool IsOldDatedCopy(const QString &fileName, const TSecSettings &bak,
                                  const TSecSettings &sync, qint64 limit);
// True when the folder name holds a date "yyyy-mm-dd" before limit.
[[nodiscard]] bool IsOldDatedFolder(const QString &folderName, qint64 limit);

// The type selection: mode 0 all, 1 only the listed types, 2 all except them.
struct TTypeRule {
  int Mode = 0;
  QStringList Types; // upper case, without dots
  QString Text;      // "all", "of type "TMP,BAK"", ...
  bool Passes(const QString &fileName) const;
};
TTypeRule MakeTypeRule(int mode, const QString &commaList);

// The name filter of kept copies of one settings record: the wildcard mask
// list ("*.bak*|*.old*"), empty when the record selects no files or has no
// suffix.
QString KeptCopyFilterText(const TSecSettings &sec);
// The mask of kept-copy folders ("prefix*"), empty when none.
QString KeptFolderMask(const TSecSettings &sec);

// The free-space selection: indices into sizes/times of the oldest files
// whose sizes together reach goal (the file that reaches it included),
// oldest first. A goal of 0 or less selects nothing.
std::vector<int> SelectOldestForSpace(const std::vector<qint64> &sizes,
                                      const std::vector<qint64> &times, qint64 goal);

} // namespace kelbrin
