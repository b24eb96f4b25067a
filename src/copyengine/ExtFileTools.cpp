#include "copyengine/ExtFileTools.h"

#include "copyengine/AesLib.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZStreams.h"
#include "copyengine/ZipEntryCoder.h"
#include "copyengine/ZipNames.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FilePropUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/Permissions.h"
#include "platform/SysErrors.h"

#include <QFileDevice>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

using namespace std::chrono_literals;

constexpr auto ReportInterval = 100ms;
// The kernel copies at least this much per call between two checks of pause
// and cancel: large enough to keep the copy at full speed, small enough that a
// cancel is seen within a few milliseconds on local disks.
constexpr qint64 MinKernelChunk = 8 * 1024 * 1024;
constexpr int VerifyAttempts = 26;
// A destination name taken without overwriting is refused before copying a
// source this large; smaller ones learn it when the copy is put in place (a
// look less per file, and the lost work of a rare race is small).
constexpr qint64 LookFirstSize = 1024 * 1024;

// The device of the last source whose files could not share extents with a
// destination (FICLONE refused): its files are copied without trying.
std::atomic<quint64> CloneRefusedDev{~quint64(0)};

// Why a source could not be described: missing (0x10E) or not reachable (0x102).
int SourceMissingCode(const QString &path, int &sysError) {
  struct stat st {};
  sysError = 0;
  if (::stat(NativePath(path).constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return MakeFileError(fecFileNotFound);
    sysError = RecordErrno();
    return MakeFileError(fecOpen);
  }
  return MakeFileError(fecFileNotFound); // a folder or no regular file
}

// The object as a T (nullptr when it is none), as dynamic_cast gives it: an
// object of exactly that class is told by its type alone (every file of a
// copy asks this of its streams and writer several times).
template <class T, class B> T *CastTo(B *object) {
  if (object && typeid(*object) == typeid(T))
    return static_cast<T *>(object);
  return dynamic_cast<T *>(object);
}

} // namespace

int ZLibLevel(TCompressionLevel level) {
  switch (level) {
  case zcNone:
    return 0;
  case zcFastest:
    return 1;
  case zcMax:
    return 9;
  case zcDefault:
    break;
  }
  return ZLevelDefault;
}

// ===========================================================================
// TCopyThread: construction and configuration

TCopyThread::TCopyThread(const QString &ASourceName, const QString &ADestName, int ABufSize,
                         TThreadPriority APriority)
    : TWorkerThread(APriority), SourceName(ASourceName), DestName(ADestName),
      SourceNameXL(MakeXlPath(ASourceName)), DestNameXL(MakeXlPath(ADestName)) {
  FBufSize = ABufSize > 0 ? ABufSize : DefaultCopyBufferSize;
}

void TCopyThread::Rearm(const QString &ASourceName, const QString &ADestName, int ABufSize,
                        TThreadPriority APriority) {
  // As the constructor and the members' first values: nothing of the last
  // file may reach the next (its result, its source, its settings).
  TWorkerThread::Rearm(APriority);
  ReleaseStreams();
  DiscardDest();
  FWriter.reset();
  FStagedWriter = nullptr;
  SetEncryption(nullptr);
  SourceName = ASourceName;
  DestName = ADestName;
  SourceNameXL = MakeXlPath(ASourceName);
  DestNameXL = MakeXlPath(ADestName);
  const qint64 bufSize = ABufSize > 0 ? ABufSize : DefaultCopyBufferSize;
  if (FBuffer && FBuffer->Size() < bufSize)
    FBuffer.reset();
  FBufSize = bufSize;
  FCheckTime = true;
  FShellCopy = {};
  FCompress = false;
  FSysError = 0;
  FEnableSpLimit = false;
  FError = 0;
  FErrFlag = feoCopy;
  FSysErrMsg.clear();
  fTmpDir.clear();
  SourceFileData.Reset();
  FMaxWait = DefaultVerifyDelay;
  FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  FCopyTimeStamp = true;
  FCopyAttr = true;
  FResetArchive = false;
  FCopyCrTm = false;
  FCopyStorage = false;
  FCopyAltStreams = false;
  FCopyAcl = false;
  FOverwrite = false;
  FVerify = false;
  FCompLevel = zcDefault;
  FCrc = 0;
  UTotal = 0;
  CTotal = 0;
  FRatio = -1;
  FAction = acNone;
  FCount = 0;
  FDestMode = 0666;
  FKernelCopy = true;
  FSourceMeta = TFileMeta();
  FSourceMetaFd = -1;
  FSourceOpenSize = 0;
  FSourceOpenMTime = TUnixTime();
  FSourceOpenFd = -1;
  FFinishing = false;
  FDeferCommit = false;
  FWriterOpener = nullptr;
  FCopiesOpener.reset();
  FDestFolderId = {0, 0};
  FWriterPending = false;
  FFolders = nullptr;
  FOwnFolders = TFolderCache();
  FStageDir.clear();
  FHaveSourceData = false;
  FSourceArchiveUnread = false;
  FStreamSource = false;
  FStreamData.Reset();
  FSourceData = TFindData();
  FStepOpened = false;
  FLastAction = acNone;
  FLastReport = {};
}

TTransferBuffer &TCopyThread::Buffer() {
  // Taken from the pool at its first use: a copy the kernel makes needs none.
  if (!FBuffer)
    FBuffer = std::make_unique<TTransferBuffer>(FBufSize);
  return *FBuffer;
}

TCopyThread::~TCopyThread() {
  StopThread();
  SetEncryption(nullptr);
}

void TCopyThread::SetTempDir(const QString &value) {
  if (!value.isEmpty() && XlDirectoryExists(value, true))
    fTmpDir = AddPathDelimiter(value);
  else
    fTmpDir.clear();
}

QString TCopyThread::TempDir() const {
  return fTmpDir.isEmpty() ? GetTempDir() : fTmpDir;
}

void TCopyThread::SetNoWriteCache(bool value) {
  FWriteMode =
      value ? (FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN) : FILE_FLAG_SEQUENTIAL_SCAN;
}

void TCopyThread::DropBuffer() {
  if (Done())
    FBuffer.reset();
}

void TCopyThread::CancelThread() {
  SetUserBreak();
}

void TDestDevice::reset() {
  if (FDevice && !FOwned)
    FDevice->close();
  FDevice = nullptr;
  FOwned.reset();
}

void TCopyThread::ReleaseStreams() {
  try {
    // A source file's stream is closed now and kept for the next source.
    if (const QIODevice *source = sSource.get();
        source && !FSpareSource && typeid(*source) == typeid(TExtFileStream)) {
      sSource->close();
      FSpareSource.reset(static_cast<TExtFileStream *>(sSource.release()));
    }
    sSource.reset();
  } catch (...) {
  }
  try {
    sDest.reset();
  } catch (...) {
  }
}

void TCopyThread::SetEncryption(TEncryption *AEncryption) {
  if (FCrypting && FCrypting != AEncryption) {
    FCrypting->SetEvent({});
    FCrypting->SetOnProgress({});
  }
  FCrypting = AEncryption;
  if (FCrypting) {
    FCrypting->SetEvent([this] { WaitIfPaused(); });
    FCrypting->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
      DeliverProgress(action, count, speedLimit);
    });
  }
}

bool TCopyThread::SetSysError(int ACode) {
  if (ACode == 0)
    return false;
  if ((ACode & 0x07FF0000) == 0)
    FSysError = (7 << 16) | (ACode & 0xFFFF);
  else
    FSysError = ACode;
  return true;
}

// ===========================================================================
// Progress

void TCopyThread::DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
  FAction = AAction;
  FCount = ACount;
  FEnableSpLimit = ASpeedLimit;
  DeliverProgress(AAction, ACount, ASpeedLimit);
}

void TCopyThread::Report(TFileAction AAction, qint64 ACount, bool ASpeedLimit, bool ALast) {
  if (ACount < 0) {
    FStepOpened = true; // the first report of bytes after it goes out at once
    DoProgress(AAction, ACount, ASpeedLimit);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!ALast && !FStepOpened && AAction == FLastAction && now - FLastReport < ReportInterval)
    return;
  FStepOpened = false;
  FLastAction = AAction;
  FLastReport = now;
  DoProgress(AAction, ACount, ASpeedLimit);
}

// ===========================================================================
// Reading and writing

int TCopyThread::ReadSource(QIODevice *Source, char *data, qint64 count, qint64 &got) {
  got = 0;
  QString text;
  int err = 0;
  try {
    err = ReadFully(*Source, data, count, got, text);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return MakeFileError(fecRead);
  }
  if (err == 0)
    return 0;
  if (text.isEmpty())
    SetSysError(err);
  else
    FSysErrMsg = text;
  return MakeFileError(fecRead);
}

int TCopyThread::WriteDest(QIODevice *Dest, const char *data, qint64 count) {
  return WriteDevice(Dest, data, count, &FSysErrMsg);
}

int TCopyThread::WriteDevice(QIODevice *Dest, const char *data, qint64 count, QString *msg) {
  if (!Dest || count <= 0)
    return 0;
  try {
    const qint64 n = Dest->write(data, count);
    if (n == count)
      return 0;
    if (n >= 0) // stored less than asked
      return MakeFileError(fecLowDiskSpace);
    const int err = DeviceLastError(*Dest);
    *msg = err ? SystemErrorMsg(err) : Dest->errorString();
    return MakeFileError(err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite);
  } catch (const std::exception &e) {
    *msg = ExceptionMessage(e);
    return MakeFileError(fecWrite);
  }
}

// ===========================================================================
// Opening

void TCopyThread::SetSourceData(const TFindData &found, bool archiveRead) {
  FHaveSourceData = found.Kind == fkRegular;
  FSourceArchiveUnread = FHaveSourceData && !archiveRead;
  FSourceData = found;
}

namespace {

// Reads a stream shared with the worker's owner; writes nothing.
class TSharedStreamSource final : public QIODevice {
public:
  explicit TSharedStreamSource(std::shared_ptr<QIODevice> inner) : FInner(std::move(inner)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    if (!FInner)
      return -1;
    const qint64 n = FInner->read(data, maxSize);
    if (n < 0)
      setErrorString(FInner->errorString());
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  std::shared_ptr<QIODevice> FInner;
};

} // namespace

void TCopyThread::SetStreamSource(const TFileData &data) {
  FStreamSource = true;
  FStreamData = data;
  FKernelCopy = false;
}

int TCopyThread::OpenFiles(bool AUnnamedDest) {
  FSourceMetaFd = -1;
  FDestMode = 0666;
  if (FStreamSource) {
    SourceFileData = FStreamData;
    SourceFileData.StreamData.Reset();
    if (DestName.isEmpty())
      return MakeFileError(fecCreate);
    if (!FStreamData.StreamData.FileStream)
      return MakeFileError(fecOpen);
    // A stream over a file (a folder device's) gives that file's bits.
    struct stat st {};
    if (auto *file = dynamic_cast<QFileDevice *>(FStreamData.StreamData.FileStream.get());
        file && file->handle() >= 0 && ::fstat(file->handle(), &st) == 0 && S_ISREG(st.st_mode))
      FDestMode = st.st_mode & 0777;
    sSource = std::make_unique<TSharedStreamSource>(FStreamData.StreamData.FileStream);
    FSourceOpenFd = -1;
    return CreateDest(AUnnamedDest);
  }
  TFileKind kind = fkNone;
  // A source opened before any look by its path (the look comes with the open).
  std::unique_ptr<TExtFileStream> opened;
  if (FHaveSourceData) {
    // As FillFileData would find it.
    SourceFileData.Reset();
    SourceFileData.FileName = FSourceData.Name;
    SourceFileData.TimeStamps = {true, FSourceData.CreationTime, FSourceData.LastAccessTime,
                                 FSourceData.LastWriteTime};
    SourceFileData.FileSize = FSourceData.Size;
    SourceFileData.FileAttr = FSourceData.Attr;
    kind = fkRegular;
  } else if (OpenUnlistedSource(opened)) {
    kind = fkRegular;
  } else if (!FillFileData(SourceNameXL, SourceFileData, &kind)) {
    int sysError = 0;
    const int code = SourceMissingCode(SourceNameXL, sysError);
    SetSysError(sysError);
    return code;
  }
  if (SourceFileData.FileAttr & faSymLink) {
    // The entry is a link: the copy holds what it points to, with that file's
    // size, times and attributes.
    TFileAttrData target;
    if (GetFileAttrData(SourceNameXL, target, true) != 0 || (target.Attr & faDirectory))
      return MakeFileError(fecFileNotFound);
    AttrDataToTimestamps(SourceFileData.TimeStamps, target);
    SourceFileData.FileSize = target.Size;
    SourceFileData.FileAttr = target.Attr;
  }
  if (DestName.isEmpty())
    return MakeFileError(fecCreate);
  try {
    if (kind == fkRegular) {
      // Just seen as a regular file: opened without a second look, and its
      // metadata comes with the open.
      std::unique_ptr<TExtFileStream> file = std::move(opened);
      try {
        if (!file)
          file = OpenListedSource();
      } catch (const std::exception &) {
        // Listed by the caller, but no longer what it was: as without the list.
        if (!FHaveSourceData)
          throw;
        FHaveSourceData = false;
        return OpenFiles(AUnnamedDest);
      }
      FSourceMetaFd = file->Handle();
      if (FHaveSourceData && FSourceArchiveUnread) {
        if (ReadArchiveState(FSourceMetaFd, FSourceMeta) == asClear)
          SourceFileData.FileAttr &= ~faArchive;
        else
          SourceFileData.FileAttr |= faArchive;
      }
      sSource = std::move(file);
    } else {
      sSource =
          std::make_unique<TExtFileStream>(SourceNameXL, quint16(fmOpenRead | fmShareDenyNone));
    }
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return MakeFileError(fecOpen);
  }
  // A source that changes size between the look and the open is caught by the
  // copy loops (shorter: an error; longer: copied whole, with a warning); one
  // rewritten in place by CheckSourceUnchanged.
  FSourceOpenFd = -1;
  if (auto *file = CastTo<TExtFileStream>(sSource.get())) {
    TFileMeta opened;
    if (FSourceMetaFd >= 0) {
      FSourceOpenFd = FSourceMetaFd;
      FSourceOpenSize = FSourceMeta.Size;
      FSourceOpenMTime = FSourceMeta.MTime;
      FDestMode = FSourceMeta.Mode & 0777;
    } else if (ReadFileMeta(file->Handle(), opened) == 0) {
      FSourceOpenFd = file->Handle();
      FSourceOpenSize = opened.Size;
      FSourceOpenMTime = opened.MTime;
      FDestMode = opened.Mode & 0777;
    } else {
      // Nothing known of the source: the copy is for its owner alone.
      FDestMode = 0600;
    }
    if (SourceFileData.FileSize > FBufSize)
      ::posix_fadvise(file->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return CreateDest(AUnnamedDest, SourceFileData.FileSize >= LookFirstSize);
}

std::unique_ptr<TExtFileStream> TCopyThread::OpenListedSource() {
  // By its name in the open folder where the owner keeps one.
  QStringView folder;
  QByteArray name;
  if (FFolders && SplitFolderPath(SourceNameXL, folder, name))
    if (const TOpenFolderRef dir = FFolders->Get(folder))
      return OpenSourceStream(dir->Fd.Get(), name.constData());
  return OpenSourceStream(AT_FDCWD, NativePath(SourceNameXL).constData());
}

std::unique_ptr<TExtFileStream> TCopyThread::OpenSourceStream(int dirFd, const char *name) {
  if (!FSpareSource)
    return std::make_unique<TExtFileStream>(SourceNameXL, dirFd, name, FSourceMeta);
  std::unique_ptr<TExtFileStream> file = std::move(FSpareSource);
  try {
    file->Reopen(SourceNameXL, dirFd, name, FSourceMeta);
  } catch (...) {
    FSpareSource = std::move(file); // (closed)
    throw;
  }
  return file;
}

bool TCopyThread::OpenUnlistedSource(std::unique_ptr<TExtFileStream> &file) {
  // Opened without following a link; a link, a missing or an unreadable
  // source, or anything but a regular file is left to the look by path,
  // which tells them apart. By its name in the open folder where the owner
  // keeps one (a path through /proc/self/fd costs a walk through /proc).
  try {
    QStringView folder;
    QByteArray name;
    TOpenFolderRef dir;
    if (FFolders && SplitFolderPath(SourceNameXL, folder, name))
      dir = FFolders->Get(folder);
    file = dir ? OpenSourceStream(dir->Fd.Get(), name.constData())
               : OpenSourceStream(AT_FDCWD, NativePath(SourceNameXL).constData());
  } catch (const std::exception &) {
    file.reset();
    return false;
  }
  // As FillFileData would describe it, from the open file.
  const bool archiveSet =
      !SourceArchiveMatters() || ReadArchiveState(file->Handle(), FSourceMeta) != asClear;
  SourceFileData.Reset();
  qsizetype end = SourceNameXL.size();
  while (end > 1 && SourceNameXL.at(end - 1) == u'/')
    --end;
  SourceFileData.FileName = SourceNameXL.left(end).mid(SourceNameXL.lastIndexOf(u'/', end - 1) + 1);
  SourceFileData.TimeStamps = {true, UnixTimeToFileTime(CreationTimeOf(FSourceMeta)),
                               UnixTimeToFileTime(FSourceMeta.ATime),
                               UnixTimeToFileTime(FSourceMeta.MTime)};
  SourceFileData.FileSize = FSourceMeta.Size;
  SourceFileData.FileAttr = AttributesFromMeta(FSourceMeta, SourceNameXL, archiveSet);
  return true;
}

int TCopyThread::CreateDest(bool AUnnamed, bool ALookFirst) {
  // Any earlier destination is dropped first.
  sDest.reset();
  DiscardDest();
  FWriter.reset();
  FStagedWriter = nullptr;
  TStagedWriteOptions options;
  options.Overwrite = FOverwrite;
  options.WriteMode = FWriteMode;
  options.AllowUnnamed = AUnnamed;
  options.LookFirst = ALookFirst;
  options.Folders = FFolders;
  options.StageDir = FStageDir;
  options.Mode = FDestMode;
  options.Spare = &FSpareDest;
  int err = 0;
  // A store's copies opener leaves a destination outside its store to the
  // worker (0 without a writer).
  bool own = !FWriterOpener && !FCopiesOpener;
  if (FWriterOpener)
    err = FWriterOpener(options, FWriter);
  else if (FCopiesOpener) {
    err = FCopiesOpener->Open(DestNameXL, options, FWriter);
    own = err == 0 && !FWriter;
  }
  if (!own) {
    // The engine's own writer from a store (a local one): staged away and
    // moved as the worker's own.
    FStagedWriter = CastTo<TStagedWriter>(FWriter.get());
  } else {
    std::unique_ptr<TStagedWriter> staged;
    err = TStagedWriter::Open(DestNameXL, options, staged);
    FStagedWriter = staged.get();
    FWriter = std::move(staged);
  }
  if (err != 0 || !FWriter) {
    FWriter.reset();
    FStagedWriter = nullptr;
    FSysErrMsg = SystemErrorMsg(err != 0 ? err : ERROR_GEN_FAILURE);
    return MakeFileError(fecCreate);
  }
  FWriterPending = true;
  sDest.Borrow(FWriter->Device());
  return 0;
}

QString TCopyThread::DestWorkName() const {
  // A pending writer that is no local file has no name to read.
  return FWriterPending ? FWriter->WorkName() : DestNameXL;
}

namespace {

// Puts a pending writer's data in place: 0 or the error (the data dropped).
int CommitWriter(TStoreWriter &writer, TStagedWriter *staged,
                 std::pair<quint64, quint64> &folderId) {
  const int err = writer.Commit().Code;
  if (err == 0 && staged)
    folderId = staged->CommittedIn();
  return err;
}

} // namespace

int TCopyThread::CommitDest() {
  if (!FWriterPending)
    return 0;
  FWriterPending = false;
  return CommitWriter(*FWriter, FStagedWriter, FDestFolderId);
}

void TCopyThread::DiscardDest() {
  if (!FWriterPending)
    return;
  FWriterPending = false;
  FWriter->Discard();
}

int TCopyThread::CheckSourceUnchanged() {
  auto *file = CastTo<TExtFileStream>(sSource.get());
  TFileMeta now;
  if (!file || FSourceOpenFd < 0 || file->Handle() != FSourceOpenFd ||
      ReadFileMeta(FSourceOpenFd, now) != 0)
    return 0;
  if (now.Size != FSourceOpenSize || now.MTime == FSourceOpenMTime)
    return 0;
  FSysErrMsg = FileText(rsSourceChanged);
  return MakeFileError(fecRead);
}

// ===========================================================================
// Buffer loops

int TCopyThread::CopyStreamData(QIODevice *Source, QIODevice *Dest, qint64 ALength,
                                bool ASpeedLimit) {
  char *buf = Buffer().Data();
  int R = 0;
  do {
    WaitIfPaused();
    const qint64 N = std::min(FBufSize, ALength);
    qint64 got = 0;
    R = ReadSource(Source, buf, N, got);
    if (R == 0 && got < N) {
      FSysErrMsg = FileText(rsSourceShrank);
      R = MakeFileError(fecRead);
    }
    if (R == 0) {
      UTotal += got;
      Report(Dest ? acCopy : acPrepare, UTotal, ASpeedLimit, ALength - got <= 0);
      FCrc = UpdateCrc32(FCrc, buf, got);
    }
    if (R == 0 && Dest)
      R = WriteDest(Dest, buf, got);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
    ALength -= got;
  } while (ALength > 0 && R == 0);
  CTotal = UTotal;
  return R;
}

int TCopyThread::KernelCopyData(qint64 &ALeft, bool ASpeedLimit, bool &fallBack, bool &grew) {
  fallBack = false;
  grew = false;
  auto *src = CastTo<TExtFileStream>(sSource.get());
  auto *dst = CastTo<TWriteFileStream>(sDest.get());
  if (!src || !dst) {
    fallBack = true;
    return 0;
  }
  if (ALeft > 0 && src->pos() == 0 && dst->pos() == 0 &&
      TryClone(src->Handle(), dst->Handle(), ALeft)) {
    const qint64 n = ALeft;
    UTotal += n;
    ALeft = 0;
    src->QIODevice::seek(src->pos() + n);
    dst->QIODevice::seek(dst->pos() + n);
    Report(acCopy, UTotal, ASpeedLimit, true);
    return UserBreak() ? fecUserBreak : 0;
  }
  const qint64 chunk = std::max(FBufSize, MinKernelChunk);
  qint64 copied = 0;
  int R = 0;
  for (;;) {
    WaitIfPaused();
    // The last call asks for one byte more: a file that grew shows here,
    // without a read of its own.
    const qint64 ask = ALeft < chunk ? ALeft + 1 : chunk;
    const ssize_t n =
        ::copy_file_range(src->Handle(), nullptr, dst->Handle(), nullptr, size_t(ask), 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == ENOSPC || errno == EDQUOT) {
        FSysErrMsg = SystemErrorMsg(RecordErrno());
        R = MakeFileError(fecLowDiskSpace);
        break;
      }
      // Another file system, no support, or a read or write failure: the
      // buffer loop goes on from here and names a failure precisely.
      fallBack = true;
      break;
    }
    copied += n;
    UTotal += n;
    if (n > ALeft) {
      grew = true;
      ALeft = 0;
    } else {
      ALeft -= n;
    }
    const bool last = grew || ALeft == 0;
    if (n == 0 && !last) { // the source ended early: the buffer loop reports it
      fallBack = true;
      break;
    }
    Report(acCopy, UTotal, ASpeedLimit, last);
    if (UserBreak())
      R = fecUserBreak;
    if (last || R != 0)
      break;
  }
  // The descriptors moved on; the devices' positions follow without a seek.
  src->QIODevice::seek(src->pos() + copied);
  dst->QIODevice::seek(dst->pos() + copied);
  return R;
}

bool TCopyThread::TryClone(int srcFd, int dstFd, qint64 size) {
  // Only a whole file into a new staged one, on file systems that may share
  // extents, and not from a source device that refused before.
  if (!FWriterPending || !FWriter->MayClone() || FSourceMetaFd != srcFd ||
      FSourceMeta.Dev == CloneRefusedDev.load(std::memory_order_relaxed))
    return false;
  if (::ioctl(dstFd, FICLONE, srcFd) != 0) {
    if (errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOTTY)
      CloneRefusedDev.store(FSourceMeta.Dev, std::memory_order_relaxed);
    return false; // the copy goes on as without
  }
  // The clone took the file as it is now: only the size that was looked at
  // counts; any other is copied again the ordinary way, which reports it.
  const off_t end = ::lseek(dstFd, 0, SEEK_END);
  if (end == off_t(size) && ::lseek(srcFd, end, SEEK_SET) == end)
    return true;
  // What the ordinary copy writes replaces it, also where this fails.
  if (::ftruncate(dstFd, 0) != 0) {
  }
  (void)::lseek(dstFd, 0, SEEK_SET);
  (void)::lseek(srcFd, 0, SEEK_SET);
  return false;
}

int TCopyThread::CopySourceGrowth(bool &grew) {
  grew = false;
  char *buf = Buffer().Data();
  int R = 0;
  for (;;) {
    qint64 got = 0;
    R = ReadSource(sSource.get(), buf, FBufSize, got);
    if (R != 0 || got == 0)
      break;
    grew = true;
    UTotal += got;
    FCrc = UpdateCrc32(FCrc, buf, got);
    R = WriteDest(sDest.get(), buf, got);
    Report(acCopy, UTotal, true, got < FBufSize);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
    if (R != 0 || got < FBufSize)
      break;
    WaitIfPaused();
  }
  CTotal = UTotal;
  return R;
}

int TCopyThread::InflateStream(QIODevice *Source, QIODevice *Dest, qint64 ALength,
                               bool ASpeedLimit) {
  const TInflaterPtr inflater = AcquireInflater();
  if (!inflater) {
    FSysErrMsg = QStringLiteral("inflateInit2");
    return MakeFileError(fecRead);
  }
  TTransferBuffer in(std::min<qint64>(FBufSize, 1024 * 1024));
  const qint64 inSize = std::min<qint64>(FBufSize, 1024 * 1024);
  char *buf = Buffer().Data();
  qint64 inLeft = std::max<qint64>(ALength, 0);
  qint64 count = 0;
  int R = 0;
  const TZSink write = [&](char *data, qint64 len) {
    FCrc = UpdateCrc32(FCrc, data, len);
    count += len;
    Report(acUnCompress, count, ASpeedLimit, false);
    R = WriteDest(Dest, data, len);
    if (R != 0)
      return false;
    UTotal += len;
    return true;
  };
  while (!inflater->Finished() && inLeft > 0) {
    WaitIfPaused();
    qint64 got = 0;
    R = ReadSource(Source, in.Data(), std::min(inSize, inLeft), got);
    if (R != 0 || got == 0)
      break;
    inLeft -= got;
    const TZResult zr = inflater->Inflate(in.Data(), got, buf, FBufSize, write);
    if (zr != zrOk && zr != zrSinkFailed) {
      FSysErrMsg = inflater->LastMessage();
      R = MakeFileError(fecRead);
    }
    if (R == 0 && inflater->Finished())
      Report(acUnCompress, count, ASpeedLimit, true);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
    if (R != 0)
      break;
  }
  if (R == 0 && !inflater->Finished()) {
    // The compressed data stopped before its end: damaged or cut off.
    FSysErrMsg = FileText(rsFecCorruptFile);
    R = MakeFileError(fecRead);
  }
  // Give back what was read past the end of the compressed data, so that the
  // caller finds the source right behind it (a gzip trailer, the next entry).
  if (inflater->Finished() && inflater->Unused() > 0 && !Source->isSequential())
    (void)Source->seek(Source->pos() - inflater->Unused());
  return R;
}

int TCopyThread::InflateGzData(QIODevice *Source, QIODevice *Dest, bool ASpeedLimit) {
  return InflateStream(Source, Dest, Source->size() - Source->pos() - 8, ASpeedLimit);
}

int TCopyThread::CompareStreams(QIODevice *First, QIODevice *Second, bool ASpeedLimit,
                                qint64 AFirstSize, qint64 ASecondSize) {
  const qint64 size = AFirstSize >= 0 ? AFirstSize : First->size();
  Report(acVerify, -size, false);
  if (size != (ASecondSize >= 0 ? ASecondSize : Second->size()))
    return MakeFileError(fecSizeMismatch);
  // Devices that were just opened stand at their start already.
  if ((First->pos() != 0 && !First->seek(0)) || (Second->pos() != 0 && !Second->seek(0)))
    return MakeFileError(fecRead);
  TTransferBuffer second(FBufSize);
  char *buf = Buffer().Data();
  qint64 left = size;
  qint64 done = 0;
  int R = 0;
  do {
    WaitIfPaused();
    const qint64 N = std::min(FBufSize, left);
    qint64 got = 0;
    R = ReadSource(First, buf, N, got);
    if (R == 0 && got < N) {
      FSysErrMsg = FileText(rsSourceShrank);
      R = MakeFileError(fecRead);
    }
    if (R == 0)
      Report(acVerify, done + got, ASpeedLimit, left - got <= 0);
    if (R == 0) {
      qint64 got2 = 0;
      if (ReadSource(Second, second.Data(), N, got2) != 0 || got2 < N) {
        if (got2 < N && FSysErrMsg.isEmpty() && FSysError == 0)
          FSysErrMsg = FileText(rsSourceShrank);
        R = MakeFileError(fecRead, fesError2);
      }
    }
    if (R == 0 && UserBreak())
      R = fecUserBreak;
    if (R == 0 && std::memcmp(buf, second.Data(), size_t(N)) != 0)
      R = MakeFileError(fecContentDiffers);
    left -= N;
    done += N;
  } while (left > 0 && R == 0);
  return R;
}

// ===========================================================================
// Completing and verifying the destination

int TCopyThread::CompleteOpenDestFile(TWriteFileStream &file, bool ACopyStorage,
                                      bool ACopyAltStreams, bool ACopyAcl,
                                      const TFileTimestamps &ATimeStamps, quint32 AAttr) {
  const int srcFd = FSourceMetaFd;
  const int dstFd = file.Handle();
  // DestWorkName only for the steps that need the file by its name (an
  // unnamed file's name is made when asked for).
  int R = 0;
  if (ACopyAltStreams && SetSysError(XlCopyAltStreams(SourceNameXL, DestWorkName())))
    R = MakeFileError(fecAltStreams, fesWarning);
  if (R == 0 && ACopyStorage && CopyDocSummary() != 0)
    R = MakeFileError(fecDocSummary, fesWarning);
  if (R == 0 && ACopyAcl && SetSysError(CopyFdPermissions(srcFd, FSourceMeta, dstFd)))
    R = MakeFileError(fecPermissions, fesWarning);
  if (R == 0 && FCopyTimeStamp &&
      SetSysError(SetFileTimestamps(dstFd, ATimeStamps, FCheckTime, FCopyCrTm)))
    R = MakeFileError(fecTimeStamp, fesWarning);
  if (R == 0 && FCopyAttr) {
    quint32 attr = AAttr;
    if (FResetArchive)
      attr &= ~faArchive;
    // A new staged file is known: archive set, and writable unless it took
    // the source's mode.
    quint32 current = faArchive;
    if (ACopyAcl && (FSourceMeta.Mode & S_IWUSR) == 0)
      current |= faReadOnly;
    const quint32 differs = (current ^ attr) & (faReadOnly | faArchive);
    if (differs & faArchive) {
      // The archive stamp holds the final time and size: set last, by name.
      if (SetSysError(XlFileSetAttr(DestWorkName(), attr, true)))
        R = MakeFileError(fecAttributes, fesWarning);
    } else if (differs & faReadOnly) {
      TFileMeta meta;
      int err = ReadFileMeta(dstFd, meta);
      if (err == 0) {
        mode_t mode = meta.Mode & 07777;
        mode =
            (attr & faReadOnly) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        if (::fchmod(dstFd, mode) != 0)
          err = RecordErrno();
      }
      if (SetSysError(err))
        R = MakeFileError(fecAttributes, fesWarning);
    }
  }
  // Some file systems report a failed write-back only when the file is closed.
  if (const int err = file.CloseFile(); err != 0) {
    FSysError = 0;
    FSysErrMsg = SystemErrorMsg(err);
    R = MakeFileError(err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite);
  }
  ReleaseStreams();
  return R;
}

int TCopyThread::CompleteDestFile(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                                  const TFileTimestamps &ATimeStamps, quint32 AAttr) {
  if (FWriterPending && !FWriter->HasWorkName()) {
    // No local file: the writer takes the data alone (its Commit reports).
    ReleaseStreams();
    return 0;
  }
  int R = 0;
  if (auto *file = CastTo<TWriteFileStream>(sDest.get())) {
    // Write-through (asked for directly or by verification): one flush here.
    if (file->WriteMode() & FILE_FLAG_WRITE_THROUGH) {
      if (const int err = file->FlushToDisk(); err != 0) {
        FSysErrMsg = SystemErrorMsg(err);
        R = MakeFileError(err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite);
      }
    }
    // The properties of a new staged copy of an open source are given
    // through the open files: no look-up of either path.
    auto *src = CastTo<TExtFileStream>(sSource.get());
    if (R == 0 && FWriterPending && file->Handle() >= 0 && src && FSourceMetaFd >= 0 &&
        src->Handle() == FSourceMetaFd)
      return CompleteOpenDestFile(*file, ACopyStorage, ACopyAltStreams, ACopyAcl, ATimeStamps,
                                  AAttr);
    // Some file systems report a failed write-back only when the file is closed.
    if (const int err = file->CloseFile(); err != 0 && R == 0) {
      FSysErrMsg = SystemErrorMsg(err);
      R = MakeFileError(err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite);
    }
  }
  ReleaseStreams();
  if (R != 0)
    return R;
  const QString work = DestWorkName();
  if (ACopyAltStreams && SetSysError(XlCopyAltStreams(SourceNameXL, work)))
    R = MakeFileError(fecAltStreams, fesWarning);
  if (R == 0 && ACopyStorage && CopyDocSummary() != 0)
    R = MakeFileError(fecDocSummary, fesWarning);
  if (R == 0 && ACopyAcl && SetSysError(XlCopyFilePermissions(SourceNameXL, work)))
    R = MakeFileError(fecPermissions, fesWarning);
  if (R == 0 && FCopyTimeStamp &&
      SetSysError(XlSetFileTimestamps(work, ATimeStamps, FCheckTime, FCopyCrTm, true)))
    R = MakeFileError(fecTimeStamp, fesWarning);
  if (R == 0 && FCopyAttr) {
    quint32 attr = AAttr;
    if (FResetArchive)
      attr &= ~faArchive;
    // Only read-only and archive can differ here: hidden follows the name and
    // the other bits have no meaning on this system. A staged file that kept
    // its own permissions is known: writable, archive set.
    const int current = (FWriterPending && !ACopyAcl) ? int(faArchive) : XlFileGetAttr(work, true);
    if (current == -1 || ((quint32(current) ^ attr) & (faReadOnly | faArchive)) != 0) {
      if (SetSysError(XlFileSetAttr(work, attr, true)))
        R = MakeFileError(fecAttributes, fesWarning);
    }
  }
  return R;
}

int TCopyThread::CompleteDestFromSource(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl) {
  return CompleteDestFile(ACopyStorage, ACopyAltStreams, ACopyAcl, SourceFileData.TimeStamps,
                          SourceFileData.FileAttr);
}

// Document summary property sets do not exist on this system: reading finds
// none and copying them succeeds; the calls stay so the step keeps its place.
int TCopyThread::CopyDocSummary() {
  TFileSummary summary;
  quint32 result = ReadFileSummary(SourceNameXL, summary);
  if (result == 0)
    result = WriteFileSummary(DestWorkName(), summary);
  if (result == 0)
    return 0;
  SetSysError(int(result));
  return MakeFileError(fecDocSummary, fesWarning);
}

int TCopyThread::OpenVerifyStream(const QString &AFileName) {
  const int step = int(FMaxWait * 1000 / 25);
  QString lastMessage;
  for (int attempt = 1; attempt <= VerifyAttempts; ++attempt) {
    try {
      sDest = std::make_unique<TExtFileStream>(AFileName, quint16(fmOpenRead | fmShareDenyNone));
      return 0;
    } catch (const std::exception &e) {
      lastMessage = ExceptionMessage(e);
    }
    if (attempt < VerifyAttempts && !SleepUnlessBreak(step))
      return fecUserBreak;
  }
  FSysErrMsg = lastMessage + QStringLiteral(" (") +
               QString::number(qint64(VerifyAttempts - 1) * step) + QStringLiteral("ms)");
  return MakeFileError(fecOpenVerify);
}

int TCopyThread::VerifyCopy() {
  int R = OpenVerifyStream(DestWorkName());
  if (R != 0)
    return R;
  Report(acVerify, -UTotal, false);
  char *buf = Buffer().Data();
  quint32 crc = 0;
  qint64 total = 0;
  for (;;) {
    WaitIfPaused();
    qint64 got = 0;
    if (ReadSource(sDest.get(), buf, FBufSize, got) != 0) {
      R = MakeFileError(fecVerify);
      break;
    }
    crc = UpdateCrc32(crc, buf, got);
    total += got;
    Report(acVerify, total, true, got < FBufSize);
    if (UserBreak()) {
      R = fecUserBreak;
      break;
    }
    if (got < FBufSize)
      break;
  }
  if (R == 0 && (crc != FCrc || total != UTotal))
    R = MakeFileError(fecVerify);
  sDest.reset();
  return R;
}

// ===========================================================================
// The plain copy

int TCopyThread::CopyByStream() {
  // The plain copy writes its destination only through the stream and reads
  // it back only by DestWorkName: it may be staged without a name.
  int R = OpenFiles(true);
  if (R == 0) {
    Report(acCopy, -SourceFileData.FileSize, false);
    qint64 left = SourceFileData.FileSize;
    bool fallBack = true;
    bool grew = false;
    bool checkGrowth = true;
    // Without a CRC to compute the kernel may move the data itself.
    if (FKernelCopy && !FVerify) {
      R = KernelCopyData(left, true, fallBack, grew);
      checkGrowth = fallBack || grew;
    }
    if (R == 0 && fallBack)
      R = CopyStreamData(sSource.get(), sDest.get(), left, true);
    if (R == 0 && checkGrowth) {
      bool more = false;
      R = CopySourceGrowth(more);
      grew = grew || more;
    }
    CTotal = UTotal;
    if (R == 0 && !grew)
      R = CheckSourceUnchanged();
    if (R == 0) {
      R = CompleteDestFromSource(FCopyStorage, FCopyAltStreams, FCopyAcl);
      if (R == 0 && grew) {
        FSysErrMsg = FileText(rsSourceGrew);
        R = MakeFileError(fecSizeMismatch, fesWarning);
      }
    }
  }
  if (R != 0)
    ReleaseStreams();
  return R;
}

int TCopyThread::SaveVerifyCrcOfSource() {
  UTotal = 0;
  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(SourceNameXL, quint16(fmOpenRead | fmShareDenyNone));
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return MakeFileError(fecVerify);
  }
  Report(acVerify, -source->size(), false);
  FCrc = 0;
  char *buf = Buffer().Data();
  for (;;) {
    WaitIfPaused();
    qint64 got = 0;
    if (ReadSource(source.get(), buf, FBufSize, got) != 0)
      return MakeFileError(fecVerify);
    FCrc = UpdateCrc32(FCrc, buf, got);
    UTotal += got;
    Report(acVerify, UTotal, true, got < FBufSize);
    if (UserBreak())
      return fecUserBreak;
    if (got < FBufSize)
      return 0;
  }
}

int TCopyThread::CopyByShell() {
  if (!FillFileData(SourceName, SourceFileData)) {
    int sysError = 0;
    const int code = SourceMissingCode(SourceName, sysError);
    SetSysError(sysError);
    return code;
  }
  if (DestName.isEmpty())
    return MakeFileError(fecCreate);
  const bool quiet = FShellCopy.Contains(scmQuiet) || SourceFileData.FileSize < 1048576;
  Report(acCopy, -1, false);
  // The system's copy goes onto a staged name too, so that the target is
  // replaced only when the copy is complete (and verified).
  TFileMeta source;
  FDestMode = ReadFileMeta(SourceNameXL, true, source) == 0 ? source.Mode & 0777 : 0600;
  int R = CreateDest();
  if (R != 0)
    return R;
  sDest.reset();
  const QString work = DestWorkName();
  if (SetSysError(ShellCopyFile(0, SourceNameXL, work, quiet)))
    return MakeFileError(fecWrite);
  if (FVerify)
    R = SaveVerifyCrcOfSource();
  // The system copy here does not promise to keep the time stamps and the
  // read-only state, so they are set as for a stream copy when asked for.
  if (R == 0 && FCopyTimeStamp &&
      SetSysError(
          XlSetFileTimestamps(work, SourceFileData.TimeStamps, FCheckTime, FCopyCrTm, true)))
    R = MakeFileError(fecTimeStamp, fesWarning);
  if (R == 0 && FCopyAttr) {
    quint32 attr = SourceFileData.FileAttr;
    if (FResetArchive)
      attr &= ~faArchive;
    if (SetSysError(XlFileSetAttr(work, attr, true)))
      R = MakeFileError(fecAttributes, fesWarning);
  }
  return R;
}

// ===========================================================================
// Running and ending

void TCopyThread::Execute() {
  const int R = FShellCopy.Contains(scmCopy) ? CopyByShell() : CopyByStream();
  FinishThread(R);
}

void TCopyThread::FinishThread(int AError) {
  FFinishing = true;
  WaitIfPaused();
  if (FWriterPending) {
    if (IsFileErrorOrStop(AError)) {
      ReleaseStreams();
      DiscardDest();
    } else {
      int err = 0;
      if (sDest.Borrowed())
        if (TWriteFileStream *file = FWriter->File())
          err = file->CloseFile(); // a worker that did not complete its destination
      ReleaseStreams();
      if (err != 0)
        DiscardDest();
      else if (!FDeferCommit)
        err = CommitDest();
      else if (FStagedWriter) {
        // Closed: kept for the worker's next destination, or freed here, not
        // where its owner commits.
        if (!FSpareDest)
          FSpareDest = FStagedWriter->TakeStream();
        FStagedWriter->DropStream();
        // Its write-out starts here, beside the other copies, rather than in
        // the owner's rename over the old file.
        FStagedWriter->StartWriteBack();
      }
      if (err != 0) {
        FSysError = 0;
        FSysErrMsg = SystemErrorMsg(err);
        AError = CommitErrorCode(err);
      }
    }
  }
  ReleaseStreams();
  FRatio =
      (FCompress && UTotal > 0) ? int(qRound64(double(CTotal) * 1000.0 / double(UTotal))) : 1000;
  if (FSysError != 0)
    FSysErrMsg = SystemErrorMsg(FSysError);
  if (AError != 0)
    FError = FErrFlag | AError;
  MarkDone();
}

int TCopyThread::CommitErrorCode(int err) {
  return (err == ERROR_FILE_EXISTS || err == ERROR_ACCESS_DENIED) ? MakeFileError(fecCreate)
                                                                  : MakeFileError(fecRenameTemp);
}

int TCopyThread::CommitDeferred() {
  if (!FWriterPending)
    return FError;
  if (const int err = CommitDest(); err != 0) {
    FSysError = 0;
    FSysErrMsg = SystemErrorMsg(err);
    FError = FErrFlag | CommitErrorCode(err);
  }
  return FError;
}

std::unique_ptr<TPendingCopy> TCopyThread::TakePending() {
  if (!Done())
    return nullptr;
  auto pending = std::make_unique<TPendingCopy>();
  pending->FWriter = std::move(FWriter);
  pending->FStagedWriter = std::exchange(FStagedWriter, nullptr);
  pending->FWriterPending = std::exchange(FWriterPending, false);
  pending->FError = FError;
  pending->FErrFlag = FErrFlag;
  pending->FRatio = FRatio;
  pending->FSysErrMsg = std::move(FSysErrMsg);
  FSysErrMsg.clear();
  pending->FDestFolderId = FDestFolderId;
  return pending;
}

TPendingCopy::~TPendingCopy() {
  if (FWriterPending)
    FWriter->Discard();
}

int TPendingCopy::Commit() {
  if (!FWriterPending)
    return FError;
  FWriterPending = false;
  if (const int err = CommitWriter(*FWriter, FStagedWriter, FDestFolderId); err != 0) {
    FSysErrMsg = SystemErrorMsg(err);
    FError = FErrFlag | TCopyThread::CommitErrorCode(err);
  }
  return FError;
}

void TCopyThread::EndAfterFailure(const QString &message) {
  FSysError = 0;
  FSysErrMsg = message.isEmpty() ? FileText(rsUnexpectedFailure) : message;
  if (!FFinishing) {
    try {
      FinishThread(MakeFileError(fecWrite));
    } catch (...) {
    }
  }
  if (!Finished()) {
    ReleaseStreams();
    DiscardDest();
    FError = FErrFlag | MakeFileError(fecWrite);
    MarkDone();
  }
}

// ===========================================================================
// TCopyStreamThread

TCopyStreamThread::TCopyStreamThread(QIODevice *ASource, QIODevice *ADest, qint64 ALength,
                                     bool ASpeedLimit, int ABufSize, TThreadPriority APriority)
    : TWorkerThread(APriority), FLength(ALength), FSpeedLimit(ASpeedLimit), sSource(ASource),
      sDest(ADest) {
  FBufSize = ABufSize > 0 ? ABufSize : DefaultCopyBufferSize;
  FBuffer =
      std::make_unique<TTransferBuffer>(std::min<qint64>(FBufSize, std::max<qint64>(ALength, 1)));
  FBufSize = std::min(FBufSize, FBuffer->Size());
}

TCopyStreamThread::~TCopyStreamThread() {
  StopThread();
}

void TCopyStreamThread::Execute() {
  int code = 0;
  char *buf = FBuffer->Data();
  do {
    const qint64 N = std::min(FBufSize, FLength);
    WaitIfPaused();
    qint64 got = 0;
    QString text;
    int err = 0;
    try {
      err = ReadFully(*sSource, buf, N, got, text);
    } catch (const std::exception &e) {
      text = ExceptionMessage(e);
      err = ERROR_GEN_FAILURE;
    }
    if (err != 0 || got < N) {
      FSysErrMsg = !text.isEmpty() ? text
                   : err != 0      ? SystemErrorMsg(err)
                                   : FileText(rsSourceShrank);
      code = fecRead;
      break;
    }
    FTotal += got;
    const auto now = std::chrono::steady_clock::now();
    if (FLength - got <= 0 || now - FLastReport >= ReportInterval) {
      FLastReport = now;
      FCount = FTotal;
      DeliverProgress(FAction, FTotal, FSpeedLimit);
    }
    if (got > 0) {
      qint64 n = -1;
      try {
        n = sDest->write(buf, got);
      } catch (const std::exception &e) {
        FSysErrMsg = ExceptionMessage(e);
        code = fecWrite;
        break;
      }
      if (n < 0) {
        const int werr = DeviceLastError(*sDest);
        FSysErrMsg = werr ? SystemErrorMsg(werr) : sDest->errorString();
        code = werr == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite;
        break;
      }
      if (n < got) {
        code = fecLowDiskSpace;
        break;
      }
    }
    FLength -= got;
    if (UserBreak())
      code = fecUserBreak;
  } while (FLength > 0 && code == 0);
  FBuffer.reset();
  WaitIfPaused();
  if (code == fecUserBreak)
    FError = feoCopy | fecUserBreak;
  else if (code != 0)
    FError = MakeFileError(code, fesError, feoCopy);
  MarkDone();
}

void TCopyStreamThread::EndAfterFailure(const QString &message) {
  FSysErrMsg = message.isEmpty() ? FileText(rsUnexpectedFailure) : message;
  FError = MakeFileError(fecWrite, fesError, feoCopy);
  MarkDone();
}

// ---- The zip steps ------------------------------------------------------------

TZipDataHooks TCopyThread::ZipHooks() {
  TZipDataHooks hooks;
  hooks.WaitIfPaused = [this] { WaitIfPaused(); };
  hooks.UserBreak = [this] { return UserBreak(); };
  hooks.Report = [this](TFileAction a, qint64 c, bool s, bool last) { Report(a, c, s, last); };
  return hooks;
}

int TCopyThread::TakeZipResult(const TZipDataResult &r) {
  FCrc = r.Crc;
  UTotal = r.UTotal;
  CTotal = r.CTotal;
  if (r.Code != 0)
    FSysErrMsg = r.SysErrMsg;
  return r.Code;
}

int TCopyThread::WriteSingleZipData(QIODevice &Dest) {
  // The entry must carry the file's name; a copy under another name is never
  // made (the caller discards what it staged).
  if (!IsStorableZipName(SourceFileData.FileName)) {
    FSysErrMsg = ZipNameNotStorableText(SourceFileData.FileName);
    return MakeFileError(fecCreate);
  }
  const TSingleZipEntry entry = SingleZipEntryOf(SourceFileData, *sSource, FResetArchive);
  TZipEntryCoder coder(FBufSize, ZLibLevel(FCompLevel));
  return TakeZipResult(
      WriteSingleZipStream(*sSource, Dest, entry, FCompress, FCrypting, coder, true, ZipHooks()));
}

} // namespace kelbrin
