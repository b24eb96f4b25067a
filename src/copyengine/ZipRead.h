#pragma once
// Reading zip archives: the central directory into Directory(), and entries
// extracted to files or streams, compared with files or tested, each entry's
// data inflated, decrypted and checked by a worker thread while the calling
// thread waits. Reads split archives (segments .z01 ... and .zip), Zip64
// archives, AES entries and encrypted names, also from other zip programs
// (stored and deflated entries).
//
// Safety contracts:
// - Entry names are listed as the archive holds them ('/' separators). An
//   entry whose name IsSafeZipName refuses (absolute, drive or share prefix,
//   "..") is never extracted to a file: ExtractToFile refuses it (code 0x121),
//   whatever destination name the caller built from it, and ExtractAll logs
//   it as that entry's error and goes on with the next one.
// - An entry whose name is encrypted and could not be decrypted (no or wrong
//   password) keeps its counter name, carries ErrCode 0x10B and is not
//   extracted to a file.
// - An extracted file is written under a new temporary name in the
//   destination's folder and renamed over the destination only when all of
//   its data is written and its CRC or AES authentication code checked. A
//   wrong password, damaged data, a full disk or a cancel leave the old file
//   as it was and no partial file behind.
// - Every failure is an EZipError; ReadDirectory raises for a damaged or
//   truncated archive and for names that cannot be decrypted.
//
// Threads: the archive object is used by one thread (the run's thread). While
// it waits for an entry's worker, other threads may call Cancel, Suspend and
// Resume; nothing else. Progress handlers run in the worker's thread.
// Readers opened beside it (OpenBeside) extract its entries in their own
// threads, reading its directory, which then stays as it is.
//
// Codes (EZipError::ZipError, operation 0x4000 always OR-ed in):
//   Create           "Error opening "%s""            0x102
//   ReadDirectory    "Error reading from "%s""       0x120 end records missing or a bad
//                    record signature, 0x128 directory not right before the end
//                    records, 0x104 read error, 0x122 unsupported method, 0x124
//                    segment missing, 0x10B a name that could not be decrypted
//   ExtractToFile    "Error reading from "%s""       0x104 bad index, header, data or
//                    CRC, 0x10B no or wrong password or damaged AES data, 0x121
//                    unsafe name, 0x122 unsupported method or encryption, 0x124
//                    segment missing, 0x101 destination not creatable, 0x105 write
//                    error, 0x107 disk full, 0x117 folder not creatable, 0x123
//                    destination not replaceable, 0x111 time-out, 0x180 cancelled
//                    "Error setting timestamps of "%s""   0x20F (data in place)
//                    "Error setting attributes of "%s""   0x206 (data in place)
//   ExtractToStream  "Error extracting from "%s""    0x100 | cause
//   CompareToFile    "Error comparing file from "%s" to "%s""   0x10E reference
//                    missing, 0x102 reference not openable, 0x115 size differs,
//                    0x11E content differs, 0x10B, 0x104, 0x124, 0x180 as above
//   TestEntry        "Error reading from "%s""       as ExtractToFile's data causes
// ErrorFlag: after ExtractToFile true for destination failures (write, disk
// full, rename), after CompareToFile true for a difference, else false.

#include "copyengine/ZipBase.h"

#include <QIODevice>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <sys/types.h>

namespace kelbrin {

class TZipReadThread;
struct TZipDataHooks;

// One entry that ExtractAll could not extract.
using TZipEntryErrorEvent =
    std::function<void(int Index, const QString &Name, const EZipError &Error)>;

class TZipRead : public TZip {
public:
  // Opens the archive (the last segment of a split one) for reading; no
  // directory is read yet. Raises EZipError "Error opening "%s"" (0x102).
  TZipRead(const QString &ZipName, const QByteArray &Password = QByteArray(), int AKeyMode = 0,
           int ABufSize = 0);
  ~TZipRead() override;

  // Called with (index, name) for every entry while the directory is read.
  void SetOnReadDirStatus(TGetNumStrProc handler) { FOnReadDirStatus = std::move(handler); }

  // Reads the central directory into Directory() (cleared first). Callback,
  // when set, is called after OnReadDirStatus with the same values. On a
  // failure the entries read so far stay listed and EZipError is raised.
  // Without a password, encrypted names stay counter names without error;
  // with one, a name that does not decrypt raises 0x10B after the whole
  // directory was read.
  void ReadDirectory(const TGetNumStrProc &Callback = {});
  void ClearFileList();

  // The offset of the central directory within its first segment.
  qint64 DirectoryOffset() const { return bod; }
  // Entry Index's name; empty when out of range.
  QString Filename(int Index) const;
  using TZip::IsEncrypted;
  // Flag bit 0 of entry Index; false when out of range.
  bool IsEncrypted(int Index) const;

  // The permission bits an entry is restored with: those it stored, else
  // those of the archive file itself (a folder may then be searched where
  // it may be read). The umask narrows them further.
  mode_t RestoreMode(const TPkHeader &pkHeader) const;

  // Extracts one entry into DestFilename, replacing an existing file (see the
  // safety contracts). A directory entry creates the folder. The file gets the
  // entry's time and attributes (without the archive bit with ResetArchiveBit).
  void ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit);
  // The same for entry Index: out of range 0x104; encrypted while the archive
  // has no password 0x10B.
  void ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit);
  // A second reader of this archive for another thread: its own stream and
  // inflater, no directory of its own and no password (an encrypted entry
  // fails with 0x10B). It extracts the entries of this reader's directory
  // with ExtractHere while this one stays unchanged. Raises as the
  // constructor.
  std::unique_ptr<TZipRead> OpenBeside() const;
  // ExtractToFile(Index, ...) of entry Index of lister's directory (this
  // reader or the one it was opened beside), its data read in the calling
  // thread: hooks give the caller's pause, cancel and progress (no time
  // limit is watched).
  void ExtractHere(const TZipRead &lister, int Index, const QString &DestFilename,
                   bool ResetArchiveBit, const TZipDataHooks &hooks);
  // Extracts entry Index below DestDir under its own name (folders created as
  // needed) and returns the file's path. Refuses unsafe names with 0x121.
  QString ExtractToDir(int Index, const QString &DestDir, bool ResetArchiveBit);
  // Extracts every entry below DestDir. A failing entry is handed to
  // OnEntryError and the next one follows; a cancel ends the loop. Result: the
  // number of failed entries (0 = all extracted).
  int ExtractAll(const QString &DestDir, bool ResetArchiveBit,
                 const TZipEntryErrorEvent &OnEntryError = {});

  // Extracts entry Index into sDest at its position and rewinds sDest. False
  // (nothing done) when Index is out of range. Encrypted entries need the
  // password; the data written is only valid when no exception is raised.
  bool ExtractToStream(int Index, QIODevice &sDest);
  // The entry of that name (case-insensitive); false when there is none.
  bool ExtractToStream(const QString &Filename, QIODevice &sDest);

  // Compares one entry with a file; raises when they differ or the entry
  // cannot be read. A directory entry matches an existing folder.
  void CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename);
  // Nothing happens when Index is out of range; an encrypted entry while the
  // archive has no password raises "Error reading from "%s"" (0x10B).
  void CompareToFile(int Index, const QString &DestFilename);

  // Reads entry Index to nowhere and checks its CRC or authentication code;
  // raises like ExtractToFile. Out of range: 0x104.
  void TestEntry(int Index);

  // Stops the running worker (its entry fails with 0x180). Thread-safe.
  void Cancel();
  // Holds or releases the running worker before its next buffer, and the
  // workers of later entries from their start until Resume. Thread-safe.
  void Suspend();
  void Resume();

private:
  struct TCodec;
  struct TEntryJob;
  struct TEntryData;

  void ReadDirectoryEnd(TZipDirectoryEnd &end);
  void CheckDirectoryPlacement(const TZipDirectoryEnd &end);
  void DecryptEntryName(const TZipCentralRecord &rec, TPkHeader &h, bool &nameFailed);
  const TPkHeader *Header(int Index) const;
  [[noreturn]] void RaiseRead(int cause, const QString &sysMsg = QString()) const;
  // Refuses entries whose names must not become files (0x121, 0x10B).
  void CheckExtractable(const TPkHeader &pkHeader) const;
  // ExtractToFile with the data read in a worker (hooks null) or in the
  // calling thread with the caller's hooks.
  void ExtractEntry(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit,
                    const TZipDataHooks *hooks);
  void ExtractListed(const TZipRead &lister, int Index, const QString &DestFilename,
                     bool ResetArchiveBit, const TZipDataHooks *hooks);
  // Runs the job in a worker thread and waits for it; the result is a cause
  // (0 = success) with its message in SysErrMsg.
  int RunWorker(TEntryJob &job, QString &SysErrMsg);
  // The work of one entry in the worker's thread: its local header, then its
  // data through inflate, decryption and the checks into the job's output;
  // hooks give the worker's pause, cancel and reports.
  int ProcessEntry(TEntryJob &job, const TZipDataHooks &hooks, QString &SysErrMsg);
  int ReadEntryHeader(TSegmentReader &src, const TPkHeader &h, TEntryData &d, QString &msg);
  // The entry's data through the coder into out (nowhere when null).
  int PumpEntryData(TSegmentReader &src, const TEntryData &d, QIODevice *out,
                    const TZipDataHooks &hooks, TFileAction action, QString &msg);
  static int SourceFailure(const TSegmentReader &src, int fallback, const QString &text,
                           QString &msg);

  // The coder and buffers that every entry's worker uses in turn.
  std::unique_ptr<TCodec> FCodec;
  TGetNumStrProc FOnReadDirStatus;
  qint64 bod = 0;
  // The running worker; guarded by FWorkerMutex for Cancel and Suspend.
  std::mutex FWorkerMutex;
  TZipReadThread *ZipThread = nullptr;
  // Set by Cancel: ends ExtractAll after the running entry.
  std::atomic<bool> FCancelAll{false};
  // Set by Suspend (under FWorkerMutex): each new worker starts held.
  bool FSuspended = false;
  // The archive file's own permission bits, read on first use (-1 not yet).
  mutable int FArchiveMode = -1;
};

} // namespace kelbrin
