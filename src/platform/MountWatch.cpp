#include "platform/MountWatch.h"

#include "platform/Mounts.h"

#include <QFile>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace kelbrin {

TMountWatch::TMountWatch(QObject *parent) : QObject(parent) {
  const QByteArray table = QFile::encodeName(GetMountRoots().MountInfo);
  FFd = ::open(table.constData(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0)
    return;
  Drain();
  // A change of the table shows as an exceptional condition of the file.
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Exception, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    Drain();
    Q_EMIT Changed();
  });
}

TMountWatch::~TMountWatch() {
  delete FNotifier;
  if (FFd >= 0)
    ::close(FFd);
}

// Reading the table to its end re-arms the kernel's notice.
void TMountWatch::Drain() {
  if (::lseek(FFd, 0, SEEK_SET) < 0)
    return;
  char buffer[4096];
  while (::read(FFd, buffer, sizeof buffer) > 0) {
  }
}

} // namespace kelbrin
