// Destination preparation: the shadow copy of the first source folder's
// volume, the check, connection and write test of a local, removable or
// network destination, and the folder the run writes into (BaseDir) with the
// folder of an alternating schedule step.
//
// A destination on a medium that is not there is never created on the file
// system below it: the drive category says "not available" for a path below
// the mount places of removable media, and such a destination is refused
// before any folder is made.

#include "run/RunDestination.h"
#include "run/BackupRun.h"

#include "copyengine/VssUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinNet.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "store/FtpStore.h"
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

// ---- Shadow copy -----------------------------------------------------------------

void TBackupRun::CreateShadowCopy() {
  VssDocument.clear();
  ReplSourceDrv.clear();
  if (Model.Dirs.empty())
    return;
  const QString drive = AddPathDelimiter(GetPathVolumeRoot(Model.Dirs.front().SPath));
  Mail.LogAndAdd(1, ProgramPrefix +
                        SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {drive}));
  Progress.SetDestination(BaseDest);
  Progress.SetPrompt(SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {drive}));
  Progress.SetStepStyle(true);
  std::unique_ptr<TVssThread> thread;
  try {
    thread = CreateVssThread(drive, true);
    thread->SetLogFileName(GetLogDir() + QStringLiteral("KlVss.log"));
    thread->SetWriteLog(ProgramContext().ProgSettings.OtherSettings.VssLog);
    thread->SetOnStatusMessage([this](const QString &text) { Progress.SetPrompt(text); });
    thread->Start();
    thread->WriteLineToLog(_("Kelbrin Backup is creating a Volume Shadow Copy: ") +
                           Host.Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    while (!thread->WaitFor(100))
      Supervisor.HandleRequests();
  } catch (const EKlError &) {
    // The provider failed before its worker ran: the same as a failed copy.
  }
  if (thread && thread->Done() && thread->Success()) {
    VssDocument = GetProgramTempDir() + QStringLiteral("VssBackupDoc.xml");
    try {
      thread->SaveBackupComponentsDocument(VssDocument);
    } catch (const EKlError &) {
      VssDocument.clear();
    }
    ReplSourceDrv = drive + u'=' + thread->ShadowDeviceName();
    Log.WriteToLog(1, ProgramPrefix + SafeFormat(_("Volume Shadow Copy was created: %s"),
                                                 {thread->ShadowDeviceName()}));
    VssThread = std::move(thread);
  } else {
    if (thread && thread->Done())
      thread->WriteLineToLog(QStringLiteral("\r\nSnapshot creation failed"));
    Mail.LogAndAdd(
        1, ErrorPrefix +
               SafeFormat(_("Creating of Volume Shadow Copy for drive %s failed!"), {drive}));
  }
  Progress.SetStepStyle(false);
}

// ---- Destination -------------------------------------------------------------------

bool TBackupRun::PrepareDestination() {
  const TTaskSettings &s = Model.Settings;
  DestUsable = false;
  MarkerTime = 0;
  StepText.clear();
  // Reaching the destination is the medium's own: a folder's medium, share
  // and a write test, or a server's connection, login and base folder. The
  // run's folder below it (an alternating schedule's step) is formed the
  // same way for both; a folder is then set against the sources.
  if (s.BuFtp) {
    DisplayDest = BaseDest;
    RemoveStaleFtpWorkFolders();
    const QString volume = Model.Dirs.empty() ? QString() : Model.Dirs.front().VName;
    DestUsable = Destination.ConnectServer(volume, DisplayDest) && SetRunFolder();
    if (!DestUsable && BuStatus == bsOK) {
      // Not usable (a cancelled password prompt ends the run as cancelled).
      ExitCode.Report(ecDestNotFound);
      Mail.LogAndAdd(1, QStringLiteral("  ==> ") + SafeFormat(_("FTP server: %s"), {DisplayDest}));
    }
    return DestUsable;
  }
  DestUsable = ReachLocalDestination();
  if (!DestUsable || !SetRunFolder())
    return false;
  // The folder of a schedule step is never reached through a link either.
  if (const QString link = FirstLinkBelow(DisplayDest, BaseDir); !link.isEmpty()) {
    ErrorText = SafeFormat(_("Link at the destination is not followed: \"%s\""), {link});
    Mail.LogAndAdd(1, ErrorPrefix + ErrorText);
    ExitCode.Report(ecDestNotFound);
    return false;
  }
  return CheckDestinationOverlap();
}

bool TBackupRun::ReachLocalDestination() {
  QString errorText;
  const bool usable = CheckLocalDestination(errorText);
  if (!errorText.isEmpty())
    Log.WriteToLog(1, ErrorPrefix + errorText);
  if (!usable) {
    Progress.SetLockStatus(0);
    ExitCode.Report(ecDestNotFound);
    ErrorText = SafeFormat(_("Directory \"%s\" not available for backup!"), {DisplayDest});
    Mail.LogAndAdd(1, ErrorPrefix + ErrorText);
    return false;
  }
  TargetType = GetFileSystem(DisplayDest);
  QString volume;
  QString user;
  const bool asUser = GetLastNetUser(user);
  if (GetDriveCategory(DisplayDest) == dcNetwork && !GetLastNetShare().isEmpty())
    volume = GetLastNetShare() + QStringLiteral(" - ");
  volume += SizeToText(GetFreeDiskSpace(DisplayDest)) + _(" free of ") +
            SizeToText(GetTotalDiskSpace(DisplayDest));
  Mail.LogAndAdd(1, QStringLiteral("  ") + _("Destination volume: ") + volume);
  Log.WriteToLog(2, QStringLiteral("  ") + _("File system: ") + GetFileSystemName(TargetType));
  if (asUser)
    Log.WriteToLog(1, QStringLiteral("  ==> ") + SafeFormat(_("Connected as \"%s\""), {user}));
  else
    Log.WriteToLog(2, QStringLiteral("  ") + GetUserNameText());
  return true;
}

bool TBackupRun::CheckDestinationOverlap() {
  const TTaskSettings &s = Model.Settings;
  FExcludedDirs.clear();
  FExcludedLogged = false;
  // Steps that delete or replace what they find at the destination.
  const bool destructive = ClearDest || SyncRun || s.KeepBak || s.SourceDelete;
  // Modes that put a folder's files straight into the destination, not
  // below a path of their own.
  const bool flat = s.DestMode == dsmOneDir || s.DestMode == dsmRoot;
  std::vector<TFolderChain> dests{ResolveFolderChain(DisplayDest)};
  if (!IsSamePath(BaseDir, DisplayDest))
    dests.push_back(ResolveFolderChain(BaseDir));
  for (const TExtensionList &entry : Model.Dirs) {
    const TFolderChain source = ResolveFolderChain(entry.SPath);
    if (!source.Exists)
      continue;
    for (const TFolderChain &dest : dests) {
      const TFolderOverlap overlap = FolderOverlap(dest, source);
      QString why;
      if (overlap == foSame)
        why = _("The destination is the source folder \"%s\"");
      else if (overlap == foHolds && (destructive || flat))
        why = _("The destination holds the source folder \"%s\"");
      else if (overlap == foInside && destructive)
        why = _("The destination lies inside the source folder \"%s\"");
      if (!why.isEmpty()) {
        ErrorText = SafeFormat(why, {entry.SPath});
        Mail.LogAndAdd(1, ErrorPrefix + ErrorText);
        Mail.LogAndAdd(1, ErrorPrefix + _("Nothing was deleted at the destination"));
        ExitCode.Report(ecDestNotFound);
        return false;
      }
      if (overlap == foInside && dest.Exists)
        FExcludedDirs.push_back(dest.Ids.front());
    }
  }
  return true;
}

bool TBackupRun::CheckLocalDestination(QString &errorText) {
  const TTaskSettings &s = Model.Settings;
  const QString buDir = Host.CommandLine.BuDir;
  DisplayDest = BaseDest;
  if (!buDir.isEmpty())
    DisplayDest = IsAbsolutePath(buDir) ? buDir : AddPathDelimiter(BaseDest) + buDir;
  Progress.SetDestination(DisplayDest);
  Progress.SetLockStatus(1);
  const bool mayPrompt = ErrorPromptFlag && Interaction().CanAsk();
  // A link that another user planted where the destination should be would
  // send the backup (and its deletions) into that user's choice of folder.
  if (const qint64 owner = ForeignLinkOwner(DisplayDest); owner >= 0) {
    errorText = SafeFormat(_("The destination \"%s\" is reached through a link of another user "
                             "(%u) and is not followed"),
                           {DisplayDest, owner});
    return false;
  }
  QString path = DisplayDest;
  QString label;
  bool usable = false;
  const int resolved = ResolveVolumePath(path, label, mayPrompt);
  if (resolved == vpResolved) {
    DisplayDest = path;
    usable = Simulate || TestDestinationWrite(path);
    if (!usable)
      errorText = SafeFormat(_("Could not write to path \"%s\"!"), {path});
  } else if (resolved == vpOrdinary) {
    if (!IsAbsolutePath(path)) {
      path = QDir::current().absoluteFilePath(path);
      DisplayDest = path;
    }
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
            !Interaction().RetryDialog(
                SafeFormat(_("Drive \"%s\" not ready!\r\nPlease insert medium!"), {DriveOf(path)})))
          return false;
      }
      return true;
    };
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
    case dcNetwork: {
      QString password = s.UserPwd;
      bool asked = true;
      if (!s.UserAccount.isEmpty() && password.isEmpty() && WaitValue == 0) {
        QByteArray answer;
        asked =
            Interaction().CanAsk() &&
            Interaction().AskPassword(
                TaskCaption,
                SafeFormat(_("Network connection to \"%s\" for user \"%s\" requires a password!"),
                           {path, s.UserAccount}),
                false, answer) == mrOk;
        password = QString::fromUtf8(answer);
      }
      if (!asked)
        break;
      const int code = ConnectNetworkPath(path, QString(), MakeUserAccount(s.UserAccount, password),
                                          Simulate, WaitValue == 0 && Interaction().CanAsk());
      usable = (code & 0xFFFF) == 0 || code == NetErrorNotConnected;
      if (!usable)
        errorText = _("Error connecting to network resource: ") + GetSystemErrorText(code);
      break;
    }
    default:
      usable = Simulate || TestDestinationWrite(path);
      if (!usable)
        errorText = SafeFormat(_("Could not write to path \"%s\"!"), {path});
      break;
    }
  }
  if (usable && !Simulate && !FileOps.CreateDestDir(DisplayDest, false)) {
    usable = false;
    errorText = SafeFormat(_("Could not write to path \"%s\"!"), {DisplayDest});
  }
  return usable;
}

bool TBackupRun::TestDestinationWrite(const QString &dest) {
  const TTaskSettings &s = Model.Settings;
  const QString first = Model.Dirs.empty() ? QString() : Model.Dirs.front().SPath;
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
  return TestDirectoryWrite(folder);
}

// ---- Run folder ----------------------------------------------------------------------

bool TBackupRun::SetRunFolder() {
  TTaskSettings &s = Model.Settings;
  BaseDir = DisplayDest;
  const TAutoTask *task = AutoNr >= 1 && AutoNr <= static_cast<int>(Host.AutoTasks.size())
                              ? &Host.AutoTasks[static_cast<size_t>(AutoNr - 1)]
                              : nullptr;
  bool created = true;
  if (SpecMode >= 1 && SpecMode <= 3) {
    s.UseArchiv = SpecMode >= 2;
    s.ResArchiv = SpecMode != 2;
    if (SpecMode >= 2 && !IsZipDestMode(s.DestMode))
      ClearDest = true;
  } else if (task && task->SchedProps.StepMode >= 1) {
    const TSchedule &sched = task->SchedProps;
    QString folder =
        (sched.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW")) +
        QString::number(sched.AktZyk).rightJustified(sched.NumZyk >= 100 ? 3 : 2, u'0');
    if (sched.SchedMode != smNormal) {
      if (BuMode == 1) {
        if (s.UseArchiv)
          ClearDest = false;
        s.UseArchiv = false;
        s.ResArchiv = true;
        folder += u'F';
      } else {
        ClearDest = !IsZipDestMode(s.DestMode);
        s.UseArchiv = true;
        s.ResArchiv = BuMode == 3;
        folder += BuMode == 3 ? u'I' : u'D';
      }
    }
    if (s.BuFtp) {
      BaseDir += u'/' + folder;
      created = Destination.EnterStepFolder(folder);
    } else {
      BaseDir = JoinPath(BaseDir, folder);
      if (!Simulate)
        created = FileOps.CreateDestDir(BaseDir, false);
    }
    if (sched.StepMode != 1) {
      StepText = QStringLiteral(" (") + _("week") + u' ' + QString::number(sched.AktZyk) + u')';
    } else if (sched.NumZyk % 7 != 0) {
      StepText = QStringLiteral(" (") + _("day") + u' ' + QString::number(sched.AktZyk) + u')';
    } else {
      const int n = sched.AktZyk - 1;
      const QString day = GetLongDayName(n % 7 + 1);
      StepText =
          QStringLiteral(" (") +
          (sched.NumZyk == 7 ? day : QString::number(n / 7 + 1) + QStringLiteral(". ") + day) +
          u')';
    }
  }
  WriteModeLine();
  Progress.SetLockStatus(0);
  if (!created) {
    const QString line = SafeFormat(_("Could not create directory: \"%s\""), {BaseDir});
    Mail.LogAndAdd(1, ErrorPrefix + line);
    ErrorText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {BaseDir});
    return false;
  }
  return true;
}

void TBackupRun::WriteModeLine() {
  const TTaskSettings &s = Model.Settings;
  const QString caption = _("Backup mode");
  QString line = caption + QStringLiteral(": ");
  if (IsZipDestMode(s.DestMode))
    line += _("Create new zip archives");
  else
    line += ModeText + u' ' + _("to") + QStringLiteral(" \"") + BaseDir + u'"';
  if (ClearDest)
    MarkerTime = ReadDestMarker();
  Mail.LogAndAdd(1, QStringLiteral("  ") + line);
  if (Log.CurrentLogMode() == 3 && !ClearDest &&
      (BackupModeIndex(s) == 0 || IsZipDestMode(s.DestMode))) {
    QString detail;
    if (s.UseArchiv) {
      detail = _("Archive bit:") + u' ' + _("Use");
      if (s.ResArchiv)
        detail += QStringLiteral(" + ") + _("Reset");
      if (s.ArchFile)
        detail += QStringLiteral(" (") + _("Only files with archive bit set") + u')';
    } else if (!IsZipDestMode(s.DestMode)) {
      detail = _("Compare timestamps");
      if (s.ResArchiv)
        detail += QStringLiteral(" (") + _("Archive bit:") + u' ' + _("Reset") + u')';
    }
    if (!detail.isEmpty())
      Log.WriteToLog(3, QString(caption.size() + 4, u' ') + detail);
  }
}

// ---- The destination as a store ------------------------------------------------------

TRunDestination::TRunDestination(const TDestInputs &Inputs) : F(Inputs) {}

TRunDestination::~TRunDestination() = default;

TDestStore &TRunDestination::Store() {
  if (FOverride)
    return *FOverride;
  const bool server = F.Task.BuFtp && FServer;
  const QString key = server ? QStringLiteral("ftp:%1:").arg(quintptr(FServer.get())) + FServerBase
                             : QStringLiteral("file:") + F.LocalBase;
  if (!FStore || key != FKey) {
    FStore.reset();
    if (server)
      FStore = std::make_unique<TFtpStore>(*FServer, FServerBase);
    else
      FStore = std::make_unique<TLocalStore>(QDir::cleanPath(F.LocalBase));
    FKey = key;
  }
  return *FStore;
}

QString TRunDestination::StorePath(const QString &Path) const {
  if (F.Task.BuFtp && FServer) {
    const QString &serverBase = FServerBase;
    const QString base = serverBase.endsWith(u'/') ? serverBase : serverBase + u'/';
    const QString path = Path.endsWith(u'/') ? Path.chopped(1) : Path;
    if (path == serverBase || path + u'/' == base)
      return QString();
    // Outside the base folder: a path that the store refuses.
    return path.startsWith(base) ? path.mid(base.size()) : QStringLiteral("..");
  }
  const QString base = QDir::cleanPath(F.LocalBase);
  const QString path = QDir::cleanPath(Path);
  if (path == base)
    return QString();
  const QString prefix = base.endsWith(u'/') ? base : base + u'/';
  return path.startsWith(prefix) ? path.mid(prefix.size()) : QStringLiteral("..");
}

} // namespace kelbrin
