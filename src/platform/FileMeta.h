#pragma once
// File metadata on Linux in the program's own terms: the Windows attribute word
// (kept as the program's data in task files, zip entries and logs), the three
// file times as FILETIMEs, and what kind of object a path names.
//
// Attribute word:
//   read-only 0x01  the owner has no write bit (setting clears every write bit,
//                   clearing gives the owner write)
//   hidden    0x02  the name begins with '.'; it can be neither set nor cleared
//   system    0x04  never
//   directory 0x10  a directory, or a symbolic link to one
//   archive   0x20  emulated (ArchiveBit.h): set unless the file carries our stamp
//   normal    0x80  when no other bit is on
//   reparse   0x400 a symbolic link (links, junctions and directory links alike)
//
// Times: a FILETIME is a qint64 of 100-ns ticks since 1601-01-01 UTC. Creation
// time is the birth time where the file system reports it, else the last write
// time. Linux cannot set a birth time; setting a creation time does nothing.
//
// Functions return 0 or a Windows error number; errno keeps the failing call's
// value, so its text is the one to show.

#include "platform/NativeNames.h"

#include <QString>
#include <QtGlobal>

namespace kelbrin {

constexpr quint32 faReadOnly = 0x00000001;
constexpr quint32 faHidden = 0x00000002;
constexpr quint32 faSysFile = 0x00000004;
constexpr quint32 faVolumeID = 0x00000008;
constexpr quint32 faDirectory = 0x00000010;
constexpr quint32 faArchive = 0x00000020;
constexpr quint32 faNormal = 0x00000080;
constexpr quint32 faTemporary = 0x00000100;
constexpr quint32 faSymLink = 0x00000400; // the reparse-point bit
constexpr quint32 faCompressed = 0x00000800;
constexpr quint32 faOffline = 0x00001000;
constexpr quint32 faNotContentIndexed = 0x00002000;
constexpr quint32 faAnyFile = 0x000001FF;
constexpr quint32 faInvalid = 0xFFFFFFFF; // what a failed read gives (-1)

// What a path names. Only regular files, directories and links are ever
// opened or backed up; the rest are recognised so that nobody opens them.
enum TFileKind {
  fkNone,
  fkRegular,
  fkDirectory,
  fkSymLink,
  fkFifo,
  fkSocket,
  fkCharDevice,
  fkBlockDevice,
  fkOther
};

// True for FIFOs, sockets and device nodes: opening one can block, read
// endlessly or act on a device.
bool IsSpecialFileKind(TFileKind kind);

// A POSIX time with nanoseconds.
struct TUnixTime {
  qint64 Sec = 0;
  qint64 Nsec = 0; // 0 .. 999999999
  friend bool operator==(const TUnixTime &, const TUnixTime &) = default;
};

struct TFileMeta {
  TFileKind Kind = fkNone;
  quint32 Mode = 0; // st_mode: type and permission bits
  quint32 Uid = 0;
  quint32 Gid = 0;
  qint64 Size = 0;
  quint64 Dev = 0;
  quint64 Ino = 0;
  quint64 NLink = 0;
  // The mount it was read on plus one (0: the system did not tell): the
  // look gives it without being asked (since Linux 5.8).
  quint64 MountId = 0;
  TUnixTime ATime, MTime, CTime, BirthTime;
  bool HasBirthTime = false;
  bool LinkTargetIsDir = false; // a link read without following that points to a directory
};

// Reads the metadata of path; followLink false describes a link itself.
[[nodiscard]] int ReadFileMeta(const QString &path, bool followLink, TFileMeta &meta);
// The same for an open file descriptor.
[[nodiscard]] int ReadFileMeta(int fd, TFileMeta &meta);
// The same for the entry name (native bytes, no '/') of the open folder
// dirFd: one look-up of a name instead of a walk of the whole path, for
// listings. A missing name gives ERROR_FILE_NOT_FOUND. Without birthTime the
// birth time is not asked for (ext4 reads it from a part of its inode a look
// needs for nothing else): meta has none (HasBirthTime false, CreationTimeOf
// gives the last write time), for a reader that never uses a creation time.
[[nodiscard]] int ReadFileMetaAt(int dirFd, const char *name, bool followLink, TFileMeta &meta,
                                 bool birthTime = true);

// The device of meta as st_dev gives it (meta.Dev holds its major number
// above its minor): the form of a TFileId's and an open folder's device.
quint64 StatDevOf(const TFileMeta &meta);

// Creation time in the program's sense: birth time, else last write time.
inline TUnixTime CreationTimeOf(const TFileMeta &meta) {
  return meta.HasBirthTime ? meta.BirthTime : meta.MTime;
}

// The name part of a path (trailing '/' ignored); hidden when it begins with '.'.
bool IsHiddenName(const QString &path);

// The attribute word of an object whose metadata and archive state are known.
quint32 AttributesFromMeta(const TFileMeta &meta, const QString &path, bool archiveSet);
// The same where the caller knows whether the name is hidden (a listed name:
// one byte to look at, not the whole path).
quint32 EntryAttributes(const TFileMeta &meta, bool hidden, bool archiveSet);

// Attributes of path (archive state read from the file), or a Windows error.
[[nodiscard]] int GetPathAttributes(const QString &path, bool followLink, quint32 &attr);

// Applies read-only and archive of attr to path; every other bit is ignored
// (hidden follows the name, the rest has no Linux meaning). Only what differs
// is written. A link that is not followed has neither: nothing is done. A file
// system that refuses the archive stamp is reported once (ArchiveBit.h).
[[nodiscard]] int SetPathAttributes(const QString &path, quint32 attr, bool followLink);

// ---- times ----
constexpr qint64 FileTimeUnixEpoch = 116444736000000000LL; // 1970-01-01 as FILETIME

inline qint64 UnixTimeToFileTime(const TUnixTime &t) {
  return (t.Sec * 10000000) + FileTimeUnixEpoch + t.Nsec / 100;
}
TUnixTime FileTimeToUnixTime(qint64 fileTime);
// The system clock now, in UTC.
qint64 CurrentUtcFileTime();
TUnixTime CurrentUnixTime();

// UTC <-> local wall-clock FILETIME ("local FILETIME": the local date and time
// written as if it were UTC), by the time zone rules in force at that time.
qint64 UtcToLocalFileTime(qint64 utc);
qint64 LocalToUtcFileTime(qint64 local);
// The conversions keep the offsets they read for a minute (a change of the
// machine's zone shows after that); this forgets them and reads the zone
// again at once, for a process that changes TZ itself (the tests).
void ForgetLocalOffsets();

// Sets the last access and/or last write time; a null pointer leaves that time.
[[nodiscard]] int SetPathTimes(const QString &path, const TUnixTime *access, const TUnixTime *write,
                               bool followLink);
[[nodiscard]] int SetFdTimes(int fd, const TUnixTime *access, const TUnixTime *write);

// The error for a name the system did not find (ENOENT): 2 (file not found)
// when the folder that should hold it exists, else 3 (path not found).
[[nodiscard]] int NotFoundError(const QByteArray &nativePath);
// The error of a failed call on nativePath, from errno (ENOENT as NotFoundError).
[[nodiscard]] int PathError(const QByteArray &nativePath);

} // namespace kelbrin
