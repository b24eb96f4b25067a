#pragma once
// Time conversions, file times, information and attributes.
//
// FILETIME values are qint64 100-ns ticks since 1601-01-01 and UTC unless a
// name says "local" (a local FILETIME is the local wall time written as if it
// were UTC). TDateTime is a double of days since 1899-12-30 (the fraction the
// time of day; before that day the fraction counts forwards from the start of
// the day, as stored files expect). "Raw" conversions change the format only,
// never the time zone.
//
// Functions return 0 or a Windows error number, a Boolean, or the neutral
// value their comment gives; none raises.

#include "foundation/FindFiles.h"
#include "foundation/IStreamApi.h"
#include "platform/FileMeta.h"

#include <QString>

namespace kelbrin {

using TDateTime = double;

struct TFileTimestamps {
  bool Valid = false; // when false the times are 0 and a writer uses the current time
  qint64 CreationTime = 0;
  qint64 LastAccessTime = 0;
  qint64 LastWriteTime = 0;
};

// One file as a listing shows it.
struct TFileInfo {
  QString Name;               // without folder
  TDateTime CreationTime = 0; // local; 1980-01-01 when it cannot be converted
  TDateTime DateTime = 0;     // last write, local
  qint64 FileTime = 0;        // last write, UTC
  qint64 Size = 0;
  quint32 Attr = faInvalid;
  quint32 Res = 0; // reparse tag, meaningful with faSymLink
};

// The attribute data of one path (what the system reports for it).
struct TFileAttrData {
  quint32 Attr = 0;
  qint64 CreationTime = 0;
  qint64 LastAccessTime = 0;
  qint64 LastWriteTime = 0;
  qint64 Size = 0;
};

enum TReparseType { rtNone, rtJunction, rtSymbolic, rtCloud, rtOther };

// One copy source: a file, or a stream with the file's name and properties.
struct TFileData {
  QString FileName; // name without folder
  QString FullPath;
  TFileStreamData StreamData;
  qint64 FileSize = 0;
  quint32 FileAttr = faArchive;
  TFileTimestamps TimeStamps;

  // Names empty, size 0, attributes archive, times cleared, stream released.
  void Reset();
};

constexpr TDateTime DosEpochDateTime = 29221.0; // 1980-01-01 00:00

// ---- time conversions ----
bool TryFileTimeToDateTime(qint64 ft, TDateTime &dt);      // raw; false: dt = now (local)
TDateTime FileTimeToUtcDateTime(qint64 ft);                // raw; the current UTC time on failure
bool TryFileTimeToLocalDateTime(qint64 ft, TDateTime &dt); // UTC to local
TDateTime FileTimeToLocalDateTime(qint64 ft);              // 1980-01-01 on failure
TDateTime FileDateToDateTimeDef(qint32 dosTime);           // 1980-01-01 when no valid date
qint64 DateTimeToFileTimeRaw(TDateTime dt);                // to the millisecond
qint64 DateTimeToFileTime(TDateTime localDt);              // local to UTC
qint32 FileTimeToDosTime(qint64 ft);                       // UTC to local DOS; -1 on failure
qint32 LocalFileTimeToDosTime(qint64 ft);                  // raw; 0 on failure
qint64 DateTimeToUnixSeconds(TDateTime dt);
TDateTime UnixSecondsToDateTime(quint32 seconds);
qint64 FileTimeToUnixSeconds(qint64 ft);
qint64 UnixSecondsToFileTime(quint32 seconds);
qint64 DosTimeToUnixSeconds(qint32 dosTime); // local DOS; 0 on failure
constexpr qint64 NullFileTime() {
  return 0;
}
QString FileTimeToStr(qint64 ft); // raw, "???" on failure
// Local DOS date-time to a local FILETIME; false when it is no valid date.
bool DosTimeToLocalFileTime(qint32 dosTime, qint64 &localFt);
TDateTime NowDateTime();    // local
TDateTime NowUtcDateTime(); // UTC

// ---- information ----
[[nodiscard]] int GetFileAttrData(const QString &path, TFileAttrData &data, bool followLink);
bool FindFileData(const QString &path, TFindData &data); // found and no folder
qint64 GetFileWriteTime(const QString &path);            // links followed; NullFileTime on failure
TDateTime GetFileUtcDateTime(const QString &path);       // raw UTC; 0 on failure
TDateTime FileAgeOrZero(const QString &path, bool followLink); // local; 0 on failure or a folder
qint64 GetFileSizeByName(const QString &path);                 // links followed; 0 on failure
inline qint64 GetFindDataSize(const TFindData &data) {
  return data.Size;
}
inline qint64 GetAttributeDataSize(const TFileAttrData &data) {
  return data.Size;
}
bool GetFileInfo(const QString &path, TFileInfo &info, bool allowDir);
bool GetFileInfoValues(const QString &path, qint64 &size, qint64 &fileTime, quint32 &attr,
                       quint32 &res, bool allowDir);
void SearchRecToFileInfo(TFileInfo &info, const TSearchRec &rec);
// The information of a listed entry (times converted to local time).
void FindDataToFileInfo(TFileInfo &info, const TFindData &data);
void AttrDataToTimestamps(TFileTimestamps &ts, const TFileAttrData &data);
void GetPathTimestamps(TFileTimestamps &ts, const QString &path, bool isDir, bool followLink);
void GetDirTimestamps(TFileTimestamps &ts, const QString &path, bool followLink);
bool GetDirectoryDateTime(const QString &dir, TDateTime &dt); // links followed
TDateTime GetDirDateTime(const QString &dir);                 // 0 when no folder
qint32 GetDirFileDate(const QString &dir);                    // DOS; -1 when no folder
void ClearTimestamps(TFileTimestamps &ts);
void DateTimesToTimestamps(TFileTimestamps &ts, TDateTime created, TDateTime modified);
// Fills data from the entry of path (links not followed): name part, times
// (valid), size, attributes; FullPath stays empty. False when not found.
// kind, when given, gets what the entry is.
bool FillFileData(const QString &path, TFileData &data, TFileKind *kind = nullptr);
inline void ClearFileData(TFileData &data) {
  data.Reset();
}
inline void ClearFileStreamData(TFileStreamData &data) {
  data.Reset();
}

// ---- setting times ----
// With Valid false all times become the current UTC time. With checkTime a
// time that cannot be converted or lies more than one day ahead of now
// becomes the current time. allTimes sets last access too (the creation time
// cannot be set on Linux and is skipped without a word); else only the last
// write time. followLink false changes a link itself.
[[nodiscard]] int SetFileTimestamps(const QString &path, const TFileTimestamps &ts, bool checkTime,
                                    bool allTimes, bool followLink);
// Whether a file whose times are now Access and Write already has those
// that SetFileTimestamps would set with these arguments (a time it would
// make the current one never matches).
[[nodiscard]] bool FileTimestampsAreSet(const TFileTimestamps &ts, bool checkTime, bool allTimes,
                                        const TUnixTime &access, const TUnixTime &write);
// The same on an open file.
[[nodiscard]] int SetFileTimestamps(int fd, const TFileTimestamps &ts, bool checkTime,
                                    bool allTimes);
[[nodiscard]] int SetFileWriteTime(const QString &path, qint64 ft, bool checkTime);
[[nodiscard]] int SetLastWriteTimeLocal(const QString &path, qint64 localFt, bool followLink);
[[nodiscard]] int SetLastWriteTimeDos(const QString &path, qint32 dosTime, bool followLink);
[[nodiscard]] int SetDirLastWriteTime(const QString &dir, qint64 localFt,
                                      bool followLink); // 0 for "/"

// ---- attributes ----
// -1 (as quint32: faInvalid) when missing.
int FileGetAttr(const QString &path, bool followLink);
[[nodiscard]] int FileSetAttr(const QString &path, quint32 attr, bool followLink);
// Sets (or with clear, clears) the bits of attr; writes only when something changes.
[[nodiscard]] int ChangeFileAttr(const QString &path, quint32 attr, bool clear, bool followLink);
QString FileAttrToStr(quint32 attr); // "rahs" with '-' for bits off, then "L" for a link
bool IsReparseAttr(int attr);
bool IsReparsePoint(const QString &path);
bool IsDirectoryPath(const QString &path); // a folder or a link to one, links not followed

// Clears the archive bit of a file that was backed up, but only when it still
// has the last write time and size it had then (a file changed since keeps its
// bit and is backed up again). A file system without room for the stamp is
// reported once (50), later files on it give 0. Links are followed.
[[nodiscard]] int ClearArchiveIfUnchanged(const QString &path, qint64 lastWriteTime, qint64 size);

} // namespace kelbrin
