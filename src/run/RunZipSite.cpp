// What the zip archives see of their run (TZipSite): its folder making, its
// server connection and uploads, its kept-copy step, its progress and
// watchdog, and its steps for sources whose archive is in place.

#include "run/BackupRun.h"

#include "network/ExtFtp.h"
#include "store/DestStore.h"

namespace kelbrin {

namespace {

class TRunZipSite final : public TZipSite {
public:
  explicit TRunZipSite(TBackupRun &run) : FRun(run) {}

  bool MakeFolder(const QString &Path, bool IsSub) override {
    return FRun.FileOps.CreateDestDir(Path, QStringLiteral("B"), IsSub);
  }
  QString ServerWorkFolder() override { return FRun.Upload.WorkFolder(); }
  void RestServer() override {
    if (FRun.Ftp)
      FRun.Ftp->Disconnect();
  }
  void CopyProgress(int Action, qint64 Count, bool SpeedLimit) override {
    FRun.Supervisor.Report(Action, Count, SpeedLimit);
  }
  bool CopyTimedOut() override { return FRun.Supervisor.TimedOut(); }
  void ResetWatchdog() override { FRun.Supervisor.ResetWatchdog(); }
  bool RunGoesOn() const override { return FRun.State().BuStatus == bsOK; }
  QDateTime StartTime() const override {
    return FRun.State().StartTime.isValid() ? FRun.State().StartTime : FRun.Host.Now();
  }
  bool CanAskUser() const override { return FRun.CanAskUser(); }
  TDestStore &ArchiveStore(const QString &ArchivePath, QString &StorePath) override {
    if (FRun.Model.Settings.BuFtp && FRun.Ftp) {
      TDestStore &store = FRun.Destination.Store();
      StorePath = FRun.Destination.StorePath(ArchivePath);
      return store;
    }
    QStringList paths;
    TDestStore &store = FRun.FileOps.LocalPlace({ArchivePath}, paths);
    StorePath = paths[0];
    return store;
  }
  bool KeepInStore(TDestStore &Store, const QString &Current, const QString &Folder,
                   bool MakeFolder, const std::function<QString(int, int)> &NameOf,
                   QString &Kept) override {
    TRunFileOps::TKeepRequest request;
    request.Current = Current;
    request.Folder = Folder;
    request.MakeFolder = MakeFolder;
    request.Width = 2;
    request.ZipSet = true;
    request.NameOf = NameOf;
    return FRun.FileOps.KeepInStore(Store, request, Kept);
  }
  bool HasServer() const override { return FRun.Ftp != nullptr; }
  bool UseServerBase(bool Create) override {
    bool created = false;
    return FRun.Destination.UseServerFolder(FRun.FtpBaseDir, Create, created);
  }
  QString ServerError() const override { return FRun.Ftp ? FRun.Ftp->IndyError() : QString(); }
  QString ServerBase() const override { return FRun.FtpBaseDir; }
  void RefreshServerListing() override {
    if (FRun.Ftp)
      FRun.Ftp->SetValidDirectoryListing(false);
  }
  int Upload(const QString &LocalPath, const QString &Dir, const QString &Name, int &Count,
             qint64 &Size, bool DeleteLocal, const std::function<bool()> &MakeRoom) override {
    return FRun.Upload.Upload(LocalPath, Dir, Name, Count, Size, DeleteLocal, MakeRoom);
  }
  void ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) override {
    bool failed = false;
    (void)FRun.Walk.ResetSourceArchive(Path, WriteTime, Size, failed);
  }
  bool SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) override {
    return FRun.Completion.SourceUnchanged(Path, Size, WriteTime);
  }
  bool DeleteSource(const QString &Path) override { return FRun.FileOps.DeleteSourceFile(Path); }
  TFileSelect WalkSelector(const TExtensionList &Entry) override {
    return [&run = FRun, &Entry, context = FRun.SelectionContext()](const TFindData &found,
                                                                    bool &compress) {
      return run.Walk.WalkWouldSelect(Entry, found, context, compress);
    };
  }

private:
  TBackupRun &FRun;
};

} // namespace

std::unique_ptr<TZipSite> TBackupRun::MakeZipSite() {
  return std::make_unique<TRunZipSite>(*this);
}

TZipInputs TBackupRun::ZipInputs() {
  return {Model, Log, Progress, Mail, FState, ReplSourceDrv, FWalkFileArchive};
}

} // namespace kelbrin
