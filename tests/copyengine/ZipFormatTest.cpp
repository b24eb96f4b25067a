/*
 * Checks how zip records turn into bytes and back. Most tests fill a record struct, encode it,
 * compare single fields at fixed byte offsets, then parse the same bytes and compare the result
 * with what went in. Raw bytes are checked besides the round trip because an encoder and a parser
 * that share a mistake would still agree with each other. Parsers read from a device, so TBytes
 * wraps byte arrays for them, and expected failures pass through CauseOf, which turns an EZipError
 * into a plain cause code. Sizes around 0xFFFFFFFF recur throughout, since the Zip64 forms begin
 * there.
 */
#include "copyengine/ZipFormat.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// 2^32, the first value that needs more than 32 bits; it is one above 0xFFFFFFFF, which the 32-bit
// fields reserve as the Zip64 marker.
constexpr qint64 GiB4 = 0x100000000LL;

// Does no range check: pos + 2 must not pass the end of b. The tests therefore check the length of
// a record before they look into it.
quint16 U16At(const QByteArray &b, qsizetype pos) {
  return qFromLittleEndian<quint16>(b.constData() + pos);
}
quint32 U32At(const QByteArray &b, qsizetype pos) {
  return qFromLittleEndian<quint32>(b.constData() + pos);
}
quint64 U64At(const QByteArray &b, qsizetype pos) {
  return qFromLittleEndian<quint64>(b.constData() + pos);
}

// A read-only device over bytes.
class TBytes {
public:
  // Keeps its own copy of the data, so a temporary such as bytes.mid(4) may be passed in; the
  // buffer then points at the member and not at the argument.
  explicit TBytes(const QByteArray &data) : FData(data), FBuf(&FData) {
    FBuf.open(QIODevice::ReadOnly);
  }
  // The same device comes back on each call with its position kept, so a test can parse a record
  // and then read on to see where the parser stopped. The reference ends with this object.
  QBuffer &Dev() { return FBuf; }

private:
  // Must stay declared before FBuf: members are built in this order, and FBuf takes the address of
  // FData.
  QByteArray FData;
  QBuffer FBuf;
};

// Bytes after the header are ignored, so a caller may pass the rest of an archive that starts at a
// header.
TZipLocalHeader ParseLocal(const QByteArray &bytes) {
  TBytes src(bytes);
  return ReadZipLocalHeaderRecord(src.Dev());
}

TZipCentralRecord ParseCentral(const QByteArray &bytes) {
  TBytes src(bytes);
  return ReadZipCentralRecord(src.Dev());
}

// The cause of the EZipError that fn raises; -1 when it raises none.
template <typename F> int CauseOf(F fn) {
  // Only EZipError is caught. Any other exception leaves this function and fails the running test.
  try {
    fn();
  } catch (const EZipError &e) {
    // An error code combines an operation and a cause; each error caught here must carry the zip
    // operation, whatever its cause.
    EXPECT_EQ(e.ZipError() & FileOperationMask, feoZip);
    return e.Cause();
  }
  return -1;
}

// Fills every kind of extra field at once. The sizes are small and Zip64 is left alone, so a test
// can encode the same header in either form.
TZipLocalHeader SampleLocal() {
  TZipLocalHeader h;
  h.VersionNeeded = ZipVersionAes;
  h.Flags = zfEncrypted | zfEncryptedName;
  h.Method = zmAes;
  h.TimeStamp = 0x58A16B2F;
  h.Crc = 0xDEADBEEF;
  h.CSize = 1234;
  h.USize = 5678;
  h.Name = "00000001";
  TPKExtraEncField aes;
  // Version 1 and mode 3 differ from the defaults of 2 and 1, so a parser that left the defaults
  // in place would be noticed.
  aes.Version = 1;
  aes.Mode = 3;
  h.Aes = aes;
  h.EncryptedName = QByteArray(53, 'x');
  // A tag with no member of its own in the header; it has to survive the round trip through
  // OtherExtra.
  h.OtherExtra = {{0x5455, QByteArray("\x01\x02\x03\x04\x05", 5)}};
  return h;
}

// Compares member by member, so a failure names the field. A member added to TZipLocalHeader goes
// unchecked until it is added here too.
void ExpectSameLocal(const TZipLocalHeader &a, const TZipLocalHeader &b) {
  EXPECT_EQ(a.VersionNeeded, b.VersionNeeded);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.Method, b.Method);
  EXPECT_EQ(a.TimeStamp, b.TimeStamp);
  EXPECT_EQ(a.Crc, b.Crc);
  EXPECT_EQ(a.CSize, b.CSize);
  EXPECT_EQ(a.USize, b.USize);
  EXPECT_EQ(a.Zip64, b.Zip64);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Aes, b.Aes);
  EXPECT_EQ(a.EncryptedName, b.EncryptedName);
  EXPECT_EQ(a.OtherExtra, b.OtherExtra);
}

} // namespace

// --- Local header --------------------------------------------------------------

TEST(ZipLocalHeader, RoundTripsWithAllExtraFieldsInTheirOrder) {
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    // The sizes of 1234 and 5678 would fit in 32 bits, so the Zip64 field appears purely because
    // the flag asks for it.
    TZipLocalHeader h = SampleLocal();
    h.Zip64 = zip64;
    const QByteArray bytes = EncodeZipLocalHeader(h);
    ASSERT_EQ(bytes.size(), ZipLocalHeaderLength(h));
    EXPECT_EQ(U32At(bytes, 0), ZipLocalHeaderSignature);
    EXPECT_EQ(U32At(bytes, 10), 0x58A16B2Fu); // time in bytes 10-11, date in 12-13
    EXPECT_EQ(U16At(bytes, 26), 8);
    // Zip64 field first, then AES, then 0x9909, then the others.
    qsizetype pos = 30 + 8;
    // The field takes 2 bytes of tag, 2 of length and 16 of data, which moves pos from 38 to 58.
    // Both 32-bit sizes hold the marker, even though the real values would fit.
    if (zip64) {
      EXPECT_EQ(U32At(bytes, 18), ZipMarker32);
      EXPECT_EQ(U32At(bytes, 22), ZipMarker32);
      EXPECT_EQ(U16At(bytes, pos), ZipTagZip64);
      EXPECT_EQ(U16At(bytes, pos + 2), 16);
      EXPECT_EQ(U64At(bytes, pos + 4), 5678u); // uncompressed first
      EXPECT_EQ(U64At(bytes, pos + 12), 1234u);
      pos += 20;
    } else {
      EXPECT_EQ(U32At(bytes, 18), 1234u);
      EXPECT_EQ(U32At(bytes, 22), 5678u);
    }
    // Tag 0x9901, length 7, version 1, the letters "AE", mode 3 and method 8, each number
    // little-endian: 4 + 7 = 11 bytes.
    EXPECT_EQ(bytes.mid(pos, 11), QByteArray::fromHex("0199070001004145030800"));
    EXPECT_EQ(U16At(bytes, pos + 11), ZipTagEncName);
    EXPECT_EQ(U16At(bytes, pos + 13), 53);
    ExpectSameLocal(ParseLocal(bytes), h);
  }
}

TEST(ZipLocalHeader, SizesReachingTheMarkerNeedTheZip64Form) {
  TZipLocalHeader h;
  // The largest size the short form can hold; one more would read as the marker.
  h.USize = 0xFFFFFFFE;
  h.CSize = 0xFFFFFFFE;
  const TZipLocalHeader back = ParseLocal(EncodeZipLocalHeader(h));
  EXPECT_EQ(back.USize, 0xFFFFFFFE);
  EXPECT_FALSE(back.Zip64);

  for (const qint64 size : {qint64(0xFFFFFFFF), GiB4, 5 * GiB4}) {
    SCOPED_TRACE(size);
    h.USize = size;
    // Without the Zip64 flag the encoder refuses the size instead of switching form by itself,
    // because the form decides the length of the header.
    EXPECT_EQ(CauseOf([&] { (void)EncodeZipLocalHeader(h); }), fecZipFormat);
    h.Zip64 = true;
    const TZipLocalHeader z = ParseLocal(EncodeZipLocalHeader(h));
    EXPECT_EQ(z.USize, size);
    EXPECT_EQ(z.CSize, 0xFFFFFFFE);
    // Back to the short form, so that the next size is refused first as well.
    h.Zip64 = false;
  }
}

TEST(ZipLocalHeader, PatchWritesCrcAndSizesInPlace) {
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    TZipLocalHeader h;
    h.Name = "dir/file.bin";
    // The form is fixed when the header is first written. Patching later changes values only, so
    // the space for 64-bit sizes must already be there.
    h.Zip64 = zip64;
    // Four bytes in front put the header at offset 4, so a patch that wrote at the start of the
    // device would be caught.
    QByteArray archive("PK\x07\x08", 4);
    archive += EncodeZipLocalHeader(h);
    archive += QByteArray(100, 'd');
    QBuffer dev(&archive);
    ASSERT_TRUE(dev.open(QIODevice::ReadWrite));
    // An arbitrary position away from the header; the patch must come back to it, so that a writer
    // can go on where it was.
    ASSERT_TRUE(dev.seek(50));
    h.Crc = 0x12345678;
    h.USize = zip64 ? 5 * GiB4 + 3 : 0xFFFFFFFE;
    h.CSize = zip64 ? 0xFFFFFFFF : 77;
    PatchZipLocalHeader(dev, 4, h);
    EXPECT_EQ(dev.pos(), 50);
    // Nothing was inserted or cut: 4 + 42 + 100 bytes in the short form, 20 more with the Zip64
    // field.
    EXPECT_EQ(archive.size(), 4 + ZipLocalHeaderLength(h) + 100);
    ExpectSameLocal(ParseLocal(archive.mid(4)), h);

    if (!zip64) {
      h.USize = 0xFFFFFFFF; // no longer fits the header as written
      EXPECT_EQ(CauseOf([&] { PatchZipLocalHeader(dev, 4, h); }), fecZipFormat);
    }
  }
}

TEST(ZipLocalHeader, FileInfoDecodesNameSizesAndStrength) {
  TZipLocalHeader h = SampleLocal();
  h.Flags = zfEncrypted;
  // The encrypted name goes together with its flag, so that the reported file name comes from the
  // plain Name field.
  h.EncryptedName.clear();
  // A local header names no host: its name is read as this system's, where
  // '\' is a character of a name.
  h.Name = "dir/sub\\file.txt";
  h.Zip64 = true;
  h.USize = 6 * GiB4;
  h.CSize = 5 * GiB4;
  QByteArray bytes = EncodeZipLocalHeader(h) + "DATA";
  TBytes src(bytes);
  TZipFileInfo info;
  ASSERT_TRUE(ReadZipLocalHeader(src.Dev(), info));
  EXPECT_EQ(info.Filename, "dir/sub\\file.txt");
  EXPECT_EQ(info.USize, 6 * GiB4);
  EXPECT_EQ(info.CSize, 5 * GiB4);
  EXPECT_EQ(info.KeyMode, 3);
  EXPECT_EQ(info.Flag, zfEncrypted);
  EXPECT_EQ(info.Method, zmAes);
  EXPECT_EQ(src.Dev().read(4), "DATA"); // stands at the entry data

  // info still holds key mode 3 from the entry above, so this also shows that reading an entry
  // without AES sets the mode back to 0.
  TBytes noAes(EncodeZipLocalHeader(TZipLocalHeader{}));
  ASSERT_TRUE(ReadZipLocalHeader(noAes.Dev(), info));
  EXPECT_EQ(info.KeyMode, 0);
}

// --- Central record --------------------------------------------------------------

TEST(ZipCentralRecord, ValuesReachingTheMarkerMoveToTheZip64Field) {
  struct TCase {
    qint64 USize, CSize, Offset;
    quint32 Disk;
    int Zip64Values; // 8-byte values in the Zip64 field; -1 = no field
  };
  // The disk number has a 16-bit marker of its own, 0xFFFF, and takes 4 bytes in the Zip64 field.
  // In the last case two 8-byte values and the disk give 4 + 16 + 4 = 24 bytes of extra data; with
  // disk 0xFFFF alone it is 4 + 0 + 4 = 8.
  const TCase cases[] = {
      {0, 0, 0, 0, -1},           {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFE, -1},
      {0xFFFFFFFF, 10, 20, 0, 1}, {10, 0xFFFFFFFF, 20, 0, 1},
      {10, 20, 0xFFFFFFFF, 0, 1}, {5 * GiB4, 0xFFFFFFFF, GiB4, 0, 3},
      {1, 2, 3, 0xFFFF, 0},       {GiB4, 2, GiB4 + 1, 70000, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.USize << " " << c.CSize << " " << c.Offset << " " << c.Disk);
    TZipCentralRecord r;
    r.Name = "a.txt";
    r.USize = c.USize;
    r.CSize = c.CSize;
    r.LocalOffset = c.Offset;
    r.DiskStart = c.Disk;
    r.ExternalAttr = 0x21;
    const QByteArray bytes = EncodeZipCentralRecord(r);
    ASSERT_EQ(bytes.size(), ZipCentralRecordLength(r));
    // What a 32-bit field must show: the value itself up to 0xFFFFFFFE, the marker from 0xFFFFFFFF
    // on.
    auto expect32 = [](qint64 v) { return v >= 0xFFFFFFFF ? ZipMarker32 : quint32(v); };
    EXPECT_EQ(U32At(bytes, 20), expect32(c.CSize));
    EXPECT_EQ(U32At(bytes, 24), expect32(c.USize));
    EXPECT_EQ(U32At(bytes, 42), expect32(c.Offset));
    EXPECT_EQ(U16At(bytes, 34), c.Disk >= 0xFFFF ? 0xFFFF : c.Disk);
    const int extraLen = U16At(bytes, 30);
    const bool diskIn64 = c.Disk >= 0xFFFF;
    if (c.Zip64Values < 0) {
      EXPECT_EQ(extraLen, 0);
    } else {
      // The extra data follows the 46 fixed bytes and the 5 bytes of "a.txt".
      EXPECT_EQ(U16At(bytes, 46 + 5), ZipTagZip64);
      EXPECT_EQ(extraLen, 4 + 8 * c.Zip64Values + (diskIn64 ? 4 : 0));
    }
    const TZipCentralRecord back = ParseCentral(bytes);
    EXPECT_EQ(back.USize, c.USize);
    EXPECT_EQ(back.CSize, c.CSize);
    EXPECT_EQ(back.LocalOffset, c.Offset);
    EXPECT_EQ(back.DiskStart, c.Disk);
    EXPECT_EQ(back.ExternalAttr, 0x21u);
    // RecordLength covers the name and extra data too, so adding it to the start of a record leads
    // to the next one.
    EXPECT_EQ(back.RecordLength, bytes.size());
  }
}

TEST(ZipCentralRecord, RoundTripsAesNameFieldAndForcedEmptyZip64Field) {
  TZipCentralRecord r;
  r.VersionMadeBy = r.VersionNeeded = ZipVersionAes;
  r.Flags = zfEncrypted | zfEncryptedName | zfUtf8;
  r.Method = zmAes;
  r.TimeStamp = 0x00210000;
  r.Crc = 0;
  r.CSize = 100;
  r.USize = 19;
  r.DiskStart = 3;
  r.LocalOffset = 4;
  r.Name = "0000000A";
  r.Aes = TPKExtraEncField{};
  r.EncryptedName = QByteArray(61, '\x7F');
  // No value here reaches a marker, so without this flag the record would have no Zip64 field and
  // the AES field would start 4 bytes earlier.
  r.ForceZip64Field = true;
  const QByteArray bytes = EncodeZipCentralRecord(r);
  EXPECT_EQ(bytes.mid(46 + 8, 4), QByteArray::fromHex("01000000")); // Zip64 field without values
  EXPECT_EQ(bytes.mid(46 + 12, 11), QByteArray::fromHex("0199070002004145010800"));
  const TZipCentralRecord back = ParseCentral(bytes);
  EXPECT_EQ(back.Flags, r.Flags);
  EXPECT_EQ(back.Aes, r.Aes);
  EXPECT_EQ(back.EncryptedName, r.EncryptedName);
  EXPECT_EQ(back.Name, r.Name);
  EXPECT_EQ(back.USize, 19);
  EXPECT_EQ(back.DiskStart, 3u);
}

TEST(ZipCentralRecord, MarkerWithoutZip64ValueIsKeptAsRead) {
  // Older writers stored a size of exactly 0xFFFFFFFF bare; it stays readable.
  QByteArray bytes = EncodeZipCentralRecord(TZipCentralRecord{});
  // Offset 24 is the uncompressed size. The record has no extra data, so nothing can replace the
  // marker and it has to be taken as the size itself.
  qToLittleEndian<quint32>(ZipMarker32, bytes.data() + 24);
  EXPECT_EQ(ParseCentral(bytes).USize, 0xFFFFFFFF);
}

// --- Extra fields ------------------------------------------------------------------

TEST(ZipExtraFields, AesFieldTemplateAndShortData) {
  EXPECT_EQ(EncodeAesExtraField(TPKExtraEncField{}), QByteArray::fromHex("0199070002004145010800"));
  // Seven bytes: version 1, vendor 0x4541 from the bytes 41 45, mode 3, method 0x63 = 99. fromHex
  // skips the space. The last call below passes six bytes, one too few.
  const TPKExtraEncField f = ParseAesExtraField(QByteArray::fromHex("0100414503 6300"));
  EXPECT_EQ(f.Version, 1);
  EXPECT_EQ(f.Vendor, 0x4541);
  EXPECT_EQ(f.Mode, 3);
  EXPECT_EQ(f.Method, 99);
  EXPECT_EQ(CauseOf([] { (void)ParseAesExtraField(QByteArray::fromHex("010041450308")); }),
            fecZipFormat);
}

TEST(ZipExtraFields, SplitToleratesPaddingAndRejectsOverruns) {
  // Two fields: tag 0xAAAA with the single byte FF, and tag 0xBBBB with no data. An empty field
  // still counts as one.
  const QByteArray two = QByteArray::fromHex("AAAA0100FF BBBB0000");
  // Three zero bytes are fewer than the 4 a field header takes, so they are dropped as padding
  // instead of being reported as a cut field.
  ASSERT_EQ(SplitZipExtraFields(two + QByteArray(3, '\0')).size(), 2);
  EXPECT_EQ(SplitZipExtraFields(two)[0].Data, QByteArray::fromHex("FF"));
  // The field claims 5 bytes of data where only 2 follow.
  EXPECT_EQ(CauseOf([] { (void)SplitZipExtraFields(QByteArray::fromHex("AAAA0500FFFF")); }),
            fecZipFormat);
}

TEST(ZipExtraFields, Zip64FieldTakesOnlyMarkedValuesAndRejectsHugeOnes) {
  QByteArray data;
  for (quint64 v : {7ull, 9ull}) {
    char b[8];
    qToLittleEndian(v, b);
    data.append(b, 8);
  }
  qint64 u = 1, c = ZipMarker32, o = ZipMarker32;
  // The field does not say which values it holds; they are known by order alone. No uncompressed
  // size is asked for, so the first value, 7, goes to the compressed size and 9 to the offset.
  ReadZip64Field(data, nullptr, &c, &o, nullptr); // compressed size, then offset
  EXPECT_EQ(c, 7);
  EXPECT_EQ(o, 9);
  EXPECT_EQ(u, 1);
  qint64 keep = ZipMarker32;
  // An empty field is no error; the marker stays as the value.
  ReadZip64Field(QByteArray(), &keep, nullptr, nullptr, nullptr);
  EXPECT_EQ(keep, qint64(ZipMarker32));

  // Little-endian 2^63, one more than a qint64 can hold; it must be refused and not turn into a
  // negative size.
  const QByteArray huge = QByteArray::fromHex("0000000000000080");
  EXPECT_EQ(CauseOf([&] { ReadZip64Field(huge, &u, nullptr, nullptr, nullptr); }), fecZipFormat);
}

TEST(ZipDataDescriptor, RoundTripsWithAndWithoutSignature) {
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    const TZipDataDescriptor d{0xCAFEBABE, zip64 ? 5 * GiB4 : 100, zip64 ? 6 * GiB4 : 200};
    const QByteArray bytes = EncodeZipDataDescriptor(d, zip64);
    // Signature and CRC take 4 bytes each, and the two sizes 4 or 8 each: 16 or 24 bytes. The
    // reader has to be told which form it is, as the caller does through zip64.
    EXPECT_EQ(bytes.size(), zip64 ? 24 : 16);
    // The bytes behind the descriptor show that the reader takes exactly its own length.
    TBytes withSig(bytes + "next");
    EXPECT_EQ(ReadZipDataDescriptor(withSig.Dev(), zip64), d);
    EXPECT_EQ(withSig.Dev().read(4), "next");
    // The signature is optional in archives, so the same descriptor must be read with its first 4
    // bytes cut off.
    TBytes bare(bytes.mid(4));
    EXPECT_EQ(ReadZipDataDescriptor(bare.Dev(), zip64), d);
  }
  EXPECT_EQ(CauseOf([] {
              (void)EncodeZipDataDescriptor({0, 0xFFFFFFFF, 0}, false);
            }),
            fecZipFormat);
}

// --- End records -------------------------------------------------------------------

TEST(ZipEndRecords, Zip64RecordsOnlyWhereAValueNeedsThem) {
  struct TCase {
    const char *What;
    TZipDirectoryEnd End;
    bool Zip64;
  };
  // The last member of each End is false on input; the writer decides by the values alone. One
  // value at its marker is enough, as 65534 against 65535 entries shows.
  const TCase cases[] = {
      {"plain", {0, 0, 3, 3, 150, 1000, false}, false},
      {"split", {2, 1, 1, 5, 300, 40, false}, false},
      {"65534 entries", {0, 0, 65534, 65534, 10, 10, false}, false},
      {"65535 entries", {0, 0, 65535, 65535, 10, 10, false}, true},
      {"directory size 0xFFFFFFFF", {0, 0, 1, 1, 0xFFFFFFFF, 10, false}, true},
      {"offset 0xFFFFFFFF", {0, 0, 1, 1, 10, 0xFFFFFFFF, false}, true},
      {"disk 0xFFFF", {0xFFFF, 0xFFFF, 1, 1, 10, 10, false}, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    QByteArray archive(64, 'x'); // stands for the central directory
    QBuffer dev(&archive);
    ASSERT_TRUE(dev.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dev.seek(64));
    WriteZipDirectoryEnd(dev, c.End);
    // The Zip64 end record takes 56 bytes and its locator 20, together the 76 in front of the
    // 22-byte end record.
    EXPECT_EQ(archive.size(), 64 + 22 + (c.Zip64 ? 76 : 0));
    const QByteArray end = archive.right(22);
    if (c.Zip64) {
      EXPECT_EQ(U32At(archive, 64), Zip64EndSignature);
      // The stored length leaves out the signature and the length field itself: 56 - 12 = 44.
      EXPECT_EQ(U64At(archive, 68), 44u);
      // The locator follows the 56-byte record directly: 64 + 56 = 120.
      EXPECT_EQ(U32At(archive, 120), Zip64LocatorSignature);
      EXPECT_EQ(U32At(archive, 124), c.End.DiskNumber);     // disk of the Zip64 record
      EXPECT_EQ(U64At(archive, 128), 64u);                  // its offset
      EXPECT_EQ(U32At(archive, 136), c.End.DiskNumber + 1); // number of disks
      // Once the Zip64 records are written, the disk fields and the offset hold markers even where
      // the real values are small.
      EXPECT_EQ(U16At(end, 4), 0xFFFF);
      EXPECT_EQ(U16At(end, 6), 0xFFFF);
      EXPECT_EQ(U32At(end, 16), ZipMarker32);
    } else {
      EXPECT_EQ(U16At(end, 4), c.End.DiskNumber);
      EXPECT_EQ(U16At(end, 6), c.End.DirStartDisk);
      EXPECT_EQ(U32At(end, 16), c.End.DirOffset);
    }
    EXPECT_EQ(U16At(end, 10), qMin<quint64>(c.End.TotalEntries, 0xFFFF));
    TZipDirectoryEnd expected = c.End;
    // The reader sets this when it took the values from a Zip64 record, so the expectation must
    // differ from the input.
    expected.Zip64 = c.Zip64;
    EXPECT_EQ(ReadZipDirectoryEnd(dev), expected);
  }
}

TEST(ZipEndRecords, ZeroDiskFieldsForSingleFileCopies) {
  QByteArray archive;
  QBuffer dev(&archive);
  ASSERT_TRUE(dev.open(QIODevice::ReadWrite));
  // The directory size forces the Zip64 records; the last argument then makes the disk fields 0
  // where the test above finds 0xFFFF. The size field keeps its marker.
  WriteZipDirectoryEnd(dev, {0, 0, 1, 1, 0xFFFFFFFF, 0, false}, true);
  const QByteArray end = archive.right(22);
  EXPECT_EQ(U16At(end, 4), 0);
  EXPECT_EQ(U16At(end, 6), 0);
  EXPECT_EQ(U32At(end, 12), ZipMarker32);
}

TEST(ZipEndRecords, DirectoryBeyond4GiBIsFoundThroughTheLocator) {
  // A sparse file: the central directory "ends" beyond 4 GiB.
  test::TTempTree tree;
  QFile file(tree.Path("big.zip"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 dirEnd = 5 * GiB4 + 17;
  // Seeking past the end and writing there leaves a hole, so on a file system with sparse files
  // the test needs little real space.
  ASSERT_TRUE(file.seek(dirEnd));
  // The directory would start 120 bytes before the end records, at an offset that only the 64-bit
  // field can hold.
  const TZipDirectoryEnd end{0, 0, 2, 2, 120, quint64(dirEnd - 120), false};
  WriteZipDirectoryEnd(file, end);
  ASSERT_EQ(file.size(), dirEnd + 76 + 22);
  TZipDirectoryEnd expected = end;
  expected.Zip64 = true;
  EXPECT_EQ(ReadZipDirectoryEnd(file), expected);
}

// --- Damaged records ---------------------------------------------------------------

TEST(ZipDamagedRecords, TruncatedRecordsAreReadErrors) {
  TZipLocalHeader h = SampleLocal();
  h.Zip64 = true;
  const QByteArray local = EncodeZipLocalHeader(h);
  TZipCentralRecord c;
  c.Name = "name.txt";
  c.USize = 5 * GiB4;
  c.Comment = "note";
  const QByteArray central = EncodeZipCentralRecord(c);
  // Tries every cut from no bytes at all to one byte short, so each field boundary is crossed.
  // Even a cut inside the extra data must count as a failed read, not as a bad format.
  for (qsizetype n = 0; n < local.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(CauseOf([&] { (void)ParseLocal(local.left(n)); }), fecRead);
    TBytes src(local.left(n));
    TZipFileInfo info;
    // This reader reports a cut header by returning false, where the record reader used by
    // ParseLocal raises an error.
    EXPECT_FALSE(ReadZipLocalHeader(src.Dev(), info));
  }
  for (qsizetype n = 0; n < central.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(CauseOf([&] { (void)ParseCentral(central.left(n)); }), fecRead);
  }
}

TEST(ZipDamagedRecords, WrongSignaturesAndBrokenEndRecords) {
  QByteArray local = EncodeZipLocalHeader(TZipLocalHeader{});
  local[2] = 0x01;
  EXPECT_EQ(CauseOf([&] { (void)ParseLocal(local); }), fecZipSignature);
  // The 30-byte local header is padded to 50 bytes, enough for the 46 fixed bytes of a central
  // record. The wrong signature is thus what fails, not a short read.
  EXPECT_EQ(CauseOf([] { (void)ParseCentral(EncodeZipLocalHeader({}) + QByteArray(20, 0)); }),
            fecZipSignature);

  auto endOf = [](const QByteArray &bytes) {
    return CauseOf([&] {
      TBytes src(bytes);
      (void)ReadZipDirectoryEnd(src.Dev());
    });
  };
  EXPECT_EQ(endOf(QByteArray("PK\x05\x06", 4)), fecZipSignature); // too short
  // The end record is expected in the last 22 bytes; it is not searched for, so trailing text
  // hides it.
  QByteArray withComment = EncodeZipEndRecord({}) + "comment";
  EXPECT_EQ(endOf(withComment), fecZipSignature);

  // A marker in the end record but no locator before it.
  TZipEndRecord marked;
  // 0xFFFF entries is the marker that sends the reader to the locator in the 20 bytes before the
  // end record. Here those bytes are zeros.
  marked.TotalEntries = 0xFFFF;
  EXPECT_EQ(endOf(QByteArray(60, '\0') + EncodeZipEndRecord(marked)), fecZipSignature);
  // A locator pointing past itself.
  TZip64EndLocator loc;
  loc.EndRecordOffset = 1000;
  // The locator itself stands at offset 60 in 102 bytes, so 1000 cannot be the place of a record
  // that comes before it.
  EXPECT_EQ(endOf(QByteArray(60, '\0') + EncodeZip64EndLocator(loc) + EncodeZipEndRecord(marked)),
            fecZipFormat);
  // A locator pointing at something that is no Zip64 end record.
  loc.EndRecordOffset = 0;
  // Offset 0 is in range and 60 bytes lie before the locator, enough for a 56-byte record, but
  // they are zeros and carry no signature.
  EXPECT_EQ(endOf(QByteArray(60, '\0') + EncodeZip64EndLocator(loc) + EncodeZipEndRecord(marked)),
            fecZipSignature);
}

TEST(ZipDamagedRecords, RandomDamageNeverEscapesAsAnythingButEZipError) {
  TZipLocalHeader h = SampleLocal();
  h.Zip64 = true;
  TZipCentralRecord c;
  c.Name = "some/name";
  c.USize = 5 * GiB4;
  c.LocalOffset = GiB4;
  c.Aes = TPKExtraEncField{};
  c.EncryptedName = "abc";
  QByteArray ends(40, 'c');
  {
    QBuffer dev(&ends);
    ASSERT_TRUE(dev.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dev.seek(40));
    // 65535 entries bring in the Zip64 record and the locator, so damage can hit all three end
    // structures.
    WriteZipDirectoryEnd(dev, {1, 0, 65535, 65535, 40, 0, false});
  }
  const QByteArray records[] = {EncodeZipLocalHeader(h), EncodeZipCentralRecord(c), ends};
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  QRandomGenerator rnd(42);
  for (int round = 0; round < 6000; ++round) {
    // The rounds take the three records in turn, 2000 each; the branches below must keep the same
    // order as this array.
    const QByteArray &orig = records[round % 3];
    QByteArray damaged = orig;
    const int flips = 1 + int(rnd.bounded(4));
    for (int i = 0; i < flips; ++i)
      damaged[rnd.bounded(int(damaged.size()))] = char(rnd.bounded(256));
    // The new length runs from 0 to the full size inclusive, so some records are damaged without
    // being cut.
    damaged.truncate(rnd.bounded(int(damaged.size()) + 1));
    try {
      // Damage may still leave a record that parses. Then its values must at least be usable: no
      // negative size or offset, and no record longer than its input.
      if (round % 3 == 0) {
        const TZipLocalHeader r = ParseLocal(damaged);
        EXPECT_GE(r.CSize, 0);
        EXPECT_GE(r.USize, 0);
      } else if (round % 3 == 2) {
        TBytes src(damaged);
        (void)ReadZipDirectoryEnd(src.Dev());
      } else {
        const TZipCentralRecord r = ParseCentral(damaged);
        EXPECT_GE(r.LocalOffset, 0);
        EXPECT_LE(r.RecordLength, damaged.size());
      }
    } catch (const EZipError &) {
    }
  }
}

// --- DOS date and time -------------------------------------------------------------

TEST(ZipDosDateTime, EncodesTwoSecondStepsAndClampsTheRange) {
  struct TCase {
    QDate Date;
    QTime Time;
    quint32 Dos;
  };
  // The date fills the upper 16 bits: 44 years after 1980, month 2, day 29 give 0x585D. The time
  // fills the lower: 13 h, 45 min and 15 two-second steps give 0x6DAF. Dates outside 1980 to 2107
  // move to the nearest end, time included, and an invalid date becomes the start.
  const TCase cases[] = {
      {QDate(1980, 1, 1), QTime(0, 0, 0), 0x00210000},
      {QDate(1980, 1, 1), QTime(0, 0, 1), 0x00210000},          // odd second dropped
      {QDate(2024, 2, 29), QTime(13, 45, 31, 999), 0x585D6DAF}, // 31 s -> 30 s
      {QDate(2024, 2, 29), QTime(13, 45, 30), 0x585D6DAF},
      {QDate(2107, 12, 31), QTime(23, 59, 59), 0xFF9FBF7D},
      {QDate(2150, 6, 1), QTime(12, 0, 0), 0xFF9FBF7D},     // after the range
      {QDate(1979, 12, 31), QTime(23, 59, 58), 0x00210000}, // before it
      {QDate(1601, 1, 1), QTime(0, 0, 0), 0x00210000},
      {QDate(), QTime(), 0x00210000},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Date.toString(Qt::ISODate) + " " + c.Time.toString(Qt::ISODateWithMs));
    EXPECT_EQ(EncodeDosDateTime(c.Date, c.Time), c.Dos);
  }
}

TEST(ZipDosDateTime, DecodesValidValuesAndRejectsImpossibleOnes) {
  QDate d;
  QTime t;
  ASSERT_TRUE(DecodeDosDateTime(0x585D6DAF, d, t));
  EXPECT_EQ(d, QDate(2024, 2, 29));
  EXPECT_EQ(t, QTime(13, 45, 30));
  ASSERT_TRUE(DecodeDosDateTime(0xFF9FBF7D, d, t));
  EXPECT_EQ(d, QDate(2107, 12, 31));
  // Encoded as 23:59:59 above; the odd second is lost for good.
  EXPECT_EQ(t, QTime(23, 59, 58));

  // The time bits are all zero, which is a valid midnight, so only the date can be the cause of
  // the refusal.
  const quint32 bad[] = {
      0x00000000,                                        // month 0, day 0
      (1u << 21) | (0u << 16),                           // day 0
      (13u << 21) | (1u << 16),                          // month 13
      (4u << 21) | (31u << 16),                          // 31 April
      ((2023u - 1980) << 25) | (2u << 21) | (29u << 16), // 29 February 2023
  };
  for (quint32 v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(DecodeDosDateTime(v, d, t));
    // A refused value must not leave the date of an earlier call in the output.
    EXPECT_FALSE(d.isValid());
  }
  // A valid 1 January 1980, so that each refusal below comes from the time part alone.
  const quint32 day = (1u << 21) | (1u << 16);
  EXPECT_FALSE(DecodeDosDateTime(day | (24u << 11), d, t)); // hour 24
  EXPECT_FALSE(DecodeDosDateTime(day | (60u << 5), d, t));  // minute 60
  // Seconds are stored halved, so 30 means 60; the 5-bit field has room for it, but no valid time
  // does.
  EXPECT_FALSE(DecodeDosDateTime(day | 30u, d, t));         // second 60
  EXPECT_FALSE(DosDateTimeToDateTime(0).isValid());
}

TEST(ZipDosDateTime, LocalDateTimeRoundTrip) {
  // The second is even and there are no milliseconds, otherwise the round trip could not give back
  // the same time.
  const QDateTime local(QDate(2019, 7, 14), QTime(8, 9, 10), Qt::LocalTime);
  EXPECT_EQ(DosDateTimeToDateTime(DateTimeToDosDateTime(local)), local);
  const QDateTime utc = local.toUTC();
  // DOS times carry no time zone. A UTC time must be converted to local time before encoding, so
  // both forms of one moment give the same value.
  EXPECT_EQ(DateTimeToDosDateTime(utc), DateTimeToDosDateTime(local));
}
