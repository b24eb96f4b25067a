// Layers around a destination store: retries and simulation (StoreLayers.h).

#include "store/StoreLayers.h"

#include "platform/SysErrors.h"

namespace kelbrin {

namespace {

// Takes any data and keeps none.
class TDroppingDevice : public QIODevice {
public:
  TDroppingDevice() { open(QIODevice::WriteOnly); }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *, qint64 len) override { return len; }
};

class TSimulatedWriter : public TStoreWriter {
public:
  QIODevice &Device() override { return FDevice; }
  TStoreResult Commit() override { return {}; }
  void Discard() override {}

private:
  TDroppingDevice FDevice;
};

// What a simulated change answers: success, or the refusal of a path the
// real store would refuse before anything else.
TStoreResult Simulated(const QString &path, const QString &other = QString()) {
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  if (!other.isNull() && !IsSafeStorePath(other))
    return RefusedPath(other);
  return {};
}

} // namespace

// ---- Retries ----------------------------------------------------------------------

TStoreResult TRetryStore::MakeFolder(const QString &path) {
  TStoreResult r;
  for (FLastAttempts = 1;; ++FLastAttempts) {
    r = Inner().MakeFolder(path);
    if (r.Ok() || r.Code == ERROR_ALREADY_EXISTS || r.Code == ERROR_INVALID_NAME ||
        FLastAttempts >= FAttempts)
      return r; // a file in the way does not go away by waiting
    if (FPause)
      FPause(FLastAttempts, true);
  }
}

TStoreResult TRetryStore::RenameNew(const QString &from, const QString &to) {
  return Inner().RenameNewWithRetry(from, to, FAttempts, FPause, &FLastAttempts);
}

// ---- Simulation -------------------------------------------------------------------

TStoreResult TSimulatedStore::MakeFolder(const QString &path) {
  return Simulated(path);
}

TStoreResult TSimulatedStore::OpenWrite(const QString &path,
                                        std::unique_ptr<TStoreWriter> &writer) {
  if (path.isEmpty())
    return RefusedPath(path);
  if (TStoreResult r = Simulated(path); !r.Ok())
    return r;
  writer = std::make_unique<TSimulatedWriter>();
  return {};
}

TStoreResult TSimulatedStore::Rename(const QString &from, const QString &to) {
  return Simulated(from, to);
}

TStoreResult TSimulatedStore::RenameNew(const QString &from, const QString &to) {
  return Simulated(from, to);
}

TStoreResult TSimulatedStore::LinkNew(const QString &from, const QString &to) {
  return Simulated(from, to);
}

TStoreResult TSimulatedStore::DeleteFile(const QString &path) {
  return Simulated(path);
}

TStoreResult TSimulatedStore::DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                         const TStoreTreeFn &onEntry) {
  // The real walk over the listings, with every step simulated.
  return WalkDeleteTree(path, keepRoot, deleted, onEntry);
}

TStoreResult TSimulatedStore::RemoveFolder(const QString &path) {
  return Simulated(path);
}

TStoreResult TSimulatedStore::MoveToTrash(const QString &path) {
  return Simulated(path);
}

TStoreResult TSimulatedStore::SetTime(const QString &path, qint64) {
  return Simulated(path);
}

// ---- The walk's tidying of its server folders -------------------------------------

TStoreResult TSimulatedStore::RemoveEmptyFolders(const QString &folder, int &removed,
                                                 const std::function<bool()> &cancelled) {
  (void)removed;
  (void)cancelled;
  return Simulated(folder);
}

// ---- The walk's look-ups in its destination folders ---------------------------------

TStoreResult TSimulatedStore::UseFolder(const QString &folder, bool create, bool &created) {
  TStoreResult r = TStoreLayer::UseFolder(folder, false, created);
  if (r.Code == ERROR_PATH_NOT_FOUND && create) {
    created = true;
    return Simulated(folder);
  }
  return r;
}

} // namespace kelbrin
