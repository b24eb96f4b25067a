#pragma once
// Entry data of files made side by side, ahead of the archive's writer
// (TZipWrite::PlanFile, AddFileBatch).
//
// The owner adds the files it will write, in order (more may follow while the
// helpers work). Each helper thread takes the next file, opens it, reads its
// size and time, and codes its whole data (CRC-32, raw deflate, AES stream)
// into memory with a coder and an encryption object of its own. The writer
// takes the results strictly in the batch's order and writes each as the
// one-entry-at-a-time path would, so an archive holds the same entries in the
// same order with the same bytes (the random salts of AES entries aside). How
// a file's data is coded does not depend on its place in the archive (names,
// offsets and segments are the writer's), which is what allows coding ahead.
//
// Files above the staging limit are only opened: the writer streams their
// data itself, while the helpers go on with the files after them. Helpers run
// at most Window files and about MaxStagedBytes of coded data ahead of the
// writer.
//
// Threads: the stager owns its helper threads; the destructor cancels and
// joins them. Add, Take and Drop are called by one thread (the writer);
// Cancel, SetPaused from any thread. A cancel is seen by the helpers once per buffer and once
// per file. The helpers use only the stager's own state, the process-wide
// buffer and stream pools (which are never destroyed) and their files.

#include "copyengine/ZipEntryCoder.h"
#include "platform/FileMeta.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

class TEncryption;
class TExtFileStream;

// One file of a batch.
struct TZipStageJob {
  QString SourceName;
  bool Compress = true;
  // When true, a missing file fails with 0x10E before anything else.
  bool CheckExists = true;
};

// What became of one file, in the terms of TZipWrite::AddFile.
struct TZipStagedEntry {
  // 0, or a code with severity: 0x10E missing, 0x102 not openable (with the
  // stream's message), 0x104 unreadable, changed or short, 0x10A encryption
  // failed, 0x180 cancelled, 0x111 timed out (see Take).
  int Code = 0;
  QString SysErrMsg;
  bool Opened = false; // Meta is valid
  TFileMeta Meta;
  bool Deflate = false; // the data is (to be) raw deflate
  // Above the staging limit: the open file for the writer to stream.
  std::unique_ptr<TExtFileStream> Source;
  QByteArray Data; // the stored bytes (AES header and code included)
  quint32 Crc = 0;
  qint64 UTotal = 0;
  qint64 CTotal = 0;

  TZipStagedEntry();
  TZipStagedEntry(TZipStagedEntry &&) noexcept;
  TZipStagedEntry &operator=(TZipStagedEntry &&) noexcept;
  ~TZipStagedEntry();
};

class TZipEntryStager {
public:
  // crypt: the archive's encryption object (null: none); each helper codes
  // with a sibling of it (sharing its key helpers). threads < 1: the
  // processor's cores, at most 8 (a helper is started only once there is a
  // file for it). aesMode: the strength of the archive's AES field (0
  // without encryption), for the deflate decision of the headers.
  TZipEntryStager(std::vector<TZipStageJob> jobs, TEncryption *crypt, int aesMode, qint64 bufSize,
                  int level, int threads = 0);
  ~TZipEntryStager();
  TZipEntryStager(const TZipEntryStager &) = delete;
  TZipEntryStager &operator=(const TZipEntryStager &) = delete;

  // Files larger than this are streamed by the writer.
  static constexpr qint64 StageLimit = qint64(8) << 20;
  static constexpr qint64 MaxStagedBytes = qint64(64) << 20;

  // Files added so far (taken ones included); a file's index is its place
  // among them.
  size_t Count() const { return FCount; }
  // The index of the next file to take.
  size_t NextTake() const { return FNextTake; }
  // The job of a file not yet taken.
  const TZipStageJob &Job(size_t index) const { return FSlots[index - FNextTake]->Job; }
  // Adds a file after the others; index Count() - 1.
  void Add(TZipStageJob job);
  // Waits for the result of file index, which must be the next one in order,
  // and hands it over. While waiting, giveUp (when set) is asked about every
  // 10 ms; true cancels that file and gives 0x111.
  TZipStagedEntry Take(size_t index, const std::function<bool()> &giveUp = {});
  // Takes the next file without its result: a file not begun is not read,
  // one being coded stops at its next buffer (giveUp as for Take).
  void Drop(const std::function<bool()> &giveUp = {});
  // Stops the files not yet taken (they end with 0x180).
  void Cancel();
  // Holds the helpers before their next buffer or file.
  void SetPaused(bool value);

private:
  struct TSlot {
    TZipStageJob Job;
    TZipStagedEntry Result;
    bool Started = false;
    bool Done = false;
    std::atomic<bool> GiveUp{false};
  };

  void Loop(int helper);
  // The next slot a helper may start, or -1.
  qsizetype NextSlot() const;
  void Stage(TSlot &slot, TZipEntryCoder &coder, TEncryption *crypt);
  void WaitIfPaused();
  bool Stopped(const TSlot &slot) const;

  // The files not yet taken, from index FNextTake on; under FLock (the
  // owner's thread reads it without, as only it changes it).
  std::deque<std::unique_ptr<TSlot>> FSlots;
  size_t FCount = 0;
  std::vector<std::unique_ptr<TEncryption>> FCrypts; // one per helper
  const int FAesMode;
  const qint64 FBufSize;
  const int FLevel;
  size_t FWindow = 0;

  std::mutex FLock;
  std::condition_variable FChanged; // a slot finished, one was taken, pause, stop
  size_t FNextTake = 0;             // index of the next slot the writer takes
  size_t FNextStart = 0;            // index of the next slot to start
  size_t FHelpers = 0;              // helpers wanted
  qint64 FStagedBytes = 0;          // coded bytes done and not yet taken
  bool FPaused = false;
  std::atomic<bool> FCancel{false};
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

} // namespace kelbrin
