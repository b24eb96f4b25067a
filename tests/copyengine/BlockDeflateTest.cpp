// Large data deflated in blocks on several cores: one valid deflate stream
// with the same bytes for every number of threads, in the deflate layer, in a
// zip archive's entry and in a gzip copy; failures of the source or the sink
// stop the helpers without a hang.

#include "ZipWriteTestSupport.h"

#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZStreams.h"
#include "copyengine/ZipWrite.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

constexpr qint64 BlockSz = DeflateBlockSize;

struct TBlockRun {
  TBlockDeflateResult Result;
  QByteArray Out;
};

// Deflates data with threads helpers; the source stops with false at read
// failRead (0-based, -1 never), the sink at piece failSink.
TBlockRun DeflateInBlocks(const QByteArray &data, int threads, int failRead = -1,
                          int failSink = -1) {
  TBlockRun run;
  qint64 pos = 0;
  int reads = 0;
  int pieces = 0;
  TBlockDeflateIo io;
  io.Read = [&](char *buf, qint64 count, qint64 &got) {
    if (reads++ == failRead)
      return false;
    got = std::min(count, qint64(data.size()) - pos);
    std::memcpy(buf, data.constData() + pos, size_t(got));
    pos += got;
    return true;
  };
  io.Sink = [&](char *buf, qint64 len) {
    if (pieces++ == failSink)
      return false;
    run.Out.append(buf, len);
    return true;
  };
  run.Result = AcquireBlockDeflater()->Run(ZLevelDefault, threads, io);
  return run;
}

// zlib's raw inflate of a whole stream; null on any damage.
QByteArray RawInflate(const QByteArray &in, qint64 expected) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK)
    return {};
  QByteArray out(expected + 1, Qt::Uninitialized);
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
  s.avail_in = uInt(in.size());
  s.next_out = reinterpret_cast<Bytef *>(out.data());
  s.avail_out = uInt(out.size());
  const int ret = inflate(&s, Z_FINISH);
  const bool whole = ret == Z_STREAM_END && s.avail_in == 0;
  out.truncate(qsizetype(s.total_out));
  inflateEnd(&s);
  return whole ? out : QByteArray();
}

// Compressible text, then noise, then text again.
QByteArray MixedData(qint64 size, quint32 seed) {
  QByteArray d = TestData(size, seed);
  const qint64 noise = size / 3;
  if (noise > 0)
    d.replace(qsizetype(size / 3), qsizetype(noise), RandomBytes(noise, seed + 1));
  return d;
}

QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(BlockDeflate, SameStreamForEveryThreadCount) {
  const qint64 sizes[] = {0,           1,           BlockSz - 1,        BlockSz,
                          BlockSz + 1, 2 * BlockSz, 3 * BlockSz + 12345};
  for (const qint64 size : sizes) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const QByteArray data = MixedData(size, quint32(size % 1000) + 3);
    const TBlockRun one = DeflateInBlocks(data, 1);
    ASSERT_EQ(one.Result.Code, zrOk);
    EXPECT_EQ(one.Result.InTotal, size);
    EXPECT_EQ(one.Result.OutTotal, one.Out.size());
    EXPECT_EQ(one.Result.Crc, UpdateCrc32(0, data.constData(), data.size()));
    EXPECT_TRUE(RawInflate(one.Out, size) == data);
    // Each block reaches back into the one before: text repeated across a
    // border compresses as in one stream.
    if (size > BlockSz) {
      EXPECT_LT(one.Out.size(), size * 2 / 3);
    }
    for (const int threads : {2, 5}) {
      const TBlockRun many = DeflateInBlocks(data, threads);
      ASSERT_EQ(many.Result.Code, zrOk);
      EXPECT_EQ(many.Result.Crc, one.Result.Crc);
      EXPECT_TRUE(many.Out == one.Out) << threads << " threads";
    }
  }
}

TEST(BlockDeflate, FailuresStopWithoutAHang) {
  const QByteArray data = MixedData(6 * BlockSz, 8);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_EQ(DeflateInBlocks(data, threads, 0).Result.Code, zrSourceFailed);
    EXPECT_EQ(DeflateInBlocks(data, threads, 3).Result.Code, zrSourceFailed);
    EXPECT_EQ(DeflateInBlocks(data, threads, -1, 0).Result.Code, zrSinkFailed);
    const TBlockRun late = DeflateInBlocks(data, threads, -1, 4);
    EXPECT_EQ(late.Result.Code, zrSinkFailed);
    EXPECT_LT(late.Result.InTotal, qint64(data.size()));
  }
}

// A large entry of a zip archive and a large gzip copy: the same bytes with
// one deflate thread and with several, read by the standard tools.
TEST(BlockDeflate, LargeZipEntriesAndGzipCopiesAreTheSameForEveryThreadCount) {
  TTempTree tree;
  const QByteArray big = MixedData(DeflateParallelMinSize + 3 * BlockSz + 777, 21);
  tree.WriteFile("src/big.dat", big);
  tree.WriteFile("src/small.txt", TestData(5000, 4));
  const QString src = tree.Path("src");
  for (const QByteArray &password : {QByteArray(), QByteArray("secret")}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "aes");
    QByteArray first;
    for (const int threads : {1, 0, 3}) {
      const QString dir = tree.Path(QStringLiteral("zip%1%2").arg(threads).arg(password.size()));
      QDir().mkpath(dir);
      const QString name = dir + "/A.zip";
      {
        TZipWrite zip(name, src, 0, password, 3);
        zip.SetDeflateThreads(threads);
        zip.AddFile(src + "/small.txt", true);
        zip.AddFile(src + "/big.dat", true);
        zip.WriteDirectory();
        zip.Verify();
        zip.Close();
      }
      EXPECT_EQ(SevenZipTest(name, password), QString());
      if (!password.isEmpty())
        continue; // random salts: the encrypted bytes differ from run to run
      EXPECT_EQ(UnzipTest(name), QString());
      EXPECT_EQ(PythonZipCheck(name, src, {"small.txt", "big.dat"}), QString());
      const QByteArray bytes = FileBytes(name);
      if (first.isEmpty())
        first = bytes;
      EXPECT_TRUE(bytes == first) << threads << " threads";
    }
  }

  tree.MakeDir("gz");
  QByteArray firstGz;
  for (const int threads : {1, 4}) {
    const QString copy = tree.Path(QStringLiteral("gz/big%1.dat.gz").arg(threads));
    TWinCopyThread worker(src + "/big.dat", copy, nullptr,
                          TCopyOptions{coTimeStamp, coCompress, coOverwrite, coVerify}, 64 * 1024);
    worker.SetDeflateThreads(threads);
    ASSERT_TRUE(RunWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0);
    const QByteArray bytes = FileBytes(copy);
    if (firstGz.isEmpty())
      firstGz = bytes;
    EXPECT_TRUE(bytes == firstGz) << threads << " threads";
    if (HaveTool("gzip")) {
      const TToolResult r = RunTool("gzip", {"-dc", copy});
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_TRUE(r.Out == big);
    }
  }
}
