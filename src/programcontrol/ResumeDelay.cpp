/*
 * Holds the schedules from a suspend until the delay after the wake-up runs out, through one flag
 * and one single-shot timer.
 */
#include "programcontrol/ResumeDelay.h"

#include "foundation/ProgramContext.h"
#include "platform/SessionEnd.h"

namespace kelbrin {

TResumeDelay::TResumeDelay(QObject *parent) : QObject(parent) {
  FDelay.setSingleShot(true);
  connect(&FDelay, &QTimer::timeout, this, [this] { DelayEnded(); });
}

TResumeDelay::~TResumeDelay() = default;

bool TResumeDelay::Watch(const QString &busAddress) {
  FWatcher = std::make_unique<TSleepWatcher>([this](bool sleeping) {
    if (sleeping)
      Suspending();
    else
      Resumed();
  });
  return FWatcher->Start(busAddress);
}

void TResumeDelay::Suspending() {
  FDelay.stop();
  FHeld = true;
}

TResumeListener::~TResumeListener() = default;

void TResumeDelay::Resumed() {
  FHeld = true;
  // A setting of 5000 is cut to 3600, giving 3600000 ms; a second wake-up restarts the delay.
  FDelay.start(qBound(0, ProgramContext().ProgSettings.StartSettings.StartupDelay, 3600) * 1000);
}

void TResumeDelay::DelayEnded() {
  FDelay.stop();
  if (!FHeld)
    return;
  // Cleared before the call, so the listener already sees Held() as false.
  FHeld = false;
  if (FListener)
    FListener->ResumedAfterDelay();
}

} // namespace kelbrin
