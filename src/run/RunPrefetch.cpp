#include "run/RunPrefetch.h"

#include <algorithm>
#include <thread>

namespace kelbrin {

namespace {

// Batches of at most 8 files or 2 MiB. Each planned file holds at most one
// open file (its staged copy) until it is taken.
constexpr TBatchPlan Plan{8, qint64(2) << 20};
// How long the walk waits between two looks at its watchdog.
constexpr int WaitSliceMs = 50;
// How long a dropped batch may take to stop before it is handed over to its thread.
constexpr int StopWaitMs = 10000;
// Retired copies that wait for the next batch's thread; beyond them the
// walk frees them itself (it copies the files in their turn).
constexpr size_t MaxSpent = 64;

// Frees the share of the copies the walk is done with that falls to the
// next of the batch's files left (all of them before its last file). A few
// before each file rather than all before the first: the next file's copy
// is then made of the memory this thread has just freed, which its
// allocator's cache of this thread holds, where freeing them all at once
// overflows that cache and gives their memory back to the arenas of the
// threads that took it, under their locks, while this thread takes new
// memory from its own.
void FreeSpent(std::vector<std::unique_ptr<TPendingCopy>> &spent, size_t filesLeft) {
  size_t count = filesLeft <= 1 ? spent.size() : (spent.size() + filesLeft - 1) / filesLeft;
  for (; count > 0; --count)
    spent.pop_back();
}

} // namespace

TCopyPrefetch::TCopyPrefetch(TFactory factory, TThreadPriority priority,
                             std::function<void()> onSign, size_t threads)
    : FFactory(std::move(factory)), FOnSign(std::move(onSign)), FLink(std::make_shared<TLink>()),
      FPriority(priority) {
  // By the cores: as few batches side by side as keep the walk from
  // waiting for their copies (Take tells the turns), at most ForCores.
  FMaxRunning = threads > 0 ? threads : TBatchTurns::ForCores();
  FTurns = std::make_shared<TBatchTurns>(FMaxRunning, threads > 0 ? 0 : TBatchTurns::FirstForCores);
}

TCopyPrefetch::~TCopyPrefetch() {
  Discard();
}

bool TCopyPrefetch::HasRoom() const {
  if (FCancelled || FPaused)
    return false;
  if (Plan.RoomForBatch(FBatches.size(), FMaxRunning, FBytesAhead))
    return true;
  const TBatch &last = *FBatches.back();
  return !last.Batch && last.Files->size() < Plan.Files;
}

void TCopyPrefetch::Add(TFile file) {
  if (FCancelled)
    return;
  if (FBatches.empty() || FBatches.back()->Batch || FBatches.back()->Files->size() >= Plan.Files ||
      FBatches.back()->Bytes + file.Size > Plan.Bytes) {
    if (!FBatches.empty() && !FBatches.back()->Batch)
      Start(*FBatches.back());
    FBatches.push_back(std::make_unique<TBatch>());
    FBatches.back()->Files->reserve(Plan.Files);
  }
  TBatch &batch = *FBatches.back();
  batch.Bytes += file.Size;
  FBytesAhead += file.Size;
  batch.Files->push_back(std::move(file));
  if (Plan.Full(batch.Files->size(), batch.Bytes))
    Start(batch);
}

void TCopyPrefetch::Flush() {
  if (!FBatches.empty() && !FBatches.back()->Batch && !FCancelled)
    Start(*FBatches.back());
}

void TCopyPrefetch::Start(TBatch &batch) {
  // The batch's thread holds everything it reads (the files shared with the
  // plan, which no longer changes them): a batch handed over to its thread
  // may outlive the plan and the prefetcher.
  std::shared_ptr<const std::vector<TFile>> files = batch.Files;
  // The copies the walk is done with go along and are freed a few before
  // each of the batch's files (FreeSpent; a batch that never runs or is
  // cancelled frees the rest where it goes).
  auto spent = std::make_shared<std::vector<std::unique_ptr<TPendingCopy>>>(std::move(FSpent));
  // Room for those the walk retires before the next batch starts (about a
  // batch's files), taken once rather than grown by each.
  FSpent.clear();
  FSpent.reserve(Plan.Files);
  batch.Batch = std::make_unique<TCopyBatch>(
      batch.Files->size(),
      [files, spent, factory = FFactory, link = FLink](size_t i,
                                                       std::unique_ptr<TCopyThread> &spare) {
        FreeSpent(*spent, files->size() - i);
        const TFile &file = (*files)[i];
        std::unique_ptr<TCopyThread> worker = factory(file, spare);
        if (worker && !file.StageDir.isEmpty())
          worker->SetStageDir(file.StageDir);
        if (worker)
          worker->SetOnProgress([link](TFileAction, qint64, bool) {
            if (!link->Signed.load(std::memory_order_relaxed))
              link->Signed.store(true, std::memory_order_relaxed);
          });
        return worker;
      },
      FPriority);
  const TFile &first = batch.Files->front();
  for (const QStringView folder :
       {FolderPart(first.Source),
        first.StageDir.isEmpty() ? FolderPart(first.Dest) : QStringView(first.StageDir)})
    if (!folder.isEmpty())
      (void)FFolders.Get(folder);
  batch.Batch->SetFolders(FFolders);
  FTurns->Queue(*batch.Batch);
}

void TCopyPrefetch::PopFront() {
  FBytesAhead -= FBatches.front()->Bytes;
  FBatches.pop_front();
}

void TCopyPrefetch::DropFront() {
  std::unique_ptr<TBatch> batch = std::move(FBatches.front());
  FBytesAhead -= batch->Bytes;
  FBatches.pop_front();
  Drop(std::move(batch));
}

std::unique_ptr<TPendingCopy> TCopyPrefetch::Take(size_t Index, const QString &Source,
                                                  const QString &Dest, TCopyOptions Options,
                                                  const std::function<bool()> &TimedOut) {
  FTaken = nullptr;
  while (!FBatches.empty() && FBatches.front()->Files->back().Index < Index)
    DropFront();
  if (FBatches.empty() || FCancelled)
    return nullptr;
  TBatch &batch = *FBatches.front();
  const auto it = std::find_if(batch.Files->begin(), batch.Files->end(),
                               [Index](const TFile &f) { return f.Index == Index; });
  if (it == batch.Files->end())
    return nullptr; // not planned
  const size_t pos = size_t(it - batch.Files->begin());
  if (!batch.Batch)
    Start(batch);
  const bool ran = batch.Batch->FilesRan(pos + 1);
  // The turns hear of each batch the walk takes from once: waited for at
  // the first of its files the walk has to wait for (also after its first:
  // a batch whose files take long, as packed ones do, has its first run
  // long before the walk comes to the rest), else run ahead once the walk
  // takes its last file without waiting.
  if (!ran && !batch.Came) {
    batch.Came = true;
    FTurns->Came(true);
  }
  // The walk is ahead of the copies: it takes the rest of the batch in one go
  // rather than waking for each file.
  if (!ran)
    while (!batch.Batch->WaitForFiles(batch.Files->size(), WaitSliceMs)) {
      if (FLink->Signed.exchange(false, std::memory_order_relaxed) && FOnSign)
        FOnSign();
      if (TimedOut()) {
        if (FTurns->Unqueue(*batch.Batch))
          batch.Batch.reset();
        else
          TWorkerThread::CancelAndHandOver(std::move(batch.Batch));
        PopFront();
        return nullptr;
      }
    }
  std::unique_ptr<TPendingCopy> copy = batch.Batch->Take(pos);
  if (copy && (it->Source != Source || it->Dest != Dest || it->Options != Options))
    copy.reset(); // made for another file: its staged data goes
  // A copy ahead that failed is made again by the walk, which tells why
  // when it fails too (a copy ahead may have reached its source another
  // way than the walk does).
  if (copy && copy->ErrorCode() != 0)
    copy.reset();
  // A copy staged above its folder is linked into it only where nothing can
  // differ from a copy made there: else the walk copies the file itself.
  if (copy && !it->StageDir.isEmpty() &&
      !(copy->ErrorCode() == 0 && copy->StagedAway() &&
        copy->MoveStagedTo(FFolders.Get(FolderPart(Dest)))))
    copy.reset();
  if (pos + 1 == batch.Files->size()) {
    if (!batch.Came) {
      batch.Came = true;
      FTurns->Came(false);
    }
    DropFront();
  }
  FTaken = copy.get();
  return copy;
}

void TCopyPrefetch::Retire(std::unique_ptr<TPendingCopy> copy) {
  if (!copy || copy.get() != FTaken || FCancelled || FSpent.size() >= MaxSpent)
    return; // freed here
  FTaken = nullptr;
  FSpent.push_back(std::move(copy));
}

void TCopyPrefetch::Drop(std::unique_ptr<TBatch> batch) {
  if (!batch->Batch || FTurns->Unqueue(*batch->Batch))
    return; // never started: nothing of it runs
  // A batch whose files have all run is usually still handing its thread
  // back: it is freed at a later look instead of waited for here.
  if (!batch->Batch->FilesRan(batch->Batch->Count()))
    batch->Batch->CancelThread();
  FRetired.push_back(std::move(batch->Batch));
  Sweep(false);
}

void TCopyPrefetch::Sweep(bool wait) {
  // The workers not taken go with their staged data.
  std::erase_if(FRetired, [](const std::unique_ptr<TCopyBatch> &b) { return b->Done(); });
  // Never more retired batches than run side by side.
  while (!FRetired.empty() && (wait || FRetired.size() > FMaxRunning)) {
    std::unique_ptr<TCopyBatch> b = std::move(FRetired.front());
    FRetired.erase(FRetired.begin());
    if (!b->WaitFor(StopWaitMs))
      TWorkerThread::CancelAndHandOver(std::move(b));
  }
}

void TCopyPrefetch::Discard() {
  for (auto &batch : FBatches)
    if (batch->Batch && !batch->Batch->Done())
      batch->Batch->CancelThread();
  while (!FBatches.empty())
    DropFront();
  FSpent.clear();
  FTaken = nullptr;
  // Nothing of a dropped batch outlives the folder's turn (staged copies
  // under a name where the file system has no unnamed files), nor do its
  // open folders.
  Sweep(true);
  FFolders.Clear();
}

void TCopyPrefetch::SetPaused(bool value) {
  FPaused = value;
  for (auto &batch : FBatches)
    if (batch->Batch)
      batch->Batch->SetPaused(value);
  FTurns->SetHeld(FPaused || FCancelled);
}

void TCopyPrefetch::Cancel() {
  FCancelled = true;
  FTurns->SetHeld(true);
  for (auto &batch : FBatches)
    if (batch->Batch) {
      batch->Batch->SetPaused(false);
      batch->Batch->CancelThread();
    }
}

} // namespace kelbrin
