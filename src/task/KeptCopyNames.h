#pragma once
// Names of the older versions a backup keeps ("backup family", BakSec) and of
// the files and folders a synchronisation keeps instead of deleting them
// ("synchronisation family", SyncSec): the naming patterns with their
// placeholders "%fdate%", "%bdate%", "%btime%" and the "#" generation number,
// the folders of the folder modes, the masks that find kept copies again, the
// date read back out of a name, and the stored form of the backup family's
// settings in the task file.
//
// The functions keep no state; they read the program's naming preferences
// (TKlSecCopySettings) and current file-date format. Paths use '/'. A FILETIME
// is 100-ns ticks since 1601 UTC; dates are days since 1899-12-30.

#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace kelbrin {

// The clock of "%bdate%" and "%btime%" and of the dated kept-copy folders:
// local time now unless a test sets another (an empty function restores it).
void SetNameClock(std::function<QDateTime()> clock);
QDateTime NameClockNow();

// "yyyy", "yy", "mm", "dd", "hh", "nn", "ss", "zzz" of a date-format text
// replaced by the parts of dt; every other character stays.
QString FormatFileDate(const QString &fmt, const QDateTime &dt);
// The UTC stamp as a date and time without time-zone change; the local time
// now when it cannot be converted.
QDateTime FileTimeToNameTime(qint64 fileTime);

// ---- Backup family ----

// The text before the first "%"; without one, before the first "#"; else all.
QString FixedSuffixPart(const QString &pattern);
// Placeholders replaced by their masks ("#" stays); empty for an empty pattern.
QString MakeSuffixMask(const QString &pattern);
// The name (without its extension when cutExt) holds "." + FixedSuffixPart,
// ignoring case; false when the fixed part is empty.
bool HasBakSuffix(const QString &fileName, const QString &pattern, bool cutExt);
// The name without the first kept-copy suffix: from "." + fixed part up to
// the next "." after it.
QString RemoveBakSuffix(const QString &fileName, const QString &pattern);
// The name of a kept folder begins with the kept-copy prefix (a mask); an
// empty or broken prefix marks nothing.
bool HasKeptPrefix(const QString &prefix, const QString &name);
void InitBakSecSettings(TSecSettings &settings);
void InitSyncSecSettings(TSecSettings &settings);
// The stored "BakSuffix" text: FileSuffix, MaxHist when above 1, and
// "/" AgeInWeeks "/" MinHist when an age is set.
QString EncodeBakSuffix(const QString &fileSuffix, int maxHist, int minHist, int ageInWeeks);
// The reverse; fileSuffix holds the stored text on entry. Never fails.
void DecodeBakSuffix(QString &fileSuffix, int &maxHist, int &minHist, int &ageInWeeks);
// True when DecodeBakSuffix of EncodeBakSuffix gives the same four values.
bool BakSuffixRoundTrips(const QString &fileSuffix, int maxHist, int minHist, int ageInWeeks);
// "%bdate%" and "%btime%" replaced, "%fdate%" kept; an empty pattern gives
// the program's BakSuffix.
QString ExpandBakSuffix(const QString &pattern);
// All three placeholders replaced ("%fdate%" from fileTime); an empty pattern
// gives the program's BakSuffix.
QString ExpandBakFileSuffix(const QString &pattern, qint64 fileTime);
// A date "yyyy-mm-dd" starting at the 1-based position index (the separators
// are not examined); false and 0 when there is none.
bool TryGetNameDate(const QString &name, int index, double &date);
bool TryGetNameUnixTime(const QString &name, int index, quint32 &unixTime);

// The name of a kept copy of the destination file name (without the packing
// extension), packing extension ext (".gz", ".gze", ".enc", ".zip" or empty),
// last-write time of the version kept, and generation (1 newest; used when
// MaxHist is 2 or more, written with 1 digit below MaxHist 10, else 2).
QString MakeBakCopyName(const TSecSettings &sec, const QString &name, const QString &ext,
                        qint64 fileTime, int generation, bool ftp);
// A zip archive kept as a whole: "." + FileSuffix unexpanded, generations
// always with two digits.
QString MakeBakZipName(const TSecSettings &sec, const QString &archive, int generation);
// The folder (with trailing '/') a kept copy goes to. destDir is the folder
// of the file, entryDir the destination folder of its source-folder entry,
// baseDir the run's destination folder.
QString MakeBakCopyDir(const TSecSettings &sec, const QString &destDir, const QString &entryDir,
                       const QString &baseDir, bool ftp);

// ---- Synchronisation family ----

QString ExpandSyncCopySuffix(const QString &pattern, qint64 fileTime);
QString MakeSyncCopyName(const QString &fileName, const QString &pattern, qint64 fileTime);
QString ExpandSyncFileSuffix(const QString &pattern, qint64 fileTime);
QString ExpandSyncSuffix(const QString &pattern);
QString MakeSyncSuffixMask(const QString &pattern);
bool IsNotSyncCopy(const QString &fileName, const QString &pattern, bool isZip, bool isGz,
                   bool isEnc);
// The packing extension of a synchronised destination file.
QString SyncPackExt(bool isZip, bool isGz, bool isEnc);
// The folder (with trailing '/') a file kept by synchronisation goes to.
QString MakeSyncCopyDir(const TSecSettings &sec, const QString &destDir, const QString &entryDir,
                        const QString &baseDir);
// The new path of a destination folder kept by synchronisation (local destinations).
QString MakeSyncDirPath(const TSecSettings &sec, const QString &parentDir, const QString &name,
                        qint64 dirTime, const QString &entryDir, const QString &baseDir);

} // namespace kelbrin
