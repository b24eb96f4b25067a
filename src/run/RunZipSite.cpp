// What the zip archives see of their run (TZipSite): its folder making, its
// server (through the destination's store) and uploads, its kept-copy step,
// its progress and watchdog, and its steps for sources whose archive is in
// place.

#include "run/RunZipSite.h"

#include "platform/PathIdentity.h"
#include "platform/SysErrors.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestination.h"
#include "run/RunHost.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUpload.h"
#include "run/RunWalkSite.h"
#include "store/DestStore.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFileInfo>

namespace kelbrin {

QString TRunZipSite::ArchivePath(const QString &Folder, const QString &Name) {
  return F.Destination.Places().JoinFolder(Folder, Name);
}

// Chooses where the archive file is built. When the destination builds apart, Build is the
// upload's work folder, Folder is not created here, and an empty work folder means failure.
// Otherwise Build is Folder itself and the result is that of creating it. Uploaded and Build are
// set in both cases, also when false is returned.
bool TRunZipSite::BuildFolder(const QString &Folder, bool IsSub, const QString &SourceDir,
                              QString &Build, bool &Uploaded) {
  Uploaded = F.Destination.Places().BuildsApart();
  Build = Uploaded ? F.Upload.WorkFolder() : Folder;
  return Uploaded ? !Build.isEmpty()
                  : F.FileOps.CreateDestDir(Folder, QStringLiteral("B"), IsSub, SourceDir);
}

TArchivePlace TRunZipSite::ArchivePlace(const QString &Path) {
  const QString path = QDir::cleanPath(Path);
  TArchivePlace place;
  // Below the base folder of a destination of local files: its store's
  // folder (a store that builds nowhere, a test's, leaves it to the path).
  if (F.Destination.Places().StoreArchivePlace(path, place))
    return place;
  // The store may have filled part of the place before it declined, so the path's own place starts
  // from a fresh one.
  place = TArchivePlace();
  const QFileInfo info(path);
  place.Name = info.fileName();
  place.Shown = path;
  TSafeFolder open = OpenFolderSafely(info.path());
  // The opened folder is moved into the place, which then holds it for later steps. A folder that
  // is missing or cannot be opened gives the same error for both cases; Name and Shown are set
  // either way.
  if (open.Ok() && open.Exists)
    place.Folder = TFolderCache::HeldFolder(std::move(open.Folder));
  else
    place.Error = ERROR_PATH_NOT_FOUND;
  return place;
}

void TRunZipSite::RestServer() {
  F.Destination.Rest();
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

// Until the run has recorded its start, each call gives the current time, so two early calls can
// differ.
QDateTime TRunZipSite::StartTime() const {
  return F.State.StartTime.isValid() ? F.State.StartTime : F.Host.Now();
}

bool TRunZipSite::CanAskUser() const {
  return F.CanAskUser();
}

// Returns the store that holds the archive and sets StorePath to the path to use with it. A server
// path is tried first; only when there is none is the path placed in a local store.
TDestStore &TRunZipSite::ArchiveStore(const QString &ArchivePath, QString &StorePath) {
  if (TDestStore *server = F.Destination.Places().ServerPathStore(ArchivePath, StorePath))
    return *server;
  QStringList paths;
  // One path goes in, so its place in the store is the first entry of the list that comes back.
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
  const bool done = F.FileOps.KeepInStore(Store, request, Kept);
  // The destination's step after keeping is called first, so it runs even when keeping failed.
  // With the operands swapped, a failed keep would skip it. Both must succeed for a true result.
  return F.Destination.Places().BackAfterArchiveKept(Store) && done;
}

bool TRunZipSite::UseServerBase(bool Create) {
  bool created = false;
  return F.Destination.Store().UseFolder(QString(), Create, created).Ok();
}

QString TRunZipSite::ServerError() {
  return F.Destination.Store().TakeFailureDetail();
}

QString TRunZipSite::ServerBase() const {
  return F.Destination.StoreBase();
}

int TRunZipSite::Upload(const QString &LocalPath, const QString &Dir, const QString &Name,
                        int &Count, qint64 &Size, bool DeleteLocal,
                        const std::function<bool()> &MakeRoom) {
  return F.Upload.Upload(LocalPath, Dir, Name, Count, Size, DeleteLocal, MakeRoom);
}

// Neither the result nor the failed flag is passed on, so the archive code goes on in the same way
// whatever the outcome.
void TRunZipSite::ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) {
  bool failed = false;
  (void)F.Walk.Decision().ResetSourceArchive(Path, WriteTime, Size, failed);
}

bool TRunZipSite::SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) {
  return F.Completion.SourceUnchanged(Path, Size, WriteTime);
}

bool TRunZipSite::DeleteSource(const QString &Path) {
  return F.FileOps.DeleteSourceFile(Path);
}

int TRunZipSite::RemoveSourceFolder(const QString &Dir) {
  return F.FileOps.RemoveSourceFolder(Dir);
}

// The selection context is made once, here, and copied into the selector, so one walk judges its
// files by the same dates. Entry and the walk are held by reference and must outlive the returned
// function.
TZipSite::TFileSelect TRunZipSite::WalkSelector(const TExtensionList &Entry) {
  return [&walk = F.Walk, &Entry, context = RunSelectionContext(F.Host, F.State, F.Task)](
             const TFindData &found, bool &compress) {
    return walk.Decision().WalkWouldSelect(Entry, found, context, compress);
  };
}

} // namespace kelbrin
