#pragma once
// The entry data of the program's zip files (archives and single-file zip
// copies), written and read in one pass:
//
//   writing:  source -> CRC-32 -> [raw deflate] -> [AES stream] -> destination
//   reading:  source -> [AES stream, code checked] -> [raw inflate] -> CRC-32 -> [destination]
//
// An AES stream is salt, password verifier, ciphertext and the 10-byte
// authentication code (AesLib.h); it encrypts the deflate stream (or nothing
// for an empty file). Nothing is staged: the deflate output is encrypted in
// place and written, so a file is read once and an archive written once.
//
// Cost per entry: a coder holds two transfer buffers (from their pool) for its
// whole life and takes a reset deflate or inflate stream from the one stream
// pool (ZStreams.h) per entry, so that no entry sets up zlib or allocates big
// buffers. An archive keeps one coder; a single-file worker makes its own.
//
// Results are file-operation error codes with their severity (FileConsts.h),
// without operation bits; the message of a failure goes to SysErrMsg.
//
// Thread-safety: a coder is used by one thread at a time; it may be handed
// from worker to worker between entries. The pool functions are thread-safe.

#include "copyengine/FileActions.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QIODevice;

namespace kelbrin {

class TCrypt;
class TTransferBuffer;

// What the worker running an entry lends to the coder. Every member may be
// empty.
struct TZipDataHooks {
  std::function<void()> WaitIfPaused; // before each buffer
  std::function<bool()> UserBreak;    // after each buffer; true stops with 0x180
  // Opening report (negative count) and bytes done; Last marks the report of
  // the last buffer (a throttling handler delivers it).
  std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit, bool Last)> Report;
};

struct TZipDataResult {
  int Code = 0; // 0 or a file-operation error code with severity
  QString SysErrMsg;
  quint32 Crc = 0;   // CRC-32 of the uncompressed data handled
  qint64 UTotal = 0; // uncompressed bytes handled
  qint64 CTotal = 0; // stored bytes (AES header and code included)
};

// How a read reports damaged data.
enum TZipReadMode : int {
  // Verification after writing: wrong password, damaged data, a wrong
  // authentication code or CRC are all 0x10C; a short read 0x104.
  zrmVerify,
  // Single-file copies: AES failures and any damage to encrypted data 0x10B,
  // damaged deflate data and a wrong CRC 0x104, a short read 0x104.
  zrmExtract,
  // Extraction from an archive: as zrmExtract, but damaged deflate data of
  // an encrypted entry and an encrypted entry shorter than its AES header and
  // code are 0x104 (the archive's entries name their damage so).
  zrmArchive,
};

class TZipEntryCoder {
public:
  // bufSize: bytes per read and write (at least 4 KiB; 512 KiB when below 1).
  // level: zlib level (0, 1, -1 = default, 9).
  explicit TZipEntryCoder(qint64 bufSize = 0, int level = -1);
  ~TZipEntryCoder();
  TZipEntryCoder(const TZipEntryCoder &) = delete;
  TZipEntryCoder &operator=(const TZipEntryCoder &) = delete;

  qint64 BufferSize() const { return FBufSize; }
  int Level() const { return FLevel; }
  // Takes effect at the next entry.
  void SetLevel(int level) { FLevel = level; }
  // Helper threads that deflate the data of a large entry (of at least
  // DeflateParallelMinSize expected bytes) in blocks side by side: < 1 one
  // per core (at most 8, the default), 1 none. The entry's bytes are the
  // same for every number.
  int Threads() const { return FThreads; }
  void SetThreads(int threads) { FThreads = threads; }

  // Writes the rest of Source into Dest as entry data: raw deflate when
  // Compress (in blocks of DeflateBlockSize, ZStreams.h), else the bytes as they are; with Crypt as
  // one AES stream around that. Reports (AAction, -ExpectedSize) first (-1 when unknown), then
  // (AAction, bytes read, SpeedLimit) after each buffer. A write that Dest
  // refuses is 0x105, or 0x107 for a full disk or a short write; a read
  // failure 0x104; a cipher failure 0x10A; a user break 0x180.
  TZipDataResult WriteEntryData(QIODevice &Source, QIODevice &Dest, bool Compress, TCrypt *Crypt,
                                TFileAction AAction, qint64 ExpectedSize, bool SpeedLimit,
                                const TZipDataHooks &hooks);

  // Reads CSize bytes of entry data from Source: decrypts them with Crypt
  // (authentication code checked), inflates them when Deflated, writes the
  // result to Dest when given, and compares its CRC-32 with ExpectedCrc when
  // CheckCrc and its size with ExpectedSize when that is not negative (data
  // that grows beyond it stops at once); a size that differs is damaged
  // data, named as Mode says. Reports (AAction, -ReportTotal) first, then bytes
  // done. Anything written to Dest is only valid when the result is 0.
  TZipDataResult ReadEntryData(QIODevice &Source, QIODevice *Dest, qint64 CSize, bool Deflated,
                               TCrypt *Crypt, quint32 ExpectedCrc, bool CheckCrc,
                               qint64 ExpectedSize, TZipReadMode Mode, TFileAction AAction,
                               qint64 ReportTotal, bool SpeedLimit, const TZipDataHooks &hooks);

private:
  std::unique_ptr<TTransferBuffer> FIn;
  std::unique_ptr<TTransferBuffer> FOut;
  qint64 FBufSize;
  int FLevel;
  int FThreads = 0;
};

// Reads up to count bytes, reading again after short reads; got < count only
// at the end of the data. False on a read failure (errorText set).
[[nodiscard]] bool ReadDeviceFully(QIODevice &device, char *data, qint64 count, qint64 &got,
                                   QString &errorText);

// Devices of the zip classes that know the code of their last failed write
// (the segment writer of a split archive: 0x11F when no next segment could be
// started, 0x107 for a full disk). The file devices say theirs through
// DeviceLastError (platform/FileIo.h).
class IZipWriteStatus {
public:
  virtual ~IZipWriteStatus() = default;
  virtual int WriteFailureCode() const = 0;
};

// The code of a write that stored `written` of `wanted` bytes: the device's
// own code when it has one (IZipWriteStatus), 0x107 for a short write or a
// full disk, else 0x105; errorText gets the device's message (the system's
// text of a full disk for a short write that left none).
int ZipWriteFailureCode(QIODevice &device, qint64 written, qint64 wanted, QString &errorText);

} // namespace kelbrin
