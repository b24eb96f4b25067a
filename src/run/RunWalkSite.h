#pragma once
// What the walk, the decision and the per-folder step see of their run
// beyond the steps of their context (TWalkRun): the completion of a file
// copy, the volume check of a source folder, a new synchronisation and the
// run's selection context. Threads: the run's thread.

#include "run/RunCompletion.h"
#include "run/RunSuperviseSite.h"
#include "run/RunSyncSite.h"
#include "run/RunWalk.h"
#include "run/TaskDirs.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TBackupLog;
class TRunHost;
class TRunProgress;
class TRunResults;
struct TRunState;
struct TTaskSettings;

// The selection context of a run (command-line period, today, last backup).
TSelectionContext RunSelectionContext(const TRunHost &Host, const TRunState &State,
                                      const TTaskSettings &Task);

class TRunWalkSite final : public TWalkRun {
public:
  // The volume check of a source folder (the start's, TBackupRun::CheckVolume).
  using TCheckVolume = std::function<TVolumeCheck(const QString &APath, const QString &AVolName,
                                                  bool AskUser, QString &Path, QString &Drive,
                                                  QString &RelPath, int *ConnectError)>;
  struct TParts {
    const TTaskSettings &Task;
    TBackupLog &Log;
    TRunHost &Host;
    TRunProgress &Progress;
    const TRunState &State;
    TRunResults &Results;             // the synchronisations' error count
    TRunSuperviseSite &SuperviseSite; // waits for the copy in flight
    TRunWalk &Walk;
    TRunCompletion &Completion;
    TRunSyncSite &SyncSite;
    TCheckVolume CheckVolume;
  };
  explicit TRunWalkSite(TParts Parts) : F(std::move(Parts)) {}

  int FinishFileCopy(TWalkCall &W, TCopyProps &Props) override;
  [[nodiscard]] int PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) override;
  TCopyVerdict EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) override;
  TKeptPlace KeptPlaceOf(const TWalkCall &W, const QString &DDir, const QString &DName,
                         const QString &EName) override;
  TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                           QString &Path, QString &Drive, QString &RelPath,
                           int *ConnectError = nullptr) override;
  TRunSync NewSync(TExtensionList &Entry, const QString &SrcRoot, const QString &DestRoot,
                   const QString &DestName = QString()) override;
  TSelectionContext SelectionContext() const override;

private:
  TParts F;
};

} // namespace kelbrin
