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
// worst one.
//
// Run may be called from a job thread; EditJob from the window thread only.

#include "foundation/BuConsts.h"

#include <QString>

#include <functional>

class QWidget;

namespace kelbrin {

class TMainProgram;

// One kind of tool job (restore, verify, clean-up).
struct TToolJobKind {
  // The job kind can run in this build (default: Run is set).
  std::function<bool()> Available;
  // Runs one job file and returns its exit code (0 to 6).
  std::function<int(const QString &jobFile, TInteraction interaction)> Run;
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
// them); sets the program's exit codes and returns the worst one.
int RunToolJobList(const TToolJobHooks &hooks, TMainProgram &program, TAction kind,
                   const QString &tasks, TInteraction interaction);

} // namespace kelbrin
