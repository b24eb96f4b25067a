// What a synchronisation sees of its run (TSyncSite): the run's destination
// store, its server connection, its folder making and its tree deletion.

#include "run/BackupRun.h"

#include "network/ExtFtp.h"
#include "store/DestStore.h"

namespace kelbrin {

namespace {

class TRunSyncSite final : public TSyncSite {
public:
  explicit TRunSyncSite(TBackupRun &run) : FRun(run) {}

  TDestStore &Store() override { return FRun.Destination.Store(); }
  QString StorePath(const QString &Path) const override { return FRun.Destination.StorePath(Path); }
  bool ServerReady() override {
    return FRun.Ftp &&
           (FRun.Ftp->Connected() || FRun.Ftp->ReConnect(FRun.FtpBaseDir, false, false));
  }
  bool ServerConnected() const override { return FRun.Ftp && FRun.Ftp->Connected(); }
  void RefreshServerListing() override {
    if (FRun.Ftp)
      FRun.Ftp->SetValidDirectoryListing(false);
  }
  void LogRefusedNames() override { FRun.Destination.LogRefusedNames(); }
  bool UseServerFolder(const QString &Dir) override {
    bool created = false;
    return FRun.Destination.UseServerFolder(Dir, false, created);
  }
  void ServerLost(const QString &Group) override { FRun.Destination.ServerLost(Group); }
  bool MakeFolder(const QString &Path) override {
    return FRun.FileOps.CreateDestDir(Path, QStringLiteral("S"), true);
  }
  bool DeleteTree(const QString &StorePath, int Offset, int &Deleted, int &Errors,
                  QString &Detail) override {
    return FRun.Destination.DeleteTree(StorePath, QStringLiteral("S"), false, true, 0, Offset,
                                       Deleted, Errors, &Detail);
  }
  QDateTime Now() const override { return FRun.Host.Now(); }

private:
  TBackupRun &FRun;
};

} // namespace

TRunSync TBackupRun::NewSync(TExtensionList &Entry, const QString &SrcRoot, const QString &DestRoot,
                             const QString &DestName) {
  if (!FSyncSite)
    FSyncSite = std::make_unique<TRunSyncSite>(*this);
  const TSyncInputs inputs{Model.Settings,      Log, Progress, FState, SelectionContext(),
                           Destination.Medium()};
  return TRunSync(*FSyncSite, inputs, Entry, SrcRoot, DestRoot, DestName);
}

} // namespace kelbrin
