#include "platform/ArchiveBit.h"

#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sys/syscall.h>
#include <sys/xattr.h>

namespace kelbrin {
namespace {

bool CanCarryStamp(const TFileMeta &meta) {
  return meta.Kind == fkRegular || meta.Kind == fkDirectory;
}

// Writes the stamp. A file system without user attributes is told by a read
// first: the write could fail for want of access before the file system says so.
int WriteStamp(const QString &path, const TFileMeta &meta, bool followLink) {
  QByteArray old;
  if (GetXattr(path, ArchiveXattrName, followLink, old) == ERROR_NOT_SUPPORTED)
    return ERROR_NOT_SUPPORTED;
  return SetXattr(path, ArchiveXattrName, ArchiveStamp(meta), followLink);
}

TArchiveState StateOfRead(ssize_t Got, int Err, const char *Value, const TFileMeta &meta) {
  if (Got < 0)
    return Err == ENOTSUP ? asUnsupported : asSet;
  return QByteArray(Value, qsizetype(Got)) == ArchiveStamp(meta) ? asClear : asSet;
}

// The attribute of the entry Name of the open folder DirFd, a link not
// followed, looked up from that folder (the system's getxattrat, Linux 6.13
// on): no path through /proc to resolve first. -1 with errno ENOSYS where the
// system lacks it (then, or where a filter refuses it, the caller goes by
// /proc), else as lgetxattr.
#if defined(__x86_64__) || defined(__aarch64__)
#define KELBRIN_GETXATTRAT 464 // the same number on every architecture that has it
#endif
std::atomic<bool> NoGetXattrAt{false};

ssize_t GetXattrAt(int DirFd, const char *Name, char *Value, size_t Size) {
#ifdef KELBRIN_GETXATTRAT
  if (!NoGetXattrAt.load(std::memory_order_relaxed)) {
    struct {
      std::uint64_t Value;
      std::uint32_t Size;
      std::uint32_t Flags;
    } args{std::uint64_t(reinterpret_cast<std::uintptr_t>(Value)), std::uint32_t(Size), 0};
    const long got = ::syscall(KELBRIN_GETXATTRAT, DirFd, Name, AT_SYMLINK_NOFOLLOW,
                               ArchiveXattrName, &args, sizeof args);
    if (got >= 0 || (errno != ENOSYS && errno != EPERM))
      return ssize_t(got);
    if (errno == ENOSYS)
      NoGetXattrAt.store(true, std::memory_order_relaxed);
  }
#else
  (void)DirFd, (void)Name, (void)Value, (void)Size;
#endif
  errno = ENOSYS;
  return -1;
}

} // namespace

QByteArray ArchiveStamp(const TFileMeta &meta) {
  return QByteArray::number(meta.MTime.Sec) + '.' +
         QByteArray::number(meta.MTime.Nsec).rightJustified(9, '0') + ' ' +
         QByteArray::number(meta.Size);
}

TArchiveState ReadArchiveState(const QString &path, const TFileMeta &meta, bool followLink) {
  if (!CanCarryStamp(meta))
    return asSet;
  QByteArray value;
  const int err = GetXattr(path, ArchiveXattrName, followLink, value);
  if (err == ERROR_NOT_SUPPORTED)
    return asUnsupported;
  if (err != 0)
    return asSet;
  return value == ArchiveStamp(meta) ? asClear : asSet;
}

TArchiveState ReadArchiveState(int fd, const TFileMeta &meta) {
  if (!CanCarryStamp(meta))
    return asSet;
  // A stamp is a few dozen bytes: a longer value is none of ours.
  char value[128];
  const ssize_t got = ::fgetxattr(fd, ArchiveXattrName, value, sizeof value);
  return StateOfRead(got, errno, value, meta);
}

bool ReadArchiveStateAt(int DirFd, const char *Name, const TFileMeta &meta, TArchiveState &State) {
  if (!CanCarryStamp(meta)) {
    State = asSet;
    return true;
  }
  char value[128];
  // An entry by its name in the folder, where the system offers that.
  if (Name != nullptr) {
    const ssize_t got = GetXattrAt(DirFd, Name, value, sizeof value);
    if (got >= 0 || errno != ENOSYS) {
      State = StateOfRead(got, errno, value, meta);
      return true;
    }
  }
  // Else, and for the folder itself (its descriptor may be opened only to
  // name it, which no call reads an attribute through): the folder's
  // descriptor as /proc names it is one short path whatever its depth.
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds)
    return false;
  // Put together by hand: a formatted print cost more than the look itself.
  static constexpr char Prefix[] = "/proc/self/fd/";
  char path[64 + NAME_MAX];
  std::memcpy(path, Prefix, sizeof Prefix - 1);
  char *at = std::to_chars(path + sizeof Prefix - 1, path + 32, DirFd).ptr;
  if (Name != nullptr) {
    *at++ = '/';
    const size_t length = std::strlen(Name);
    if (length >= size_t(path + sizeof path - at))
      return false;
    std::memcpy(at, Name, length + 1);
  } else {
    *at = '\0';
  }
  // The folder itself through its descriptor's link in /proc (also one
  // opened only to name it), an entry of it without following a link.
  const ssize_t got = Name != nullptr ? ::lgetxattr(path, ArchiveXattrName, value, sizeof value)
                                      : ::getxattr(path, ArchiveXattrName, value, sizeof value);
  State = StateOfRead(got, errno, value, meta);
  return true;
}

bool IsArchiveBitSet(const QString &path, bool followLink) {
  TFileMeta meta;
  if (ReadFileMeta(path, followLink, meta) != 0)
    return true;
  return ReadArchiveState(path, meta, followLink) != asClear;
}

int ClearArchiveBit(const QString &path, bool followLink) {
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, followLink, meta); err != 0)
    return err;
  if (meta.Kind == fkSymLink)
    return 0;
  if (!CanCarryStamp(meta)) {
    return RecordErrno(ENOTSUP);
  }
  return WriteStamp(path, meta, followLink);
}

int SetArchiveBit(const QString &path, bool followLink) {
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, followLink, meta); err != 0)
    return err;
  if (!CanCarryStamp(meta))
    return 0;
  const int err = RemoveXattr(path, ArchiveXattrName, followLink);
  return err == ERROR_NOT_SUPPORTED ? 0 : err; // without a stamp the bit is set
}

int ClearArchiveBitIfUnchanged(const QString &path, qint64 lastWriteTime, qint64 size,
                               bool &cleared) {
  cleared = false;
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, true, meta); err != 0)
    return err;
  if (UnixTimeToFileTime(meta.MTime) != lastWriteTime || meta.Size != size)
    return 0;
  if (!CanCarryStamp(meta)) {
    return RecordErrno(ENOTSUP);
  }
  const int err = WriteStamp(path, meta, true);
  cleared = err == 0;
  return err;
}

} // namespace kelbrin
