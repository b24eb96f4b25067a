#pragma once
// The AES stream (AesLib.h) as devices, so that a worker can deflate straight
// into an encrypted copy and inflate straight out of one, in one pass and
// without staging compressed plaintext anywhere.
//
// Authentication: TDecryptingReader hands out plaintext before the
// authentication code has been checked. Whatever a caller makes of it is
// invalid until Finish() returns true; the workers write it only into a staged
// destination that is discarded unless Finish() succeeds.
//
// Neither device owns the stream or the encryption object it works on; both
// must outlive it. Used by one thread at a time.

#include <QIODevice>
#include <QString>

#include <memory>

namespace kelbrin {

class TCrypt;

// Write-only: encrypts what is written and writes the ciphertext to the
// destination. The caller writes the AES header before (TCrypt::WriteHeader)
// and the code after (TCrypt::WriteTrailer) on the destination itself.
class TEncryptingWriter : public QIODevice {
public:
  TEncryptingWriter(QIODevice &dest, TCrypt &crypt);
  ~TEncryptingWriter() override;

  // Random access only so that pos() counts the bytes written; it cannot seek.
  bool isSequential() const override { return false; }
  bool seek(qint64 pos) override { return pos == this->pos(); }
  // The destination refused data (its own error state tells why).
  bool DestFailed() const { return FDestFailed; }
  // The cipher failed.
  bool CipherFailed() const { return FCipherFailed; }
  // Ciphertext bytes written.
  qint64 Written() const { return FWritten; }

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  QIODevice &FDest;
  TCrypt &FCrypt;
  std::unique_ptr<char[]> FScratch;
  qint64 FWritten = 0;
  bool FDestFailed = false;
  bool FCipherFailed = false;
};

// Read-only: reads cipherLength bytes of ciphertext from the source's current
// position (after the AES header, which the caller has read and checked with
// TCrypt::ReadHeader) and hands them out decrypted; then the end of data.
class TDecryptingReader : public QIODevice {
public:
  TDecryptingReader(QIODevice &source, TCrypt &crypt, qint64 cipherLength);
  ~TDecryptingReader() override;

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  // Ciphertext bytes not yet read.
  qint64 Left() const { return FLeft; }
  // The source ended before cipherLength bytes: the file is cut off.
  bool Truncated() const { return FTruncated; }
  // Reads what the consumer left of the ciphertext (it counts for the code)
  // and checks the authentication code that follows it. True only when every
  // byte handed out and every byte skipped is authentic.
  [[nodiscard]] bool Finish();

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  QIODevice &FSource;
  TCrypt &FCrypt;
  qint64 FLeft;
  bool FTruncated = false;
  bool FFailed = false;
};

} // namespace kelbrin
