#pragma once
// One run of a backup task: from a loaded task model to copies, kept
// versions, zip archives and synchronisation at the destination, with the
// programs before and after, the log, the mail report and the run's result.
//
// A TBackupRun holds the state that the steps of a run share. It reads the
// task from a TTaskModel (never from a window), talks to the user only through
// the interaction object (Interaction()) and the progress model (Progress),
// and reports the process exit code to its host. The window program and the
// unattended program drive it the same way:
//
//   TBackupRun run(model, log, host);
//   TBuResult r = run.DoBackupJob(0, iaQuiet, taskPath);   // unattended
//
// Threads: every method runs in the thread that calls DoBackupJob or
// RunBackup (the run thread); copy workers are threads under it. Only
// Progress is touched by other threads (the window's requests). One run at a
// time per object.
//
// The steps are implemented in one source file each:
//   RunStart.cpp        starting a run, zip name, volume check, end box
//   RunDriver.cpp       the order of the steps
//   RunPrepare.cpp      password, encryption, backup mode, start lines
//   RunDestination.cpp  destination preparation and shadow copy
//   RunEnd.cpp          end of the run and its result
//   RunFolder.cpp       the per-folder step
//   RunZip.cpp          zip archives of a run
//   RunWalk.cpp         the source-folder walk
//   RunDecision.cpp     the copy decision for one file
//   RunCopyFinish.cpp   completion of a file copy
//   RunSupervise.cpp    copy worker supervision, progress, speed limit
//   RunFileOps.cpp      file operations with retries, old kept copies
//   RunSync.cpp         synchronisation of the destination
//   RunPrograms.cpp     external programs before and after
//   RunMail.cpp         the mail report text

#include "foundation/BuConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/RunProgress.h"
#include "run/RunHost.h"
#include "run/RunTypes.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TZipWrite;
class TShadowCopy;

class TBackupRun {
public:
  // The model, log and host must outlive the run object.
  TBackupRun(TTaskModel &model, TBackupLog &log, TRunHost &host);
  ~TBackupRun();
  TBackupRun(const TBackupRun &) = delete;
  TBackupRun &operator=(const TBackupRun &) = delete;

  TTaskModel &Model;
  TBackupLog &Log;
  TRunHost &Host;
  TRunProgress Progress;

  // ==== Starting a run ====================================================
  // Unattended start: loads the task file into the model, opens the log,
  // runs once, writes the statistics and closes the log. Nr: 1..16 an
  // automatic task, 0 a command-line or scheduled job.
  TBuResult DoBackupJob(int Nr, TInteraction InterAct, const QString &ATaskPath);
  // The non-window core of a start from the task window: the task in the
  // model (or ATaskName loaded first), run repeated while brRepeat.
  TBuResult StartDirectBackup(const QString &ATaskName);
  QString MakeZipName(const QString &zs);
  QString GetExpandedDest();
  // 0 found, 1223 the user cancelled, 1246 skipped; Path/Drive/RelPath out.
  int CheckVolume(const QString &APath, const QString &AVolName, bool AskUser, QString &Path,
                  QString &Drive, QString &RelPath);
  int ShowRunStatus(TResultStatus Mode, const QString &Hint, const QString &Status1,
                    const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color,
                    int Wait);
  static bool ExtActive(int PreFlags, int PostFlags);

  // ==== Run driver ========================================================
  TBuResult RunBackup(int Nr, const QString &ATaskPath, TInteraction InterAct);

  // -- Inputs set by the caller before RunBackup --
  int BuAction = 0; // subsequent action offered in the end box (0 none)
  int SpecMode = 0; // backup mode from the command line (1 full, 2 diff, 3 incr), 0 none

  // -- State of the run (the fields of the run driver) --
  QDateTime StartTime, EndTime, SavedSuspTime;
  qint64 CopyVol = 0, CopyTime = 0, SuspTime = 0;
  int TimeOutCount = 0;
  TBuStatus BuStatus = bsOK;
  QByteArray ActPwd;
  bool Encrypt = false;
  std::unique_ptr<TEncryption> Encryption;
  QDate Heute;
  QString BaseDest;
  QString BaseDir;
  QString CurDir;
  std::unique_ptr<TCopyThread> CopyThread;
  std::unique_ptr<TZipWrite> ZipArchive;
  QString ReplSourceDrv;
  TFileSystem SourceType = fsNotAvail, TargetType = fsNotAvail;
  int DstIgnore = 0;
  bool ClearDest = false;
  QString LogInfo;
  qint64 TotalSize = 0;
  TRunCounters Counters;
  bool SyncFailed = false;
  bool ProgramFailed = false;
  QString ErrorText;
  QString StatusText;
  int WaitValue = 0;
  bool PromptFlag = false;      // message boxes in the course of the run
  bool ErrorPromptFlag = false; // medium prompts, missing-source box
  QString RunDescription;
  int ExitStatus = 0;
  int ActionResult = 1;
  int BuMode = 0; // 0 update, 1 full, 2 differential, 3 incremental
  bool SyncRun = false;
  int AutoNr = -1;  // Nr of the current run
  QString TaskPath; // ATaskPath of the current run
  TInteraction InterAct = iaPrompt;

  // ==== Run preparation ===================================================
  // Steps before the destination; false when the run is refused or cancelled.

  // ==== Destination preparation ===========================================

  // ==== End of a run ======================================================

  // ==== Per-folder step ===================================================
  // One checked source folder (index in Model.Dirs); false ends the folder loop.
  bool BackupFolder(int Index, TExtensionList &Entry);

  // ==== Zip archives of a run =============================================

  // ==== Source-folder walk ================================================
  // Walks SrcBase/SubDir and below; counters accumulate in Counters.
  void CopyDirectoryTree(const QString &SrcBase, const QString &DestBase, const QString &FtpBase,
                         const QString &SubDir, const QString &RealParent,
                         const TFileTimestamps &DirTimestamps, quint32 DirAttr, bool InclInherited,
                         bool Prompt, TExtensionList &Entry);

  // ==== Copy decision =====================================================

  // ==== Completion of a file copy =========================================

  // ==== Copy worker supervision ===========================================
  // The progress handler of the run's workers and zip archives.
  void CopyProgress(int AAction, qint64 ACount, bool ASpeedLimit);
  // The time-out test of workers and zip archives; also serves pause and cancel.
  bool CopyTimedOut();
  QString ZipSizeText(int Count, qint64 Bytes);
  bool IsFileTypeSelected(const QString &FileName, const TExtensionList &Entry, QString &FileType);
  bool IsFileSelected(const TFileInfo &Info, const TExtensionList &Entry);

  // ==== File operations and old kept copies ===============================
  bool CreateDestDir(const QString &Path, const QString &GMsg, bool IsSub);
  bool CreateDestDir(const QString &Path, bool IsSub) {
    return CreateDestDir(Path, QStringLiteral("B"), IsSub);
  }
  int SetDestAttr(const QString &Path, quint32 Attr, bool NoCheck, const QString &GMsg);
  int RenameWithRetry(const QString &Dir, const QString &OldName, const QString &NewName,
                      QString &ErrText, int Mode, qint64 Attr);
  int FileRename(const QString &Dir, const QString &OldName, const QString &NewName, int &ECnt,
                 int &WCnt);
  int FileRename(const QString &OldName, const QString &NewName, int &ECnt, int &WCnt) {
    return FileRename(QString(), OldName, NewName, ECnt, WCnt);
  }
  bool FileDelete(const QString &Dir, const QString &Filename);
  bool FileDelete(const QString &Filename) { return FileDelete(QString(), Filename); }
  // ADate: TDateTime (days since 1899-12-30, local time).
  void DeleteOldFiles(const QString &APath, const QString &AMask, double ADate);
  bool DeleteDirTree(const QString &Base, const QString &SubDir, const QString &Prefix,
                     bool DelRoot, bool DoDelete, bool DoLog, int Total, int Offset, int &Deleted,
                     int &Errors);
  bool DeleteDirTreeSimple(const QString &Base, const QString &SubDir, const QString &Prefix,
                           bool DelRoot, bool DoDelete, bool DoLog, int &Deleted);

  // ==== Synchronisation ===================================================
  bool SyncLocalDest(const QString &SrcRoot, const QString &DestRoot, const QString &RelDir,
                     bool Selected, bool RemoveAll, int &DelCount, int &ExamCount,
                     TExtensionList &Entry);
  void CountDestFiles(const QString &SrcRoot, const QString &DestRoot, const QString &RelDir,
                      TExtensionList &Entry);

  // ==== External programs =================================================

  // ==== Mail report =======================================================
};

// The key mode of single-file encryption: 1 AES-128, 3 AES-256; the task's
// choice, else by the password's length (fewer than 16 characters: 1).
int GetEncryptMode(int encryptSetting, const QByteArray &password);

} // namespace kelbrin
