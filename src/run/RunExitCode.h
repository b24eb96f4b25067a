#pragma once
// The exit code of a backup run, held by one owner with one rule: the worse
// code wins (foundation/ExitCodes.h). Every step of a run reports its
// failures here; none sets the code itself.
//
// The code lives in the run's host (TRunHost::ExitCode), which the program
// ends with and which the program may also reset between its runs; this
// owner reads it back before each report, so such a reset counts. A report
// that is not worse than the code so far leaves the host alone.
//
// Two rules beside "the worse wins":
// - Errors of single files, or a failure that names no code of its own,
//   make the run's code 4 only while it has none: a code that names the
//   failure more closely (task, destination or source missing) stays
//   (ReportErrors).
// - A cancel (5) never replaces an invalid task (6): it is the better code.
//
// Threads: the run's thread.

#include "foundation/ExitCodes.h"

namespace kelbrin {

class TRunHost;

class TRunExitCode {
public:
  explicit TRunExitCode(TRunHost &host) : FHost(host) {}

  // A start from the task window begins: the code is 0 again.
  void Begin();
  // The task the codes belong to (1..16 an automatic task, else 0 or -1);
  // the host learns it with a code that it takes.
  void SetTask(int taskNr) { FTask = taskNr; }
  // A failure of the run with its code: taken when it is worse than the code so far.
  void Report(TExitCode code);
  // The run ended with errors: 4, unless the run has a code already.
  void ReportErrors();
  [[nodiscard]] TExitCode Code() const;

private:
  TRunHost &FHost;
  int FTask = 0;
};

} // namespace kelbrin
