/*
 * Moves file data through a transformation and guards the result: deflating into gzip copies,
 * enciphering into ".enc" copies, and restoring both. Each Execute passes the code of its worker
 * method to FinishThread; that method opens the streams, pumps the data through in pieces, and
 * then either completes the destination or releases the streams. FCrc, UTotal and CTotal gather
 * checksum and byte counts on the way. Trailers, size checks and the verify methods rest on them,
 * so a verify has to follow the write on the same object. The encryption object keeps state as
 * well: its header comes first, then the data, then the trailer or Finish.
 */
#include "copyengine/GzipThreads.h"

#include "copyengine/AesDevices.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyPipe.h"
#include "copyengine/EncFormat.h"
#include "copyengine/ZStreams.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <cstring>

namespace kelbrin {

namespace {

QString ExceptionText(const std::exception &e) {
  // EKlError hands over its own text; any other exception offers only bytes, which are decoded in
  // the local 8-bit encoding.
  if (const auto *kl = dynamic_cast<const EKlError *>(&e))
    return kl->Message();
  return QString::fromLocal8Bit(e.what());
}

// The source's last write time in whole seconds, the fraction cut off as
// gzip itself stores it (rounding would date a copy up to half a second
// after its source).
quint32 SourceUnixTime(const TFileData &data) {
  // A time of 0 or below gives 0. The restores read a stored 0 as "no time" and then keep the last
  // write time of the packed file.
  return data.TimeStamps.LastWriteTime > 0
             ? GzUnixTime(FileTimeToUnixTime(data.TimeStamps.LastWriteTime).Sec)
             : 0;
}

// A failure while writing, not a verdict on the data.
bool IsWriteFailure(int code) {
  return code == MakeFileError(fecWrite) || code == MakeFileError(fecLowDiskSpace);
}

// The code of a failed write of the AES header or code onto dest: a full disk
// stays a full disk (0x107), anything else is `fallback`.
int AesWriteFailure(QIODevice *dest, QString &message, int fallback) {
  // The system error of the device comes first and replaces the text in message. Only without one
  // does an empty message get the device's general text. With `fallback` fecEncrypt,
  // ERROR_DISK_FULL still returns fecLowDiskSpace, while any other system error returns
  // fecEncrypt.
  if (const int err = DeviceLastError(*dest); err != 0) {
    message = SystemErrorMsg(err);
    if (err == ERROR_DISK_FULL)
      return MakeFileError(fecLowDiskSpace);
  } else if (message.isEmpty()) {
    message = dest->errorString();
  }
  return fallback;
}

} // namespace

// ===========================================================================
// TGZipThread

TGZipThread::TGZipThread(const QString &ASourceName, const QString &ADestName,
                         TEncryption *AEncryption, int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority) {
  FCompress = true;
  FErrFlag = feoGzip;
  SetEncryption(AEncryption);
}

// FName and FDeflateThreads are this class's own fields, so they are reset here next to the base
// call. Without that, a name set for the previous file would end up in the header of the next
// copy. A field added to this class needs its reset here too.
void TGZipThread::Rearm(const QString &ASourceName, const QString &ADestName,
                        TEncryption *AEncryption, int ABufSize, TThreadPriority APriority) {
  TCopyThread::Rearm(ASourceName, ADestName, ABufSize, APriority);
  FName.clear();
  FDeflateThreads = 0;
  FCompress = true;
  FErrFlag = feoGzip;
  SetEncryption(AEncryption);
}

// For "/a/b.txt" the last slash is at 2, so the slice starts at 3 and gives "b.txt". Without a
// slash lastIndexOf gives -1, the slice starts at 0 and the whole source name is used.
QString TGZipThread::Filename() const {
  // The name part, as QFileInfo::fileName gives it, without its cost.
  return FName.isEmpty() ? SourceName.sliced(SourceName.lastIndexOf(u'/') + 1) : FName;
}

// The thread is stopped here and not left to the base destructor, because by then the fields and
// overrides of this class are gone while Execute could still be using them.
TGZipThread::~TGZipThread() {
  StopThread();
}

void TGZipThread::Execute() {
  FinishThread(CompressFile());
}

int TGZipThread::WriteGzHeader(QIODevice *Dest, const QString &Name, quint32 UnixTime,
                               int KeyMode) {
  const QByteArray header = MakeGzHeader(Name, UnixTime, KeyMode);
  return WriteDest(Dest, header.constData(), header.size());
}

int TGZipThread::WriteGzTrailer(QIODevice *Dest, quint32 Crc) {
  const QByteArray trailer = MakeGzTrailer(Crc, UTotal);
  if (const int R = WriteDest(Dest, trailer.constData(), trailer.size()); R != 0)
    return R;
  // The sizes are known only once all data has passed, so the place left for them in the header is
  // filled in last.
  if (!Dest->seek(GzSizesOffset)) {
    FSysErrMsg = Dest->errorString();
    return MakeFileError(fecWrite);
  }
  const QByteArray sizes = MakeGzSizes(CTotal, UTotal);
  return WriteDest(Dest, sizes.constData(), sizes.size());
}

int TGZipThread::CompressFile() {
  // Written only through the stream and read back only by DestWorkName, as
  // the plain copy: it may be staged without a name.
  int R = OpenFiles(true);
  if (R != 0) {
    ReleaseStreams();
    return R;
  }
  R = WriteGzData(sSource.get(), sDest.get());
  if (R == 0)
    R = CompleteDestFromSource(FCopyStorage, FCopyAltStreams, FCopyAcl);
  else
    ReleaseStreams();
  // The name is checked only after the copy was completed. Set any earlier, the nonzero R of this
  // warning would lead to ReleaseStreams and the copy would be lost.
  if (R == 0 && !IsStorableGzName(Filename())) {
    // The copy is whole and restores under its own file name; only the
    // header lacks the name, which is said rather than left unnoticed.
    FSysErrMsg = SafeFormat(FileText(rsGzNameNotStored), {DisplayPath(Filename())});
    R = MakeFileError(fecIllegalHeader, fesWarning);
  }
  return R;
}

int TGZipThread::WriteGzData(QIODevice *Source, QIODevice *Dest) {
  const int keyMode = FCrypting ? FCrypting->KeyMode() : -1;
  int R = WriteGzHeader(Dest, Filename(), SourceUnixTime(SourceFileData), keyMode);
  // Taken behind the gzip header, so CTotal later covers the deflate data alone or, in an
  // encrypted copy, AES header, enciphered data and AES trailer together. VerifyGzFile subtracts
  // the two AES parts again.
  const qint64 p0 = Dest->pos();
  if (R == 0) {
    // The size is passed negated once before the data; the reports from the loop then carry the
    // positive running total.
    Report(acCompress, -SourceFileData.FileSize, false);
    if (!FCrypting) {
      R = DeflateBlocks(Source, Dest);
    } else if (!FCrypting->WriteHeader(*Dest)) {
      R = AesWriteFailure(Dest, FSysErrMsg, MakeFileError(fecEncrypt));
    } else {
      TEncryptingWriter writer(*Dest, *FCrypting);
      R = DeflateBlocks(Source, &writer);
      // The writer stands between the deflater and the file, so a cipher failure reaches
      // DeflateBlocks only as a failed write. Its flags are asked here to replace R with the real
      // cause.
      if (writer.CipherFailed()) {
        R = MakeFileError(fecEncrypt);
      } else if (writer.DestFailed()) {
        // The framework saw the writer fail; the destination knows why.
        if (const int err = DeviceLastError(*Dest); err != 0) {
          FSysErrMsg = SystemErrorMsg(err);
          R = MakeFileError(err == ERROR_DISK_FULL ? fecLowDiskSpace : fecWrite);
        }
      }
      if (R == 0 && !FCrypting->WriteTrailer(*Dest))
        R = AesWriteFailure(Dest, FSysErrMsg, MakeFileError(fecEncrypt));
    }
  }
  // If 1000 bytes were announced and only 900 came, the gzip data would still be valid in itself.
  // This comparison is what turns such a short copy into a read error.
  if (R == 0 && UTotal < SourceFileData.FileSize) {
    FSysErrMsg = FileText(rsSourceShrank);
    R = MakeFileError(fecRead);
  }
  if (R == 0)
    R = CheckSourceUnchanged();
  if (R == 0) {
    // CTotal must be set before WriteGzTrailer, which writes it into the header.
    CTotal = Dest->pos() - p0;
    // An encrypted copy stores 0 in place of the checksum of its plain data. Its verify and its
    // restore do not read this trailer and rely on the authentication code.
    R = WriteGzTrailer(Dest, FCrypting ? 0 : FCrc);
  }
  return R;
}

int TGZipThread::DeflateBlocks(QIODevice *Source, QIODevice *Dest) {
  const qint64 p0 = Dest->pos();
  int R = 0;
  TBlockDeflateIo io;
  // A block is read in pieces of the worker's buffer size, each reported.
  io.Read = [&](char *data, qint64 count, qint64 &got) {
    // The callbacks can tell the deflater only true or false. They leave the real code in R, which
    // is why R is looked at before the deflater's own result after Run.
    got = 0;
    while (got < count) {
      WaitIfPaused();
      // With a buffer of 64 bytes and a block of 150, the pieces are 64, 64 and 22, so a pause or
      // a cancel takes effect within a block and not only between blocks.
      const qint64 want = std::min<qint64>(FBufSize, count - got);
      qint64 piece = 0;
      R = ReadSource(Source, data + got, want, piece);
      if (R != 0)
        return false;
      got += piece;
      UTotal += piece;
      Report(acCompress, UTotal, true, piece < want);
      if (UserBreak()) {
        R = fecUserBreak;
        return false;
      }
      // A short piece means the end of the source. The block is still handed over as good, with
      // got below count.
      if (piece < want)
        break;
    }
    return true;
  };
  io.Sink = [&](char *data, qint64 len) {
    R = WriteDest(Dest, data, len);
    return R == 0;
  };
  const int threads = SourceFileData.FileSize >= DeflateParallelMinSize ? FDeflateThreads : 1;
  const TBlockDeflateResult d = AcquireBlockDeflater()->Run(ZLibLevel(FCompLevel), threads, io);
  if (R != 0)
    return R;
  if (d.Code != zrOk) {
    FSysErrMsg = d.Message.isEmpty() ? QStringLiteral("deflate") : d.Message;
    return MakeFileError(fecWrite);
  }
  // The checksum of joined data follows from both checksums and the length of the second part, so
  // nothing is read again. With FCrc at 0, the CRC-32 of no data, the result is simply d.Crc.
  FCrc = CombineCrc32(FCrc, d.Crc, d.InTotal);
  if (d.InTotal > 0 && Dest->pos() <= p0)
    return MakeFileError(fecLowDiskSpace); // nothing could be written
  return 0;
}

int TGZipThread::VerifyGzFile() {
  int R = OpenVerifyStream(DestWorkName());
  if (R != 0)
    return R;
  // The inflating below counts into FCrc and UTotal, so the values from the write are put aside as
  // reference and restored at the end, whatever the outcome.
  const quint32 refCrc = FCrc;
  const qint64 refSize = UTotal;
  TGzHeader h;
  R = ReadGzHeader(*sDest, h, &FSysErrMsg);
  if (R == 0) {
    FCrc = 0;
    UTotal = 0;
    if (h.EncMode < 0) {
      Report(acVerify, -h.USize, false);
      // With nullptr as destination the data is only counted and checksummed. A cancel keeps its
      // own code; any other failure becomes fecVerify.
      R = InflateGzData(sDest.get(), nullptr, true);
      if (R != 0 && R != fecUserBreak)
        R = MakeFileError(fecVerify); // what was written does not read back
      if (R == 0) {
        char raw[GzTrailerSize] = {};
        qint64 got = 0;
        R = ReadSource(sDest.get(), raw, GzTrailerSize, got);
        const TGzTrailer t = ParseGzTrailer(raw);
        if (R == 0 && (got < GzTrailerSize || t.Crc != refCrc || t.ISize != quint32(refSize)))
          R = MakeFileError(fecVerify);
      }
    } else {
      Report(acVerify, -h.USize, false);
      FCrypting->SetKeyMode(h.EncMode);
      if (!FCrypting->ReadHeader(*sDest)) {
        FSysErrMsg = FileText(rsWrongPassword);
        R = MakeFileError(fecVerify);
      } else {
        // CSize includes the AES header and trailer, but the reader must get only the bytes in
        // between. If CSize were 1000, the header 18 and the trailer 10, it would be given 972.
        TDecryptingReader reader(
            *sDest, *FCrypting, h.CSize - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
        R = InflateStream(&reader, nullptr, reader.Left(), true);
        // Finish is asked even when inflating failed, since changed data can break the inflating
        // first and the authentication text names the cause better.
        if (R != fecUserBreak && !reader.Finish()) {
          FSysErrMsg = FileText(rsDataNotAuthentic);
          R = MakeFileError(fecVerify);
        } else if (R != 0 && R != fecUserBreak) {
          R = MakeFileError(fecVerify);
        }
      }
    }
    // This compares the full 64-bit size, which the 32-bit size in the gzip trailer cannot prove.
    if (R == 0 && (FCrc != refCrc || UTotal != refSize || h.USize != refSize))
      R = MakeFileError(fecVerify);
  }
  FCrc = refCrc;
  UTotal = refSize;
  sDest.reset();
  return R;
}

int TGZipThread::EncryptFile() {
  int R = OpenFiles();
  if (R != 0) {
    ReleaseStreams();
    return R;
  }
  R = WriteEncData(sSource.get(), sDest.get());
  if (R == 0)
    R = CompleteDestFromSource(FCopyStorage, FCopyAltStreams, FCopyAcl);
  else
    ReleaseStreams();
  return R;
}

int TGZipThread::WriteEncData(QIODevice *Source, QIODevice *Dest) {
  if (!FCrypting)
    return MakeFileError(fecEncrypt);
  Report(acEncrypt, -SourceFileData.FileSize, false);
  // The header has room for the low 16 attribute bits only. With FResetArchive the archive bit is
  // stored as cleared, so a restore does not bring it back.
  quint16 attr = quint16(SourceFileData.FileAttr & 0xFFFF);
  if (FResetArchive)
    attr &= quint16(~faArchive);
  const QByteArray header =
      MakeEncHeader(FCrypting->KeyMode(), SourceUnixTime(SourceFileData), attr);
  int R = WriteDest(Dest, header.constData(), header.size());
  // A general write failure is reported as a failed encryption here and in both data loops, while
  // a full disk keeps its own code.
  if (R == MakeFileError(fecWrite))
    R = MakeFileError(fecEncrypt);
  if (R == 0 && !FCrypting->WriteHeader(*Dest))
    R = AesWriteFailure(Dest, FSysErrMsg, MakeFileError(fecEncrypt));
  if (R == 0)
    R = SourceFileData.FileSize >= TBufferPipe::MinPipedSize ? EncryptPiped(Source, Dest)
                                                             : EncryptInLoop(Source, Dest);
  if (R == 0 && !FCrypting->WriteTrailer(*Dest))
    R = AesWriteFailure(Dest, FSysErrMsg, MakeFileError(fecEncrypt));
  if (R == 0 && UTotal < SourceFileData.FileSize) {
    FSysErrMsg = FileText(rsSourceShrank);
    R = MakeFileError(fecRead);
  }
  if (R == 0)
    R = CheckSourceUnchanged();
  // Enciphering in place keeps the length, so both totals are equal; the headers and the AES
  // trailer are not counted.
  CTotal = UTotal;
  return R;
}

int TGZipThread::EncryptInLoop(QIODevice *Source, QIODevice *Dest) {
  int R = 0;
  char *buf = Buffer().Data();
  // Starting with a full buffer lets the loop begin, and a short read ends it. A source of 128
  // bytes with a buffer of 64 takes three rounds: 64, 64 and 0.
  qint64 got = FBufSize;
  while (R == 0 && got == FBufSize) {
    WaitIfPaused();
    R = ReadSource(Source, buf, FBufSize, got);
    if (R != 0)
      break;
    UTotal += got;
    Report(acEncrypt, UTotal, true, got < FBufSize);
    // The checksum has to be taken before EncryptBlock, which overwrites the plain data in buf.
    if (FVerify) // the copy's CRC serves only its verification
      FCrc = UpdateCrc32(FCrc, buf, got);
    if (!FCrypting->EncryptBlock(buf, got)) {
      R = MakeFileError(fecEncrypt);
      break;
    }
    R = WriteDest(Dest, buf, got);
    if (R == MakeFileError(fecWrite))
      R = MakeFileError(fecEncrypt);
    if (R == 0 && UserBreak())
      R = fecUserBreak;
  }
  return R;
}

// The loop of EncryptInLoop with the code and the writing of each buffer in
// two helper threads, while this thread reads and enciphers the next.
int TGZipThread::EncryptPiped(QIODevice *Source, QIODevice *Dest) {
  TCrypt &crypt = *FCrypting;
  QIODevice *dest = Dest;
  std::vector<TBufferPipe::TStage> consumers;
  // The authentication code covers the enciphered bytes, so this stage gets a buffer only after
  // CipherBlock has run on it. The two stages and CipherBlock together do what EncryptBlock and
  // WriteDest do in the simple loop.
  consumers.push_back([&crypt](const char *data, qint64 len, QString &) {
    return crypt.AuthBlock(data, len) ? 0 : MakeFileError(fecEncrypt);
  });
  // The helper puts its error text into msg and leaves the fields of this object alone; the text
  // reaches FSysErrMsg only after Finish.
  consumers.push_back([dest](const char *data, qint64 len, QString &msg) {
    const int R = WriteDevice(dest, data, len, &msg);
    return R == MakeFileError(fecWrite) ? MakeFileError(fecEncrypt) : R;
  });
  const qint64 piece = std::min<qint64>(FBufSize, TBufferPipe::PieceSize);
  TBufferPipe pipe(piece, TBufferPipe::PieceDepth, std::move(consumers));
  int R = 0;
  qint64 got = piece;
  while (R == 0 && got == piece) {
    WaitIfPaused();
    char *buf = pipe.Acquire();
    if (!buf)
      break; // the helper failed: Finish names it
    R = ReadSource(Source, buf, piece, got);
    if (R != 0)
      break;
    UTotal += got;
    Report(acEncrypt, UTotal, true, got < piece);
    if (FVerify)
      FCrc = UpdateCrc32(FCrc, buf, got);
    if (!crypt.CipherBlock(buf, got)) {
      R = MakeFileError(fecEncrypt);
      break;
    }
    // From here on the buffer belongs to the pipe. Checksum and cipher must be done by now, and
    // buf must not be touched until Acquire hands out a buffer again.
    pipe.Submit(buf, got);
    if (UserBreak())
      R = fecUserBreak;
  }
  QString msg;
  // Finish is reached after a break as well, and it must come before the caller writes the AES
  // trailer, because helpers may still hold queued buffers. An error of this thread takes
  // precedence over one from a helper.
  const int P = pipe.Finish(msg);
  if (P != 0 && R == 0) {
    R = P;
    if (!msg.isEmpty())
      FSysErrMsg = msg;
  }
  return R;
}

int TGZipThread::VerifyEncFile() {
  if (!FCrypting)
    return MakeFileError(fecVerify);
  int R = OpenVerifyStream(DestWorkName());
  if (R != 0)
    return R;
  Report(acVerify, -UTotal, false);
  TEncHeader header;
  R = ReadEncHeader(*sDest, header, FCrypting, &FSysErrMsg);
  if (R == 0 && !FCrypting->ReadHeader(*sDest)) {
    FSysErrMsg = FileText(rsWrongPassword);
    R = MakeFileError(fecVerify);
  }
  if (R == 0) {
    // The length of the enciphered data is derived from the file size: with 1000 bytes, the
    // position at 40 and a trailer of 10, the reader gets 950.
    TDecryptingReader reader(*sDest, *FCrypting,
                             sDest->size() - sDest->pos() - FCrypting->GetTrailerSize());
    char *buf = Buffer().Data();
    // Local counters leave FCrc and UTotal untouched as the reference from the write. FCrc is
    // gathered there only when FVerify was set.
    quint32 crc = 0;
    qint64 total = 0;
    qint64 got = FBufSize;
    while (R == 0 && got == FBufSize) {
      WaitIfPaused();
      if (ReadSource(&reader, buf, FBufSize, got) != 0) {
        R = MakeFileError(fecVerify);
        break;
      }
      total += got;
      crc = UpdateCrc32(crc, buf, got);
      Report(acVerify, total, true, got < FBufSize);
      if (UserBreak())
        R = fecUserBreak;
    }
    if (R != fecUserBreak && !reader.Finish()) {
      FSysErrMsg = FileText(rsDataNotAuthentic);
      R = MakeFileError(fecVerify);
    }
    if (R == 0 && (crc != FCrc || total != UTotal))
      R = MakeFileError(fecVerify);
  }
  sDest.reset();
  return R;
}

// ===========================================================================
// TGUnZipThread

TGUnZipThread::TGUnZipThread(const QString &ASourceName, const QString &ADestName,
                             TEncryption *AEncryption, int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority) {
  FErrFlag = feoGunzip;
  SetEncryption(AEncryption);
}

TGUnZipThread::~TGUnZipThread() {
  StopThread();
}

void TGUnZipThread::Execute() {
  FinishThread(GUnzipFile());
}

int TGUnZipThread::GetGzHeader(QIODevice *Source, TGzHeader &Header) {
  QString why;
  const int R = ReadGzHeader(*Source, Header, &why);
  if (R != 0)
    FSysErrMsg = why;
  return R;
}

// The three outputs are filled even when reading the header failed, so the result has to be
// checked before they are used.
int TGUnZipThread::GetGzSizes(QIODevice *Source, int &EncMode, qint64 &CSize, qint64 &USize) {
  TGzHeader h;
  const int R = GetGzHeader(Source, h);
  EncMode = h.EncMode;
  CSize = h.CSize;
  USize = h.USize;
  return R;
}

int TGUnZipThread::CheckGzTrailer(QIODevice *Source, qint64 USize) {
  char raw[GzTrailerSize] = {};
  qint64 got = 0;
  if (const int R = ReadSource(Source, raw, GzTrailerSize, got); R != 0)
    return R;
  if (got < GzTrailerSize) {
    FSysErrMsg = QStringLiteral("unexpected end of file");
    return MakeFileError(fecRead);
  }
  const TGzTrailer t = ParseGzTrailer(raw);
  // The trailer keeps the size modulo 4 GiB, so the restored count is cut the same way: 5368709120
  // bytes (5 GiB) are compared as 1073741824.
  if (t.Crc != FCrc || t.ISize != quint32(quint64(USize) & 0xFFFFFFFFu)) {
    FSysErrMsg = FileText(rsTrailerDiffers);
    return MakeFileError(fecCorruptFile);
  }
  return 0;
}

int TGUnZipThread::GUnzipFile() {
  if (!FillFileData(SourceNameXL, SourceFileData))
    return MakeFileError(fecFileNotFound);
  if (DestName.isEmpty())
    return MakeFileError(fecCreate);
  try {
    sSource = std::make_unique<TExtFileStream>(SourceNameXL, quint16(fmOpenRead | fmShareDenyNone));
  } catch (const std::exception &e) {
    FSysErrMsg = ExceptionText(e);
    return MakeFileError(fecOpen);
  }
  // The size is taken again from the opened stream, so that it belongs to the file that is really
  // being read.
  SourceFileData.FileSize = sSource->size();
  // The restored file is no more open than the packed copy.
  TFileMeta packed;
  // Only the nine permission bits are kept, so 04755 becomes 0755. If the mode cannot be read,
  // only the owner gets access. This is set before CreateDest makes the file.
  FDestMode = ReadFileMeta(static_cast<TExtFileStream &>(*sSource).Handle(), packed) == 0
                  ? packed.Mode & 0777
                  : 0600;
  TGzHeader h;
  int R = GetGzHeader(sSource.get(), h);
  // A missing password is found before CreateDest, so no destination is created for a file that
  // cannot be restored.
  if (R == 0 && h.EncMode >= 0 && !FCrypting) {
    FSysErrMsg = FileText(rsNoPassword);
    R = MakeFileError(fecDecrypt);
  }
  if (R == 0)
    R = CreateDest();
  if (R == 0)
    R = h.EncMode < 0 ? InflatePlainMembers(h) : InflateEncryptedData(h);
  if (R == 0) {
    TFileTimestamps ts = SourceFileData.TimeStamps;
    if (h.UnixTime != 0)
      ts.LastWriteTime = UnixSecondsToFileTime(h.UnixTime);
    // The extended attributes the backup kept on the copy come back too.
    R = CompleteDestFile(false, FCopyAltStreams, FCopyAcl, ts, SourceFileData.FileAttr);
  } else {
    ReleaseStreams();
  }
  return R;
}

// Each round handles one member: inflate, check its trailer, then look at the next two bytes. The
// gzip mark starts another round, zeros up to the end are padding, and anything else is an error.
// FCrc starts again for each member because a trailer covers only its own, while UTotal runs on
// over all of them.
int TGUnZipThread::InflatePlainMembers(const TGzHeader &first) {
  Report(acUnCompress, -first.USize, false);
  TGzHeader h = first;
  for (bool firstMember = true;; firstMember = false) {
    FCrc = 0;
    const qint64 before = UTotal;
    int R = InflateGzData(sSource.get(), sDest.get(), true);
    if (R != 0)
      return R;
    // InflateGzData has to leave the stream right behind the deflate data: the position gives the
    // packed length, and CheckGzTrailer reads on from there.
    CTotal += sSource->pos() - h.DataOffset;
    const qint64 restored = UTotal - before;
    R = CheckGzTrailer(sSource.get(), restored);
    // Only the program's own header holds the exact size (ISIZE wraps at 4 GiB).
    if (R == 0 && firstMember && h.HasSizes && h.USize != restored) {
      FSysErrMsg = FileText(rsTrailerDiffers);
      R = MakeFileError(fecCorruptFile);
    }
    if (R != 0)
      return R;
    // Other programs may write several members, or pad with zeros.
    char magic[2];
    qint64 got = 0;
    // Nothing behind the trailer is the normal end and returns 0; a failed read returns its code.
    if ((R = ReadSource(sSource.get(), magic, 2, got)) != 0 || got == 0)
      return R;
    if (got == 2 && quint8(magic[0]) == GzId1 && quint8(magic[1]) == GzId2) {
      // GetGzHeader expects the stream at the start of the member, so the two bytes just read are
      // given back.
      if (!sSource->seek(sSource->pos() - 2))
        return MakeFileError(fecRead);
      if ((R = GetGzHeader(sSource.get(), h)) != 0)
        return R;
      continue;
    }
    char *buf = Buffer().Data();
    // Only the got bytes are tested, as a single leftover byte leaves magic[1] unset.
    bool zeros = std::all_of(magic, magic + got, [](char c) { return c == 0; });
    while (zeros) {
      if ((R = ReadSource(sSource.get(), buf, FBufSize, got)) != 0)
        return R;
      if (got == 0)
        break;
      zeros = std::all_of(buf, buf + got, [](char c) { return c == 0; });
    }
    if (zeros)
      return 0;
    FSysErrMsg = FileText(rsDataAfterEnd);
    return MakeFileError(fecCorruptFile);
  }
}

int TGUnZipThread::InflateEncryptedData(const TGzHeader &header) {
  // One pass decrypts and inflates; it counts restored bytes.
  Report(acUnCompress, -header.USize, false);
  FCrypting->SetKeyMode(header.EncMode);
  // What remains between the gzip header and the gzip trailer is AES header, data and AES trailer.
  // In a file of 1050 bytes with the data starting at 42 and a trailer of 8, that is 1000.
  const qint64 length = sSource->size() - sSource->pos() - GzTrailerSize;
  // This lower bound keeps the length given to the reader from going negative. Exactly the minimum
  // is accepted and means no enciphered data.
  if (length < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  // A wrong password is found here, before anything is written.
  if (!FCrypting->ReadHeader(*sSource)) {
    FSysErrMsg = FileText(rsWrongPassword);
    return MakeFileError(fecDecrypt);
  }
  TDecryptingReader reader(*sSource, *FCrypting,
                           length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
  FCrc = 0;
  int R = InflateStream(&reader, sDest.get(), reader.Left(), true);
  // After a cancel or a failed write the stream was not read to its end. Finish could then blame
  // the data for it, so these codes are returned first.
  if (R == fecUserBreak || IsWriteFailure(R))
    return R;
  // Damaged data usually stops the inflating first; the code tells which.
  if (!reader.Finish()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    return MakeFileError(fecDecrypt);
  }
  CTotal = length;
  // R can still hold an inflate error here although the data is authentic, and it is then returned
  // unchanged. The size is compared only when the header holds one.
  if (R == 0 && header.HasSizes && header.USize != UTotal) {
    FSysErrMsg = FileText(rsTrailerDiffers);
    R = MakeFileError(fecCorruptFile);
  }
  return R;
}

// ===========================================================================
// TDecryptThread

TDecryptThread::TDecryptThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority) {
  // The operation bits have to match the branch Execute takes: without an encryption object the
  // work is a plain copy.
  FErrFlag = AEncryption ? feoDecrypt : feoCopy;
  SetEncryption(AEncryption);
}

TDecryptThread::~TDecryptThread() {
  StopThread();
}

void TDecryptThread::Execute() {
  FinishThread(FCrypting ? DecryptFile() : CopyByStream());
}

int TDecryptThread::DecryptFile() {
  int R = OpenFiles();
  if (R != 0) {
    ReleaseStreams();
    return R;
  }
  Report(acDecrypt, -SourceFileData.FileSize, true);
  TEncHeader header;
  R = ReadEncHeader(*sSource, header, FCrypting, &FSysErrMsg);
  const qint64 length = sSource->size() - sSource->pos();
  if (R == 0 && length < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = FileText(rsDataNotAuthentic);
    R = MakeFileError(fecDecrypt);
  }
  if (R == 0 && !FCrypting->ReadHeader(*sSource)) {
    FSysErrMsg = FileText(rsWrongPassword);
    R = MakeFileError(fecDecrypt);
  }
  if (R == 0) {
    TDecryptingReader reader(*sSource, *FCrypting,
                             length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize());
    char *buf = Buffer().Data();
    qint64 got = FBufSize;
    // The length is known, so the loop follows Left and not a short read. With 150 bytes and a
    // buffer of 64 it reads 64, 64 and 22; with no data it is skipped and an empty file is
    // restored.
    while (R == 0 && reader.Left() > 0) {
      WaitIfPaused();
      R = ReadSource(&reader, buf, std::min(FBufSize, reader.Left()), got);
      if (R != 0)
        break;
      UTotal += got;
      Report(acDecrypt, UTotal, true, reader.Left() == 0);
      FCrc = UpdateCrc32(FCrc, buf, got);
      R = WriteDest(sDest.get(), buf, got);
      if (R == 0 && UserBreak())
        R = fecUserBreak;
    }
    // Plain data is already in the destination at this point, so Finish has to decide before
    // CompleteDestFile may run. A cancel or a write failure skips it and keeps its own code.
    if (R != fecUserBreak && !IsWriteFailure(R) && !reader.Finish()) {
      FSysErrMsg = FileText(rsDataNotAuthentic);
      R = MakeFileError(fecDecrypt);
    }
    CTotal = UTotal;
  }
  if (R == 0) {
    TFileTimestamps ts = SourceFileData.TimeStamps;
    if (header.UnixTime != 0)
      ts.LastWriteTime = UnixSecondsToFileTime(header.UnixTime);
    // A stored value of 0xFFFF is taken as "no attributes", and those of the encrypted file are
    // used in its place.
    const quint32 attr = header.Attr != 0xFFFF ? header.Attr : SourceFileData.FileAttr;
    R = CompleteDestFile(false, FCopyAltStreams, FCopyAcl, ts, attr);
  } else {
    ReleaseStreams();
  }
  return R;
}

} // namespace kelbrin
