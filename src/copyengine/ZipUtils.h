#pragma once
// A zip archive on disk as a whole, without opening it as a reader or
// writer: its entry and segment counts, whether it is a single-file zip copy
// and what that copy's entry says, whether it hides its names, its size, and
// deleting, copying or renaming all of its segment files together.
//
// Segments: an archive split into n + 1 files keeps segments 0 .. n - 1 under
// GetZipSegmentName(ZipName, i) (.z01, .z02, ...) and the last under ZipName;
// its segment count n comes from the end record of ZipName.
//
// Failures are results (Windows error numbers or the codes each function
// names); only opening a missing or unreadable archive in GetZipFileInfo,
// IsZipNameEncrypted and GetZipSegmentCount raises EExtFileStreamError.

#include "copyengine/GzipFormat.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

namespace kelbrin {

// The total number of entries from the end records at the end of Stream; -1
// when they are missing or damaged. On success Stream is rewound to 0.
qint64 GetZipEntryCount(QIODevice &Stream);

// 0: FileName is a single-file zip copy (one entry with flag 0x80); 1: another
// zip archive; 2: missing, no zip archive, or the last segment of a split
// archive. Info gets the entry count, and for 0 and 1 the first entry's name,
// time (UTC Unix seconds), encryption, key mode (0 without AES field) and
// sizes, and the archive file's attributes.
int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info);
// Name + ".zip" exists and is a single-file zip copy.
[[nodiscard]] bool IsSingleZipFile(const QString &Name);
// Flag 0x100 (encrypted names) of the archive's first local header; KeyMode
// gets that header's AES strength (0 without AES field, -1 without header).
[[nodiscard]] bool IsZipNameEncrypted(const QString &ZipName, int &KeyMode);

// Bytes of all segments together; 0 when ZipName is missing.
qint64 GetZipArchiveSize(const QString &ZipName);
// The number of segment files before ZipName; 0 without end record.
int GetZipSegmentCount(const QString &ZipName);

// Deletes segments 0 .. Count - 1 (the archive's own count when Count < 0),
// then ZipName; stops at the first failure with its Windows error number. 0
// when done or when ZipName is missing.
[[nodiscard]] int DeleteZipArchive(const QString &ZipName, int Count = -1);
// Copies every segment and the last file of SourceName to DestName's names,
// with their times and attributes. The copies are made under temporary names
// and put in place only when all of them are complete, so a failed copy
// leaves an archive already at DestName as it was. 0, 2 for a missing
// source, or the copy's error number.
[[nodiscard]] int CopyZipArchive(const QString &SourceName, const QString &DestName);
// Renames every segment and the last file of OldName to NewName's names. An
// existing file of a new name is not replaced (183). A failing file is tried
// again after WaitTime * 40 ms while fewer than 26 attempts have been made in
// the call (WaitTime 0: one attempt each); when it keeps failing, the files
// already renamed are given their old names back and its error is returned.
// 0, or 2 for a missing archive.
[[nodiscard]] int RenameZipArchive(const QString &OldName, const QString &NewName, int WaitTime);

} // namespace kelbrin
