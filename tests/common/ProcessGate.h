#pragma once
// A gate for child processes in tests, in place of sleeps: a named pipe that
// the test holds open, so that a child's "read x < gate" waits until the test
// opens the gate, and a child's "echo > gate" tells the test it got there
// (and what it has to say). Neither side ever blocks on opening the pipe.

#include "common/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {

class TProcessGate {
public:
  explicit TProcessGate(const QString &path) : FPath(path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkfifo(native.constData(), 0600) == 0)
      FFd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  }
  ~TProcessGate() {
    if (FFd >= 0)
      ::close(FFd);
  }
  TProcessGate(const TProcessGate &) = delete;
  TProcessGate &operator=(const TProcessGate &) = delete;

  bool Ok() const { return FFd >= 0; }
  const QString &Path() const { return FPath; }
  // The gate in single quotes for a shell script.
  QString Quoted() const { return u'\'' + FPath + u'\''; }
  // Lets one waiting "read" through.
  void Open() { (void)!::write(FFd, "\n", 1); }
  // Waits until a child has written its line into the gate.
  void AwaitChild() { (void)ReadLine(); }
  // The next line a child wrote into the gate, without its end; nullopt when
  // none came within the budget (or limitMs, where longer).
  std::optional<QByteArray> ReadLine(int limitMs = 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitBudgetMs(limitMs));
    QByteArray line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        return std::nullopt;
      pollfd pfd{FFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, int(left));
      if (ready < 0 && errno == EINTR)
        continue;
      char c = 0;
      if (ready <= 0 || ::read(FFd, &c, 1) != 1)
        return std::nullopt;
      if (c == '\n')
        return line;
      line.append(c);
    }
  }

private:
  QString FPath;
  int FFd = -1;
};

} // namespace kelbrin::test
