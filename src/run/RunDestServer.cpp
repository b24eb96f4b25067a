// The server of a destination on a server (TDestServer).

#include "run/RunDestServer.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunTypes.h"
#include "run/RunUtils.h"
#include "store/ServerConnection.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"
#include "task/TaskModel.h"

namespace kelbrin {

namespace {

const QString ServerLineLead = QStringLiteral("   => ");

// A name as a log line may show it: control characters become "?".
QString PrintableName(const QString &name) {
  // Only characters below 0x20 and 0x7F are replaced, one for one, so the length stays the same:
  // "a", a line feed, "b" becomes "a?b". A name listed by a server thus cannot begin a log line of
  // its own with a line feed. The result is for showing only; the set of reported names keeps the
  // raw name.
  QString shown = name;
  for (QChar &c : shown)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      c = u'?';
  return shown;
}

} // namespace

// The inputs are copied into F, and nothing is connected yet: until Connect has made FConnection,
// the methods that use the connection outside Connect and its steps must test it or not be called.
TDestServer::TDestServer(const TDestInputs &Inputs) : F(Inputs) {}

// Defined here, where ServerConnection.h is included: the unique_ptr needs the complete
// TServerConnection to delete it, and the header only declares that class.
TDestServer::~TDestServer() = default;

// ---- Connection ----------------------------------------------------------------------

bool TDestServer::Connect(const QString &Volume, QString &Display) {
  // A working copy: a password typed by the user goes into par and from there to the connection,
  // never back into the task's own parameters.
  TFtpParams par = F.Task.FtpPar;
  FBase.clear();
  FRefusedNames.clear();
  F.Progress.SetDestination(Display);
  // Only a person confirms an unknown certificate, and only when the task
  // asks for it; every other run takes trusted or pinned certificates only.
  TServerConnection::TConfirmCertificate confirm;
  // Left empty, confirm means that nobody is asked. The lambda holds this, which works because the
  // connection that receives it is owned by this object.
  if (par.CertVerify == 1 && F.CanAskUser())
    confirm = [this](const TCerticateInfo &info) { return ConfirmCertificate(info); };
  if (par.SecureMode >= 1)
    F.Log.WriteToLog(TLogLevel::Long, ServerLineLead + _("Using secure connection (TLS)"));
  // From here on FConnection is set, also when a later step returns false. Connected() therefore
  // tells that the object exists, not that the server answered.
  FConnection = MakeServerConnection(F.State.Medium, par, GetLogDir() + QStringLiteral("KlFtp.log"),
                                     std::move(confirm));
  // Must run before SetLogin, which hands over par with the passwords filled in. TakePasswords has
  // already reported its own failure, so nothing is added here.
  if (!TakePasswords(par))
    return false;
  FConnection->SetLogin(par);
  F.Progress.SetPrompt(_(rsFtpTryConnect));
  F.Log.WriteToLog(TLogLevel::Long,
                   ServerLineLead + _(rsFtpTryConnect) + QStringLiteral(": ") + GetFtpUrl(par));
  if (!FConnection->DoConnect(par.ConnAttempts)) {
    F.ExitCode.Report(TExitCode::DestNotFound);
    F.Progress.SetPrompt(_(rsFtpConnectFailed));
    F.Mail.Add(ErrorPrefix + _(rsFtpConnectFailed));
    F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _(rsFtpConnectFailed) + QStringLiteral(" (") +
                                           FConnection->IndyError() + u')');
    F.Results.Fail(_(rsFtpConnectFailed));
    return false;
  }
  WriteConnectionLines();
  QString folder;
  // The result is kept in a variable so that the connection's error text is read and dropped in
  // both outcomes before the run goes on or fails.
  const bool entered = EnterBaseFolder(par, Volume, Display, folder);
  (void)FConnection->IndyError();
  if (!entered) {
    F.Results.Fail(SafeFormat(_("Could not create directory:\r\n\"%s\""), {folder}));
    return false;
  }
  // The base is the folder the connection reports after entering, not the text from the task.
  // Later paths are joined to it, so it is set only once the sub-folder has been entered too.
  FBase = FConnection->CurrentDir();
  F.Progress.SetDestination(Display);
  return true;
}

bool TDestServer::EnterBaseFolder(const TFtpParams &Par, const QString &Volume, QString &Display,
                                  QString &Folder) {
  // Set before anything can fail, because Connect names this folder in its failure text.
  Folder = ExpandDestPlaceholders(Par.Directory, Volume, F.Task.BackupCount);
  const QString code = _(rsFtpResponseCode);
  if (!FConnection->SetRemoteDir(Folder)) {
    const QString text = SafeFormat(_("Could not create directory: \"%s\""), {Folder});
    F.Mail.Add(ErrorPrefix + text);
    F.Log.WriteErrorToLog(QStringLiteral("B"), text,
                          code + QString::number(FConnection->LastResponseCode()), QString());
    return false;
  }
  const QString buDir = F.Host.CommandLine.BuDir;
  if (buDir.isEmpty()) {
    F.Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      => ") + _("Directory") + QStringLiteral(": ") + Folder);
    return true;
  }
  // Only a sub-folder relative to the task's folder is taken. A leading slash or backslash, or a
  // colon anywhere (as in "C:\x"), is logged as an error, and the run goes on in the task's folder
  // with Display unchanged.
  if (buDir.startsWith(u'\\') || buDir.startsWith(u'/') || buDir.contains(u':')) {
    F.Log.WriteToLog(TLogLevel::Short,
                     ErrorPrefix + _("Invalid FTP destination directory: ") + buDir);
    Folder = FConnection->CurrentDir();
  } else {
    // With the current folder "/backup" and the sub-folder "week1", the folder entered is
    // "/backup/week1" and Display gets "/week1" appended.
    Folder = JoinFtpPath(FConnection->CurrentDir(), DosPathToUnix(buDir));
    Display += u'/' + DosPathToUnix(buDir);
  }
  if (!FConnection->ForceDir(Folder)) {
    F.Log.WriteErrorToLog(QStringLiteral("B"),
                          SafeFormat(_("Could not create directory: \"%s\""), {Folder}),
                          code + QString::number(FConnection->LastResponseCode()), QString());
    return false;
  }
  F.Log.WriteToLog(TLogLevel::Verbose,
                   ServerLineLead + _("Directory") + QStringLiteral(": ") + Folder);
  return true;
}

bool TDestServer::TakePasswords(TFtpParams &Par) {
  struct TAsk {
    QString Server, User;
    int Port;
    QByteArray *Password;
    const char *Prompt;
  };
  // Each entry points at the password field inside Par that it fills, so Par must not be replaced
  // while the list is in use. The server's entry comes before the proxy's; a missing user name
  // means that no password is needed.
  std::vector<TAsk> asks;
  if (!Par.Username.isEmpty() && Par.Password.isEmpty())
    asks.push_back({Par.Host, Par.Username, Par.Port, &Par.Password, rsFtpNeedsPassword});
  if (Par.Proxy.Mode != 0 && !Par.Proxy.Username.isEmpty() && Par.Proxy.Password.isEmpty())
    asks.push_back({Par.Proxy.Server, Par.Proxy.Username, Par.Proxy.Port, &Par.Proxy.Password,
                    rsFtpProxyNeedsPassword});
  for (const TAsk &ask : asks) {
    if (!F.CanAskUser()) {
      // Never asked, never sent empty: the run ends as a destination that
      // cannot be used.
      const QString text = SafeFormat(_("No password for the FTP connection to %s:%u for user "
                                        "%s: a backup that runs unattended cannot ask for it"),
                                      {ask.Server, quint32(ask.Port), ask.User});
      F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + text);
      F.Results.Fail(_(rsFtpConnectFailed));
      F.ExitCode.Report(TExitCode::DestNotFound);
      return false;
    }
    // The answer goes into a local first and reaches Par only after mrOk, so a cancelled prompt
    // leaves Par as it was.
    QByteArray password;
    // The lock status is set just around the prompt and taken back before the answer is judged, so
    // neither way out leaves it set.
    F.Progress.SetLockStatus(1);
    const int answer = F.State.Ask().AskPassword(
        _(rsFtpConnection), SafeFormat(_(ask.Prompt), {ask.Server, quint32(ask.Port), ask.User}),
        false, password);
    F.Progress.SetLockStatus(0);
    if (answer != mrOk) {
      F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + _("Canceled by user"));
      F.Cancel(bsCanceled);
      F.ExitCode.Report(TExitCode::Aborted);
      return false;
    }
    *ask.Password = password;
  }
  return true;
}

bool TDestServer::ConfirmCertificate(const TCerticateInfo &Info) {
  F.Progress.SetLockStatus(1);
  const TCertificateAnswer answer = F.State.Ask().AskCertificate(CertificateQuestionOf(Info));
  F.Progress.SetLockStatus(0);
  // Every answer but a refusal lets this connection go on; storing the fingerprint is an extra
  // step that cannot turn acceptance into refusal.
  const bool accepted = answer != caRefuse;
  F.Log.WriteToLog(TLogLevel::Short,
                   (accepted ? ActionPrefix : ErrorPrefix) +
                       SafeFormat(accepted ? _("Server certificate accepted by the user: %s")
                                           : _("Server certificate refused by the user: %s"),
                                  {Info.Sha256Fingerprint}));
  // Trusted and stored: later runs compare the server with this fingerprint.
  if (answer == caTrustAndStore && !F.State.TaskPath.isEmpty()) {
    // The task in memory is changed before its file is written, so it keeps the fingerprint for
    // this run even when the write fails, which is only logged. Without a task path the answer
    // counts for this connection alone.
    F.Task.FtpPar.Fingerprint = Info.Sha256Fingerprint;
    F.Task.FtpPar.CertVerify = 2;
    QString error;
    if (StoreTrustedFingerprint(F.State.TaskPath, Info.Sha256Fingerprint, &error))
      F.Log.WriteToLog(TLogLevel::Short,
                       ActionPrefix + _("The fingerprint was stored in the task."));
    else
      F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + error);
  }
  return accepted;
}

void TDestServer::WriteConnectionLines() {
  F.Progress.SetPrompt(_(rsFtpConnected));
  F.Log.WriteToLog(TLogLevel::Long, ServerLineLead + _(rsFtpConnected));
  F.Log.WriteToLog(TLogLevel::Long, ServerLineLead + _("User name: ") + FConnection->Username());
  // Leaving here also spares the server the status query below, whose answer only the verbose log
  // would show.
  if (F.Log.CurrentLogMode() != lgVerbose)
    return;
  const QString greeting = FConnection->Greeting();
  if (!greeting.isEmpty()) {
    F.Log.WriteToLog(TLogLevel::Verbose, ServerLineLead + _(rsFtpWelcome));
    for (const QString &line : greeting.split(QStringLiteral("\r\n")))
      F.Log.WriteToLog(TLogLevel::Verbose, Indent6 + line);
  }
  int code = 0;
  QStringList lines;
  FConnection->QueryStatus(code, lines);
  // 500 is FTP's reply to a command it does not know, and 0 is the start value, left when no reply
  // code was set; neither has anything worth logging.
  if (code != 500 && code != 0) {
    F.Log.WriteToLog(TLogLevel::Verbose, ServerLineLead + _(rsFtpStatusQuery));
    F.Log.WriteToLog(TLogLevel::Verbose, Indent6 + _(rsFtpResponseCode) + QString::number(code));
    for (const QString &line : lines)
      F.Log.WriteToLog(TLogLevel::Verbose, Indent6 + line);
  }
  (void)FConnection->IndyError(); // a refused STAT says nothing about the run
  F.Log.WriteToLog(TLogLevel::Verbose,
                   ServerLineLead + _(rsFtpFeatures) + FConnection->GetCapabilitiesString());
}

bool TDestServer::EnterStepFolder(const QString &Folder) {
  // Joined to the current base, which this method then replaces: base "/b" with "A" gives "/b/A",
  // and a second call with "B" would give "/b/A/B". Call it once after each Connect.
  const QString path = JoinFtpPath(FBase, Folder);
  if (F.State.Simulate) {
    // Nothing is made on the server: a missing step folder holds no copies.
    FBase = FConnection->ChangeToDir(path) ? FConnection->CurrentDir() : path;
    (void)FConnection->IndyError();
    return true;
  }
  // On failure the base stays as it was and no log line is written here; telling the user is left
  // to the caller.
  if (!FConnection->ForceDir(path))
    return false;
  FBase = FConnection->CurrentDir();
  return true;
}

void TDestServer::Close() {
  if (!FConnection)
    return;
  FConnection->Close();
}

void TDestServer::Rest() {
  // The object is kept, so Connection() and Connected() answer as before while the connection
  // rests.
  if (FConnection)
    FConnection->Disconnect();
}

void TDestServer::Drop() {
  Close();
  // From now on the null checks in the other methods take effect: CopyFile returns FtpErrConnect
  // and LostDetail an empty text. FBase keeps its last value.
  FConnection.reset();
}

// ---- The run's use of the connection ------------------------------------------------

QString TDestServer::LostDetail() {
  return FConnection ? FConnection->IndyError() : QString();
}

void TDestServer::LogRefusedNames() {
  if (!FConnection)
    return;
  // A hostile server may list millions of such names: each is counted, the
  // first few of a listing are named, the rest summed up in one line.
  constexpr int NamedPerListing = 10;
  int named = 0;
  int more = 0;
  // The key of a name is its full server path, so "x" in "/a" and "x" in "/b" are reported
  // separately. This needs the current folder to be still the one that was listed when the method
  // is called.
  const QString dir = FConnection->CurrentDir() + u'/';
  for (const QString &name : FConnection->RefusedNames()) {
    // An unchanged size after the insert means that the path was reported before; it then adds no
    // warning and does not use up one of the ten named lines.
    const qsizetype before = FRefusedNames.size();
    FRefusedNames.insert(dir + name);
    if (FRefusedNames.size() == before)
      continue;
    F.Results.AddWarning();
    // With 13 new names, the first ten get a line each and the other three raise more to 3 for the
    // closing line, while the results count 13 warnings.
    if (named++ >= NamedPerListing) {
      ++more;
      continue;
    }
    F.Log.WriteErrorToLog(TLogLevel::ShortWarning, QStringLiteral("B"),
                          SafeFormat(_("The server listed a name that is not allowed: \"%s\""),
                                     {PrintableName(name)}),
                          _("It was left alone"), QString());
  }
  if (more > 0)
    F.Log.WriteErrorToLog(
        TLogLevel::ShortWarning, QStringLiteral("B"),
        SafeFormat(_("The server listed %u more names that are not allowed"), {more}),
        _("They were left alone"), QString());
}

int TDestServer::CopyFile(const QString &LocalPath, const QString &Name) {
  return FConnection ? FConnection->CopyFile(LocalPath, Name) : FtpErrConnect;
}

} // namespace kelbrin
