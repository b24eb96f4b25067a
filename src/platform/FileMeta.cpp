#include "platform/FileMeta.h"

#include "platform/ArchiveBit.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

namespace kelbrin {
namespace {

constexpr qint64 TicksPerSec = 10000000;
constexpr qint64 TicksPerMs = 10000;

TFileKind KindOfMode(quint32 mode) {
  switch (mode & S_IFMT) {
  case S_IFREG:
    return fkRegular;
  case S_IFDIR:
    return fkDirectory;
  case S_IFLNK:
    return fkSymLink;
  case S_IFIFO:
    return fkFifo;
  case S_IFSOCK:
    return fkSocket;
  case S_IFCHR:
    return fkCharDevice;
  case S_IFBLK:
    return fkBlockDevice;
  default:
    return fkOther;
  }
}

TUnixTime FromStatx(const struct statx_timestamp &t) {
  return TUnixTime{t.tv_sec, t.tv_nsec};
}

// What a look asks for: everything, or all but the birth time.
constexpr unsigned FullLook = STATX_BASIC_STATS | STATX_BTIME;
constexpr unsigned LookWithoutBirth = STATX_BASIC_STATS;

// Every field of meta is written (as meta = TFileMeta{} and then the
// look's): no clear first, for the two looks of every listed file. A birth
// time not asked for is not kept where a file system gives it all the same:
// the same look on every one.
void FillFromStatx(const struct statx &st, unsigned asked, TFileMeta &meta) {
  meta.Kind = KindOfMode(st.stx_mode);
  meta.Mode = st.stx_mode;
  meta.Uid = st.stx_uid;
  meta.Gid = st.stx_gid;
  meta.Size = static_cast<qint64>(st.stx_size);
  meta.Dev = (static_cast<quint64>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  meta.Ino = st.stx_ino;
  meta.NLink = st.stx_nlink;
  meta.MountId = (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id + 1 : 0;
  meta.ATime = FromStatx(st.stx_atime);
  meta.MTime = FromStatx(st.stx_mtime);
  meta.CTime = FromStatx(st.stx_ctime);
  meta.HasBirthTime = (st.stx_mask & asked & STATX_BTIME) != 0;
  meta.BirthTime = meta.HasBirthTime ? FromStatx(st.stx_btime) : TUnixTime{};
  meta.LinkTargetIsDir = false;
}

// meta as read, or cleared on a failure. The buffer is not cleared first:
// the system writes all of it on success (the C library's fallback too).
int StatxAt(int dirFd, const char *path, int flags, TFileMeta &meta, unsigned asked = FullLook) {
  struct statx st;
  if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, asked, &st) != 0) {
    meta = TFileMeta{};
    return RecordErrno();
  }
  FillFromStatx(st, asked, meta);
  return 0;
}

struct timespec ToTimespec(const TUnixTime *t) {
  struct timespec ts {};
  if (t == nullptr) {
    ts.tv_nsec = UTIME_OMIT;
  } else {
    ts.tv_sec = static_cast<time_t>(t->Sec);
    ts.tv_nsec = static_cast<long>(t->Nsec);
  }
  return ts;
}

qint64 FloorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

// The C library's offset (its zone is read by tzset()); QDateTime's for
// instants time_t cannot hold.
qint64 SystemOffsetAtUtc(qint64 utcMs) {
  const qint64 seconds = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
  const time_t t = time_t(seconds);
  struct tm local {};
  if (qint64(t) == seconds && ::localtime_r(&t, &local) != nullptr)
    return local.tm_gmtoff;
  return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()).toLocalTime().offsetFromUtc();
}

// The offsets of local time that LocalOffsetAtUtc keeps.
struct TKeptOffsets {
  std::mutex Lock;
  std::chrono::steady_clock::time_point Since;
  std::unordered_map<qint64, qint64> Offsets; // UTC day -> offset
};

TKeptOffsets &KeptOffsets() {
  static TKeptOffsets *const kept = new TKeptOffsets; // never destroyed: threads may ask at exit
  return *kept;
}

// Offset of local time from UTC, in seconds, at the UTC instant utcMs.
//
// A conversion through QDateTime looks at the zone file (/etc/localtime) on
// every call, which costs more than the rest of a file's look-up when walks
// turn the times of many files into local times. So the process keeps the offsets
// of the UTC days it was asked about, for a minute (a change of the
// machine's zone shows after that): a day is kept only when its first and
// last millisecond have the same offset, and the rules never change an
// offset and back within one day; a day with a change asks the system.
qint64 LocalOffsetAtUtc(qint64 utcMs) {
  constexpr qint64 DayMs = 24 * 3600 * 1000;
  constexpr size_t MaxKept = 65536;
  TKeptOffsets *const kept = &KeptOffsets();
  const qint64 day = FloorDiv(utcMs, DayMs);
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(kept->Lock);
    if (now - kept->Since > std::chrono::minutes(1) || kept->Offsets.size() >= MaxKept) {
      kept->Offsets.clear();
      kept->Since = now;
      ::tzset();
    }
    if (const auto it = kept->Offsets.find(day); it != kept->Offsets.end())
      return it->second;
  }
  const qint64 first = SystemOffsetAtUtc(day * DayMs);
  const qint64 last = SystemOffsetAtUtc(day * DayMs + DayMs - 1);
  if (first != last)
    return SystemOffsetAtUtc(utcMs); // the day of a change
  const std::lock_guard lock(kept->Lock);
  kept->Offsets.emplace(day, first);
  return first;
}

} // namespace

int NotFoundError(const QByteArray &nativePath) {
  QByteArray parent = nativePath;
  while (parent.size() > 1 && parent.endsWith('/'))
    parent.chop(1);
  const qsizetype slash = parent.lastIndexOf('/');
  parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : parent.left(slash));
  struct stat st {};
  if (::stat(parent.constData(), &st) == 0 && S_ISDIR(st.st_mode))
    return RecordErrno(ENOENT);
  SetLastWinError(ERROR_PATH_NOT_FOUND);
  return ERROR_PATH_NOT_FOUND;
}

int PathError(const QByteArray &nativePath) {
  return errno == ENOENT ? NotFoundError(nativePath) : RecordErrno();
}

bool IsSpecialFileKind(TFileKind kind) {
  return kind == fkFifo || kind == fkSocket || kind == fkCharDevice || kind == fkBlockDevice ||
         kind == fkOther;
}

int ReadFileMeta(const QString &path, bool followLink, TFileMeta &meta) {
  meta = TFileMeta{};
  if (path.isEmpty()) {
    SetLastWinError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  const QByteArray native = NativePath(path);
  const int err = StatxAt(AT_FDCWD, native.constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, meta);
  if (err == ERROR_FILE_NOT_FOUND)
    return NotFoundError(native);
  if (err != 0)
    return err;
  if (meta.Kind == fkSymLink) {
    struct stat target {};
    meta.LinkTargetIsDir = ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);
  }
  return 0;
}

quint64 StatDevOf(const TFileMeta &meta) {
  return quint64(makedev(unsigned(meta.Dev >> 32), unsigned(meta.Dev & 0xffffffffu)));
}

int ReadFileMeta(int fd, TFileMeta &meta) {
  return StatxAt(fd, "", AT_EMPTY_PATH, meta);
}

int ReadFileMetaAt(int dirFd, const char *name, bool followLink, TFileMeta &meta, bool birthTime) {
  if (const int err = StatxAt(dirFd, name, followLink ? 0 : AT_SYMLINK_NOFOLLOW, meta,
                              birthTime ? FullLook : LookWithoutBirth);
      err != 0)
    return err;
  if (meta.Kind == fkSymLink) {
    struct stat target {};
    meta.LinkTargetIsDir = ::fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  return 0;
}

bool IsHiddenName(const QString &path) {
  // Looked at for every listed entry, mostly a bare name: a plain scan.
  const auto *p = reinterpret_cast<const char16_t *>(path.constData());
  qsizetype end = path.size();
  while (end > 1 && p[end - 1] == u'/')
    --end;
  qsizetype start = end;
  while (start > 0 && p[start - 1] != u'/')
    --start;
  const qsizetype n = end - start;
  return n > 0 && p[start] == u'.' && n != 1 && !(n == 2 && p[start + 1] == u'.');
}

quint32 AttributesFromMeta(const TFileMeta &meta, const QString &path, bool archiveSet) {
  return EntryAttributes(meta, IsHiddenName(path), archiveSet);
}

quint32 EntryAttributes(const TFileMeta &meta, bool hidden, bool archiveSet) {
  quint32 attr = 0;
  if (meta.Kind == fkDirectory)
    attr |= faDirectory;
  if (meta.Kind == fkSymLink) {
    attr |= faSymLink;
    if (meta.LinkTargetIsDir)
      attr |= faDirectory;
  } else if ((meta.Mode & S_IWUSR) == 0) {
    attr |= faReadOnly;
  }
  if (hidden)
    attr |= faHidden;
  if (archiveSet)
    attr |= faArchive;
  return attr == 0 ? faNormal : attr;
}

int GetPathAttributes(const QString &path, bool followLink, quint32 &attr) {
  attr = faInvalid;
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, followLink, meta); err != 0)
    return err;
  attr = AttributesFromMeta(meta, path, ReadArchiveState(path, meta, followLink) != asClear);
  return 0;
}

int SetPathAttributes(const QString &path, quint32 attr, bool followLink) {
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, followLink, meta); err != 0)
    return err;
  if (meta.Kind == fkSymLink)
    return 0; // a link itself has neither a write bit nor room for the stamp

  int result = 0;
  if (meta.Kind == fkRegular || meta.Kind == fkDirectory) {
    const bool wantArchive = (attr & faArchive) != 0;
    const TArchiveState state = ReadArchiveState(path, meta, followLink);
    int err = 0;
    if (!wantArchive && state != asClear)
      err = ClearArchiveBit(path, followLink);
    else if (wantArchive && state == asClear)
      err = SetArchiveBit(path, followLink);
    if (err == ERROR_NOT_SUPPORTED && !FirstXattrRefusal(meta.Dev, xuArchiveBit))
      err = 0;
    result = err;
  }

  const bool wantReadOnly = (attr & faReadOnly) != 0;
  const bool isReadOnly = (meta.Mode & S_IWUSR) == 0;
  if (wantReadOnly != isReadOnly) {
    mode_t mode = meta.Mode & 07777;
    mode = wantReadOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(NativePath(path).constData(), mode) != 0)
      return RecordErrno();
  }
  return result;
}

TUnixTime FileTimeToUnixTime(qint64 fileTime) {
  const qint64 ticks = fileTime - FileTimeUnixEpoch;
  const qint64 sec = FloorDiv(ticks, TicksPerSec);
  return TUnixTime{sec, (ticks - sec * TicksPerSec) * 100};
}

TUnixTime CurrentUnixTime() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return TUnixTime{ts.tv_sec, ts.tv_nsec};
}

qint64 CurrentUtcFileTime() {
  return UnixTimeToFileTime(CurrentUnixTime());
}

void ForgetLocalOffsets() {
  TKeptOffsets &kept = KeptOffsets();
  const std::lock_guard lock(kept.Lock);
  kept.Offsets.clear();
  kept.Since = std::chrono::steady_clock::now();
  ::tzset();
}

qint64 UtcToLocalFileTime(qint64 utc) {
  const qint64 ms = FloorDiv(utc - FileTimeUnixEpoch, TicksPerMs);
  return utc + LocalOffsetAtUtc(ms) * TicksPerSec;
}

qint64 LocalToUtcFileTime(qint64 local) {
  // The offset at the local wall time: first guess with the offset at that
  // instant read as UTC, then correct once (enough across one DST change).
  const qint64 localMs = FloorDiv(local - FileTimeUnixEpoch, TicksPerMs);
  qint64 offset = LocalOffsetAtUtc(localMs);
  offset = LocalOffsetAtUtc(localMs - offset * 1000);
  return local - offset * TicksPerSec;
}

int SetPathTimes(const QString &path, const TUnixTime *access, const TUnixTime *write,
                 bool followLink) {
  const struct timespec times[2] = {ToTimespec(access), ToTimespec(write)};
  const QByteArray native = NativePath(path);
  if (::utimensat(AT_FDCWD, native.constData(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return PathError(native);
  return 0;
}

int SetFdTimes(int fd, const TUnixTime *access, const TUnixTime *write) {
  const struct timespec times[2] = {ToTimespec(access), ToTimespec(write)};
  if (::futimens(fd, times) != 0)
    return RecordErrno();
  return 0;
}

} // namespace kelbrin
