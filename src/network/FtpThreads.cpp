#include "network/FtpThreads.h"

#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/FormCodec.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtpFiles.h"
#include "network/FtpFileReader.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kelbrin {

namespace {
std::atomic<qint64> SpoolLimit{16 * 1024 * 1024};
std::mutex SpoolFolderLock;
bool SpoolFolderSet = false;
QString SpoolFolderValue;
} // namespace

qint64 FtpSpoolLimit() {
  return SpoolLimit;
}

void SetFtpSpoolLimit(qint64 bytes) {
  SpoolLimit = bytes;
}

void SetFtpSpoolFolder(const QString *folder) {
  std::lock_guard lock(SpoolFolderLock);
  SpoolFolderSet = folder != nullptr;
  SpoolFolderValue = folder ? *folder : QString();
}

namespace {

// Bytes of a built copy kept when it outgrows memory: its header, which is
// the only part written again after the data.
constexpr qint64 SpoolHeadKeep = 64 * 1024;
// Room left free beside a spool file in the user's cache folder.
constexpr qint64 SpoolFreeReserve = qint64(256) << 20;

// The folder of the spool files: the user's cache folder
// ($XDG_CACHE_HOME/kelbrin, else ~/.cache/kelbrin, made private), or the
// one the tests set; empty: none.
QString SpoolFolder() {
  {
    std::lock_guard lock(SpoolFolderLock);
    if (SpoolFolderSet)
      return SpoolFolderValue;
  }
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.startsWith(u'/'))
    return QString();
  const QByteArray base = QFile::encodeName(cache);
  (void)::mkdir(base.constData(), 0700);
  const QByteArray dir = base + "/kelbrin";
  if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
    return QString();
  struct stat st {};
  if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return QString();
  return QFile::decodeName(dir);
}

// A random-access sink that keeps a copy while it is built: everything up to
// a limit in memory; beyond it the whole copy in an unnamed file of the
// spool folder (0600, gone when closed) when that folder has room for the
// expected size, and in any case the head and the size. It records how far
// writes behind the end reached (the header fields filled in last).
class TSpoolDevice : public QIODevice {
public:
  TSpoolDevice(qint64 limit, qint64 expected) : FLimit(limit), FExpected(expected) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return FSize; }
  bool seek(qint64 p) override { return p >= 0 && p <= FSize && QIODevice::seek(p); }
  bool Overflowed() const { return FOverflow; }
  // The whole of a copy that outgrew memory is in the spool file.
  bool Spilled() const { return FSpill != nullptr; }
  const QByteArray &Data() const { return FData; }
  qint64 PatchEnd() const { return FPatchEnd; }
  // A write behind the end fell beyond the kept head.
  bool PatchLost() const { return FPatchLost; }
  // Up to len bytes of the spooled copy from offset at: the count, -1 on an error.
  qint64 ReadSpill(qint64 at, char *data, qint64 len) const {
    for (;;) {
      const ssize_t n = ::pread(FSpill->Handle(), data, size_t(len), off_t(at));
      if (n >= 0 || errno != EINTR)
        return n;
    }
  }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 len) override {
    const qint64 p = pos();
    if (p < FSize) {
      FPatchEnd = std::max(FPatchEnd, p + len);
      FPatchLost = FPatchLost || (FOverflow && p + len > FData.size());
    }
    if (!FOverflow && p + len > FLimit) {
      FOverflow = true;
      Spill();
      FData.truncate(std::min<qint64>(FData.size(), SpoolHeadKeep));
    }
    // A spool file that fails (a full disk) is given up: the copy is then
    // built again as it is sent.
    if (FSpill && !WriteSpill(data, len, p))
      FSpill.reset();
    const qint64 keepEnd = FOverflow ? std::min(p + len, SpoolHeadKeep) : p + len;
    if (keepEnd > p) {
      if (FData.size() < keepEnd)
        FData.resize(keepEnd);
      std::memcpy(FData.data() + p, data, size_t(keepEnd - p));
    }
    FSize = std::max(FSize, p + len);
    return len;
  }

private:
  // The spool file, when the folder has room, with what memory held so far.
  void Spill() {
    const QString folder = SpoolFolder();
    if (folder.isEmpty())
      return;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0 ||
        qint64(fs.f_bavail) * qint64(fs.f_frsize) < FExpected + SpoolFreeReserve)
      return;
    auto spill = std::make_unique<TTempFileStream>();
    if (spill->Create(folder) != 0)
      return;
    FSpill = std::move(spill);
    if (!WriteSpill(FData.constData(), FData.size(), 0))
      FSpill.reset();
  }

  bool WriteSpill(const char *data, qint64 len, qint64 at) {
    while (len > 0) {
      const ssize_t n = ::pwrite(FSpill->Handle(), data, size_t(len), off_t(at));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      data += n;
      len -= n;
      at += n;
    }
    return true;
  }

  qint64 FLimit;
  qint64 FExpected;
  QByteArray FData;
  std::unique_ptr<TTempFileStream> FSpill;
  qint64 FSize = 0;
  qint64 FPatchEnd = 0;
  bool FOverflow = false;
  bool FPatchLost = false;
};

// Forwards what is written to a data channel and hashes it; random access
// only so that pos() counts the bytes (the gzip and zip writers use it).
class THashingWriter : public QIODevice {
public:
  explicit THashingWriter(QIODevice &dest) : FDest(dest), FHash(QCryptographicHash::Sha256) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return FSent; }
  bool seek(qint64 p) override { return p == FSent && QIODevice::seek(p); }
  QByteArray Result() const { return FHash.result(); }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 len) override {
    if (FDest.write(data, len) != len) {
      setErrorString(FDest.errorString());
      return -1;
    }
    FHash.addData(QByteArrayView(data, len));
    FSent += len;
    return len;
  }

private:
  QIODevice &FDest;
  QCryptographicHash FHash;
  qint64 FSent = 0;
};

// The second build of a copy that outgrew memory, sent as it is made: the
// bytes of the header region come from the first build (where its fields
// were filled in), the rest from this build. The header's late writes must
// match the first build: a difference means the source changed.
class TReplayWriter : public QIODevice {
public:
  TReplayWriter(QIODevice &dest, const QByteArray &head, qint64 patchEnd)
      : FDest(dest), FHead(head), FPatchEnd(patchEnd) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return FSent; }
  bool seek(qint64 p) override { return p >= 0 && p <= FSent && QIODevice::seek(p); }
  bool Mismatch() const { return FMismatch; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 len) override {
    const qint64 p = pos();
    if (p < FSent) {
      for (qint64 i = 0; i < len; ++i)
        if (p + i >= FPatchEnd || p + i >= FHead.size() || FHead[p + i] != data[i])
          FMismatch = true;
      return len;
    }
    if (p != FSent)
      return -1;
    QByteArray out(data, len);
    for (qint64 q = p; q < std::min(p + len, FPatchEnd); ++q)
      out[q - p] = FHead[q];
    if (FDest.write(out) != len) {
      setErrorString(FDest.errorString());
      return -1;
    }
    FSent += len;
    return len;
  }

private:
  QIODevice &FDest;
  const QByteArray &FHead;
  qint64 FPatchEnd;
  qint64 FSent = 0;
  bool FMismatch = false;
};

// Takes decoded data and compares it with a local file as it comes.
class TCompareSink : public QIODevice {
public:
  explicit TCompareSink(QIODevice &reference) : FRef(reference) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  bool Differs() const { return FDiffers; }
  bool Longer() const { return FLonger; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 len) override {
    FBuf.resize(len);
    qint64 got = 0;
    while (got < len) {
      const qint64 n = FRef.read(FBuf.data() + got, len - got);
      if (n <= 0)
        break;
      got += n;
    }
    if (got < len) {
      FLonger = true;
      return -1;
    }
    if (std::memcmp(FBuf.constData(), data, size_t(len)) != 0) {
      FDiffers = true;
      return -1;
    }
    return len;
  }

private:
  QIODevice &FRef;
  QByteArray FBuf;
  bool FDiffers = false;
  bool FLonger = false;
};

} // namespace

// ===========================================================================
// TWriteFtpThread

TWriteFtpThread::TWriteFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestDir,
                                 const QString &ADestName, TEncryption *AEncryption, int AOptions,
                                 int ABufSize, TThreadPriority APriority)
    : TWriteFtpThread(AFtp, ASourceName, ADestDir, ADestName, AEncryption,
                      TFormChoice{(AOptions & foCompress) != 0, (AOptions & foZipCompress) != 0,
                                  AEncryption != nullptr},
                      (AOptions & foVerify) != 0, ABufSize, APriority) {}

TWriteFtpThread::TWriteFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestDir,
                                 const QString &ADestName, TEncryption *AEncryption,
                                 const TFormChoice &AForm, bool AVerify, int ABufSize,
                                 TThreadPriority APriority)
    : TStreamWriteThread(ASourceName, ADestName, AEncryption, AForm, ABufSize, APriority),
      FFtp(AFtp), FVerifyUpload(AVerify), FDestDir(ADestDir) {
  // A transfer waits for the server's replies: its owner sleeps meanwhile
  // instead of spinning (a processor the server may need).
  SetSpinWait(false);
  FFtp->OnWork = [this](bool upload, qint64 count) {
    Report(upload ? acFtpWrite : acFtpRead, count, true);
  };
}

TWriteFtpThread::~TWriteFtpThread() {
  StopThread();
  FFtp->OnWork = nullptr;
}

void TWriteFtpThread::CancelThread() {
  TStreamWriteThread::CancelThread();
  FFtp->AbortTransfer();
}

void TWriteFtpThread::Execute() {
  int R = Upload();
  if (UserBreak())
    R = fecUserBreak;
  FinishThread(R);
}

void TWriteFtpThread::Restart() {
  FCrc = 0;
  UTotal = 0;
  CTotal = 0;
  FSysErrMsg.clear();
}

int TWriteFtpThread::Upload() {
  if (!FillFileData(SourceNameXL, SourceFileData))
    return MakeFileError(fecFileNotFound);
  if (DestName.isEmpty())
    return MakeFileError(fecCreate);
  try {
    auto file =
        std::make_unique<TExtFileStream>(SourceNameXL, quint16(fmOpenRead | fmShareDenyNone));
    // The data sent are those of the file a link points to, and so is the
    // time a packed copy's header holds, as the copy's own on the server.
    if (TFileMeta meta; ReadFileMeta(file->Handle(), meta) == 0)
      SourceFileData.TimeStamps.LastWriteTime = UnixTimeToFileTime(meta.MTime);
    sSource = std::move(file);
  } catch (const std::exception &) {
    return MakeFileError(fecOpen);
  }
  SourceFileData.FileSize = sSource->size();
  if (!FFtp->ReConnect(FDestDir, true, true))
    return FtpErrConnect;
  // The owner's writer (a backup run's: its FTP store's), once the source
  // is open and the connection stands.
  if (HasWriterOpener())
    if (const int R = CreateDest(); R != 0)
      return R;
  // The form's writer: built whole first where its header is filled in
  // after its data, else straight into the channel.
  const auto write = [this](QIODevice *dest) { return WriteCopy(*dest); };
  int R = Codec().StreamBuiltWhole() ? UploadBuilt(write) : UploadDirect(write);
  if (Codec().Family() == ffArchive)
    FFileSize = SourceFileData.FileSize;
  if (R == 0 && FVerifyUpload && !UserBreak())
    R = VerifyUpload();
  ReleaseStreams();
  return R;
}

int TWriteFtpThread::UploadDirect(const std::function<int(QIODevice *)> &Write) {
  Report(acFtpWrite, -SourceFileData.FileSize, false);
  const int R = Send([&](QIODevice &channel) {
    Restart();
    if (!sSource->seek(0))
      return MakeFileError(fecRead);
    THashingWriter out(channel);
    const int r = Write(&out);
    FSentHash = out.Result();
    FSentSize = out.size();
    return r;
  });
  FFileSize = FSentSize;
  return R;
}

int TWriteFtpThread::UploadBuilt(const std::function<int(QIODevice *)> &Write) {
  TSpoolDevice spool(FtpSpoolLimit(), SourceFileData.FileSize);
  Restart();
  int R = Write(&spool);
  if (R != 0)
    return R;
  if (spool.PatchLost() && !spool.Spilled()) {
    FSysErrMsg = QStringLiteral("header written beyond its region");
    return MakeFileError(fecWrite);
  }
  const qint64 total = spool.size();
  Report(acFtpWrite, -total, false);
  R = Send([&](QIODevice &channel) {
    THashingWriter out(channel);
    int r = 0;
    if (!spool.Overflowed()) {
      r = WriteDest(&out, spool.Data().constData(), spool.Data().size());
    } else if (spool.Spilled()) {
      // Sent from the spool file, in pieces of the worker's buffer; a pause
      // or a cancel holds or ends it between pieces, as the build's would.
      char *buf = Buffer().Data();
      for (qint64 at = 0; r == 0 && at < total;) {
        WaitIfPaused();
        if (UserBreak()) {
          r = fecUserBreak;
          break;
        }
        const qint64 n = spool.ReadSpill(at, buf, std::min(FBufSize, total - at));
        if (n <= 0) {
          FSysErrMsg = n < 0 ? SystemErrorMsg(RecordErrno()) : FileText(rsSourceShrank);
          r = MakeFileError(fecRead);
        } else {
          r = WriteDest(&out, buf, n);
          at += n;
        }
      }
    } else {
      // Built again as it is sent; the header comes from the first build.
      Restart();
      if (!sSource->seek(0))
        return MakeFileError(fecRead);
      TReplayWriter replay(out, spool.Data(), spool.PatchEnd());
      r = Write(&replay);
      if (r == 0 && (replay.Mismatch() || replay.size() != total)) {
        FSysErrMsg = FileText(rsSourceShrank);
        r = MakeFileError(fecRead);
      }
    }
    FSentHash = out.Result();
    FSentSize = out.size();
    return r;
  });
  FFileSize = FSentSize;
  return R;
}

int TWriteFtpThread::Send(const TStoreWriter::TProduce &Produce) {
  if (TStoreWriter *writer = DestWriter())
    return writer->WriteWhole(Produce);
  return FFtp->Files().FlushStream(DestName, false, Produce);
}

int TWriteFtpThread::VerifyUpload() {
  Report(acVerify, -FSentSize, false);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  qint64 count = 0;
  const int R = FFtp->Files().FillStream(
      DestName,
      [&](QIODevice &channel) {
        char *buf = Buffer().Data();
        for (;;) {
          WaitIfPaused();
          const qint64 n = channel.read(buf, FBufSize);
          if (n < 0)
            return FtpErrRead;
          if (n == 0)
            return 0;
          hash.addData(QByteArrayView(buf, n));
          count += n;
          if (UserBreak())
            return fecUserBreak;
        }
      },
      [&] {
        hash.reset();
        count = 0;
        return true;
      });
  if (R != 0)
    return R;
  if (count != FSentSize)
    return MakeFileError(fecSizeMismatch);
  if (hash.result() != FSentHash)
    return MakeFileError(fecContentDiffers);
  return 0;
}

// ===========================================================================
// TReadFtpThread

TReadFtpThread::TReadFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestName,
                               qint64 AFileSize, TEncryption *AEncryption, bool ACompress,
                               bool AZipCompress, int ABufSize, TThreadPriority APriority)
    : TReadFtpThread(AFtp, ASourceName, ADestName, AFileSize, AEncryption,
                     TFormChoice{ACompress, AZipCompress, false}, ABufSize, APriority) {}

TReadFtpThread::TReadFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestName,
                               qint64 AFileSize, TEncryption *AEncryption, const TFormChoice &AForm,
                               int ABufSize, TThreadPriority APriority)
    : TReadFtpThread(std::make_unique<TFtpFileReader>(*AFtp, ASourceName), nullptr, ASourceName,
                     ADestName, AFileSize, AEncryption, AForm, ABufSize, APriority) {}

TReadFtpThread::TReadFtpThread(TStoreReader &AReader, const QString &ASourceName,
                               const QString &ADestName, qint64 AFileSize, TEncryption *AEncryption,
                               bool ACompress, bool AZipCompress, int ABufSize,
                               TThreadPriority APriority)
    : TReadFtpThread(nullptr, &AReader, ASourceName, ADestName, AFileSize, AEncryption,
                     TFormChoice{ACompress, AZipCompress, false}, ABufSize, APriority) {}

TReadFtpThread::TReadFtpThread(TStoreReader &AReader, const QString &ASourceName,
                               const QString &ADestName, qint64 AFileSize, TEncryption *AEncryption,
                               const TFormChoice &AForm, int ABufSize, TThreadPriority APriority)
    : TReadFtpThread(nullptr, &AReader, ASourceName, ADestName, AFileSize, AEncryption, AForm,
                     ABufSize, APriority) {}

TReadFtpThread::TReadFtpThread(std::unique_ptr<TStoreReader> AOwnReader, TStoreReader *AReader,
                               const QString &ASourceName, const QString &ADestName,
                               qint64 AFileSize, TEncryption *AEncryption, const TFormChoice &AForm,
                               int ABufSize, TThreadPriority APriority)
    : TStreamReadThread(ASourceName, ADestName, AEncryption, AForm, ABufSize, APriority),
      FOwnReader(std::move(AOwnReader)), FReader(AReader ? AReader : FOwnReader.get()),
      FFileSize(AFileSize) {
  FOverwrite = true;
  FCopyAttr = false;
  SetSpinWait(false); // as for uploads: the server's replies are awaited
  FReader->OnRead = [this](qint64 count) { Report(acFtpRead, count, true); };
}

TReadFtpThread::~TReadFtpThread() {
  StopThread();
  FReader->OnRead = nullptr;
}

void TReadFtpThread::CancelThread() {
  TStreamReadThread::CancelThread();
  FReader->Abort();
}

void TReadFtpThread::Execute() {
  int R = Download();
  if (UserBreak())
    R = fecUserBreak;
  FinishThread(R);
}

qint64 TReadFtpThread::CopySize() {
  if (FFileSize <= 0)
    FFileSize = FReader->Size();
  return FFileSize;
}

int TReadFtpThread::Download() {
  if (DestName.isEmpty())
    return MakeFileError(fecCreate);
  if (Codec().StreamNeedsSize() && CopySize() < 0)
    return FtpErrRead;
  int R = CreateDest();
  if (R != 0)
    return R;
  Report(acFtpRead, -FFileSize, false);
  R = FReader->Read([this](QIODevice &channel) { return Decode(channel, sDest.get()); },
                    [this] { return CreateDest() == 0; });
  if (R != 0) {
    ReleaseStreams();
    return R;
  }
  TFileTimestamps ts;
  if (FModTime == 0)
    return 0; // the owner sets the time
  ts.LastWriteTime = UnixSecondsToFileTime(FModTime);
  ts.LastAccessTime = ts.LastWriteTime;
  ts.CreationTime = ts.LastWriteTime;
  return CompleteDestFile(false, false, false, ts, 0);
}

int TReadFtpThread::Decode(QIODevice &Channel, QIODevice *Out) {
  return DecodeCopy(Channel, Out, FtpErrRead);
}

// ===========================================================================
// TCompareFtpThread

TCompareFtpThread::~TCompareFtpThread() {
  StopThread();
}

void TCompareFtpThread::Execute() {
  int R = Compare();
  if (UserBreak())
    R = fecUserBreak;
  FinishThread(R);
}

int TCompareFtpThread::Compare() {
  if (!XlFileExists(DestNameXL, true))
    return MakeFileError(fecFileNotFound);
  std::unique_ptr<TExtFileStream> local;
  try {
    local = std::make_unique<TExtFileStream>(DestNameXL, quint16(fmOpenRead | fmShareDenyNone));
  } catch (const std::exception &) {
    return MakeFileError(fecCreate);
  }
  if (Codec().StreamNeedsSize() && CopySize() < 0)
    return FtpErrRead;
  Report(acFtpRead, -FFileSize, false);
  return FReader->Read(
      [&](QIODevice &channel) {
        TCompareSink sink(*local);
        const int R = Decode(channel, &sink);
        if (sink.Differs())
          return MakeFileError(fecContentDiffers);
        if (sink.Longer() || (R == 0 && !local->atEnd()))
          return MakeFileError(fecSizeMismatch);
        return R;
      },
      [&] { return local->seek(0); });
}

} // namespace kelbrin
