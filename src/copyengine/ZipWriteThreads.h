#pragma once
// The workers of a zip archive: one entry's data written (deflated,
// AES-encrypted) into the archive's stream, or read back and checked. A
// worker runs while the archive's thread waits for it (TZipWrite::RunWorker)
// and uses the coder the archive lends it for that time.

#include "copyengine/GzipThreads.h"
#include "copyengine/ZipEntryCoder.h"
#include "platform/FileMeta.h"

#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

namespace kelbrin {

// Root of the zip archive workers: one entry's data in a worker of the copy
// thread family (ExtFileTools.h, GzipThreads.h), with the zip operation bits
// (0x4000) in its results; Crc() is the CRC-32 of the uncompressed data. The
// entry data is coded by a coder that the archive lends to its workers one at
// a time, so that no worker sets up zlib streams or buffers.
class TZipThread : public TGZipThread {
public:
  ~TZipThread() override;

protected:
  TZipThread(TZipEntryCoder &Coder, bool ASpeedLimit, TThreadPriority APriority);
  void Execute() override;
  // The work: 0 or a code with severity and without operation bits.
  virtual int Work() = 0;

  TZipEntryCoder &FCoder;
  bool FSpeedLimit;
};

// Writes the entry data of a file or stream (raw deflate or the bytes as they
// are, optionally AES-encrypted) into the archive's stream, or with no
// destination only reads the source for its CRC and size.
class TZipWriteThread : public TZipThread {
public:
  // Reads the file AFileName (opened by the worker).
  TZipWriteThread(const QString &AFileName, TEncryption *AEncryption, QIODevice *ZStream,
                  TZipEntryCoder &Coder, bool ACompress, bool ASpeedLimit,
                  TThreadPriority APriority = tpNormal);
  // Reads ASource from its position to its end; the worker frees it.
  TZipWriteThread(std::unique_ptr<QIODevice> ASource, TEncryption *AEncryption, QIODevice *ZStream,
                  TZipEntryCoder &Coder, bool ACompress, bool ASpeedLimit,
                  TThreadPriority APriority = tpNormal);
  ~TZipWriteThread() override;

  // Size and modification time of the file source when it was opened; the
  // work fails with 0x104 when the file differs from them at its end or its
  // data is longer or shorter. Without it the worker takes them itself.
  void SetSourceMeta(const TFileMeta &meta) { FMeta = meta; }
  // Size announced in the opening progress report (-1 unknown).
  void SetExpectedSize(qint64 size) { FExpectedSize = size; }

protected:
  int Work() override;

private:
  QString FFileName;
  std::unique_ptr<QIODevice> FSource;
  TEncryption *FEncryption;
  QIODevice *FDest;
  bool FCompress;
  std::optional<TFileMeta> FMeta;
  qint64 FExpectedSize = -1;
};

// Reads ALength stored bytes of one entry from ZStream at its position and
// checks them: the AES authentication code of encrypted entries, the CRC-32
// of the others and of encrypted entries whose CRC is known (ACheckCrc).
class TZipVerifyThread : public TZipThread {
public:
  TZipVerifyThread(TEncryption *AEncryption, quint32 ACrc, QIODevice *ZStream, qint64 ALength,
                   qint64 USize, bool ACompress, bool ACheckCrc, TZipEntryCoder &Coder,
                   bool ASpeedLimit, TThreadPriority APriority = tpNormal);
  ~TZipVerifyThread() override;

protected:
  int Work() override;

private:
  TEncryption *FEncryption;
  quint32 FExpectedCrc;
  QIODevice *FSource;
  qint64 FLength;
  qint64 FSize;
  bool FCompress;
  bool FCheckCrc;
};

} // namespace kelbrin
