// The clock of a run (TRunClock, RunClock.h).

#include "run/RunClock.h"

#include <chrono>

namespace kelbrin {

TRunClock::~TRunClock() = default;

qint64 TRunClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRunClock::Sleep(qint64 ms) {
  if (ms <= 0)
    return;
  std::unique_lock lock(FMutex);
  // A Wake that came before this read is not remembered; the sleep then still runs its full time.
  const quint64 generation = FGeneration;
  FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FGeneration != generation; });
}

void TRunClock::Wake() {
  {
    std::lock_guard lock(FMutex);
    // Changed under the mutex so no sleeper misses it; a counter needs no reset, so one Wake ends
    // several sleeps.
    ++FGeneration;
  }
  FWake.notify_all();
}

} // namespace kelbrin
