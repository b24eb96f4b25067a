/*
 * Checks GetStreamHash against known digests, the exact sequence of its progress callbacks, and
 * streams that start midway, end early or fail. The data comes from a QIODevice held in memory,
 * either a QBuffer or a device that misstates its size, so the disk is not involved. The tests
 * share no state and can run in any order.
 */
#include "foundation/Hashes.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kelbrin;

namespace {

// Passes an empty callback, so these runs also cover hashing without a progress receiver. QBuffer
// needs a pointer to a non-const array that outlives it, hence the local copy.
QString Hash(quint8 type, const QByteArray &data, int blockSize = 4096) {
  QByteArray copy = data;
  QBuffer buf(&copy);
  buf.open(QIODevice::ReadOnly);
  return GetStreamHash(type, buf, {}, blockSize);
}

// A device that claims more bytes than it delivers, or fails reading.
class TFaultyDevice : public QIODevice {
public:
  TFaultyDevice(QByteArray data, qint64 claimedSize, bool failAtEnd)
      : FData(std::move(data)), FClaimed(claimedSize), FFail(failAtEnd) {
    // QIODevice refuses to read from a device that is not open.
    open(QIODevice::ReadOnly);
  }
  qint64 size() const override { return FClaimed; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 left = FData.size() - FPos;
    if (left == 0) {
      if (FFail)
        setErrorString("device unplugged");
      // The stored bytes are delivered first in either mode; only a read after them returns 0 for
      // the end or -1 for an error.
      return FFail ? -1 : 0;
    }
    const qint64 n = std::min(left, maxSize);
    memcpy(data, FData.constData() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray FData;
  qint64 FClaimed;
  bool FFail;
  qint64 FPos = 0;
};

} // namespace

TEST(Hashes, PublishedDigests) {
  const struct {
    quint8 Type;
    QByteArray Data;
    const char *Digest;
  } cases[] = {
      {htMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {htMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {htMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {7, "abc", "900150983cd24fb0d6963f7d28e17f72"}, // unknown types mean MD5
      {htSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {htSha1, QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {htSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {htSha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Digest);
    EXPECT_EQ(Hash(c.Type, c.Data), c.Digest);
    EXPECT_EQ(Hash(c.Type, c.Data, 7), c.Digest); // the block size does not matter
  }
  EXPECT_EQ(Hash(htSha256, "abc", 0), Hash(htSha256, "abc")); // no block size: a default
}

TEST(Hashes, ReportsSizePerBlockAndPosition) {
  std::vector<std::pair<int, qint64>> seen;
  const auto record = [&](int status, qint64 value) { seen.emplace_back(status, value); };
  QByteArray data = "abc";
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  EXPECT_EQ(GetStreamHash(htSha256, buf, record, 1),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Each pair is a status and a value: 0 carries the size, 3 a block length, 2 the position
  // reached and 1 the final position. Three one-byte blocks give three pairs of 3 and 2.
  const std::vector<std::pair<int, qint64>> expected = {{0, 3}, {3, 1}, {2, 1}, {3, 1},
                                                        {2, 2}, {3, 1}, {2, 3}, {1, 3}};
  EXPECT_EQ(seen, expected);

  seen.clear();
  QByteArray empty;
  QBuffer none(&empty);
  none.open(QIODevice::ReadOnly);
  EXPECT_EQ(GetStreamHash(htMd5, none, record, 16), "d41d8cd98f00b204e9800998ecf8427e");
  // Without data the size and the end are still reported, with no block between them.
  EXPECT_EQ(seen, (std::vector<std::pair<int, qint64>>{{0, 0}, {1, 0}}));
}

TEST(Hashes, StartsAtTheCurrentPosition) {
  QByteArray data = "xabc";
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  buf.seek(1);
  EXPECT_EQ(GetStreamHash(htMd5, buf, {}, 2), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hashes, ShortStreamEndsTheLoopAndReadErrorsRaise) {
  // The device claims 1000 bytes but holds 3, and the digest must be that of the 3.
  TFaultyDevice shrinking("abc", 1000, false);
  EXPECT_EQ(GetStreamHash(htMd5, shrinking, {}, 2), "900150983cd24fb0d6963f7d28e17f72");
  TFaultyDevice failing("abc", 1000, true);
  EXPECT_THROW((void)GetStreamHash(htMd5, failing, {}, 2), EHashError);
}
