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
  zrSinkFailed = 1,   // the sink refused output: the caller knows why
  zrSourceFailed = 2, // the source refused input (DeflateBlocks): the caller knows why
  zrDataError = 3,    // corrupt compressed data
  zrZlibError = 4,    // zlib failed (out of memory, internal state)
};

struct TZBlockOut;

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
  // One block of a block-split stream (DeflateBlocks): a new stream primed
  // with dict (the input before the block, up to 32 KiB), the whole block
  // compressed in one call and ended with a sync flush (byte-aligned, not
  // final) or, when last, with the final block. The output replaces out's
  // content. The bytes depend only on level, dict, block and last.
  [[nodiscard]] TZResult DeflateBlock(const char *dict, qint64 dictLen, const char *in, qint64 len,
                                      bool last, TZBlockOut &out);
  // Bytes taken in and handed out since the last Reset.
  qint64 TotalIn() const;
  qint64 TotalOut() const;
  QString LastMessage() const { return FMessage; }

private:
  std::unique_ptr<z_stream_s> FStream;
  int FLevel;
  bool FValid = false;
  bool FFresh = false; // reset and not used since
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
// The CRC-32 of data A followed by data B (lenB bytes) from their own CRCs.
[[nodiscard]] quint32 CombineCrc32(quint32 crcA, quint32 crcB, qint64 lenB);

// A growing output buffer of a block.
struct TZBlockOut {
  std::unique_ptr<char[]> Data;
  qint64 Capacity = 0;
  qint64 Length = 0;
  void Reserve(qint64 size);
};

// ---------------------------------------------------------------------------
// Deflate of large data on several cores. The input is cut into blocks of
// DeflateBlockSize bytes at fixed offsets; each block is deflated on its own
// (TDeflater::DeflateBlock), primed with the 32 KiB before it, and the
// pieces, joined in order, are one valid raw deflate stream. The CRC-32 of
// the data is made per block and combined. Since a block's bytes depend only
// on its input, the stream is the same for every number of threads: one
// thread deflates the same blocks one after the other. Data of one block or
// less is one ordinary deflate stream.
inline constexpr qint64 DeflateBlockSize = qint64(1) << 20;
inline constexpr qint64 DeflateDictSize = 32768;
// Data smaller than this is not worth helper threads (the caller's guess
// from the expected size; the output is the same either way).
inline constexpr qint64 DeflateParallelMinSize = 8 * DeflateBlockSize;

// Helper threads for a parallel deflate: the processor's cores, at most 8.
int DefaultDeflateThreads();

struct TBlockDeflateIo {
  // Reads up to count bytes into data; got < count only at the end of the
  // data. False stops the deflate (the caller knows why). Called in the
  // caller's thread, in order.
  std::function<bool(char *data, qint64 count, qint64 &got)> Read;
  // Takes the compressed data, in order, in the caller's thread.
  TZSink Sink;
};

struct TBlockDeflateResult {
  TZResult Code = zrOk; // zrSourceFailed: Read said false; zrSinkFailed: Sink did
  quint32 Crc = 0;      // CRC-32 of the data read
  qint64 InTotal = 0;
  qint64 OutTotal = 0;
  QString Message; // zlib's, for zrZlibError
};

// The buffers of block deflates, kept between runs; one thread at a time.
class TBlockDeflater {
public:
  TBlockDeflater();
  ~TBlockDeflater();
  TBlockDeflater(const TBlockDeflater &) = delete;
  TBlockDeflater &operator=(const TBlockDeflater &) = delete;

  // Deflates everything io.Read gives (see above) at level; threads > 1 runs
  // that many helpers (started for this call, ended before it returns), < 1
  // DefaultDeflateThreads(), 1 none. On any failure the helpers stop and the
  // output handed to Sink so far is incomplete.
  TBlockDeflateResult Run(int level, int threads, const TBlockDeflateIo &io);

private:
  TBlockDeflateResult RunInline(int level, const TBlockDeflateIo &io);
  TBlockDeflateResult RunParallel(int level, int threads, const TBlockDeflateIo &io);

  std::unique_ptr<char[]> FBlocks[2]; // the inline run's current and next block
  TZBlockOut FOut;
};

class TBlockDeflater;

struct TZPoolReturn {
  void operator()(TDeflater *d) const noexcept;
  void operator()(TInflater *i) const noexcept;
  void operator()(TBlockDeflater *b) const noexcept;
};
using TDeflaterPtr = std::unique_ptr<TDeflater, TZPoolReturn>;
using TInflaterPtr = std::unique_ptr<TInflater, TZPoolReturn>;
using TBlockDeflaterPtr = std::unique_ptr<TBlockDeflater, TZPoolReturn>;

// A reset raw deflate stream of the level (0, 1, -1 or 9; others are taken as
// given when zlib accepts them); null when zlib cannot set one up.
TDeflaterPtr AcquireDeflater(int level);
// A reset raw inflate stream; null when zlib cannot set one up.
TInflaterPtr AcquireInflater();
// Block buffers for DeflateBlocks runs (never null).
TBlockDeflaterPtr AcquireBlockDeflater();

} // namespace kelbrin
