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
// others through a small site class, RunFileOpsSite.h ... RunWalkSite.h).
//
// Driving a run (the command-line program, the scheduler, the window):
//
//   TTaskModel model;  TBackupLog log;  TMyHost host;   // host: a TRunHost
//   host.CommandLine = ...;         // every value of the command line the run reads
//   TBackupRun run(model, log, host);
//   run.SetStartOptions({.Simulate = simulate});  // start options (TRunStartOptions)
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
// A TBackupRun is three classes, each in its own room, layered by
// inheritance: the public face here (BackupRun.cpp), the start (TRunStart,
// RunStart.h: loading the task, the log, the command line's values, the zip
// name) and the driver (TRunDriver, RunDriver.h: the steps and their order,
// the shadow copy, the outcome, the volume check, the end box). The steps
// are implemented in one source file each:
//   Run*Site.h          what each step sees of the others (one site class
//                       per step interface, each in its own room)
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
//                       TRunWalkSite in RunWalkSite.cpp); its parts:
//   RunWalkDecision.cpp   the copy decision for one file (TRunWalkDecision)
//   RunWalkAhead.cpp      copies run ahead of the walk (TRunWalkAhead)
//   RunWalkFtp.cpp        the walk's files on an FTP server (TRunWalkFtp)
//   RunWalkDest.cpp       its destination folders still in place (TRunWalkDest)
//   RunWalkProgress.cpp   its progress texts (TRunWalkProgress)
//   RunWalkState.h      one call of the walk and one file's single copy
//   RunWalkListings.cpp the walk's listings, read ahead (TWalkListings)
//   RunCompletion.cpp   completion of a file copy (TRunCompletion, RunCompletion.h;
//                       the walk's side in RunWalkSite.cpp)
//   RunSupervisor.cpp   watchdog, progress, speed limit, pause and cancel
//                       (TRunSupervisor, seeing the run through RunSuperviseSite.h)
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

#include "foundation/BuConsts.h"
#include "run/RunStart.h"

namespace kelbrin {

struct TBackupRunParts;

// The start options of a run (TBackupRun::SetStartOptions).
struct TRunStartOptions {
  // "Simulate backup" (TRunState::Simulate).
  bool Simulate = false;
  // The priority of the copy workers (0 to 6, 3 normal); a start by hand
  // takes the task's instead.
  int CopyPriority = 3;
  // The status of a start that never comes to a run (Results().Status());
  // a run that begins starts from bsOK.
  TBuStatus PresetStatus = bsOK;
};

class TBackupRun : private TRunStart {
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
  void SetStartOptions(const TRunStartOptions &Options) {
    FState.Simulate = Options.Simulate;
    FState.CopyPriority = qBound(0, Options.CopyPriority, 6);
    FResults.SetStatus(Options.PresetStatus);
  }
  // What the run has come to so far: its counters, failure and status
  // (RunResults.h), which only the steps change.
  const TRunResults &Results() const { return FResults; }
  // The run's progress model: windows read it and send their requests
  // (pause, cancel) through it from their own threads.
  TRunProgress &RunProgress() { return Progress; }

  // Unattended start: loads the task file into the model, opens the log,
  // runs once, writes the statistics and closes the log. nr: 1..16 an
  // automatic task, 0 a command-line or scheduled job (RunStart.h).
  TBuResult DoBackupJob(int nr, TInteraction interAct, const QString &taskPath);
  // The non-window core of a start from the task window: the task in the
  // model (or ATaskName loaded first), run repeated while brRepeat.
  using TRunStart::StartDirectBackup;

private:
  // The tests of single steps reach the steps through this fixture
  // (tests/run/BackupRunParts.h); no program does.
  friend struct TBackupRunParts;
  friend TBackupRunParts Parts(TBackupRun &run);
};

} // namespace kelbrin
