#pragma once
// How a restore, verify or clean-up run is run and shown. The program's one
// runner (TToolRunner) runs it, so that what ends the program (its quit, the
// end of the session, a termination signal) also ends the run; a view
// (TToolRunView) shows it in a progress window and the tray tip and hands
// the window's pause and cancel back through the run's control
// (TRunControl), because a tool run does not read its progress window's
// requests itself. The runs of job files (the command line, the tray) and
// the runs of the job windows take this one path; a program without a
// runner of its own runs them with PlainToolRunner.
//
// Threads: RunTool runs the run in the calling thread, which must not be a
// window thread (a view may wait there for the window thread); the view is
// called in the run's thread; a control may be called from any thread.

#include "foundation/ExitCodes.h"

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace kelbrin {

class TJobRun;
class TRunProgress;

// Where the progress window's requests go in a run that does not take them
// itself. Any thread.
class TRunControl {
public:
  virtual ~TRunControl();
  // Holds the run (on) or lets it go on.
  virtual void Pause(bool on) = 0;
  // Ends the run (the runner's own control: and keeps later runs of the
  // job from starting).
  virtual void Cancel() = 0;
};

// What shows a restore, verify or clean-up run. Called in the run's thread.
class TToolRunView {
public:
  virtual ~TToolRunView();
  // A run begins: true when the view shows it (its progress window on
  // progress, its share done through ProgressInfo), and then passes the
  // window's requests to control until ToolRunEnds; false: the run goes
  // without progress window and tip.
  virtual bool ToolRunBegins(TRunProgress &progress, TRunControl &control) = 0;
  // That run has ended; its progress model goes after this returns.
  virtual void ToolRunEnds(TRunProgress &progress) = 0;
  // The share done of a running run (the tray tip): its action ("Verify
  // files"), the job file's name and the percent.
  virtual void ProgressInfo(const QString &action, const QString &name, int percent) = 0;
  // The progress model of the view's own, when it has one (its window was
  // attached to it in the window thread before the run, so the run never
  // waits for that thread to be shown); the run is shown on it. nullptr
  // (the default): a model of the runner's for each run.
  virtual TRunProgress *OwnProgress() { return nullptr; }
};

// A run that a view shows (ToolRunBegins said so): the run shows its work
// and its end box on progress and tells view its share done.
void ShowToolRun(TJobRun &run, TToolRunView &view, TRunProgress &progress);

// Runs run to its end in the calling thread, shown through view (when it
// shows it); the window's requests reach the run itself. The exit code.
TExitCode ExecuteShown(TJobRun &run, TToolRunView &view);

class TEndingWatch;

class TToolRunner {
public:
  TToolRunner();
  virtual ~TToolRunner();
  TToolRunner(const TToolRunner &) = delete;
  TToolRunner &operator=(const TToolRunner &) = delete;
  // Runs run (its interaction and end action set by the caller) to its end
  // in the calling thread, shown through view; the exit code.
  virtual TExitCode RunTool(TJobRun &run, TToolRunView &view) = 0;
  // The program ends (its quit, a termination signal, the end of the
  // session): the runs are cancelled, and a window's end box of a run waits
  // for nobody. Any thread.
  bool Ending() const;

protected:
  // The program starts to end: Ending() is true from now on, and every
  // watch (TEndingWatch) is told, in this thread. Later calls do nothing.
  // Any thread.
  void BeginEnding();

private:
  friend class TEndingWatch;
  mutable std::mutex FEndingMutex;
  bool FEnding = false;
  std::vector<TEndingWatch *> FWatches;
};

// Tells its call once that the runner's program starts to end: in the thread
// that begins the end, or at once (in this thread) when it has begun
// already. The call must not wait for another thread, nor make or end a
// watch. The destructor waits for a call under way; the watch must go
// before its runner.
class TEndingWatch {
public:
  TEndingWatch(TToolRunner &runner, std::function<void()> call);
  ~TEndingWatch();
  TEndingWatch(const TEndingWatch &) = delete;
  TEndingWatch &operator=(const TEndingWatch &) = delete;

private:
  friend class TToolRunner;
  TToolRunner &FRunner;
  std::function<void()> FCall;
};

// The runner of a program that has no runner of its own: ExecuteShown, and
// nothing else reaches the run.
TToolRunner &PlainToolRunner();

} // namespace kelbrin
