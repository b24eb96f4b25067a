#pragma once
// The schedules around a suspend of the computer. When the machine suspends,
// the schedules hold (no pass of the schedule timer starts); when it has
// woken up, they wait the start delay of the preferences ("Delay after
// start", at most an hour) so that the network and the drives are back, then
// they go on and the listener hears of it (the periodic update check, if
// due). A new
// suspend during the delay holds them again until the next wake-up.
//
// The suspend and the wake-up come from the login manager (TSleepWatcher)
// once Watch is called; Suspending and Resumed can also be called directly.
//
// Main thread only (Held may be read from any thread).

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace kelbrin {

class TSleepWatcher;

// Hears that the schedules go on after a wake-up.
class TResumeListener {
public:
  virtual ~TResumeListener();
  virtual void ResumedAfterDelay() = 0;
};

class TResumeDelay : public QObject {
public:
  explicit TResumeDelay(QObject *parent = nullptr);
  ~TResumeDelay() override;

  // Listens to the login manager (on the system bus, or at busAddress: a
  // test's bus); false when it cannot be reached.
  bool Watch(const QString &busAddress = QString());
  // Watch was called.
  bool Watching() const { return FWatcher != nullptr; }
  void Suspending();
  // The machine woke up: the delay of the preferences starts.
  void Resumed();
  // The delay has passed (what its timer calls): the schedules go on.
  void DelayEnded();

  // The schedules are held (suspended, or waiting after the wake-up).
  bool Held() const { return FHeld; }
  const QTimer &DelayTimer() const { return FDelay; }
  // Who hears that the schedules go on (none: nobody); it outlives its use.
  void SetListener(TResumeListener *listener) { FListener = listener; }

private:
  TResumeListener *FListener = nullptr;
  QTimer FDelay;
  std::atomic<bool> FHeld{false};
  std::unique_ptr<TSleepWatcher> FWatcher;
};

} // namespace kelbrin
