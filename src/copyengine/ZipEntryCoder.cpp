#include "copyengine/ZipEntryCoder.h"

#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "platform/FileIo.h"
#include "platform/SysErrors.h"

#include <QFileDevice>
#include <QIODevice>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace kelbrin {

namespace {

constexpr qint64 MinBufSize = 4096;
constexpr qint64 DefaultBufSize = 0x80000;
constexpr qint64 MaxBufSize = 0x4000000; // zlib counts in 32 bits; keep buffers far below
constexpr size_t MaxPooledCoders = 4;

TZipDataResult Failed(TZipDataResult r, int cause, const QString &msg = QString()) {
  r.Code = MakeFileError(cause);
  if (!msg.isEmpty())
    r.SysErrMsg = msg;
  return r;
}

QString ZlibMessage(const z_stream &z, const char *fallback) {
  return QString::fromLatin1(z.msg ? z.msg : fallback);
}

} // namespace

struct TZipEntryCoder::TState {
  z_stream Deflater{};
  z_stream Inflater{};
  bool DeflaterReady = false;
  bool InflaterReady = false;
  int DeflaterLevel = Z_DEFAULT_COMPRESSION;
  std::unique_ptr<char[]> In;
  std::unique_ptr<char[]> Out;

  ~TState() {
    if (DeflaterReady)
      deflateEnd(&Deflater);
    if (InflaterReady)
      inflateEnd(&Inflater);
  }

  // A deflate stream at level, set up once and reset for every entry.
  bool StartDeflate(int level, QString &msg) {
    if (!DeflaterReady) {
      if (deflateInit2(&Deflater, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        msg = ZlibMessage(Deflater, "deflateInit2 failed");
        return false;
      }
      DeflaterReady = true;
      DeflaterLevel = level;
      return true;
    }
    if (deflateReset(&Deflater) != Z_OK) {
      msg = ZlibMessage(Deflater, "deflateReset failed");
      return false;
    }
    if (level != DeflaterLevel) {
      if (deflateParams(&Deflater, level, Z_DEFAULT_STRATEGY) != Z_OK) {
        msg = ZlibMessage(Deflater, "deflateParams failed");
        return false;
      }
      DeflaterLevel = level;
    }
    return true;
  }

  bool StartInflate(QString &msg) {
    if (!InflaterReady) {
      if (inflateInit2(&Inflater, -MAX_WBITS) != Z_OK) {
        msg = ZlibMessage(Inflater, "inflateInit2 failed");
        return false;
      }
      InflaterReady = true;
      return true;
    }
    if (inflateReset(&Inflater) != Z_OK) {
      msg = ZlibMessage(Inflater, "inflateReset failed");
      return false;
    }
    return true;
  }
};

TZipEntryCoder::TZipEntryCoder(qint64 bufSize, int level)
    : FState(std::make_unique<TState>()),
      FBufSize(bufSize < 1 ? DefaultBufSize : qBound(MinBufSize, bufSize, MaxBufSize)),
      FLevel(level) {
  FState->In.reset(new char[size_t(FBufSize)]);
  FState->Out.reset(new char[size_t(FBufSize)]);
}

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
  TState &st = *FState;
  char *in = st.In.get();
  char *out = st.Out.get();
  if (hooks.Report)
    hooks.Report(AAction, ExpectedSize >= 0 ? -ExpectedSize : -1, false, false);

  // Encrypts (with Crypt) and writes a piece of entry data.
  auto emit = [&](char *data, qint64 len) -> bool {
    if (len <= 0)
      return true;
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
      r.Code = ZipWriteFailureCode(Dest, -1, 0, msg);
      r.SysErrMsg = msg.isEmpty() ? QStringLiteral("AES header not written") : msg;
      return r;
    }
    r.CTotal += Crypt->GetHeaderSize();
  }
  if (Compress && !st.StartDeflate(FLevel, r.SysErrMsg))
    return Failed(r, fecWrite);

  quint32 crc = quint32(crc32(0, nullptr, 0));
  for (;;) {
    if (hooks.WaitIfPaused)
      hooks.WaitIfPaused();
    qint64 got = 0;
    if (!ReadDeviceFully(Source, in, FBufSize, got, r.SysErrMsg))
      return Failed(r, fecRead);
    const bool last = got < FBufSize;
    crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(in), uInt(got)));
    r.UTotal += got;
    if (Compress) {
      z_stream &z = st.Deflater;
      z.next_in = reinterpret_cast<Bytef *>(in);
      z.avail_in = uInt(got);
      const int flush = last ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = uInt(FBufSize);
        if (deflate(&z, flush) == Z_STREAM_ERROR)
          return Failed(r, fecWrite, ZlibMessage(z, "deflate failed"));
        if (!emit(out, FBufSize - z.avail_out))
          return r;
      } while (z.avail_out == 0);
    } else if (!emit(in, got)) {
      return r;
    }
    if (hooks.Report)
      hooks.Report(AAction, r.UTotal, SpeedLimit, last);
    if (hooks.UserBreak && hooks.UserBreak())
      return Failed(r, fecUserBreak);
    if (last)
      break;
  }
  r.Crc = crc;
  if (Crypt) {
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
                                             bool CheckCrc, TZipReadMode Mode, TFileAction AAction,
                                             qint64 ReportTotal, bool SpeedLimit,
                                             const TZipDataHooks &hooks) {
  TZipDataResult r;
  TState &st = *FState;
  char *in = st.In.get();
  char *out = st.Out.get();
  const bool verify = Mode == zrmVerify;
  const int aesCause = verify ? fecVerify : fecDecrypt;
  // Damage to encrypted data is a failed authentication, whatever step finds it first.
  const int damagedCause = verify ? fecVerify : (Crypt ? fecDecrypt : fecRead);
  if (hooks.Report)
    hooks.Report(AAction, ReportTotal >= 0 ? -ReportTotal : -1, false, false);

  qint64 payload = CSize;
  if (Crypt) {
    const qint64 overhead = Crypt->GetHeaderSize() + Crypt->GetTrailerSize();
    if (CSize < overhead)
      return Failed(r, aesCause, QStringLiteral("The encrypted data is too short"));
    if (!Crypt->ReadHeader(Source))
      return Failed(r, aesCause, QStringLiteral("Wrong password or damaged data"));
    payload -= overhead;
  }
  if (Deflated && !st.StartInflate(r.SysErrMsg))
    return Failed(r, fecRead);
  if (Deflated && payload <= 0)
    return Failed(r, damagedCause, QStringLiteral("The compressed data is missing"));

  // Checks and writes a piece of uncompressed data.
  auto deliver = [&](const char *data, qint64 len) -> bool {
    if (len <= 0)
      return true;
    r.Crc = quint32(crc32(r.Crc, reinterpret_cast<const Bytef *>(data), uInt(len)));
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

  r.Crc = quint32(crc32(0, nullptr, 0));
  bool streamEnd = false;
  qint64 left = payload;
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
      if (streamEnd)
        return Failed(r, damagedCause, QStringLiteral("Data after the end of the compressed data"));
      z_stream &z = st.Inflater;
      z.next_in = reinterpret_cast<Bytef *>(in);
      z.avail_in = uInt(got);
      do {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = uInt(FBufSize);
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
          return Failed(r, damagedCause, ZlibMessage(z, "damaged compressed data"));
        if (!deliver(out, FBufSize - z.avail_out))
          return r;
        if (rc == Z_STREAM_END) {
          streamEnd = true;
          break;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
          break;
      } while (z.avail_out == 0 || z.avail_in > 0);
      if (streamEnd && z.avail_in > 0)
        return Failed(r, damagedCause, QStringLiteral("Data after the end of the compressed data"));
    } else if (!deliver(in, got)) {
      return r;
    }
    if (hooks.Report)
      hooks.Report(AAction, Crypt ? r.CTotal : r.UTotal, SpeedLimit, left == 0);
    if (hooks.UserBreak && hooks.UserBreak())
      return Failed(r, fecUserBreak);
  }
  if (Deflated && !streamEnd)
    return Failed(r, damagedCause, QStringLiteral("The compressed data is incomplete"));
  if (Crypt) {
    if (!Crypt->ReadTrailer(Source))
      return Failed(r, aesCause, QStringLiteral("The authentication code does not match"));
    r.CTotal = CSize;
  }
  if (CheckCrc && r.Crc != ExpectedCrc)
    return Failed(r, verify ? fecVerify : fecRead,
                  QStringLiteral("CRC-32 %1 instead of %2")
                      .arg(r.Crc, 8, 16, QLatin1Char('0'))
                      .arg(ExpectedCrc, 8, 16, QLatin1Char('0')));
  return r;
}

// --- pool ----------------------------------------------------------------------

namespace {

struct TCoderPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<TZipEntryCoder>> Free;
};

// Never destroyed, like the worker pool whose threads use it.
TCoderPool &CoderPool() {
  static TCoderPool *pool = new TCoderPool;
  return *pool;
}

} // namespace

void TZipCoderReturn::operator()(TZipEntryCoder *coder) const noexcept {
  if (!coder)
    return;
  std::unique_ptr<TZipEntryCoder> owned(coder);
  TCoderPool &pool = CoderPool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  if (pool.Free.size() < MaxPooledCoders)
    pool.Free.push_back(std::move(owned));
}

TZipCoderPtr AcquireZipCoder(qint64 bufSize, int level) {
  const qint64 want = bufSize < 1 ? DefaultBufSize : qBound(MinBufSize, bufSize, MaxBufSize);
  {
    TCoderPool &pool = CoderPool();
    std::lock_guard<std::mutex> lock(pool.Lock);
    for (auto it = pool.Free.begin(); it != pool.Free.end(); ++it) {
      if ((*it)->BufferSize() >= want) {
        TZipEntryCoder *coder = it->release();
        pool.Free.erase(it);
        coder->SetLevel(level);
        return TZipCoderPtr(coder);
      }
    }
  }
  return TZipCoderPtr(new TZipEntryCoder(want, level));
}

} // namespace kelbrin
