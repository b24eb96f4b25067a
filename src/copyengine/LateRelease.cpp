#include "copyengine/LateRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kelbrin {

namespace {

// Handles that may wait, and threads that close them side by side (freeing
// blocks waits for the device, and the device takes several requests).
constexpr size_t MaxWaiting = 256;
constexpr size_t MaxThreads = 4;

class TLateReleases {
public:
  void Add(TFileHandle handle) {
    std::unique_lock lock(FLock);
    if (FWaiting.size() >= MaxWaiting) {
      lock.unlock();
      (void)handle.Close();
      return;
    }
    FWaiting.push_back(std::move(handle));
    const bool another = FIdle == 0 && FThreads < MaxThreads;
    if (another)
      ++FThreads;
    // The thread woken takes the lock at once: let go of first, so that it
    // does not wait for it and wake the adder again (one call each).
    lock.unlock();
    if (another)
      std::thread([this] { Serve(); }).detach();
    else
      FWork.notify_one();
  }

  void WaitForAll() {
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FWaiting.empty() && FClosing == 0; });
  }

private:
  void Serve() {
    std::unique_lock lock(FLock);
    for (;;) {
      ++FIdle;
      FWork.wait(lock, [this] { return !FWaiting.empty(); });
      --FIdle;
      TFileHandle handle = std::move(FWaiting.front());
      FWaiting.pop_front();
      ++FClosing;
      lock.unlock();
      (void)handle.Close();
      lock.lock();
      --FClosing;
      if (FWaiting.empty() && FClosing == 0)
        FDone.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FWork, FDone;
  std::deque<TFileHandle> FWaiting;
  size_t FThreads = 0, FIdle = 0, FClosing = 0;
};

// Made once and never destroyed: its threads wait for work as long as the
// program runs.
TLateReleases &Releases() {
  static TLateReleases *const releases = new TLateReleases;
  return *releases;
}

} // namespace

void ReleaseLater(TFileHandle Handle) {
  if (Handle.IsValid())
    Releases().Add(std::move(Handle));
}

void WaitForLateReleases() {
  Releases().WaitForAll();
}

} // namespace kelbrin
