#include "copyengine/CopyPipe.h"

#include "copyengine/CopyStreams.h"

#include <algorithm>

namespace kelbrin {

TBufferPipe::TBufferPipe(qint64 bufSize, int depth, std::vector<TStage> consumers)
    : FBufSize(bufSize), FConsumers(std::move(consumers)) {
  for (int i = 0; i < std::max(depth, 2); ++i) {
    FBuffers.push_back(std::make_unique<TTransferBuffer>(bufSize));
    FFree.push_back(FBuffers.back()->Data());
  }
  for (size_t i = 0; i < FConsumers.size(); ++i)
    FThreads.emplace_back([this, i] { Loop(i); });
}

TBufferPipe::~TBufferPipe() {
  Close();
}

void TBufferPipe::Close() {
  {
    std::lock_guard lock(FLock);
    FClosing = true;
  }
  FChanged.notify_all();
  for (std::thread &t : FThreads)
    if (t.joinable())
      t.join();
}

char *TBufferPipe::Acquire() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return FCode != 0 || !FFree.empty(); });
  if (FCode != 0)
    return nullptr;
  char *data = FFree.back();
  FFree.pop_back();
  return data;
}

void TBufferPipe::Submit(char *data, qint64 len) {
  {
    std::lock_guard lock(FLock);
    FQueue.push_back({data, len, FConsumers.size()});
  }
  FChanged.notify_all();
}

int TBufferPipe::Finish(QString &msg) {
  Close();
  msg = FMsg;
  return FCode;
}

void TBufferPipe::Loop(size_t consumer) {
  quint64 next = 0; // sequence number of the next buffer for this consumer
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [&] { return FClosing || next < FFront + FQueue.size(); });
    if (next >= FFront + FQueue.size())
      return; // closing, and everything through
    // The item stays queued (this consumer is pending on it) while the lock
    // is released; others may go from the front, so it is found again after.
    const TItem &item = FQueue[size_t(next - FFront)];
    if (FCode == 0) {
      const char *data = item.Data;
      const qint64 len = item.Len;
      lock.unlock();
      QString msg;
      const int code = FConsumers[consumer](data, len, msg);
      lock.lock();
      if (code != 0 && FCode == 0) {
        FCode = code;
        FMsg = msg;
      }
    }
    ++next;
    --FQueue[size_t(next - 1 - FFront)].Pending;
    while (!FQueue.empty() && FQueue.front().Pending == 0) {
      FFree.push_back(FQueue.front().Data);
      FQueue.pop_front();
      ++FFront;
    }
    FChanged.notify_all();
  }
}

} // namespace kelbrin
