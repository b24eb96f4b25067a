#include "jobs/RestoreCopies.h"

#include "copyengine/FormCodec.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipEntryCoder.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "jobs/RestoreDestination.h"
#include "store/LocalStore.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

// Batches of at most 16 files or 2 MiB.
constexpr TBatchPlan Plan{16, qint64(2) << 20};
// How long the run waits between two looks at a cancel or a pause.
constexpr int WaitSliceMs = 50;

} // namespace

std::unique_ptr<TCopyThread> MakeRestoreWorker(TStoredForm form, const QString &source,
                                               const QString &target, TEncryption *enc, qint64 size,
                                               TRestoreCopyOptions options) {
  // Most files are small: a transfer buffer of their size, not the largest,
  // is made for each.
  const int bufSize = int(std::clamp<qint64>(size + 1, qint64(64) * 1024, DefaultCopyBufferSize));
  std::unique_ptr<TCopyThread> worker = CodecOf(form).Decoder(source, target, enc, bufSize);
  worker->SetCopyCreationTime(options.CreationTime);
  worker->SetCopyPermissions(options.CopyPermissions);
  // The extended attributes a backup keeps on each single-file copy.
  worker->SetCopyAltStreams(options.CopyAltStreams);
  worker->SetResetArchiveBit(options.ResetArchive);
  worker->SetOverwrite(true);
  return worker;
}

TZipReaders::TZipReaders(const QString &zipName) : FLister(std::make_unique<TZipRead>(zipName)) {
  FLister->ReadDirectory();
}

TZipReaders::TZipReaders(std::unique_ptr<TZipRead> lister) : FLister(std::move(lister)) {}

TZipReaders::~TZipReaders() = default;

void TZipReaders::Extract(int index, const QString &target, bool resetArchiveBit,
                          const TZipDataHooks &hooks) {
  std::unique_ptr<TZipRead> reader;
  {
    const std::lock_guard held(FLock);
    if (!FFree.empty()) {
      reader = std::move(FFree.back());
      FFree.pop_back();
    }
  }
  if (!reader)
    reader = FLister->OpenBeside();
  // (A reader whose entry failed is as good as before: each entry finds
  // its place in the archive anew.)
  struct TGiveBack {
    TZipReaders &Owner;
    std::unique_ptr<TZipRead> &Reader;
    ~TGiveBack() {
      const std::lock_guard held(Owner.FLock);
      Owner.FFree.push_back(std::move(Reader));
    }
  } giveBack{*this, reader};
  reader->ExtractHere(*FLister, index, target, resetArchiveBit, hooks);
}

namespace {

// Extracts one entry as a copy worker, so that entries run in the copies'
// batches beside the other copies.
class TZipEntryThread final : public TCopyThread {
public:
  TZipEntryThread(std::shared_ptr<TZipReaders> readers, int index, const QString &target,
                  bool resetArchiveBit)
      // (The reader has buffers of its own: the worker's is not used.)
      : TCopyThread(QString(), target, 4096), FReaders(std::move(readers)), FIndex(index) {
    FResetArchive = resetArchiveBit;
    FErrFlag = 0; // the reader's codes carry their operation already
  }
  ~TZipEntryThread() override { StopThread(); }

protected:
  void Execute() override {
    int code = 0;
    try {
      if (UserBreak())
        code = MakeFileError(fecUserBreak);
      else
        FReaders->Extract(FIndex, DestName, FResetArchive, ZipHooks());
    } catch (const EZipError &e) {
      code = e.ZipError();
      FSysErrMsg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
    } catch (const EKlError &e) {
      code = MakeFileError(fecOpen);
      FSysErrMsg = e.Message();
    }
    FinishThread(code);
  }

private:
  std::shared_ptr<TZipReaders> FReaders;
  int FIndex;
};

} // namespace

std::unique_ptr<TCopyThread> MakeZipEntryWorker(std::shared_ptr<TZipReaders> readers, int index,
                                                const QString &target, bool resetArchiveBit) {
  return std::make_unique<TZipEntryThread>(std::move(readers), index, target, resetArchiveBit);
}

TRestoreCopies::TRestoreCopies(TFactory factory, size_t threads) : FFactory(std::move(factory)) {
  // The run thread needs a core of its own for its folders, counts and log.
  FMaxRunning = threads > 0 ? threads : TBatchTurns::ForCores();
  FTurns = std::make_shared<TBatchTurns>(FMaxRunning);
}

TRestoreCopies::~TRestoreCopies() {
  Cancel();
}

bool TRestoreCopies::HasRoom() const {
  if (FCancelled)
    return false;
  if (Plan.RoomForBatch(FBatches.size(), FMaxRunning, FBytesAhead))
    return true;
  const TBatch &last = *FBatches.back();
  return !last.Batch && last.Files->size() < Plan.Files;
}

QString TRestoreCopies::Hold(const QString &key, int fd) {
  if (FBatches.empty() || FBatches.back()->Batch || FBatches.back()->Files->size() >= Plan.Files)
    FBatches.push_back(std::make_unique<TBatch>());
  TBatch &batch = *FBatches.back();
  for (const auto &[k, folder] : batch.Folders)
    if (k == key)
      return folder->Path;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return QString(); // the copy then fails on the path, with the cause
  TOpenFolderRef folder;
  for (const TRecent &recent : FRecent)
    if (recent.Key == key && recent.Device == st.st_dev && recent.Inode == st.st_ino)
      folder = recent.Folder;
  if (!folder) {
    folder = TFolderCache::HeldFolder(TFileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0)));
    if (!folder)
      return QString();
    constexpr size_t MaxRecent = 8;
    if (FRecent.size() >= MaxRecent)
      FRecent.pop_front();
    FRecent.push_back({key, folder, st.st_dev, st.st_ino});
  }
  batch.Folders.emplace_back(key, folder);
  return folder->Path;
}

void TRestoreCopies::Add(TFile file) {
  if (FCancelled)
    return;
  if (FBatches.empty() || FBatches.back()->Batch || FBatches.back()->Files->size() >= Plan.Files)
    FBatches.push_back(std::make_unique<TBatch>());
  TBatch &batch = *FBatches.back();
  batch.Bytes += file.Size;
  FBytesAhead += file.Size;
  batch.Files->push_back(std::move(file));
  if (Plan.Full(batch.Files->size(), batch.Bytes))
    Start(batch);
}

void TRestoreCopies::Flush() {
  if (!FBatches.empty() && !FBatches.back()->Batch && !FBatches.back()->Files->empty() &&
      !FCancelled)
    Start(*FBatches.back());
}

void TRestoreCopies::Start(TBatch &batch) {
  // The batch's thread gets copies of what it reads.
  // (It reads the files beside the owner, which adds none any more.)
  std::shared_ptr<const std::vector<TFile>> files = batch.Files;
  batch.Batch = std::make_unique<TCopyBatch>(
      files->size(), [files, factory = FFactory](size_t i, std::unique_ptr<TCopyThread> &) {
        return factory((*files)[i]);
      });
  // (Each worker goes in the batch's thread once it has run.)
  batch.Batch->SetResultsOnly(true);
  // Its copies open their sources and stage their targets in the folders
  // held for them, without a walk through /proc.
  TFolderCache folders;
  for (const auto &[key, folder] : batch.Folders)
    folders.Keep(folder);
  batch.Batch->SetFolders(folders);
  FTurns->Queue(*batch.Batch);
}

bool TRestoreCopies::Next(size_t &item) const {
  if (!FCollected.empty()) {
    item = FCollected.front().first;
    return true;
  }
  // (A batch being filled may hold folders and no file yet.)
  for (const auto &batch : FBatches)
    if (batch->Taken < batch->Files->size()) {
      item = (*batch->Files)[batch->Taken].Item;
      return true;
    }
  return false;
}

TRestoreCopies::TResult TRestoreCopies::TakeNext(const std::function<bool()> &cancelled) {
  if (!FCollected.empty()) {
    TResult result = std::move(FCollected.front().second);
    FCollected.pop_front();
    return result;
  }
  while (!FBatches.empty() && FBatches.front()->Taken >= FBatches.front()->Files->size()) {
    Retire(std::move(FBatches.front())); // no file (only folders held)
    FBatches.pop_front();
  }
  if (FBatches.empty())
    return {};
  TBatch &batch = *FBatches.front();
  const size_t pos = batch.Taken;
  if (!batch.Batch && !FCancelled)
    Start(batch);
  // The run is ahead of the copies: it waits for the rest of the batch in
  // one go rather than waking for each file. After a cancel every started
  // batch has ended: a file that ran is taken all the same.
  if (batch.Batch && !FCancelled && !batch.Batch->FilesRan(pos + 1))
    while (!batch.Batch->WaitForFiles(batch.Files->size(), WaitSliceMs))
      if (cancelled()) {
        Cancel();
        break;
      }
  return TakeFront();
}

void TRestoreCopies::Collect() {
  while (!FBatches.empty()) {
    const TBatch &batch = *FBatches.front();
    if (!batch.Batch || batch.Taken >= batch.Files->size() ||
        !batch.Batch->FilesRan(batch.Taken + 1))
      return;
    const size_t item = (*batch.Files)[batch.Taken].Item;
    FCollected.emplace_back(item, TakeFront());
  }
}

TRestoreCopies::TResult TRestoreCopies::TakeFront() {
  TBatch &batch = *FBatches.front();
  const size_t pos = batch.Taken++;
  TResult result;
  if (batch.Batch)
    result = batch.Batch->TakeResult(pos);
  if (batch.Taken == batch.Files->size()) {
    std::unique_ptr<TBatch> done = std::move(FBatches.front());
    FBatches.pop_front();
    FBytesAhead -= done->Bytes;
    Retire(std::move(done));
  }
  return result;
}

void TRestoreCopies::Retire(std::unique_ptr<TBatch> batch) {
  // A batch whose files have all run is usually still handing its thread
  // back: it is freed (with the folders it holds) at a later look.
  if (!batch->Batch || FTurns->Unqueue(*batch->Batch))
    return; // never started: nothing of it runs
  FRetired.push_back(std::move(batch));
  Sweep(false);
}

void TRestoreCopies::Sweep(bool wait) {
  std::erase_if(FRetired, [wait](const std::unique_ptr<TBatch> &b) {
    if (wait)
      (void)b->Batch->WaitFor(-1);
    return b->Batch->Done();
  });
}

void TRestoreCopies::FollowPause(std::mutex &lock, std::condition_variable &wake,
                                 const std::atomic<bool> &paused,
                                 const std::atomic<bool> &cancelled) {
  StopFollowing();
  FFollowLock = &lock;
  FFollowWake = &wake;
  FStopFollowing = false;
  FFollower = std::thread([this, &lock, &wake, &paused, &cancelled] {
    std::unique_lock held(lock);
    bool last = false;
    for (;;) {
      wake.wait(held, [&] { return FStopFollowing || cancelled.load() || paused.load() != last; });
      if (FStopFollowing || cancelled.load())
        return;
      last = paused.load();
      held.unlock();
      FTurns->SetPaused(last);
      if (OnPausePassed)
        OnPausePassed(last);
      held.lock();
    }
  });
}

void TRestoreCopies::StopFollowing() {
  if (!FFollower.joinable())
    return;
  {
    const std::lock_guard held(*FFollowLock);
    FStopFollowing = true;
  }
  FFollowWake->notify_all();
  FFollower.join();
}

void TRestoreCopies::Cancel() {
  StopFollowing();
  FCancelled = true;
  FTurns->SetHeld(true);
  // A batch that never started never will; the others stop after the copy
  // they run, which drops its staged data.
  for (auto &batch : FBatches)
    if (batch->Batch && FTurns->Unqueue(*batch->Batch))
      batch->Batch.reset();
  for (auto &batch : FBatches)
    if (batch->Batch) {
      batch->Batch->SetPaused(false);
      batch->Batch->CancelThread();
    }
  // Nothing of a cancelled copy outlives the run: every started batch ends
  // before its folders are let go.
  for (auto &batch : FBatches)
    if (batch->Batch)
      (void)batch->Batch->WaitFor(-1);
  Sweep(true);
  FRecent.clear();
}

std::shared_ptr<TZipReaders> TRestoreCopies::ZipReaders(const QString &path,
                                                        std::unique_ptr<TZipRead> scanned) {
  if (path == FZipPath)
    return FZip;
  FZipPath = path;
  FZip.reset();
  if (scanned) {
    FZip = std::make_shared<TZipReaders>(std::move(scanned));
    return FZip;
  }
  try {
    int keyMode = 0;
    if (!IsZipNameEncrypted(path, keyMode)) // (else its names need the password)
      FZip = std::make_shared<TZipReaders>(path);
  } catch (const EKlError &) {
    // (in their turn its entries say why)
  }
  return FZip;
}

// ---- The run's plan of its copies -------------------------------------------

TRestoreCopyPlan::TRestoreCopyPlan(TRestoreLinks &run, TCopyPlanLinks &links, const TState &state)
    : TRestorePart(run), FLinks(links), S(state) {}

TRestoreCopyPlan::~TRestoreCopyPlan() = default;

bool TRestoreCopyPlan::Takes(const TItem &item) const {
  // Copies read from a local backup folder or archive with no password to
  // ask for; large ones are restored in their turn, with their progress.
  if (!item.Selected || item.Type != ftFile || item.Encrypted)
    return false;
  if (item.ZipIndex >= 0)
    return item.USize <= TRestoreCopies::MaxPackedSize;
  const TFormCodec &codec = CodecOf(item.Form);
  if (item.Form == sfLink || codec.Encrypts())
    return false;
  return item.USize <=
         (codec.Packs() ? TRestoreCopies::MaxPackedSize : TRestoreCopies::MaxFileSize);
}

void TRestoreCopyPlan::Start() {
  const TRestoreCopyOptions options{S.Job.CreationTime, S.Job.CopyPermissions, S.Job.CopyAltStreams,
                                    S.Job.ResetArchive};
  FCopies = std::make_unique<TRestoreCopies>([options](const TRestoreCopies::TFile &file) {
    if (file.Zip)
      return MakeZipEntryWorker(file.Zip, file.ZipIndex, file.Target, options.ResetArchive);
    return MakeRestoreWorker(file.Form, file.Source, file.Target, nullptr, file.Size, options);
  });
  // A pause reaches the copies at once, wherever the run thread is.
  FCopies->FollowPause(S.PauseLock, S.PauseWake, S.Paused, FCancel);
  FPlanned = 0;
}

void TRestoreCopyPlan::PlanCopies(size_t from, int total, int done) {
  size_t index = std::max(FPlanned, from);
  for (; index < S.Items.size() && FCopies->HasRoom() && !FCancel; ++index) {
    TItem &item = S.Items[index];
    if (!Takes(item))
      continue;
    // The folders are opened (the target's made) in the list's order, as
    // for a file restored in its turn; one that fails leaves the file to its
    // turn, which reports why.
    int destFd = -1;
    QString error;
    if (!FLinks.PlanTarget(item, item.DestSeen, destFd, error))
      continue;
    const QString target =
        FCopies->Hold(u'd' + QString::number(item.DestDir), destFd) + u'/' + item.DestName;
    TRestoreCopies::TFile file;
    file.Item = index;
    file.Target = target;
    file.Form = item.Form;
    file.Size = item.USize;
    if (item.ZipIndex >= 0) {
      const QString archive = JoinPath(S.SourceRoot, FLinks.PlanSourcePath(item));
      file.Zip = FCopies->ZipReaders(archive, archive == S.ScannedZipName ? std::move(S.ScannedZip)
                                                                          : nullptr);
      file.ZipIndex = item.ZipIndex;
      if (!file.Zip)
        continue;
    } else {
      const int sourceFd =
          S.SourceFolders.Open(*S.LocalSource, S.SourceDirs, item.SourceDir, false, error);
      if (sourceFd < 0)
        continue;
      file.Source =
          FCopies->Hold(u's' + QString::number(item.SourceDir), sourceFd) + u'/' + item.SourceName;
    }
    if (!FScanning)
      FLinks.PlanShowProgress(item, total > 0 ? done * 100 / total : 0);
    FLinks.PlanFileStart(item);
    WaitWhilePaused(); // (the copies hold too: FollowPause)
    if (FCancel)
      break;
    FCopies->Add(std::move(file));
  }
  FPlanned = index;
  // While the scan goes on, a batch fills with the next folders' files.
  if (!FCancel && !FScanning)
    FCopies->Flush();
}

void TRestoreCopyPlan::PlanWhileScanning() {
  if (!FCopies) {
    // Nothing is made at the destination before there is a file to copy;
    // then the destination is made and checked as the restore step does.
    while (FPlanned < S.Items.size() && !Takes(S.Items[FPlanned]))
      ++FPlanned;
    if (FPlanned == S.Items.size())
      return;
    if (!S.Dest->MakeFolder(QString()).Ok() || !S.Destination.CheckDestination().Ok()) {
      FOverlap = false; // the restore step says why
      return;
    }
    const size_t first = FPlanned;
    Start();
    FPlanned = first;
  }
  FCopies->Collect();
  FScanning = true;
  PlanCopies(FPlanned, 0, 0);
  FScanning = false;
}

bool TRestoreCopyPlan::Take(size_t index, int total, int done) {
  if (!FCopies || FCancel)
    return false;
  PlanCopies(index, total, done);
  if (FCancel)
    return true; // (cancelled as a file was planned)
  size_t next = 0;
  if (!FCopies->Next(next) || next != index)
    return false;
  const TRestoreCopies::TResult result = FCopies->TakeNext([this] { return FCancel.load(); });
  if (!result.Ran)
    return FCancel; // not run: cancelled, else restored in its turn
  // A copy whose listing did not say it is encrypted is restored in its
  // turn, which asks for the password.
  if (FileErrorCause(result.Code) == fecDecrypt && !FCancel)
    return false;
  FLinks.PlanReport(S.Items[index], result.Code, result.Message);
  return true;
}

void TRestoreCopyPlan::End() {
  if (!FCopies)
    return;
  FLinks.PlanHeldLines();
  // Whatever ran before a cancel or the pass's end is in place: counted and
  // logged in the list's order.
  if (FCancel)
    FCopies->Cancel();
  size_t next = 0;
  while (FCopies->Next(next)) {
    const TRestoreCopies::TResult result = FCopies->TakeNext([] { return true; });
    if (result.Ran)
      FLinks.PlanReport(S.Items[next], result.Code, result.Message);
  }
  FCopies.reset();
}

} // namespace kelbrin
