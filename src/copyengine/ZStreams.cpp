#include "copyengine/ZStreams.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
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

// Never destroyed, like the worker pool whose threads use it: a worker that
// was abandoned and still runs when the program ends may give a stream back
// after main has returned.
struct TZPool {
  std::mutex Lock;
  std::vector<TDeflater *> Deflaters;
  std::vector<TInflater *> Inflaters;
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
  return FValid && deflateReset(FStream.get()) == Z_OK;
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

void TZPoolReturn::operator()(TDeflater *d) const noexcept {
  if (!d)
    return;
  TZPool &pool = Pool();
  {
    std::lock_guard<std::mutex> guard(pool.Lock);
    if (d->IsValid() && pool.Deflaters.size() < MaxIdle) {
      pool.Deflaters.push_back(d);
      return;
    }
  }
  delete d;
}

void TZPoolReturn::operator()(TInflater *i) const noexcept {
  if (!i)
    return;
  TZPool &pool = Pool();
  {
    std::lock_guard<std::mutex> guard(pool.Lock);
    if (i->IsValid() && pool.Inflaters.size() < MaxIdle) {
      pool.Inflaters.push_back(i);
      return;
    }
  }
  delete i;
}

TDeflaterPtr AcquireDeflater(int level) {
  TDeflater *found = nullptr;
  {
    TZPool &pool = Pool();
    std::lock_guard<std::mutex> guard(pool.Lock);
    auto it = std::find_if(pool.Deflaters.begin(), pool.Deflaters.end(),
                           [level](TDeflater *d) { return d->Level() == level; });
    if (it != pool.Deflaters.end()) {
      found = *it;
      pool.Deflaters.erase(it);
    }
  }
  TDeflaterPtr d(found ? found : new TDeflater(level));
  if (!d->Reset())
    return nullptr;
  return d;
}

TInflaterPtr AcquireInflater() {
  TInflater *found = nullptr;
  {
    TZPool &pool = Pool();
    std::lock_guard<std::mutex> guard(pool.Lock);
    if (!pool.Inflaters.empty()) {
      found = pool.Inflaters.back();
      pool.Inflaters.pop_back();
    }
  }
  TInflaterPtr i(found ? found : new TInflater());
  if (!i->Reset())
    return nullptr;
  return i;
}

} // namespace kelbrin
