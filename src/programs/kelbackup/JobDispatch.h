#pragma once
// The job of a start: the parsed command line turned into exactly one job,
// run, and its end (exit code and end action) decided.
//
// Branches, in this order of precedence:
//   "showlog"                 show a log (no window: its text on standard output)
//   "clean", "verify", "restore"  the tool jobs
//   "force" or an end mode    backup tasks, one after the other or, with
//                             "parallel" and several tasks, as child processes;
//                             without tasks every active schedule ("#")
//   "auto"                    the start after log-on: the schedules due now;
//                             the program stays when schedules wait for later
//   none                      an interactive start (the windows' work; without
//                             them a task file is only run when confirmed)
// A job that names tasks that do not exist ends with exit code 1 ("Task not
// found!"), never 0. The process ends with the worst exit code of all tasks,
// parallel children included.
//
// End actions: the result of a job sets them (TMainProgram::
// SetEndActionFromResult); "noaction" keeps every end action away, and the
// "erractions" filter holds for end modes given on the command line too,
// whether the job ran schedules ("#") or asked for a restart.
//
// The dispatcher runs through the services of a job (TJobServices); the
// program's own are TKelBackupServices, below: backup tasks and schedules
// through the schedules' runner, tool jobs through the program's runner of
// jobs. Tests put a recorder in their place.
//
// Threads: Dispatch runs in a job thread of its own while the main thread
// serves the event loop (hand-over messages, the termination signal);
// Cancel may be called from any thread.

#include "foundation/BuConsts.h"
#include "programcontrol/AutoRunHost.h"
#include "programcontrol/JobTasks.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/ToolJobs.h"
#include "programs/kelbackup/KelBackupJobs.h"
#include "scheduling/AutoRunner.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kelbrin {

// What a job needs from the rest of the program.
class TJobServices {
public:
  virtual ~TJobServices();
  // Backup tasks and schedules on an occasion (AutoRunHost.h).
  [[nodiscard]] virtual TBuResult RunBackupTasks(const TJobTasks &tasks, TRunOccasion occasion,
                                                 int priority, TInteraction interaction) = 0;
  // Restore, verify or clean-up jobs of a list (full paths).
  [[nodiscard]] virtual TBuResult RunToolJobs(TAction kind, const QStringList &files, int endAction,
                                              TInteraction interaction) = 0;
  // Shows a log file; false when it cannot be shown.
  virtual bool ShowLog(const QString &fileName) = 0;
  // Waits the start delay; false when the wait was cancelled.
  virtual bool Delay(int seconds) = 0;
  // The number (1 to 16) of an active schedule that runs the task; 0 when none.
  virtual int ActiveScheduleOf(const QString &taskPath) = 0;
};

enum TDispatchEnd : int {
  deEnd, // the program ends (exit code, end action)
  deStay // the program stays for its schedules
};

class TJobDispatcher {
public:
  TJobDispatcher(TMainProgram &program, TJobServices &services);

  // The program file the parallel children are started from (the running
  // program unless changed).
  QString ProgramFile;

  // Runs the job that cmd, the program's command line (TMainProgram::Cmd),
  // asks for (TMainProgram::Request); its task items are expanded here, once
  // the start has fixed the task folder, and handed on as one list.
  TDispatchEnd Dispatch(const TCommandLine &cmd);
  // The schedules that run at the end of a session, then "LastError" saved.
  TBuResult RunEndOfSessionBackups();
  // After a refused end of session (TMainProgram::QueryEndSession): locks the
  // screen when the preferences say so, runs the end-of-session backups,
  // waits the preference's delay, lifts the hold and lets the session end.
  // False when no backups were due.
  bool RunHeldEndOfSession();
  // A backup that a system failure interrupted (its lock file left over):
  // offered to be caught up now (run with interaction), or, when an active
  // schedule runs it, told when the preferences ask for failure notices.
  // Called by the log-on start and by the start of the task window.
  void OfferInterruptedBackup(TInteraction interaction);
  // Stops waits of the dispatcher (start delay, parallel children) and
  // keeps later tasks of the job from starting.
  void Cancel() { FCancel = true; }

private:
  void JobStart();
  void LogJobStart(const TCommandLine &cmd);
  void ShowLogJob(const TCommandLine &cmd);
  void ToolJob(TAction kind, const TCommandLine &cmd);
  void ForceJob(const TCommandLine &cmd, const TJobTasks &tasks);
  TDispatchEnd AutoJob(const TCommandLine &cmd);
  void InteractiveJob(const TCommandLine &cmd, const TJobTasks &tasks);
  // The backup task files as child processes, at once.
  void RunParallel(const TCommandLine &cmd, const QStringList &files);
  // The task files that exist; missing ones are reported and counted as
  // exit code 1.
  QStringList ExistingTaskFiles(const QStringList &files);

  TMainProgram &P;
  TJobServices &S;
  std::atomic<bool> FCancel{false};
};

// The services of KelBackup's jobs.
class TKelBackupServices : public TJobServices, private TToolJobs {
public:
  // The tool jobs run through jobs.
  TKelBackupServices(TMainProgram &program, TAutoRunner &runner, TKelBackupJobs &jobs);
  TBuResult RunBackupTasks(const TJobTasks &tasks, TRunOccasion occasion, int priority,
                           TInteraction interaction) override;
  TBuResult RunToolJobs(TAction kind, const QStringList &files, int endAction,
                        TInteraction interaction) override;
  bool ShowLog(const QString &fileName) override;
  bool Delay(int seconds) override;
  int ActiveScheduleOf(const QString &taskPath) override;
  // Ends a Delay early (from any thread).
  void Cancel();

private:
  // ---- TToolJobs: the jobs of the command line run in the program's runner
  // (no dialog) ----
  bool CanRun(TAction) const override { return true; }
  TToolJobOutcome Run(TAction kind, const QString &jobFile, TInteraction interaction,
                      int endAction) override;
  bool CanEdit(TAction) const override { return false; }
  QString EditJob(TAction, QWidget *, const QString &, const QString &) override { return {}; }

  TMainProgram &P;
  TAutoRunner &FRunner;
  TKelBackupJobs &FJobs;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FCancelled = false;
};

} // namespace kelbrin
