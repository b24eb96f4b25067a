/*
 * Serves the time, pauses and deadlines from one process-wide clock, which is the steady clock
 * while no other is installed. CurrentClock copies the shared pointer under ClockMutex and the
 * caller uses the copy after the lock is gone, so a long Sleep never blocks SetMonoClock or other
 * readers. Deadlines are plain time points: MonoDeadline makes one and MonoMillisecondsLeft
 * measures it against a fresh reading.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <thread>

namespace kelbrin {

namespace {

std::mutex &ClockMutex() {
  // Never destroyed: detached threads may still read the clock at program end.
  static auto *mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<TMonoClock> &InstalledClock() {
  static auto *clock = new std::shared_ptr<TMonoClock>;
  return *clock;
}

std::shared_ptr<TMonoClock> CurrentClock() {
  const std::lock_guard<std::mutex> lock(ClockMutex());
  return InstalledClock();
}

void SleepInRealTime(std::chrono::milliseconds duration) {
  if (duration.count() > 0)
    std::this_thread::sleep_for(duration);
}

} // namespace

void TMonoClock::Sleep(std::chrono::milliseconds duration) {
  SleepInRealTime(duration);
}

TMonoTime MonoNow() {
  const std::shared_ptr<TMonoClock> clock = CurrentClock();
  return clock ? clock->Now() : std::chrono::steady_clock::now();
}

void MonoSleep(std::chrono::milliseconds duration) {
  // The installed clock stays alive while it pauses, also when a test
  // replaces it meanwhile.
  if (const std::shared_ptr<TMonoClock> clock = CurrentClock())
    clock->Sleep(duration);
  else
    SleepInRealTime(duration);
}

TMonoTime MonoDeadline(int timeoutMs) {
  if (timeoutMs < 0)
    return TMonoTime::max();
  return MonoNow() + std::chrono::milliseconds(timeoutMs);
}

int MonoMillisecondsLeft(TMonoTime deadline, int maxMs) {
  if (deadline == TMonoTime::max())
    return maxMs;
  // The cast cuts toward zero: 1.9 ms left counts as 1, and less than one as 0. A deadline already
  // passed gives a negative count, which the clamp below turns into 0; maxMs must not be negative.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MonoNow()).count();
  return int(std::clamp<long long>(left, 0, maxMs));
}

std::shared_ptr<TMonoClock> SetMonoClock(std::shared_ptr<TMonoClock> clock) {
  const std::lock_guard<std::mutex> lock(ClockMutex());
  // The old clock leaves with the return value, so its destructor does not run under the lock.
  std::shared_ptr<TMonoClock> previous = std::move(InstalledClock());
  InstalledClock() = std::move(clock);
  return previous;
}

TSteppingClock::TSteppingClock(std::chrono::milliseconds step)
    : FStart(std::chrono::steady_clock::now()), FNow(FStart), FStep(step) {}

// With a step of 100 ms, MonoDeadline(250) reads 100 and sets 350; the next readings, 200, 300 and
// 400, leave 150, 50 and 0 ms.
TMonoTime TSteppingClock::Now() {
  const std::lock_guard<std::mutex> lock(FMutex);
  FNow += FStep;
  return FNow;
}

TMonoTime TSteppingClock::Peek() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FNow;
}

} // namespace kelbrin
