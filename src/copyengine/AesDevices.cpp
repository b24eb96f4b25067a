/*
 * Wraps a TCrypt and another device as a QIODevice. The writer encrypts in a scratch buffer and
 * passes the ciphertext on; the reader decrypts in the caller's buffer and counts down FLeft, so
 * it stops before the authentication code. Its failures are permanent. Finish must come last, as
 * it drains the rest and then reads the code.
 */
#include "copyengine/AesDevices.h"

#include "copyengine/AesLib.h"

#include <algorithm>
#include <cstring>

namespace kelbrin {

namespace {
constexpr qint64 ScratchSize = 64 * 1024;
}

TEncryptingWriter::TEncryptingWriter(QIODevice &dest, TCrypt &crypt)
    : FDest(dest), FCrypt(crypt), FScratch(new char[ScratchSize]) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TEncryptingWriter::~TEncryptingWriter() {
  std::memset(FScratch.get(), 0, ScratchSize);
}

qint64 TEncryptingWriter::readData(char *, qint64) {
  return -1;
}

qint64 TEncryptingWriter::writeData(const char *data, qint64 maxSize) {
  qint64 done = 0;
  while (done < maxSize) {
    // Encryption works in place and data is const, so each piece is copied first. A write of
    // 150000 bytes goes out as 65536, 65536 and 18928.
    const qint64 n = std::min(maxSize - done, ScratchSize);
    std::memcpy(FScratch.get(), data + done, size_t(n));
    if (!FCrypt.EncryptBlock(FScratch.get(), n)) {
      FCipherFailed = true;
      setErrorString(QStringLiteral("encryption failed"));
      return -1;
    }
    const qint64 w = FDest.write(FScratch.get(), n);
    if (w != n) {
      FDestFailed = true;
      setErrorString(FDest.errorString());
      // A short count tells the caller that the disk took less than asked.
      return w < 0 ? -1 : done + w;
    }
    done += n;
    FWritten += n;
  }
  return done;
}

TDecryptingReader::TDecryptingReader(QIODevice &source, TCrypt &crypt, qint64 cipherLength)
    : FSource(source), FCrypt(crypt), FLeft(std::max<qint64>(cipherLength, 0)) {
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TDecryptingReader::~TDecryptingReader() = default;

qint64 TDecryptingReader::bytesAvailable() const {
  return FLeft + QIODevice::bytesAvailable();
}

qint64 TDecryptingReader::writeData(const char *, qint64) {
  return -1;
}

qint64 TDecryptingReader::readData(char *data, qint64 maxSize) {
  if (FFailed)
    return -1;
  const qint64 n = std::min(maxSize, FLeft);
  if (n <= 0)
    return 0;
  const qint64 got = FSource.read(data, n);
  // FLeft is above zero here, so a read of 0 bytes means the source ended too early.
  if (got <= 0) {
    FFailed = true;
    FTruncated = got == 0;
    setErrorString(got == 0 ? QStringLiteral("unexpected end of file") : FSource.errorString());
    return -1;
  }
  if (!FCrypt.DecryptBlock(data, got)) {
    FFailed = true;
    setErrorString(QStringLiteral("decryption failed"));
    return -1;
  }
  FLeft -= got;
  return got;
}

bool TDecryptingReader::Finish() {
  char scratch[16 * 1024];
  // Skipped bytes still go through read() and so through DecryptBlock. With 40000 bytes left, the
  // requests are at most 16384, 16384 and 7232.
  while (FLeft > 0 && !FFailed) {
    if (read(scratch, std::min<qint64>(FLeft, sizeof scratch)) <= 0)
      return false;
  }
  std::memset(scratch, 0, sizeof scratch);
  return !FFailed && FCrypt.ReadTrailer(FSource);
}

} // namespace kelbrin
