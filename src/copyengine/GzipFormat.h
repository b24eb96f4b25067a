#pragma once
// The gzip backup file: a single-member gzip file (RFC 1952) with two private
// extra subfields. ".gz" holds raw deflate data, ".gze" the AES stream
// (AesLib.h) of the raw deflate data.
//
// Layout (little-endian):
//   0  ID1 ID2 CM   1F 8B 08
//   3  FLG          0x04 FEXTRA always, + 0x08 FNAME with a name,
//                   + 0x20 when the data is encrypted (private mark)
//   4  MTIME        last-write time of the source, Unix seconds (UTC)
//   8  XFL 0, OS    0 = name in Windows-1252, 11 = name in UTF-8
//  10  XLEN         20, or 26 when encrypted
//  12  subfield 0x0001, LEN 16: compressed size, uncompressed size (Int64 each)
//  32  subfield "KV", LEN 2: key mode 1..3 (encrypted only)
//      FNAME        the source's name without folder, 0-terminated
//      data
//      CRC32        CRC-32 of the source (0 in a ".gze"), ISIZE = size mod 2^32
// The sizes are written as 0 with the header and filled in when the data is
// complete, so files of 4 GiB and more keep their sizes.
//
// The reader also takes gzip files of other programs: without the extra field
// the sizes come from the file size and ISIZE; FCOMMENT is skipped and FHCRC
// is checked. Names read from a header are reduced to a safe base name.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

namespace kelbrin {

inline constexpr quint8 GzId1 = 0x1F;
inline constexpr quint8 GzId2 = 0x8B;
inline constexpr quint8 GzMethodDeflate = 8;
inline constexpr quint8 GzFlagText = 0x01;
inline constexpr quint8 GzFlagHeaderCrc = 0x02;
inline constexpr quint8 GzFlagExtra = 0x04;
inline constexpr quint8 GzFlagName = 0x08;
inline constexpr quint8 GzFlagComment = 0x10;
inline constexpr quint8 GzFlagEncrypted = 0x20;
inline constexpr quint8 GzOsAnsi = 0;
inline constexpr quint8 GzOsUtf8 = 11;
inline constexpr quint16 GzSizesSubfieldId = 0x0001;
inline constexpr quint16 GzKeyModeSubfieldId = 'K' | ('V' << 8);
// Offset of the compressed size in a header written by the program.
inline constexpr qint64 GzSizesOffset = 16;
inline constexpr int GzFixedHeaderSize = 10;
inline constexpr int GzTrailerSize = 8;

// What a compressed or encrypted backup copy holds; also filled for ".enc"
// files and single-file zip copies.
struct TGzFileInfo {
  QString Filename;       // the name stored in the header, empty when none
  quint32 UnixTime = 0;   // MTIME
  quint16 Attr = 0xFFFF;  // attributes of the backup file itself; 0xFFFF = unknown
  qint64 Count = 0;       // files inside: 1 for gzip
  qint64 CSize = 0;       // compressed size
  qint64 USize = 0;       // uncompressed size
  bool Encrypted = false; // a ".gze"
  int EncMode = -1;       // key mode 1..3; -1 when not encrypted
};

// A gzip header as read.
struct TGzHeader {
  QString Filename; // safe base name (SafeGzName), empty when none
  quint32 UnixTime = 0;
  int EncMode = -1; // key mode when the encrypted flag is set, else -1
  qint64 CSize = 0; // from the sizes subfield, else file size - data offset - 8
  qint64 USize = 0; // from the sizes subfield, else ISIZE
  quint8 Flags = 0;
  quint8 Os = 0;
  bool HasSizes = false; // USize is the exact 64-bit size, not ISIZE
  qint64 DataOffset = 0; // position of the first data byte
};

// True when every character of S is below U+0100.
[[nodiscard]] bool IsSingleByteText(const QString &S);

// The bytes of a header name and its OS value: Windows-1252 with OS 0 when
// the name is single-byte text that Windows-1252 can hold, else UTF-8 with
// OS 11. A name whose bytes on disk are not valid UTF-8 (escaped bytes of
// NativeNames.h) can be held by neither: it gives no bytes, and the header
// then carries no name (IsStorableGzName tells the caller to report it).
QByteArray EncodeGzName(const QString &name, quint8 &os);
[[nodiscard]] bool IsStorableGzName(const QString &name);
// Why a backup copy's header holds no name (the name as "%s").
inline constexpr char rsGzNameNotStored[] =
    "The name \"%s\" is not valid UTF-8; the gzip header holds no name";
// OS 0: Windows-1252. Any other OS: UTF-8 when the bytes are valid UTF-8,
// else Windows-1252 (other programs store names in the local code page).
QString DecodeGzName(const QByteArray &bytes, quint8 os);
// A name from outside reduced to what may name a file in a restore folder:
// the part after the last '/', empty when that is empty, "." or "..", or
// holds a NUL character.
[[nodiscard]] QString SafeGzName(const QString &name);
// Unix seconds as MTIME: 0 (no time) before 1970, the largest value after 2106.
[[nodiscard]] quint32 GzUnixTime(qint64 unixSeconds);

// The header of a backup copy with both sizes 0. KeyMode -1 = not encrypted.
QByteArray MakeGzHeader(const QString &Name, quint32 UnixTime, int KeyMode);
// The 16 bytes at GzSizesOffset: compressed and uncompressed size.
QByteArray MakeGzSizes(qint64 CSize, qint64 USize);
// CRC32 and ISIZE.
QByteArray MakeGzTrailer(quint32 Crc, qint64 USize);

// Reads a gzip header from the current position and leaves the device at the
// first data byte. 0 on success; 0x108 (illegal header) when the ID bytes,
// the method or the header CRC are wrong or the sizes are negative; 0x104 when
// the device ends or fails inside the header. errorText (optional) gets why.
[[nodiscard]] int ReadGzHeader(QIODevice &Source, TGzHeader &Header, QString *ErrorText = nullptr);
// The same with the fields as separate results.
[[nodiscard]] int ReadGzHeader(QIODevice &Source, QString &Filename, quint32 &UnixTime,
                               int &EncMode, qint64 &CSize, qint64 &USize);

// Count = 1, Attr = 0xFFFF and the header's fields; false when the header
// cannot be read.
[[nodiscard]] bool ReadGzFileInfo(QIODevice &Source, TGzFileInfo &Info);
// The same from a ".gz" or ".gze" file, with Attr the backup file's own
// attributes (0xFFFF when unknown). A file that cannot be opened raises
// EExtFileStreamError.
[[nodiscard]] bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info);

// CRC32 and ISIZE of a trailer (8 bytes).
struct TGzTrailer {
  quint32 Crc = 0;
  quint32 ISize = 0;
};
[[nodiscard]] TGzTrailer ParseGzTrailer(const char *data);

// Continues a CRC-32 (the start value, the CRC of no data, is 0).
[[nodiscard]] quint32 UpdateGzCrc(quint32 Crc, const void *Buffer, qint64 Len);

} // namespace kelbrin
