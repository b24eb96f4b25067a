/*
 * Wraps statvfs so that callers get the errno as the return value; an empty path is answered
 * without a system call.
 */
#include "platform/VolumeStat.h"

#include "platform/FileMeta.h"

#include <cerrno>

namespace kelbrin {

int StatFileSystem(const QString &path, struct statvfs &info) {
  if (path.isEmpty())
    return ENOENT;
  const QByteArray name = NativePath(path);
  int rc;
  do {
    rc = ::statvfs(name.constData(), &info);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

} // namespace kelbrin
