#pragma once
// Completion of a file copy: a finished new copy is put in place under its
// final name (the old copy kept as an older version or replaced, in a local
// folder and on a server alike), the other forms of the file at the
// destination are removed once the new copy is there, and every file's
// outcome is counted, logged and judged (a full medium, a time-out, a user
// break), with the source deleted after its backup when the task asks.
//
// Completion lies on the path of every file: TRunCompletion reads its run
// through TCompletionInputs, references made once per run, and the walked
// folder through TCopyFolder, references into the walk's own state; no call
// goes through a virtual site. What only the run does (waiting for the
// worker, the elapsed time, the archive bit of a source, the options of a
// copy) the run does around these calls (RunWalkSite.cpp).
// Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestination.h"
#include "run/RunHost.h"
#include "run/RunTypes.h"
#include "store/DestStore.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

class TEncryption;
class TRunResults;
struct TRunState;
struct TRunWalkValues;
class TRunFileOps;
class TRunSupervisor;
class TRunUpload;
class TRunZip;

// The values of its run that the completion reads, counts into or works
// through.
struct TCompletionInputs {
  const TTaskSettings &Task;
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunHost &Host; // DelTemp: temporary names left over are deleted
  TRunFileOps &FileOps;
  TRunSupervisor &Supervisor; // the clock of the status line
  TRunDestination &Destination;
  TRunZip &Zip;       // the walked folder's archive, abandoned on a break
  TRunUpload &Upload; // the server folders and a new copy's time there
  // The run's cipher, base folder and "Simulate backup".
  const TRunState &State;
  // The walk's values: the time-outs an unattended run still takes.
  TRunWalkValues &WalkValues;
  // The run's counters and status (a full medium or a cancel set it).
  TRunResults &Results;
};

// The folder of the walk that a finished copy belongs to: references into
// the walk's state, made for one call.
struct TCopyFolder {
  const QString &SrcBase;  // the folder the source names are relative to
  const QString &DestBase; // the destination folder of SrcBase
  const QString &DestDir;  // the file's destination folder
  const QString &SubDir;   // below SrcBase
  // The file's destination folder as the destination's store names it.
  // Where the store's files are local files (TStoreTraits::LocalFiles) the
  // copy's names are full paths; else names in this folder (a server).
  const QString &Folder;
  bool DestFresh;      // nothing was in the destination folder before this run
  bool Prompt;         // the run may ask (a new medium)
  bool &OwnZip;        // the folder's own archive is open (modes 6, 7)
  bool &FolderArchive; // a copied file of the folder kept its archive bit
  // Where the walk listed the destination folder as it came to it: false
  // when Folder (a full path without its trailing delimiter, as the folder
  // of a copy's name) is that folder and its listing shows no entry named
  // Name; null where it was not listed.
  std::function<bool(QStringView Folder, QStringView Name)> MayHold;
};

class TRunCompletion {
public:
  explicit TRunCompletion(const TCompletionInputs &Inputs) : FIn(Inputs) {}
  TRunCompletion(const TRunCompletion &) = delete;
  TRunCompletion &operator=(const TRunCompletion &) = delete;

  // The pending copy's worker ended with WorkerCode (0 success): a full
  // medium told from a failed write, a failure logged (with a temporary
  // name an older run left deleted), else the copy put in place (Place).
  // The file state (TFileState): copied, destination full, else the
  // file-operation code.
  int Finish(const TCopyFolder &F, TCopyProps &Props, int WorkerCode);
  // The detailed log line of what a copy took besides its data.
  void LogCopyOptions(const TCopyOptions &Options);
  // Puts a finished new copy in place under its final name: the old copy
  // kept or deleted first, then the temporary name renamed, the file's other
  // forms removed and, on a server, the source's time set. The file state:
  // copied, a warning code, or an error code with the new copy left under
  // its temporary name.
  [[nodiscard]] int Place(const TCopyFolder &F, TCopyProps &Props, int State);

  // How a copied file's archive bit was reset before it is judged (the
  // run does that, ResetSourceArchive).
  struct TSourceReset {
    bool Tried = false;
    bool Failed = false;
    int Error = 0;
  };
  // Whether a copied file's source gets its archive bit reset.
  bool ResetsSourceArchive() const;
  // Counts and logs a file's outcome and says what the walk does next.
  TCopyVerdict Judge(const TCopyFolder &F, int FileState, TCopyProps &Props,
                     const TSourceReset &Reset);

  // Moves the old copy out of the way as the newest kept version, in a
  // local folder or on the server alike, through the destination store;
  // false when it is still in place (an error entry says why; the caller
  // counts the file's failure).
  // NameKept: see TRunFileOps::TKeepRequest.
  [[nodiscard]] bool KeepOldCopy(const TCopyFolder &F, const TCopyProps &Props,
                                 bool *NameKept = nullptr);
  // Where a file's kept versions lie, as store paths
  // (TDestPlaces::TCopyPlace::KeptPlace).
  using TKeptPlace = TDestPlaces::TKeptPlace;
  TKeptPlace KeptPlaceOf(const QString &Folder, const QString &DestBase, const QString &DDir,
                         const QString &DName, const QString &EName);

  // A source that still has the size and last write time (FILETIME) it had
  // when it was backed up; one that changed since is not deleted: a warning
  // entry and one warning in Counters.
  bool SourceUnchanged(const QString &SName, qint64 Size, qint64 WriteTime);
  // The progress window's first status line (copied, errors, warnings),
  // refreshed at most every 100 ms unless Force.
  void ShowStatus(bool Force);
  // The next ShowStatus refreshes at once (a walk begins).
  void ResetStatusRefresh() { FLastStatusMs = -1; }

private:
  // The place of the copies in a local folder (the destination's files are
  // local files, TStoreTraits::LocalFiles): full paths, through the run's
  // file operations; a worker put the copy in place and gave it its times.
  class TLocalPlace final : public TDestPlaces::TCopyPlace {
  public:
    explicit TLocalPlace(const TCompletionInputs &In) : FIn(In) {}
    QString PathOf(const QString &Folder, const QString &Name) const override;
    // A path outside the base folder goes through a store on the file's folder.
    TStoreResult Delete(const QString &Folder, const QString &Name) override;
    bool HasLeftover(const QString &Name) override;
    int ClearOld(const TDestPlaces::TNewCopy &Copy, TDestPlaces::TCopyOwner &Owner, QString &Target,
                 int &State, QString &ErrMsg) override;
    int Rename(const TDestPlaces::TNewCopy &Copy, const QString &Target, QString &ErrMsg) override;
    int GiveTime(const TDestPlaces::TNewCopy &, TDestPlaces::TCopyOwner &, QString &) override {
      return 0;
    }
    TKeptPlace KeptPlace(const QString &Folder, const QString &DestBase, const QString &DDir,
                         const QString &DName, const QString &EName) override;
    bool BackInFolder(const QString &) override { return true; }
    bool LogsFailedCopy(TLogMode logMode) const override { return logMode < lgVerbose; }

  private:
    const TCompletionInputs &FIn;
    // The old copy kept its name (ClearOld): Rename replaces it.
    bool FReplace = false;
  };
  // The place of the walk's copies for the destination's medium: the one
  // way a completion puts, renames and deletes a file at the destination.
  TDestPlaces::TCopyPlace &Place() { return FIn.Destination.Places().CopyPlace(FLocalPlace); }
  // The names of a copy as its place knows them.
  static TDestPlaces::TNewCopy NewCopyOf(const TCopyFolder &F, const TCopyProps &Props) {
    return {F.Folder, Props.DDir, Props.TName, Props.EName};
  }
  // Removes the other storage forms of a copy that is now in place (a
  // ".gz" copy where the plain one now is, ...), locally and on a server;
  // nothing in a folder that was fresh for this walk. A form that cannot
  // be deleted is an error entry and one error in Counters.
  void DeleteOtherForms(const TCopyFolder &F, const TCopyProps &Props);
  // The steps of Judge: a copied file counted (its archive bit, its source
  // deleted when asked, its log line); a failed one counted and reported (a
  // time-out may end the run, a cancel abandons the folder's archive); a
  // full medium asked for again or the run ended.
  void CountCopiedFile(const TCopyFolder &F, TCopyProps &Props, const TSourceReset &Reset);
  void CountFailedFile(const TCopyFolder &F, int FileState, TCopyProps &Props);
  TCopyVerdict JudgeFullMedium(const TCopyFolder &F, TCopyProps &Props);
  // Deletes the source of a finished copy when it still is what was copied.
  void DeleteCopiedSource(const TCopyProps &Props, QString &Detail);

  TCompletionInputs FIn;
  TLocalPlace FLocalPlace{FIn};
  qint64 FLastStatusMs = -1; // last refresh of the status line (Clock); -1 none
};

} // namespace kelbrin
