#pragma once
// The destination of a restore (a part of TRestoreRun, RestoreRun.h): the
// folders it opens and makes there (with the permission bits of the folders
// of the backup they stand for), the guard of its deleting steps on the
// folder its store holds open, the clearing before the restore, the targets
// that would lie in the backup, the folders' modes and times after the
// restore, and the synchronisation after it. Internal to the jobs library.
//
// Safety. A synchronisation deletes only inside the folders the backup
// holds, each at its own level, through the folders it checked and holds
// open, while each still stands at its place; only the files the backup
// lacks, and the folders it emptied. A folder the backup lacks is never
// entered: its source may never have taken it. Only the folders the restore
// restored or made take modes and times.
//
// Threads: the run thread only.

#include "foundation/DeleteGuard.h"
#include "foundation/TextFilter.h"
#include "jobs/FolderTable.h"
#include "jobs/OpenFolderChain.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestorePart.h"
#include "platform/PathIdentity.h"
#include "store/DestStore.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace kelbrin {

class TGuardedStore;
class TLocalStore;
struct TBackupFolder;

class TRestoreDestination : private TRestorePart {
public:
  // What the destination works on, the run's own (it outlives the part).
  struct TState {
    const TRestoreJob &Job;
    const QString &JobFile;
    QString &Status; // the run's end status
    // The one guard of deleting steps, with the backup as what the run reads.
    const std::unique_ptr<TDeleteGuard> &Guard;
    const std::unique_ptr<TDestStore> &Source;
    TLocalStore *const &LocalSource; // the source as a local folder (nullptr: none)
    const std::unique_ptr<TLocalStore> &Dest;
    // What deletes at the destination goes through the guard's layer on Dest.
    const std::unique_ptr<TGuardedStore> &DestChanges;
    TOpenFolderChain &DestFolders, &SourceFolders;
    TFolderTable &SourceDirs, &DestDirs;
    const QString &SourceRoot, &DestRoot;
    const std::vector<int> &SyncRoots;
    const bool &SyncBelowRoot, &DestRootMade, &SourceReadable;
    const std::vector<TRestoreLine> &Items;
    TRestoreCounts &Counts;
    // Tests: between the check of a folder and a deletion in it.
    const std::function<void(const QString &folder, const QString &name)> &OnDeleting;
  };
  TRestoreDestination(TRestoreLinks &run, const TState &state);

  // Forgets what a run before found.
  void Reset();
  // The permission bits the destination folder destDir is made with: no
  // more than mode (the bits of the folders of the backup it stands for).
  void NarrowFolderMode(int destDir, mode_t mode);
  mode_t FolderMode(int destDir) const;
  // The open destination folder destDir (made where missing).
  int OpenDestFolder(int destDir, bool create, QString &error);
  // A destination that holds the backup folder: each target folder is set
  // against it (TargetInBackup).
  void FindBackupInside();
  // Whether the target folder destDir, open in folderFd, lies in the
  // backup (no file is written there, whose copies it would replace), by
  // identity, once per folder.
  bool TargetInBackup(int destDir, int folderFd);
  // The guard's verdict on the destination for what the run does there.
  // Asked of the guard as a step's question (Permit): a refusal stays.
  TGuardVerdict CheckDestination();
  bool ClearDestination();
  // The restored folders' times (and, when asked, permissions).
  void SetFolderProperties();
  void Synchronise();

private:
  // A file at the destination that the backup lacks.
  struct TSyncVictim {
    int Folder = TFolderTable::Top; // in FDestDirs
    QString Name;
    qint64 UtcTime = 0; // FILETIME
    qint64 Size = 0;
    bool Selected = true;
  };
  // Whether the run clears or synchronises its destination.
  bool DeletesAtDestination() const;
  TTextFilter NameFilter() const;
  // Lists the files the backup lacks in each folder of the destination
  // below root (the one walk, on the destination), each beside its folder in
  // the backup (reached on the backup's trail); emptied gets the folders
  // that hold nothing else (or nothing at all).
  void SyncTree(int root, std::vector<TSyncVictim> &victims, std::vector<int> &emptied);
  void SyncFolder(const TBackupFolder &dest, std::vector<TSyncVictim> &victims,
                  std::vector<int> &emptied);
  // Whether the backup holds the folder name beside the destination folder
  // destParent (of FDestDirs) that SyncFolder took: only such a folder is
  // synchronised.
  bool BackupHoldsFolder(int destParent, const QString &name);
  // Deletes the victim's file through the open folder that holds it, which
  // must still stand at its place.
  TStoreResult DeleteVictim(const TSyncVictim &victim);
  // Removes the empty folder dir (of FDestDirs) through the open folder
  // above it, by its identity as the guard judged it; false when it stays
  // (not empty, refused, moved).
  bool RemoveEmptyFolder(int dir);
  // Whether the files of an interactive run's synchronisation are to be
  // deleted: the user's choice in the file confirmation window (deselected
  // files stay).
  bool ConfirmSyncList(std::vector<TSyncVictim> &victims);
  // Removes the folders of emptied that are empty now, and each folder
  // above one removed that is empty then, up to (not including) the
  // synchronised folder; the destination itself too when it is one and
  // left empty.
  void DeleteEmptyFolders(const std::vector<int> &emptied);
  // FSyncRoots each once, none inside another.
  std::vector<int> SyncRoots() const;
  // Whether the backup folder open in backupFd (-1: none) holds a copy of
  // name in any form; backupNames: its entries.
  bool HasBackupCopy(int backupFd, const QString &name, const QSet<QString> &backupNames);

  const TRestoreJob &FJob;
  const QString &FJobFile;
  QString &FStatus;
  const std::unique_ptr<TDeleteGuard> &FGuard;
  const std::unique_ptr<TDestStore> &FSource;
  TLocalStore *const &FLocalSource;
  const std::unique_ptr<TLocalStore> &FDest;
  const std::unique_ptr<TGuardedStore> &FDestChanges;
  TOpenFolderChain &FDestFolders, &FSourceFolders;
  TFolderTable &FSourceDirs, &FDestDirs;
  const QString &FSourceRoot, &FDestRoot;
  const std::vector<int> &FSyncRoots;
  const bool &FSyncBelowRoot, &FDestRootMade, &FSourceReadable;
  const std::vector<TRestoreLine> &FItems;
  TRestoreCounts &FCounts;
  const std::function<void(const QString &folder, const QString &name)> &OnDeleting;
  // The permission bits of the destination folders the run makes, by their
  // entry in FDestDirs: those of the folders of the backup they stand for
  // (a folder entry's of an archive); 0777 for the others.
  QHash<int, mode_t> FFolderModes;
  std::vector<int> FMadeDirs; // the destination's folders this run made
  // The folders of the backup each synchronised destination folder stands
  // for (FSourceDirs), by the destination folder's entry; -1: missing
  // there, as is every folder below.
  std::vector<int> FBackupOf;
  // The backup folder where the destination holds it, and whether each
  // target folder lies in it.
  std::optional<TFileId> FBackupId;
  QHash<int, bool> FInBackup;
};

} // namespace kelbrin
