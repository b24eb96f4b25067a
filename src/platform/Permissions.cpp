#include "platform/Permissions.h"

#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QByteArray>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kelbrin {
namespace {

struct TAclFree {
  void operator()(void *p) const { acl_free(p); }
};
using TAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, TAclFree>;

bool HasEntries(acl_t acl) {
  acl_entry_t entry;
  return acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 1;
}

int CopyAccessAcl(const QByteArray &src, const QByteArray &dst, mode_t mode) {
  const int srcExtended = acl_extended_file(src.constData());
  if (srcExtended < 0 && errno != ENOTSUP && errno != ENOSYS)
    return RecordErrno();
  if (srcExtended == 1) {
    TAcl acl(acl_get_file(src.constData(), ACL_TYPE_ACCESS));
    if (!acl)
      return RecordErrno();
    if (acl_set_file(dst.constData(), ACL_TYPE_ACCESS, acl.get()) != 0)
      return RecordErrno();
    return 0;
  }
  // The source has plain mode bits only: drop an extended list the destination may carry.
  if (acl_extended_file(dst.constData()) == 1) {
    TAcl acl(acl_from_mode(mode));
    if (!acl || acl_set_file(dst.constData(), ACL_TYPE_ACCESS, acl.get()) != 0)
      return RecordErrno();
  }
  return 0;
}

int CopyDefaultAcl(const QByteArray &src, const QByteArray &dst) {
  TAcl acl(acl_get_file(src.constData(), ACL_TYPE_DEFAULT));
  const bool srcHas = acl && HasEntries(acl.get());
  if (!acl && errno != ENOTSUP && errno != ENOSYS)
    return RecordErrno();
  if (srcHas) {
    if (acl_set_file(dst.constData(), ACL_TYPE_DEFAULT, acl.get()) != 0)
      return RecordErrno();
    return 0;
  }
  TAcl old(acl_get_file(dst.constData(), ACL_TYPE_DEFAULT));
  if (old && HasEntries(old.get()) && acl_delete_def_file(dst.constData()) != 0)
    return RecordErrno();
  return 0;
}

// Whether an open file carries an access list beyond its mode bits (the
// system keeps none for a list that says no more than the mode). A file
// system without lists has none.
int HasAccessAcl(int fd, bool &has) {
  const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
  has = n > 0;
  if (n >= 0 || errno == ENODATA || errno == ENOTSUP || errno == ENOSYS)
    return 0;
  return RecordErrno();
}

// Gives dst the owner and group of src where this process may.
int CopyOwner(const TFileMeta &src, const TFileMeta &dst, int dstFd, const QByteArray &dstPath) {
  if (src.Uid == dst.Uid && src.Gid == dst.Gid)
    return 0;
  auto changeOwner = [&](uid_t uid, gid_t gid) {
    return dstFd >= 0 ? ::fchown(dstFd, uid, gid) : ::chown(dstPath.constData(), uid, gid);
  };
  if (changeOwner(src.Uid, src.Gid) != 0) {
    if (errno != EPERM)
      return RecordErrno();
    // Not allowed to give the file away: keep at least the group where we may.
    if (src.Gid != dst.Gid && changeOwner(uid_t(-1), src.Gid) != 0 && errno != EPERM)
      return RecordErrno();
  }
  return 0;
}

} // namespace

unsigned ProcessUmask() {
  // One read of the small file, without the look at its size that a file
  // under /proc does not give anyway.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 077;
  char buffer[8192];
  qsizetype size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size_t(size));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += got;
    if (size == qsizetype(sizeof buffer))
      break;
  }
  ::close(fd);
  for (const QByteArray &line : QByteArray::fromRawData(buffer, size).split('\n')) {
    if (!line.startsWith("Umask:"))
      continue;
    bool ok = false;
    const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
    if (ok)
      return mask & 0777;
  }
  return 077;
}

int CopyFdPermissions(int srcFd, const TFileMeta &src, int dstFd) {
  TFileMeta dst;
  if (const int err = ReadFileMeta(dstFd, dst); err != 0)
    return err;
  if (const int err = CopyOwner(src, dst, dstFd, QByteArray()); err != 0)
    return err;
  // After the owner, whose change may have cleared set-id bits.
  const mode_t mode = src.Mode & 07777;
  bool srcHas = false;
  if (const int err = HasAccessAcl(srcFd, srcHas); err != 0)
    return err;
  if (srcHas) {
    if (::fchmod(dstFd, mode) != 0)
      return RecordErrno();
    TAcl acl(acl_get_fd(srcFd));
    if (!acl || acl_set_fd(dstFd, acl.get()) != 0)
      return RecordErrno();
    return 0;
  }
  // Plain mode bits. A list that says no more than them sets them and, in
  // the same call, drops a list the copy may have taken over from its
  // folder's default (the system keeps no list that equals the mode). The
  // set-id and sticky bits are no part of a list, and a file system without
  // lists takes the mode alone.
  TAcl acl(acl_from_mode(mode));
  if (!acl)
    return RecordErrno();
  if (acl_set_fd(dstFd, acl.get()) != 0) {
    if (errno != ENOTSUP && errno != ENOSYS)
      return RecordErrno();
    if (::fchmod(dstFd, mode) != 0)
      return RecordErrno();
  } else if ((mode & 07000) != 0 && ::fchmod(dstFd, mode) != 0) {
    return RecordErrno();
  }
  return 0;
}

int CopyPathPermissions(const QString &source, const QString &dest) {
  TFileMeta src, dst;
  if (const int err = ReadFileMeta(source, true, src); err != 0)
    return err;
  if (const int err = ReadFileMeta(dest, true, dst); err != 0)
    return err;
  const QByteArray srcPath = NativePath(source);
  const QByteArray dstPath = NativePath(dest);

  if (const int err = CopyOwner(src, dst, -1, dstPath); err != 0)
    return err;
  // After chown, which may have cleared set-id bits.
  const mode_t mode = src.Mode & 07777;
  if (::chmod(dstPath.constData(), mode) != 0)
    return RecordErrno();
  if (const int err = CopyAccessAcl(srcPath, dstPath, mode); err != 0)
    return err;
  if (src.Kind == fkDirectory && dst.Kind == fkDirectory)
    return CopyDefaultAcl(srcPath, dstPath);
  return 0;
}

} // namespace kelbrin

namespace kelbrin {

namespace {

bool OwnedByUserOrRoot(const TFileMeta &meta) {
  return meta.Uid == 0 || meta.Uid == quint32(::geteuid());
}

} // namespace

bool PeerUserId(int socketFd, quint32 &uid) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof(credentials))
    return false;
  uid = quint32(credentials.uid);
  return true;
}

quint32 EffectiveUserId() {
  return quint32(::geteuid());
}

bool IsPrivateToUser(const QString &path) {
  TFileMeta file;
  if (ReadFileMeta(path, true, file) != 0 || !OwnedByUserOrRoot(file) ||
      (file.Mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  const QByteArray resolved = NativePath(path);
  char *real = ::realpath(resolved.constData(), nullptr);
  if (!real)
    return false;
  QString folder = QString::fromLocal8Bit(real);
  ::free(real);
  folder.truncate(std::max<qsizetype>(folder.lastIndexOf(u'/'), 1));
  TFileMeta dir;
  if (ReadFileMeta(folder, true, dir) != 0 || !OwnedByUserOrRoot(dir))
    return false;
  return (dir.Mode & (S_IWGRP | S_IWOTH)) == 0 || (dir.Mode & S_ISVTX) != 0;
}

int RestrictPathMode(const QString &path, unsigned allowed) {
  const QByteArray native = NativePath(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0)
    return errno;
  if (S_ISLNK(st.st_mode))
    return 0;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & allowed) == mode)
    return 0;
  return ::chmod(native.constData(), mode & allowed) == 0 ? 0 : errno;
}

} // namespace kelbrin
