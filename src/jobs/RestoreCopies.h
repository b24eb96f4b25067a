#pragma once
// Copies of a restore run side by side, their results taken in the run's
// order (TRestoreCopies), and the run's plan of them (TRestoreCopyPlan, a
// part of TRestoreRun, RestoreRun.h). Internal to the jobs library.
//
// A restore of many small files from a folder of separate copies, or from a
// zip archive, spends its time on the copies themselves, one after another.
// The entries of an archive are extracted the same way, each batch's thread
// with a reader of its own (TZipReaders). The run plans the files
// it will copy (each with its source and target named through folders it
// opened itself, without following a link) and batches of their workers
// (TCopyBatch, as a backup's copies) run in pool threads: a few side by side,
// the others planned ahead wait and start in the run's order when a running
// one ends. Each copy is staged and put in place by its worker, exactly as a
// worker of its own would do it. The run takes the results file by file in
// its own order, and counts and logs each as it always did.
//
// The folders a batch's files name are held open by the batch (handed over
// with Add) until it has ended: a path "/proc/self/fd/N/name" stays the
// folder it was planned in.
//
// Threads: used by the run thread only; the factory runs in the batches'
// threads and may read only what it was given.

#include "copyengine/CopyBatch.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/ExtFileTools.h"
#include "jobs/OpenFolderChain.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestorePart.h"
#include "platform/FileIo.h"
#include "task/StoredNames.h"

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

class TEncryption;
class TLocalStore;
class TRestoreDestination;
class TZipRead;
struct TZipDataHooks;

// The options of a restore's copies that its job sets.
struct TRestoreCopyOptions {
  bool CreationTime = true;
  bool CopyPermissions = false;
  bool CopyAltStreams = false;
  bool ResetArchive = false;
};

// The configured, unstarted worker that restores a stored copy (the reader
// of its form) from source to target.
std::unique_ptr<TCopyThread> MakeRestoreWorker(TStoredForm form, const QString &source,
                                               const QString &target, TEncryption *enc, qint64 size,
                                               TRestoreCopyOptions options);

// The readers of one zip archive whose entries are extracted side by side:
// the one that read the directory, and one more for each thread at work (its
// own stream and inflater), opened as needed and kept for the next entries.
// Shared by the copies' threads (hold it by a shared_ptr).
class TZipReaders {
public:
  // Opens the archive and reads its directory; raises as TZipRead. There is
  // no password: an encrypted entry fails with 0x10B.
  explicit TZipReaders(const QString &zipName);
  // Takes a reader of the archive, opened without a password, whose
  // directory was read (the restore's scan read it): it is not read again.
  explicit TZipReaders(std::unique_ptr<TZipRead> lister);
  ~TZipReaders();
  TZipReaders(const TZipReaders &) = delete;
  TZipReaders &operator=(const TZipReaders &) = delete;
  // Extracts entry index to target in the calling thread through a reader no
  // other thread uses meanwhile (TZipRead::ExtractHere); raises as it does.
  void Extract(int index, const QString &target, bool resetArchiveBit, const TZipDataHooks &hooks);

private:
  std::unique_ptr<TZipRead> FLister;
  std::mutex FLock;
  std::vector<std::unique_ptr<TZipRead>> FFree; // under FLock
};

// The configured, unstarted worker that extracts entry index of an archive
// to target, as the restore extracts it in its turn; its ErrorCode is the
// reader's code and its SysErrorMsg the reader's text.
std::unique_ptr<TCopyThread> MakeZipEntryWorker(std::shared_ptr<TZipReaders> readers, int index,
                                                const QString &target, bool resetArchiveBit);

class TRestoreCopies {
public:
  struct TFile {
    size_t Item = 0;        // the run's number of the file (rising)
    QString Source, Target; // paths through open folders
    TStoredForm Form = sfPlain;
    qint64 Size = 0;
    // An entry of a zip archive (Source unused): its readers and index.
    std::shared_ptr<TZipReaders> Zip;
    int ZipIndex = -1;
  };
  // Makes the configured, unstarted worker of a planned file; runs in a
  // batch's thread.
  using TFactory = std::function<std::unique_ptr<TCopyThread>(const TFile &)>;

  // Files up to this size are planned (a packed copy costs processor time
  // per byte: larger ones too, so that every core unpacks); larger ones are
  // restored in their turn, with their progress shown.
  static constexpr qint64 MaxFileSize = qint64(1) << 20;
  static constexpr qint64 MaxPackedSize = qint64(64) << 20;

  // threads: batches that run side by side (0: by the cores).
  explicit TRestoreCopies(TFactory factory, size_t threads = 0);
  // Cancels what has not run and waits for the batches.
  ~TRestoreCopies();
  TRestoreCopies(const TRestoreCopies &) = delete;
  TRestoreCopies &operator=(const TRestoreCopies &) = delete;

  // Whether more files may be planned now.
  bool HasRoom() const;
  // Plans a file (after every planned one), its paths made with Hold.
  void Add(TFile file);
  // The path of the open folder fd, for Add's paths: the folder is held
  // by the batch being filled (the same key, the same folder, in one batch)
  // and handed to its copies open; batches that follow hold the same open
  // folder for the key while it is the folder fd is.
  QString Hold(const QString &key, int fd);
  // Starts the batch that is still being filled.
  void Flush();
  // The number of the next planned file; false when none is planned.
  bool Next(size_t &item) const;
  // How a planned file's copy ended.
  // (Ran false: it did not run, cancelled or no worker could be made.)
  using TResult = TCopyBatch::TFileResult;
  // Takes the next planned file's result once it has run. While it waits,
  // cancelled is asked every few milliseconds: true cancels every batch.
  TResult TakeNext(const std::function<bool()> &cancelled);
  // Takes the results of the planned files that have run, in order, without
  // waiting: their batches make room for more while the owner is busy
  // elsewhere (the restore's scan); TakeNext hands them out in their turn.
  void Collect();
  // Follows the run's pause from its own thread while the copies live: each
  // change of paused (announced on wake, under lock) reaches the batches at
  // once, so that their running files hold before their next block and the
  // others before they start, while the run itself is busy elsewhere (its
  // scan, a large file). It stops following at cancelled.
  void FollowPause(std::mutex &lock, std::condition_variable &wake, const std::atomic<bool> &paused,
                   const std::atomic<bool> &cancelled);
  // Called in the following thread each time it has passed a pause or a
  // continue on (tests wait here).
  std::function<void(bool paused)> OnPausePassed;
  // Cancels the batches and waits for them; nothing is planned any more.
  void Cancel();
  // The readers of the zip archive at path for Add's entries (the last
  // archive asked for is kept); null when it cannot be read without a
  // password or not at all: its entries are then restored in their turn,
  // which says why. A scanned reader of that archive (opened without a
  // password, its directory read) is taken when given, instead of reading
  // the directory again.
  std::shared_ptr<TZipReaders> ZipReaders(const QString &path,
                                          std::unique_ptr<TZipRead> scanned = nullptr);

private:
  struct TBatch {
    // (Shared with its batch's thread once started.)
    std::shared_ptr<std::vector<TFile>> Files = std::make_shared<std::vector<TFile>>();
    std::vector<std::pair<QString, TOpenFolderRef>> Folders; // held open while it runs
    qint64 Bytes = 0;
    size_t Taken = 0;
    std::unique_ptr<TCopyBatch> Batch; // null until queued in the turns
  };
  void Start(TBatch &batch);
  // Takes the result of the front batch's next file (it has run) and lets
  // the batch go once all are taken.
  TResult TakeFront();
  // Frees the retired batches that have ended (wait: all of them).
  void Sweep(bool wait);
  void Retire(std::unique_ptr<TBatch> batch);
  TFactory FFactory;
  std::shared_ptr<TBatchTurns> FTurns;
  size_t FMaxRunning;
  std::deque<std::unique_ptr<TBatch>> FBatches;
  // The folders held last, for the next batches that name them (a folder's
  // files mostly fill several batches): by key, with the identity of the
  // folder they were held for.
  struct TRecent {
    QString Key;
    TOpenFolderRef Folder;
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  std::deque<TRecent> FRecent;
  std::vector<std::unique_ptr<TBatch>> FRetired;     // ended, their threads letting go
  std::deque<std::pair<size_t, TResult>> FCollected; // by Collect, before every planned file
  qint64 FBytesAhead = 0;
  bool FCancelled = false;
  // The thread of FollowPause; FStopFollowing is under the run's lock.
  void StopFollowing();
  std::thread FFollower;
  std::mutex *FFollowLock = nullptr;
  std::condition_variable *FFollowWake = nullptr;
  bool FStopFollowing = false;
  QString FZipPath; // of FZip, which is null for an archive that cannot be read
  std::shared_ptr<TZipReaders> FZip;
};

// What the plan of the copies asks of the run (the run implements it).
class TCopyPlanLinks {
public:
  // The open destination folder of item (made where missing), ready for its
  // file; false with the error.
  virtual bool PlanTarget(const TRestoreLine &item, bool look, int &folderFd, QString &error) = 0;
  // The item's path below the backup's top.
  virtual QString PlanSourcePath(const TRestoreLine &item) const = 0;
  // The progress of the pass at item, and the run's hook of a file's start.
  virtual void PlanShowProgress(const TRestoreLine &item, int totalPercent) = 0;
  virtual void PlanFileStart(const TRestoreLine &item) = 0;
  // Counts and logs the end of a file's copy (code 0: restored).
  virtual void PlanReport(const TRestoreLine &item, int code, const QString &errText) = 0;
  // Writes the log lines held while the scan planned copies.
  virtual void PlanHeldLines() = 0;

protected:
  ~TCopyPlanLinks() = default;
};

// The run's side of its copies side by side: which files of the candidate
// list they take, planning them ahead of the restore pass (and while the
// scan goes on, where nothing is asked and nothing changes before them),
// taking the pass's file when it is one of them, and their end (the files
// that ran are counted, after a cancel too).
class TRestoreCopyPlan : private TRestorePart {
public:
  // What the plan works on, the run's own (it outlives the part).
  struct TState {
    const TRestoreJob &Job;
    std::vector<TRestoreLine> &Items;
    TLocalStore *const &LocalSource; // the source as a local folder (nullptr: none)
    const std::unique_ptr<TLocalStore> &Dest;
    TOpenFolderChain &SourceFolders;
    const TFolderTable &SourceDirs;
    const QString &SourceRoot;
    // The reader of the archive scanned last (the copies take it).
    std::unique_ptr<TZipRead> &ScannedZip;
    const QString &ScannedZipName;
    TRestoreDestination &Destination;
    // The run's pause, which the copies follow from their own thread.
    std::mutex &PauseLock;
    std::condition_variable &PauseWake;
    const std::atomic<bool> &Paused;
  };
  TRestoreCopyPlan(TRestoreLinks &run, TCopyPlanLinks &links, const TState &state);
  ~TRestoreCopyPlan();

  // Whether the copies take item.
  bool Takes(const TRestoreLine &item) const;
  // The copies are made (by Start, or by the scan's planning).
  bool Started() const { return FCopies != nullptr; }
  void Start();
  // Takes the pass's file at index when it is one of the copies (false: the
  // pass restores it itself); the files after it are planned ahead.
  bool Take(size_t index, int total, int done);
  // Cancels what has not run.
  void Cancel() { FCopies->Cancel(); }
  // Counts and logs what ran, and lets the copies go.
  void End();
  // A new run: no copies, nothing planned.
  void Reset() {
    FCopies.reset();
    FPlanned = 0;
  }
  // Whether the copies start while the scan goes on (the run decides), and
  // the planning after each folder of the scan; the log lines of that
  // planning are held (Scanning) until the restore pass writes its own.
  void SetOverlap(bool overlap) { FOverlap = overlap; }
  bool Overlap() const { return FOverlap; }
  bool Scanning() const { return FScanning; }
  void PlanWhileScanning();

private:
  using TItem = TRestoreLine;
  void PlanCopies(size_t from, int total, int done);

  TCopyPlanLinks &FLinks;
  TState S;
  std::unique_ptr<TRestoreCopies> FCopies;
  size_t FPlanned = 0;    // the items before this one were looked at for the copies
  bool FOverlap = false;  // the copies start while the scan goes on
  bool FScanning = false; // planned from the scan
};

} // namespace kelbrin
