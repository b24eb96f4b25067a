/*
 * Opens, creates, reads and writes files and lists folders through descriptors, with errors given
 * as Windows numbers. An opened descriptor goes straight into a TFileHandle, so early returns
 * close it. TFileDevice puts such a handle behind QIODevice and sends its reads and writes through
 * ReadFull and WriteFull, keeping the descriptor's position in step with the device's. The state
 * shared by all threads is the injected write fault under FaultMutex; the kept listing buffer
 * belongs to one thread each.
 */
#include "platform/FileIo.h"

#include "platform/FileMeta.h"
#include "platform/FolderModes.h"
#include "platform/SysErrors.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// Guards the three values below, so that a fault is armed as a whole and two writing threads
// cannot spend the same bytes.
std::mutex FaultMutex;
bool FaultActive = false;
int FaultErrno = 0;
qint64 FaultBytesLeft = 0;

// How many of count bytes a write may store before the injected fault fires;
// -1 when no fault is armed.
qint64 FaultAllowance(qint64 count) {
  const std::lock_guard<std::mutex> lock(FaultMutex);
  if (!FaultActive)
    return -1;
  // With 10 bytes left, a write of 6 may store 6, the next write of 6 only 4, and later ones
  // nothing.
  const qint64 allowed = std::min(count, FaultBytesLeft);
  FaultBytesLeft -= allowed;
  return allowed;
}

int FaultErrnoValue() {
  const std::lock_guard<std::mutex> lock(FaultMutex);
  return FaultErrno;
}

int RefuseKind(mode_t mode) {
  if (S_ISREG(mode))
    return 0;
  return RecordErrno(S_ISDIR(mode) ? EISDIR : ENOTSUP);
}

} // namespace

// A failing close goes unnoticed here; owners that need to know call Close first.
TFileHandle::~TFileHandle() {
  if (FFd >= 0)
    ::close(FFd);
}

// Without the self check, a handle moved onto itself would close the descriptor it is meant to
// keep. Release empties the other handle, so only one of the two closes it.
TFileHandle &TFileHandle::operator=(TFileHandle &&other) noexcept {
  if (this != &other) {
    if (FFd >= 0)
      ::close(FFd);
    FFd = other.Release();
  }
  return *this;
}

// The caller takes over the duty to close; the handle forgets the number, so its destructor leaves
// it alone.
int TFileHandle::Release() {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

int TFileHandle::Close() {
  if (FFd < 0)
    return 0;
  // Forgotten before the close: the kernel may give the same number to another file at once, and a
  // second close from here would hit that file.
  const int fd = Release();
  // Linux releases the descriptor even when close reports an error: never retry.
  if (::close(fd) != 0 && errno != EINTR)
    return RecordErrno();
  return 0;
}

// --- TFileDevice -------------------------------------------------------------

TFileDevice::~TFileDevice() {
  if (QIODevice::isOpen())
    QIODevice::close();
  // Has to happen before FHandle is destroyed, whose destructor closes whatever it still holds, a
  // borrowed descriptor included.
  DropBorrowed();
}

void TFileDevice::DropBorrowed() {
  if (FBorrowed)
    (void)FHandle.Release();
  FBorrowed = false;
}

void TFileDevice::Attach(TFileHandle handle, QIODevice::OpenMode mode) {
  if (QIODevice::isOpen())
    QIODevice::close();
  // Comes before the assignment, which closes an owned descriptor but must find the handle empty
  // when the old one was borrowed.
  DropBorrowed();
  FHandle = std::move(handle);
  FLastError = 0;
  QIODevice::open(mode);
}

void TFileDevice::AttachBorrowed(int fd, QIODevice::OpenMode mode) {
  Attach(TFileHandle(fd), mode);
  // Set after Attach, which clears the flag. Set earlier, it would make Attach let go of a
  // previously owned descriptor without closing it.
  FBorrowed = true;
}

int TFileDevice::OpenFile(const QString &path, int flags, mode_t createMode,
                          QIODevice::OpenMode mode) {
  TFileHandle handle;
  if (const int err = OpenRegularFile(path, flags, createMode, handle); err != 0) {
    if (QIODevice::isOpen())
      QIODevice::close();
    DropBorrowed();
    // Closes an owned descriptor from before; a borrowed one was let go just above. A failed open
    // thus leaves the device closed, not on its old file.
    FHandle = TFileHandle();
    return SetLastError(err);
  }
  Attach(std::move(handle), mode);
  return 0;
}

int TFileDevice::SetLastError(int err) {
  // Success clears the number but leaves the old text in errorString, so only the number tells
  // whether a call failed.
  FLastError = err;
  if (err != 0)
    setErrorString(WinErrorText(err));
  return err;
}

int TFileDevice::SetSize(qint64 newSize) {
  if (!FHandle.IsValid())
    return SetLastError(ERROR_INVALID_HANDLE);
  if (::ftruncate(FHandle.Get(), off_t(newSize)) != 0)
    return SetLastError(RecordErrno());
  return SetLastError(0);
}

int TFileDevice::FlushToDisk() {
  if (!FHandle.IsValid())
    return SetLastError(ERROR_INVALID_HANDLE);
  // fsync answers EINVAL for a file that does not support syncing; that is not taken as a failure.
  if (::fsync(FHandle.Get()) != 0 && errno != EINVAL)
    return SetLastError(RecordErrno());
  return SetLastError(0);
}

int TFileDevice::CloseFile() {
  if (QIODevice::isOpen())
    QIODevice::close();
  if (FBorrowed) {
    DropBorrowed();
    return 0;
  }
  // Close leaves the handle empty even when it fails, so a second CloseFile returns 0 and does not
  // touch the descriptor again.
  if (const int err = FHandle.Close(); err != 0)
    return SetLastError(err);
  return 0;
}

void TFileDevice::close() {
  (void)CloseFile();
}

qint64 TFileDevice::size() const {
  struct stat st {};
  // A const method cannot record the error, so a failure looks like an empty file here.
  if (!FHandle.IsValid() || ::fstat(FHandle.Get(), &st) != 0)
    return 0;
  return qint64(st.st_size);
}

bool TFileDevice::seek(qint64 pos) {
  if (!FHandle.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // A negative position is refused before lseek is called, so errno says nothing about it and the
  // error is named directly below.
  if (pos < 0 || ::lseek(FHandle.Get(), off_t(pos), SEEK_SET) < 0) {
    SetLastError(pos < 0 ? ERROR_INVALID_PARAMETER : RecordErrno());
    return false;
  }
  // The base position moves only after the descriptor's did; a failed lseek leaves both where they
  // were.
  return QIODevice::seek(pos);
}

qint64 TFileDevice::readData(char *data, qint64 maxSize) {
  if (!FHandle.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  qint64 got = 0;
  // If 4096 bytes arrive before an error, got is 4096 and the descriptor goes back by that much.
  if (const int err = ReadFull(FHandle.Get(), data, maxSize, got); err != 0) {
    SetLastError(err);
    // The device's position did not move: the descriptor's goes back over
    // what was read before the failure too.
    if (got > 0)
      ::lseek(FHandle.Get(), -off_t(got), SEEK_CUR);
    return -1;
  }
  FLastError = 0;
  return got;
}

qint64 TFileDevice::writeData(const char *data, qint64 maxSize) {
  if (!FHandle.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Taken before the write, which may move the descriptor and then fail. The device's position
  // does not move on failure, so the descriptor returns here; bytes already stored stay in the
  // file.
  const off_t start = ::lseek(FHandle.Get(), 0, SEEK_CUR);
  qint64 written = 0;
  if (const int err = WriteFull(FHandle.Get(), data, maxSize, written); err != 0) {
    SetLastError(err);
    ::lseek(FHandle.Get(), start, SEEK_SET);
    return -1;
  }
  FLastError = 0;
  return written;
}

int DeviceLastError(const QIODevice &device) {
  const auto *file = dynamic_cast<const TFileDevice *>(&device);
  // For a device of another class 0 means unknown, not that its last call worked.
  return file ? file->LastError() : 0;
}

// --- opening ------------------------------------------------------------------

int OpenRegularFile(const QString &path, int flags, mode_t createMode, TFileHandle &handle) {
  // Closes what the caller's handle held. It is filled again only at the very end, so each failure
  // leaves it empty.
  handle = TFileHandle();
  if (path.isEmpty()) {
    SetLastWinError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  const QByteArray native = NativePath(path);
  // With O_EXCL there is nothing to look at: the open itself fails if the name exists. Otherwise
  // the kind is checked first, and a missing file goes on to the open only when O_CREAT may make
  // it.
  if ((flags & O_EXCL) == 0) {
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
      if (const int err = RefuseKind(st.st_mode); err != 0)
        return err;
    } else if (errno != ENOENT) {
      return RecordErrno();
    } else if ((flags & O_CREAT) == 0) {
      return NotFoundError(native);
    }
  }
  // O_NONBLOCK: should the name have been swapped for a FIFO since the check,
  // the open does not hang; fstat then refuses it.
  const int fd = ::open(native.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, createMode);
  if (fd < 0)
    return errno == ENOENT ? NotFoundError(native) : RecordErrno();
  // Owned from here on, so the refusals below close it.
  TFileHandle opened(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return RecordErrno();
  if (const int err = RefuseKind(st.st_mode); err != 0)
    return err;
  // O_NONBLOCK stays: it has no effect on reads and writes of a regular file
  // (a call to clear it would cost one more system call per file).
  handle = std::move(opened);
  return 0;
}

int OpenFileDevice(QFile &file, const QString &path, QIODeviceBase::OpenMode mode) {
  if ((mode & QIODevice::Append) != 0)
    mode |= QIODevice::WriteOnly;
  const bool reading = (mode & QIODevice::ReadOnly) != 0;
  const bool writing = (mode & QIODevice::WriteOnly) != 0;
  int flags = reading && writing ? O_RDWR : (writing ? O_WRONLY : O_RDONLY);
  // Creating and truncating need write access: ReadOnly with Truncate opens the file for reading
  // and leaves its content.
  if (writing) {
    if ((mode & QIODevice::NewOnly) != 0)
      flags |= O_CREAT | O_EXCL;
    else if ((mode & QIODevice::ExistingOnly) == 0)
      flags |= O_CREAT;
    if ((mode & QIODevice::Append) != 0)
      flags |= O_APPEND;
    // WriteOnly alone gives O_CREAT and O_TRUNC, WriteOnly with ExistingOnly just O_TRUNC, and
    // ReadWrite just O_CREAT, which keeps the content.
    if ((mode & QIODevice::Truncate) != 0 ||
        (!reading && (mode & (QIODevice::Append | QIODevice::NewOnly)) == 0))
      flags |= O_TRUNC;
  }
  TFileHandle handle;
  if (const int err = OpenRegularFile(path, flags, 0666, handle); err != 0)
    return err;
  // The open flags are done with; the device keeps only how it may be used.
  const QIODevice::OpenMode deviceMode =
      mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly | QIODevice::Truncate);
  if (!file.open(handle.Get(), deviceMode, QFileDevice::AutoCloseHandle))
    return RecordErrno(EBADF);
  // Only after file has accepted the descriptor, which it now closes itself. Released earlier, it
  // would leak when the open fails; kept, it would be closed twice.
  handle.Release();
  return 0;
}

int OpenKnownRegularFile(const QString &path, int flags, TFileHandle &handle, TFileMeta &meta) {
  // The temporary from NativePath lives until the call returns, so its pointer stays valid
  // throughout.
  return OpenKnownRegularFileAt(AT_FDCWD, NativePath(path).constData(), flags, handle, meta);
}

int OpenKnownRegularFileAt(int dirFd, const char *name, int flags, TFileHandle &handle,
                           TFileMeta &meta) {
  handle = TFileHandle();
  // O_NOFOLLOW: a link put in the file's place since the caller's look is
  // refused too, instead of opening whatever it points to.
  const int fd = ::openat(dirFd, name,
                          (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOCTTY |
                              O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT)
      return RecordErrno();
    if (dirFd == AT_FDCWD)
      return NotFoundError(QByteArray(name));
    // The folder is open: only the file itself can be missing.
    return RecordErrno(ENOENT);
  }
  TFileHandle opened(fd);
  // Read from the descriptor, so meta describes the file that was opened, whatever the name points
  // to by now. It is already filled when the kind is refused below.
  if (const int err = ReadFileMeta(fd, meta); err != 0)
    return err;
  if (meta.Kind != fkRegular)
    return RecordErrno(meta.Kind == fkDirectory ? EISDIR : ENOTSUP);
  // O_NONBLOCK stays, as in OpenRegularFile.
  handle = std::move(opened);
  return 0;
}

int OpenListedFileAt(int dirFd, const char *name, TFileHandle &handle) {
  handle =
      TFileHandle(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  return handle.IsValid() ? 0 : RecordErrno();
}

// The kernel's records as ForEachFolderEntry reads them.
static_assert(offsetof(dirent64, d_reclen) == FolderRecordLengthAt);
// Should a field sit elsewhere, the build stops instead of the listing reading wrong bytes.
static_assert(offsetof(dirent64, d_type) == FolderRecordTypeAt);
static_assert(offsetof(dirent64, d_name) == FolderRecordNameAt);

namespace {
// Not cleared first: the kernel writes what is read (a cleared buffer cost
// more than the listing of a small folder). Each thread keeps its buffer for
// the folders it reads next.
thread_local std::unique_ptr<char[]> KeptEntries;
// True while a listing on this thread holds the kept buffer; a listing started from its callback
// then gets memory of its own.
thread_local bool KeptEntriesInUse = false;
} // namespace

TFolderEntriesBuffer::TFolderEntriesBuffer() : FKept(!KeptEntriesInUse) {
  if (!FKept) {
    FData = new char[Size];
    return;
  }
  if (!KeptEntries)
    KeptEntries = std::make_unique_for_overwrite<char[]>(Size);
  // Set after the allocation: if that throws, no destructor runs to clear the flag, and the thread
  // could not use its kept buffer again.
  KeptEntriesInUse = true;
  FData = KeptEntries.get();
}

// A nested buffer frees its own memory and leaves the flag set, since the outer listing still
// reads from the kept one. The kept memory itself stays until the thread ends.
TFolderEntriesBuffer::~TFolderEntriesBuffer() {
  if (FKept)
    KeptEntriesInUse = false;
  else
    delete[] FData;
}

// Each call goes on from where the descriptor stands, so calling until got is 0 walks the whole
// folder. On an error got is left as it was.
int ReadFolderBlock(int fd, const TFolderEntriesBuffer &Buffer, size_t &got) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, Buffer.Data(), TFolderEntriesBuffer::Size);
    if (n >= 0) {
      got = size_t(n);
      return 0;
    }
    if (errno != EINTR)
      return RecordErrno();
  }
}

int ReadFolderEntries(int fd,
                      const std::function<void(const char *name, unsigned char type)> &each) {
  return ForEachFolderEntry(
      fd, [&each](const char *name, size_t, unsigned char type) { each(name, type); });
}

int OpenFolderWithKinds(const QString &path, TFileHandle &folder, QHash<QByteArray, int> &kinds) {
  kinds.clear();
  // O_DIRECTORY makes the open fail on anything but a folder, so a FIFO of that name cannot block
  // it.
  folder = TFileHandle(
      ::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!folder.IsValid())
    return PathError(NativePath(path));
  const int err = ReadFolderEntries(folder.Get(), [&kinds](const char *name, unsigned char type) {
    const int kind = type == DT_REG   ? fkRegular
                     : type == DT_DIR ? fkDirectory
                     : type == DT_LNK ? fkSymLink
                                      : fkNone;
    // The name is copied, because it points into the listing buffer that the next block
    // overwrites.
    kinds.insert(QByteArray(name), kind);
  });
  // A listing that broke off is thrown away whole, so a caller cannot take missing names for
  // missing files.
  if (err != 0) {
    kinds.clear();
    folder = TFileHandle();
  }
  return err;
}

int ReadFull(int fd, void *buffer, qint64 count, qint64 &got) {
  return ReadAtLeast(fd, buffer, count, count, got);
}

int ReadAtLeast(int fd, void *buffer, qint64 count, qint64 need, qint64 &got) {
  got = 0;
  auto *out = static_cast<char *>(buffer);
  need = std::min(need, count);
  // With count 101 and need 100, a read of 60 is followed by one for up to 41 more, and a first
  // read of 100 ends the loop. The second condition makes at least one read when need is 0.
  while (got < need || (got == 0 && count > 0)) {
    const ssize_t n = ::read(fd, out + got, static_cast<size_t>(count - got));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // got keeps what arrived before the failure; TFileDevice::readData needs it to move the
      // descriptor back.
      return RecordErrno();
    }
    if (n == 0)
      break;
    got += n;
  }
  return 0;
}

bool WriteAll(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= n;
  }
  return true;
}

int WriteFull(int fd, const void *buffer, qint64 count, qint64 &written) {
  written = 0;
  const auto *in = static_cast<const char *>(buffer);
  qint64 limit = count;
  const qint64 allowance = FaultAllowance(count);
  // Cuts the write short at the fault: of 10 bytes with 4 allowed, 4 are really stored and the
  // check after the loop then fails the call.
  if (allowance >= 0)
    limit = allowance;
  while (written < limit) {
    const ssize_t n = ::write(fd, in + written, static_cast<size_t>(limit - written));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return RecordErrno();
    }
    // A write that stores nothing and reports no error would repeat forever; it is taken as a full
    // disk.
    if (n == 0) {
      return RecordErrno(ENOSPC);
    }
    written += n;
  }
  // Without a fault the loop ends only once everything is written, so this is reached just for an
  // injected one. errno is set too, as a real failure would leave it.
  if (written < count) {
    errno = FaultErrnoValue();
    return RecordErrno(errno);
  }
  return 0;
}

int CreateUniqueFile(const QString &dir, const QString &prefix, const QString &suffix, mode_t mode,
                     TFileHandle &handle, QString &path) {
  handle = TFileHandle();
  path.clear();
  static constexpr char Chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const QString base = dir.endsWith(u'/') ? dir : dir + u'/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString name = prefix;
    // sizeof counts the closing NUL, so 37 - 1 = 36 characters are drawn from, at indexes 0 to 35.
    for (int i = 0; i < 10; ++i)
      name += QLatin1Char(Chars[QRandomGenerator::system()->bounded(int(sizeof(Chars) - 1))]);
    const QString candidate = base + name + suffix;
    const int fd = ::open(NativePath(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd >= 0) {
      handle = TFileHandle(fd);
      path = candidate;
      return 0;
    }
    if (errno == ENOENT)
      return NotFoundError(NativePath(candidate));
    // Only a taken name is worth another try; other errors would come back with any name.
    if (errno != EEXIST)
      return RecordErrno();
  }
  // Reached after 100 taken names in a row, with the last EEXIST as the cause.
  return RecordErrno();
}

int CreateUniqueFileAt(int dirFd, const QString &prefix, const QString &suffix, mode_t mode,
                       TFileHandle &handle, QString &name) {
  handle = TFileHandle();
  name.clear();
  static constexpr char Chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString candidate = prefix;
    for (int i = 0; i < 10; ++i)
      candidate += QLatin1Char(Chars[QRandomGenerator::system()->bounded(int(sizeof(Chars) - 1))]);
    candidate += suffix;
    // The lambda returns the descriptor or -1 with errno set, which the checks below rely on.
    const int fd = WithOwnerAccess(dirFd, [&] {
      return ::openat(dirFd, NativePath(candidate).constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    });
    if (fd >= 0) {
      handle = TFileHandle(fd);
      name = candidate;
      return 0;
    }
    if (errno == ENOENT) {
      SetLastWinError(ERROR_PATH_NOT_FOUND);
      return ERROR_PATH_NOT_FOUND;
    }
    if (errno != EEXIST)
      return RecordErrno();
  }
  return RecordErrno();
}

int MakeDirectories(const QString &dir, mode_t mode) {
  if (dir.isEmpty()) {
    SetLastWinError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  const QByteArray native = NativePath(dir);
  struct stat st {};
  if (::stat(native.constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? 0 : RecordErrno(EEXIST, ERROR_ALREADY_EXISTS);
  // Up from the folder itself to the first one that exists, then the
  // missing ones down again: a new folder below existing ones costs one call.
  QByteArray part = native;
  // Without its trailing slashes the last slash found below is the one before the final name; a
  // lone slash stays.
  while (part.size() > 1 && part.endsWith('/'))
    part.chop(1);
  std::vector<QByteArray> missing;
  // For /a/b/c/d with only /a there, d and c fail with ENOENT and are noted, and b is made, which
  // ends the climb.
  for (;;) {
    if (::mkdir(part.constData(), mode) == 0 || errno == EEXIST)
      break; // made, or there (whether as a folder the calls below tell)
    if (errno != ENOENT)
      return RecordErrno(errno, ERROR_ALREADY_EXISTS);
    const qsizetype slash = part.lastIndexOf('/');
    // No parent is left to try: the name has no slash, or only the leading one.
    if (slash <= 0)
      return RecordErrno(ENOENT, ERROR_ALREADY_EXISTS);
    missing.push_back(part);
    part.truncate(slash);
  }
  // The deepest folder was noted first, so the list runs backwards to make each parent before its
  // child. EEXIST is fine: someone else may have made the folder meanwhile.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->constData(), mode) != 0 && errno != EEXIST)
      return RecordErrno(errno, ERROR_ALREADY_EXISTS);
  // EEXIST above may have come from a plain file, so only this look tells whether dir is a folder
  // now.
  if (::stat(native.constData(), &st) != 0)
    return RecordErrno();
  return S_ISDIR(st.st_mode) ? 0 : RecordErrno(EEXIST, ERROR_ALREADY_EXISTS);
}

void InjectWriteFault(int errnoValue, qint64 afterBytes) {
  const std::lock_guard<std::mutex> lock(FaultMutex);
  // Arming again replaces the earlier fault and its remaining bytes. With afterBytes 0 the next
  // write that is not empty fails before storing anything.
  FaultActive = true;
  FaultErrno = errnoValue;
  FaultBytesLeft = afterBytes;
}

void ClearWriteFault() {
  const std::lock_guard<std::mutex> lock(FaultMutex);
  // The other two values may stay: they are not used until a new fault sets them.
  FaultActive = false;
}

} // namespace kelbrin
