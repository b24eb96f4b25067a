#pragma once
// TGuardedStore: the one guard of deleting steps (TDeleteGuard) as a layer
// around a local store, below the retries and the simulation.
//
// A step that clears, synchronises, keeps copies or deletes in a folder
// asks the layer first (Permit): the folder is judged as the store below
// opens it, below its base folder (which its owner opened and had judged,
// or which the store opened from "/" without following another user's
// link) without following any link, and the step's calls then work below
// that same base: no folder swapped for a link after the check can send
// them elsewhere. What the layer adds is that no call can go past the
// guard's answers:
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

#include "foundation/DeleteGuard.h"
#include "store/StoreLayers.h"

namespace kelbrin {

class TLocalStore;

// DeleteLocalFile and RemoveLocalFolder (store/LocalStore.h) through the
// layer of guard over the entry's folder: for a file or folder of a
// destination that lies outside its store's base folder, or (scope
// gsProtected) a source's own file or empty folder, which the job reads by
// design, whose folders keep their modes (TLocalStore::KeepFolderModes).
// MoveLocalToTrash the same for a move to the Trash.
[[nodiscard]] TStoreResult DeleteLocalFile(const QString &path, TDeleteGuard &guard,
                                           TGuardScope scope = gsAll);
[[nodiscard]] TStoreResult RemoveLocalFolder(const QString &path, TDeleteGuard &guard,
                                             TGuardScope scope = gsAll);
[[nodiscard]] TStoreResult MoveLocalToTrash(const QString &path, TDeleteGuard &guard,
                                            TGuardScope scope = gsAll);

class TGuardedStore : public TStoreLayer {
public:
  // scope gsProtected: a folder deleted as a whole is refused only when it
  // is a protected one (a source's own folders, which the job reads).
  TGuardedStore(TLocalStore &inner, TDeleteGuard &guard, TGuardScope scope = gsAll);

  TDeleteGuard &Guard() const { return FGuard; }
  // A step that deletes, clears, moves to the Trash or replaces in the
  // folder path (a store path; "" the base folder) asks here: the folder as
  // the store below opens it (a folder not made yet: the nearest one that
  // is) judged with the guard's rules of scope; a refusal is remembered.
  [[nodiscard]] TGuardVerdict Permit(const QString &path, TGuardScope scope = gsAll);

  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  TWriterOpener WorkerOpener(const QString &path) override;
  // The local store's opener of all copies (TLocalStore::CopiesOpener) while
  // no step was refused; nullptr after a refusal (each copy then gets its own
  // from WorkerOpener, which judges its path).
  TCopiesOpenerRef CopiesOpener();
  // Its rename into place replaces an older file: refused below a folder
  // the guard refused a step.
  TStoreResult ArchivePlace(const QString &path, TArchivePlace &place) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  // Adds a name: refused where a rename to it would be.
  TStoreResult LinkNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult MoveToTrash(const QString &path) override;
  // TLocalStore::RemoveStaleStaging, unless folder lies below a folder the
  // guard refused a step.
  [[nodiscard]] TStoreResult
  RemoveStaleStaging(const QString &folder, const QDateTime &before,
                     const std::function<void(const QString &)> &removed);
  // The base folder itself removed while it is empty (TLocalStore::
  // RemoveBaseFolder), when the guard lets it go as a whole.
  [[nodiscard]] TStoreResult RemoveBaseFolder();

private:
  // The refusal of a call on path (a store path), or success: path lies
  // below a refused folder; with whole, path is a folder the guard refuses
  // to see deleted as a whole.
  TStoreResult Refusal(const QString &path, bool whole);
  TStoreResult Refused(const QString &path, const TGuardVerdict &verdict) const;
  // The chain of the folder path as the store below opens it; empty when it
  // cannot be opened.
  TFolderChain OpenedChain(const QString &path);
  TStoreResult RenameRefusal(const QString &from, const QString &to);

  TLocalStore &FLocal;
  TDeleteGuard &FGuard;
  TGuardScope FScope;
};

} // namespace kelbrin
