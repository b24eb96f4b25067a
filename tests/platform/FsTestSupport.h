#pragma once
// Real file-system situations for the file-layer tests: a small mounted file
// system (a full tmpfs, a ramfs without user extended attributes) and a file
// that even root may not change (the immutable flag).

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

// Mounts a file system of type fsType on dir for the life of the object.
// Needs the right to mount (root in CI); Ok() tells whether it worked.
class TScopedMount {
public:
  TScopedMount(const QString &dir, const char *fsType, const char *options) : FDir(dir) {
    QDir().mkpath(dir);
    FOk = ::mount(fsType, QFile::encodeName(dir).constData(), fsType, 0, options) == 0;
  }
  ~TScopedMount() {
    if (FOk)
      ::umount2(QFile::encodeName(FDir).constData(), MNT_DETACH);
  }
  TScopedMount(const TScopedMount &) = delete;
  TScopedMount &operator=(const TScopedMount &) = delete;
  bool Ok() const { return FOk; }

private:
  QString FDir;
  bool FOk = false;
};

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
