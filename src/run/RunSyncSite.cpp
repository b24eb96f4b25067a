// What a synchronisation sees of its run (TSyncSite): the run's destination,
// the file operations' folder making and removals, the destination's tree
// deletion and the run's clock.

#include "run/RunSyncSite.h"

#include "run/RunDestTree.h"
#include "run/RunDestination.h"
#include "run/RunFileOps.h"
#include "run/RunHost.h"
#include "run/RunState.h"
#include "store/DestStore.h"
#include "task/TaskModel.h"

namespace kelbrin {

TRunDestination &TRunSyncSite::Destination() {
  return FDestination;
}

TStoreResult TRunSyncSite::RemoveEmptyFolder(const QString &Path) {
  return FFileOps.RemoveDestFolder(Path);
}

TStoreResult TRunSyncSite::DeleteLocalFile(const QString &Path) {
  return FFileOps.DeleteInDest(Path);
}

bool TRunSyncSite::MakeFolder(const QString &Path) {
  return FFileOps.CreateDestDir(Path, QStringLiteral("S"), true);
}

bool TRunSyncSite::DeleteTree(const QString &StorePath, int Offset, int &Deleted, int &Errors,
                              QString &Detail) {
  return FDestination.Tree().DeleteTree(StorePath, QStringLiteral("S"), false, true, 0, Offset,
                                        Deleted, Errors, &Detail);
}

QDateTime TRunSyncSite::Now() const {
  return FHost.Now();
}

} // namespace kelbrin
