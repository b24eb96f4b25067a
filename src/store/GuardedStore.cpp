// The guard of deleting steps as a store layer (GuardedStore.h).

#include "store/GuardedStore.h"

#include "foundation/DeleteGuard.h"
#include "foundation/PathUtils.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"

namespace kelbrin {

namespace {

// A source's own folder (scope gsProtected) keeps its modes: it is never
// opened for a step it refuses.
void KeepSourceModes(TLocalStore &folder, TGuardScope scope) {
  if (scope == gsProtected)
    folder.KeepFolderModes();
}

} // namespace

TStoreResult DeleteLocalFile(const QString &path, TDeleteGuard &guard, TGuardScope scope) {
  return AtLocalPath(path, [&](TLocalStore &folder, const QString &name) {
    KeepSourceModes(folder, scope);
    return TGuardedStore(folder, guard, scope).DeleteFile(name);
  });
}

TStoreResult RemoveLocalFolder(const QString &path, TDeleteGuard &guard, TGuardScope scope) {
  return AtLocalPath(path, [&](TLocalStore &folder, const QString &name) {
    KeepSourceModes(folder, scope);
    return TGuardedStore(folder, guard, scope).RemoveFolder(name);
  });
}

TStoreResult MoveLocalToTrash(const QString &path, TDeleteGuard &guard, TGuardScope scope) {
  return AtLocalPath(path, [&](TLocalStore &folder, const QString &name) {
    KeepSourceModes(folder, scope);
    return TGuardedStore(folder, guard, scope).MoveToTrash(name);
  });
}

TGuardedStore::TGuardedStore(TLocalStore &inner, TDeleteGuard &guard, TGuardScope scope)
    : TStoreLayer(inner), FLocal(inner), FGuard(guard), FScope(scope) {}

TGuardVerdict TGuardedStore::Permit(const QString &path, TGuardScope scope) {
  const QString shown = path.isEmpty() ? Location() : JoinPath(Location(), path);
  TFileHandle folder;
  bool exists = false;
  if (!FLocal.OpenNearest(path, folder, exists).Ok()) {
    // No base folder (yet), or a link or file in the way: the store cannot
    // work there either; the guard judges what the path names now.
    return FGuard.Permit(FGuard.Check(shown));
  }
  return FGuard.Permit(FGuard.CheckOpen(folder.Get(), shown, scope, exists));
}

TFolderChain TGuardedStore::OpenedChain(const QString &path) {
  TFileHandle folder;
  if (!FLocal.OpenFolder(path, false, folder).Ok())
    return {};
  return FolderChainOf(folder.Get());
}

TStoreResult TGuardedStore::Refused(const QString &path, const TGuardVerdict &verdict) const {
  TStoreResult r;
  r.Code = ERROR_ACCESS_DENIED;
  r.Path = Describe(path);
  r.Detail = verdict.Text();
  r.Message = r.Detail;
  return r;
}

TStoreResult TGuardedStore::Refusal(const QString &path, bool whole) {
  // A file's call costs nothing while no step was refused.
  if (!whole && !FGuard.Refused())
    return {};
  if (!IsSafeStorePath(path))
    return {}; // the store below refuses it before anything is touched
  const QString full = path.isEmpty() ? Location() : JoinPath(Location(), path);
  // A folder deleted as a whole, as the store below will find it: opened
  // level by level without following a link. No folder there (a file, a
  // link, nothing): nothing to delete as a whole.
  TFolderChain own;
  if (whole) {
    TFileHandle folder;
    TFileId id;
    if (FLocal.OpenFolder(path, false, folder).Ok() && OpenFileId(folder.Get(), id)) {
      if (const TGuardVerdict v = FGuard.CheckWhole(full, id, FScope); !v.Ok())
        return Refused(path, v);
      own.Ids.push_back(id);
    }
  }
  if (FGuard.Refused()) {
    // The folder the entry lies in (the base: itself), as the store below
    // opens it, and a folder deleted as a whole by its own identity.
    const TFolderChain in = OpenedChain(path.isEmpty() ? path : StoreParent(path));
    if (TGuardVerdict v; FGuard.InRefused(in, v) || FGuard.InRefused(own, v))
      return Refused(path, v);
  }
  return {};
}

TStoreResult TGuardedStore::OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) {
  if (TStoreResult r = Refusal(path, false); !r.Ok())
    return r;
  return TStoreLayer::OpenWrite(path, writer);
}

TStoreResult TGuardedStore::ArchivePlace(const QString &path, TArchivePlace &place) {
  if (TStoreResult r = Refusal(path, false); !r.Ok()) {
    place = TArchivePlace();
    place.Error = r.Code;
    return r;
  }
  return TStoreLayer::ArchivePlace(path, place);
}

TWriterOpener TGuardedStore::WorkerOpener(const QString &path) {
  if (const TStoreResult r = Refusal(path, false); !r.Ok())
    return [code = r.Code](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &) {
      return code;
    };
  return TStoreLayer::WorkerOpener(path);
}

TCopiesOpenerRef TGuardedStore::CopiesOpener() {
  return FGuard.Refused() ? nullptr : FLocal.CopiesOpener();
}

TStoreResult TGuardedStore::RenameRefusal(const QString &from, const QString &to) {
  // What moves away goes from its place as a whole; the new name replaces.
  if (TStoreResult r = Refusal(from, true); !r.Ok())
    return r;
  return Refusal(to, false);
}

TStoreResult TGuardedStore::Rename(const QString &from, const QString &to) {
  if (TStoreResult r = RenameRefusal(from, to); !r.Ok())
    return r;
  return TStoreLayer::Rename(from, to);
}

TStoreResult TGuardedStore::RenameNew(const QString &from, const QString &to) {
  if (TStoreResult r = RenameRefusal(from, to); !r.Ok())
    return r;
  return TStoreLayer::RenameNew(from, to);
}

TStoreResult TGuardedStore::LinkNew(const QString &from, const QString &to) {
  if (TStoreResult r = RenameRefusal(from, to); !r.Ok())
    return r;
  return TStoreLayer::LinkNew(from, to);
}

TStoreResult TGuardedStore::DeleteFile(const QString &path) {
  if (TStoreResult r = Refusal(path, false); !r.Ok())
    return r;
  return TStoreLayer::DeleteFile(path);
}

TStoreResult TGuardedStore::DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                       const TStoreTreeFn &onEntry) {
  if (TStoreResult r = Refusal(path, true); !r.Ok())
    return r;
  return TStoreLayer::DeleteTree(path, keepRoot, deleted, onEntry);
}

TStoreResult TGuardedStore::RemoveFolder(const QString &path) {
  if (TStoreResult r = Refusal(path, true); !r.Ok())
    return r;
  return TStoreLayer::RemoveFolder(path);
}

TStoreResult
TGuardedStore::RemoveStaleStaging(const QString &folder, const QDateTime &before,
                                  const std::function<void(const QString &)> &removed) {
  // As for a file in the folder.
  if (TStoreResult r = Refusal(JoinStorePath(folder, QStringLiteral(".kbtmp")), false); !r.Ok())
    return r;
  return FLocal.RemoveStaleStaging(folder, before, removed);
}

TStoreResult TGuardedStore::RemoveBaseFolder() {
  if (TStoreResult r = Refusal(QString(), true); !r.Ok())
    return r;
  return FLocal.RemoveBaseFolder();
}

TStoreResult TGuardedStore::MoveToTrash(const QString &path) {
  if (TStoreResult r = Refusal(path, true); !r.Ok())
    return r;
  return TStoreLayer::MoveToTrash(path);
}

} // namespace kelbrin
