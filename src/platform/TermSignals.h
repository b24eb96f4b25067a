#pragma once
// Termination requests (SIGTERM, SIGINT, SIGHUP) delivered as calls in the
// event loop of the thread that made the object, so that a program ending
// on a signal can cancel its job and end with its exit code instead of
// dying in the middle of a write.
//
// One object per process; while it exists the signals no longer end the
// process by themselves. The handler gets the signal number.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kelbrin {

class TTerminationSignals : public QObject {
  Q_OBJECT
public:
  explicit TTerminationSignals(std::function<void(int signal)> handler, QObject *parent = nullptr);
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals &) = delete;
  TTerminationSignals &operator=(const TTerminationSignals &) = delete;

private:
  std::function<void(int)> FHandler;
  QSocketNotifier *FNotifier = nullptr;
};

} // namespace kelbrin
