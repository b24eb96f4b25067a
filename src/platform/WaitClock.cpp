#include "platform/WaitClock.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace kelbrin {

namespace {

// The system's clock needs no object: while no clock is set, the functions
// never touch the shared pointer (also not from a thread that outlives main).
std::atomic<bool> GReplaced{false};
std::mutex GMutex;
std::shared_ptr<TWaitClock> GClock;

std::shared_ptr<TWaitClock> Replacement() {
  if (!GReplaced.load(std::memory_order_acquire))
    return nullptr;
  const std::lock_guard<std::mutex> lock(GMutex);
  return GClock;
}

} // namespace

TWaitClock::TTimePoint WaitClockNow() {
  if (const std::shared_ptr<TWaitClock> clock = Replacement())
    return clock->Now();
  return std::chrono::steady_clock::now();
}

void PauseFor(std::chrono::milliseconds duration) {
  if (const std::shared_ptr<TWaitClock> clock = Replacement())
    clock->Pause(duration);
  else if (duration.count() > 0)
    std::this_thread::sleep_for(duration);
}

std::shared_ptr<TWaitClock> SetWaitClock(std::shared_ptr<TWaitClock> clock) {
  const std::lock_guard<std::mutex> lock(GMutex);
  std::shared_ptr<TWaitClock> previous = std::move(GClock);
  GClock = std::move(clock);
  GReplaced.store(GClock != nullptr, std::memory_order_release);
  return previous;
}

} // namespace kelbrin
