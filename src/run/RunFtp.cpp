// An FTP destination: the connection of a run (passwords, the certificate
// check, the base folder, the command line's sub-folder and the step folder
// of an alternating schedule), the marker in the base folder, the end of the
// connection, the run's private folder for archives on their way to the
// server, and the upload of whole files and split archives (RunFtpCopy)
// with the supervision of the FTP workers.

#include "run/RunWalkState.h"

#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "network/FtpThreads.h"
#include "network/FtpUtils.h"
#include "store/FtpStore.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <cstring>

namespace kelbrin {

namespace {

const QString DetailPrefix = QStringLiteral("   => ");

// How long a wait sleeps between two looks at the user's requests and the watchdog.
constexpr int FtpWaitSliceMs = 50;

} // namespace

QString JoinFtpPath(const QString &dir, const QString &rel) {
  QString tail = rel;
  while (tail.startsWith(u'/'))
    tail.remove(0, 1);
  while (tail.endsWith(u'/'))
    tail.chop(1);
  if (tail.isEmpty())
    return dir;
  return ExcludeTrailingSlash(dir) + u'/' + tail;
}

namespace {

bool SameFtpDir(const QString &a, const QString &b) {
  const QString x = a.size() > 1 ? ExcludeTrailingSlash(a) : a;
  const QString y = b.size() > 1 ? ExcludeTrailingSlash(b) : b;
  return x == y;
}

// A name as a log line may show it: control characters become "?".
QString Printable(const QString &name) {
  QString shown = name;
  for (QChar &c : shown)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      c = u'?';
  return shown;
}

} // namespace

// ---- Connection --------------------------------------------------------------------

qint64 TBackupRun::ServerCopyTime(const QString &Source, bool CheckTime) const {
  const qint64 time = GetFileWriteTime(Source);
  if (!CheckTime)
    return time;
  // A source dated more than a day ahead would look newer than every later
  // version of it: its copy gets the run's time.
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  const qint64 now = Host.Now().toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  constexpr qint64 dayTicks = 864000000000LL;
  return time > now + dayTicks ? now : time;
}

QString TBackupRun::FtpPathOf(const QString &SubPath) const {
  return JoinFtpPath(FtpBaseDir, SubPath);
}

bool TBackupRun::TakeFtpPasswords(TFtpParams &Par) {
  struct TAsk {
    QString Server, User;
    int Port;
    QByteArray *Password;
    const char *Prompt;
  };
  std::vector<TAsk> asks;
  if (!Par.Username.isEmpty() && Par.Password.isEmpty())
    asks.push_back({Par.Host, Par.Username, Par.Port, &Par.Password, rsFtpNeedsPassword});
  if (Par.Proxy.Mode != 0 && !Par.Proxy.Username.isEmpty() && Par.Proxy.Password.isEmpty())
    asks.push_back({Par.Proxy.Server, Par.Proxy.Username, Par.Proxy.Port, &Par.Proxy.Password,
                    rsFtpProxyNeedsPassword});
  for (const TAsk &ask : asks) {
    if (!CanAskUser()) {
      // Never asked, never sent empty: the run ends as a destination that
      // cannot be used.
      const QString text = SafeFormat(_("No password for the FTP connection to %s:%u for user "
                                        "%s: a backup that runs unattended cannot ask for it"),
                                      {ask.Server, quint32(ask.Port), ask.User});
      Mail.LogAndAdd(1, ErrorPrefix + text);
      ErrorText = _(rsFtpConnectFailed);
      ExitCode.Report(ecDestNotFound);
      return false;
    }
    QByteArray password;
    Progress.SetLockStatus(1);
    const int answer = Interaction().AskPassword(
        _(rsFtpConnection), SafeFormat(_(ask.Prompt), {ask.Server, quint32(ask.Port), ask.User}),
        false, password);
    Progress.SetLockStatus(0);
    if (answer != mrOk) {
      Mail.LogAndAdd(1, ErrorPrefix + _("Canceled by user"));
      Cancel(bsCanceled);
      ExitCode.Report(ecAborted);
      return false;
    }
    *ask.Password = password;
  }
  return true;
}

bool TBackupRun::ConfirmFtpCertificate(const TCerticateInfo &Info) {
  Progress.SetLockStatus(1);
  const TCertificateAnswer answer = Interaction().AskCertificate(CertificateQuestionOf(Info));
  Progress.SetLockStatus(0);
  const bool accepted = answer != caRefuse;
  Log.WriteToLog(1, (accepted ? ActionPrefix : ErrorPrefix) +
                        SafeFormat(accepted ? _("Server certificate accepted by the user: %s")
                                            : _("Server certificate refused by the user: %s"),
                                   {Info.Sha256Fingerprint}));
  // Trusted and stored: later runs compare the server with this fingerprint.
  if (answer == caTrustAndStore && !TaskPath.isEmpty()) {
    Model.Settings.FtpPar.Fingerprint = Info.Sha256Fingerprint;
    Model.Settings.FtpPar.CertVerify = 2;
    QString error;
    if (WriteIniString(TaskPath, QStringLiteral("Ftp"), QStringLiteral("PeerFingerprint"),
                       Info.Sha256Fingerprint, &error) &&
        WriteIniInteger(TaskPath, QStringLiteral("Ftp"), QStringLiteral("PeerVerify"), 2, &error))
      Log.WriteToLog(1, ActionPrefix + _("The fingerprint was stored in the task."));
    else
      Log.WriteToLog(1, ErrorPrefix + error);
  }
  return accepted;
}

void TBackupRun::WriteFtpConnectionLines() {
  Progress.SetPrompt(_(rsFtpConnected));
  Log.WriteToLog(2, DetailPrefix + _(rsFtpConnected));
  Log.WriteToLog(2, DetailPrefix + _("User name: ") + Ftp->Username());
  if (Log.CurrentLogMode() != 3)
    return;
  const QString greeting = Ftp->Greeting();
  if (!greeting.isEmpty()) {
    Log.WriteToLog(3, DetailPrefix + _(rsFtpWelcome));
    for (const QString &line : greeting.split(QStringLiteral("\r\n")))
      Log.WriteToLog(3, Indent6 + line);
  }
  (void)Ftp->SendCmd(QStringLiteral("STAT"));
  const int code = Ftp->LastResponseCode();
  if (code != 500 && code != 0) {
    Log.WriteToLog(3, DetailPrefix + _(rsFtpStatusQuery));
    Log.WriteToLog(3, Indent6 + _(rsFtpResponseCode) + QString::number(code));
    for (const QString &line : Ftp->LastCmdResult().Lines)
      Log.WriteToLog(3, Indent6 + line);
  }
  (void)Ftp->IndyError(); // a refused STAT says nothing about the run
  Log.WriteToLog(3, DetailPrefix + _(rsFtpFeatures) + Ftp->GetCapabilitiesString());
}

bool TBackupRun::ConnectFtpDestination() {
  const TTaskSettings &s = Model.Settings;
  TFtpParams par = s.FtpPar;
  DisplayDest = BaseDest;
  FtpBaseDir.clear();
  FRefusedFtpNames.clear();
  RemoveStaleFtpWorkFolders();
  Progress.SetDestination(DisplayDest);
  const TCertInfos certs = GetCertInfos();
  Ftp = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile, certs.KeyFile,
                                  certs.Password);
  Ftp->SetTempDir(GetProgramTempDir());
  if (par.SecureMode >= 1)
    Log.WriteToLog(2, DetailPrefix + _("Using secure connection (TLS)"));
  Ftp->SetLogname(GetLogDir() + QStringLiteral("KlFtp.log"));
  Ftp->SetParams(par);
  // Only a person confirms an unknown certificate, and only when the task
  // asks for it; every other run takes trusted or pinned certificates only.
  if (par.CertVerify == 1 && CanAskUser())
    Ftp->OnConfirmCert = [this](const TCerticateInfo &info) { return ConfirmFtpCertificate(info); };
  if (!TakeFtpPasswords(par))
    return false;
  if (par.Username.isEmpty())
    Ftp->SetUsername(QStringLiteral("anonymous"));
  Ftp->SetPassword(par.Password);
  if (par.Proxy.Mode != 0)
    Ftp->SetProxy(par.Proxy);
  Progress.SetPrompt(_(rsFtpTryConnect));
  Log.WriteToLog(2, DetailPrefix + _(rsFtpTryConnect) + QStringLiteral(": ") + GetFtpUrl(par));
  if (!Ftp->DoConnect(std::max(1, par.ConnAttempts), true)) {
    ExitCode.Report(ecDestNotFound);
    Progress.SetPrompt(_(rsFtpConnectFailed));
    Mail.Add(ErrorPrefix + _(rsFtpConnectFailed));
    Log.WriteToLog(1, ErrorPrefix + _(rsFtpConnectFailed) + QStringLiteral(" (") +
                          Ftp->IndyError() + u')');
    ErrorText = _(rsFtpConnectFailed);
    return false;
  }
  WriteFtpConnectionLines();

  const QString volume = Model.Dirs.empty() ? QString() : Model.Dirs.front().VName;
  QString folder = ExpandDestPlaceholders(par.Directory, volume, s.BackupCount);
  bool entered = Ftp->SetRemoteDir(folder);
  if (entered) {
    const QString buDir = Host.CommandLine.BuDir;
    if (buDir.isEmpty()) {
      Log.WriteToLog(3,
                     QStringLiteral("      => ") + _("Directory") + QStringLiteral(": ") + folder);
    } else {
      if (buDir.startsWith(u'\\') || buDir.startsWith(u'/') || buDir.contains(u':')) {
        Log.WriteToLog(1, ErrorPrefix + _("Invalid FTP destination directory: ") + buDir);
        folder = Ftp->CurrentDir();
      } else {
        folder = JoinFtpPath(Ftp->CurrentDir(), DosPathToUnix(buDir));
        DisplayDest += u'/' + DosPathToUnix(buDir);
      }
      if (Ftp->ForceDir(folder)) {
        Log.WriteToLog(3, DetailPrefix + _("Directory") + QStringLiteral(": ") + folder);
      } else {
        Log.WriteErrorToLog(
            QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {folder}),
            _(rsFtpResponseCode) + QString::number(Ftp->LastResponseCode()), QString());
        entered = false;
      }
    }
  } else {
    const QString text = SafeFormat(_("Could not create directory: \"%s\""), {folder});
    Mail.Add(ErrorPrefix + text);
    Log.WriteErrorToLog(QStringLiteral("B"), text,
                        _(rsFtpResponseCode) + QString::number(Ftp->LastResponseCode()), QString());
  }
  (void)Ftp->IndyError();
  if (!entered) {
    ErrorText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {folder});
    return false;
  }
  FtpBaseDir = Ftp->CurrentDir();
  Progress.SetDestination(DisplayDest);
  return true;
}

bool TBackupRun::EnterFtpStepFolder(const QString &Folder) {
  const QString path = FtpPathOf(Folder);
  if (Simulate) {
    // Nothing is made on the server: a missing step folder holds no copies.
    FtpBaseDir = Ftp->ChangeToDir(path) ? Ftp->CurrentDir() : path;
    (void)Ftp->IndyError();
    return true;
  }
  if (!Ftp->ForceDir(path))
    return false;
  FtpBaseDir = Ftp->CurrentDir();
  return true;
}

void TBackupRun::CloseFtpConnection() {
  if (!Ftp)
    return;
  Ftp->Disconnect();
  Ftp->SetWriteLogFile(false);
}

bool TBackupRun::FtpUseFolder(const QString &Dir, bool Create, bool &Created) {
  Created = false;
  if (!Ftp)
    return false;
  if (!Ftp->Connected() && !Ftp->ReConnect(FtpBaseDir, false, false))
    return false;
  if (SameFtpDir(Ftp->CurrentDir(), Dir))
    return true;
  if (Ftp->ChangeToDir(Dir))
    return true;
  if (!Create || !Ftp->Connected())
    return false;
  (void)Ftp->IndyError(); // the folder is missing: that is why it is made
  if (!Ftp->ForceDir(Dir))
    return false;
  Created = true;
  return true;
}

void TBackupRun::FtpConnectionLost(const QString &Group) {
  Log.WriteErrorToLog(1, Group, _(rsFtpConnectionLost), Ftp ? Ftp->IndyError() : QString(),
                      QString());
  ++Counters.ErrorCount;
  if (BuStatus == bsOK)
    BuStatus = bsBroken;
  Progress.Stop();
}

void TBackupRun::LogRefusedFtpNames() {
  if (!Ftp)
    return;
  // A hostile server may list millions of such names: each is counted, the
  // first few of a listing are named, the rest summed up in one line.
  constexpr int NamedPerListing = 10;
  int named = 0;
  int more = 0;
  const QString dir = Ftp->CurrentDir() + u'/';
  for (const QString &name : Ftp->RefusedNames()) {
    const qsizetype before = FRefusedFtpNames.size();
    FRefusedFtpNames.insert(dir + name);
    if (FRefusedFtpNames.size() == before)
      continue;
    ++Counters.WarningCount;
    if (named++ >= NamedPerListing) {
      ++more;
      continue;
    }
    Log.WriteErrorToLog(
        5, QStringLiteral("B"),
        SafeFormat(_("The server listed a name that is not allowed: \"%s\""), {Printable(name)}),
        _("It was left alone"), QString());
  }
  if (more > 0)
    Log.WriteErrorToLog(
        5, QStringLiteral("B"),
        SafeFormat(_("The server listed %u more names that are not allowed"), {more}),
        _("They were left alone"), QString());
}

namespace {

const QString FtpWorkPattern = QStringLiteral("KlFtpZip-");
const QString FtpWorkLockName = QStringLiteral("/.kllock");

QString FtpWorkBase() {
  return GetUsableDir(ProgramContext().ProgSettings.Directories.TempDir, GetProgramTempDir());
}

} // namespace

void TBackupRun::RemoveStaleFtpWorkFolders() {
  if (Simulate)
    return;
  const QDir base(FtpWorkBase());
  const QFileInfoList found =
      base.entryInfoList({FtpWorkPattern + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo &info : found) {
    const QString dir = info.absoluteFilePath();
    if (FFtpWorkDir && IsSamePath(dir, FFtpWorkDir->path()))
      continue;
    // A folder made after this run began may belong to a run that has not
    // taken its lock yet.
    if (info.lastModified() >= StartTime)
      continue;
    QLockFile lock(dir + FtpWorkLockName);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
      continue; // a living run holds it
    lock.unlock();
    if (QDir(dir).removeRecursively())
      Log.WriteToLog(3, QStringLiteral("      ") +
                            SafeFormat(_("Left over by an ended run and deleted: \"%s\""), {dir}));
  }
}

QString TBackupRun::FtpWorkFolder() {
  if (!FFtpWorkDir) {
    const QString base = FtpWorkBase();
    auto dir = std::make_unique<QTemporaryDir>(AddPathDelimiter(base) + FtpWorkPattern +
                                               QStringLiteral("XXXXXX"));
    if (!dir->isValid()) {
      Log.WriteErrorToLog(
          QStringLiteral("B"),
          SafeFormat(_("Could not create directory: \"%s\""),
                     {AddPathDelimiter(base) + FtpWorkPattern + QStringLiteral("XXXXXX")}),
          dir->errorString(), QString());
      return QString();
    }
    FFtpWorkLock = std::make_unique<QLockFile>(dir->path() + FtpWorkLockName);
    (void)FFtpWorkLock->tryLock(0);
    FFtpWorkDir = std::move(dir);
  }
  return FFtpWorkDir->path();
}

// ---- Workers -----------------------------------------------------------------------

int TBackupRun::WaitForFtpThread(QString &ErrMsg, qint64 &FileSize) {
  ErrMsg.clear();
  FileSize = 0;
  if (!CopyThread)
    return 0;
  CopyThread->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
    CopyProgress(action, count, speedLimit);
  });
  Supervisor.BeginTransfer();
  ResetWatchdog();
  CopyThread->Start();
  bool timedOut = false;
  while (!CopyThread->WaitFor(FtpWaitSliceMs)) {
    if (CopyTimedOut()) {
      timedOut = true;
      break;
    }
  }
  int result;
  if (timedOut) {
    // The worker uses the run's one connection: it is stopped (its transfer
    // aborted, which ends every blocking call at once) and waited for, so
    // that nothing else ever talks on the connection while it still does.
    CopyThread->CancelThread();
    CopyThread->WaitFor(-1);
    result = feFtpTimeout;
    (void)Ftp->IndyError();
  } else {
    result = CopyThread->ErrorCode();
    const QString connection = Ftp->IndyError();
    if (result != 0)
      ErrMsg = CopyThread->SysErrorMsg().isEmpty() ? connection : CopyThread->SysErrorMsg();
  }
  if (const auto *writer = dynamic_cast<const TWriteFtpThread *>(CopyThread.get()))
    FileSize = writer->DestSize();
  else if (const auto *compare = dynamic_cast<const TCompareFtpThread *>(CopyThread.get()))
    FileSize = compare->DestSize();
  CopyThread.reset();
  Progress.SetStepProgress(100);
  return result;
}

int TBackupRun::WaitForFtpCompare() {
  QString message;
  qint64 size = 0;
  return WaitForFtpThread(message, size);
}

// ---- The store's connection for the workers -------------------------------------------

int TBackupRun::UploadConnection(const QString &Folder, TExtFtp *&Connection, QString &Message) {
  Connection = Ftp.get();
  auto *store = dynamic_cast<TFtpStore *>(&Dest());
  if (!store)
    return 0; // a store of a test: the run's own connection
  if (const TStoreResult r = store->WorkerConnection(Folder, Connection); !r.Ok()) {
    Message = StoreFailureDetail(r);
    return FtpErrConnect;
  }
  return 0;
}

void TBackupRun::NoteUploaded(const QString &Path, qint64 Size) {
  if (auto *store = dynamic_cast<TFtpStore *>(&Dest()))
    store->NoteWritten(Path, Size);
  else if (Ftp)
    Ftp->NoteListedFile(StoreName(Path), Size);
}

// ---- Uploads of whole files ----------------------------------------------------------

int TBackupRun::RunFtpCopy(const QString &ASource, const QString &ADestDir,
                           const QString &ADestName, int &Count, qint64 &Size, bool DeleteSource,
                           const std::function<bool()> &MakeRoom) {
  int segments = 0;
  try {
    segments = GetZipSegmentCount(ASource);
  } catch (const EKlError &) {
    segments = 0; // no archive end record: a file of its own
  }
  Size = GetZipArchiveSize(ASource);
  Count = segments + 1;
  const QString temp = AddNameSuffix(ADestName, QStringLiteral(".tmp"));
  std::vector<TFtpPart> parts;
  for (int i = 0; i < segments; ++i)
    parts.push_back({GetZipSegmentName(ASource, i), GetZipSegmentName(temp, i),
                     GetZipSegmentName(ADestName, i)});
  parts.push_back({ASource, temp, ADestName});

  // The server's side goes through the store (the staging names cleared,
  // the older archive's names freed, the renames and the clean-up); the
  // data through a worker on the store's connection.
  int result = 0;
  bool created = false;
  if (!FtpUseFolder(ADestDir, true, created)) {
    result = FtpErrConnect;
    Log.WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(result, temp),
                        Ftp ? Ftp->IndyError() : QString(), QString());
  }
  const QString folder = DestPath(ADestDir);
  size_t sent = 0;
  if (result == 0)
    result = UploadFtpParts(parts, ADestDir, !created, sent);
  // All parts are there: now the older archive goes and the new one takes
  // its names, the segments first.
  bool keepTemps = false;
  if (result == 0)
    result = PlaceFtpParts(parts, folder, MakeRoom, keepTemps);
  TDestStore &store = Dest();
  if (result != 0 && !keepTemps && Ftp && Ftp->Connected()) {
    for (size_t i = 0; i < sent; ++i)
      if (TStoreEntry entry; store.Stat(JoinStorePath(folder, parts[i].Temp), entry).Ok())
        (void)store.DeleteFile(JoinStorePath(folder, parts[i].Temp));
  }
  if (Ftp) {
    Ftp->SetValidDirectoryListing(false);
    (void)Ftp->IndyError();
  }
  if (DeleteSource)
    for (const TFtpPart &part : parts)
      if (XlFileExists(part.Local, false))
        (void)XlDeleteFile(part.Local, false);
  return result;
}

int TBackupRun::UploadFtpParts(const std::vector<TFtpPart> &Parts, const QString &DestDir,
                               bool ClearStaging, size_t &Sent) {
  const TTaskSettings &s = Model.Settings;
  const TThreadPriority priority = TThreadPriority(qBound(0, s.TaskPriority, 6));
  TDestStore &store = Dest();
  const QString folder = DestPath(DestDir);
  int result = 0;
  QString message;
  for (Sent = 0; result == 0 && Sent < Parts.size(); ++Sent) {
    const TFtpPart &part = Parts[Sent];
    const QString staged = JoinStorePath(folder, part.Temp);
    Progress.SetPrompt(part.Final);
    if (Progress.Stopped())
      return MakeFileError(fecUserBreak);
    if (TStoreEntry entry; ClearStaging && store.Stat(staged, entry).Ok() && entry.Kind == skFile &&
                           !store.DeleteFile(staged).Ok())
      result = feNotDeleted;
    qint64 written = 0;
    TExtFtp *connection = nullptr;
    if (result == 0)
      result = UploadConnection(folder, connection, message);
    if (result == 0) {
      CopyThread = std::make_unique<TWriteFtpThread>(connection, part.Local, DestDir, part.Temp,
                                                     nullptr, 0, s.TaskBufferSize, priority);
      result = WaitForFtpThread(message, written);
    }
    if (result == 0 && s.Verify) {
      CopyThread =
          std::make_unique<TCompareFtpThread>(connection, part.Temp, part.Local, written, nullptr,
                                              false, false, s.TaskBufferSize, priority);
      result = WaitForFtpCompare();
    }
    if (result == 0) {
      NoteUploaded(staged, written); // the folder's listing holds the new part
      continue;
    }
    if (message.isEmpty())
      message = Ftp->IndyError();
    Log.WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(result, part.Temp), message,
                        QString());
    ++Sent; // this one may have left a part on the server
    break;
  }
  return result;
}

int TBackupRun::PlaceFtpParts(const std::vector<TFtpPart> &Parts, const QString &Folder,
                              const std::function<bool()> &MakeRoom, bool &KeepTemps) {
  TDestStore &store = Dest();
  if (MakeRoom) {
    if (!MakeRoom()) {
      KeepTemps = true;
      return feTempNotRenamed;
    }
  } else {
    // The older archive's names from one listing; a failure shows as the
    // rename's.
    TStoreListing listing;
    (void)store.List(Folder, listing);
    QSet<QString> names;
    for (const TStoreEntry &entry : listing.Entries)
      if (entry.Kind == skFile)
        names.insert(entry.Name);
    const QString &name = Parts.back().Final;
    for (int i = 0; i < 99; ++i)
      if (const QString old = GetZipSegmentName(name, i); names.contains(old))
        (void)store.DeleteFile(JoinStorePath(Folder, old));
    if (names.contains(name))
      (void)store.DeleteFile(JoinStorePath(Folder, name));
  }
  for (const TFtpPart &part : Parts) {
    const TStoreResult r =
        store.Rename(JoinStorePath(Folder, part.Temp), JoinStorePath(Folder, part.Final));
    if (r.Ok())
      continue;
    KeepTemps = true; // what was uploaded stays under its temporary name
    Log.WriteErrorToLog(
        1, QStringLiteral("B"),
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), part.Temp, part.Final}),
        StoreFailureDetail(r), QString());
    return feTempNotRenamed;
  }
  return 0;
}

} // namespace kelbrin
