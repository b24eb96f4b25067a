#pragma once
// The restore, verify and clean-up jobs as the program control reaches
// them: one hook per kind, which the program sets when the job kind is
// built. An unset hook means the kind is not available in this build: the
// lists say so plainly and a command-line job of that kind ends with a
// non-zero exit code (5), never as if it had run.
//
// RunToolJobList runs the jobs of a command-line list one after the other:
// a job file that does not exist is reported and counted as exit code 1,
// and the next job still runs; a job that did not run or was cancelled
// (exit codes 3, 5, 6) ends the list. The exit code of the list is the
// worst one; its result the end action of the last job that ran (brError
// when that one could not run).
//
// Run may be called from a job thread; EditJob from the window thread only.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"

#include <QString>

#include <functional>

class QWidget;

namespace kelbrin {

class TMainProgram;

// What one run of a job file gave: its exit code (0 to 6) and the action
// that follows it (brOK none, brError the run could not start, else the
// end action chosen in its end box or, without one, the one it was given).
struct TToolJobOutcome {
  TToolJobOutcome(TExitCode exitCode = TExitCode::Ok, TBuResult end = brOK)
      : ExitCode(exitCode), End(end) {}
  TExitCode ExitCode;
  TBuResult End;
};

// One kind of tool job (restore, verify, clean-up).
struct TToolJobKind {
  // The job kind can run in this build (default: Run is set).
  std::function<bool()> Available;
  // Runs one job file; endAction (0 none, 1 shut down, 2 log off, 3
  // standby, 4 hibernate) is offered after the run, preselected.
  std::function<TToolJobOutcome(const QString &jobFile, TInteraction interaction, int endAction)>
      Run;
  // Opens a job in its dialog; returns the job file it ended with (empty
  // when cancelled). An empty jobFile makes a new job, from the backup task
  // fromBackupTask when that is given.
  std::function<QString(QWidget *parent, const QString &jobFile, const QString &fromBackupTask)>
      EditJob;

  bool IsAvailable() const { return Available ? Available() : bool(Run); }
};

struct TToolJobHooks {
  TToolJobKind Restore, Verify, Cleanup;
  TToolJobKind &Of(TAction kind) {
    return kind == taRestore ? Restore : kind == taVerify ? Verify : Cleanup;
  }
  const TToolJobKind &Of(TAction kind) const {
    return kind == taRestore ? Restore : kind == taVerify ? Verify : Cleanup;
  }
};

// "Restore task", "Verify task" or "Cleanup task".
QString ToolJobKindName(TAction kind);
// The extension of the kind's job files ("rsj", "vfj", "cuj").
QString ToolJobExt(TAction kind);
// The plain message of a job kind that this build cannot run yet.
QString ToolJobNotAvailableText(TAction kind);

// Runs the jobs of a list ("|" or "," separated, as the command line gives
// them) with the end action of the command line (as Run has it); sets the
// program's exit codes and returns the result of the list.
TBuResult RunToolJobList(const TToolJobHooks &hooks, TMainProgram &program, TAction kind,
                         const QString &tasks, int endAction, TInteraction interaction);

} // namespace kelbrin
