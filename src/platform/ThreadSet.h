#pragma once
// TThreadSet: threads that work in the background for an owner that cannot
// wait for them (a child process left running, a network folder that may
// answer late, a folder listing for a window). No such thread is detached:
// the set keeps each one and joins it as soon as it has ended (when the next
// one starts, or on Reap), and at the program's end (StopAll, which the
// process's set runs from atexit) every one is asked to stop and joined as
// long as it ends within the grace time. One that does not (blocked in a
// call the system does not return from, on a hung network mount) stays with
// the process's set, which is never destroyed, so nothing it uses goes away
// under it; the process then ends around it.
//
// The work gets a stop flag, which turns true when the program ends: it
// returns as soon as it can after that (a loop looks at it, a wait uses a
// time-out). Threads: every call may come from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kelbrin {

class TThreadSet {
public:
  using TWork = std::function<void(const std::atomic<bool> &stop)>;

  TThreadSet() = default;
  // Stops and joins every thread (waiting as long as that takes).
  ~TThreadSet();
  TThreadSet(const TThreadSet &) = delete;
  TThreadSet &operator=(const TThreadSet &) = delete;

  // The process's set: never destroyed; StopAll(ExitGrace) runs at exit.
  static TThreadSet &Process();
  static constexpr std::chrono::milliseconds ExitGrace{2000};

  // Runs work in a thread of the set (the threads that ended are joined
  // first); std::system_error when no thread can be made.
  void Start(TWork work);
  // Joins the threads that have ended; the number still running.
  size_t Reap();
  // Asks every thread to stop, waits until each has ended or grace has
  // passed, joins those that ended; the number still running.
  size_t StopAll(std::chrono::milliseconds grace);

private:
  struct TEntry {
    std::thread Thread;
    bool Ended = false; // under FMutex
  };
  size_t ReapLocked();

  std::mutex FMutex;
  std::condition_variable FEnded; // with FMutex: a thread ended
  std::list<TEntry> FThreads;     // under FMutex
  std::atomic<bool> FStop{false};
};

// Runs work in a thread of its own whose stack holds stackBytes and waits
// for it to end: for a recursive walk whose depth the data decides (a
// folder tree), so that a deep tree does not overflow the caller's stack.
// The stack is reserved, not used: only what the walk reaches is taken. An
// exception that leaves work is raised again in the caller; where no such
// thread can be made, work runs in the caller.
void RunWithStack(size_t stackBytes, const std::function<void()> &work);

} // namespace kelbrin
