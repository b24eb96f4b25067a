#pragma once
// The window side of a restore, verify or clean-up run (jobs/ToolRunner.h):
// TRunRequestWatch hands the requests of a progress window's model (pause,
// go on, cancel) to the control of a run, which does not read them itself;
// TToolRunWindow is the view of a job window's run: its own progress window
// and the program's tray tip.
//
// Threads: both are made, used and destroyed in the window thread, except
// the view calls of TToolRunWindow, which come from the run's thread and
// never wait for the window thread.

#include "foundation/RunProgress.h"
#include "jobs/ToolRunner.h"

#include <QTimer>

#include <functional>
#include <mutex>

namespace kelbrin {

class TZeigFortschritt;

class TRunRequestWatch {
public:
  TRunRequestWatch();
  // Looks for the requests of progress about five times a second (so they
  // reach the run within a fraction of a second, also while one large file
  // is copied) and hands them to control, until Stop.
  void Watch(TRunProgress &progress, TRunControl &control);
  void Stop();

private:
  QTimer FTimer;
  TRunProgress *FProgress = nullptr;
  TRunControl *FControl = nullptr;
};

// Shows one run in window on a progress model of its own: the window is
// attached to it from construction to destruction, and its requests go to
// the run between ToolRunBegins and ToolRunEnds. tip (may be empty) gets
// the share done in the thread of context, in the order the run told it.
class TToolRunWindow final : public TToolRunView, private TRunControl {
public:
  using TTip = std::function<void(const QString &action, const QString &name, int percent)>;
  TToolRunWindow(QObject *context, TZeigFortschritt &window, TTip tip);
  ~TToolRunWindow() override;
  TToolRunWindow(const TToolRunWindow &) = delete;
  TToolRunWindow &operator=(const TToolRunWindow &) = delete;

  TRunProgress *OwnProgress() override { return &FProgress; }
  bool ToolRunBegins(TRunProgress &progress, TRunControl &control) override;
  void ToolRunEnds(TRunProgress &progress) override;
  void ProgressInfo(const QString &action, const QString &name, int percent) override;

private:
  // The window's requests, to the run while it works.
  void Pause(bool on) override;
  void Cancel() override;

  QObject *FContext;
  TZeigFortschritt &FWindow;
  TTip FTip;
  TRunProgress FProgress;
  TRunRequestWatch FWatch;
  std::mutex FMutex;
  TRunControl *FControl = nullptr; // the run's, while it works
};

} // namespace kelbrin
