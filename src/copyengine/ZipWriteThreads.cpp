#include "copyengine/ZipWriteThreads.h"

#include "copyengine/ZipWrite.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileMeta.h"

#include <QIODevice>

namespace kelbrin {

namespace {

// A device that takes everything: the destination of a pass that only reads.
class TNullDevice : public QIODevice {
public:
  TNullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *, qint64 len) override { return len; }
};

// The file meta of a source stream opened by this program, if it is one.
bool SourceMeta(QIODevice *dev, TFileMeta &meta) {
  auto *file = dynamic_cast<TExtFileStream *>(dev);
  return file && ReadFileMeta(file->Handle(), meta) == 0;
}

} // namespace

// --- workers -------------------------------------------------------------------

TZipThread::TZipThread(TZipEntryCoder &Coder, bool ASpeedLimit, TThreadPriority APriority)
    // The coder has the buffers; the worker's own transfer buffer stays small.
    : TGZipThread(QString(), QString(), nullptr, 4096, APriority), FCoder(Coder),
      FSpeedLimit(ASpeedLimit) {
  FErrFlag = feoZip;
}

TZipThread::~TZipThread() {
  StopThread();
}

void TZipThread::Execute() {
  FinishThread(Work());
}

TZipWriteThread::TZipWriteThread(const QString &AFileName, TEncryption *AEncryption,
                                 QIODevice *ZStream, TZipEntryCoder &Coder, bool ACompress,
                                 bool ASpeedLimit, TThreadPriority APriority)
    : TZipThread(Coder, ASpeedLimit, APriority), FFileName(AFileName), FEncryption(AEncryption),
      FDest(ZStream), FCompress(ACompress) {}

TZipWriteThread::TZipWriteThread(std::unique_ptr<QIODevice> ASource, TEncryption *AEncryption,
                                 QIODevice *ZStream, TZipEntryCoder &Coder, bool ACompress,
                                 bool ASpeedLimit, TThreadPriority APriority)
    : TZipThread(Coder, ASpeedLimit, APriority), FSource(std::move(ASource)),
      FEncryption(AEncryption), FDest(ZStream), FCompress(ACompress) {}

// The thread must have ended before the members it uses go.
TZipWriteThread::~TZipWriteThread() {
  StopThread();
}

int TZipWriteThread::Work() {
  struct TFreeSource { // the source is freed at the end in every case
    std::unique_ptr<QIODevice> &Source;
    ~TFreeSource() { Source.reset(); }
  } freeSource{FSource};

  if (!FFileName.isEmpty()) {
    try {
      FSource = std::make_unique<TExtFileStream>(MakeXlPath(FFileName),
                                                 quint16(fmOpenRead | fmShareDenyNone));
    } catch (const std::exception &e) {
      FSysErrMsg = ExceptionMessage(e);
      return MakeFileError(fecOpen);
    }
  }
  if (!FSource) {
    FSysErrMsg = FileText(rsFecUndefinedStream);
    return MakeFileError(fecUndefinedStream);
  }
  if (!FMeta) {
    TFileMeta meta;
    if (SourceMeta(FSource.get(), meta))
      FMeta = meta;
  }
  qint64 expected = FExpectedSize;
  if (expected < 0 && FMeta)
    expected = FMeta->Size;

  TNullDevice nowhere;
  const bool prepare = FDest == nullptr;
  TZipDataResult r = FCoder.WriteEntryData(
      *FSource, prepare ? static_cast<QIODevice &>(nowhere) : *FDest, prepare ? false : FCompress,
      prepare ? nullptr : FEncryption,
      prepare ? acPrepare : (FCompress ? acCompress : (FEncryption ? acEncrypt : acCopy)), expected,
      FSpeedLimit, ZipHooks());
  FCrc = r.Crc;
  UTotal = r.UTotal;
  CTotal = prepare ? r.UTotal : r.CTotal;
  FSysErrMsg = r.SysErrMsg;
  if (r.Code != 0)
    return r.Code;

  // A file that changed while it was read is not kept: its data may mix the
  // old and the new content, and its header was made for the old size.
  if (FMeta) {
    TFileMeta after;
    const bool haveAfter = SourceMeta(FSource.get(), after);
    if (UTotal != FMeta->Size ||
        (haveAfter && (after.Size != FMeta->Size || !(after.MTime == FMeta->MTime)))) {
      FSysErrMsg = FileText(rsZipSourceChanged);
      return MakeFileError(fecRead);
    }
  }
  return 0;
}

TZipVerifyThread::TZipVerifyThread(TEncryption *AEncryption, quint32 ACrc, QIODevice *ZStream,
                                   qint64 ALength, qint64 USize, bool ACompress, bool ACheckCrc,
                                   TZipEntryCoder &Coder, bool ASpeedLimit,
                                   TThreadPriority APriority)
    : TZipThread(Coder, ASpeedLimit, APriority), FEncryption(AEncryption), FExpectedCrc(ACrc),
      FSource(ZStream), FLength(ALength), FSize(USize), FCompress(ACompress), FCheckCrc(ACheckCrc) {
}

TZipVerifyThread::~TZipVerifyThread() {
  StopThread();
}

int TZipVerifyThread::Work() {
  if (!FSource) {
    FSysErrMsg = FileText(rsFecUndefinedStream);
    return MakeFileError(fecUndefinedStream);
  }
  const TZipDataResult r = FCoder.ReadEntryData(
      *FSource, nullptr, FLength, FCompress, FEncryption, FExpectedCrc, FCheckCrc, FSize, zrmVerify,
      acVerify, FEncryption ? FLength : FSize, FSpeedLimit, ZipHooks());
  FCrc = r.Crc;
  UTotal = r.UTotal;
  CTotal = r.CTotal;
  FSysErrMsg = r.SysErrMsg;
  return r.Code;
}

} // namespace kelbrin
