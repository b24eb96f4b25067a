#include "copyengine/CompareThread.h"

#include "copyengine/AesDevices.h"
#include "copyengine/AesLib.h"
#include "copyengine/EncFormat.h"
#include "copyengine/FormCodec.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipEntryCoder.h"
#include "copyengine/ZipFormat.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace kelbrin {
namespace {

// A write-only device that compares what is written to it with the next bytes
// of a reference stream. The decoders write the decoded copy into it, so the
// comparison runs in the same pass as the decoding and nothing decoded is
// kept. The first difference (or a read failure of the reference) makes
// every further write fail, which stops the decoder (unless SetKeepTaking);
// Failure() then says why.
class TCompareSink : public QIODevice {
public:
  TCompareSink(QIODevice &reference, qint64 bufSize) : FReference(reference), FBuffer(bufSize) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  // After a difference, take (and ignore) the rest of the data, so that the
  // decoder reaches the end and checks the copy's own checksum or code: a
  // damaged copy is then told from a source file that changed.
  void SetKeepTaking(bool value) { FKeepTaking = value; }
  // 0, fecContentDiffers, fecSizeMismatch (the copy holds more than the
  // reference) or fecRead (the reference could not be read; ErrorText says why).
  int Failure() const { return FFailure; }
  const QString &ErrorText() const { return FErrorText; }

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
      return (FKeepTaking && FFailure != fecRead) ? maxSize : -1;
    qint64 done = 0;
    while (done < maxSize) {
      const qint64 n = std::min(maxSize - done, FBuffer.Size());
      qint64 got = 0;
      if (ReadReference(FBuffer.Data(), n, got) != 0)
        return -1;
      if (got < n) {
        FFailure = fecSizeMismatch;
        return FKeepTaking ? maxSize : -1;
      }
      if (std::memcmp(FBuffer.Data(), data + done, size_t(n)) != 0) {
        FFailure = fecContentDiffers;
        return FKeepTaking ? maxSize : -1;
      }
      done += n;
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
  bool FKeepTaking = false;
  QString FErrorText;
};

// A read failure of the decoder is the copy's own when the copy's file
// reports one (else the data did not decode): second class, as the copy
// could not be read.
int CopyReadResult(int decoderResult, QIODevice *copy) {
  if (decoderResult != MakeFileError(fecRead))
    return decoderResult;
  if (DeviceLastError(*copy) != 0)
    return MakeFileError(fecRead, fesError2);
  return decoderResult;
}

// The result of a decoder that wrote into a TCompareSink: the sink's own
// finding comes first (a write failure of the decoder is its doing); else
// the decoder's code; else what the end of the reference says.
int SinkResult(int decoderResult, TCompareSink &sink, QString &sysErrMsg) {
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
    : TCompareThread(AVerifyName, ARefName, AEncryption,
                     TFormChoice{ACompress, AZipCompress, false}, ABufSize, APriority) {}

TCompareThread::TCompareThread(const QString &AVerifyName, const QString &ARefName,
                               TEncryption *AEncryption, const TFormChoice &AForm, int ABufSize,
                               TThreadPriority APriority)
    : TGUnZipThread(AVerifyName, ARefName, AEncryption, ABufSize, APriority), FForm(AForm) {
  FForm.Encrypt = AEncryption != nullptr;
  FErrFlag = CodecFor(FForm).ReadOperation();
}

TCompareThread::~TCompareThread() {
  StopThread();
}

void TCompareThread::OpenInFolders(int ACopyDir, const QByteArray &ACopyName, int ARefDir,
                                   const QByteArray &ARefName, qint64 ACopySize) {
  FCopyDir = ACopyDir;
  FCopyName = ACopyName;
  FRefDir = ARefDir;
  FRefName = ARefName;
  FCopySize = ACopySize;
}

int TCompareThread::CompareListed(int refFd, int copyFd, qint64 size) {
  TTransferBuffer second(FBufSize);
  char *buf = Buffer().Data();
  char *buf2 = second.Data();
  // The last piece asks each side for one byte more than its rest, so that
  // the same call finds the end (or that the source file goes on).
  const qint64 room = std::min(Buffer().Size(), second.Size());
  qint64 left = size;
  qint64 done = 0;
  bool first = true;
  for (;;) {
    WaitIfPaused();
    const bool last = left < room;
    const qint64 N = last ? left : std::min(FBufSize, left);
    const qint64 ask = last ? N + 1 : N;
    qint64 got = 0, got2 = 0;
    const int err = ReadAtLeast(refFd, buf, ask, N, got);
    const int err2 = err == 0 ? ReadAtLeast(copyFd, buf2, ask, N, got2) : 0;
    // A copy that does not read as its listing said (changed since, or a
    // failure): the checked comparison starts again and names the cause.
    if (err != 0) {
      if (first)
        return -1;
      SetSysError(err);
      return MakeFileError(fecRead);
    }
    if (err2 != 0 || got2 != N)
      return -1;
    if (first) {
      Report(acVerify, -size, false);
      first = false;
    }
    if (got != N) // the source file ends before, or goes on after, the copy's end
      return MakeFileError(fecSizeMismatch);
    done += N;
    left -= N;
    Report(acVerify, done, true, last);
    if (UserBreak())
      return fecUserBreak;
    if (std::memcmp(buf, buf2, size_t(N)) != 0) {
      // Sizes that differ come first, as where both were known up front.
      TFileMeta meta;
      if (!last && ReadFileMeta(refFd, meta) == 0 && meta.Size != size)
        return MakeFileError(fecSizeMismatch);
      return MakeFileError(fecContentDiffers);
    }
    if (last)
      return 0;
  }
}

int TCompareThread::OpenSide(const QString &name, int dirFd, const QByteArray &nativeName,
                             int severity, std::unique_ptr<QIODevice> &stream, qint64 &size) {
  size = -1;
  try {
    if (dirFd >= 0) {
      TFileMeta meta;
      stream = std::make_unique<TExtFileStream>(name, dirFd, nativeName.constData(), meta);
      size = meta.Size;
    } else {
      stream = std::make_unique<TExtFileStream>(name, quint16(fmOpenRead | fmShareDenyNone));
    }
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
  int R = -1;
  TFormChoice form = FForm;
  form.Encrypt = FCrypting != nullptr;
  const TFormCodec &codec = CodecFor(form);
  if (FCopyDir >= 0 && FRefDir >= 0 && FCopySize >= 0 && codec.Plain()) {
    TFileHandle ref, copy;
    if (OpenListedFileAt(FRefDir, FRefName.constData(), ref) == 0 &&
        OpenListedFileAt(FCopyDir, FCopyName.constData(), copy) == 0)
      R = CompareListed(ref.Get(), copy.Get(), FCopySize);
  }
  if (R >= 0) {
    FinishThread(R);
    return;
  }
  std::unique_ptr<QIODevice> reference;
  qint64 refSize = -1, copySize = -1;
  R = OpenSide(DestNameXL, FRefDir, FRefName, fesError, reference, refSize);
  if (R == 0)
    R = OpenSide(SourceNameXL, FCopyDir, FCopyName, fesError2, sSource, copySize);
  if (R == 0) {
    sDest = std::move(reference);
    R = codec.Compare(*this, *sDest, *sSource, refSize, copySize);
  }
  ReleaseStreams();
  FinishThread(R);
}

int TCompareThread::CompareZip(QIODevice *Reference, QIODevice *Copy) {
  // The header holds the size of the file inside: a copy of another size
  // needs no unpacking to differ. An unreadable header is for the
  // extraction to report.
  try {
    const TZipLocalHeader hdr = ReadZipLocalHeaderRecord(*Copy);
    if (hdr.USize != Reference->size()) {
      Report(acVerify, -Reference->size(), false);
      return MakeFileError(fecSizeMismatch);
    }
  } catch (const std::exception &) {
  }
  if (!Copy->seek(0))
    return MakeFileError(fecRead, fesError2);
  TCompareSink sink(*Reference, FBufSize);
  sink.SetKeepTaking(true);
  TZipEntryCoder coder(FBufSize, ZLibLevel(FCompLevel));
  const TZipDataResult r = ExtractSingleZipStream(*Copy, sink, FCrypting, coder, true, ZipHooks());
  FCrc = r.Crc;
  UTotal = r.UTotal;
  CTotal = r.CTotal;
  if (FileErrorCause(r.Code) == fecUserBreak)
    return fecUserBreak;
  if (sink.Failure() == fecRead) { // the source file could not be read
    FSysErrMsg = sink.ErrorText();
    return MakeFileError(fecRead);
  }
  // A damaged copy (its checksum or code does not hold) explains any
  // difference: its own code comes first.
  if (r.Code != 0) {
    FSysErrMsg = r.SysErrMsg;
    return CopyReadResult(r.Code, Copy);
  }
  return SinkResult(0, sink, FSysErrMsg);
}

int TCompareThread::StartDecrypting(QIODevice *Copy, qint64 length) {
  if (!FCrypting) {
    FSysErrMsg = FileText(rsNoPassword);
    return MakeFileError(fecDecrypt);
  }
  if (length < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  if (!FCrypting->ReadHeader(*Copy)) {
    FSysErrMsg = FileText(rsWrongPassword);
    return MakeFileError(fecDecrypt);
  }
  return 0;
}

int TCompareThread::ClassifyDifference(TDecryptingReader &reader, int found) {
  const QString why = FSysErrMsg;
  char *buf = Buffer().Data();
  while (reader.Left() > 0) {
    WaitIfPaused();
    qint64 got = 0;
    if (ReadSource(&reader, buf, std::min(FBufSize, reader.Left()), got) != 0 || got == 0)
      break; // a cut or unreadable copy: the code below cannot hold
    if (UserBreak())
      return fecUserBreak;
  }
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  FSysErrMsg = why;
  return found;
}

int TCompareThread::CompareGzip(QIODevice *Reference, QIODevice *Copy) {
  TGzHeader h;
  if (const int R = GetGzHeader(Copy, h); R != 0)
    return R;
  Report(acUnCompress, -h.USize, false);
  // The program's own header holds the exact size: a copy of another size
  // needs no unpacking to differ.
  if (h.HasSizes && h.USize != Reference->size())
    return MakeFileError(fecSizeMismatch);
  TCompareSink sink(*Reference, FBufSize);
  FCrc = 0;
  if (h.EncMode < 0) {
    const int R = InflateGzData(Copy, &sink, true);
    if (R == fecUserBreak)
      return R;
    return SinkResult(CopyReadResult(R, Copy), sink, FSysErrMsg);
  }
  // Decrypted and inflated in one pass, each buffer compared as it comes.
  if (FCrypting)
    FCrypting->SetKeyMode(h.EncMode);
  const qint64 length = Copy->size() - Copy->pos() - GzTrailerSize;
  if (const int R = StartDecrypting(Copy, length); R != 0)
    return R;
  TDecryptingReader reader(*Copy, *FCrypting,
                           length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
  int R = InflateStream(&reader, &sink, reader.Left(), true);
  if (R == fecUserBreak)
    return R;
  R = SinkResult(CopyReadResult(R, Copy), sink, FSysErrMsg);
  if (R == MakeFileError(fecRead, fesError2))
    return R;
  if (R != 0) {
    if (FileErrorCause(R) == fecRead && sink.Failure() == fecRead)
      return R; // the source file could not be read: no verdict on the copy
    return ClassifyDifference(reader, R);
  }
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  return 0;
}

int TCompareThread::CompareEncrypted(QIODevice *Reference, QIODevice *Copy) {
  TEncHeader header;
  if (const int R = ReadEncHeader(*Copy, header, FCrypting, &FSysErrMsg); R != 0)
    return R;
  const qint64 length = Copy->size() - Copy->pos();
  const qint64 plain =
      FCrypting ? length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize() : length;
  Report(acDecrypt, -std::max<qint64>(plain, 0), false);
  if (const int R = StartDecrypting(Copy, length); R != 0)
    return R;
  // The plaintext is as long as the encrypted data.
  if (plain != Reference->size())
    return MakeFileError(fecSizeMismatch);
  TDecryptingReader reader(*Copy, *FCrypting, plain);
  TTransferBuffer second(FBufSize);
  char *buf = Buffer().Data();
  qint64 done = 0;
  int R = 0;
  while (R == 0 && reader.Left() > 0) {
    WaitIfPaused();
    const qint64 N = std::min(FBufSize, reader.Left());
    qint64 got = 0;
    if (ReadSource(&reader, buf, N, got) != 0 || got < N) {
      // Only a copy that is cut or fails to read ends early.
      return MakeFileError(fecRead, fesError2);
    }
    qint64 got2 = 0;
    R = ReadSource(Reference, second.Data(), N, got2);
    if (R == 0 && got2 < N)
      R = MakeFileError(fecSizeMismatch);
    if (R != 0)
      return R;
    FCrc = UpdateCrc32(FCrc, buf, N);
    done += N;
    UTotal = done;
    Report(acDecrypt, done, true, reader.Left() == 0);
    if (UserBreak())
      return fecUserBreak;
    if (std::memcmp(buf, second.Data(), size_t(N)) != 0)
      R = MakeFileError(fecContentDiffers);
  }
  if (R != 0)
    return ClassifyDifference(reader, R);
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  // The source file may have grown since its size was read.
  char probe = 0;
  qint64 got = 0;
  if (const int err = ReadSource(Reference, &probe, 1, got); err != 0)
    return err;
  return got != 0 ? MakeFileError(fecSizeMismatch) : 0;
}

} // namespace kelbrin
