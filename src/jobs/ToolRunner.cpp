#include "jobs/ToolRunner.h"

#include "foundation/RunProgress.h"
#include "jobs/JobRun.h"

namespace kelbrin {

TRunControl::~TRunControl() = default;
TToolRunView::~TToolRunView() = default;
TToolRunner::~TToolRunner() = default;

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
