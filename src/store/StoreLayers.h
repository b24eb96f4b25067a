#pragma once
// Layers around a destination store: each one is a store itself that hands
// every call to the store below it, and changes only what its name says.
//
// TRetryStore tries the changing calls that can fail for a passing cause
// (a folder made, a rename without replacing) again; TSimulatedStore lets
// nothing change (a simulated backup: the reads see the real store, every
// change reports success and touches nothing). A run puts them around its
// destination store once (TStoreLayers) instead of asking at every step
// whether it simulates or how often it tries.
//
// Threads: as the store below.

#include "store/DestStore.h"

#include <functional>

namespace kelbrin {

// Hands every call to the store below.
class TStoreLayer : public TDestStore {
public:
  explicit TStoreLayer(TDestStore &inner) : FInner(inner) {}
  TDestStore &Inner() const { return FInner; }

  QString Location() const override { return FInner.Location(); }
  TStoreTraits Traits() const override { return FInner.Traits(); }
  QString ShowFolder(const QString &folder) const override { return FInner.ShowFolder(folder); }
  TStoreResult List(const QString &folder, TStoreListing &listing) override {
    return FInner.List(folder, listing);
  }
  TStoreResult Stat(const QString &path, TStoreEntry &entry) override {
    return FInner.Stat(path, entry);
  }
  TStoreResult MakeFolder(const QString &path) override { return FInner.MakeFolder(path); }
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override {
    return FInner.OpenWrite(path, writer);
  }
  TWriterOpener WorkerOpener(const QString &path) override { return FInner.WorkerOpener(path); }
  TStoreResult ArchivePlace(const QString &path, TArchivePlace &place) override {
    return FInner.ArchivePlace(path, place);
  }
  TSecurity Security() const override { return FInner.Security(); }
  bool ConnectionStands(const QString &folder) override { return FInner.ConnectionStands(folder); }
  QString LocalFilePath(const QString &path) const override { return FInner.LocalFilePath(path); }
  TStoreResult OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) override {
    return FInner.OpenRead(path, reader);
  }
  TStoreResult Rename(const QString &from, const QString &to) override {
    return FInner.Rename(from, to);
  }
  TStoreResult RenameNew(const QString &from, const QString &to) override {
    return FInner.RenameNew(from, to);
  }
  TStoreResult LinkNew(const QString &from, const QString &to) override {
    return FInner.LinkNew(from, to);
  }
  TStoreResult DeleteFile(const QString &path) override { return FInner.DeleteFile(path); }
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override {
    return FInner.DeleteTree(path, keepRoot, deleted, onEntry);
  }
  TStoreResult RemoveFolder(const QString &path) override { return FInner.RemoveFolder(path); }
  TStoreResult MoveToTrash(const QString &path) override { return FInner.MoveToTrash(path); }
  TStoreResult SetTime(const QString &path, qint64 utcTime) override {
    return FInner.SetTime(path, utcTime);
  }
  TStoreResult FreeSpace(const QString &folder, qint64 &bytes) override {
    return FInner.FreeSpace(folder, bytes);
  }

private:
  TDestStore &FInner;

  // ---- The walk's tidying of its server folders ----
public:
  TStoreResult RemoveEmptyFolders(const QString &folder, int &removed,
                                  const std::function<bool()> &cancelled) override {
    return FInner.RemoveEmptyFolders(folder, removed, cancelled);
  }

  // ---- The walk's look-ups in its destination folders ----
  TStoreResult UseFolder(const QString &folder, bool create, bool &created) override {
    return FInner.UseFolder(folder, create, created);
  }
  TStoreResult Lookup(const QString &path, TStoreEntry &entry) override {
    return FInner.Lookup(path, entry);
  }
  TStoreResult FileDays(const QString &path, double &days) override {
    return FInner.FileDays(path, days);
  }
  void DropListing(const QString &folder) override { FInner.DropListing(folder); }
  TStoreResult Reachable() override { return FInner.Reachable(); }
  TStoreResult Connect() override { return FInner.Connect(); }
  TStoreResult Reconnect(const QString &folder) override { return FInner.Reconnect(folder); }
  QString TakeFailureDetail() override { return FInner.TakeFailureDetail(); }
  // ---- Reading a file as a stream (the jobs' read and compare workers) ----
  TStoreResult OpenReader(const QString &path, std::unique_ptr<TStoreReader> &reader) override {
    return FInner.OpenReader(path, reader);
  }
};

// Told before each further attempt and, for a rename, after a failed one
// (as for TDestStore::RenameNewWithRetry): the caller decides how long.
using TRetryPause = std::function<void(int attempt, bool retry)>;

// MakeFolder and RenameNew tried up to Attempts times in all. MakeFolder:
// a file in the way (183) and a refused name (123) are final at once, any
// other failure pauses (attempt, true) before the next attempt. RenameNew:
// TDestStore::RenameNewWithRetry (a taken, missing or refused name final at
// once, a rename that took place although it failed counted as done).
// LastAttempts: the attempts the last of these calls made.
class TRetryStore : public TStoreLayer {
public:
  TRetryStore(TDestStore &inner, int attempts, TRetryPause pause)
      : TStoreLayer(inner), FAttempts(attempts), FPause(std::move(pause)) {}
  int LastAttempts() const { return FLastAttempts; }

  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;

private:
  int FAttempts;
  TRetryPause FPause;
  int FLastAttempts = 0;
};

// Nothing changes: the reads go to the store below, every change reports
// success without touching it. A writer takes its data and drops it; a tree
// deletion tells each entry that would go (and counts the files) as the
// real one would.
class TSimulatedStore : public TStoreLayer {
public:
  using TStoreLayer::TStoreLayer;

  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  // A worker's writer drops its data too.
  TWriterOpener WorkerOpener(const QString &path) override {
    return TDestStore::WorkerOpener(path);
  }
  // No folder to build in: nothing may be put in place (50).
  TStoreResult ArchivePlace(const QString &path, TArchivePlace &place) override {
    return TDestStore::ArchivePlace(path, place);
  }
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  TStoreResult LinkNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult MoveToTrash(const QString &path) override;
  TStoreResult SetTime(const QString &path, qint64 utcTime) override;

  // ---- The walk's tidying of its server folders ----
  // Nothing goes (none is counted).
  TStoreResult RemoveEmptyFolders(const QString &folder, int &removed,
                                  const std::function<bool()> &cancelled) override;

  // ---- The walk's look-ups in its destination folders ----
  // A missing folder is not made: entered as made (created), as MakeFolder
  // reports success.
  TStoreResult UseFolder(const QString &folder, bool create, bool &created) override;
};

// The layers a run puts around a store, chosen once: simulation (when
// asked) below the retries.
class TStoreLayers {
public:
  TStoreLayers(TDestStore &inner, bool simulate, int attempts, TRetryPause pause)
      : FSimulated(inner), FRetry(simulate ? static_cast<TDestStore &>(FSimulated) : inner,
                                  attempts, std::move(pause)) {}
  TStoreLayers(const TStoreLayers &) = delete;
  TStoreLayers &operator=(const TStoreLayers &) = delete;

  TRetryStore &Store() { return FRetry; }

private:
  TSimulatedStore FSimulated;
  TRetryStore FRetry;
};

} // namespace kelbrin
