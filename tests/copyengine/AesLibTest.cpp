/*
 * Checks the AES stream from the bottom up. The cipher, the key derivation, the HMAC and the
 * counter are first held against published vectors or OpenSSL, so that a failure further down
 * points at the stream logic and not at the primitives. The stream tests then go through in-memory
 * buffers: a header of salt and 2-byte verifier, the encrypted data, and a 10-byte authentication
 * code that is checked only at the end. Header, data and trailer have to come in that order, as
 * the keys exist only between header and trailer. The rest covers passwords, key modes,
 * cancelling, progress and failing devices.
 */
#include "copyengine/AesLib.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <vector>

using namespace kelbrin;
using kelbrin::test::TestData;

namespace {

QByteArray Hex(const char *hex) {
  return QByteArray::fromHex(hex);
}
// Hexadecimal text, so that failures print readably.
QByteArray H(const QByteArray &bytes) {
  return bytes.toHex();
}

// Exposes the header with a chosen salt, so that a stream can be compared
// byte for byte with one made elsewhere.
class TKnownSaltEncryption : public TEncryption {
public:
  using TCrypt::WriteHeaderWithSalt;
  using TEncryption::TEncryption;
};

// The object can be used again for the next stream, as each run writes a new header; several tests
// count on that.
QByteArray EncryptAll(TEncryption &enc, const QByteArray &plain) {
  QByteArray src = plain, out;
  QBuffer in(&src), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.EncryptStreamEx(in, dest, false), orOk);
  return out;
}

// Plain can hold data even when Result is orError, because the code is compared only after the
// data has been written out.
struct TDecrypted {
  TOpResult Result;
  QByteArray Plain;
};

// A negative length means the whole stream. A test passes another one to make the promised length
// disagree with what the source holds.
TDecrypted DecryptAll(TEncryption &enc, QByteArray stream, qint64 length = -1) {
  QByteArray out;
  QBuffer in(&stream), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  const TOpResult r = enc.DecryptStreamEx(in, &dest, length < 0 ? stream.size() : length, false);
  return {r, out};
}

} // namespace

// ---- building blocks against published vectors ----

TEST(AesPrimitives, BlockCipherMatchesFips197) {
  const QByteArray plain = Hex("00112233445566778899aabbccddeeff");
  const struct {
    const char *Key, *Cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Key);
    TAesCtrLe aes;
    const QByteArray key = Hex(c.Key);
    ASSERT_TRUE(aes.Init(key.constData(), key.size()));
    // Encryption works in place, so each key needs a fresh copy of the plaintext.
    QByteArray block = plain;
    ASSERT_TRUE(aes.EncryptBlocks(block.data(), block.size()));
    EXPECT_EQ(H(block), c.Cipher);
  }
  TAesCtrLe aes;
  // Five bytes are no AES key length. The refused Init leaves the object without a key, which the
  // check after it depends on.
  EXPECT_FALSE(aes.Init("short", 5));
  QByteArray block(16, 0);
  EXPECT_FALSE(aes.EncryptBlocks(block.data(), block.size())); // no key
}

TEST(AesPrimitives, Pbkdf2MatchesRfc6070) {
  // SHA-1 gives 20 bytes at a time, so the 25-byte case needs a second output block. The last case
  // has zero bytes inside password and salt and therefore spells out the sizes; a plain literal
  // would end at the first zero.
  const struct {
    QByteArray Password, Salt;
    int Iterations, Length;
    const char *Key;
  } cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(H(Pbkdf2HmacSha1(c.Password, c.Salt, c.Iterations, c.Length)), c.Key);
  }
  // An iteration count of 0 is refused with an empty result, not with a key.
  EXPECT_TRUE(Pbkdf2HmacSha1("password", "salt", 0, 20).isEmpty());
}

// The derivation runs on the bare compression function; the library's own
// KDF is the reference for the lengths the vectors above do not reach:
// passwords around the 64-byte HMAC block (longer ones are hashed first), the
// salts of every key mode and outputs that end inside a 20-byte block.
TEST(AesPrimitives, Pbkdf2MatchesTheLibraryAcrossBlockBoundaries) {
  for (const int pwdLen : {0, 1, 63, 64, 65, 128}) {
    for (const int saltLen : {8, 12, 16}) {
      // 20 fills one output block exactly and 21 spills one byte into the next. 34, 50 and 66 are
      // two keys of 16, 24 or 32 bytes with 2 bytes of verifier.
      for (const int length : {1, 20, 21, 34, 50, 66}) {
        SCOPED_TRACE(testing::Message() << pwdLen << " " << saltLen << " " << length);
        QByteArray pwd(pwdLen, Qt::Uninitialized), salt(saltLen, Qt::Uninitialized);
        for (int i = 0; i < pwdLen; ++i)
          pwd[i] = char(i * 7 + 1);
        for (int i = 0; i < saltLen; ++i)
          salt[i] = char(0xF0 - i);
        QByteArray expected(length, Qt::Uninitialized);
        // OpenSSL returns 1 for success; without this check a failed call would leave
        // uninitialised bytes as the reference.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(pwd.constData(), pwdLen,
                                    reinterpret_cast<const unsigned char *>(salt.constData()),
                                    saltLen, 1000, EVP_sha1(), length,
                                    reinterpret_cast<unsigned char *>(expected.data())),
                  1);
        EXPECT_EQ(H(Pbkdf2HmacSha1(pwd, salt, 1000, length)), H(expected));
      }
    }
  }
}

TEST(AesPrimitives, HmacSha1MatchesRfc2202InOneAndInManyPieces) {
  // The 80-byte keys are longer than the 64-byte block of SHA-1 and have to be hashed before use;
  // the shorter keys are padded instead.
  const struct {
    QByteArray Key, Data;
    const char *Mac;
  } cases[] = {
      {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {QByteArray(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {QByteArray(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  THmacSha1 mac; // one object for all cases: Init starts afresh
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mac);
    ASSERT_TRUE(mac.Init(c.Key.constData(), c.Key.size()));
    ASSERT_TRUE(mac.Update(c.Data.constData(), c.Data.size()));
    EXPECT_EQ(H(mac.Final()), c.Mac);

    // The same message again, one byte at a time: the result must not depend on how the data is
    // cut into updates.
    ASSERT_TRUE(mac.Init(c.Key.constData(), c.Key.size()));
    for (char ch : c.Data)
      ASSERT_TRUE(mac.Update(&ch, 1));
    EXPECT_EQ(H(mac.Final()), c.Mac);
  }
  EXPECT_FALSE(mac.Update("x", 1)); // finished: needs a new Init
  EXPECT_TRUE(mac.Final().isEmpty());
}

TEST(AesPrimitives, CounterIsLittleEndianOverTheFirstEightBytesAndStartsAtOne) {
  const QByteArray key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  // Two objects with the same key: ctr produces the keystream, and ecb encrypts counter blocks
  // built by hand to check it.
  TAesCtrLe ctr, ecb;
  ASSERT_TRUE(ctr.Init(key.constData(), key.size()));
  ASSERT_TRUE(ecb.Init(key.constData(), key.size()));
  // 300 blocks cover the carry from byte 0 into byte 1 (block 256).
  QByteArray keystream(300 * 16, 0);
  // Transform combines the data with the keystream by XOR, so a run over zero bytes leaves the
  // bare keystream.
  ASSERT_TRUE(ctr.Transform(keystream.data(), keystream.size()));
  for (quint64 n : {1ull, 2ull, 255ull, 256ull, 257ull, 300ull}) {
    SCOPED_TRACE(n);
    QByteArray counter(16, 0);
    // Only the first 8 bytes are set and the other 8 stay zero. For n = 256 the block begins 00
    // 01, which is where the carry shows.
    qToLittleEndian<quint64>(n, counter.data());
    ASSERT_TRUE(ecb.EncryptBlocks(counter.data(), 16));
    // Counting starts at 1, so counter n belongs to block n - 1: counter 1 covers bytes 0 to 15,
    // counter 256 starts at byte 4080.
    EXPECT_EQ(H(keystream.mid(qsizetype(n - 1) * 16, 16)), H(counter));
  }
}

TEST(AesPrimitives, SplitOfTheDataDoesNotChangeTheKeystream) {
  const QByteArray key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const QByteArray data = TestData(70000, 3);
  TAesCtrLe whole, pieces;
  ASSERT_TRUE(whole.Init(key.constData(), key.size()));
  ASSERT_TRUE(pieces.Init(key.constData(), key.size()));
  QByteArray a = data, b = data;
  ASSERT_TRUE(whole.Transform(a.data(), a.size()));
  // Pieces smaller than, equal to and larger than a block and than one batch.
  const int sizes[] = {1, 7, 15, 16, 17, 33, 0, 1000, 20001, 5, 16384, 31};
  qsizetype pos = 0;
  for (int i = 0; pos < b.size(); ++i) {
    // One round of the list makes 37510 bytes, so it is used a second time, now starting 6 bytes
    // into a block. The piece of length 0 must leave the position in the keystream alone; the last
    // piece is cut to what remains.
    const qsizetype n = std::min<qsizetype>(sizes[i % std::size(sizes)], b.size() - pos);
    ASSERT_TRUE(pieces.Transform(b.data() + pos, n));
    pos += n;
  }
  EXPECT_TRUE(a == b);
  // Without this, a Transform that did nothing would pass the comparison above.
  EXPECT_FALSE(a == data);
}

// ---- the encrypted stream ----

TEST(AesStream, KnownStreamsWithFixedSalt) {
  // Made by an independent implementation of the format (tests/copyengine/aes_stream.py).
  const QByteArray plain = "The quick brown fox jumps over the lazy dog";
  // Each stream is the salt, 2 bytes of verifier, the 43 encrypted bytes and 10 bytes of code. In
  // mode 1 that makes 8 + 2 + 43 + 10 = 63 bytes.
  const struct {
    int Mode;
    const char *Salt, *Stream;
  } cases[] = {
      {1, "0001020304050607",
       "0001020304050607b51cb346ed83dd20714ae2c55f8c92e5011cc7a1f82b022aa12cbf7685ee7b07ef4e35bb"
       "59b14b493939915829cd5f0bfd78abae3fa442"},
      {3, "000102030405060708090a0b0c0d0e0f",
       "000102030405060708090a0b0c0d0e0f256bdfbcaf7ba944fec02667f6f2d4d256664b0889e9a6ac9e9167ba"
       "cc9b49c1e8e61e09a497a2cc0060c96b305f6e226c8ac068ff7f73"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    TKnownSaltEncryption enc("password", c.Mode, 7);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    // The salt has to be given, because WriteHeader would choose a new one and no two runs would
    // give the same bytes.
    ASSERT_TRUE(enc.WriteHeaderWithSalt(dest, Hex(c.Salt)));
    QByteArray data = plain;
    // The cut after 10 bytes falls inside the first block, so the second call has to go on with
    // byte 10 of the keystream and not with a new block.
    ASSERT_TRUE(enc.EncryptBlock(data.data(), 10));
    ASSERT_TRUE(enc.EncryptBlock(data.data() + 10, data.size() - 10));
    // EncryptBlock changes the buffer and writes nothing itself. The data must reach the device
    // before the trailer, which appends the code at the current position.
    dest.write(data);
    ASSERT_TRUE(enc.WriteTrailer(dest));
    EXPECT_EQ(H(out), c.Stream);

    const TDecrypted d = DecryptAll(enc, Hex(c.Stream));
    EXPECT_EQ(d.Result, orOk);
    EXPECT_EQ(d.Plain, plain);
  }
}

TEST(AesStream, RoundTripsForEveryKeyModeAndAwkwardSizes) {
  // Buffers that are not multiples of 16 put the block boundaries of the
  // keystream in the middle of buffers.
  const int modes[] = {1, 2, 3};
  const int bufSizes[] = {1, 7, 4099};
  const qsizetype sizes[] = {0, 1, 15, 16, 17, 4099, 3 * 4099, 100003};
  for (int mode : modes)
    for (int buf : bufSizes)
      for (qsizetype size : sizes) {
        // With a buffer of one byte, every byte takes a round of its own; the two largest sizes
        // would only cost time.
        if (buf == 1 && size > 5000)
          continue;
        SCOPED_TRACE(QString("mode %1 buf %2 size %3").arg(mode).arg(buf).arg(size));
        const QByteArray plain = TestData(size, quint32(size + mode));
        TEncryption enc("correct horse", mode, buf);
        const QByteArray stream = EncryptAll(enc, plain);
        // The 12 bytes are verifier and code. Seventeen bytes in mode 1 give 17 + 8 + 12 = 37.
        EXPECT_EQ(stream.size(), size + AesSaltSize(mode) + 12);
        // The reader's buffer differs from the writer's on purpose: the buffer size must leave no
        // trace in the stream.
        TEncryption dec("correct horse", mode, 4096 - 3);
        const TDecrypted d = DecryptAll(dec, stream);
        EXPECT_EQ(d.Result, orOk);
        EXPECT_TRUE(d.Plain == plain);
      }
}

TEST(AesStream, EmptyPlaintextIsSaltVerifierAndCodeOnly) {
  for (int mode : {1, 3}) {
    TEncryption enc("pw", mode, 64);
    const QByteArray stream = EncryptAll(enc, QByteArray());
    // 8 + 2 + 10 bytes with the short salt, 16 + 2 + 10 with the long one.
    EXPECT_EQ(stream.size(), mode == 1 ? 20 : 28);
    const TDecrypted d = DecryptAll(enc, stream);
    EXPECT_EQ(d.Result, orOk);
    EXPECT_TRUE(d.Plain.isEmpty());
  }
}

TEST(AesStream, EachEncryptionTakesAFreshSalt) {
  TEncryption enc("same password", 1, 4096);
  const QByteArray plain = TestData(1000, 9);
  const QByteArray a = EncryptAll(enc, plain), b = EncryptAll(enc, plain);
  EXPECT_NE(a.left(8), b.left(8));
  // Mode 1 has a header of 10 bytes, so this compares the encrypted data alone: another salt gives
  // other keys, and equal plaintext must not show as equal ciphertext.
  EXPECT_NE(a.mid(10, 1000), b.mid(10, 1000));
  EXPECT_EQ(DecryptAll(enc, a).Plain, plain);
  EXPECT_EQ(DecryptAll(enc, b).Plain, plain);
}

// From the second stream on, keys come from the helpers that derive them
// ahead (and from a sibling sharing them): every stream still has a salt of
// its own, and a reader that asked for the keys early (or gave a salt of the
// wrong length, which is ignored) reads every stream.
TEST(AesStream, KeysDerivedAheadKeepEverySaltFreshAndRead) {
  TEncryption enc("same password", 3, 4096);
  std::unique_ptr<TEncryption> sibling = enc.Sibling();
  const QByteArray plain = TestData(3000, 4);
  std::vector<QByteArray> streams;
  std::set<QByteArray> salts;
  for (int i = 0; i < 40; ++i) {
    // Every third stream comes from the sibling, 13 of the 40. If the two shared a prepared key
    // without marking it as used, the same salt would turn up twice.
    streams.push_back(EncryptAll(i % 3 == 2 ? *sibling : enc, plain));
    salts.insert(streams.back().left(AesSaltSize(3)));
  }
  // The set drops duplicates, so equal sizes mean that no salt was repeated.
  EXPECT_EQ(salts.size(), streams.size());
  TEncryption reader("same password", 3, 4096);
  reader.PrefetchKeys(3, QByteArray(5, 'x'));
  // Only every second stream is announced. The loop below therefore reads streams with keys asked
  // for early and streams without in turn.
  for (size_t i = 0; i < streams.size(); i += 2)
    reader.PrefetchKeys(3, streams[i].left(AesSaltSize(3)));
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const TDecrypted d = DecryptAll(reader, streams[i]);
    EXPECT_EQ(d.Result, orOk);
    EXPECT_TRUE(d.Plain == plain);
  }
  TEncryption wrong("other password", 3, 4096);
  // The salt is right and the password is not: keys prepared early must still come from the
  // reader's own password.
  wrong.PrefetchKeys(3, streams[0].left(AesSaltSize(3)));
  EXPECT_EQ(DecryptAll(wrong, streams[0]).Result, orError);
}

TEST(AesStream, KeyModeFromPasswordLength) {
  // Mode 0 leaves the choice to the password length: up to 31 bytes give mode 1, 32 to 47 give
  // mode 2, and 48 or more give mode 3.
  const struct {
    int Length, Mode;
  } cases[] = {{0, 1}, {31, 1}, {32, 2}, {40, 2}, {47, 2}, {48, 3}, {200, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Length);
    TEncryption enc(QByteArray(c.Length, 'p'), 0, 16);
    EXPECT_EQ(enc.KeyMode(), c.Mode);
    EXPECT_EQ(enc.GetHeaderSize(), AesSaltSize(c.Mode) + 2);
    EXPECT_EQ(enc.GetTrailerSize(), 10);
  }
  // A length of 40 would choose mode 2, but a mode from 1 to 3 given by the caller wins and is
  // reported as fixed.
  TEncryption enc(QByteArray(40, 'p'), 3, 16);
  EXPECT_EQ(enc.KeyMode(), 3);
  EXPECT_TRUE(enc.FixedKey());
  // 7 is not a key mode, so the object goes back to choosing by length, which is mode 2 for 40
  // bytes.
  enc.SetKeyMode(7);
  EXPECT_EQ(enc.KeyMode(), 2);
  EXPECT_FALSE(enc.FixedKey());
  enc.SetKeyMode(1);
  EXPECT_EQ(enc.KeyMode(), 1);
}

TEST(AesStream, PasswordIsCutTo128Bytes) {
  const QByteArray longPwd = TestData(200, 4);
  TEncryption enc(longPwd, 0, 1000);
  const QByteArray plain = TestData(500, 5);
  const QByteArray stream = EncryptAll(enc, plain);
  // Mode 0 gives mode 3 for the long password, so the reader has to name the same mode; only the
  // password bytes then decide.
  TEncryption cut(longPwd.left(128), 3, 1000);
  EXPECT_EQ(DecryptAll(cut, stream).Result, orOk);
  // One byte less must fail. Otherwise a cut somewhere before 128 bytes would go unnoticed.
  TEncryption shorter(longPwd.left(127), 3, 1000);
  EXPECT_EQ(DecryptAll(shorter, stream).Result, orError);
}

TEST(AesStream, WrongPasswordFailsAtTheHeaderWithoutOutputOrProgress) {
  // A fixed stream, since the 2-byte verifier lets about 1 in 65536 wrong
  // passwords through (the code catches those): these are known to be caught
  // by the verifier.
  TKnownSaltEncryption enc("right", 1, 256);
  QByteArray stream, plain = TestData(5000, 6);
  {
    QBuffer in(&plain), dest(&stream);
    in.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    ASSERT_TRUE(enc.WriteHeaderWithSalt(dest, Hex("a1b2c3d4e5f60718")));
    // From here on plain holds the encrypted data, as the encryption works in place.
    ASSERT_TRUE(enc.EncryptBlock(plain.data(), plain.size()));
    dest.write(plain);
    ASSERT_TRUE(enc.WriteTrailer(dest));
  }
  // Near misses: another case, a trailing space and no password at all must count as different
  // passwords.
  for (const char *wrong : {"wrong", "Right", "right ", ""}) {
    SCOPED_TRACE(wrong);
    TEncryption dec(wrong, 1, 256);
    int reports = 0;
    dec.SetOnProgress([&](TFileAction, qint64, bool) { ++reports; });
    QByteArray src = stream, out;
    QBuffer in(&src), dest(&out);
    in.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(dec.DecryptStreamEx(in, &dest, src.size(), false), orError);
    // No report means that the verifier was compared before any data was processed.
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(out.isEmpty());
  }
  // Shows that the stream itself is good, so the failures above are due to the passwords.
  TEncryption right("right", 1, 256);
  EXPECT_EQ(DecryptAll(right, stream).Result, orOk);
}

TEST(AesStream, ChangedStreamFailsAuthentication) {
  TEncryption enc("pw", 2, 300);
  const QByteArray plain = TestData(2000, 7);
  const QByteArray stream = EncryptAll(enc, plain);
  const qsizetype header = enc.GetHeaderSize();
  // A byte of the ciphertext (first, middle, last) or of the code changed.
  for (qsizetype pos :
       {header, header + 1000, header + 1999, stream.size() - 1, stream.size() - 10}) {
    SCOPED_TRACE(pos);
    QByteArray bad = stream;
    // The XOR changes one bit, so the byte is sure to differ from the original whatever its value.
    bad[pos] = char(bad[pos] ^ 0x01);
    qint64 lastReport = 0;
    enc.SetOnProgress([&](TFileAction a, qint64 n, bool) {
      EXPECT_EQ(a, acDecrypt);
      lastReport = n;
    });
    EXPECT_EQ(DecryptAll(enc, bad).Result, orError);
    EXPECT_EQ(lastReport, plain.size()); // found only after all the data
  }
  // The handler refers to lastReport, which ended with the loop; a later run that still called it
  // would write to a variable that no longer exists.
  enc.SetOnProgress({});
  // Truncated streams and lengths that promise more than the source holds.
  EXPECT_EQ(DecryptAll(enc, stream.left(stream.size() - 1)).Result, orError);
  EXPECT_EQ(DecryptAll(enc, stream, stream.size() + 100).Result, orError);
  // Nine bytes behind the header cannot hold the 10-byte code, so this length is impossible even
  // for an empty plaintext.
  EXPECT_EQ(DecryptAll(enc, stream, header + 9).Result, orError);
  // Appending does not help a stream whose given length is exact.
  EXPECT_EQ(DecryptAll(enc, stream + "tail", stream.size()).Result, orOk);
  // With no destination only password and code are checked.
  QByteArray src = stream;
  QBuffer in(&src);
  in.open(QIODevice::ReadOnly);
  EXPECT_EQ(enc.DecryptStreamEx(in, nullptr, src.size(), false), orOk);
  // The buffer reads from src itself, so the change is seen without opening it again. The run
  // before left the position at the end of the stream, hence the seek.
  src[header + 5] = char(src[header + 5] ^ 0x80);
  in.seek(0);
  EXPECT_EQ(enc.DecryptStreamEx(in, nullptr, src.size(), false), orError);
}

TEST(AesStream, CancelAfterFirstBufferEndsWithoutTrailer) {
  TEncryption enc("pw", 1, 1000);
  QByteArray plain = TestData(5000, 8), out;
  QBuffer in(&plain), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  int asked = 0;
  // Answers true only to the first question. That question comes after a buffer has been written,
  // so the header and 1000 bytes remain, without the code.
  EXPECT_EQ(enc.EncryptStreamEx(in, dest, false, [&] { return ++asked == 1; }), orUserBreak);
  EXPECT_EQ(out.size(), enc.GetHeaderSize() + 1000);

  const QByteArray stream = EncryptAll(enc, plain);
  TDecrypted d;
  QByteArray src = stream, plainOut;
  QBuffer sin(&src), sdest(&plainOut);
  sin.open(QIODevice::ReadOnly);
  sdest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.DecryptStreamEx(sin, &sdest, src.size(), false, [] { return true; }), orUserBreak);
  EXPECT_EQ(plainOut.size(), 1000);
  EXPECT_EQ(sin.pos(), enc.GetHeaderSize() + 1000); // the code was not read
}

// 2500 bytes in buffers of 1000 make three rounds of 1000, 1000 and 500. The reports carry the sum
// so far and not the size of the round, and the limit flag is passed through to the handler
// unchanged.
TEST(AesStream, ReportsRunningTotalsAndWaitsOnThePauseHookPerBuffer) {
  TEncryption enc("pw", 1, 1000);
  std::vector<qint64> counts;
  int waits = 0;
  enc.SetOnProgress([&](TFileAction a, qint64 n, bool limit) {
    EXPECT_EQ(a, acEncrypt);
    EXPECT_TRUE(limit);
    counts.push_back(n);
  });
  enc.SetEvent([&] { ++waits; });
  QByteArray plain = TestData(2500, 2), out;
  QBuffer in(&plain), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.EncryptStreamEx(in, dest, true), orOk);
  EXPECT_EQ(counts, (std::vector<qint64>{1000, 2000, 2500}));
  EXPECT_EQ(waits, 3);
}

TEST(AesStream, BlockFunctionsRefuseToWorkWithoutKeys) {
  // The keys come into being with a header, written or read, so a new object has none and every
  // block function must refuse.
  TCrypt crypt("pw", 1, 16);
  char data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(crypt.EncryptBlock(data, 4));
  EXPECT_FALSE(crypt.DecryptBlock(data, 4));
  QByteArray out;
  QBuffer dest(&out);
  dest.open(QIODevice::WriteOnly);
  EXPECT_FALSE(crypt.WriteTrailer(dest));
  // After a finished stream the code cannot be written twice.
  ASSERT_TRUE(crypt.WriteHeader(dest));
  ASSERT_TRUE(crypt.EncryptBlock(data, 4));
  ASSERT_TRUE(crypt.WriteTrailer(dest));
  // Writing the trailer ends the authentication code; another stream needs another header first.
  EXPECT_FALSE(crypt.WriteTrailer(dest));
  EXPECT_FALSE(crypt.EncryptBlock(data, 4));
}

TEST(AesStream, ReadAndWriteFailuresOfTheDevicesAreErrors) {
  TEncryption enc("pw", 1, 64);
  QByteArray plain = TestData(300, 1);
  QBuffer in(&plain);
  in.open(QIODevice::ReadOnly);
  QBuffer readOnlyDest; // not writable
  readOnlyDest.open(QIODevice::ReadOnly);
  // The source is fine here, so the error can come only from the device that refuses the write.
  EXPECT_EQ(enc.EncryptStreamEx(in, readOnlyDest, false), orError);

  QBuffer closedSource; // not open: every read fails
  QByteArray out;
  QBuffer dest(&out);
  dest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.EncryptStreamEx(closedSource, dest, false), orError);

  const QByteArray stream = EncryptAll(enc, plain);
  QByteArray src = stream;
  QBuffer sin(&src);
  sin.open(QIODevice::ReadOnly);
  // Password and stream are both right, which leaves the failed write as the only cause.
  EXPECT_EQ(enc.DecryptStreamEx(sin, &readOnlyDest, src.size(), false), orError);
}

// The exception has to be caught inside the stream function and turned into a result; if it got
// out, the test would fail on it.
TEST(AesStream, AnExceptionOfACallbackIsAnError) {
  TEncryption enc("pw", 1, 64);
  enc.SetOnProgress([](TFileAction, qint64, bool) { throw std::runtime_error("handler"); });
  QByteArray plain = TestData(100, 1), out;
  QBuffer in(&plain), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.EncryptStreamEx(in, dest, false), orError);
}

TEST(AesPassword, BytesAreWindows1252OrElseUtf8) {
  // In Windows-1252 each of these characters takes one byte: ü is fc, ß is df, the euro sign is 80
  // and the dash is 96. Next to a Cyrillic letter the same euro sign becomes the three bytes e2 82
  // ac, since the two encodings are never mixed in one password.
  const struct {
    QString Text;
    QByteArray Bytes;
  } cases[] = {
      {"abc 123", "abc 123"},
      {QString::fromUtf8("Grüße €5 – ÿ"), Hex("4772fcdf652080352096"
                                              "20ff")},
      {QString::fromUtf8("пароль"), QString::fromUtf8("пароль").toUtf8()},
      // One character outside the code page makes the whole text UTF-8.
      {QString::fromUtf8("€ж"), QString::fromUtf8("€ж").toUtf8()},
      {QString(), QByteArray()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(H(PasswordToBytes(c.Text)), H(c.Bytes));
  }
}
