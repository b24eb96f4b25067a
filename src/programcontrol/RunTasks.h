#pragma once
// The parallel task runner: one child process of the program per backup task,
// started from an argument vector (the program file and the options of the
// start, then "/xinst:<n>" with the task's position and the task file), each
// with a temporary folder of its own ("/tempdir:", removed when the child has
// ended), watched until every child has ended. The exit code of every child
// is kept; a child that cannot be started counts as code 5.
//
// The runner starts paused and works in a thread of its own: the caller adds
// its tasks, then lets it run. It runs in cycles: start every task that has
// no process yet, watch the running ones (at most KChildStepMs each), drop
// the ended ones; when the list is empty after a cycle it has terminated and
// takes no more tasks (the caller makes a new one).
//
// Threads: AddTask, SetPaused, Terminated, Outcomes and Wait may be called
// from any thread; the list is guarded. The destructor waits for the thread,
// that is for every child it started.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kelbrin {

// What became of one task.
struct TTaskOutcome {
  QString TaskFile;
  int Instance = 0; // the "xinst" number it was started with
  bool Started = false;
  int ExitCode = -1; // the child's exit code (128 + signal), 5 when it did not start
};

// Hears of the children that cannot be started (from the runner's thread).
class TRunTasksListener {
public:
  virtual ~TRunTasksListener();
  // message: "Error on starting Kelbrin Backup: %s".
  virtual void StartFailed(const QString &message) = 0;
};

class TRunTasks {
public:
  // commandPrefix: the program file and the options of every child; tempBase:
  // the folder in which the children's own temporary folders are made (the
  // children share the program's temporary folder when it is empty).
  TRunTasks(const QStringList &commandPrefix, const QString &tempBase);
  ~TRunTasks();
  TRunTasks(const TRunTasks &) = delete;
  TRunTasks &operator=(const TRunTasks &) = delete;

  // Adds a task file unless the list holds it already (without regard to
  // case); false when it was there or the runner has terminated.
  bool AddTask(const QString &taskFile);
  void SetPaused(bool paused);
  bool Paused() const;
  bool Terminated() const;
  // Waits until the runner has terminated; false when cancel was set first.
  bool Wait(const std::atomic<bool> *cancel = nullptr);
  // Every task that ended or failed to start, in the order they ended.
  QList<TTaskOutcome> Outcomes() const;
  // The worst exit code of the ended tasks (0 when none).
  int WorstExitCode() const;

  // Who hears of children that cannot be started (none: nobody); set before
  // the first task, it outlives the runner.
  void SetListener(TRunTasksListener *listener) { FListener = listener; }

private:
  struct TEntry;
  void Execute();
  void StartPending();
  void WatchRunning();

  TRunTasksListener *FListener = nullptr;
  const QStringList FPrefix;
  const QString FTempBase;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::unique_ptr<TEntry>> FTasks;
  QList<TTaskOutcome> FOutcomes;
  bool FPaused = true;
  bool FTerminated = false;
  std::thread FThread;
};

} // namespace kelbrin
