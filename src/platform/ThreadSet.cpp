#include "platform/ThreadSet.h"

#include <cstdlib>
#include <exception>

#include <pthread.h>

namespace kelbrin {

TThreadSet::~TThreadSet() {
  FStop.store(true);
  std::unique_lock<std::mutex> lock(FMutex);
  FEnded.wait(lock, [this] {
    for (const TEntry &entry : FThreads)
      if (!entry.Ended)
        return false;
    return true;
  });
  ReapLocked();
}

TThreadSet &TThreadSet::Process() {
  // Never destroyed: a thread that does not end at exit keeps what it uses.
  static TThreadSet *const set = [] {
    auto *made = new TThreadSet;
    std::atexit([] { (void)Process().StopAll(ExitGrace); });
    return made;
  }();
  return *set;
}

void TThreadSet::Start(TWork work) {
  const std::lock_guard<std::mutex> lock(FMutex);
  ReapLocked();
  TEntry &entry = FThreads.emplace_back();
  // The entry stays in its place until the thread is joined (a list never
  // moves its elements), so the thread may mark it. No thread could be
  // made: no entry stays that would never end.
  try {
    entry.Thread = std::thread([this, &entry, work = std::move(work)] {
      try {
        work(FStop);
      } catch (...) {
        // A background task's failure is its own; it never ends the program.
      }
      {
        const std::lock_guard<std::mutex> ended(FMutex);
        entry.Ended = true;
      }
      FEnded.notify_all();
    });
  } catch (...) {
    FThreads.pop_back();
    throw;
  }
}

size_t TThreadSet::ReapLocked() {
  size_t running = 0;
  for (auto it = FThreads.begin(); it != FThreads.end();) {
    if (it->Ended) {
      it->Thread.join();
      it = FThreads.erase(it);
    } else {
      ++running;
      ++it;
    }
  }
  return running;
}

size_t TThreadSet::Reap() {
  const std::lock_guard<std::mutex> lock(FMutex);
  return ReapLocked();
}

size_t TThreadSet::StopAll(std::chrono::milliseconds grace) {
  FStop.store(true);
  std::unique_lock<std::mutex> lock(FMutex);
  (void)FEnded.wait_for(lock, grace, [this] {
    for (const TEntry &entry : FThreads)
      if (!entry.Ended)
        return false;
    return true;
  });
  return ReapLocked();
}

void RunWithStack(size_t stackBytes, const std::function<void()> &work) {
  struct TCall {
    const std::function<void()> &Work;
    std::exception_ptr Failure;
  } call{work, nullptr};
  const auto body = [](void *arg) -> void * {
    auto *c = static_cast<TCall *>(arg);
    try {
      c->Work();
    } catch (...) {
      c->Failure = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
              pthread_create(&thread, &attr, body, &call) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (call.Failure)
    std::rethrow_exception(call.Failure);
}

} // namespace kelbrin
