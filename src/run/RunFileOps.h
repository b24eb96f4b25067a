#pragma once
// File operations of a run and its old kept copies: every change of the
// destination that is not a copy itself (folders, attributes, renames,
// deletions, folder trees, the ageing and moving of numbered kept copies)
// and the deletion of backed-up sources.
//
// The operations retry failures that may pass, with the pause RetryPauseMs()
// between attempts, and write their own log lines and error entries; the
// caller decides what a failure means. With the run's Simulate set they
// change nothing and report success. All names are full paths unless a
// method says store paths; Dir only shortens the names shown in log lines.
//
// TRunFileOps knows of its run only TFileOpsSite (the destination store and
// its tree deletion) and the values of TFileOpsInputs, which it reads as the
// run changes them (Simulate, TargetType, StartTime are the run's own).
// Threads: the run's thread.

#include "foundation/FileUtils.h"
#include "foundation/RunProgress.h"
#include "run/RunHost.h"
#include "run/RunTypes.h"
#include "store/DestStore.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "store/StoreLayers.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelbrin {

class TRunResults;
struct TRunState;
class TDeleteGuard;

// What the file operations need of the run's destination.
class TFileOpsSite {
public:
  virtual ~TFileOpsSite();
  // The destination store, and the store path of a destination path (a
  // local path below the base folder, or a server path; ".." outside).
  virtual TDestStore &Store() = 0;
  virtual QString StorePath(const QString &Path) const = 0;
  // The run's own store of a local destination folder (not a server's,
  // not a test's); nullptr when there is none (or its base is not there).
  virtual TLocalStore *LocalFolder() = 0;
  // The guard of the run's deleting steps: a folder outside the
  // destination (LocalPlace) is changed through its layer too.
  virtual TDeleteGuard &Guard() = 0;
  // The tree at Path in Store deleted (the run's tree deletion: counts,
  // progress and log lines); RelFrom: where the logged name begins in a path.
  virtual bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom,
                               const QString &Prefix, bool KeepRoot, bool DoLog, int Total,
                               int Offset, int &Deleted, int &Errors) = 0;
};

// The values of its run that the file operations read or count into.
struct TFileOpsInputs {
  const TTaskSettings &Task;
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunHost &Host; // the time now when the run has no start time
  // "Simulate backup", the destination's file system and the run's start.
  const TRunState &State;
  TRunResults &Results; // the run's counters
};

class TRunFileOps {
public:
  TRunFileOps(TFileOpsSite &Site, const TFileOpsInputs &Inputs);
  ~TRunFileOps();
  TRunFileOps(const TRunFileOps &) = delete;
  TRunFileOps &operator=(const TRunFileOps &) = delete;

  // The pause between two attempts: MaxWaitTime (program settings, seconds)
  // x 1000 / 5 ms.
  int RetryPauseMs() const;
  // How the run waits between attempts (Ms milliseconds). Empty: the run
  // thread blocks that long. Tests put a recorder here and never sleep.
  std::function<void(int Ms)> RetryWait;
  void PauseBeforeRetry(int Ms) const;
  // The pauses of the retry layer (TRetryStore): RenameSettleMs after a
  // failed rename, RetryPauseMs() before each further attempt.
  TRetryPause RetryPause() const;

  // True when the folder exists or was made (with its missing parents). Up
  // to six attempts. Every level is made under the name Path gives it: on
  // this case-sensitive file system the path made is the path the run goes
  // on to use, so the task's name change (FnMode) is the callers' to apply
  // to the names that stand for the source's (the walk's sub-folders); the
  // destination the user named, and the run's own folders in it, keep their
  // names. Failure: error entry (group GMsg), not counted.
  // SourceDir: the source folder Path stands for. Each folder made gets the
  // permission bits of the source folder at its level (Path those of
  // SourceDir, its parent those of SourceDir's parent, ...; the umask
  // narrows them), so that no copy lies in a folder more open than its
  // source's; without it, and above the source's root, 0777 less the umask.
  [[nodiscard]] bool CreateDestDir(const QString &Path, const QString &GMsg, bool IsSub,
                                   const QString &SourceDir = QString());
  [[nodiscard]] bool CreateDestDir(const QString &Path, bool IsSub,
                                   const QString &SourceDir = QString()) {
    return CreateDestDir(Path, QStringLiteral("B"), IsSub, SourceDir);
  }
  // The end of a destination folder (open as Fd) that stands for the
  // source folder SourceDir, before its attributes and times: a folder the
  // run opened to its owner takes its mode back (platform/FolderModes.h),
  // and it keeps no permission bit its source lacks, so that one a killed
  // run left open is put right. Failures leave the folder as it is.
  // SourceMode: the source folder's mode where the walk listed it (0: it is
  // looked up by SourceDir); Current: the folder's mode as just read (else
  // it is looked at). Whether the folder's mode was changed.
  static bool EndDestFolderMode(int Fd, const QString &SourceDir, mode_t SourceMode = 0,
                                std::optional<mode_t> Current = std::nullopt);
  // 0, 2 (the path is missing) or the last error number. A failure writes a
  // warning entry and counts one warning in Counters (callers do not count
  // it again).
  int SetDestAttr(const QString &Path, quint32 Attr, bool NoCheck, const QString &GMsg);
  // SetDestAttr with the check against Current, the attributes the caller
  // has just read (-1: the path is missing), instead of a look of its own.
  // Place: the open folder's own path (TOpenFolder::Place), through which
  // the attributes are set where given (Path then only names it).
  int SetDestAttrKnown(const QString &Path, quint32 Attr, int Current, const QString &GMsg,
                       const QString &Place = QString());
  // Renames OldName to NewName through a store on the folder that holds
  // both (the links of its own path followed, none below it); never replaces
  // an existing NewName: a taken, missing or refused name fails at once
  // (183, 2, 3, 123), any other failure is tried up to five times. Attr -1
  // leaves the attributes alone, else they are set on NewName. The result's
  // Code: 0, a positive error number of the rename, or the negated error
  // number of the attribute setting (renamed, but the attributes could not
  // be set); on a failure Message is the error entry written (Mode is its
  // log level), Detail the cause with the attempts made ("... (5)"), Path
  // the name it is about.
  [[nodiscard]] TStoreResult RenameWithRetry(const QString &Dir, const QString &OldName,
                                             const QString &NewName, TLogLevel Mode, qint64 Attr,
                                             bool Replace = false);
  // RenameWithRetry with Attr -1 for two names of the destination, through
  // the destination store (relative to open folders, following no link below
  // the base folder): the same attempts, pauses, log lines and result. A
  // name outside the destination's base folder goes by path (RenameWithRetry).
  // Replace: NewName is replaced in the same step when it is taken (else a
  // taken name fails).
  [[nodiscard]] TStoreResult RenameInDest(const QString &Dir, const QString &OldName,
                                          const QString &NewName, TLogLevel Mode,
                                          bool Replace = false);
  // RenameWithRetry carrying the attributes of OldName over (unless the task
  // copies no attributes); a failure adds 1 to ECnt, an attribute failure 1
  // to WCnt.
  [[nodiscard]] int FileRename(const QString &Dir, const QString &OldName, const QString &NewName,
                               int &ECnt, int &WCnt);
  [[nodiscard]] int FileRename(const QString &OldName, const QString &NewName, int &ECnt,
                               int &WCnt) {
    return FileRename(QString(), OldName, NewName, ECnt, WCnt);
  }
  // Whether a file (or link) is at Path of a local destination: below the
  // base folder as the destination's store finds it (no link followed, in
  // the folder it holds open), elsewhere by the path.
  [[nodiscard]] bool DestFileExists(const QString &Path);
  // DeleteLocalFile (store/LocalStore.h) for a file of a local destination:
  // through the destination store (following no link below its base
  // folder) when it lies below it, else through the guard's layer over its
  // folder.
  [[nodiscard]] TStoreResult DeleteInDest(const QString &Path);
  // An empty folder of a local destination removed the same way
  // (RemoveLocalFolder).
  [[nodiscard]] TStoreResult RemoveDestFolder(const QString &Dir);
  // True when the file is gone (deleted, or not there). Not retried; a
  // failure writes an error entry, not counted.
  [[nodiscard]] bool FileDelete(const QString &Dir, const QString &Filename);
  [[nodiscard]] bool FileDelete(const QString &Filename) { return FileDelete(QString(), Filename); }
  // Removes the hidden staging files (".<name>.<random>.<owner>.kbtmp") that
  // a run killed in the middle of a copy left in the destination folder Dir:
  // those whose owner has ended, never one a running run may be writing
  // (IsStaleStaging).
  void RemoveStaleStaging(const QString &Dir);
  // Whether Name has the form of such a staging file (a listing without one
  // needs no look for them).
  static bool IsStagingName(const QString &Name);
  // Deletes the files below Base/SubDir, then the folders that became empty
  // (Base itself only with DelRoot), relative to open folders like the
  // destination store, through the guard's layer. Symbolic links are removed
  // as links, never followed.
  // Sub-folders go before the files of a folder (each in name order); after a sub-folder that
  // could not go entirely, the rest of the tree stays. With DoDelete false
  // only empty folders are removed.
  // Deleted and Errors count files; Total (> 0) and Offset drive the progress
  // shown. Stops at once when Progress is stopped. False when anything failed
  // (with DoLog an error entry of group Prefix for each failure).
  [[nodiscard]] bool DeleteDirTree(const QString &Base, const QString &SubDir,
                                   const QString &Prefix, bool DelRoot, bool DoDelete, bool DoLog,
                                   int Total, int Offset, int &Deleted, int &Errors);
  [[nodiscard]] bool DeleteDirTreeSimple(const QString &Base, const QString &SubDir,
                                         const QString &Prefix, bool DelRoot, bool DoDelete,
                                         bool DoLog, int &Deleted);
  // Deletes a source file after its backup ("Delete source files"): into the
  // Trash. False when it could not be moved there: an error entry and one
  // error in Counters. Nothing happens with Simulate.
  bool DeleteSourceFile(const QString &SName);
  // An empty source folder removed after its files were moved ("Delete
  // source files"): through the guard's layer on its folder, never a
  // protected folder, never a link. 0 or the error number.
  [[nodiscard]] int RemoveSourceFolder(const QString &Dir);

  // ---- Kept copies ----
  // Kept copies of the backup (BakSec): the age limit, today (midnight, the
  // clock of kept-copy names) minus 7 x AgeInWeeks days.
  double KeptCopyAgeLimit() const;
  // Ages the numbered kept copies of one file or archive in a destination
  // store before a new one becomes generation 1: from MaxHist down to 2 each
  // generation g - 1 moves to g, or is deleted when it is too old and
  // g - 1 >= MinHist; generation MaxHist falls out; every number above
  // MaxHist (to 99) is deleted. NameOf(g, digits) gives the store path of
  // generation g with 1 or 2 digits; Width is the number of digits of new
  // names (a generation below 10 is also found in its other form). A
  // generation whose own move failed is never deleted to make room. ZipSets:
  // the names are zip archives, moved and deleted with their segments. Each
  // failed move or deletion is an error entry and one error in Counters.
  // True when generation 1 (NameOf(1, Width)) is free.
  [[nodiscard]] bool ShiftKeptGenerations(TDestStore &Store,
                                          const std::function<QString(int g, int digits)> &NameOf,
                                          int Width, bool ZipSets);
  // What the shift works on.
  struct TKeptStore {
    std::function<bool(const QString &name)> Exists;
    // Last write as TDateTime (local time); 0 when unknown (never too old).
    std::function<double(const QString &name)> Age;
    std::function<bool(const QString &name)> Remove;
    std::function<bool(const QString &from, const QString &to)> Move;
  };
  [[nodiscard]] bool ShiftGenerations(const std::function<QString(int g, int digits)> &NameOf,
                                      int Width, const TKeptStore &Store);
  // One older version in a destination store made the newest kept one: the
  // common rules of a file's and an archive's kept copies, on every medium.
  struct TKeepRequest {
    QString Current;         // store path of the version to keep
    QString Folder;          // store folder of the kept versions
    bool MakeFolder = false; // Folder is made when missing
    // Store path of generation g with the given digits (MaxHist below 2:
    // the one kept name, whatever g).
    std::function<QString(int g, int digits)> NameOf;
    int Width = 1;
    // One kept version: the mask (in Folder) of its names from earlier
    // runs, deleted once older than the age limit; empty: none.
    QString AgeMask;
    bool ZipSet = false;
    // Where given: Current keeps its name as well where the store can give
    // a file a second name (MoveKeptCopy), told here; the caller then puts
    // the new copy in its place in one step, so the name is never missing.
    bool *NameKept = nullptr;
  };
  // The kept-copy folder made (when asked), the older versions aged, then
  // Current moved to the newest kept name (Kept). A kept name is never
  // overwritten: when it cannot be freed, or the folder cannot be made, or
  // the move fails, Current stays where it is and the result is false (an
  // error entry; the caller counts the failure). A Current that is not
  // there is nothing to keep (true).
  [[nodiscard]] bool KeepInStore(TDestStore &Store, const TKeepRequest &Request, QString &Kept);
  // The store and store paths of local destination paths: the run's
  // destination store when all lie below its base folder, else a store
  // over "/".
  TDestStore &LocalPlace(const QStringList &Paths, QStringList &StorePaths);
  // One kept copy in a store (a file, or a zip archive with its segments,
  // which move together or not at all) deleted or moved, with a log line;
  // a failure is an error entry and, with Count, one error in Counters.
  // Nothing changes with Simulate.
  [[nodiscard]] bool DeleteKeptCopy(TDestStore &Store, const QString &Path, bool ZipSet,
                                    bool Count);
  // NameKept (a single file): the kept name is given as a second name of the
  // file first, so that From keeps its name until the caller replaces it;
  // *NameKept tells whether that was done (where the store has no such
  // links the file moves as before).
  [[nodiscard]] bool MoveKeptCopy(TDestStore &Store, const QString &From, const QString &To,
                                  bool ZipSet, bool Count, bool *NameKept = nullptr);
  // One kept version: its copies of earlier runs in Folder matching Mask and
  // older than the age limit are deleted.
  void DeleteOldKeptCopies(TDestStore &Store, const QString &Folder, const QString &Mask,
                           bool Count = true);

private:
  // CreateDestDir below the base folder, through the destination's store
  // (Rel: Path's store path; Local: the store below its layers).
  [[nodiscard]] bool CreateDestDirInStore(TLocalStore &Local, const QString &Path,
                                          const QString &Rel, const QString &GMsg, bool IsSub,
                                          const QString &SourceDir);
  // The folder Rest made below Existing in Store with the run's retries
  // and simulation as layers (Local, the store below it, gives new folders
  // the source folders' modes): the error code.
  struct TFolderRequest {
    QString Path, GMsg;
    bool IsSub = false;
    QString SourceDir;
  };
  [[nodiscard]] int MakeFolders(TDestStore &Store, TLocalStore &Local, const QString &Existing,
                                const QString &Rest, const QString &SourceDir);
  // The folders Local makes for Folder (a store path) get the modes of the
  // source folders they stand for: Folder that of SourceDir, its parent that
  // of SourceDir's parent, and so on; nothing when SourceDir is empty.
  static void SetFolderModes(TLocalStore &Local, const QString &Folder, const QString &SourceDir);
  // The log line of a folder made (Made: a level of it was), or the error
  // entry of one that could not be made (Err); whether it is there.
  bool Logged(int Err, bool Made, const TFolderRequest &R);
  // The names of a rename as its log lines show them.
  struct TShownRename {
    const QString &Dir;
    const QString &OldName;
    const QString &NewName;
  };
  // The rename of From to To in Store (never replacing), its retries, the
  // attributes (Attr, unless -1) set on Shown.NewName, and its log lines.
  TStoreResult RenameIn(TDestStore &Store, const QString &From, const QString &To,
                        const TShownRename &Shown, TLogLevel Mode, qint64 Attr,
                        bool Replace = false);
  // The attributes' change itself, its retries and its log line (NoCheck as
  // for SetDestAttr).
  int WriteDestAttr(const QString &Path, quint32 Attr, bool NoCheck, const QString &GMsg,
                    const QString &Place = QString());

  TFileOpsSite &FSite;
  TFileOpsInputs FIn;
  // LocalPlace's store over "/", below the guard's layer.
  std::unique_ptr<TLocalStore> FRootLocal;
  std::unique_ptr<TGuardedStore> FRootStore;
};

} // namespace kelbrin
