// The copy of a device file from its stream: short reads are read again,
// a stream that ends early or fails is an error, and no partial copy is
// left under the final name.

#include "common/TestSupport.h"
#include "copyengine/WinCopyThread.h"
#include "platform/FileMeta.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Hands out at most Chunk bytes per read; after FailAt bytes a read fails.
class TChoppyStream : public QIODevice {
public:
  TChoppyStream(QByteArray data, qint64 chunk, qint64 failAt = -1)
      : FData(std::move(data)), FChunk(chunk), FFailAt(failAt) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *out, qint64 max) override {
    if (FFailAt >= 0 && FPos >= FFailAt) {
      setErrorString(QStringLiteral("device gone"));
      return -1;
    }
    const qint64 n = std::min({max, FChunk, qint64(FData.size()) - FPos});
    memcpy(out, FData.constData() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray FData;
  qint64 FChunk, FFailAt, FPos = 0;
};

TFileData StreamData(const QByteArray &content, qint64 size, qint64 chunk, qint64 failAt = -1) {
  TFileData d;
  d.FileName = QStringLiteral("f.txt");
  d.FullPath = QStringLiteral("Phone/Internal storage/f.txt");
  d.FileSize = size;
  d.FileAttr = faNormal;
  d.StreamData.FileStream = std::make_shared<TChoppyStream>(content, chunk, failAt);
  return d;
}

int Copy(const TFileData &data, const QString &dest, TCopyOptions options) {
  TWinCopyThread worker(data.FullPath, dest, nullptr, options);
  worker.SetStreamSource(data);
  worker.Start();
  while (!worker.WaitFor(100)) {
  }
  return worker.ErrorCode();
}

} // namespace

TEST(DeviceCopy, StreamSourcesWithShortReadsAndEarlyEnds) {
  TTempTree tree;
  const QByteArray content = QByteArray(300000, 'x') + "tail";
  struct TCase {
    const char *Name;
    TCopyOptions Options;
    const char *Dest;
  };
  const TCase forms[] = {
      {"plain", {coOverwrite, coTimeStamp}, "plain.txt"},
      {"gzip", {coOverwrite, coTimeStamp, coCompress}, "f.txt.gz"},
      {"zip", {coOverwrite, coTimeStamp, coZipCompress, coCompress}, "f.txt.zip"}};
  for (const TCase &c : forms) {
    SCOPED_TRACE(c.Name);
    const QString dest = tree.Path(c.Dest);
    EXPECT_EQ(Copy(StreamData(content, content.size(), 7), dest, c.Options), 0);
    QProcess unpack;
    if (QString::fromUtf8(c.Name) == "gzip")
      unpack.start("gzip", {"-dc", dest});
    else if (QString::fromUtf8(c.Name) == "zip")
      unpack.start("unzip", {"-p", dest});
    else
      unpack.start("cat", {dest});
    ASSERT_TRUE(unpack.waitForFinished(30000));
    EXPECT_EQ(unpack.readAllStandardOutput(), content);
    // A stream shorter than its size, and one that fails: errors, and the
    // final name is not taken.
    const QString failed = tree.Path(QStringLiteral("failed-") + QString::fromUtf8(c.Dest));
    EXPECT_NE(Copy(StreamData(content.left(1000), content.size(), 7), failed, c.Options), 0);
    EXPECT_FALSE(QFileInfo::exists(failed));
    EXPECT_NE(Copy(StreamData(content, content.size(), 4096, 8192), failed, c.Options), 0);
    EXPECT_FALSE(QFileInfo::exists(failed));
  }
}
