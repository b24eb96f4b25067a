#pragma once
// A gate for child processes in tests, in place of sleeps: a named pipe that
// the test holds open, so that a child's "read x < gate" waits until the test
// opens the gate, and a child's "echo > gate" tells the test it got there.
// Neither side ever blocks on opening the pipe.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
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
  void AwaitChild() {
    char c = 0;
    while (::read(FFd, &c, 1) == 1 && c != '\n') {
    }
  }

private:
  QString FPath;
  int FFd = -1;
};

} // namespace kelbrin::test
