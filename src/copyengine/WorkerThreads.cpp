#include "copyengine/WorkerThreads.h"

#include "foundation/FileConsts.h"
#include "foundation/KlExceptions.h"
#include "platform/ThreadSet.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// Waits for a worker's end or for the next job spin this long before they
// sleep: a small file is copied in tens of microseconds, and waking a
// sleeping thread costs about as much.
constexpr auto SpinTime = std::chrono::microseconds(60);
// An owner that waits for a worker it has just started spins until the
// worker is this old: a small file takes 50 to 300 microseconds, and on a
// busy machine a sleeping owner may wait as long again for a processor once
// the worker has woken it. A worker that runs longer is a large file; its
// owner then spins only SpinTime per call.
constexpr auto FreshWorkerSpin = std::chrono::microseconds(400);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until condition() or end. With yield, the processor is offered to
// other threads every few microseconds, so that a spinning owner never keeps
// the worker it waits for from running on the same processor.
template <typename F>
bool SpinUntil(F condition, std::chrono::steady_clock::time_point end, bool yield = false) {
  do {
    for (int i = 0; i < 64; ++i) {
      if (condition())
        return true;
      CpuRelax();
    }
    if (yield)
      ::sched_yield();
  } while (std::chrono::steady_clock::now() < end);
  return condition();
}

void ApplyPriority(TThreadPriority priority) {
  int delta = 0;
  switch (priority) {
  case tpIdle:
    delta = 19;
    break;
  case tpLowest:
    delta = 10;
    break;
  case tpLower:
    delta = 5;
    break;
  default:
    return; // raising a priority needs privileges this program does not ask for
  }
  // On Linux the nice value of PRIO_PROCESS with a thread id is the thread's own.
  const id_t tid = id_t(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0)
    (void)::setpriority(PRIO_PROCESS, tid, std::min(19, current + delta));
}

} // namespace

QString ExceptionMessage(const std::exception &e) {
  if (const auto *kl = dynamic_cast<const EKlError *>(&e))
    return kl->Message();
  return QString::fromLocal8Bit(e.what());
}

// What a worker, its owner and the thread that runs it share. The running
// thread keeps it alive until it has signalled the release, so that an owner
// may destroy the worker the moment Released turns true.
struct TWorkerThread::TRunState {
  std::mutex Mutex;
  std::condition_variable Cv;
  // Written under Mutex; read without it by a worker that is not paused, at
  // each of its steps (WaitIfPaused).
  std::atomic<bool> Paused{false};
  bool Released = false;
  bool DeleteOnRelease = false; // handed over: the running thread frees the worker
};

namespace {

// The pool of worker threads. Idle threads wait up to IdleTime for the next
// job of their priority (a thread's priority can only be lowered, so threads
// are kept per priority); at most MaxIdle wait at once. Its threads are
// kept in a thread set, which joins each once it has ended (when the next
// one starts). The pool is never destroyed, so idle threads may outlive
// main's end without harm.
//
// The pool's lock guards only the list of idle threads and is held for a
// moment; each idle thread sleeps under a lock of its own, so that threads
// handing themselves back and owners starting the next batch do not queue
// on one lock. An owner wakes the thread after letting go of that lock, so
// that the thread does not wake only to wait for it (a second sleep and
// wake-up per job); the places where threads sleep are therefore never
// freed, only used again by later threads.
class TWorkerPool {
public:
  static TWorkerPool &Instance() {
    static TWorkerPool *pool = new TWorkerPool;
    return *pool;
  }

  // Runs work in a pool thread, then release. The thread is back among the
  // idle ones before release runs, so an owner that starts the next worker
  // as soon as release has told it the last one is free finds it there.
  // spinAfter: an owner may start the next job the moment this one ends
  // (it waits for it without sleeping), so the thread looks for it a moment
  // before it sleeps.
  void Run(TThreadPriority priority, std::function<void()> work, std::function<void()> release,
           bool spinAfter) {
    Hand(TJob{std::move(work), std::move(release), spinAfter}, priority);
  }

  // Runs work in the calling pool thread once the job it runs now has
  // returned and released its worker: the thread goes on to it without
  // sleeping, and no other thread is woken or made. false (nothing taken)
  // outside a pool thread, for another priority, or when the thread has a
  // next job already.
  bool RunNext(TThreadPriority priority, std::function<void()> &work,
               std::function<void()> &release, bool spinAfter) {
    TNext *next = tNext;
    if (!next || next->Has || next->Priority != priority)
      return false;
    next->Job = TJob{std::move(work), std::move(release), spinAfter};
    next->Has = true;
    return true;
  }

private:
  struct TJob {
    std::function<void()> Work;
    std::function<void()> Release;
    bool SpinAfter = true;
  };
  // The job a pool thread runs after the one it runs now (RunNext); the
  // thread's own, reached through tNext.
  struct TNext {
    TThreadPriority Priority = tpNormal;
    bool Has = false;
    TJob Job;
  };
  static thread_local TNext *tNext;

  void Hand(TJob job, TThreadPriority priority) {
    TIdle *idle = nullptr;
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      const auto it = std::find_if(FIdle.begin(), FIdle.end(),
                                   [priority](const TIdle *i) { return i->Priority == priority; });
      if (it != FIdle.end()) {
        idle = *it;
        FIdle.erase(it);
      }
    }
    if (idle) {
      // Out of the list, the thread no longer ends by itself: it waits for
      // this job. It may take the job (seen while it spins or after any
      // wake-up) the moment the lock is let go, and even be idle again
      // before the wake-up below: that then finds its next wait and changes
      // nothing, and its place is never freed.
      {
        const std::lock_guard<std::mutex> lock(idle->Lock);
        idle->Job = std::move(job);
        idle->HasJob.store(true, std::memory_order_release);
      }
      idle->Cv.notify_one();
      return;
    }
    // The job moves on into the thread's loop: nothing of it stays with the
    // thread set for the life of the thread.
    FThreads.Start([this, priority, job = std::move(job)](const std::atomic<bool> &) mutable {
      Loop(priority, std::move(job));
    });
  }

  struct TIdle {
    TThreadPriority Priority = tpNormal;
    std::mutex Lock;
    std::condition_variable Cv; // with Lock
    TJob Job;                   // under Lock
    std::atomic<bool> HasJob{false};
  };
  static constexpr size_t MaxIdle = 8;
  static constexpr auto IdleTime = std::chrono::seconds(30);

  // A place for a thread to wait in: one that a thread that ended left,
  // else a new one.
  TIdle &TakePlace(TThreadPriority priority) {
    TIdle *place = nullptr;
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      if (!FFreePlaces.empty()) {
        place = FFreePlaces.back();
        FFreePlaces.pop_back();
      }
    }
    if (!place)
      place = new TIdle;
    place->Priority = priority;
    place->HasJob.store(false);
    return *place;
  }
  // Under FMutex.
  void LeavePlace(TIdle &place) { FFreePlaces.push_back(&place); }

  void Loop(TThreadPriority priority, TJob job) {
    ApplyPriority(priority);
    TIdle &self = TakePlace(priority);
    TNext next;
    next.Priority = priority;
    tNext = &next;
    for (;;) {
      const auto began = std::chrono::steady_clock::now();
      job.Work();
      if (next.Has) {
        // The job handed this thread its successor: released, then run at
        // once, the thread never idle in between.
        next.Has = false;
        job.Release();
        job = std::move(next.Job);
        next.Job = TJob();
        continue;
      }
      // After a long job (a large file, a batch of files) or one whose owner
      // sleeps, the owner was not waiting to start the next one at once: no
      // spinning then.
      const bool wasShort =
          job.SpinAfter && std::chrono::steady_clock::now() - began < FreshWorkerSpin;
      bool keep = false;
      {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FIdle.size() < MaxIdle) {
          self.HasJob = false;
          FIdle.push_back(&self);
          keep = true;
        } else {
          LeavePlace(self);
        }
      }
      job.Release();
      job = TJob();
      if (!keep) {
        tNext = nullptr;
        return;
      }
      // An owner copying many small files starts the next worker at once:
      // look for it a moment before going to sleep.
      if (wasShort)
        SpinUntil([&] { return self.HasJob.load(std::memory_order_acquire); },
                  std::chrono::steady_clock::now() + SpinTime);
      std::unique_lock<std::mutex> lock(self.Lock);
      while (!self.Cv.wait_for(lock, IdleTime, [&] { return self.HasJob.load(); })) {
        // Idle too long: the thread ends unless an owner has just taken it
        // out of the list, whose job is then on its way.
        lock.unlock();
        {
          const std::lock_guard<std::mutex> listLock(FMutex);
          const auto it = std::find(FIdle.begin(), FIdle.end(), &self);
          if (it != FIdle.end()) {
            FIdle.erase(it);
            LeavePlace(self);
            tNext = nullptr;
            return;
          }
        }
        lock.lock();
      }
      job = std::move(self.Job);
    }
  }

  TThreadSet FThreads;
  std::mutex FMutex;
  std::vector<TIdle *> FIdle;
  // Places of threads that ended, for the next threads (never freed: an
  // owner may still be waking a thread there).
  std::vector<TIdle *> FFreePlaces;
};

thread_local TWorkerPool::TNext *TWorkerPool::tNext = nullptr;

} // namespace

TWorkerThread::TWorkerThread(TThreadPriority priority)
    : FPriority(priority), FRun(std::make_shared<TRunState>()) {}

TWorkerThread::~TWorkerThread() {
  StopThread();
}

void TWorkerThread::Start() {
  Launch(false);
}

void TWorkerThread::StartNext() {
  Launch(true);
}

void TWorkerThread::Launch(bool next) {
  if (FStarted)
    return;
  FStarted = true;
  FStartTime = std::chrono::steady_clock::now();
  try {
    std::function<void()> work = [this] {
      FRunner.store(std::this_thread::get_id());
      ThreadMain();
    };
    std::function<void()> release = [this, run = FRun] {
      bool deleteNow = false;
      {
        // Notified under the lock: the owner cannot see Released and free
        // the worker before this thread has let go of everything but run.
        const std::lock_guard<std::mutex> lock(run->Mutex);
        run->Released = true;
        deleteNow = run->DeleteOnRelease;
        if (!deleteNow)
          FDone.store(true, std::memory_order_release);
        run->Cv.notify_all();
      }
      if (deleteNow)
        delete this;
    };
    if (next && TWorkerPool::Instance().RunNext(FPriority, work, release, FSpinWait))
      return;
    TWorkerPool::Instance().Run(FPriority, std::move(work), std::move(release), FSpinWait);
  } catch (const std::exception &e) {
    // No thread could be made: the work ends here with an error (and a pause
    // set before the start must not hold this thread).
    SetUserBreak();
    try {
      EndAfterFailure(ExceptionMessage(e));
    } catch (...) {
    }
    MarkDone();
    const std::lock_guard<std::mutex> lock(FRun->Mutex);
    FRun->Released = true;
    FDone.store(true, std::memory_order_release);
    FRun->Cv.notify_all();
  }
}

void TWorkerThread::RunHere() {
  if (FStarted)
    return;
  FStarted = true;
  FStartTime = std::chrono::steady_clock::now();
  FRunner.store(std::this_thread::get_id());
  ThreadMain();
  const std::lock_guard<std::mutex> lock(FRun->Mutex);
  FRun->Released = true;
  FDone.store(true, std::memory_order_release);
  FRun->Cv.notify_all();
}

bool TWorkerThread::WaitFor(int timeoutMs) const {
  if (timeoutMs != 0 && FSpinWait) {
    const auto now = std::chrono::steady_clock::now();
    auto end = std::max(now + SpinTime, FStartTime + FreshWorkerSpin);
    if (timeoutMs > 0)
      end = std::min(end, now + std::chrono::milliseconds(timeoutMs));
    if (SpinUntil([this] { return Done(); }, end, true))
      return true;
  }
  std::unique_lock<std::mutex> lock(FRun->Mutex);
  const auto done = [this] { return Done(); };
  if (timeoutMs < 0)
    FRun->Cv.wait(lock, done);
  else
    FRun->Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  return Done();
}

bool TWorkerThread::Paused() const {
  const std::lock_guard<std::mutex> lock(FRun->Mutex);
  return FRun->Paused.load(std::memory_order_relaxed);
}

void TWorkerThread::SetPaused(bool value) {
  const std::lock_guard<std::mutex> lock(FRun->Mutex);
  if (FRun->Paused.load(std::memory_order_relaxed) == value || Finished())
    return;
  FRun->Paused.store(value, std::memory_order_release);
  FRun->Cv.notify_all();
}

void TWorkerThread::SetOnProgress(TFileProgressEvent handler) {
  const std::lock_guard<std::mutex> lock(FHandlerMutex);
  FOnProgress = std::move(handler);
}

void TWorkerThread::CancelAndHandOver(std::unique_ptr<TWorkerThread> worker,
                                      std::shared_ptr<void> Borrowed) {
  if (!worker)
    return;
  {
    const std::lock_guard<std::mutex> lock(worker->FHandlerMutex);
    worker->FHandedOver = true;
    worker->FOnProgress = nullptr;
  }
  // A member of the base: destroyed after every part of the worker.
  worker->FBorrowed = std::move(Borrowed);
  worker->SetUserBreak();
  const std::shared_ptr<TRunState> run = worker->FRun;
  TWorkerThread *raw = worker.release();
  bool deleteNow = true;
  {
    const std::lock_guard<std::mutex> lock(run->Mutex);
    if (raw->FStarted && !run->Released) {
      run->DeleteOnRelease = true;
      deleteNow = false;
    }
  }
  if (deleteNow)
    delete raw;
}

void TWorkerThread::WaitIfPaused() {
  // A pause asked for after this look holds the worker at its next step, as
  // one asked for right after the look under the lock would.
  if (!FRun->Paused.load(std::memory_order_acquire))
    return;
  std::unique_lock<std::mutex> lock(FRun->Mutex);
  FRun->Cv.wait(lock,
                [this] { return !FRun->Paused.load(std::memory_order_relaxed) || UserBreak(); });
}

void TWorkerThread::SetUserBreak() {
  const std::lock_guard<std::mutex> lock(FRun->Mutex);
  FUserBreak.store(true, std::memory_order_relaxed);
  FRun->Cv.notify_all();
}

void TWorkerThread::DeliverProgress(TFileAction action, qint64 count, bool speedLimit) {
  const std::lock_guard<std::mutex> lock(FHandlerMutex);
  if (FOnProgress && !FHandedOver)
    FOnProgress(action, count, speedLimit);
}

bool TWorkerThread::SleepUnlessBreak(int ms) {
  std::unique_lock<std::mutex> lock(FRun->Mutex);
  return !FRun->Cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return UserBreak(); });
}

void TWorkerThread::MarkDone() {
  FFinished.store(true, std::memory_order_release);
}

void TWorkerThread::StopThread() {
  // Done: the thread has let go of the worker (each destructor of a worker's
  // classes asks; most workers are freed long after they ran).
  if (!FStarted || Done() || RunsInThisThread())
    return;
  if (!Finished())
    SetUserBreak();
  std::unique_lock<std::mutex> lock(FRun->Mutex);
  FRun->Cv.wait(lock, [this] { return FRun->Released; });
}

void TWorkerThread::Rearm(TThreadPriority priority) {
  {
    const std::lock_guard<std::mutex> lock(FRun->Mutex);
    FRun->Paused.store(false, std::memory_order_relaxed);
    FRun->Released = false;
  }
  {
    const std::lock_guard<std::mutex> lock(FHandlerMutex);
    FOnProgress = nullptr;
  }
  FPriority = priority;
  FStarted = false;
  FRunner.store(std::thread::id());
  FDone.store(false, std::memory_order_relaxed);
  FFinished.store(false, std::memory_order_relaxed);
  FUserBreak.store(false, std::memory_order_relaxed);
}

void TWorkerThread::ThreadMain() {
  QString failure;
  try {
    Execute();
  } catch (const std::exception &e) {
    failure = ExceptionMessage(e);
  } catch (...) {
    failure = FileText(rsUnexpectedFailure);
  }
  if (Finished())
    return;
  try {
    EndAfterFailure(failure);
  } catch (...) {
  }
  MarkDone();
}

TThreadPriority ToWorkerPriority(QThread::Priority priority) {
  switch (priority) {
  case QThread::IdlePriority:
    return tpIdle;
  case QThread::LowestPriority:
    return tpLowest;
  case QThread::LowPriority:
    return tpLower;
  case QThread::HighPriority:
    return tpHigher;
  case QThread::HighestPriority:
    return tpHighest;
  case QThread::TimeCriticalPriority:
    return tpTimeCritical;
  default:
    return tpNormal;
  }
}

} // namespace kelbrin
