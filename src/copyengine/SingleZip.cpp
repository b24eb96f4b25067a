/*
 * Writes, checks and restores zip archives of one entry on open devices. Writing goes strictly
 * forward through local header, data, central record and end record, except for one step back to
 * complete the local header once CRC and sizes are known. Checking and restoring start from the
 * local header alone and leave the data to the caller's TZipEntryCoder. TUnZipThread runs the
 * restore as a worker. Record errors thrown as EZipError are caught here and returned as result
 * codes.
 */
#include "copyengine/SingleZip.h"

#include "copyengine/AesLib.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/XlFileUtils.h"

#include <QIODevice>

#include <sys/stat.h>

namespace kelbrin {

namespace {

// Sets only code and message; the CRC and byte totals gathered so far stay in the result.
TZipDataResult WithCode(TZipDataResult r, int code, const QString &msg) {
  r.Code = code;
  r.SysErrMsg = msg;
  return r;
}

// A header, record or field that could not be written.
int RecordWriteCode(const EZipError &e) {
  // A full disk and a format error keep their own codes; any other cause counts as a write error.
  const int cause = e.Cause();
  return MakeFileError(cause == fecLowDiskSpace ? fecLowDiskSpace
                       : cause == fecZipFormat  ? fecZipFormat
                                                : fecWrite);
}

bool WriteBytes(QIODevice &dev, const QByteArray &bytes, TZipDataResult &r) {
  const qint64 put = dev.write(bytes);
  // A short write is a failure too, not only -1. r is changed only when the write failed.
  if (put == bytes.size())
    return true;
  r.Code = ZipWriteFailureCode(dev, put, bytes.size(), r.SysErrMsg);
  return false;
}

} // namespace

// Starts from the values in Data and replaces size and time by those of the open descriptor where
// Source is a real file. Otherwise Meta stays empty, and the writer can notice a change only by
// the number of bytes read.
TSingleZipEntry SingleZipEntryOf(const TFileData &Data, QIODevice &Source, bool ResetArchive) {
  TSingleZipEntry entry;
  entry.Name = Data.FileName;
  entry.Size = Data.FileSize;
  entry.LastWriteTime = Data.TimeStamps.LastWriteTime;
  TFileMeta meta;
  if (auto *file = dynamic_cast<TExtFileStream *>(&Source);
      file && ReadFileMeta(file->Handle(), meta) == 0) {
    entry.Meta = meta;
    entry.Size = meta.Size;
    entry.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  }
  // Only the low 16 bits are kept: the high half of the central record's attribute field is for
  // the Unix mode.
  entry.Attr = Data.FileAttr & 0xFFFF & ~quint32(faSymLink);
  if (ResetArchive)
    entry.Attr &= ~quint32(faArchive);
  return entry;
}

TZipDataResult WriteSingleZipStream(QIODevice &Source, QIODevice &Dest,
                                    const TSingleZipEntry &Entry, bool Compress, TEncryption *Crypt,
                                    TZipEntryCoder &Coder, bool SpeedLimit,
                                    const TZipDataHooks &hooks) {
  TZipDataResult r;
  const qint64 size = Entry.Size;
  const bool zip64 = size > ZipLocalZip64Threshold;
  // An encrypted copy is always deflated (the AES stream of nothing for an
  // empty file); an empty plain one is stored.
  quint16 nameFlags = 0;
  const QByteArray name = EncodeZipName(Entry.Name, nameFlags);
  bool deflate = false;
  // The header is made before the data is read, so it also settles whether the data is deflated
  // and reports that through the last argument.
  const TZipLocalHeader hdr = MakeZipFileHeader(
      name, quint16(nameFlags | zfSingleFile), FileTimeToDosTime(Entry.LastWriteTime), size,
      Compress || Crypt != nullptr, Crypt ? Crypt->KeyMode() : 0, deflate);
  const bool ae2 = hdr.Aes && hdr.Aes->Version == 2;
  // The header's start is needed twice: to patch it after the data and as the entry's offset in
  // the central record.
  const qint64 p0 = Dest.pos();
  try {
    if (!WriteBytes(Dest, EncodeZipLocalHeader(hdr), r))
      return r;
  } catch (const EZipError &e) {
    return WithCode(r, RecordWriteCode(e), e.SysErrorMsg());
  }

  // Deflating decides first, so an encrypted copy that is deflated is reported as acCompress.
  const TFileAction action = deflate ? acCompress : (Crypt ? acEncrypt : acCopy);
  const TZipDataResult data =
      Coder.WriteEntryData(Source, Dest, deflate, Crypt, action, size, SpeedLimit, hooks);
  // Taken over before the code is checked, so that a failed result still tells how far the data
  // got.
  r.Crc = data.Crc;
  r.UTotal = data.UTotal;
  r.CTotal = data.CTotal;
  if (data.Code != 0)
    return WithCode(r, data.Code, data.SysErrMsg);

  // A source that changed while it was read is not kept: its header was made
  // for the old size and its data may mix old and new content.
  bool changed = r.UTotal != size;
  // The byte count misses a change that keeps the length, such as a block rewritten in place; the
  // modification time shows it.
  if (!changed && Entry.Meta) {
    TFileMeta after;
    auto *file = dynamic_cast<TExtFileStream *>(&Source);
    if (file && ReadFileMeta(file->Handle(), after) == 0)
      changed = after.Size != Entry.Meta->Size || !(after.MTime == Entry.Meta->MTime);
  }
  if (changed)
    return WithCode(r, MakeFileError(fecRead), FileText(rsZipSourceChanged));

  try {
    // A copy of the first header, so that name, flags and extra fields stay the same and the
    // patched header fits over the old one.
    TZipLocalHeader patch = hdr;
    // AE-2 stores 0 instead of the CRC, because the CRC would tell something about the plain
    // content; its authentication code guards the data.
    patch.Crc = (Crypt && ae2) ? 0 : r.Crc;
    patch.USize = r.UTotal;
    patch.CSize = r.CTotal;
    PatchZipLocalHeader(Dest, p0, patch);
    // Patching moved the position back to the header; without this seek the central record would
    // overwrite the entry's data.
    if (!Dest.seek(Dest.size()))
      return WithCode(r, MakeFileError(fecWrite), Dest.errorString());

    TZipCentralRecord rec;
    rec.VersionMadeBy = hdr.VersionNeeded;
    rec.VersionNeeded = hdr.VersionNeeded;
    rec.Flags = hdr.Flags;
    rec.Method = hdr.Method;
    rec.TimeStamp = hdr.TimeStamp;
    rec.Crc = patch.Crc;
    rec.CSize = r.CTotal;
    rec.USize = r.UTotal;
    rec.ExternalAttr = Entry.Attr & 0xFFFF;
    if (Entry.Meta) {
      // The file's mode, for unzip and the restore.
      rec.VersionMadeBy = quint16(ZipHostUnix << 8) | (hdr.VersionNeeded & 0xFF);
      // The high half holds the Unix file type and permissions: mode 0644 gives 0100644, or
      // 0x81A4, so with the attribute word 0x20 the field becomes 0x81A40020. Set-id and sticky
      // bits are left out.
      rec.ExternalAttr |= quint32(S_IFREG | (Entry.Meta->Mode & 0777)) << 16;
    }
    rec.LocalOffset = p0;
    rec.Name = hdr.Name;
    rec.Aes = hdr.Aes;
    // Follows the threshold on the source size, so a file just above it has the field even where
    // its size would fit in 32 bits.
    rec.ForceZip64Field = zip64;
    const qint64 dirOffset = Dest.pos();
    const QByteArray record = EncodeZipCentralRecord(rec);
    if (!WriteBytes(Dest, record, r))
      return r;
    TZipDirectoryEnd end;
    end.EntriesOnDisk = 1;
    end.TotalEntries = 1;
    end.DirSize = quint64(record.size());
    end.DirOffset = quint64(dirOffset);
    WriteZipDirectoryEnd(Dest, end, true);
  } catch (const EZipError &e) {
    QString msg = e.SysErrorMsg();
    if (msg.isEmpty())
      msg = Dest.errorString();
    return WithCode(r, RecordWriteCode(e), msg);
  }
  return r;
}

// Decodes without an output device, so the data is only checked. The CRC is compared for plain and
// AE-1 entries; an AE-2 header has none to compare.
TZipDataResult VerifySingleZipStream(QIODevice &Zip, TEncryption *Crypt, TZipEntryCoder &Coder,
                                     bool SpeedLimit, const TZipDataHooks &hooks) {
  TZipDataResult r;
  TZipLocalHeader hdr;
  try {
    hdr = ReadZipLocalHeaderRecord(Zip);
  } catch (const EZipError &e) {
    return WithCode(r, MakeFileError(fecIllegalHeader), e.SysErrorMsg());
  }
  const bool encrypted = (hdr.Flags & zfEncrypted) != 0;
  if (encrypted) {
    if (!Crypt || !hdr.Aes)
      return WithCode(r, MakeFileError(fecVerify), FileText(rsFecDecrypt));
    // The key mode comes from the copy and changes the caller's object. The real method stands in
    // the AES field, as the header's own method only says that the entry is encrypted.
    Crypt->SetKeyMode(hdr.Aes->Mode);
    const bool deflated = hdr.Aes->Method == zmDeflate;
    return Coder.ReadEntryData(Zip, nullptr, hdr.CSize, deflated, Crypt, hdr.Crc,
                               hdr.Aes->Version == 1, hdr.USize, zrmVerify, acVerify, hdr.CSize,
                               SpeedLimit, hooks);
  }
  return Coder.ReadEntryData(Zip, nullptr, hdr.CSize, hdr.Method == zmDeflate, nullptr, hdr.Crc,
                             true, hdr.USize, zrmVerify, acVerify, hdr.USize, SpeedLimit, hooks);
}

TZipDataResult ExtractSingleZipStream(QIODevice &Source, QIODevice &Dest, TEncryption *Crypt,
                                      TZipEntryCoder &Coder, bool SpeedLimit,
                                      const TZipDataHooks &hooks, quint32 *UnixTime) {
  TZipDataResult r;
  TZipLocalHeader hdr;
  try {
    hdr = ReadZipLocalHeaderRecord(Source);
  } catch (const EZipError &e) {
    return WithCode(r, MakeFileError(fecIllegalHeader), e.SysErrorMsg());
  }
  // Set before the data is read, so the caller gets a time even when extraction fails later; a
  // negative one becomes 0.
  if (UnixTime)
    *UnixTime = quint32(qMax<qint64>(0, DosTimeToUnixSeconds(qint32(hdr.TimeStamp))));
  if ((hdr.Flags & zfEncrypted) == 0) {
    if (hdr.Method != zmDeflate && hdr.Method != zmStored)
      return WithCode(r, MakeFileError(fecUnsupportedFormat), QString());
    // Stored data is as long as the file, so its input length is the uncompressed size.
    return Coder.ReadEntryData(Source, &Dest, hdr.Method == zmDeflate ? hdr.CSize : hdr.USize,
                               hdr.Method == zmDeflate, nullptr, hdr.Crc, true, hdr.USize,
                               zrmExtract, acUnCompress, hdr.USize, SpeedLimit, hooks);
  }
  if (!Crypt || !hdr.Aes)
    return WithCode(r, MakeFileError(fecDecrypt), FileText(rsFecDecrypt));
  Crypt->SetKeyMode(hdr.Aes->Mode);
  return Coder.ReadEntryData(Source, &Dest, hdr.CSize, hdr.Aes->Method == zmDeflate, Crypt, hdr.Crc,
                             hdr.Aes->Version == 1, hdr.USize, zrmExtract, acDecrypt, hdr.CSize,
                             SpeedLimit, hooks);
}

// --- workers -------------------------------------------------------------------

TUnZipThread::TUnZipThread(const QString &ASourceName, const QString &ADestName,
                           TEncryption *AEncryption, int ABufSize, TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority) {
  FErrFlag = feoGunzip;
  SetEncryption(AEncryption);
}

TUnZipThread::~TUnZipThread() {
  // The thread must end while this object is still whole, since it runs Execute and uses the
  // members.
  StopThread();
}

void TUnZipThread::Execute() {
  const int R = UnzipFile();
  // After an error or a stop the streams are let go of before the thread reports its end.
  if (IsFileErrorOrStop(R))
    ReleaseStreams();
  FinishThread(R);
}

int TUnZipThread::UnzipFile() {
  int R = OpenFiles();
  if (R != 0)
    return R;
  TZipEntryCoder coder(FBufSize, ZLibLevel(FCompLevel));
  // A non-zero code returns before the destination is completed, so data that failed its check
  // never gets that far.
  if (const int code = TakeZipResult(
          ExtractSingleZipStream(*sSource, *sDest, FCrypting, coder, true, ZipHooks()));
      code != 0)
    return code;
  // The restored file takes the zip file's times, attributes and (when
  // asked) the extended attributes the backup kept on it.
  return CompleteDestFromSource(false, FCopyAltStreams, FCopyAcl);
}

} // namespace kelbrin
