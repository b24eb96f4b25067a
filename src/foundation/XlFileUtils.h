#pragma once
// The one door through which the backup run, the restore, verify and
// clean-up tasks and the copy engine reach the file system. Each wrapper
// passes its paths through MakeXlPath and calls the matching function of
// FileUtils / ExtFileUtils, so that path handling and error mapping live in
// one place. Linux has no short path limit: MakeXlPath returns the path as it
// is, and callers keep the same path in logs, task files and messages.
//
// Results are 0 or a Windows error number where a code is returned.

#include "foundation/ExtFileUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/FindFiles.h"

#include <QString>

namespace kelbrin {

QString MakeXlPath(const QString &path);

bool XlForceDirectories(const QString &dir);
[[nodiscard]] int XlRemoveDirectory(const QString &dir);
// clearReadOnly is accepted for callers' sake: removing a folder never needs it here.
[[nodiscard]] int XlDeleteDirectory(const QString &dir, bool clearReadOnly);
bool XlDirectoryExists(const QString &dir, bool followLink);
bool XlIsDirectoryEmpty(const QString &dir);
// An existing entry that is no folder; without followLink a link counts as it is.
bool XlFileExists(const QString &name, bool followLink);
bool XlIsPathMissing(const QString &path);
// With clearReadOnly a missing file gives 2. A read-only file is deleted as it
// is: Linux needs no attribute change for that.
[[nodiscard]] int XlDeleteFile(const QString &name, bool clearReadOnly);
[[nodiscard]] int XlDeleteFileIfExists(const QString &name, bool clearReadOnly);
bool XlTryDeleteFile(const QString &name, bool clearReadOnly);
// Fails (183) when newName exists.
[[nodiscard]] int XlRenameFile(const QString &oldName, const QString &newName);
// Negative: the file was moved, its attributes were not set (minus that error).
[[nodiscard]] int XlRenameFileSetAttr(const QString &oldName, const QString &newName, quint32 attr);
bool XlGetFileInfo(const QString &name, TFileInfo &info);
bool XlGetFindData(const QString &name, TFindData &data);
qint64 XlGetFileSize(const QString &name);
int XlFileGetAttr(const QString &name, bool followLink); // -1 when missing
// Writes only read-only, hidden, system, archive, normal, temporary, offline
// and not-content-indexed (attr & 0x31A7).
[[nodiscard]] int XlFileSetAttr(const QString &name, quint32 attr, bool followLink);
[[nodiscard]] int XlChangeFileAttr(const QString &name, quint32 attr, bool clear, bool followLink);
qint64 XlGetFileWriteTime(const QString &name);
TDateTime XlFileAge(const QString &name, bool followLink);
TDateTime XlFileAgeDef(const QString &name, TDateTime defaultValue);
[[nodiscard]] int XlSetLastWriteTimeDos(const QString &name, qint32 dosTime, bool followLink);
[[nodiscard]] int XlSetLastWriteTimeLocal(const QString &name, qint64 localTime, bool followLink);
TDateTime XlGetDirDateTime(const QString &dir, bool followLink);
TFileTimestamps XlGetDirTimestamps(const QString &dir, bool followLink);
[[nodiscard]] int XlSetFileTimestamps(const QString &name, const TFileTimestamps &ts,
                                      bool checkTime, bool allTimes, bool followLink);
// 0 without doing anything for the root folder.
[[nodiscard]] int XlSetDirTimestamps(const QString &dir, const TFileTimestamps &ts, bool checkTime,
                                     bool allTimes);
bool XlIsReparsePoint(const QString &path);
[[nodiscard]] int XlCreateJunction(const QString &dir, const QString &target);
void XlCopyFileWithAttributes(const QString &source, const QString &dest, int attr, int bufferSize);
[[nodiscard]] int XlCopyFilePermissions(const QString &source, const QString &dest);
[[nodiscard]] int XlCopyAltStreams(const QString &source, const QString &dest);
int XlDeleteFilesOlderThan(const QString &dir, const QString &mask, TDateTime time);
bool XlCheckDirectoryAccess(const QString &dir, int &err);
[[nodiscard]] int XlFindFirst(const QString &path, quint32 attr, TSearchRec &rec);

} // namespace kelbrin
