/*
 * Holds the archive side that reading and writing zips share: it turns entry headers into central
 * directory records and back, opens the archive and its segment files, encrypts and decrypts entry
 * names, and copies raw byte ranges. FStream is the segment numbered FCurSeg, while lower-numbered
 * segments are opened as separate files when a reader needs them. The segment reader joins them
 * into one sequential device, which must be positioned before its first read. One FEncryption
 * object, built from the password, serves the name functions and key prefetching, so its progress
 * handler and key mode are shared state.
 */
#include "copyengine/ZipBase.h"

#include "copyengine/ZipEntryCoder.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>

namespace kelbrin {

// --- TPkHeader ---------------------------------------------------------------

TPkHeader::TPkHeader(const QByteArray &Fn, const QByteArray &Eb, quint32 Ec, quint16 Al, quint32 Ts,
                     quint32 Chk, quint16 AA, quint16 AV, quint16 AF, quint16 AM, quint16 EV,
                     quint16 ED, quint16 EM, quint16 SM, qint64 Ofs, qint64 CSz, qint64 USz)
    : FName(Fn), EBuffer(Eb), ErrCode(Ec), TimeStamp(Ts), CRC(Chk), PkVersion(AV), GpFlag(AF),
      Attr(AA), CompMethod(AM), Tag(0), DirLength(Al), Segment(SM), EncMode(ED), EncVers(EV),
      EncMeth(EM), Offset(Ofs), CSize(CSz), USize(USz) {
  UpdateDerived();
}

// The directory flag and Zip64 flag are not taken from the record but worked out by UpdateDerived,
// so that call has to come after the fields are filled.
TPkHeader TPkHeader::FromCentralRecord(const TZipCentralRecord &rec) {
  TPkHeader h;
  h.FName = rec.Name;
  h.TimeStamp = rec.TimeStamp;
  h.CRC = rec.Crc;
  h.PkVersion = rec.VersionNeeded;
  h.GpFlag = rec.Flags;
  h.Attr = quint16(rec.ExternalAttr & 0xFFFF);
  // The high byte of VersionMadeBy names the host system; only for a Unix host do the upper 16
  // attribute bits hold a file mode.
  if ((rec.VersionMadeBy >> 8) == ZipHostUnix)
    h.UnixMode = quint16(rec.ExternalAttr >> 16);
  h.BackslashNames = ZipHostUsesBackslashes(rec.VersionMadeBy);
  h.CompMethod = rec.Method;
  // Clamped rather than cast: a plain cast would turn a length of 65540 into 4.
  h.DirLength = quint16(qMin<qint64>(rec.RecordLength, 0xFFFF));
  h.Segment = quint16(qMin<quint32>(rec.DiskStart, 0xFFFF));
  if (rec.Aes) {
    h.EncMode = rec.Aes->Mode;
    h.EncVers = rec.Aes->Version;
    h.EncMeth = rec.Aes->Method;
  }
  h.Offset = rec.LocalOffset;
  h.CSize = rec.CSize;
  h.USize = rec.USize;
  h.UpdateDerived();
  return h;
}

void TPkHeader::Assign(const TPkHeader &other, qint64 ofs) {
  // The copy must be taken before the assignment, which overwrites EBuffer with the other header's
  // encrypted name.
  const QByteArray keep = EBuffer;
  *this = other;
  EBuffer = keep;
  Offset = ofs;
  UpdateDerived();
}

// Must run again after any change to the name, attributes, offset or sizes, or the flags go stale.
void TPkHeader::UpdateDerived() {
  IsDir = (Attr & ZipAttrDirectory) != 0 || FName.endsWith('/') ||
          (BackslashNames && FName.endsWith('\\'));
  // The comparison includes the marker itself: a 32-bit field holding that value means "look in
  // the Zip64 field", so a real size equal to it cannot be stored there.
  Zip64 =
      Offset >= qint64(ZipMarker32) || CSize >= qint64(ZipMarker32) || USize >= qint64(ZipMarker32);
}

TZipCentralRecord TPkHeader::CentralRecord(const TPKExtraEncField &archiveAes) const {
  TZipCentralRecord rec;
  rec.VersionMadeBy = PkVersion;
  rec.VersionNeeded = PkVersion;
  rec.Flags = GpFlag;
  rec.Method = CompMethod;
  rec.TimeStamp = TimeStamp;
  // AES version 2 entries carry no CRC, since the authentication code covers their data; the
  // record gets 0 even when the header knows the CRC.
  rec.Crc = (EncMode != 0 && EncVers == 2) ? 0 : CRC;
  rec.CSize = CSize;
  rec.USize = USize;
  rec.DiskStart = Segment;
  rec.ExternalAttr = Attr;
  if (UnixMode != 0) {
    // The host goes into the high byte and the version stays in the low one: host 3 with version
    // 20 gives 0x0314. A mode of 0x81A4 with Attr 0x20 then makes the external attributes
    // 0x81A40020.
    rec.VersionMadeBy = quint16(ZipHostUnix << 8) | (PkVersion & 0xFF);
    rec.ExternalAttr |= quint32(UnixMode) << 16;
  }
  rec.LocalOffset = Offset;
  rec.Name = FName;
  const bool encName = (GpFlag & zfEncryptedName) != 0 && !EBuffer.isEmpty();
  if (EncMode != 0 || encName) {
    // Starts from the archive's settings, so an entry whose name alone is encrypted still gets a
    // usable key mode, with version 2 and the stored method.
    TPKExtraEncField aes = archiveAes;
    if (EncMode != 0) {
      aes.Mode = quint8(EncMode);
      aes.Version = EncVers;
      aes.Method = EncMeth;
    } else {
      aes.Version = 2;
      aes.Method = zmStored;
    }
    rec.Aes = aes;
  }
  if (encName)
    rec.EncryptedName = EBuffer;
  return rec;
}

// --- TZip --------------------------------------------------------------------

TZip::TZip(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize,
           QIODevice::OpenMode AMode)
    : FBufferSize(ABufSize < 1 ? DefaultBufferSize : ABufSize), fZipTmpDir(QDir::tempPath()),
      ZName(ZipName) {
  FStream = std::make_unique<QFile>();
  if (const int err = OpenFileDevice(*FStream, ZipName, AMode); err != 0) {
    const bool creating = (AMode & QIODevice::WriteOnly) != 0;
    // ReadWrite contains the WriteOnly bit, so a failed open for update is reported as a create
    // error too.
    const QString msg =
        SafeFormat(FileText(creating ? rsCopyCreateError : rsCopyOpenError), {ZipName});
    throw EZipError(msg, MakeFileError(creating ? fecCreate : fecOpen), SystemErrorMsg(err));
  }
  InitEncryption(Password, AKeyMode);
}

TZip::TZip(std::unique_ptr<QFile> Stream, TOpenFolderRef Folder, const QString &ShownFolder,
           const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize < 1 ? DefaultBufferSize : ABufSize), FStream(std::move(Stream)),
      fZipTmpDir(QDir::tempPath()), ZName(ZipName), FFolder(std::move(Folder)),
      FShownFolder(ShownFolder) {
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

// Returns 0 or a system error code. With a folder set, the name is resolved relative to its open
// descriptor, not through a path.
int TZip::OpenArchiveFile(const QString &name, QIODevice::OpenMode mode, QFile &file) const {
  if (!FFolder)
    return OpenFileDevice(file, name, mode);
  const int flags = (mode & QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
  TFileHandle handle;
  TFileMeta meta;
  if (const int err = OpenKnownRegularFileAt(FFolder->Fd.Get(), NativePath(name).constData(), flags,
                                             handle, meta);
      err != 0)
    return err;
  // The descriptor keeps O_NONBLOCK, which a regular file ignores.
  if (!file.open(handle.Get(), mode, QFileDevice::AutoCloseHandle))
    return RecordErrno(EBADF);
  // Released only once QFile has taken the descriptor with AutoCloseHandle, so exactly one of the
  // two closes it.
  handle.Release();
  return 0;
}

QString TZip::ShownName(const QString &name) const {
  if (!FFolder)
    return name;
  return FShownFolder.endsWith(u'/') ? FShownFolder + name : FShownFolder + u'/' + name;
}

void TZip::InitEncryption(const QByteArray &Password, int AKeyMode) {
  FEncryption.reset();
  FEncrypt = !Password.isEmpty();
  if (!FEncrypt) {
    FEncNames = false;
    return;
  }
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
  FEncryption->SetOnProgress(FOnProgress);
  // Read back from the encryption object, so the extra field states the mode in use there.
  PkExtraCrypt.Mode = quint8(FEncryption->KeyMode());
}

void TZip::SetOnProgress(TFileProgressEvent handler) {
  FOnProgress = std::move(handler);
  if (FEncryption)
    FEncryption->SetOnProgress(FOnProgress);
}

void TZip::SetTempDir(const QString &dir) {
  fZipTmpDir = (!dir.isEmpty() && XlDirectoryExists(dir, true)) ? QFileInfo(dir).absoluteFilePath()
                                                                : QDir::tempPath();
}

qint64 TZip::FilePosition() const {
  return IsOpen() ? FStream->pos() : -1;
}

bool TZip::SetFilePosition(qint64 pos) {
  return IsOpen() && FStream->seek(pos);
}

int TZip::IndexOf(const QString &name, Qt::CaseSensitivity cs) const {
  for (size_t i = 0; i < FileList.size(); ++i) {
    if (FileList[i].Name.compare(name, cs) == 0)
      return int(i);
  }
  return -1;
}

// Copies SLength bytes between the current positions of both streams and returns 0 or a failure
// cause; progress goes to this object's handler.
int TZip::CopyToZip(TZip &AZip, qint64 SLength) {
  if (!IsOpen() || !AZip.IsOpen())
    return fecUndefinedStream;
  QString msg;
  return CopyStreamPart(*FStream, *AZip.FStream, SLength, false, msg);
}

void TZip::DoZipProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
  if (FOnProgress)
    FOnProgress(AAction, ACount, ASpeedLimit);
}

bool TZip::EncryptName(const QByteArray &Name, QByteArray &Buffer) {
  if (Name.isEmpty() || !FEncryption)
    return false;
  QByteArray block = BuildZipNameBlock(Name);
  if (block.isEmpty())
    return false;
  QBuffer source(&block);
  QByteArray encrypted;
  QBuffer dest(&encrypted);
  if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly))
    return false;
  // A name is no step of the file's progress: keep it out of the reports.
  FEncryption->SetOnProgress({});
  const bool ok = FEncryption->EncryptStream(source, dest, false);
  // Restored before the result is checked, so a failed encryption does not leave the handler
  // switched off.
  FEncryption->SetOnProgress(FOnProgress);
  if (!ok)
    return false;
  Buffer = encrypted;
  return true;
}

// Covers entries from up to, but not including, to. An entry that cannot be read is skipped, and
// the reader's position afterwards is not restored.
void TZip::PrefetchEntryKeys(TSegmentReader &reader, size_t from, size_t to) {
  if (!FEncryption)
    return;
  for (size_t i = from; i < to && i < FileList.size(); ++i) {
    const TPkHeader &h = *FileList[i].Header;
    if (!(h.GpFlag & zfEncrypted) || h.EncMode == 0 || h.CSize < 1 || h.IsDir)
      continue;
    TZipFileInfo info;
    if (!reader.Position(h.Segment, h.Offset) || !ReadZipLocalHeader(reader, info))
      continue;
    // The local header's key mode wins; the central one serves when the local one is 0. The salt
    // follows the local header directly, so the reader already stands on it.
    const int keyMode = info.KeyMode ? info.KeyMode : h.EncMode;
    QByteArray salt(AesSaltSize(keyMode), Qt::Uninitialized);
    qint64 got = 0;
    QString ignored;
    if (!salt.isEmpty() && ReadDeviceFully(reader, salt.data(), salt.size(), got, ignored) &&
        got == salt.size())
      FEncryption->PrefetchKeys(keyMode, salt);
  }
}

bool TZip::DecryptName(const QByteArray &Buffer, QByteArray &Name, int AKeyMode) {
  if (Buffer.isEmpty() || !FEncryption)
    return false;
  // The mode stays set on the shared encryption object after this call; values outside 1 to 3
  // leave it as it was.
  if (AKeyMode >= 1 && AKeyMode <= 3)
    FEncryption->SetKeyMode(AKeyMode);
  QByteArray data = Buffer;
  QBuffer source(&data);
  QByteArray plain;
  QBuffer dest(&plain);
  if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly))
    return false;
  FEncryption->SetOnProgress({});
  const bool ok = FEncryption->DecryptStream(source, &dest, data.size(), false);
  FEncryption->SetOnProgress(FOnProgress);
  if (!ok)
    return false;
  return ParseZipNameBlock(plain, Name);
}

// Success with a null Stream means the segment is FStream itself; SegmentDevice resolves that
// case.
int TZip::OpenSegment(quint16 Index, std::unique_ptr<QFile> &Stream) {
  Stream.reset();
  if (Index == FCurSeg)
    return 0;
  auto file = std::make_unique<QFile>();
  if (OpenArchiveFile(SegmentName(Index), QIODevice::ReadOnly, *file) != 0)
    return fecNextSegment;
  Stream = std::move(file);
  return 0;
}

// Index advances even on failure. With FCurSeg 2, going from 0 opens segment 1, going from 1
// rewinds FStream and leaves Stream null, and going from 2 fails.
int TZip::OpenNextSegment(quint16 &Index, std::unique_ptr<QFile> &Stream) {
  Stream.reset();
  ++Index;
  if (Index >= FCurSeg) {
    if (Index > FCurSeg || !IsOpen() || !FStream->seek(0))
      return fecNextSegment;
    return 0;
  }
  return OpenSegment(Index, Stream);
}

QIODevice &TZip::SegmentDevice(const std::unique_ptr<QFile> &Stream) const {
  return Stream ? static_cast<QIODevice &>(*Stream) : static_cast<QIODevice &>(*FStream);
}

// --- TZip::TSegmentReader -------------------------------------------------------

TZip::TSegmentReader::TSegmentReader(TZip &zip) : FZip(zip) {
  // Unbuffered because Position moves the underlying device directly; bytes buffered here would
  // then come from the old place.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void TZip::TSegmentReader::Fail(int cause, const QString &text) {
  // The first failure is kept, as later ones are often just its consequences.
  if (FFailCause == 0) {
    FFailCause = cause;
    FFailText = text;
    setErrorString(text);
  }
}

bool TZip::TSegmentReader::Position(int segment, qint64 offset) {
  if (!FDev || segment != FIndex) {
    // FDev may point into FFile, so it is cleared before the file is closed.
    FDev = nullptr;
    FFile.reset();
    // The range check precedes the cast to quint16, which would turn 65536 into segment 0.
    if (segment < 0 || segment > FZip.FCurSeg || FZip.OpenSegment(quint16(segment), FFile) != 0) {
      Fail(fecNextSegment, FZip.ShownName(FZip.SegmentName(segment)));
      return false;
    }
    FIndex = quint16(segment);
    FDev = &FZip.SegmentDevice(FFile);
  }
  if (!FDev->seek(offset)) {
    Fail(fecRead, FDev->errorString());
    return false;
  }
  return true;
}

qint64 TZip::TSegmentReader::readData(char *data, qint64 maxSize) {
  if (maxSize <= 0)
    return 0;
  // With 10 bytes wanted and 4 left, this returns 4; the next call finds the segment exhausted and
  // moves on. The loop also passes over empty segments.
  for (;;) {
    if (!FDev)
      return -1;
    const qint64 n = FDev->read(data, maxSize);
    if (n > 0)
      return n;
    if (n < 0) {
      Fail(fecRead, FDev->errorString());
      return -1;
    }
    if (FIndex >= FZip.FCurSeg)
      return 0; // the end of the last segment
    if (FZip.OpenNextSegment(FIndex, FFile) != 0) {
      FDev = nullptr;
      // FIndex has already advanced, so the message names the segment that could not be opened.
      Fail(fecNextSegment, FZip.ShownName(FZip.SegmentName(FIndex)));
      return -1;
    }
    FDev = &FZip.SegmentDevice(FFile);
  }
}

int TZip::CopyStreamPart(QIODevice &ASource, QIODevice &ADest, qint64 ALength, bool ASpeedLimit,
                         QString &SysErrMsg) {
  auto writeFailure = [&](qint64 written, qint64 wanted) {
    return FileErrorCause(ZipWriteFailureCode(ADest, written, wanted, SysErrMsg));
  };
  const qint64 bufSize = qMax(1, FBufferSize);
  // No larger than the data needs: 100 bytes get a 100-byte buffer. The lower bound of 1 keeps the
  // size positive when ALength is 0 or negative.
  std::unique_ptr<char[]> buffer(new char[size_t(qMin(bufSize, qMax<qint64>(ALength, 1)))]);
  qint64 total = 0;
  while (total < ALength) {
    const qint64 n = qMin(bufSize, ALength - total);
    const qint64 got = ASource.read(buffer.get(), n);
    // Data ending before ALength bytes is a read error too, not a short success.
    if (got <= 0) {
      SysErrMsg = ASource.errorString();
      return fecRead;
    }
    total += got;
    DoZipProgress(acCopy, total, ASpeedLimit);
    const qint64 put = ADest.write(buffer.get(), got);
    if (put != got)
      return writeFailure(put, got);
    if (CopyCanceled())
      return fecUserBreak;
  }
  // QFile buffers writes, so a full disk may show up only at this flush.
  if (auto *file = qobject_cast<QFileDevice *>(&ADest); file && !file->flush())
    return writeFailure(-1, 0);
  return 0;
}

// Takes ownership of the header. Duplicate names are not checked, and IndexOf finds the earliest.
void TZip::AddEntry(const QString &name, std::unique_ptr<TPkHeader> header) {
  FileList.push_back({name, std::move(header)});
}

} // namespace kelbrin
