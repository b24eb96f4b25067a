#pragma once
// Small records of a backup task: the time period and size and attribute rules
// of a source folder, and the programs run before and after a backup.

#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QString>

namespace kelbrin {

// Which files a time period selects. Values 8 to 10 are never stored in a task
// file: tmOff is the result of a cancelled time-slot dialog, tmError marks an
// unreadable time slot of the command line, tmPrompt asks at the start of a run.
enum TTimeMode : int {
  tmAll,
  tmNewer,
  tmOlder,
  tmSpan,
  tmToday,
  tmLastDays,
  tmPrevDays,
  tmUpdate,
  tmOff,
  tmError,
  tmPrompt
};
// Which file time a period tests: last write, creation, or either.
enum TTimeRef : int { trModify, trCreate, trBoth };

// Dates and times are days since 1899-12-30 (local time), as the task file
// and the marker files store them.
struct TTimePeriod {
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int Days = 1;
  double DayTime = 0.25; // fraction of a day, whole minutes
  double Dat1 = 0;       // whole day
  double Dat2 = 0;       // whole day
  bool operator==(const TTimePeriod &) const = default;
};

// A period for new folder entries: all files, last-write time, from four
// years ago to today, 06:00.
TTimePeriod DefaultNewPeriod();

// Bytes.
inline constexpr qint64 DefaultMaxSize = 17179869184LL; // 16 GiB
struct TSizeLimits {
  TSizeMode Mode = szAll;
  qint64 MinSize = 0;
  qint64 MaxSize = DefaultMaxSize;
  bool operator==(const TSizeLimits &) const = default;
};

enum TAttrMode : int { amIgnore, amInclude, amExclude };
struct TAttributes {
  TAttrMode Archive = amIgnore;
  TAttrMode ReadOnly = amIgnore;
  TAttrMode Hidden = amIgnore;
  TAttrMode System = amIgnore;
  bool operator==(const TAttributes &) const = default;
};
// Stored form: two bits per attribute, Archive + 4 * ReadOnly + 16 * Hidden + 64 * System.
int AttributesToInt(const TAttributes &attributes);
// Each two-bit field above 2 is not a mode; valid is then false and that field amIgnore.
TAttributes IntToAttributes(int value, bool *valid = nullptr);

// Layout of the destination ("DestMode"): 0 to 3 write the files as they are,
// 4 to 7 into zip archives. ("dm" is taken by the shut-down modes.)
enum TDestMode : int {
  dsmDrives,  // a folder per source drive
  dsmOrigin,  // the full original folder structure
  dsmOneDir,  // one folder without the source paths
  dsmRoot,    // separated by the last folder of each source
  dsmOneZip,  // all files into one zip archive
  dsmZipRoot, // a zip archive per last folder of each source
  dsmZipDir,  // zip archives separated by drive and sub-folder
  dsmZipOrg   // zip archives separated by sub-folder
};
inline constexpr bool IsZipDestMode(int mode) {
  return mode >= dsmOneZip;
}

// Synchronisation of the destination ("SyncMode"): which of the files and
// folders that the source no longer holds the run deletes there.
enum TSyncMode : int {
  syOff,         // none
  syAllFiles,    // every one
  syRetainOther, // those of the selection; others stay
  syDeleteOther  // those of the selection, and every one outside it
};

// The level of a log, bits 0-1 of its setting ("LogFile", lmLevelMask): what
// a run writes into it (TLogLevel, BackupLog.h).
enum TLogMode : int { lgOff, lgShort, lgLong, lgVerbose };

// How a source folder is taken: with its sub-folders, as chosen single files
// of the folder, or (only read from task files) a portable device folder.
enum TSubDirMode : int { sdmNormal, sdmFiles, sdmPortable };

// A program run before or after a backup.
// Wait: bits 0-11 the time-out in seconds (0 = wait until it ends), 0x1000 show
// console output, 0x2000 switched on, 0x4000 ignore time-out, 0x8000 run as
// administrator. ErrorLevel: before, the smallest exit code that cancels the
// backup; after, the bit set 1 cancelled, 2 errors, 4 no files, 8 ignore the
// exit code.
inline constexpr int epConsole = 0x1000;
inline constexpr int epEnabled = 0x2000;
inline constexpr int epIgnoreTimeout = 0x4000;
inline constexpr int epAdmin = 0x8000;
struct TExternalProg {
  QString Command;
  int ErrorLevel = 1;
  int Wait = 0;
  bool operator==(const TExternalProg &) const = default;
};
void InitExternalProg(TExternalProg &prog, int errorLevel);

} // namespace kelbrin
