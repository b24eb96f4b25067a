#pragma once
// What a synchronisation sees of its run (TSyncSite): the run's
// destination, the file operations' folder making and removals, the
// destination's tree deletion and the run's clock. Threads: the run's thread.

#include "run/RunSync.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TRunDestination;
class TRunFileOps;
class TRunHost;

class TRunSyncSite final : public TSyncSite {
public:
  TRunSyncSite(TRunDestination &Destination, TRunFileOps &FileOps, TRunHost &Host)
      : FDestination(Destination), FFileOps(FileOps), FHost(Host) {}

  TRunDestination &Destination() override;
  bool MakeFolder(const QString &Path) override;
  TStoreResult RemoveEmptyFolder(const QString &Path) override;
  TStoreResult DeleteLocalFile(const QString &Path) override;
  bool DeleteTree(const QString &StorePath, int Offset, int &Deleted, int &Errors,
                  QString &Detail) override;
  QDateTime Now() const override;

private:
  TRunDestination &FDestination;
  TRunFileOps &FFileOps;
  TRunHost &FHost;
};

} // namespace kelbrin
