#pragma once
// Entry names of the program's zip archives: their two encodings, the check of
// names read from an archive, the name block behind an encrypted name, and the
// file names of the segments of a split archive.
//
// Encodings: a name whose characters all lie below U+0100 and, from U+0080 up,
// all have a code page 437 counterpart (the table of ConvertToOemName, entries
// 0x14 and 0x15 counting as missing) is stored in code page 437 without flag
// 0x800; every other name is stored as UTF-8 with flag 0x800.
// Separators: names are relative paths with '/' between their components, as
// the zip format has it. Archives made on a DOS or Windows host (the program's
// Windows build, and some Windows tools) use '\' instead; reading turns it
// into '/' only for entries whose "version made by" names such a host. In an
// entry made on Unix (this program on Linux, Info-ZIP and the like) a '\' is a
// character of the name, as in every other file name here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace kelbrin {

// Why a name was refused by IsStorableZipName (the name as "%s").
inline constexpr char rsZipNameNotStorable[] =
    "The name \"%s\" is not valid UTF-8; a zip archive cannot hold it";

// False for a name that neither encoding can hold as it is: one whose bytes on
// disk are not valid UTF-8 (it holds the escaped bytes of NativeNames.h).
// Writers report such a file instead of storing it under another name.
[[nodiscard]] bool IsStorableZipName(const QString &name);
// The text for a name IsStorableZipName refused.
QString ZipNameNotStorableText(const QString &name);

// True when the name can be stored in code page 437 (an empty name can).
[[nodiscard]] bool IsOemCompatible(const QString &Name);
// Latin-1 bytes to code page 437: every byte from 0x80 up becomes its table
// entry; one without counterpart becomes a space. Bytes below 0x80 stay.
QByteArray ConvertToOemName(QByteArrayView Name);
// Code page 437 bytes to Latin-1: every byte from 0x80 up becomes its table
// entry (0xD7 for characters without Latin-1 counterpart), 0x15 becomes 0xA7
// and 0x14 becomes 0xB6; other bytes below 0x80 stay.
QByteArray ConvertFromOemName(QByteArrayView Name);

// The stored bytes of a name; sets zfUtf8 in flags for a UTF-8 name and clears
// it for a code page 437 one. The name is stored as given ('/' separators).
QByteArray EncodeZipName(const QString &name, quint16 &flags);
// Whether an entry whose "version made by" is VersionMadeBy separates the
// components of its name with '\': made on MS-DOS/FAT, OS/2 HPFS, Windows
// NTFS (as the format and as Info-ZIP number it) or VFAT.
[[nodiscard]] bool ZipHostUsesBackslashes(quint16 VersionMadeBy);
// The name of stored bytes: UTF-8 with zfUtf8 in flags (invalid sequences
// become U+FFFD), else code page 437 through ConvertFromOemName; with
// BackslashSeparates (ZipHostUsesBackslashes of its record) every '\' then
// becomes '/'.
QString DecodeZipName(QByteArrayView stored, quint16 flags, bool BackslashSeparates);

// The check of a decoded name before anything is made of it on disk. False for
// names that could reach outside the folder they are extracted into or that
// the file system cannot hold: empty names, embedded NUL, absolute names
// ("/..." also as "//server/share/..."), a drive prefix ("C:"), and any ".."
// component. A trailing '/' (directory entry) and "." components are allowed.
[[nodiscard]] bool IsSafeZipName(const QString &name);

// Name blocks behind field 0x9909: a 2-byte length, the stored name bytes and,
// for names below 32 bytes, filler bytes (random values 33 to 96) up to 33
// bytes in all. Names longer than 65535 bytes give an empty block.
QByteArray BuildZipNameBlock(QByteArrayView name);
// The name bytes of a decrypted block; false when the block is shorter than its
// length field says.
[[nodiscard]] bool ParseZipNameBlock(QByteArrayView block, QByteArray &name);
// The visible name of an entry with an encrypted name: its 1-based position as
// 8 upper-case hexadecimal digits ("0000000A" for the tenth entry).
QByteArray ZipCounterName(quint32 position);

// The file of the segment with 0-based index Index of the split archive ZipName:
// the extension replaced by "z" and Index + 1 with at least two digits
// ("/b/Set.zip", 0 -> "/b/Set.z01"; 99 -> "/b/Set.z100"). The last segment is
// ZipName itself.
QString GetZipSegmentName(const QString &ZipName, int Index);

} // namespace kelbrin
