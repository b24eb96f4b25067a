// What the walk, the decision and the per-folder step see of their run
// beyond the steps of their context (TWalkRun): the volume check of a
// source folder and the run's selection context. The completion of a copy
// is in RunCopyFinish.cpp, a new synchronisation in RunSyncSite.cpp.

#include "run/RunSites.h"

namespace kelbrin {

TVolumeCheck TRunWalkSite::CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                                       QString &Path, QString &Drive, QString &RelPath,
                                       int *ConnectError) {
  return F.CheckVolume(APath, AVolName, AskUser, Path, Drive, RelPath, ConnectError);
}

TSelectionContext TRunWalkSite::SelectionContext() const {
  return RunSelectionContext(F.Host, F.State, F.Task);
}

} // namespace kelbrin
