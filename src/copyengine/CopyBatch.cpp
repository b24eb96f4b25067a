#include "copyengine/CopyBatch.h"

namespace kelbrin {

TCopyBatch::TCopyBatch(size_t count, TFactory factory, TThreadPriority priority)
    : TWorkerThread(priority), FFactory(std::move(factory)), FWorkers(count) {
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

void TCopyBatch::Execute() {
  for (size_t i = 0; i < FWorkers.size(); ++i) {
    WaitIfPaused();
    if (UserBreak())
      break;
    std::unique_ptr<TCopyThread> made = FFactory(i);
    if (!made)
      continue;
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
    w.RunHere();
    w.DropBuffer();
    {
      const std::lock_guard lock(FLock);
      FCurrent = nullptr;
    }
    FWorkers[i] = std::move(made);
  }
  MarkDone();
}

void TCopyBatch::EndAfterFailure(const QString &) {
  const std::lock_guard lock(FLock);
  FCurrent = nullptr;
}

} // namespace kelbrin
