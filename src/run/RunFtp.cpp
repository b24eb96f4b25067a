// An FTP destination: the connection of a run (passwords, the certificate
// check, the base folder, the command line's sub-folder and the step folder
// of an alternating schedule), the marker in the base folder, the end of the
// connection and the names a server lists that the run refuses. The uploads
// are the hand-off's (TRunUpload, RunUpload.h).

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

void TBackupRun::CloseFtpConnection() {
  if (!Ftp)
    return;
  Ftp->Disconnect();
  Ftp->SetWriteLogFile(false);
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

} // namespace kelbrin
