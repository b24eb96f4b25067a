#pragma once
// Real file-system situations for the file-layer tests: a file that even root
// may not change (the immutable flag). Small mounted file systems (a full
// tmpfs, a ramfs without user extended attributes) are the kit's TScopedMount.

#include "common/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelbrin::test {

// Sets or clears the immutable flag (needs CAP_LINUX_IMMUTABLE); false when refused.
inline bool SetImmutable(const QString &path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Makes a file or folder that this process may not change: immutable when
// running as root (root passes every permission check), else mode 0 / 0555.
// The destructor undoes it so that the temporary tree can be removed.
class TDeniedPath {
public:
  explicit TDeniedPath(const QString &path) : FPath(path) {
    if (::geteuid() == 0) {
      FImmutable = SetImmutable(path, true);
      FOk = FImmutable;
    } else {
      FOk = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
  }
  ~TDeniedPath() {
    if (FImmutable)
      SetImmutable(FPath, false);
    else
      QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
  }
  TDeniedPath(const TDeniedPath &) = delete;
  TDeniedPath &operator=(const TDeniedPath &) = delete;
  bool Ok() const { return FOk; }

private:
  QString FPath;
  bool FImmutable = false;
  bool FOk = false;
};

} // namespace kelbrin::test
