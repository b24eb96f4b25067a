/*
 * Runs a tool run in the calling thread with a view attached to it while it works, and spreads the
 * news that the program is ending. ExecuteShown asks the view whether it shows the run, links the
 * two, executes and unlinks them. The ending flag and the list of watches share one mutex, so a
 * watch made just as the end begins is told once, either from the list or in its own constructor.
 */
#include "jobs/ToolRunner.h"

#include "foundation/RunProgress.h"
#include "jobs/JobRun.h"

namespace kelbrin {

TRunControl::~TRunControl() = default;
TToolRunView::~TToolRunView() = default;
TToolRunner::TToolRunner() = default;
TToolRunner::~TToolRunner() = default;

bool TToolRunner::Ending() const {
  const std::lock_guard<std::mutex> lock(FEndingMutex);
  return FEnding;
}

void TToolRunner::BeginEnding() {
  const std::lock_guard<std::mutex> lock(FEndingMutex);
  if (FEnding)
    return;
  FEnding = true;
  // The calls run with the mutex held, so one that asks Ending() would lock it a second time and
  // hang.
  for (TEndingWatch *watch : FWatches)
    watch->FCall();
}

TEndingWatch::TEndingWatch(TToolRunner &runner, std::function<void()> call)
    : FRunner(runner), FCall(std::move(call)) {
  const std::lock_guard<std::mutex> lock(FRunner.FEndingMutex);
  if (FRunner.FEnding)
    FCall();
  else
    FRunner.FWatches.push_back(this);
}

TEndingWatch::~TEndingWatch() {
  const std::lock_guard<std::mutex> lock(FRunner.FEndingMutex);
  std::erase(FRunner.FWatches, this);
}

namespace {

// The requests of a run's own window go to the run alone.
class TOwnControl final : public TRunControl {
public:
  explicit TOwnControl(TJobRun &run) : FRun(run) {}
  void Pause(bool on) override { FRun.SetPaused(on); }
  void Cancel() override { FRun.Cancel(); }

private:
  TJobRun &FRun;
};

class TPlainRunner final : public TToolRunner {
public:
  TExitCode RunTool(TJobRun &run, TToolRunView &view) override { return ExecuteShown(run, view); }
};

} // namespace

void ShowToolRun(TJobRun &run, TToolRunView &view, TRunProgress &progress) {
  run.SetProgress(&progress);
  run.OnProgressInfo = [&view](const QString &action, const QString &name, int percent) {
    view.ProgressInfo(action, name, percent);
  };
}

TExitCode ExecuteShown(TJobRun &run, TToolRunView &view) {
  TRunProgress ownProgress;
  TRunProgress &progress = view.OwnProgress() ? *view.OwnProgress() : ownProgress;
  TOwnControl control(run);
  const bool shown = view.ToolRunBegins(progress, control);
  if (shown)
    ShowToolRun(run, view, progress);
  const TExitCode code = run.Execute();
  // The run is the caller's and lives on, while ownProgress ends with this function: its pointer
  // and callback are taken out first.
  if (shown) {
    run.OnProgressInfo = nullptr;
    run.SetProgress(nullptr);
    view.ToolRunEnds(progress);
  }
  return code;
}

TToolRunner &PlainToolRunner() {
  static TPlainRunner runner;
  return runner;
}

} // namespace kelbrin
