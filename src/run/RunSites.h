#pragma once
// What the steps of a run see of each other: one small class per step
// interface (TFileOpsSite, TSyncSite, TSuperviseSite, TZipSite, TWalkRun),
// made over the other steps and the run's values that it needs. The run
// driver (TBackupRun) makes one of each and hands it to its step; none of
// them reaches the driver.
//
//   RunFileOpsSite.cpp  file operations: the destination store, its tree deletion
//   RunSyncSite.cpp     synchronisation: store, server reconnection, folders, tree
//                       deletion; and the walk's new synchronisation (NewSync)
//   RunSupervise.cpp    supervision: pause and cancel of the run's workers,
//                       waiting for a local copy with the watchdog
//   RunZipSite.cpp      zip archives: folders, server and uploads, kept copies,
//                       progress and watchdog, the sources' steps
//   RunWalkSite.cpp     the walk: volume check, selection context
//   RunCopyFinish.cpp   the walk: completion of a file copy
//
// Threads: the run's thread.

#include "run/RunCompletion.h"
#include "run/RunFileOps.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunWalk.h"
#include "run/RunZip.h"
#include "run/TaskDirs.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TBackupLog;
class TRunDestination;
class TRunHost;
class TRunPreparation;
class TRunProgress;
class TRunUpload;
class TRunResults;
struct TRunState;
struct TRunWalkValues;
struct TTaskSettings;

// The selection context of a run (command-line period, today, last backup).
TSelectionContext RunSelectionContext(const TRunHost &Host, const TRunState &State,
                                      const TTaskSettings &Task);

// ---- File operations ------------------------------------------------------------

class TRunFileOpsSite final : public TFileOpsSite {
public:
  explicit TRunFileOpsSite(TRunDestination &Destination) : FDestination(Destination) {}

  TDestStore &Store() override;
  QString StorePath(const QString &Path) const override;
  TLocalStore *LocalFolder() override;
  TDeleteGuard &Guard() override;
  bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom, const QString &Prefix,
                       bool KeepRoot, bool DoLog, int Total, int Offset, int &Deleted,
                       int &Errors) override;

private:
  TRunDestination &FDestination;
};

// ---- Synchronisation ---------------------------------------------------------------

class TRunSyncSite final : public TSyncSite {
public:
  TRunSyncSite(TRunDestination &Destination, TRunFileOps &FileOps, TRunHost &Host)
      : FDestination(Destination), FFileOps(FileOps), FHost(Host) {}

  TRunDestination &Destination() override;
  bool MakeFolder(const QString &Path) override;
  TStoreResult RemoveEmptyFolder(const QString &Path) override;
  TStoreResult DeleteLocalFile(const QString &Path) override;
  bool DeleteTree(const QString &StorePath, int Offset, int &Deleted, int &Errors,
                  QString &Detail) override;
  QDateTime Now() const override;

private:
  TRunDestination &FDestination;
  TRunFileOps &FFileOps;
  TRunHost &FHost;
};

// ---- Supervision -------------------------------------------------------------------

class TRunSuperviseSite final : public TSuperviseSite {
public:
  struct TParts {
    const TTaskSettings &Task;
    const TRunState &State; // the run's start
    // The copy in flight (CopyThread), which the wait frees, and the total
    // the progress measures against.
    TRunWalkValues &WalkValues;
    // The cipher, which a worker abandoned on a time-out takes along.
    TRunPreparation &Preparation;
    TRunHost &Host;
    TRunProgress &Progress;
    TRunSupervisor &Supervisor; // its watchdog
    TRunZip &Zip;
    TRunWalk &Walk; // the copies run ahead
    // Ends the run after the current step (the driver's Cancel).
    std::function<void(TBuStatus)> Cancel;
  };
  explicit TRunSuperviseSite(TParts Parts) : F(std::move(Parts)) {}

  void PauseWorkers(bool Pause) override;
  void CancelRun(TBuStatus Status) override;
  qint64 TotalSize() const override;
  qint64 ElapsedMs() const override;

  // Waits for the copy in flight (WalkValues.CopyThread) and frees it: its code
  // (0 success), or 273 when it gave no sign of progress for the time-out
  // (it is then cancelled and handed over to its thread with the cipher it
  // uses: it ends by itself and removes its staging file).
  // Takes pause and cancel requests meanwhile.
  int WaitForCopyThread(QString &ErrMsg, int &Ratio);

private:
  TParts F;
};

// ---- Zip archives ------------------------------------------------------------------

class TRunZipSite final : public TZipSite {
public:
  struct TParts {
    const TTaskSettings &Task;
    TRunHost &Host;
    const TRunState &State;
    const TRunResults &Results; // whether the run goes on
    TRunSupervisor &Supervisor;
    TRunFileOps &FileOps;
    TRunDestination &Destination;
    TRunUpload &Upload;
    TRunWalk &Walk;
    TRunCompletion &Completion;
    std::function<bool()> CanAskUser;
  };
  explicit TRunZipSite(TParts Parts) : F(std::move(Parts)) {}

  QString ArchivePath(const QString &Folder, const QString &Name) override;
  bool BuildFolder(const QString &Folder, bool IsSub, const QString &SourceDir, QString &Build,
                   bool &Uploaded) override;
  TArchivePlace ArchivePlace(const QString &Path) override;
  void RestServer() override;
  void CopyProgress(int Action, qint64 Count, bool SpeedLimit) override;
  bool CopyTimedOut() override;
  void ResetWatchdog() override;
  bool RunGoesOn() const override;
  QDateTime StartTime() const override;
  bool CanAskUser() const override;
  TDestStore &ArchiveStore(const QString &ArchivePath, QString &StorePath) override;
  bool KeepInStore(TDestStore &Store, const QString &Current, const QString &Folder,
                   bool MakeFolder, const std::function<QString(int, int)> &NameOf,
                   QString &Kept) override;
  bool UseServerBase(bool Create) override;
  QString ServerError() override;
  QString ServerBase() const override;
  int Upload(const QString &LocalPath, const QString &Dir, const QString &Name, int &Count,
             qint64 &Size, bool DeleteLocal, const std::function<bool()> &MakeRoom) override;
  void ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) override;
  bool SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) override;
  bool DeleteSource(const QString &Path) override;
  int RemoveSourceFolder(const QString &Dir) override;
  TFileSelect WalkSelector(const TExtensionList &Entry) override;

private:
  TParts F;
};

// ---- The walk ----------------------------------------------------------------------

class TRunWalkSite final : public TWalkRun {
public:
  // The volume check of a source folder (the start's, TBackupRun::CheckVolume).
  using TCheckVolume = std::function<TVolumeCheck(const QString &APath, const QString &AVolName,
                                                  bool AskUser, QString &Path, QString &Drive,
                                                  QString &RelPath, int *ConnectError)>;
  struct TParts {
    const TTaskSettings &Task;
    TBackupLog &Log;
    TRunHost &Host;
    TRunProgress &Progress;
    const TRunState &State;
    TRunResults &Results;             // the synchronisations' error count
    TRunSuperviseSite &SuperviseSite; // waits for the copy in flight
    TRunWalk &Walk;
    TRunCompletion &Completion;
    TRunSyncSite &SyncSite;
    TCheckVolume CheckVolume;
  };
  explicit TRunWalkSite(TParts Parts) : F(std::move(Parts)) {}

  int FinishFileCopy(TWalkCall &W, TCopyProps &Props) override;
  [[nodiscard]] int PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) override;
  TCopyVerdict EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) override;
  TKeptPlace KeptPlaceOf(const TWalkCall &W, const QString &DDir, const QString &DName,
                         const QString &EName) override;
  TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                           QString &Path, QString &Drive, QString &RelPath,
                           int *ConnectError = nullptr) override;
  TRunSync NewSync(TExtensionList &Entry, const QString &SrcRoot, const QString &DestRoot,
                   const QString &DestName = QString()) override;
  TSelectionContext SelectionContext() const override;

private:
  TParts F;
};

} // namespace kelbrin
