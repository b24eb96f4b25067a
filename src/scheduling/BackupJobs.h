#pragma once
// One unattended run of a backup task: the interface the schedules' runner
// runs its backups through (TBackupJobs; the runner's tests put a fake in
// its place), and the program's implementation, TBackupJobRunner: a backup
// run over its own copy of the task, shown by the view of the start, ended
// with its result line on the terminal and cancelled by the program's
// cancel.
//
// Exit codes: each run begins its exit code and reports its codes through
// the host (TRunHost::SetExitCode), which hands them to the program.
//
// Threads: RunBackupJob runs in the program's job thread, one run at a
// time; the view is set in the main thread before any run and outlives the
// runs; Cancel may be called from any thread.

#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"
#include "programcontrol/MainProgram.h"
#include "run/RunHost.h"

#include <QString>

#include <mutex>

namespace kelbrin {

class TBackupRun;

// One unattended run of a backup task, as the program provides it.
class TBackupJobs {
public:
  virtual ~TBackupJobs();
  // nr: 1 to 16 a schedule, 0 a task of a list. The run begins its exit code
  // and reports its codes through the host (TAutoRunHost::ReportExitCode).
  [[nodiscard]] virtual TBuResult RunBackupJob(int nr, TInteraction interaction, int priority,
                                               const QString &taskPath) = 0;
  // The status the next run starts with (a run that cannot start keeps it).
  virtual void PresetRunStatus(TBuStatus status) = 0;
  // The status the last run ended with.
  virtual TBuStatus RunStatus() const = 0;
};

// What a start shows of its backup runs (the program's observer of its
// job thread). Called in the run's thread.
class TBackupRunView {
public:
  virtual ~TBackupRunView();
  // A backup run begins; the run's progress model lets go of its view when
  // it ends.
  virtual void RunBegins(TRunProgress &progress) = 0;
  // That run has ended; its progress model goes after this returns.
  // Nothing by default.
  virtual void RunEnds(TRunProgress &progress);
  // A run failed and was not cancelled.
  virtual void ErrorCounted() = 0;
};

// The backup runs of the program's job thread: the schedules' and the
// command line's. host: the program's host of the runs, which takes their
// exit codes and carries the command line's values to them.
class TBackupJobRunner : public TBackupJobs {
public:
  TBackupJobRunner(TMainProgram &program, TRunHost &host);
  ~TBackupJobRunner() override;
  TBuResult RunBackupJob(int nr, TInteraction interaction, int priority,
                         const QString &taskPath) override;
  void PresetRunStatus(TBuStatus status) override { FPreset = status; }
  TBuStatus RunStatus() const override { return FStatus; }
  // What the start shows of the runs (none: nothing).
  void SetView(TBackupRunView *view) { FView = view; }
  // Cancels the run that works now and keeps later runs from starting
  // (from any thread).
  void Cancel();

private:
  TMainProgram &P;
  TRunHost &FHost;
  TBackupRunView *FView = nullptr;
  TBuStatus FPreset = bsOK;
  TBuStatus FStatus = bsOK;
  std::mutex FMutex;
  TBackupRun *FCurrent = nullptr; // the backup run that works now
  bool FCancelled = false;
};

} // namespace kelbrin
