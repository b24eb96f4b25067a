#pragma once
// A buffer loop spread over cores: the worker's thread fills buffers (read,
// cipher) and hands each to the consumers, each in a helper thread of its
// own (one adds the buffer to the authentication code, another writes it),
// so that a large file costs the slowest step's time, not the sum of all.
//
// Order: every consumer sees every buffer, exactly in the order they were
// submitted, one at a time, so a stream's code and output are the ones a
// single loop makes. Consumers only read the buffers and run side by side on
// the same buffer; a buffer is free again once every consumer is through with
// it. The worker must not touch a buffer after submitting it, and consumers
// must not touch what the worker or another consumer uses (the counter-mode
// cipher and the code of an AES stream are separate objects).
//
// Errors: a consumer returns 0 or a file-operation code with its text; after
// the first failure of any consumer no consumer runs again, Acquire returns
// nullptr and Finish returns that code. A worker that stops simply calls
// Finish (or lets the pipe go, which waits for the buffers in flight).
//
// Threads: the pipe owns its helper threads; Finish and the destructor wait
// until every submitted buffer is through and join them. Acquire, Submit and
// Finish are called by the worker's thread only. A helper touches only the
// pipe, the buffers and what its consumer itself touches. Buffers come from
// the transfer buffer pool (CopyStreams.h), which is never destroyed.

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

class TTransferBuffer;

class TBufferPipe {
public:
  // 0, or a code with its text in msg.
  using TStage = std::function<int(const char *data, qint64 len, QString &msg)>;

  // depth buffers of bufSize bytes circulate (at least 2); one helper thread
  // per consumer.
  TBufferPipe(qint64 bufSize, int depth, std::vector<TStage> consumers);
  ~TBufferPipe();
  TBufferPipe(const TBufferPipe &) = delete;
  TBufferPipe &operator=(const TBufferPipe &) = delete;

  // A free buffer of BufSize() bytes (waits for one); nullptr once the second
  // stage has failed.
  char *Acquire();
  // Hands len bytes of a buffer from Acquire to the consumers.
  void Submit(char *data, qint64 len);
  // Waits until every submitted buffer is through; the consumers' first
  // failure (0 when none), its text in msg. The pipe may not be used after.
  int Finish(QString &msg);
  qint64 BufSize() const { return FBufSize; }

  // Files at least this large are worth the helper threads.
  static constexpr qint64 MinPipedSize = qint64(4) << 20;
  // Buffer size and count of the piped loops: enough in flight that a helper
  // that was held up a moment finds work queued.
  static constexpr qint64 PieceSize = qint64(2) << 20;
  static constexpr int PieceDepth = 4;

private:
  struct TItem {
    char *Data;
    qint64 Len;
    size_t Pending; // consumers not yet through with it
  };
  void Loop(size_t consumer);
  void Close();

  const qint64 FBufSize;
  const std::vector<TStage> FConsumers;
  std::vector<std::unique_ptr<TTransferBuffer>> FBuffers;

  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<char *> FFree;
  std::deque<TItem> FQueue; // submitted and not yet through every consumer
  quint64 FFront = 0;       // sequence number of FQueue.front()
  bool FClosing = false;
  int FCode = 0;
  QString FMsg;
  std::vector<std::thread> FThreads; // last: started when everything above is ready
};

} // namespace kelbrin
