#pragma once
// The one guard of every step that deletes, clears, moves to the Trash or
// replaces in a folder: the backup run's clearing, synchronisation and kept
// copies; the restore's clearing and synchronisation; the clean-up's
// deletions and Trash moves. A step names the folder it works in and goes on
// only when the guard allows it.
//
// The guard refuses a folder that
//  - is not given as a full path (it would be taken from whatever the
//    working folder of the start is);
//  - is the file-system root, the user's home folder ($HOME, and the
//    account's home folder where HOME points elsewhere), the settings folder,
//    or any folder above one of them;
//  - is, holds or lies inside a folder the job reads (the sources of a
//    backup, the backup a restore reads, the folder a clean-up compares
//    with);
//  - is reached through a link that belongs to another user (not root).
// Folders are compared by identity: the device and inode of the folder and
// of each level above it, with links and bind mounts followed, never by
// their text; "/home/u/.", "//home//u", "/home/x/../u" and a link to /home/u
// are all the home folder. A folder that does not exist yet is judged by the
// folder it would be made in: it can be neither protected nor hold anything.
//
// The protected folders are looked up when the guard is made. A folder is
// judged as it is open: a path is opened once, from "/" one level at a time
// (OpenFolderSafely: a link followed only when it belongs to the user or
// root, read from the link that was opened), and the open folder's identity
// and the folders above it are what is judged. Open hands that folder to
// the step, which works through it (openat, unlinkat, renameat, a store on
// it) and never opens the path again: a folder swapped for a link after the
// check cannot redirect the step. CheckOpen judges a folder that a store
// already holds open (its base, or a folder below it that the store opened
// without following links).
//
// A step asks with Permit, and the guard remembers each folder it refused
// a step (by identity): the store layer of the guard (TGuardedStore) lets
// nothing below such a folder be deleted, cleared, moved or replaced for
// the rest of the job, and checks every folder a call deletes or clears as
// a whole by its own identity (CheckWhole).
// One thread at a time.

#include "platform/PathIdentity.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace kelbrin {

enum TGuardRefusal : int {
  grNone,        // allowed
  grNoFolder,    // no folder given, or nothing of its path can be read
  grRelative,    // not a full path: it would depend on the working folder
  grProtected,   // the root, the home or settings folder, or a folder above them
  grSameAsRead,  // the folder the job reads
  grHoldsRead,   // holds the folder the job reads
  grInsideRead,  // lies inside the folder the job reads
  grForeignLink, // reached through a link of another user
};

struct TGuardVerdict {
  TGuardRefusal Refusal = grNone;
  QString Folder;        // the folder checked, as given
  QString ReadPath;      // the read folder met (grSameAsRead, grHoldsRead, grInsideRead)
  qint64 LinkOwner = -1; // grForeignLink: the link's owner
  // The identity of the folder judged, when it exists (Known).
  TFileId Id;
  bool Known = false;
  bool Ok() const { return Refusal == grNone; }
  // Why nothing is deleted there (translated), naming the folders.
  QString Text() const;
};

// What a step may not touch: everything Check refuses, or only what
// CheckProtected refuses (steps whose folders may overlap what the job reads
// by design).
enum TGuardScope : int { gsAll, gsProtected };

class TDeleteGuard {
public:
  // Looks up the protected folders of this process's user and settings.
  TDeleteGuard();

  // A folder (or a single file, such as a zip archive) the job reads; a path
  // that does not exist is passed over: there is nothing to harm.
  void AddReadFolder(const QString &path);

  // Whether a step may delete, clear, move to the Trash or replace in folder.
  [[nodiscard]] TGuardVerdict Check(const QString &folder) const;
  // Only the protected folders and the links of other users (for steps whose
  // folders may overlap what the job reads by design).
  [[nodiscard]] TGuardVerdict CheckProtected(const QString &folder) const;
  // The folder opened once and judged as it was opened (Check's or
  // CheckProtected's rules). When it exists and passes, opened holds it:
  // the step works through this handle and never opens the path again.
  [[nodiscard]] TGuardVerdict Open(const QString &folder, TFileHandle &opened,
                                   TGuardScope scope = gsAll) const;
  // A folder that is open (fd): its own identity and the folders above it
  // judged; shown names it in the verdict. exists false: fd is the folder a
  // path not made yet would be made in.
  [[nodiscard]] TGuardVerdict CheckOpen(int fd, const QString &shown, TGuardScope scope = gsAll,
                                        bool exists = true) const;
  // How folder stands to the read folders: each overlap with the read
  // folder it concerns, in the order they were added (foNone ones left out).
  struct TReadOverlap {
    TFolderOverlap Overlap = foNone;
    QString ReadPath;
  };
  std::vector<TReadOverlap> ReadOverlaps(const QString &folder) const;
  std::vector<TReadOverlap> ReadOverlaps(const TFolderChain &chain) const;

  // A step that deletes, clears, moves to the Trash or replaces in folder
  // asks here: Check's verdict. A refusal of a folder that exists is
  // remembered (Refused, InRefused).
  [[nodiscard]] TGuardVerdict Permit(const QString &folder);
  // The same with the verdict the step reached by its own rules on this
  // guard's answers (a restore that only writes files may write into the
  // home folder).
  [[nodiscard]] TGuardVerdict Permit(const TGuardVerdict &verdict);
  // Whether a step of this job was refused.
  bool Refused() const { return FRefusedSteps; }
  // Whether the folder of chain is, or lies below, a folder a step was
  // refused for; verdict gets that refusal.
  bool InRefused(const TFolderChain &chain, TGuardVerdict &verdict) const;
  // A folder that a call deletes, clears or moves away as a whole, by the
  // identity of the folder itself (as the call opened it): the root, the
  // home or settings folder or a folder above them, a folder the job reads
  // or one that holds it. Folder names it in the verdict.
  [[nodiscard]] TGuardVerdict CheckWhole(const QString &folder, const TFileId &id,
                                         TGuardScope scope = gsAll) const;

  // Whether the folder id is the root, the home or settings folder or a
  // folder above them (a step that changes a folder's own mode or times
  // leaves those as they are).
  bool IsProtected(const TFileId &id) const {
    return std::find(FProtected.begin(), FProtected.end(), id) != FProtected.end();
  }

  // Tests: called with each verdict a step was permitted, between the
  // check and the step's act (where another user would swap a folder).
  static void SetPermittedHook(std::function<void(const TGuardVerdict &verdict)> hook);

private:
  TGuardVerdict Judge(const QString &folder, TGuardScope scope, TFileHandle *opened) const;
  TGuardVerdict JudgeChain(const TFolderChain &chain, const QString &shown,
                           TGuardScope scope) const;

  struct TReadFolder {
    QString Path;
    TFolderChain Chain;
  };
  std::vector<TFileId> FProtected;
  std::vector<TReadFolder> FRead;
  struct TRefusedFolder {
    TFileId Id;
    TGuardVerdict Verdict;
  };
  std::vector<TRefusedFolder> FRefused;
  bool FRefusedSteps = false;
};

} // namespace kelbrin
