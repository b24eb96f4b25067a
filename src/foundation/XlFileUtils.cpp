/*
 * Puts one layer between the program and the file system: paths go through MakeXlPath, then to a
 * lower-level function or, for removing and unlinking, straight to the system call. Functions that
 * build on a neighbour, such as XlTryDeleteFile or XlRenameFileSetAttr, hand over the raw name and
 * leave the conversion to it. No state is kept between calls, so an existence check holds only for
 * the moment it was made.
 */
#include "foundation/XlFileUtils.h"

#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"

#include "foundation/PathUtils.h"
#include "platform/FileIo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// The rename that never replaces, with the Windows numbers of this unit: an
// existing target is 183; a missing name is that of the source or the target.
int RenameWithoutReplace(const QString &from, const QString &to) {
  const int err = RenameNoReplace(from, to);
  if (err == 0)
    return 0;
  if (err == EEXIST)
    return RecordErrno(EEXIST, ERROR_ALREADY_EXISTS);
  // ENOENT does not tell which name is at fault, so the source is probed. If it is there, or the
  // probe fails for a reason other than ENOENT, the error is built for the target path, otherwise
  // for the source.
  if (err == ENOENT) {
    const QByteArray source = NativePath(from);
    return ::access(source.constData(), F_OK) == 0 || errno != ENOENT ? PathError(NativePath(to))
                                                                      : PathError(source);
  }
  return RecordErrno(err);
}

} // namespace

QString MakeXlPath(const QString &path) {
  return path;
}

bool XlForceDirectories(const QString &dir) {
  return MakeDirectories(MakeXlPath(dir)) == 0;
}

int XlRemoveDirectory(const QString &dir) {
  // Kept in a named variable because rmdir gets a pointer into these bytes and PathError needs
  // them afterwards. rmdir takes only an empty folder, so callers must delete the contents first.
  const QByteArray native = NativePath(MakeXlPath(dir));
  if (::rmdir(native.constData()) != 0)
    return PathError(native);
  return 0;
}

int XlDeleteDirectory(const QString &dir, bool clearReadOnly) {
  Q_UNUSED(clearReadOnly);
  return XlRemoveDirectory(dir);
}

// A link to a folder counts as a folder even without followLink. With the same arguments
// XlFileExists gives the opposite answer, except when the metadata cannot be read: then both are
// false.
bool XlDirectoryExists(const QString &dir, bool followLink) {
  TFileMeta meta;
  if (ReadFileMeta(MakeXlPath(dir), followLink, meta) != 0)
    return false;
  return meta.Kind == fkDirectory || (meta.Kind == fkSymLink && meta.LinkTargetIsDir);
}

bool XlIsDirectoryEmpty(const QString &dir) {
  return IsDirectoryEmpty(MakeXlPath(dir));
}

bool XlFileExists(const QString &name, bool followLink) {
  TFileMeta meta;
  if (ReadFileMeta(MakeXlPath(name), followLink, meta) != 0)
    return false;
  return meta.Kind != fkDirectory && !(meta.Kind == fkSymLink && meta.LinkTargetIsDir);
}

bool XlIsPathMissing(const QString &path) {
  return IsPathMissing(MakeXlPath(path));
}

int XlDeleteFile(const QString &name, bool clearReadOnly) {
  const QString path = MakeXlPath(name);
  // The metadata is read for its error alone and then left unused. The link itself is examined,
  // not its target, which matches unlink: that removes the link too.
  if (clearReadOnly) {
    TFileMeta meta;
    if (const int err = ReadFileMeta(path, false, meta); err != 0)
      return err;
  }
  const QByteArray native = NativePath(path);
  if (::unlink(native.constData()) != 0)
    return PathError(native);
  return 0;
}

// The check follows links, so a link to a folder is no file here and stays in place with result 0.
// A file that vanishes between the check and unlink still gives an error.
int XlDeleteFileIfExists(const QString &name, bool clearReadOnly) {
  return XlFileExists(name, true) ? XlDeleteFile(name, clearReadOnly) : 0;
}

bool XlTryDeleteFile(const QString &name, bool clearReadOnly) {
  return XlDeleteFile(name, clearReadOnly) == 0;
}

int XlRenameFile(const QString &oldName, const QString &newName) {
  return RenameWithoutReplace(MakeXlPath(oldName), MakeXlPath(newName));
}

int XlRenameFileSetAttr(const QString &oldName, const QString &newName, quint32 attr) {
  if (const int err = XlRenameFile(oldName, newName); err != 0)
    return err;
  // Errors are positive, so the sign tells the two steps apart: 5 means that the rename failed, -5
  // that the file already has its new name. It is not moved back.
  return -XlFileSetAttr(newName, attr, true);
}

bool XlGetFileInfo(const QString &name, TFileInfo &info) {
  return GetFileInfo(MakeXlPath(name), info, false);
}

bool XlGetFindData(const QString &name, TFindData &data) {
  return FindFileData(MakeXlPath(name), data);
}

qint64 XlGetFileSize(const QString &name) {
  return GetFileSizeByName(MakeXlPath(name));
}

int XlFileGetAttr(const QString &name, bool followLink) {
  return FileGetAttr(MakeXlPath(name), followLink);
}

int XlFileSetAttr(const QString &name, quint32 attr, bool followLink) {
  // Bits outside the mask are dropped silently: 0x30, a folder's attributes with archive set, is
  // passed on as 0x20.
  return FileSetAttr(MakeXlPath(name), attr & 0x31A7, followLink);
}

int XlChangeFileAttr(const QString &name, quint32 attr, bool clear, bool followLink) {
  return ChangeFileAttr(MakeXlPath(name), attr, clear, followLink);
}

qint64 XlGetFileWriteTime(const QString &name) {
  return GetFileWriteTime(MakeXlPath(name));
}

TDateTime XlFileAge(const QString &name, bool followLink) {
  return FileAgeOrZero(MakeXlPath(name), followLink);
}

TDateTime XlFileAgeDef(const QString &name, TDateTime defaultValue) {
  const QString path = MakeXlPath(name);
  TFileMeta meta;
  TDateTime dt;
  // The order matters: meta may be used only after a successful read, and dt only after a
  // successful conversion. A link gives its own time, not its target's.
  if (ReadFileMeta(path, false, meta) != 0 || meta.Kind == fkDirectory ||
      !TryFileTimeToLocalDateTime(UnixTimeToFileTime(meta.MTime), dt))
    return defaultValue;
  return dt;
}

int XlSetLastWriteTimeDos(const QString &name, qint32 dosTime, bool followLink) {
  return SetLastWriteTimeDos(MakeXlPath(name), dosTime, followLink);
}

int XlSetLastWriteTimeLocal(const QString &name, qint64 localTime, bool followLink) {
  return SetLastWriteTimeLocal(MakeXlPath(name), localTime, followLink);
}

TDateTime XlGetDirDateTime(const QString &dir, bool followLink) {
  Q_UNUSED(followLink); // a folder's time is always read through links
  return GetDirDateTime(MakeXlPath(dir));
}

TFileTimestamps XlGetDirTimestamps(const QString &dir, bool followLink) {
  TFileTimestamps ts;
  GetDirTimestamps(ts, MakeXlPath(dir), followLink);
  return ts;
}

int XlSetFileTimestamps(const QString &name, const TFileTimestamps &ts, bool checkTime,
                        bool allTimes, bool followLink) {
  return SetFileTimestamps(MakeXlPath(name), ts, checkTime, allTimes, followLink);
}

int XlSetDirTimestamps(const QString &dir, const TFileTimestamps &ts, bool checkTime,
                       bool allTimes) {
  // An empty name skips the root test and goes on to SetFileTimestamps. Links are not followed
  // there.
  if (!dir.isEmpty() && IsDriveRoot(dir))
    return 0;
  return SetFileTimestamps(MakeXlPath(dir), ts, checkTime, allTimes, false);
}

bool XlIsReparsePoint(const QString &path) {
  return IsReparsePoint(MakeXlPath(path));
}

int XlCreateJunction(const QString &dir, const QString &target) {
  return CreateJunction(MakeXlPath(dir), MakeXlPath(target));
}

void XlCopyFileWithAttributes(const QString &source, const QString &dest, int attr,
                              int bufferSize) {
  CopyFileWithAttributes(MakeXlPath(source), MakeXlPath(dest), attr, bufferSize);
}

int XlCopyFilePermissions(const QString &source, const QString &dest) {
  return CopyFilePermissions(MakeXlPath(source), MakeXlPath(dest));
}

int XlCopyAltStreams(const QString &source, const QString &dest) {
  return CopyAltStreams(MakeXlPath(source), MakeXlPath(dest));
}

int XlDeleteFilesOlderThan(const QString &dir, const QString &mask, TDateTime time) {
  return DeleteFilesOlderThan(MakeXlPath(dir), mask, time);
}

bool XlCheckDirectoryAccess(const QString &dir, int &err) {
  return CheckDirectoryAccess(MakeXlPath(dir), err);
}

int XlFindFirst(const QString &path, quint32 attr, TSearchRec &rec) {
  return FindFirst(MakeXlPath(path), attr, rec);
}

} // namespace kelbrin
