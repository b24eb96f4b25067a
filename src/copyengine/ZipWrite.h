#pragma once
// Writing zip archives: directories, files and streams added one entry at a
// time, each entry's data deflated, AES-encrypted and copied by a worker
// thread while the calling thread waits; optionally split into segments of at
// most MaxSize bytes (Name.z01, Name.z02, ... and Name.zip), with encrypted
// entry names, the central directory with Zip64 records where needed, and a
// read-back verification.
//
// Calling order:
//   TZipWrite zip(name, baseDir, maxSize, password, keyMode, bufSize);
//   zip.SetEncryptNames(...), SetTempDir, SetResetArchiveBit, handlers ...
//   zip.AddDir / AddFile / AddFileFrom / AddFiles / AddStream ... (RemLastDir)
//   zip.WriteDirectory();          // once, after the last entry
//   zip.Verify();                  // optional
//   zip.Close();                   // puts the archive in place
//
// Safety contracts:
// - The archive is written under a new, unique, hidden name in the folder of
//   its final name (every segment too). That folder is opened once, when the
//   archive is made (or handed over open: TArchivePlace), and every file of
//   the archive is then made, opened, renamed and removed by its name in the
//   open folder, never by a path again. Only Close (or RenameZipFile) moves
//   the complete set onto the final names, after the directory was written,
//   nothing was cancelled, no verification and no write of the archive
//   failed (ErrorFlag was never set), and after the data is on the disk. An existing archive of
//   that name therefore stays as it was when anything fails, is cancelled, or the object is
//   destroyed without Close: then the temporary files are removed. Segments of a replaced archive
//   that the new one does not have are removed after the replacement.
// - A failed entry leaves the archive as it was before the entry (also when
//   its data had already crossed into further segments), so the caller may go
//   on with the next entry.
// - A file that changes while its data is read (size or modification time),
//   or whose data ends before or after the size it had when it was opened,
//   fails with 0x104 and the text rsZipSourceChanged; its data is not kept.
// - Sizes and offsets that reach 0xFFFFFFFF are written in Zip64 form, entry
//   counts that reach 0xFFFF in the Zip64 end records.
// - Directory entries carry the directory attribute 0x10 and a name ending in
//   '/'; an empty file is an empty file entry. With encrypted names, directory
//   entries keep their (encrypted) names in the central directory too.
// - Entry names are relative paths with '/' separators; a leading '/' is
//   dropped.
//
// Codes (EZipError::ZipError, operation 0x4000 always OR-ed in; every code has
// its severity):
//   constructor      "Error creating "%s""            0x101
//   AddFile family   "Error adding file to "%s""      0x10E source missing, 0x104 find
//                    data unreadable, source read error or source changed, 0x102
//                    source not openable, 0x105 write error, 0x107 disk full,
//                    0x11F no next segment, 0x10A encryption failed, 0x111
//                    time-out, 0x180 cancelled, 0x128 name or size not storable
//   AddDir           "Error adding directory to "%s"" as the entry causes
//   AddStream        "Error adding stream to "%s""    as the entry causes
//   WriteDirectory   "Error writing directory entry: "%s"" / "Error writing end record" 0x105
//   Verify           "Error verifying "%s""           0x10C content, code or CRC wrong,
//                    0x104 read error, 0x124 segment missing, 0x180 cancelled
//   Close / RenameZipFile  "Error renaming file: %s"  0x127 (0x180 after a cancel,
//                    0x10C after a failed verification, 0x105 when incomplete or
//                    after any failure of the archive itself, also one the
//                    caller went on after)
//   DeleteZipFile    "Error deleting file: %s"        0x126
// ErrorFlag() is true after a failure of the archive itself (write error, full
// disk, no next segment) and false after a failure of one source.
//
// Threads: the archive object is used by one thread (the run's thread).
// While it waits for an entry's worker, other threads may call Suspend,
// Resume and Cancel, nothing else. Progress handlers run in the worker's
// thread. OnFullDisk is asked when a new segment is started, which may happen
// in the worker's thread while an entry's data crosses into the next segment.

#include "copyengine/GzipThreads.h"
#include "copyengine/ZipBase.h"
#include "copyengine/ZipEntryCoder.h"
#include "copyengine/ZipStager.h"
#include "copyengine/ZipWriteThreads.h"
#include "foundation/FindFiles.h"
#include "platform/FileMeta.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace kelbrin {

inline constexpr char rsZipSourceChanged[] = "The file changed while it was added to the archive";
inline constexpr char rsZipAddFileError[] = "Error adding file to \"%s\"";
inline constexpr char rsZipAddDirError[] = "Error adding directory to \"%s\"";
inline constexpr char rsZipAddStreamError[] = "Error adding stream to \"%s\"";
inline constexpr char rsZipDirEntryError[] = "Error writing directory entry: \"%s\"";
inline constexpr char rsZipEndRecordError[] = "Error writing end record";
inline constexpr char rsZipVerifyError[] = "Error verifying \"%s\"";
inline constexpr char rsZipArchiveClosed[] = "The archive is no longer open";
inline constexpr char rsZipIncomplete[] = "The archive is not complete and was not saved";
inline constexpr char rsZipHeaderMismatch[] = "The local header does not match the directory";

class TZipWrite;

// ---------------------------------------------------------------------------
// The temporary file an archive is written into until it is put in place: a
// new file with a unique, hidden name in the (open) folder of the archive's
// final name, removed again when the archive is not put in place.
class TZipTempArchive {
protected:
  // Raises EZipError "Error creating "%s"" (0x101) with Place.Shown.
  explicit TZipTempArchive(const TArchivePlace &Place);
  ~TZipTempArchive();
  TZipTempArchive(const TZipTempArchive &) = delete;
  TZipTempArchive &operator=(const TZipTempArchive &) = delete;
  // The new file, open for reading and writing (once).
  std::unique_ptr<QFile> TakeTempFile();

  TOpenFolderRef FTempFolder;
  QString FTempName; // its name in FTempFolder; empty once removed or put in place
  TFileHandle FTempHandle;
};

class TZipWrite : private TZipTempArchive, public TZip {
public:
  // Creates the archive for ZipName (see the safety contracts: under a
  // temporary name until Close). BasicDirectory: entry names of files are
  // their paths relative to it. AMaxSize >= 1 splits the archive into segments
  // of at most that many bytes; its first segment then begins with the
  // spanning signature 50 4B 07 08. An empty Password writes no encryption.
  // Raises EZipError "Error creating "%s"" (0x101).
  TZipWrite(const QString &ZipName, const QString &BasicDirectory, qint64 AMaxSize = 0,
            const QByteArray &Password = QByteArray(), int AKeyMode = 0, int ABufSize = 0);
  // The same in the folder that Place holds open, under Place.Name there;
  // Place.Shown names the archive in messages and FinalName.
  TZipWrite(const TArchivePlace &Place, const QString &BasicDirectory, qint64 AMaxSize = 0,
            const QByteArray &Password = QByteArray(), int AKeyMode = 0, int ABufSize = 0);
  // Removes the temporary files unless the archive was put in place.
  ~TZipWrite() override;

  // The archive's own name (that of its last segment once in place).
  const QString &FinalName() const { return FFinalName; }
  qint64 MaxSize() const { return fMaxSize; }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool value) { FResetArchive = value; }
  // An existing folder is taken; anything else gives the program's private
  // temporary folder (GetTempDir).
  void SetTempDir(const QString &dir);
  void SetOnVerifyProgress(TFileProgressEvent handler) { FOnVerifyProgress = std::move(handler); }
  // Asked before a new segment is started on a file system with less free
  // space than MaxSize: true gives up with 0x107.
  void SetOnFullDisk(TConfirmEvent handler) { FOnFullDisk = std::move(handler); }
  bool Canceled() const { return FCanceled.load(); }
  // Helper threads that deflate the blocks of one large file entry side by
  // side (TZipEntryCoder::SetThreads): < 1 one per core (at most 8, the
  // default), 1 none. The archive's bytes are the same for every number.
  void SetDeflateThreads(int threads);

  // --- entries, in the order they shall appear ---
  // A directory entry (name relative to the base directory, '/' appended).
  // Nothing happens when DirName does not exist or is the base directory.
  void AddDir(const QString &DirName);
  // File entries. ARatio receives the stored size per thousand of the
  // uncompressed size when the entry was compressed, -1 when not compressed,
  // for an empty file, or when compression gained nothing.
  void AddFile(const QString &SourceName, int &ARatio, bool ACompress);
  void AddFile(const QString &SourceName, bool ACompress);
  void AddFile(const QString &SourceName, const TFindData &FileData, bool ACompress);
  // The data comes from SourceName (a snapshot, for example), the entry is
  // named after FilePath relative to the base directory.
  void AddFileFrom(const QString &SourceName, const QString &FilePath, const TFindData &FileData,
                   int &ARatio, bool ACompress);
  // Entry name FileName as given.
  void AddFile(const QString &SourceName, const QString &FileName, bool ACompress);
  void AddFile(const QString &SourceName, const QString &FileName, int &ARatio, bool ACompress);
  // The core of the family: FileData may be null (then only the existence is
  // checked first).
  void AddFile(const QString &SourceName, const QString &FileName, const TFindData *FileData,
               int &ARatio, bool ACompress);
  // Adds the files (no folders, not recursive) of Directory that match one of
  // the ";"-separated masks of Filter (stopping at the first empty mask) as
  // SubDir/name, compressed; Count grows by the files added. A file that
  // fails adds its message to ErrList (when given) and the next one follows;
  // a failure of the archive itself (ErrorFlag) is raised.
  void AddFiles(const QString &Directory, const QString &Filter, const QString &SubDir, int &Count,
                QStringList *ErrList);
  // Says which file the caller will add next, after those planned before:
  // AddFile or AddFileFrom of this SourceName with this ACompress
  // (withFindData: a call that passes the file's find data, which skips the
  // check that the file exists). Helpers read, deflate and encrypt the data of
  // planned files side by side (up to one per core, at most 8), ahead of the
  // writing, which stays in the calling thread and in order: the archive gets
  // the same bytes as without a plan (the random salts of AES entries aside),
  // and each call the same result. A planned file the caller adds otherwise
  // (another compression) is coded again; planned files before the one the
  // caller adds are dropped. Helpers run at most a few files and about 64 MiB
  // of coded data ahead; a file above 8 MiB is only opened ahead, its data is
  // written in its turn. threads: helpers (< 1: one per core, at most 8),
  // taken when the first file is planned.
  void PlanFile(const QString &SourceName, bool ACompress, bool withFindData, int threads = 0);
  // Planned files not yet added or dropped.
  size_t PlannedAhead() const { return FStager ? FStager->Count() - FStager->NextTake() : 0; }
  // Adds the files of jobs in this order, with the same entries, checks and
  // results as one AddFile(SourceName, EntryNameOf(SourceName) or EntryName,
  // ratio, Compress) call each, planned ahead (PlanFile) with up to threads
  // helpers. onDone(index, error, ratio) is called in this thread after each
  // file, in order, with error null when the entry was added. A failure of
  // the archive itself (ErrorFlag) is raised after its onDone; the files
  // after it are not added. Progress is reported from this thread.
  struct TBatchFile {
    QString SourceName;
    QString EntryName; // empty: the name relative to the base directory
    bool Compress = true;
  };
  using TBatchFileDone = std::function<void(size_t Index, const EZipError *Error, int Ratio)>;
  void AddFileBatch(const std::vector<TBatchFile> &jobs, const TBatchFileDone &onDone,
                    int threads = 0);
  // The rest of ASource as the entry AName (no encryption, at most 4 GiB - 1),
  // time now; the writer frees the stream.
  void AddStream(std::unique_ptr<QIODevice> ASource, const QString &AName, bool ACompress);
  // Takes back the last entry when it is a directory entry and returns its
  // name; else returns an empty text.
  QString RemLastDir();

  // Writes the central directory and the end records; once, after the last
  // entry.
  void WriteDirectory();
  // Reads every stored entry back and checks it (see the codes).
  void Verify();
  // Puts the complete archive in place under its final name (see the safety
  // contracts). Raises EZipError when it cannot; the temporary files are then
  // removed and an existing archive is left as it was (unless the failure
  // came in the middle of replacing its segments).
  void Close();
  // Close, but in place under NewName (segments NewName.z01, ...), a name
  // in the archive's folder (a path names that folder's file of its name).
  void RenameZipFile(const QString &NewName);
  // Closes the archive and removes its files (the temporary ones, or the
  // archive in place after Close).
  void DeleteZipFile();

  // Thread-safe: hold, release or stop the running entry worker. A cancel
  // also fails every later file entry and the verification, and keeps the
  // archive from being put in place.
  void Suspend();
  void Resume();
  void Cancel();

  // True when the archive is split and ASpace more bytes would not fit into
  // the current segment.
  bool CheckSegment(qint64 ASpace) const;
  // Closes the current segment and starts the next one: 0, 0x107 when
  // OnFullDisk gave up, 0x11F when the segment files could not be switched
  // (the archive is then closed).
  int NewSegment();

protected:
  bool CopyCanceled() const override { return FCanceled.load(); }

private:
  class TSegmentWriter;

  // The checks of AddFile before the file is opened; raises.
  QString CheckFileEntry(const QString &FileName, int missingCode);
  // The data of the planned file SourceName coded ahead, when it was planned
  // for exactly this call; planned files before it are dropped.
  std::optional<TZipStagedEntry> TakePlanned(const QString &SourceName, bool ACompress,
                                             bool withFindData);
  // Stops and ends the helpers; planned files not taken are dropped.
  void EndPlan();
  // One file whose data the stager made (or opened) ahead.
  void AddStagedFile(const QString &SourceName, const QString &entryName, bool ACompress,
                     TZipStagedEntry staged, int &ARatio);
  // The header of a file entry (stored or encrypted name, time, size, AES
  // field); compress receives whether its data is deflated.
  TZipLocalHeader FileEntryHeader(const QString &entryName, const TFileMeta &meta, bool ACompress,
                                  bool &compress);
  // The end shared by AddFile and AddStagedFile: ratio, attributes, entry.
  struct TEntryWritten;
  void FinishFileEntry(const QString &SourceName, const QString &entryName,
                       const TZipLocalHeader &hdr, const TEntryWritten &w, bool compress,
                       const TFileMeta &meta, int &ARatio);
  // Narrows the archive's mode by a source file and its folder.
  void NarrowToSource(const QString &SourceName, const TFileMeta &meta);
  // The permission bits of the complete archive: no more open than the
  // most private source or folder it holds (its owner may always read and
  // write it), less the umask.
  mode_t FinalMode() const;
  // Gives every segment FinalMode before the archive is put in place: 0 or
  // a code with msg.
  int SettleMode(QString &msg);

  QString EntryNameOf(const QString &path) const;
  void PrepareName(const QString &entryName, QByteArray &stored, QByteArray &encName,
                   quint16 &flags);
  [[noreturn]] void RaiseEntry(const char *text, int code, const QString &msg, bool archiveFault);
  // A failure of the archive itself: ErrorFlag now, and the archive is never
  // put in place (an entry that was taken back may have left it consistent,
  // but it no longer holds what the caller added).
  void MarkArchiveFailed();
  void WriteHeaderBytes(const QByteArray &bytes, int &code, QString &msg);
  // Where an entry went and what its data came to.
  struct TEntryWritten {
    int Segment = 0;
    qint64 Pos = 0;
    quint32 Crc = 0;
    qint64 UTotal = 0;
    qint64 CTotal = 0;
  };
  // Writes one file or stream entry: its header (a new segment first when
  // it does not fit), its data from source through a worker (deflated when
  // compress, encrypted with crypt), and CRC and sizes patched into the
  // header. On a failure the archive is cut back to before the entry and
  // text is raised. A file entry (meta given) is checked against meta and
  // fails after a cancel.
  TEntryWritten WriteEntry(const char *text, const TZipLocalHeader &hdr,
                           std::unique_ptr<QIODevice> source, const TFileMeta *meta, qint64 size,
                           bool compress, TEncryption *crypt);
  // The same for data coded ahead: header (with CRC and sizes) and data are
  // written as they are; action names the data in the progress reports.
  TEntryWritten WriteStagedEntry(const char *text, const TZipLocalHeader &hdr,
                                 const TZipStagedEntry &staged, TFileAction action);
  [[noreturn]] void FailEntry(const char *text, const TEntryWritten &w, int code,
                              const QString &msg);
  // Runs a worker and waits for it; the result without operation bits.
  int RunWorker(TZipThread &worker, QString &SysErrMsg, quint32 *crc = nullptr,
                qint64 *utotal = nullptr, qint64 *ctotal = nullptr);
  TThreadPriority WorkerPriority() const;
  int PatchHeader(int segment, qint64 pos, const TZipLocalHeader &hdr, QString &msg);
  // Cuts the archive back to pos in segment (removing later segments); false
  // when that failed (the archive is then closed).
  bool RollBack(int segment, qint64 pos);
  int CloseSegmentFile(QString &msg);
  // Puts the archive in place as target, a name in its folder.
  void Commit(const QString &target);
  void DiscardFiles();
  // The archive's files by their names in its open folder: removed (a
  // missing one is no failure), renamed (errno set on failure); the
  // segments an archive of that name has (0 when none or unreadable).
  bool RemoveName(const QString &name) const;
  bool RenameName(const QString &from, const QString &to) const;
  int ExistingSegmentCount(const QString &name) const;
  int FolderFd() const;
  QString TargetSegmentName(const QString &target, int index) const {
    return GetZipSegmentName(target, index);
  }

  TFileProgressEvent FOnVerifyProgress;
  TConfirmEvent FOnFullDisk;
  std::mutex FWorkerLock;
  TZipThread *ZipThread = nullptr;
  // The helpers of planned files (set under FWorkerLock) and the index of
  // each planned file not yet taken.
  std::unique_ptr<TZipEntryStager> FStager;
  QHash<QString, size_t> FPlanned;
  bool FResetArchive = false;
  std::atomic<bool> FCanceled{false};
  qint64 fMaxSize = 0;

  QString FFinalName;
  QString FFinalLeaf; // its name in the archive's folder
  std::unique_ptr<TZipEntryCoder> FCoder;
  std::unique_ptr<TSegmentWriter> FSegWriter;
  bool FDirWritten = false;
  bool FVerifyFailed = false;
  bool FArchiveFailed = false; // sticky: see MarkArchiveFailed
  bool FCommitted = false;
  QString FCommittedName;
  QString FSegmentError; // message of the last failed NewSegment
  // The permission bits every source and folder added has (see FinalMode),
  // and the last file's folder with its bits.
  mode_t FSourceModes = 0777;
  QString FLastParent;
  mode_t FLastParentMode = 0777;
};

} // namespace kelbrin
