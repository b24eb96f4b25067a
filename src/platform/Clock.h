#pragma once
// The monotonic clock that the program's waits measure their deadlines with
// (child processes, stopping a child, a mount to show), and the pauses
// between tries (MonoSleep). It is the steady clock of the machine unless a
// test installs another one, so that a deadline can be reached without
// waiting for it in real time: a wait never lasts longer in real time than
// its deadline on this clock, and it looks at the clock at least every few
// hundred milliseconds; a pause lasts what the clock's Sleep makes of it.
//
// Threads: MonoNow may be called from any thread; a clock installed with
// SetMonoClock must be thread-safe and is replaced by the main thread while
// no wait is running.

#include <chrono>
#include <memory>
#include <mutex>

namespace kelbrin {

using TMonoTime = std::chrono::steady_clock::time_point;
using TMonoDuration = std::chrono::steady_clock::duration;

class TMonoClock {
public:
  virtual ~TMonoClock() = default;
  virtual TMonoTime Now() = 0;
  // Returns once duration has passed on this clock; the default sleeps in
  // real time. Must be thread-safe.
  virtual void Sleep(std::chrono::milliseconds duration);
};

// The time now on the clock in use.
TMonoTime MonoNow();
// A pause of duration on the clock in use (a retry's pause, a poll's step).
void MonoSleep(std::chrono::milliseconds duration);
// The point timeoutMs from now; a negative timeout gives TMonoTime::max() (no deadline).
TMonoTime MonoDeadline(int timeoutMs);
// The milliseconds left until deadline, from 0 up to maxMs.
int MonoMillisecondsLeft(TMonoTime deadline, int maxMs);

// Replaces the clock for the whole process; nullptr restores the steady clock.
// Returns the clock that was set before (nullptr for the steady clock).
std::shared_ptr<TMonoClock> SetMonoClock(std::shared_ptr<TMonoClock> clock);

class TScopedMonoClock {
public:
  explicit TScopedMonoClock(std::shared_ptr<TMonoClock> clock)
      : FPrevious(SetMonoClock(std::move(clock))) {}
  ~TScopedMonoClock() { SetMonoClock(FPrevious); }
  TScopedMonoClock(const TScopedMonoClock &) = delete;
  TScopedMonoClock &operator=(const TScopedMonoClock &) = delete;

private:
  std::shared_ptr<TMonoClock> FPrevious;
};

// A clock for tests: it starts at the steady clock's time of its creation and
// moves on by a fixed step every time it is read, so that any deadline is
// reached after a known number of readings whatever the machine's speed.
class TSteppingClock final : public TMonoClock {
public:
  explicit TSteppingClock(std::chrono::milliseconds step);
  TMonoTime Now() override;
  // The time of the last reading (the start before the first), without moving on.
  TMonoTime Peek() const;
  TMonoTime Start() const { return FStart; }

private:
  mutable std::mutex FMutex;
  const TMonoTime FStart;
  TMonoTime FNow;
  const TMonoDuration FStep;
};

} // namespace kelbrin
