#pragma once
// What the end of a backup run reads of the run (RunEnd.cpp): one value,
// taken once the steps are over, so that the end block, its report and the
// run's result depend on nothing else the steps left behind. The end block
// adds a warning for a failed synchronisation; the rest stays as taken.

#include "foundation/BuConsts.h"
#include "run/RunTypes.h"

#include <QDateTime>
#include <QString>

namespace kelbrin {

struct TRunOutcome {
  TBuStatus Status = bsOK; // bsOK, or why the run stopped early
  QString Failure;         // the failure of the whole run; empty when none
  TRunCounters Counters;
  TExitCode ExitCode = TExitCode::Ok; // the run's exit code so far
  bool SyncRun = false;               // the run synchronised destination folders
  bool SyncFailed = false;            // a synchronisation failed
  bool Simulate = false;
  QDateTime StartTime, EndTime;

  // The status that the program after the backup and its placeholders get:
  // 5 cancelled, 4 with errors or warnings of single files or a failure of
  // the whole run without a code, else the run's exit code.
  TExitCode EndExitStatus() const;
  // "n of m files copied (size of size)".
  QString CopySummary() const;
  // "hh:nn:ss" between StartTime and EndTime; hours beyond 24 are kept.
  QString ElapsedTimeText() const;
};

} // namespace kelbrin
