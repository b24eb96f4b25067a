#include "copyengine/ZipRead.h"

#include "copyengine/CopyStreams.h"
#include "copyengine/WorkerThreads.h"
#include "copyengine/ZStreams.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>
#include <zlib.h>

namespace kelbrin {

namespace {

inline constexpr char rsZipExtractError[] = "Error extracting from \"%s\"";
inline constexpr char rsZipCompareError[] = "Error comparing file from \"%s\" to \"%s\"";
inline constexpr char rsZipUnsafeName[] = "Unsafe entry name refused: \"%s\"";
inline constexpr char rsZipNameNotDecrypted[] = "The name of the entry could not be decrypted";

// After this many names failed to decrypt while none succeeded, the password
// is taken as wrong and the remaining names are not tried (each try costs a
// key derivation).
constexpr int MaxNameFailuresBeforeGivingUp = 8;

// The entry's time on an extracted file or folder. A DOS value that is no
// valid date leaves the time of the writing: the data is in place, and an
// archive from another program may hold 0 there.
[[nodiscard]] int SetEntryTime(const QString &path, quint32 dos) {
  QDate date;
  QTime time;
  if (!DecodeDosDateTime(dos, date, time))
    return 0;
  return XlSetLastWriteTimeDos(path, qint32(dos), false);
}

} // namespace

// Where the data of an entry goes. Put returns 0 or a cause with its message.
class TZipEntryOutput {
public:
  virtual ~TZipEntryOutput() = default;
  virtual int Put(const char *data, qint64 len, QString &msg) = 0;
};

namespace {

// --- Entry outputs -----------------------------------------------------------------

class TNullOutput final : public TZipEntryOutput {
public:
  int Put(const char *, qint64, QString &) override { return 0; }
};

class TDeviceOutput final : public TZipEntryOutput {
public:
  explicit TDeviceOutput(QIODevice &dev) : FDev(dev) {}
  int Put(const char *data, qint64 len, QString &msg) override {
    qint64 done = 0;
    while (done < len) {
      const qint64 n = FDev.write(data + done, len - done);
      if (n <= 0) {
        msg = FDev.errorString();
        auto *file = qobject_cast<QFileDevice *>(&FDev);
        return (n == 0 || (file && file->error() == QFileDevice::ResourceError)) ? fecLowDiskSpace
                                                                                 : fecWrite;
      }
      done += n;
    }
    return 0;
  }

private:
  QIODevice &FDev;
};

// Compares the data with a reference file as it comes; the size was checked
// before.
class TCompareOutput final : public TZipEntryOutput {
public:
  TCompareOutput(QIODevice &ref, std::vector<char> &buffer) : FRef(ref), FBuffer(buffer) {}
  int Put(const char *data, qint64 len, QString &msg) override {
    while (len > 0) {
      const qint64 n = qMin<qint64>(len, qint64(FBuffer.size()));
      qint64 got = 0;
      while (got < n) {
        const qint64 r = FRef.read(FBuffer.data() + got, n - got);
        if (r < 0) {
          msg = FRef.errorString();
          return fecRead;
        }
        if (r == 0)
          break;
        got += r;
      }
      if (got < n) {
        msg = QStringLiteral("the file is shorter than the entry");
        return fecSizeMismatch;
      }
      if (std::memcmp(FBuffer.data(), data, size_t(n)) != 0)
        return fecContentDiffers;
      data += n;
      len -= n;
    }
    return 0;
  }

private:
  QIODevice &FRef;
  std::vector<char> &FBuffer;
};

} // namespace

// --- Worker ----------------------------------------------------------------------------

// The worker of one entry: extracts, compares or tests it in a thread of the
// worker pool while the archive's thread waits. It borrows the archive's
// inflate stream, buffers and encryption object for the time of its work.
class TZipReadThread final : public TWorkerThread {
public:
  using TWork = std::function<int(TZipReadThread &, QString &)>;
  TZipReadThread(TThreadPriority priority, TWork work)
      : TWorkerThread(priority), FWork(std::move(work)) {}
  ~TZipReadThread() override { StopThread(); }

  // Thread-safe: the entry ends with fecUserBreak after its current buffer.
  void CancelThread() { SetUserBreak(); }
  bool Canceled() const { return UserBreak(); }
  void WaitWhilePaused() { WaitIfPaused(); }
  void Report(TFileAction action, qint64 count, bool speedLimit) {
    DeliverProgress(action, count, speedLimit);
  }

  // Results, once Done.
  int Result = 0;
  QString SysErrMsg;

protected:
  void Execute() override {
    Result = FWork(*this, SysErrMsg);
    MarkDone();
  }
  void EndAfterFailure(const QString &message) override {
    Result = fecExtract;
    SysErrMsg = message;
  }

private:
  TWork FWork;
};

// --- Codec ---------------------------------------------------------------------------

// The inflate stream and buffers of the archive's workers: taken once per
// archive (the stream from the pool), reset for each entry, used by one
// worker at a time.
struct TZipRead::TCodec {
  explicit TCodec(int bufSize)
      : Inflater(AcquireInflater()), In(size_t(bufSize)), Out(size_t(bufSize)) {}

  bool Ready() const { return Inflater && Inflater->IsValid(); }

  TInflaterPtr Inflater; // reset for each entry, driven directly
  std::vector<char> In, Out;
  std::vector<char> Ref; // compare buffer, made on first use
};

// What the local header says about an entry's data.
struct TZipRead::TEntryData {
  quint32 Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  bool Encrypted = false;
  quint16 Method = zmStored; // the real method (of the AES field for AES entries)
  bool CheckCrc = true;
  int KeyMode = 0;
};

struct TZipRead::TEntryJob {
  enum TKind { jkExtract, jkCompare, jkTest };
  TKind Kind = jkTest;
  const TPkHeader *Header = nullptr;
  QIODevice *Dest = nullptr; // jkExtract
  QIODevice *Ref = nullptr;  // jkCompare
};

// --- Segment reader --------------------------------------------------------------------

// Reads an archive from a position in one segment on through the following
// segments, as if they were one file. A segment that is missing ends the data
// with FailCause fecNextSegment.
class TZipRead::TSegmentReader : public QIODevice {
public:
  TSegmentReader(TZipRead &zip, quint16 segment) : FZip(zip), FIndex(segment) {}

  // Opens the first segment at offset; false with FailCause and FailText.
  bool Start(qint64 offset) {
    if (FIndex > FZip.FCurSeg || FZip.OpenSegment(FIndex, FFile) != 0) {
      Fail(fecNextSegment, FZip.SegmentName(FIndex));
      return false;
    }
    FDev = &FZip.SegmentDevice(FFile);
    if (!FDev->seek(offset)) {
      Fail(fecRead, FDev->errorString());
      return false;
    }
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  int FailCause() const { return FFailCause; }
  const QString &FailText() const { return FFailText; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    if (maxSize <= 0)
      return 0;
    for (;;) {
      const qint64 n = FDev->read(data, maxSize);
      if (n > 0)
        return n;
      if (n < 0) {
        Fail(fecRead, FDev->errorString());
        return -1;
      }
      if (FIndex >= FZip.FCurSeg)
        return 0;
      if (FZip.OpenNextSegment(FIndex, FFile) != 0) {
        Fail(fecNextSegment, FZip.SegmentName(FIndex));
        return -1;
      }
      FDev = &FZip.SegmentDevice(FFile);
    }
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  void Fail(int cause, const QString &text) {
    if (FFailCause == 0) {
      FFailCause = cause;
      FFailText = text;
    }
  }

  TZipRead &FZip;
  quint16 FIndex;
  std::unique_ptr<QFile> FFile;
  QIODevice *FDev = nullptr;
  int FFailCause = 0;
  QString FFailText;
};

// --- TZipRead --------------------------------------------------------------------------

TZipRead::TZipRead(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize, QIODevice::ReadOnly) {
  FNumSeg = 0;
  FCurSeg = 0;
}

TZipRead::~TZipRead() {
  Cancel();
  ClearFileList();
}

void TZipRead::ClearFileList() {
  ClearDirectory();
}

QString TZipRead::Filename(int Index) const {
  return Index >= 0 && Index < Count() ? FileList[size_t(Index)].Name : QString();
}

bool TZipRead::IsEncrypted(int Index) const {
  const TPkHeader *h = Header(Index);
  return h && (h->GpFlag & zfEncrypted) != 0;
}

const TPkHeader *TZipRead::Header(int Index) const {
  return Index >= 0 && Index < Count() ? FileList[size_t(Index)].Header.get() : nullptr;
}

void TZipRead::RaiseRead(int cause, const QString &sysMsg) const {
  throw EZipError(SafeFormat(FileText(rsCopyReadError), {ZName}), MakeFileError(cause), sysMsg);
}

// --- Directory ---------------------------------------------------------------------------

void TZipRead::ReadDirectoryEnd(TZipDirectoryEnd &end) {
  try {
    end = ReadZipDirectoryEnd(*FStream);
  } catch (const EZipError &e) {
    RaiseRead(e.Cause(), e.SysErrorMsg());
  }
  if (end.DiskNumber >= ZipMarker16 || end.DirStartDisk > end.DiskNumber)
    RaiseRead(fecZipFormat, QStringLiteral("segment numbers out of range"));
  // Every central record takes 46 bytes at least: a count beyond that is damage.
  if (end.TotalEntries > end.DirSize / ZipCentralRecordSize)
    RaiseRead(fecZipFormat, QStringLiteral("%1 entries cannot fit a directory of %2 bytes")
                                .arg(end.TotalEntries)
                                .arg(end.DirSize));
}

// Without Zip64 records the directory must end right where the end record
// begins; it may begin in an earlier segment (the writer starts a new segment
// between central records when one is full).
void TZipRead::CheckDirectoryPlacement(const TZipDirectoryEnd &end) {
  if (end.Zip64)
    return;
  qint64 endPos = FStream->size() - ZipEndRecordSize;
  // Some writers add Zip64 end records that the end record does not point
  // to; the directory then ends where they begin.
  if (endPos >= Zip64LocatorSize && FStream->seek(endPos - Zip64LocatorSize)) {
    try {
      const TZip64EndLocator loc = ParseZip64EndLocator(FStream->read(Zip64LocatorSize));
      if (loc.EndRecordOffset < quint64(endPos))
        endPos = qint64(loc.EndRecordOffset);
    } catch (const EZipError &) {
      // no locator: the end record follows the directory
    }
  }
  qint64 span = 0;
  if (end.DirStartDisk == end.DiskNumber) {
    span = endPos - qint64(end.DirOffset);
  } else {
    for (quint32 i = end.DirStartDisk; i < end.DiskNumber; ++i) {
      const QString seg = SegmentName(int(i));
      TFileMeta meta;
      if (ReadFileMeta(seg, true, meta) != 0)
        RaiseRead(fecNextSegment, seg);
      span += meta.Size;
    }
    span += endPos - qint64(end.DirOffset);
  }
  if (span != qint64(end.DirSize))
    RaiseRead(fecZipFormat, QStringLiteral("the central directory does not end at the end record"));
}

void TZipRead::DecryptEntryName(const TZipCentralRecord &rec, TPkHeader &h, bool &nameFailed) {
  if ((rec.Flags & zfEncryptedName) == 0)
    return;
  h.ErrCode = quint32(MakeFileError(fecDecrypt)); // until the name is known
  if (!FEncryption || rec.EncryptedName.isEmpty())
    return;
  QByteArray name;
  if (DecryptName(rec.EncryptedName, name, rec.Aes ? rec.Aes->Mode : 0)) {
    h.FName = name;
    h.ErrCode = 0;
  } else {
    nameFailed = true;
  }
}

void TZipRead::ReadDirectory(const TGetNumStrProc &Callback) {
  ClearFileList();
  bod = 0;
  TZipDirectoryEnd end;
  ReadDirectoryEnd(end);
  CheckDirectoryPlacement(end);
  FNumSeg = FCurSeg = int(end.DiskNumber);
  bod = qint64(end.DirOffset);

  TSegmentReader dir(*this, quint16(end.DirStartDisk));
  if (!dir.Start(bod))
    RaiseRead(dir.FailCause(), dir.FailText());
  FileList.reserve(size_t(end.TotalEntries));

  int cause = 0;
  QString msg;
  bool nameFailed = false;
  int namesDecrypted = 0;
  int namesFailed = 0;
  for (quint64 i = 0; i < end.TotalEntries; ++i) {
    TZipCentralRecord rec;
    try {
      rec = ReadZipCentralRecord(dir);
    } catch (const EZipError &e) {
      cause = dir.FailCause() ? dir.FailCause() : e.Cause();
      msg = dir.FailCause() ? dir.FailText() : e.SysErrorMsg();
      break;
    }
    if (rec.Method != zmStored && rec.Method != zmDeflate && rec.Method != zmAes) {
      cause = fecUnsupportedFormat;
      msg = QStringLiteral("compression method %1").arg(rec.Method);
      break;
    }
    TPkHeader h = TPkHeader::FromCentralRecord(rec);
    if (namesDecrypted == 0 && namesFailed >= MaxNameFailuresBeforeGivingUp) {
      if (rec.Flags & zfEncryptedName)
        h.ErrCode = quint32(MakeFileError(fecDecrypt));
    } else {
      bool failed = false;
      DecryptEntryName(rec, h, failed);
      if (failed) {
        ++namesFailed;
        nameFailed = true;
      } else if ((rec.Flags & zfEncryptedName) && h.ErrCode == 0) {
        ++namesDecrypted;
      }
    }
    h.UpdateDerived();
    const QString name = DecodeZipName(h.FName, h.GpFlag);
    if (FOnReadDirStatus)
      FOnReadDirStatus(int(i), name);
    if (Callback)
      Callback(int(i), name);
    AddEntry(name, std::make_unique<TPkHeader>(h));
  }
  if (cause != 0)
    RaiseRead(cause, msg);
  if (nameFailed)
    RaiseRead(fecDecrypt, FileText(rsZipNameNotDecrypted));
}

// --- Entry work ---------------------------------------------------------------------------

int TZipRead::RunWorker(TEntryJob &job, QString &SysErrMsg) {
  if (!FCodec)
    FCodec = std::make_unique<TCodec>(FBufferSize);
  auto worker = std::make_unique<TZipReadThread>(
      ToWorkerPriority(FPriority),
      [this, &job](TZipReadThread &w, QString &msg) { return ProcessEntry(job, w, msg); });
  worker->SetOnProgress(FOnProgress);
  {
    std::lock_guard lock(FWorkerMutex);
    ZipThread = worker.get();
  }
  worker->Start();
  bool timedOut = false;
  while (!worker->WaitFor(10)) {
    if (FOnTimeout && FOnTimeout()) {
      // The worker borrows the archive's stream and codec: it must end
      // before anything else may use them.
      timedOut = true;
      worker->CancelThread();
      worker->WaitFor(-1);
      break;
    }
  }
  {
    std::lock_guard lock(FWorkerMutex);
    ZipThread = nullptr;
  }
  int result = worker->Result;
  SysErrMsg = worker->SysErrMsg;
  if (timedOut && result != 0) {
    result = fecTimeout;
    SysErrMsg.clear();
  }
  return result;
}

// The cause of a failed read from src, with its text; fallback when the
// segment reader saw no failure of its own (the data simply ended).
int TZipRead::SourceFailure(const TSegmentReader &src, int fallback, const QString &text,
                            QString &msg) {
  msg = src.FailCause() ? src.FailText() : text;
  return src.FailCause() ? src.FailCause() : fallback;
}

int TZipRead::ReadEntryHeader(TSegmentReader &src, const TPkHeader &h, TEntryData &d,
                              QString &msg) {
  TZipFileInfo info;
  if (!ReadZipLocalHeader(src, info))
    return SourceFailure(src, fecRead,
                         QStringLiteral("no valid local header at offset %1").arg(h.Offset), msg);
  d.Crc = info.Crc;
  d.CSize = info.CSize;
  d.USize = info.USize;
  if (info.Flag & zfDataDescriptor) {
    d.Crc = h.CRC;
    d.CSize = h.CSize;
    d.USize = h.USize;
  }
  d.Encrypted = (info.Flag & zfEncrypted) != 0;
  d.Method = info.Method;
  if (d.Encrypted) {
    if (d.Method != zmAes || h.EncMode == 0) {
      msg = QStringLiteral("encryption other than AES is not supported");
      return fecUnsupportedFormat;
    }
    d.Method = h.EncMeth;
    d.CheckCrc = h.EncVers != 2; // AE-2 entries carry no CRC; the code protects them
    d.KeyMode = info.KeyMode ? info.KeyMode : h.EncMode;
    if (!FEncryption) {
      msg = QStringLiteral("the entry is encrypted and no password was given");
      return fecDecrypt;
    }
  } else if (d.Method == zmAes) {
    msg = QStringLiteral("AES method without encryption flag");
    return fecUnsupportedFormat;
  }
  if (d.Method != zmStored && d.Method != zmDeflate) {
    msg = QStringLiteral("compression method %1").arg(d.Method);
    return fecUnsupportedFormat;
  }
  return 0;
}

int TZipRead::PumpEntryData(TSegmentReader &src, const TEntryData &d, TZipEntryOutput &out,
                            TZipReadThread &worker, TFileAction action, QString &msg) {
  TCodec &codec = *FCodec;
  const bool speedLimit = !FIsTemp;
  qint64 left = d.CSize;
  if (d.Encrypted) {
    FEncryption->SetKeyMode(d.KeyMode);
    const qint64 overhead = FEncryption->GetHeaderSize() + FEncryption->GetTrailerSize();
    if (d.CSize < overhead) {
      msg = QStringLiteral("the encrypted entry is shorter than its header");
      return fecRead;
    }
    if (!FEncryption->ReadHeader(src))
      return SourceFailure(src, fecDecrypt, QStringLiteral("wrong password"), msg);
    left = d.CSize - overhead;
    action = acDecrypt;
  }
  worker.Report(action, action == acDecrypt ? -d.CSize : -d.USize, speedLimit);

  z_stream &zs = *codec.Inflater->Stream();
  if (!codec.Inflater->Reset()) {
    msg = QStringLiteral("inflate stream not available");
    return fecExtract;
  }
  quint32 sum = crc32(0L, Z_NULL, 0);
  qint64 produced = 0;
  qint64 consumed = 0;
  bool ended = d.Method == zmStored;
  auto put = [&](const char *data, qint64 len) {
    sum = crc32_z(sum, reinterpret_cast<const Bytef *>(data), size_t(len));
    produced += len;
    return out.Put(data, len, msg);
  };
  const QString afterEnd = QStringLiteral("data after the end of the compressed stream");

  while (left > 0) {
    worker.WaitWhilePaused();
    if (worker.Canceled())
      return fecUserBreak;
    const qint64 n = qMin<qint64>(left, qint64(codec.In.size()));
    qint64 got = 0;
    while (got < n) {
      const qint64 r = src.read(codec.In.data() + got, n - got);
      if (r <= 0)
        break;
      got += r;
    }
    if (got < n)
      return SourceFailure(src, fecRead, QStringLiteral("the entry's data ends early"), msg);
    left -= n;
    consumed += n;
    if (d.Encrypted && !FEncryption->DecryptBlock(codec.In.data(), n)) {
      msg = QStringLiteral("decryption failed");
      return fecDecrypt;
    }
    if (d.Method == zmStored) {
      if (const int rc = put(codec.In.data(), n))
        return rc;
    } else {
      if (ended) {
        msg = afterEnd;
        return fecRead;
      }
      zs.next_in = reinterpret_cast<Bytef *>(codec.In.data());
      zs.avail_in = uInt(n);
      do {
        zs.next_out = reinterpret_cast<Bytef *>(codec.Out.data());
        zs.avail_out = uInt(codec.Out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          msg = QStringLiteral("invalid compressed data (%1)")
                    .arg(QString::fromLatin1(zs.msg ? zs.msg : "inflate"));
          return fecRead;
        }
        const qint64 len = qint64(codec.Out.size()) - qint64(zs.avail_out);
        if (len > 0) {
          if (const int rc2 = put(codec.Out.data(), len))
            return rc2;
        } else if (rc == Z_BUF_ERROR) {
          break;
        }
      } while (!ended && (zs.avail_in > 0 || zs.avail_out == 0));
      if (ended && zs.avail_in > 0) {
        msg = afterEnd;
        return fecRead;
      }
    }
    worker.Report(action, action == acDecrypt ? consumed : produced, speedLimit);
    if (worker.Canceled())
      return fecUserBreak;
  }
  if (!ended) {
    msg = QStringLiteral("the compressed stream ends early");
    return fecRead;
  }
  if (d.Encrypted && !FEncryption->ReadTrailer(src))
    return SourceFailure(src, fecDecrypt, QStringLiteral("the authentication code does not match"),
                         msg);
  if (produced != d.USize) {
    msg = QStringLiteral("%1 bytes expected, %2 found").arg(d.USize).arg(produced);
    return fecRead;
  }
  if (d.CheckCrc && sum != d.Crc) {
    msg = QStringLiteral("CRC error: %1 expected, %2 found")
              .arg(d.Crc, 8, 16, QLatin1Char('0'))
              .arg(sum, 8, 16, QLatin1Char('0'));
    return fecRead;
  }
  return 0;
}

int TZipRead::ProcessEntry(TEntryJob &job, TZipReadThread &worker, QString &msg) {
  const TPkHeader &h = *job.Header;
  if (!FCodec->Ready()) {
    msg = QStringLiteral("inflate stream not available");
    return fecExtract;
  }
  TSegmentReader src(*this, h.Segment);
  if (!src.Start(h.Offset))
    return SourceFailure(src, fecRead, QString(), msg);
  TEntryData d;
  if (const int rc = ReadEntryHeader(src, h, d, msg))
    return rc;

  TNullOutput none;
  std::unique_ptr<TZipEntryOutput> out;
  TFileAction action = acUnCompress;
  switch (job.Kind) {
  case TEntryJob::jkExtract:
    out = std::make_unique<TDeviceOutput>(*job.Dest);
    break;
  case TEntryJob::jkCompare:
    if (job.Ref->size() != d.USize) {
      msg = QStringLiteral("%1 bytes in the archive, %2 in the file")
                .arg(d.USize)
                .arg(job.Ref->size());
      return fecSizeMismatch;
    }
    FCodec->Ref.resize(FCodec->Out.size());
    out = std::make_unique<TCompareOutput>(*job.Ref, FCodec->Ref);
    action = acVerify;
    break;
  case TEntryJob::jkTest:
    break;
  }
  return PumpEntryData(src, d, out ? *out : none, worker, action, msg);
}

// --- Extraction ---------------------------------------------------------------------------

void TZipRead::CheckExtractable(const TPkHeader &pkHeader) const {
  if (pkHeader.ErrCode != 0)
    RaiseRead(FileErrorCause(int(pkHeader.ErrCode)), FileText(rsZipNameNotDecrypted));
  const QString name = DecodeZipName(pkHeader.FName, pkHeader.GpFlag);
  if (!IsSafeZipName(name))
    throw EZipError(SafeFormat(FileText(rsZipUnsafeName), {name}), MakeFileError(fecExtract),
                    SafeFormat(FileText(rsCopyReadError), {ZName}));
}

void TZipRead::ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename,
                             bool ResetArchiveBit) {
  SetErrorFlag(false);
  CheckExtractable(pkHeader);
  const quint32 attr = pkHeader.Attr & ~(ResetArchiveBit ? ZipAttrArchive : 0u);
  if (pkHeader.IsDir) {
    if (!XlDirectoryExists(DestFilename, true) && !XlForceDirectories(DestFilename))
      RaiseRead(fecCreateDir, DestFilename);
    if (const int err = SetEntryTime(DestFilename, pkHeader.TimeStamp); err != 0)
      throw EZipError(SafeFormat(FileText(rsCopyTimeError), {DestFilename}),
                      MakeFileError(fecTimeStamp, fesWarning), WinErrorText(err));
    return;
  }

  // The data goes to a new file beside the destination, which replaces it
  // only once complete and checked.
  TFileMeta existing;
  const bool replacing = ReadFileMeta(DestFilename, true, existing) == 0;
  TStagedDest staged;
  std::unique_ptr<TWriteFileStream> out;
  QString msg;
  int cause = 0;
  if (const int err = staged.Create(DestFilename, true, FILE_FLAG_SEQUENTIAL_SCAN, out); err != 0) {
    cause = err == ERROR_DISK_FULL ? fecLowDiskSpace : fecCreate;
    msg = WinErrorText(err);
  }
  if (cause == 0) {
    TEntryJob job;
    job.Kind = TEntryJob::jkExtract;
    job.Header = &pkHeader;
    job.Dest = out.get();
    cause = RunWorker(job, msg);
  }
  if (cause == 0) {
    // An old file is only given up for data that is on the disk.
    int err = replacing ? out->FlushToDisk() : 0;
    if (err == 0)
      err = out->CloseFile();
    if (err != 0) {
      cause = err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite;
      msg = WinErrorText(err);
    }
  }
  out.reset();
  if (cause == 0) {
    if (const int err = staged.Commit(); err != 0) {
      cause = fecRenameTemp;
      msg = WinErrorText(err);
    }
  }
  if (cause != 0) {
    staged.Discard();
    SetErrorFlag(cause == fecWrite || cause == fecLowDiskSpace);
    RaiseRead(cause, msg);
  }
  if (const int err = SetEntryTime(DestFilename, pkHeader.TimeStamp); err != 0)
    throw EZipError(SafeFormat(FileText(rsCopyTimeError), {DestFilename}),
                    MakeFileError(fecTimeStamp, fesWarning), WinErrorText(err));
  if (const int err = XlFileSetAttr(DestFilename, attr, false); err != 0)
    throw EZipError(SafeFormat(FileText(rsCopyAttrError), {DestFilename}),
                    MakeFileError(fecAttributes, fesWarning), WinErrorText(err));
}

void TZipRead::ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit) {
  const TPkHeader *h = Header(Index);
  if (!h)
    RaiseRead(fecRead, QStringLiteral("no entry %1").arg(Index));
  if ((h->GpFlag & zfEncrypted) && !FEncrypt)
    RaiseRead(fecDecrypt, QStringLiteral("the entry is encrypted and no password was given"));
  ExtractToFile(*h, DestFilename, ResetArchiveBit);
}

QString TZipRead::ExtractToDir(int Index, const QString &DestDir, bool ResetArchiveBit) {
  const TPkHeader *h = Header(Index);
  if (!h)
    RaiseRead(fecRead, QStringLiteral("no entry %1").arg(Index));
  CheckExtractable(*h);
  QString rel = Filename(Index);
  while (rel.endsWith(u'/'))
    rel.chop(1);
  const QString path = AddPathDelimiter(DestDir) + rel;
  if (!h->IsDir) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!XlDirectoryExists(parent, true) && !XlForceDirectories(parent))
      RaiseRead(fecCreateDir, parent);
  }
  ExtractToFile(Index, path, ResetArchiveBit);
  return path;
}

int TZipRead::ExtractAll(const QString &DestDir, bool ResetArchiveBit,
                         const TZipEntryErrorEvent &OnEntryError) {
  FCancelAll = false;
  int errors = 0;
  std::vector<std::pair<QString, quint32>> dirTimes;
  for (int i = 0; i < Count() && !FCancelAll; ++i) {
    try {
      const QString path = ExtractToDir(i, DestDir, ResetArchiveBit);
      if (FileList[size_t(i)].Header->IsDir)
        dirTimes.emplace_back(path, FileList[size_t(i)].Header->TimeStamp);
    } catch (const EZipError &e) {
      ++errors;
      if (OnEntryError)
        OnEntryError(i, Filename(i), e);
      if (e.Cause() == fecUserBreak)
        break;
    }
  }
  // Files written into a folder change its time: folders get theirs last,
  // the deepest first.
  for (auto it = dirTimes.rbegin(); it != dirTimes.rend(); ++it)
    (void)SetEntryTime(it->first, it->second);
  return errors;
}

bool TZipRead::ExtractToStream(int Index, QIODevice &sDest) {
  const TPkHeader *h = Header(Index);
  if (!h)
    return false;
  TEntryJob job;
  job.Kind = TEntryJob::jkExtract;
  job.Header = h;
  job.Dest = &sDest;
  QString msg;
  const int cause = RunWorker(job, msg);
  if (cause != 0)
    throw EZipError(SafeFormat(FileText(rsZipExtractError), {ZName}), MakeFileError(cause), msg);
  sDest.seek(0);
  return true;
}

bool TZipRead::ExtractToStream(const QString &Filename, QIODevice &sDest) {
  const int index = IndexOf(Filename, Qt::CaseInsensitive);
  return index >= 0 && ExtractToStream(index, sDest);
}

// --- Comparison and test ------------------------------------------------------------------

void TZipRead::CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename) {
  SetErrorFlag(false);
  TFileMeta ref;
  const bool refExists = ReadFileMeta(RefFilename, true, ref) == 0;
  const bool refIsDir = refExists && ref.Kind == fkDirectory;
  auto raise = [&](int cause, const QString &msg) {
    SetErrorFlag(cause == fecVerify || cause == fecSizeMismatch || cause == fecContentDiffers);
    throw EZipError(
        SafeFormat(FileText(rsZipCompareError), {ZName, QFileInfo(RefFilename).fileName()}),
        MakeFileError(cause), msg);
  };
  if (pkHeader.IsDir) {
    if (!refIsDir)
      raise(fecFileNotFound, RefFilename);
    return;
  }
  if (!refExists)
    raise(fecFileNotFound, RefFilename);
  QFile file;
  const int openErr = refIsDir ? 0 : OpenFileDevice(file, RefFilename, QIODevice::ReadOnly);
  if (refIsDir || openErr != 0)
    raise(fecOpen, refIsDir ? QStringLiteral("is a folder") : SystemErrorMsg(openErr));
  TEntryJob job;
  job.Kind = TEntryJob::jkCompare;
  job.Header = &pkHeader;
  job.Ref = &file;
  QString msg;
  const int cause = RunWorker(job, msg);
  if (cause != 0)
    raise(cause, msg);
}

void TZipRead::CompareToFile(int Index, const QString &DestFilename) {
  const TPkHeader *h = Header(Index);
  if (!h)
    return;
  if ((h->GpFlag & zfEncrypted) && !FEncrypt)
    RaiseRead(fecDecrypt, QStringLiteral("the entry is encrypted and no password was given"));
  CompareToFile(*h, DestFilename);
}

void TZipRead::TestEntry(int Index) {
  const TPkHeader *h = Header(Index);
  if (!h)
    RaiseRead(fecRead, QStringLiteral("no entry %1").arg(Index));
  if (h->IsDir && h->CSize == 0)
    return;
  TEntryJob job;
  job.Kind = TEntryJob::jkTest;
  job.Header = h;
  QString msg;
  const int cause = RunWorker(job, msg);
  if (cause != 0)
    RaiseRead(cause, msg);
}

// --- Control from other threads -----------------------------------------------------------

void TZipRead::Cancel() {
  FCancelAll = true;
  std::lock_guard lock(FWorkerMutex);
  if (ZipThread)
    ZipThread->CancelThread();
}

void TZipRead::Suspend() {
  std::lock_guard lock(FWorkerMutex);
  if (ZipThread)
    ZipThread->SetPaused(true);
}

void TZipRead::Resume() {
  std::lock_guard lock(FWorkerMutex);
  if (ZipThread)
    ZipThread->SetPaused(false);
}

} // namespace kelbrin
