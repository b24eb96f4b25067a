#pragma once
// One run of a backup task: from a loaded task model to copies, kept
// versions, zip archives and synchronisation at the destination, with the
// programs before and after, the log, the mail report and the run's result.
//
// A TBackupRun is the driver of a run: it owns the steps, what the start
// and the preparations decide (TRunState, RunState.h, read through State()),
// what the walk and the end produce (TRunWalkValues, RunWalkValues.h;
// TRunEndResult, RunEnd.h) and the run's results (TRunResults), and calls
// the steps in order. It reads the task from a TTaskModel (never
// from a window), talks to the user only through its host's asker
// (TRunHost::Asker) and the progress model (RunProgress()), and reports the
// process exit code to its host. Its steps and values are its own: nothing
// of it is a public field, and no step reaches it (each step sees the
// others through the small site classes of RunSites.h).
//
// Driving a run (the command-line program, the scheduler, the window):
//
//   TTaskModel model;  TBackupLog log;  TMyHost host;   // host: a TRunHost
//   host.CommandLine = ...;         // every value of the command line the run reads
//   TBackupRun run(model, log, host);
//   run.SetSimulate(simulate);      // start options (SetSimulate, SetCopyPriority)
//   TBuResult r = run.DoBackupJob(nr, iaQuiet, taskPath);  // loads, logs, runs once
//   exit(host.ExitCode());
//
// - nr: 0 for a command-line or scheduled job, 1..16 for an automatic task
//   (host.AutoTasks[nr - 1]; its LastTime and schedule step are updated).
// - DoBackupJob opens and closes the task's log, writes the statistics into
//   the task file after a successful run, and never waits for anybody in the
//   quiet modes. A brRepeat result asks the caller to run it again; the end
//   actions (brShutdown, ...) are the caller's to perform.
// - Exit codes (host.ExitCode(), foundation/ExitCodes.h): 0 success or
//   warnings only, 1 task file missing, 2 destination not usable, 3 a source
//   folder missing, 4 errors (also a refused program before), 5 cancelled
//   (also: no encryption password in an unattended run, the task is running
//   already), 6 invalid task configuration (a file that cannot be read as a
//   task, or damaged values). A failure never ends as 0; the worse code wins
//   (ExitCode, RunExitCode.h).
// - Unattended runs (the quiet modes, or an interaction that cannot ask) ask
//   nothing: password prompts are not shown and count as not given.
// - Cancel and pause: another thread calls run.RunProgress().Request(prCancel
//   / prPause / prResume / prEndProgramWait); the run takes the requests
//   between files and steps and ends after the current step. A window shows
//   progress by reading RunProgress().Snapshot() and answers the end box
//   through a TProgressView attached to it; without a view the end box
//   answers at once with the preselected action (BuAction).
// - The host supplies the clock, the mail sender, keeping the machine awake
//   and the window-only questions (TRunHost); the lock file and the log
//   folder come from the program context (SettingsFolder, log settings).
//
// StartDirectBackup is the same for a start from the task window: its
// questions go through the host's asker, it repeats the run while the end box
// asks for it, saves a changed task and hands end actions to the host.
//
// Threads: every method runs in the thread that calls DoBackupJob or
// RunBackup (the run thread); copy workers are threads under it. Only
// RunProgress() is touched by other threads (the window's requests). One run at a
// time per object.
//
// The driver is BackupRun.cpp, RunStart.cpp and RunDriver.cpp; the steps
// are implemented in one source file each:
//   RunStart.cpp        starting a run, zip name, volume check, end box
//   RunDriver.cpp       the order of the steps, the shadow copy, the outcome
//   RunSites.h          what each step sees of the others (one site class
//                       per step interface; the *Site.cpp files below)
//   RunState.h          what the start and the preparations decide (TRunState)
//   RunWalkValues.h     what the walk produces (TRunWalkValues)
//   RunPrepare.cpp      password, encryption, backup mode, start lines
//                       (TRunPreparation, RunPrepare.h)
//   RunDestination.cpp  the destination's preparation and store
//                       (TRunDestination, RunDestination.h)
//   RunDestinationFtp.cpp  the destination's server connection
//   RunDestinationEnd.cpp  the destination's marker and end
//   RunEnd.cpp          end of the run and its result (TRunEnd, RunEnd.h),
//                       read from one outcome value (TRunOutcome, RunOutcome.h)
//   RunFolder.cpp       the per-folder step (TRunFolder, RunFolder.h)
//   RunZip.cpp          zip archives of a run (TRunZip, RunZip.h)
//   RunZipSite.cpp      what the zip archives see of the run
//   ZipPlanAhead.cpp    zip entries planned ahead of the walk
//   RunWalk.cpp         the source-folder walk (TRunWalk, RunWalk.h, seeing
//                       the run through TWalkContext and TWalkRun,
//                       TRunWalkSite in RunWalkSite.cpp); its other files:
//   RunWalkDecision.cpp   the copy decision for one file
//   RunWalkAhead.cpp      copies run ahead into the next folders
//   RunWalkFtp.cpp        the walk's files on an FTP server
//   RunWalkState.h      one call of the walk and one file's single copy
//   RunListing.cpp      the walk's listings, read ahead (TWalkListings)
//   RunCompletion.cpp   completion of a file copy (TRunCompletion, RunCompletion.h;
//                       the walk's side in RunCopyFinish.cpp)
//   RunSupervisor.cpp   watchdog, progress, speed limit, pause and cancel
//                       (TRunSupervisor, seeing the run through RunSupervise.cpp)
//   RunFileOps.cpp      file operations with retries, old kept copies (TRunFileOps,
//                       seeing the run through RunFileOpsSite.cpp)
//   RunSync.cpp         synchronisation of the destination (seeing the run
//                       through RunSyncSite.cpp)
//   RunDestTree.cpp     deleting a tree of the destination (TRunDestination)
//   RunPrograms.cpp     external programs before and after (TRunPrograms)
//   RunMail.cpp         the mail report text and its sending
//   RunFtp.cpp          a sub-path joined to a server folder
//   RunUpload.cpp       the hand-off of copies to a server: its folders, uploads
//                       of whole files and archives (TRunUpload, RunUpload.h)

#include "copyengine/ExtFileTools.h"
#include "foundation/BuConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/RunProgress.h"
#include "platform/PathIdentity.h"
#include "run/RunCompletion.h"
#include "run/RunDestServer.h"
#include "run/RunDestination.h"
#include "run/RunEnd.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunFolder.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunOutcome.h"
#include "run/RunPrepare.h"
#include "run/RunPrograms.h"
#include "run/RunReport.h"
#include "run/RunResults.h"
#include "run/RunSites.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunTypes.h"
#include "run/RunUpload.h"
#include "run/RunWalk.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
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
struct TCerticateInfo;
struct TFtpParams;
class TZipWrite;
class TVssThread;

class TBackupRun {
public:
  // The model, log and host must outlive the run object. The run works in
  // model (the steps' tests set it up there).
  TBackupRun(TTaskModel &model, TBackupLog &log, TRunHost &host);
  // A run on its own copy of task (the programs' starts): what the run
  // loads into its model or changes there (the backup mode of a schedule
  // step, the folders' counters, the statistics) never reaches task, which
  // a window may share; StoreResults hands back what the run stored.
  struct TOwnCopy {};
  TBackupRun(TOwnCopy, const TTaskModel &task, TBackupLog &log, TRunHost &host);
  ~TBackupRun();
  TBackupRun(const TBackupRun &) = delete;
  TBackupRun &operator=(const TBackupRun &) = delete;
  // What the last start stored in its task file (the statistics after a
  // successful run: backup count, last backup, encryption state and the
  // counters of the folders that are the same) written into Target, a model
  // of the same task; nothing else of the run's model goes there. False
  // when the run stored nothing.
  bool StoreResults(TTaskModel &Target) const;
  // The last start by hand (StartDirectBackup) came past its checks to the
  // questions of the start (a new task's file, the zip name): the person
  // sees how it ends, and the count of failed runs that the tray shows
  // begins anew then.
  bool StartQuestionsReached() const { return FStartQuestionsReached; }

  // What the start and the preparations of the run decided (RunState.h):
  // read only; the start, the driver, the preparation and the
  // destination's preparation write it.
  const TRunState &State() const { return FState; }
  // What the end of the last run produced (RunEnd.h).
  const TRunEndResult &EndResult() const { return FEndResult; }

  // ---- Start options: set before a start, they hold for the starts after it ----
  // "Simulate backup" (TRunState::Simulate).
  void SetSimulate(bool Simulate) { FState.Simulate = Simulate; }
  // The priority of the copy workers (3 normal); a start by hand takes the
  // task's instead.
  void SetCopyPriority(int Priority) { FState.CopyPriority = qBound(0, Priority, 6); }
  // The status of a start that never comes to a run (Results().Status());
  // a run that begins starts from bsOK.
  void SetPresetStatus(TBuStatus Status) { FResults.SetStatus(Status); }
  // What the run has come to so far: its counters, failure and status
  // (RunResults.h), which only the steps change through it.
  const TRunResults &Results() const { return FResults; }
  // For the tests of single steps, which set a status or start the counters
  // afresh as the driver does.
  TRunResults &Results() { return FResults; }
  // The run's progress model: windows read it and send their requests
  // (pause, cancel) through it from their own threads.
  TRunProgress &RunProgress() { return Progress; }
  // Makes the worker of each local copy in place of a TWinCopyThread (tests
  // watch or hold the copies with it); set before the run starts.
  void SetCopyWorkerFactory(TCopyWorkerFactory Factory) {
    Walk.SetCopyWorkerFactory(std::move(Factory));
  }

  // The steps of the run and the objects they share, for the tests of
  // single steps, which call a step as the driver does.
  struct TParts {
    TTaskModel &Model;
    TBackupLog &Log;
    TRunHost &Host;
    TRunProgress &Progress;
    TRunExitCode &ExitCode;
    TRunMail &Mail;
    TRunPreparation &Preparation;
    TRunDestination &Destination;
    TRunUpload &Upload;
    TRunEnd &End;
    TRunSupervisor &Supervisor;
    TRunFileOps &FileOps;
    TRunPrograms &Programs;
    TRunZip &Zip;
    TRunWalk &Walk;
    TRunFolder &Folders;
    TRunCompletion &Completion;
    // What the walk asks beyond its steps (a new synchronisation, ...) and
    // the wait for the copy in flight.
    TRunWalkSite &WalkSite;
    TRunSuperviseSite &SuperviseSite;
    // For the tests of single steps: what the start and the preparations
    // would have decided, what the walk would have produced before the
    // step (its copy in flight, its folders) and the end's result as the
    // end box left it. The run's own steps never reach these through here.
    TRunState &Decisions;
    TRunWalkValues &WalkValues;
    TRunEndResult &EndResult;
  };
  TParts Parts();

  // ==== Starting a run (RunStart.cpp) =====================================
  // Unattended start: loads the task file into the model, opens the log,
  // runs once, writes the statistics and closes the log. Nr: 1..16 an
  // automatic task, 0 a command-line or scheduled job.
  TBuResult DoBackupJob(int Nr, TInteraction InterAct, const QString &ATaskPath);
  // The non-window core of a start from the task window: the task in the
  // model (or ATaskName loaded first), run repeated while brRepeat.
  TBuResult StartDirectBackup(const QString &ATaskName);
  QString MakeZipName(const QString &zs);
  QString GetExpandedDest();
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

  // ==== Run driver (RunDriver.cpp) ========================================
  // One run of the task in the model: its steps in order, the end block and
  // the release, however it ends.
  TBuResult RunBackup(int Nr, const QString &ATaskPath, TInteraction InterAct);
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

private:
  // ---- The start (RunStart.cpp) ----
  // The values of the command line for an unattended job: the log mode, the
  // source folder and account that replace the task's, the backup mode and
  // the end action.
  void TakeCommandLine();
  // Loads the task for an unattended start; false when the job ended here
  // (task missing or not loadable: logged, exit code set).
  bool LoadJobTask(int Nr, TInteraction InterAct, const QString &ATaskPath);
  // The log of a task that could not be loaded: the default log with its
  // header, the start line and errorLine.
  void LogJobFailure(int Nr, const QString &ATaskPath, const QString &errorLine);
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
  // Opens the task's log (its name expanded against the destination).
  void OpenTaskLog(const QString &taskFile, bool prompt);
  // The destination's medium from the loaded task, chosen once per start
  // (State().Medium): a folder or a server.
  void ChooseMedium();
  // The zip name of a start from the task window, asked for or confirmed
  // where the destination mode writes one archive; false when the person
  // ended the start.
  bool TakeStartZipName();

  // ---- The driver (RunDriver.cpp) ----
  // Shadow copy, destination, folder loop and what follows it.
  void RunSteps();
  void RunFolderLoop();
  // Ends the run after the current step: BuStatus (unless it holds another
  // reason already) and Stopped; a pause ends.
  void Cancel(TBuStatus status);
  // An exception that left the steps: the end box, the log line, exit code 4.
  void ReportUnexpectedError(const QString &message);
  // What the end block and the result read of the run (RunOutcome.h).
  TRunOutcome TakeOutcome() const;
  // The shadow copy released (the first step of the end block).
  void ReleaseShadowCopy();
  // What the walk, the decision and the per-folder step see of the run
  // (BackupRun.cpp).
  TWalkContext WalkContext();

  std::unique_ptr<TTaskModel> FOwnModel; // the run's own copy (TOwnCopy)
  bool FResultsStored = false;           // the last start wrote its statistics
  bool FStartQuestionsReached = false;   // StartQuestionsReached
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
  TRunDestination Destination{
      {Model.Settings, Log, Progress, Mail, ExitCode, Host, Model.Dirs, FState, FResults,
       VssDocument, FWalkValues.CurDir, FState.ExcludedDirs, FWalkValues.ExcludedLogged,
       [this] { return CanAskUser(); }, [this](TBuStatus status) { Cancel(status); },
       [this](const QString &path) { return FileOps.CreateDestDir(path, false); },
       [this] { Upload.RemoveStaleWorkFolders(); }}};

  // ==== FTP destination ===================================================
  // A task whose destination is an FTP server (TDestMedium::Server) runs through the same
  // steps over one connection, the destination's (RunDestination.h), made
  // when the destination is prepared and closed by the end block; the steps
  // reach the server only through the destination's store. The run
  // works on the server with absolute server paths: FtpBaseDir is the folder
  // of BaseDir there; every other folder is FtpBaseDir + "/" + the target
  // folder of a source folder + its sub-path.
  //
  // Every upload goes to a temporary name beside its final name and takes
  // that name only once it is complete (and verified when the task
  // verifies); an older copy is kept as a numbered or dated version or
  // replaced only then. Failed renames and deletions on the server are
  // errors of the run; what failed stays on the server under its temporary
  // name, and no source is deleted for it.
  //
  // The server folder of BaseDir (the destination's).
  const QString &FtpBaseDir = Destination.Server().Base();
  // The hand-off of copies to the server (RunUpload.h): the uploads of whole
  // files and archives with the store's workers (in the walk's CopyThread),
  // the run's private folder for archives on their way.
  TRunUpload Upload{{Model.Settings, Log, Progress, Host, Supervisor, Destination, FtpBaseDir,
                     FWalkValues.CopyThread, FState}};

  // ==== End of a run ======================================================
  // The end block and the run's result (RunEnd.h).
  TRunEnd End{{Model, Log, Progress, Mail, ExitCode, Host, Programs, FState, FEndResult, FResults,
               [this] { return TakeOutcome(); },
               [this] {
                 ReleaseShadowCopy();
                 Destination.Server().Close();
               },
               [this](TResultStatus mode, const QString &hint, const QString &status1,
                      const QString &status2, qint64 files, qint64 bytes, int color) {
                 return ShowRunStatus(mode, hint, status1, status2, files, bytes, color,
                                      FState.WaitValue);
               },
               [this](const TRunReport &report) { SendReport(report); }}};

  // ==== Copy worker supervision ===========================================
  // The watchdog, the progress handler with the speed limit, pause and
  // cancel (RunSupervisor.h), seeing the run's workers through its site
  // (RunSites.h), which also waits for the copy in flight.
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
  // ask of the run beyond its steps through FWalkSite (RunSites.h): the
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
