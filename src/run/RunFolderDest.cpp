// The destination in a folder of the file system (TFolderDestination,
// RunFolderDest.h): the check, connection and write test of a local,
// removable or network folder, the overlap with the sources, and its store.

#include "run/RunFolderDest.h"

#include "copyengine/VssUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinNet.h"
#include "foundation/XlFileUtils.h"
#include "platform/FolderModes.h"
#include "run/RunDestEnd.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestSync.h"
#include "run/RunDestUploads.h"
#include "run/RunDestWalk.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/LogPrefixes.h"
#include "task/TaskChecks.h"

#include <QDir>

namespace kelbrin {

namespace {

// The volume shown in the "not ready" messages.
QString DriveOf(const QString &path) {
  const QString root = GetPathVolumeRoot(path);
  return root.isEmpty() ? path : root;
}

} // namespace

// ---- Preparation -------------------------------------------------------------------

bool TFolderDestination::Prepare() {
  F.State.DestUsable = false;
  F.State.MarkerTime = 0;
  F.State.StepText.clear();
  F.State.DestUsable = ReachLocal();
  if (!F.State.DestUsable || !SetRunFolder())
    return false;
  // The folder of a schedule step is never reached through a link either.
  if (const QString link = FirstLinkBelow(F.State.DisplayDest, F.State.BaseDir); !link.isEmpty()) {
    F.Results.Fail(SafeFormat(_("Link at the destination is not followed: \"%s\""), {link}));
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + F.Results.Failure());
    F.ExitCode.Report(TExitCode::DestNotFound);
    return false;
  }
  return CheckOverlap();
}

bool TFolderDestination::ReachLocal() {
  QString errorText;
  const bool usable = CheckLocal(errorText);
  if (!errorText.isEmpty())
    F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + errorText);
  if (!usable) {
    F.Progress.SetLockStatus(0);
    F.ExitCode.Report(TExitCode::DestNotFound);
    F.Results.Fail(
        SafeFormat(_("Directory \"%s\" not available for backup!"), {F.State.DisplayDest}));
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + F.Results.Failure());
    return false;
  }
  const QString &dest = F.State.DisplayDest;
  F.State.TargetType = GetFileSystem(dest);
  QString volume;
  QString user;
  const bool asUser = GetLastNetUser(user);
  if (GetDriveCategory(dest) == dcNetwork && !GetLastNetShare().isEmpty())
    volume = GetLastNetShare() + QStringLiteral(" - ");
  volume +=
      SizeToText(GetFreeDiskSpace(dest)) + _(" free of ") + SizeToText(GetTotalDiskSpace(dest));
  F.Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ") + _("Destination volume: ") + volume);
  F.Log.WriteToLog(TLogLevel::Long, QStringLiteral("  ") + _("File system: ") +
                                        GetFileSystemName(F.State.TargetType));
  if (asUser)
    F.Log.WriteToLog(TLogLevel::Short,
                     QStringLiteral("  ==> ") + SafeFormat(_("Connected as \"%s\""), {user}));
  else
    F.Log.WriteToLog(TLogLevel::Long, QStringLiteral("  ") + GetUserNameText());
  return true;
}

bool TFolderDestination::CheckOverlap() {
  const TTaskSettings &s = F.Task;
  F.ExcludedDirs.clear();
  F.ExcludedLogged = false;
  // The sources are what the run reads, checked or not: the one guard of
  // the deleting steps sets the destination against them.
  NewGuard();
  // Steps that delete or replace what they find at the destination.
  const bool destructive = F.State.ClearDest || F.State.SyncRun || s.KeepBak || s.SourceDelete;
  // Modes that put a folder's files straight into the destination, not
  // below a path of their own.
  const bool flat = s.DestMode == dsmOneDir || s.DestMode == dsmRoot;
  QStringList dests{F.State.DisplayDest};
  if (!IsSamePath(F.State.BaseDir, F.State.DisplayDest))
    dests.append(F.State.BaseDir);
  auto refuse = [&](const QString &why) {
    F.Results.Fail(why);
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + F.Results.Failure());
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + _("Nothing was deleted at the destination"));
    F.ExitCode.Report(TExitCode::DestNotFound);
    return false;
  };
  // The protected folders are the steps' own check (TRunFolder): a folder
  // is deleted in where a source's files go, below the destination. The
  // base folder is judged as the store holds it open.
  TOpenFolderRef base = LocalBase();
  auto chainOf = [&](const QString &dest) {
    if (base && IsSamePath(dest, F.State.BaseDir))
      return FolderChainOf(base->Fd.Get());
    if (const TSafeFolder open = OpenFolderSafely(dest); open.Ok())
      return FolderChainOf(open.Folder.Get(), open.Exists);
    return ResolveFolderChain(dest);
  };
  for (const QString &dest : dests) {
    const TFolderChain chain = chainOf(dest);
    for (const TDeleteGuard::TReadOverlap &o : Guard().ReadOverlaps(chain)) {
      QString why;
      if (o.Overlap == foSame)
        why = _("The destination is the source folder \"%s\"");
      else if (o.Overlap == foHolds && (destructive || flat))
        why = _("The destination holds the source folder \"%s\"");
      else if (o.Overlap == foInside && destructive)
        why = _("The destination lies inside the source folder \"%s\"");
      if (!why.isEmpty())
        return refuse(SafeFormat(why, {o.ReadPath}));
      if (o.Overlap == foInside && chain.Exists)
        F.ExcludedDirs.push_back(chain.Ids.front());
    }
  }
  return true;
}

bool TFolderDestination::CheckLocal(QString &errorText) {
  const QString buDir = F.Host.CommandLine.BuDir;
  F.State.DisplayDest = F.State.BaseDest;
  if (!buDir.isEmpty())
    F.State.DisplayDest =
        IsAbsolutePath(buDir) ? buDir : AddPathDelimiter(F.State.BaseDest) + buDir;
  F.Progress.SetDestination(F.State.DisplayDest);
  F.Progress.SetLockStatus(1);
  const bool mayPrompt = F.State.ErrorPromptFlag && F.State.Ask().CanAsk();
  // A link that another user planted where the destination should be would
  // send the backup (and its deletions) into that user's choice of folder.
  if (const qint64 owner = ForeignLinkOwner(F.State.DisplayDest); owner >= 0) {
    errorText = SafeFormat(_("The destination \"%s\" is reached through a link of another user "
                             "(%u) and is not followed"),
                           {F.State.DisplayDest, owner});
    return false;
  }
  QString path = F.State.DisplayDest;
  QString label;
  bool usable = false;
  const int resolved = ResolveVolumePath(path, label, mayPrompt, F.State.Ask());
  if (resolved == vpResolved) {
    F.State.DisplayDest = path;
    usable = F.State.Simulate || TestWrite(path);
    if (!usable)
      errorText = SafeFormat(_("Could not write to path \"%s\"!"), {path});
  } else if (resolved == vpOrdinary) {
    if (!IsAbsolutePath(path)) {
      path = QDir::current().absoluteFilePath(path);
      F.State.DisplayDest = path;
    }
    usable = ReachLocalPath(path, errorText);
  }
  if (usable && !F.State.Simulate && !F.MakeFolder(F.State.DisplayDest)) {
    usable = false;
    errorText = SafeFormat(_("Could not write to path \"%s\"!"), {F.State.DisplayDest});
  }
  return usable;
}

bool TFolderDestination::ReachLocalPath(const QString &path, QString &errorText) {
  const bool mayPrompt = F.State.ErrorPromptFlag && F.State.Ask().CanAsk();
  int category = GetDriveCategory(path);
  bool reconnected = false;
  if (category == dcNotAvailable && ReconnectNetPath(path)) {
    reconnected = true;
    category = GetDriveCategory(path);
  }
  // A removable medium (or one whose mount place is empty) must be there.
  auto waitForMedium = [&](bool allowPrompt) {
    QString volumeLabel;
    while (!GetDriveVolumeLabel(path, volumeLabel) || GetDriveCategory(path) == dcNotAvailable) {
      if (!allowPrompt ||
          !F.State.Ask().RetryDialog(
              SafeFormat(_("Drive \"%s\" not ready!\r\nPlease insert medium!"), {DriveOf(path)})))
        return false;
    }
    return true;
  };
  bool usable = false;
  switch (category) {
  case dcNotAvailable:
    usable = !reconnected && waitForMedium(mayPrompt);
    if (!usable)
      errorText = SafeFormat(_("Drive \"%s\" not ready!"), {DriveOf(path)});
    break;
  case dcRemovable:
    usable = waitForMedium(mayPrompt);
    if (!usable)
      errorText = SafeFormat(_("Drive \"%s\" not ready!"), {DriveOf(path)});
    break;
  case dcNetwork:
    usable = ConnectShare(path, errorText);
    break;
  default:
    usable = F.State.Simulate || TestWrite(path);
    if (!usable)
      errorText = SafeFormat(_("Could not write to path \"%s\"!"), {path});
    break;
  }
  return usable;
}

bool TFolderDestination::ConnectShare(const QString &path, QString &errorText) {
  const TTaskSettings &s = F.Task;
  QString password = s.UserPwd;
  if (!s.UserAccount.isEmpty() && password.isEmpty() && F.State.WaitValue == 0) {
    QByteArray answer;
    const bool asked =
        F.State.Ask().CanAsk() &&
        F.State.Ask().AskPassword(
            F.State.TaskCaption,
            SafeFormat(_("Network connection to \"%s\" for user \"%s\" requires a password!"),
                       {path, s.UserAccount}),
            false, answer) == mrOk;
    if (!asked)
      return false;
    password = QString::fromUtf8(answer);
  }
  const int code = ConnectNetworkPath(
      path, QString(), MakeUserAccount(s.UserAccount, password), F.State.Simulate,
      F.State.WaitValue == 0 && F.State.Ask().CanAsk(), F.State.Ask());
  const bool usable = (code & 0xFFFF) == 0 || code == NetErrorNotConnected;
  if (!usable)
    errorText = _("Error connecting to network resource: ") + GetSystemErrorText(code);
  return usable;
}

bool TFolderDestination::TestWrite(const QString &dest) {
  const TTaskSettings &s = F.Task;
  const QString first = F.Dirs.empty() ? QString() : F.Dirs.front().SPath;
  QString below = RemoveDrive(first);
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  QString folder = dest;
  switch (s.DestMode) {
  case dsmRoot:
    folder = JoinPath(dest, ExtractLastDir(below));
    break;
  case dsmOrigin:
  case dsmZipOrg:
    folder = JoinPath(dest, below);
    break;
  case dsmDrives:
  case dsmZipDir:
    folder = JoinPath(dest, GetDriveDirName(s.DriveId, ExtractFileDrive(first)));
    break;
  default:
    break;
  }
  return TestDirectoryWrite(WriteTestFolder(dest, folder));
}

QString TFolderDestination::WriteTestFolder(const QString &dest, const QString &folder) {
  // The copies of read-only source folders are the run's to open
  // (platform/FolderModes.h): the test goes to the nearest level above
  // them, where the run writes as it finds it.
  const auto below = [&dest](const QString &dir) {
    return IsSubPath(dest, dir) && !IsSamePath(dir, dest);
  };
  QString at = folder;
  while (below(at) && !XlDirectoryExists(at, false))
    at = GetParentDir(at);
  if (!IsClosedToOwner(at))
    return folder;
  while (below(at) && IsClosedToOwner(at))
    at = GetParentDir(at);
  return at;
}

// ---- The store -------------------------------------------------------------------

TFolderDestination::TFolderDestination(const TDestInputs &Inputs)
    : TDestCommon(Inputs), FWalk(MakeLocalDestWalk(*this, F)), FSync(MakeLocalDestSync(*this, F)),
      FPlaces(MakeLocalDestPlaces(*this, F)), FEnd(MakeLocalDestEnd(*this, F)),
      FUploads(MakeNoUploads()) {}

TFolderDestination::~TFolderDestination() = default;

bool TFolderDestination::EnterStepFolder(const QString &Folder) {
  F.State.BaseDir = JoinPath(F.State.BaseDir, Folder);
  return F.State.Simulate || F.MakeFolder(F.State.BaseDir);
}

TDestStore &TFolderDestination::Store() {
  if (FOverride)
    return *FOverride;
  if (!FStore) {
    // Every deleting call on a local folder passes the guard's layer. The
    // base folder is opened once, from "/" without following another
    // user's link, and every call works below that open folder. (The
    // guard first: a new one lets go of the store.)
    TDeleteGuard &guard = Guard();
    FStore = std::make_unique<TLocalStore>(QDir::cleanPath(F.State.BaseDir));
    FGuarded = std::make_unique<TGuardedStore>(*FStore, guard);
  }
  return *FGuarded;
}

void TFolderDestination::ForgetStore() {
  FGuarded.reset();
  FStore.reset();
}

TGuardVerdict TFolderDestination::Permit(const QString &Folder) {
  if (!FOverride) {
    (void)Store();
    if (const QString rel = StorePath(Folder); rel != QLatin1String(".."))
      return FGuarded->Permit(rel);
  }
  return Guard().Permit(Folder);
}

TOpenFolderRef TFolderDestination::LocalBase() {
  if (FOverride)
    return nullptr;
  (void)Store();
  return FStore->BaseFolder();
}

int TFolderDestination::OpenStoreFolder(const QString &StoreDir, TOpenFolderRef &Folder,
                                        bool CallerChecks, TFileMeta *Entered,
                                        TFileHandle *Opened) {
  Folder.reset();
  TLocalStore *local = LocalStore();
  if (!local || StoreDir == QLatin1String(".."))
    return ERROR_NOT_SUPPORTED;
  return local->EnterFolder(StoreDir, false, Folder, CallerChecks, Entered, Opened).Code;
}

TWriterOpener TFolderDestination::WorkerOpener(const QString &Path) {
  const QString path = StorePath(Path);
  if (path.isEmpty() || path == QStringLiteral(".."))
    return {};
  return Store().WorkerOpener(path);
}

TCopiesOpenerRef TFolderDestination::CopiesOpener() {
  if (FOverride)
    return nullptr;
  (void)Store();
  return FGuarded->CopiesOpener();
}

TStoreTraits TFolderDestination::Traits() const {
  return FOverride ? FOverride->Traits() : TLocalStore::FolderTraits();
}

QString TFolderDestination::StoreBase() const {
  return F.State.BaseDir;
}

QString TFolderDestination::StorePath(const QString &Path) const {
  // Asked for every file: the texts are cleaned (and copied) only where
  // they need it.
  const QString &given = F.State.BaseDir;
  if (given.isEmpty())
    return QStringLiteral(".."); // no base folder yet: nothing lies below it
  const QString path = CleanPath(Path);
  // A clean path that starts with the base up to a delimiter shows the base
  // clean (but for a trailing delimiter): it is not looked at again.
  if (const qsizetype below = given.endsWith(u'/') ? given.size() : given.size() + 1;
      path.size() > below && path[below - 1] == u'/' && path.startsWith(given))
    return path.mid(below);
  const QString base = CleanPath(given);
  if (path == base)
    return QString();
  const qsizetype below = base.endsWith(u'/') ? base.size() : base.size() + 1;
  return path.size() > below && path.startsWith(base) && path[below - 1] == u'/'
             ? path.mid(below)
             : QStringLiteral("..");
}

QString TFolderDestination::StorePathBelow(const QString &Path, const QString &FolderStore,
                                           const QString &Name) const {
  // The folder's clean path (not the root) below the base, or the base
  // itself, and a plain name: cleaning the joined path keeps the name as
  // the last component of the folder's cleaned path, so its part below the
  // base is the folder's with the name.
  if (FolderStore == QLatin1String("..") || F.State.BaseDir.isEmpty() || !IsPlainName(Name))
    return StorePath(Path);
  return JoinStorePath(FolderStore, Name);
}

} // namespace kelbrin
