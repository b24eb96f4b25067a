#pragma once
// What the walk (RunWalk.h) and the parts it hands its work to see of
// their run: its steps and its site (TWalkRun), bound once when the run
// object is made. Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "run/RunCompletion.h"
#include "run/RunTypes.h"
#include "run/TaskDirs.h"

#include <QString>

namespace kelbrin {

class TBackupLog;
class TRunDestination;
class TRunExitCode;
class TRunFileOps;
class TRunHost;
class TRunMail;
class TRunProgress;
class TRunResults;
struct TRunState;
struct TRunWalkValues;
class TRunSupervisor;
class TRunZip;
class TRunUpload;
class TRunSync;
class TTaskModel;
struct TWalkCall;

// What the walk asks of its run beyond its steps: the completion of a copy
// with what only the run does around it (the archives, the uploads, the
// source's archive bit), the volume check of a source folder, a new
// synchronisation and the selection context. The run driver implements it.
class TWalkRun {
public:
  using TKeptPlace = TRunCompletion::TKeptPlace;
  // Waits for the pending copy, puts it in place under its final name
  // (keeping or deleting the old copy, then removing the other forms of the
  // file) and returns the file state (TFileState): copied, destination
  // full, else the file-operation code.
  virtual int FinishFileCopy(TWalkCall &W, TCopyProps &Props) = 0;
  // A finished new copy put in place (TRunCompletion::Place).
  [[nodiscard]] virtual int PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) = 0;
  // Counts and logs a file's outcome and says what the walk does next.
  virtual TCopyVerdict EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) = 0;
  virtual TKeptPlace KeptPlaceOf(const TWalkCall &W, const QString &DDir, const QString &DName,
                                 const QString &EName) = 0;
  // The volume of a source folder: Path/Drive/RelPath out; a share that
  // could not be connected gives its system error code in ConnectError.
  virtual TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                                   QString &Path, QString &Drive, QString &RelPath,
                                   int *ConnectError = nullptr) = 0;
  // A synchronisation of the destination folder DestRoot (on an FTP
  // destination the server folder) with the source folder SrcRoot of Entry
  // (RunSync.h). DestName: the destination as the progress window shows it.
  virtual TRunSync NewSync(TExtensionList &Entry, const QString &SrcRoot, const QString &DestRoot,
                           const QString &DestName = QString()) = 0;
  // The selection context of this run (command-line period, today, last backup).
  virtual TSelectionContext SelectionContext() const = 0;

protected:
  ~TWalkRun() = default;
};

// What the walk, the decision and the per-folder step see of their run:
// its steps, its site (TWalkRun) and its state, bound once when the run
// object is made. The run's values are read from the state as the run's
// preparation sets them.
struct TWalkContext {
  TWalkRun &Run;
  TTaskModel &Model;
  TBackupLog &Log;
  TRunHost &Host;
  TRunProgress &Progress;
  TRunExitCode &ExitCode;
  TRunSupervisor &Supervisor;
  TRunFileOps &FileOps;
  TRunDestination &Destination;
  TRunZip &Zip;
  TRunMail &Mail;
  TRunUpload &Upload;         // the hand-off of copies to a server
  TRunCompletion &Completion; // its status line
  // The run's decisions, which the walk reads: the medium, the shadow
  // copy's drive mapping, the scan's listings, the destinations left out.
  const TRunState &State;
  // What the walk produces (RunWalkValues.h): it adds to TotalSize, sets
  // SyncFailed and DstIgnore, keeps its copy in flight, the source folder's
  // file system and the copies' destination folder there (CopyThread,
  // SourceType, CurDir), and whether its listings carry the files' archive
  // states.
  TRunWalkValues &WalkValues;
  // The run's counters and status, which the walk adds to and reads.
  TRunResults &Results;
};

} // namespace kelbrin
