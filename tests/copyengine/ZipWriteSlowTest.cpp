// Zip64 with real sizes: a file above 4 GiB (sparse, so it costs little disk
// space to make but its archive is large), a single-file copy above the
// Zip64 header threshold, and an archive of more than 65,535 entries.

#include "ZipWriteTestSupport.h"

#include "copyengine/SingleZip.h"
#include "copyengine/ZipWrite.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// As qint64, multiples such as 4 * GiB are computed in 64 bits; in int they would overflow.
constexpr qint64 GiB = 1024LL * 1024 * 1024;

// A sparse file of size bytes with a few marks written into it.
QString MakeSparseFile(const TTempTree &tree, const QString &rel, qint64 size) {
  // resize() comes first, so the file has its full length and the few writes fill only small parts
  // of it. The last mark ends exactly at size.
  const QString path = tree.Path(rel);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  EXPECT_TRUE(f.resize(size));
  for (qint64 at : {qint64(0), size / 2, qint64(0x100000010LL), size - 5}) {
    // A mark that would not fit is skipped, because writing it would make the file longer than
    // size. With size 0xFF000001 the mark at 0x100000010 lies past the end and is left out; with
    // 4.5 GiB all four are written.
    if (at <= size - 5) {
      f.seek(at);
      f.write("mark!");
    }
  }
  return path;
}

bool EnoughSpace(const QString &dir, qint64 bytes) {
  // An invalid volume reports -1 bytes, which counts as too little space.
  return QStorageInfo(dir).bytesAvailable() >= bytes;
}

} // namespace

// Writes a large stored entry and then a small one, so that both a size and a local header offset
// exceed 32 bits, then reads the archive with three independent readers.
TEST(ZipWriteSlow, ArchiveWithAFileAbove4GiB) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  if (!EnoughSpace(tree.Path(), 6 * GiB))
    GTEST_SKIP() << "less than 6 GiB free";
  const qint64 size = 4 * GiB + 512 * 1024 * 1024;
  const QString big = MakeSparseFile(tree, "big.img", size);
  tree.WriteFile("after.txt", "after the big file");
  const QString zipName = tree.Path("out/big.zip");
  QDir().mkpath(tree.Path("out"));
  {
    TZipWrite zip(zipName, tree.Path());
    // Stored, so the archive really takes about 4.5 GiB although its source is sparse.
    zip.AddFile(big, false);
    zip.AddFile(tree.Path("after.txt"), true);
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();
  }
  QFile::remove(big); // room for the tools

  const TArchiveRecords recs = ReadArchiveRecords(zipName);
  EXPECT_TRUE(recs.End.Zip64);
  ASSERT_EQ(recs.Records.size(), 2u);
  EXPECT_EQ(recs.Records[0].USize, size);
  EXPECT_EQ(recs.Records[0].CSize, size);
  // The second entry starts behind 4,831,838,208 bytes of stored data, more than the 4,294,967,295
  // a 32-bit offset can hold.
  EXPECT_GT(recs.Records[1].LocalOffset, 0xFFFFFFFFLL);
  EXPECT_EQ(SevenZipTest(zipName), QString());
  // testzip() reads each entry and returns the first with a bad checksum, or None. The seek lands
  // on the mark beyond 4 GiB, which a position cut to 32 bits would miss.
  const char *script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    assert bad is None, bad
    assert z.getinfo('big.img').file_size == int(sys.argv[2])
    with z.open('big.img') as f:
        f.seek(0x100000010)
        assert f.read(5) == b'mark!'
    assert z.read('after.txt') == b'after the big file'
print('ok')
)PY";
  const TToolResult r =
      RunTool(SystemPython(), {"-c", script, zipName, QString::number(size)}, {}, 1800000);
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
}

// A single-file copy of a file one byte above 0xFF000000 bytes: Zip64 local
// header, plain sizes and an empty Zip64 field in the central record.
TEST(ZipWriteSlow, SingleZipCopyAboveTheZip64Threshold) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  if (!EnoughSpace(tree.Path(), 6 * GiB))
    GTEST_SKIP() << "less than 6 GiB free";
  // This is 4,278,190,081, still below 4 GiB, so the size itself fits in 32 bits.
  const qint64 size = 0xFF000001LL;
  const QString source = MakeSparseFile(tree, "disk.img", size);
  const QString copy = tree.Path("disk.img.zip");
  TZipEntryCoder coder(0, 1); // the fastest level: the data is mostly zeros
  {
    // Both files close at the end of this block, which flushes the copy before it is opened again
    // below.
    QFile in(source), out(copy);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite | QIODevice::Truncate));
    TSingleZipEntry entry;
    entry.Name = "disk.img";
    entry.Size = size;
    const TZipDataResult r = WriteSingleZipStream(in, out, entry, true, nullptr, coder, false, {});
    ASSERT_EQ(r.Code, 0) << r.SysErrMsg;
  }
  QFile zipFile(copy);
  ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
  // The fixed part of a local header is 30 bytes: version needed at 4, compressed size at 18,
  // uncompressed size at 22. All ones in a size field refer the reader to the Zip64 extra field.
  const QByteArray head = zipFile.read(30);
  EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 4), ZipVersionZip64);
  EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 18), 0xFFFFFFFFu);
  EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 22), 0xFFFFFFFFu);
  // Reading the header moved the position to 30; verification has to begin at the archive's start.
  zipFile.seek(0);
  EXPECT_EQ(VerifySingleZipStream(zipFile, nullptr, coder, false, {}).Code, 0);
  const TArchiveRecords recs = ReadArchiveRecords(copy);
  ASSERT_EQ(recs.Records.size(), 1u);
  EXPECT_EQ(recs.Records[0].USize, size);
  EXPECT_EQ(SevenZipTest(copy), QString());
}

TEST(ZipWriteSlow, ArchiveOfMoreThan65535Entries) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  // One more than the 16-bit entry counts can express.
  const int count = 65536;
  const QString zipName = tree.Path("many.zip");
  {
    TZipWrite zip(zipName, tree.Path());
    for (int i = 0; i < count; ++i) {
      auto data = std::make_unique<QBuffer>();
      // The data must be set before open(), as QBuffer ignores setData() while it is open.
      data->setData(QStringLiteral("entry %1\n").arg(i).toUtf8());
      data->open(QIODevice::ReadOnly);
      // The number is padded to five digits, so 42 gives e/00042.txt, the form the script below
      // expects. The last argument alternates, mixing both kinds of entry.
      zip.AddStream(std::move(data), QStringLiteral("e/%1.txt").arg(i, 5, 10, QLatin1Char('0')),
                    i % 2 == 0);
    }
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();
  }
  const QByteArray bytes = tree.ReadFile("many.zip");
  // Without an archive comment the end record is exactly the last 22 bytes, with its two entry
  // counts at 8 and 10. Both must hold 0xFFFF, the sign that the real count is in the Zip64
  // record.
  const QByteArray end = bytes.right(22);
  EXPECT_EQ(qFromLittleEndian<quint16>(end.constData() + 8), 0xFFFF);
  EXPECT_EQ(qFromLittleEndian<quint16>(end.constData() + 10), 0xFFFF);
  // The Zip64 locator is 20 bytes long and sits directly before the end record, hence 22 + 20 = 42
  // from the end.
  EXPECT_EQ(bytes.mid(bytes.size() - 42, 4), QByteArray("PK\x06\x07"));
  EXPECT_EQ(ReadArchiveRecords(zipName).Records.size(), size_t(count));
  EXPECT_EQ(SevenZipTest(zipName), QString());
  // Checks order as well as content: the entry at position i must carry number i in both. The raw
  // string leaves \n for Python to turn into a newline.
  const char *script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    assert len(infos) == int(sys.argv[2]), len(infos)
    for i, info in enumerate(infos):
        assert info.filename == 'e/%05d.txt' % i, info.filename
        assert z.read(info) == b'entry %d\n' % i, info.filename
print('ok')
)PY";
  const TToolResult r =
      RunTool(SystemPython(), {"-c", script, zipName, QString::number(count)}, {}, 1800000);
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
}
