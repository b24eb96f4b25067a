/*
 * Converts between file times, TDateTime, DOS times and Unix seconds, and reads and sets the times
 * and attributes of files. File times count 100 ns ticks from 1601-01-01, normally in UTC;
 * TDateTime counts days from 1899-12-30, mostly in local time. The queries read metadata or find
 * data through the platform layer and pass the times through the conversions here; the setters go
 * the other way and end in SetPathTimes or SetFdTimes. Failure is reported differently from
 * function to function (false, 0, -1, an error code or a substitute time), so check the one you
 * call.
 */
#include "foundation/FileUtils.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace kelbrin {
namespace {

constexpr qint64 MsPerDay = 86400000;
constexpr qint64 TicksPerMs = 10000;
constexpr qint64 TicksPerDay = MsPerDay * TicksPerMs;
// With UnixEpochDateTime this gives 109205 + 25569 = 134774 days from 1601 to 1970.
constexpr qint64 DaysFrom1601To1899 = 109205;         // 1601-01-01 .. 1899-12-30
constexpr TDateTime FirstInvalidDateTime = 2958466.0; // 10000-01-01
constexpr TDateTime UnixEpochDateTime = 25569.0;      // 1970-01-01

// Rounds towards minus infinity where C++ division rounds towards zero: FloorDiv(-1, MsPerDay) is
// -1, not 0. The rest a - q * b is then never negative for a positive b, which the splits into day
// and time of day rely on.
qint64 FloorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

// Milliseconds since 1899-12-30 00:00 <-> TDateTime. Before that day the
// fraction keeps counting forwards from the start of the day (-1.25 is
// 1899-12-29 06:00), as stored TDateTime values do.
TDateTime MsToDateTime(qint64 ms) {
  // For -64800000 ms (18 hours before day 0) days is -1 and the rest 21600000 ms, a fraction of
  // 0.25. Subtracting it gives -1.25.
  const qint64 days = FloorDiv(ms, MsPerDay);
  const double frac = double(ms - days * MsPerDay) / double(MsPerDay);
  return days >= 0 ? double(days) + frac : double(days) - frac;
}

qint64 DateTimeToMs(TDateTime dt) {
  const double days = std::trunc(dt);
  // The fraction counts forwards on both sides of day 0, so its sign is dropped: -1.25 gives
  // -86400000 + 21600000 = -64800000 ms. Rounding to the nearest millisecond absorbs the
  // inexactness of the double.
  const double frac = std::fabs(dt - days);
  return qint64(days) * MsPerDay + std::llround(frac * double(MsPerDay));
}

qint64 JulianDay1601() {
  static const qint64 jd = QDate(1601, 1, 1).toJulianDay();
  return jd;
}

// Splits a DOS time: date in the high 16 bits (year from 1980, month, day), time in the low 16
// (hour, minute, seconds halved). 0x586F53CA is 2024-03-15 10:30:20. date and time are written
// only on success.
bool DosFields(qint32 dosTime, QDate &date, QTime &time) {
  // Unsigned, because years from 2044 on set the top bit and a signed shift would carry it into
  // the year.
  const quint32 v = static_cast<quint32>(dosTime);
  const int day = int(v >> 16) & 31;
  const int month = int(v >> 21) & 15;
  const int year = int(v >> 25) + 1980;
  const int sec = int(v & 31) * 2;
  const int min = int(v >> 5) & 63;
  const int hour = int(v >> 11) & 31;
  // The fields can hold more than a calendar allows, such as month 0 or 60 seconds. A DOS time of
  // 0 fails here, as its month and day are 0.
  if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, min, sec))
    return false;
  date = QDate(year, month, day);
  time = QTime(hour, min, sec);
  return true;
}

bool ValidTime(qint64 ft) {
  TDateTime dt;
  return TryFileTimeToDateTime(ft, dt);
}

// Replaces times that cannot be right by now (UTC): not convertible, or more
// than a day ahead of the clock.
qint64 CheckedTime(qint64 ft, qint64 now) {
  // The validity test comes first; the day of slack lets a time slightly ahead of this clock
  // stand.
  return (!ValidTime(ft) || ft > now + TicksPerDay) ? now : ft;
}

} // namespace

// The two TDateTime fields become local while FileTime stays as delivered. A time that cannot be
// converted becomes DosEpochDateTime.
void FindDataToFileInfo(TFileInfo &info, const TFindData &data) {
  info.Name = data.Name;
  info.CreationTime = FileTimeToLocalDateTime(data.CreationTime);
  info.DateTime = FileTimeToLocalDateTime(data.LastWriteTime);
  info.FileTime = data.LastWriteTime;
  info.Size = data.Size;
  info.Attr = data.Attr;
  info.Res = data.ReparseTag;
}

// ---- time conversions ----

bool TryFileTimeToDateTime(qint64 ft, TDateTime &dt) {
  // Accepts 1601 up to the end of year 9999 and applies no zone shift; ticks below a millisecond
  // are lost. On failure dt still receives a value, the current local time, so callers that need
  // something else must test the result.
  if (ft >= 0) {
    const TDateTime value = MsToDateTime(ft / TicksPerMs - DaysFrom1601To1899 * MsPerDay);
    if (value < FirstInvalidDateTime) {
      dt = value;
      return true;
    }
  }
  dt = NowDateTime();
  return false;
}

TDateTime FileTimeToUtcDateTime(qint64 ft) {
  TDateTime dt;
  // The substitute set by TryFileTimeToDateTime is local time, so it is replaced by the UTC clock
  // here.
  return TryFileTimeToDateTime(ft, dt) ? dt : NowUtcDateTime();
}

bool TryFileTimeToLocalDateTime(qint64 ft, TDateTime &dt) {
  if (ft < 0)
    return false;
  // Converted into a temporary so that dt keeps its old value on failure, unlike with
  // TryFileTimeToDateTime.
  TDateTime value;
  if (!TryFileTimeToDateTime(UtcToLocalFileTime(ft), value))
    return false;
  dt = value;
  return true;
}

TDateTime FileTimeToLocalDateTime(qint64 ft) {
  TDateTime dt;
  return TryFileTimeToLocalDateTime(ft, dt) ? dt : DosEpochDateTime;
}

bool DosTimeToLocalFileTime(qint32 dosTime, qint64 &localFt) {
  QDate date;
  QTime time;
  if (!DosFields(dosTime, date, time))
    return false;
  // Whole days since 1601 plus the time of day, both in ticks. The result is still local time;
  // callers that need UTC pass it through LocalToUtcFileTime.
  localFt = (date.toJulianDay() - JulianDay1601()) * TicksPerDay +
            qint64(time.msecsSinceStartOfDay()) * TicksPerMs;
  return true;
}

TDateTime FileDateToDateTimeDef(qint32 dosTime) {
  qint64 local;
  TDateTime dt;
  if (!DosTimeToLocalFileTime(dosTime, local) || !TryFileTimeToDateTime(local, dt))
    return DosEpochDateTime;
  return dt;
}

qint64 DateTimeToFileTimeRaw(TDateTime dt) {
  // No zone shift: the result is in the same zone as dt. 25569.0 gives 134774 days, or
  // 116444736000000000 ticks.
  return (DateTimeToMs(dt) + DaysFrom1601To1899 * MsPerDay) * TicksPerMs;
}

qint64 DateTimeToFileTime(TDateTime localDt) {
  return LocalToUtcFileTime(DateTimeToFileTimeRaw(localDt));
}

// Returns 0 for a time that DOS cannot hold, meaning years outside 1980 to 2107. No valid result
// is 0, since month and day are at least 1. Odd seconds are rounded down: 10:30:21 is stored as
// 10:30:20.
qint32 LocalFileTimeToDosTime(qint64 ft) {
  if (ft < 0)
    return 0;
  const QDate date = QDate::fromJulianDay(JulianDay1601() + ft / TicksPerDay);
  if (!date.isValid() || date.year() < 1980 || date.year() > 2107)
    return 0;
  const qint64 secOfDay = (ft % TicksPerDay) / (TicksPerMs * 1000);
  const quint32 dosDate =
      quint32((date.year() - 1980) << 9) | quint32(date.month() << 5) | quint32(date.day());
  const quint32 dosTime = quint32((secOfDay / 3600) << 11) | quint32(((secOfDay / 60) % 60) << 5) |
                          quint32((secOfDay % 60) / 2);
  return static_cast<qint32>((dosDate << 16) | dosTime);
}

qint32 FileTimeToDosTime(qint64 ft) {
  if (ft < 0)
    return -1;
  // The shift to local time comes first, so the year limits apply to the local date. Failure is -1
  // here, not the 0 of LocalFileTimeToDosTime.
  const qint32 dos = LocalFileTimeToDosTime(UtcToLocalFileTime(ft));
  return dos == 0 ? -1 : dos;
}

qint64 DateTimeToUnixSeconds(TDateTime dt) {
  // Round half to even (the default rounding mode), as stored times were made.
  return std::llrint((dt - UnixEpochDateTime) * 86400.0);
}

TDateTime UnixSecondsToDateTime(quint32 seconds) {
  return double(seconds) / 86400.0 + UnixEpochDateTime;
}

qint64 FileTimeToUnixSeconds(qint64 ft) {
  // A time that cannot be converted gives the present second, because FileTimeToUtcDateTime falls
  // back to the clock.
  return DateTimeToUnixSeconds(FileTimeToUtcDateTime(ft));
}

qint64 UnixSecondsToFileTime(quint32 seconds) {
  // The raw conversion is right here because Unix seconds are UTC already.
  return DateTimeToFileTimeRaw(UnixSecondsToDateTime(seconds));
}

qint64 DosTimeToUnixSeconds(qint32 dosTime) {
  qint64 local;
  if (!DosTimeToLocalFileTime(dosTime, local))
    return 0;
  return FileTimeToUnixSeconds(LocalToUtcFileTime(local));
}

QString FileTimeToStr(qint64 ft) {
  TDateTime dt;
  if (!TryFileTimeToDateTime(ft, dt))
    return QStringLiteral("???");
  const qint64 ms = DateTimeToMs(dt);
  // Floored so that dates before 1899-12-30 also get a time of day from 0 to 86399999 ms, as QTime
  // needs.
  const qint64 days = FloorDiv(ms, MsPerDay);
  const QDate date = QDate::fromJulianDay(JulianDay1601() + DaysFrom1601To1899 + days);
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms - days * MsPerDay));
  return DateTimeToStr(QDateTime(date, time));
}

TDateTime NowDateTime() {
  TDateTime dt = 0;
  TryFileTimeToDateTime(UtcToLocalFileTime(CurrentUtcFileTime()), dt);
  return dt;
}

TDateTime NowUtcDateTime() {
  const qint64 now = CurrentUtcFileTime();
  return MsToDateTime(now / TicksPerMs - DaysFrom1601To1899 * MsPerDay);
}

// ---- information ----

int GetFileAttrData(const QString &path, TFileAttrData &data, bool followLink) {
  // Cleared first, so that after an error the caller finds defaults and no values of an earlier
  // file.
  data = TFileAttrData{};
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, followLink, meta); err != 0)
    return err;
  // Every archive state other than asClear counts as set.
  data.Attr = AttributesFromMeta(meta, path, ReadArchiveState(path, meta, followLink) != asClear);
  data.CreationTime = UnixTimeToFileTime(CreationTimeOf(meta));
  data.LastAccessTime = UnixTimeToFileTime(meta.ATime);
  data.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  // Anything but a regular file has size 0, so GetFileSizeByName gives 0 for a directory as well
  // as for a missing or empty file.
  data.Size = meta.Kind == fkRegular ? meta.Size : 0;
  return 0;
}

bool FindFileData(const QString &path, TFindData &data) {
  return ReadFindData(path, data) == 0 && (data.Attr & faDirectory) == 0;
}

qint64 GetFileWriteTime(const QString &path) {
  TFileMeta meta;
  return ReadFileMeta(path, true, meta) == 0 ? UnixTimeToFileTime(meta.MTime) : NullFileTime();
}

TDateTime GetFileUtcDateTime(const QString &path) {
  TFileMeta meta;
  TDateTime dt;
  // 0 stands for failure. Directories are accepted here, while FileAgeOrZero refuses them and
  // gives local time.
  if (ReadFileMeta(path, true, meta) != 0 ||
      !TryFileTimeToDateTime(UnixTimeToFileTime(meta.MTime), dt))
    return 0;
  return dt;
}

TDateTime FileAgeOrZero(const QString &path, bool followLink) {
  TFileMeta meta;
  TDateTime dt;
  if (ReadFileMeta(path, followLink, meta) != 0 || meta.Kind == fkDirectory ||
      !TryFileTimeToLocalDateTime(UnixTimeToFileTime(meta.MTime), dt))
    return 0;
  return dt;
}

qint64 GetFileSizeByName(const QString &path) {
  TFileAttrData data;
  return GetFileAttrData(path, data, true) == 0 ? data.Size : 0;
}

bool GetFileInfo(const QString &path, TFileInfo &info, bool allowDir) {
  const TDateTime now = NowDateTime();
  // The defaults are set before the lookup, so when the result is false for a missing path or an
  // unwanted directory, info holds the present time.
  info = TFileInfo{};
  info.CreationTime = now;
  info.DateTime = now;
  info.FileTime = DateTimeToFileTimeRaw(now);
  TFindData data;
  if (ReadFindData(path, data) != 0)
    return false;
  if ((data.Attr & faDirectory) != 0 && !allowDir)
    return false;
  FindDataToFileInfo(info, data);
  return true;
}

bool GetFileInfoValues(const QString &path, qint64 &size, qint64 &fileTime, quint32 &attr,
                       quint32 &res, bool allowDir) {
  TFileInfo info;
  // The values are copied out whether or not the file was found; on false they are the defaults of
  // GetFileInfo.
  const bool found = GetFileInfo(path, info, allowDir);
  size = info.Size;
  fileTime = info.FileTime;
  attr = info.Attr;
  res = info.Res;
  return found;
}

void SearchRecToFileInfo(TFileInfo &info, const TSearchRec &rec) {
  // This must come first: it fills all fields, and the record's own name, time, size and
  // attributes then replace theirs. Creation time, FileTime and Res remain from the find data.
  FindDataToFileInfo(info, rec.FindData);
  info.Name = rec.Name;
  info.DateTime = rec.TimeStamp;
  info.Size = rec.Size;
  info.Attr = rec.Attr;
}

void AttrDataToTimestamps(TFileTimestamps &ts, const TFileAttrData &data) {
  ts.CreationTime = data.CreationTime;
  ts.LastAccessTime = data.LastAccessTime;
  ts.LastWriteTime = data.LastWriteTime;
  ts.Valid = true;
}

void GetPathTimestamps(TFileTimestamps &ts, const QString &path, bool isDir, bool followLink) {
  TFileAttrData data;
  // The path must also be of the expected kind: a file where a directory was asked for clears ts
  // just as a missing path does.
  if (GetFileAttrData(path, data, followLink) == 0 && ((data.Attr & faDirectory) != 0) == isDir)
    AttrDataToTimestamps(ts, data);
  else
    ClearTimestamps(ts);
}

void GetDirTimestamps(TFileTimestamps &ts, const QString &path, bool followLink) {
  GetPathTimestamps(ts, path, true, followLink);
}

bool GetDirectoryDateTime(const QString &dir, TDateTime &dt) {
  TFileMeta meta;
  if (ReadFileMeta(dir, true, meta) != 0 || meta.Kind != fkDirectory)
    return false;
  // dt is left unchanged whenever the result is false, which GetDirDateTime turns into 0.
  return TryFileTimeToLocalDateTime(UnixTimeToFileTime(meta.MTime), dt);
}

TDateTime GetDirDateTime(const QString &dir) {
  TDateTime dt;
  return GetDirectoryDateTime(dir, dt) ? dt : 0;
}

qint32 GetDirFileDate(const QString &dir) {
  TFileMeta meta;
  if (ReadFileMeta(dir, true, meta) != 0 || meta.Kind != fkDirectory)
    return -1;
  return FileTimeToDosTime(UnixTimeToFileTime(meta.MTime));
}

void ClearTimestamps(TFileTimestamps &ts) {
  ts = TFileTimestamps{};
}

void DateTimesToTimestamps(TFileTimestamps &ts, TDateTime created, TDateTime modified) {
  ts.Valid = true;
  ts.CreationTime = DateTimeToFileTime(created);
  // There is no access time to take over, so the modification time stands in for it. Both
  // arguments are local times.
  ts.LastAccessTime = DateTimeToFileTime(modified);
  ts.LastWriteTime = ts.LastAccessTime;
}

void TFileData::Reset() {
  FileName.clear();
  FullPath.clear();
  StreamData.Reset();
  FileSize = 0;
  FileAttr = faArchive;
  ClearTimestamps(TimeStamps);
}

bool FillFileData(const QString &path, TFileData &data, TFileKind *kind) {
  // Reset runs before the lookup, so a failure leaves an empty record. On success FullPath and
  // StreamData stay empty for the caller to fill, and kind is written only then.
  data.Reset();
  TFindData find;
  if (ReadFindData(path, find) != 0)
    return false;
  if (kind)
    *kind = find.Kind;
  data.FileName = find.Name;
  data.TimeStamps.Valid = true;
  data.TimeStamps.CreationTime = find.CreationTime;
  data.TimeStamps.LastAccessTime = find.LastAccessTime;
  data.TimeStamps.LastWriteTime = find.LastWriteTime;
  data.FileSize = find.Size;
  data.FileAttr = find.Attr;
  return true;
}

// ---- setting times ----

namespace {

// The access and write times that SetFileTimestamps gives a file.
void TimesToSet(const TFileTimestamps &ts, bool checkTime, TUnixTime &access, TUnixTime &write) {
  // One clock reading serves both times, so two replaced times come out equal. Timestamps that are
  // not valid mean the present time for both.
  const qint64 now = CurrentUtcFileTime();
  qint64 a = now, w = now;
  if (ts.Valid) {
    a = checkTime ? CheckedTime(ts.LastAccessTime, now) : ts.LastAccessTime;
    w = checkTime ? CheckedTime(ts.LastWriteTime, now) : ts.LastWriteTime;
  }
  access = FileTimeToUnixTime(a);
  write = FileTimeToUnixTime(w);
}

} // namespace

int SetFileTimestamps(const QString &path, const TFileTimestamps &ts, bool checkTime, bool allTimes,
                      bool followLink) {
  TUnixTime a, w;
  TimesToSet(ts, checkTime, a, w);
  // Without allTimes a null pointer goes in place of the access time. The creation time in ts is
  // not used.
  return SetPathTimes(path, allTimes ? &a : nullptr, &w, followLink);
}

// Tells whether a file with the given access and write times already has what SetFileTimestamps
// would set. Invalid timestamps, or times that the check would replace by the clock, give false,
// since the value to set would then be the present moment.
bool FileTimestampsAreSet(const TFileTimestamps &ts, bool checkTime, bool allTimes,
                          const TUnixTime &access, const TUnixTime &write) {
  if (!ts.Valid)
    return false;
  const qint64 now = CurrentUtcFileTime();
  if (checkTime && (CheckedTime(ts.LastWriteTime, now) != ts.LastWriteTime ||
                    (allTimes && CheckedTime(ts.LastAccessTime, now) != ts.LastAccessTime)))
    return false;
  // Compared after conversion to TUnixTime, the form in which the times are set, so that both
  // sides have the same resolution.
  return FileTimeToUnixTime(ts.LastWriteTime) == write &&
         (!allTimes || FileTimeToUnixTime(ts.LastAccessTime) == access);
}

int SetFileTimestamps(int fd, const TFileTimestamps &ts, bool checkTime, bool allTimes) {
  TUnixTime a, w;
  TimesToSet(ts, checkTime, a, w);
  return SetFdTimes(fd, allTimes ? &a : nullptr, &w);
}

int SetFileWriteTime(const QString &path, qint64 ft, bool checkTime) {
  const TUnixTime w = FileTimeToUnixTime(checkTime ? CheckedTime(ft, CurrentUtcFileTime()) : ft);
  return SetPathTimes(path, nullptr, &w, true);
}

int SetLastWriteTimeLocal(const QString &path, qint64 localFt, bool followLink) {
  const TUnixTime w = FileTimeToUnixTime(LocalToUtcFileTime(localFt));
  return SetPathTimes(path, nullptr, &w, followLink);
}

int SetLastWriteTimeDos(const QString &path, qint32 dosTime, bool followLink) {
  qint64 local;
  if (!DosTimeToLocalFileTime(dosTime, local)) {
    // An impossible DOS time is reported as EINVAL and the file is not touched.
    return RecordErrno(EINVAL);
  }
  return SetLastWriteTimeLocal(path, local, followLink);
}

// A drive root is skipped and counts as success. An empty dir bypasses that test and goes on to
// SetLastWriteTimeLocal.
int SetDirLastWriteTime(const QString &dir, qint64 localFt, bool followLink) {
  if (!dir.isEmpty() && IsDriveRoot(dir))
    return 0;
  return SetLastWriteTimeLocal(dir, localFt, followLink);
}

// ---- attributes ----

int FileGetAttr(const QString &path, bool followLink) {
  quint32 attr;
  return GetPathAttributes(path, followLink, attr) == 0 ? static_cast<int>(attr) : -1;
}

int FileSetAttr(const QString &path, quint32 attr, bool followLink) {
  return SetPathAttributes(path, attr, followLink);
}

// Sets the bits of attr, or removes them when clear is true, and keeps the others. Nothing is
// written when the bits already stand as wanted. Every failure to read the old attributes is
// returned as ERROR_FILE_NOT_FOUND.
int ChangeFileAttr(const QString &path, quint32 attr, bool clear, bool followLink) {
  const int old = FileGetAttr(path, followLink);
  if (old == -1)
    return ERROR_FILE_NOT_FOUND;
  const quint32 oldAttr = static_cast<quint32>(old);
  const quint32 newAttr = clear ? (oldAttr & ~attr) : (oldAttr | attr);
  if (newAttr == oldAttr)
    return 0;
  return FileSetAttr(path, newAttr, followLink);
}

// Four fixed places, with L added for a link: archive and hidden give "-ah-", an archive link
// "-a--L".
QString FileAttrToStr(quint32 attr) {
  QString s;
  s += (attr & faReadOnly) ? u'r' : u'-';
  s += (attr & faArchive) ? u'a' : u'-';
  s += (attr & faHidden) ? u'h' : u'-';
  s += (attr & faSysFile) ? u's' : u'-';
  if (attr & faSymLink)
    s += u'L';
  return s;
}

bool IsReparseAttr(int attr) {
  // -1 from FileGetAttr has every bit set, so without the first test a missing file would pass as
  // a link.
  return attr != -1 && (attr & int(faSymLink)) != 0;
}

bool IsReparsePoint(const QString &path) {
  return IsReparseAttr(FileGetAttr(path, false));
}

bool IsDirectoryPath(const QString &path) {
  // The link itself is examined, not its target.
  const int attr = FileGetAttr(path, false);
  return attr != -1 && (attr & int(faDirectory)) != 0;
}

int ClearArchiveIfUnchanged(const QString &path, qint64 lastWriteTime, qint64 size) {
  bool cleared = false;
  const int err = ClearArchiveBitIfUnchanged(path, lastWriteTime, size, cleared);
  // Where the bit is not supported, the error is passed on only if FirstXattrRefusal returns true
  // for the file's device or the metadata cannot be read; otherwise the result is 0. So 0 does not
  // prove that the bit was cleared, and the cleared flag is not passed to the caller.
  if (err == ERROR_NOT_SUPPORTED) {
    TFileMeta meta;
    if (ReadFileMeta(path, true, meta) == 0 && !FirstXattrRefusal(meta.Dev, xuArchiveBit))
      return 0;
  }
  return err;
}

} // namespace kelbrin
