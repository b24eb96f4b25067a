// The walk's progress texts, each refreshed at most every 100 ms unless
// forced: the elapsed time, and the share of the run done by size or by
// count in the tray tip and the progress window's total bar (the clock read
// for it as RunWalkProgress.h says).

#include "run/RunWalkProgress.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "run/RunHost.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunWalkValues.h"

#include <algorithm>

namespace kelbrin {

void TRunWalkProgress::BeginRun() {
  FTotalShown = 0;
  FLastShowMs = FLastElapsedMs = -1;
  FUnlooked = FLookCopied = FLookErrors = 0;
  FLookBytes = 0;
}

void TRunWalkProgress::ShowElapsedTime(bool Force) {
  const qint64 now = Supervisor.Clock().NowMs();
  if (!Force && FLastElapsedMs >= 0 && now - FLastElapsedMs < 100)
    return;
  FLastElapsedMs = now;
  if (State.StartTime.isValid())
    Progress.SetElapsedTime(State.StartTime.msecsTo(Host.Now()));
}

void TRunWalkProgress::ShowFileProgressNow(bool Force) {
  const TRunCounters &counters = Results.Counters();
  FUnlooked = 0;
  FLookCopied = counters.CopiedCount;
  FLookErrors = counters.ErrorCount;
  FLookBytes = counters.FileBytes;
  const qint64 now = Supervisor.Clock().NowMs();
  if (!Force && FLastShowMs >= 0 && now - FLastShowMs < 100)
    return;
  const bool bySize = ProgramContext().ProgSettings.ViewSettings.SizeProgress;
  const qint64 done = bySize ? counters.FileBytes : counters.FileCount;
  // More than the last run had: the total is counted from here on.
  if (done > WalkValues.TotalSize)
    WalkValues.TotalKnown = false;
  const QString name = ExtractLastDir(DeleteExt(State.TaskPath));
  if (!WalkValues.TotalKnown) {
    // What was found so far, never a share of a total still counted.
    if (done > 0) {
      FLastShowMs = now;
      Host.SetProgressInfo(_("Backup"), name, -1);
      Progress.SetTotalAmount(bySize ? SizeToText(done) : GetFileCountText(done, false), true);
    }
    return;
  }
  FLastShowMs = now;
  const int percent = int(std::clamp<qint64>(done * 100 / WalkValues.TotalSize, 0, 100));
  Host.SetProgressInfo(_("Backup"), name, percent);
  Progress.UpdateTotalProgress(percent - FTotalShown);
  FTotalShown = percent;
}

} // namespace kelbrin
