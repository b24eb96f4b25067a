#pragma once
// The driver of a backup run (TRunDriver): it owns the run's steps, what
// the start and the preparations decide (TRunState), what the walk and the
// end produce (TRunWalkValues, TRunEndResult) and the run's results
// (TRunResults), makes the steps over one another, and calls them in order
// for one run of the task in its model (RunBackup): the shadow copy, the
// destination, the folder loop and what follows it, the end block and the
// release, however the run ends. It also gives the steps what they take
// from the run as a whole: whether a person can be asked, the volume of a
// source folder, the end box and the report's sending.
//
// A driver is never used alone: the start (TRunStart, RunStart.h) derives
// from it, and the run's public face (TBackupRun, BackupRun.h) from the
// start. Everything here is for those two; the tests of single steps reach
// the steps through their fixture. Threads and ownership: as the run's
// (BackupRun.h).

#include "copyengine/ExtFileTools.h"
#include "foundation/BuConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/RunProgress.h"
#include "platform/PathIdentity.h"
#include "run/RunCompletion.h"
#include "run/RunDestChoice.h"
#include "run/RunEnd.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunFileOpsSite.h"
#include "run/RunFolder.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunOutcome.h"
#include "run/RunPrepare.h"
#include "run/RunPrograms.h"
#include "run/RunReport.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSuperviseSite.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunSyncSite.h"
#include "run/RunTypes.h"
#include "run/RunUpload.h"
#include "run/RunWalk.h"
#include "run/RunWalkSite.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
#include "run/RunZipSite.h"
#include "run/TaskDirs.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QLockFile;
class QTemporaryDir;

namespace kelbrin {

class TCopyPrefetch;
class TCopyThread;
class TDestStore;
class TFolderReadAhead;
class TWalkListings;
class TSharedListings;
class TEncryption;
class TZipWrite;
class TVssThread;

class TRunDriver {
protected:
  // The model, log and host must outlive the driver; own, when given, is
  // the run's own copy of the task, which the driver works in.
  TRunDriver(TTaskModel &model, TBackupLog &log, TRunHost &host);
  TRunDriver(std::unique_ptr<TTaskModel> own, TBackupLog &log, TRunHost &host);
  ~TRunDriver();
  TRunDriver(const TRunDriver &) = delete;
  TRunDriver &operator=(const TRunDriver &) = delete;

  // One run of Task, the run's model as its start loaded it: its steps in
  // order, the end block and the release, however it ends.
  TBuResult RunBackup(TTaskModel &Task, int Nr, const QString &ATaskPath, TInteraction InterAct);
  // The task can run: a destination, at least one source folder, and no
  // damaged value in its file.
  bool IsTaskValid() const;
  // Questions and boxes are possible: a person can answer and the mode allows it.
  bool CanAskUser() const;
  // Shadow copy of the first source folder's volume (the default provider
  // has none: the run then reads the live files).
  void CreateShadowCopy();
  // Sends the report; one that cannot go is a warning of the run, never a
  // change of its result or exit code.
  void SendReport(const TRunReport &Report);
  // Always after a run that got past its start values: the network
  // connection of the run, the lock file, the cipher.
  void ReleaseRun();
  // A start in a prompting mode (a person answers; no box closes by itself).
  static bool IsPromptMode(TInteraction mode);
  // A task that cannot run as it is written (its file unreadable, fatal
  // problems in it, no destination or no folder) is told as a missing task
  // file is (TellStartError). reason: why, one line each.
  void TellInvalidTask(int Nr, TInteraction InterAct, const QString &ATaskPath,
                       const QStringList &reason);
  // A task that cannot run is told in a box (without windows on standard
  // error), or, in a quiet run, in the event log (eventText) and as a line
  // on standard error.
  void TellStartError(TInteraction InterAct, bool quiet, const QString &text,
                      const QStringList &eventText);

  // The volume of a source folder: Path/Drive/RelPath out; a share that
  // could not be connected gives its system error code in ConnectError.
  TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                           QString &Path, QString &Drive, QString &RelPath,
                           int *ConnectError = nullptr);
  // The end box: the action chosen.
  int ShowRunStatus(TResultStatus Mode, const QString &Hint, const QString &Status1,
                    const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color,
                    int Wait);
  // The label of the first source folder's volume; empty when none.
  QString GetSourceVolumeName();

  // Shadow copy, destination, folder loop and what follows it, for Task
  // (RunBackup's).
  void RunSteps(TTaskModel &Task);
  // Each selected folder of Dirs (the task's source folders) backed up in
  // list order, until the run stops.
  void RunFolderLoop(std::vector<TExtensionList> &Dirs);
  // Ends the run after the current step: BuStatus (unless it holds another
  // reason already) and Stopped; a pause ends.
  void Cancel(TBuStatus status);
  // An exception that left the steps: the end box, the log line, exit code 4.
  void ReportUnexpectedError(const QString &message);
  // What the end block and the result read of the run (RunOutcome.h).
  TRunOutcome TakeOutcome() const;
  // The shadow copy released (the first step of the end block).
  void ReleaseShadowCopy();
  // What the run has done goes to disk before its end box waits: the
  // statistics of a run that went through into FStatisticsFile (none in a
  // simulation or where that is empty), and the log's lines so far.
  void RecordRun();
  // What the walk, the decision and the per-folder step see of the run
  // (BackupRun.cpp).
  TWalkContext WalkContext();

  std::unique_ptr<TTaskModel> FOwnModel; // the run's own copy (TBackupRun::TOwnCopy)
  TRunState FState;                      // the run's decisions (RunState.h)
  TRunWalkValues FWalkValues;            // what the walk produces (RunWalkValues.h)
  TRunEndResult FEndResult;              // what the end produces (RunEnd.h)
  TRunResults FResults;

  TTaskModel &Model;
  TBackupLog &Log;
  TRunHost &Host;
  TRunProgress Progress;
  // The run's exit code: every step reports its failures here (the worse
  // code wins; RunExitCode.h).
  TRunExitCode ExitCode{Host};

  bool LockCreated = false;
  // The task file whose statistics ("BackupCount", "LastBackup", the
  // folders' counters) a run that went through updates, set by the start;
  // empty: none. FResultsStored: a run of the last start wrote them.
  QString FStatisticsFile;
  bool FResultsStored = false;

  // ==== Run preparation ===================================================
  // The steps before the destination (RunPrepare.h): the password, the
  // backup mode, the start lines, the progress window, the destination's
  // name and the program before; they set the run's values listed here.
  TRunPreparation Preparation{{Model, Log, Progress, Mail, ExitCode, Host, Programs, FState,
                               FResults, [this] { return CanAskUser(); },
                               [this] { return GetSourceVolumeName(); },
                               [this](const TRunReport &report) { SendReport(report); }}};

  // ==== Destination preparation ===========================================
  // The destination's preparation (Destination.Prepare()) sets the
  // destination's values of the run's state and ClearDest.
  std::unique_ptr<TVssThread> VssThread; // the shadow copy of this run, when one was made
  QString VssDocument;                   // its document, empty without shadow copy

  // ==== The destination ==================================================
  // The destination's preparation, its store and, for an FTP destination,
  // its server connection (RunDestination.h): the store of BaseDir locally,
  // of the server's base folder over the connection on a server. The steps
  // that work on the destination are given it when they are made.
  TChosenDestination Destination{
      {Model.Settings, Log, Progress, Mail, ExitCode, Host, Model.Dirs, FState, FResults,
       VssDocument, FWalkValues.CurDir, FState.ExcludedDirs, FWalkValues.ExcludedLogged,
       [this] { return CanAskUser(); }, [this](TBuStatus status) { Cancel(status); },
       [this](const QString &path) { return FileOps.CreateDestDir(path, false); },
       [this] { Upload.RemoveStaleWorkFolders(); }}};

  // ==== FTP destination ===================================================
  // A task whose destination is a server runs through the same
  // steps over one connection, the destination's (RunDestination.h), made
  // when the destination is prepared and closed by the end block; the steps
  // reach the server only through the destination's store. The run
  // works on the server with absolute server paths: the destination's
  // StoreBase() is the folder of BaseDir there; every other folder is that
  // base + "/" + the target folder of a source folder + its sub-path.
  //
  // Every upload goes to a temporary name beside its final name and takes
  // that name only once it is complete (and verified when the task
  // verifies); an older copy is kept as a numbered or dated version or
  // replaced only then. Failed renames and deletions on the server are
  // errors of the run; what failed stays on the server under its temporary
  // name, and no source is deleted for it.
  //
  // The hand-off of copies to the server (RunUpload.h): the uploads of whole
  // files and archives with the store's workers (in the walk's CopyThread),
  // the run's private folder for archives on their way.
  TRunUpload Upload{{Model.Settings, Log, Progress, Host, Supervisor, Destination,
                     FWalkValues.CopyThread, FState}};

  // ==== End of a run ======================================================
  // The end block and the run's result (RunEnd.h).
  TRunEnd End{{Model, Log, Progress, Mail, ExitCode, Host, Programs, FState, FEndResult, FResults,
               [this] { return TakeOutcome(); },
               [this] {
                 ReleaseShadowCopy();
                 Destination.Close();
               },
               [this] { RecordRun(); },
               [this](TResultStatus mode, const QString &hint, const QString &status1,
                      const QString &status2, qint64 files, qint64 bytes, int color) {
                 return ShowRunStatus(mode, hint, status1, status2, files, bytes, color,
                                      FState.WaitValue);
               },
               [this](const TRunReport &report) { SendReport(report); }}};

  // ==== Copy worker supervision ===========================================
  // The watchdog, the progress handler with the speed limit, pause and
  // cancel (RunSupervisor.h), seeing the run's workers through its site
  // (RunSuperviseSite.h), which also waits for the copy in flight.
  std::unique_ptr<TRunSuperviseSite> FSuperviseSite =
      std::make_unique<TRunSuperviseSite>(TRunSuperviseSite::TParts{
          Model.Settings, FState, FWalkValues, Preparation, Host, Progress, Supervisor, Zip, Walk,
          [this](TBuStatus status) { Cancel(status); }});
  TRunSupervisor Supervisor{*FSuperviseSite, Progress, Model.Settings};

  // ==== File operations and old kept copies ===============================
  // Every change of the destination that is not a copy goes through FileOps
  // (RunFileOps.h): folders, attributes, renames, deletions with their
  // retries, kept copies, deleted sources. It sees the run through
  // FFileOpsSite (the destination store and its tree deletion).
  std::unique_ptr<TFileOpsSite> FFileOpsSite = std::make_unique<TRunFileOpsSite>(Destination);
  TRunFileOps FileOps{*FFileOpsSite, {Model.Settings, Log, Progress, Host, FState, FResults}};

  // ==== Synchronisation ===================================================
  // What a synchronisation of a destination folder sees of the run (its
  // store and connection, folders, tree deletion); the walk makes each
  // synchronisation over it (TRunWalkSite::NewSync, RunSync.h).
  std::unique_ptr<TRunSyncSite> FSyncSite =
      std::make_unique<TRunSyncSite>(Destination, FileOps, Host);

  // ==== Mail report =======================================================
  // The report of the current run (RunMail.h): every step adds its lines here.
  TRunMail Mail{Log, Model.Settings.MailMode};

  // ==== External programs =================================================
  // The programs before and after the backup (RunPrograms.h).
  TRunPrograms Programs{{Model.Settings, Log, Progress, Mail, FState, FResults,
                         [this] { Supervisor.HandleRequests(); }}};

  // ==== Zip archives ======================================================
  // The archives of destination modes 4 to 7 (RunZip.h), which see the run
  // through FZipSite (RunZipSite.cpp).
  std::unique_ptr<TZipSite> FZipSite = std::make_unique<TRunZipSite>(
      TRunZipSite::TParts{Model.Settings, Host, FState, FResults, Supervisor, FileOps, Destination,
                          Upload, Walk, Completion, [this] { return CanAskUser(); }});
  TRunZip Zip{*FZipSite, {Model, Log, Progress, Mail, FState, FWalkValues, FResults}};

  // ==== Walk and decision ================================================
  // The walk of a source folder and the decision for each of its files
  // (RunWalk.h), and the per-folder step that drives it (RunFolder.h); both
  // see the run through the context that WalkContext makes, and what they
  // ask of the run beyond its steps through FWalkSite (RunWalkSite.h): the
  // completion of a copy, the volume check, a new synchronisation.
  std::unique_ptr<TRunWalkSite> FWalkSite = std::make_unique<TRunWalkSite>(TRunWalkSite::TParts{
      Model.Settings, Log, Host, Progress, FState, FResults, *FSuperviseSite, Walk, Completion,
      *FSyncSite,
      [this](const QString &APath, const QString &AVolName, bool AskUser, QString &Path,
             QString &Drive, QString &RelPath, int *ConnectError) {
        return CheckVolume(APath, AVolName, AskUser, Path, Drive, RelPath, ConnectError);
      }});
  TRunWalk Walk{WalkContext()};
  TRunFolder Folders{WalkContext(), Walk};

  // ==== Completion of a file copy (RunCompletion.h) ======================
  TRunCompletion Completion{{Model.Settings, Log, Progress, Host, FileOps, Supervisor, Destination,
                             Zip, Upload, FState, FWalkValues, FResults}};
};

} // namespace kelbrin
