#pragma once
// TCleanupRun: the clean-up of one job (CleanupJob.h), headless. It finds
// the candidates in a backup folder (a local or mounted folder through
// TLocalStore, a server folder through the server's store): files by age, type and
// name, whole root folders, or only kept older copies ("security copies",
// by their dated names or dated folders); lets the user confirm them when
// someone can answer; deletes them (links are deleted, never followed) or
// moves them to the Trash; removes folders that became empty; and counts
// exactly what it removed.
//
// Soundness over the older program:
// - synchronisation deletes a backup file only when its source counterpart
//   is known to be missing: when the source root is missing, empty or
//   cannot be read, nothing is selected (exit 3), and a counterpart that
//   cannot be checked (no access) counts as present;
// - an empty folder to clean is an error (exit 3), never the last folder;
// - free-space mode takes the oldest files until their sizes reach the
//   goal, measures the free space while it deletes and stops as soon as the
//   goal is met; a goal of 0 deletes nothing; a negative one is an invalid
//   task (exit 6);
// - kept security copies are protected on servers as in local folders;
//   empty folders are not removed after a cancel;
// - names from listings are used as single components of the folder to
//   clean (refused names are reported, never used);
// - a local folder passes the one guard of deleting steps (DeleteGuard.h)
//   before the scan and again before the deletion: never the root, the home
//   or settings folder or a folder above them, never a folder that is, holds
//   or lies in the folder it synchronises with, never through a link of
//   another user; the job file names it with a full path (a relative one
//   would depend on the working folder of the start);
// - deletions, Trash moves and the removal of empty folders work relative
//   to the folders opened from the cleaned folder (TLocalStore), so a folder
//   of the tree swapped for a link never sends anything else away; the
//   Trash is the one of the file's own file system, or nothing moves.
//
// Exit codes: 0 done (also when nothing matched); 3 the folder (or the
// synchronisation source) could not be reached, or the server connection
// failed, or it is reached through a link of another user; 4 errors while
// deleting; 5 cancelled; 6 invalid task configuration: an invalid
// free-space size, a folder that is not a full path or that the guard
// refuses.

#include "foundation/BuConsts.h"
#include "foundation/DeleteGuard.h"
#include "foundation/TextFilter.h"
#include "jobs/CleanupJob.h"
#include "jobs/CleanupRules.h"
#include "jobs/JobRun.h"
#include "jobs/JobSource.h"
#include "store/DestStore.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kelbrin {

class TBackupLog;
class TLocalStore;
class TGuardedStore;

struct TCleanupItem {
  QString Rel;         // store path of the file or folder ('/'-separated)
  QString Display;     // the name the rules judged (stored name of a packed copy)
  bool Folder = false; // a root folder (root-folder mode)
  qint64 Size = 0;
  qint64 UtcTime = 0; // UTC seconds
  bool Selected = true;
};

struct TCleanupCounts {
  int Found = 0;
  int Files = 0;   // files deleted or moved to the Trash
  int Folders = 0; // root folders deleted
  int EmptyFolders = 0;
  int Errors = 0;
  int Refused = 0;
};

class TCleanupRun : public TJobRun {
public:
  TCleanupRun(const TCleanupJob &job, const QString &jobFile);
  ~TCleanupRun() override;

  // The date the ages count from (default: today).
  void SetToday(const QDate &today) { FToday = today; }
  // Interactive confirmation of the candidates (may unselect some); false
  // declines. Without it an interactive run asks a yes/no question.
  std::function<bool(std::vector<TCleanupItem> &items)> OnConfirm;
  // The free bytes at the folder to clean (tests inject it); default: the
  // store's answer.
  std::function<qint64()> FreeSpaceProbe;
  // Called before each deletion (tests cancel here).
  std::function<void(const TCleanupItem &item)> OnDelete;

  TExitCode Execute() override;

  const TCleanupCounts &Counts() const { return FCounts; }
  const std::vector<TCleanupItem> &Items() const { return FItems; }

private:
  // The steps of the run: open the folder to clean (a server folder or a
  // local folder that passes the guard; location as users see it), the
  // rules and the start lines of the log, the scan for candidates, their
  // selection (the free-space goal, the user's confirmation; false: nothing
  // to delete, the end said) and the deletion with the end lines.
  TStepStop OpenCleanedFolder(QString &location);
  void PrepareRules(const QString &location);
  TStepStop ScanStep(const QString &location);
  bool SelectStep(const QString &location);
  TStepStop DeleteStep(const QString &location);
  // Closes the run and lets go of the job, the store and the guard.
  TExitCode Finish();
  // The oldest files are deleted until a free-space goal is met.
  bool FreeSpaceMode() const;
  // The name the rules judge a file by.
  QString DisplayName(const TBackupFile &f) const;
  bool KeptCopyTest(const QString &name, int kind) const;
  bool MissingInSync(const QString &syncRoot, const QString &rel, const QString &name) const;
  // The candidates below rel; kind: what rel holds (0 plain files, 1 kept
  // copies, 2 synchronisation copies, 3 an old dated folder: all of it).
  void Scan(const QString &rel, const QString &syncRoot, int kind);
  // A file of the walk taken as a candidate when the rules select it.
  void TakeCandidate(const TBackupFile &f, const QString &syncRoot);
  void ScanRootFolders();
  // Whether the job's filter selects the root folder name.
  bool RootFolderPasses(const QString &name) const;
  void ApplyFreeSpaceGoal();
  qint64 FreeBytes();
  void DeleteFiles();
  void DeleteFolders();
  // Removes the folders below rel that are empty or hold only folders it
  // removed (rel too with removeThis); whether rel was removed.
  bool RemoveEmptyFolders(const QString &rel, bool removeThis);
  // The end of a folder of that walk: removed when nothing remains in it.
  bool RemoveEmptyFolder(const TFolderTable &folders, int index, int remaining, bool removeThis);
  int CountFiles(const QString &rel);
  // What the file confirmation window says about the clean-up of location.
  TConfirmFilesRequest ConfirmRequest(const QString &location) const;

  TCleanupJob FJob;
  QDate FToday;
  std::unique_ptr<TDestStore> FStore;
  TLocalStore *FLocalStore = nullptr;
  // The one guard of deleting steps (a local folder only), and its layer
  // over the local store that every deletion goes through.
  // The local folder as its store holds it open, judged by the guard
  // (whose verdict is remembered).
  TGuardVerdict PermitRoot();
  std::unique_ptr<TDeleteGuard> FGuard;
  std::unique_ptr<TGuardedStore> FChanges;
  TDestStore &Changes();
  QString FRoot; // local folder to clean
  // The folder of the backup whose files the synchronisation folder holds
  // ("" the cleaned folder itself).
  QString FSyncRel;
  std::vector<TCleanupItem> FItems;
  TCleanupCounts FCounts;
  TCleanupAgeRule FAge;
  qint64 FSecLimit = 0;
  TTypeRule FTypes;
  TTextFilter FFilter{true};
  TTextFilter FBakFilter{true}, FSyncFilter{true};
  QString FBakDirMask, FSyncDirMask;
};

// Loads a clean-up job file and runs it headless; the exit code (1 when the
// job file cannot be read). The command line's "/clean" and the main
// window's clean-up list call this.
TExitCode RunCleanupJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                            QString *status = nullptr);

} // namespace kelbrin
