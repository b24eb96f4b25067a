#include "copyengine/ZStreams.h"

#include "platform/ProcessLimits.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelbrin {

namespace {

constexpr int RawWindowBits = -15;
constexpr int MemoryLevel = 8;
// zlib counts in uInt; larger pieces are fed in parts of this size.
constexpr qint64 MaxChunk = 1 << 30;

QString ZMessage(const z_stream &s, int ret) {
  if (s.msg)
    return QString::fromLatin1(s.msg);
  return QString::fromLatin1(zError(ret));
}

// Idle streams kept for the next file. A few per kind cover the workers that
// run at the same time; more would only hold memory.
constexpr std::size_t MaxIdle = 8;
// Block buffers (two 1 MiB blocks and an output of about as much) serve every
// gzip copy, most of them small and several side by side: as many are kept
// as streams. A block of a small file is touched only as far as its data, so
// a kept one holds little more than the largest file it served.
constexpr std::size_t MaxIdleBlockDeflaters = MaxIdle;

// Never destroyed, like the worker pool whose threads use it: a worker that
// was handed over to its thread and still runs when the program ends may
// give a stream back after main has returned.
struct TZPool {
  std::mutex Lock;
  std::vector<TDeflater *> Deflaters;
  std::vector<TInflater *> Inflaters;
  std::vector<TBlockDeflater *> BlockDeflaters;
};

TZPool &Pool() {
  static TZPool *pool = new TZPool;
  return *pool;
}

} // namespace

TDeflater::TDeflater(int level) : FStream(std::make_unique<z_stream>()), FLevel(level) {
  *FStream = z_stream{};
  FValid = deflateInit2(FStream.get(), level, Z_DEFLATED, RawWindowBits, MemoryLevel,
                        Z_DEFAULT_STRATEGY) == Z_OK;
  if (!FValid)
    FMessage = ZMessage(*FStream, Z_STREAM_ERROR);
}

TDeflater::~TDeflater() {
  if (FValid)
    deflateEnd(FStream.get());
}

bool TDeflater::Reset() {
  FMessage.clear();
  FFresh = FValid && deflateReset(FStream.get()) == Z_OK;
  return FFresh;
}

qint64 TDeflater::TotalIn() const {
  return qint64(FStream->total_in);
}
qint64 TDeflater::TotalOut() const {
  return qint64(FStream->total_out);
}

TZResult TDeflater::Deflate(const char *in, qint64 len, bool finish, char *out, qint64 outSize,
                            const TZSink &sink) {
  if (!FValid)
    return zrZlibError;
  FFresh = false;
  z_stream &s = *FStream;
  const qint64 room = std::min(outSize, MaxChunk);
  qint64 left = len;
  const char *next = in;
  for (;;) {
    const qint64 piece = std::min(left, MaxChunk);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(next));
    s.avail_in = uInt(piece);
    const bool last = finish && piece == left;
    int ret;
    do {
      s.next_out = reinterpret_cast<Bytef *>(out);
      s.avail_out = uInt(room);
      ret = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
      if (ret == Z_STREAM_ERROR) {
        FMessage = ZMessage(s, ret);
        return zrZlibError;
      }
      const qint64 produced = room - qint64(s.avail_out);
      if (produced > 0 && !sink(out, produced))
        return zrSinkFailed;
      // Without Z_FINISH zlib is done with the input once it leaves output
      // room; with it, only Z_STREAM_END says that the last block is out.
    } while (last ? ret != Z_STREAM_END : (s.avail_in > 0 || s.avail_out == 0));
    next += piece;
    left -= piece;
    if (left == 0)
      return zrOk;
  }
}

void TZBlockOut::Reserve(qint64 size) {
  if (size <= Capacity)
    return;
  // Never cleared: only what deflate writes is read.
  auto grown = std::make_unique_for_overwrite<char[]>(size_t(size));
  if (Length > 0)
    std::memcpy(grown.get(), Data.get(), size_t(Length));
  Data = std::move(grown);
  Capacity = size;
}

TZResult TDeflater::DeflateBlock(const char *dict, qint64 dictLen, const char *in, qint64 len,
                                 bool last, TZBlockOut &out) {
  out.Length = 0;
  // A stream just taken from the pool is reset already (a reset clears
  // tables, which costs more than deflating a small file).
  if (!FFresh && !Reset())
    return zrZlibError;
  FFresh = false;
  z_stream &s = *FStream;
  if (dictLen > 0) {
    const int ret = deflateSetDictionary(&s, reinterpret_cast<const Bytef *>(dict), uInt(dictLen));
    if (ret != Z_OK) {
      FMessage = ZMessage(s, ret);
      return zrZlibError;
    }
  }
  // The bound of one deflate call, the sync flush's marker and some slack.
  out.Reserve(qint64(deflateBound(&s, uLong(len))) + 64);
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
  s.avail_in = uInt(len);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    s.next_out = reinterpret_cast<Bytef *>(out.Data.get() + out.Length);
    s.avail_out = uInt(out.Capacity - out.Length);
    const int ret = deflate(&s, flush);
    if (ret == Z_STREAM_ERROR) {
      FMessage = ZMessage(s, ret);
      return zrZlibError;
    }
    out.Length = out.Capacity - qint64(s.avail_out);
    const bool done = last ? ret == Z_STREAM_END : (s.avail_in == 0 && s.avail_out > 0);
    if (done)
      return zrOk;
    out.Reserve(out.Capacity * 2);
  }
}

TInflater::TInflater() : FStream(std::make_unique<z_stream>()) {
  *FStream = z_stream{};
  FValid = inflateInit2(FStream.get(), RawWindowBits) == Z_OK;
  if (!FValid)
    FMessage = ZMessage(*FStream, Z_STREAM_ERROR);
}

TInflater::~TInflater() {
  if (FValid)
    inflateEnd(FStream.get());
}

bool TInflater::Reset() {
  FMessage.clear();
  FFinished = false;
  FUnused = 0;
  FStream->next_in = nullptr;
  FStream->avail_in = 0;
  return FValid && inflateReset(FStream.get()) == Z_OK;
}

qint64 TInflater::TotalIn() const {
  return qint64(FStream->total_in);
}
qint64 TInflater::TotalOut() const {
  return qint64(FStream->total_out);
}

TZResult TInflater::Inflate(const char *in, qint64 len, char *out, qint64 outSize,
                            const TZSink &sink) {
  FUnused = FFinished ? len : 0;
  if (!FValid)
    return zrZlibError;
  z_stream &s = *FStream;
  const qint64 room = std::min(outSize, MaxChunk);
  qint64 left = len;
  const char *next = in;
  while (left > 0 && !FFinished) {
    const qint64 piece = std::min(left, MaxChunk);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(next));
    s.avail_in = uInt(piece);
    for (;;) {
      s.next_out = reinterpret_cast<Bytef *>(out);
      s.avail_out = uInt(room);
      const int ret = inflate(&s, Z_NO_FLUSH);
      switch (ret) {
      case Z_STREAM_END:
        FFinished = true;
        break;
      case Z_OK:
      case Z_BUF_ERROR: // no progress: the input is used up, nothing more to give
        break;
      case Z_MEM_ERROR:
        FMessage = ZMessage(s, ret);
        return zrZlibError;
      default: // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        FMessage = ZMessage(s, ret);
        return zrDataError;
      }
      const qint64 produced = room - qint64(s.avail_out);
      if (produced > 0 && !sink(out, produced))
        return zrSinkFailed;
      // Output room left over means zlib took all the input it could.
      if (FFinished || s.avail_out > 0)
        break;
    }
    const qint64 used = piece - qint64(s.avail_in);
    if (used == 0 && !FFinished) {
      FMessage = QStringLiteral("the compressed data makes no progress");
      return zrDataError;
    }
    next += used;
    left -= used;
  }
  if (FFinished)
    FUnused = left;
  s.next_in = nullptr;
  s.avail_in = 0;
  return zrOk;
}

quint32 UpdateCrc32(quint32 crc, const void *buffer, qint64 len) {
  if (len <= 0)
    return crc;
  return quint32(crc32_z(crc, static_cast<const Bytef *>(buffer), size_t(len)));
}

quint32 CombineCrc32(quint32 crcA, quint32 crcB, qint64 lenB) {
  return quint32(crc32_combine64(crcA, crcB, z_off64_t(lenB)));
}

namespace {

// Keeps an idle object for the next file. Where enough are kept, the one kept
// longest is freed instead: streams of a level an earlier task used never
// crowd out those of the level in use.
template <class T>
void GiveBack(std::vector<T *> TZPool::*idle, T *object, bool keep, std::size_t maxIdle = MaxIdle) {
  if (!object)
    return;
  if (keep) {
    TZPool &pool = Pool();
    std::lock_guard<std::mutex> guard(pool.Lock);
    std::vector<T *> &kept = pool.*idle;
    if (kept.size() < maxIdle) {
      kept.push_back(object);
      return;
    }
    if (!kept.empty()) {
      std::swap(object, kept.front());
      std::rotate(kept.begin(), kept.begin() + 1, kept.end());
    }
  }
  delete object;
}

// The last idle object kept, or null.
template <class T> T *TakeIdle(std::vector<T *> TZPool::*idle) {
  TZPool &pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Lock);
  if ((pool.*idle).empty())
    return nullptr;
  T *found = (pool.*idle).back();
  (pool.*idle).pop_back();
  return found;
}

} // namespace

void TZPoolReturn::operator()(TDeflater *d) const noexcept {
  GiveBack(&TZPool::Deflaters, d, d && d->IsValid());
}

void TZPoolReturn::operator()(TInflater *i) const noexcept {
  GiveBack(&TZPool::Inflaters, i, i && i->IsValid());
}

void TZPoolReturn::operator()(TBlockDeflater *b) const noexcept {
  GiveBack(&TZPool::BlockDeflaters, b, true, MaxIdleBlockDeflaters);
}

TBlockDeflaterPtr AcquireBlockDeflater() {
  TBlockDeflater *found = TakeIdle(&TZPool::BlockDeflaters);
  return TBlockDeflaterPtr(found ? found : new TBlockDeflater());
}

TDeflaterPtr AcquireDeflater(int level) {
  TDeflater *found = nullptr;
  {
    TZPool &pool = Pool();
    std::lock_guard<std::mutex> guard(pool.Lock);
    // The one of this level given back last, as the other pools take theirs:
    // its memory is the likeliest still in the cache.
    auto it = std::find_if(pool.Deflaters.rbegin(), pool.Deflaters.rend(),
                           [level](TDeflater *d) { return d->Level() == level; });
    if (it != pool.Deflaters.rend()) {
      found = *it;
      pool.Deflaters.erase(std::next(it).base());
    }
  }
  TDeflaterPtr d(found ? found : new TDeflater(level));
  if (!d->Reset())
    return nullptr;
  return d;
}

TInflaterPtr AcquireInflater() {
  TInflater *found = TakeIdle(&TZPool::Inflaters);
  TInflaterPtr i(found ? found : new TInflater());
  if (!i->Reset())
    return nullptr;
  return i;
}

// ---------------------------------------------------------------------------
// Block deflate

int DefaultDeflateThreads() {
  return ThreadsFor(TThreadUse::DeflateThreads);
}

TBlockDeflater::TBlockDeflater() = default;
TBlockDeflater::~TBlockDeflater() = default;

TBlockDeflateResult TBlockDeflater::Run(int level, int threads, const TBlockDeflateIo &io) {
  if (threads < 1)
    threads = DefaultDeflateThreads();
  return threads > 1 ? RunParallel(level, threads, io) : RunInline(level, io);
}

namespace {

// The CRC, sizes and output of one deflated block, added to the result.
bool EmitBlock(TBlockDeflateResult &r, const TBlockDeflateIo &io, quint32 crc, qint64 len,
               const TZBlockOut &out) {
  r.Crc = CombineCrc32(r.Crc, crc, len);
  r.InTotal += len;
  r.OutTotal += out.Length;
  if (out.Length > 0 && !io.Sink(out.Data.get(), out.Length)) {
    r.Code = zrSinkFailed;
    return false;
  }
  return true;
}

} // namespace

// One block after the other in this thread. A block is deflated once the
// next one was read (or the data ended), as only then is it known whether
// it is the last.
TBlockDeflateResult TBlockDeflater::RunInline(int level, const TBlockDeflateIo &io) {
  TBlockDeflateResult r;
  for (auto &block : FBlocks) {
    if (!block)
      block = std::make_unique_for_overwrite<char[]>(size_t(DeflateBlockSize));
  }
  const TDeflaterPtr deflater = AcquireDeflater(level);
  if (!deflater) {
    r.Code = zrZlibError;
    r.Message = QStringLiteral("deflateInit2 failed");
    return r;
  }
  char dict[DeflateDictSize];
  qint64 dictLen = 0;
  int cur = 0;
  qint64 curLen = 0;
  if (!io.Read(FBlocks[cur].get(), DeflateBlockSize, curLen)) {
    r.Code = zrSourceFailed;
    return r;
  }
  for (;;) {
    qint64 nextLen = 0;
    if (curLen == DeflateBlockSize && !io.Read(FBlocks[1 - cur].get(), DeflateBlockSize, nextLen)) {
      r.Code = zrSourceFailed;
      return r;
    }
    const bool last = nextLen == 0;
    const char *block = FBlocks[cur].get();
    r.Code = deflater->DeflateBlock(dict, dictLen, block, curLen, last, FOut);
    if (r.Code != zrOk) {
      r.Message = deflater->LastMessage();
      return r;
    }
    if (!EmitBlock(r, io, UpdateCrc32(0, block, curLen), curLen, FOut) || last)
      return r;
    std::memcpy(dict, block + DeflateBlockSize - DeflateDictSize, size_t(DeflateDictSize));
    dictLen = DeflateDictSize;
    cur = 1 - cur;
    curLen = nextLen;
  }
}

// This thread reads the blocks and hands the results on in order; helpers
// deflate them and make their CRCs.
TBlockDeflateResult TBlockDeflater::RunParallel(int level, int threads, const TBlockDeflateIo &io) {
  struct TJob {
    std::unique_ptr<char[]> In = std::make_unique_for_overwrite<char[]>(size_t(DeflateBlockSize));
    std::unique_ptr<char[]> Dict = std::make_unique_for_overwrite<char[]>(size_t(DeflateDictSize));
    qint64 Len = 0;
    qint64 DictLen = 0;
    bool Last = false;
    TZBlockOut Out;
    quint32 Crc = 0;
    TZResult Code = zrOk;
    QString Message;
    bool Done = false;
  };
  struct TShared {
    std::mutex Lock;
    std::condition_variable Work; // a job was queued, or stop
    std::condition_variable Done; // a job is done
    std::deque<TJob *> Queue;
    bool Stop = false;
  } sh;
  std::vector<std::thread> helpers;
  std::vector<std::unique_ptr<TJob>> jobs; // outlives the helpers
  // Ends the helpers on every way out (each finishes its block first).
  struct TJoin {
    TShared &Sh;
    std::vector<std::thread> &Helpers;
    ~TJoin() {
      {
        std::lock_guard lock(Sh.Lock);
        Sh.Stop = true;
      }
      Sh.Work.notify_all();
      for (std::thread &t : Helpers)
        t.join();
    }
  } join{sh, helpers};

  // Room for every helper's block, the two blocks read ahead and a few done
  // blocks that wait for their turn.
  const size_t window = size_t(threads + threads / 2 + 2);
  std::vector<TJob *> free;
  std::deque<TJob *> running; // handed to the helpers, in order
  TBlockDeflateResult r;
  r.Crc = UpdateCrc32(0, nullptr, 0);

  // Deflates one job with deflater (null: zlib could not set one up).
  const auto deflateJob = [](TJob *job, TDeflater *deflater) {
    job->Crc = UpdateCrc32(0, job->In.get(), job->Len);
    if (!deflater) {
      job->Code = zrZlibError;
      job->Message = QStringLiteral("deflateInit2 failed");
      return;
    }
    job->Code = deflater->DeflateBlock(job->Dict.get(), job->DictLen, job->In.get(), job->Len,
                                       job->Last, job->Out);
    if (job->Code != zrOk)
      job->Message = deflater->LastMessage();
  };
  // Deflates the queued jobs: a helper waits for more until the run stops;
  // this thread (when no helper could be started) only those queued now.
  const auto serve = [&sh, level, deflateJob](bool helper) {
    const TDeflaterPtr deflater = AcquireDeflater(level);
    std::unique_lock lock(sh.Lock);
    for (;;) {
      if (helper)
        sh.Work.wait(lock, [&] { return sh.Stop || !sh.Queue.empty(); });
      if (sh.Stop || sh.Queue.empty())
        return;
      TJob *job = sh.Queue.front();
      sh.Queue.pop_front();
      lock.unlock();
      deflateJob(job, deflater.get());
      lock.lock();
      job->Done = true;
      sh.Done.notify_all();
    }
  };
  // Starts another helper; when the system gives no thread and none runs,
  // this thread deflates the queued blocks itself.
  const auto addHelper = [&] {
    try {
      helpers.emplace_back([serve] { serve(true); });
    } catch (const std::system_error &) {
      if (helpers.empty())
        serve(false);
    }
  };
  // Hands the first running block on once it is done (waiting for it when
  // wait); false when nothing was handed on or a failure ended the run.
  const auto emitFront = [&](bool wait) -> bool {
    if (running.empty() || r.Code != zrOk)
      return false;
    TJob *job = running.front();
    {
      std::unique_lock lock(sh.Lock);
      if (!job->Done) {
        if (!wait)
          return false;
        sh.Done.wait(lock, [&] { return job->Done; });
      }
    }
    running.pop_front();
    if (job->Code != zrOk) {
      r.Code = job->Code;
      r.Message = job->Message;
      return false;
    }
    if (!EmitBlock(r, io, job->Crc, job->Len, job->Out))
      return false;
    free.push_back(job);
    return true;
  };
  const auto takeFree = [&]() -> TJob * {
    if (free.empty() && jobs.size() < window)
      return jobs.emplace_back(std::make_unique<TJob>()).get();
    while (free.empty()) {
      if (!emitFront(true))
        return nullptr;
    }
    TJob *job = free.back();
    free.pop_back();
    return job;
  };
  const auto read = [&](TJob *job) {
    job->Done = false;
    if (!io.Read(job->In.get(), DeflateBlockSize, job->Len)) {
      r.Code = zrSourceFailed;
      return false;
    }
    return true;
  };

  TJob *pending = takeFree();
  if (!read(pending))
    return r;
  pending->DictLen = 0;
  for (;;) {
    TJob *next = nullptr;
    if (pending->Len == DeflateBlockSize) {
      next = takeFree();
      if (!next || !read(next))
        return r;
    }
    pending->Last = !next || next->Len == 0;
    if (next && !pending->Last) {
      std::memcpy(next->Dict.get(), pending->In.get() + DeflateBlockSize - DeflateDictSize,
                  size_t(DeflateDictSize));
      next->DictLen = DeflateDictSize;
    } else if (next) {
      free.push_back(next);
      next = nullptr;
    }
    {
      std::lock_guard lock(sh.Lock);
      sh.Queue.push_back(pending);
    }
    sh.Work.notify_one();
    running.push_back(pending);
    if (helpers.size() < size_t(threads) && helpers.size() < running.size())
      addHelper();
    while (emitFront(false)) {
    }
    if (r.Code != zrOk)
      return r;
    if (!next)
      break;
    pending = next;
  }
  while (emitFront(true)) {
  }
  return r;
}

} // namespace kelbrin
