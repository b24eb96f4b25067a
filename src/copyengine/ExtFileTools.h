#pragma once
// The copy workers: one thread per single-file operation (copy, gzip, encrypt,
// zip one file, restore, verify, compare). This unit holds their root
// TCopyThread with the buffer loops, pause, user break, progress reports,
// completion and verification of the destination and the result code; the
// plain copy; the stream-to-stream worker TCopyStreamThread; the copy options.
// The backup copy of one file, TWinCopyThread, is in WinCopyThread.h, the
// storage forms and the tests of their names in FormCodec.h.
//
// Owner's side
// ------------
//   auto w = std::make_unique<TWinCopyThread>(src, dest, nullptr, options, bufSize);
//   w->SetOnProgress(handler);            // configure before Start
//   w->Start();
//   while (!w->WaitFor(100)) { ...SetPaused / CancelThread as the user asks... }
//   int code = w->ErrorCode();            // results only once Done()
//   // a worker that does not end in time: TWorkerThread::CancelAndHandOver(std::move(w));
//
// Threads: a worker runs its work in a thread of its own, taken from the
// worker pool (WorkerThreads.h). The owner's thread configures it before Start
// and afterwards only calls SetPaused, CancelThread, Done and WaitFor (all
// thread-safe), and reads the results once Done() is true. Progress handlers run in the worker's
// thread; the worker waits until a handler returns (that is how a speed limit slows a copy).
// Reports of bytes done are throttled to about ten a second; the opening report of each step and
// the last report of a loop are always delivered. No exception leaves a worker: an unexpected one
// ends the work with an error code and its text.
//
// Results are file-operation error codes (foundation/FileConsts.h): the cause of
// the failing step with its severity, or-ed with the worker's operation bits
// (ErrorType). 0 = success; failures after the data was copied are warnings.
//
// Subclass contract (gzip, encrypted and zip workers, the FTP workers)
// --------------------------------------------------------------------
// - Override Execute. Do the work with the protected operations below; each
//   returns 0 or a code without operation bits (MakeFileError(fec..., fes...)).
//   End Execute with FinishThread(result), exactly once.
// - Open destinations with OpenFiles or CreateDest: they give the worker a
//   writer (TStoreWriter, from the owner's opener or by default the engine's
//   staged local writer), and sDest is its device; FinishThread commits the
//   writer (puts the data under the final name) only when the result is no
//   error and no stop; otherwise the data is dropped. Work that reads back
//   what it wrote (verification) reads DestWorkName().
// - Every loop over buffers calls WaitIfPaused() before each buffer, tests
//   UserBreak() after each buffer (result fecUserBreak = 128) and reports with
//   Report(action, bytes, speedLimit, last) (a negative count opens a step and
//   is always delivered). Data that only goes to memory or a temporary file
//   is reported with speedLimit false.
// - Read with ReadSource (short reads are read again; a short result is the
//   end of the data) and write with WriteDest (0x105 write failure, 0x107 full
//   disk or short write), so codes and texts stay the same in every worker.
// - An encryption object handed to a worker is attached with SetEncryption: it
//   then waits on the worker's pause and reports through the worker's handler.
// - A subclass that adds members used by its Execute calls StopThread() first
//   in its destructor, so that the thread has ended before they are destroyed.
// - CopyByStream lets the kernel copy the data when nothing needs the CRC (no
//   verification); FCrc is then not computed. A worker that needs FCrc of a
//   plain copy clears FKernelCopy. The encrypted copy (".enc") computes FCrc
//   only for its verification too.
// - Use the transfer buffer Buffer() (FBufSize bytes); never allocate big
//   buffers per file. Intermediate data that does not fit in memory goes into
//   a TTempFileStream in TempDir() (it has no name and vanishes when closed).

#include "copyengine/CopyStreams.h"
#include "copyengine/FileActions.h"
#include "copyengine/StoreWriter.h"
#include "copyengine/WorkerThreads.h"
#include "copyengine/ZStreams.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/FindFiles.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

class QIODevice;

namespace kelbrin {

class TExtFileStream;

class TEncryption;
struct TZipDataHooks;
struct TZipDataResult;

// A set of the values of an enumeration whose values are 0..31, one bit each in
// the order of the enumeration (the bit order the settings store).
template <typename E> class TEnumSet {
public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> items) {
    for (E e : items)
      FBits |= Bit(e);
  }
  static constexpr TEnumSet FromBits(quint32 bits) {
    TEnumSet s;
    s.FBits = bits;
    return s;
  }
  constexpr quint32 Bits() const { return FBits; }
  constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr TEnumSet &Include(E e) {
    FBits |= Bit(e);
    return *this;
  }
  constexpr TEnumSet &Exclude(E e) {
    FBits &= ~Bit(e);
    return *this;
  }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
  static constexpr quint32 Bit(E e) { return quint32(1) << int(e); }
  quint32 FBits = 0;
};

// The options of the backup copy of one file (TWinCopyThread).
enum TCopyOption : int {
  coCompress,     // gzip-compressed copy
  coZipCompress,  // single-file zip (deflated with coCompress or when encrypted)
  coVerify,       // read the copy back and check it; also write-through
  coOverwrite,    // replace an existing destination
  coStorage,      // document summary property sets (none on this system)
  coAltStreams,   // user extended attributes
  coPermissions,  // mode bits, owner and group where allowed, ACLs
  coAttributes,   // read-only and archive state of the source
  coTimeStamp,    // time stamps of the source
  coCreationTime, // include access (and creation) times when setting them
  coCheckTime,    // replace impossible or future times by now
  coNoCache,      // write-through
  coResetArchive, // clear the archive state of the copy
};
using TCopyOptions = TEnumSet<TCopyOption>;

// scmCopy: a plain copy is made by the system's file copy instead of the
// buffer loop; scmQuiet: without the system's own progress display (there is
// none here).
enum TShellCopyMode : int { scmCopy, scmQuiet };
using TShellCopyModes = TEnumSet<TShellCopyMode>;

// Deflate levels: zlib 0, 1, its default (6) and 9.
enum TCompressionLevel : int { zcNone, zcFastest, zcDefault, zcMax };
int ZLibLevel(TCompressionLevel level);

inline constexpr int DefaultCopyBufferSize = 2 * 1024 * 1024;
inline constexpr quint32 DefaultVerifyDelay = 5; // seconds

// Texts of a source that changed size while it was copied.
inline constexpr char rsSourceShrank[] = "The file became shorter while it was copied";
inline constexpr char rsSourceGrew[] =
    "The file grew while it was copied; the copy holds all of it";
inline constexpr char rsSourceChanged[] =
    "The file was changed while it was copied; the copy was discarded";

// The device a worker's output goes to (its writer's, borrowed) or that it
// reads back (owned): reset lets go of either, closing the writer's device
// (errors swallowed) and destroying an owned one, as a worker lets go of its
// streams. Destroying it closes nothing borrowed (the writer may be gone).
class TDestDevice {
public:
  TDestDevice() = default;
  TDestDevice(const TDestDevice &) = delete;
  TDestDevice &operator=(const TDestDevice &) = delete;
  template <typename T> TDestDevice &operator=(std::unique_ptr<T> owned) {
    reset();
    FOwned = std::move(owned);
    FDevice = FOwned.get();
    return *this;
  }
  // Writes into the writer's device (not owned) until reset.
  void Borrow(QIODevice &device) {
    reset();
    FDevice = &device;
  }
  void reset();
  QIODevice *get() const { return FDevice; }
  QIODevice &operator*() const { return *FDevice; }
  QIODevice *operator->() const { return FDevice; }
  explicit operator bool() const { return FDevice != nullptr; }
  // The writer's device is held.
  bool Borrowed() const { return FDevice && !FOwned; }

private:
  QIODevice *FDevice = nullptr;
  std::unique_ptr<QIODevice> FOwned;
};

// ---------------------------------------------------------------------------
// What a copy worker that has run leaves of its file (TCopyThread::
// TakePending): its result and, with a deferred commit, its destination
// staged and not yet in place. An owner that runs one worker for file after
// file takes this out of it after each file, so that the worker may go on
// with the next while the owner puts this copy in place. Destroying it
// before Commit drops the staged data. One thread at a time.
class TPendingCopy {
public:
  TPendingCopy() = default;
  ~TPendingCopy();
  TPendingCopy(const TPendingCopy &) = delete;
  TPendingCopy &operator=(const TPendingCopy &) = delete;

  int ErrorCode() const { return FError; }
  const QString &SysErrorMsg() const { return FSysErrMsg; }
  int Ratio() const { return FRatio; }
  // As TCopyThread::DestFolderId, once committed.
  std::pair<quint64, quint64> DestFolderId() const { return FDestFolderId; }
  // As TCopyThread::StagedAway and MoveStagedTo.
  bool StagedAway() const { return FWriterPending && FStagedWriter && FStagedWriter->IsAway(); }
  [[nodiscard]] bool MoveStagedTo(const TOpenFolderRef &folder) {
    return FWriterPending && FStagedWriter && FStagedWriter->MoveTo(folder);
  }
  // As TCopyThread::CommitDeferred: puts a staged destination in place
  // (nothing when none is pending) and returns the final ErrorCode.
  int Commit();

private:
  friend class TCopyThread;
  std::unique_ptr<TStoreWriter> FWriter;
  TStagedWriter *FStagedWriter = nullptr;
  bool FWriterPending = false;
  int FError = 0;
  int FErrFlag = 0;
  int FRatio = 1000;
  QString FSysErrMsg;
  std::pair<quint64, quint64> FDestFolderId{0, 0};
};

// ---------------------------------------------------------------------------
// Root of the copy workers; by itself the plain copy of one file.
class TCopyThread : public TWorkerThread {
public:
  // ABufSize <= 0 takes DefaultCopyBufferSize. Workers are created stopped:
  // configure, then Start.
  TCopyThread(const QString &ASourceName, const QString &ADestName,
              int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TCopyThread() override;

  // Configuration (before Start).
  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool value) { FCheckTime = value; }
  bool CopyAttr() const { return FCopyAttr; }
  void SetCopyAttr(bool value) { FCopyAttr = value; }
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool value) { FCopyCrTm = value; }
  bool CopyPermissions() const { return FCopyAcl; }
  void SetCopyPermissions(bool value) { FCopyAcl = value; }
  bool CopyStorage() const { return FCopyStorage; }
  void SetCopyStorage(bool value) { FCopyStorage = value; }
  bool CopyAltStreams() const { return FCopyAltStreams; }
  void SetCopyAltStreams(bool value) { FCopyAltStreams = value; }
  bool CopyTimeStamp() const { return FCopyTimeStamp; }
  void SetCopyTimeStamp(bool value) { FCopyTimeStamp = value; }
  quint32 VerifyDelay() const { return FMaxWait; }
  void SetVerifyDelay(quint32 seconds) { FMaxWait = seconds; }
  bool Overwrite() const { return FOverwrite; }
  void SetOverwrite(bool value) { FOverwrite = value; }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool value) { FResetArchive = value; }
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes value) { FShellCopy = value; }
  // A non-empty path of an existing folder, stored with a trailing '/'; any
  // other value gives the program's private temporary folder.
  QString TempDir() const;
  void SetTempDir(const QString &value);
  // True: write-through and sequential; false: sequential only.
  void SetNoWriteCache(bool value);

  // Results (once Done).
  int ErrorType() const { return FErrFlag; }
  // The open folder (device and inode) the copy was put in; {0, 0} when it
  // went by its path or is not in place.
  std::pair<quint64, quint64> DestFolderId() const { return FDestFolderId; }
  int ErrorCode() const { return FError; }
  // Compressed size per thousand of the data; 1000 when nothing was compressed.
  int Ratio() const { return FRatio; }
  const QString &SysErrorMsg() const { return FSysErrMsg; }
  qint64 UncompressedTotal() const { return UTotal; }
  qint64 CompressedTotal() const { return CTotal; }

  // The source as the caller has just listed it, a regular file (set before
  // Start): OpenFiles takes its size, times and attributes from here instead
  // of looking the path up again. A source that is gone by then fails as
  // without it.
  // archiveRead false: the listing left the archive state out (its bit is
  // set); the worker reads it through the source it opens.
  void SetSourceData(const TFindData &found, bool archiveRead = true);
  // A source that is an open stream instead of a file (a file of a portable
  // device), set before Start: name, size, attributes and times come from
  // data, the bytes from data.StreamData.FileStream, which the worker shares
  // with the caller and reads until it ends. A stream that delivers fewer
  // bytes than the size is an error (0x104), however its reads are cut.
  void SetStreamSource(const TFileData &data);

  // Deferred commit (set before Start): a worker that succeeds leaves its
  // staged destination pending instead of putting it under its final name,
  // so that an owner that runs workers ahead of their turn makes their copies
  // visible in its own order. The owner calls CommitDeferred once the worker
  // is Done, or drops the copy by destroying the worker.
  void SetDeferCommit(bool value) { FDeferCommit = value; }
  // Open folders for a listed source and a staged destination (set before
  // the worker runs, by an owner that runs copies one after another in one
  // thread, TCopyBatch): the source is opened and the destination made and
  // put in place by their names in these folders. Not owned; used only while
  // the worker runs in the owner's thread (the destination's folder is kept
  // until the copy is put in place). nullptr: whole paths.
  void SetFolderCache(TFolderCache *folders) { FFolders = folders; }
  // The same for a worker that runs in a thread of its own while its owner
  // goes on (the walk's own copies): it keeps a copy of the owner's cache,
  // whose folders the owner has opened, and opens any other it needs in its
  // copy only. The folders stay open as long as the worker.
  void SetOwnFolders(const TFolderCache &folders) {
    FOwnFolders = folders;
    FFolders = &FOwnFolders;
  }
  // A deferred copy whose destination folder may not exist yet (set before
  // Start, with a folder cache): it is staged as an unnamed file in dir, an
  // existing folder above it on the same file system, and the owner moves it
  // to its folder (MoveStagedTo) once that is there, before CommitDeferred.
  // Where dir takes no unnamed file the copy fails (it is made again in its
  // turn).
  void SetStageDir(const QString &dir) { FStageDir = dir; }
  // A copy staged in its stage folder, not yet moved to its own.
  bool StagedAway() const { return FStagedWriter && FStagedWriter->IsAway(); }
  // Moves it to its own folder, now there (once Done): false when it cannot
  // be linked there (another mount) or nothing is staged away.
  [[nodiscard]] bool MoveStagedTo(const TOpenFolderRef &folder) {
    return FStagedWriter && FStagedWriter->MoveTo(folder);
  }
  // Puts a deferred destination in place (nothing when none is pending) and
  // returns the final ErrorCode, with a failed commit as FinishThread reports
  // it. From the owner's thread, once Done.
  int CommitDeferred();
  // Takes the worker's result and its pending destination out of it (once
  // Done): the worker keeps neither, and may be made ready for another file
  // (Rearm). nullptr while it has not run.
  std::unique_ptr<TPendingCopy> TakePending();

  // The writer of the destination (set before Start): the worker writes its
  // output through the writer the opener gives it instead of staging
  // DestName itself (the default: the engine's staged local writer on
  // DestName). A writer that is no local file (File() null) takes the data
  // alone: the worker sets no properties on it and cannot read it back.
  void SetWriterOpener(TWriterOpener opener) { FWriterOpener = std::move(opener); }
  // The same through the one opener of a store's copies, asked with DestName
  // (a writer opener set as well goes first).
  void SetCopiesOpener(TCopiesOpenerRef opener) { FCopiesOpener = std::move(opener); }

  // Sets the user break; the work stops after its current buffer with 128.
  virtual void CancelThread();
  // Frees the source and destination streams, swallowing errors (a source
  // file's stream is closed and kept for the worker's next source, see
  // OpenListedSource). From the worker's own thread, or after it has ended.
  void ReleaseStreams();
  // Gives the transfer buffer back to its pool once the work has ended, for
  // an owner that keeps ended workers for their results.
  void DropBuffer();

protected:
  void Execute() override;
  void EndAfterFailure(const QString &message) override;
  // Makes a worker that ran in its owner's thread (RunHere) and whose
  // result was taken (TakePending) as a new one made for ASourceName and
  // ADestName would be: every setting and state of this class back to its
  // first value, not started. A subclass's own Rearm starts its part anew
  // the same way and calls this first. The transfer buffer stays (given
  // back by DropBuffer as before), and so do the streams of the last source
  // and of its deferred destination, closed (FSpareSource, FSpareDest).
  void Rearm(const QString &ASourceName, const QString &ADestName, int ABufSize,
             TThreadPriority APriority);
  // The transfer buffer of FBufSize bytes (at least), taken at its first use.
  TTransferBuffer &Buffer();
  // Ends the work: waits while paused, commits or discards a staged
  // destination, fixes Ratio, SysErrorMsg and ErrorCode, and marks it done.
  virtual void FinishThread(int AError);
  // Delivers one report to the handler (FAction, FCount, FEnableSpLimit keep it).
  virtual void DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit);

  // Throttled reporting for loops: a negative count (a new step), the first
  // count after it and a last report always go out; others at most every
  // 100 ms per action.
  void Report(TFileAction AAction, qint64 ACount, bool ASpeedLimit, bool ALast = false);

  // --- operations for descendants: 0 or a code without operation bits ---
  // AUnnamedDest: see CreateDest.
  int OpenFiles(bool AUnnamedDest = false);
  // Opens the destination's writer (DestNameXL staged, or the owner's
  // opener's) and sDest on its device.
  // AUnnamed: the worker writes the destination only through sDest and
  // opens it only by DestWorkName (never renames, deletes or links it by
  // that name), so it may be staged as an unnamed file (TStagedDest).
  // ALookFirst: a destination name that is taken (without overwriting) is
  // refused before the copy; else only when the copy is put in place.
  int CreateDest(bool AUnnamed = false, bool ALookFirst = true);
  // The owner set an opener; the writer CreateDest opened, while pending.
  bool HasWriterOpener() const { return bool(FWriterOpener); }
  TStoreWriter *DestWriter() const { return FWriterPending ? FWriter.get() : nullptr; }
  // Opens SourceNameXL as a regular file (no link followed) and describes it
  // in SourceFileData from the open file; false, with nothing open, when the
  // look by path must tell what it is.
  bool OpenUnlistedSource(std::unique_ptr<TExtFileStream> &file);
  // Opens the listed source SourceNameXL into FSourceMeta (by its name in
  // its open folder where FFolders has one); raises as TExtFileStream. The
  // stream of the worker's last source, closed, is opened again for it
  // where there is one (a renewed worker makes no stream per file).
  std::unique_ptr<TExtFileStream> OpenListedSource();
  // Makes the new staged destination dstFd share the extents of the source
  // srcFd (both at their start) when the file system can, and moves both
  // past size; false (nothing changed) when the data must be copied.
  bool TryClone(int srcFd, int dstFd, qint64 size);
  // Whether the source's archive state decides anything of this copy (its
  // attributes or a header that records them); when not, a source opened
  // without a listing is not asked for it.
  virtual bool SourceArchiveMatters() const { return true; }
  // The file that holds the destination's data now: the staging file while
  // it is pending, else DestNameXL.
  QString DestWorkName() const;
  int CopyStreamData(QIODevice *Source, QIODevice *Dest, qint64 ALength, bool ASpeedLimit);
  int InflateStream(QIODevice *Source, QIODevice *Dest, qint64 ALength, bool ASpeedLimit);
  int InflateGzData(QIODevice *Source, QIODevice *Dest, bool ASpeedLimit);
  // Sizes not known to the caller are -1 (then asked of the devices).
  int CompareStreams(QIODevice *First, QIODevice *Second, bool ASpeedLimit, qint64 AFirstSize = -1,
                     qint64 ASecondSize = -1);
  int CompleteDestFile(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                       const TFileTimestamps &ATimeStamps, quint32 AAttr);
  int CompleteDestFromSource(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl);
  int CopyDocSummary();
  int OpenVerifyStream(const QString &AFileName);
  int VerifyCopy();
  int CopyByStream();
  int CopyByShell();
  // After the source was read to its end: 0 when the open source still has
  // the modification time it had when OpenFiles opened it, or a size other
  // than then (a file that grew was copied whole; a shorter one failed in the
  // loop); else 0x104 with rsSourceChanged: it was rewritten in place while
  // it was read, so the copy may hold parts of two versions and must go.
  int CheckSourceUnchanged();
  // Keeps a Windows-style code for the failure text; true when ACode != 0.
  bool SetSysError(int ACode);
  // Reads count bytes (again after short reads); 0 or 0x104 with the text.
  int ReadSource(QIODevice *Source, char *data, qint64 count, qint64 &got);
  // Writes count bytes; 0, 0x105 or 0x107 with the text.
  int WriteDest(QIODevice *Dest, const char *data, qint64 count);
  // WriteDest with the text put in *msg (for a helper thread of the worker,
  // which must not touch the worker's fields).
  static int WriteDevice(QIODevice *Dest, const char *data, qint64 count, QString *msg);
  // Attaches (or with nullptr detaches) an encryption object: it waits on this
  // worker's pause and reports through its handler. Not owned.
  void SetEncryption(TEncryption *AEncryption);
  // The zip steps of every worker (single-file copies, archives): ZipHooks gives
  // them this worker's pause, user break and throttled reports; TakeZipResult
  // keeps a step's CRC, byte counts and failure text and gives its code.
  TZipDataHooks ZipHooks();
  int TakeZipResult(const TZipDataResult &r);
  // Writes the open source (from its current place) as a single-file zip
  // copy into Dest: refused (0x101) for a name the entry cannot hold as it
  // is; else deflated with FCompress, encrypted with FCrypting.
  int WriteSingleZipData(QIODevice &Dest);

  // Fields (names as the workers' code knows them).
  bool FCheckTime = true;
  TShellCopyModes FShellCopy;
  bool FCompress = false; // only then Ratio is computed
  int FSysError = 0;      // Windows-style code of a failed step, 0 = none
  bool FEnableSpLimit = false;
  int FError = 0;
  int FErrFlag = feoCopy;
  QString FSysErrMsg;
  QString SourceName, DestName;
  QString SourceNameXL, DestNameXL;
  QString fTmpDir; // empty: the program's private temporary folder (TempDir)
  TFileData SourceFileData;
  qint64 FBufSize = 0;
  std::unique_ptr<QIODevice> sSource;
  TDestDevice sDest;
  quint32 FMaxWait = DefaultVerifyDelay;
  quint32 FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  bool FCopyTimeStamp = true, FCopyAttr = true, FResetArchive = false, FCopyCrTm = false,
       FCopyStorage = false, FCopyAltStreams = false, FCopyAcl = false, FOverwrite = false,
       FVerify = false;
  TCompressionLevel FCompLevel = zcDefault;
  quint32 FCrc = 0;
  qint64 UTotal = 0;
  qint64 CTotal = 0;
  int FRatio = -1;
  TEncryption *FCrypting = nullptr;
  TFileAction FAction = acNone;
  qint64 FCount = 0;
  // The permission bits of the destination (TStagedWriteOptions::Mode): those
  // of the source as OpenFiles opened it. A worker whose data comes from
  // elsewhere sets its own before CreateDest.
  mode_t FDestMode = 0666;
  // CopyByStream may let the kernel copy the data (no CRC is computed then);
  // cleared by workers that need Crc of a plain copy. Verification clears it.
  bool FKernelCopy = true;

private:
  // Taken at its first use (Buffer), never read but through it: a copy the
  // kernel makes needs none.
  std::unique_ptr<TTransferBuffer> FBuffer;
  // The stream of the last source, closed by ReleaseStreams: nothing of its
  // file is open or read through it until OpenSourceStream opens it anew.
  std::unique_ptr<TExtFileStream> FSpareSource;
  // The stream of the last deferred destination, closed once its data was
  // complete (FinishThread): the next destination's staged writer writes
  // through it (TStagedWriteOptions::Spare) instead of a new one.
  std::unique_ptr<TWriteFileStream> FSpareDest;
  // OpenListedSource's open of the entry name of dirFd (AT_FDCWD: a path).
  std::unique_ptr<TExtFileStream> OpenSourceStream(int dirFd, const char *name);
  // Puts the writer's data in place (CommitDeferred, FinishThread); drops it.
  int CommitDest();
  void DiscardDest();

  int CompleteOpenDestFile(TWriteFileStream &file, bool ACopyStorage, bool ACopyAltStreams,
                           bool ACopyAcl, const TFileTimestamps &ATimeStamps, quint32 AAttr);
  int KernelCopyData(qint64 &ALeft, bool ASpeedLimit, bool &fallBack, bool &grew);
  int CopySourceGrowth(bool &grew);
  int SaveVerifyCrcOfSource();
  friend class TPendingCopy;
  // The code of a commit that failed with the system error err.
  static int CommitErrorCode(int err);

  // Metadata of the source as its open descriptor FSourceMetaFd had it (-1:
  // none), for giving the copy its properties without path look-ups.
  TFileMeta FSourceMeta;
  int FSourceMetaFd = -1;
  // The open source's size and modification time when OpenFiles opened it
  // (FSourceOpenFd -1: unknown), for CheckSourceUnchanged.
  qint64 FSourceOpenSize = 0;
  TUnixTime FSourceOpenMTime;
  int FSourceOpenFd = -1;
  bool FFinishing = false;
  bool FDeferCommit = false;
  TWriterOpener FWriterOpener;
  TCopiesOpenerRef FCopiesOpener;
  // The destination's writer while its data is pending (FWriterPending);
  // FStagedWriter: the same when it is the engine's own staged writer.
  std::unique_ptr<TStoreWriter> FWriter;
  TStagedWriter *FStagedWriter = nullptr;
  std::pair<quint64, quint64> FDestFolderId{0, 0}; // see DestFolderId
  bool FWriterPending = false;
  TFolderCache *FFolders = nullptr;
  TFolderCache FOwnFolders; // see SetOwnFolders
  QString FStageDir;        // see SetStageDir
  bool FHaveSourceData = false;
  bool FSourceArchiveUnread = false;
  bool FStreamSource = false;
  TFileData FStreamData;
  TFindData FSourceData;
  bool FStepOpened = false;
  TFileAction FLastAction = acNone;
  std::chrono::steady_clock::time_point FLastReport;
};

// ---------------------------------------------------------------------------
// Copies ALength bytes from one open stream to another (neither owned; both
// must stay alive until the worker has ended). Results: 0, or with the copy
// bits and error severity 0x1104 (read failed or the source ended early),
// 0x1105 (write failed), 0x1107 (short write, full disk), 0x1080 (cancelled).
class TCopyStreamThread : public TWorkerThread {
public:
  TCopyStreamThread(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit,
                    int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TCopyStreamThread() override;

  int ErrorCode() const { return FError; }
  const QString &SysErrorMsg() const { return FSysErrMsg; }
  qint64 Total() const { return FTotal; }
  void CancelThread() { SetUserBreak(); }

protected:
  void Execute() override;
  void EndAfterFailure(const QString &message) override;

private:
  int FError = 0;
  QString FSysErrMsg;
  qint64 FLength = 0;
  qint64 FTotal = 0;
  bool FSpeedLimit = false;
  qint64 FBufSize = 0;
  std::unique_ptr<TTransferBuffer> FBuffer;
  QIODevice *sSource = nullptr;
  QIODevice *sDest = nullptr;
  TFileAction FAction = acCopy;
  qint64 FCount = 0;
  std::chrono::steady_clock::time_point FLastReport;
};

} // namespace kelbrin
