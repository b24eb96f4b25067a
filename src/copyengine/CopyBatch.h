#pragma once
// Copy workers of many small files run one after another in one thread.
//
// A worker per file costs a hand-off to a pool thread and back per file,
// which for files of a few kilobytes weighs as much as the copy itself, and
// on a busy machine each hand-off may wait for a free core. A batch takes
// the workers of consecutive files (made and configured by the owner as for
// Start) and runs them in its own pool thread, one after another, in order:
// one hand-off per batch. Several batches may run side by side; each file's
// result is its worker's, exactly as if it had run alone. A file's worker is
// made by the owner's factory right before it runs, in the batch's thread,
// and gives its transfer buffer back once it has run, so that a batch holds
// one buffer at a time. Once a file has run, its result and its pending copy
// (TPendingCopy) are taken out of its worker and kept for the owner; the
// worker is offered to the factory for the next file (spare), which may make
// it that file's worker (TWinCopyThread::Renew) instead of making a new one.
//
// Owner's side:
//   TCopyBatch batch(files.size(), [&](size_t i, std::unique_ptr<TCopyThread> &spare) {
//     return MakeWorker(files[i]); });
//   batch.Start();
//   while (!batch.WaitFor(100)) { ...SetPaused / CancelThread as asked... }
//   for (size_t i = 0; i < batch.Count(); ++i)
//     if (batch.Ran(i)) ... batch.Copy(i).ErrorCode() ...
//
// Threads: as every worker (WorkerThreads.h). SetPaused and CancelThread
// reach the running file's worker; after a cancel the files not begun are
// not run (Ran false). Progress handlers of the files' workers run in the
// batch's thread. The batch owns the workers and the files' pending copies;
// these may be read once the batch is Done. The factory runs in the batch's
// thread: it may only read what the owner leaves unchanged while the batch
// runs, and must return a configured worker that was not started, or the
// spare made anew (nullptr: the file is skipped and counts as not run). A
// spare it leaves is freed.

#include "copyengine/ExtFileTools.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelbrin {

class TCopyBatch : public TWorkerThread {
public:
  // spare: the worker of the batch's last file that ran, its result taken
  // out (TPendingCopy), or nullptr.
  using TFactory = std::function<std::unique_ptr<TCopyThread>(size_t index,
                                                              std::unique_ptr<TCopyThread> &spare)>;
  TCopyBatch(size_t count, TFactory factory, TThreadPriority priority = tpNormal);
  ~TCopyBatch() override;

  size_t Count() const { return FCount; }
  // The file's worker ran; its results are valid once the batch is Done.
  bool Ran(size_t index) const {
    return FResultsOnly ? FResults[index].Ran : FCopies[index] != nullptr;
  }
  // What the file's worker left: its result and its pending copy.
  TPendingCopy &Copy(size_t index) const { return *FCopies[index]; }
  // Waits up to timeoutMs until the files before count have run or the
  // batch has ended; true when that is so (a file may then be taken before
  // the batch is Done). The batch's thread wakes the waiter only then, not
  // after each file, so an owner that waits for the rest of a batch is
  // woken once. One waiter at a time (the owner).
  bool WaitForFiles(size_t count, int timeoutMs);
  // The files before this count have run (or the batch has ended); no wait.
  bool FilesRan(size_t count);
  // Takes what the worker of a file left out of the batch once WaitForFiles
  // said its file has run (or once the batch is Done); nullptr when it did
  // not run or was taken already.
  std::unique_ptr<TPendingCopy> Take(size_t index);

  // What an owner that needs no more than each file's outcome keeps of it:
  // with SetResultsOnly (before Start) the batch keeps these and lets each
  // pending copy go in its own thread as soon as its worker has run, so that
  // the owner's thread does not spend its time on freeing them.
  struct TFileResult {
    bool Ran = false; // false: not run (cancelled or skipped), or taken already
    int Code = 0;     // the worker's ErrorCode
    QString Message;  // its SysErrorMsg, with a code only
  };
  void SetResultsOnly(bool value);
  // As Take, for a batch with SetResultsOnly.
  TFileResult TakeResult(size_t index);

  void CancelThread();
  void SetPaused(bool value);
  // Open folders the files' copies may use (before Start): see
  // TCopyThread::SetFolderCache. The batch opens the others it needs.
  void SetFolders(const TFolderCache &folders) { FFolders = folders; }
  // Called once when no file of the batch runs any more (all have run, or a
  // cancel or a failure ended it), before the batch is Done: in the batch's
  // thread, or in the thread of Start when no thread could be had. It may
  // start other workers (the next batches). Set before Start.
  void SetOnEnd(std::function<void()> onEnd) { FOnEnd = std::move(onEnd); }

protected:
  void Execute() override;
  void EndAfterFailure(const QString &message) override;

private:
  TFactory FFactory;
  size_t FCount;
  std::vector<std::unique_ptr<TPendingCopy>> FCopies; // filled by the batch's thread
  bool FResultsOnly = false;
  std::vector<TFileResult> FResults; // with FResultsOnly, instead of FCopies
  std::mutex FLock;
  TCopyThread *FCurrent = nullptr; // under FLock
  bool FPaused = false;            // under FLock
  size_t FRunCount = 0;            // files that have run (or were skipped); under FLock
  size_t FWanted = 0;              // the count the owner waits for, 0: none; under FLock
  bool FEnded = false;             // no file runs any more; under FLock
  std::condition_variable FFileRan;
  // The open folders of the batch's files (its thread only).
  TFolderCache FFolders;
  std::function<void()> FOnEnd;
  bool FEndSignalled = false; // the batch's thread only
  void SignalEnd();
};

// How copies are planned in batches ahead of the batches that run: a batch
// holds at most Files files or about Bytes bytes, so that batches side by
// side share the work. Batches are planned up to the number that runs side
// by side, and beyond it up to AheadPerRunning times that number while the
// planned files hold less than MaxAheadBytes, so that a batch that takes
// long (a large file to pack or unpack) leaves the other threads work.
struct TBatchPlan {
  size_t Files;
  qint64 Bytes;
  static constexpr size_t AheadPerRunning = 4;
  static constexpr qint64 MaxAheadBytes = qint64(64) << 20;

  // A batch of files and bytes takes no more.
  [[nodiscard]] constexpr bool Full(size_t files, qint64 bytes) const {
    return files >= Files || bytes >= Bytes;
  }
  // Another batch may be planned beside planned ones holding bytesAhead,
  // when at most maxRunning run side by side.
  [[nodiscard]] constexpr bool RoomForBatch(size_t planned, size_t maxRunning,
                                            qint64 bytesAhead) const {
    return planned < maxRunning ||
           (planned < AheadPerRunning * maxRunning && bytesAhead < MaxAheadBytes);
  }
};

// How many batches run side by side when their owner takes their copies in
// order (a walk): as few as keep it from waiting. Each batch that runs
// beside others costs its thread's wake-ups and sleeps for the copies the
// owner is not yet ready to take, so the count starts at Least and rises by
// one each time the owner has to wait for a batch while others wait for a
// turn (copies queued that no batch takes), up to Most; it falls by one
// after the owner found FedToFall batches in a row run before it came to
// them. A batch that runs beyond a fallen count ends as usual: only the
// turns that follow wait for the lower count.
struct TBatchCount {
  size_t Least;
  size_t Most;
  size_t Now;
  size_t Fed = 0; // batches in a row found run, since the count last moved
  static constexpr size_t FedToFall = 16;

  // The owner came to a batch: waited, it had to wait for it; queued,
  // other batches wait for a turn.
  constexpr void Came(bool waited, bool queued) {
    if (waited) {
      Fed = 0;
      if (queued && Now < Most)
        ++Now;
    } else if (++Fed >= FedToFall) {
      Fed = 0;
      if (Now > Least)
        --Now;
    }
  }
};

// The turns of batches planned ahead of their owner: at most a number of
// them run side by side; the others wait, in the order they were queued, and
// start when a running one ends (TCopyBatch::SetOnEnd) or the owner lets
// them. Shared by the owner and the batches' threads (hold it by a
// shared_ptr: a batch may end after its owner went).
class TBatchTurns : public std::enable_shared_from_this<TBatchTurns> {
public:
  // leastRunning: the batches that run side by side at first, which Came
  // raises up to maxRunning and lowers back (0: maxRunning, fixed).
  explicit TBatchTurns(size_t maxRunning, size_t leastRunning = 0)
      : FCount(CountFor(maxRunning, leastRunning)) {}
  // The batches that run side by side by default: four times the cores,
  // 4..8 (ThreadsFor); FirstForCores of them at first, when their owner
  // tells the turns how it waits (Came).
  static size_t ForCores();
  static constexpr size_t FirstForCores = 2;
  size_t MaxRunning() const { return FCount.Most; } // set once, never moved
  // The batches that may run side by side now.
  size_t Running();
  // The owner came to a batch (its first file it takes): waited, it had to
  // wait for the batch to run. The count of batches side by side follows
  // (TBatchCount); one it raises starts a waiting batch at once.
  void Came(bool waited);
  // Queues a batch that was not started (it gets its OnEnd here); it
  // starts in its turn, maybe at once in this thread.
  void Queue(TCopyBatch &batch);
  // Takes a queued batch out of the turns: true when it never started (it
  // may simply be destroyed).
  bool Unqueue(TCopyBatch &batch);
  // Held (cancelled): nothing starts; let go: the waiting ones start while
  // there is room.
  void SetHeld(bool held);
  // Pauses the batches that run (their running files before their next
  // block, the others before they start) and holds the waiting ones, or lets
  // them go on. Any thread.
  void SetPaused(bool paused);

private:
  // Under FLock. atEnd: called by a batch's end (SetOnEnd) in the thread
  // that ran it.
  void StartWaiting(bool atEnd = false);
  // Recursive: a batch that gets no thread ends in the Start that its
  // predecessor's end makes.
  std::recursive_mutex FLock;
  std::deque<TCopyBatch *> FWaiting;  // queued, not started; owned by the owner
  std::vector<TCopyBatch *> FStarted; // running: removed at their end, before they are Done
  size_t FRunning = 0;
  // At least one side by side; least 0: most, fixed.
  static constexpr TBatchCount CountFor(size_t most, size_t least) {
    most = std::max<size_t>(1, most);
    least = least == 0 ? most : std::min(least, most);
    return {least, most, least};
  }
  TBatchCount FCount; // under FLock
  bool FHeld = false;
  bool FPaused = false;
};

} // namespace kelbrin
