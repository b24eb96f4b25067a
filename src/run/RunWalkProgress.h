#pragma once
// The walk's progress texts: the progress window's elapsed time, and the
// run's progress in the tray tip and the total bar, each refreshed at most
// every 100 ms unless forced (RunWalkProgress.cpp). Threads: the run's
// thread.

#include "run/RunWalkContext.h"

#include <QtGlobal>

namespace kelbrin {

class TRunWalkProgress : private TWalkContext {
public:
  explicit TRunWalkProgress(const TWalkContext &Context) : TWalkContext(Context) {}

  // The progress window's elapsed time.
  void ShowElapsedTime(bool Force = false);
  // The run's progress in the tray tip and the progress window's total bar.
  void ShowFileProgress(bool Force = false);
  // A new run: nothing is shown yet.
  void BeginRun();

private:
  qint64 FLastShowMs = -1;    // last refresh of the progress texts (Clock)
  qint64 FLastElapsedMs = -1; // last refresh of the elapsed time (Clock)
  int FTotalShown = 0;        // percent of the total bar set by ShowFileProgress
};

} // namespace kelbrin
