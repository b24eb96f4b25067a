#pragma once
// The records of the program's zip archives, written and parsed one at a time.
//
// Layout (all numbers little-endian):
//   [spanning signature 50 4B 07 08, split archives only, first segment]
//   per entry: local header, name, extra fields, entry data
//   central records (one per entry, in the order of the entries)
//   [Zip64 end of central directory record, Zip64 end locator]
//   end of central directory record (always the last 22 bytes: no comment)
//
// Extra fields this program writes, in this order:
//   0x0001 Zip64 sizes and offsets
//   0x9901 AES field (vendor version 1 = AE-1 or 2 = AE-2, "AE", strength 1-3,
//          real compression method)
//   0x9909 the encrypted name block of an entry whose stored name is an
//          8-digit counter (flag zfEncryptedName)
//
// The marker values 0xFFFFFFFF (sizes, offsets) and 0xFFFF (entry counts, disk
// numbers) mean "the value is in the Zip64 field or record". The encoders
// below therefore move every value that reaches the marker into Zip64 form;
// no record of this program holds a real value that reads as a marker.
//
// Parsers raise EZipError with a file-operation error code (FileConsts.h) for a
// short read (fecRead), a wrong signature (fecZipSignature) and fields that
// contradict each other (fecZipFormat); they never read past the bytes they
// were given. Writers raise EZipError with fecWrite when the device takes
// fewer bytes than asked.

#include "foundation/FileConsts.h"
#include "foundation/KlExceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace kelbrin {

// --- Exception ---------------------------------------------------------------

// The exception of the zip classes. ZipError is the file-operation error code
// given to the constructor with the operation "zip" (feoZip) OR-ed in; it is
// also the code of EKlError. SysErrorMsg is the system's or a lower layer's
// message and may be empty.
class EZipError : public EKlError {
public:
  EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg = QString());

  int ZipError() const noexcept { return Code(); }
  int SysError() const noexcept { return FSysError; }
  const QString &SysErrorMsg() const noexcept { return FSysErrorMsg; }
  // The cause field (bits 0-7) of ZipError.
  int Cause() const noexcept { return FileErrorCause(Code()); }

private:
  int FSysError = 0;
  QString FSysErrorMsg;
};

// --- Constants ---------------------------------------------------------------

inline constexpr quint32 ZipLocalHeaderSignature = 0x04034B50;
inline constexpr quint32 ZipCentralSignature = 0x02014B50;
inline constexpr quint32 ZipEndSignature = 0x06054B50;
inline constexpr quint32 Zip64EndSignature = 0x06064B50;
inline constexpr quint32 Zip64LocatorSignature = 0x07064B50;
// The first 4 bytes of a split archive; the same value optionally begins a data
// descriptor.
inline constexpr quint32 ZipSpanningSignature = 0x08074B50;
inline constexpr quint32 ZipDataDescriptorSignature = 0x08074B50;

inline constexpr int ZipLocalHeaderSize = 30;
inline constexpr int ZipCentralRecordSize = 46;
inline constexpr int ZipEndRecordSize = 22;
inline constexpr int Zip64EndRecordSize = 56;
inline constexpr int Zip64LocatorSize = 20;

// Version needed (and made by, upper byte 0 = MS-DOS attributes).
inline constexpr quint16 ZipVersionDefault = 20;
inline constexpr quint16 ZipVersionZip64 = 45;
inline constexpr quint16 ZipVersionAes = 51;

// General-purpose flags.
inline constexpr quint16 zfEncrypted = 0x0001;      // AES-encrypted entry data
inline constexpr quint16 zfDeflateNormal = 0x0002;  // set with method 8
inline constexpr quint16 zfDataDescriptor = 0x0008; // CRC and sizes follow the data
inline constexpr quint16 zfSingleFile = 0x0080;     // single-file zip copy
inline constexpr quint16 zfEncryptedName = 0x0100;  // stored name is a counter, name in 0x9909
inline constexpr quint16 zfUtf8 = 0x0800;           // name is UTF-8, else code page 437

// Compression methods.
inline constexpr quint16 zmStored = 0;
inline constexpr quint16 zmDeflate = 8;
inline constexpr quint16 zmAes = 99;

// Extra field tags.
inline constexpr quint16 ZipTagZip64 = 0x0001;
inline constexpr quint16 ZipTagAes = 0x9901;
inline constexpr quint16 ZipTagEncName = 0x9909;
// The Unicode path field: version 1, CRC-32 of the stored name, the name in
// UTF-8. The writers add it beside the UTF-8 flag to every record whose name
// is not plain ASCII, for readers that convert names whatever the flag says;
// the reader goes by the flag and keeps the field among the other fields.
inline constexpr quint16 ZipTagUnicodePath = 0x7075;

inline constexpr quint32 ZipMarker32 = 0xFFFFFFFF;
inline constexpr quint16 ZipMarker16 = 0xFFFF;
// A file larger than this gets a Zip64 local header before its compressed size
// is known (the margin covers deflate's growth of incompressible data and the
// AES overhead).
inline constexpr qint64 ZipLocalZip64Threshold = 0xFF000000LL;
// Encrypted files below this size are AE-2 (no CRC in the headers), so that the
// CRC of a tiny file cannot give its content away.
inline constexpr qint64 ZipAe2SizeLimit = 20;

// External attribute bits (low 16 bits: the attribute word of the file).
inline constexpr quint32 ZipAttrDirectory = 0x10;
inline constexpr quint32 ZipAttrArchive = 0x20;
// The host byte of "version made by" (its high byte) of a record made on a
// Unix system: the high 16 bits of its external attributes are then the
// file's mode, which unzip and this program's own restore give the file.
inline constexpr quint16 ZipHostUnix = 3;

// --- Extra fields ------------------------------------------------------------

// One extra field as stored: tag and data (the size is Data's length).
struct TZipExtraField {
  quint16 Tag = 0;
  QByteArray Data;
  bool operator==(const TZipExtraField &) const = default;
};

// The AES extra field (11 bytes with tag and size).
struct TPKExtraEncField {
  quint16 Tag = ZipTagAes;
  quint16 ESize = 7;
  quint16 Version = 2;        // 1 = AE-1, 2 = AE-2
  quint16 Vendor = 0x4541;    // the bytes 'A' 'E'
  quint8 Mode = 1;            // key strength 1, 2, 3 = AES-128, -192, -256
  quint16 Method = zmDeflate; // the real compression method
  bool operator==(const TPKExtraEncField &) const = default;
};
inline constexpr int ZipAesFieldSize = 11;

// The 11 bytes of the field (tag and size included).
QByteArray EncodeAesExtraField(const TPKExtraEncField &field);
// The data of the Unicode path field of a stored UTF-8 name.
QByteArray EncodeUnicodePathField(const QByteArray &name);
// The field from its data (the bytes after tag and size). Data shorter than 7
// bytes is fecZipFormat; vendor and version are taken as they stand.
TPKExtraEncField ParseAesExtraField(QByteArrayView data);

// The Zip64 field of a local header: tag, size 16, uncompressed then compressed
// size (20 bytes).
QByteArray EncodeZip64LocalField(qint64 usize, qint64 csize);
// The Zip64 field of a central record: tag, size, then those of the values that
// do not fit their 32-bit (16-bit for the disk) field, in the order uncompressed
// size, compressed size, local header offset, disk number start. Values that
// reach the marker do not fit. Empty when none needs it and force is false;
// with force a field without values (4 bytes) is written.
QByteArray EncodeZip64CentralField(qint64 usize, qint64 csize, qint64 offset, quint32 disk,
                                   bool force = false);
// Reads a Zip64 field's data: each non-null argument is a value whose header
// field held the marker; in the order uncompressed size, compressed size,
// offset, disk, each takes the next 8 (disk: 4) bytes while the data holds
// them and is otherwise left as it is. A value of 2^63 or more is
// fecZipFormat (no size or offset of a file can be that large).
void ReadZip64Field(QByteArrayView data, qint64 *usize, qint64 *csize, qint64 *offset,
                    quint32 *disk);

// Splits a block of extra fields. Fewer than 4 bytes left at the end are padding
// and are ignored; a field whose size runs past the block is fecZipFormat.
QList<TZipExtraField> SplitZipExtraFields(QByteArrayView extra);

// --- Local header ------------------------------------------------------------

// A local file header with its name and extra fields.
struct TZipLocalHeader {
  quint16 VersionNeeded = ZipVersionDefault;
  quint16 Flags = 0;
  quint16 Method = zmStored;
  quint32 TimeStamp = 0; // DOS date-time
  quint32 Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  // Writing: both sizes go into a 16-byte Zip64 field and the header holds the
  // markers. Reading: the header carried a Zip64 field.
  bool Zip64 = false;
  QByteArray Name; // stored name bytes
  std::optional<TPKExtraEncField> Aes;
  QByteArray EncryptedName; // data of field 0x9909; empty = no field
  // Reading: fields this program does not interpret; writing: appended last.
  QList<TZipExtraField> OtherExtra;
};

// 1980-01-01 00:00:00: the DOS time of entries whose time has none (-1).
inline constexpr quint32 ZipDosEpoch = 0x00210000;

// The local header of a file entry as the program's writers make it (the
// archive writer and the single-file copies decide it here, once):
//  - with aesMode 1-3: version 51, flag 0x0001, method 99 and the AES field
//    of that strength (AE-2 below 20 bytes, else AE-1; real method deflate,
//    stored for an empty file); the data is deflated unless empty.
//  - else version 45 for sizes above ZipLocalZip64Threshold, else 20; method
//    deflate with flag 0x0002 when compress and the size is not 0 (-1 stands
//    for a size not known yet), else stored.
// Sizes above ZipLocalZip64Threshold get the Zip64 field. name and flags are
// the stored name and its flags (EncodeZipName, plus any the caller adds);
// dosTime -1 gives ZipDosEpoch. deflate tells whether the data is deflated.
TZipLocalHeader MakeZipFileHeader(const QByteArray &name, quint16 flags, qint32 dosTime,
                                  qint64 size, bool compress, int aesMode, bool &deflate);

// 30 + name + extra fields of the header as EncodeZipLocalHeader makes it.
qint64 ZipLocalHeaderLength(const TZipLocalHeader &hdr);
// The header bytes. Without Zip64 a size that does not fit below the marker is
// refused with fecZipFormat (it must never be cut or written as the marker).
QByteArray EncodeZipLocalHeader(const TZipLocalHeader &hdr);
// Parses a header at the device's position and leaves the device at the first
// byte of the entry data.
TZipLocalHeader ReadZipLocalHeaderRecord(QIODevice &dev);
// Writes CRC and sizes of hdr into the header written at headerPos (CRC at +14;
// with Zip64 the sizes at +34 + name length as 8-byte values, else at +18 and
// +22 as 4-byte values), then returns to the device's position before the call.
// The header must have been written from the same name and Zip64 choice; sizes
// that no longer fit a header without Zip64 are fecZipFormat.
void PatchZipLocalHeader(QIODevice &dev, qint64 headerPos, const TZipLocalHeader &hdr);

// What readers learn from a local header.
struct TZipFileInfo {
  QString Filename; // decoded name, '/' as separator
  quint16 Flag = 0;
  quint16 Method = 0;
  quint32 TimeStamp = 0;
  quint32 Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  int KeyMode = 0; // strength of the AES field, 0 without
};

// Reads the local header at the device's position into info; on success the
// device stands at the first byte of the entry data. Every failure (short
// read, wrong signature, damaged fields) gives false.
[[nodiscard]] bool ReadZipLocalHeader(QIODevice &dev, TZipFileInfo &info);

// --- Data descriptor ---------------------------------------------------------

// CRC and sizes after the entry data (flag zfDataDescriptor). This program never
// writes one; archives of other programs may hold them.
struct TZipDataDescriptor {
  quint32 Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  bool operator==(const TZipDataDescriptor &) const = default;
};

// With signature; sizes as 8-byte values when zip64, else as 4-byte values
// (a size that does not fit is fecZipFormat).
QByteArray EncodeZipDataDescriptor(const TZipDataDescriptor &desc, bool zip64);
// Reads a descriptor with or without its leading signature.
TZipDataDescriptor ReadZipDataDescriptor(QIODevice &dev, bool zip64);

// --- Central directory record ------------------------------------------------

struct TZipCentralRecord {
  quint16 VersionMadeBy = ZipVersionDefault;
  quint16 VersionNeeded = ZipVersionDefault;
  quint16 Flags = 0;
  quint16 Method = zmStored;
  quint32 TimeStamp = 0;
  quint32 Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  quint32 DiskStart = 0; // segment of the local header
  quint16 InternalAttr = 0;
  quint32 ExternalAttr = 0;
  qint64 LocalOffset = 0; // within the segment
  QByteArray Name;
  std::optional<TPKExtraEncField> Aes;
  QByteArray EncryptedName; // data of field 0x9909; empty = no field
  QList<TZipExtraField> OtherExtra;
  QByteArray Comment; // read only; this program writes none
  // Writing: a Zip64 field even when no value needs one (single-file copies
  // carry one whenever their local header does).
  bool ForceZip64Field = false;
  // Reading: 46 + name + extra + comment.
  qint64 RecordLength = 0;
};

qint64 ZipCentralRecordLength(const TZipCentralRecord &rec);
// The record bytes: values that reach the marker go into the Zip64 field.
QByteArray EncodeZipCentralRecord(const TZipCentralRecord &rec);
// Parses the record at the device's position and leaves the device after it
// (after its comment).
TZipCentralRecord ReadZipCentralRecord(QIODevice &dev);

// --- End records -------------------------------------------------------------

struct TZipEndRecord {
  quint16 DiskNumber = 0;
  quint16 DirStartDisk = 0;
  quint16 EntriesOnDisk = 0;
  quint16 TotalEntries = 0;
  quint32 DirSize = 0;
  quint32 DirOffset = 0;
  quint16 CommentLength = 0;
  bool operator==(const TZipEndRecord &) const = default;
};

struct TZip64EndRecord {
  quint64 RecordSize = 44; // bytes after this field
  quint16 VersionMadeBy = ZipVersionZip64;
  quint16 VersionNeeded = ZipVersionZip64;
  quint32 DiskNumber = 0;
  quint32 DirStartDisk = 0;
  quint64 EntriesOnDisk = 0;
  quint64 TotalEntries = 0;
  quint64 DirSize = 0;
  quint64 DirOffset = 0;
  bool operator==(const TZip64EndRecord &) const = default;
};

struct TZip64EndLocator {
  quint32 EndRecordDisk = 0;
  quint64 EndRecordOffset = 0;
  quint32 TotalDisks = 1;
  bool operator==(const TZip64EndLocator &) const = default;
};

QByteArray EncodeZipEndRecord(const TZipEndRecord &rec);
TZipEndRecord ParseZipEndRecord(QByteArrayView bytes); // 22 bytes
QByteArray EncodeZip64EndRecord(const TZip64EndRecord &rec);
TZip64EndRecord ParseZip64EndRecord(QByteArrayView bytes); // 56 bytes
QByteArray EncodeZip64EndLocator(const TZip64EndLocator &loc);
TZip64EndLocator ParseZip64EndLocator(QByteArrayView bytes); // 20 bytes

// The values the end records stand for.
struct TZipDirectoryEnd {
  quint32 DiskNumber = 0;    // index of the last segment
  quint32 DirStartDisk = 0;  // segment where the central directory begins
  quint64 EntriesOnDisk = 0; // central records in the last segment
  quint64 TotalEntries = 0;
  quint64 DirSize = 0;
  quint64 DirOffset = 0; // within DirStartDisk
  // Reading: the values came from Zip64 end records.
  bool Zip64 = false;
  bool operator==(const TZipDirectoryEnd &) const = default;
};

// True when the end needs Zip64 records: the position after the central
// directory lies beyond 0xFFFFFFFF, or any value reaches its marker.
bool ZipEndNeedsZip64(const TZipDirectoryEnd &end, qint64 positionAfterDir);
// Writes at the device's position (= the end of the central directory): the
// Zip64 end record and locator when needed, then the end record. With Zip64
// records the end record holds markers in its disk and offset fields, and in
// its counts and size where they do not fit. zeroDiskFields keeps the disk
// fields 0 instead (single-file copies).
void WriteZipDirectoryEnd(QIODevice &dev, const TZipDirectoryEnd &end, bool zeroDiskFields = false);
// Reads the end record from the last 22 bytes of the device (an archive comment
// is not supported: the signature must be there, else fecZipSignature) and,
// when it holds a marker, the Zip64 locator from the 20 bytes before it and the
// Zip64 end record it names (fecZipSignature when either is missing,
// fecZipFormat when the locator points outside the device).
TZipDirectoryEnd ReadZipDirectoryEnd(QIODevice &dev);

// --- DOS date and time ---------------------------------------------------------

// A DOS date-time: date in the high word (bits 9-15 year - 1980, 5-8 month,
// 0-4 day), time in the low word (bits 11-15 hour, 5-10 minute, 0-4 seconds / 2).
// Encoding drops an odd second (the format counts two-second steps) and the
// milliseconds; a date before 1980-01-01 gives 1980-01-01 00:00:00, one after
// 2107-12-31 23:59:58 gives that moment, an invalid date or time gives
// 1980-01-01 00:00:00.
quint32 EncodeDosDateTime(const QDate &date, const QTime &time);
// Local date and time of the DOS value; false (and both invalid) when a field
// is out of range (month 0 or 13, day 31 in April, hour 24, second 60, ...).
[[nodiscard]] bool DecodeDosDateTime(quint32 dos, QDate &date, QTime &time);
// The same through QDateTime in local time; an invalid QDateTime for an
// invalid DOS value.
quint32 DateTimeToDosDateTime(const QDateTime &dt);
QDateTime DosDateTimeToDateTime(quint32 dos);

} // namespace kelbrin
