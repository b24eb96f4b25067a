#include "copyengine/CopyBatch.h"

#include "platform/ProcessLimits.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace kelbrin {

TCopyBatch::TCopyBatch(size_t count, TFactory factory, TThreadPriority priority)
    : TWorkerThread(priority), FFactory(std::move(factory)), FCount(count), FCopies(count) {
  SetSpinWait(false); // a batch runs for milliseconds: its owner sleeps
}

TCopyBatch::~TCopyBatch() {
  StopThread();
}

void TCopyBatch::CancelThread() {
  SetUserBreak();
  const std::lock_guard lock(FLock);
  if (FCurrent)
    FCurrent->CancelThread();
}

void TCopyBatch::SetPaused(bool value) {
  TWorkerThread::SetPaused(value);
  const std::lock_guard lock(FLock);
  FPaused = value;
  if (FCurrent)
    FCurrent->SetPaused(value);
}

bool TCopyBatch::WaitForFiles(size_t count, int timeoutMs) {
  std::unique_lock lock(FLock);
  const auto ran = [&] { return FRunCount >= count || FEnded; };
  if (ran())
    return true;
  FWanted = count;
  const bool result =
      FFileRan.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), ran);
  FWanted = 0;
  return result;
}

bool TCopyBatch::FilesRan(size_t count) {
  const std::lock_guard lock(FLock);
  return FRunCount >= count || FEnded;
}

std::unique_ptr<TPendingCopy> TCopyBatch::Take(size_t index) {
  const std::lock_guard lock(FLock);
  if (index >= FRunCount && !FEnded)
    return nullptr; // not run yet: the batch's thread still owns the place
  return std::move(FCopies[index]);
}

void TCopyBatch::SetResultsOnly(bool value) {
  FResultsOnly = value;
  FCopies.clear();
  FResults.clear();
  if (value)
    FResults.resize(FCount);
  else
    FCopies.resize(FCount);
}

TCopyBatch::TFileResult TCopyBatch::TakeResult(size_t index) {
  const std::lock_guard lock(FLock);
  if (index >= FRunCount && !FEnded)
    return {};
  return std::exchange(FResults[index], {});
}

void TCopyBatch::Execute() {
  // Wakes the owner only once what it waits for has run.
  const auto ran = [this](size_t count) {
    bool wake = false;
    {
      const std::lock_guard lock(FLock);
      FRunCount = count;
      wake = FWanted != 0 && FRunCount >= FWanted;
    }
    if (wake)
      FFileRan.notify_all();
  };
  // The worker of the last file that ran, offered for the next.
  std::unique_ptr<TCopyThread> spare;
  for (size_t i = 0; i < FCount; ++i) {
    WaitIfPaused();
    if (UserBreak())
      break;
    std::unique_ptr<TCopyThread> made = FFactory(i, spare);
    spare.reset(); // (one the factory did not take)
    if (!made) {
      ran(i + 1);
      continue;
    }
    TCopyThread &w = *made;
    {
      const std::lock_guard lock(FLock);
      FCurrent = &w;
      if (FPaused)
        w.SetPaused(true);
    }
    // A cancel that came between the check above and FCurrent reaches the
    // worker here.
    if (UserBreak())
      w.CancelThread();
    w.SetFolderCache(&FFolders);
    w.RunHere();
    w.SetFolderCache(nullptr);
    w.DropBuffer();
    std::unique_ptr<TPendingCopy> pending = w.TakePending();
    if (FResultsOnly) {
      TFileResult result{true, pending->ErrorCode(), QString()};
      if (result.Code)
        result.Message = pending->SysErrorMsg();
      {
        const std::lock_guard lock(FLock);
        FCurrent = nullptr;
        FResults[i] = std::move(result);
      }
    } else {
      const std::lock_guard lock(FLock);
      FCurrent = nullptr;
      FCopies[i] = std::move(pending);
    }
    ran(i + 1);
    pending.reset(); // (results only: after the owner may take the result)
    spare = std::move(made);
  }
  spare.reset();
  // Copies that are not yet in place keep their folders open themselves.
  FFolders.Clear();
  {
    const std::lock_guard lock(FLock);
    FEnded = true;
  }
  FFileRan.notify_all();
  SignalEnd();
  MarkDone();
}

void TCopyBatch::SignalEnd() {
  if (FEndSignalled)
    return;
  FEndSignalled = true;
  if (FOnEnd)
    FOnEnd();
}

void TCopyBatch::EndAfterFailure(const QString &) {
  FFolders.Clear();
  {
    const std::lock_guard lock(FLock);
    FCurrent = nullptr;
    FEnded = true;
  }
  FFileRan.notify_all();
  SignalEnd();
}

size_t TBatchTurns::ForCores() {
  return size_t(ThreadsFor(TThreadUse::CopyBatches));
}

size_t TBatchTurns::Running() {
  const std::lock_guard lock(FLock);
  return FCount.Now;
}

void TBatchTurns::Came(bool waited) {
  const std::lock_guard lock(FLock);
  FCount.Came(waited, !FWaiting.empty());
  StartWaiting();
}

void TBatchTurns::Queue(TCopyBatch &batch) {
  batch.SetOnEnd([turns = shared_from_this(), ended = &batch] {
    const std::lock_guard lock(turns->FLock);
    std::erase(turns->FStarted, ended);
    --turns->FRunning;
    // Only a batch that ends in its own thread hands that thread on: one
    // that could get none ends in the thread that started it, which may go
    // on to wait for the batches.
    turns->StartWaiting(ended->RunsInThisThread());
  });
  const std::lock_guard lock(FLock);
  FWaiting.push_back(&batch);
  StartWaiting();
}

bool TBatchTurns::Unqueue(TCopyBatch &batch) {
  const std::lock_guard lock(FLock);
  const auto it = std::find(FWaiting.begin(), FWaiting.end(), &batch);
  if (it == FWaiting.end())
    return false;
  FWaiting.erase(it);
  return true;
}

void TBatchTurns::SetHeld(bool held) {
  const std::lock_guard lock(FLock);
  FHeld = held;
  StartWaiting();
}

void TBatchTurns::SetPaused(bool paused) {
  const std::lock_guard lock(FLock);
  FPaused = paused;
  for (TCopyBatch *batch : FStarted)
    batch->SetPaused(paused);
  StartWaiting();
}

void TBatchTurns::StartWaiting(bool atEnd) {
  // (Start may end a batch at once, which comes here again.)
  while (!FHeld && !FPaused && FRunning < FCount.Now && !FWaiting.empty()) {
    TCopyBatch *next = FWaiting.front();
    FWaiting.pop_front();
    ++FRunning;
    FStarted.push_back(next);
    // The first batch that takes the place of one that ends runs on in its
    // thread (StartNext); any more get threads of their own.
    if (std::exchange(atEnd, false))
      next->StartNext();
    else
      next->Start();
  }
}

} // namespace kelbrin
