#pragma once
// The clean-up job: which old backup data is deleted from a backup folder on
// a local or mounted drive or on an FTP server, kept in a job file ".cuj"
// (UTF-16 ini, sections "Unicode", "Cleanup", "Ftp", "Proxy", "Mail",
// "User").
//
// Plain data: the clean-up dialog edits it, the clean-up run (CleanupRun.h)
// reads it, the command line loads it from the job file.

#include "foundation/BuConsts.h"
#include "foundation/TextFilter.h"
#include "jobs/JobFileIo.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kelbrin {

inline constexpr char CleanupSection[] = "Cleanup";
inline constexpr qint64 DefaultFreeSpaceGoal = 104857600; // 100 MiB

// What is deleted.
enum TCleanupSubject : int { csFiles = 0, csRootDirs = 1, csSecurityCopies = 2 };
// Synchronisation: off, with the source folders named by the drive folders,
// with a chosen folder.
enum TCleanupSync : int { cySyncOff = 0, cySyncOrigin = 1, cySyncFolder = 2 };
// Age of what is deleted: 0 all, 1..4 older than N days/weeks/months/years,
// 5 before the date, 6 since the date.
enum TCleanupAge : int {
  caAll = 0,
  caDays = 1,
  caWeeks = 2,
  caMonths = 3,
  caYears = 4,
  caBefore = 5,
  caSince = 6
};
// Unit of the age limit of dated security copies.
enum TSecCopyUnit : int { scWeeks = 0, scMonths = 1, scYears = 2 };

struct TCleanupJob : TJobTail {
  QString Directory; // the folder to clean (local), or empty for FTP
  int AgeMode = caWeeks;
  int TimeCount = 4; // 1 .. 999
  QDate Date;
  int TypesMode = 0; // 0 all, 1 only the listed types, 2 all except them
  QString TypeList;  // comma list of extensions without dots
  int Subject = csFiles;
  bool UnpackNames = true; // judge gzip and single-file zip copies by the stored name
  bool ConsiderEnc = true; // judge ".enc" files by the name without it
  bool FreeSpace = false;  // delete only the oldest files to free this much space
  qint64 SpaceSize = DefaultFreeSpaceGoal;
  QString DriveId;
  int Sync = cySyncOff;
  QString SyncDir;
  bool UseRecycler = false;
  bool RetainEmptyDirs = false;
  bool RetainEmptyRoot = false;
  TSecSettings BakSec, SyncSec;
  bool SecOptionOn = false; // delete dated security copies older than:
  int SecCount = 6;
  int SecUnit = scMonths;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter;
  int LogMode = 0;
  QString LogName;

  // "SecOptions": count in bits 0-11, unit in 12-15, switch in bit 16.
  int PackedSecOptions() const;
  void SetPackedSecOptions(int value);
  void Wipe();
};

TCleanupJob NewCleanupJob();
// The clean-up of the backup that the backup task file backupTask writes
// (its destination folder or server, its drive pattern), on top of job (the
// window's own settings). job unchanged when the task cannot be read.
TCleanupJob CleanupJobOfBackupTask(TCleanupJob job, const QString &backupTask);
[[nodiscard]] bool LoadCleanupJob(const QString &fileName, TCleanupJob &job, QString &error);
[[nodiscard]] bool SaveCleanupJob(const QString &fileName, const TCleanupJob &job, QString &error);

// The clean-up window's own settings in the program settings file (section
// "Cleanup"): what a new clean-up starts with, kept when the window closes
// without a job file (subject, age, types, filter, kept-copy names and
// options; never the folders, the synchronisation, the free-space goal, the
// log, mail or account). An empty name or a missing file gives NewCleanupJob.
TCleanupJob LoadCleanupSettings(const QString &settingsFile);
[[nodiscard]] bool SaveCleanupSettings(const QString &settingsFile, const TCleanupJob &job,
                                       QString &error);

} // namespace kelbrin
