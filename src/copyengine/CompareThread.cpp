#include "copyengine/CompareThread.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "platform/SysErrors.h"

#include <QIODevice>

#include <cstring>

namespace kelbrin {
namespace {

// A write-only device that compares what is written to it with the next bytes
// of a reference stream. The decoders write the decoded copy into it, so the
// comparison runs in the same pass as the decoding. The first difference
// (or a read failure of the reference) makes every further write fail, which
// stops the decoder; Failure() then says why.
class TCompareSink : public QIODevice {
public:
  TCompareSink(QIODevice &reference, qint64 bufSize)
      : FReference(reference), FBuffer(bufSize) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  // 0, fecContentDiffers, fecSizeMismatch (the copy holds more than the
  // reference) or fecRead (the reference could not be read; ErrorText says why).
  int Failure() const { return FFailure; }
  const QString &ErrorText() const { return FErrorText; }
  qint64 Compared() const { return FCompared; }

  // After the decoder's end: the reference must end where the copy ended.
  int CheckEnd() {
    if (FFailure != 0)
      return FFailure;
    char probe = 0;
    qint64 got = 0;
    if (ReadReference(&probe, 1, got) != 0)
      return FFailure;
    if (got != 0)
      FFailure = fecSizeMismatch;
    return FFailure;
  }

protected:
  qint64 readData(char *, qint64) override { return -1; }

  qint64 writeData(const char *data, qint64 maxSize) override {
    if (FFailure != 0)
      return -1;
    qint64 done = 0;
    while (done < maxSize) {
      const qint64 n = std::min(maxSize - done, FBuffer.Size());
      qint64 got = 0;
      if (ReadReference(FBuffer.Data(), n, got) != 0)
        return -1;
      if (got < n) {
        FFailure = fecSizeMismatch;
        return -1;
      }
      if (std::memcmp(FBuffer.Data(), data + done, size_t(n)) != 0) {
        FFailure = fecContentDiffers;
        return -1;
      }
      done += n;
      FCompared += n;
    }
    return maxSize;
  }

private:
  int ReadReference(char *data, qint64 count, qint64 &got) {
    QString text;
    const int err = ReadFully(FReference, data, count, got, text);
    if (err == 0)
      return 0;
    FErrorText = text.isEmpty() ? SystemErrorMsg(err) : text;
    FFailure = fecRead;
    return err;
  }

  QIODevice &FReference;
  TTransferBuffer FBuffer;
  int FFailure = 0;
  QString FErrorText;
  qint64 FCompared = 0;
};

// The result of a decoder that wrote into a TCompareSink: the sink's own
// finding comes first (a write failure of the decoder is its doing); else
// the decoder's code; else what the end of the reference says.
[[maybe_unused]] int SinkResult(int decoderResult, TCompareSink &sink, QString &sysErrMsg) {
  if (sink.Failure() != 0 || decoderResult == 0) {
    const int cause = sink.CheckEnd();
    if (cause == 0)
      return decoderResult;
    if (cause == fecRead)
      sysErrMsg = sink.ErrorText();
    else
      sysErrMsg.clear();
    return MakeFileError(cause);
  }
  return decoderResult;
}

} // namespace

TCompareThread::TCompareThread(const QString &AVerifyName, const QString &ARefName,
                               TEncryption *AEncryption, bool ACompress, bool AZipCompress,
                               int ABufSize, TThreadPriority APriority)
    : TCopyThread(AVerifyName, ARefName, ABufSize, APriority), FZipCompress(AZipCompress) {
  FCompress = ACompress;
  if (FZipCompress)
    FErrFlag = feoZip;
  else if (FCompress)
    FErrFlag = feoGunzip;
  else if (AEncryption)
    FErrFlag = feoDecrypt;
  else
    FErrFlag = 0;
  SetEncryption(AEncryption);
}

TCompareThread::~TCompareThread() {
  StopThread();
}

int TCompareThread::OpenSide(const QString &name, int severity,
                             std::unique_ptr<QIODevice> &stream) {
  try {
    stream = std::make_unique<TExtFileStream>(name, quint16(fmOpenRead | fmShareDenyNone));
    return 0;
  } catch (const EExtFileStreamError &e) {
    const int err = e.ErrorCode();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      return MakeFileError(fecFileNotFound, severity);
    FSysErrMsg = e.Message();
    return MakeFileError(fecOpen, severity);
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionMessage(e);
    return MakeFileError(fecOpen, severity);
  }
}

void TCompareThread::Execute() {
  // sSource is the copy, sDest the source file it is compared with: the
  // worker's names are (copy, source). Neither is written.
  std::unique_ptr<QIODevice> reference;
  int R = OpenSide(DestNameXL, fesError, reference);
  if (R == 0)
    R = OpenSide(SourceNameXL, fesError2, sSource);
  if (R == 0) {
    sDest = std::move(reference);
    if (FZipCompress)
      R = CompareZip(sDest.get(), sSource.get());
    else if (FCompress)
      R = CompareGzip(sDest.get(), sSource.get());
    else if (FCrypting)
      R = CompareEncrypted(sDest.get(), sSource.get());
    else
      R = CompareStreams(sDest.get(), sSource.get(), true);
  }
  ReleaseStreams();
  FinishThread(R);
}

int TCompareThread::CompareZip(QIODevice *, QIODevice *) {
  return MakeFileError(fecUnsupportedFormat);
}

int TCompareThread::CompareGzip(QIODevice *, QIODevice *) {
  return MakeFileError(fecUnsupportedFormat);
}

int TCompareThread::CompareEncrypted(QIODevice *, QIODevice *) {
  return MakeFileError(fecUnsupportedFormat);
}

} // namespace kelbrin
