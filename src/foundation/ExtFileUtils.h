#pragma once
// File streams with error codes, links, directory trees, deleting and copying.
//
// Functions return 0 or a Windows error number, a Boolean or a count; only
// the stream constructor, CreateUtf8BomFile (after the file was created) and
// CopyFileWithAttributes raise.

#include "foundation/FileUtils.h"
#include "foundation/KlExceptions.h"
#include "platform/FileIo.h"

#include <QIODevice>
#include <QString>

namespace kelbrin {

// Open modes of the file streams. Share flags are accepted and have no effect:
// Linux does not lock files that others hold open.
constexpr quint16 fmOpenRead = 0x0000;
constexpr quint16 fmOpenWrite = 0x0001;
constexpr quint16 fmOpenReadWrite = 0x0002;
constexpr quint16 fmShareCompat = 0x0000;
constexpr quint16 fmShareExclusive = 0x0010;
constexpr quint16 fmShareDenyWrite = 0x0020;
constexpr quint16 fmShareDenyRead = 0x0030;
constexpr quint16 fmShareDenyNone = 0x0040;
constexpr quint16 fmCreate = 0xFF00; // create or empty, read and write

// Error of a file stream; ErrorCode is a Windows error number.
class EExtFileStreamError : public EKlError {
public:
  EExtFileStreamError(const QString &message, int errorCode) : EKlError(message, errorCode) {}
  int ErrorCode() const noexcept { return Code(); }
};

// Raised by CopyFileWithAttributes.
class ECopyError : public EExtFileStreamError {
public:
  using EExtFileStreamError::EExtFileStreamError;
};

// A file stream that reports errors as Windows error numbers instead of
// raising. It is a QIODevice (unbuffered, random access) too, so that code
// written for Qt's devices reads and writes it.
//
// Read fills the buffer unless the end of the file comes first; Write stores
// everything or fails (112 for a full disk). Only regular files are opened:
// FIFOs, sockets and device nodes are refused (50) without being opened.
class TExtFileStream : public TFileDevice {
public:
  // mode < fmCreate: open an existing file (fmOpenRead/Write/ReadWrite, share
  // flags ignored); mode >= fmCreate: create or empty it with the permission
  // bits `rights` (less the umask). Raises EExtFileStreamError with the
  // Windows error and "Cannot open file "%s". %s" / "Cannot create file "%s". %s".
  TExtFileStream(const QString &fileName, quint16 mode, quint32 rights = 0666);
  // Opens for reading a file that the caller has just found to be a regular
  // file and no link, and gives its metadata as the open descriptor has it:
  // one look fewer than the constructor above (OpenKnownRegularFile). Raises
  // as that one does.
  TExtFileStream(const QString &fileName, TFileMeta &meta);
  // The same for the entry name (native bytes) of the open folder dirFd;
  // fileName, the file's full name, is for the messages.
  TExtFileStream(const QString &fileName, int dirFd, const char *name, TFileMeta &meta);
  ~TExtFileStream() override;

  // Opens this stream anew for reading, as the constructor above opens one
  // (dirFd AT_FDCWD: name is a path), so that a worker that copies file after
  // file keeps one stream: the file it had open is closed first, and the
  // position, the last error and its text, and the name are the new file's.
  // Raises as the constructor; the stream is left closed then.
  void Reopen(const QString &fileName, int dirFd, const char *name, TFileMeta &meta);

  [[nodiscard]] int Read(void *buffer, int count, int &readCount);
  [[nodiscard]] int Write(const void *buffer, int count, int &writeCount);

  const QString &FileName() const { return FFileName; }

private:
  QString FFileName;
};

// ---- links ----
// Every link, junction and directory link is a symbolic link here.
TReparseType GetReparseType(const QString &path); // rtSymbolic for a link, else rtNone
// The final path a link resolves to (every link on the way followed); False
// for no link, a dangling link or a loop.
bool GetLinkTargetPath(const QString &path, QString &target);
QString GetLinkFinalPath(const QString &path);
bool GetReparseInfo(const QString &path, int attr, QString &target, TReparseType &rtype);
bool GetLinkTarget(const QString &path, int attr, QString &target);
// The target text a link holds, as written (may be relative).
[[nodiscard]] int ReadLinkText(const QString &path, QString &target);
// Makes dir a link to the folder target: an existing dir must be an empty
// folder (else 145); a missing one gets its parents created. The target is
// made absolute; a target that is no existing folder gives 3 and no link.
[[nodiscard]] int CreateJunction(const QString &dir, const QString &target);

// ---- folders ----
bool IsDirectoryEmpty(const QString &dir); // also True when dir is missing
bool IsLeafDirectory(const QString &dir);  // no sub-folder (links to folders count)
// False with the cause in err (recorded, so that its text is the system's):
// 2 when the folder is missing (at any level), 3 when a file stands there,
// 5 when it cannot be looked into.
bool CheckDirectoryAccess(const QString &dir, int &err);
bool IsDirectoryAccessible(const QString &dir);
bool IsPathMissing(const QString &path); // True only when surely absent (2 or 3)
// Files (no folders) of dir, and of its sub-folders with recurse, matching
// "*." + ext (an empty ext counts every file). Links to folders are not followed.
int CountFiles(const QString &dir, bool recurse, const QString &ext);
void CountFilesAndSize(const QString &base, const QString &subDir, const QString &ext, bool recurse,
                       int &count, qint64 &size);
// Deletes everything below dir, and dir itself with deleteRoot. A symbolic
// link, also one to a folder and also dir itself, is removed as a link: the
// files it points to are never touched. A file that cannot be deleted keeps
// its folder and the folders above it. True when nothing failed.
bool DeleteDirectoryTree(const QString &dir, bool deleteRoot);

// ---- deleting ----
bool ForceDeleteFile(const QString &name);    // True when deleted or absent
bool DeleteFileIfExists(const QString &name); // True when deleted or absent
int DeleteFilesByMask(const QString &dir, const QString &mask);
int DeleteFilesOlderThan(const QString &dir, const QString &mask, TDateTime time);

// ---- copying ----
// Copies the content of source to dest through a new file in dest's folder
// that replaces dest only when the copy is complete; a failure leaves an old
// dest as it was. The copy has the source's permission bits less the umask.
// Nothing is done (0) when both name the same file. A source
// that shrinks, grows or is rewritten while it is copied gives ErrorFileChanged.
[[nodiscard]] int CopyFileData(const QString &source, const QString &dest, int bufferSize);
// The same, then dest gets the source's last write time (to the nanosecond;
// a time more than a day ahead becomes now) and the attributes attr, or the
// source's when attr < 0. Raises ECopyError with the step's text and code.
void CopyFileWithAttributes(const QString &source, const QString &dest, int attr, int bufferSize);
// Mode bits, owner and group where allowed, POSIX ACLs.
[[nodiscard]] int CopyFilePermissions(const QString &source, const QString &dest);
// User extended attributes (the file's alternate data streams). A file
// system without them is reported (50) once, later files on it give 0.
[[nodiscard]] int CopyAltStreams(const QString &source, const QString &dest);
// Creates or empties the file and writes the UTF-8 byte-order mark.
[[nodiscard]] int CreateUtf8BomFile(const QString &fileName);

// The source changed while it was copied (Windows: the file was altered externally).
constexpr int ErrorFileChanged = 1006;

} // namespace kelbrin
