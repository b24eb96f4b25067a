/*
 * Checks archive entries and the base archive class against files in temporary folders and buffers
 * in memory. The entry tests pin down what is derived from name, attribute, sizes and offset, and
 * then turn an entry into a central record and back. The archive tests reach the protected helpers
 * through a small subclass, which also supplies the answer to the cancel query. Failures take two
 * forms: a constructor that cannot open or create its file throws EZipError, while the helpers
 * return false or a fec code that the caller has to check.
 */
#include "copyengine/ZipBase.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// Opens the protected helpers of the base class to the tests.
class TTestZip : public TZip {
public:
  using TZip::AddEntry;
  using TZip::CopyStreamPart;
  using TZip::DecryptName;
  using TZip::EncryptName;
  using TZip::OpenNextSegment;
  using TZip::OpenSegment;
  using TZip::SegmentDevice;
  using TZip::TZip;
  // Sets the current segment and the last one to the same index, as in an archive opened at its
  // end: 2 means segments 0, 1 and 2.
  void SetCurSeg(int n) { FCurSeg = FNumSeg = n; }
  bool Cancel = false;
  bool CopyCanceled() const override { return Cancel; }
};

constexpr auto Create = QIODevice::ReadWrite | QIODevice::Truncate;

// A stored, unencrypted entry at offset 0. The CRC is a fixed value, not that of real data, and
// serves to show later that it is copied.
TPkHeader Entry(const QByteArray &name, quint16 attr, qint64 csize, qint64 usize) {
  return TPkHeader(name, QByteArray(), 0, 0, 0x00210000, 0x1234, attr, ZipVersionDefault, 0,
                   zmStored, 0, 0, 0, 0, 0, csize, usize);
}

} // namespace

// --- TPkHeader -----------------------------------------------------------------

TEST(ZipPkHeader, AnEmptyFileIsNoDirectory) {
  EXPECT_FALSE(Entry("empty.txt", 0x20, 0, 0).IsDir);
  EXPECT_TRUE(Entry("dir/", 0x10, 0, 0).IsDir);
  EXPECT_TRUE(Entry("dir/", 0, 0, 0).IsDir);
  // A trailing '\' ends a folder's name only in an entry made on Windows.
  EXPECT_FALSE(Entry("dir\\", 0, 0, 0).IsDir);
  // IsDir is a stored result, not computed on reading, so a field changed by hand takes effect
  // only after UpdateDerived.
  TPkHeader windows = Entry("dir\\", 0, 0, 0);
  windows.BackslashNames = true;
  windows.UpdateDerived();
  EXPECT_TRUE(windows.IsDir);
  EXPECT_TRUE(Entry("00000003", 0x10, 0, 0).IsDir); // counter name of an encrypted one
}

TEST(ZipPkHeader, Zip64FromTheMarkerValueOn) {
  // 0xFFFFFFFF in a 32-bit field is the marker that sends a reader to the Zip64 field, so it
  // cannot stand for a real size. The largest plain value is therefore one less, 0xFFFFFFFE.
  EXPECT_FALSE(Entry("f", 0, 0xFFFFFFFE, 0xFFFFFFFE).Zip64);
  EXPECT_TRUE(Entry("f", 0, 0xFFFFFFFF, 1).Zip64);
  EXPECT_TRUE(Entry("f", 0, 1, 0x100000000LL).Zip64);
  TPkHeader h = Entry("f", 0, 1, 1);
  h.Offset = 0xFFFFFFFF;
  h.UpdateDerived();
  EXPECT_TRUE(h.Zip64);

  TPkHeader copy;
  copy.EBuffer = "mine";
  // Assign takes the offset from its second argument and derives Zip64 anew: h needed it for
  // offset 0xFFFFFFFF, the copy at 77 does not. EBuffer stays the target's own.
  copy.Assign(h, 77);
  EXPECT_EQ(copy.Offset, 77);
  EXPECT_FALSE(copy.Zip64);
  EXPECT_EQ(copy.EBuffer, "mine");
  EXPECT_EQ(copy.FName, "f");
  EXPECT_EQ(copy.CRC, 0x1234u);
}

TEST(ZipPkHeader, CentralRecordCarriesAesFieldsAndEncryptedNames) {
  TPKExtraEncField archiveAes;
  archiveAes.Mode = 3;

  // AE-2 file: CRC 0 in the record, kept in the entry.
  TPkHeader small(ZipCounterName(1), "block", 0, 0, 1, 0xAABBCCDD, 0x20, ZipVersionAes,
                  zfEncrypted | zfEncryptedName, zmAes, 2, 3, zmDeflate, 4, 0x100000000LL, 60, 19);
  TZipCentralRecord r = small.CentralRecord(archiveAes);
  EXPECT_EQ(r.Crc, 0u);
  EXPECT_EQ(small.CRC, 0xAABBCCDDu);
  ASSERT_TRUE(r.Aes);
  EXPECT_EQ(r.Aes->Version, 2);
  EXPECT_EQ(r.Aes->Mode, 3);
  EXPECT_EQ(r.Aes->Method, zmDeflate);
  EXPECT_EQ(r.EncryptedName, "block");
  EXPECT_EQ(r.DiskStart, 4u);
  EXPECT_EQ(r.LocalOffset, 0x100000000LL);
  EXPECT_EQ(r.VersionMadeBy, ZipVersionAes);

  // AE-1 file keeps its CRC.
  TPkHeader big = small;
  big.EncVers = 1;
  EXPECT_EQ(big.CentralRecord(archiveAes).Crc, 0xAABBCCDDu);

  // A directory with an encrypted name keeps it, with the archive's strength.
  TPkHeader dir(ZipCounterName(2), "dirblock", 0, 0, 1, 0, 0x10, ZipVersionAes, zfEncryptedName,
                zmStored, 0, 0, 0, 0, 0, 0, 0);
  // The directory's own AES values are all 0, since it has no encrypted data. Its name block still
  // needs an AES field to be read, so mode 3 comes from archiveAes.
  r = dir.CentralRecord(archiveAes);
  ASSERT_TRUE(r.Aes);
  EXPECT_EQ(r.Aes->Mode, 3);
  EXPECT_EQ(r.Aes->Version, 2);
  EXPECT_EQ(r.Aes->Method, zmStored);
  EXPECT_EQ(r.EncryptedName, "dirblock");

  // A plain entry carries neither field.
  r = Entry("plain.txt", 0x20, 5, 5).CentralRecord(archiveAes);
  EXPECT_FALSE(r.Aes);
  EXPECT_TRUE(r.EncryptedName.isEmpty());

  // Read back, the record gives the same entry.
  const TPkHeader back = TPkHeader::FromCentralRecord([&] {
    TZipCentralRecord rec = small.CentralRecord(archiveAes);
    rec.RecordLength = ZipCentralRecordLength(rec);
    return rec;
  }());
  EXPECT_EQ(back.EncMode, 3);
  EXPECT_EQ(back.EncVers, 2);
  EXPECT_EQ(back.EncMeth, zmDeflate);
  EXPECT_EQ(back.Segment, 4);
  EXPECT_EQ(back.Offset, 0x100000000LL);
  EXPECT_TRUE(back.Zip64);
  // 46 bytes of fixed part, 8 of counter name, then three extra fields with 4 bytes of header
  // each: 8 for the offset, 7 for AES and 5 for "block". That makes 86; the sizes 60 and 19 fit in
  // 32 bits and add nothing.
  EXPECT_EQ(back.DirLength, 46 + 8 + 12 + 11 + 9); // Zip64 field with the offset only
}

// --- TZip --------------------------------------------------------------------------

TEST(ZipBase, OpenAndCreateFailuresAreZipErrors) {
  test::TTempTree tree;
  try {
    TTestZip zip(tree.Path("missing.zip"), {}, 0, 0, QIODevice::ReadOnly);
    FAIL() << "opened a missing file";
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4102);
    EXPECT_TRUE(e.Message().contains("missing.zip"));
    EXPECT_FALSE(e.SysErrorMsg().isEmpty());
  }
  try {
    TTestZip zip(tree.Path("no/such/dir/a.zip"), {}, 0, 0, Create);
    FAIL() << "created a file in a missing folder";
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4101);
    EXPECT_TRUE(e.Message().startsWith("Error creating"));
  }
}

TEST(ZipBase, DefaultsAndBufferSize) {
  test::TTempTree tree;
  TTestZip zip(tree.Path("a.zip"), {}, 0, 0, Create);
  // A buffer size of 0 in the constructor selects this default; another value, such as 4096 below,
  // is taken as given.
  EXPECT_EQ(zip.BufferSize(), 0x80000);
  EXPECT_TRUE(zip.IsEmpty());
  EXPECT_FALSE(zip.IsEncrypted());
  EXPECT_EQ(zip.NumberOfSegments(), 1);
  EXPECT_EQ(zip.ThreadPriority(), QThread::NormalPriority);
  EXPECT_EQ(zip.AesTemplate(), TPKExtraEncField{});
  zip.SetEncryptNames(true);
  EXPECT_FALSE(zip.EncryptNames()); // no password
  zip.SetTempDir(tree.Path("nowhere"));
  EXPECT_EQ(zip.TempDir(), QDir::tempPath());
  zip.SetTempDir(tree.Path());
  EXPECT_EQ(zip.TempDir(), tree.Path());
  zip.AddEntry("x", std::make_unique<TPkHeader>(Entry("x", 0, 1, 1)));
  EXPECT_EQ(zip.IndexOf("x"), 0);
  EXPECT_EQ(zip.IndexOf("X"), -1);
  EXPECT_EQ(zip.IndexOf("X", Qt::CaseInsensitive), 0);
  TTestZip small(tree.Path("b.zip"), {}, 0, 4096, Create);
  EXPECT_EQ(small.BufferSize(), 4096);
}

TEST(ZipBase, InitEncryptionSetsStrengthAndEmptyPasswordRemovesIt) {
  test::TTempTree tree;
  TTestZip zip(tree.Path("a.zip"), "secret", 3, 0, Create);
  ASSERT_TRUE(zip.IsEncrypted());
  ASSERT_NE(zip.Encryption(), nullptr);
  EXPECT_EQ(zip.AesTemplate().Mode, 3);
  zip.SetEncryptNames(true);
  EXPECT_TRUE(zip.EncryptNames());

  zip.InitEncryption(QByteArray(40, 'p'), 0); // strength from the password length
  EXPECT_EQ(zip.AesTemplate().Mode, 2);

  // The empty password decides, whatever the strength: the encryption object goes, and name
  // encryption, switched on above, goes with it.
  zip.InitEncryption({}, 3);
  EXPECT_FALSE(zip.IsEncrypted());
  EXPECT_EQ(zip.Encryption(), nullptr);
  EXPECT_FALSE(zip.EncryptNames());
}

TEST(ZipBase, EncryptedNamesRoundTripAndFailSafely) {
  test::TTempTree tree;
  TTestZip writer(tree.Path("w.zip"), "pass word", 1, 0, Create);
  // Opened after the writer, whose Create mode makes the file. The reader has no strength of its
  // own, so DecryptName gets it as an argument.
  TTestZip reader(tree.Path("w.zip"), "pass word", 0, 0, QIODevice::ReadOnly);
  TTestZip wrong(tree.Path("w.zip"), "other", 1, 0, QIODevice::ReadOnly);
  int reports = 0;
  writer.SetOnProgress([&](TFileAction, qint64, bool) { ++reports; });

  for (const QByteArray &name : {QByteArray("a"), QByteArray(200, 'n')}) {
    SCOPED_TRACE(name.size());
    QByteArray block;
    ASSERT_TRUE(writer.EncryptName(name, block));
    // Salt of 8 bytes for strength 1, 2 bytes of password check, the content and 10 bytes of
    // authentication code. The content has at least 33 bytes, so "a" gives 53, while the 200-byte
    // name gives 8 + 2 + 202 + 10 = 222.
    EXPECT_EQ(block.size(), 8 + 2 + qMax<qsizetype>(33, 2 + name.size()) + 10);
    if (name.size() > 8) {
      EXPECT_FALSE(block.contains(name)); // a single byte may well turn up by chance
    }
    QByteArray back;
    ASSERT_TRUE(reader.DecryptName(block, back, 1)); // strength of the entry's AES field
    EXPECT_EQ(back, name);

    QByteArray untouched = "keep";
    EXPECT_FALSE(wrong.DecryptName(block, untouched));
    QByteArray damaged = block;
    // Byte 12 lies behind the salt and the password check, which take bytes 0 to 9. The password
    // is still accepted, so it is the authentication code that has to reveal the change.
    damaged[12] = char(damaged[12] ^ 1);
    EXPECT_FALSE(reader.DecryptName(damaged, untouched));
    EXPECT_FALSE(reader.DecryptName(block.left(block.size() - 1), untouched));
    EXPECT_EQ(untouched, "keep");
  }
  EXPECT_EQ(reports, 0); // names are no step of a file's progress

  QByteArray buffer = "keep";
  EXPECT_FALSE(writer.EncryptName({}, buffer));
  EXPECT_FALSE(writer.DecryptName({}, buffer));
  EXPECT_EQ(buffer, "keep");
  TTestZip plain(tree.Path("p.zip"), {}, 0, 0, Create);
  EXPECT_FALSE(plain.EncryptName("a", buffer));
  EXPECT_EQ(buffer, "keep");
}

TEST(ZipBase, SegmentsOpenInOrderAndTheLastIsTheArchiveItself) {
  test::TTempTree tree;
  tree.WriteFile("Set.z01", "first");
  tree.WriteFile("Set.z02", "second");
  tree.WriteFile("Set.zip", "last");
  TTestZip zip(tree.Path("Set.zip"), {}, 0, 0, QIODevice::ReadOnly);
  zip.SetCurSeg(2);
  // Moves away from the start on purpose: if the last segment were not rewound on opening, reading
  // it below would give "t" instead of "last".
  ASSERT_TRUE(zip.SetFilePosition(3));

  std::unique_ptr<QFile> seg;
  ASSERT_EQ(zip.OpenSegment(0, seg), 0);
  ASSERT_TRUE(seg);
  EXPECT_EQ(zip.SegmentDevice(seg).readAll(), "first");

  quint16 index = 0;
  // The index is passed by reference and moves on with each segment opened, so repeated calls walk
  // through the set.
  ASSERT_EQ(zip.OpenNextSegment(index, seg), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(zip.SegmentDevice(seg).readAll(), "second");

  ASSERT_EQ(zip.OpenNextSegment(index, seg), 0);
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(seg); // the archive's own stream, from its start
  EXPECT_EQ(zip.SegmentDevice(seg).readAll(), "last");
  EXPECT_TRUE(zip.IsOpen());

  EXPECT_EQ(zip.OpenSegment(2, seg), 0);
  EXPECT_FALSE(seg);
  EXPECT_EQ(zip.OpenNextSegment(index, seg), fecNextSegment); // nothing after the last

  ASSERT_TRUE(QFile::remove(tree.Path("Set.z02")));
  index = 0;
  EXPECT_EQ(zip.OpenNextSegment(index, seg), fecNextSegment);
  EXPECT_EQ(zip.OpenSegment(1, seg), fecNextSegment);
  EXPECT_FALSE(seg);
}

TEST(ZipBase, CopyStreamPartCopiesExactlyAndReportsFailures) {
  test::TTempTree tree;
  TTestZip zip(tree.Path("a.zip"), {}, 0, 1000, Create);
  std::vector<qint64> reports;
  zip.SetOnProgress([&](TFileAction a, qint64 n, bool limit) {
    EXPECT_EQ(a, acCopy);
    EXPECT_TRUE(limit);
    reports.push_back(n);
  });
  QByteArray data = test::TestData(4500, 7);
  QBuffer src(&data);
  ASSERT_TRUE(src.open(QIODevice::ReadOnly));
  ASSERT_TRUE(src.seek(100));
  QByteArray out;
  QBuffer dst(&out);
  ASSERT_TRUE(dst.open(QIODevice::WriteOnly));
  QString msg;
  EXPECT_EQ(zip.CopyStreamPart(src, dst, 4000, true, msg), 0);
  EXPECT_EQ(out, data.mid(100, 4000));
  EXPECT_EQ(src.pos(), 4100);
  // Each report is the running total, not the size of one step; with a buffer of 1000 bytes, 4000
  // bytes take four.
  EXPECT_EQ(reports, (std::vector<qint64>{1000, 2000, 3000, 4000}));
  zip.SetOnProgress({});

  EXPECT_EQ(zip.CopyStreamPart(src, dst, 1000, false, msg), fecRead); // only 400 left

  ASSERT_TRUE(src.seek(0));
  zip.Cancel = true;
  EXPECT_EQ(zip.CopyStreamPart(src, dst, 3000, false, msg), fecUserBreak);
  EXPECT_EQ(src.pos(), 1000); // stopped after the first buffer
}

TEST(ZipBase, CopyToZipMovesBytesBetweenArchives) {
  test::TTempTree tree;
  const QByteArray data = test::TestData(3000, 3);
  tree.WriteFile("src.zip", data);
  TTestZip source(tree.Path("src.zip"), {}, 0, 512, QIODevice::ReadOnly);
  TTestZip dest(tree.Path("dst.zip"), {}, 0, 0, Create);
  ASSERT_TRUE(source.SetFilePosition(1000));
  EXPECT_EQ(source.CopyToZip(dest, 1500), 0);
  EXPECT_EQ(dest.FilePosition(), 1500);
  // The source stands at 2500 of 3000 bytes, so only 500 of the 1000 are there.
  EXPECT_EQ(source.CopyToZip(dest, 1000), fecRead); // beyond the source's end
  // Only the first 1500 bytes are compared, since the failed second copy may have written some
  // more.
  EXPECT_EQ(tree.ReadFile("dst.zip").left(1500), data.mid(1000, 1500));
}
