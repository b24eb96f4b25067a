#include "copyengine/CopyStreams.h"

#include "copyengine/LateRelease.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// Eight letters or digits at random, from one draw of the shared generator
// (36 to the 8th is well below 2 to the 64th).
void AppendRandomPart(QString &s) {
  static const char Chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr quint64 count = sizeof(Chars) - 1;
  quint64 r = QRandomGenerator::global()->generate64();
  for (int i = 0; i < 8; ++i, r /= count)
    s += QLatin1Char(Chars[r % count]);
}

// The name part of a staging file: the final name cut so that the whole name
// stays well below the 255 bytes a folder entry may have.
QString StagingStem(const QString &finalName) {
  QString stem = finalName.mid(finalName.lastIndexOf(u'/') + 1);
  // A unit gives at most three bytes (NativePath): a short name fits as it is.
  if (stem.size() * 3 > 180)
    while (NativePath(stem).size() > 180)
      stem.chop(1);
  return stem;
}

void SyncFolder(const QString &dir) {
  const int fd = ::open(NativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

// Unnamed staging: switched on or off for the process, and the last folder
// whose file system refused unnamed files, so that a run into such a folder
// does not try again for every file. Workers of the pool read them, so they
// are never destroyed (see TBufferPool).
struct TUnnamedState {
  std::mutex Mutex;
  QString RefusedDir;
  // What the file systems of the last folders allow (see FolderFsOf).
  struct TFolderFs {
    QString Dir;
    bool QuietClose = false;
    bool MayClone = false;
  };
  std::vector<TFolderFs> Known;
  size_t NextKnown = 0;
};
std::atomic<bool> UnnamedEnabled{true};

TUnnamedState &Unnamed() {
  static TUnnamedState *state = new TUnnamedState;
  return *state;
}

// What the file system of dir (fd: a file just made there) allows, looked up
// once per folder: whether closing a file never fails (local disk file
// systems and tmpfs have no flush on close; network and FUSE file systems
// may report a failed write-back there), and whether it may share extents.
void ReadFolderFs(int fd, bool &quietClose, bool &mayClone) {
  quietClose = mayClone = false;
  struct statfs info {};
  if (::fstatfs(fd, &info) == 0) {
    const auto type = static_cast<unsigned long>(info.f_type);
    quietClose = type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC ||
                 type == TMPFS_MAGIC;
    mayClone = type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC;
  }
}

TUnnamedState::TFolderFs FolderFsOf(const QString &dir, int fd) {
  TUnnamedState &state = Unnamed();
  {
    const std::lock_guard<std::mutex> lock(state.Mutex);
    for (const TUnnamedState::TFolderFs &known : state.Known)
      if (known.Dir == dir)
        return known;
  }
  TUnnamedState::TFolderFs fs;
  fs.Dir = dir;
  ReadFolderFs(fd, fs.QuietClose, fs.MayClone);
  const std::lock_guard<std::mutex> lock(state.Mutex);
  constexpr size_t MaxKnown = 16;
  if (state.Known.size() < MaxKnown)
    state.Known.push_back(fs);
  else
    state.Known[state.NextKnown++ % MaxKnown] = fs;
  return fs;
}

// Linking an unnamed file needs its /proc/self/fd entry (a link by the
// descriptor alone needs a privilege).
bool HaveProcFds() {
  static const bool have = ::access("/proc/self/fd", X_OK) == 0;
  return have;
}

// The /proc/self/fd entry of fd, in a buffer of the caller's (no allocation:
// once per copied file).
struct TProcFdName {
  static constexpr char Prefix[] = "/proc/self/fd/";
  char Text[sizeof Prefix + 12];
  int Size = 0;
  explicit TProcFdName(int fd) {
    std::memcpy(Text, Prefix, sizeof Prefix - 1);
    char digits[12];
    int n = 0;
    unsigned value = unsigned(fd);
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    Size = int(sizeof Prefix - 1);
    while (n > 0)
      Text[Size++] = digits[--n];
    Text[Size] = '\0';
  }
};

QString ProcFdPath(int fd) {
  const TProcFdName name(fd);
  return QString::fromLatin1(name.Text, name.Size);
}

// Links the unnamed file open as fd (procPath its /proc/self/fd entry) under
// the name to (relative to the folder toDir, or AT_FDCWD); fails with EEXIST
// when the name is taken. By the descriptor itself where this process may
// (that needs a privilege, and spares the look-up through /proc), else
// through /proc. 0 or -1 with errno.
int LinkUnnamed(int fd, const char *procPath, int toDir, const char *to) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", toDir, to, AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL)
      return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  return ::linkat(AT_FDCWD, procPath, toDir, to, AT_SYMLINK_FOLLOW);
}

// Whether a failure to make an unnamed file says that the file system has none.
bool UnnamedUnsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// The mode a staged file is made with: its final bits, and its owner may
// always read and write it while it is staged.
mode_t StagingMode(mode_t finalMode) {
  return (finalMode & 0777) | S_IRUSR | S_IWUSR;
}

// The folder part of a path ("." for a bare name).
QString FolderOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0)
    return QStringLiteral(".");
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The pool of transfer buffers: a few blocks kept for reuse, the largest first.
// Never destroyed, like the worker pool whose threads use it (a worker handed
// over to its thread may give its buffer back after main has returned).
struct TBufferPool {
  std::mutex Mutex;
  std::vector<std::pair<qint64, std::unique_ptr<char[]>>> Free;
  static constexpr size_t MaxKept = 4;
};

TBufferPool &BufferPool() {
  static TBufferPool *pool = new TBufferPool;
  return *pool;
}

} // namespace

// ---------------------------------------------------------------------------

EWriteFileStreamError::EWriteFileStreamError(int errorCode)
    : EKlError(SystemErrorMsg(errorCode), errorCode) {}

TWriteFileStream::TWriteFileStream(const QString &AFileName, bool Overwrite, quint32 WriteMode,
                                   quint16)
    : FFileName(AFileName), FWriteMode(WriteMode) {
  const int flags = O_WRONLY | O_CREAT | (Overwrite ? O_TRUNC : O_EXCL);
  if (const int err =
          OpenFile(AFileName, flags, 0666, QIODevice::WriteOnly | QIODevice::Unbuffered);
      err != 0)
    throw EWriteFileStreamError(err);
}

TWriteFileStream::TWriteFileStream(TFileHandle fd, const QString &AFileName, quint32 WriteMode)
    : FFileName(AFileName), FWriteMode(WriteMode) {
  Attach(std::move(fd), QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TWriteFileStream::TWriteFileStream(TBorrowedFd fd, const QString &AFileName, quint32 WriteMode)
    : FFileName(AFileName), FWriteMode(WriteMode) {
  AttachBorrowed(fd.Fd, QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TWriteFileStream::~TWriteFileStream() = default;

void TWriteFileStream::Reattach(TFileHandle fd, quint32 WriteMode) {
  FFileName.clear();
  FWriteMode = WriteMode;
  // Attach closes what was open and clears the last error; open the position,
  // the buffers and the error's text.
  Attach(std::move(fd), QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TWriteFileStream::Reattach(TBorrowedFd fd, quint32 WriteMode) {
  FFileName.clear();
  FWriteMode = WriteMode;
  AttachBorrowed(fd.Fd, QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TWriteFileStream::Write(const void *Buffer, qint64 Count) {
  if (!FHandle.IsValid())
    throw EWriteFileStreamError(ERROR_INVALID_HANDLE);
  const qint64 written = QIODevice::write(static_cast<const char *>(Buffer), Count);
  if (written < 0)
    throw EWriteFileStreamError(LastError() != 0 ? LastError() : ERROR_GEN_FAILURE);
  return written;
}

int TWriteFileStream::FlushToDisk() {
  if (const int err = TFileDevice::FlushToDisk(); err != 0)
    return err;
  if (FWriteMode & FILE_FLAG_WRITE_THROUGH)
    ::posix_fadvise(Handle(), 0, 0, POSIX_FADV_DONTNEED);
  return 0;
}

// ---------------------------------------------------------------------------

TStagedDest::~TStagedDest() {
  Discard();
}

void TStagedDest::SetUnnamedStaging(bool enabled) {
  UnnamedEnabled.store(enabled);
  TUnnamedState &state = Unnamed();
  const std::lock_guard<std::mutex> lock(state.Mutex);
  state.RefusedDir.clear();
}

bool TStagedDest::UnnamedStaging() {
  return UnnamedEnabled.load();
}

int TStagedDest::CreateUnnamed(const QString &dir, quint32 writeMode,
                               std::unique_ptr<TWriteFileStream> &stream) {
  TUnnamedState &state = Unnamed();
  {
    const std::lock_guard<std::mutex> lock(state.Mutex);
    if (dir == state.RefusedDir)
      return ERROR_NOT_SUPPORTED;
  }
  const int fd = WithOwnerAccess(HeldFolderOf(dir), [&] {
    return ::open(NativePath(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                  StagingMode(FMode));
  });
  if (fd < 0) {
    // Without support the file system says so in one of these ways; any
    // other failure is left to the named form to report.
    if (UnnamedUnsupported(errno)) {
      const std::lock_guard<std::mutex> lock(state.Mutex);
      state.RefusedDir = dir;
    }
    return ERROR_NOT_SUPPORTED;
  }
  const TUnnamedState::TFolderFs fs = FolderFsOf(dir, fd);
  FMayClone = fs.MayClone;
  return AdoptUnnamed(fd, fs.QuietClose, writeMode, stream);
}

int TStagedDest::CreateUnnamedIn(quint32 writeMode, std::unique_ptr<TWriteFileStream> &stream) {
  TOpenFolder &folder = *FFolder;
  if (folder.UnnamedRefused.load(std::memory_order_relaxed))
    return ERROR_NOT_SUPPORTED;
  const int at = folder.Fd.Get();
  const int fd = WithOwnerAccess(
      at, [&] { return ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, StagingMode(FMode)); });
  if (fd < 0) {
    if (UnnamedUnsupported(errno))
      folder.UnnamedRefused.store(true, std::memory_order_relaxed);
    return ERROR_NOT_SUPPORTED;
  }
  FMayClone = folder.MayClone;
  return AdoptUnnamed(fd, folder.QuietClose, writeMode, stream);
}

int TStagedDest::AdoptUnnamed(int fd, bool quietClose, quint32 writeMode,
                              std::unique_ptr<TWriteFileStream> &stream) {
  FWriteThrough = (writeMode & FILE_FLAG_WRITE_THROUGH) != 0;
  // The stream has no name: an unnamed file's only path is its descriptor's
  // (TempName), which no reader of the stream asks for. An offered spare
  // stream serves instead of a new one.
  std::unique_ptr<TWriteFileStream> spare;
  if (FSpare)
    spare = std::move(*FSpare);
  if (quietClose) {
    FUnnamed = TFileHandle(fd);
    if (spare) {
      spare->Reattach(TWriteFileStream::TBorrowedFd{fd}, writeMode);
      stream = std::move(spare);
    } else {
      stream = std::make_unique<TWriteFileStream>(TWriteFileStream::TBorrowedFd{fd}, QString(),
                                                  writeMode);
    }
    return 0;
  }
  const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (keep < 0) {
    ::close(fd);
    return ERROR_NOT_SUPPORTED;
  }
  FUnnamed = TFileHandle(keep);
  if (spare) {
    spare->Reattach(TFileHandle(fd), writeMode);
    stream = std::move(spare);
  } else {
    stream = std::make_unique<TWriteFileStream>(TFileHandle(fd), QString(), writeMode);
  }
  return 0;
}

QString TStagedDest::TempName() const {
  return IsUnnamed() ? ProcFdPath(FUnnamed.Get()) : FTempName;
}

int TStagedDest::Create(const QString &finalName, bool overwrite, quint32 writeMode,
                        std::unique_ptr<TWriteFileStream> &stream, bool allowUnnamed,
                        bool lookFirst, TFolderCache *folders, const QString &stageDir,
                        mode_t mode) {
  // The offered spare serves this call only.
  const auto offered = qScopeGuard([this] { FSpare = nullptr; });
  Discard();
  stream.reset();
  FMode = mode & 07777;
  if (finalName.isEmpty()) {
    SetLastWinError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  if (!stageDir.isEmpty()) {
    // Made ahead of its folder: only as an unnamed file, which leaves
    // nothing in stageDir under any name (one that replaces a file gets its
    // hidden name in its own folder, once moved there).
    QStringView folder;
    if (!folders || !allowUnnamed || !UnnamedEnabled.load() || !HaveProcFds() ||
        !SplitFolderPath(finalName, folder, FFolderName))
      return RecordErrno(EOPNOTSUPP);
    FFolder = folders->Get(stageDir);
    if (FFolder) {
      FFinalName = finalName;
      FOverwrite = overwrite;
      FAway = true;
      if (CreateUnnamedIn(writeMode, stream) == 0)
        return 0;
    }
    FFolder.reset();
    FAway = false;
    return RecordErrno(EOPNOTSUPP);
  }
  // The destination's open folder, where the caller keeps them: the file is
  // made, looked at and put in place relative to it. Below an anchor there
  // is no other way.
  QStringView folderPart;
  if (folders && SplitFolderPath(finalName, folderPart, FFolderName)) {
    FFolder = folders->Get(folderPart);
    if (!FFolder && folders->Anchored(folderPart))
      return PathError(NativePath(finalName));
  }
  // The open folder's place, made once where a step goes by a path.
  QString place;
  const auto folderPlace = [&]() -> const QString & {
    if (place.isEmpty())
      place = FFolder->Place();
    return place;
  };
  // The final name by its whole path, for the look first and a named staging
  // file; an unnamed one is linked in the open folder and needs no path.
  const auto finalPlace = [&] {
    return FFolder ? folderPlace() + u'/' + FromNativePath(FFolderName) : finalName;
  };
  FFinalPlace.clear();
  // Without overwriting, an existing name is refused before anything is
  // written (Commit checks again). When overwriting, a folder of that name
  // makes Commit fail.
  struct stat st {};
  if (!overwrite && lookFirst && ::lstat(NativePath(finalPlace()).constData(), &st) == 0) {
    FFolder.reset();
    return RecordErrno(EEXIST);
  }
  if (allowUnnamed && UnnamedEnabled.load() && HaveProcFds()) {
    FFinalName = finalName;
    FOverwrite = overwrite;
    if (FFolder ? CreateUnnamedIn(writeMode, stream) == 0
                : CreateUnnamed(FolderOf(finalName), writeMode, stream) == 0)
      return 0;
  }
  FFinalPlace = finalPlace();
  const QString dir = FFolder ? folderPlace() : FolderOf(finalName);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = dir + u'/' + StagingFileName(finalName);
    // A new name made exclusively: it cannot be a link, a FIFO or a device.
    const auto create = [&] {
      return ::open(NativePath(name).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, StagingMode(FMode));
    };
    // In the open folder, which is opened to its owner where it refuses.
    const int fd = WithOwnerAccess(HeldFolder(finalName), create);
    if (fd >= 0) {
      if (StagingMode(FMode) != (FMode & 0777))
        FModeFd = TFileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
      FTempName = name;
      FFinalName = finalName;
      FOverwrite = overwrite;
      FWriteThrough = (writeMode & FILE_FLAG_WRITE_THROUGH) != 0;
      stream = std::make_unique<TWriteFileStream>(TFileHandle(fd), name, writeMode);
      return 0;
    }
    if (errno != EEXIST) {
      FFolder.reset();
      return PathError(NativePath(name)); // a missing folder is 3, as everywhere
    }
  }
  FFolder.reset();
  return RecordErrno(EEXIST);
}

namespace {

// The mount and device of an open folder, looked up once (or told by the
// look made when it was opened: OpenFolderOf); false when the system does
// not tell the mount.
bool MountOf(TOpenFolder &folder, quint64 &mount, quint64 &device) {
  mount = folder.MountId.load(std::memory_order_relaxed);
  device = folder.Device.load(std::memory_order_relaxed);
  if (mount != 0)
    return true;
  struct statx st {};
  if (::statx(folder.Fd.Get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 ||
      !(st.stx_mask & STATX_MNT_ID))
    return false;
  mount = st.stx_mnt_id + 1; // 0 stays "not read"
  device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
  folder.Device.store(device, std::memory_order_relaxed);
  folder.MountId.store(mount, std::memory_order_relaxed);
  return true;
}

} // namespace

bool TStagedDest::MoveTo(const TOpenFolderRef &folder) {
  if (!IsAway() || !folder || !FFolder)
    return false;
  // A link across mounts fails (EXDEV), even within one file system.
  quint64 fromMount = 0, fromDevice = 0, toMount = 0, toDevice = 0;
  if (!MountOf(*FFolder, fromMount, fromDevice) || !MountOf(*folder, toMount, toDevice) ||
      fromMount != toMount || fromDevice != toDevice)
    return false;
  FFolder = folder;
  FAway = false;
  // The file it replaces is there: held now, so that the commit makes the
  // hidden name and the rename at once.
  if (FOverwrite)
    HoldReplaced();
  return true;
}

int TStagedDest::SettleMode() {
  if (StagingMode(FMode) == (FMode & 0777))
    return 0;
  const int fd = IsUnnamed() ? FUnnamed.Get() : FModeFd.Get();
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0)
    return RecordErrno(fd < 0 ? EBADF : errno);
  const mode_t narrowed = st.st_mode & 07777 & ~(0777 & ~FMode);
  if (narrowed != (st.st_mode & 07777) && ::fchmod(fd, narrowed) != 0)
    return RecordErrno();
  return 0;
}

int TStagedDest::CommitUnnamed() {
  if (FAway) {
    // Never linked in the folder it was made in.
    Discard();
    return ERROR_PATH_NOT_FOUND;
  }
  if (const int err = SettleMode(); err != 0) {
    Discard();
    return err;
  }
  const TProcFdName procName(FUnnamed.Get());
  const char *const from = procName.Text;
  // The final name in the open folder, else by its whole path.
  const int toDir = FFolder ? FFolder->Fd.Get() : AT_FDCWD;
  const QByteArray to = FFolder ? FFolderName : NativePath(FFinalName);
  // In a folder that refuses it, opened to its owner (only an open one).
  const int held = HeldFolder(FFinalName);
  const auto inFolder = [held](auto &&step) { return WithOwnerAccess(held, step); };
  int err = 0;
  // A link never replaces: it fails when the name is taken, also by a file
  // that appeared since Create. Where the file to replace is held
  // (StartWriteBack), it was there: the hidden name and the rename at once.
  const bool replacing = FReplaced.IsValid();
  if (replacing ||
      inFolder([&] { return LinkUnnamed(FUnnamed.Get(), from, toDir, to.constData()); }) != 0) {
    if (!replacing && errno != EEXIST) {
      err = RecordErrno(errno, ERROR_ALREADY_EXISTS);
    } else if (!FOverwrite) {
      err = RecordErrno(EEXIST);
    } else {
      // Replacing: a hidden name first, then the rename moves it over the
      // old file in one step.
      const QString dir = FFolder ? QString() : FolderOf(FFinalName) + u'/';
      err = ERROR_ALREADY_EXISTS;
      for (int attempt = 0; attempt < 100; ++attempt) {
        // The first try's name in the open folder as StartWriteBack drew it.
        const QByteArray hidden = attempt == 0 && FFolder && !FHidden.isEmpty()
                                      ? FHidden
                                      : NativePath(dir + StagingFileName(FFinalName));
        if (inFolder([&] {
              return LinkUnnamed(FUnnamed.Get(), from, toDir, hidden.constData());
            }) != 0) {
          if (errno == EEXIST)
            continue;
          err = RecordErrno(errno, ERROR_ALREADY_EXISTS);
          break;
        }
        err = 0;
        HoldReplaced();
        if (::renameat(toDir, hidden.constData(), toDir, to.constData()) != 0) {
          err = RecordErrno(errno, ERROR_ALREADY_EXISTS);
          ::unlinkat(toDir, hidden.constData(), 0);
        }
        break;
      }
    }
  }
  if (err != 0) {
    Discard();
    return err;
  }
  ReleaseLater(std::move(FReplaced));
  if (FWriteThrough)
    SyncFolder(FFolder ? FFolder->Place() : FolderOf(FFinalName));
  (void)FUnnamed.Close();
  FTempName.clear();
  FHidden.clear();
  FCommittedIn = FFolder ? std::pair{FFolder->Dev, FFolder->Ino} : std::pair<quint64, quint64>{};
  FFolder.reset();
  return 0;
}

int TStagedDest::Commit() {
  if (!IsPending())
    return 0;
  if (IsUnnamed())
    return CommitUnnamed();
  if (const int err = SettleMode(); err != 0) {
    Discard();
    return err;
  }
  (void)FModeFd.Close();
  const QByteArray from = NativePath(FTempName);
  const QByteArray to = NativePath(FFinalPlace);
  if (FOverwrite)
    HoldReplaced();
  const auto rename = [&] {
    if (FOverwrite)
      return ::rename(from.constData(), to.constData());
    errno = RenameNoReplace(FTempName, FFinalPlace);
    return errno == 0 ? 0 : -1;
  };
  int err = 0;
  if (WithOwnerAccess(HeldFolder(FFinalName), rename) != 0)
    err = errno == EEXIST && !FOverwrite ? RecordErrno(EEXIST)
                                         : RecordErrno(errno, ERROR_ALREADY_EXISTS);
  if (err != 0) {
    Discard();
    return err;
  }
  ReleaseLater(std::move(FReplaced));
  if (FWriteThrough)
    SyncFolder(QFileInfo(FFinalPlace).path());
  FTempName.clear();
  FCommittedIn = FFolder ? std::pair{FFolder->Dev, FFolder->Ino} : std::pair<quint64, quint64>{};
  FFolder.reset();
  return 0;
}

int TStagedDest::HeldFolder(const QString &finalName) const {
  return FFolder ? FFolder->Fd.Get() : HeldFolderOf(FolderOf(finalName));
}

void TStagedDest::StartWriteBack() {
  if (!FOverwrite || !IsUnnamed())
    return;
  (void)::sync_file_range(FUnnamed.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  HoldReplaced();
  // The hidden name its commit links it under first, drawn here beside the
  // other copies rather than by the committing thread.
  FHidden = NativePath(StagingFileName(FFinalName));
}

void TStagedDest::HoldReplaced() {
  if (FReplaced.IsValid() || FAway)
    return;
  // In the open folder, else by the whole path, as the commit names it.
  const QByteArray name = FFolder ? FFolderName : NativePath(FFinalName);
  FReplaced = TFileHandle(::openat(FFolder ? FFolder->Fd.Get() : AT_FDCWD, name.constData(),
                                   O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

void TStagedDest::Discard() {
  if (IsUnnamed()) {
    // The last reference but the writer's own, which is closed by now or
    // soon: the file is gone with it.
    (void)FUnnamed.Close();
  } else if (IsPending()) {
    ::unlink(NativePath(FTempName).constData());
  }
  (void)FModeFd.Close();
  (void)FReplaced.Close();
  FTempName.clear();
  FHidden.clear();
  FFolder.reset();
  FAway = false;
  FMayClone = false;
}

// ---------------------------------------------------------------------------

QStringView FolderPart(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash <= 0 || slash + 1 >= path.size())
    return {};
  return QStringView(path).left(slash);
}

bool SplitFolderPath(const QString &path, QStringView &folder, QByteArray &name) {
  folder = FolderPart(path);
  if (folder.isEmpty())
    return false;
  name = NativePath(QStringView(path).mid(folder.size() + 1));
  return true;
}

QString TOpenFolder::Place() const {
  return ByPath ? Path : ProcFdPath(Fd.Get());
}

// The folders an anchor's caches entered last, one level below the other
// (Folders[0] directly below the anchor).
struct TAnchorTrail {
  std::mutex Lock;
  std::vector<TOpenFolderRef> Folders;
};

namespace {

// above: the folder it was entered from, if any; a folder on the same device
// lies in the same file system and shares what that allows (one fstatfs the
// less a level).
// known: the descriptor's metadata, read by the caller just now (no look
// of its own then).
TOpenFolderRef OpenFolderOf(TFileHandle fd, QString path, const TOpenFolder *above = nullptr,
                            const TFileMeta *known = nullptr) {
  auto folder = std::make_shared<TOpenFolder>();
  folder->Path = std::move(path);
  folder->Fd = std::move(fd);
  // One look gives its identity (the device as st_dev gives it) and the
  // metadata of its end.
  if (TFileMeta &meta = folder->Entered;
      known ? (meta = *known, true) : ReadFileMeta(folder->Fd.Get(), meta) == 0) {
    folder->Dev = StatDevOf(meta);
    folder->Ino = meta.Ino;
    // The descriptor's own look told its mount too: MountOf needs no call.
    if (meta.MountId != 0) {
      folder->MountId.store(meta.MountId, std::memory_order_relaxed);
      folder->Device.store(meta.Dev, std::memory_order_relaxed);
    }
  } else {
    meta = TFileMeta{};
  }
  if (above && above->Dev != 0 && above->Dev == folder->Dev) {
    folder->QuietClose = above->QuietClose;
    folder->MayClone = above->MayClone;
  } else {
    ReadFolderFs(folder->Fd.Get(), folder->QuietClose, folder->MayClone);
  }
  return folder;
}

// Takes over opened (path's own folder as the caller opened it, by its name
// name in the folder at) where that name in at is that very folder now: its
// device and inode, no link followed, as an open by the name would have
// found it. A folder gone or replaced since is left to the caller, and the
// name is entered anew. -1 where not taken; else the descriptor, and meta its
// metadata.
int TakeOpened(int at, const QByteArray &name, TFileHandle *opened, TFileMeta &meta) {
  if (!opened || !opened->IsValid())
    return -1;
  TFileMeta there;
  if (ReadFileMetaAt(at, name.constData(), false, there) != 0 || there.Kind != fkDirectory ||
      ReadFileMeta(opened->Get(), meta) != 0 || meta.Kind != fkDirectory || meta.Dev != there.Dev ||
      meta.Ino != there.Ino)
    return -1;
  return opened->Release();
}

// Enters the levels of path below parent, each without following a link, a
// missing one made by make where given: 0 or the errno. With keep each level
// becomes an open folder of its own (levels) that knows the folder above it,
// else the last one is left in last. opened: path's own folder as the caller
// holds it open (TFolderCache::Enter), taken for the last level where it
// stands there.
int EnterLevels(const TOpenFolderRef &parent, QStringView path,
                const TFolderCache::TMakeLevel *make, bool keep,
                std::vector<TOpenFolderRef> &levels, TFileHandle &last,
                TFileHandle *opened = nullptr) {
  const TOpenFolder &from = *parent;
  int at = from.Fd.Get();
  for (qsizetype start = from.Path.size(); start < path.size();) {
    while (start < path.size() && path[start] == u'/')
      ++start;
    if (start >= path.size())
      break;
    qsizetype end = path.indexOf(u'/', start);
    if (end < 0)
      end = path.size();
    const QStringView part = path.mid(start, end - start);
    if (part == u"." || part == u"..")
      return EINVAL;
    const QByteArray name = NativePath(part);
    TFileMeta taken;
    int fd = end == path.size() ? TakeOpened(at, name, opened, taken) : -1;
    const bool own = fd >= 0;
    if (!own)
      fd = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
      if (const int made = (*make)(at, name.constData(), path.left(end));
          made != 0 && made != EEXIST)
        return made;
      fd = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
      return errno;
    if (keep) {
      const TOpenFolderRef &above = levels.empty() ? parent : levels.back();
      TOpenFolderRef level = OpenFolderOf(TFileHandle(fd), path.left(end).toString(), above.get(),
                                          own ? &taken : nullptr);
      level->Readable = own;
      level->Parent = above;
      level->Name = name;
      levels.push_back(std::move(level));
    } else {
      last = TFileHandle(fd);
    }
    at = fd;
    start = end;
  }
  return 0;
}

} // namespace

TOpenFolderRef TFolderCache::Held(QStringView path) const {
  for (const TOpenFolderRef &kept : FKept)
    if (kept->Path == path)
      return kept;
  for (const TOpenFolderRef &slot : FSlots)
    if (slot && slot->Path == path)
      return slot;
  return nullptr;
}

TOpenFolderRef TFolderCache::Get(QStringView path) {
  if (TOpenFolderRef held = Held(path))
    return held;
  if (Anchored(path))
    return FromAnchor(path);
  auto folder = std::make_shared<TOpenFolder>();
  folder->Path = path.toString();
  folder->ByPath = true;
  folder->Fd =
      TFileHandle(::open(NativePath(folder->Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder->Fd.IsValid())
    return nullptr;
  ReadFolderFs(folder->Fd.Get(), folder->QuietClose, folder->MayClone);
  FSlots[FNext++ % std::size(FSlots)] = folder;
  return folder;
}

TOpenFolderRef TFolderCache::Enter(QStringView path, const TMakeLevel *make, bool callerChecks,
                                   TFileMeta *entered, TFileHandle *opened) {
  if (!Anchored(path)) {
    errno = EXDEV;
    return nullptr;
  }
  if (TOpenFolderRef held = Held(path))
    return held;
  return FromAnchor(path, make, callerChecks, entered, opened);
}

void TFolderCache::Anchor(TOpenFolderRef root) {
  FAnchor = std::move(root);
}

void TFolderCache::KeepTrail(TOpenFolder &root) {
  if (!root.Trail)
    root.Trail = std::make_shared<TAnchorTrail>();
}

void TFolderCache::DropTrail(const TOpenFolder &root) {
  if (!root.Trail)
    return;
  std::vector<TOpenFolderRef> gone;
  {
    const std::lock_guard lock(root.Trail->Lock);
    gone.swap(root.Trail->Folders);
  }
}

bool TFolderCache::OnTrail(const TOpenFolder &root, const TOpenFolder &folder) {
  if (!root.Trail)
    return false;
  const std::lock_guard lock(root.Trail->Lock);
  for (const TOpenFolderRef &kept : root.Trail->Folders)
    if (kept.get() == &folder)
      return true;
  return false;
}

bool TFolderCache::Anchored(QStringView path) const {
  if (!FAnchor)
    return false;
  const QString &root = FAnchor->Path;
  return path.startsWith(root) &&
         (path.size() == root.size() || path[root.size()] == u'/' || root.endsWith(u'/'));
}

TOpenFolderRef TFolderCache::FromAnchor(QStringView path, const TMakeLevel *make, bool callerChecks,
                                        TFileMeta *enteredMeta, TFileHandle *opened) {
  TAnchorTrail *const trail = FAnchor->Trail.get();
  std::unique_lock<std::mutex> held;
  if (trail)
    held = std::unique_lock(trail->Lock);
  for (bool again = true;;) {
    // From the deepest folder on the way that the trail holds, else from the
    // nearest folder above it that the cache holds, else from the anchor
    // itself; each level entered without following a link.
    TOpenFolderRef from = FAnchor;
    size_t on = 0; // the trail's folders on the way
    if (trail) {
      // Each folder of the trail lies below the one before it: only what
      // follows the part already matched is compared.
      qsizetype matched = from->Path.size();
      for (; on < trail->Folders.size(); ++on) {
        const QString &next = trail->Folders[on]->Path;
        if (next.size() > path.size() || next.size() <= matched ||
            QStringView(next).mid(matched) != path.mid(matched, next.size() - matched) ||
            (path.size() > next.size() && path[next.size()] != u'/'))
          break;
        matched = next.size();
      }
      if (on > 0)
        from = trail->Folders[on - 1];
    } else {
      for (const TOpenFolderRef &slot : FSlots)
        if (slot && slot->Path.size() > from->Path.size() && path.startsWith(slot->Path) &&
            path.size() > slot->Path.size() && path[slot->Path.size()] == u'/' &&
            Anchored(slot->Path))
          from = slot;
    }
    // A folder of the trail deleted, moved away or replaced since: its
    // levels from the anchor (path itself the caller may look at).
    const bool callers = callerChecks && path.size() == from->Path.size();
    if (on > 0 && again && !callers && !StandsAtPlace(*from)) {
      again = false;
      trail->Folders.clear();
      continue;
    }
    if (path.size() == from->Path.size()) {
      if (from != FAnchor)
        FSlots[FNext++ % std::size(FSlots)] = from;
      return from;
    }
    // The levels below from, each kept on the trail where there is one.
    std::vector<TOpenFolderRef> entered;
    TFileHandle cur;
    if (const int failure = EnterLevels(from, path, make, trail != nullptr, entered, cur, opened);
        failure != 0) {
      errno = failure;
      return nullptr;
    }
    TOpenFolderRef folder;
    if (trail) {
      if (entered.empty())
        return from;
      folder = entered.back();
      trail->Folders.resize(on);
      for (TOpenFolderRef &level : entered)
        trail->Folders.push_back(std::move(level));
    } else {
      if (!cur.IsValid())
        return from;
      folder = OpenFolderOf(std::move(cur), path.toString());
    }
    // Entered by its name just now from a folder at its place.
    if (enteredMeta && folder->Entered.Kind == fkDirectory)
      *enteredMeta = folder->Entered;
    FSlots[FNext++ % std::size(FSlots)] = folder;
    return folder;
  }
}

void TFolderCache::Clear() {
  for (TOpenFolderRef &slot : FSlots)
    slot.reset();
  FKept.clear();
}

TOpenFolderRef TFolderCache::HeldFolder(TFileHandle fd) {
  if (!fd.IsValid())
    return nullptr;
  QString path = ProcFdPath(fd.Get());
  return OpenFolderOf(std::move(fd), std::move(path));
}

bool TFolderCache::StandsAtPlace(const TOpenFolder &folder, TFileMeta *meta) {
  TFileMeta read;
  TFileMeta &looked = meta ? *meta : read;
  looked = TFileMeta{};
  if (folder.Name.isEmpty()) {
    if (meta && ReadFileMeta(folder.Fd.Get(), looked) != 0)
      looked = TFileMeta{};
    return true;
  }
  // A folder above that is gone can no longer tell: not at its place.
  const TOpenFolderRef parent = folder.Parent.lock();
  if (!parent)
    return false;
  return ReadFileMetaAt(parent->Fd.Get(), folder.Name.constData(), false, looked) == 0 &&
         looked.Kind == fkDirectory && StatDevOf(looked) == folder.Dev && looked.Ino == folder.Ino;
}

void TFolderCache::Offer(TOpenFolderRef folder) {
  if (folder && !Held(folder->Path))
    FSlots[FNext++ % std::size(FSlots)] = std::move(folder);
}

TOpenFolderRef TFolderCache::Opened(int fd, QString path) {
  TFileHandle copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.IsValid())
    return nullptr;
  // A folder to read from: what a destination needs of its file system
  // and identity is not looked up.
  auto folder = std::make_shared<TOpenFolder>();
  folder->Path = std::move(path);
  folder->Fd = std::move(copy);
  return folder;
}

void TFolderCache::Keep(TOpenFolderRef folder) {
  if (folder && std::find(FKept.begin(), FKept.end(), folder) == FKept.end())
    FKept.push_back(std::move(folder));
}

// ---------------------------------------------------------------------------

TTempFileStream::~TTempFileStream() = default;

int TTempFileStream::Create(const QString &dir) {
  if (isOpen() || Handle() >= 0)
    close();
  const QByteArray native = NativePath(dir.isEmpty() ? QStringLiteral("/tmp") : dir);
  int fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files on this file system: a unique name, unlinked at once.
    QByteArray tmpl = native + "/.kbstage-XXXXXX";
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0)
      ::unlink(tmpl.constData());
  }
  if (fd < 0)
    return SetLastError(RecordErrno());
  Attach(TFileHandle(fd), QIODevice::ReadWrite | QIODevice::Unbuffered);
  return 0;
}

// ---------------------------------------------------------------------------

TTransferBuffer::TTransferBuffer(qint64 size) {
  size = std::max<qint64>(size, 1);
  TBufferPool &pool = BufferPool();
  {
    const std::lock_guard<std::mutex> lock(pool.Mutex);
    for (auto it = pool.Free.begin(); it != pool.Free.end(); ++it) {
      if (it->first >= size) {
        FSize = it->first;
        FData = std::move(it->second);
        pool.Free.erase(it);
        return;
      }
    }
  }
  FData.reset(new char[size_t(size)]);
  FSize = size;
}

TTransferBuffer::~TTransferBuffer() {
  if (!FData)
    return;
  TBufferPool &pool = BufferPool();
  const std::lock_guard<std::mutex> lock(pool.Mutex);
  if (pool.Free.size() >= TBufferPool::MaxKept) {
    // Keep the larger blocks: drop the smallest kept one if this is bigger.
    auto smallest =
        std::min_element(pool.Free.begin(), pool.Free.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    if (smallest->first >= FSize)
      return;
    pool.Free.erase(smallest);
  }
  pool.Free.emplace_back(FSize, std::move(FData));
}

// ---------------------------------------------------------------------------

int ReadFully(QIODevice &device, char *data, qint64 count, qint64 &got, QString &errorText) {
  got = 0;
  errorText.clear();
  while (got < count) {
    const qint64 n = device.read(data + got, count - got);
    if (n < 0) {
      if (const int err = DeviceLastError(device); err != 0)
        return err;
      errorText = device.errorString();
      SetLastWinError(ERROR_GEN_FAILURE);
      return ERROR_GEN_FAILURE;
    }
    if (n == 0)
      break;
    got += n;
  }
  return 0;
}

QString StagingFileName(const QString &finalName, const TProcessOwner &owner) {
  // (Named once for this process: a replaced copy's commit names one.)
  static const QString thisTag = OwnerTag(ThisProcessOwner());
  const QString stem = StagingStem(finalName);
  const QString tag = &owner == &ThisProcessOwner() ? thisTag : OwnerTag(owner);
  QString name;
  name.reserve(stem.size() + tag.size() + 17);
  name += u'.';
  name += stem;
  name += u'.';
  AppendRandomPart(name);
  name += u'.';
  name += tag;
  name += QLatin1String(".kbtmp");
  return name;
}

namespace {

// A staging name split: false when name has neither form; owner is empty
// (Pid 0) for the form without one.
bool SplitStagingName(const QString &name, TProcessOwner &owner) {
  owner = TProcessOwner();
  constexpr qsizetype random = 8;
  const QLatin1String suffix(".kbtmp");
  if (!name.startsWith(u'.') || !name.endsWith(suffix))
    return false;
  QStringView rest = QStringView(name).chopped(suffix.size());
  const qsizetype dot = rest.lastIndexOf(u'.');
  if (dot < 0)
    return false;
  if (ParseOwnerTag(rest.mid(dot + 1), owner))
    rest = rest.left(dot);
  else
    owner = TProcessOwner();
  // ".<name>.<random>" with a name of one character at least.
  if (rest.size() < random + 3 || rest.at(rest.size() - random - 1) != u'.')
    return false;
  for (QChar c : rest.last(random))
    if (!c.isLower() && !c.isDigit())
      return false;
  return true;
}

} // namespace

bool IsStagingName(const QString &name) {
  TProcessOwner owner;
  return SplitStagingName(name, owner);
}

bool IsStaleStaging(const QString &name, qint64 lastWrite, qint64 before) {
  TProcessOwner owner;
  if (!SplitStagingName(name, owner))
    return false;
  if (owner.Pid != 0) {
    switch (OwnerState(owner)) {
    case TOwnerState::osRunning:
      return false;
    case TOwnerState::osGone:
      return true;
    case TOwnerState::osUnknown:
      break;
    }
  }
  return lastWrite < before;
}

void RemoveStaleStagingAt(int folderFd, const QDateTime &before,
                          const std::function<void(const QString &name)> &removed) {
  const qint64 limit = before.toSecsSinceEpoch();
  QList<QByteArray> stale;
  if (::lseek(folderFd, 0, SEEK_SET) < 0)
    return;
  (void)ReadFolderEntries(folderFd, [&](const char *raw, unsigned char) {
    if (raw[0] != '.')
      return;
    const QString name = FromNativePath(raw);
    if (!IsStagingName(name))
      return;
    struct stat st {};
    if (::fstatat(folderFd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        IsStaleStaging(name, st.st_mtim.tv_sec, limit))
      stale.append(QByteArray(raw));
  });
  for (const QByteArray &name : stale)
    if (WithOwnerAccess(folderFd, [&] { return ::unlinkat(folderFd, name.constData(), 0); }) == 0 &&
        removed)
      removed(FromNativePath(name));
}

} // namespace kelbrin
