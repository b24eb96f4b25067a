#pragma once
// Opening, reading and writing files through file descriptors, with the
// program's rules:
//  - FIFOs, sockets and device nodes are recognised and never opened (opening
//    one could block a run forever or act on a device); 50 (not supported).
//  - A read fills the buffer unless the end of the file comes first: short
//    reads and interrupted calls are read again, so a short result means the end.
//  - A write stores everything or fails; a full disk is 112.
//  - Linux does not lock files that others hold open; share modes do not exist.
// Results are 0 or a Windows error number, errno keeping the failing call's value.

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include <sys/types.h>

class QFile;

namespace kelbrin {

struct TFileMeta;

// Owns a file descriptor; closes it on destruction.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : FFd(fd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle &&other) noexcept : FFd(other.Release()) {}
  TFileHandle &operator=(TFileHandle &&other) noexcept;
  TFileHandle(const TFileHandle &) = delete;
  TFileHandle &operator=(const TFileHandle &) = delete;

  int Get() const { return FFd; }
  bool IsValid() const { return FFd >= 0; }
  int Release();
  // Closes now; a failing close (a write-back error on some file systems) is returned.
  [[nodiscard]] int Close();

private:
  int FFd = -1;
};

// The one base of the program's file devices (the file streams of the
// foundation, the destination and temporary streams of the copy workers): an
// unbuffered, random-access QIODevice on a file descriptor that it owns, with
// the rules above. A failing call leaves
// its Windows error in LastError (0 after a call that worked) and its text in
// errorString(), so that code which only has the QIODevice learns the cause
// (a full disk is 112) through DeviceLastError, without knowing the device's
// class. Used by one thread at a time.
class TFileDevice : public QIODevice {
public:
  TFileDevice() = default;
  ~TFileDevice() override;
  TFileDevice(const TFileDevice &) = delete;
  TFileDevice &operator=(const TFileDevice &) = delete;

  // Takes over an open descriptor (or none) and opens the device in mode
  // (Unbuffered is always meant); a descriptor held before is closed.
  void Attach(TFileHandle handle, QIODevice::OpenMode mode);
  // The same with a descriptor that stays its owner's: CloseFile and the
  // destructor let go of it without closing it (so a failing close cannot be
  // reported: only for file systems whose close never fails).
  void AttachBorrowed(int fd, QIODevice::OpenMode mode);
  // Opens path as OpenRegularFile does and attaches it; 0 or the error.
  [[nodiscard]] int OpenFile(const QString &path, int flags, mode_t createMode,
                             QIODevice::OpenMode mode);

  int Handle() const { return FHandle.Get(); }
  // The Windows error of the last failed call (0 after one that worked).
  int LastError() const { return FLastError; }
  // Sets the file's size (cuts or extends); the position stays. 0 or the error.
  [[nodiscard]] int SetSize(qint64 size);
  // Puts the file's data on the disk (fsync). 0 or the error.
  [[nodiscard]] int FlushToDisk();
  // Closes the device and the descriptor and reports a failing close (file
  // systems that write back late report a full disk only here). 0 or the error.
  [[nodiscard]] int CloseFile();

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;
  void close() override;

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;
  // Records err (0 clears) as LastError and, when not 0, its text as the
  // device's error string; returns err.
  int SetLastError(int err);

  TFileHandle FHandle;

private:
  // Lets go of the descriptor when it is borrowed.
  void DropBorrowed();

  int FLastError = 0;
  bool FBorrowed = false;
};

// The Windows error that the last failed call of device left: LastError of a
// TFileDevice, 0 for other devices.
[[nodiscard]] int DeviceLastError(const QIODevice &device);

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, optionally O_CREAT,
// O_TRUNC, O_EXCL, O_APPEND); close-on-exec is always added. Anything but a
// regular file is refused without being opened (a directory gives 5).
[[nodiscard]] int OpenRegularFile(const QString &path, int flags, mode_t createMode,
                                  TFileHandle &handle);

// Opens path, which the caller has just found to be a regular file (not a
// link: its kind was read without following), for reading or writing without
// creating it, and reads its metadata from the open descriptor. It does not
// look at the path again before the open: a swap for a FIFO or device since
// the caller's look is refused after an open that cannot block. Links whose
// target was not examined go through OpenRegularFile.
[[nodiscard]] int OpenKnownRegularFile(const QString &path, int flags, TFileHandle &handle,
                                       TFileMeta &meta);
// The same for the entry name of the open folder dirFd (AT_FDCWD: name is a
// path), so that a walk that holds its folders open saves the look-up of
// every folder above the file.
[[nodiscard]] int OpenKnownRegularFileAt(int dirFd, const char *name, int flags,
                                         TFileHandle &handle, TFileMeta &meta);

// Opens for reading the entry name of the open folder dirFd that its
// folder's listing has just shown as a regular file, without a look at the
// open file (a walk that compares many small files saves one call per file).
// A link put in its place since is refused (O_NOFOLLOW) and nothing that is
// opened can block (O_NONBLOCK): a FIFO swapped in since reads as empty, a
// folder fails its first read. Callers that need the file's kind or size for
// sure use OpenKnownRegularFileAt.
[[nodiscard]] int OpenListedFileAt(int dirFd, const char *name, TFileHandle &handle);

// Reads the entries of the open folder fd from the descriptor's position to
// the end of the folder, through the descriptor itself (no second one, and
// no look at the folder: a walk saves several calls per folder), and gives
// each name (native bytes; "." and ".." left out) with its kind as the
// listing shows it (a DT_ value, DT_UNKNOWN where the file system shows
// none). 0 or the error.
[[nodiscard]] int
ReadFolderEntries(int fd, const std::function<void(const char *name, unsigned char type)> &each);

// The buffer a listing is read into: the thread's own, kept from one
// listing to the next, or one of its own for a listing read from within
// another's callback.
class TFolderEntriesBuffer {
public:
  static constexpr size_t Size = 32 * 1024;
  TFolderEntriesBuffer();
  ~TFolderEntriesBuffer();
  TFolderEntriesBuffer(const TFolderEntriesBuffer &) = delete;
  TFolderEntriesBuffer &operator=(const TFolderEntriesBuffer &) = delete;
  char *Data() const { return FData; }

private:
  char *FData;
  bool FKept;
};

// Reads the next block of the open folder fd's entries into Buffer: got is
// 0 at the folder's end. 0 or the error.
[[nodiscard]] int ReadFolderBlock(int fd, const TFolderEntriesBuffer &Buffer, size_t &got);

// Where the kernel's records (getdents64) hold their fields.
inline constexpr size_t FolderRecordLengthAt = 16, FolderRecordTypeAt = 18, FolderRecordNameAt = 19;

// The length of the name in a record of RecLen bytes. Records are 8-byte
// aligned and a name's NUL is in their last eight bytes: one load finds it
// (the bytes after the NUL are not cleared by the kernel: the first zero is
// the NUL). A record not laid out so is measured byte by byte.
inline size_t FolderRecordNameLength(const char *Record, size_t RecLen) {
  if constexpr (std::endian::native == std::endian::little) {
    if (RecLen >= 24 && RecLen % 8 == 0) {
      const size_t from = RecLen - 8;
      std::uint64_t word;
      std::memcpy(&word, Record + from, 8);
      if (from < FolderRecordNameAt) // the record's own fields before the name
        word |= (std::uint64_t(1) << (8 * (FolderRecordNameAt - from))) - 1;
      // The lowest byte flagged is the first zero byte (a borrow only flags
      // bytes above one).
      if (const std::uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
          zero != 0)
        return from + size_t(std::countr_zero(zero)) / 8 - FolderRecordNameAt;
    }
  }
  return std::strlen(Record + FolderRecordNameAt);
}

// ReadFolderEntries with each(name, length, type) called directly (inlined:
// a listing's cost a name is a few stores), the name's length taken from
// its record.
template <class F> [[nodiscard]] int ForEachFolderEntry(int fd, F &&each) {
  const TFolderEntriesBuffer buffer;
  const char *const data = buffer.Data();
  for (;;) {
    size_t n = 0;
    if (const int err = ReadFolderBlock(fd, buffer, n); err != 0)
      return err;
    if (n == 0)
      return 0;
    for (size_t at = 0; at < n;) {
      const char *record = data + at;
      std::uint16_t recLen;
      std::memcpy(&recLen, record + FolderRecordLengthAt, sizeof recLen);
      at += recLen;
      const char *name = record + FolderRecordNameAt;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        continue;
      each(name, FolderRecordNameLength(record, recLen),
           static_cast<unsigned char>(record[FolderRecordTypeAt]));
    }
  }
}

// Opens the folder path (following links) into folder and gives the names
// (native bytes) of its entries with their kinds as its listing shows them:
// fkRegular, fkDirectory, fkSymLink, or fkNone where the listing does not
// tell (other kinds, or a file system that shows no kinds in listings).
[[nodiscard]] int OpenFolderWithKinds(const QString &path, TFileHandle &folder,
                                      QHash<QByteArray, int> &kinds);

// Reads up to count bytes; got < count only at the end of the file.
[[nodiscard]] int ReadFull(int fd, void *buffer, qint64 count, qint64 &got);
// Reads up to count bytes, and stops as soon as at least need of them are
// there (or at the end of the file): asking for one byte more than the
// expected rest of a file finds both the rest and the file's end in one call
// (a regular file returns less than asked only at its end).
[[nodiscard]] int ReadAtLeast(int fd, void *buffer, qint64 count, qint64 need, qint64 &got);
// Writes all count bytes; written tells how many made it before a failure.
[[nodiscard]] int WriteFull(int fd, const void *buffer, qint64 count, qint64 &written);
// Writes all of data, again after an interrupted or partial write; false
// (errno set) on any other error. For the small records of the system (the
// Trash's information files, lines on a terminal): the tests' write faults
// (InjectWriteFault) do not reach it.
[[nodiscard]] bool WriteAll(int fd, const QByteArray &data);

// Creates a new file with a name no one else holds in dir: prefix + random
// characters + suffix, created exclusively (an existing file or link of that
// name is never opened or replaced). Write-tests and staging copies use it.
[[nodiscard]] int CreateUniqueFile(const QString &dir, const QString &prefix, const QString &suffix,
                                   mode_t mode, TFileHandle &handle, QString &path);
// The same in the open folder dirFd, opened for reading and writing; name
// gets the new file's name there. A folder removed since it was opened
// gives 3; a folder of this user's that refuses the file is opened to its
// owner for it (WithOwnerAccess, FolderModes.h).
[[nodiscard]] int CreateUniqueFileAt(int dirFd, const QString &prefix, const QString &suffix,
                                     mode_t mode, TFileHandle &handle, QString &name);

// Creates dir and every missing folder above it (like mkdir -p); an existing
// folder is success, an existing non-folder 183.
[[nodiscard]] int MakeDirectories(const QString &dir, mode_t mode = 0777);

// Opens path into file (a QFile that is not open) as QFile::open(mode) would,
// but by the path's own bytes (NativeNames.h), so that a name that is not
// UTF-8 opens the file it names: WriteOnly without ReadOnly, Append or NewOnly
// truncates; writing creates the file unless ExistingOnly is given; NewOnly
// creates it exclusively. Only regular files are opened. The descriptor then
// belongs to file; file.fileName() stays empty, and on failure file.errorString()
// says nothing: the result is the error.
[[nodiscard]] int OpenFileDevice(QFile &file, const QString &path, QIODeviceBase::OpenMode mode);

// Fault injection for tests that cannot make a real full disk: after
// afterBytes more bytes, every write through WriteFull fails with errnoValue
// until ClearWriteFault. Process-wide.
void InjectWriteFault(int errnoValue, qint64 afterBytes);
void ClearWriteFault();

} // namespace kelbrin
