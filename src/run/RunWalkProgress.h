#pragma once
// The walk's progress texts: the progress window's elapsed time, and the
// run's progress in the tray tip and the total bar, each refreshed at most
// every 100 ms unless forced (RunWalkProgress.cpp). Threads: the run's
// thread.

#include "run/RunResults.h"
#include "run/RunWalkContext.h"

#include <QtGlobal>

namespace kelbrin {

class TRunWalkProgress : private TWalkContext {
public:
  explicit TRunWalkProgress(const TWalkContext &Context) : TWalkContext(Context) {}

  // The progress window's elapsed time.
  void ShowElapsedTime(bool Force = false);
  // The run's progress in the tray tip and the progress window's total bar.
  // Asked after each file: the clock is read after a file copied or failed
  // (a copy may take long), after LookBytes of files or LookFiles files
  // since its last reading, and when forced; between those a file left as
  // it was costs no reading of the clock.
  void ShowFileProgress(bool Force = false) {
    const TRunCounters &counters = Results.Counters();
    if (Force || FLastShowMs < 0 || ++FUnlooked >= LookFiles ||
        counters.CopiedCount != FLookCopied || counters.ErrorCount != FLookErrors ||
        counters.FileBytes - FLookBytes >= LookBytes)
      ShowFileProgressNow(Force);
  }
  static constexpr int LookFiles = 16;
  static constexpr qint64 LookBytes = qint64(1) << 20;
  // A new run: nothing is shown yet.
  void BeginRun();

private:
  void ShowFileProgressNow(bool Force);

  qint64 FLastShowMs = -1;    // last refresh of the progress texts (Clock)
  qint64 FLastElapsedMs = -1; // last refresh of the elapsed time (Clock)
  int FTotalShown = 0;        // percent of the total bar set by ShowFileProgress
  // Files asked about since the clock was last read, and the counters then.
  int FUnlooked = 0;
  int FLookCopied = 0;
  int FLookErrors = 0;
  qint64 FLookBytes = 0;
};

} // namespace kelbrin
