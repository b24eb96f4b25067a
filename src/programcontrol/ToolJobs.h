#pragma once
// The restore, verify and clean-up jobs as the program control reaches
// them: one interface, which the program gives when the job kinds are built.
// A kind it cannot run (or none given) is not available in this build: the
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
#include <QStringList>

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

// The tool jobs of the program.
class TToolJobs {
public:
  virtual ~TToolJobs();
  // Jobs of the kind can run in this build.
  virtual bool CanRun(TAction kind) const = 0;
  // Runs one job file of a kind that can run; endAction (0 none, 1 shut
  // down, 2 log off, 3 standby, 4 hibernate) is offered after the run,
  // preselected.
  virtual TToolJobOutcome Run(TAction kind, const QString &jobFile, TInteraction interaction,
                              int endAction) = 0;
  // Jobs of the kind can be opened in their dialog.
  virtual bool CanEdit(TAction kind) const = 0;
  // Opens a job of a kind that can be edited in its dialog; returns the job
  // file it ended with (empty when cancelled). An empty jobFile makes a new
  // job, from the backup task fromBackupTask when that is given.
  virtual QString EditJob(TAction kind, QWidget *parent, const QString &jobFile,
                          const QString &fromBackupTask) = 0;
};

// "Restore task", "Verify task" or "Cleanup task".
QString ToolJobKindName(TAction kind);
// The extension of the kind's job files ("rsj", "vfj", "cuj").
QString ToolJobExt(TAction kind);
// The plain message of a job kind that this build cannot run yet.
QString ToolJobNotAvailableText(TAction kind);

// Runs the job files of a list (full paths, ExpandTaskFiles) with the end
// action of the command line (as Run has it); sets the program's exit codes
// and returns the result of the list. jobs: none when the program has no
// tool jobs.
TBuResult RunToolJobList(TToolJobs *jobs, TMainProgram &program, TAction kind,
                         const QStringList &files, int endAction, TInteraction interaction);

} // namespace kelbrin
