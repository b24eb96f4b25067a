#pragma once
// Tells when a file system is mounted or unmounted (a drive plugged in or
// taken away): the kernel marks the mount table as changed, and the watch
// calls Changed in its thread. Without a readable mount table it
// never calls.
//
// The thread that creates it (its event loop delivers the notice).

#include <QObject>

class QSocketNotifier;

namespace kelbrin {

class TMountWatch : public QObject {
  Q_OBJECT
public:
  explicit TMountWatch(QObject *parent = nullptr);
  ~TMountWatch() override;

Q_SIGNALS:
  void Changed();

private:
  void Drain();

  int FFd = -1;
  QSocketNotifier *FNotifier = nullptr;
};

} // namespace kelbrin
