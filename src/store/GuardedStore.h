#pragma once
// TGuardedStore: the one guard of deleting steps (TDeleteGuard) as a layer
// around a local store, below the retries and the simulation.
//
// A step that clears, synchronises, keeps copies or deletes in a folder
// asks the guard first (Permit, through Guard()); what the layer adds is
// that no call can go past the guard's answers:
//  - Nothing below a folder the guard refused a step of this job is
//    deleted, cleared, moved, moved to the Trash or replaced: such a call
//    fails with 5 (access denied) and the refusal's text, and the store
//    below never sees it.
//  - A folder that a call deletes, clears, moves to the Trash or renames as
//    a whole is checked by its own identity, as the store below opens it
//    (no link below the base folder followed): never the file-system root,
//    the home or settings folder or a folder above them, never a folder the
//    job reads or one that holds it. A link, a file or a missing path is no
//    folder and goes to the store below, which never follows a link.
// Single files written, renamed or deleted in a folder are covered by the
// step's own question; they cost the layer nothing until a step was refused.
//
// Threads: as the store below.

#include "store/StoreLayers.h"

namespace kelbrin {

class TDeleteGuard;
class TLocalStore;
struct TGuardVerdict;

// DeleteLocalFile and RemoveLocalFolder (store/LocalStore.h) through the
// layer of guard over the entry's folder: for a file or folder of a
// destination that lies outside its store's base folder.
[[nodiscard]] TStoreResult DeleteLocalFile(const QString &path, TDeleteGuard &guard);
[[nodiscard]] TStoreResult RemoveLocalFolder(const QString &path, TDeleteGuard &guard);

class TGuardedStore : public TStoreLayer {
public:
  TGuardedStore(TLocalStore &inner, TDeleteGuard &guard);

  TDeleteGuard &Guard() const { return FGuard; }

  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  TWriterOpener WorkerOpener(const QString &path) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult MoveToTrash(const QString &path) override;

private:
  // The refusal of a call on path (a store path), or success: path lies
  // below a refused folder; with whole, path is a folder the guard refuses
  // to see deleted as a whole.
  TStoreResult Refusal(const QString &path, bool whole);
  TStoreResult Refused(const QString &path, const TGuardVerdict &verdict) const;
  TStoreResult RenameRefusal(const QString &from, const QString &to);

  TLocalStore &FLocal;
  TDeleteGuard &FGuard;
};

} // namespace kelbrin
