/*
 * Carries the requests of a progress window to the run behind it, and the run's share done back to
 * the window's side. A timer polls the progress model; what it finds goes through the window's own
 * Pause and Cancel, which pass it on only between ToolRunBegins and ToolRunEnds.
 */
#include "jobs/ui/ToolRunWindow.h"

#include "controls/Anzeige.h"
#include "jobs/JobRun.h"

namespace kelbrin {

TRunRequestWatch::TRunRequestWatch() {
  FTimer.setInterval(200);
  // FTimer is also the connection's context, so the captured this is not used once the watch and
  // its timer are gone.
  QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
    if (!FProgress || !FControl)
      return;
    TRunControl &control = *FControl;
    PassProgressRequests(
        *FProgress, [&control](bool on) { control.Pause(on); }, [&control] { control.Cancel(); });
  });
}

void TRunRequestWatch::Watch(TRunProgress &progress, TRunControl &control) {
  FProgress = &progress;
  FControl = &control;
  FTimer.start();
}

void TRunRequestWatch::Stop() {
  FTimer.stop();
  FProgress = nullptr;
  FControl = nullptr;
}

TToolRunWindow::TToolRunWindow(QObject *context, TZeigFortschritt &window, TTip tip)
    : FContext(context), FWindow(window), FTip(std::move(tip)) {
  FWindow.Attach(&FProgress);
  FWatch.Watch(FProgress, *this);
}

TToolRunWindow::~TToolRunWindow() {
  FWatch.Stop();
  FWindow.Attach(nullptr);
}

bool TToolRunWindow::ToolRunBegins(TRunProgress &, TRunControl &control) {
  const std::lock_guard<std::mutex> lock(FMutex);
  FControl = &control;
  return true;
}

void TToolRunWindow::ToolRunEnds(TRunProgress &) {
  const std::lock_guard<std::mutex> lock(FMutex);
  FControl = nullptr;
}

// The lock is held during the call, so ToolRunEnds waits for it and the run's control cannot go
// away in the middle of a request.
void TToolRunWindow::Pause(bool on) {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (FControl)
    FControl->Pause(on);
}

void TToolRunWindow::Cancel() {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (FControl)
    FControl->Cancel();
}

void TToolRunWindow::ProgressInfo(const QString &action, const QString &name, int percent) {
  if (!FTip)
    return;
  // Queued: the run does not wait for the tip; the tips come before the
  // end of the run, which the window thread learns through its queue.
  QMetaObject::invokeMethod(
      FContext, [tip = FTip, action, name, percent] { tip(action, name, percent); },
      Qt::QueuedConnection);
}

} // namespace kelbrin
