#pragma once
// The walk of a source folder and the decision for each of its files: the
// folders below a source folder in name order (sub-folders before the files
// of their parent), links followed, recorded or ignored, every selected file
// judged against its old copy (locally from the folder's directory entries,
// on a server from its listing) and handed to the copy, which a local worker
// runs while the walk goes on (RunWalkDecision.cpp: StartFileCopy is the
// hand-off to the copy) and an upload finishes within the file's step
// (RunWalkFtp.cpp). The class's files: RunWalk.cpp (the folders),
// RunWalkDecision.cpp (one file's decision and its hand-off to the copy),
// RunWalkAhead.cpp (copies run ahead into the next folders), RunWalkFtp.cpp
// (the files on a server); the state of one call and of one file's copy,
// which they work on, is below them in RunWalkState.h.
//
// TRunWalk sees its run through TWalkContext: the run's steps (supervisor,
// file operations, destination and its store, zip archives, log, mail,
// progress), the run's site (TWalkRun), the run's decisions (TRunState: what
// its start and preparation set, read only), its results (TRunResults: the
// counters) and the walk's own values (TRunWalkValues), made once per run
// object. Nothing on a file's path goes through a virtual
// call of the context; the walk's own state (the walk chain, listings read
// ahead, copies run ahead, the refresh times of the progress texts) is
// private and starts afresh with every run.
//
// The per-folder step (TRunFolder, RunFolder.h) drives it through
// CopyDirectoryTree. Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "foundation/FileUtils.h"
#include "platform/PathIdentity.h"
#include "run/RunCompletion.h"
#include "run/RunPrefetch.h"
#include "run/RunTypes.h"
#include "run/TaskDirs.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelbrin {

class TFtpUploadAhead;

class TBackupLog;
class TCopyPrefetch;
class TCopyPlanAhead;
class TCopyThread;
class TDestStore;
class TEncryption;
class TRunDestination;
class TRunExitCode;
class TRunFileOps;
class TRunHost;
class TRunMail;
class TRunProgress;
class TRunResults;
struct TRunState;
struct TRunWalkValues;
class TRunSupervisor;
class TRunZip;
class TRunUpload;
class TRunSync;
class TSharedListings;
class TTaskModel;
class TWalkListings;
struct TFindData;

struct TWalkCall;   // one call of the walk (RunWalkState.h)
struct TSingleCopy; // one file's copy and its old copy (RunWalkState.h)

// Makes the worker of one local copy (a TWinCopyThread); tests put their own
// in place (SetCopyWorkerFactory).
using TCopyWorkerFactory = std::function<std::unique_ptr<TCopyThread>(
    const QString &Source, const QString &Dest, TEncryption *Encryption, TCopyOptions Options,
    int BufferSize, TThreadPriority Priority)>;

// What the walk asks of its run beyond its steps: the completion of a copy
// with what only the run does around it (the archives, the uploads, the
// source's archive bit), the volume check of a source folder, a new
// synchronisation and the selection context. The run driver implements it.
class TWalkRun {
public:
  using TKeptPlace = TRunCompletion::TKeptPlace;
  // Waits for the pending copy, puts it in place under its final name
  // (keeping or deleting the old copy, then removing the other forms of the
  // file) and returns the file state (TFileState): copied, destination
  // full, else the file-operation code.
  virtual int FinishFileCopy(TWalkCall &W, TCopyProps &Props) = 0;
  // A finished new copy put in place (TRunCompletion::Place).
  [[nodiscard]] virtual int PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) = 0;
  // Counts and logs a file's outcome and says what the walk does next.
  virtual TCopyVerdict EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) = 0;
  virtual TKeptPlace KeptPlaceOf(const TWalkCall &W, const QString &DDir, const QString &DName,
                                 const QString &EName) = 0;
  // The volume of a source folder: Path/Drive/RelPath out; a share that
  // could not be connected gives its system error code in ConnectError.
  virtual TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                                   QString &Path, QString &Drive, QString &RelPath,
                                   int *ConnectError = nullptr) = 0;
  // A synchronisation of the destination folder DestRoot (on an FTP
  // destination the server folder) with the source folder SrcRoot of Entry
  // (RunSync.h). DestName: the destination as the progress window shows it.
  virtual TRunSync NewSync(TExtensionList &Entry, const QString &SrcRoot, const QString &DestRoot,
                           const QString &DestName = QString()) = 0;
  // The selection context of this run (command-line period, today, last backup).
  virtual TSelectionContext SelectionContext() const = 0;

protected:
  ~TWalkRun() = default;
};

// What the walk, the decision and the per-folder step see of their run:
// its steps, its site (TWalkRun) and its state, bound once when the run
// object is made. The run's values are read from the state as the run's
// preparation sets them.
struct TWalkContext {
  TWalkRun &Run;
  TTaskModel &Model;
  TBackupLog &Log;
  TRunHost &Host;
  TRunProgress &Progress;
  TRunExitCode &ExitCode;
  TRunSupervisor &Supervisor;
  TRunFileOps &FileOps;
  TRunDestination &Destination;
  TRunZip &Zip;
  TRunMail &Mail;
  TRunUpload &Upload;         // the hand-off of copies to a server
  TRunCompletion &Completion; // its status line
  // The run's decisions, which the walk reads: the medium, the shadow
  // copy's drive mapping, the scan's listings, the destinations left out.
  const TRunState &State;
  // What the walk produces (RunWalkValues.h): it adds to TotalSize, sets
  // SyncFailed and DstIgnore, keeps its copy in flight, the source folder's
  // file system and the copies' destination folder there (CopyThread,
  // SourceType, CurDir), and whether its listings carry the files' archive
  // states.
  TRunWalkValues &WalkValues;
  // The run's counters and status, which the walk adds to and reads.
  TRunResults &Results;
};

class TRunWalk : private TWalkContext {
public:
  explicit TRunWalk(const TWalkContext &Context);
  ~TRunWalk();
  TRunWalk(const TRunWalk &) = delete;
  TRunWalk &operator=(const TRunWalk &) = delete;

  // Walks SrcBase/SubDir and below into DestBase (ShownBase: that folder
  // as the destination's medium names it where that is not DestBase, a
  // server's absolute folder; else empty); counters accumulate in the
  // run's Counters.
  void CopyDirectoryTree(const QString &SrcBase, const QString &DestBase, const QString &ShownBase,
                         const QString &SubDir, const QString &RealParent,
                         const TFileTimestamps &DirTimestamps, quint32 DirAttr, bool InclInherited,
                         bool Prompt, TExtensionList &Entry);

  // -- Progress of the run, refreshed at most every 100 ms unless Force --
  // The progress window's elapsed time.
  void ShowElapsedTime(bool Force = false);
  // The run's progress in the tray tip and the progress window's total bar.
  void ShowFileProgress(bool Force = false);

  // The destination folder of W's copies and sub-folders (RunWalkDest.cpp):
  // NoteDestFolder records the folder a copy of W goes into (the first one
  // known); DestFolderInPlace, at W's end, finds the folder as the copies'
  // trail holds it (Held; null where the destination has no local base)
  // and whether it is still the folder W's copies went into, standing at
  // its place below the base folder. A folder moved away, deleted or
  // replaced meanwhile is an error for the copies made into it (logged and
  // counted): false.
  void NoteDestFolder(const TWalkCall &W, const TOpenFolderRef &Folder);
  bool DestFolderInPlace(TWalkCall &W, TOpenFolderRef &Held);

  // -- What the copy completion and the zip archives use --
  // Options of a local copy's worker: the storage form and everything the
  // worker gives the copy itself (metadata, verification, write-through).
  TCopyOptions GetCopyOptions(bool Compress) const;
  // Sets a destination folder's times (all three with "CreationTime", else
  // the last write time); a failure is logged and counted as a warning.
  // Current: the folder as just looked at, when known; times it already
  // has are not set again (logged all the same).
  // Place: the open folder's own path (TOpenFolder::Place), through which
  // the times are set where given (Dir then only names it).
  bool SetFolderTimes(const QString &Dir, const TFileTimestamps &Ts, bool CheckTime,
                      const TFileMeta *Current = nullptr, const QString &Place = QString());
  // Clears the archive bit of a source that is still what was read
  // (WriteTime, Size); Failed with an error counted, the code returned.
  int ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size, bool &Failed);
  // Whether the walk of Entry will select Found (a regular file as listed)
  // for its folder's decision (WalkFiles); Compress: whether it is to be
  // compressed.
  bool WalkWouldSelect(const TExtensionList &Entry, const TFindData &Found,
                       const TSelectionContext &Context, bool &Compress) const;
  // Makes the worker of each local copy in place of a TWinCopyThread
  // (tests watch or hold the copies with it); set before the run starts.
  void SetCopyWorkerFactory(TCopyWorkerFactory Factory) { FCopyWorkerFactory = std::move(Factory); }
  // The copies run ahead of the walk, when there are (pause and cancel
  // reach them).
  TCopyPrefetch *Prefetch() const { return FPrefetch.get(); }
  // Batches of copies ahead that run side by side: 0 as many as the cores
  // allow (TCopyPrefetch); tests set 1, so that planned batches wait for
  // their turns.
  size_t PrefetchThreads = 0;

  // The size the file had before it became the destination copy EName: from
  // the single-file zip, the gzip header or the encrypted header (0 when it
  // cannot be read), else Size, the copy's own size.
  static qint64 GetStoredFileSize(const QString &EName, qint64 Size, bool Compress,
                                  bool ZipCompress, bool Encrypt);

private:
  class TScope; // the walk's depth and per-entry state during a call

  // ==== The walk ==========================================================
  // W's names and destination folder (by its three names).
  void InitWalkCall(TWalkCall &W, const QString &SrcBase, const QString &DestBase,
                    const QString &ShownBase, const QString &SubDir, bool Prompt);
  // Whether W's folder is selected by its entry's list, and what its
  // sub-folders inherit.
  void SelectWalkFolder(TWalkCall &W, bool InclInherited);
  // A link in place of W's folder: followed (its target becomes the real
  // folder), or recorded in a link file or ignored; false when the call
  // ends here (not followed, or a loop).
  bool TakeFolderLink(TWalkCall &W, const QString &RealParent);
  // W's folder is the destination inside the source: left out (logged once).
  bool IsExcludedDestFolder(const TWalkCall &W);
  // A followed link of the per-drive layout walked from its own place.
  void RebaseFollowedLink(TWalkCall &W);
  // The folder's log line and its destination folder (or its entry in the
  // run's archive); false when a link stands in place of the destination
  // folder (an error counted).
  bool AnnounceWalkFolder(TWalkCall &W);
  // Whether W's destination folder is a link as the parent's listing read
  // ahead says; empty where that holds no entry of it.
  std::optional<bool> DestFolderListedAsLink(const TWalkCall &W) const;
  // Lists W's folder and walks its sub-folders; Files gets its files. False
  // when the folder was not listed.
  bool WalkSubFolders(TWalkCall &W, std::vector<TFindData> &Files);
  // The files of W's folder walked, then the folder finished (its archive,
  // archive bit, destination folder, emptied source); false when the walk
  // ends (cancelled or a pending copy that cannot finish).
  bool TakeFolderFiles(TWalkCall &W, const std::vector<TFindData> &Files);
  // The files of one folder of the walk, taken one after the other.
  void WalkFiles(TWalkCall &W, const std::vector<TFindData> &Files);
  // Whether a regular file of W is taken for the copy decision: its type,
  // filters, drive mapping and (ArchiveRule) archive state; a file left out
  // is logged, one without its archive bit counted.
  bool IsWalkedFileTaken(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                         const TSelectionContext &Context, bool ArchiveRule);
  // After a folder's files: its archive bit at the source (no copied file
  // kept it), its destination folder (removed when empty and the task asks,
  // else attributes, times and permissions of the source folder), and the
  // source folder itself when the task deletes emptied folders.
  void ResetFolderArchiveBit(TWalkCall &W, quint32 DirAttr);
  void TidyDestFolder(TWalkCall &W, const TFileTimestamps &DirTimes, quint32 DirAttr);
  void DeleteEmptySourceFolder(TWalkCall &W, quint32 DirAttr);
  // The progress window's total grows when the run meets more than expected.
  void ShowTotalAmount();
  // Records a link that is not followed in "<name>.kllink" beside DestDir
  // (the link's destination folder: a local path, or on an FTP destination
  // an absolute server path), written in one step through the store:
  // a byte-order mark, "# Junction", the target as the link holds it, the
  // link type (1 junction, 2 symbolic link), CR LF after each line.
  bool WriteLinkFile(const QString &DestDir, const QString &Target, TReparseType Type);
  // The destination folder of W's files through the destination store, on
  // a local folder and on a server alike: whether it held anything
  // (DestFresh; locally the listing read ahead while the parent was walked
  // serves), what an interrupted run left under staging names removed
  // (locally), and the folder made when Create (else a missing one is made
  // with the first copy). A local folder is prepared before anything of it
  // is made; a server folder after its sub-folders, so that the connection
  // stays there with its listing for the decisions of the files. False
  // when the folder could not be made or read: its files are skipped (an
  // error counted and logged) or, with a lost connection, the run stops.
  bool PrepareDestFolder(TWalkCall &W, bool Create);
  // The listing of W's destination folder read ahead, when there is one:
  // DestFresh, DestListed and DestEntries from it.
  bool TakeDestReadAhead(TWalkCall &W);
  // The walk's listings of source folders and of the destination folders of
  // the next source folders (RunListing.h). The destination's are read ahead
  // when each destination name stands for one source name only
  // (DestListingsAllowed): the look-up of an old copy then costs no system
  // call (FindOldCopy).
  TWalkListings &WalkListings(); // made on first use
  bool DestListingsAllowed() const;
  // The old copy EName of a file of W, from its directory entry only: from
  // the folder's listing when there is one, else looked up.
  bool FindOldCopy(const TWalkCall &W, const QString &EName, TFindData &Dest) const;
  // The same for the copy C of a file of W, by its name in the listing
  // where its path would be the folder's joined with it.
  bool FindOldCopy(const TWalkCall &W, const TSingleCopy &C, TFindData &Dest) const;
  // Whether the walk of Entry needs the archive states of its files from the
  // listings: for the archive rule and its resets, a selection by them, the
  // detailed log, archives and servers. Otherwise a local copy reads its
  // source's own through the file it opens (WalkFileArchive false).
  bool WalkReadsFileArchive(const TExtensionList &Entry) const;
  // The walk's own state starts afresh with every run (a run object may run
  // its task again): called when a walk begins.
  void BeginWalkState();

  // ==== The decision for one file =========================================
  // Letters of the verbose copy line: C or N, then E V S A P T R X.
  QString GetCopyOptionLetters(bool Compress) const;
  // The task's encryption changed since its last run and the single-file zip
  // EName is (not) encrypted where this run does (not) encrypt.
  bool ZipEncryptionChanged(const QString &EName) const;
  // The decision for one selected file; false ends the walk.
  bool DecideFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  bool AddFileToZip(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  // W.Props made new for the source file SourcePath as listed (Found, Info):
  // its names as read (the drive mapping applied), times and destination
  // folder; the rest is the caller's.
  TCopyProps &NewCopyProps(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                           const QString &SourcePath);
  // One file as a single copy in its destination folder (modes 0 to 3), on
  // a local or mounted folder or an FTP server: its name and form, then the
  // way of the destination's medium (FFileWay). False ends the walk.
  bool CopySingleFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  // The two ways with a single copy C named by CopySingleFile, of which the
  // destination's medium takes one (TDestWalk::CopyWay): the decision
  // against the old copy, then the transfer. On local paths a worker copies
  // while the walk goes on (the copy in flight is finished before one that
  // could meet its names), and the file counts once it is handed over;
  // through the store a file counts as soon as it is examined, a name that
  // could leave its folder on the server is refused, and the upload
  // finishes within the file's step. False ends the walk.
  bool CopyOnLocalPaths(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  bool CopyThroughStore(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  // The decision against the old copy, from the folder's directory entries
  // or from the server's listing. Two on purpose: a local decision reads
  // times, sizes and attributes from the folder's entries and the packed
  // copy's header, a server's from its listing through the connection, with
  // its own rules for packed copies and the server's time offset.
  void CheckLocalCopy(const TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                      const TFileInfo &Info);
  void CheckFtpCopy(const TWalkCall &W, TSingleCopy &C, const TFileInfo &Info);
  // A file on local paths that is not copied: its copy's attributes, kept
  // versions and its source's archive bit brought in line; logged as up to
  // date. (Through the store only the kept versions age.)
  void KeepUncopiedFile(TWalkCall &W, const TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  void LogUpToDate(const TSingleCopy &C, const TFileInfo &Info, const QString &Reset);
  // The old copy's time as the verbose log shows it.
  QString OldCopyTimeText(const TSingleCopy &C) const;
  // W.Props filled for the copy of C, with the name the new copy waits under.
  TCopyProps &BeginSingleCopy(TWalkCall &W, const TSingleCopy &C, const TFindData &Found,
                              const TFileInfo &Info);
  // The local transfer: the destination folder, a left-over temporary name,
  // the room for a large file, then the worker. False when the folder could
  // not be made (its other files are skipped).
  bool StartLocalCopy(TWalkCall &W, const TFileInfo &Info, bool &EndWalk);
  // The upload of the pending file and its placing: finished and judged
  // within the file's step; false ends the walk.
  bool UploadSingleCopy(TWalkCall &W);
  // Judges a finished file (EvaluateCopyResult) and ends its record; false
  // ends the walk.
  bool JudgeFile(TWalkCall &W, int FileState);
  // The upload of W's pending file under its temporary name, with one more
  // attempt after a broken connection, and its verification: the code.
  int FtpUploadFile(TWalkCall &W, TCopyProps &Props);
  // The detailed log lines of a copy about to start: what goes where, then
  // the source's attributes and time against what the destination has.
  void LogCopyStart(const QString &RelName, const TFileInfo &Info, const QString &SourceTime,
                    const QString &TName, bool Compress, bool Encrypt, const QString &Tail);
  // That last part: the destination's state by the copy decision (0 missing,
  // 4 archive bit), its size when DestSize >= 0, else its time.
  static QString CompareStateText(TCompareState CompareState, qint64 DestSize,
                                  const QString &DestTime);

  // ==== The hand-off to the copy ==========================================
  // Starts the worker of the pending copy of W (or takes the one that ran
  // ahead for it).
  void StartFileCopy(TWalkCall &W);
  // Finishes the pending copy of W (again while a new medium asks for it);
  // false ends the walk.
  bool CompletePendingCopy(TWalkCall &W);
  // Whether this run may copy ahead: plain or gzip copies of a local run
  // without a speed limit, encryption, simulation or test workers.
  bool PrefetchAllowed() const;
  // Plans the files of Files from From on that the walk is expected to copy.
  void PlanPrefetch(TWalkCall &W, const std::vector<TFindData> &Files, size_t From);
  // The planned copy of Found, listed in SrcDir (with a trailing delimiter)
  // whose destination folder is DestDir, as the walk is expected to decide
  // it in a fresh folder; false when it is not to be planned.
  bool PrefetchFileOf(const TExtensionList &Entry, const TSelectionContext &Context,
                      const QString &SrcDir, const QString &DestDir, const TFindData &Found,
                      size_t Index, TCopyPrefetch::TFile &File) const;
  // ---- Copies run ahead into the next folders (RunWalkAhead.cpp) ----
  // The walk came to W's folder (its destination prepared): notes the
  // highest folder of its path whose destination was fresh.
  void NoteWalkFolder(const TWalkCall &W);
  // Whether the copies may run ahead beyond W's folder.
  bool PrefetchAcross(const TWalkCall &W) const;
  // The walk begins the files of W's fresh folder (HasFiles: it lists any):
  // its number and the files already planned (when the cursor had come to
  // it), the cursor placed.
  void BeginPrefetchFolder(TWalkCall &W, bool HasFiles);
  // Plans the files of the folders after W's, once W's own are planned.
  void PlanNextFolders(TWalkCall &W);
  // What is planned outlives the walk's folder (for the next folders).
  bool PrefetchCarriesOn() const;
  // Drops everything planned ahead (the end of an entry's walk, a stop).
  void EndPrefetchAhead();
  // Uploads ahead of the walk into a fresh server folder (RunWalkFtp.cpp,
  // FtpUploadAhead.h): begun for the files of W's folder when they may be
  // made there, ended when the walk leaves it (what the walk did not take is
  // deleted from the server).
  void BeginFtpAhead(TWalkCall &W, const std::vector<TFindData> &Files);
  void EndFtpAhead(TWalkCall &W);
  // The scan's listings when the walk may take them, else null.
  TSharedListings *ScannedListings() const;
  // The task's folder for temporary files of the workers, looked up once per run.
  const QString &WorkerTempDir();
  // Kept versions of an up-to-date file that have grown too old, deleted
  // through the destination store on a local folder and a server alike
  // (DestPath and EName as in TSingleCopy: locally full paths, on a server
  // names in the walk's folder). A failure is logged; the copy ages again
  // next run.
  void AgeKeptVersions(const TWalkCall &W, const QString &DestPath, const QString &EName);

  // ==== State ============================================================
  // The workers of local copies; empty: TWinCopyThread.
  TCopyWorkerFactory FCopyWorkerFactory;
  // The way of the destination's medium with a single copy, chosen when the
  // walk of a source entry begins.
  bool (TRunWalk::*FFileWay)(TWalkCall &, TSingleCopy &, const TFindData &,
                             const TFileInfo &) = &TRunWalk::CopyOnLocalPaths;
  // Copies of the next small files of a fresh destination folder run ahead
  // of the walk (RunPrefetch.h); their results count only when the walk
  // takes them in its turn.
  std::unique_ptr<TCopyPrefetch> FPrefetch;
  // The further connections of uploads ahead (made with the first fresh
  // server folder, closed with the walk); FFtpAheadOpen: a folder is begun.
  std::unique_ptr<TFtpUploadAhead> FFtpAhead;
  bool FFtpAheadOpen = false;
  // The open source and destination folders of the walk's own copies
  // (StartFileCopy); let go when the walk leaves a folder.
  TFolderCache FWalkFolders;
  // The next folders whose copies run ahead, below FFreshSrc (the highest
  // folder of the walk's path whose destination was fresh; FFreshDest that
  // destination); FPrefetchFolders: folder numbers given.
  std::unique_ptr<TCopyPlanAhead> FPlanAhead;
  QString FFreshSrc, FFreshDest;
  size_t FPrefetchFolders = 0;
  std::unique_ptr<TWalkListings> FListings;
  TWalkChain FWalkChain;                     // the folders of the current walk path (link loops)
  const TWalkCall *FParentCall = nullptr;    // the call whose sub-folders are walked
  TFileId FChildId;                          // the identity of the sub-folder called next, if known
  int FWalkDepth = 0;                        // calls of the walk in progress
  std::unique_ptr<TTypeSelector> FWalkTypes; // the type rule of the walked entry
  bool FArchiveStampWarned = false;          // "no archive stamps here" logged once
  QDateTime FWalkStateRun;                   // StartTime of the run the state belongs to
  QString FWorkerTempDir;                    // the task's folder for temporary files, when usable
  bool FWorkerTempDirKnown = false;
  qint64 FLastShowMs = -1;    // last refresh of the progress texts (Clock)
  qint64 FLastElapsedMs = -1; // last refresh of the elapsed time (Clock)
  int FTotalShown = 0;        // percent of the total bar set by ShowFileProgress
};

} // namespace kelbrin
