#include "jobs/CleanupRun.h"

#include "copyengine/GzipFormat.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobConfirm.h"
#include "jobs/JobSource.h"
#include "network/FtpTexts.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"
#include "task/StoredNames.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

QString FilesDeletedText(int n) {
  return CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), n, true);
}

QString FoldersDeletedText(int n) {
  return CountToText(_("No directory deleted"), _("1 directory deleted"),
                     _("%u directories deleted"), n, true);
}

QString StemOf(const QString &name) {
  const int dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

void PrepareKeptFilter(TTextFilter &filter, const TSecSettings &sec, bool include) {
  const QString text = KeptCopyFilterText(sec);
  filter.SetRegular(false);
  filter.SetSeparator(u'|');
  if (text.isEmpty() || !filter.TrySetFilter(text)) {
    filter.SetMode(fmOff);
    return;
  }
  filter.SetMode(include ? fmInclude : fmExclude);
}

// The files (or root folders) of a clean-up in store shown in the file
// confirmation window of asker; the user's choice comes back in the items'
// selection. "Show file" opens a file by its local path where it has one.
bool ConfirmCleanupList(TUserInteraction &asker, std::vector<TCleanupItem> &items,
                        TConfirmFilesRequest request, const TDestStore &store) {
  std::vector<TConfirmEntry> entries;
  entries.reserve(items.size());
  for (const TCleanupItem &item : items) {
    TConfirmEntry e;
    e.Path = item.Rel;
    e.Source = store.LocalFilePath(item.Rel);
    if (e.Source.isEmpty())
      e.Source = item.Rel;
    e.UtcTime = item.UtcTime;
    e.Size = item.Size;
    e.Selected = item.Selected;
    entries.push_back(e);
  }
  request.Count = int(items.size());
  if (!ConfirmEntries(asker, request, request.Source, entries))
    return false;
  for (size_t k = 0; k < entries.size(); ++k)
    items[k].Selected = entries[k].Selected;
  return true;
}

} // namespace

TCleanupRun::TCleanupRun(const TCleanupJob &job, const QString &jobFile)
    : TJobRun(jobFile, QStringLiteral("C")), FJob(job), FToday(QDate::currentDate()) {}

TCleanupRun::~TCleanupRun() {
  FJob.Wipe();
}

TConfirmFilesRequest TCleanupRun::ConfirmRequest(const QString &location) const {
  const bool rootDirs = FJob.Subject == csRootDirs;
  TConfirmFilesRequest request;
  request.Mode = rootDirs ? cmCleanUpDirs : cmCleanupFiles;
  // A file with a local path can be looked at before it goes.
  request.Context = rootDirs || FStore->LocalFilePath(QString()).isEmpty() ? cmNone : cmView;
  request.TaskName = QFileInfo(FJobFile).fileName();
  request.Source = DisplayPath(location);
  if (!rootDirs && FJob.Sync == cySyncFolder)
    request.Dest = SafeFormat(_("will be synchronized with \"%s\""),
                              {ShortenPath(DisplayPath(FJob.SyncDir), 40)});
  else if (!rootDirs && FJob.Sync != cySyncOff)
    request.Dest = _("will be synchronized with source directory");
  request.Text1 = SafeFormat(_("Mode: %s"), {rootDirs ? _("Directories only") : FTypes.Text});
  request.Text2 = SafeFormat(_("Age: %s"), {FAge.Text});
  if (FJob.FilterMode != fmOff)
    request.Text3 = SafeFormat(_("Filter: %s"), {FJob.Filter});
  return request;
}

// ---- Selection ------------------------------------------------------------------------

QString TCleanupRun::DisplayName(const TBackupFile &f) const {
  const TStoreEntry &e = f.Entry;
  const TStoredForm form = f.Form;
  const bool secMode = FJob.Subject == csSecurityCopies;
  if (FJob.UnpackNames && (form == sfGz || form == sfGze || form == sfZip)) {
    // A packed copy is judged by the name stored in it (where the store
    // does not look into it, by its own name without the extension).
    TGzFileInfo info;
    const bool read = FStore->Traits().LooksIntoCopies;
    if (!read || ReadCopyInfo(*FStore, f.Path(), form, info)) {
      const QString stored = read ? SafeGzName(info.Filename) : QString();
      return secMode || stored.isEmpty() ? CopyNameOf(e.Name, form) : stored;
    }
  }
  if (FJob.ConsiderEnc && form == sfEnc)
    return CopyNameOf(e.Name, form);
  return e.Name;
}

bool TCleanupRun::KeptCopyTest(const QString &name, int kind) const {
  const bool filesMode = FJob.Subject == csFiles;
  const bool bakOn = FBakFilter.Mode() != fmOff;
  const bool syncOn = FSyncFilter.Mode() != fmOff;
  switch (kind) {
  case 1:
    return bakOn ? FBakFilter.MatchesFilter(name) : !filesMode;
  case 2:
    return syncOn ? FSyncFilter.MatchesFilter(name) : !filesMode;
  default:
    break;
  }
  bool pass = bakOn ? FBakFilter.MatchesFilter(name) : filesMode;
  if (syncOn) {
    if (filesMode)
      pass = pass && FSyncFilter.MatchesFilter(name);
    else
      pass = pass || FSyncFilter.MatchesFilter(name);
  }
  return pass;
}

bool TCleanupRun::MissingInSync(const QString &syncRoot, const QString &rel,
                                const QString &name) const {
  // rel lies below the folder of the backup that holds syncRoot.
  QString below = rel.mid(FSyncRel.size());
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  const QString path = JoinPath(below.isEmpty() ? syncRoot : JoinPath(syncRoot, below), name);
  struct stat st {};
  if (lstat(NativePath(path).constData(), &st) == 0)
    return false;
  // Only a counterpart known to be missing makes a candidate; one that
  // cannot be checked (no access, I/O error) counts as present.
  return errno == ENOENT || errno == ENOTDIR;
}

void TCleanupRun::Scan(const QString &rel, const QString &syncRoot, int kind) {
  TBackupWalk walk(*FStore);
  walk.Stopped = [this] { return FCancel.load(); };
  walk.OnFailed = [this](const TBackupFolder &, const TStoreResult &r) {
    ++FCounts.Errors;
    LogError(r.Message);
  };
  walk.OnRefused = [this](const TBackupFolder &folder, const QString &name) {
    ++FCounts.Refused;
    LogError(RefusedNameText(name), FStore->Describe(folder.Rel()));
  };
  walk.OnFolder = [this, &syncRoot](const TBackupFolder &folder) {
    ForEachFile(folder, [&](const TBackupFile &f) {
      if (FCancel)
        return false;
      TakeCandidate(f, syncRoot);
      return true;
    });
  };
  // The mark of a folder is its kind (see Scan in the header).
  walk.Enter = [this](const TBackupFolder &parent, const TStoreEntry &e, int &sub, int &) {
    if (FCancel)
      return false;
    const bool secMode = FJob.Subject == csSecurityCopies;
    const int kind = parent.Mark;
    if (kind == 0) {
      sub = !FBakDirMask.isEmpty() && MatchesFileMask(FBakDirMask, e.Name)     ? 1
            : !FSyncDirMask.isEmpty() && MatchesFileMask(FSyncDirMask, e.Name) ? 2
                                                                               : 0;
      if (sub != 0 && secMode && FJob.SecOptionOn &&
          MatchesFileMask(QStringLiteral("*?\?\?\?-?\?-?\?*"), e.Name) &&
          IsOldDatedFolder(e.Name, FSecLimit))
        sub = 3;
    } else if (kind == 2 && secMode && FJob.SecOptionOn && IsOldDatedFolder(e.Name, FSecLimit)) {
      sub = 3;
    }
    // Kept copies in their own folders are only ever touched by the
    // security-copy mode.
    return secMode || sub == 0;
  };
  walk.Walk(rel, kind);
}

void TCleanupRun::TakeCandidate(const TBackupFile &f, const QString &syncRoot) {
  const TStoreEntry &e = f.Entry;
  const int kind = f.Folder.Mark;
  const QString name = DisplayName(f);
  const qint64 time = UnixSecondsOf(e.UtcTime);
  if (kind != 3) {
    if (!KeptCopyTest(e.Name, kind) || !FFilter.MatchesFilter(name) || !FAge.Passes(time) ||
        !FTypes.Passes(name))
      return;
    const bool syncing = FJob.Sync != cySyncOff && !syncRoot.isEmpty();
    if (FJob.Subject == csSecurityCopies && FJob.SecOptionOn) {
      if (!IsOldDatedCopy(e.Name, FJob.BakSec, FJob.SyncSec, FSecLimit))
        return;
    } else if (syncing && !MissingInSync(syncRoot, f.Folder.Rel(), name)) {
      return;
    }
  }
  ++FCounts.Found;
  FItems.push_back({f.Path(), name, false, e.Size, time, true});
}

void TCleanupRun::ScanRootFolders() {
  TBackupWalk walk(*FStore);
  TBackupFolder top;
  if (const TStoreResult r = walk.Read(QString(), top); !r.Ok()) {
    ++FCounts.Errors;
    LogError(r.Message);
    return;
  }
  if (FFilter.Mode() != fmOff && !FFilter.Valid()) {
    // A filter that cannot be used selects no folder: every one may be
    // what it was to protect.
    ++FCounts.Errors;
    LogError(SafeFormat(_("Filter: %s"), {FJob.Filter}),
             FJob.FilterRegular ? _("Illegal regular expression!") : _("Illegal mask!"));
    return;
  }
  for (const TStoreEntry &e : top.Listing.Entries) {
    if (e.Kind != skFolder || e.IsLink)
      continue;
    const qint64 time = UnixSecondsOf(e.UtcTime);
    if (!FAge.Passes(time) || !RootFolderPasses(e.Name))
      continue;
    ++FCounts.Found;
    FItems.push_back({e.Name, e.Name, true, 0, time, true});
  }
}

bool TCleanupRun::RootFolderPasses(const QString &name) const {
  // The name without its extension ("old*" takes "old1" and "old1.2024");
  // an exclusion protects also a folder it names whole ("*.keep").
  if (FFilter.Mode() == fmExclude)
    return FFilter.MatchesFilter(StemOf(name)) && FFilter.MatchesFilter(name);
  return FFilter.MatchesFilter(StemOf(name));
}

qint64 TCleanupRun::FreeBytes() {
  if (FreeSpaceProbe)
    return FreeSpaceProbe();
  qint64 bytes = -1;
  if (!FStore->FreeSpace(QString(), bytes).Ok())
    return -1;
  return bytes;
}

void TCleanupRun::ApplyFreeSpaceGoal() {
  std::vector<qint64> sizes, times;
  for (const TCleanupItem &i : FItems) {
    sizes.push_back(i.Size);
    times.push_back(i.UtcTime);
  }
  const std::vector<int> taken = SelectOldestForSpace(sizes, times, FJob.SpaceSize);
  std::vector<TCleanupItem> kept;
  for (int i : taken)
    kept.push_back(FItems[size_t(i)]); // oldest first: the deletion order
  FItems = std::move(kept);
}

// ---- Deletion -------------------------------------------------------------------------

void TCleanupRun::DeleteFiles() {
  const bool trash = FJob.UseRecycler && FStore->Traits().Trash;
  const qint64 goal = FJob.FreeSpace && FJob.Sync == cySyncOff ? FJob.SpaceSize : 0;
  const qint64 freeAtStart = goal > 0 ? FreeBytes() : -1;
  qint64 summed = 0;
  for (const TCleanupItem &item : FItems) {
    if (FCancel)
      return;
    if (!item.Selected)
      continue;
    ShowProgressFile(item.Rel, int(&item - FItems.data()) * 100 / int(FItems.size()));
    if (OnDelete)
      OnDelete(item);
    if (FCancel)
      return;
    int code = 0;
    QString detail;
    // Relative to the folders opened from the cleaned folder: a folder of
    // the tree swapped for a link never sends another file away.
    const TStoreResult r = trash ? Changes().MoveToTrash(item.Rel) : Changes().DeleteFile(item.Rel);
    code = r.Code;
    detail = r.Message;
    if (code == 0) {
      ++FCounts.Files;
      summed += item.Size;
      Log(TLogLevel::Long, FilePrefix + SafeFormat(trash ? _("File was moved to the Trash: \"%s\"")
                                                         : _("File was deleted: \"%s\""),
                                                   {item.Rel}));
    } else {
      ++FCounts.Errors;
      LogError(SafeFormat(_("Error deleting file: \"%s\""), {item.Rel}),
               detail.isEmpty() ? SafeFormat(QStringLiteral("(%d)"), {code}) : detail);
    }
    if (goal > 0) {
      // The goal is met by what the volume reports free again, or, where it
      // cannot tell, by the sizes removed.
      const qint64 now = freeAtStart >= 0 ? FreeBytes() : -1;
      if ((now >= 0 && now - freeAtStart >= goal) || (now < 0 && summed >= goal))
        return;
    }
  }
}

int TCleanupRun::CountFiles(const QString &rel) {
  // Every entry but a folder (or a link to one); a folder that cannot be
  // listed counts none.
  int n = 0;
  TBackupWalk walk(*FStore);
  walk.OnFolder = [&n](const TBackupFolder &folder) {
    for (const TStoreEntry &e : folder.Listing.Entries)
      if (e.Kind != skFolder)
        ++n;
  };
  walk.Walk(rel);
  return n;
}

void TCleanupRun::DeleteFolders() {
  const bool trash = FJob.UseRecycler && FStore->Traits().Trash;
  for (const TCleanupItem &item : FItems) {
    if (FCancel)
      return;
    if (!item.Selected)
      continue;
    if (OnDelete)
      OnDelete(item);
    if (FCancel)
      return;
    Log(TLogLevel::Verbose,
        QStringLiteral("   => ") + _("Subdirectory") + QStringLiteral(": ") + item.Rel);
    ++FCounts.Folders;
    int files = 0;
    int code = 0;
    QString detail;
    if (trash) {
      files = CountFiles(item.Rel);
      const TStoreResult r = Changes().MoveToTrash(item.Rel);
      code = r.Code;
      detail = r.Message;
    } else {
      const TStoreResult r = Changes().DeleteTree(item.Rel, FJob.RetainEmptyRoot, files);
      code = r.Code;
      detail = r.Message;
    }
    FCounts.Files += files;
    if (code != 0) {
      ++FCounts.Errors;
      LogError(SafeFormat(_("Error deleting directory: \"%s\""), {item.Rel}),
               detail.isEmpty() ? SafeFormat(QStringLiteral("(%d)"), {code}) : detail);
    } else {
      Log(TLogLevel::Long, FilePrefix +
                               SafeFormat(trash ? _("Directory was moved to the Trash: \"%s\"")
                                                : _("Directory was deleted: \"%s\""),
                                          {item.Rel}) +
                               QStringLiteral(" (") +
                               CountToText(_("No files"), _("1 file"), _("%u files"), files, true) +
                               u')');
    }
  }
}

bool TCleanupRun::RemoveEmptyFolders(const QString &rel, bool removeThis) {
  // The one walk of the backup, each folder listed in its open parent; a
  // folder is finished once the walk has left it (its sub-folders first),
  // in constant stack at any depth.
  struct TOpen {
    int Index = 0;
    int Remaining = 0; // what keeps it: entries, folders that stay
  };
  std::vector<TOpen> open; // the folders being looked at, each inside the one before
  bool topRemoved = false;
  TBackupWalk walk(*FStore);
  walk.Stopped = [this] { return FCancel.load(); };
  const auto finish = [&] {
    const TOpen done = open.back();
    open.pop_back();
    const bool removed =
        RemoveEmptyFolder(walk.Table(), done.Index, done.Remaining, removeThis || !open.empty());
    if (open.empty())
      topRemoved = removed;
    else if (!removed)
      ++open.back().Remaining;
  };
  const auto finishUntil = [&](int parent) {
    while (!open.empty() && open.back().Index != parent)
      finish();
  };
  walk.OnFailed = [&](const TBackupFolder &folder, const TStoreResult &) {
    if (folder.Depth == 0)
      return;
    finishUntil(folder.Table->Parent(folder.Index));
    if (!open.empty())
      ++open.back().Remaining; // what it holds is unknown: it stays
  };
  walk.OnFolder = [&](const TBackupFolder &folder) {
    if (folder.Depth > 0)
      finishUntil(folder.Table->Parent(folder.Index));
    TOpen here{folder.Index, int(folder.Listing.Refused.size())};
    for (const TStoreEntry &e : folder.Listing.Entries)
      if (e.Kind != skFolder || e.IsLink)
        ++here.Remaining;
    open.push_back(here);
  };
  walk.Walk(rel);
  if (FCancel)
    return false;
  while (!open.empty())
    finish();
  return topRemoved;
}

bool TCleanupRun::RemoveEmptyFolder(const TFolderTable &folders, int index, int remaining,
                                    bool removeThis) {
  if (FCancel)
    return false;
  if (remaining > 0) {
    if (LogTakes(TLogLevel::Verbose))
      Log(TLogLevel::Verbose,
          FilePrefix +
              SafeFormat(_("Directory is not empty: \"%s\""),
                         {FStore->Describe(folders.Path(index))}) +
              SafeFormat(QStringLiteral(" (%s)"), {CountToText(_("No files"), _("1 file"),
                                                               _("%u files"), remaining, true)}));
    return false;
  }
  const QString rel = folders.Path(index);
  if (!removeThis)
    return false;
  // Locally only while empty, relative to the opened folders, never a link.
  if (const TStoreResult r = Changes().RemoveEmptiedFolder(rel); !r.Ok()) {
    ++FCounts.Errors;
    LogError(SafeFormat(_("Error deleting directory: \"%s\""), {FStore->Describe(rel)}), r.Message);
    return false;
  }
  ++FCounts.EmptyFolders;
  Log(TLogLevel::Verbose,
      FilePrefix + SafeFormat(_("Empty directory was deleted: \"%s\""), {FStore->Describe(rel)}));
  return true;
}

// ---- The run ---------------------------------------------------------------------------

TExitCode TCleanupRun::Execute() {
  FCounts = {};
  FItems.clear();
  FExitCode = TExitCode::Ok;
  BeginRun(FJob, FJob.LogMode, FJob.LogName,
           {QStringLiteral("Cleanup.log"), _("Clean up backup directory"), _("Clean-up task"),
            _("Clean-up"), _("Clean-up on "), taCleanup});
  QString location;
  TStepStop stop = OpenCleanedFolder(location);
  if (!stop && FreeSpaceMode() && FJob.SpaceSize < 0)
    stop =
        TJobStop{_("Invalid size value!") + QStringLiteral(" - ") + _("Invalid task configuration"),
                 TExitCode::InvalidTask};
  if (!stop) {
    PrepareRules(location);
    stop = ScanStep(location);
  }
  if (!stop) {
    if (FCancel) {
      FStatus = _("Canceled by user");
      FExitCode = TExitCode::Aborted;
      LogAndMail(TLogLevel::Short, EndPrefix + FStatus);
    } else if (SelectStep(location)) {
      stop = DeleteStep(location);
    }
  }
  if (stop)
    FailRun(*stop);
  return Finish();
}

TExitCode TCleanupRun::Finish() {
  CloseRun();
  FJob.Wipe();
  FChanges.reset();
  FStore.reset();
  FLocalStore = nullptr;
  FGuard.reset();
  return FExitCode;
}

TGuardVerdict TCleanupRun::PermitRoot() {
  // The folder as the store holds it open, judged again (what the clean-up
  // compares with may have been added since).
  TFileHandle root;
  if (!FLocalStore || !FLocalStore->OpenFolder(QString(), false, root).Ok()) {
    TGuardVerdict v;
    v.Folder = FRoot;
    v.Refusal = grNoFolder;
    return FGuard->Permit(v);
  }
  return FGuard->Permit(FGuard->CheckOpen(root.Get(), FRoot));
}

TDestStore &TCleanupRun::Changes() {
  return FChanges ? static_cast<TDestStore &>(*FChanges) : *FStore;
}

bool TCleanupRun::FreeSpaceMode() const {
  return FJob.FreeSpace && FJob.Sync == cySyncOff && (!FStore || FStore->Traits().TellsFreeSpace);
}

TStepStop TCleanupRun::OpenCleanedFolder(QString &location) {
  const auto findLocal = [this](TJobFolder &folder) -> TStepStop {
    if (FJob.Directory.trimmed().isEmpty())
      return TJobStop{_("No directory specified!"), TExitCode::SourceNotFound};
    // A job file names full paths: a relative one would clean whatever
    // folder the start happens to work in.
    for (const QString &folder :
         {FJob.Directory, FJob.Sync == cySyncFolder ? FJob.SyncDir : QString()})
      if (!folder.trimmed().isEmpty() && !IsJobPathAbsolute(folder))
        return TJobStop{
            SafeFormat(_("The folder \"%s\" is not a full path"), {DisplayPath(folder)}) +
                QStringLiteral(" - ") + _("Invalid task configuration"),
            TExitCode::InvalidTask};
    FRoot = QDir::cleanPath(ResolveJobPath(FJob.Directory, FJob, Interactive(), Asker()));
    if (FRoot.isEmpty() || !PathIsDirectory(FRoot))
      return TJobStop{SafeFormat(_("Could not find directory: \"%s\""),
                                 {DisplayPath(FRoot.isEmpty() ? FJob.Directory : FRoot)}),
                      TExitCode::SourceNotFound};
    // The one guard of deleting steps (what the clean-up compares with is
    // added once it is known).
    // The folder is opened once and judged as it is open; its store works
    // in that very folder from now on, whatever is swapped in for its path.
    FGuard = std::make_unique<TDeleteGuard>();
    TFileHandle opened;
    if (const TGuardVerdict v = FGuard->Permit(FGuard->Open(FRoot, opened)); !v.Ok())
      return TJobStop{v.Text(), v.Refusal == grForeignLink ? TExitCode::SourceNotFound
                                                           : TExitCode::InvalidTask};
    if (!opened.IsValid())
      return TJobStop{SafeFormat(_("Could not find directory: \"%s\""), {DisplayPath(FRoot)}),
                      TExitCode::SourceNotFound};
    folder.Path = FRoot;
    folder.Opened = std::move(opened);
    return {};
  };
  TJobStore store;
  if (TStepStop stop = OpenJobStore(FJob, Asker(), findLocal, store))
    return stop;
  location = store.Location;
  FStore = std::move(store.Store);
  FLocalStore = FStore->LocalFolders();
  if (FLocalStore && FGuard)
    FChanges = std::make_unique<TGuardedStore>(*FLocalStore, *FGuard);
  return {};
}

void TCleanupRun::PrepareRules(const QString &location) {
  const bool rootDirs = FJob.Subject == csRootDirs;
  const bool secMode = FJob.Subject == csSecurityCopies;
  FAge = MakeCleanupAgeRule(secMode && FJob.SecOptionOn ? caAll : FJob.AgeMode, FJob.TimeCount,
                            FJob.Date, rootDirs, FToday);
  FSecLimit = SecCopyLimit(FJob.SecUnit, FJob.SecCount, FToday);
  FTypes = MakeTypeRule(FJob.TypesMode, FJob.TypeList);
  // Root folders are judged by their names as names: no implied extension.
  FFilter = MakeJobNameFilter(FJob.FilterRegular, FJob.Filter, FJob.FilterMode, !rootDirs);
  PrepareKeptFilter(FSyncFilter, FJob.SyncSec, FJob.Subject != csFiles);
  PrepareKeptFilter(FBakFilter, FJob.BakSec, FJob.Subject != csFiles);
  FBakDirMask = KeptFolderMask(FJob.BakSec);
  FSyncDirMask = KeptFolderMask(FJob.SyncSec);

  static const char *const modes[] = {"Delete files", "Delete root directories",
                                      "Delete security backups"};
  Log(TLogLevel::Short, QStringLiteral("  ") + SafeFormat(_("Mode: %s"), {_(modes[FJob.Subject])}));
  QString selection = FAge.Text;
  if (FJob.FilterMode != fmOff)
    selection += QStringLiteral(" [") + FJob.Filter + u']';
  if (FTypes.Mode != 0)
    selection += u' ' + FTypes.Text;
  Log(TLogLevel::Short, QStringLiteral("  ") + _("Selection: ") + selection);
  LogFtpSecurity(FJob.Ftp.SecureMode, *FStore, FJob.Ftp.Host);
  LogAndMail(TLogLevel::Short,
             QStringLiteral("  ") + _("Directory") + QStringLiteral(": ") + DisplayPath(location));
}

TStepStop TCleanupRun::ScanStep(const QString &location) {
  if (FJob.Subject == csRootDirs) {
    ScanRootFolders();
    return {};
  }
  if (FJob.Sync == cySyncOff) {
    Scan(QString(), QString(), 0);
    return {};
  }
  // The synchronisation sources: the chosen folder, or where the backup's
  // folders came from.
  QStringList rels, syncRoots;
  if (FJob.Sync == cySyncFolder) {
    rels.append(QString());
    syncRoots.append(QDir::cleanPath(FJob.SyncDir));
    Log(TLogLevel::Short, QStringLiteral("    ") + SafeFormat(_("will be synchronized with \"%s\""),
                                                              {DisplayPath(FJob.SyncDir)}));
  } else {
    Log(TLogLevel::Short, QStringLiteral("    ") + _("will be synchronized with source directory"));
    const QString pattern = FJob.DriveId.isEmpty() ? QStringLiteral("Drv?") : FJob.DriveId;
    for (const TOriginRoot &root :
         FindOriginRoots(*FStore, location, pattern, FStore->Traits().FullPathBackups)) {
      rels.append(root.Rel);
      syncRoots.append(root.Source);
    }
    if (rels.isEmpty())
      return TJobStop{_("No info found for synchronizing with origin!"), TExitCode::SourceNotFound};
  }
  // What the clean-up compares with is what it reads: the cleaned folder
  // may not be, hold or lie in it (the root as a drive folder's source
  // stands for every folder, and tells nothing).
  if (FGuard) {
    for (const QString &root : syncRoots)
      if (root != QLatin1String("/"))
        FGuard->AddReadFolder(root);
    if (const TGuardVerdict v = PermitRoot(); !v.Ok())
      return TJobStop{v.Text(), TExitCode::InvalidTask};
  }
  for (int i = 0; i < rels.size() && !FCancel; ++i) {
    // A source root that is missing, empty or unreadable tells nothing
    // about what was deleted at the source: nothing is selected.
    QDir dir(syncRoots[i]);
    const bool usable =
        !syncRoots[i].isEmpty() && PathIsDirectory(syncRoots[i]) && dir.isReadable() &&
        !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
             .isEmpty();
    if (!usable)
      return TJobStop{SafeFormat(_("The source directory \"%s\" is missing, empty or cannot be "
                                   "read: nothing is deleted"),
                                 {DisplayPath(syncRoots[i])}),
                      TExitCode::SourceNotFound};
    FSyncRel = rels[i];
    Scan(rels[i], syncRoots[i], 0);
  }
  return {};
}

bool TCleanupRun::SelectStep(const QString &location) {
  if (FreeSpaceMode())
    ApplyFreeSpaceGoal();
  QString reason;
  if (FItems.empty()) {
    reason = FJob.Subject == csRootDirs ? _("No matching directories found!")
                                        : _("No matching files for clean-up found!");
  } else if (Interactive()) {
    // The files are shown to choose from (where no window can show them,
    // the interaction asks one question about all of them).
    const bool go = OnConfirm
                        ? OnConfirm(FItems)
                        : ConfirmCleanupList(Asker(), FItems, ConfirmRequest(location), *FStore);
    if (!go) {
      reason = _("Canceled by user");
      FExitCode = TExitCode::Aborted;
    }
  }
  if (reason.isEmpty())
    return true;
  LogAndMail(TLogLevel::Short, EndPrefix + reason);
  FStatus = FExitCode == TExitCode::Ok ? _("OK") : reason;
  if (FCounts.Errors > 0) {
    FStatus = SafeFormat(_("%u error(s) on deleting"), {quint32(FCounts.Errors)});
    FExitCode = TExitCode::Errors;
  }
  return false;
}

TStepStop TCleanupRun::DeleteStep(const QString &location) {
  // Deletion, when the folder still passes the guard (the confirmation may
  // have taken long).
  if (FGuard)
    if (const TGuardVerdict v = PermitRoot(); !v.Ok())
      return TJobStop{v.Text(), v.Refusal == grNoFolder || v.Refusal == grForeignLink
                                    ? TExitCode::SourceNotFound
                                    : TExitCode::InvalidTask};
  const bool rootDirs = FJob.Subject == csRootDirs;
  ShowProgress(_("Clean up backup directory"), DisplayPath(location));
  try {
    // The folders the deletions open to their owner (copies of read-only
    // folders) get their modes back when they end.
    const TFolderModeScope modes;
    if (rootDirs) {
      DeleteFolders();
    } else {
      DeleteFiles();
      if (!FJob.RetainEmptyDirs && !FCancel) {
        Log(TLogLevel::Long, QStringLiteral("   => ") + _("Delete empty directories"));
        // The folder the clean-up was asked to clean stays, empty or not.
        RemoveEmptyFolders(QString(), false);
      }
    }
  } catch (const std::exception &e) {
    ++FCounts.Errors;
    LogError(_("Unexpected error") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + u')');
  }
  FCounts.Errors += FCounts.Refused;
  if (FCounts.Errors > 0) {
    FStatus = SafeFormat(_("%u error(s) on deleting"), {quint32(FCounts.Errors)});
    FExitCode = TExitCode::Errors;
  } else if (FCancel) {
    FStatus = _("Canceled by user");
    FExitCode = TExitCode::Aborted;
  } else {
    FStatus = _("OK");
  }
  FEndBox.Hint = _("Clean-up completed");
  FEndBox.Status1 =
      (rootDirs ? FoldersDeletedText(FCounts.Folders) : FilesDeletedText(FCounts.Files)) +
      (FCounts.Errors > 0
           ? QStringLiteral(" - ") +
                 CountToText(QString(), _("1 error"), _("%u errors"), FCounts.Errors, true)
           : QString()) +
      (rootDirs ? QStringLiteral(" (") + FilesDeletedText(FCounts.Files) + u')' : QString());
  EndLines(rootDirs ? FoldersDeletedText(FCounts.Folders) + QStringLiteral(" - ") +
                          FilesDeletedText(FCounts.Files)
                    : FilesDeletedText(FCounts.Files));
  return {};
}

TExitCode RunCleanupJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                            QString *status) {
  return RunJobFile<TCleanupRun>(&LoadCleanupJob, jobFile, mode, asker, status);
}

} // namespace kelbrin
