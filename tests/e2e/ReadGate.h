#pragma once
// A gate on the reads of one file, for tests of a program run as a process:
// every read of the file (read, copy_file_range, sendfile) by any process
// waits until the test lets it through, so that the test acts at an exact
// point of a copy (kills the program, changes the file) without sleeps; on a
// folder, every read of its listing waits (a scan held at that folder). It
// uses the file-access permission events of fanotify, which need root; Ok()
// tells whether the gate works here, Why() why not. The test must not read
// the file itself while the gate is closed. Release (or the destructor) lets
// every read through.

#include "common/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace kelbrin::test {

class TReadGate {
public:
  explicit TReadGate(const QString &file) {
    FFd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (FFd < 0) {
      FWhy = QStringLiteral("no file-access gate here (fanotify: %1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    const uint64_t mask = QFileInfo(file).isDir() ? FAN_ACCESS_PERM | FAN_ONDIR : FAN_ACCESS_PERM;
    if (::fanotify_mark(FFd, FAN_MARK_ADD, mask, AT_FDCWD, QFile::encodeName(file).constData()) !=
        0) {
      FWhy = QStringLiteral("no file-access gate here (fanotify_mark: %1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
      ::close(FFd);
      FFd = -1;
    }
  }
  ~TReadGate() { Release(); }
  TReadGate(const TReadGate &) = delete;
  TReadGate &operator=(const TReadGate &) = delete;

  bool Ok() const { return FFd >= 0; }
  const QString &Why() const { return FWhy; }

  // Waits until a read of the file is held; false when none came within the
  // budget (or limitMs, where longer).
  bool AwaitRead(int limitMs = 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitBudgetMs(limitMs));
    while (FHeld.empty() && FFd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        return false;
      pollfd pfd{FFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, int(left));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return false;
      alignas(fanotify_event_metadata) char buf[4096];
      const ssize_t len = ::read(FFd, buf, sizeof buf);
      if (len <= 0)
        continue;
      auto *event = reinterpret_cast<fanotify_event_metadata *>(buf);
      for (ssize_t left = len; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left))
        if (event->fd >= 0)
          FHeld.push_back(event->fd);
    }
    return !FHeld.empty();
  }
  // Lets the oldest held read through.
  void Allow() {
    if (FHeld.empty())
      return;
    const fanotify_response response{FHeld.front(), FAN_ALLOW};
    (void)!::write(FFd, &response, sizeof response);
    ::close(FHeld.front());
    FHeld.pop_front();
  }
  // Lets every held and later read through: the gate is gone.
  void Release() {
    while (!FHeld.empty())
      Allow();
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
  }

private:
  int FFd = -1;
  std::deque<int> FHeld; // descriptors of held reads, oldest first
  QString FWhy;
};

} // namespace kelbrin::test
