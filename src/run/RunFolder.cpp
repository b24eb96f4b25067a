// The per-folder step of a run: one checked source folder from its volume
// check to its status line. It writes the folder's header, works out its
// destination folder by the destination mode, clears that folder for a full
// new copy, synchronises it before or after the copy, walks the folder, and
// afterwards tidies the destination folder and the source folder.

#include "run/RunFolder.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/SysErrors.h"
#include "platform/ThreadSet.h"
#include "run/RunCompletion.h"
#include "run/RunDestEnd.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestTree.h"
#include "run/RunDestination.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunHost.h"
#include "run/RunListing.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunUpload.h"
#include "run/RunUtils.h"
#include "run/RunWalk.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
#include "run/TaskDirs.h"
#include "store/DestStore.h"
#include "store/GuardedStore.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"

#include <QDir>

namespace kelbrin {

namespace {

// The stack of a source folder's walk and synchronisation, which go down
// one call per level of the tree (about 2 KiB each): reserved, not used.
constexpr size_t WalkStackBytes = size_t(256) << 20;

bool IsFatFamily(TFileSystem fs) {
  return fs == fsFat || fs == fsExtFat;
}

} // namespace

TRunFolder::TRunFolder(const TWalkContext &Context, TRunWalk &Walk)
    : TWalkContext(Context), Walk(Walk) {}

// ---- Destination of a folder ------------------------------------------------------

QString TRunFolder::TargetSubPath(const QString &Drive, const QString &RelPath) const {
  return DestSubPath(Model.Settings, Drive, RelPath);
}

bool TRunFolder::CanClearDestination(int Index) const {
  const QString path = Model.Dirs[size_t(Index)].SPath;
  // Neither in an earlier source nor holding one: emptying the folder
  // would delete what that source has just copied.
  for (int i = 0; i < Index; ++i)
    if (IsSubPath(Model.Dirs[size_t(i)].SPath, path) ||
        IsSubPath(path, Model.Dirs[size_t(i)].SPath))
      return false;
  return true;
}

// ---- Lines of the folder ------------------------------------------------------------

void TRunFolder::WriteFolderHeader(int Index, const TExtensionList &Entry, const QString &SrcPath,
                                   const QString &RelPath) {
  Log.LogTime = false;
  if (Log.CurrentLogMode() == lgVerbose)
    Log.WriteToLog(TLogLevel::Short, QString());
  Log.WriteToLog(TLogLevel::Short, QStringLiteral("  ") + GetOrdinalText(Index + 1) +
                                       _("Directory") + QStringLiteral(": "));
  QString source = QStringLiteral("  ") + _("Source: ");
  if (Entry.VName.isEmpty())
    source += SrcPath;
  else
    source +=
        u':' + Entry.VName + QStringLiteral(":/") + RelPath + QStringLiteral(" (") + SrcPath + u')';
  Mail.Add(source);
  Log.WriteToLog(TLogLevel::Short, QStringLiteral("  ") + source);
  if (!State.ReplSourceDrv.isEmpty())
    Log.WriteToLog(TLogLevel::Short, BlankStr(4 + _("Source: ").size()) + u'(' +
                                         ReplaceDriveMapping(SrcPath, State.ReplSourceDrv) + u')');
  if (Log.CurrentLogMode() >= lgLong) {
    if (Entry.IncludeDirs)
      Log.WriteToLog(TLogLevel::Long, QStringLiteral("    ") + _("Subdirectories") +
                                          QStringLiteral(": ") + _("Selected only"));
    Log.WriteToLog(TLogLevel::Long,
                   QStringLiteral("    ") +
                       SafeFormat(_("Filter: %s"), {GetDirSettingsText(Entry, false)}));
  }
}

void TRunFolder::WriteDestLine(const QString &Dest) {
  Progress.SetDestination(Dest);
  const QString line = QStringLiteral("  ") + _("Dest.: ") + Dest;
  Mail.Add(line);
  Log.WriteToLog(TLogLevel::Short, QStringLiteral("  ") + line);
}

// ---- Clearing and synchronisation -----------------------------------------------------

void TRunFolder::ClearDestFolder(int Index, const QString &Target, int ExpectedCount,
                                 const QString &FtpTarget) {
  if (!CanClearDestination(Index)) {
    const QString text = SafeFormat(_("Overlapping directory was not deleted: \"%s\""),
                                    {Model.Dirs[size_t(Index)].SPath});
    Mail.Add(ErrorPrefix + text);
    Log.WriteErrorToLog(QStringLiteral("B"), text);
    return;
  }
  // A differential or incremental step clears only on the first run after
  // the day of the last full backup.
  if (Model.Settings.UseArchiv) {
    const double startDay = double(QDate(1899, 12, 30).daysTo(State.StartTime.date()));
    if (!(startDay > std::floor(State.MarkerTime)))
      return;
  }
  Progress.UpdatePrompt(ssDir, _("is being deleted"), Target, 0);
  const int total = Destination.Places().ClearingTotal(ExpectedCount);
  int deleted = 0;
  int errors = 0;
  QString detail;
  const bool ok = Destination.Tree().DeleteTree(
      Destination.StorePath(FtpTarget.isEmpty() ? Target : FtpTarget), QStringLiteral("B"), true,
      true, total, Results.Counters().ClearedCount, deleted, errors, &detail);
  Results.AddCleared(deleted);
  Results.AddErrors(errors);
  // The errors of single files are counted already.
  Destination.Places().ClearingEnded(FtpTarget,
                                     ReportFolderCleared(Target, ok, deleted, detail, errors == 0));
}

QString TRunFolder::ReportFolderCleared(const QString &Target, bool Ok, int Deleted,
                                        const QString &SysMsg, bool CountError) {
  if (Ok) {
    if (Deleted > 0) {
      const QString text = QStringLiteral("  ->  ") +
                           SafeFormat(_("Contents of directory was deleted: \"%s\""), {Target});
      Mail.Add(text);
      Log.WriteToLog(TLogLevel::Short, text + GetFileCountText(Deleted, true));
    }
    return QString();
  }
  const QString text = SafeFormat(_("Error deleting contents of directory: \"%s\""), {Target});
  Mail.Add(ErrorPrefix + text);
  Log.WriteErrorToLog(QStringLiteral("B"), text, SysMsg, QString());
  if (CountError)
    Results.AddErrors();
  return text;
}

std::vector<TRunSync::TOtherSource> TRunFolder::OtherSources(const TExtensionList &Entry) const {
  // Every other source of the task, checked or not: its copies are its
  // backup either way. One whose volume is not found has no place now.
  const TTaskSettings &s = Model.Settings;
  std::vector<TRunSync::TOtherSource> others;
  for (const TExtensionList &other : Model.Dirs) {
    if (&other == &Entry)
      continue;
    const bool byLabel = !other.VName.isEmpty() && !s.NoVolCheck;
    const QString root = byLabel ? FindDriveByLabel(other.VName) : QString();
    if (byLabel && root.isEmpty())
      continue;
    QString path, drive, relPath;
    PlaceOnVolume(AddPathDelimiter(other.SPath), byLabel ? AddPathDelimiter(root) : QString(),
                  other.VName, s.DestMode == dsmDrives || s.DestMode == dsmZipDir, path, drive,
                  relPath);
    others.push_back({&other, path, TargetSubPath(drive, relPath)});
  }
  return others;
}

bool TRunFolder::SyncFolder(const QString &SrcPath, const QString &Target, const QString &FtpTarget,
                            const QString &Sub, TExtensionList &Entry) {
  int err = 0;
  if (!XlCheckDirectoryAccess(SrcPath, err)) {
    // A source that is not there must never make the destination look stale.
    const QString text = _("Synchronize") + QStringLiteral(" - ") +
                         SafeFormat(GetDirErrorText(err ? err : 3), {SrcPath});
    if (State.PromptFlag && !Model.Settings.SkipDir && State.Ask().CanAsk())
      State.Ask().MessageDialog(text, mtError);
    Mail.Add(ErrorPrefix + text);
    Log.WriteErrorToLog(QStringLiteral("S"), text, err ? err : 3);
    Results.AddErrors();
    return false;
  }
  Mail.LogAndAdd(TLogLevel::Short,
                 QStringLiteral("  ->  ") + _("Synchronize") + QStringLiteral(": ") + Target);
  Progress.UpdatePrompt(ssDir, _("is being synchronized"), Target, 0);
  Progress.SetStepStyle(true);
  Progress.SetSpeed(QString());
  // The destination folder in the store's medium (a server's own path).
  TRunSync sync = Run.NewSync(Entry, SrcPath, FtpTarget.isEmpty() ? Target : FtpTarget, Target);
  sync.SetOtherSources(Sub, OtherSources(Entry));
  const bool countAhead = sync.CountsAhead();
  bool ok = false;
  const int before = Results.Counters().SyncDeletedCount;
  // Its count and its pass go down one call per level, as the walk.
  RunWithStack(WalkStackBytes, [&] {
    if (countAhead && Entry.SyncCount == 0) {
      Progress.SetActionHint(_("Found: ") + _("No files"));
      sync.CountDestFiles();
    }
    if (countAhead || Entry.SyncCount != 0)
      Progress.SetActionHint(_("is being synchronized") + GetFileCountText(Entry.SyncCount, true));
    sync.Counts.Deleted = before;
    ok = sync.Run();
  });
  Results.SetSyncDeleted(sync.Counts.Deleted);
  Entry.SyncCount = quint32(sync.Counts.Examined);
  Mail.LogAndAdd(TLogLevel::Short,
                 QStringLiteral("    => ") + _("Status: ") +
                     CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                                 Results.Counters().SyncDeletedCount - before, true));
  if (!ok)
    Mail.LogAndAdd(TLogLevel::Short,
                   ErrorPrefix + _("Warning: There were errors during synchronization!"));
  Progress.SetStepStyle(false);
  return ok;
}

// ---- Tidying after the walk --------------------------------------------------------------

// The walk removes the empty folders of a local destination as it leaves
// them (TidyDestFolder), so only the folder of the source folder and its
// parents are left here (a server's go in one pass after the walk,
// TRunDestination::FolderPlace).
void TRunFolder::RemoveEmptyDestFolders(const QString &Target) {
  for (QString dir = Target; IsSubPath(State.BaseDir, dir) && !IsSamePath(dir, State.BaseDir);
       dir = GetParentDir(dir)) {
    TOpenFolderRef held;
    const QString place = DestFolderPlace(dir, held);
    if (place.isEmpty() || !XlIsDirectoryEmpty(place))
      return;
    const int attr = XlFileGetAttr(place, true);
    if (!Model.Settings.NoAttributes)
      (void)XlFileSetAttr(place, faArchive, true);
    held.reset();
    if (const int err = FileOps.RemoveDestFolder(dir).Code; err != 0) {
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Error deleting directory: \"%s\""), {dir}) +
                         QStringLiteral(" (") + FileAttrToStr(quint32(attr)) + u')');
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      => ") +
                         SafeFormat(_("System error: %s"), {GetSystemErrorText(err)}));
      return;
    }
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") +
                       SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
  }
}

QString TRunFolder::DestFolderPlace(const QString &Dir, TOpenFolderRef &Held) {
  Held.reset();
  const int err = Destination.OpenDestFolder(Dir, Held);
  if (err == ERROR_NOT_SUPPORTED)
    return XlDirectoryExists(Dir, false) ? Dir : QString();
  return err == 0 ? Held->Place() : QString();
}

void TRunFolder::TidyTargetFolder(const QString &SrcPath, const QString &Target,
                                  const TFileTimestamps &DirTimes, quint32 DirAttr) {
  const TTaskSettings &s = Model.Settings;
  if (State.Simulate || IsDriveRoot(Target))
    return;
  // Each step through the folder the destination's store holds open, never
  // by its path (a folder swapped for a link meanwhile is not followed).
  TOpenFolderRef held;
  const QString place = DestFolderPlace(Target, held);
  if (place.isEmpty())
    return;
  if (XlIsDirectoryEmpty(place)) {
    held.reset();
    if (s.DelDir)
      RemoveEmptyDestFolders(Target);
    return;
  }
  if (held && s.DestMode != dsmOneDir)
    TRunFileOps::EndDestFolderMode(held->Fd.Get(), SrcPath);
  if (TFileMeta meta;
      !s.NoAttributes && s.DestMode != dsmOneDir && ReadFileMeta(place, true, meta) == 0) {
    const quint32 current =
        AttributesFromMeta(meta, Target, ReadArchiveState(place, meta, true) != asClear);
    (void)FileOps.SetDestAttrKnown(Target, DirAttr, int(current), QStringLiteral("B"), place);
  }
  if (DirTimes.Valid) {
    Walk.Decision().SetFolderTimes(Target, DirTimes, true, nullptr, place);
    if (s.DestMode <= dsmOrigin || s.DestMode >= dsmZipDir) {
      // The parents on both sides, up to the root of the source and never
      // above the run's destination folder.
      QString src = GetParentDir(SrcPath);
      QString dst = GetParentDir(Target);
      QString last = SrcPath;
      while (!IsDriveRoot(src) && src.size() != last.size() && IsSubPath(State.BaseDir, dst) &&
             !IsSamePath(dst, State.BaseDir)) {
        const TFileTimestamps ts = XlGetDirTimestamps(src, true);
        TOpenFolderRef parent;
        if (const QString at = DestFolderPlace(dst, parent); ts.Valid && !at.isEmpty())
          Walk.Decision().SetFolderTimes(dst, ts, true, nullptr, at);
        last = src;
        src = GetParentDir(src);
        dst = GetParentDir(dst);
      }
    }
  }
  if (s.CopyPerms && KeepsPermissions(WalkValues.SourceType)) {
    if (const int err = XlCopyFilePermissions(SrcPath, place); err != 0) {
      Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                          FileErrorMessage(MakeFileError(fecPermissions, fesWarning), Target), err);
      Results.AddWarning();
    }
  }
}

// ---- The step ----------------------------------------------------------------------------

// One source folder's step: where it is read from and where it goes.
struct TRunFolder::TFolderStep {
  int ExpectedCount = 0; // files of the folder at the last run
  TVolumeCheck Volume = vcFound;
  QString SrcPath, Drive, RelPath;
  QString Target;    // the destination folder (mode 4 and 5: BaseDir)
  QString FtpTarget; // the server folder of an FTP destination's single files
  bool ZipRun = false;
  quint32 DirAttr = faDirectory;
  // The run's counters before the folder's destination was prepared.
  int StartFiles = 0, StartCopied = 0, StartErrors = 0;
  qint64 StartBytes = 0;
  TFileTimestamps DirTimes;
};

// A local folder: the step's own checks and the run's file operations on
// full local paths.
class TRunFolder::TLocalFolder final : public TDestPlaces::TFolderPlace {
public:
  TLocalFolder(TRunFolder &Folder, const TFolderStep &Step) : R(Folder), F(Step) {}

  TDestPlaces::TFolderOpen Open(const QString &Sub, QString &Target, QString &,
                                const std::function<void(const QString &)> &DestLine) override {
    const TTaskSettings &s = R.Model.Settings;
    TBackupLog &log = R.Log;
    if (log.CurrentLogMode() >= lgLong) {
      const QString where = _("source");
      if (s.AltStreams && !KeepsAltStreams(R.WalkValues.SourceType))
        log.WriteToLog(TLogLevel::Long,
                       QStringLiteral("  *** ") +
                           SafeFormat(_("The file system at the %s does not support alternate "
                                        "data streams!"),
                                      {where}));
      if (s.CopyPerms && !KeepsPermissions(R.WalkValues.SourceType))
        log.WriteToLog(TLogLevel::Long,
                       QStringLiteral("  *** ") +
                           SafeFormat(_("The file system at the %s does not support file "
                                        "permissions!"),
                                      {where}));
    }
    Target = JoinDir(R.State.BaseDir, Sub);
    DestLine(Target);
    // Below the destination the run never follows a link: it could lead
    // into a folder of somebody else.
    if (const QString link = FirstLinkBelow(R.State.BaseDir, Target); !link.isEmpty()) {
      const QString text = SafeFormat(_("Link at the destination is not followed: \"%s\""), {link});
      R.Mail.Add(ErrorPrefix + text);
      log.WriteErrorToLog(QStringLiteral("B"), text);
      R.Results.AddErrors();
      return TDestPlaces::TFolderOpen::NextFolder;
    }
    // A folder the run clears, synchronises or keeps copies in passes the
    // one guard of deleting steps first.
    if ((R.State.ClearDest || R.State.SyncRun || s.KeepBak) && !R.GuardAllows(Target))
      return TDestPlaces::TFolderOpen::NextFolder;
    return TDestPlaces::TFolderOpen::Open;
  }

  void BeforeWalk(const QString &Target, const QString &SrcPath) override {
    (void)R.FileOps.CreateDestDir(Target, true, SrcPath);
  }

  void AfterWalk(const QString &) override {
    R.TidyTargetFolder(F.SrcPath, F.Target, F.DirTimes, F.DirAttr);
  }

  void AgeDatedKeptFolders(const QString &Drive) override {
    // They lie in the drive folder.
    const TTaskSettings &s = R.Model.Settings;
    const QString dated = s.DestMode == dsmDrives || s.DestMode == dsmZipDir
                              ? JoinDir(R.State.BaseDir, GetDriveDirName(s.DriveId, Drive))
                              : R.State.BaseDir;
    if (R.GuardAllows(dated))
      R.Destination.End().DeleteOldDatedFolders(dated);
  }

private:
  TRunFolder &R;
  const TFolderStep &F;
};

bool TRunFolder::BackupSourceFolder(int Index, TExtensionList &Entry) {
  TFolderStep f;
  f.ZipRun = Model.Settings.DestMode == dsmOneZip || Model.Settings.DestMode == dsmZipRoot;
  TFolderNext next = OpenFolderSource(Index, Entry, f);
  if (next == TFolderNext::GoOn) {
    f.StartFiles = Results.Counters().FileCount;
    f.StartCopied = Results.Counters().CopiedCount;
    f.StartBytes = Results.Counters().FileBytes;
    f.StartErrors = Results.Counters().ErrorCount;
    next = OpenFolderTarget(Index, Entry, f);
  }
  if (next != TFolderNext::GoOn)
    return next == TFolderNext::NextFolder;
  if (!f.RelPath.isEmpty()) {
    const int attr = XlFileGetAttr(f.SrcPath, true);
    if (attr != -1)
      f.DirAttr = quint32(attr);
    f.DirTimes = XlGetDirTimestamps(f.SrcPath, true);
  }
  if (Progress.Stopped())
    return false;
  if (!f.ZipRun) {
    TLocalFolder local(*this, f);
    Destination.Places().FolderPlace(local).BeforeWalk(f.Target, f.SrcPath);
  }
  WalkFolder(Entry, f);
  return EndFolderStep(f);
}

TRunFolder::TFolderNext TRunFolder::OpenFolderSource(int Index, TExtensionList &Entry,
                                                     TFolderStep &F) {
  // Volume and access.
  Progress.SetLockStatus(1);
  F.ExpectedCount = Entry.ICount;
  int connectError = 0;
  F.Volume = Run.CheckVolume(Entry.SPath, Entry.VName, State.ErrorPromptFlag, F.SrcPath, F.Drive,
                             F.RelPath, &connectError);
  Progress.SetLockStatus(0);
  if (F.Volume == vcCancelled)
    return TFolderNext::EndLoop;
  // The code the folder's failure is reported with.
  int code = F.Volume == vcNotConnected ? connectError : int(F.Volume);
  if (F.SrcPath.isEmpty())
    F.SrcPath = Entry.SPath;
  if (code == 0 && !XlCheckDirectoryAccess(F.SrcPath, code) && code == 0)
    code = 3;
  Entry.IsAvailable = code == 0;

  // File systems, and the one-hour rule where the task leaves it to the run.
  WalkValues.SourceType = GetFileSystem(F.SrcPath);
  if (WalkValues.DstIgnore >= 2) {
    if (WalkValues.SourceType == State.TargetType)
      WalkValues.DstIgnore = 2;
    else
      WalkValues.DstIgnore =
          (IsFatFamily(WalkValues.SourceType) || IsFatFamily(State.TargetType)) ? 3 : 2;
  }

  WriteFolderHeader(Index, Entry, F.SrcPath, F.RelPath);
  if (code == 0)
    return TFolderNext::GoOn;
  const QString text = SafeFormat(GetDirErrorText(code), {F.SrcPath});
  ExitCode.Report(TExitCode::SourceNotFound);
  if (State.ErrorPromptFlag && F.Volume != vcSkipped && !Model.Settings.SkipDir)
    Progress.ShowError(text);
  Mail.Add(ErrorPrefix + text);
  Log.WriteErrorToLog(QStringLiteral("B"), text, F.Volume == vcSkipped ? 0 : code);
  Results.AddErrors();
  return TFolderNext::NextFolder;
}

TRunFolder::TFolderNext TRunFolder::OpenFolderTarget(int Index, TExtensionList &Entry,
                                                     TFolderStep &F) {
  if (F.ZipRun) {
    QString archive;
    if (!Zip.Open(Entry, archive))
      return TFolderNext::EndLoop;
    WriteDestLine(archive);
    F.Target = State.BaseDir;
    return TFolderNext::GoOn;
  }
  // The folder below the base folder, opened as its medium opens it.
  TLocalFolder local(*this, F);
  using TOpen = TDestPlaces::TFolderOpen;
  const TOpen opened = Destination.Places().FolderPlace(local).Open(
      TargetSubPath(F.Drive, F.RelPath), F.Target, F.FtpTarget,
      [this](const QString &dest) { WriteDestLine(dest); });
  if (opened != TOpen::Open)
    return opened == TOpen::EndLoop ? TFolderNext::EndLoop : TFolderNext::NextFolder;
  // A full new copy: the folder's destination emptied, on any medium.
  if (State.ClearDest)
    ClearDestFolder(Index, F.Target, F.ExpectedCount, F.FtpTarget);
  return TFolderNext::GoOn;
}

void TRunFolder::WalkFolder(TExtensionList &Entry, const TFolderStep &F) {
  const TTaskSettings &s = Model.Settings;
  // The synchronisation of the folder's destination, local or on the server.
  auto synchronise = [&] {
    return SyncFolder(F.SrcPath, F.Target, F.FtpTarget, TargetSubPath(F.Drive, F.RelPath), Entry);
  };
  if (State.SyncRun && !State.ClearDest) {
    if (s.SyncBefore && !synchronise())
      WalkValues.SyncFailed = true;
    Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ->  ") + _("Data backup"));
  }

  WalkValues.CopyThread.reset();
  WalkValues.PendingCopy.reset();
  WalkValues.CurDir = F.Target;
  // The walk's lines of a verbose log carry the time of day.
  Log.LogTime = true;
  // The walk goes down one call per level: on a stack that a deep tree
  // does not overflow.
  RunWithStack(WalkStackBytes, [&] {
    Walk.CopyDirectoryTree(Entry, F.SrcPath, F.Target, F.FtpTarget, QString(), QString(),
                           F.DirTimes, F.DirAttr, false, State.PromptFlag);
  });
  Log.LogTime = false;
  Completion.ShowStatus(true);
  Walk.ShowFileProgress(true);

  if (Results.Status() == bsOK || Results.Status() == bsFull) {
    Entry.ICount = Results.Counters().FileCount - F.StartFiles;
    Entry.IBytes = Results.Counters().FileBytes - F.StartBytes;
  }
  QString status = QStringLiteral("    => ") + _("Status: ") +
                   CountToText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                               Results.Counters().CopiedCount - F.StartCopied, true);
  if (s.Verify)
    status += _(" and verified");
  Mail.Add(status);
  const int folderErrors = Results.Counters().ErrorCount - F.StartErrors;
  if (folderErrors > 0)
    status += QStringLiteral(" (") +
              CountToText(QString(), _("1 error"), _("%u errors"), folderErrors, true) + u')';
  Log.WriteToLog(TLogLevel::Short, status);

  if (Results.Status() == bsOK && State.SyncRun && !s.SyncBefore && !State.ClearDest &&
      !synchronise())
    WalkValues.SyncFailed = true;
}

bool TRunFolder::EndFolderStep(const TFolderStep &F) {
  const TTaskSettings &s = Model.Settings;
  if (s.DestMode == dsmZipRoot)
    Zip.FinishFolder();
  TLocalFolder local(*this, F);
  TDestPlaces::TFolderPlace &place = Destination.Places().FolderPlace(local);
  if (!F.ZipRun)
    place.AfterWalk(F.FtpTarget);

  if (s.SourceDelete && (s.DelSourceDelDir & 2) && !State.Simulate && Results.Status() == bsOK &&
      !F.ZipRun && XlDirectoryExists(F.SrcPath, false) && XlIsDirectoryEmpty(F.SrcPath)) {
    if (const int err =
            RemoveLocalFolder(QDir::cleanPath(F.SrcPath), Destination.Guard(), gsProtected).Code;
        err != 0)
      Log.WriteErrorToLog(QStringLiteral("B"),
                          SafeFormat(_("Error deleting directory: \"%s\""), {F.SrcPath}) +
                              QStringLiteral(" (") + FileAttrToStr(F.DirAttr) + u')',
                          err);
    else
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Empty directory was deleted: \"%s\""), {F.SrcPath}));
  }
  if (Results.Status() != bsOK)
    return false;
  // Zip runs have no dated kept-copy folders.
  if (s.KeepBak && !F.ZipRun)
    place.AgeDatedKeptFolders(F.Drive);
  return true;
}

bool TRunFolder::GuardAllows(const QString &Folder) {
  const TGuardVerdict verdict = Destination.Permit(Folder);
  if (verdict.Ok())
    return true;
  const QString text = verdict.Text();
  Mail.Add(ErrorPrefix + text);
  Log.WriteErrorToLog(QStringLiteral("B"), text);
  Results.AddErrors();
  ExitCode.Report(TExitCode::DestNotFound);
  return false;
}

} // namespace kelbrin
