// Zip64 archives: an entry above 4 GiB and an archive of more than 65,535
// entries, both made by independent tools.

#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QStorageInfo>
#include <gtest/gtest.h>

using namespace kelbrin;
using test::RunTool;
using test::TTempTree;

TEST(ZipReadSlow, EntryAboveFourGiB) {
  KELBRIN_REQUIRE_TOOL("zip");
  TTempTree t;
  // The source is larger than 4 GiB and a file system may not keep it sparse, so a machine with
  // little space skips the test instead of failing it.
  if (QStorageInfo(t.Path()).bytesAvailable() < 6LL * 1024 * 1024 * 1024)
    GTEST_SKIP() << "less than 6 GiB free in the temporary folder";

  // A sparse file with data at the start, across the 4 GiB mark and at the end.
  constexpr qint64 size = 4LL * 1024 * 1024 * 1024 + 300 * 1024 * 1024;
  const QString source = t.Path("src/big.bin");
  t.WriteFile("src/big.bin", test::TestData(100000, 31));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The 10000 bytes start 5000 before 0xFFFFFFFF, so they lie on both sides of the largest
    // 32-bit offset.
    ASSERT_TRUE(f.seek(0xFFFFFFFFLL - 5000));
    f.write(test::TestData(10000, 32));
    // Growing the file first leaves a gap that reads as zeros; the last 1000 bytes then bring it
    // to exactly size.
    ASSERT_TRUE(f.resize(size - 1000));
    ASSERT_TRUE(f.seek(size - 1000));
    f.write(test::TestData(1000, 33));
  }
  const QString zipName = t.Path("big.zip");
  const auto r = RunTool("zip", {"-q", "-1", zipName, "big.bin"}, {}, 1800000, t.Path("src"));
  ASSERT_EQ(r.ExitCode, 0) << r.Err;

  TZipRead zip(zipName);
  zip.ReadDirectory();
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.Directory()[0].Header->USize, size);
  // USize is 4609540096, more than a 32-bit field can hold, so the entry needs the Zip64 form.
  EXPECT_TRUE(zip.Directory()[0].Header->Zip64);
  EXPECT_NO_THROW(zip.TestEntry(0));
  EXPECT_NO_THROW(zip.CompareToFile(0, source));

  // One byte changed above 4 GiB is found by the streamed comparison.
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The data across the mark ends before this offset, so the byte was zero and "x" is sure to
    // differ. Closing the file at the end of the block flushes the change before the comparison.
    ASSERT_TRUE(f.seek(0x100000000LL + 12345));
    f.write("x", 1);
  }
  try {
    zip.CompareToFile(0, source);
    ADD_FAILURE() << "the difference was not found";
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x411E);
  }
}

TEST(ZipReadSlow, MoreThan65535Entries) {
  TTempTree t;
  // Five more than 65535, the largest value of the 16-bit entry count.
  constexpr int count = 65540;
  const QByteArray script = R"(
import io, sys, zipfile
buf = io.BytesIO()  # in memory: far fewer system calls than writing the file entry by entry
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        z.writestr("d%03d/f%05d.txt" % (i // 1000, i), b"entry %d" % i)
open(sys.argv[1], "wb").write(buf.getvalue())
)";
  const auto r = RunTool(
      test::SystemPython(),
      {"-c", QString::fromUtf8(script), t.Path("many.zip"), QString::number(count)}, {}, 600000);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;

  QFile file(t.Path("many.zip"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(GetZipEntryCount(file), count);
  // Zero is the result for an archive that is not split.
  EXPECT_EQ(GetZipSegmentCount(t.Path("many.zip")), 0);

  TZipRead zip(t.Path("many.zip"));
  zip.ReadDirectory();
  ASSERT_EQ(zip.Count(), count);
  // The last index is 65539, and 65539 // 1000 is 65, hence the folder d065.
  EXPECT_EQ(zip.Filename(count - 1), QStringLiteral("d065/f%1.txt").arg(count - 1));
  for (int i = 0; i < count; ++i) {
    try {
      zip.TestEntry(i);
    } catch (const EZipError &e) {
      // FAIL leaves the test at the first bad entry, so a broken reader does not print 65540
      // failures.
      FAIL() << i << ": " << e.SysErrorMsg();
    }
  }
  QBuffer last;
  last.open(QIODevice::ReadWrite);
  ASSERT_TRUE(zip.ExtractToStream(count - 1, last));
  EXPECT_EQ(last.data(), QByteArray("entry ") + QByteArray::number(count - 1));
}
