// The AES stream as devices agrees with the stream functions, and the reader
// only vouches for data whose authentication code holds.

#include "copyengine/AesDevices.h"
#include "copyengine/AesLib.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// The header and the code come straight from enc, and the writer passes on only the encrypted data
// between them. The trailer goes out while the writer still exists, so the stream is right only if
// the writer holds nothing back.
QByteArray EncryptWithWriter(TEncryption &enc, const QByteArray &plain) {
  QByteArray out;
  QBuffer dest(&out);
  dest.open(QIODevice::WriteOnly);
  EXPECT_TRUE(enc.WriteHeader(dest));
  TEncryptingWriter w(dest, enc);
  for (qsizetype at = 0; at < plain.size(); at += 1000) // pieces of odd size
    EXPECT_EQ(w.write(plain.constData() + at, std::min<qsizetype>(1000, plain.size() - at)),
              std::min<qsizetype>(1000, plain.size() - at));
  EXPECT_EQ(w.Written(), plain.size());
  EXPECT_TRUE(enc.WriteTrailer(dest));
  return out;
}

// Reads the first `consume` bytes through the reader, then Finish().
bool DecryptWithReader(TEncryption &dec, QByteArray stream, qint64 consume, QByteArray &plain,
                       bool &truncated, qint64 length = -1) {
  QBuffer src(&stream);
  src.open(QIODevice::ReadOnly);
  if (!dec.ReadHeader(src))
    return false;
  // The reader's length counts the encrypted data alone: a 21-byte stream of mode 1, less 10 bytes
  // of header and 10 of code, leaves 1.
  if (length < 0)
    length = stream.size() - dec.GetHeaderSize() - dec.GetTrailerSize();
  TDecryptingReader r(src, dec, length);
  plain = r.read(consume);
  // When less than everything was consumed, Finish() still has to bring the rest into the
  // authentication code before it can answer.
  const bool ok = r.Finish();
  truncated = r.Truncated();
  return ok;
}

} // namespace

TEST(AesDevices, AgreeWithTheStreamFunctions) {
  for (int mode : {1, 3}) {
    for (qsizetype size : {0, 1, 70001}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
      const QByteArray plain = test::TestData(size, quint32(size));
      TEncryption enc("pass word", mode, 4096);
      const QByteArray stream = EncryptWithWriter(enc, plain);
      ASSERT_EQ(stream.size(), size + AesSaltSize(mode) + 12);

      QByteArray copy = stream, out;
      QBuffer in(&copy), dest(&out);
      in.open(QIODevice::ReadOnly);
      dest.open(QIODevice::WriteOnly);
      // Unlike the reader, the stream function takes the length of the whole stream, header and
      // code included.
      EXPECT_EQ(enc.DecryptStreamEx(in, &dest, copy.size(), false), orOk);
      EXPECT_TRUE(out == plain);

      // The reader, consuming all or only part of the data.
      for (qint64 consume : {qint64(size), qint64(size / 2)}) {
        QByteArray got;
        // Starts as true, so that the check below also proves that the helper got as far as asking
        // the reader.
        bool truncated = true;
        EXPECT_TRUE(DecryptWithReader(enc, stream, consume, got, truncated));
        EXPECT_TRUE(got == plain.left(consume));
        EXPECT_FALSE(truncated);
      }
    }
  }
}

TEST(AesDevices, ReaderRefusesDamagedOrCutStreams) {
  const QByteArray plain = test::TestData(50000, 3);
  TEncryption enc("pw", 2, 4096);
  const QByteArray stream = EncryptWithWriter(enc, plain);
  QByteArray got;
  bool truncated = false;

  QByteArray damaged = stream;
  damaged[30000] = char(damaged[30000] ^ 0x01);
  EXPECT_FALSE(DecryptWithReader(enc, damaged, 100, got, truncated)); // damage in the skipped part
  EXPECT_FALSE(truncated);

  const QByteArray cut = stream.left(stream.size() - 3000);
  // The length is taken from the full stream. The default would be worked out from the shortened
  // one, and the reader could not tell that data is missing.
  EXPECT_FALSE(DecryptWithReader(enc, cut, 1 << 20, got, truncated, stream.size() - 26));
  EXPECT_TRUE(truncated);

  TEncryption other("wrong", 2, 4096);
  // Either the verifier in the header or, for the rare password that passes it, the code has to
  // refuse. A refused header leaves truncated as it was, so it is not checked here.
  EXPECT_FALSE(DecryptWithReader(other, stream, 10, got, truncated));
}
