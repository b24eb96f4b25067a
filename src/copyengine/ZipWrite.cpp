/*
 * Builds a zip archive in a temporary file inside the destination folder and gives it its final
 * name only when it is complete. Each entry is written as a header followed by its data, and a
 * failure cuts the archive back to where the entry began, so that the next one can follow. Entry
 * data comes either from a worker thread that streams it or from a stager that coded it in memory
 * ahead of time. The expected order is entries, WriteDirectory, optionally Verify, then Close or
 * RenameZipFile. FCurSeg and FStream describe the open last segment throughout, while FErrorFlag
 * and FArchiveFailed separate the failure of one file from the loss of the whole archive.
 */
#include "copyengine/ZipWrite.h"

#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "platform/Permissions.h"
#include "platform/SysErrors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// Central records are gathered into writes of about this size.
constexpr qsizetype DirectoryChunk = 1 << 20;

// Reading is needed as well as writing, because Verify reads the last segment back through the
// same stream. Without Qt's buffer, written bytes are already with the system when fsync is called
// on the handle.
constexpr QIODevice::OpenMode SegmentMode = QIODevice::ReadWrite | QIODevice::Unbuffered;

// The cause and severity of a code (the operation bits are EZipError's).
int WithoutOperation(int code) {
  return code & (FileCauseMask | FileSeverityMask);
}

int CauseOf(int code) {
  return FileErrorCause(code);
}

// These causes concern the destination, not the source file, so FailEntry gives up the archive for
// them even when the entry could be cut off.
bool IsArchiveFault(int code) {
  const int cause = CauseOf(code);
  return cause == fecWrite || cause == fecLowDiskSpace || cause == fecNewSegment;
}

// fsync of the open folder folderFd (its entries' renames on the disk);
// a failure is not reported (some file systems refuse it).
void SyncFolder(int folderFd) {
  // ArchivePlaceOf opens the folder with O_PATH, and fsync does not accept such a descriptor; a
  // readable one is opened for the same folder through ".".
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  (void)::fsync(fd);
  ::close(fd);
}

// Total and free bytes of the file system of the open folder folderFd (0
// when it cannot be read).
void FolderSpace(int folderFd, qint64 &total, qint64 &free) {
  struct statvfs info {};
  if (::fstatvfs(folderFd, &info) != 0) {
    total = free = 0;
    return;
  }
  // Both counts are in units of f_frsize. f_bavail leaves out the blocks reserved for privileged
  // processes, so it is what an ordinary process can still fill.
  total = qint64(info.f_blocks) * qint64(info.f_frsize);
  free = qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace

// Splits a path into an open folder and a leaf name. Later calls work relative to that descriptor,
// so the archive stays in the same folder even if the path comes to lead elsewhere. A failure is
// not thrown but left in Error, and TZipTempArchive turns it into the exception.
TArchivePlace ArchivePlaceOf(const QString &path) {
  TArchivePlace place;
  const QFileInfo info(path);
  place.Name = info.fileName();
  place.Shown = path;
  // The folder as a call by the path would find it (its links followed).
  TFileHandle folder(
      ::open(NativePath(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsValid()) {
    // errno is copied first, as the calls that follow may change it.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      SetLastWinError(ERROR_PATH_NOT_FOUND);
      place.Error = ERROR_PATH_NOT_FOUND;
    } else {
      place.Error = RecordErrno(err);
    }
    return place;
  }
  place.Folder = TFolderCache::HeldFolder(std::move(folder));
  return place;
}

// --- segment devices -------------------------------------------------------------

// The destination of entry data in a split archive: writes into the open
// segment up to MaxSize and starts the next segment when it is full.
class TZipWrite::TSegmentWriter : public QIODevice, public IZipWriteStatus {
public:
  // The device opens itself, since it has no resource of its own: the file behind it is whatever
  // FZip.FStream is at the moment of a write.
  explicit TSegmentWriter(TZipWrite &zip) : FZip(zip) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  // A failed QIODevice write can only return -1 and a text; the code kept here carries the cause
  // and severity along with it.
  int WriteFailureCode() const override { return FCode; }
  void Reset() { FCode = 0; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  // Cuts the data at segment borders. With fMaxSize 1000, position 900 and 250 bytes, the first
  // pass writes 100, the second finds no space and starts a segment, and the third writes the
  // other 150 from position 0.
  qint64 writeData(const char *data, qint64 len) override {
    qint64 done = 0;
    while (done < len) {
      if (!FZip.IsOpen())
        return Fail(MakeFileError(fecNewSegment), FileText(rsZipArchiveClosed));
      const qint64 space = FZip.fMaxSize - FZip.FStream->pos();
      if (space <= 0) {
        // NewSegment replaces FZip.FStream, so the loop starts over and asks the new file for its
        // position.
        if (const int code = FZip.NewSegment(); code != 0)
          return Fail(code, FZip.FSegmentError);
        continue;
      }
      const qint64 n = qMin(space, len - done);
      const qint64 put = FZip.FStream->write(data + done, n);
      if (put != n) {
        QString msg;
        const int code = ZipWriteFailureCode(*FZip.FStream, put, n, msg);
        return Fail(code, msg);
      }
      done += n;
    }
    return done;
  }

private:
  // The result is -1 even if part of the data was written; the entry is rolled back as a whole, so
  // the partial count is of no use.
  qint64 Fail(int code, const QString &msg) {
    FCode = code;
    setErrorString(msg);
    return -1;
  }
  TZipWrite &FZip;
  int FCode = 0;
};

// --- TZipWrite -----------------------------------------------------------------

TZipTempArchive::TZipTempArchive(const TArchivePlace &Place) : FTempFolder(Place.Folder) {
  auto fail = [&](const QString &msg) {
    throw EZipError(SafeFormat(FileText(rsCopyCreateError), {Place.Shown}),
                    MakeFileError(fecCreate), msg);
  };
  if (!FTempFolder)
    fail(SystemErrorMsg(Place.Error != 0 ? Place.Error : ERROR_PATH_NOT_FOUND));
  const int folder = FTempFolder->Fd.Get();
  // A folder that already has the archive's name is refused now; otherwise the rename would fail
  // only after all the data had been written.
  if (struct stat st{};
      ::fstatat(folder, NativePath(Place.Name).constData(), &st, 0) == 0 && S_ISDIR(st.st_mode))
    fail(SystemErrorMsg(5));
  const QString prefix = QLatin1Char('.') + Place.Name.left(64) + QLatin1Char('.');
  // For its owner alone while it is written: which sources it will hold,
  // and so how open it may be, is known only when it is complete.
  if (const int err = CreateUniqueFileAt(folder, prefix, QStringLiteral(".kbtmp"), 0600,
                                         FTempHandle, FTempName);
      err != 0)
    fail(SystemErrorMsg(err));
}

// Removes the file if construction failed further on. After Commit or DiscardFiles FTempName is
// empty and nothing is left to do.
TZipTempArchive::~TZipTempArchive() {
  if (const int fd = FTempFolder ? FTempFolder->Fd.Get() : -1; !FTempName.isEmpty() && fd >= 0)
    (void)WithOwnerAccess(fd, [&] { return ::unlinkat(fd, NativePath(FTempName).constData(), 0); });
}

// Hands the descriptor over to a QFile. Release comes only after open has succeeded: until then
// FTempHandle closes it, afterwards the QFile does, and it is never closed twice.
std::unique_ptr<QFile> TZipTempArchive::TakeTempFile() {
  auto file = std::make_unique<QFile>();
  if (!FTempHandle.IsValid() ||
      !file->open(FTempHandle.Get(), SegmentMode, QFileDevice::AutoCloseHandle))
    throw EZipError(QString(), MakeFileError(fecCreate), SystemErrorMsg(RecordErrno(EBADF)));
  FTempHandle.Release();
  return file;
}

TZipWrite::TZipWrite(const QString &ZipName, const QString &BasicDirectory, qint64 AMaxSize,
                     const QByteArray &Password, int AKeyMode, int ABufSize)
    : TZipWrite(ArchivePlaceOf(ZipName), BasicDirectory, AMaxSize, Password, AKeyMode, ABufSize) {}

// The try block covers the base classes and members too. Its handler uses Place and not
// FFinalName, because members may no longer be touched once a constructor has failed.
TZipWrite::TZipWrite(const TArchivePlace &Place, const QString &BasicDirectory, qint64 AMaxSize,
                     const QByteArray &Password, int AKeyMode, int ABufSize) try
    : TZipTempArchive(Place), TZip(TakeTempFile(), FTempFolder, QFileInfo(Place.Shown).path(),
                                   FTempName, Password, AKeyMode, ABufSize),
      fMaxSize(qMax<qint64>(0, AMaxSize)), FFinalName(Place.Shown), FFinalLeaf(Place.Name) {
  FBaseDir = BasicDirectory.isEmpty() ? QString() : AddPathDelimiter(BasicDirectory);
  SetTempDir(QString());
  // One coder serves the archive's entries in turn, and its buffer size and level are also handed
  // to the stager's helpers.
  FCoder = std::make_unique<TZipEntryCoder>(FBufferSize, -1);
  FSegWriter = std::make_unique<TSegmentWriter>(*this);
  // A split archive starts with the spanning signature, so its first entry begins at offset 4.
  // IsZipNameEncrypted steps over the same four bytes.
  if (fMaxSize >= 1) {
    QByteArray sig(4, '\0');
    qToLittleEndian(ZipSpanningSignature, sig.data());
    if (FStream->write(sig) != sig.size())
      throw EZipError(SafeFormat(FileText(rsCopyCreateError), {FFinalName}),
                      MakeFileError(fecCreate), FStream->errorString());
  }
} catch (const EZipError &e) {
  // The base names the temporary file; callers know the archive's own name.
  throw EZipError(SafeFormat(FileText(rsCopyCreateError), {Place.Shown}),
                  WithoutOperation(e.ZipError()), e.SysErrorMsg());
}

TZipWrite::~TZipWrite() {
  // The helpers are stopped before any member goes away. An archive that was never committed then
  // loses its temporary file and segments.
  EndPlan();
  if (!FCommitted)
    DiscardFiles();
}

void TZipWrite::SetTempDir(const QString &dir) {
  fZipTmpDir = (!dir.isEmpty() && XlDirectoryExists(dir, true))
                   ? AddPathDelimiter(QFileInfo(dir).absoluteFilePath())
                   : GetTempDir();
}

// Entry names are relative, so leading slashes are dropped: without a base folder "/etc/hosts"
// becomes "etc/hosts". The base folder itself can give an empty name, which AddDir checks for.
QString TZipWrite::EntryNameOf(const QString &path) const {
  QString name = FBaseDir.isEmpty() ? path : MakeRelativePath(FBaseDir, path);
  while (name.startsWith(QLatin1Char('/')))
    name.remove(0, 1);
  return name;
}

void TZipWrite::PrepareName(const QString &entryName, QByteArray &stored, QByteArray &encName,
                            quint16 &flags) {
  stored = EncodeZipName(entryName, flags);
  encName.clear();
  if (FEncNames) {
    QByteArray block;
    if (EncryptName(stored, block)) {
      encName = block;
      // The visible name becomes a counter and the real one travels in encName. FileList holds
      // only finished entries, so after 4 entries the next is number 5, and the number of a failed
      // entry is used again.
      stored = ZipCounterName(quint32(FileList.size() + 1));
      flags |= zfEncryptedName;
    }
  }
}

// Does not return: it throws. archiveFault decides whether the loops over many files may go on,
// since they look at FErrorFlag after catching the exception.
void TZipWrite::RaiseEntry(const char *text, int code, const QString &msg, bool archiveFault) {
  if (archiveFault)
    MarkArchiveFailed();
  else
    FErrorFlag = false;
  throw EZipError(SafeFormat(FileText(text), {FFinalName}), WithoutOperation(code), msg);
}

void TZipWrite::MarkArchiveFailed() {
  FErrorFlag = true;
  // A later failure of a single file clears FErrorFlag again, but this flag stays set and makes
  // Commit refuse the archive.
  FArchiveFailed = true;
}

void TZipWrite::WriteHeaderBytes(const QByteArray &bytes, int &code, QString &msg) {
  const qint64 put = FStream->write(bytes);
  code = put == bytes.size() ? 0 : ZipWriteFailureCode(*FStream, put, bytes.size(), msg);
}

// Runs one worker to its end, reachable by Suspend, Resume and Cancel meanwhile. The CRC and
// totals are handed out on failure too and count only when the result is 0.
int TZipWrite::RunWorker(TZipThread &worker, QString &SysErrMsg, quint32 *crc, qint64 *utotal,
                         qint64 *ctotal) {
  // Clears the code of an earlier entry, which would otherwise be taken for a failure of this one.
  if (FSegWriter)
    FSegWriter->Reset();
  {
    std::lock_guard<std::mutex> lock(FWorkerLock);
    ZipThread = &worker;
  }
  // A Cancel that came before the worker was published could only set FCanceled. Checking after
  // publishing leaves no gap: any later Cancel reaches the worker itself.
  if (FCanceled.load())
    worker.CancelThread();
  worker.Start();
  bool timedOut = false;
  // Waiting in slices of 10 ms gives the timeout callback regular turns on the calling thread.
  while (!worker.WaitFor(10)) {
    if (FOnTimeout && FOnTimeout()) {
      // Freeing a worker waits for its thread; a cancel lets it end at the
      // next buffer.
      timedOut = true;
      worker.CancelThread();
      worker.WaitFor(-1);
      break;
    }
  }
  {
    // The pointer is withdrawn before the caller destroys the worker, so no other thread can reach
    // a dead object.
    std::lock_guard<std::mutex> lock(FWorkerLock);
    ZipThread = nullptr;
  }
  SysErrMsg = worker.SysErrorMsg();
  if (crc)
    *crc = worker.Crc();
  if (utotal)
    *utotal = worker.UncompressedTotal();
  if (ctotal)
    *ctotal = worker.CompressedTotal();
  // The worker ended because it was cancelled; the timeout that caused this is reported in place
  // of its own code.
  if (timedOut) {
    SysErrMsg = FileText(rsFecTimeout);
    return MakeFileError(fecTimeout);
  }
  return WithoutOperation(worker.ErrorCode());
}

TThreadPriority TZipWrite::WorkerPriority() const {
  return ToWorkerPriority(FPriority);
}

// Tells whether ASpace bytes must move to a new segment so that they stay together. With a limit
// of 1000, position 980 and 40 bytes, 1020 exceeds it. At position 0 the answer is false, as a
// fresh segment would offer no more room.
bool TZipWrite::CheckSegment(qint64 ASpace) const {
  return fMaxSize > 0 && IsOpen() && FStream->pos() > 0 && FStream->pos() + ASpace > fMaxSize;
}

// Puts the open segment on the disk and closes it. FStream is null afterwards whatever the result,
// and a stream that is already gone counts as success.
int TZipWrite::CloseSegmentFile(QString &msg) {
  if (!FStream)
    return 0;
  int code = 0;
  if (FStream->isOpen()) {
    if (!FStream->flush())
      code = ZipWriteFailureCode(*FStream, -1, 0, msg);
    if (code == 0 && ::fsync(FStream->handle()) != 0) {
      const int err = errno;
      msg = SystemErrorMsg(RecordErrno(err));
      // Some file systems notice only at fsync that space or quota has run out, so that case keeps
      // its own cause.
      code = MakeFileError(err == ENOSPC || err == EDQUOT ? fecLowDiskSpace : fecWrite);
    }
    FStream->close();
  }
  FStream.reset();
  return code;
}

// The open segment always carries the name ZName. A full one is closed and renamed to its numbered
// name, then a new ZName is created, so the last file never needs a number of its own.
int TZipWrite::NewSegment() {
  if (fMaxSize <= 0)
    return 0;
  FSegmentError.clear();
  if (!IsOpen()) {
    FSegmentError = FileText(rsZipArchiveClosed);
    return MakeFileError(fecNewSegment);
  }
  if (const int code = CloseSegmentFile(FSegmentError); code != 0)
    return code;
  // The callback is asked only when a full segment might not fit in the free space, and true from
  // it stops the writing. A total of 0 means the space could not be read, and the question is
  // skipped.
  if (FOnFullDisk) {
    qint64 total = 0, free = 0;
    FolderSpace(FolderFd(), total, free);
    if (total > 0 && fMaxSize >= free && FOnFullDisk()) {
      FSegmentError = FileText(rsFecLowDiskSpace);
      return MakeFileError(fecLowDiskSpace);
    }
  }
  const QString segment = SegmentName(FCurSeg);
  auto fail = [&](int err) {
    FSegmentError = SystemErrorMsg(RecordErrno(err));
    FNumSeg = FCurSeg;
    return MakeFileError(fecNewSegment);
  };
  // A leftover of the same name is cleared first; a missing one is no error to RemoveName.
  if (!RemoveName(segment))
    return fail(errno);
  // The rename must precede the creation below, because O_EXCL refuses a name that is still in
  // use.
  if (!RenameName(ZName, segment))
    return fail(errno);
  auto file = std::make_unique<QFile>();
  // A new file of its own (never a file or link of that name opened).
  TFileHandle handle(WithOwnerAccess(FolderFd(), [&] {
    return ::openat(FolderFd(), NativePath(ZName).constData(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  }));
  int err = handle.IsValid() ? 0 : RecordErrno();
  if (err == 0 && !file->open(handle.Get(), SegmentMode, QFileDevice::AutoCloseHandle))
    err = RecordErrno(EBADF);
  if (err != 0) {
    FSegmentError = SystemErrorMsg(err);
    FNumSeg = FCurSeg;
    return MakeFileError(fecNewSegment);
  }
  // From here the QFile owns the descriptor. FCurSeg moves on only now, after every step that can
  // fail.
  handle.Release();
  FStream = std::move(file);
  ++FCurSeg;
  FNumSeg = FCurSeg;
  return 0;
}

// Writes the final CRC and sizes into a header that went out before its data. Errors become a code
// and a text, so that WriteEntry can roll back before it throws.
int TZipWrite::PatchHeader(int segment, qint64 pos, const TZipLocalHeader &hdr, QString &msg) {
  try {
    if (segment == FCurSeg) {
      PatchZipLocalHeader(*FStream, pos, hdr);
      return 0;
    }
    // The entry's data went on into later segments: its header lies in a
    // closed segment file, which gets its values (and is synced again).
    QFile file;
    if (const int err = OpenArchiveFile(SegmentName(segment),
                                        QIODevice::ReadWrite | QIODevice::Unbuffered, file);
        err != 0) {
      msg = SystemErrorMsg(err);
      return MakeFileError(fecWrite);
    }
    PatchZipLocalHeader(file, pos, hdr);
    if (::fsync(file.handle()) != 0) {
      const int err = errno;
      msg = SystemErrorMsg(RecordErrno(err));
      return MakeFileError(err == ENOSPC || err == EDQUOT ? fecLowDiskSpace : fecWrite);
    }
    return 0;
  } catch (const EZipError &e) {
    msg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
    return WithoutOperation(e.ZipError());
  }
}

// Cuts the archive back to the start of an entry. If it began in segment 1 at 500 and segment 3 is
// open, ZName and segment 2 are deleted, segment 1 becomes ZName again and is cut to 500 bytes.
// False means that no usable end was restored, and callers then mark the archive as failed.
bool TZipWrite::RollBack(int segment, qint64 pos) {
  if (segment == FCurSeg) {
    if (!IsOpen())
      return false;
    return FStream->resize(pos) && FStream->seek(pos);
  }
  // The entry began in an earlier segment: the later segments go, and the
  // entry's segment becomes the open last one again, cut back to the entry.
  if (FStream) {
    FStream->close();
    FStream.reset();
  }
  bool ok = RemoveName(ZName);
  // The deletion goes on after a failure, so that as few files as possible stay behind.
  for (int s = segment + 1; s < FCurSeg; ++s)
    ok = RemoveName(SegmentName(s)) && ok;
  if (ok && !RenameName(SegmentName(segment), ZName))
    ok = false;
  if (!ok) {
    FCurSeg = segment;
    FNumSeg = FCurSeg;
    return false;
  }
  FCurSeg = segment;
  FNumSeg = FCurSeg;
  auto file = std::make_unique<QFile>();
  if (OpenArchiveFile(ZName, SegmentMode, *file) != 0)
    return false;
  FStream = std::move(file);
  // Resizing does not move the position, so the seek is needed for the next entry to start at the
  // cut.
  return FStream->resize(pos) && FStream->seek(pos);
}

// --- entries -----------------------------------------------------------------

void TZipWrite::AddDir(const QString &DirName) {
  QString dir = DirName;
  // Trailing slashes go, but a lone "/" is kept; exactly one slash is put back when the entry is
  // named.
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
    dir.chop(1);
  if (!XlDirectoryExists(dir, true))
    return;
  const QString rel = EntryNameOf(dir);
  if (rel.isEmpty())
    return;
  const char *text = rsZipAddDirError;
  if (!IsOpen())
    RaiseEntry(text, MakeFileError(fecWrite), FileText(rsZipArchiveClosed), true);
  if (!IsStorableZipName(rel))
    RaiseEntry(text, MakeFileError(fecCreate), ZipNameNotStorableText(rel), false);

  TZipLocalHeader hdr;
  QByteArray encName;
  PrepareName(rel + QLatin1Char('/'), hdr.Name, encName, hdr.Flags);
  hdr.VersionNeeded = FEncrypt ? ZipVersionAes : ZipVersionDefault;
  hdr.Method = zmStored;
  const qint32 dos = GetDirFileDate(MakeXlPath(dir));
  hdr.TimeStamp = dos == -1 ? ZipDosEpoch : quint32(dos);
  // A folder has no data to encrypt, yet its encrypted name needs the AES field, so a copy of the
  // archive's field is filled in for stored data.
  if (!encName.isEmpty()) {
    TPKExtraEncField aes = PkExtraCrypt;
    aes.Version = 2;
    aes.Method = zmStored;
    hdr.Aes = aes;
    hdr.EncryptedName = encName;
  }
  QByteArray bytes;
  try {
    bytes = EncodeZipLocalHeader(hdr);
  } catch (const EZipError &e) {
    RaiseEntry(text, e.ZipError(), e.SysErrorMsg(), false);
  }
  // The header must lie whole in one segment, so the check comes before the position is noted.
  if (CheckSegment(bytes.size())) {
    if (const int code = NewSegment(); code != 0)
      RaiseEntry(text, code, FSegmentError, true);
  }
  // Taken after a possible segment change: the pair serves both the roll back and the offset in
  // the central record.
  const int segment = FCurSeg;
  const qint64 pos = FStream->pos();
  int code = 0;
  QString msg;
  WriteHeaderBytes(bytes, code, msg);
  if (code != 0) {
    RollBack(segment, pos);
    RaiseEntry(text, code, msg, true);
  }
  int attr = XlFileGetAttr(dir, true);
  if (attr < 0)
    attr = 0;
  attr = (attr & 0xFFFF) | int(faDirectory);
  if (FResetArchive)
    attr &= ~int(faArchive);
  auto header = std::make_unique<TPkHeader>(hdr.Name, encName, 0, 0, hdr.TimeStamp, 0,
                                            quint16(attr), hdr.VersionNeeded, hdr.Flags, hdr.Method,
                                            0, 0, 0, quint16(segment), pos, 0, 0);
  TFileMeta meta;
  if (ReadFileMeta(dir, true, meta) == 0) {
    header->UnixMode = quint16(S_IFDIR | (meta.Mode & 0777));
    // Folders narrow the mode of the finished archive as files do. One whose mode cannot be read
    // leaves access to the owner alone.
    FSourceModes &= meta.Mode & 0777;
  } else {
    FSourceModes &= 0700;
  }
  AddEntry(rel + QLatin1Char('/'), std::move(header));
}

// The public overloads all end in the private AddFile. They differ in where the entry name comes
// from, whether the ratio is returned, and whether find data is at hand; a null pointer there
// means that the file's existence still has to be checked.
void TZipWrite::AddFile(const QString &SourceName, int &ARatio, bool ACompress) {
  AddFile(SourceName, EntryNameOf(SourceName), nullptr, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, bool ACompress) {
  int ratio = 0;
  AddFile(SourceName, EntryNameOf(SourceName), nullptr, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const TFindData &FileData, bool ACompress) {
  int ratio = 0;
  AddFile(SourceName, EntryNameOf(SourceName), &FileData, ratio, ACompress);
}

// Reads the data from SourceName but names the entry after FilePath, for content that lies
// elsewhere than the file it stands for.
void TZipWrite::AddFileFrom(const QString &SourceName, const QString &FilePath,
                            const TFindData &FileData, int &ARatio, bool ACompress) {
  AddFile(SourceName, EntryNameOf(FilePath), &FileData, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, bool ACompress) {
  int ratio = 0;
  AddFile(SourceName, FileName, nullptr, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, int &ARatio,
                        bool ACompress) {
  AddFile(SourceName, FileName, nullptr, ARatio, ACompress);
}

// Writes the header with preliminary values, lets a worker stream the data, and then patches in
// the CRC and sizes, which are known only at that point. It returns only on success; every failure
// leaves by an exception.
TZipWrite::TEntryWritten TZipWrite::WriteEntry(const char *text, const TZipLocalHeader &hdr,
                                               std::unique_ptr<QIODevice> source,
                                               const TFileMeta *meta, qint64 size, bool compress,
                                               TEncryption *crypt) {
  QByteArray bytes;
  try {
    bytes = EncodeZipLocalHeader(hdr);
  } catch (const EZipError &e) {
    RaiseEntry(text, e.ZipError(), e.SysErrorMsg(), false);
  }
  // This may replace FStream, so the entry's segment and position are read afterwards.
  if (CheckSegment(bytes.size())) {
    if (const int code = NewSegment(); code != 0)
      RaiseEntry(text, code, FSegmentError, true);
  }
  TEntryWritten w;
  w.Segment = FCurSeg;
  w.Pos = FStream->pos();
  int code = 0;
  QString msg;
  WriteHeaderBytes(bytes, code, msg);
  if (code == 0) {
    // Data of a split archive passes through the segment writer, which may spread it over several
    // files. Otherwise the worker writes straight to the archive file.
    QIODevice *dest = fMaxSize > 0 ? static_cast<QIODevice *>(FSegWriter.get()) : FStream.get();
    TZipWriteThread worker(std::move(source), crypt, dest, *FCoder, compress, !FIsTemp,
                           WorkerPriority());
    if (meta)
      worker.SetSourceMeta(*meta);
    worker.SetExpectedSize(size);
    worker.SetOnProgress(FOnProgress);
    code = RunWorker(worker, msg, &w.Crc, &w.UTotal, &w.CTotal);
    // For files, a cancel that arrives after the worker's last buffer still undoes the entry.
    // Streams have no meta and keep a finished entry.
    if (meta && FCanceled.load()) {
      code = MakeFileError(fecUserBreak);
      msg = FileText(rsFecUserBreak);
    }
  }
  if (code == 0) {
    TZipLocalHeader patch = hdr;
    // AES entries of version 2 carry no CRC in their headers, since their authentication code
    // covers the data. The real CRC stays in w for Verify.
    patch.Crc = (hdr.Aes && hdr.Aes->Version == 2) ? 0 : w.Crc;
    patch.CSize = w.CTotal;
    patch.USize = w.UTotal;
    code = PatchHeader(w.Segment, w.Pos, patch, msg);
  }
  // Patching moved the position back into the header, and the next entry has to start at the end
  // of the file.
  if (code == 0 && !FStream->seek(FStream->size())) {
    msg = FStream->errorString();
    code = MakeFileError(fecWrite);
  }
  if (code != 0)
    FailEntry(text, w, code, msg);
  return w;
}

// Makes the checks that precede both ways of adding a file, in one fixed order, so the same file
// fails with the same code either way. Only a closed archive counts as an archive fault.
QString TZipWrite::CheckFileEntry(const QString &FileName, int missingCode) {
  const char *text = rsZipAddFileError;
  if (missingCode != 0)
    RaiseEntry(text, missingCode, QString(), false);
  if (FCanceled.load())
    RaiseEntry(text, MakeFileError(fecUserBreak), FileText(rsFecUserBreak), false);
  if (!IsOpen())
    RaiseEntry(text, MakeFileError(fecWrite), FileText(rsZipArchiveClosed), true);
  QString entryName = FileName;
  while (entryName.startsWith(QLatin1Char('/')))
    entryName.remove(0, 1);
  if (!IsStorableZipName(entryName))
    RaiseEntry(text, MakeFileError(fecCreate), ZipNameNotStorableText(entryName), false);
  return entryName;
}

// Writes an entry whose data is already coded in memory. As its CRC and sizes are known, the
// header is final from the start and nothing is patched.
TZipWrite::TEntryWritten TZipWrite::WriteStagedEntry(const char *text, const TZipLocalHeader &hdr,
                                                     const TZipStagedEntry &staged,
                                                     TFileAction action) {
  TEntryWritten w;
  w.Crc = staged.Crc;
  w.UTotal = staged.UTotal;
  w.CTotal = staged.CTotal;
  if (staged.Code != 0) {
    // The data failed before anything was written: the archive is untouched.
    RaiseEntry(text, staged.Code, staged.SysErrMsg, false);
  }
  // The header gets its CRC and sizes at once: the same bytes as a header
  // patched after its data.
  TZipLocalHeader final = hdr;
  final.Crc = (hdr.Aes && hdr.Aes->Version == 2) ? 0 : w.Crc;
  final.CSize = w.CTotal;
  final.USize = w.UTotal;
  QByteArray bytes;
  try {
    bytes = EncodeZipLocalHeader(final);
  } catch (const EZipError &e) {
    RaiseEntry(text, e.ZipError(), e.SysErrorMsg(), false);
  }
  if (CheckSegment(bytes.size())) {
    if (const int code = NewSegment(); code != 0)
      RaiseEntry(text, code, FSegmentError, true);
  }
  w.Segment = FCurSeg;
  w.Pos = FStream->pos();
  const bool speedLimit = !FIsTemp;
  // The first call passes the file's size negated, the one after the write passes the bytes
  // handled.
  DoZipProgress(action, -staged.Meta.Size, false);
  int code = 0;
  QString msg;
  // The header goes straight to the open segment, where CheckSegment has made room for it. Only
  // the data goes through the segment writer and may cross into the next file.
  if (fMaxSize > 0) {
    WriteHeaderBytes(bytes, code, msg);
    if (code == 0) {
      FSegWriter->Reset();
      const qint64 put = FSegWriter->write(staged.Data);
      if (put != staged.Data.size())
        code = ZipWriteFailureCode(*FSegWriter, put, staged.Data.size(), msg);
    }
  } else {
    // Header and data in one write.
    bytes += staged.Data;
    WriteHeaderBytes(bytes, code, msg);
  }
  if (code == 0)
    DoZipProgress(action, staged.UTotal, speedLimit);
  if (code == 0 && FCanceled.load()) {
    code = MakeFileError(fecUserBreak);
    msg = FileText(rsFecUserBreak);
  }
  if (code != 0)
    FailEntry(text, w, code, msg);
  return w;
}

void TZipWrite::FailEntry(const char *text, const TEntryWritten &w, int code, const QString &msg) {
  // The cut comes before the exception. If it works and the cause lies with the source file, the
  // archive remains usable and the caller can go on with the next file.
  const bool cut = RollBack(w.Segment, w.Pos);
  RaiseEntry(text, code, msg, IsArchiveFault(code) || !cut);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName,
                        const TFindData *FileData, int &ARatio, bool ACompress) {
  // A planned file was opened and perhaps coded by a helper already. Without a usable plan the
  // file is handled from scratch below.
  if (std::optional<TZipStagedEntry> staged =
          TakePlanned(SourceName, ACompress, FileData != nullptr)) {
    AddStagedFile(SourceName, FileName, ACompress, std::move(*staged), ARatio);
    return;
  }
  ARatio = -1;
  const char *text = rsZipAddFileError;
  // With find data the caller has already seen the file, so the extra lookup is left out. Opening
  // it still shows whether it is gone.
  const bool missing = FileData == nullptr && !XlFileExists(SourceName, true);
  const QString entryName = CheckFileEntry(FileName, missing ? MakeFileError(fecFileNotFound) : 0);

  // The file is opened here, so that the header is made for the size and time
  // the data will have; the worker then only reads it.
  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(MakeXlPath(SourceName),
                                              quint16(fmOpenRead | fmShareDenyNone));
  } catch (const EExtFileStreamError &e) {
    RaiseEntry(text, MakeFileError(fecOpen), e.Message(), false);
  }
  TFileMeta meta;
  // The meta data is read through the open handle, not the path, so it belongs to the very file
  // being read even if the name is replaced meanwhile.
  if (const int err = ReadFileMeta(source->Handle(), meta); err != 0)
    RaiseEntry(text, MakeFileError(fecRead), SystemErrorMsg(err), false);
  const qint64 size = meta.Size;

  bool compress = false;
  const TZipLocalHeader hdr = FileEntryHeader(entryName, meta, ACompress, compress);
  const TEntryWritten w =
      WriteEntry(text, hdr, std::move(source), &meta, size, compress, FEncryption.get());
  FinishFileEntry(SourceName, entryName, hdr, w, compress, meta, ARatio);
}

// Makes the header for a file and decides through compress whether its data is deflated. The
// worker and the ratio follow that decision, not the caller's ACompress.
TZipLocalHeader TZipWrite::FileEntryHeader(const QString &entryName, const TFileMeta &meta,
                                           bool ACompress, bool &compress) {
  QByteArray name;
  QByteArray encName;
  quint16 nameFlags = 0;
  PrepareName(entryName, name, encName, nameFlags);
  TZipLocalHeader hdr =
      MakeZipFileHeader(name, nameFlags, FileTimeToDosTime(UnixTimeToFileTime(meta.MTime)),
                        meta.Size, ACompress, FEncrypt ? PkExtraCrypt.Mode : 0, compress);
  hdr.EncryptedName = encName;
  // The archive's AES field follows the latest file, because WriteDirectory encodes the central
  // records with it.
  if (hdr.Aes)
    PkExtraCrypt = *hdr.Aes;
  return hdr;
}

void TZipWrite::FinishFileEntry(const QString &SourceName, const QString &entryName,
                                const TZipLocalHeader &hdr, const TEntryWritten &w, bool compress,
                                const TFileMeta &meta, int &ARatio) {
  const QByteArray &encName = hdr.EncryptedName;
  // The ratio is in thousandths: 250 bytes from 1000 give 250, and 1 from 400 gives 2.5, rounded
  // to 2. Data that did not shrink gives -1. Stored and empty files keep the -1 set by the caller,
  // and the check also avoids a division by zero.
  if (compress && w.UTotal >= 1) {
    // lrint rounds half to even in the default rounding mode.
    const long ratio = std::lrint(double(w.CTotal) * 1000.0 / double(w.UTotal));
    ARatio = ratio >= 1000 ? -1 : int(ratio);
  }
  int attr = XlFileGetAttr(SourceName, true);
  // Attributes that cannot be read do not fail an entry already written; it is recorded as an
  // ordinary file with the archive bit.
  if (attr < 0)
    attr = int(faArchive);
  attr &= 0xFFFF & ~int(faDirectory);
  if (FResetArchive)
    attr &= ~int(faArchive);
  const quint16 encMode = hdr.Aes ? hdr.Aes->Mode : 0;
  auto header = std::make_unique<TPkHeader>(
      hdr.Name, encName, 0, 0, hdr.TimeStamp, w.Crc, quint16(attr), hdr.VersionNeeded, hdr.Flags,
      hdr.Method, hdr.Aes ? hdr.Aes->Version : 0, encMode, hdr.Aes ? hdr.Aes->Method : 0,
      quint16(w.Segment), w.Pos, w.CTotal, w.UTotal);
  header->UnixMode = quint16(S_IFREG | (meta.Mode & 0777));
  // Done only once the entry is in the archive, so a file that failed does not restrict the final
  // mode.
  NarrowToSource(SourceName, meta);
  AddEntry(entryName, std::move(header));
}

// The counterpart of AddFile for a planned file: the same checks, header and closing steps, with
// the stager's result in place of an own open. The writer still makes the header, because names
// and counters depend on the entry's place in the archive.
void TZipWrite::AddStagedFile(const QString &SourceName, const QString &FileName, bool ACompress,
                              TZipStagedEntry staged, int &ARatio) {
  ARatio = -1;
  const char *text = rsZipAddFileError;
  const bool missing = FileErrorCause(staged.Code) == fecFileNotFound;
  const QString entryName = CheckFileEntry(FileName, missing ? staged.Code : 0);
  if (!staged.Opened) // not opened, its size and time unreadable, or stopped before
    RaiseEntry(text, staged.Code != 0 ? staged.Code : MakeFileError(fecOpen), staged.SysErrMsg,
               false);
  const TFileMeta meta = staged.Meta;
  const qint64 size = meta.Size;

  bool compress = false;
  const TZipLocalHeader hdr = FileEntryHeader(entryName, meta, ACompress, compress);
  TEntryWritten w;
  // An open source means that the file was above the staging limit; its data is streamed here as
  // for an unplanned file.
  if (staged.Source) {
    std::unique_ptr<QIODevice> source = std::move(staged.Source);
    w = WriteEntry(text, hdr, std::move(source), &meta, size, compress, FEncryption.get());
  } else {
    const TFileAction action =
        compress ? acCompress : (FEncryption && FEncrypt ? acEncrypt : acCopy);
    w = WriteStagedEntry(text, hdr, staged, action);
  }
  FinishFileEntry(SourceName, entryName, hdr, w, compress, meta, ARatio);
}

void TZipWrite::SetDeflateThreads(int threads) {
  FCoder->SetThreads(threads);
}

// Queues a file for coding ahead. The stager is created with the first file, so the thread count
// of later calls has no effect until EndPlan has removed it.
void TZipWrite::PlanFile(const QString &SourceName, bool ACompress, bool withFindData,
                         int threads) {
  if (!FStager) {
    auto stager = std::make_unique<TZipEntryStager>(
        std::vector<TZipStageJob>(), FEncrypt ? FEncryption.get() : nullptr,
        FEncrypt ? PkExtraCrypt.Mode : 0, FCoder->BufferSize(), FCoder->Level(), threads);
    std::lock_guard lock(FWorkerLock); // reachable by Suspend, Resume and Cancel
    // Cancel may have run while no stager was published, so the flag is passed on here under the
    // same lock.
    if (FCanceled.load())
      stager->Cancel();
    FStager = std::move(stager);
  }
  // Count before Add is the index the new file will get.
  FPlanned.insert(SourceName, FStager->Count());
  FStager->Add({SourceName, ACompress, !withFindData});
}

// Looks for the staged result of a file. Results can only be taken in order: with a, b and c
// planned and c added first, a and b are dropped, and adding b later finds no plan and codes it
// directly.
std::optional<TZipStagedEntry> TZipWrite::TakePlanned(const QString &SourceName, bool ACompress,
                                                      bool withFindData) {
  if (!FStager)
    return std::nullopt;
  const auto it = FPlanned.constFind(SourceName);
  if (it == FPlanned.constEnd())
    return std::nullopt;
  const size_t index = *it;
  FPlanned.erase(it);
  if (index < FStager->NextTake())
    return std::nullopt;
  std::function<bool()> giveUp;
  if (FOnTimeout)
    giveUp = [this] { return FOnTimeout(); };
  while (FStager->NextTake() < index) {
    const QString skipped = FStager->Job(FStager->NextTake()).SourceName;
    // The name is forgotten only if it still points at the skipped slot. If the same name was
    // planned again, it refers to a later slot that must stay reachable.
    if (FPlanned.value(skipped, index) == FStager->NextTake())
      FPlanned.remove(skipped);
    FStager->Drop(giveUp);
  }
  const TZipStageJob &job = FStager->Job(index);
  // A result made under other settings cannot be used. CheckExists was stored as the opposite of
  // withFindData, so equal values mean a mismatch. The slot is dropped all the same, to keep the
  // order moving.
  if (job.Compress != ACompress || job.CheckExists == withFindData) {
    FStager->Drop(giveUp);
    return std::nullopt;
  }
  return FStager->Take(index, giveUp);
}

// The stager is moved out under the lock, so other threads can no longer reach it, but destroyed
// after the lock is released. Joining the helpers can take a while and must not block Suspend or
// Cancel.
void TZipWrite::EndPlan() {
  std::unique_ptr<TZipEntryStager> stager;
  {
    std::lock_guard lock(FWorkerLock);
    stager = std::move(FStager);
  }
  FPlanned.clear();
  if (stager)
    stager->Cancel(); // its destructor joins the helpers
}

void TZipWrite::AddFileBatch(const std::vector<TBatchFile> &jobs, const TBatchFileDone &onDone,
                             int threads) {
  // All files are queued before the first is written, which lets the helpers run ahead of the loop
  // below.
  for (const TBatchFile &j : jobs)
    PlanFile(j.SourceName, j.Compress, false, threads);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const TBatchFile &j = jobs[i];
    int ratio = -1;
    try {
      AddFile(j.SourceName, j.EntryName.isEmpty() ? EntryNameOf(j.SourceName) : j.EntryName,
              nullptr, ratio, j.Compress);
      if (onDone)
        onDone(i, nullptr, ratio);
    } catch (const EZipError &e) {
      if (onDone)
        onDone(i, &e, -1);
      // A failed source file is only reported and the loop goes on. After an archive fault no
      // further entry can succeed, so the helpers are stopped and the exception is passed on.
      if (FErrorFlag) {
        EndPlan();
        throw;
      }
    }
  }
}

// Adds the files of one folder that match the masks, without going into subfolders. Count is
// increased and not reset, so a caller can sum over several folders.
void TZipWrite::AddFiles(const QString &Directory, const QString &Filter, const QString &SubDir,
                         int &Count, QStringList *ErrList) {
  const QStringList masks = Filter.split(QLatin1Char(';'));
  for (const QString &mask : masks) {
    // An empty mask ends the list: in "*.txt;;*.c" only the first mask is used.
    if (mask.isEmpty())
      break;
    TSearchRec rec;
    int err = FindFirst(JoinPath(Directory, mask), faArchive | faReadOnly | faHidden, rec);
    while (err == 0) {
      if ((rec.Attr & faDirectory) == 0 && !IsSpecialFileKind(rec.FindData.Kind)) {
        try {
          AddFile(JoinPath(Directory, rec.Name), JoinPath(SubDir, rec.Name), true);
          ++Count;
        } catch (const EZipError &e) {
          if (ErrList)
            ErrList->append(e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg());
          if (FErrorFlag) {
            // The search is closed before the exception leaves, since FindClose below is then not
            // reached.
            FindClose(rec);
            throw;
          }
        }
      }
      err = FindNext(rec);
    }
    FindClose(rec);
  }
}

// Adds the rest of a stream under a given name. It takes ownership of the stream and makes the
// entry without AES field or encryption object.
void TZipWrite::AddStream(std::unique_ptr<QIODevice> ASource, const QString &AName,
                          bool ACompress) {
  const char *text = rsZipAddStreamError;
  if (!IsOpen())
    RaiseEntry(text, MakeFileError(fecWrite), FileText(rsZipArchiveClosed), true);
  if (!ASource)
    RaiseEntry(text, MakeFileError(fecUndefinedStream), FileText(rsFecUndefinedStream), false);
  QString name = AName;
  while (name.startsWith(QLatin1Char('/')))
    name.remove(0, 1);
  if (!IsStorableZipName(name))
    RaiseEntry(text, MakeFileError(fecCreate), ZipNameNotStorableText(name), false);
  // Only the part from the current position on is stored: a stream of 100 bytes at position 30
  // gives 70. A sequential device cannot tell its length, so -1 is passed on.
  qint64 size = -1;
  if (!ASource->isSequential())
    size = qMax<qint64>(0, ASource->size() - ASource->pos());

  quint16 nameFlags = 0;
  const QByteArray stored = EncodeZipName(name, nameFlags);
  bool compress = false;
  const TZipLocalHeader hdr = MakeZipFileHeader(
      stored, nameFlags, qint32(DateTimeToDosDateTime(QDateTime::currentDateTime())), size,
      ACompress, 0, compress);
  const TEntryWritten w =
      WriteEntry(text, hdr, std::move(ASource), nullptr, size, compress, nullptr);
  AddEntry(name, std::make_unique<TPkHeader>(hdr.Name, QByteArray(), 0, 0, hdr.TimeStamp, w.Crc, 0,
                                             hdr.VersionNeeded, hdr.Flags, hdr.Method, 0, 0, 0,
                                             quint16(w.Segment), w.Pos, w.CTotal, w.UTotal));
}

// Takes back the last entry if it is a folder and returns its name, else an empty string. Only the
// last one can go, because cutting at its header would remove every entry after it.
QString TZipWrite::RemLastDir() {
  if (FileList.empty() || !FileList.back().Header->IsDir)
    return QString();
  const TPkHeader &h = *FileList.back().Header;
  if (!RollBack(h.Segment, h.Offset)) {
    MarkArchiveFailed();
    return QString();
  }
  const QString name = FileList.back().Name;
  FileList.pop_back();
  return name;
}

// --- directory -----------------------------------------------------------------

void TZipWrite::WriteDirectory() {
  // Files planned but never added are given up here, as no more entries follow.
  EndPlan();
  if (!IsOpen()) {
    MarkArchiveFailed();
    throw EZipError(FileText(rsZipEndRecordError), MakeFileError(fecWrite),
                    FileText(rsZipArchiveClosed));
  }
  if (!FStream->seek(FStream->size())) {
    MarkArchiveFailed();
    throw EZipError(FileText(rsZipEndRecordError), MakeFileError(fecWrite), FStream->errorString());
  }
  int startSeg = FCurSeg;
  qint64 startOffset = FStream->pos();
  // Counts only the records in the current segment, which the end record lists apart from the
  // total.
  quint64 inLast = 0;
  quint64 dirSize = 0;
  bool anyWritten = false;
  QByteArray chunk;
  auto flushChunk = [&](const QString &entryName) {
    if (chunk.isEmpty())
      return;
    const qint64 put = FStream->write(chunk);
    if (put != chunk.size()) {
      QString msg;
      const int code = ZipWriteFailureCode(*FStream, put, chunk.size(), msg);
      MarkArchiveFailed();
      throw EZipError(SafeFormat(FileText(rsZipDirEntryError), {entryName}), code, msg);
    }
    chunk.clear();
  };
  for (const TZipDirEntry &entry : FileList) {
    QByteArray bytes;
    try {
      bytes = EncodeZipCentralRecord(entry.Header->CentralRecord(PkExtraCrypt));
    } catch (const EZipError &e) {
      // The archive is not marked as failed here, but FDirWritten stays false, so Commit refuses
      // it anyway.
      throw EZipError(SafeFormat(FileText(rsZipDirEntryError), {entry.Name}),
                      WithoutOperation(e.ZipError()), e.SysErrorMsg());
    }
    // A record must not be split between segments, and the unwritten chunk counts as used space.
    // With a limit of 1000, position 700, a chunk of 250 and a record of 60, 1010 is too much: the
    // chunk is flushed and the record opens the next segment.
    if (fMaxSize > 0 && FStream->pos() + chunk.size() + bytes.size() > fMaxSize &&
        FStream->pos() + chunk.size() > 0) {
      flushChunk(entry.Name);
      if (const int code = NewSegment(); code != 0) {
        MarkArchiveFailed();
        throw EZipError(SafeFormat(FileText(rsZipDirEntryError), {entry.Name}),
                        MakeFileError(fecWrite), FSegmentError);
      }
      // No record has been written yet, so the directory does not begin where the entries ended
      // but at the start of this new segment.
      if (!anyWritten) {
        startSeg = FCurSeg;
        startOffset = 0;
      }
      inLast = 0;
    }
    chunk += bytes;
    dirSize += quint64(bytes.size());
    ++inLast;
    anyWritten = true;
    if (chunk.size() >= DirectoryChunk)
      flushChunk(entry.Name);
  }
  flushChunk(FileList.empty() ? FFinalName : FileList.back().Name);

  // The end records go to the open segment, which becomes the last file, and that is where
  // GetZipSegmentCount looks for them.
  TZipDirectoryEnd end;
  end.DiskNumber = quint32(FCurSeg);
  end.DirStartDisk = quint32(startSeg);
  end.EntriesOnDisk = inLast;
  end.TotalEntries = quint64(FileList.size());
  end.DirSize = dirSize;
  end.DirOffset = quint64(startOffset);
  try {
    WriteZipDirectoryEnd(*FStream, end);
  } catch (const EZipError &e) {
    MarkArchiveFailed();
    throw EZipError(FileText(rsZipEndRecordError), MakeFileError(fecWrite), e.SysErrorMsg());
  }
  FDirWritten = true;
}

// --- verification ----------------------------------------------------------------

void TZipWrite::Verify() {
  const bool speedLimit = !FIsTemp;
  if (FOnVerifyProgress)
    FOnVerifyProgress(acZipVerify, -qint64(FileList.size()), speedLimit);
  // The callback for entry data is removed and not restored; from here on only FOnVerifyProgress
  // reports.
  SetOnProgress({});
  auto fail = [&](const QString &name, int code, const QString &msg) {
    FVerifyFailed = true;
    throw EZipError(SafeFormat(FileText(rsZipVerifyError), {name}), WithoutOperation(code), msg);
  };
  if (!IsOpen() || !FDirWritten)
    fail(FFinalName, MakeFileError(fecRead), FileText(rsZipIncomplete));
  // The reader reads the open last segment through FStream: its position
  // comes back afterwards, however the verification ends.
  struct TKeepPosition {
    QFile *File;
    qint64 Pos;
    ~TKeepPosition() {
      if (File && File->isOpen())
        (void)File->seek(Pos);
    }
  } keep{FStream.get(), FStream->pos()};
  TSegmentReader reader(*this);
  // Looking ahead uses a reader of its own, and the main reader is positioned anew for each entry.
  TSegmentReader prefetch(*this);
  size_t prefetched = 0;
  for (size_t i = 0; i < FileList.size(); ++i) {
    const TZipDirEntry &entry = FileList[i];
    // Keys of the entries ahead are derived on spare cores meanwhile.
    if (prefetched < i + KeyPrefetchWindow / 2) {
      // The window is refilled when less than half of it lies ahead. If it were 8, entry 0 would
      // request 0 to 7, and entry 5 would request 8 to 12, starting where the last request ended.
      const size_t from = std::max(prefetched, i);
      prefetched = i + KeyPrefetchWindow;
      PrefetchEntryKeys(prefetch, from, prefetched);
    }
    if (FCanceled.load())
      fail(entry.Name, MakeFileError(fecUserBreak), FileText(rsFecUserBreak));
    if (FOnVerifyProgress)
      FOnVerifyProgress(acZipVerify, qint64(i), speedLimit);
    const TPkHeader &h = *entry.Header;
    // Folders and empty stored files have no data to check.
    if (h.CSize < 1)
      continue;
    if (!reader.Position(h.Segment, h.Offset))
      fail(entry.Name, MakeFileError(reader.Missing() ? fecNextSegment : fecCreate),
           reader.FailText());
    TZipLocalHeader local;
    try {
      local = ReadZipLocalHeaderRecord(reader);
    } catch (const EZipError &e) {
      const int cause = e.Cause() == fecRead ? fecRead : fecVerify;
      fail(entry.Name, MakeFileError(cause), e.SysErrorMsg());
    }
    const bool encrypted = h.EncMode != 0 && (h.GpFlag & zfEncrypted) != 0;
    // Mirrors the writing side, where the header of a version 2 AES entry gets a CRC of 0.
    const quint32 headerCrc = (encrypted && h.EncVers == 2) ? 0 : h.CRC;
    if (local.Name != h.FName || local.CSize != h.CSize || local.USize != h.USize ||
        local.Crc != headerCrc)
      fail(entry.Name, MakeFileError(fecVerify), FileText(rsZipHeaderMismatch));
    // For an encrypted entry the header's method only marks it as AES; the method of the data
    // itself is in the AES field.
    const bool deflated = encrypted ? h.EncMeth == zmDeflate : h.CompMethod == zmDeflate;
    TZipVerifyThread worker(encrypted ? FEncryption.get() : nullptr, h.CRC, &reader, h.CSize,
                            h.USize, deflated, true, *FCoder, speedLimit, WorkerPriority());
    QString msg;
    int code = RunWorker(worker, msg);
    if (code == 0 && FCanceled.load())
      code = MakeFileError(fecUserBreak);
    if (code != 0) {
      // A missing segment shows up in the worker as a read failure, so the more precise cause
      // replaces its code.
      if (reader.Missing())
        code = MakeFileError(fecNextSegment);
      fail(entry.Name, code, msg);
    }
  }
}

// --- pause and cancel ----------------------------------------------------------------

void TZipWrite::Suspend() {
  // The lock keeps both the worker and the stager alive during the call: RunWorker and EndPlan
  // withdraw their pointers under it.
  std::lock_guard<std::mutex> lock(FWorkerLock);
  if (ZipThread && !ZipThread->Done())
    ZipThread->SetPaused(true);
  if (FStager)
    FStager->SetPaused(true);
}

void TZipWrite::Resume() {
  std::lock_guard<std::mutex> lock(FWorkerLock);
  if (ZipThread && !ZipThread->Done())
    ZipThread->SetPaused(false);
  if (FStager)
    FStager->SetPaused(false);
}

void TZipWrite::Cancel() {
  std::lock_guard<std::mutex> lock(FWorkerLock);
  // Set under the lock, so that RunWorker and PlanFile either see the flag or have already
  // published the object that is cancelled here.
  FCanceled.store(true);
  if (FStager)
    FStager->Cancel();
  if (ZipThread) {
    // A paused worker has to run again to notice the cancel and end.
    ZipThread->SetPaused(false);
    if (!ZipThread->Done())
      ZipThread->CancelThread();
  }
}

// --- putting the archive in place --------------------------------------------------

void TZipWrite::Close() {
  Commit(FFinalLeaf);
}

void TZipWrite::RenameZipFile(const QString &NewName) {
  // Only the file name is used; the archive stays in the folder it was created in.
  Commit(QFileInfo(NewName).fileName());
}

int TZipWrite::FolderFd() const {
  return FFolder->Fd.Get();
}

// A name that is already gone counts as removed. After false, errno still tells the cause, and
// callers read it at once.
bool TZipWrite::RemoveName(const QString &name) const {
  const int fd = FolderFd();
  return WithOwnerAccess(fd, [&] { return ::unlinkat(fd, NativePath(name).constData(), 0); }) ==
             0 ||
         errno == ENOENT;
}

bool TZipWrite::RenameName(const QString &from, const QString &to) const {
  const int fd = FolderFd();
  return WithOwnerAccess(fd, [&] {
           return ::renameat(fd, NativePath(from).constData(), fd, NativePath(to).constData());
         }) == 0;
}

// The number of the last disk equals the count of segments before it. The cap limits the clean-up
// loop in Commit, and a file that is missing or no archive gives 0.
int TZipWrite::ExistingSegmentCount(const QString &name) const {
  QFile file;
  if (OpenArchiveFile(name, QIODevice::ReadOnly, file) != 0)
    return 0;
  try {
    const TZipDirectoryEnd end = ReadZipDirectoryEnd(file);
    return int(qMin<quint32>(end.DiskNumber, 0xFFFF));
  } catch (const EZipError &) {
    return 0;
  }
}

void TZipWrite::Commit(const QString &target) {
  auto renameError = [&](const QString &name, int err) {
    throw EZipError(FileText(rsFecRename) + QStringLiteral(": ") + ShownName(name),
                    MakeFileError(fecRename), SystemErrorMsg(RecordErrno(err)));
  };
  // A committed archive can be given another name later. Its segments move first and the last
  // file, which makes the set findable, at the end.
  if (FCommitted) {
    if (target == FCommittedName)
      return;
    for (int i = 0; i < FCurSeg; ++i) {
      const QString from = TargetSegmentName(FCommittedName, i);
      if (!RenameName(from, TargetSegmentName(target, i)))
        renameError(from, errno);
    }
    if (!RenameName(FCommittedName, target))
      renameError(FCommittedName, errno);
    FCommittedName = target;
    return;
  }
  // Only a complete archive may replace the target. Otherwise the temporary files go and an
  // existing archive keeps its place; a cancel is reported ahead of the other causes.
  if (!FDirWritten || FCanceled.load() || FVerifyFailed || FArchiveFailed || !IsOpen()) {
    const int code = FCanceled.load() ? fecUserBreak : FVerifyFailed ? fecVerify : fecWrite;
    DiscardFiles();
    throw EZipError(SafeFormat(FileText(rsCopyCreateError), {ShownName(target)}),
                    MakeFileError(code), FileText(rsZipIncomplete));
  }
  QString msg;
  // The mode is set while FStream is still open, as it is changed through its handle.
  int code = SettleMode(msg);
  if (code == 0)
    code = CloseSegmentFile(msg);
  if (code != 0) {
    DiscardFiles();
    MarkArchiveFailed();
    throw EZipError(SafeFormat(FileText(rsCopyWriteError), {ShownName(target)}), code, msg);
  }
  // This must be read before the renames below, which replace the file that holds the old count.
  const int oldSegments = ExistingSegmentCount(target);
  // The last file is renamed after all segments, so the archive's own name never leads to a new
  // archive whose segments are not yet in place.
  for (int i = 0; i < FCurSeg; ++i) {
    const QString from = SegmentName(i);
    if (!RenameName(from, TargetSegmentName(target, i))) {
      const int err = errno;
      DiscardFiles();
      renameError(from, err);
    }
  }
  if (!RenameName(ZName, target)) {
    const int err = errno;
    DiscardFiles();
    renameError(ZName, err);
  }
  // Without a temporary name the base destructor has nothing to delete, and FCommitted keeps the
  // own destructor from discarding the files.
  FTempName.clear();
  FCommitted = true;
  FCommittedName = target;
  SyncFolder(FolderFd());
  // Segments of the archive that was replaced and that the new one lacks.
  for (int i = FCurSeg; i < oldSegments; ++i)
    RemoveName(TargetSegmentName(target, i));
}

void TZipWrite::NarrowToSource(const QString &SourceName, const TFileMeta &meta) {
  // A file in a folder that others may not search is as private as the
  // folder: the archive that holds it is no more open than either.
  FSourceModes &= meta.Mode & 0777;
  const QString parent = QFileInfo(SourceName).absolutePath();
  // The folder's mode is remembered, so a run of files from one folder reads it once. A mode that
  // cannot be read counts as open to the owner only.
  if (parent != FLastParent) {
    TFileMeta folder;
    FLastParent = parent;
    FLastParentMode = ReadFileMeta(parent, true, folder) == 0 ? folder.Mode & 0777 : 0700;
  }
  FSourceModes &= FLastParentMode;
}

mode_t TZipWrite::FinalMode() const {
  // Execute bits go, the owner can always read and write, and the umask applies as for any new
  // file. Source modes of 0755 give 0644, or 0600 with a umask of 077.
  return ((FSourceModes & 0666) | S_IRUSR | S_IWUSR) & ~mode_t(ProcessUmask());
}

// Replaces the owner-only mode used during writing by the final one, on the open segment and on
// every closed one. Any failure stops the commit.
int TZipWrite::SettleMode(QString &msg) {
  const mode_t mode = FinalMode();
  auto failed = [&](int err) {
    msg = SystemErrorMsg(RecordErrno(err));
    return MakeFileError(fecWrite);
  };
  if (FStream && FStream->isOpen() && ::fchmod(FStream->handle(), mode) != 0)
    return failed(errno);
  // Earlier segments are closed: opened again without following a link.
  for (int i = 0; i < FCurSeg; ++i) {
    TFileHandle segment;
    TFileMeta meta;
    if (const int err = OpenKnownRegularFileAt(FolderFd(), NativePath(SegmentName(i)).constData(),
                                               O_RDONLY, segment, meta);
        err != 0) {
      msg = SystemErrorMsg(err);
      return MakeFileError(fecWrite);
    }
    if (::fchmod(segment.Get(), mode) != 0)
      return failed(errno);
  }
  return 0;
}

// Removes the temporary names, not those of a committed archive. A second call is harmless, since
// missing names are ignored; the destructor relies on this after a failed Commit.
void TZipWrite::DiscardFiles() {
  if (FStream) {
    FStream->close();
    FStream.reset();
  }
  for (int i = 0; i < FCurSeg; ++i)
    RemoveName(SegmentName(i));
  RemoveName(ZName);
  FTempName.clear();
}

void TZipWrite::DeleteZipFile() {
  if (!FCommitted) {
    DiscardFiles();
    return;
  }
  // The index runs one past the segments, and that last step stands for the archive's own file.
  for (int i = 0; i <= FCurSeg; ++i) {
    const QString name = i < FCurSeg ? TargetSegmentName(FCommittedName, i) : FCommittedName;
    if (!RemoveName(name))
      throw EZipError(FileText(rsFecDelete) + QStringLiteral(": ") + ShownName(name),
                      MakeFileError(fecDelete), SystemErrorMsg(RecordErrno()));
  }
  FCommitted = false;
}

} // namespace kelbrin
