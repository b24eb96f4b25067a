#pragma once
// The clock of the program's own waits: the pause between two tries and the
// time limit of a poll for something to appear. Code that waits asks
// WaitClockNow() and PauseFor() instead of std::chrono::steady_clock and
// std::this_thread, so that a test can put a clock in their place that lets
// the time pass at once and tells how long was waited, or that holds a pause
// until the test lets it go.
//
// Waits for an event (poll on a file descriptor, the end of a child process, a
// condition variable) are not pauses: they end when the event comes and stay
// with the system's clock.
//
// Thread-safety: every function may be called from any thread. A replaced
// clock stays alive until the last pause running on it has returned.

#include <chrono>
#include <memory>

namespace kelbrin {

class TWaitClock {
public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  virtual ~TWaitClock() = default;
  // Monotonic time; only differences mean something.
  virtual TTimePoint Now() = 0;
  // Returns once duration has passed on this clock. Must be thread-safe.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// Now and a pause on the clock in use (the system's steady clock unless replaced).
TWaitClock::TTimePoint WaitClockNow();
void PauseFor(std::chrono::milliseconds duration);

// Replaces the clock for the whole process; nullptr restores the system's
// clock. Returns the clock that was in use (nullptr for the system's).
std::shared_ptr<TWaitClock> SetWaitClock(std::shared_ptr<TWaitClock> clock);

} // namespace kelbrin
