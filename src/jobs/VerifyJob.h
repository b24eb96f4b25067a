#pragma once
// The verify job: which backup is compared with which reference files, kept
// in a job file ".vfj" (UTF-16 ini, sections "Unicode", "Verify", "Ftp",
// "Proxy", "Mail", "User").
//
// Plain data: the verify dialog edits it, the verify run (VerifyRun.h) reads
// it, the command line loads it from the job file. Passwords are held in
// memory as bytes and stored only enciphered under the settings key.

#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"
#include "foundation/TextFilter.h"
#include "jobs/JobFileIo.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kelbrin {

inline constexpr char VerifySection[] = "Verify";

// Layout of the backup.
enum TVerifyMode : int { vmFiles = 0, vmZipPerFolder = 1, vmZipArchive = 2 };

struct TVerifyJob : TJobTail {
  int VerifyMode = vmFiles;
  QString Source;     // backup folder, or the zip archive in the zip modes
  QString ZipBase;    // root of the per-folder archives (mode 1)
  QString DestDir;    // reference folder (when not Origin)
  bool Origin = true; // compare with the source folders named by the drive folders
  int AgeMode = 0;    // 0 all .. 11, as the restore job
  int TimeCount = 1;  // 1 .. 999
  QDate Date;
  int LogMode = 7;
  QString LogName;
  bool UnCompress = true; // examine compressed single files
  bool NoDecrypt = false; // compare ".enc" copies as they are
  QByteArray Password;    // fixed password of encrypted copies
  TSecSettings BakSec, SyncSec;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter;
  QString DriveId;

  // Whether copies of a family (FormCodec.h) are compared unpacked with the
  // file of their own names without their form's suffix.
  bool Unpacks(TFormFamily family) const;
  void Wipe();
};

TVerifyJob NewVerifyJob();
// The job's mode as a run takes it where its backup lies: one on a server
// is verified as separate files, the only ones that exist there.
void LimitToMedium(TVerifyJob &job);
// The verify of what the backup task file backupTask writes, on top of job
// (the window's own settings): where its layout keeps its first source
// folder in its destination (or on its server) is the backup to verify, the
// source the reference (the sources the backup names for the layout by full
// paths; the root for one archive of full paths). job unchanged when the
// task cannot be read.
TVerifyJob VerifyJobOfBackupTask(TVerifyJob job, const QString &backupTask);
[[nodiscard]] bool LoadVerifyJob(const QString &fileName, TVerifyJob &job, QString &error);
// Writes the job; other sections of an existing file stay, "Global" goes.
[[nodiscard]] bool SaveVerifyJob(const QString &fileName, const TVerifyJob &job, QString &error);

// The verify window's own settings in the program settings file (section
// "Verify"): what a new verify starts with, kept when the window closes
// without a job file (folders, layout, count and date, unpack and decrypt
// switches, kept-copy names; never a password, the log, mail or account).
// An empty name or a missing file gives NewVerifyJob.
TVerifyJob LoadVerifySettings(const QString &settingsFile);
[[nodiscard]] bool SaveVerifySettings(const QString &settingsFile, const TVerifyJob &job,
                                      QString &error);

} // namespace kelbrin
