#include "jobs/RestoreDestination.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobConfirm.h"
#include "jobs/JobSource.h"
#include "jobs/RestoreRules.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"
#include "platform/SysErrors.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/LogPrefixes.h"

#include <QFileInfo>

#include <algorithm>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

const QString SyncPrefix = QStringLiteral("  ->  ");

} // namespace

TRestoreDestination::TRestoreDestination(TRestoreLinks &run, const TState &state)
    : TRestorePart(run), FJob(state.Job), FJobFile(state.JobFile), FStatus(state.Status),
      FGuard(state.Guard), FSource(state.Source), FLocalSource(state.LocalSource),
      FDest(state.Dest), FDestChanges(state.DestChanges), FDestFolders(state.DestFolders),
      FSourceFolders(state.SourceFolders), FSourceDirs(state.SourceDirs), FDestDirs(state.DestDirs),
      FSourceRoot(state.SourceRoot), FDestRoot(state.DestRoot), FSyncRoots(state.SyncRoots),
      FSyncBelowRoot(state.SyncBelowRoot), FDestRootMade(state.DestRootMade),
      FSourceReadable(state.SourceReadable), FItems(state.Items), FCounts(state.Counts),
      OnDeleting(state.OnDeleting) {}

void TRestoreDestination::Reset() {
  FBackupOf.clear();
  FFolderModes.clear();
  FMadeDirs.clear();
}

TTextFilter TRestoreDestination::NameFilter() const {
  return MakeJobNameFilter(FJob.FilterRegular, FJob.Filter, FJob.FilterMode);
}

// ---- Folders -----------------------------------------------------------------------

void TRestoreDestination::NarrowFolderMode(int destDir, mode_t mode) {
  // Two folders of the backup may restore into one (a kept folder into its
  // parent): it is no more open than either.
  FFolderModes[destDir] = FolderMode(destDir) & mode;
}

mode_t TRestoreDestination::FolderMode(int destDir) const {
  return FFolderModes.value(destDir, mode_t(0777));
}

int TRestoreDestination::OpenDestFolder(int destDir, bool create, QString &error) {
  return FDestFolders.Open(
      *FDest, FDestDirs, destDir, create, error, [this](int dir) { return FolderMode(dir); },
      &FMadeDirs);
}

void TRestoreDestination::FindBackupInside() {
  FBackupId.reset();
  FInBackup.clear();
  if (FLocalSource && FJob.RestoreMode == rmFiles)
    for (const TDeleteGuard::TReadOverlap &o : FGuard->ReadOverlaps(FDestRoot))
      if (o.Overlap == foHolds)
        if (const TFolderChain backup = ResolveFolderChain(FSourceRoot); backup.Exists)
          FBackupId = backup.Ids.front();
}

void TRestoreDestination::SetFolderProperties() {
  // The restored folders take the times (and, when asked, the permissions)
  // of their folders in a backup of separate files: the folders that were
  // backed up themselves, and the folders the run made (the destination
  // itself among them). A folder on the way to them that was there (a
  // level of the original paths, "/" of a restore to the original places),
  // a destination that was there, the home folder and the folders above it
  // keep their own. A failure is an error of the run; the files in the
  // folder are restored.
  if (!FLocalSource || FJob.RestoreMode != rmFiles)
    return;
  const std::unordered_set<int> made(FMadeDirs.begin(), FMadeDirs.end());
  for (const TRestoreLine &item : FItems) {
    if (FCancel)
      return;
    if (!item.Selected || (item.Type != ftDir && !(item.Type == ftEmpty && FJob.EmptyDirs)))
      continue;
    if (item.DestDir == TFolderTable::Top ? !FDestRootMade
                                          : !item.BackedUp && !made.contains(item.DestDir))
      continue;
    QString error;
    struct stat st {};
    const int source =
        FSourceFolders.Open(*FLocalSource, FSourceDirs, item.SourceDir, false, error);
    if (source < 0 || ::fstat(source, &st) != 0)
      continue;
    const int dest = OpenDestFolder(item.DestDir, false, error);
    TFileId id;
    if (dest < 0 || !OpenFileId(dest, id) || FGuard->IsProtected(id))
      continue;
    const auto shown = [&] { return FDest->Describe(FDestDirs.Path(item.DestDir)); };
    // Done with: a folder the restore opened to its owner takes its mode
    // back, and none stays more open than the backup's folder.
    SettleFolderMode(dest);
    if (const int err = FJob.CopyPermissions ? (::fchmod(dest, st.st_mode & 07777) == 0 ? 0 : errno)
                                             : LimitFolderMode(dest, st.st_mode);
        err != 0) {
      ++FCounts.Errors;
      LogError(SafeFormat(_("Error setting permissions of \"%s\""), {shown()}),
               WinErrorText(RecordErrno(err)));
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!FJob.CreationTime)
      times[0].tv_nsec = UTIME_OMIT;
    if (::futimens(dest, times) != 0) {
      ++FCounts.Errors;
      LogError(SafeFormat(_("Error setting timestamps of \"%s\""), {shown()}),
               WinErrorText(RecordErrno()));
    }
  }
}

// ---- Guard and clearing ------------------------------------------------------------

bool TRestoreDestination::TargetInBackup(int destDir, int folderFd) {
  if (!FBackupId)
    return false;
  if (const auto known = FInBackup.constFind(destDir); known != FInBackup.constEnd())
    return *known;
  const TFolderChain chain = FolderChainOf(folderFd);
  const bool inside = chain.Ids.empty() ||
                      std::find(chain.Ids.begin(), chain.Ids.end(), *FBackupId) != chain.Ids.end();
  FInBackup.insert(destDir, inside);
  return inside;
}

bool TRestoreDestination::DeletesAtDestination() const {
  // A synchronisation of the original source folders is judged folder by
  // folder (Synchronise); the destination above them is only written.
  return (FJob.ClearDest && !FJob.Origin) ||
         (FJob.SyncMode && FJob.RestoreMode == rmFiles && !FSyncBelowRoot);
}

TGuardVerdict TRestoreDestination::CheckDestination() {
  // The destination as the store holds it open, once it is there: what was
  // judged is what the steps then work in, whatever is swapped in for its
  // path meanwhile. Before it is made, what its path names now.
  TFileHandle base;
  bool exists = false;
  const bool open = FDest && FDest->OpenNearest(QString(), base, exists).Ok() && exists;
  // A run that deletes there: the whole guard.
  if (DeletesAtDestination())
    return FGuard->Permit(open ? FGuard->CheckOpen(base.Get(), FDestRoot)
                               : FGuard->Check(FDestRoot));
  // One that only writes files may write into the home folder (that is what
  // restores are for), and into a folder that holds the backup (the files go
  // where the backup's tree says, never onto a copy of the backup: see
  // TargetInBackup); never through a link of another user, and never into
  // the backup itself, whose copies it would replace.
  TGuardVerdict v = open ? FGuard->CheckOpen(base.Get(), FDestRoot, gsProtected)
                         : FGuard->CheckProtected(FDestRoot);
  if (v.Refusal == grProtected)
    v.Refusal = grNone;
  if (!v.Ok())
    return v;
  for (const TDeleteGuard::TReadOverlap &o :
       open ? FGuard->ReadOverlaps(FolderChainOf(base.Get())) : FGuard->ReadOverlaps(FDestRoot)) {
    if (o.Overlap == foHolds)
      continue;
    v.Refusal = o.Overlap == foSame ? grSameAsRead : grInsideRead;
    v.ReadPath = o.ReadPath;
    break;
  }
  return FGuard->Permit(v);
}

bool TRestoreDestination::ClearDestination() {
  if (!FJob.ClearDest || FJob.Origin)
    return true;
  if (const TGuardVerdict v = CheckDestination(); !v.Ok()) {
    FStatus = v.Text();
    LogError(FStatus);
    return false;
  }
  bool allowed = FJob.ClearDestUnattended;
  if (Interactive())
    allowed = Asker().ConfirmDialog(
        SafeFormat(_("Delete everything in \"%s\" before the restore?"), {DisplayPath(FDestRoot)}),
        false);
  if (!allowed && !Interactive()) {
    // The job asks for an empty destination that no one could confirm: the
    // restore goes on over what is there, and the run says so.
    LogError(SafeFormat(_("The contents of \"%s\" were not deleted: an unattended restore "
                          "empties its destination only when its job allows it"),
                        {DisplayPath(FDestRoot)}));
    ++FCounts.Warnings;
    return true;
  }
  if (!allowed) {
    Log(TLogLevel::Long,
        FilePrefix + SafeFormat(_("The contents of \"%s\" were not deleted (not confirmed)"),
                                {DisplayPath(FDestRoot)}));
    return true;
  }
  int deleted = 0;
  const TStoreResult r = FDestChanges->DeleteTree(QString(), true, deleted);
  if (!r.Ok()) {
    FStatus =
        SafeFormat(_("Error deleting contents of directory: \"%s\""), {DisplayPath(FDestRoot)});
    LogError(FStatus, r.Message);
    return false;
  }
  Log(TLogLevel::Long, FilePrefix + SafeFormat(_("Contents of directory was deleted: \"%s\""),
                                               {DisplayPath(FDestRoot)}));
  return true;
}

// ---- Synchronisation ---------------------------------------------------------------

bool TRestoreDestination::HasBackupCopy(int backupFd, const QString &name,
                                        const QSet<QString> &backupNames) {
  for (TStoredForm f : {sfPlain, sfGz, sfGze, sfEnc, sfLink})
    if (backupNames.contains(MakeStoredName(name, f)))
      return true;
  const QString zip = MakeStoredName(name, sfZip);
  if (!backupNames.contains(zip))
    return false;
  if (backupFd < 0)
    return true; // unreadable: keep the file
  TGzFileInfo info;
  try {
    return GetZipFileInfo(TLocalStore::HandlePath(backupFd, zip), info) == 0;
  } catch (const EKlError &) {
    return true;
  }
}

void TRestoreDestination::SyncTree(int root, std::vector<TSyncVictim> &victims,
                                   std::vector<int> &emptied) {
  // The destination's folders are entered in the run's table of them, each
  // beside the folder of the backup it stands for (the same path there).
  TBackupWalk walk(*FDest, &FDestDirs);
  walk.Stopped = [this] { return FCancel.load(); };
  walk.OnFolder = [&](TBackupFolder &dest) { SyncFolder(dest, victims, emptied); };
  // Only into the folders the backup holds: one it lacks may be a folder its
  // source never took (beside chosen files, or left out), never one to empty.
  walk.Enter = [this](const TBackupFolder &parent, const TStoreEntry &sub, int &, int &) {
    return BackupHoldsFolder(parent.Index, sub.Name);
  };
  walk.Walk(FDestDirs.Path(root), 0, TFolderTable::Top);
  FSourceFolders.Clear();
}

bool TRestoreDestination::BackupHoldsFolder(int destParent, const QString &name) {
  const int above = size_t(destParent) < FBackupOf.size() ? FBackupOf[size_t(destParent)] : -1;
  if (above < 0)
    return false;
  QString error;
  const int fd = FSourceFolders.Open(*FLocalSource, FSourceDirs, above, false, error);
  TFileId id;
  return fd >= 0 && FolderEntryId(fd, NativePath(name).constData(), id);
}

void TRestoreDestination::SyncFolder(const TBackupFolder &dest, std::vector<TSyncVictim> &victims,
                                     std::vector<int> &emptied) {
  // The same folder in the backup, opened in its parent there (a folder
  // below one the backup lacks is missing too).
  const int at = dest.Index;
  if (FBackupOf.size() < size_t(FDestDirs.Size()))
    FBackupOf.resize(size_t(FDestDirs.Size()), -1);
  int backup = -1;
  if (dest.Depth == 0)
    backup = FSourceDirs.InternPath(TFolderTable::Top, FDestDirs.Path(at));
  else if (const int above = FBackupOf[size_t(FDestDirs.Parent(at))]; above >= 0)
    backup = FSourceDirs.Intern(above, dest.Name());
  TStoreListing listing;
  TFileHandle backupFolder;
  if (backup >= 0) {
    QString error;
    int fd = -1;
    if (backup == TFolderTable::Top) {
      fd = FSourceFolders.Open(*FLocalSource, FSourceDirs, backup, false, error);
      if (fd < 0)
        return; // a backup folder that cannot be read deletes nothing
      backupFolder = TFileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    } else {
      const int parentFd =
          FSourceFolders.Open(*FLocalSource, FSourceDirs, FSourceDirs.Parent(backup), false, error);
      if (parentFd < 0)
        return;
      backupFolder =
          TFileHandle(::openat(parentFd, NativePath(FSourceDirs.Name(backup)).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!backupFolder.IsValid() && errno != ENOENT && errno != ENOTDIR)
        return;
    }
    if (!backupFolder.IsValid())
      backup = -1; // the backup lacks the synchronised folder: all it holds here goes
    else if (!FLocalSource
                  ->ListOpen(backupFolder.Get(), listing,
                             [this, backup] { return FSourceDirs.Path(backup); })
                  .Ok())
      return;
  }
  FBackupOf[size_t(at)] = backup;
  QSet<QString> names;
  names.reserve(listing.Entries.size());
  for (const TStoreEntry &e : listing.Entries)
    names.insert(e.Name);
  const TTextFilter nameFilter = NameFilter();
  bool kept = false;
  for (const TStoreEntry &e : dest.Listing.Entries) {
    if (e.Kind == skFolder && !e.IsLink)
      continue;
    if (StoredFormOf(e.Name) == sfLink || !nameFilter.MatchesFilter(e.Name) ||
        HasBackupCopy(backupFolder.IsValid() ? backupFolder.Get() : -1, e.Name, names)) {
      kept = true;
      continue;
    }
    victims.push_back({at, e.Name, e.UtcTime, e.Size, true});
  }
  // A folder whose files all go (or that holds none) may be left empty.
  if (!kept)
    emptied.push_back(at);
}

bool TRestoreDestination::ConfirmSyncList(std::vector<TSyncVictim> &victims) {
  // Each entry names the file to be deleted, which "Show file" shows.
  std::vector<TConfirmEntry> entries;
  entries.reserve(victims.size());
  for (const TSyncVictim &v : victims) {
    TConfirmEntry e;
    e.Path = FDestDirs.Join(v.Folder, v.Name);
    e.Source = e.Dest = JoinPath(FDestRoot, e.Path);
    e.UtcTime = UnixSecondsOf(v.UtcTime);
    e.Size = v.Size;
    entries.push_back(e);
  }
  TConfirmFilesRequest request;
  request.Mode = cmCleanupFiles;
  request.Context = cmView;
  request.TaskName = QFileInfo(FJobFile).fileName();
  request.Source = DisplayPath(FDestRoot);
  request.Dest = SafeFormat(_("will be synchronized with \"%s\""),
                            {ShortenPath(DisplayPath(FSource->Location()), 40)});
  if (FJob.FilterMode != fmOff)
    request.Text3 = SafeFormat(_("Filter: %s"), {FJob.Filter});
  request.Count = int(victims.size());
  if (!ConfirmEntries(Asker(), request, DisplayPath(FDestRoot), entries))
    return false;
  for (size_t k = 0; k < entries.size(); ++k)
    victims[k].Selected = entries[k].Selected;
  return true;
}

void TRestoreDestination::Synchronise() {
  if (FCounts.Handled == 0)
    Log(TLogLevel::Short, SyncPrefix + _("No matching files for Restore found!"));
  Log(TLogLevel::Short,
      SyncPrefix + _("Synchronize") + QStringLiteral(": ") + DisplayPath(FDestRoot));
  if (const TGuardVerdict v = CheckDestination(); !v.Ok()) {
    LogError(v.Text());
    ++FCounts.Errors;
    return;
  }
  // Only a backup that could be read and holds files can say what is too much.
  int backupFiles = 0;
  for (const TRestoreLine &i : FItems)
    backupFiles += i.Type == ftFile || i.Type == ftNone || i.Type == ftLink ? 1 : 0;
  if (!FLocalSource || !FSourceReadable || (backupFiles == 0 && FCounts.Existing == 0)) {
    Log(TLogLevel::Short,
        SyncPrefix + _("The backup folder is missing, empty or unreadable: nothing is deleted"));
    return;
  }
  if (Progress()) {
    Progress()->UpdatePrompt(ssNoSrc, _("Scanning directories for synchronizing"), QString(), 0);
    Progress()->SetStepStyle(true);
  }
  std::vector<TSyncVictim> victims;
  std::vector<int> emptied;
  for (const int root : SyncRoots()) {
    // Each folder below the destination passes the guard as the store
    // opens it (the destination itself did above).
    if (root != TFolderTable::Top) {
      const QString rel = FDestDirs.Path(root);
      Log(TLogLevel::Long, SyncPrefix + _("Synchronize") + QStringLiteral(": ") +
                               DisplayPath(JoinPath(FDestRoot, rel)));
      if (const TGuardVerdict v = FDestChanges->Permit(rel); !v.Ok()) {
        LogError(v.Text());
        ++FCounts.Errors;
        continue;
      }
    }
    SyncTree(root, victims, emptied);
  }
  if (Progress())
    Progress()->SetStepStyle(false);
  if (victims.empty() || FCancel)
    return;
  const QString count =
      CountToText(QString(), _("1 file"), _("%u files"), int(victims.size()), true);
  if (Interactive()) {
    // What the restore did is settled before anyone is asked: the folders
    // it opened to their owner have their modes back.
    SettleFolderModes();
    // The files are shown to choose from (where no window can show them,
    // the interaction asks one question about all of them).
    if (!ConfirmSyncList(victims)) {
      Log(TLogLevel::Short, SyncPrefix + SafeFormat(_("Not confirmed: %s not deleted"), {count}));
      return;
    }
  } else if (!FJob.SyncUnattended) {
    // Deleting the user's files that the backup lacks, with no one to look
    // at them, needs the job's explicit consent.
    LogError(SafeFormat(_("%s in \"%s\" that the backup lacks were not deleted: an unattended "
                          "restore synchronises its destination only when its job allows it"),
                        {count, DisplayPath(FDestRoot)}));
    ++FCounts.Warnings;
    return;
  }
  if (Progress())
    Progress()->UpdatePrompt(ssNoSrc, _("Deleting files"), QString(), 0);
  bool deletedAny = false;
  for (const TSyncVictim &v : victims) {
    if (!v.Selected)
      continue;
    WaitWhilePaused();
    if (FCancel)
      break;
    deletedAny = true;
    if (Progress())
      Progress()->UpdatePrompt(ssFile, _("is being deleted"), FDestDirs.Join(v.Folder, v.Name),
                               v.Size);
    const TStoreResult r = DeleteVictim(v);
    if (r.Ok()) {
      ++FCounts.Deleted;
      if (LogTakes(TLogLevel::Long))
        Log(TLogLevel::Long, FilePrefix + SafeFormat(_("File was deleted: \"%s\""),
                                                     {FDestDirs.Join(v.Folder, v.Name)}));
    } else {
      ++FCounts.Errors;
      LogError(SafeFormat(_("Error deleting file: \"%s\""), {FDestDirs.Join(v.Folder, v.Name)}),
               r.Message);
    }
  }
  // Folders the synchronisation left empty go too, unless empty folders
  // are restored; the destination itself as well, but never a synchronised
  // folder below it (an original source folder).
  if (deletedAny && !FJob.EmptyDirs && !FCancel)
    DeleteEmptyFolders(emptied);
}

std::vector<int> TRestoreDestination::SyncRoots() const {
  // Each once, and none inside another (a kept folder restores into its
  // parent): the walk of the outer one covers it. In the order of their
  // paths.
  const std::unordered_set<int> all(FSyncRoots.begin(), FSyncRoots.end());
  std::vector<std::pair<QString, int>> outer;
  for (const int root : all) {
    if (FSyncBelowRoot && root == TFolderTable::Top)
      continue;
    bool inner = false;
    for (int above = FDestDirs.Parent(root); above >= 0 && !inner; above = FDestDirs.Parent(above))
      inner = all.contains(above) && !(FSyncBelowRoot && above == TFolderTable::Top);
    if (!inner)
      outer.emplace_back(FDestDirs.Path(root), root);
  }
  std::sort(outer.begin(), outer.end());
  std::vector<int> roots;
  for (const auto &[path, root] : outer)
    roots.push_back(root);
  return roots;
}

TStoreResult TRestoreDestination::DeleteVictim(const TSyncVictim &victim) {
  // In the folder the run holds open, while it still stands where the walk
  // found it, and while the guard refused nothing above it: never by a path
  // looked up again, which another user could have turned elsewhere.
  const auto shown = [&] { return FDest->Describe(FDestDirs.Join(victim.Folder, victim.Name)); };
  QString error;
  const int folder = OpenDestFolder(victim.Folder, false, error);
  if (folder < 0) {
    TStoreResult r = StoreError(ERROR_PATH_NOT_FOUND, _("Error deleting"), shown());
    r.Message = error;
    return r;
  }
  if (!FDestFolders.InPlace())
    return StoreError(ERROR_PATH_NOT_FOUND, _("Error deleting"), shown(),
                      _("the folder is no longer where it was"));
  if (TGuardVerdict v; FGuard->Refused() && FGuard->InRefused(FolderChainOf(folder), v))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), shown(), v.Text());
  if (OnDeleting)
    OnDeleting(FDestDirs.Path(victim.Folder), victim.Name);
  const QByteArray name = NativePath(victim.Name);
  struct stat st {};
  if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), shown());
  if (WithOwnerAccess(folder, [&] { return ::unlinkat(folder, name.constData(), 0); }) != 0) {
    const int err = errno == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno();
    return StoreError(err, _("Error deleting"), shown());
  }
  return {};
}

bool TRestoreDestination::RemoveEmptyFolder(int dir) {
  // Named in the folder above it, held open and still in its place; judged
  // by the guard as the folder itself, and removed only while that name is
  // still the folder judged (and it is empty).
  QString error;
  const int above = OpenDestFolder(FDestDirs.Parent(dir), false, error);
  if (above < 0 || !FDestFolders.InPlace())
    return false;
  const QByteArray name = NativePath(FDestDirs.Name(dir));
  const TFileHandle folder(
      ::openat(above, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  TFileId id;
  if (!folder.IsValid() || !OpenFileId(folder.Get(), id) || !FGuard->CheckWhole(QString(), id).Ok())
    return false;
  if (TGuardVerdict v; FGuard->Refused() && FGuard->InRefused(FolderChainOf(folder.Get()), v))
    return false;
  if (OnDeleting)
    OnDeleting(FDestDirs.Path(FDestDirs.Parent(dir)), FDestDirs.Name(dir));
  TFileId there;
  return FolderEntryId(above, name.constData(), there) && there == id &&
         WithOwnerAccess(above,
                         [&] { return ::unlinkat(above, name.constData(), AT_REMOVEDIR); }) == 0;
}

void TRestoreDestination::DeleteEmptyFolders(const std::vector<int> &emptied) {
  const std::vector<int> roots = SyncRoots();
  for (const int folder : emptied) {
    // Removed only while empty: a file that arrived meanwhile keeps it.
    for (int dir = folder; dir >= 0 && !FCancel;) {
      if (std::find(roots.begin(), roots.end(), dir) != roots.end()) {
        if (dir == TFolderTable::Top)
          (void)FDestChanges->RemoveBaseFolder();
        break;
      }
      if (dir == TFolderTable::Top || !RemoveEmptyFolder(dir))
        break;
      dir = FDestDirs.Parent(dir);
    }
  }
  FDestFolders.Clear();
}

} // namespace kelbrin
