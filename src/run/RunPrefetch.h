#pragma once
// Copies of the next small files of a folder, run ahead of the walk. Internal
// to the run library.
//
// The walk takes one file after the other: its decision, its copy, the copy's
// completion, its log lines and counts. For many small files the copies
// themselves are what costs, and they need not wait for their turn: the walk
// plans the files it expects to copy, and batches of their workers
// (TCopyBatch) run in pool threads side by side, each copy staged and left
// pending (deferred commit). Nothing of a planned copy is visible until the
// walk reaches its file, decides on it as always and takes the worker, which
// must have been made for exactly the same source, destination and options,
// and takes what the worker left (its result and its pending copy); the run
// then puts the copy in place where a worker of its own would have. A
// planned file the walk does not take (not copied after all, the run ended)
// is dropped with its staged data. So the files, log lines and counts of a
// run are those of a run with one worker at a time.
//
// Batches are planned further ahead than they run: a few run side by side,
// the others wait for a running one to end and start in the walk's order,
// so that one batch that takes long (a large file to deflate) keeps neither
// the walk nor the other threads waiting.
//
// Threads: used by the run thread only; the factory runs in the batches'
// threads and may read only what stays unchanged while they run.

#include "copyengine/CopyBatch.h"
#include "copyengine/ExtFileTools.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelbrin {

class TCopyPrefetch {
public:
  struct TFile {
    // The file's place in the walk's order: its folder's number (in the
    // high 32 bits, see TRunWalk::PrefetchBase) and its index in the
    // folder's listing.
    size_t Index = 0;
    QString Source, Dest;
    // Empty: Dest's folder is there. Else an existing folder above it on the
    // same file system, where the copy is staged unnamed until the walk has
    // made Dest's folder (TCopyThread::SetStageDir).
    QString StageDir;
    TCopyOptions Options;
    qint64 Size = 0;
    TFindData Found;         // the source as listed (a regular file)
    bool ArchiveRead = true; // false: Found's archive bit is unread (set)
    // The copy's writer: the destination store's opener of all copies, else
    // one of its own.
    TCopiesOpenerRef Copies;
    TWriterOpener Writer;
  };
  // Makes the configured, unstarted worker of a planned file (deferred commit
  // set), or makes spare (the worker of the batch's file before, its result
  // taken, see TCopyBatch) that file's; runs in a batch's thread and may
  // outlive the prefetcher in a batch handed over to its thread, so it holds
  // only values of its own.
  using TFactory = std::function<std::unique_ptr<TCopyThread>(const TFile &,
                                                              std::unique_ptr<TCopyThread> &spare)>;

  // Files up to this size are planned; larger ones are copied in their turn,
  // with their progress shown. Compressing copies cost processor time per
  // byte rather than per file: larger ones are planned too, so that every
  // core deflates.
  static constexpr qint64 MaxFileSize = qint64(1) << 20;
  static constexpr qint64 MaxCompressedSize = qint64(64) << 20;

  // onSign: a worker made progress (the run's watchdog); called in the run
  // thread while Take waits, when a batch's worker has shown progress since
  // the last look (the batches' threads only set a flag: no lock per file).
  // threads: batches that run side by side (0: by the cores, as many as
  // keep the walk from waiting, see TBatchCount); the others planned wait
  // for their turns, in the walk's order.
  TCopyPrefetch(TFactory factory, TThreadPriority priority, std::function<void()> onSign,
                size_t threads = 0);
  ~TCopyPrefetch();
  TCopyPrefetch(const TCopyPrefetch &) = delete;
  TCopyPrefetch &operator=(const TCopyPrefetch &) = delete;

  // Whether more files may be planned now.
  bool HasRoom() const;
  // Plans a file (with a larger Index than every planned one).
  void Add(TFile file);
  // Starts the batch that is still being filled.
  void Flush();
  // What the worker of the planned file Index left when it was made for
  // exactly these parameters, its copy pending (one staged above its folder
  // is moved into Dest's folder, which must be there now; one that cannot
  // be, or that failed, is dropped: the walk copies the file in its turn);
  // nullptr otherwise. Planned
  // files before Index are dropped. When the file has not run yet, waits for
  // the rest of its batch (one wake-up per batch, not per file); timedOut is
  // asked between looks (the run's watchdog and the user's requests): when
  // it says so, the batch is cancelled and handed over to
  // its thread, and nullptr returned.
  std::unique_ptr<TPendingCopy> Take(size_t Index, const QString &Source, const QString &Dest,
                                     TCopyOptions Options, const std::function<bool()> &TimedOut);
  // A copy that Take returned, once it is put in place: it is freed in the
  // thread of the next batch that runs, not in the walk's (whose turn every
  // file waits for). Any other is freed here.
  void Retire(std::unique_ptr<TPendingCopy> copy);
  // Drops every planned file: cancels the batches and waits for them (one
  // that does not end is handed over to its thread).
  void Discard();
  void SetPaused(bool value);
  // The destination's base folder as the run's store holds it open: the
  // planned copies' folders below it are entered from it, never through a
  // link (TFolderCache::Anchor).
  void Anchor(TOpenFolderRef root) { FFolders.Anchor(std::move(root)); }
  // A folder the walk holds open (the source folder of the files it plans
  // now), which the copies open their files in.
  void Offer(TOpenFolderRef folder) { FFolders.Offer(std::move(folder)); }
  // Cancels the batches; nothing is planned or taken any more.
  void Cancel();

private:
  struct TBatch {
    // Never changed once started: its thread reads them (shared, not copied).
    std::shared_ptr<std::vector<TFile>> Files = std::make_shared<std::vector<TFile>>();
    qint64 Bytes = 0;
    std::unique_ptr<TCopyBatch> Batch; // null until started
    bool Came = false;                 // the turns heard of it (TBatchTurns::Came)
  };
  void Start(TBatch &batch);
  void Drop(std::unique_ptr<TBatch> batch);
  // Frees the retired batches whose threads have let go (wait: all of them,
  // handing one that does not end in time over to its thread).
  void Sweep(bool wait);

  // What the batches' threads reach of the prefetcher (it may go first).
  struct TLink {
    std::atomic<bool> Signed{false}; // a worker made progress since the last look
  };
  // The first planned batch leaves the plan (dropped: see Drop).
  void PopFront();
  void DropFront();
  TFactory FFactory;
  std::function<void()> FOnSign;
  std::shared_ptr<TLink> FLink;
  // The batches' turns: the others planned wait, in the walk's order.
  std::shared_ptr<TBatchTurns> FTurns;
  TThreadPriority FPriority;
  size_t FMaxRunning;                           // batches that run side by side
  std::deque<std::unique_ptr<TBatch>> FBatches; // in the order of the walk
  qint64 FBytesAhead = 0;                       // the Bytes of FBatches
  // Batches done with (cancelled unless all their files ran) whose threads
  // may still be letting go: freed later instead of waited for.
  std::vector<std::unique_ptr<TCopyBatch>> FRetired;
  // The folders of the planned copies, opened once for all their batches.
  TFolderCache FFolders;
  // The copy Take returned last, and the retired ones that the next batch
  // to start frees in its thread (at most MaxSpent wait).
  const TPendingCopy *FTaken = nullptr;
  std::vector<std::unique_ptr<TPendingCopy>> FSpent;
  bool FPaused = false;
  bool FCancelled = false;
};

} // namespace kelbrin
