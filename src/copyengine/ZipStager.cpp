/*
 * Helper threads open, read, compress and encrypt files ahead of a single consumer, which takes
 * the results strictly in the order the jobs were added. Add queues a slot, a helper claims the
 * next one in Loop, fills its result in Stage without holding the lock, and marks it done for Take
 * or Drop to remove from the front. FLock guards the queue and its counters, and FChanged is
 * notified when a change may let a waiter go on. Job indexes run on from the first job added,
 * while FSlots holds only the jobs not yet taken.
 */
#include "copyengine/ZipStager.h"

#include "copyengine/AesLib.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/XlFileUtils.h"
#include "platform/ProcessLimits.h"

#include <QBuffer>

#include <algorithm>
#include <chrono>

namespace kelbrin {

namespace {

// Files a helper may run ahead of the writer.
constexpr size_t WindowPerHelper = 16;

int DefaultHelpers() {
  return ThreadsFor(TThreadUse::ZipStageHelpers);
}

} // namespace

TZipStagedEntry::TZipStagedEntry() = default;
TZipStagedEntry::TZipStagedEntry(TZipStagedEntry &&) noexcept = default;
TZipStagedEntry &TZipStagedEntry::operator=(TZipStagedEntry &&) noexcept = default;
TZipStagedEntry::~TZipStagedEntry() = default;

TZipEntryStager::TZipEntryStager(std::vector<TZipStageJob> jobs, TEncryption *crypt, int aesMode,
                                 qint64 bufSize, int level, int threads)
    : FAesMode(aesMode), FBufSize(bufSize), FLevel(level) {
  FHelpers = size_t(threads < 1 ? DefaultHelpers() : threads);
  FWindow = FHelpers * WindowPerHelper;
  // Every helper's sibling is made now: helpers read their own without a lock.
  for (size_t i = 0; i < FHelpers; ++i)
    FCrypts.push_back(crypt ? crypt->Sibling() : nullptr);
  for (TZipStageJob &j : jobs)
    Add(std::move(j));
}

// Threads are started only as jobs arrive: with 8 helpers allowed and 3 jobs added, 3 threads run.
// FThreads and FCount are read here outside the lock, so calls must come from one thread at a
// time.
void TZipEntryStager::Add(TZipStageJob job) {
  auto slot = std::make_unique<TSlot>();
  slot->Job = std::move(job);
  {
    std::lock_guard lock(FLock);
    FSlots.push_back(std::move(slot));
    ++FCount;
  }
  FChanged.notify_all();
  if (FThreads.size() < FHelpers && FThreads.size() < FCount) {
    const int i = int(FThreads.size());
    FThreads.emplace_back([this, i] { Loop(i); });
  }
}

TZipEntryStager::~TZipEntryStager() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
    FCancel.store(true);
  }
  FChanged.notify_all();
  for (std::thread &t : FThreads)
    t.join();
}

// The helpers keep running: each remaining job passes through Stage and ends as a user break, so
// Take still gets a result for it. The pause is lifted because a held helper would not see the
// cancel.
void TZipEntryStager::Cancel() {
  {
    std::lock_guard lock(FLock);
    FCancel.store(true);
    FPaused = false;
  }
  FChanged.notify_all();
}

void TZipEntryStager::SetPaused(bool value) {
  {
    std::lock_guard lock(FLock);
    FPaused = value && !FCancel.load();
  }
  FChanged.notify_all();
}

void TZipEntryStager::WaitIfPaused() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return !FPaused || FStop; });
}

bool TZipEntryStager::Stopped(const TSlot &slot) const {
  return FCancel.load() || slot.GiveUp.load();
}

// The caller holds FLock. With 2 helpers the window is 32, so while job 5 is the next to be taken,
// jobs up to 36 may start. Staged bytes are counted when a file is finished, so files still in
// work are not in the total.
qsizetype TZipEntryStager::NextSlot() const {
  if (FNextStart >= FCount || FNextStart >= FNextTake + FWindow)
    return -1;
  // Past the memory bound only the file the writer waits for may start.
  if (FStagedBytes > MaxStagedBytes && FNextStart != FNextTake)
    return -1;
  return qsizetype(FNextStart);
}

void TZipEntryStager::Loop(int helper) {
  TZipEntryCoder coder(FBufSize, FLevel);
  coder.SetThreads(1); // the helpers themselves run side by side
  TEncryption *crypt = FCrypts[size_t(helper)].get();
  std::unique_lock lock(FLock);
  for (;;) {
    qsizetype index = -1;
    FChanged.wait(lock, [&] { return FStop || (!FPaused && (index = NextSlot()) >= 0); });
    if (FStop)
      return;
    // With FNextTake at 5, job 7 is FSlots[2]. The reference outlives the unlock because the slot
    // is held by pointer and leaves the queue only once Done is set.
    TSlot &slot = *FSlots[size_t(index) - FNextTake];
    slot.Started = true;
    ++FNextStart;
    lock.unlock();
    Stage(slot, coder, crypt);
    lock.lock();
    slot.Done = true;
    FStagedBytes += slot.Result.Data.size();
    FChanged.notify_all();
  }
}

void TZipEntryStager::Stage(TSlot &slot, TZipEntryCoder &coder, TEncryption *crypt) {
  TZipStagedEntry &r = slot.Result;
  auto fail = [&](int cause, const QString &msg) {
    r.Code = MakeFileError(cause);
    r.SysErrMsg = msg;
  };
  if (Stopped(slot))
    return fail(fecUserBreak, FileText(rsFecUserBreak));
  const TZipStageJob &job = slot.Job;
  if (job.CheckExists && !XlFileExists(job.SourceName, true))
    return fail(fecFileNotFound, QString());
  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(MakeXlPath(job.SourceName),
                                              quint16(fmOpenRead | fmShareDenyNone));
  } catch (const EExtFileStreamError &e) {
    return fail(fecOpen, e.Message());
  }
  // Size and time are read through the open handle, so they belong to the very file whose data
  // follows.
  if (const int err = ReadFileMeta(source->Handle(), r.Meta); err != 0)
    return fail(fecRead, SystemErrorMsg(err));
  r.Opened = true;
  (void)MakeZipFileHeader(QByteArray(), 0, 0, r.Meta.Size, job.Compress, FAesMode, r.Deflate);
  // A large file is handed over as its open stream with no data, so it adds nothing to the staged
  // bytes.
  if (r.Meta.Size > StageLimit) {
    r.Source = std::move(source);
    return;
  }

  // Leaves room for data that does not shrink: 1,000,000 bytes reserve 1,015,881.
  r.Data.reserve(r.Meta.Size + r.Meta.Size / 64 + 256);
  QBuffer dest(&r.Data);
  dest.open(QIODevice::WriteOnly);
  TZipDataHooks hooks;
  hooks.WaitIfPaused = [this] { WaitIfPaused(); };
  hooks.UserBreak = [this, &slot] { return Stopped(slot); };
  const TZipDataResult d = coder.WriteEntryData(
      *source, dest, r.Deflate, crypt, r.Deflate ? acCompress : (crypt ? acEncrypt : acCopy),
      r.Meta.Size, false, hooks);
  dest.close();
  r.Crc = d.Crc;
  r.UTotal = d.UTotal;
  r.CTotal = d.CTotal;
  if (d.Code != 0) {
    r.Code = d.Code;
    r.SysErrMsg = d.SysErrMsg;
    r.Data.clear();
    return;
  }
  // A file that changed while it was read is not kept (as in TZipWriteThread).
  TFileMeta after;
  const bool haveAfter = ReadFileMeta(source->Handle(), after) == 0;
  // The byte total reveals a file that grew or shrank, the time one rewritten at the same size. If
  // the second look at the file fails, the total alone decides.
  if (r.UTotal != r.Meta.Size ||
      (haveAfter && (after.Size != r.Meta.Size || !(after.MTime == r.Meta.MTime)))) {
    r.Data.clear();
    fail(fecRead, FileText(rsZipSourceChanged));
  }
}

// Blocks until the job is done. Any index but the next in order, or one not yet added, returns an
// error entry at once and changes nothing.
TZipStagedEntry TZipEntryStager::Take(size_t index, const std::function<bool()> &giveUp) {
  std::unique_lock lock(FLock);
  if (index != FNextTake || index >= FCount) {
    TZipStagedEntry r;
    r.Code = MakeFileError(fecUndefinedStream);
    return r;
  }
  TSlot &slot = *FSlots.front();
  bool timedOut = false;
  while (!slot.Done) {
    if (!giveUp) {
      FChanged.wait(lock, [&] { return slot.Done; });
      break;
    }
    if (FChanged.wait_for(lock, std::chrono::milliseconds(10), [&] { return slot.Done; }))
      break;
    // giveUp runs without the lock, so helpers can go on meanwhile and it may itself call Cancel
    // or SetPaused, which lock FLock.
    lock.unlock();
    const bool stop = !timedOut && giveUp();
    lock.lock();
    // The wait goes on after giving up, since a helper may still be using the slot. Lifting the
    // pause lets that helper reach its stop check.
    if (stop) {
      timedOut = true;
      slot.GiveUp.store(true);
      FPaused = false;
      FChanged.notify_all();
    }
  }
  TZipStagedEntry r = std::move(slot.Result);
  // Must come before the data is cleared below, so that the same size is subtracted as Loop added.
  FStagedBytes -= r.Data.size();
  // The helper let go of the slot when it marked it done.
  FSlots.pop_front();
  ++FNextTake;
  FChanged.notify_all();
  lock.unlock();
  if (timedOut) {
    r.Code = MakeFileError(fecTimeout);
    r.SysErrMsg = FileText(rsFecTimeout);
    r.Data.clear();
    r.Source.reset();
  }
  return r;
}

void TZipEntryStager::Drop(const std::function<bool()> &giveUp) {
  {
    std::lock_guard lock(FLock);
    if (FSlots.empty())
      return;
    TSlot &slot = *FSlots.front();
    slot.GiveUp.store(true);
    // FNextStart has to move along with FNextTake: if both are 4, both become 5. Left behind, it
    // would make a helper compute a slot position below zero.
    if (!slot.Started) { // starts go in order: it is the next one to start
      slot.Started = true;
      slot.Done = true;
      ++FNextStart;
    }
  }
  (void)Take(FNextTake, giveUp);
}

} // namespace kelbrin
