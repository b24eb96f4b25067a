#include "platform/AtomicFile.h"

#include "platform/FileMeta.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// errno set to err, and err returned.
int Fail(int err) {
  errno = err;
  return err;
}

QByteArray FolderOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

void SyncFolder(const QByteArray &folder) {
  const TFileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.IsValid())
    (void)::fsync(dir.Get());
}

// Stands in for the old file's permission check of an in-place write: a file
// without the owner's write bit carries the read-only attribute.
int CheckReplaceable(const QByteArray &path, const struct stat &st, bool refuseReadOnly) {
  if (S_ISDIR(st.st_mode))
    return EISDIR;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return EINVAL;
  if (!refuseReadOnly || S_ISLNK(st.st_mode))
    return 0;
  if (!(st.st_mode & S_IWUSR))
    return EACCES;
  if (::access(path.constData(), W_OK) != 0)
    return errno;
  return 0;
}

} // namespace

TAtomicFile::~TAtomicFile() {
  Discard();
}

int TAtomicFile::Open(const QString &fileName, const TReplaceOptions &options) {
  Discard();
  if (fileName.isEmpty())
    return Fail(ENOENT);
  QByteArray path = NativePath(fileName);
  struct stat st {};
  if (options.FollowLink && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = ::realpath(path.constData(), nullptr)) {
      path = real;
      ::free(real);
    }
  }
  const bool exists =
      (options.FollowLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) == 0;
  if (!exists && errno != ENOENT)
    return errno;
  if (exists)
    if (const int err = CheckReplaceable(path, st, options.RefuseReadOnly))
      return Fail(err);

  const QByteArray folder = FolderOf(path);
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray stem = folder + "/." + path.mid(slash + 1).left(200) + ".";
  int fd = -1;
  QByteArray temp;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = stem +
           QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                exists || options.ForceMode ? 0600 : options.NewFileMode & options.AllowedBits);
    if (fd < 0 && (errno != EEXIST || attempt >= 100))
      return errno;
  }
  FFile = TFileHandle(fd);
  FTemp = temp;
  FTarget = path;
  FFolder = folder;
  FSyncFolder = options.SyncFolder;
  const bool regular = exists && S_ISREG(st.st_mode);
  // File systems without modes (vfat) refuse or ignore this; the file is still written.
  if (options.ForceMode)
    (void)::fchmod(fd, *options.ForceMode);
  else if (regular)
    (void)::fchmod(fd, st.st_mode & 07777 & options.AllowedBits);
  if (regular && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Only root may hand a file to another owner; the file is still written.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  }
  return 0;
}

int TAtomicFile::Write(const char *data, qint64 size) {
  if (!FFile.IsValid())
    return Fail(EBADF);
  while (size > 0) {
    const ssize_t written = ::write(FFile.Get(), data, size_t(size));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (written == 0)
      return Fail(ENOSPC);
    data += written;
    size -= written;
  }
  return 0;
}

int TAtomicFile::Commit() {
  if (!FFile.IsValid())
    return Fail(EBADF);
  int err = ::fsync(FFile.Get()) != 0 ? errno : 0;
  // A file system that writes back late reports a full disk only at the close.
  if (::close(FFile.Release()) != 0 && err == 0)
    err = errno;
  if (err == 0 && ::rename(FTemp.constData(), FTarget.constData()) != 0)
    err = errno;
  if (err != 0) {
    Discard();
    return Fail(err);
  }
  FTemp.clear();
  // The rename itself must survive a crash too.
  if (FSyncFolder)
    SyncFolder(FFolder);
  return 0;
}

void TAtomicFile::Discard() {
  // The caller's errno is the failure being reported.
  const int saved = errno;
  FFile = TFileHandle();
  if (!FTemp.isEmpty())
    ::unlink(FTemp.constData());
  FTemp.clear();
  errno = saved;
}

int WriteFileAtomically(const QString &fileName, const QByteArray &data,
                        const TReplaceOptions &options) {
  TAtomicFile file;
  if (const int err = file.Open(fileName, options))
    return err;
  if (const int err = file.Write(data))
    return err;
  return file.Commit();
}

int RenameNoReplace(const QString &from, const QString &to) {
  return RenameNoReplaceAt(AT_FDCWD, NativePath(from).constData(), AT_FDCWD,
                           NativePath(to).constData());
}

int RenameNoReplaceAt(int fromDir, const char *fromName, int toDir, const char *toName) {
  if (::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return errno;
  // A file system without the exclusive rename.
  struct stat st {};
  if (::fstatat(fromDir, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(fromDir, fromName, toDir, toName, 0) == 0) {
      ::unlinkat(fromDir, fromName, 0);
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
      return errno;
  }
  // No hard links either: check, then rename (a narrow window, but no other way here).
  if (::fstatat(toDir, toName, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return Fail(EEXIST);
  return ::renameat(fromDir, fromName, toDir, toName) == 0 ? 0 : errno;
}

} // namespace kelbrin
