/*
 * Computes the digest of a stream block by block through OpenSSL's EVP interface. GetStreamHash
 * feeds each block to one context, reports progress around the reads and returns the result as
 * hexadecimal text. Read and digest failures leave as EHashError, and the smart pointers then
 * release context and buffer.
 */
#include "foundation/Hashes.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

namespace kelbrin {

namespace {

constexpr int DefaultBlockSize = 0x10000;

struct TMdCtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

const EVP_MD *Digest(quint8 hashType) {
  switch (hashType) {
  case htSha1:
    return EVP_sha1();
  case htSha256:
    return EVP_sha256();
  default:
    return EVP_md5();
  }
}

} // namespace

QString GetStreamHash(quint8 HashType, QIODevice &Stream, const THashProgressEvent &OnStatus,
                      int BlockSize) {
  const qint64 blockSize = BlockSize < 1 ? DefaultBlockSize : BlockSize;
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Digest(HashType), nullptr) != 1)
    throw EHashError(QStringLiteral("The hash cannot be computed"));
  std::unique_ptr<char[]> buffer(new char[size_t(blockSize)]);
  const auto report = [&](int status, qint64 value) {
    if (OnStatus)
      OnStatus(status, value);
  };

  const bool sequential = Stream.isSequential();
  const qint64 size = Stream.size();
  qint64 done = 0;
  report(0, size);
  // The size is taken once before the loop and bounds only devices with positions; a sequential
  // one goes on until an empty read.
  while (sequential || Stream.pos() < size) {
    const qint64 n = Stream.read(buffer.get(), blockSize);
    if (n < 0)
      throw EHashError(Stream.errorString());
    done += n;
    report(3, n);
    report(2, sequential ? done : Stream.pos());
    // The empty read has already been reported, as status 3 with value 0.
    if (n == 0)
      break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n)) != 1)
      throw EHashError(QStringLiteral("The hash cannot be computed"));
  }
  report(1, size);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLen) != 1)
    throw EHashError(QStringLiteral("The hash cannot be computed"));
  // Each byte becomes two characters, so the 16 bytes of MD5 give 32.
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(digest), int(digestLen)).toHex());
}

} // namespace kelbrin
