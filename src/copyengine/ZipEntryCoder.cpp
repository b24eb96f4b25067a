/*
 * Writes and reads the data of one zip entry in a single pass, holding no more than buffers of it
 * in memory. Both directions pull from the source in buffer-sized pieces and push each piece
 * through a callback that counts it and hands it to the destination. The callbacks share one
 * result record with the method around them, so a failure deep inside the deflater or inflater
 * leaves its code there and the method just returns it. With encryption, header, data and trailer
 * must follow in that order.
 */
#include "copyengine/ZipEntryCoder.h"

#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/ZStreams.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "platform/FileIo.h"
#include "platform/SysErrors.h"

#include <QFileDevice>
#include <QIODevice>

namespace kelbrin {

namespace {

constexpr qint64 MinBufSize = 4096;
constexpr qint64 DefaultBufSize = 0x80000;
constexpr qint64 MaxBufSize = 0x4000000; // zlib counts in 32 bits; keep buffers far below

// Works on a copy, so the counters and CRC reached so far stay in the returned result. Without msg
// the earlier SysErrMsg is kept; the read paths rely on this, since ReadDeviceFully has already
// put the device's text there.
TZipDataResult Failed(TZipDataResult r, int cause, const QString &msg = QString()) {
  r.Code = MakeFileError(cause);
  if (!msg.isEmpty())
    r.SysErrMsg = msg;
  return r;
}

} // namespace

// A bufSize of 0 gives 512 KiB, 1 is raised to 4096, and anything above 64 MiB is cut to that.
TZipEntryCoder::TZipEntryCoder(qint64 bufSize, int level)
    : FBufSize(bufSize < 1 ? DefaultBufSize : qBound(MinBufSize, bufSize, MaxBufSize)),
      FLevel(level) {
  // Allocated in the body because FIn and FOut are declared before FBufSize; in the initializer
  // list they would be built from an unset size.
  FIn = std::make_unique<TTransferBuffer>(FBufSize);
  FOut = std::make_unique<TTransferBuffer>(FBufSize);
}

// Defined here because the header only forward-declares TTransferBuffer, and unique_ptr needs the
// complete type to delete it.
TZipEntryCoder::~TZipEntryCoder() = default;

bool ReadDeviceFully(QIODevice &device, char *data, qint64 count, qint64 &got, QString &errorText) {
  got = 0;
  while (got < count) {
    const qint64 r = device.read(data + got, count - got);
    if (r < 0) {
      errorText = device.errorString();
      return false;
    }
    if (r == 0)
      break;
    got += r;
  }
  return true;
}

// Tries the most specific source first: the device's own code, the system error, Qt's error, and
// last the byte counts. With 4096 wanted, 1000 written ends as fecLowDiskSpace and -1 as fecWrite,
// if nothing earlier matched.
int ZipWriteFailureCode(QIODevice &device, qint64 written, qint64 wanted, QString &errorText) {
  errorText = device.errorString();
  if (const auto *status = dynamic_cast<const IZipWriteStatus *>(&device)) {
    if (const int code = status->WriteFailureCode(); code != 0)
      return code;
  }
  if (DeviceLastError(device) == ERROR_DISK_FULL)
    return MakeFileError(fecLowDiskSpace);
  const auto *file = qobject_cast<const QFileDevice *>(&device);
  if (file && file->error() == QFileDevice::ResourceError)
    return MakeFileError(fecLowDiskSpace);
  if (written >= 0 && written < wanted) {
    // A short write: the disk took no more. A Qt file that stored part of the
    // data reports no error of its own, so the text is the system's for a
    // full disk.
    if (file && file->error() == QFileDevice::NoError)
      errorText = WinErrorText(ERROR_DISK_FULL);
    return MakeFileError(fecLowDiskSpace);
  }
  return MakeFileError(fecWrite);
}

TZipDataResult TZipEntryCoder::WriteEntryData(QIODevice &Source, QIODevice &Dest, bool Compress,
                                              TCrypt *Crypt, TFileAction AAction,
                                              qint64 ExpectedSize, bool SpeedLimit,
                                              const TZipDataHooks &hooks) {
  TZipDataResult r;
  char *in = FIn->Data();
  if (hooks.Report)
    hooks.Report(AAction, ExpectedSize >= 0 ? -ExpectedSize : -1, false, false);

  // Encrypts (with Crypt) and writes a piece of entry data.
  const TZSink emit = [&](char *data, qint64 len) -> bool {
    if (len <= 0)
      return true;
    // Encrypts in place, so the caller's buffer holds ciphertext afterwards; whatever needs the
    // plain bytes must read them before calling emit.
    if (Crypt && !Crypt->EncryptBlock(data, len)) {
      r = Failed(r, fecEncrypt, QStringLiteral("AES encryption failed"));
      return false;
    }
    const qint64 put = Dest.write(data, len);
    if (put != len) {
      r.Code = ZipWriteFailureCode(Dest, put, len, r.SysErrMsg);
      return false;
    }
    r.CTotal += len;
    return true;
  };

  if (Crypt) {
    if (!Crypt->WriteHeader(Dest)) {
      QString msg;
      // WriteHeader tells only success or failure, so -1 and 0 are passed to keep the short-write
      // rule from applying.
      r.Code = ZipWriteFailureCode(Dest, -1, 0, msg);
      r.SysErrMsg = msg.isEmpty() ? QStringLiteral("AES header not written") : msg;
      return r;
    }
    r.CTotal += Crypt->GetHeaderSize();
  }
  if (Compress) {
    // Deflated in blocks, on several cores when the data is large; the bytes
    // are the same for any number of threads.
    const TBlockDeflaterPtr blocks = AcquireBlockDeflater();
    TBlockDeflateIo io;
    // A block is read in pieces of the buffer size, each reported.
    io.Read = [&](char *data, qint64 count, qint64 &got) {
      got = 0;
      while (got < count) {
        if (hooks.WaitIfPaused)
          hooks.WaitIfPaused();
        // With a 524288-byte buffer, a request for 1000000 bytes is read as 524288 and then
        // 475712, so pause and cancel are served between the two.
        const qint64 want = qMin(FBufSize, count - got);
        qint64 piece = 0;
        if (!ReadDeviceFully(Source, data + got, want, piece, r.SysErrMsg)) {
          r = Failed(r, fecRead);
          return false;
        }
        got += piece;
        r.UTotal += piece;
        if (hooks.Report)
          hooks.Report(AAction, r.UTotal, SpeedLimit, piece < want);
        if (hooks.UserBreak && hooks.UserBreak()) {
          r = Failed(r, fecUserBreak);
          return false;
        }
        // The source has ended: got stays below count, which is a success and not a read failure.
        if (piece < want)
          break;
      }
      return true;
    };
    io.Sink = emit;
    // An unknown size is negative and therefore takes the single-threaded way.
    const int threads = ExpectedSize >= DeflateParallelMinSize ? FThreads : 1;
    const TBlockDeflateResult d = blocks->Run(FLevel, threads, io);
    // The callbacks have already stored the precise code and message in r; d would only say which
    // side failed.
    if (d.Code == zrSinkFailed || d.Code == zrSourceFailed)
      return r;
    if (d.Code != zrOk)
      return Failed(r, fecWrite, d.Message);
    r.Crc = d.Crc;
  } else {
    quint32 crc = UpdateCrc32(0, nullptr, 0);
    for (;;) {
      if (hooks.WaitIfPaused)
        hooks.WaitIfPaused();
      qint64 got = 0;
      if (!ReadDeviceFully(Source, in, FBufSize, got, r.SysErrMsg))
        return Failed(r, fecRead);
      // A source of exactly one buffer needs a second pass that reads 0 bytes, and an empty source
      // ends in its first pass with a report of 0.
      const bool last = got < FBufSize;
      // Must come before emit, which may overwrite the buffer with ciphertext.
      crc = UpdateCrc32(crc, in, got);
      r.UTotal += got;
      if (!emit(in, got))
        return r;
      if (hooks.Report)
        hooks.Report(AAction, r.UTotal, SpeedLimit, last);
      if (hooks.UserBreak && hooks.UserBreak())
        return Failed(r, fecUserBreak);
      if (last)
        break;
    }
    r.Crc = crc;
  }
  if (Crypt) {
    // Goes out after the last emit, since the authentication code covers all the ciphertext.
    if (!Crypt->WriteTrailer(Dest)) {
      QString msg;
      r.Code = ZipWriteFailureCode(Dest, -1, 0, msg);
      r.SysErrMsg = msg.isEmpty() ? QStringLiteral("AES authentication code not written") : msg;
      return r;
    }
    r.CTotal += Crypt->GetTrailerSize();
  }
  return r;
}

TZipDataResult TZipEntryCoder::ReadEntryData(QIODevice &Source, QIODevice *Dest, qint64 CSize,
                                             bool Deflated, TCrypt *Crypt, quint32 ExpectedCrc,
                                             bool CheckCrc, qint64 ExpectedSize, TZipReadMode Mode,
                                             TFileAction AAction, qint64 ReportTotal,
                                             bool SpeedLimit, const TZipDataHooks &hooks) {
  TZipDataResult r;
  char *in = FIn->Data();
  char *out = FOut->Data();
  const bool verify = Mode == zrmVerify;
  // In zrmArchive a wrong password is thus still fecDecrypt, while damaged deflate data of the
  // same entry is fecRead.
  const int aesCause = verify ? fecVerify : fecDecrypt;
  // Damage to encrypted data of a single-file copy is a failed
  // authentication, whatever step finds it first.
  const int damagedCause =
      verify ? fecVerify : (Crypt && Mode == zrmExtract ? fecDecrypt : fecRead);
  const int sizeCause = damagedCause;
  const int shortCause = Mode == zrmArchive ? fecRead : aesCause;
  if (hooks.Report)
    hooks.Report(AAction, ReportTotal >= 0 ? -ReportTotal : -1, false, false);

  qint64 payload = CSize;
  if (Crypt) {
    const qint64 overhead = Crypt->GetHeaderSize() + Crypt->GetTrailerSize();
    // With an overhead of 28, a CSize of 1000 leaves a payload of 972. A CSize of exactly 28
    // passes as an empty stored entry.
    if (CSize < overhead)
      return Failed(r, shortCause, QStringLiteral("The encrypted data is too short"));
    if (!Crypt->ReadHeader(Source))
      return Failed(r, aesCause, QStringLiteral("Wrong password or damaged data"));
    payload -= overhead;
  }
  TInflaterPtr inflater;
  if (Deflated) {
    inflater = AcquireInflater();
    if (!inflater)
      return Failed(r, fecRead, QStringLiteral("inflateInit2 failed"));
    // Even empty data deflates to at least one byte, so nothing at all cannot be a valid stream.
    if (payload <= 0)
      return Failed(r, damagedCause, QStringLiteral("The compressed data is missing"));
  }

  // Checks and writes a piece of uncompressed data.
  const TZSink deliver = [&](char *data, qint64 len) -> bool {
    if (len <= 0)
      return true;
    // Checked before writing: with 100 bytes declared and 90 delivered, a piece of 20 is refused
    // whole and Dest stays at 90.
    if (ExpectedSize >= 0 && r.UTotal + len > ExpectedSize) {
      r = Failed(r, sizeCause,
                 QStringLiteral("The entry holds more than the %1 bytes its header declares")
                     .arg(ExpectedSize));
      return false;
    }
    r.Crc = UpdateCrc32(r.Crc, data, len);
    if (Dest) {
      const qint64 put = Dest->write(data, len);
      if (put != len) {
        r.Code = ZipWriteFailureCode(*Dest, put, len, r.SysErrMsg);
        return false;
      }
    }
    r.UTotal += len;
    return true;
  };

  r.Crc = UpdateCrc32(0, nullptr, 0);
  qint64 left = payload;
  // Reads no further than the payload, which leaves Source standing at the authentication code for
  // ReadTrailer.
  while (left > 0) {
    if (hooks.WaitIfPaused)
      hooks.WaitIfPaused();
    const qint64 n = qMin(FBufSize, left);
    qint64 got = 0;
    if (!ReadDeviceFully(Source, in, n, got, r.SysErrMsg))
      return Failed(r, fecRead);
    if (got < n)
      return Failed(r, fecRead, QStringLiteral("The entry data ends early"));
    left -= got;
    r.CTotal += got;
    if (Crypt && !Crypt->DecryptBlock(in, got))
      return Failed(r, aesCause, QStringLiteral("AES decryption failed"));
    if (Deflated) {
      // One input buffer may expand to many output pieces, each passed to deliver through out.
      const TZResult zr = inflater->Inflate(in, got, out, FBufSize, deliver);
      if (zr == zrSinkFailed)
        return r;
      if (zr != zrOk)
        return Failed(r, damagedCause, inflater->LastMessage());
      if (inflater->Unused() > 0)
        return Failed(r, damagedCause, QStringLiteral("Data after the end of the compressed data"));
    } else if (!deliver(in, got)) {
      return r;
    }
    // Encrypted entries report stored bytes without header and code, so a CSize of 1000 with 28
    // bytes of overhead ends at 972; others report uncompressed bytes.
    if (hooks.Report)
      hooks.Report(AAction, Crypt ? r.CTotal : r.UTotal, SpeedLimit, left == 0);
    if (hooks.UserBreak && hooks.UserBreak())
      return Failed(r, fecUserBreak);
  }
  // A stream cut off between buffers raises no inflate error, so its end must be asked for.
  if (Deflated && !inflater->Finished())
    return Failed(r, damagedCause, QStringLiteral("The compressed data is incomplete"));
  if (Crypt) {
    // Possible only after every block has been decrypted, by which time Dest has already received
    // the data.
    if (!Crypt->ReadTrailer(Source))
      return Failed(r, aesCause, QStringLiteral("The authentication code does not match"));
    r.CTotal = CSize;
  }
  // Finds data that is too short; deliver has already stopped data that is too long.
  if (ExpectedSize >= 0 && r.UTotal != ExpectedSize)
    return Failed(r, sizeCause,
                  QStringLiteral("%1 bytes expected, %2 found").arg(ExpectedSize).arg(r.UTotal));
  // Headers of AE-2 entries carry a CRC of 0, so a comparison would reject them; r.Crc is computed
  // even when CheckCrc is off.
  if (CheckCrc && r.Crc != ExpectedCrc)
    return Failed(r, verify ? fecVerify : fecRead,
                  QStringLiteral("CRC-32 %1 instead of %2")
                      .arg(r.Crc, 8, 16, QLatin1Char('0'))
                      .arg(ExpectedCrc, 8, 16, QLatin1Char('0')));
  return r;
}

} // namespace kelbrin
