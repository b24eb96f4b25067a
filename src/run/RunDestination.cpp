// The destination of a run (TRunDestination, RunDestination.h): its
// preparation - the check, connection and write test of a local, removable
// or network destination, the folder the run writes into (BaseDir) with the
// folder of an alternating schedule step, the overlap with the sources - and
// its store; and the shadow copy of the first source folder's volume.

#include "run/RunDestination.h"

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
#include "run/RunDestServer.h"
#include "run/RunDestSync.h"
#include "run/RunDestTree.h"
#include "run/RunDestUploads.h"
#include "run/RunDestWalk.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "store/FtpConnection.h"
#include "store/FtpStore.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/LogPrefixes.h"
#include "task/TaskChecks.h"

#include <QDir>

namespace kelbrin {

namespace {

// Whether the destination is a connected server's folder: the run's medium,
// chosen once at its start (TRunState::Medium), and the connection that
// Prepare makes.
bool OnServer(const TRunState &state, const TDestServer &server) {
  return state.Medium == TDestMedium::Server && server.Connection();
}

// The volume shown in the "not ready" messages.
QString DriveOf(const QString &path) {
  const QString root = GetPathVolumeRoot(path);
  return root.isEmpty() ? path : root;
}

} // namespace

// ---- Destination -------------------------------------------------------------------

bool TRunDestination::Prepare() {
  F.State.DestUsable = false;
  F.State.MarkerTime = 0;
  F.State.StepText.clear();
  // Reaching the destination is the medium's own: a folder's medium, share
  // and a write test, or a server's connection, login and base folder. The
  // run's folder below it (an alternating schedule's step) is formed the
  // same way for both; a folder is then set against the sources.
  if (F.State.Medium == TDestMedium::Server) {
    F.State.DisplayDest = F.State.BaseDest;
    F.RemoveStaleWorkFolders();
    const QString volume = F.Dirs.empty() ? QString() : F.Dirs.front().VName;
    F.State.DestUsable = FServer->Connect(volume, F.State.DisplayDest) && SetRunFolder();
    if (!F.State.DestUsable && F.Results.Status() == bsOK) {
      // Not usable (a cancelled password prompt ends the run as cancelled).
      F.ExitCode.Report(TExitCode::DestNotFound);
      F.Mail.LogAndAdd(TLogLevel::Short,
                       QStringLiteral("  ==> ") +
                           SafeFormat(_("FTP server: %s"), {F.State.DisplayDest}));
    }
    return F.State.DestUsable;
  }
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

bool TRunDestination::ReachLocal() {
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

bool TRunDestination::CheckOverlap() {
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

void TRunDestination::NewGuard() {
  // The store layer of the old guard goes with it.
  ForgetStore();
  FGuard = std::make_unique<TDeleteGuard>();
  for (const TExtensionList &entry : F.Dirs)
    FGuard->AddReadFolder(entry.SPath);
}

TDeleteGuard &TRunDestination::Guard() {
  if (!FGuard)
    NewGuard();
  return *FGuard;
}

bool TRunDestination::CheckLocal(QString &errorText) {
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

bool TRunDestination::ReachLocalPath(const QString &path, QString &errorText) {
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

bool TRunDestination::ConnectShare(const QString &path, QString &errorText) {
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

bool TRunDestination::TestWrite(const QString &dest) {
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

QString TRunDestination::WriteTestFolder(const QString &dest, const QString &folder) {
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

// ---- Run folder ----------------------------------------------------------------------

bool TRunDestination::SetRunFolder() {
  TTaskSettings &s = F.Task;
  F.State.BaseDir = F.State.DisplayDest;
  const int nr = F.State.AutoNr;
  const TAutoTask *task = nr >= 1 && nr <= static_cast<int>(F.Host.AutoTasks.size())
                              ? &F.Host.AutoTasks[static_cast<size_t>(nr - 1)]
                              : nullptr;
  bool created = true;
  if (F.State.SpecMode) {
    s.UseArchiv = *F.State.SpecMode != TBackupMode::Full;
    s.ResArchiv = *F.State.SpecMode != TBackupMode::Differential;
    if (*F.State.SpecMode != TBackupMode::Full && !IsZipDestMode(s.DestMode))
      F.State.ClearDest = true;
  } else if (task && task->SchedProps.StepMode >= 1) {
    TakeScheduleStep(task->SchedProps, created);
  }
  WriteModeLine();
  F.Progress.SetLockStatus(0);
  if (!created) {
    const QString line = SafeFormat(_("Could not create directory: \"%s\""), {F.State.BaseDir});
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + line);
    F.Results.Fail(SafeFormat(_("Could not create directory:\r\n\"%s\""), {F.State.BaseDir}));
    return false;
  }
  return true;
}

void TRunDestination::TakeScheduleStep(const TSchedule &sched, bool &created) {
  TTaskSettings &s = F.Task;
  QString folder = (sched.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW")) +
                   QString::number(sched.AktZyk).rightJustified(sched.NumZyk >= 100 ? 3 : 2, u'0');
  if (sched.SchedMode != smNormal) {
    if (F.State.BuMode == TBackupMode::Full) {
      if (s.UseArchiv)
        F.State.ClearDest = false;
      s.UseArchiv = false;
      s.ResArchiv = true;
      folder += u'F';
    } else {
      F.State.ClearDest = !IsZipDestMode(s.DestMode);
      s.UseArchiv = true;
      s.ResArchiv = F.State.BuMode == TBackupMode::Incremental;
      folder += F.State.BuMode == TBackupMode::Incremental ? u'I' : u'D';
    }
  }
  if (F.State.Medium == TDestMedium::Server) {
    F.State.BaseDir += u'/' + folder;
    created = FServer->EnterStepFolder(folder);
  } else {
    F.State.BaseDir = JoinPath(F.State.BaseDir, folder);
    if (!F.State.Simulate)
      created = F.MakeFolder(F.State.BaseDir);
  }
  if (sched.StepMode != 1) {
    F.State.StepText =
        QStringLiteral(" (") + _("week") + u' ' + QString::number(sched.AktZyk) + u')';
  } else if (sched.NumZyk % 7 != 0) {
    F.State.StepText =
        QStringLiteral(" (") + _("day") + u' ' + QString::number(sched.AktZyk) + u')';
  } else {
    const int n = sched.AktZyk - 1;
    const QString day = GetLongDayName(n % 7 + 1);
    F.State.StepText =
        QStringLiteral(" (") +
        (sched.NumZyk == 7 ? day : QString::number(n / 7 + 1) + QStringLiteral(". ") + day) + u')';
  }
}

void TRunDestination::WriteModeLine() {
  const TTaskSettings &s = F.Task;
  const QString caption = _("Backup mode");
  QString line = caption + QStringLiteral(": ");
  if (IsZipDestMode(s.DestMode))
    line += _("Create new zip archives");
  else
    line += F.State.ModeText + u' ' + _("to") + QStringLiteral(" \"") + F.State.BaseDir + u'"';
  if (F.State.ClearDest)
    F.State.MarkerTime = End().ReadMarker();
  F.Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ") + line);
  if (F.Log.CurrentLogMode() == lgVerbose && !F.State.ClearDest &&
      (BackupModeIndex(s) == 0 || IsZipDestMode(s.DestMode))) {
    QString detail;
    if (s.UseArchiv) {
      detail = _("Archive mark:") + u' ' + _("Use");
      if (s.ResArchiv)
        detail += QStringLiteral(" + ") + _("Reset");
      if (s.ArchFile)
        detail += QStringLiteral(" (") + _("Only files with archive mark set") + u')';
    } else if (!IsZipDestMode(s.DestMode)) {
      detail = _("Compare timestamps");
      if (s.ResArchiv)
        detail += QStringLiteral(" (") + _("Archive mark:") + u' ' + _("Reset") + u')';
    }
    if (!detail.isEmpty())
      F.Log.WriteToLog(TLogLevel::Verbose, QString(caption.size() + 4, u' ') + detail);
  }
}

// ---- The destination as a store ------------------------------------------------------

TRunDestination::TRunDestination(const TDestInputs &Inputs)
    : F(Inputs), FServer(std::make_unique<TDestServer>(F)),
      FTree(std::make_unique<TDestTree>(*this, F)), FLocalSync(MakeLocalDestSync(*this, F)),
      FServerSync(MakeServerDestSync(*this, F)), FLocalWalk(MakeLocalDestWalk(*this, F)),
      FServerWalk(MakeServerDestWalk(*this, F)), FLocalPlaces(MakeLocalDestPlaces(*this, F)),
      FServerPlaces(MakeServerDestPlaces(*this, F)), FLocalEnd(MakeLocalDestEnd(*this, F)),
      FServerEnd(MakeServerDestEnd(*this, F)),
      FServerUploads(MakeServerUploads([this]() -> TFtpStore & {
        (void)Store(); // made for the connection and base folder of now
        return *FFtp;
      })),
      FNoUploads(MakeNoUploads()) {}

TRunDestination::~TRunDestination() = default;

TDestStore &TRunDestination::Store() {
  if (FOverride)
    return *FOverride;
  const bool server = OnServer(F.State, *FServer);
  TFtpConnection *const connection = server ? FServer->Connection() : nullptr;
  const QString &base = server ? FServer->Base() : F.State.BaseDir;
  // Asked for every copy: compared without making a text.
  if (!FStore || connection != FStoreServer || base != FStoreBase) {
    FGuarded.reset();
    FStore.reset();
    FLocal = nullptr;
    FFtp = nullptr;
    if (server) {
      auto ftp = std::make_unique<TFtpStore>(*connection, base);
      FFtp = ftp.get();
      FStore = std::move(ftp);
    } else {
      // Every deleting call on a local folder passes the guard's layer. The
      // base folder is opened once, from "/" without following another
      // user's link, and every call works below that open folder. (The
      // guard first: a new one lets go of the store.)
      TDeleteGuard &guard = Guard();
      auto local = std::make_unique<TLocalStore>(QDir::cleanPath(F.State.BaseDir));
      FLocal = local.get();
      FGuarded = std::make_unique<TGuardedStore>(*local, guard);
      FStore = std::move(local);
    }
    FStoreServer = connection;
    FStoreBase = base;
  }
  return FGuarded ? static_cast<TDestStore &>(*FGuarded) : *FStore;
}

void TRunDestination::ForgetStore() {
  FGuarded.reset();
  FStore.reset();
  FLocal = nullptr;
  FFtp = nullptr;
}

TGuardVerdict TRunDestination::Permit(const QString &Folder) {
  if (!OnServer(F.State, *FServer) && !FOverride) {
    (void)Store();
    if (const QString rel = StorePath(Folder); FGuarded && rel != QLatin1String(".."))
      return FGuarded->Permit(rel);
  }
  return Guard().Permit(Folder);
}

TOpenFolderRef TRunDestination::LocalBase() {
  if (FOverride || F.State.Medium == TDestMedium::Server)
    return nullptr;
  (void)Store();
  return FLocal ? FLocal->BaseFolder() : nullptr;
}

int TRunDestination::OpenDestFolder(const QString &Path, TOpenFolderRef &Folder) {
  Folder.reset();
  TLocalStore *local = LocalStore();
  const QString rel = local ? StorePath(Path) : QString();
  if (!local || rel == QLatin1String(".."))
    return ERROR_NOT_SUPPORTED;
  return local->EnterFolder(rel, false, Folder).Code;
}

TWriterOpener TRunDestination::WorkerOpener(const QString &Path) {
  // A server's copies travel through the FTP workers (RunUpload.h).
  if (OnServer(F.State, *FServer))
    return {};
  const QString path = StorePath(Path);
  if (path.isEmpty() || path == QStringLiteral(".."))
    return {};
  return Store().WorkerOpener(path);
}

TCopiesOpenerRef TRunDestination::CopiesOpener() {
  if (FOverride || F.State.Medium == TDestMedium::Server)
    return nullptr;
  (void)Store();
  return FGuarded ? FGuarded->CopiesOpener() : nullptr;
}

// The one place that chooses the rules of the medium: a local folder's, or a
// server's (a test's store answers for itself).
TDestSync &TRunDestination::Sync() {
  return Traits().LocalFiles ? *FLocalSync : *FServerSync;
}

TDestWalk &TRunDestination::Walk() {
  return Traits().LocalFiles ? *FLocalWalk : *FServerWalk;
}

TDestPlaces &TRunDestination::Places() {
  return Traits().LocalFiles ? *FLocalPlaces : *FServerPlaces;
}

TDestEnd &TRunDestination::End() {
  return Traits().LocalFiles ? *FLocalEnd : *FServerEnd;
}

TDestUploads &TRunDestination::Uploads() {
  return OnServer(F.State, *FServer) && !FOverride ? *FServerUploads : *FNoUploads;
}

TStoreTraits TRunDestination::Traits() const {
  if (FOverride)
    return FOverride->Traits();
  return F.State.Medium == TDestMedium::Server ? TFtpStore::ServerTraits()
                                               : TLocalStore::FolderTraits();
}

bool TRunDestination::HasStore() const {
  return FOverride || F.State.Medium != TDestMedium::Server || FServer->Connection();
}

bool TRunDestination::Reachable() {
  return HasStore() && Store().Reachable().Ok();
}

QString TRunDestination::StorePath(const QString &Path) const {
  if (OnServer(F.State, *FServer)) {
    const QString &serverBase = FServer->Base();
    const QString base = serverBase.endsWith(u'/') ? serverBase : serverBase + u'/';
    const QString path = Path.endsWith(u'/') ? Path.chopped(1) : Path;
    if (path == serverBase || path + u'/' == base)
      return QString();
    // Outside the base folder: a path that the store refuses.
    return path.startsWith(base) ? path.mid(base.size()) : QStringLiteral("..");
  }
  // Asked for every file: the texts are cleaned (and copied) only where
  // they need it.
  const QString base = CleanPath(F.State.BaseDir);
  if (base.isEmpty())
    return QStringLiteral(".."); // no base folder yet: nothing lies below it
  const QString path = CleanPath(Path);
  if (path == base)
    return QString();
  const qsizetype below = base.endsWith(u'/') ? base.size() : base.size() + 1;
  return path.size() > below && path.startsWith(base) && path[below - 1] == u'/'
             ? path.mid(below)
             : QStringLiteral("..");
}

} // namespace kelbrin
