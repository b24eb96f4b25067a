#include "platform/Permissions.h"

#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

int CopyPathPermissions(const QString &source, const QString &dest) {
  TFileMeta src, dst;
  if (const int err = ReadFileMeta(source, true, src); err != 0)
    return err;
  if (const int err = ReadFileMeta(dest, true, dst); err != 0)
    return err;
  const QByteArray srcPath = NativePath(source);
  const QByteArray dstPath = NativePath(dest);

  if (src.Uid != dst.Uid || src.Gid != dst.Gid) {
    if (::chown(dstPath.constData(), src.Uid, src.Gid) != 0) {
      if (errno != EPERM)
        return RecordErrno();
      // Not allowed to give the file away: keep at least the group where we may.
      if (src.Gid != dst.Gid && ::chown(dstPath.constData(), uid_t(-1), src.Gid) != 0 &&
          errno != EPERM)
        return RecordErrno();
    }
  }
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
