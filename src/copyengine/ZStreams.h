#pragma once
// Raw deflate and inflate streams (no zlib or gzip wrapper: window bits -15,
// memory level 8, default strategy), as the gzip copies, the single-file zip
// copies and the zip archives store their data.
//
// Setting up a zlib stream costs far more than resetting one (the deflate
// state alone is about 256 KiB), and a backup run compresses one file after
// the other with a worker per file. The streams therefore come from one small
// process-wide pool: AcquireDeflater / AcquireInflater hand out a reset stream
// and take it back when the pointer goes out of scope, ready for the next file.
// The pool is never destroyed, like the worker pool whose threads use it.
//
// Thread-safety: one stream is used by one thread at a time; the pool
// functions may be called from any thread.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

struct z_stream_s;

namespace kelbrin {

// zlib levels of the compression settings: none, fastest, default (6), best.
inline constexpr int ZLevelNone = 0;
inline constexpr int ZLevelFastest = 1;
inline constexpr int ZLevelDefault = -1;
inline constexpr int ZLevelMax = 9;

// Takes a piece of output: a part of the caller's output buffer, which the
// sink may change in place (to encrypt it, say). False stops the stream (the
// data is then incomplete).
using TZSink = std::function<bool(char *data, qint64 len)>;

enum TZResult : int {
  zrOk = 0,
  zrSinkFailed = 1, // the sink refused output: the caller knows why
  zrDataError = 3,  // corrupt compressed data
  zrZlibError = 4,  // zlib failed (out of memory, internal state)
};

// The only code that drives zlib's deflate and inflate: every reader and
// writer of compressed data (gzip copies, single-file zip copies, zip
// archives) pushes its input through these two, in buffers of its own size,
// and receives the output through a sink.
class TDeflater {
public:
  explicit TDeflater(int level);
  ~TDeflater();
  TDeflater(const TDeflater &) = delete;
  TDeflater &operator=(const TDeflater &) = delete;

  bool IsValid() const { return FValid; }
  int Level() const { return FLevel; }
  // Starts a new stream at the same level.
  [[nodiscard]] bool Reset();
  // Compresses len bytes of in. The output is made in out (outSize bytes)
  // and handed to sink whenever out is full and when the input is used up.
  // The last call passes finish = true (len may be 0): it writes the final
  // block, and the stream is complete when it returns zrOk.
  [[nodiscard]] TZResult Deflate(const char *in, qint64 len, bool finish, char *out, qint64 outSize,
                                 const TZSink &sink);
  // Bytes taken in and handed out since the last Reset.
  qint64 TotalIn() const;
  qint64 TotalOut() const;
  QString LastMessage() const { return FMessage; }

private:
  std::unique_ptr<z_stream_s> FStream;
  int FLevel;
  bool FValid = false;
  QString FMessage;
};

class TInflater {
public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater &) = delete;
  TInflater &operator=(const TInflater &) = delete;

  bool IsValid() const { return FValid; }
  // Starts a new stream.
  [[nodiscard]] bool Reset();
  // Inflates len bytes of compressed input. The output is made in out
  // (outSize bytes) and handed to sink whenever out is full and when the
  // input is used up. Stops at the end of the deflate stream: Finished()
  // is then true and Unused() tells how many of the len bytes follow it (a
  // call after the end takes nothing). zrDataError for damaged data; input
  // that runs out before Finished() is cut-off data, which the caller names.
  [[nodiscard]] TZResult Inflate(const char *in, qint64 len, char *out, qint64 outSize,
                                 const TZSink &sink);
  // True once the end of the deflate stream was reached.
  bool Finished() const { return FFinished; }
  // Bytes of the last Inflate call's input that follow the end of the stream.
  qint64 Unused() const { return FUnused; }
  // Compressed bytes used and bytes made since the last Reset.
  qint64 TotalIn() const;
  qint64 TotalOut() const;
  QString LastMessage() const { return FMessage; }

private:
  std::unique_ptr<z_stream_s> FStream;
  bool FValid = false;
  bool FFinished = false;
  qint64 FUnused = 0;
  QString FMessage;
};

// CRC-32 (zlib's) of len bytes continued from crc (0 is the CRC of no data).
[[nodiscard]] quint32 UpdateCrc32(quint32 crc, const void *buffer, qint64 len);

struct TZPoolReturn {
  void operator()(TDeflater *d) const noexcept;
  void operator()(TInflater *i) const noexcept;
};
using TDeflaterPtr = std::unique_ptr<TDeflater, TZPoolReturn>;
using TInflaterPtr = std::unique_ptr<TInflater, TZPoolReturn>;

// A reset raw deflate stream of the level (0, 1, -1 or 9; others are taken as
// given when zlib accepts them); null when zlib cannot set one up.
TDeflaterPtr AcquireDeflater(int level);
// A reset raw inflate stream; null when zlib cannot set one up.
TInflaterPtr AcquireInflater();

} // namespace kelbrin
