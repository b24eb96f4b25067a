/*
 * Reads, changes and copies extended attributes through the Linux calls, with followLink choosing
 * between the call that follows a symbolic link and the l-form that acts on the link itself.
 * Reading takes a size query and then a fetch, repeated when the data grew in between. Changes
 * pass through WithOwnerWrite, which may alter the file's mode for a moment. CopyUserXattrs is
 * built from these functions, while a mutex-guarded set remembers the refusals already met.
 */
#include "platform/Xattrs.h"

#include "platform/SysErrors.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelbrin {
namespace {

std::mutex RefusalMutex;
std::set<std::pair<quint64, int>> Refusals;

// Runs op; when it is refused for want of write access to a file its caller
// owns and made read-only, lends the owner's write bit for one more try.
template <typename Op> int WithOwnerWrite(const QByteArray &native, bool followLink, Op op) {
  if (op() == 0)
    return 0;
  if (errno != EACCES)
    return PathError(native);
  struct stat st {};
  const int statResult =
      followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
  // Lending helps only an owner whose write bit is off. A symbolic link seen through lstat fails
  // the type test, so chmod, which follows links, is not reached for it.
  if (statResult != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    return RecordErrno(EACCES);
  }
  // The mask 07777 keeps the set-id and sticky bits besides the permissions, so the later chmod
  // restores them too: 0444 becomes 0644 for the retry, then 0444 again.
  const mode_t mode = st.st_mode & 07777;
  if (::chmod(native.constData(), mode | S_IWUSR) != 0)
    return RecordErrno();
  const int rc = op();
  // The chmod that restores the mode may overwrite errno, so the reason op left is saved first.
  const int savedErrno = errno;
  ::chmod(native.constData(), mode);
  errno = savedErrno;
  return rc == 0 ? 0 : RecordErrno(savedErrno);
}

// listxattr into names; a list that grows between the size query and the read is read again.
int ListAll(const QByteArray &native, bool followLink, QByteArray &buffer) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = followLink ? ::listxattr(native.constData(), nullptr, 0)
                                    : ::llistxattr(native.constData(), nullptr, 0);
    if (size < 0)
      return PathError(native);
    buffer.resize(size);
    // A second call with size 0 would just be another size query, so an empty list ends here.
    if (size == 0)
      return 0;
    const ssize_t got = followLink ? ::listxattr(native.constData(), buffer.data(), size)
                                   : ::llistxattr(native.constData(), buffer.data(), size);
    if (got >= 0) {
      buffer.resize(got);
      return 0;
    }
    if (errno != ERANGE)
      return RecordErrno();
  }
  return RecordErrno(ERANGE);
}

} // namespace

bool IsUserDataXattr(const QByteArray &name) {
  return name.startsWith("user.") && !name.startsWith(OwnXattrPrefix);
}

int ListUserXattrs(const QString &path, bool followLink, std::vector<QByteArray> &names) {
  names.clear();
  QByteArray buffer;
  if (const int err = ListAll(NativePath(path), followLink, buffer); err != 0)
    return err;
  // Each name ends in a zero byte, so the split leaves an empty last piece, which the filter
  // drops: "user.a", "security.x" and the empty piece yield just "user.a".
  for (const QByteArray &name : buffer.split('\0')) {
    if (IsUserDataXattr(name))
      names.push_back(name);
  }
  return 0;
}

int GetXattr(const QString &path, const QByteArray &name, bool followLink, QByteArray &value) {
  value.clear();
  const QByteArray native = NativePath(path);
  // Gives up with ERANGE after eight rounds in which the value outgrew the buffer sized for it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = followLink ? ::getxattr(native.constData(), name.constData(), nullptr, 0)
                                    : ::lgetxattr(native.constData(), name.constData(), nullptr, 0);
    if (size < 0)
      return PathError(native);
    value.resize(size);
    if (size == 0)
      return 0;
    const ssize_t got = followLink
                            ? ::getxattr(native.constData(), name.constData(), value.data(), size)
                            : ::lgetxattr(native.constData(), name.constData(), value.data(), size);
    if (got >= 0) {
      value.resize(got);
      return 0;
    }
    if (errno != ERANGE)
      return RecordErrno();
  }
  return RecordErrno(ERANGE);
}

int SetXattr(const QString &path, const QByteArray &name, const QByteArray &value,
             bool followLink) {
  const QByteArray native = NativePath(path);
  return WithOwnerWrite(native, followLink, [&] {
    return followLink ? ::setxattr(native.constData(), name.constData(), value.constData(),
                                   value.size(), 0)
                      : ::lsetxattr(native.constData(), name.constData(), value.constData(),
                                    value.size(), 0);
  });
}

int RemoveXattr(const QString &path, const QByteArray &name, bool followLink) {
  const QByteArray native = NativePath(path);
  return WithOwnerWrite(native, followLink, [&] {
    const int rc = followLink ? ::removexattr(native.constData(), name.constData())
                              : ::lremovexattr(native.constData(), name.constData());
    return (rc != 0 && errno == ENODATA) ? 0 : rc;
  });
}

bool HoldsUserXattrs(const QString &path) {
  const QByteArray name = QByteArray(OwnXattrPrefix) + "probe";
  if (::getxattr(NativePath(path).constData(), name.constData(), nullptr, 0) >= 0)
    return true;
  // ENODATA shows that attributes are kept. Other errors, such as EACCES, also yield true, because
  // they do not prove that support is lacking.
  return errno != ENOTSUP && errno != EOPNOTSUPP;
}

int CopyUserXattrs(const QString &source, const QString &dest) {
  std::vector<QByteArray> wanted;
  if (const int err = ListUserXattrs(source, true, wanted); err != 0)
    return err;
  std::vector<QByteArray> present;
  const int listErr = ListUserXattrs(dest, true, present);
  // A destination without attribute support is accepted when the source has nothing to copy;
  // present is then empty, as ListUserXattrs clears it before asking.
  if (listErr != 0 && !(listErr == ERROR_NOT_SUPPORTED && wanted.empty()))
    return listErr;
  // A failure in either loop returns at once and leaves dest with the changes made so far.
  for (const QByteArray &name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
      if (const int err = RemoveXattr(dest, name, true); err != 0)
        return err;
    }
  }
  for (const QByteArray &name : wanted) {
    QByteArray value;
    const int getErr = GetXattr(source, name, true, value);
    if (getErr != 0) {
      if (errno == ENODATA)
        continue; // removed from the source meanwhile
      return getErr;
    }
    if (const int err = SetXattr(dest, name, value, true); err != 0)
      return err;
  }
  return 0;
}

bool FirstXattrRefusal(quint64 device, TXattrUse use) {
  const std::lock_guard<std::mutex> lock(RefusalMutex);
  // insert reports true only for a new pair, so one device counts separately for xuArchiveBit and
  // xuStreams.
  return Refusals.insert({device, static_cast<int>(use)}).second;
}

void ResetXattrRefusals() {
  const std::lock_guard<std::mutex> lock(RefusalMutex);
  Refusals.clear();
}

} // namespace kelbrin
