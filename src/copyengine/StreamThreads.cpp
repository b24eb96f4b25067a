// The workers of a copy as one stream (StreamThreads.h): the steps of each
// form that the codecs run.

#include "copyengine/StreamThreads.h"

#include "copyengine/AesDevices.h"
#include "copyengine/AesLib.h"
#include "copyengine/EncFormat.h"
#include "copyengine/SingleZip.h"
#include "foundation/FileConsts.h"

#include <algorithm>

namespace kelbrin {

namespace {

// The choice form, encrypted where encrypt.
TFormChoice Encrypted(TFormChoice form, bool encrypt) {
  form.Encrypt = encrypt;
  return form;
}

} // namespace

TCopyStreamIn::TCopyStreamIn(QIODevice &source, int readError)
    : FSource(source), FReadError(readError) {
  // Unbuffered keeps QIODevice from reading ahead, so FCount grows just by the bytes the decoders
  // took. They rely on that when they work out the rest of the copy as CopySize() - In.Count().
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TCopyStreamIn::readData(char *data, qint64 max) {
  qint64 got = 0;
  // If 10 bytes are asked for and the channel delivers 4, 4 and 2, three passes fill the request.
  // A read of 0 ends the loop as the end of the data, and what was gathered so far is returned.
  while (got < max) {
    const qint64 n = FSource.read(data + got, max - got);
    if (n < 0) {
      setErrorString(FSource.errorString());
      return -1;
    }
    if (n == 0)
      break;
    got += n;
  }
  FCount += got;
  return got;
}

// ===========================================================================
// TStreamWriteThread

TStreamWriteThread::TStreamWriteThread(const QString &ASourceName, const QString &ADestName,
                                       TEncryption *AEncryption, const TFormChoice &AForm,
                                       int ABufSize, TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority),
      FCodec(&CodecFor(Encrypted(AForm, AEncryption != nullptr))) {
  FCompress = AForm.Packs();
  FErrFlag = FCodec->WriteOperation();
}

int TStreamWriteThread::WritePlainStream(QIODevice &Dest) {
  char *buf = Buffer().Data();
  // Starting at a full buffer lets the loop in; after that a block shorter than the buffer is the
  // last. With a buffer of 64, a source of 150 bytes goes out as 64, 64 and 22, while one of 128
  // needs a third pass that reads 0.
  qint64 got = FBufSize;
  int R = 0;
  while (R == 0 && got == FBufSize) {
    WaitIfPaused();
    R = ReadSource(sSource.get(), buf, FBufSize, got);
    if (R != 0)
      break;
    FCrc = UpdateCrc32(FCrc, buf, got);
    UTotal += got;
    R = WriteDest(&Dest, buf, got);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
  }
  // A source that yields fewer bytes than its recorded size fails as a read error, so a truncated
  // copy does not pass for a whole one. One that has grown is accepted.
  if (R == 0 && UTotal < SourceFileData.FileSize) {
    FSysErrMsg = FileText(rsSourceShrank);
    R = MakeFileError(fecRead);
  }
  CTotal = UTotal;
  return R;
}

int TStreamWriteThread::WriteGzStream(QIODevice &Dest) {
  return WriteGzData(sSource.get(), &Dest);
}

int TStreamWriteThread::WriteEncStream(QIODevice &Dest) {
  return WriteEncData(sSource.get(), &Dest);
}

int TStreamWriteThread::WriteZipStream(QIODevice &Dest) {
  if (!sSource->seek(0))
    return MakeFileError(fecRead);
  return WriteSingleZipData(Dest);
}

// ===========================================================================
// TStreamReadThread

TStreamReadThread::TStreamReadThread(const QString &ASourceName, const QString &ADestName,
                                     TEncryption *AEncryption, const TFormChoice &AForm,
                                     int ABufSize, TThreadPriority APriority)
    : TGUnZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority),
      FCodec(&CodecFor(Encrypted(AForm, AEncryption != nullptr))) {
  // The errors carry the operation of the packing: an ".enc" copy's are a
  // copy's, as a plain one's.
  const TFormCodec &packing = CodecFor(Encrypted(AForm, false));
  FErrFlag = packing.Plain() ? feoCopy : packing.ReadOperation();
}

bool TStreamReadThread::ModTimeExact() const {
  return FCodec->TimeToTheSecond();
}

// Out must not be null. The steps add to FCrc and UTotal as they go, so both are cleared here, and
// a worker can decode more than once. The new TCopyStreamIn likewise starts its count at 0.
int TStreamReadThread::DecodeCopy(QIODevice &Channel, QIODevice *Out, int readError) {
  FCrc = 0;
  UTotal = 0;
  CTotal = 0;
  FModTime = 0;
  FSysErrMsg.clear();
  TCopyStreamIn in(Channel, readError);
  return FCodec->DecodeStream(*this, in, *Out);
}

int TStreamReadThread::AtStreamEnd(TCopyStreamIn &In) {
  char extra;
  // The channel is sequential, so the only way to learn that it has ended is to ask for one more
  // byte.
  const qint64 more = In.read(&extra, 1);
  if (more < 0)
    return In.ReadError();
  if (more > 0) {
    FSysErrMsg = FileText(rsDataAfterEnd);
    return MakeFileError(fecCorruptFile);
  }
  return 0;
}

int TStreamReadThread::DecodeZipStream(TCopyStreamIn &In, QIODevice &Out) {
  TZipEntryCoder coder(FBufSize, ZLibLevel(zcDefault));
  quint32 unixTime = 0;
  const int code =
      TakeZipResult(ExtractSingleZipStream(In, Out, FCrypting, coder, true, ZipHooks(), &unixTime));
  // Taken over before the result is tested, so it is also set when extraction fails; it stays 0 if
  // no time was handed out.
  FModTime = unixTime;
  if (code != 0)
    return code;
  // The central directory that follows is not needed.
  char *buf = Buffer().Data();
  while (In.read(buf, FBufSize) > 0) {
  }
  return 0;
}

int TStreamReadThread::DecodeGzStream(TCopyStreamIn &In, QIODevice &Out) {
  TGzHeader h;
  int R = GetGzHeader(&In, h);
  if (R != 0)
    return R;
  FModTime = h.UnixTime;
  // The length of the data between header and trailer. Without sizes in the header, a copy of 1000
  // bytes with a 30-byte header and the 8-byte gzip trailer leaves 962. An unknown (negative)
  // CopySize() makes this negative, and the copy is refused below.
  const qint64 rest = h.HasSizes ? h.CSize : CopySize() - In.Count() - GzTrailerSize;
  if (rest < 0) {
    FSysErrMsg = FileText(rsTrailerDiffers);
    return MakeFileError(fecCorruptFile);
  }
  // The header says whether the copy is encrypted, whatever password is set.
  if (h.EncMode < 0) {
    Report(acUnCompress, -h.USize, false);
    R = InflateStream(&In, &Out, rest, true);
    if (R != 0)
      return R;
    CTotal = rest;
    // The checks follow the order of the stream: the trailer first, then the header's size against
    // the bytes unpacked, and last that nothing comes after.
    R = CheckGzTrailer(&In, UTotal);
    if (R == 0 && h.HasSizes && h.USize != UTotal) {
      FSysErrMsg = FileText(rsTrailerDiffers);
      R = MakeFileError(fecCorruptFile);
    }
    return R != 0 ? R : AtStreamEnd(In);
  }
  if (!FCrypting) {
    FSysErrMsg = FileText(rsNoPassword);
    return MakeFileError(fecDecrypt);
  }
  Report(acUnCompress, -h.USize, false);
  // The mode is the one the copy's header names. It is set before the sizes are asked for and the
  // encryption header is read, so that those calls run under it.
  FCrypting->SetKeyMode(h.EncMode);
  // Keeps the length given to the reader from going negative: with a header of 18 bytes and a
  // trailer of 10, a rest of 20 would leave -8.
  if (rest < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  if (!FCrypting->ReadHeader(In)) {
    FSysErrMsg = FileText(rsWrongPassword);
    return MakeFileError(fecDecrypt);
  }
  TDecryptingReader reader(In, *FCrypting,
                           rest - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
  R = InflateStream(&reader, &Out, reader.Left(), true);
  // A break leaves before Finish(), because data that was not read through would otherwise be
  // reported as not authentic.
  if (R == fecUserBreak)
    return R;
  // Asked before the result of InflateStream is looked at: altered data can also fail to unpack,
  // and the failed authentication is then the error reported.
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  if (R != 0)
    return R;
  CTotal = rest;
  // The trailer of an encrypted copy: CRC 0 and the size modulo 2^32.
  char raw[GzTrailerSize] = {};
  qint64 got = 0;
  if ((R = ReadSource(&In, raw, GzTrailerSize, got)) != 0)
    return R;
  const TGzTrailer t = ParseGzTrailer(raw);
  // A CRC of 0 is accepted as not recorded; any other value must match. The size field has 32
  // bits, so 5 GiB (5368709120 bytes) is stored as 1073741824. The header's size, where present,
  // is compared in full.
  if (got < GzTrailerSize || (t.Crc != 0 && t.Crc != FCrc) ||
      t.ISize != quint32(quint64(UTotal) & 0xFFFFFFFFu) || (h.HasSizes && h.USize != UTotal)) {
    FSysErrMsg = FileText(rsTrailerDiffers);
    return MakeFileError(fecCorruptFile);
  }
  return AtStreamEnd(In);
}

int TStreamReadThread::DecodeEncStream(TCopyStreamIn &In, QIODevice &Out) {
  TEncHeader header;
  int R = ReadEncHeader(In, header, FCrypting, &FSysErrMsg);
  if (R != 0)
    return R;
  // What is left after the file header: encryption header, data and encryption trailer. If the
  // size is unknown (negative), this is negative too and fails the next check.
  const qint64 length = CopySize() - In.Count();
  if (length < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  // The negated length is reported once before the data; the loop then reports the running total
  // as a positive number.
  Report(acDecrypt, -length, true);
  if (!FCrypting->ReadHeader(In)) {
    FSysErrMsg = FileText(rsWrongPassword);
    return MakeFileError(fecDecrypt);
  }
  TDecryptingReader reader(In, *FCrypting,
                           length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
  char *buf = Buffer().Data();
  while (R == 0 && reader.Left() > 0) {
    WaitIfPaused();
    qint64 got = 0;
    R = ReadSource(&reader, buf, std::min(FBufSize, reader.Left()), got);
    if (R != 0)
      break;
    // No bytes while the reader still expects some means that the copy ended early. Without this
    // exit the loop would never end, as Left() would stay above 0.
    if (got == 0) {
      R = MakeFileError(fecDecrypt);
      break;
    }
    UTotal += got;
    Report(acDecrypt, UTotal, true, reader.Left() == 0);
    FCrc = UpdateCrc32(FCrc, buf, got);
    R = WriteDest(&Out, buf, got);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
  }
  if (R == fecUserBreak)
    return R;
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  CTotal = length;
  if (R != 0)
    return R;
  // Set only once the data has been authenticated and written, unlike the gzip step, which sets it
  // as soon as the header is read.
  FModTime = header.UnixTime;
  return AtStreamEnd(In);
}

// Nothing in a plain copy tells its length, so the end of the channel is the end of the copy. FCrc
// and UTotal record what arrived; this step compares them with nothing.
int TStreamReadThread::CopyPlainStream(TCopyStreamIn &In, QIODevice &Out) {
  char *buf = Buffer().Data();
  for (;;) {
    WaitIfPaused();
    const qint64 n = In.read(buf, FBufSize);
    if (n < 0)
      return In.ReadError();
    if (n == 0)
      break;
    FCrc = UpdateCrc32(FCrc, buf, n);
    UTotal += n;
    if (const int R = WriteDest(&Out, buf, n); R != 0)
      return R;
    if (UserBreak())
      return fecUserBreak;
  }
  CTotal = UTotal;
  return AtStreamEnd(In);
}

} // namespace kelbrin
