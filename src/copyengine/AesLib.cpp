/*
 * Turns a password into keys and runs an encrypted stream with them: salt and verifier first, then
 * data in place, then the authentication code. Creating or reading a header derives AES key, HMAC
 * key and verifier in one run and arms the stream context; the block calls work only while that
 * context is armed, and the trailer disarms it. The keystream generator and the running code keep
 * their own positions, so data may arrive in pieces of any length but must arrive in order. On top
 * of this, the stream functions loop over one reusable buffer, pausing, reporting progress and
 * checking for cancellation on each pass. Errors come back as false, an empty array or orError.
 */
#include "copyengine/AesLib.h"
#include "copyengine/AesKeys.h"
#include "foundation/AnsiText.h"

#include <QIODevice>
#include <QtEndian>

// The PBKDF2 below runs on the bare SHA-1 compression function, which the
// library still offers but marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace kelbrin {

namespace {

// Keystream blocks made per call of the block cipher: large enough that the
// cipher runs at full speed, small enough to stay in the first-level cache.
constexpr qint64 KeystreamBatchBlocks = 1024;
constexpr int AesBlockSize = 16;
constexpr int DefaultBufSize = 0x10000;

// These deleters let unique_ptr own the OpenSSL objects, so they are released on each path out,
// failed setups included.
struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct TMacFree {
  void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
};
struct TMacCtxFree {
  void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};

// Works in 32-byte strides, then byte by byte: 70 bytes take two strides and 6 single steps. The
// copies through memcpy allow data and key to start at any address, which matters because callers
// pass data at arbitrary offsets.
void XorBytes(quint8 *data, const quint8 *key, qint64 len) {
  qint64 i = 0;
  for (; i + 32 <= len; i += 32) {
    quint64 d[4], k[4];
    std::memcpy(d, data + i, 32);
    std::memcpy(k, key + i, 32);
    d[0] ^= k[0];
    d[1] ^= k[1];
    d[2] ^= k[2];
    d[3] ^= k[3];
    std::memcpy(data + i, d, 32);
  }
  for (; i < len; ++i)
    data[i] ^= key[i];
}

// Reads until len bytes are in or the device has no more; -1 on a read error.
qint64 ReadFully(QIODevice &dev, char *buf, qint64 len) {
  qint64 done = 0;
  while (done < len) {
    const qint64 n = dev.read(buf + done, len - done);
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += n;
  }
  return done;
}

// A write of 0 bytes counts as failure, since retrying it could loop forever. With len 0 the
// device is not touched and the result is true.
bool WriteFully(QIODevice &dev, const char *buf, qint64 len) {
  qint64 done = 0;
  while (done < len) {
    const qint64 n = dev.write(buf + done, len - done);
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

} // namespace

// The 0 for an unknown mode doubles as the validity test in the header and key functions below.
int AesSaltSize(int keyMode) {
  return (keyMode >= 1 && keyMode <= 3) ? 4 + 4 * keyMode : 0;
}

int AesKeySize(int keyMode) {
  return (keyMode >= 1 && keyMode <= 3) ? 8 + 8 * keyMode : 0;
}

QByteArray PasswordToBytes(const QString &password) {
  return AnsiOrUtf8(password);
}

namespace {

void StoreBe32(unsigned char *p, quint32 v) {
  qToBigEndian<quint32>(v, p);
}

// The five chaining words of a SHA-1 state.
void StateWords(const SHA_CTX &c, quint32 w[5]) {
  w[0] = c.h0;
  w[1] = c.h1;
  w[2] = c.h2;
  w[3] = c.h3;
  w[4] = c.h4;
}

// PBKDF2-HMAC-SHA1 on the bare compression function. The library's generic
// KDF rebuilds an HMAC context per iteration, which costs about three times
// the two compressions an iteration needs; the derivation of each AES entry's
// keys is the most expensive step of small encrypted entries. Every iteration
// after the first hashes a 20-byte value under the saved inner and outer pad
// states, so each half is one compression of one padded block.
bool DerivePbkdf2Sha1(const unsigned char *pwd, size_t pwdLen, const unsigned char *salt,
                      size_t saltLen, int iterations, unsigned char *out, size_t outLen) {
  constexpr size_t BlockSize = 64;
  constexpr size_t DigestSize = 20;
  unsigned char key[BlockSize] = {};
  // HMAC keys are one block long: a longer password is replaced by its 20-byte SHA-1 digest, a
  // shorter one is used as it is. Either way the zeros from the initialisation fill the rest of
  // the block.
  if (pwdLen > BlockSize) {
    if (!SHA1(pwd, pwdLen, key))
      return false;
  } else if (pwdLen > 0) {
    std::memcpy(key, pwd, pwdLen);
  }
  unsigned char pad[BlockSize];
  // States after absorbing the inner and outer pad block. They depend on the password alone, so
  // they are computed once and copied for each HMAC; they must stay unchanged until the last
  // output block is done.
  SHA_CTX inner, outer;
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x36;
  bool ok = SHA1_Init(&inner) == 1 && SHA1_Update(&inner, pad, BlockSize) == 1;
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x5C;
  ok = ok && SHA1_Init(&outer) == 1 && SHA1_Update(&outer, pad, BlockSize) == 1;

  // One message block: a 20-byte digest, the 0x80 end mark and the bit length
  // of pad block plus digest (84 bytes = 672 bits).
  unsigned char block[BlockSize] = {};
  block[DigestSize] = 0x80;
  // SHA-1 ends a message with an 8-byte big-endian bit length. 672 is 0x2A0 and fits the low four
  // bytes, so the upper four stay zero.
  StoreBe32(block + BlockSize - 4, quint32((BlockSize + DigestSize) * 8));

  unsigned char u[DigestSize];
  // Each pass yields up to 20 bytes of output, numbered from 1. Key mode 1 needs 2 * 16 + 2 = 34
  // bytes: pass 1 gives 20 and pass 2 gives 14. Key mode 3 needs 66 bytes and so four passes.
  for (quint32 index = 1; ok && outLen > 0; ++index) {
    SHA_CTX c = inner;
    unsigned char be[4];
    StoreBe32(be, index);
    // The first iteration hashes salt plus block number, whose length varies, so it goes through
    // the regular update and final calls.
    ok = SHA1_Update(&c, salt, saltLen) == 1 && SHA1_Update(&c, be, 4) == 1 &&
         SHA1_Final(u, &c) == 1;
    c = outer;
    ok = ok && SHA1_Update(&c, u, DigestSize) == 1 && SHA1_Final(u, &c) == 1;
    quint32 t[5], w[5];
    for (int k = 0; k < 5; ++k)
      t[k] = w[k] = qFromBigEndian<quint32>(u + 4 * k);
    // Starts at 1 because the first iteration is already in t. With 1000 iterations this runs 999
    // times, two compressions each.
    for (int it = 1; ok && it < iterations; ++it) {
      for (int k = 0; k < 5; ++k)
        StoreBe32(block + 4 * k, w[k]);
      c = inner;
      // The block already carries its padding, so one bare compression gives the finished digest
      // in the state words, without SHA1_Final.
      SHA1_Transform(&c, block);
      StateWords(c, w);
      // The inner digest replaces the first 20 bytes for the outer hash. The end mark and length
      // behind them stay valid, because both halves hash one pad block plus one 20-byte digest.
      for (int k = 0; k < 5; ++k)
        StoreBe32(block + 4 * k, w[k]);
      c = outer;
      SHA1_Transform(&c, block);
      StateWords(c, w);
      // The output block is the XOR of the results of all iterations, while w alone feeds the next
      // one.
      for (int k = 0; k < 5; ++k)
        t[k] ^= w[k];
    }
    for (int k = 0; k < 5; ++k)
      StoreBe32(u + 4 * k, t[k]);
    const size_t n = std::min(outLen, DigestSize);
    std::memcpy(out, u, n);
    out += n;
    outLen -= n;
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(w, sizeof w);
    OPENSSL_cleanse(&c, sizeof c);
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  return ok;
}

} // namespace

QByteArray Pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int iterations,
                          int length) {
  // A valid request has at least one byte, so an empty result can only mean failure.
  if (iterations < 1 || length < 1)
    return QByteArray();
  QByteArray out(length, Qt::Uninitialized);
  if (!DerivePbkdf2Sha1(
          reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()),
          reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()),
          iterations, reinterpret_cast<unsigned char *>(out.data()), size_t(length))) {
    // Earlier output blocks may already be in place when a later one fails, so the partial key
    // material is wiped.
    OPENSSL_cleanse(out.data(), size_t(out.size()));
    return QByteArray();
  }
  return out;
}

struct THmacSha1::TImpl {
  std::unique_ptr<EVP_MAC, TMacFree> Mac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
  std::unique_ptr<EVP_MAC_CTX, TMacCtxFree> Ctx;
  bool Open = false;
};

THmacSha1::THmacSha1() : FImpl(std::make_unique<TImpl>()) {}
THmacSha1::~THmacSha1() = default;

// May be called again at any time: the context is kept and restarted with the new key. Open stays
// false until everything has succeeded, so a failed start leaves an object that refuses data.
bool THmacSha1::Init(const void *key, qsizetype keyLen) {
  auto &m = *FImpl;
  m.Open = false;
  if (!m.Mac || keyLen < 0)
    return false;
  if (!m.Ctx)
    m.Ctx.reset(EVP_MAC_CTX_new(m.Mac.get()));
  char digest[] = "SHA1";
  // The size 0 makes the library take the length of the digest name from its terminator.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // An empty key is a valid HMAC key, but the library wants a pointer.
  static const unsigned char none = 0;
  m.Open =
      m.Ctx && EVP_MAC_init(m.Ctx.get(), keyLen ? static_cast<const unsigned char *>(key) : &none,
                            size_t(keyLen), params) == 1;
  return m.Open;
}

bool THmacSha1::Update(const void *data, qsizetype len) {
  auto &m = *FImpl;
  if (!m.Open || len < 0)
    return false;
  // Returning early lets an empty piece come with a null pointer.
  if (len == 0)
    return true;
  if (EVP_MAC_update(m.Ctx.get(), static_cast<const unsigned char *>(data), size_t(len)) != 1)
    m.Open = false;
  return m.Open;
}

QByteArray THmacSha1::Final() {
  auto &m = *FImpl;
  if (!m.Open)
    return QByteArray();
  // Closed before the result is known, so that a code is taken at most once per Init, even when
  // the library fails.
  m.Open = false;
  unsigned char full[EVP_MAX_MD_SIZE];
  size_t outLen = 0;
  if (EVP_MAC_final(m.Ctx.get(), full, &outLen, sizeof full) != 1 || outLen != 20)
    return QByteArray();
  return QByteArray(reinterpret_cast<const char *>(full), 20);
}

struct TAesCtrLe::TImpl {
  std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> Ctx{EVP_CIPHER_CTX_new()};
  bool Keyed = false;
  quint64 Counter = 0;
  quint8 KsBlock[AesBlockSize] = {};
  // The initial value means that nothing is left over, so the first Transform starts with a new
  // block.
  int KsPos = AesBlockSize; // next unused byte of KsBlock; AesBlockSize = used up
  std::unique_ptr<quint8[]> Keystream{new quint8[KeystreamBatchBlocks * AesBlockSize]};

  ~TImpl() {
    OPENSSL_cleanse(KsBlock, sizeof KsBlock);
    OPENSSL_cleanse(Keystream.get(), KeystreamBatchBlocks * AesBlockSize);
  }
};

TAesCtrLe::TAesCtrLe() : FImpl(std::make_unique<TImpl>()) {}
TAesCtrLe::~TAesCtrLe() = default;

// Any earlier stream is dropped, its leftover keystream included. The counter restarts with each
// key, so using one key for two streams would repeat the keystream; the fresh salt of each written
// header prevents that.
bool TAesCtrLe::Init(const void *key, qsizetype keyLen) {
  auto &a = *FImpl;
  a.Keyed = false;
  a.Counter = 0;
  a.KsPos = AesBlockSize;
  // ECB serves here as the plain block function. The data itself never passes through it, only
  // counter blocks do when Transform calls it.
  const EVP_CIPHER *cipher = keyLen == 16   ? EVP_aes_128_ecb()
                             : keyLen == 24 ? EVP_aes_192_ecb()
                             : keyLen == 32 ? EVP_aes_256_ecb()
                                            : nullptr;
  a.Keyed = cipher && a.Ctx &&
            EVP_EncryptInit_ex(a.Ctx.get(), cipher, nullptr,
                               static_cast<const unsigned char *>(key), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(a.Ctx.get(), 0) == 1;
  return a.Keyed;
}

bool TAesCtrLe::EncryptBlocks(void *data, qsizetype len) {
  auto &a = *FImpl;
  if (!a.Keyed || len < 0 || len % AesBlockSize != 0)
    return false;
  auto *p = static_cast<unsigned char *>(data);
  // The library takes an int length; feed it in pieces that fit.
  constexpr qsizetype Step = qsizetype(1) << 30;
  // The step of 2^30 is a multiple of 16, so each piece holds whole blocks, and ECB blocks do not
  // depend on each other, so the cut leaves the result unchanged. Transform asks for at most 1024
  // * 16 = 16384 bytes, which is a single piece.
  for (qsizetype done = 0; done < len; done += Step) {
    const int n = int(std::min(Step, len - done));
    int outLen = 0;
    if (EVP_EncryptUpdate(a.Ctx.get(), p + done, &outLen, p + done, n) != 1 || outLen != n) {
      a.Keyed = false;
      return false;
    }
  }
  return true;
}

// The counter is little-endian over bytes 0-7, unlike the big-endian 128-bit
// counter of the library's CTR mode, so the keystream is made here: a batch of
// counter blocks is encrypted with AES-ECB in one call and XORed onto the data.
bool TAesCtrLe::Transform(void *data, qsizetype len) {
  auto &a = *FImpl;
  if (!a.Keyed || len < 0)
    return false;
  auto *p = static_cast<quint8 *>(data);
  // Uses up the keystream left from the previous call before new blocks are made; skipping it
  // would make the result depend on how the data was split.
  while (len > 0 && a.KsPos < AesBlockSize) {
    *p++ ^= a.KsBlock[a.KsPos++];
    --len;
  }
  while (len > 0) {
    // Rounds up to whole blocks. For 20 bytes after a fresh Init: blocks = 35 / 16 = 2, bytes =
    // 32, take = 20, and KsPos becomes 20 - 16 = 4, so the next call starts with the 12 unused
    // bytes of the second block.
    const qsizetype blocks =
        std::min<qsizetype>((len + AesBlockSize - 1) / AesBlockSize, KeystreamBatchBlocks);
    const qsizetype bytes = blocks * AesBlockSize;
    quint8 *ks = a.Keystream.get();
    for (qsizetype i = 0; i < blocks; ++i) {
      // Incremented before use, so the first block after Init carries 1. The buffer still holds
      // the previous batch's keystream, hence the explicit zeroing of the upper eight bytes.
      qToLittleEndian<quint64>(++a.Counter, ks + i * AesBlockSize);
      std::memset(ks + i * AesBlockSize + 8, 0, 8);
    }
    if (!EncryptBlocks(ks, bytes))
      return false;
    const qsizetype take = std::min(len, bytes);
    XorBytes(p, ks, take);
    if (take < bytes) {
      // The last block is only partly used: keep its rest for the next call.
      std::memcpy(a.KsBlock, ks + bytes - AesBlockSize, AesBlockSize);
      a.KsPos = int(take - (bytes - AesBlockSize));
    }
    p += take;
    len -= take;
  }
  return true;
}

// State of the running stream.
struct TCrypt::TFCryptContext {
  TAesCtrLe Aes;
  THmacSha1 Hmac;
  bool Ready = false; // keys derived and the code not yet finished
};

// FBuffer is sized from FBufSize, which relies on the class declaring FBufSize first; members are
// initialised in declaration order.
TCrypt::TCrypt(const QByteArray &Password, int AMode, int ABufSize)
    : FCryptCtx(std::make_unique<TFCryptContext>()), FPwd(Password.left(AesMaxPasswordLength)),
      FBufSize(ABufSize < 1 ? DefaultBufSize : ABufSize), FBuffer(new char[FBufSize]) {
  // A copy of its own (not shared with the caller's), which the destructor
  // can wipe.
  FPwd = QByteArray(FPwd.constData(), FPwd.size());
  SetKeyMode(AMode);
  // SetKeyMode clears the flag when it picks the mode itself, so it is set again here; only a
  // later call can leave it false.
  FFixedKey = true;
}

TCrypt::~TCrypt() {
  if (!FPwd.isEmpty())
    OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
  // After decryption the buffer holds plaintext.
  OPENSSL_cleanse(FBuffer.get(), size_t(FBufSize));
}

// FMode always ends up as 1, 2 or 3. A 40-byte password with AMode 0 gives mode 2. Change the mode
// between streams only, as header size and key layout follow from it.
void TCrypt::SetKeyMode(int AMode) {
  if (AMode >= 1 && AMode <= 3) {
    FMode = AMode;
    return;
  }
  FFixedKey = false;
  const qsizetype len = FPwd.size();
  FMode = len < 32 ? 1 : (len >= 48 ? 3 : 2);
}

void TCrypt::WaitIfPaused() const {
  if (FEvent)
    FEvent();
}

// Returns the slot itself and fills it on first use. Clamping keeps the index within the array.
// Code that wants to know whether helpers exist reads FDerivers directly, because calling this
// would create them.
std::shared_ptr<TAesKeyDeriver> &TCrypt::Deriver(int keyMode) {
  std::shared_ptr<TAesKeyDeriver> &d = FDerivers[qBound(1, keyMode, 3) - 1];
  if (!d)
    d = std::make_shared<TAesKeyDeriver>(FPwd, qBound(1, keyMode, 3));
  return d;
}

void TCrypt::PrefetchKeys(int keyMode, const QByteArray &salt) {
  // The first test is needed because an unknown mode has salt size 0, which an empty salt would
  // match. Unsuitable input is ignored: prefetching merely saves time, and ReadHeader still
  // derives what it needs.
  if (AesSaltSize(keyMode) != 0 && salt.size() == AesSaltSize(keyMode))
    Deriver(keyMode)->Prefetch(salt);
}

// Fills the slots of all three modes, so a later SetKeyMode on this object still finds shared
// helpers. Shared ownership keeps them alive whichever object goes first.
void TCrypt::ShareKeyDerivation(TCrypt &source) {
  for (int mode = 1; mode <= 3; ++mode)
    FDerivers[mode - 1] = source.Deriver(mode);
}

// Splits the derived material, in key mode 1: bytes 0-15 AES key, 16-31 HMAC key, 32-33 verifier.
// The size checks reject a key set made for another mode. Ready is set last, once both engines
// have accepted their keys.
bool TCrypt::UseKeys(const TAesKeySet &keys, quint8 verifier[AesVerifierSize]) {
  auto &c = *FCryptCtx;
  c.Ready = false;
  const int keySize = AesKeySize(FMode);
  if (keySize == 0 || keys.SaltSize != AesSaltSize(FMode) ||
      keys.MaterialSize != 2 * keySize + AesVerifierSize)
    return false;
  const unsigned char *m = keys.Material;
  if (!c.Aes.Init(m, keySize) || !c.Hmac.Init(m + keySize, keySize))
    return false;
  std::memcpy(verifier, m + 2 * keySize, AesVerifierSize);
  c.Ready = true;
  return true;
}

bool TCrypt::DeriveKeys(const QByteArray &salt, quint8 verifier[AesVerifierSize]) {
  FCryptCtx->Ready = false;
  if (AesKeySize(FMode) == 0 || salt.size() != AesSaltSize(FMode))
    return false;
  TAesKeySet keys;
  // Uses the helpers if this mode already has them, otherwise derives in the calling thread
  // without creating any. The mode check above also keeps this index valid.
  if (const auto &d = FDerivers[FMode - 1]) {
    if (!d->Take(salt, keys))
      return false;
  } else {
    keys.SaltSize = int(salt.size());
    std::memcpy(keys.Salt, salt.constData(), size_t(salt.size()));
    const int length = 2 * AesKeySize(FMode) + AesVerifierSize;
    QByteArray material = Pbkdf2HmacSha1(FPwd, salt, AesPbkdf2Iterations, length);
    if (material.size() != length)
      return false;
    std::memcpy(keys.Material, material.constData(), size_t(length));
    keys.MaterialSize = length;
    OPENSSL_cleanse(material.data(), size_t(material.size()));
  }
  return UseKeys(keys, verifier);
}

bool TCrypt::WriteHeader(QIODevice &sDest) {
  FCryptCtx->Ready = false;
  const int saltSize = AesSaltSize(FMode);
  if (saltSize == 0)
    return false;
  // The first stream derives its own keys: an object that encrypts one file
  // starts no helpers.
  if (++FHeadersWritten >= 2 || FDerivers[FMode - 1]) {
    TAesKeySet keys;
    quint8 verifier[AesVerifierSize];
    if (!Deriver(FMode)->TakeFresh(keys) || !UseKeys(keys, verifier))
      return false;
    if (!WriteFully(sDest, reinterpret_cast<const char *>(keys.Salt), keys.SaltSize) ||
        !WriteFully(sDest, reinterpret_cast<const char *>(verifier), AesVerifierSize)) {
      // UseKeys has already armed the context, so a failed write must disarm it again, or data
      // could follow a broken header.
      FCryptCtx->Ready = false;
      return false;
    }
    return true;
  }
  // The salt must be new for each stream: the same password and salt give the same keys, and with
  // the counter starting over, the same keystream.
  QByteArray salt(saltSize, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
    return false;
  return WriteHeaderWithSalt(sDest, salt);
}

bool TCrypt::WriteHeaderWithSalt(QIODevice &sDest, const QByteArray &salt) {
  quint8 verifier[AesVerifierSize];
  if (!DeriveKeys(salt, verifier))
    return false;
  if (!WriteFully(sDest, salt.constData(), salt.size()) ||
      !WriteFully(sDest, reinterpret_cast<const char *>(verifier), AesVerifierSize)) {
    FCryptCtx->Ready = false;
    return false;
  }
  return true;
}

bool TCrypt::ReadHeader(QIODevice &sSource) {
  FCryptCtx->Ready = false;
  const int saltSize = AesSaltSize(FMode);
  QByteArray salt(saltSize, Qt::Uninitialized);
  if (saltSize == 0 || ReadFully(sSource, salt.data(), saltSize) != saltSize)
    return false;
  quint8 expected[AesVerifierSize];
  if (!DeriveKeys(salt, expected))
    return false;
  char stored[AesVerifierSize];
  // The verifier is two bytes, so about one wrong password in 65536 passes here; such a stream
  // then fails in ReadTrailer. DeriveKeys has armed the context by now, so a mismatch disarms it.
  if (ReadFully(sSource, stored, AesVerifierSize) != AesVerifierSize ||
      std::memcmp(stored, expected, AesVerifierSize) != 0) {
    FCryptCtx->Ready = false;
    return false;
  }
  return true;
}

bool TCrypt::EncryptBlock(void *Buffer, qint64 BLen) {
  auto &c = *FCryptCtx;
  if (!c.Ready || BLen < 0)
    return false;
  // Encrypts first because the code covers ciphertext. A failure disarms the context until the
  // next header, so no trailer can be written for a damaged stream.
  if (!c.Aes.Transform(Buffer, BLen) || !c.Hmac.Update(Buffer, BLen))
    c.Ready = false;
  return c.Ready;
}

bool TCrypt::DecryptBlock(void *Buffer, qint64 BLen) {
  auto &c = *FCryptCtx;
  if (!c.Ready || BLen < 0)
    return false;
  // The order is the reverse of EncryptBlock: the code needs the ciphertext, which decrypting in
  // place overwrites.
  if (!c.Hmac.Update(Buffer, BLen) || !c.Aes.Transform(Buffer, BLen))
    c.Ready = false;
  return c.Ready;
}

// Unlike EncryptBlock, this half and AuthBlock only read Ready and never write it, because the
// other half may be reading it in another thread.
bool TCrypt::CipherBlock(void *Buffer, qint64 BLen) {
  auto &c = *FCryptCtx;
  return c.Ready && BLen >= 0 && c.Aes.Transform(Buffer, BLen);
}

bool TCrypt::AuthBlock(const void *Buffer, qint64 BLen) {
  auto &c = *FCryptCtx;
  return c.Ready && BLen >= 0 && c.Hmac.Update(Buffer, BLen);
}

bool TCrypt::WriteTrailer(QIODevice &sDest) {
  auto &c = *FCryptCtx;
  if (!c.Ready)
    return false;
  c.Ready = false; // the code is final; a new header starts the next stream
  const QByteArray mac = c.Hmac.Final();
  // The size test also catches the empty array of a failed Final; the first 10 of the 20 bytes are
  // stored.
  return mac.size() >= AesMacSize && WriteFully(sDest, mac.constData(), AesMacSize);
}

bool TCrypt::ReadTrailer(QIODevice &sSource) {
  auto &c = *FCryptCtx;
  if (!c.Ready)
    return false;
  c.Ready = false;
  const QByteArray mac = c.Hmac.Final();
  char stored[AesMacSize];
  // CRYPTO_memcmp takes the same time wherever the first difference lies. Too few stored bytes
  // give false, like a mismatch.
  return mac.size() >= AesMacSize && ReadFully(sSource, stored, AesMacSize) == AesMacSize &&
         CRYPTO_memcmp(mac.constData(), stored, AesMacSize) == 0;
}

TEncryption::TEncryption(const QByteArray &Password, int AMode, int ABufSize)
    : TCrypt(Password, AMode, ABufSize) {}

// KeyMode() is always 1 to 3, so the new object takes it unchanged even if this one derived it
// from the password. Pause and progress callbacks are not carried over.
std::unique_ptr<TEncryption> TEncryption::Sibling() {
  auto other = std::make_unique<TEncryption>(Password(), KeyMode(), int(BufSize()));
  other->ShareKeyDerivation(*this);
  return other;
}

void TEncryption::Progress(TFileAction action, qint64 count, bool speedLimit) const {
  if (FOnProgress)
    FOnProgress(action, count, speedLimit);
}

TOpResult TEncryption::EncryptStreamEx(QIODevice &sSource, QIODevice &sDest, bool SpeedLimit,
                                       const TStatusEvent &CancelEncryption) {
  try {
    if (!WriteHeader(sDest))
      return orError;
    char *buf = Buffer();
    qint64 total = 0;
    // A buffer that is not full marks the end of the source. If the source is an exact multiple of
    // the buffer size, one more pass handles 0 bytes and reports the same total again.
    for (;;) {
      WaitIfPaused();
      const qint64 n = ReadFully(sSource, buf, BufSize());
      if (n < 0)
        return orError;
      total += n;
      Progress(acEncrypt, total, SpeedLimit);
      if (!EncryptBlock(buf, n) || !WriteFully(sDest, buf, n))
        return orError;
      // Checked after each buffer, the last one included, so a cancel can still win once all data
      // is written; the stream then lacks its code.
      if (CancelEncryption && CancelEncryption())
        return orUserBreak;
      if (n < BufSize())
        break;
    }
    return WriteTrailer(sDest) ? orOk : orError;
  } catch (...) {
    return orError;
  }
}

bool TEncryption::EncryptStream(QIODevice &sSource, QIODevice &sDest, bool SpeedLimit) {
  return EncryptStreamEx(sSource, sDest, SpeedLimit) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(QIODevice &sSource, QIODevice *sDest, qint64 SLength,
                                       bool SpeedLimit, const TStatusEvent &CancelDecryption) {
  try {
    // Ciphertext length by subtraction: in key mode 1 a stream of 120 bytes has a 10-byte header
    // and a 10-byte trailer, leaving 100. A length too small for both fails before anything is
    // read.
    qint64 left = SLength - GetHeaderSize() - GetTrailerSize();
    if (left < 0 || !ReadHeader(sSource))
      return orError;
    char *buf = Buffer();
    qint64 total = 0;
    // Runs at least once, so an empty stream (left is 0) still passes the pause and cancel points
    // and reports 0 bytes.
    do {
      WaitIfPaused();
      // Never reads past the ciphertext, since the code follows directly and more data may come
      // after the stream.
      const qint64 want = std::min(BufSize(), left);
      const qint64 n = ReadFully(sSource, buf, want);
      if (n != want)
        return orError; // read error, or the source ended before the data did
      total += n;
      Progress(acDecrypt, total, SpeedLimit);
      if (!DecryptBlock(buf, n) || (sDest && !WriteFully(*sDest, buf, n)))
        return orError;
      left -= n;
      // A cancel after the last buffer returns before the code is checked, so the output counts as
      // unverified.
      if (CancelDecryption && CancelDecryption())
        return orUserBreak;
    } while (left > 0);
    return ReadTrailer(sSource) ? orOk : orError;
  } catch (...) {
    return orError;
  }
}

bool TEncryption::DecryptStream(QIODevice &sSource, QIODevice *sDest, qint64 SLength,
                                bool SpeedLimit) {
  return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit) == orOk;
}

} // namespace kelbrin
