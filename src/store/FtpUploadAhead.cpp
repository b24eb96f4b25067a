// Uploads ahead of the walk on further connections (FtpUploadAhead.h).

#include "store/FtpUploadAhead.h"

#include "copyengine/StoreWriter.h"
#include "network/ExtFtpFiles.h"
#include "store/FtpStore.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

constexpr qint64 SendBuffer = 64 * 1024;
constexpr auto WaitSlice = std::chrono::milliseconds(50);

std::atomic<int> TakenTotal{0};
std::atomic<bool> WalkWaits{false};

qint64 MTimeNs(const struct stat &st) {
  return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

} // namespace

TFtpUploadAhead::TFtpUploadAhead(const TExtFtp &Main, int Connections, size_t Window)
    : FWindow(std::max<size_t>(Window, 1)) {
  for (int i = 0; i < Connections; ++i) {
    auto worker = std::make_unique<TWorker>();
    worker->Ftp = Main.MakeSibling();
    FWorkers.push_back(std::move(worker));
  }
}

TFtpUploadAhead::~TFtpUploadAhead() {
  if (FOpen)
    (void)End(true);
  {
    std::lock_guard lock(FLock);
    FQuit = true;
    // A connection still being made (a server that does not answer) is
    // not waited for.
    for (auto &worker : FWorkers)
      if (worker->Connecting)
        worker->Ftp->CancelConnection();
  }
  FWake.notify_all();
  for (auto &worker : FWorkers)
    if (worker->Thread.joinable())
      worker->Thread.join();
}

bool TFtpUploadAhead::Usable() const {
  std::lock_guard lock(FLock);
  if (!FStarted)
    return !FWorkers.empty();
  for (const auto &worker : FWorkers)
    if (!worker->Dead)
      return true;
  return false;
}

int TFtpUploadAhead::TakenCount() const {
  std::lock_guard lock(FLock);
  return FTaken;
}

int TFtpUploadAhead::TakenInProcess() {
  return TakenTotal;
}

void TFtpUploadAhead::SetWalkWaitsForUploads(bool Value) {
  WalkWaits = Value;
}

bool TFtpUploadAhead::AnyWorkerLiveLocked() const {
  return std::any_of(FWorkers.begin(), FWorkers.end(),
                     [](const std::unique_ptr<TWorker> &w) { return !w->Dead; });
}

int TFtpUploadAhead::DroppedConnections() const {
  std::lock_guard lock(FLock);
  return FDropped;
}

void TFtpUploadAhead::Begin(const QString &Folder, std::vector<TItem> Items) {
  {
    std::lock_guard lock(FLock);
    FEntries.clear();
    FEntries.resize(Items.size());
    for (size_t i = 0; i < Items.size(); ++i)
      FEntries[i].Item = std::move(Items[i]);
    FFolder = Folder;
    FWalkAt = 0;
    FNext = 0;
    FOpen = true;
    if (!FStarted) {
      FStarted = true;
      for (size_t i = 0; i < FWorkers.size(); ++i) {
        FWorkers[i]->Connecting = true;
        FWorkers[i]->Thread = std::thread([this, i] { Work(int(i)); });
      }
    }
  }
  FWake.notify_all();
}

bool TFtpUploadAhead::NextIndex(size_t &Index) const {
  const size_t end = std::min(FEntries.size(), FWalkAt + FWindow);
  for (size_t i = std::max(FNext, FWalkAt); i < end; ++i)
    if (FEntries[i].State == isFree && !FEntries[i].Item.Source.isEmpty()) {
      Index = i;
      return true;
    }
  return false;
}

void TFtpUploadAhead::Work(int Slot) {
  TWorker &worker = *FWorkers[size_t(Slot)];
  // A connection the server refuses (a limit of connections per address)
  // is given up at once: one attempt, no retries.
  const bool connected = worker.Ftp->DoConnect(1, false);
  std::unique_lock lock(FLock);
  worker.Connecting = false;
  if (!connected || FQuit) {
    worker.Dead = true;
    ++FDropped;
    lock.unlock();
    FDone.notify_all();
    if (connected)
      worker.Ftp->Disconnect();
    return;
  }
  for (;;) {
    size_t index = 0;
    // While the user pauses the run, no further upload begins.
    const auto paused = [this] { return Paused && Paused(); };
    while (!FQuit && !(FOpen && !paused() && NextIndex(index))) {
      if (paused())
        (void)FWake.wait_for(lock, WaitSlice);
      else
        FWake.wait(lock);
    }
    if (FQuit)
      break;
    FNext = index + 1;
    TEntry &entry = FEntries[index];
    entry.State = isBusy;
    entry.Worker = Slot;
    const QString folder = FFolder;
    lock.unlock();
    bool ok = worker.Folder == folder;
    if (!ok && worker.Ftp->Files().ChangeToDir(folder) && worker.Ftp->CurrentDir() == folder) {
      worker.Folder = folder;
      worker.Store = std::make_unique<TFtpStore>(*worker.Ftp, folder);
      ok = true;
    }
    if (ok)
      ok = UploadOne(worker, entry);
    (void)worker.Ftp->IndyError();
    if (OnUploaded)
      OnUploaded(index);
    lock.lock();
    entry.State = ok ? isDone : isFailed;
    const bool lost = worker.Cancelled || !worker.Ftp->Connected();
    if (lost) {
      worker.Dead = true;
      ++FDropped;
    }
    FDone.notify_all();
    if (lost)
      break;
    if (!ok)
      worker.Folder.clear(); // entered again for the next file
  }
  lock.unlock();
  FDone.notify_all();
  worker.Ftp->Disconnect();
}

bool TFtpUploadAhead::UploadOne(TWorker &Worker, TEntry &Entry) {
  // The entry's fields other than State belong to this worker while it is busy.
  const QByteArray path = QFile::encodeName(Entry.Item.Source);
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > SmallFileLimit)
    return false;
  QByteArray buffer(SendBuffer, Qt::Uninitialized);
  qint64 sent = 0;
  {
    std::lock_guard lock(FLock);
    Entry.Touched = true; // from now on the temporary name may be on the server
  }
  // A connection lost while it waited is made again into its folder as the
  // client's upload makes it (the same commands), not by the store's own
  // reconnect.
  if (!Worker.Ftp->ReConnect(Worker.Ftp->CurrentDir(), true, true))
    return false;
  // The store's writer of a caller's own temporary name: the one STOR of
  // the data (sent again from the start after a lost connection), nothing
  // renamed or deleted.
  std::unique_ptr<TStoreWriter> writer;
  int code = Worker.Store->UploadOpener(Entry.Item.Temp)(TStagedWriteOptions(), writer);
  if (code == 0)
    code = writer->WriteWhole([&](QIODevice &channel) {
      sent = 0;
      if (!file.seek(0))
        return FtpErrRead;
      for (;;) {
        const qint64 n = file.read(buffer.data(), SendBuffer);
        if (n < 0)
          return FtpErrRead;
        if (n == 0)
          return 0;
        if (channel.write(buffer.constData(), n) != n)
          return FtpErrWrite;
        sent += n;
      }
    });
  if (code == 0)
    code = writer->Commit().Code;
  struct stat after {};
  if (code != 0 || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
      MTimeNs(after) != MTimeNs(before) || sent != before.st_size)
    return false;
  Entry.Size = before.st_size;
  Entry.MTimeNs = MTimeNs(before);
  Entry.Written = sent;
  return true;
}

void TFtpUploadAhead::StopWorker(int Slot) {
  if (Slot >= 0 && size_t(Slot) < FWorkers.size()) {
    FWorkers[size_t(Slot)]->Cancelled = true;
    FWorkers[size_t(Slot)]->Ftp->CancelConnection();
  }
}

bool TFtpUploadAhead::Take(size_t Index, const QString &Source, const QString &Temp,
                           qint64 &Written, bool &Touched, int WaitMs,
                           const std::function<bool()> &Stopped) {
  Written = 0;
  Touched = false;
  std::unique_lock lock(FLock);
  if (!FOpen || Index >= FEntries.size())
    return false;
  if (Index >= FWalkAt) {
    FWalkAt = Index;
    FWake.notify_all();
  }
  TEntry &entry = FEntries[Index];
  if (WalkWaits && entry.State == isFree && !entry.Item.Source.isEmpty()) {
    // Workers tell FDone when an upload ends or a connection is given up.
    while (entry.State == isFree && AnyWorkerLiveLocked() && !(Stopped && Stopped()))
      (void)FDone.wait_for(lock, WaitSlice);
  }
  if (entry.State == isFree) {
    entry.State = isClaimed; // the walk's own
    return false;
  }
  if (entry.State == isBusy) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(WaitMs, 1000));
    while (entry.State == isBusy) {
      (void)FDone.wait_for(lock, WaitSlice);
      if (entry.State != isBusy)
        break;
      if (std::chrono::steady_clock::now() >= deadline || (Stopped && Stopped())) {
        // A stalled upload ends its connection, which is not used again.
        StopWorker(entry.Worker);
        while (entry.State == isBusy)
          FDone.wait(lock);
        return false;
      }
    }
  }
  if (entry.Item.Temp != Temp || entry.Item.Source != Source)
    return false; // what it may have left goes with End
  // From here on the name is the walk's, whatever it holds: the walk writes
  // it again itself unless the upload ahead is taken.
  const bool touched = entry.Touched;
  const auto handBack = [&] {
    entry.State = isTaken;
    Written = 0;
    Touched = touched;
    return false;
  };
  if (entry.State != isDone)
    return handBack();
  struct stat now {};
  const QByteArray path = QFile::encodeName(entry.Item.Source);
  if (::stat(path.constData(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_size != entry.Size ||
      MTimeNs(now) != entry.MTimeNs)
    return handBack();
  entry.State = isTaken;
  Written = entry.Written;
  ++FTaken;
  ++TakenTotal;
  return true;
}

QStringList TFtpUploadAhead::End(bool Stop) {
  std::unique_lock lock(FLock);
  FOpen = false;
  // Uploads still running: waited for, on a stop ended; one that does not
  // end in time ends its connection.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool busy = false;
    for (const TEntry &entry : FEntries) {
      if (entry.State != isBusy)
        continue;
      busy = true;
      TWorker &worker = *FWorkers[size_t(entry.Worker)];
      const auto limit = std::chrono::milliseconds(
          Stop ? 1000
               : std::max(worker.Ftp->ReadTimeout() > 0 ? worker.Ftp->ReadTimeout() : 60000, 1000));
      if (std::chrono::steady_clock::now() - start >= limit)
        StopWorker(entry.Worker);
      else if (Stop)
        worker.Ftp->AbortTransfer();
    }
    if (!busy)
      break;
    (void)FDone.wait_for(lock, WaitSlice);
  }
  QStringList left;
  for (const TEntry &entry : FEntries)
    if (entry.Touched && entry.State != isTaken)
      left << entry.Item.Temp;
  FEntries.clear();
  return left;
}

} // namespace kelbrin
