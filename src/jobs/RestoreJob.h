#pragma once
// The restore job: where a backup lies (a local or mounted folder, a zip
// archive, or a folder on an FTP server), where its files go, which files are
// taken, how packed copies are unpacked and how existing files are treated;
// kept in a job file ".rsj" (UTF-16 ini, sections "Unicode", "Restore",
// "Ftp", "Proxy", "Mail", "User").
//
// The model is plain data: the restore dialog edits it, the restore run
// (RestoreRun.h) reads it, the command line loads it from the job file.
// Passwords are held in memory as bytes and stored only enciphered
// (EncryptPassword under the settings key); Wipe clears them after a run.
//
// Three keys go beyond the older job files:
//   "ClearDestUnattended"  an unattended run may empty the destination when
//                          "ClearDest" asks for it (an interactive run asks);
//                          off unless a job sets it
//   "SyncUnattended"       on unless a job says 0: an unattended run deletes
//                          the files that "SyncMode" finds at the destination
//                          and not in the backup (an interactive run lists
//                          them to choose); a job holding 0 keeps them
//   "AbsoluteLinks"        an unattended run restores links whose recorded
//                          target lies outside the restored tree (an
//                          interactive run asks for each); off unless a job
//                          sets it

#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"
#include "foundation/TextFilter.h"
#include "jobs/JobFileIo.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kelbrin {

inline constexpr char RestoreSection[] = "Restore";

enum TRestoreMode : int { rmFiles = 0, rmZipPerFolder = 1, rmZipArchive = 2 };
enum TOverwriteRule : int { owAll = 0, owOlder = 1, owNone = 2 };

struct TRestoreJob : TJobTail {
  QString Source;      // backup folder, or the zip archive in the zip modes
  QString DestDir;     // destination folder (when not Origin)
  bool Origin = false; // into the folders the files came from
  int Overwrite = owNone;
  int AgeMode = 0;   // 0 all .. 11 (see TimeSelection.h)
  int TimeCount = 1; // 1 .. 999
  QDate Date;        // reference date of the age modes 1, 2, 11
  int RestoreMode = rmFiles;
  bool ClearDest = false;
  bool ClearDestUnattended = false;
  int LogMode = 0;
  QString LogName;
  bool CreationTime = true; // restore the file times
  bool CopyPermissions = false;
  bool AllowLinks = false; // "AllowJunctions": restore recorded links
  bool AbsoluteLinks = false;
  bool CopySummary = false;
  bool CopyAltStreams = false;
  bool EmptyDirs = false;
  bool ResetArchive = false;
  bool SyncMode = false;
  bool SyncUnattended = true;
  int UnCompress = 1; // bit 0 ".gz"/".gze", bit 1 single-file zip
  bool NoDecrypt = false;
  QByteArray Password;         // fixed password for encrypted copies
  bool SecurityCopies = false; // take kept older copies into account
  TSecSettings BakSec, SyncSec;
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter;
  QString DriveId;
  int Timespan = 2;
  bool IgnoreDst = false;

  bool UnpackGz() const { return UnCompress & 1; }
  bool UnpackZip() const { return UnCompress & 2; }
  // Whether copies of a family (FormCodec.h) are restored unpacked, under
  // their own names without their form's suffix.
  bool Unpacks(TFormFamily family) const;
  // Forgets every password held in memory (overwritten, then cleared).
  void Wipe();
};

// A new job with the program's defaults (kept-copy names, drive pattern,
// today's date, an unpacked FTP connection).
TRestoreJob NewRestoreJob();

// Switches off, as the restore window does, every option that the job's
// restore mode, kind of source and the file system of its backup folder (a
// local folder restored as separate files; the others limit nothing)
// cannot serve, so that a job file written by hand or by another program
// never applies one; an FTP source restores separate files. A run calls it
// before it starts.
void LimitToAvailableOptions(TRestoreJob &job);

// A new restore of what the backup task file backupTask writes, on top of
// job (the window's own settings): its destination becomes the source (in
// the restore mode of its destination mode, the whole-run archive named when
// it is there), the folder it backs up the target. job unchanged when the
// task cannot be read.
TRestoreJob RestoreJobOfBackupTask(TRestoreJob job, const QString &backupTask);

// Reads a job file; false with error when it cannot be read. Keys that are
// missing take the defaults of NewRestoreJob.
[[nodiscard]] bool LoadRestoreJob(const QString &fileName, TRestoreJob &job, QString &error);
// Writes a job file (other sections of an existing file stay; "Global" goes).
[[nodiscard]] bool SaveRestoreJob(const QString &fileName, const TRestoreJob &job, QString &error);

// The restore window's own settings in the program settings file (section
// "Restore"): what a new restore starts with, kept when the window closes
// without a job file. Only the choices are kept: never a password, the log,
// the mail report, the account or the options of a single run. An empty name
// or a missing file gives NewRestoreJob (with owOlder for a named file).
TRestoreJob LoadRestoreSettings(const QString &settingsFile);
[[nodiscard]] bool SaveRestoreSettings(const QString &settingsFile, const TRestoreJob &job,
                                       QString &error);

} // namespace kelbrin
