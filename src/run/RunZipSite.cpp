// What the zip archives see of their run (TZipSite): its folder making, its
// server (through the destination's store) and uploads, its kept-copy step,
// its progress and watchdog, and its steps for sources whose archive is in
// place.

#include "run/RunSites.h"

#include "run/RunDestination.h"
#include "run/RunHost.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUpload.h"
#include "store/DestStore.h"
#include "task/TaskModel.h"

namespace kelbrin {

bool TRunZipSite::MakeFolder(const QString &Path, bool IsSub, const QString &SourceDir) {
  return F.FileOps.CreateDestDir(Path, QStringLiteral("B"), IsSub, SourceDir);
}

QString TRunZipSite::ServerWorkFolder() {
  return F.Upload.WorkFolder();
}

void TRunZipSite::RestServer() {
  F.Destination.RestServer();
}

void TRunZipSite::CopyProgress(int Action, qint64 Count, bool SpeedLimit) {
  F.Supervisor.Report(Action, Count, SpeedLimit);
}

bool TRunZipSite::CopyTimedOut() {
  return F.Supervisor.TimedOut();
}

void TRunZipSite::ResetWatchdog() {
  F.Supervisor.ResetWatchdog();
}

bool TRunZipSite::RunGoesOn() const {
  return F.Results.Status() == bsOK;
}

QDateTime TRunZipSite::StartTime() const {
  return F.State.StartTime.isValid() ? F.State.StartTime : F.Host.Now();
}

bool TRunZipSite::CanAskUser() const {
  return F.CanAskUser();
}

TDestStore &TRunZipSite::ArchiveStore(const QString &ArchivePath, QString &StorePath) {
  if (F.State.OnServer() && F.Destination.OnServer()) {
    TDestStore &store = F.Destination.Store();
    StorePath = F.Destination.StorePath(ArchivePath);
    return store;
  }
  QStringList paths;
  TDestStore &store = F.FileOps.LocalPlace({ArchivePath}, paths);
  StorePath = paths[0];
  return store;
}

bool TRunZipSite::KeepInStore(TDestStore &Store, const QString &Current, const QString &Folder,
                              bool MakeFolder, const std::function<QString(int, int)> &NameOf,
                              QString &Kept) {
  TRunFileOps::TKeepRequest request;
  request.Current = Current;
  request.Folder = Folder;
  request.MakeFolder = MakeFolder;
  request.Width = 2;
  request.ZipSet = true;
  request.NameOf = NameOf;
  return F.FileOps.KeepInStore(Store, request, Kept);
}

bool TRunZipSite::HasServer() const {
  return F.Destination.OnServer();
}

bool TRunZipSite::UseServerBase(bool Create) {
  bool created = false;
  return F.Destination.Store().UseFolder(QString(), Create, created).Ok();
}

QString TRunZipSite::ServerError() {
  return F.Destination.Store().TakeFailureDetail();
}

QString TRunZipSite::ServerBase() const {
  return F.Destination.ServerBase();
}

void TRunZipSite::RefreshServerListing() {
  F.Destination.Store().DropListing(QString());
}

int TRunZipSite::Upload(const QString &LocalPath, const QString &Dir, const QString &Name,
                        int &Count, qint64 &Size, bool DeleteLocal,
                        const std::function<bool()> &MakeRoom) {
  return F.Upload.Upload(LocalPath, Dir, Name, Count, Size, DeleteLocal, MakeRoom);
}

void TRunZipSite::ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) {
  bool failed = false;
  (void)F.Walk.ResetSourceArchive(Path, WriteTime, Size, failed);
}

bool TRunZipSite::SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) {
  return F.Completion.SourceUnchanged(Path, Size, WriteTime);
}

bool TRunZipSite::DeleteSource(const QString &Path) {
  return F.FileOps.DeleteSourceFile(Path);
}

TOpenFolderRef TRunZipSite::ArchiveFolder(const QString &Folder) {
  TFolderCache folders;
  folders.Anchor(F.Destination.LocalBase());
  if (folders.Anchored(Folder))
    return folders.Get(Folder);
  TSafeFolder open = OpenFolderSafely(Folder);
  if (!open.Ok() || !open.Exists)
    return nullptr;
  return TFolderCache::HeldFolder(std::move(open.Folder));
}

int TRunZipSite::RemoveSourceFolder(const QString &Dir) {
  return F.FileOps.RemoveSourceFolder(Dir);
}

TZipSite::TFileSelect TRunZipSite::WalkSelector(const TExtensionList &Entry) {
  return [&walk = F.Walk, &Entry, context = RunSelectionContext(F.Host, F.State, F.Task)](
             const TFindData &found, bool &compress) {
    return walk.WalkWouldSelect(Entry, found, context, compress);
  };
}

} // namespace kelbrin
