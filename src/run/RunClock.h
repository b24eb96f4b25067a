#pragma once
// The clock of a backup run (TRunClock): milliseconds of the steady clock and
// the sleep that goes with it, which the run's supervision (RunSupervisor.h)
// waits by.

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace kelbrin {

// The monotonic clock of a run's waits, of the worker watchdog and of the
// speed limit, in milliseconds, with the sleep that goes with it. Tests put a
// clock of their own in place so that nothing waits for real time.
// Thread-safe: the speed limit sleeps in the copy workers' threads.
class TRunClock {
public:
  virtual ~TRunClock();
  // Milliseconds of the steady clock.
  virtual qint64 NowMs() const;
  // Sleeps up to ms milliseconds; Wake ends every sleep at once.
  virtual void Sleep(qint64 ms);
  void Wake();

private:
  std::mutex FMutex;
  std::condition_variable FWake;
  quint64 FGeneration = 0;
};

} // namespace kelbrin
