/*
 * Turns the records of a zip archive into little-endian bytes and back, and converts DOS
 * timestamps. Encoders build a record in a byte array through TLeWriter; parsers take bytes
 * fetched by ReadExact through TLeReader, which checks bounds before each number. Local headers
 * and central records share the extra field code, so both sides depend on one field order and one
 * marker test for moving large values into Zip64 form. A writer makes a header, writes it, writes
 * the data, then patches CRC and sizes into the header; the directory end comes after the last
 * central record. Failures travel as EZipError, except where ReadZipLocalHeader turns them into
 * false.
 */
#include "copyengine/ZipFormat.h"

#include "copyengine/ZStreams.h"
#include "copyengine/ZipNames.h"
#include "foundation/FileErrors.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <limits>

namespace kelbrin {

// The zip operation bits are OR-ed in here, so throwing code passes a code without them and the
// result still names the operation.
EZipError::EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg)
    : EKlError(ErrString, ErrCode | feoZip), FSysErrorMsg(ASysErrMsg) {}

namespace {

// Throws with the general text of the cause as the message and the specific detail as the system
// message. Being noreturn, it lets callers go on after a failed check without an else branch.
[[noreturn]] void Fail(int cause, const QString &detail) {
  throw EZipError(FileErrorCauseText(cause), MakeFileError(cause), detail);
}

// Appends little-endian numbers to a byte array.
class TLeWriter {
public:
  explicit TLeWriter(QByteArray &out) : FOut(out) {}
  void U8(quint8 v) { FOut.append(char(v)); }
  void U16(quint16 v) { Put(v); }
  void U32(quint32 v) { Put(v); }
  void U64(quint64 v) { Put(v); }
  void Bytes(QByteArrayView b) { FOut.append(b.data(), b.size()); }

private:
  // The width written follows from the parameter type of the calling method, not from the value:
  // U16(16) gives the two bytes 10 00.
  template <typename T> void Put(T v) {
    char buf[sizeof(T)];
    qToLittleEndian(v, buf);
    FOut.append(buf, sizeof(T));
  }
  QByteArray &FOut;
};

// Reads little-endian numbers from a byte block; reading past its end is
// fecZipFormat with the name of the record.
class TLeReader {
public:
  TLeReader(QByteArrayView data, const char *what) : FData(data), FWhat(what) {}
  quint8 U8() { return quint8(*Take(1)); }
  quint16 U16() { return qFromLittleEndian<quint16>(Take(2)); }
  quint32 U32() { return qFromLittleEndian<quint32>(Take(4)); }
  quint64 U64() { return qFromLittleEndian<quint64>(Take(8)); }
  qsizetype Left() const { return FData.size() - FPos; }

private:
  // The one place where the position moves. The length test comes before the pointer is formed, so
  // a short block throws and the position stays where it was.
  const char *Take(qsizetype n) {
    if (Left() < n)
      Fail(fecZipFormat, QStringLiteral("%1 too short").arg(QLatin1String(FWhat)));
    const char *p = FData.data() + FPos;
    FPos += n;
    return p;
  }
  QByteArrayView FData;
  qsizetype FPos = 0;
  const char *FWhat;
};

// Exactly n bytes from the device, else fecRead.
QByteArray ReadExact(QIODevice &dev, qint64 n, const char *what) {
  QByteArray buf;
  if (n > 0) {
    buf.resize(n);
    qint64 got = 0;
    // A device may deliver fewer bytes than asked for without being at its end, so reading goes on
    // until n bytes have arrived or a read returns nothing or an error.
    while (got < n) {
      const qint64 r = dev.read(buf.data() + got, n - got);
      if (r <= 0)
        break;
      got += r;
    }
    if (got != n) {
      // Subtracting the bytes already received gives the offset where the block began, not the one
      // where reading stopped.
      QString detail = QStringLiteral("%1: %2 of %3 bytes at offset %4")
                           .arg(QLatin1String(what))
                           .arg(got)
                           .arg(n)
                           .arg(dev.pos() - got);
      // QIODevice reports "Unknown error" when no error text was set; that adds nothing to the
      // message and is left out.
      if (!dev.errorString().isEmpty() && dev.errorString() != QLatin1String("Unknown error"))
        detail += QStringLiteral(" (%1)").arg(dev.errorString());
      Fail(fecRead, detail);
    }
  }
  return buf;
}

// A partial write counts as failure. The bytes the device did accept are not taken back.
void WriteAll(QIODevice &dev, const QByteArray &bytes) {
  if (dev.write(bytes) != bytes.size())
    throw EZipError(FileErrorCauseText(fecWrite), MakeFileError(fecWrite), dev.errorString());
}

// The caller chooses the cause, so a failed seek is reported as part of the read or the write it
// belongs to.
void Seek(QIODevice &dev, qint64 pos, int cause) {
  if (!dev.seek(pos))
    Fail(cause, QStringLiteral("cannot seek to offset %1 (%2)").arg(pos).arg(dev.errorString()));
}

void CheckSignature(quint32 found, quint32 expected, const char *what) {
  if (found != expected)
    Fail(fecZipSignature, QStringLiteral("%1: signature 0x%2")
                              .arg(QLatin1String(what))
                              .arg(found, 8, 16, QLatin1Char('0')));
}

// A 32-bit field: the value, or the marker when the value needs Zip64 form.
quint32 Field32(qint64 v) {
  return v >= qint64(ZipMarker32) ? ZipMarker32 : quint32(v);
}
// The test is >= because a value equal to the marker would be read back as "look in the Zip64
// field". 0xFFFFFFFE still fits 32 bits, 0xFFFFFFFF does not.
bool Needs64(qint64 v) {
  return v >= qint64(ZipMarker32) || v < 0;
}

// Has to run before a size is cast to quint32, since the cast would silently drop the high bits:
// 0x100000005 would be stored as 5. Negative sizes are refused too.
void CheckFits32(qint64 v, const char *what) {
  if (Needs64(v))
    Fail(fecZipFormat, QStringLiteral("%1 %2 does not fit a header without Zip64 field")
                           .arg(QLatin1String(what))
                           .arg(v));
}

// Sizes and offsets are kept as qint64; without this check a stored value of 2^63 or more would
// turn negative.
qint64 ToSize(quint64 v) {
  if (v > quint64(std::numeric_limits<qint64>::max()))
    Fail(fecZipFormat, QStringLiteral("Zip64 value out of range"));
  return qint64(v);
}

// The size field has 16 bits and the cast does not check it, so the data must be known to fit:
// ExtraTail calls CheckExtraSize first, and the Zip64 field of a central record holds at most 28
// bytes.
void AppendExtra(TLeWriter &w, quint16 tag, QByteArrayView data) {
  w.U16(tag);
  w.U16(quint16(data.size()));
  w.Bytes(data);
}

// Checks one field, while CheckNameAndExtra checks the whole block. The two length methods build
// the block without calling the latter, so this check also protects their count.
void CheckExtraSize(QByteArrayView data, const char *what) {
  if (data.size() > 0xFFFF)
    Fail(fecZipFormat, QStringLiteral("%1 longer than 65535 bytes").arg(QLatin1String(what)));
}

// Whether a record with that name and those flags carries the Unicode path
// field: a UTF-8 name that is not plain ASCII, stored in clear, in a record
// that has no such field among its other fields yet.
bool NeedsUnicodePath(const QByteArray &name, quint16 flags, const QList<TZipExtraField> &other) {
  if ((flags & zfUtf8) == 0 || (flags & zfEncryptedName) != 0)
    return false;
  if (std::all_of(name.cbegin(), name.cend(), [](char c) { return (uchar(c) & 0x80) == 0; }))
    return false;
  // A record that was read keeps its Unicode path field among the other fields. Encoding it again
  // without this test would write the field twice.
  return std::none_of(other.cbegin(), other.cend(),
                      [](const TZipExtraField &f) { return f.Tag == ZipTagUnicodePath; });
}

// The extra fields of a local header or central record after their Zip64 field.
QByteArray ExtraTail(const QByteArray &name, quint16 flags,
                     const std::optional<TPKExtraEncField> &aes, const QByteArray &encName,
                     const QList<TZipExtraField> &other) {
  QByteArray out;
  TLeWriter w(out);
  if (aes)
    w.Bytes(EncodeAesExtraField(*aes));
  if (!encName.isEmpty()) {
    CheckExtraSize(encName, "encrypted name field");
    AppendExtra(w, ZipTagEncName, encName);
  }
  if (NeedsUnicodePath(name, flags, other)) {
    const QByteArray field = EncodeUnicodePathField(name);
    CheckExtraSize(field, "Unicode path field");
    AppendExtra(w, ZipTagUnicodePath, field);
  }
  for (const TZipExtraField &f : other) {
    CheckExtraSize(f.Data, "extra field");
    AppendExtra(w, f.Tag, f.Data);
  }
  return out;
}

// Both lengths are written as 16-bit numbers. A longer name or block would have its length cut,
// and a reader would then look for the next part at the wrong place.
void CheckNameAndExtra(const QByteArray &name, const QByteArray &extra) {
  if (name.size() > 0xFFFF)
    Fail(fecZipFormat, QStringLiteral("name longer than 65535 bytes"));
  if (extra.size() > 0xFFFF)
    Fail(fecZipFormat, QStringLiteral("extra fields longer than 65535 bytes"));
}

QByteArray LocalExtra(const TZipLocalHeader &hdr) {
  QByteArray extra;
  // The Zip64 field must stay first in the block: PatchZipLocalHeader computes the position of the
  // sizes from that and does not search for the field.
  if (hdr.Zip64)
    extra = EncodeZip64LocalField(hdr.USize, hdr.CSize);
  extra += ExtraTail(hdr.Name, hdr.Flags, hdr.Aes, hdr.EncryptedName, hdr.OtherExtra);
  return extra;
}

// Unlike the local header, which carries both sizes or none, this block holds just the values that
// need 64 bits, so its length depends on the values themselves. Change them and the record length
// may change.
QByteArray CentralExtra(const TZipCentralRecord &rec) {
  QByteArray extra = EncodeZip64CentralField(rec.USize, rec.CSize, rec.LocalOffset, rec.DiskStart,
                                             rec.ForceZip64Field);
  extra += ExtraTail(rec.Name, rec.Flags, rec.Aes, rec.EncryptedName, rec.OtherExtra);
  return extra;
}

} // namespace

// --- Extra fields ------------------------------------------------------------

QByteArray EncodeUnicodePathField(const QByteArray &name) {
  QByteArray out;
  TLeWriter w(out);
  w.U8(1);
  w.U32(UpdateCrc32(0, name.constData(), name.size()));
  w.Bytes(name);
  return out;
}

QByteArray EncodeAesExtraField(const TPKExtraEncField &field) {
  QByteArray out;
  TLeWriter w(out);
  w.U16(field.Tag);
  w.U16(field.ESize);
  w.U16(field.Version);
  w.U16(field.Vendor);
  w.U8(field.Mode);
  w.U16(field.Method);
  return out;
}

// ESize is taken from the actual data length, while the tag keeps its default because the caller
// has already chosen by tag. Bytes after the first 7 are not looked at.
TPKExtraEncField ParseAesExtraField(QByteArrayView data) {
  TLeReader r(data, "AES extra field");
  TPKExtraEncField f;
  f.ESize = quint16(data.size());
  f.Version = r.U16();
  f.Vendor = r.U16();
  f.Mode = r.U8();
  f.Method = r.U16();
  return f;
}

QByteArray EncodeZip64LocalField(qint64 usize, qint64 csize) {
  QByteArray out;
  TLeWriter w(out);
  w.U16(ZipTagZip64);
  w.U16(16);
  w.U64(quint64(usize));
  w.U64(quint64(csize));
  return out;
}

// Example: sizes 5000000000 and 100, offset 0 and disk 0 give one 8-byte value, so the field has
// 12 bytes. A reader can tell which value it is from the marker in the fixed part, so these tests
// must agree with those in EncodeZipCentralRecord.
QByteArray EncodeZip64CentralField(qint64 usize, qint64 csize, qint64 offset, quint32 disk,
                                   bool force) {
  QByteArray values;
  TLeWriter v(values);
  if (Needs64(usize))
    v.U64(quint64(usize));
  if (Needs64(csize))
    v.U64(quint64(csize));
  if (Needs64(offset))
    v.U64(quint64(offset));
  if (disk >= ZipMarker16)
    v.U32(disk);
  if (values.isEmpty() && !force)
    return {};
  QByteArray out;
  TLeWriter w(out);
  AppendExtra(w, ZipTagZip64, values);
  return out;
}

void ReadZip64Field(QByteArrayView data, qint64 *usize, qint64 *csize, qint64 *offset,
                    quint32 *disk) {
  TLeReader r(data, "Zip64 extra field");
  // A null slot is skipped without consuming bytes, because the field has no placeholder for a
  // value that fitted its header. With just csize and disk requested and 12 bytes of data, csize
  // takes the first 8 and disk the last 4.
  for (qint64 *slot : {usize, csize, offset}) {
    if (slot && r.Left() >= 8)
      *slot = ToSize(r.U64());
  }
  if (disk && r.Left() >= 4)
    *disk = r.U32();
}

QList<TZipExtraField> SplitZipExtraFields(QByteArrayView extra) {
  QList<TZipExtraField> fields;
  qsizetype pos = 0;
  // Each round moves at least 4 bytes on, so the loop ends even when fields have size 0. A 10-byte
  // block with one field of 4 data bytes uses 8 and leaves 2, too few for another tag and size.
  while (extra.size() - pos >= 4) {
    const quint16 tag = qFromLittleEndian<quint16>(extra.data() + pos);
    const quint16 size = qFromLittleEndian<quint16>(extra.data() + pos + 2);
    pos += 4;
    // Comparing with the bytes left, not adding size to pos, keeps the test within the block and
    // must come before the slice.
    if (size > extra.size() - pos)
      Fail(fecZipFormat, QStringLiteral("extra field 0x%1 of %2 bytes runs past the header")
                             .arg(tag, 4, 16, QLatin1Char('0'))
                             .arg(size));
    // The data is copied, so the fields may outlive the block they came from.
    fields.append({tag, extra.sliced(pos, size).toByteArray()});
    pos += size;
  }
  return fields;
}

// --- Local header ------------------------------------------------------------

TZipLocalHeader MakeZipFileHeader(const QByteArray &name, quint16 flags, qint32 dosTime,
                                  qint64 size, bool compress, int aesMode, bool &deflate) {
  TZipLocalHeader hdr;
  hdr.Name = name;
  hdr.Flags = flags;
  // Just the value -1 means "no time". Other negative numbers are real times: from 2044 on the
  // year sets the top bit, and the cast keeps those bits unchanged.
  hdr.TimeStamp = dosTime == -1 ? ZipDosEpoch : quint32(dosTime);
  hdr.Zip64 = size > ZipLocalZip64Threshold;
  if (aesMode != 0) {
    hdr.VersionNeeded = ZipVersionAes;
    hdr.Flags |= zfEncrypted;
    hdr.Method = zmAes;
    TPKExtraEncField aes;
    aes.Mode = quint8(aesMode);
    // An unknown size of -1 also lies below the limit and gives version 2; a size of exactly 20
    // gives version 1.
    aes.Version = size < ZipAe2SizeLimit ? 2 : 1;
    // The header's method says AES, so the method needed to unpack the decrypted data is kept in
    // the AES field.
    aes.Method = size != 0 ? zmDeflate : zmStored;
    hdr.Aes = aes;
    deflate = size != 0;
  } else {
    hdr.VersionNeeded = hdr.Zip64 ? ZipVersionZip64 : ZipVersionDefault;
    deflate = compress && size != 0;
    hdr.Method = deflate ? zmDeflate : zmStored;
    if (deflate)
      hdr.Flags |= zfDeflateNormal;
  }
  return hdr;
}

// Builds the extra block to measure it, so the count cannot drift from what is written. An 8-byte
// ASCII name with Zip64 and no other field gives 30 + 8 + 20 = 58; an AES field adds 11.
qint64 ZipLocalHeaderLength(const TZipLocalHeader &hdr) {
  return ZipLocalHeaderSize + hdr.Name.size() + LocalExtra(hdr).size();
}

QByteArray EncodeZipLocalHeader(const TZipLocalHeader &hdr) {
  // With Zip64 the fixed fields get markers whatever the sizes are, so there is nothing to check.
  // Without it, the casts below depend on these two checks.
  if (!hdr.Zip64) {
    CheckFits32(hdr.USize, "uncompressed size");
    CheckFits32(hdr.CSize, "compressed size");
  }
  const QByteArray extra = LocalExtra(hdr);
  CheckNameAndExtra(hdr.Name, extra);
  QByteArray out;
  TLeWriter w(out);
  // The order and widths of these writes fix the offsets used in PatchZipLocalHeader: 4 + 2 + 2 +
  // 2 + 4 bytes put the CRC at 14 and the compressed size at 18.
  w.U32(ZipLocalHeaderSignature);
  w.U16(hdr.VersionNeeded);
  w.U16(hdr.Flags);
  w.U16(hdr.Method);
  w.U32(hdr.TimeStamp);
  w.U32(hdr.Crc);
  w.U32(hdr.Zip64 ? ZipMarker32 : quint32(hdr.CSize));
  w.U32(hdr.Zip64 ? ZipMarker32 : quint32(hdr.USize));
  w.U16(quint16(hdr.Name.size()));
  w.U16(quint16(extra.size()));
  w.Bytes(hdr.Name);
  w.Bytes(extra);
  return out;
}

TZipLocalHeader ReadZipLocalHeaderRecord(QIODevice &dev) {
  const QByteArray fixed = ReadExact(dev, ZipLocalHeaderSize, "local header");
  TLeReader r(fixed, "local header");
  CheckSignature(r.U32(), ZipLocalHeaderSignature, "local header");
  TZipLocalHeader hdr;
  hdr.VersionNeeded = r.U16();
  hdr.Flags = r.U16();
  hdr.Method = r.U16();
  hdr.TimeStamp = r.U32();
  hdr.Crc = r.U32();
  hdr.CSize = r.U32();
  hdr.USize = r.U32();
  const quint16 nameLen = r.U16();
  const quint16 extraLen = r.U16();
  hdr.Name = ReadExact(dev, nameLen, "local header name");
  const QByteArray extra = ReadExact(dev, extraLen, "local header extra fields");
  // The Zip64 field supplies a size just where the fixed field held the marker; a size that fitted
  // its 32 bits is kept even when the field is present.
  for (TZipExtraField &f : SplitZipExtraFields(extra)) {
    switch (f.Tag) {
    case ZipTagZip64:
      hdr.Zip64 = true;
      ReadZip64Field(f.Data, hdr.USize == ZipMarker32 ? &hdr.USize : nullptr,
                     hdr.CSize == ZipMarker32 ? &hdr.CSize : nullptr, nullptr, nullptr);
      break;
    case ZipTagAes:
      hdr.Aes = ParseAesExtraField(f.Data);
      break;
    case ZipTagEncName:
      hdr.EncryptedName = f.Data;
      break;
    default:
      hdr.OtherExtra.append(std::move(f));
    }
  }
  return hdr;
}

// Overwrites bytes in place, so the device must be seekable. If a step throws, the position is not
// restored, and the CRC may already be replaced while the sizes are still the old ones.
void PatchZipLocalHeader(QIODevice &dev, qint64 headerPos, const TZipLocalHeader &hdr) {
  if (!hdr.Zip64) {
    CheckFits32(hdr.USize, "uncompressed size");
    CheckFits32(hdr.CSize, "compressed size");
  }
  const qint64 back = dev.pos();
  QByteArray crc;
  TLeWriter(crc).U32(hdr.Crc);
  QByteArray sizes;
  TLeWriter s(sizes);
  qint64 sizesPos = headerPos + 18;
  if (hdr.Zip64) {
    // The 4 skips the tag and size of the Zip64 field. For a header at 100 with a 5-byte name the
    // sizes begin at 100 + 30 + 5 + 4 = 139. The markers at +18 and +22 stay as they are.
    sizesPos = headerPos + ZipLocalHeaderSize + hdr.Name.size() + 4;
    // The Zip64 field holds the uncompressed size first, the fixed header the compressed size
    // first; hence the opposite order in the two branches.
    s.U64(quint64(hdr.USize));
    s.U64(quint64(hdr.CSize));
  } else {
    s.U32(quint32(hdr.CSize));
    s.U32(quint32(hdr.USize));
  }
  Seek(dev, headerPos + 14, fecWrite);
  WriteAll(dev, crc);
  Seek(dev, sizesPos, fecWrite);
  WriteAll(dev, sizes);
  Seek(dev, back, fecWrite);
}

// info is filled after the whole header has been parsed and the name decoded, so a failure caught
// here leaves it unchanged. The device is not moved back on failure. An encrypted name block is
// not passed on: Filename comes from the stored name.
bool ReadZipLocalHeader(QIODevice &dev, TZipFileInfo &info) {
  try {
    const TZipLocalHeader hdr = ReadZipLocalHeaderRecord(dev);
    // A local header does not say which host made it: its name is read as
    // this system reads names (a single-file copy holds a name without folders).
    info.Filename = DecodeZipName(hdr.Name, hdr.Flags, false);
    info.Flag = hdr.Flags;
    info.Method = hdr.Method;
    info.TimeStamp = hdr.TimeStamp;
    info.Crc = hdr.Crc;
    info.CSize = hdr.CSize;
    info.USize = hdr.USize;
    info.KeyMode = hdr.Aes ? hdr.Aes->Mode : 0;
    return true;
  } catch (const EZipError &) {
    return false;
  }
}

// --- Data descriptor ---------------------------------------------------------

QByteArray EncodeZipDataDescriptor(const TZipDataDescriptor &desc, bool zip64) {
  if (!zip64) {
    CheckFits32(desc.CSize, "compressed size");
    CheckFits32(desc.USize, "uncompressed size");
  }
  QByteArray out;
  TLeWriter w(out);
  w.U32(ZipDataDescriptorSignature);
  w.U32(desc.Crc);
  if (zip64) {
    w.U64(quint64(desc.CSize));
    w.U64(quint64(desc.USize));
  } else {
    w.U32(quint32(desc.CSize));
    w.U32(quint32(desc.USize));
  }
  return out;
}

TZipDataDescriptor ReadZipDataDescriptor(QIODevice &dev, bool zip64) {
  const int sizeBytes = zip64 ? 16 : 8;
  // These 4 bytes are either the signature or already the CRC. If they are the signature, the next
  // 4 replace them, so in both cases bytes starts with the CRC when the sizes are appended.
  QByteArray bytes = ReadExact(dev, 4, "data descriptor");
  if (qFromLittleEndian<quint32>(bytes.constData()) == ZipDataDescriptorSignature)
    bytes = ReadExact(dev, 4, "data descriptor");
  bytes += ReadExact(dev, sizeBytes, "data descriptor");
  TLeReader r(bytes, "data descriptor");
  TZipDataDescriptor desc;
  desc.Crc = r.U32();
  if (zip64) {
    desc.CSize = ToSize(r.U64());
    desc.USize = ToSize(r.U64());
  } else {
    desc.CSize = r.U32();
    desc.USize = r.U32();
  }
  return desc;
}

// --- Central directory record ------------------------------------------------

qint64 ZipCentralRecordLength(const TZipCentralRecord &rec) {
  return ZipCentralRecordSize + rec.Name.size() + CentralExtra(rec).size() + rec.Comment.size();
}

QByteArray EncodeZipCentralRecord(const TZipCentralRecord &rec) {
  const QByteArray extra = CentralExtra(rec);
  CheckNameAndExtra(rec.Name, extra);
  if (rec.Comment.size() > 0xFFFF)
    Fail(fecZipFormat, QStringLiteral("comment longer than 65535 bytes"));
  QByteArray out;
  TLeWriter w(out);
  w.U32(ZipCentralSignature);
  w.U16(rec.VersionMadeBy);
  w.U16(rec.VersionNeeded);
  w.U16(rec.Flags);
  w.U16(rec.Method);
  w.U32(rec.TimeStamp);
  w.U32(rec.Crc);
  // Field32 puts the marker where EncodeZip64CentralField stored the full value. A size of
  // 0xFFFFFFFF thus appears as marker here and as 8 bytes in the extra block.
  w.U32(Field32(rec.CSize));
  w.U32(Field32(rec.USize));
  w.U16(quint16(rec.Name.size()));
  w.U16(quint16(extra.size()));
  w.U16(quint16(rec.Comment.size()));
  // The disk number has its own 16-bit limit: 65534 is written here, 65535 becomes the marker and
  // goes into the Zip64 field as 4 bytes.
  w.U16(rec.DiskStart >= ZipMarker16 ? ZipMarker16 : quint16(rec.DiskStart));
  w.U16(rec.InternalAttr);
  w.U32(rec.ExternalAttr);
  w.U32(Field32(rec.LocalOffset));
  w.Bytes(rec.Name);
  w.Bytes(extra);
  w.Bytes(rec.Comment);
  return out;
}

TZipCentralRecord ReadZipCentralRecord(QIODevice &dev) {
  const QByteArray fixed = ReadExact(dev, ZipCentralRecordSize, "central record");
  TLeReader r(fixed, "central record");
  CheckSignature(r.U32(), ZipCentralSignature, "central record");
  TZipCentralRecord rec;
  rec.VersionMadeBy = r.U16();
  rec.VersionNeeded = r.U16();
  rec.Flags = r.U16();
  rec.Method = r.U16();
  rec.TimeStamp = r.U32();
  rec.Crc = r.U32();
  rec.CSize = r.U32();
  rec.USize = r.U32();
  const quint16 nameLen = r.U16();
  const quint16 extraLen = r.U16();
  const quint16 commentLen = r.U16();
  rec.DiskStart = r.U16();
  rec.InternalAttr = r.U16();
  rec.ExternalAttr = r.U32();
  rec.LocalOffset = r.U32();
  rec.Name = ReadExact(dev, nameLen, "central record name");
  const QByteArray extra = ReadExact(dev, extraLen, "central record extra fields");
  // The comment is read before the extra fields are split, because it follows them in the record;
  // reading it also leaves the device at the next record.
  rec.Comment = ReadExact(dev, commentLen, "central record comment");
  rec.RecordLength = ZipCentralRecordSize + nameLen + extraLen + commentLen;
  for (TZipExtraField &f : SplitZipExtraFields(extra)) {
    switch (f.Tag) {
    case ZipTagZip64:
      // A slot is passed just for a field that holds its marker. Passing others would make
      // ReadZip64Field take bytes that belong to a later value.
      ReadZip64Field(f.Data, rec.USize == ZipMarker32 ? &rec.USize : nullptr,
                     rec.CSize == ZipMarker32 ? &rec.CSize : nullptr,
                     rec.LocalOffset == ZipMarker32 ? &rec.LocalOffset : nullptr,
                     rec.DiskStart == ZipMarker16 ? &rec.DiskStart : nullptr);
      break;
    case ZipTagAes:
      rec.Aes = ParseAesExtraField(f.Data);
      break;
    case ZipTagEncName:
      rec.EncryptedName = f.Data;
      break;
    default:
      rec.OtherExtra.append(std::move(f));
    }
  }
  return rec;
}

// --- End records -------------------------------------------------------------

QByteArray EncodeZipEndRecord(const TZipEndRecord &rec) {
  QByteArray out;
  TLeWriter w(out);
  w.U32(ZipEndSignature);
  w.U16(rec.DiskNumber);
  w.U16(rec.DirStartDisk);
  w.U16(rec.EntriesOnDisk);
  w.U16(rec.TotalEntries);
  w.U32(rec.DirSize);
  w.U32(rec.DirOffset);
  w.U16(rec.CommentLength);
  return out;
}

TZipEndRecord ParseZipEndRecord(QByteArrayView bytes) {
  TLeReader r(bytes, "end record");
  CheckSignature(r.U32(), ZipEndSignature, "end record");
  TZipEndRecord rec;
  rec.DiskNumber = r.U16();
  rec.DirStartDisk = r.U16();
  rec.EntriesOnDisk = r.U16();
  rec.TotalEntries = r.U16();
  rec.DirSize = r.U32();
  rec.DirOffset = r.U32();
  rec.CommentLength = r.U16();
  return rec;
}

QByteArray EncodeZip64EndRecord(const TZip64EndRecord &rec) {
  QByteArray out;
  TLeWriter w(out);
  w.U32(Zip64EndSignature);
  w.U64(rec.RecordSize);
  w.U16(rec.VersionMadeBy);
  w.U16(rec.VersionNeeded);
  w.U32(rec.DiskNumber);
  w.U32(rec.DirStartDisk);
  w.U64(rec.EntriesOnDisk);
  w.U64(rec.TotalEntries);
  w.U64(rec.DirSize);
  w.U64(rec.DirOffset);
  return out;
}

TZip64EndRecord ParseZip64EndRecord(QByteArrayView bytes) {
  TLeReader r(bytes, "Zip64 end record");
  CheckSignature(r.U32(), Zip64EndSignature, "Zip64 end record");
  TZip64EndRecord rec;
  rec.RecordSize = r.U64();
  rec.VersionMadeBy = r.U16();
  rec.VersionNeeded = r.U16();
  rec.DiskNumber = r.U32();
  rec.DirStartDisk = r.U32();
  rec.EntriesOnDisk = r.U64();
  rec.TotalEntries = r.U64();
  rec.DirSize = r.U64();
  rec.DirOffset = r.U64();
  // The fields after the size field take 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes, so a smaller size
  // contradicts the record itself. A larger one is accepted, and the additional bytes are not
  // interpreted here.
  if (rec.RecordSize < 44)
    Fail(fecZipFormat, QStringLiteral("Zip64 end record of %1 bytes").arg(rec.RecordSize));
  return rec;
}

QByteArray EncodeZip64EndLocator(const TZip64EndLocator &loc) {
  QByteArray out;
  TLeWriter w(out);
  w.U32(Zip64LocatorSignature);
  w.U32(loc.EndRecordDisk);
  w.U64(loc.EndRecordOffset);
  w.U32(loc.TotalDisks);
  return out;
}

TZip64EndLocator ParseZip64EndLocator(QByteArrayView bytes) {
  TLeReader r(bytes, "Zip64 end locator");
  CheckSignature(r.U32(), Zip64LocatorSignature, "Zip64 end locator");
  TZip64EndLocator loc;
  loc.EndRecordDisk = r.U32();
  loc.EndRecordOffset = r.U64();
  loc.TotalDisks = r.U32();
  return loc;
}

// Counts and disk numbers switch at 65535, not 65536: 65534 entries still fit the plain end
// record. The position is compared with > because it is not stored in a field of that record.
bool ZipEndNeedsZip64(const TZipDirectoryEnd &end, qint64 positionAfterDir) {
  return positionAfterDir > qint64(ZipMarker32) || end.DiskNumber >= ZipMarker16 ||
         end.DirStartDisk >= ZipMarker16 || end.EntriesOnDisk >= ZipMarker16 ||
         end.TotalEntries >= ZipMarker16 || end.DirSize >= ZipMarker32 ||
         end.DirOffset >= ZipMarker32;
}

void WriteZipDirectoryEnd(QIODevice &dev, const TZipDirectoryEnd &end, bool zeroDiskFields) {
  // Taken before anything is written. The Zip64 end record goes first, so this is also its offset,
  // which the locator stores.
  const qint64 pos = dev.pos();
  const bool zip64 = ZipEndNeedsZip64(end, pos);
  QByteArray out;
  if (zip64) {
    TZip64EndRecord rec;
    rec.DiskNumber = end.DiskNumber;
    rec.DirStartDisk = end.DirStartDisk;
    rec.EntriesOnDisk = end.EntriesOnDisk;
    rec.TotalEntries = end.TotalEntries;
    rec.DirSize = end.DirSize;
    rec.DirOffset = end.DirOffset;
    out += EncodeZip64EndRecord(rec);
    TZip64EndLocator loc;
    loc.EndRecordDisk = end.DiskNumber;
    loc.EndRecordOffset = quint64(pos);
    // Disk numbers count from 0, so the total is one more than the last: a single segment has
    // number 0 and total 1.
    loc.TotalDisks = end.DiskNumber + 1;
    out += EncodeZip64EndLocator(loc);
  }
  auto count16 = [](quint64 v) { return v >= ZipMarker16 ? ZipMarker16 : quint16(v); };
  TZipEndRecord rec;
  if (zeroDiskFields) {
    rec.DiskNumber = rec.DirStartDisk = 0;
  } else if (zip64) {
    rec.DiskNumber = rec.DirStartDisk = ZipMarker16;
  } else {
    // ZipEndNeedsZip64 was false here, so both numbers are below 0xFFFF and the casts lose
    // nothing.
    rec.DiskNumber = quint16(end.DiskNumber);
    rec.DirStartDisk = quint16(end.DirStartDisk);
  }
  rec.EntriesOnDisk = count16(end.EntriesOnDisk);
  rec.TotalEntries = count16(end.TotalEntries);
  rec.DirSize = end.DirSize >= ZipMarker32 ? ZipMarker32 : quint32(end.DirSize);
  // The marker is written even when the offset itself would fit. With zeroDiskFields and small
  // counts it may be the only marker, and without one ReadZipDirectoryEnd would not look for the
  // Zip64 records.
  rec.DirOffset = zip64 ? ZipMarker32 : quint32(end.DirOffset);
  out += EncodeZipEndRecord(rec);
  // The records go out in one write, so they are adjacent and the locator stands exactly where the
  // reader expects it, directly before the end record.
  WriteAll(dev, out);
}

TZipDirectoryEnd ReadZipDirectoryEnd(QIODevice &dev) {
  const qint64 size = dev.size();
  if (size < ZipEndRecordSize)
    Fail(fecZipSignature, QStringLiteral("no end record in %1 bytes").arg(size));
  Seek(dev, size - ZipEndRecordSize, fecRead);
  const TZipEndRecord rec = ParseZipEndRecord(ReadExact(dev, ZipEndRecordSize, "end record"));
  TZipDirectoryEnd end;
  // One marker is enough to switch to the Zip64 records. All six values are then taken from there,
  // even those that the end record could hold.
  const bool marked = rec.DirOffset == ZipMarker32 || rec.DirSize == ZipMarker32 ||
                      rec.TotalEntries == ZipMarker16 || rec.EntriesOnDisk == ZipMarker16 ||
                      rec.DiskNumber == ZipMarker16 || rec.DirStartDisk == ZipMarker16;
  if (!marked) {
    end.DiskNumber = rec.DiskNumber;
    end.DirStartDisk = rec.DirStartDisk;
    end.EntriesOnDisk = rec.EntriesOnDisk;
    end.TotalEntries = rec.TotalEntries;
    end.DirSize = rec.DirSize;
    end.DirOffset = rec.DirOffset;
    return end;
  }
  const qint64 locatorPos = size - ZipEndRecordSize - Zip64LocatorSize;
  if (locatorPos < 0)
    Fail(fecZipSignature, QStringLiteral("no Zip64 end locator"));
  Seek(dev, locatorPos, fecRead);
  const TZip64EndLocator loc =
      ParseZip64EndLocator(ReadExact(dev, Zip64LocatorSize, "Zip64 end locator"));
  // The record must end at or before the locator. In a 200-byte file the locator is at 200 - 22 -
  // 20 = 158, so the record may start at 102 at the latest. If locatorPos is below 56, the
  // subtraction is negative and becomes a huge unsigned number; the second condition catches that
  // case.
  if (loc.EndRecordOffset > quint64(locatorPos - Zip64EndRecordSize) ||
      locatorPos < Zip64EndRecordSize)
    Fail(fecZipFormat,
         QStringLiteral("Zip64 end record offset %1 outside the file").arg(loc.EndRecordOffset));
  // The check above keeps the offset below the file size, so the cast to qint64 cannot change it.
  Seek(dev, qint64(loc.EndRecordOffset), fecRead);
  const TZip64EndRecord rec64 =
      ParseZip64EndRecord(ReadExact(dev, Zip64EndRecordSize, "Zip64 end record"));
  end.DiskNumber = rec64.DiskNumber;
  end.DirStartDisk = rec64.DirStartDisk;
  end.EntriesOnDisk = rec64.EntriesOnDisk;
  end.TotalEntries = rec64.TotalEntries;
  end.DirSize = rec64.DirSize;
  end.DirOffset = rec64.DirOffset;
  end.Zip64 = true;
  return end;
}

// --- DOS date and time ---------------------------------------------------------

quint32 EncodeDosDateTime(const QDate &date, const QTime &time) {
  // Equals ZipDosEpoch. Month and day count from 1 in this format, so 0 would not be a valid date.
  constexpr quint32 first = (0u << 25) | (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
  if (!date.isValid() || !time.isValid() || date.year() < 1980)
    return first;
  // The year has 7 bits, so 1980 + 127 = 2107 is the last one; a later year would run out of its
  // field. The final 29 stands for 58 seconds.
  if (date.year() > 2107)
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // Example: 2024-05-17 13:45:31 gives the date word 44 * 512 + 5 * 32 + 17 = 0x58B1 and the time
  // word 0x6DAF, together 0x58B16DAF. It decodes to 13:45:30.
  const quint32 d =
      (quint32(date.year() - 1980) << 9) | (quint32(date.month()) << 5) | quint32(date.day());
  const quint32 t =
      (quint32(time.hour()) << 11) | (quint32(time.minute()) << 5) | quint32(time.second() / 2);
  return (d << 16) | t;
}

bool DecodeDosDateTime(quint32 dos, QDate &date, QTime &time) {
  const int year = 1980 + int(dos >> 25);
  const int month = int((dos >> 21) & 0x0F);
  const int day = int((dos >> 16) & 0x1F);
  const int hour = int((dos >> 11) & 0x1F);
  const int minute = int((dos >> 5) & 0x3F);
  const int second = int(dos & 0x1F) * 2;
  // Cleared before the check, so a caller that ignores the result does not go on with old values.
  date = QDate();
  time = QTime();
  // The bit fields can hold more than a calendar allows, such as month 15, minute 63 or second 62,
  // so masking alone does not give a valid date or time.
  if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
    return false;
  date = QDate(year, month, day);
  time = QTime(hour, minute, second);
  return true;
}

// The DOS format stores no time zone, so the moment is converted to local time first; the same
// moment gives different numbers on systems in different zones. An invalid value takes the path
// through EncodeDosDateTime to the first DOS date.
quint32 DateTimeToDosDateTime(const QDateTime &dt) {
  if (!dt.isValid())
    return EncodeDosDateTime(QDate(), QTime());
  const QDateTime local = dt.toLocalTime();
  return EncodeDosDateTime(local.date(), local.time());
}

// Reads the fields as local time, the counterpart of the conversion above. A round trip loses the
// odd second and the milliseconds.
QDateTime DosDateTimeToDateTime(quint32 dos) {
  QDate date;
  QTime time;
  if (!DecodeDosDateTime(dos, date, time))
    return {};
  return QDateTime(date, time, Qt::LocalTime);
}

} // namespace kelbrin
