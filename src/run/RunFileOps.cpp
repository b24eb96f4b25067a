// File operations of a run at the destination: folders, attributes, renames
// and deletions with their retries and log lines, deletion of folder trees,
// the ageing of numbered kept copies, and deletion of backed-up sources
// (RunFileOps.h).

#include "run/RunFileOps.h"

#include "copyengine/CopyStreams.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"

#include "platform/Clock.h"

#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/FolderModes.h"
#include "platform/SysErrors.h"
#include "store/DestStore.h"
#include "store/LocalStore.h"
#include "store/StoreLayers.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace kelbrin {

namespace {

constexpr int MaxDirAttempts = 6;
constexpr int MaxAttrAttempts = 6;
constexpr int MaxRenameAttempts = 5;
constexpr int RenameSettleMs = 200;
constexpr int RemoteSecondLookMs = 100;
constexpr int AttrErrorCode = 0x206; // warning: attributes could not be set

QString SystemErrorDetail(int code) {
  return SafeFormat(_("System error: %s"), {GetSystemErrorText(code)});
}

// name relative to dir when it lies below it, else in full.
QString ShownName(const QString &dir, const QString &name) {
  if (dir.isEmpty() || !IsSubPath(dir, name) || IsSamePath(dir, name))
    return name;
  return MakeRelativePath(dir, name);
}

bool IsGoneError(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The deepest folder of path that exists (links in it followed, as the user
// named them) and the store path of the levels below it that do not.
QString ExistingPart(const QString &path, QString &rest) {
  QString existing = path;
  rest.clear();
  while (!existing.isEmpty() && !IsDriveRoot(existing) && !XlDirectoryExists(existing, true)) {
    const QString parent = GetParentDir(existing);
    if (parent == existing)
      break;
    const QString last = ExtractLastDir(existing);
    rest = rest.isEmpty() ? last : JoinStorePath(last, rest);
    existing = parent;
  }
  return existing;
}

// The folder that holds both paths (links in its own path followed, as a
// call by path would), and the store paths of a and b below it.
QString CommonFolder(const QString &a, const QString &b, QString &relA, QString &relB) {
  const QString ca = QDir::cleanPath(a);
  const QString cb = QDir::cleanPath(b);
  QString base = QFileInfo(ca).path();
  const auto below = [](const QString &path, const QString &folder) {
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
  };
  while (!below(cb, base) && base != QFileInfo(base).path())
    base = QFileInfo(base).path();
  const int from = int(base.endsWith(u'/') ? base.size() : base.size() + 1);
  relA = ca.mid(from);
  relB = cb.mid(from);
  return base;
}

} // namespace

TFileOpsSite::~TFileOpsSite() = default;

TRunFileOps::TRunFileOps(TFileOpsSite &Site, const TFileOpsInputs &Inputs)
    : FSite(Site), FIn(Inputs) {}

TRunFileOps::~TRunFileOps() = default;

int TRunFileOps::RetryPauseMs() const {
  return qMax(0, ProgramContext().ProgSettings.OtherSettings.MaxWaitTime) * 1000 / 5;
}

TRetryPause TRunFileOps::RetryPause() const {
  // After a failed rename it settles a moment; before each further attempt
  // the run's pause.
  return [this](int, bool retry) { PauseBeforeRetry(retry ? RetryPauseMs() : RenameSettleMs); };
}

void TRunFileOps::PauseBeforeRetry(int Ms) const {
  if (Ms <= 0)
    return;
  if (RetryWait)
    RetryWait(Ms);
  else
    MonoSleep(std::chrono::milliseconds(Ms));
}

bool TRunFileOps::CreateDestDir(const QString &Path, const QString &GMsg, bool IsSub,
                                const QString &SourceDir) {
  // Below the destination's base folder as its store finds and makes it:
  // from the folder it holds open, never through a link.
  if (const QString rel = FSite.StorePath(Path); IsSafeStorePath(rel))
    if (TLocalStore *local = FSite.LocalFolder())
      return CreateDestDirInStore(*local, Path, rel, GMsg, IsSub, SourceDir);
  if (XlDirectoryExists(Path, true))
    return true;
  if (FIn.State.TargetType == fsRemote) {
    // A network folder may become visible only a moment later.
    PauseBeforeRetry(RemoteSecondLookMs);
    if (XlDirectoryExists(Path, true))
      return true;
  }
  // The missing levels made through a store on the deepest existing folder.
  QString rest;
  TLocalStore store(ExistingPart(QDir::cleanPath(Path), rest));
  if (rest.isEmpty())
    return true;
  return Logged(MakeFolders(store, store, QString(), rest, SourceDir), true,
                {Path, GMsg, IsSub, SourceDir});
}

bool TRunFileOps::CreateDestDirInStore(TLocalStore &Local, const QString &Path, const QString &Rel,
                                       const QString &GMsg, bool IsSub, const QString &SourceDir) {
  TDestStore &store = FSite.Store();
  const TFolderRequest request{Path, GMsg, IsSub, SourceDir};
  bool made = false;
  if (!FIn.State.Simulate && Local.BaseFolder()) {
    // Asked for every folder of the walk, twice: the store enters the folder
    // from the nearest one on its way that it holds open for the copies and
    // makes the levels missing there; the copies take it from there. Where
    // that fails, the steps below tell why (and retry as the run does).
    const qint64 before = Local.FoldersMade();
    SetFolderModes(Local, Rel, SourceDir);
    TOpenFolderRef folder;
    const bool there = Local.EnterFolder(Rel, true, folder).Ok();
    Local.SetFolderModes({});
    made = Local.FoldersMade() != before;
    if (there)
      return Logged(0, made, request);
  }
  // The deepest level there.
  QString existing = Rel;
  QString rest;
  for (TStoreEntry entry;;) {
    const TStoreResult r = store.Stat(existing, entry);
    if (r.Ok() && entry.Kind == skFolder && !entry.IsLink)
      break;
    if (r.Ok() || existing.isEmpty()) // a file or link where a folder belongs
      return Logged(r.Ok() ? ERROR_ALREADY_EXISTS : r.Code, false, request);
    rest = rest.isEmpty() ? StoreName(existing) : JoinStorePath(StoreName(existing), rest);
    existing = StoreParent(existing);
  }
  if (rest.isEmpty())
    return made ? Logged(0, true, request) : true;
  return Logged(MakeFolders(store, Local, existing, rest, SourceDir), true, request);
}

void TRunFileOps::SetFolderModes(TLocalStore &Local, const QString &Folder,
                                 const QString &SourceDir) {
  if (SourceDir.isEmpty())
    return;
  // Folder stands for the source folder, its parent for the source's
  // parent, and so on up to the root; a level above the root keeps 0777.
  const qsizetype depth = Folder.isEmpty() ? 0 : Folder.count(u'/') + 1;
  // Asked only for the levels made (the source's path cleaned then).
  Local.SetFolderModes([source = SourceDir, depth](const QString &made) {
    QString dir = CleanPath(source);
    for (qsizetype up = depth - (made.count(u'/') + 1); up > 0; --up) {
      if (dir.isEmpty() || IsDriveRoot(dir))
        return mode_t(0777);
      dir = GetParentDir(dir);
    }
    TFileMeta meta;
    if (dir.isEmpty())
      return mode_t(0777);
    return ReadFileMeta(dir, true, meta) == 0 ? mode_t(meta.Mode & 0777) : mode_t(0700);
  });
}

int TRunFileOps::MakeFolders(TDestStore &Store, TLocalStore &Local, const QString &Existing,
                             const QString &Rest, const QString &SourceDir) {
  const QString folder = JoinStorePath(Existing, Rest);
  SetFolderModes(Local, folder, SourceDir);
  TStoreLayers layers(Store, FIn.State.Simulate, MaxDirAttempts, RetryPause());
  const int err = layers.Store().MakeFolder(folder).Code;
  Local.SetFolderModes({});
  return err;
}

bool TRunFileOps::Logged(int Err, bool Made, const TFolderRequest &R) {
  if (Err != 0) {
    FIn.Log.WriteErrorToLog(TLogLevel::Short, R.GMsg,
                            SafeFormat(_("Could not create directory: \"%s\""), {R.Path}), Err);
    return false;
  }
  if (!Made)
    return true;
  const TLogLevel level = R.IsSub ? TLogLevel::Verbose : TLogLevel::Long;
  if (LogWants(FIn.Log, level))
    FIn.Log.WriteToLog(
        level, R.IsSub
                   ? Indent6 + SafeFormat(_("Creating subdirectory: \"%s\""), {R.Path})
                   : QStringLiteral("  ") + SafeFormat(_("Creating directory: \"%s\""), {R.Path}));
  return true;
}

bool TRunFileOps::EndDestFolderMode(int Fd, const QString &SourceDir, mode_t SourceMode,
                                    std::optional<mode_t> Current) {
  if (Fd < 0)
    return false;
  bool changed = SettleFolderMode(Fd);
  if (SourceMode == 0) {
    TFileMeta source;
    if (ReadFileMeta(SourceDir, true, source) != 0 || source.Kind != fkDirectory)
      return changed;
    SourceMode = mode_t(source.Mode);
  }
  (void)LimitFolderMode(Fd, SourceMode, changed ? std::nullopt : Current, &changed);
  return changed;
}

int TRunFileOps::SetDestAttr(const QString &Path, quint32 Attr, bool NoCheck, const QString &GMsg) {
  if (!NoCheck)
    return SetDestAttrKnown(Path, Attr, XlFileGetAttr(Path, false), GMsg);
  return WriteDestAttr(Path, Attr, NoCheck, GMsg);
}

int TRunFileOps::SetDestAttrKnown(const QString &Path, quint32 Attr, int Current,
                                  const QString &GMsg, const QString &Place) {
  constexpr quint32 compared = 0x31A7;
  if (Current == -1)
    return ERROR_FILE_NOT_FOUND;
  if ((Current & faDirectory) && (Current & faReadOnly))
    Attr |= faReadOnly; // a folder keeps its read-only attribute
  if ((quint32(Current) & compared) == (Attr & compared))
    return 0;
  return WriteDestAttr(Path, Attr, false, GMsg, Place);
}

int TRunFileOps::WriteDestAttr(const QString &Path, quint32 Attr, bool NoCheck, const QString &GMsg,
                               const QString &Place) {
  if (FIn.State.Simulate)
    return 0;
  int err = 0;
  int attempt = 0;
  while (attempt < MaxAttrAttempts) {
    ++attempt;
    err = Place.isEmpty() ? XlFileSetAttr(Path, Attr, false) : XlFileSetAttr(Place, Attr, true);
    if (err == 0)
      break;
    if (err == ERROR_ACCESS_DENIED) {
      attempt = MaxAttrAttempts; // refused: waiting does not help
      break;
    }
    if (attempt < MaxAttrAttempts)
      PauseBeforeRetry(RetryPauseMs());
  }
  if (err != 0) {
    FIn.Log.WriteErrorToLog(
        TLogLevel::LongWarning, GMsg, FileErrorMessage(AttrErrorCode, Path, FileAttrToStr(Attr)),
        SystemErrorDetail(err) + QStringLiteral(" (%1)").arg(attempt), QString());
    FIn.Results.AddWarning();
    return err;
  }
  const QString text =
      SafeFormat(_("Attributes of \"%s\" were changed to %s"), {Path, FileAttrToStr(Attr)});
  if (FIn.Log.CurrentLogMode() == lgVerbose)
    FIn.Log.WriteToLog(TLogLevel::Short, QStringLiteral("     -> ") + text);
  else if (!NoCheck)
    FIn.Log.WriteToLog(TLogLevel::Long, Indent6 + text);
  return 0;
}

TStoreResult TRunFileOps::RenameWithRetry(const QString &Dir, const QString &OldName,
                                          const QString &NewName, TLogLevel Mode, qint64 Attr,
                                          bool Replace) {
  // Below the destination through its store; elsewhere through the
  // guard's layer on a store of the folder that holds both.
  if (const QString from = FSite.StorePath(OldName), to = FSite.StorePath(NewName);
      IsSafeStorePath(from) && IsSafeStorePath(to) && !from.isEmpty() && !to.isEmpty())
    return RenameIn(FSite.Store(), from, to, {Dir, OldName, NewName}, Mode, Attr, Replace);
  QString from, to;
  TLocalStore store(CommonFolder(OldName, NewName, from, to));
  TGuardedStore guarded(store, FSite.Guard());
  return RenameIn(guarded, from, to, {Dir, OldName, NewName}, Mode, Attr, Replace);
}

TStoreResult TRunFileOps::RenameInDest(const QString &Dir, const QString &OldName,
                                       const QString &NewName, TLogLevel Mode, bool Replace) {
  return RenameWithRetry(Dir, OldName, NewName, Mode, -1, Replace);
}

TStoreResult TRunFileOps::RenameIn(TDestStore &Store, const QString &From, const QString &To,
                                   const TShownRename &Shown, TLogLevel Mode, qint64 Attr,
                                   bool Replace) {
  TStoreLayers layers(Store, FIn.State.Simulate, MaxRenameAttempts, RetryPause());
  TStoreResult result;
  result.Code =
      (Replace ? layers.Store().Rename(From, To) : layers.Store().RenameNew(From, To)).Code;
  // The attributes are the file's own, beside the store.
  if (result.Code == 0 && Attr != -1 && !FIn.State.Simulate &&
      XlFileSetAttr(Shown.NewName, quint32(Attr), true) != 0) {
    PauseBeforeRetry(RenameSettleMs);
    result.Code = -XlFileSetAttr(Shown.NewName, quint32(Attr), false);
  }
  if (result.Code == 0) {
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                            {_("File"), ShownName(Shown.Dir, Shown.OldName),
                                             ShownName(Shown.Dir, Shown.NewName)}));
    return result;
  }
  result.Detail = SystemErrorDetail(std::abs(result.Code)) +
                  QStringLiteral(" (%1)").arg(layers.Store().LastAttempts());
  if (result.Code > 0) {
    result.Path = Shown.OldName;
    result.Message = SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                {_("File"), Shown.OldName, Shown.NewName});
    FIn.Log.WriteErrorToLog(Mode, QStringLiteral("B"), result.Message, result.Detail, QString());
  } else {
    result.Path = Shown.NewName;
    result.Message = FileErrorMessage(AttrErrorCode, Shown.NewName, FileAttrToStr(quint32(Attr)));
    FIn.Log.WriteErrorToLog(WarningOf(Mode), QStringLiteral("B"), result.Message, result.Detail,
                            QString());
  }
  return result;
}

int TRunFileOps::FileRename(const QString &Dir, const QString &OldName, const QString &NewName,
                            int &ECnt, int &WCnt) {
  const qint64 attr = FIn.Task.NoAttributes ? -1 : XlFileGetAttr(OldName, false);
  const int result = RenameWithRetry(Dir, OldName, NewName, TLogLevel::Long, attr).Code;
  if (result > 0)
    ++ECnt;
  else if (result < 0)
    ++WCnt;
  return result;
}

TStoreResult TRunFileOps::RemoveDestFolder(const QString &Dir) {
  if (const QString stored = FSite.StorePath(Dir); IsSafeStorePath(stored) && !stored.isEmpty())
    return FSite.Store().RemoveFolder(stored);
  return RemoveLocalFolder(Dir, FSite.Guard());
}

bool TRunFileOps::DestFileExists(const QString &Path) {
  if (const QString stored = FSite.StorePath(Path); IsSafeStorePath(stored) && !stored.isEmpty()) {
    TStoreEntry entry;
    return FSite.Store().Stat(stored, entry).Ok() && entry.Kind != skFolder;
  }
  return XlFileExists(Path, false);
}

TStoreResult TRunFileOps::DeleteInDest(const QString &Path) {
  if (const QString stored = FSite.StorePath(Path); IsSafeStorePath(stored) && !stored.isEmpty())
    return FSite.Store().DeleteFile(stored);
  return DeleteLocalFile(Path, FSite.Guard());
}

bool TRunFileOps::FileDelete(const QString &Dir, const QString &Filename) {
  if (FIn.State.Simulate)
    return true;
  const int err = DeleteInDest(Filename).Code;
  if (IsGoneError(err))
    return true;
  if (err == 0) {
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("File was deleted: \"%s\""), {Filename}));
    return true;
  }
  FIn.Log.WriteErrorToLog(TLogLevel::Long, QStringLiteral("B"),
                          SafeFormat(_("Error deleting file: \"%s\""), {ShownName(Dir, Filename)}),
                          err);
  return false;
}

bool TRunFileOps::IsStagingName(const QString &Name) {
  return kelbrin::IsStagingName(Name);
}

void TRunFileOps::RemoveStaleStaging(const QString &Dir) {
  if (FIn.State.Simulate)
    return;
  const QDateTime started = FIn.State.StartTime.isValid() ? FIn.State.StartTime : FIn.Host.Now();
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 in FILETIME
  QStringList paths;
  TDestStore &store = LocalPlace({Dir}, paths);
  TStoreListing listing;
  if (!store.List(paths.front(), listing).Ok())
    return;
  for (const TStoreEntry &entry : listing.Entries) {
    // Those of runs that have ended; never one a running run writes.
    if (entry.Kind == skFolder ||
        !IsStaleStaging(entry.Name, (entry.UtcTime - unixEpochTicks) / 10000000,
                        started.toSecsSinceEpoch()))
      continue;
    if (store.DeleteFile(JoinStorePath(paths.front(), entry.Name)).Ok())
      FIn.Log.WriteToLog(TLogLevel::Verbose, Indent6 + SafeFormat(_("File was deleted: \"%s\""),
                                                                  {JoinPath(Dir, entry.Name)}));
  }
}

bool TRunFileOps::DeleteDirTree(const QString &Base, const QString &SubDir, const QString &Prefix,
                                bool DelRoot, bool DoDelete, bool DoLog, int Total, int Offset,
                                int &Deleted, int &Errors) {
  if (DoDelete) {
    // Below the destination through its store (Base itself can go, unless
    // it is the store's base folder).
    if (const QString rel = FSite.StorePath(Base); IsSafeStorePath(rel) && !rel.isEmpty())
      return FSite.DeleteStoreTree(FSite.Store(), JoinStorePath(rel, SubDir), int(rel.size()) + 1,
                                   Prefix, !DelRoot && SubDir.isEmpty(), DoLog, Total, Offset,
                                   Deleted, Errors);
    // Elsewhere through a store on Base's parent, so that Base itself can go.
    const QString base = QDir::cleanPath(Base);
    const QString name = QFileInfo(base).fileName();
    if (name.isEmpty())
      return false; // never a root
    TLocalStore store(QFileInfo(base).path());
    TGuardedStore guarded(store, FSite.Guard());
    return FSite.DeleteStoreTree(guarded, JoinStorePath(name, SubDir), int(name.size()) + 1, Prefix,
                                 !DelRoot && SubDir.isEmpty(), DoLog, Total, Offset, Deleted,
                                 Errors);
  }
  const QString folder = SubDir.isEmpty() ? Base : JoinPath(Base, SubDir);
  if (!XlDirectoryExists(folder, false))
    return true; // also a link to a folder: it is an entry of its parent, never followed

  // The sub-folders first; a folder with any other entry stays.
  std::vector<QString> dirs;
  bool keepsEntries = false;
  TSearchRec rec;
  int err = XlFindFirst(JoinPath(folder, QStringLiteral("*")), faAnyFile, rec);
  for (; err == 0 && !FIn.Progress.Stopped(); err = FindNext(rec)) {
    if ((rec.Attr & faDirectory) && !(rec.Attr & faSymLink))
      dirs.push_back(rec.Name);
    else
      keepsEntries = true;
  }
  FindClose(rec);
  if (FIn.Progress.Stopped())
    return false;
  if (err != ERROR_NO_MORE_FILES && err != ERROR_FILE_NOT_FOUND) {
    if (DoLog)
      FIn.Log.WriteErrorToLog(TLogLevel::Short, Prefix,
                              SafeFormat(_("Error deleting directory: \"%s\""), {folder}), err);
    return false;
  }
  for (const QString &name : dirs) {
    if (!DeleteDirTree(Base, JoinPath(SubDir, name), Prefix, false, DoDelete, DoLog, Total, Offset,
                       Deleted, Errors) ||
        FIn.Progress.Stopped())
      return false; // later sub-folders are left alone
    keepsEntries =
        keepsEntries || FIn.State.Simulate || XlDirectoryExists(JoinPath(folder, name), false);
  }
  if (!keepsEntries && (DelRoot || !SubDir.isEmpty()) && !FIn.State.Simulate) {
    (void)XlChangeFileAttr(folder, faReadOnly, true, false);
    if (const int code = RemoveLocalFolder(folder, FSite.Guard()).Code; code != 0) {
      if (DoLog)
        FIn.Log.WriteErrorToLog(TLogLevel::Short, Prefix,
                                SafeFormat(_("Error deleting directory: \"%s\""), {folder}), code);
      return false;
    }
    if (DoLog)
      FIn.Log.WriteToLog(TLogLevel::Verbose,
                         QStringLiteral("     -> ") +
                             SafeFormat(_("Empty directory was deleted: \"%s\""), {folder}));
  }
  return true;
}

bool TRunFileOps::DeleteDirTreeSimple(const QString &Base, const QString &SubDir,
                                      const QString &Prefix, bool DelRoot, bool DoDelete,
                                      bool DoLog, int &Deleted) {
  int errors = 0;
  return DeleteDirTree(Base, SubDir, Prefix, DelRoot, DoDelete, DoLog, 0, 0, Deleted, errors);
}

double TRunFileOps::KeptCopyAgeLimit() const {
  const QDate today = NameClockNow().date();
  return double(QDate(1899, 12, 30).daysTo(today)) - 7.0 * FIn.Task.BakSec.AgeInWeeks;
}

// ---- Kept copies in the destination store ------------------------------------------

namespace {

// A time in a store entry (local FILETIME) as TDateTime; 0 when unknown.
double KeptEntryAge(const TStoreEntry &entry) {
  TDateTime dt = 0;
  return entry.LocalTime > 0 && TryFileTimeToDateTime(entry.LocalTime, dt) ? dt : 0;
}

// The store paths of a zip archive's segments that are there, in order.
QStringList StoreZipSegments(TDestStore &store, const QString &path) {
  QStringList found;
  for (int i = 0; i < 99; ++i) {
    TStoreEntry entry;
    const QString segment = GetZipSegmentName(path, i);
    if (!store.Stat(segment, entry).Ok())
      break;
    found << segment;
  }
  return found;
}

} // namespace

TDestStore &TRunFileOps::LocalPlace(const QStringList &Paths, QStringList &StorePaths) {
  StorePaths.clear();
  bool inside = true;
  for (const QString &path : Paths) {
    const QString stored = FSite.StorePath(path);
    inside = inside && IsSafeStorePath(stored); // "" is the base folder itself
    StorePaths << stored;
  }
  if (inside)
    return FSite.Store();
  // Not below the destination base (a caller's folder of its own).
  StorePaths.clear();
  for (const QString &path : Paths)
    StorePaths << QDir::cleanPath(path).mid(1);
  if (!FRootStore) {
    FRootLocal = std::make_unique<TLocalStore>(QStringLiteral("/"));
    FRootStore = std::make_unique<TGuardedStore>(*FRootLocal, FSite.Guard());
  }
  return *FRootStore;
}

bool TRunFileOps::DeleteKeptCopy(TDestStore &Store, const QString &Path, bool ZipSet, bool Count) {
  if (FIn.State.Simulate)
    return true;
  const QStringList parts = (ZipSet ? StoreZipSegments(Store, Path) : QStringList()) << Path;
  for (const QString &part : parts) {
    const TStoreResult r = Store.DeleteFile(part);
    if (r.Ok() || IsGoneError(r.Code))
      continue;
    FIn.Log.WriteErrorToLog(TLogLevel::Long, QStringLiteral("B"),
                            SafeFormat(_("Error deleting file: \"%s\""), {Store.Describe(part)}),
                            StoreFailureDetail(r), QString());
    if (Count)
      FIn.Results.AddErrors();
    return false;
  }
  if (LogWants(FIn.Log, TLogLevel::Verbose))
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("File was deleted: \"%s\""), {Store.Describe(Path)}));
  return true;
}

bool TRunFileOps::MoveKeptCopy(TDestStore &Store, const QString &From, const QString &To,
                               bool ZipSet, bool Count, bool *NameKept) {
  if (NameKept)
    *NameKept = false;
  if (FIn.State.Simulate)
    return true;
  if (NameKept && !ZipSet) {
    // The old copy under both names, until the new copy takes its own.
    const TStoreResult linked = Store.LinkNew(From, To);
    if (linked.Ok()) {
      *NameKept = true;
      if (LogWants(FIn.Log, TLogLevel::Verbose))
        FIn.Log.WriteToLog(TLogLevel::Verbose,
                           Indent6 +
                               SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                          {_("File"), Store.Describe(From), Store.Describe(To)}));
      return true;
    }
    // Without such links the copy moves; any other failure is told by the move.
  }
  QStringList from = ZipSet ? StoreZipSegments(Store, From) : QStringList();
  QStringList to;
  for (int i = 0; i < from.size(); ++i)
    to << GetZipSegmentName(To, i);
  from << From;
  to << To;
  TRetryStore retried(Store, MaxRenameAttempts, RetryPause());
  for (int i = 0; i < from.size(); ++i) {
    const TStoreResult r = retried.RenameNew(from[i], to[i]);
    if (r.Ok())
      continue;
    const int attempts = retried.LastAttempts();
    // An archive moves as a whole or not at all: the parts moved go back.
    for (int j = i - 1; j >= 0; --j)
      (void)Store.RenameNew(to[j], from[j]);
    FIn.Log.WriteErrorToLog(TLogLevel::Long, QStringLiteral("B"),
                            SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                       {_("File"), Store.Describe(from[i]), Store.Describe(to[i])}),
                            StoreFailureDetail(r) + QStringLiteral(" (%1)").arg(attempts),
                            QString());
    if (Count)
      FIn.Results.AddErrors();
    return false;
  }
  if (LogWants(FIn.Log, TLogLevel::Verbose))
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                            {_("File"), Store.Describe(From), Store.Describe(To)}));
  return true;
}

void TRunFileOps::DeleteOldKeptCopies(TDestStore &Store, const QString &Folder, const QString &Mask,
                                      bool Count) {
  if (Mask.isEmpty() || FIn.State.Simulate)
    return;
  TStoreListing listing;
  if (!Store.List(Folder, listing).Ok())
    return; // no folder: nothing kept there yet
  const double limit = KeptCopyAgeLimit();
  for (const TStoreEntry &entry : listing.Entries) {
    if (entry.Kind != skFile)
      continue;
    bool matches = false;
    try {
      matches = MatchesFileMask(Mask, entry.Name);
    } catch (const EKlError &) {
      return; // a mask that cannot be parsed matches nothing
    }
    const double age = KeptEntryAge(entry);
    if (matches && age > 0 && age < limit)
      (void)DeleteKeptCopy(Store, JoinStorePath(Folder, entry.Name), false, Count);
  }
}

bool TRunFileOps::KeepInStore(TDestStore &Store, const TKeepRequest &Request, QString &Kept) {
  const TSecSettings &sec = FIn.Task.BakSec;
  Kept.clear();
  TStoreEntry entry;
  const QString newest = Request.NameOf(1, Request.Width);
  // Only a copy that is not there is nothing to keep; a store that cannot
  // tell (a lost connection, a refused path) keeps nothing and moves nothing.
  if (const TStoreResult there = Store.Stat(Request.Current, entry); !there.Ok()) {
    if (IsGoneError(there.Code))
      return true;
    FIn.Log.WriteErrorToLog(
        TLogLevel::Short, QStringLiteral("B"),
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                   {_("File"), Store.Describe(Request.Current), Store.Describe(newest)}),
        StoreFailureDetail(there), QString());
    return false;
  }
  if (newest == Request.Current) {
    // Never kept under its own name: it would give way to itself.
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
                            SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                       {_("File"), Store.Describe(newest), Store.Describe(newest)}),
                            GetSystemErrorText(ERROR_ALREADY_EXISTS), QString());
    return false;
  }
  if (Request.MakeFolder &&
      !(Store.Stat(Request.Folder, entry).Ok() && entry.Kind == skFolder && !entry.IsLink)) {
    const QString shown = Store.Describe(Request.Folder);
    TStoreLayers layers(Store, FIn.State.Simulate, MaxDirAttempts, RetryPause());
    if (const TStoreResult r = layers.Store().MakeFolder(Request.Folder); !r.Ok()) {
      // No generation is touched and the old copy stays where it is.
      FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
                              SafeFormat(_("Could not create directory: \"%s\""), {shown}),
                              StoreFailureDetail(r), QString());
      return false;
    }
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("Creating subdirectory: \"%s\""), {shown}));
  }
  if (sec.MaxHist >= 2) {
    if (!ShiftKeptGenerations(Store, Request.NameOf, Request.Width, Request.ZipSet))
      return false; // the newest generation's name is still taken
    Kept = Request.NameOf(1, Request.Width);
  } else {
    if (sec.AgeInWeeks > 0)
      DeleteOldKeptCopies(Store, Request.Folder, Request.AgeMask);
    Kept = Request.NameOf(1, Request.Width);
    // The one kept copy gives way to the newer one.
    if (Store.Stat(Kept, entry).Ok() && !DeleteKeptCopy(Store, Kept, Request.ZipSet, false))
      return false;
  }
  return MoveKeptCopy(Store, Request.Current, Kept, Request.ZipSet, false, Request.NameKept);
}

bool TRunFileOps::ShiftKeptGenerations(TDestStore &Store,
                                       const std::function<QString(int g, int digits)> &NameOf,
                                       int Width, bool ZipSets) {
  TKeptStore kept;
  kept.Exists = [&Store](const QString &path) {
    TStoreEntry entry;
    return Store.Stat(path, entry).Ok();
  };
  kept.Age = [&Store](const QString &path) {
    TStoreEntry entry;
    return Store.Stat(path, entry).Ok() ? KeptEntryAge(entry) : 0.0;
  };
  kept.Remove = [this, &Store, ZipSets](const QString &path) {
    return DeleteKeptCopy(Store, path, ZipSets, true);
  };
  kept.Move = [this, &Store, ZipSets](const QString &from, const QString &to) {
    return MoveKeptCopy(Store, from, to, ZipSets, true);
  };
  return ShiftGenerations(NameOf, Width, kept);
}

bool TRunFileOps::ShiftGenerations(const std::function<QString(int g, int digits)> &NameOf,
                                   int Width, const TKeptStore &Store) {
  const TSecSettings &sec = FIn.Task.BakSec;
  const int maxHist = qBound(1, sec.MaxHist, 99);
  const double limit = KeptCopyAgeLimit();
  // Generation g as it is in the store: below 10 in either form, the new form first.
  auto found = [&](int g) {
    const QString primary = NameOf(g, Width);
    if (g >= 10 || Store.Exists(primary))
      return primary;
    const QString other = NameOf(g, Width == 1 ? 2 : 1);
    return Store.Exists(other) ? other : primary;
  };

  for (int g = maxHist; g >= 2; --g) {
    const QString older = found(g - 1);
    if (!Store.Exists(older))
      continue;
    if (sec.AgeInWeeks > 0 && g - 1 >= sec.MinHist) {
      const double age = Store.Age ? Store.Age(older) : 0;
      if (age > 0 && age <= limit) {
        Store.Remove(older);
        continue;
      }
    }
    const QString target = NameOf(g, Width);
    if (Store.Exists(target)) {
      // Only the oldest generation falls out; any other name still taken
      // means its own move failed, and it is not deleted to make room.
      if (g != maxHist || !Store.Remove(target))
        continue;
    }
    Store.Move(older, target);
  }
  for (int g = maxHist + 1; g <= 99; ++g) {
    if (Store.Exists(NameOf(g, 2)))
      Store.Remove(NameOf(g, 2));
    if (g <= 9 && Store.Exists(NameOf(g, 1)))
      Store.Remove(NameOf(g, 1));
  }
  return FIn.State.Simulate || !Store.Exists(NameOf(1, Width));
}

int TRunFileOps::RemoveSourceFolder(const QString &Dir) {
  if (FIn.State.Simulate)
    return 0;
  return RemoveLocalFolder(QDir::cleanPath(Dir), FSite.Guard(), gsProtected).Code;
}

bool TRunFileOps::DeleteSourceFile(const QString &SName) {
  if (FIn.State.Simulate)
    return true;
  // Into the Trash from the folder as the guard's layer opens it: never a
  // protected folder's entry, never through a link.
  const int err = MoveLocalToTrash(QDir::cleanPath(SName), FSite.Guard(), gsProtected).Code;
  if (err == 0) {
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("File was moved to the Trash: \"%s\""), {SName}));
    return true;
  }
  FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
                          _("Could not delete source file: ") + SName, err);
  FIn.Results.AddErrors();
  return false;
}

} // namespace kelbrin
