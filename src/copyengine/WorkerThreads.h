#pragma once
// The thread machinery of the copy workers and other single-job workers:
// start, end, pause, user break, delivery of progress reports, waiting with
// a time-out and handing a worker that does not end over to its thread.

#include "copyengine/FileActions.h"

#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kelbrin {

inline constexpr char rsUnexpectedFailure[] = "Unexpected failure of the copy thread";

// The text of an exception caught at the top of a worker (EKlError: its message).
QString ExceptionMessage(const std::exception &e);

// Worker priorities. Lower ones lower the worker thread's nice value; the
// higher ones need privileges and leave it as it is.
enum TThreadPriority : int {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

// The worker priority that stands for a Qt thread priority.
TThreadPriority ToWorkerPriority(QThread::Priority priority);

// The thread machinery shared by every worker: start, end, pause, user break,
// delivery of progress, waiting and handing over.
//
// A worker's work runs in a thread of its own. The threads are std::threads
// kept by a small process-wide pool: a thread that ended a worker's work waits
// a while for the next worker of the same priority, because starting a thread
// per file costs more than copying a small file. A thread runs one worker at a
// time and never touches a worker again after it has released it.
class TWorkerThread {
public:
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread &) = delete;
  TWorkerThread &operator=(const TWorkerThread &) = delete;

  // Runs the work in a thread of the pool; once. A worker that is never
  // started may simply be destroyed.
  void Start();
  // As Start, but called as the last step of the work a pool thread runs
  // (the next batch started by one that ends), runs the work in that thread
  // right after the calling work has returned and released its worker: no
  // other thread is woken or made, and the calling thread does not sleep in
  // between. Anywhere else (outside a pool thread, another priority, a
  // second such start in the same work), as Start. The caller's work must
  // not wait for this worker: it runs only once the caller's has returned.
  void StartNext();
  // Runs the work in the calling thread instead, as a pool thread would (the
  // worker is then Done); once, instead of Start. For a worker that runs the
  // work of others one after another in its own thread (TCopyBatch): pause,
  // cancel and progress work as after Start, from any thread.
  void RunHere();
  // Whether the calling thread is the one that runs (or ran) the work.
  bool RunsInThisThread() const { return FRunner.load() == std::this_thread::get_id(); }
  // The work has ended and its results may be read.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // Waits up to timeoutMs (< 0: without limit) for the end; Done().
  bool WaitFor(int timeoutMs) const;

  // Pausing holds the worker before its next buffer and before it ends; a
  // cancel releases it. Nothing happens when the value does not change or the
  // work has ended.
  bool Paused() const;
  void SetPaused(bool value);

  // The progress handler; set before Start.
  void SetOnProgress(TFileProgressEvent handler);

  // A worker that does not end in time is cancelled and handed over to the
  // thread that runs it, without waiting for it: sets its user break,
  // releases a pause, drops its progress handler (waiting for a handler that
  // is running to return); the thread frees the worker once the work has
  // returned, then Borrowed, what the worker borrowed from its owner (an
  // encryption object), so that nothing it uses goes away under it. Its own
  // streams are closed by the worker when it stops; other objects it
  // borrowed (streams handed to a TCopyStreamThread) must stay alive until
  // it has ended. The pool's thread set joins the thread in its turn.
  static void CancelAndHandOver(std::unique_ptr<TWorkerThread> worker,
                                std::shared_ptr<void> Borrowed = {});

protected:
  explicit TWorkerThread(TThreadPriority priority);

  // The work. Ends by calling MarkDone (the copy workers through FinishThread).
  virtual void Execute() = 0;
  // Called when Execute let an exception escape or ended without MarkDone:
  // must record an error code (message: the exception's text) and end.
  virtual void EndAfterFailure(const QString &message) = 0;

  // Blocks while the worker is paused (released by a cancel).
  void WaitIfPaused();
  bool UserBreak() const { return FUserBreak.load(std::memory_order_relaxed); }
  void SetUserBreak();
  // Calls the handler unless none is set or the worker was handed over.
  void DeliverProgress(TFileAction action, qint64 count, bool speedLimit);
  // Sleeps up to ms, waking early on a cancel; false when cancelled.
  bool SleepUnlessBreak(int ms);
  // Off: WaitFor sleeps at once instead of spinning a moment first (for
  // workers that run long, such as batches of files). Set before Start.
  void SetSpinWait(bool value) { FSpinWait = value; }
  // The work's results are complete. Done() turns true (and WaitFor returns)
  // once the thread has let go of the worker, right after the work returns.
  void MarkDone();
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Sets the user break (unless the work has ended), releases a pause and
  // waits until the thread has released the worker. Called by the
  // destructors; from the worker's own thread it returns at once.
  void StopThread();
  // Makes a worker whose work ran to its end in this thread (RunHere), or
  // that never started, ready to run again, as a new one made with priority
  // would be: not started, no user break, no pause, no progress handler.
  // From the thread that ran it; nothing may use it meanwhile.
  void Rearm(TThreadPriority priority);

private:
  struct TRunState;
  void ThreadMain();
  void Launch(bool next);

  TThreadPriority FPriority;
  bool FStarted = false;
  bool FSpinWait = true;
  std::chrono::steady_clock::time_point FStartTime;
  std::shared_ptr<TRunState> FRun;
  std::atomic<std::thread::id> FRunner{};
  std::atomic<bool> FDone{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FUserBreak{false};
  std::mutex FHandlerMutex;
  TFileProgressEvent FOnProgress;
  bool FHandedOver = false;
  std::shared_ptr<void> FBorrowed; // see CancelAndHandOver; freed after the worker's own parts
};

} // namespace kelbrin
