#include "copyengine/ZipRead.h"

#include "copyengine/CopyStreams.h"
#include "copyengine/StoreWriter.h"
#include "copyengine/WorkerThreads.h"
#include "copyengine/ZipEntryCoder.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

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

namespace {

// Compares the data written into it with a reference file as it comes (the
// size was checked before); a difference fails the write with its own code.
class TCompareDevice final : public QIODevice, public IZipWriteStatus {
public:
  TCompareDevice(QIODevice &ref, std::vector<char> &buffer) : FRef(ref), FBuffer(buffer) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  int WriteFailureCode() const override { return FCode; }
  // What went wrong (empty for a difference of the content).
  const QString &FailText() const { return FText; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 len) override {
    const qint64 total = len;
    while (len > 0) {
      const qint64 n = qMin<qint64>(len, qint64(FBuffer.size()));
      qint64 got = 0;
      while (got < n) {
        const qint64 r = FRef.read(FBuffer.data() + got, n - got);
        if (r < 0)
          return Fail(fecRead, FRef.errorString());
        if (r == 0)
          break;
        got += r;
      }
      if (got < n)
        return Fail(fecSizeMismatch, QStringLiteral("the file is shorter than the entry"));
      if (std::memcmp(FBuffer.data(), data, size_t(n)) != 0)
        return Fail(fecContentDiffers, QString());
      data += n;
      len -= n;
    }
    return total;
  }

private:
  qint64 Fail(int cause, const QString &msg) {
    FCode = MakeFileError(cause);
    FText = msg;
    setErrorString(msg);
    return -1;
  }
  QIODevice &FRef;
  std::vector<char> &FBuffer;
  int FCode = 0;
  QString FText;
};

} // namespace

// --- Worker ----------------------------------------------------------------------------

// The worker of one entry: extracts, compares or tests it in a thread of the
// worker pool while the archive's thread waits. It borrows the archive's
// coder, buffers and encryption object for the time of its work.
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

// The coder and compare buffer of the archive's workers: made once per
// archive, used by one worker at a time.
struct TZipRead::TCodec {
  explicit TCodec(int bufSize) : Coder(bufSize) {}

  TZipEntryCoder Coder;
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

  TSegmentReader dir(*this);
  if (!dir.Position(int(end.DirStartDisk), bod))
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
    const QString name = DecodeZipName(h.FName, h.GpFlag, h.BackslashNames);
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
      ToWorkerPriority(FPriority), [this, &job](TZipReadThread &w, QString &msg) {
        TZipDataHooks hooks;
        hooks.WaitIfPaused = [&w] { w.WaitWhilePaused(); };
        hooks.UserBreak = [&w] { return w.Canceled(); };
        hooks.Report = [&w](TFileAction a, qint64 count, bool speedLimit, bool) {
          w.Report(a, count, speedLimit);
        };
        return ProcessEntry(job, hooks, msg);
      });
  worker->SetOnProgress(FOnProgress);
  {
    std::lock_guard lock(FWorkerMutex);
    ZipThread = worker.get();
    if (FSuspended)
      worker->SetPaused(true);
  }
  bool timedOut = false;
  // Without a time limit to watch, the entry is read in this thread: no
  // hand-over to a pool thread and back for every entry. Cancel and Suspend
  // reach it the same way from other threads.
  if (!FOnTimeout)
    worker->RunHere();
  else
    worker->Start();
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

int TZipRead::PumpEntryData(TSegmentReader &src, const TEntryData &d, QIODevice *out,
                            const TZipDataHooks &hooks, TFileAction action, QString &msg) {
  if (hooks.UserBreak && hooks.UserBreak())
    return fecUserBreak;
  TCrypt *crypt = nullptr;
  if (d.Encrypted) {
    FEncryption->SetKeyMode(d.KeyMode);
    crypt = FEncryption.get();
    action = acDecrypt;
  }
  const TZipDataResult r = FCodec->Coder.ReadEntryData(
      src, out, d.CSize, d.Method == zmDeflate, crypt, d.Crc, d.CheckCrc, d.USize, zrmArchive,
      action, d.Encrypted ? d.CSize : d.USize, !FIsTemp, hooks);
  if (r.Code == 0)
    return 0;
  // A segment that is missing or cannot be read is named as such, whatever
  // step of the entry ran into it.
  return SourceFailure(src, FileErrorCause(r.Code), r.SysErrMsg, msg);
}

int TZipRead::ProcessEntry(TEntryJob &job, const TZipDataHooks &hooks, QString &msg) {
  const TPkHeader &h = *job.Header;
  TSegmentReader src(*this);
  if (!src.Position(h.Segment, h.Offset))
    return SourceFailure(src, fecRead, QString(), msg);
  TEntryData d;
  if (const int rc = ReadEntryHeader(src, h, d, msg))
    return rc;

  std::unique_ptr<TCompareDevice> compare;
  QIODevice *out = nullptr;
  TFileAction action = acUnCompress;
  switch (job.Kind) {
  case TEntryJob::jkExtract:
    out = job.Dest;
    break;
  case TEntryJob::jkCompare:
    if (job.Ref->size() != d.USize) {
      msg = QStringLiteral("%1 bytes in the archive, %2 in the file")
                .arg(d.USize)
                .arg(job.Ref->size());
      return fecSizeMismatch;
    }
    FCodec->Ref.resize(size_t(FCodec->Coder.BufferSize()));
    compare = std::make_unique<TCompareDevice>(*job.Ref, FCodec->Ref);
    out = compare.get();
    action = acVerify;
    break;
  case TEntryJob::jkTest:
    break;
  }
  const int rc = PumpEntryData(src, d, out, hooks, action, msg);
  if (rc != 0 && compare && compare->WriteFailureCode() != 0)
    msg = compare->FailText();
  return rc;
}

// --- Extraction ---------------------------------------------------------------------------

void TZipRead::CheckExtractable(const TPkHeader &pkHeader) const {
  if (pkHeader.ErrCode != 0)
    RaiseRead(FileErrorCause(int(pkHeader.ErrCode)), FileText(rsZipNameNotDecrypted));
  const QString name = DecodeZipName(pkHeader.FName, pkHeader.GpFlag, pkHeader.BackslashNames);
  if (!IsSafeZipName(name))
    throw EZipError(SafeFormat(FileText(rsZipUnsafeName), {name}), MakeFileError(fecExtract),
                    SafeFormat(FileText(rsCopyReadError), {ZName}));
}

void TZipRead::ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename,
                             bool ResetArchiveBit) {
  ExtractEntry(pkHeader, DestFilename, ResetArchiveBit, nullptr);
}

mode_t TZipRead::RestoreMode(const TPkHeader &pkHeader) const {
  // The stored bits of a file or folder (a link's mean nothing for the
  // file its entry restores).
  const mode_t type = pkHeader.UnixMode & S_IFMT;
  if (pkHeader.UnixMode != 0 && (type == 0 || type == S_IFREG || type == S_IFDIR))
    return pkHeader.UnixMode & 0777;
  if (FArchiveMode < 0) {
    TFileMeta meta;
    FArchiveMode =
        FStream && ReadFileMeta(FStream->handle(), meta) == 0 ? int(meta.Mode & 0777) : 0600;
  }
  const mode_t mode = mode_t(FArchiveMode);
  return pkHeader.IsDir ? mode | ((mode & 0444) >> 2) : mode;
}

void TZipRead::ExtractEntry(const TPkHeader &pkHeader, const QString &DestFilename,
                            bool ResetArchiveBit, const TZipDataHooks *hooks) {
  SetErrorFlag(false);
  CheckExtractable(pkHeader);
  const quint32 attr = pkHeader.Attr & ~(ResetArchiveBit ? ZipAttrArchive : 0u);
  if (pkHeader.IsDir) {
    // Made with the entry's bits at once; the levels above it as usual.
    QString dir = DestFilename;
    while (dir.size() > 1 && dir.endsWith(u'/'))
      dir.chop(1);
    const QString parent = QFileInfo(dir).absolutePath();
    if (!XlDirectoryExists(dir, true) &&
        ((!XlDirectoryExists(parent, true) && !XlForceDirectories(parent)) ||
         (::mkdir(NativePath(dir).constData(), RestoreMode(pkHeader)) != 0 && errno != EEXIST)))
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
  std::unique_ptr<TStagedWriter> staged;
  QString msg;
  int cause = 0;
  TStagedWriteOptions options;
  options.AllowUnnamed = false;
  options.Mode = RestoreMode(pkHeader);
  if (const int err = TStagedWriter::Open(DestFilename, options, staged); err != 0) {
    cause = err == ERROR_DISK_FULL ? fecLowDiskSpace : fecCreate;
    msg = WinErrorText(err);
  }
  if (cause == 0) {
    TEntryJob job;
    job.Kind = TEntryJob::jkExtract;
    job.Header = &pkHeader;
    job.Dest = &staged->Device();
    if (!hooks) {
      cause = RunWorker(job, msg);
    } else {
      if (!FCodec)
        FCodec = std::make_unique<TCodec>(FBufferSize);
      cause = ProcessEntry(job, *hooks, msg);
    }
  }
  if (cause == 0) {
    // An old file is only given up for data that is on the disk.
    int err = replacing ? staged->File()->FlushToDisk() : 0;
    if (err == 0)
      err = staged->Close();
    if (err != 0) {
      cause = err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite;
      msg = WinErrorText(err);
    }
  }
  if (cause == 0) {
    if (const int err = staged->PutInPlace(); err != 0) {
      cause = fecRenameTemp;
      msg = WinErrorText(err);
    }
  }
  if (cause != 0) {
    if (staged)
      staged->Discard();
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
  ExtractListed(*this, Index, DestFilename, ResetArchiveBit, nullptr);
}

void TZipRead::ExtractListed(const TZipRead &lister, int Index, const QString &DestFilename,
                             bool ResetArchiveBit, const TZipDataHooks *hooks) {
  const TPkHeader *h = lister.Header(Index);
  if (!h)
    RaiseRead(fecRead, QStringLiteral("no entry %1").arg(Index));
  if ((h->GpFlag & zfEncrypted) && !FEncrypt)
    RaiseRead(fecDecrypt, QStringLiteral("the entry is encrypted and no password was given"));
  ExtractEntry(*h, DestFilename, ResetArchiveBit, hooks);
}

std::unique_ptr<TZipRead> TZipRead::OpenBeside() const {
  auto reader = std::make_unique<TZipRead>(ZName, QByteArray(), 0, FBufferSize);
  // The segments as the directory's end record named them.
  reader->FNumSeg = FNumSeg;
  reader->FCurSeg = FCurSeg;
  reader->bod = bod;
  reader->FIsTemp = FIsTemp;
  reader->FPriority = FPriority;
  return reader;
}

void TZipRead::ExtractHere(const TZipRead &lister, int Index, const QString &DestFilename,
                           bool ResetArchiveBit, const TZipDataHooks &hooks) {
  ExtractListed(lister, Index, DestFilename, ResetArchiveBit, &hooks);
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
  TSegmentReader prefetch(*this);
  size_t prefetched = 0;
  for (int i = 0; i < Count() && !FCancelAll; ++i) {
    // Keys of the entries ahead are derived on spare cores meanwhile.
    if (prefetched < size_t(i) + KeyPrefetchWindow / 2) {
      const size_t from = std::max(prefetched, size_t(i));
      prefetched = size_t(i) + KeyPrefetchWindow;
      PrefetchEntryKeys(prefetch, from, prefetched);
    }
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
  FSuspended = true;
  if (ZipThread)
    ZipThread->SetPaused(true);
}

void TZipRead::Resume() {
  std::lock_guard lock(FWorkerMutex);
  FSuspended = false;
  if (ZipThread)
    ZipThread->SetPaused(false);
}

} // namespace kelbrin
