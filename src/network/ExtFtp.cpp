/*
 * Runs an FTP client session: it connects, secures and logs in a control connection, exchanges
 * commands and replies over it and opens a separate data connection for each transfer. DoConnect
 * goes through AttemptConnect to OpenControl, which sets FLoggedIn only after its last step. A
 * failing step leaves its kind in FFailure and the first error text in fIdError; WithRetry and
 * Transfer use the kind to decide whether to reconnect, go back to fCurrentDir and try again. The
 * data connection in use is registered in FData under FDataLock, so that it can be cancelled while
 * a transfer runs.
 */
#include "network/ExtFtp.h"

#include "network/ExtFtpFiles.h"
#include "network/FtpDataChannel.h"

#include "foundation/AnsiText.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/KlUtils.h"
#include "foundation/Translation.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace kelbrin {

namespace {

void PauseBeforeRetry() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

QString Tr(const char *text) {
  return _(text);
}

} // namespace

// ---- Creation and settings ---------------------------------------------------

TExtFtp::TExtFtp() {
  Init();
}

// Root, Cert and Key are file names inside Path. A name that is empty or has no file there becomes
// an empty setting, not an error.
TExtFtp::TExtFtp(const QString &Path, const QString &Root, const QString &Cert, const QString &Key,
                 const QByteArray &Pwd) {
  Init();
  const QString dir = Path.isEmpty() || Path.endsWith(u'/') ? Path : Path + u'/';
  auto present = [&](const QString &name) {
    return !name.isEmpty() && QFileInfo(dir + name).isFile() ? dir + name : QString();
  };
  fRoot = present(Root);
  fCert = present(Cert);
  fKey = present(Key);
  // A certificate and its key are of use only as a pair; if one is missing, both are dropped.
  if (fCert.isEmpty() || fKey.isEmpty())
    fCert.clear(), fKey.clear();
  fCertPwd = Pwd;
}

TExtFtp::~TExtFtp() {
  if (FControl)
    FControl->Close();
}

// FControl is created once here and kept for the object's life; connecting and closing reuse it,
// and most methods use it without a null test.
void TExtFtp::Init() {
  FControl = std::make_unique<TNetConnection>();
  FFiles = std::make_unique<TFtpFiles>(*this);
  FLog.SetFileName(QStringLiteral("FtpLog.txt"));
  ResetCertInfo(fCertInfo);
}

// Copies settings, not connection state: the sibling has its own control connection, is not logged
// in and writes no protocol log. OnSSLPassword is copied, but OnConfirmCert is not. A setting
// added to the class has to be added here too, or the sibling silently works with the default.
std::unique_ptr<TExtFtp> TExtFtp::MakeSibling() const {
  auto s = std::make_unique<TExtFtp>();
  s->FCertDir = FCertDir;
  s->fRoot = fRoot;
  s->fCert = fCert;
  s->fKey = fKey;
  s->fCertPwd = fCertPwd;
  s->OnSSLPassword = OnSSLPassword;
  s->FHost = FHost;
  s->FPort = FPort;
  s->FUsername = FUsername;
  s->FPassword = FPassword;
  s->FProxy = FProxy;
  s->FSecureMode = FSecureMode;
  s->FPassive = FPassive;
  s->FUseHost = FUseHost;
  s->FConnTimeout = FConnTimeout;
  s->FReadTimeout = FReadTimeout;
  s->FLimits = FLimits;
  s->fTmpDir = fTmpDir;
  s->CMode = CMode;
  s->fQuotes = fQuotes;
  s->fRepl = fRepl;
  s->fUseOpts = fUseOpts;
  s->fForceUtf8 = fForceUtf8;
  s->fUseIPv6 = fUseIPv6;
  s->fUseExts = fUseExts;
  s->fUseKeepAlive = fUseKeepAlive;
  s->fTimeOffset = fTimeOffset;
  s->fVerifyPeerMode = fVerifyPeerMode;
  s->fPeerFingerprint = fPeerFingerprint;
  if (FTlsActive && FControl) {
    // Exactly the server this connection accepted, whatever its rule was.
    s->fVerifyPeerMode = 2;
    s->fPeerFingerprint = FControl->PeerCertificate().Sha256Fingerprint;
    if (s->FSecureMode == 1)
      s->FSecureMode = 2; // never plain text where this connection has TLS
  }
  s->FLog.SetActive(false);
  return s;
}

// FPassword and FProxy are not touched here and have to be set separately. KeepAlive is reduced to
// on or off; Transfer uses fixed times.
void TExtFtp::SetParams(const TFtpParams &p) {
  FSecureMode = p.SecureMode;
  FHost = p.Host;
  FPort = p.Port;
  FPassive = p.Passive;
  fForceUtf8 = p.ForceUtf8;
  fUseKeepAlive = p.KeepAlive > 0;
  fUseIPv6 = p.UseIPv6;
  fUseOpts = p.UseOpts;
  fUseExts = p.UseExts;
  FUseHost = p.UseHost;
  FUsername = p.Username;
  fVerifyPeerMode = p.CertVerify;
  fPeerFingerprint = p.Fingerprint;
  SetWriteLogFile(p.WriteLog);
  CMode = p.CaseMode;
  fQuotes = p.Quotes;
  fRepl = p.InvalidChars;
  fTimeOffset = p.UseTimeOffset ? p.TimeOffset : 0;
  FConnTimeout = p.ConnTimeout;
  FReadTimeout = p.ResponseTimeOut;
}

void TExtFtp::SetTempDir(const QString &Value) {
  fTmpDir = Value.isEmpty() || Value.endsWith(u'/') ? Value : Value + u'/';
}

QString TExtFtp::Logname() const {
  return FLog.FileName();
}

void TExtFtp::SetLogname(const QString &Value) {
  FLog.SetFileName(Value);
}

void TExtFtp::SetWriteLogFile(bool Value) {
  FLog.SetActive(Value);
}

bool TExtFtp::UsesTls() const {
  return FTlsActive;
}

QString TExtFtp::ServerName() const {
  const QString scheme = FSecureMode > 0 ? QStringLiteral("ftps://") : QStringLiteral("ftp://");
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  const QString host = fUseIPv6 ? u'[' + FHost + u']' : FHost;
  return scheme + host + u':' + QString::number(FPort);
}

// ---- Errors ----------------------------------------------------------------------

void TExtFtp::SetIndyError(const QString &Text) {
  // The first error wins until IndyError or a new connect clears it, so a failure that merely
  // follows from another one cannot hide its cause.
  if (!fIdError.isEmpty())
    return;
  QString t = Text.trimmed();
  // The pair must be replaced before the single characters, or one line end would show as
  // "<CR><LF>" instead of "<EOL>".
  t.replace(QStringLiteral("\r\n"), QStringLiteral("<EOL>"));
  t.replace(u'\r', QStringLiteral("<CR>"));
  t.replace(u'\n', QStringLiteral("<LF>"));
  fIdError = t;
}

// Reading the error also clears it: a second call reports the server's last reply instead.
QString TExtFtp::IndyError() {
  const QString r = fIdError.isEmpty() ? Tr(rsFtpLastResponse) + LastResponseString()
                                       : Tr(rsFtpReportedError) + fIdError;
  fIdError.clear();
  return r;
}

QString TExtFtp::LastResponseString() const {
  QString r = FLastReply.Code != 0 ? FLastReply.Summary() : QString();
  // ReplyFailure stores the reply's own summary as the error, so the text is added only when the
  // reply does not already hold it.
  if (!fIdError.isEmpty() && !r.contains(fIdError, Qt::CaseInsensitive))
    r += QStringLiteral(" (") + fIdError + u')';
  return r;
}

void TExtFtp::LogReconnect(const QString &Text) {
  FLog.Write(TProtocolLog::ldError, Tr(rsFtpTryReconnect) + QStringLiteral(" - ") + Text);
}

void TExtFtp::LogStatus(const QString &Text) {
  FLog.Write(TProtocolLog::ldStatus, Text);
}

// Time-outs are kept apart from lost connections because IsRetryable treats them differently. The
// result is always false, so that callers can return this call directly.
bool TExtFtp::NetFailure(const TNetConnection &Conn) {
  switch (Conn.LastError()) {
  case neTimeout:
    FFailure = fkTimeout;
    break;
  case neClosed:
  case neIo:
  case neConnect:
  case neResolve:
    FFailure = fkClosed;
    break;
  default:
    FFailure = fkOther;
    break;
  }
  SetIndyError(Conn.ErrorText());
  return false;
}

// For a reply that arrived but refuses the request: the control connection is still in step, and
// WithRetry does not repeat the operation.
bool TExtFtp::ReplyFailure() {
  FFailure = fkReply;
  SetIndyError(FLastReply.Summary());
  return false;
}

// ---- Commands and replies ---------------------------------------------------------

QByteArray TExtFtp::Encode(const QString &Text) const {
  return fEncoding == feUtf8 ? Text.toUtf8() : AnsiOrUtf8(Text);
}

QString TExtFtp::Decode(const QByteArray &Bytes) const {
  return fEncoding == feUtf8 ? Utf8OrAnsi(Bytes) : DecodeAnsi(Bytes);
}

QString TExtFtp::ServerForm(const QString &LocalName) const {
  return kelbrin::ModifyName(LocalName, fRepl, CMode);
}

// Reads one complete reply, which may span several lines, into FLastReply. True means only that a
// reply came; a refusal such as 550 is also true, and the caller judges the code. Every failure
// closes the connection, because the rest of a half-read reply would be taken for the answer to
// the next command.
bool TExtFtp::ReadReply() {
  TFtpReplyParser parser;
  // The whole reply within the read time-out, and a bounded share of it in
  // the protocol log.
  FControl->SetDeadline(FReadTimeout > 0 ? FReadTimeout : 60000);
  FControl->SetReceivedLogBudget(FLimits.ReplyLogBytes);
  // The destructor lifts both limits on every return, so they do not stay in force for later work
  // on the connection.
  struct TReplyEnd {
    TNetConnection &Conn;
    ~TReplyEnd() {
      Conn.ClearDeadline();
      Conn.SetReceivedLogBudget(-1);
    }
  } const end{*FControl};
  int lines = 0;
  qint64 bytes = 0;
  for (;;) {
    QByteArray line;
    if (!FControl->ReadLine(line)) {
      FLoggedIn = false;
      FControl->Close();
      return NetFailure(*FControl);
    }
    bytes += line.size();
    // Both limits are checked before the line reaches the parser: with a limit of 100 lines, the
    // 101st ends the reply.
    if (++lines > FLimits.ReplyLines || bytes > FLimits.ReplyBytes) {
      FFailure = fkOther;
      SetIndyError(_("The server's reply is longer than %1 lines or %2 bytes.")
                       .arg(FLimits.ReplyLines)
                       .arg(FLimits.ReplyBytes));
      FLoggedIn = false;
      FControl->Close();
      return false;
    }
    const TFtpReplyParser::TState state = parser.AddLine(Decode(line));
    if (state == TFtpReplyParser::rpError) {
      FFailure = fkOther;
      SetIndyError(_("The server sent a line that is no FTP reply: %1").arg(Decode(line)));
      FLoggedIn = false;
      FControl->Close();
      return false;
    }
    if (state == TFtpReplyParser::rpDone)
      break;
  }
  FLastReply = parser.Reply();
  if (FLastReply.Code == 421) {
    // The server is closing the control connection.
    FFailure = fkClosed;
    SetIndyError(FLastReply.Summary());
    FLoggedIn = false;
    FControl->Close();
    return false;
  }
  return true;
}

// Checks every line before anything is sent. A line break inside a name would end the command
// early and turn the rest into a second command, whose extra reply would put all later replies out
// of step.
bool TExtFtp::ReadyToSend(std::initializer_list<QString> Lines) {
  FFailure = fkNone;
  if (!FControl->IsOpen()) {
    FFailure = fkClosed;
    FLoggedIn = false;
    SetIndyError(Tr(rsFtpConnectionLost));
    return false;
  }
  for (const QString &line : Lines)
    if (!IsSafeCommandText(line)) {
      FFailure = fkOther;
      SetIndyError(_("A command holding a line break or NUL was refused."));
      return false;
    }
  return true;
}

// After neProtocol the connection stays open and logged in; after any other write error its state
// is unknown, so it is closed.
bool TExtFtp::WriteFailure() {
  if (FControl->LastError() == neProtocol) {
    FFailure = fkOther;
    SetIndyError(FControl->ErrorText());
    return false;
  }
  FLoggedIn = false;
  FControl->Close();
  return NetFailure(*FControl);
}

// True means that the command was sent and some reply arrived, not that the server agreed; test
// FLastReply.Code or use SendCmd.
bool TExtFtp::Command(const QString &Line, bool Secret, const QByteArray &Shown) {
  if (!ReadyToSend({Line}))
    return false;
  const QByteArray bytes = Encode(Line);
  const bool sent = Secret ? FControl->WriteSecretLine(bytes, Shown) : FControl->WriteLine(bytes);
  return sent ? ReadReply() : WriteFailure();
}

// Sends both commands in one go and then collects the two replies, which saves a round trip. Both
// lines are checked beforehand, so a bad second one also keeps the first from being sent.
bool TExtFtp::CommandPair(const QString &First, const QList<int> &FirstOk, const QString &Second,
                          const QList<int> &SecondOk) {
  if (!ReadyToSend({First, Second}))
    return false;
  if (!FControl->WriteLines({Encode(First), Encode(Second)}))
    return WriteFailure();
  if (!ReadReply())
    return false;
  const TFtpReply first = FLastReply;
  // The second reply is read whatever the first said: the connection stays
  // in step.
  if (!ReadReply())
    return false;
  // The first refusal is the cause and is put back as the last reply: if the first command gets
  // 550 and the second 503 as a consequence, the caller sees 550.
  if (!FirstOk.contains(first.Code)) {
    FLastReply = first;
    return ReplyFailure();
  }
  return SecondOk.contains(FLastReply.Code) || ReplyFailure();
}

bool TExtFtp::SendCmd(const QString &Cmd, const QList<int> &OkCodes) {
  if (!Command(Cmd))
    return false;
  // Without a list any code below 400 is good, so 350 passes; with the list {250} the same reply
  // is a failure.
  const bool ok = OkCodes.isEmpty() ? FLastReply.Code < 400 : OkCodes.contains(FLastReply.Code);
  return ok || ReplyFailure();
}

bool TExtFtp::SafeName(const QString &Name) {
  if (IsSafeCommandText(Name) && !Name.isEmpty())
    return true;
  FFailure = fkOther;
  SetIndyError(_("A name holding a line break or NUL was refused."));
  return false;
}

// ---- Connection --------------------------------------------------------------------

TTlsSettings TExtFtp::TlsSettings(bool Verify) {
  TTlsSettings s;
  s.UseSystemCa = true;
  s.CaFile = fRoot;
  s.CertFile = fCert;
  s.KeyFile = fKey;
  s.KeyPassword = fCertPwd;
  if (OnSSLPassword && !fCert.isEmpty())
    OnSSLPassword(s.KeyPassword);
  // The order matters: a fingerprint from the settings comes first, then one accepted earlier by
  // this object, and only then the question to the user. In the first two cases Confirm stays
  // unset, so nobody is asked.
  if (fVerifyPeerMode == 2) {
    // An empty stored fingerprint must not turn into "anything trusted".
    s.PinnedFingerprint = fPeerFingerprint.isEmpty() ? QStringLiteral("-") : fPeerFingerprint;
  } else if (!fAcceptedFingerprint.isEmpty()) {
    s.PinnedFingerprint = fAcceptedFingerprint;
  } else if (fVerifyPeerMode == 1 && Verify && OnConfirmCert) {
    s.Confirm = [this](const TPeerCertificate &cert) {
      TCerticateInfo info;
      info.Version = cert.Version;
      bool ok = false;
      QString serialText = cert.SerialNumber;
      // The serial number is hexadecimal text with colons: "01:A4" becomes 420. One that does not
      // fit into 32 bits is shown as 0.
      const quint32 serial = serialText.remove(u':').toUInt(&ok, 16);
      info.SerialNumber = ok ? int(serial) : 0;
      info.Server = ServerName();
      info.Issuer = cert.Issuer;
      info.Fingerprint = cert.Md5Fingerprint;
      info.Sha256Fingerprint = cert.Sha256Fingerprint;
      info.ValidUntil = cert.ValidUntil;
      return OnConfirmCert(info);
    };
  }
  return s;
}

void TExtFtp::FillCertInfo() {
  const TPeerCertificate &cert = FControl->PeerCertificate();
  fFingerPrint = cert.Md5Fingerprint;
  fCertInfo.Server = ServerName();
  fCertInfo.Version = cert.Version;
  bool ok = false;
  QString serial = cert.SerialNumber;
  const quint32 value = serial.remove(u':').toUInt(&ok, 16);
  fCertInfo.SerialNumber = ok ? int(value) : 0;
  fCertInfo.Issuer = cert.Issuer;
  fCertInfo.Fingerprint = cert.Md5Fingerprint;
  fCertInfo.Sha256Fingerprint = cert.Sha256Fingerprint;
  fCertInfo.ValidUntil = cert.ValidUntil;
}

// Secures either the control connection or a data connection. Only the control connection updates
// FTlsActive, the certificate details and the accepted fingerprint.
bool TExtFtp::StartTls(TNetConnection &Conn, bool Verify, bool DataChannel) {
  TTlsSettings s = TlsSettings(Verify);
  if (DataChannel) {
    // The data channel talks to the server whose certificate the control
    // connection accepted; it must present the same one.
    s.Confirm = nullptr;
    s.PinnedFingerprint = FControl->PeerCertificate().Sha256Fingerprint;
    // Offers the control connection's TLS session for reuse, which some servers require on the
    // data channel.
    s.ResumeSession = FControl->Session();
  }
  if (!Conn.StartTls(s)) {
    if (Conn.LastError() == neCertificate && !DataChannel) {
      // An error from an earlier attempt would otherwise keep its place, and DoConnect recognises
      // a refused certificate by how this text begins.
      fIdError.clear();
      // The connection's own text of a refused certificate already says so.
      const QString reason = Conn.ErrorText();
      SetIndyError(reason.startsWith(Tr(rsFtpCertError))
                       ? reason
                       : Tr(rsFtpCertError) + QStringLiteral(": ") + reason);
      FFailure = fkOther;
      return false;
    }
    return NetFailure(Conn);
  }
  if (!DataChannel) {
    FTlsActive = true;
    FillCertInfo();
    // A certificate that passed without a trusted chain is remembered, and TlsSettings pins it at
    // the next connect. ReConnect can therefore work without asking the user again.
    if (fVerifyPeerMode != 2 && !FControl->PeerCertificate().ChainTrusted)
      fAcceptedFingerprint = FControl->PeerCertificate().Sha256Fingerprint;
  }
  return true;
}

// Goes only as far as the server asks: USER alone may be enough, 331 asks for the password and 332
// for an account. The password is sent as the bytes given, without Encode.
bool TExtFtp::LoginStep(const QString &User, const QByteArray &Pass, const QByteArray &Account) {
  if (!Command(QStringLiteral("USER ") + User))
    return false;
  if (FLastReply.Code == 331) {
    const QByteArray line = QByteArrayLiteral("PASS ") + Pass;
    // Latin-1 maps each byte to one character, so the check sees every byte of the password
    // whatever its encoding.
    if (!IsSafeCommandText(QString::fromLatin1(Pass)))
      return SafeName(QString::fromLatin1(Pass));
    FFailure = fkNone;
    if (!FControl->WriteSecretLine(line, QByteArrayLiteral("PASS ****"))) {
      if (FControl->LastError() == neProtocol) {
        FFailure = fkOther;
        SetIndyError(FControl->ErrorText());
        return false;
      }
      FControl->Close();
      return NetFailure(*FControl);
    }
    if (!ReadReply())
      return false;
  }
  // 332 can follow USER as well as PASS, so it is tested after both. Only proxy mode 6 passes an
  // account, the proxy's password.
  if (FLastReply.Code == 332) {
    if (!FControl->WriteSecretLine(QByteArrayLiteral("ACCT ") + Account,
                                   QByteArrayLiteral("ACCT ****"))) {
      FControl->Close();
      return NetFailure(*FControl);
    }
    if (!ReadReply())
      return false;
  }
  return FLastReply.Code == 230 || FLastReply.Code == 202 || ReplyFailure();
}

bool TExtFtp::Login() {
  // The port is named only when it is not the standard one: in mode 1 with port 2121 the user name
  // sent is "user@host:2121", with port 21 it is "user@host".
  const QString port = FPort != 21 ? u':' + QString::number(FPort) : QString();
  switch (FProxy.Mode) {
  case 1:
    return LoginStep(FUsername + u'@' + FHost + port, FPassword, {});
  case 2:
    return LoginStep(FProxy.Username, FProxy.Password, {}) &&
           SendCmd(QStringLiteral("SITE ") + FHost + port) && LoginStep(FUsername, FPassword, {});
  case 3:
    return LoginStep(FProxy.Username, FProxy.Password, {}) &&
           SendCmd(QStringLiteral("OPEN ") + FHost + port) && LoginStep(FUsername, FPassword, {});
  case 4:
    return LoginStep(FUsername + u'@' + FProxy.Username + u'@' + FHost + port,
                     FPassword + '@' + FProxy.Password, {});
  case 5:
    if (!FProxy.Username.isEmpty() && !LoginStep(FProxy.Username, FProxy.Password, {}))
      return false;
    return LoginStep(FUsername + u'@' + FHost + port, FPassword, {});
  case 6:
    return LoginStep(FUsername + u'@' + FHost + port + u' ' + FProxy.Username, FPassword,
                     FProxy.Password);
  default:
    return LoginStep(FUsername, FPassword, {});
  }
}

// A server without FEAT is no error: the flags stay false and the session goes on without the
// extensions.
void TExtFtp::ReadFeatures() {
  FFeatures.clear();
  fUTF8 = FHasMlsd = FHasMfmt = FHasMdtmSet = false;
  if (!Command(QStringLiteral("FEAT")) || FLastReply.Code != 211)
    return;
  const QStringList &lines = FLastReply.Lines;
  // The first and last lines of the reply only frame the list, so a reply of five lines holds
  // three features.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QString f = lines[i].trimmed();
    if (f.isEmpty())
      continue;
    FFeatures.append(f);
    const QString u = f.toUpper();
    fUTF8 = fUTF8 || u == u"UTF8";
    // Servers announce MLSD under the name MLST, so that is the one to look for.
    FHasMlsd = FHasMlsd || u.startsWith(u"MLST");
    FHasMfmt = FHasMfmt || u.startsWith(u"MFMT");
    FHasMdtmSet = FHasMdtmSet || (u.startsWith(u"MDTM ") && u.contains(u"YYYYMMDDHHMMSS"));
  }
}

void TExtFtp::ForceEncoding(TFtpEncoding Value, bool AUseOpts) {
  if (Value == feUtf8) {
    // The second command is tried only when the first was answered with something other than 200
    // or 220. The encoding is switched below whatever the server says.
    if (AUseOpts && Command(QStringLiteral("OPTS UTF8 ON")) && FLastReply.Code != 200 &&
        FLastReply.Code != 220)
      (void)Command(QStringLiteral("OPTS UTF-8 NLST"));
  } else if (AUseOpts) {
    (void)Command(QStringLiteral("OPTS UTF8 OFF"));
  }
  fEncoding = Value;
}

// The steps follow the order of the protocol: connect, greeting, TLS, protection of the data
// channels, login, features, binary mode. TLS comes before the login so that the password travels
// encrypted. FLoggedIn is set last, so a failure on the way leaves Connected false.
bool TExtFtp::OpenControl(bool Verify) {
  FLoggedIn = false;
  FTlsActive = false;
  FDataTls = false;
  // The same connection object for the client's life: another thread may
  // ask Connected() at any time.
  FControl->Close();
  FControl->SetLog(&FLog);
  FControl->SetTimeout(FReadTimeout > 0 ? FReadTimeout : 60000);
  fEncoding = fe8Bit;
  const bool viaProxy = FProxy.Mode > 0 && !FProxy.Server.isEmpty();
  const QString host = viaProxy ? FProxy.Server : FHost;
  const int port = viaProxy ? FProxy.Port : FPort;
  // Checked before the cast to quint16, which would wrap: 65557 would become port 21.
  if (port <= 0 || port > 65535) {
    FFailure = fkOther;
    SetIndyError(_("The port %1 is not valid.").arg(port));
    return false;
  }
  // A cancel that came before the connection started is not lost by it.
  const auto cancelled = [this] {
    if (!fCancelled)
      return false;
    FFailure = fkOther;
    SetIndyError(_("Canceled by user"));
    return true;
  };
  if (cancelled())
    return false;
  if (!FControl->Connect(host, quint16(port), FConnTimeout > 0 ? FConnTimeout : 60000, fUseIPv6))
    return cancelled() ? false : NetFailure(*FControl);
  if (cancelled())
    return false;
  // From mode 3 on, TLS starts before the server says anything; modes 1 and 2 read the plain
  // greeting first and then ask with AUTH TLS.
  if (FSecureMode >= 3 && !StartTls(*FControl, Verify, false))
    return false;
  // 120 says that the service will be ready later; the real greeting follows as another reply.
  do {
    if (!ReadReply())
      return false;
  } while (FLastReply.Code == 120);
  FGreeting = FLastReply;
  if (FLastReply.Code != 220)
    return ReplyFailure();
  if (FUseHost && !viaProxy)
    (void)Command(QStringLiteral("HOST ") + FHost);
  // If the server refuses AUTH TLS, mode 2 gives up, while mode 1 logs the refusal and goes on in
  // plain text.
  if (FSecureMode == 1 || FSecureMode == 2) {
    if (!Command(QStringLiteral("AUTH TLS")))
      return false;
    if (FLastReply.Code == 234) {
      if (!StartTls(*FControl, Verify, false))
        return false;
    } else if (FSecureMode == 2) {
      FFailure = fkOther;
      SetIndyError(Tr(rsFtpTlsRequired) + QStringLiteral(" (") + FLastReply.Summary() + u')');
      FControl->Close();
      return false;
    } else {
      FLog.Write(TProtocolLog::ldError,
                 Tr(rsFtpTlsRefused) + QStringLiteral(" (") + FLastReply.Summary() + u')');
    }
  }
  if (FTlsActive) {
    // PBSZ has to come before PROT. With TLS, its size is always 0.
    if (!Command(QStringLiteral("PBSZ 0")))
      return false;
    if (!Command(QStringLiteral("PROT P")))
      return false;
    // In mode 1 a refused PROT P is accepted: commands stay encrypted, but the data channels are
    // plain.
    FDataTls = FLastReply.Code == 200;
    if (!FDataTls && FSecureMode >= 2) {
      // Required TLS protects the files too.
      FFailure = fkOther;
      SetIndyError(Tr(rsFtpTlsRequired) + QStringLiteral(" (") + FLastReply.Summary() + u')');
      FControl->Close();
      return false;
    }
  } else {
    // The user chose no TLS, or TLS only where the server offers it.
    FControl->AllowPlainSecrets();
  }
  if (!Login())
    return false;
  ReadFeatures();
  if (fForceUtf8)
    ForceEncoding(feUtf8, fUseOpts);
  else if (fUseOpts && fUTF8)
    (void)Command(QStringLiteral("OPTS UTF8 ON"));
  // A server that lists UTF8 gets UTF-8 names even when no OPTS command was sent.
  if (fUTF8)
    fEncoding = feUtf8;
  // Binary mode, so that files pass without any conversion of line ends.
  if (!SendCmd(QStringLiteral("TYPE I"), {200}))
    return false;
  FLoggedIn = true;
  return true;
}

bool TExtFtp::AttemptConnect(bool Verify) {
  FFailure = fkNone;
  const bool ok = OpenControl(Verify);
  if (!ok && FControl)
    FControl->Close();
  return ok;
}

bool TExtFtp::DoConnect(int NRepeat, bool Verify) {
  fIdError.clear();
  FLog.Write(TProtocolLog::ldStatus,
             SafeFormat(Tr(rsFtpConnectTo), {FHost, quint32(qMax(FPort, 0))}));
  FFiles->SetValidDirectoryListing(false);
  // NRepeat counts all attempts, not the extra ones: 3 gives at most three tries with two pauses
  // between them, 0 still gives one.
  const int attempts = qMax(NRepeat, 1);
  bool ok = false;
  for (int i = 0; i < attempts && !ok && !fCancelled; ++i) {
    if (i > 0)
      PauseBeforeRetry();
    ok = AttemptConnect(Verify);
    // A refused certificate or TLS does not change on the next attempt.
    if (!ok && fIdError.startsWith(Tr(rsFtpCertError)))
      break;
  }
  if (!ok) {
    FLog.Write(TProtocolLog::ldError, Tr(rsFtpReportedError) + fIdError);
    return false;
  }
  QString dir;
  if (!ReadCurrentDir(dir))
    return false;
  // fDir keeps the login folder for the whole connection, while fCurrentDir moves on with later
  // folder changes.
  fDir = dir;
  fCurrentDir = dir;
  return true;
}

// Opens a fresh session and goes back to ADir; with Check set, a session that is still logged in
// is kept as it is. The connect runs with Verify false, so the user is not asked about a
// certificate in the middle of a job.
bool TExtFtp::ReConnect(const QString &ADir, bool Check, bool UpdateList) {
  if (Check && Connected())
    return true;
  const QString Dir = ADir; // callers pass fCurrentDir, which the login resets
  Disconnect();
  if (!DoConnect(3, false))
    return false;
  if (!Dir.isEmpty() && Dir != fCurrentDir) {
    if (!FtpChangeDir(Dir)) {
      // Never go on in the login folder.
      LogReconnect(_("The folder \"%1\" could not be entered again").arg(Dir));
      Disconnect();
      return false;
    }
    // The folder is read back because the server may name it differently from the path that was
    // asked for.
    QString now;
    if (!ReadCurrentDir(now)) {
      Disconnect();
      return false;
    }
    fCurrentDir = now;
  }
  if (UpdateList)
    (void)FFiles->GetFileList();
  return true;
}

bool TExtFtp::Connected() const {
  // Every path that closes the control connection clears the flag first.
  return FLoggedIn;
}

void TExtFtp::Disconnect() {
  if (Connected()) {
    // The goodbye waits at most five seconds: a read time-out of 60000 is cut to 5000, one of 3000
    // stays. What the server answers does not matter.
    FControl->SetTimeout(qMin(FReadTimeout > 0 ? FReadTimeout : 60000, 5000));
    if (FControl->WriteLine("QUIT")) {
      QByteArray line;
      (void)FControl->ReadLine(line);
    }
  }
  FLoggedIn = false;
  FTlsActive = false;
  if (FControl)
    FControl->Close();
}

// fAborted also stops the retries in WithRetry and Transfer; DropTransfer alone ends just the data
// connection in use.
void TExtFtp::AbortTransfer() {
  fAborted = true;
  DropTransfer();
}

void TExtFtp::DropTransfer() {
  // RunChannel sets and clears FData under the same lock, so the connection cannot go away while
  // it is being cancelled.
  std::lock_guard lock(FDataLock);
  if (FData)
    FData->Cancel();
}

void TExtFtp::CancelConnection() {
  // The flag is set before the connection is cancelled, so OpenControl finds it even when the
  // cancel arrives before or during the connect.
  fCancelled = true;
  FControl->Cancel();
  AbortTransfer();
}

// ---- The connection's folder ----------------------------------------------------

bool TExtFtp::ReadCurrentDir(QString &Dir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Command(QStringLiteral("PWD")) && FLastReply.Code == 257) {
      const QString path = ExtractQuotedPath(FLastReply.FirstLine());
      if (!path.isEmpty()) {
        Dir = RetrieveName(path, fRepl);
        return true;
      }
      FFailure = fkOther;
      SetIndyError(FLastReply.Summary());
      return false;
    }
    // Here a reply came but was not 257; Command counts that as success, so the failure has to be
    // recorded now.
    if (FFailure == fkNone)
      ReplyFailure();
    if (FFailure != fkClosed)
      return false;
  }
  return false;
}

// After a failure this reconnects once and goes back to the last known folder. An empty text means
// that this failed too.
QString TExtFtp::GetCurrentDir() {
  QString dir;
  if (ReadCurrentDir(dir))
    return dir;
  LogReconnect(fIdError);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!ReConnect(fCurrentDir, false, true) || !ReadCurrentDir(dir))
    return QString();
  return dir;
}

bool TExtFtp::FtpChangeDir(const QString &DName) {
  FFiles->SetValidDirectoryListing(false);
  QString s = ServerForm(DName);
  // ServerForm may have altered the part of the path that is the login folder. Where the two
  // match, that part is replaced by fDir, so with fDir "/Home" a matching "/home/data" is sent as
  // "/Home/data".
  if (!fDir.isEmpty() && FtpPathStartsWith(s, fDir))
    s = fDir + s.mid(fDir.size());
  return SendCmd(QStringLiteral("CWD ") + MakeQuotedPath(s, fQuotes), {250, 200});
}

// ---- Retry rule --------------------------------------------------------------------

bool TExtFtp::IsRetryable(bool ListingLike) const {
  // A time-out leaves open whether the server has carried out the command. Repeating a listing
  // does no harm, repeating other operations might, so only a lost connection is retried for
  // those.
  return FFailure == fkClosed || (ListingLike && FFailure == fkTimeout);
}

bool TExtFtp::Recover(bool UpdateList) {
  LogReconnect(fIdError);
  PauseBeforeRetry();
  return ReConnect(fCurrentDir, false, UpdateList);
}

// Op is run again from its start, so it must be repeatable. MaxReconnects counts the reconnects,
// not the runs: a value of 3 would allow four runs of Op.
bool TExtFtp::WithRetry(const std::function<bool()> &Op, bool ListingLike) {
  for (int attempt = 0;; ++attempt) {
    FFailure = fkNone;
    if (Op())
      return true;
    if (!IsRetryable(ListingLike) || fAborted || attempt >= MaxReconnects)
      return false;
    if (!Recover())
      return false;
  }
}

// ---- Data channels -----------------------------------------------------------------

std::unique_ptr<TNetConnection> TExtFtp::OpenData(const QString &Line) {
  // Returns a data connection on which the transfer named by Line has already been accepted, or
  // nullptr with the reason in FFailure. In passive mode we connect before sending Line; in active
  // mode we listen first, because the port must be known to announce it.
  auto data = std::make_unique<TNetConnection>();
  data->SetTimeout(FReadTimeout > 0 ? FReadTimeout : 60000);
  const int connectTimeout = FConnTimeout > 0 ? FConnTimeout : 60000;
  // Reported as a 425 reply instead of a network failure, so that Transfer does not take it for a
  // lost control connection and TransferCode can name it for uploads.
  auto dataFailed = [&] {
    NetFailure(*data);
    FFailure = fkReply;
    FLastReply.Code = 425;
    return nullptr;
  };
  if (FPassive) {
    quint16 port = 0;
    bool have = false;
    // EPSV when the settings ask for it, or where PASV cannot work (IPv6).
    if (fUseExts || FControl->PeerAddress().contains(u':')) {
      if (!Command(QStringLiteral("EPSV")))
        return nullptr;
      have = FLastReply.Code == 229 && ParseEpsvReply(FLastReply.FirstLine(), port);
    }
    if (!have) {
      if (!Command(QStringLiteral("PASV")))
        return nullptr;
      QString ignored;
      if (FLastReply.Code != 227 || !ParsePasvReply(FLastReply.FirstLine(), ignored, port)) {
        ReplyFailure();
        return nullptr;
      }
    }
    // The data connection goes to the server of the control connection,
    // never to an address the reply names.
    if (!data->Connect(FControl->PeerAddress(), port, connectTimeout))
      return dataFailed();
    if (!Command(Line))
      return nullptr;
    // A transfer that starts gets a preliminary reply in the 100s; from 300 on the server has not
    // accepted it.
    if (FLastReply.Code >= 300) {
      ReplyFailure();
      return nullptr;
    }
  } else {
    // Active: the server connects to a port of ours on the address the
    // control connection uses; only the server may connect to it.
    const QString local = FControl->LocalAddress();
    if (!data->Listen(local))
      return dataFailed();
    const quint16 port = data->ListenPort();
    const bool v6 = local.contains(u':');
    // PORT splits the port into two bytes: 50021 is sent as 195,101, since 195 * 256 + 101 =
    // 50021. It has no form for IPv6, hence EPRT there.
    const QString cmd = fUseExts || v6
                            ? QStringLiteral("EPRT |%1|%2|%3|").arg(v6 ? 2 : 1).arg(local).arg(port)
                            : QStringLiteral("PORT %1,%2,%3")
                                  .arg(QString(local).replace(u'.', u','))
                                  .arg(port >> 8)
                                  .arg(port & 255);
    if (!SendCmd(cmd, {200}))
      return nullptr;
    if (!Command(Line))
      return nullptr;
    if (FLastReply.Code >= 300) {
      ReplyFailure();
      return nullptr;
    }
    if (!data->AcceptFrom(FControl->PeerAddress(), connectTimeout)) {
      // The server still owes the reply to the transfer: start afresh.
      FControl->Close();
      FLoggedIn = false;
      return dataFailed();
    }
  }
  // The handshake comes after the server has accepted the transfer command; before that it does
  // not serve the data connection.
  if (FDataTls) {
    if (!StartTls(*data, false, true))
      return nullptr;
    FDataSessionReused = data->SessionReused();
  }
  data->SetLowSpeedLimit(FLimits.LowSpeedBytes, FReadTimeout > 0 ? FReadTimeout : 60000);
  return data;
}

bool TExtFtp::FinishData(std::unique_ptr<TNetConnection> data) {
  // Closing must come before reading: the end of the data connection marks the end of an upload,
  // and the server sends its final reply only after that.
  data->CloseGracefully();
  if (!ReadReply())
    return false;
  return FLastReply.Code < 400 || ReplyFailure();
}

int TExtFtp::TransferCode(bool Upload) const {
  switch (FFailure) {
  case fkTimeout:
    return FtpErrTimeout;
  case fkClosed:
    return FtpErrClosed;
  default:
    // 425 gets its own code only for uploads; a download that finds no data connection reports
    // FtpErrRead.
    if (FLastReply.Code == 425 && Upload)
      return FtpErrDataConn;
    return Upload ? FtpErrWrite : FtpErrRead;
  }
}

int TExtFtp::RunChannel(TNetConnection &Data, bool Upload, const TConsume &Work) {
  {
    // From here until FData is cleared, DropTransfer can reach this connection from another
    // thread.
    std::lock_guard lock(FDataLock);
    FData = &Data;
  }
  int worked = 0;
  {
    TFtpDataChannel channel(Data, Upload, OnWork);
    worked = Work(channel);
    if (channel.Failed() && Data.LastError() != neNone) {
      NetFailure(Data);
      // A cancel is marked as fkOther because Transfer would repeat a closed or timed-out
      // transfer.
      if (Data.LastError() == neCancelled)
        FFailure = fkOther;
    }
  }
  std::lock_guard lock(FDataLock);
  FData = nullptr;
  return worked;
}

// Runs one transfer with its retries and returns 0 on success, the value of Work when that ended
// the transfer, or an FtpErr code. Work runs again from the start on every attempt; Restart, when
// given, is called before each repeat to prepare for that, and its failure ends the transfer.
int TExtFtp::Transfer(const QString &Line, bool Upload, const TConsume &Work,
                      const std::function<bool()> &Restart) {
  // The control connection idles while the data flows: keep-alive probes
  // while a transfer runs, when the settings ask for them.
  struct TKeepAliveOff {
    TExtFtp &Ftp;
    ~TKeepAliveOff() {
      if (Ftp.fUseKeepAlive)
        Ftp.FControl->SetKeepAlive(0, 0);
    }
  } keepAliveOff{*this};
  for (int attempt = 0;; ++attempt) {
    FFailure = fkNone;
    if (attempt > 0 && Restart && !Restart())
      return TransferCode(Upload);
    if (fUseKeepAlive)
      FControl->SetKeepAlive(30, 10);
    int code = 0;
    bool retryable = false;
    std::unique_ptr<TNetConnection> data = OpenData(Line);
    if (!data) {
      code = TransferCode(Upload);
      retryable = FFailure == fkClosed || FFailure == fkTimeout;
    } else {
      const int worked = RunChannel(*data, Upload, Work);
      // The server may still send a reply to the broken transfer. Closing the control connection
      // keeps that reply from being read as the answer to a later command.
      if (FFailure == fkTimeout || FFailure == fkClosed) {
        code = TransferCode(Upload);
        retryable = true;
        FControl->Close();
        FLoggedIn = false;
      } else {
        // The final reply is collected even when Work ended early, or it would be left over for
        // the next command.
        const bool finished = FinishData(std::move(data));
        if (!finished && (FFailure == fkClosed || FFailure == fkTimeout)) {
          // The connection went at the end: the data may be incomplete.
          code = TransferCode(Upload);
          retryable = true;
        } else if (worked != 0) {
          // An upload that its producer ended early leaves a part on the server.
          code = worked;
        } else if (!finished) {
          // A negative reply after the data: an upload is tried again.
          code = TransferCode(Upload);
          // A download refused at this point is not tried again, and neither is an upload that
          // failed in some other way than by a reply.
          retryable = Upload && FFailure == fkReply;
        }
      }
    }
    if (code == 0)
      return 0;
    if (!retryable || fAborted || attempt >= MaxReconnects)
      return code;
    // A repeat needs a new session in the old folder. Recover also fetches the file list again; if
    // it fails, the result is FtpErrConnect whatever the first error was.
    if (!Recover(true))
      return FtpErrConnect;
  }
}

} // namespace kelbrin
