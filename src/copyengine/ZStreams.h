#pragma once
// Raw deflate and inflate streams (no zlib or gzip wrapper: window bits -15,
// memory level 8, default strategy), as the gzip copies, the single-file zip
// copies and the zip archives store their data.
//
// Setting up a zlib stream costs far more than resetting one (the deflate
// state alone is about 256 KiB), and a backup run compresses one file after
// the other with a worker per file. The streams therefore come from a small
// process-wide pool: AcquireDeflater / AcquireInflater hand out a reset stream
// and take it back when the pointer goes out of scope, ready for the next file.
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

// Takes a piece of output; false stops the stream (the data is then incomplete).
using TZSink = std::function<bool(const char *data, qint64 len)>;
// Fills buf with up to max bytes of input: the count, 0 at the end, -1 on failure.
using TZSource = std::function<qint64(char *buf, qint64 max)>;

enum TZResult : int {
  zrOk = 0,
  zrSinkFailed = 1,   // the sink refused output: the caller knows why
  zrSourceFailed = 2, // the source reported a failure: the caller knows why
  zrDataError = 3,    // corrupt or incomplete compressed data
  zrZlibError = 4,    // zlib failed (out of memory, internal state)
};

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
  // Compresses len bytes and hands the output that is ready to sink. The last
  // call passes finish = true (len may be 0); it writes the final block.
  [[nodiscard]] TZResult Deflate(const char *in, qint64 len, bool finish, const TZSink &sink);
  // Bytes taken in and handed out since the last Reset.
  qint64 TotalIn() const;
  qint64 TotalOut() const;
  QString LastMessage() const { return FMessage; }
  // The zlib stream itself, for loops that drive deflate() directly.
  z_stream_s *Stream() const { return FStream.get(); }

private:
  std::unique_ptr<z_stream_s> FStream;
  std::unique_ptr<char[]> FOut;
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
  // Starts a new stream; drops any input read ahead.
  [[nodiscard]] bool Reset();
  // Inflates up to max bytes into out, pulling compressed input from source as
  // needed. got = bytes produced; fewer than max only at the end of the
  // deflate stream or on a failure. A source that ends before the deflate
  // stream does gives zrDataError.
  [[nodiscard]] TZResult Read(char *out, qint64 max, const TZSource &source, qint64 &got);
  // True once the end of the deflate stream was reached.
  bool Finished() const { return FFinished; }
  // Compressed bytes read from the source but not used (they follow the end
  // of the deflate stream); a caller that reads on seeks back by this many.
  qint64 Unused() const;
  // Compressed bytes used since the last Reset.
  qint64 TotalIn() const;
  qint64 TotalOut() const;
  QString LastMessage() const { return FMessage; }
  // The zlib stream itself, for loops that drive inflate() directly.
  z_stream_s *Stream() const { return FStream.get(); }

private:
  std::unique_ptr<z_stream_s> FStream;
  std::unique_ptr<char[]> FIn;
  bool FValid = false;
  bool FFinished = false;
  bool FSourceEnded = false;
  QString FMessage;
};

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
