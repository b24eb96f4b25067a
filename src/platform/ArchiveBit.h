#pragma once
// The archive bit, on which differential and incremental backups rest.
//
// A file's bit is clear when it carries the extended attribute
// `user.kelbrin.archive` whose value matches the file's current modification
// time (to the nanosecond) and size; it is set otherwise. Any change of the
// content moves the modification time or the size, so the bit sets itself the
// way Windows sets it on every write. Clearing writes the stamp; setting
// removes it. Writing the stamp touches neither the modification time nor the
// size, only the change time.
//
// The stamp value is ASCII: "<seconds>.<nanoseconds, 9 digits> <size>".
//
// Where the file system refuses user extended attributes the bit is always
// set (every file counts as changed); clearing returns 50 (not supported).
// A symbolic link read without following cannot carry the stamp: its bit is
// always set, and setting or clearing it does nothing.

#include "platform/FileMeta.h"

#include <QByteArray>
#include <QString>

namespace kelbrin {

inline constexpr char ArchiveXattrName[] = "user.kelbrin.archive";

enum TArchiveState { asSet, asClear, asUnsupported };

// The stamp value for a file with this metadata.
QByteArray ArchiveStamp(const TFileMeta &meta);

// State of the bit of a file whose metadata was just read (meta of path,
// read with the same followLink). asUnsupported counts as set.
TArchiveState ReadArchiveState(const QString &path, const TFileMeta &meta, bool followLink);
// The same through an open file, with meta read from it: no look-up of a path.
TArchiveState ReadArchiveState(int fd, const TFileMeta &meta);
// The state of the entry Name of the open folder DirFd (a link not followed;
// meta of that entry), looked up from the folder, not by its whole path: the
// cost is the same at any depth. False (State untouched) where the system
// offers no way to name an entry of an open folder here (no /proc): the
// caller then reads it by its path. A null Name reads DirFd's own state (a
// folder or file, its descriptor may be opened only to name it; meta its own).
bool ReadArchiveStateAt(int DirFd, const char *Name, const TFileMeta &meta, TArchiveState &State);
bool IsArchiveBitSet(const QString &path, bool followLink);

[[nodiscard]] int ClearArchiveBit(const QString &path, bool followLink);
[[nodiscard]] int SetArchiveBit(const QString &path, bool followLink);

// Clears the bit only when the file still has the given last write time (a
// FILETIME, compared to its 100 ns) and size, i.e. is still the file that was
// backed up: a file changed after it was read keeps its bit set and is backed
// up again next time. Returns 0 also when the file changed (nothing to
// clear); `cleared` tells which. Links are followed.
[[nodiscard]] int ClearArchiveBitIfUnchanged(const QString &path, qint64 lastWriteTime, qint64 size,
                                             bool &cleared);

} // namespace kelbrin
