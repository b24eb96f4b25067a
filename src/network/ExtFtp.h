#pragma once
// TExtFtp: the suite's FTP and FTPS client, one object per connection (the
// backup run's, the restore, verify and clean-up jobs', the folder browser's).
// A stateful control connection of our own over TNetConnection: login with
// the TLS mode and proxy method of the settings, feature list, UTF-8
// switching, commands and replies, the folder the connection stands in, the
// data connections and the retry rule. The server folders and files
// (listings, folder changes and creation, deletion, renames, time stamps)
// and the transfers are the connection's TFtpFiles (ExtFtpFiles.h), reached
// through Files(), each with reconnect-and-retry.
//
// Certificates. Every connection, reconnects included, checks the server
// certificate before any user name or password is sent: against the stored
// fingerprint (CertVerify 2; the MD5 text form or SHA-256), else against the
// system CA store plus the root file of the client certificate set; a
// certificate that fails is offered to OnConfirmCert (CertVerify 1, first
// connection only). A certificate once accepted is pinned for the reconnects
// of the same client, which never ask again. Unattended callers set no
// OnConfirmCert: an unknown certificate then fails with a message that says
// why. "TLS required" and implicit TLS never fall back to plain text; a
// refused AUTH TLS in "TLS if available" mode is logged as a warning and the
// session goes on without TLS.
//
// Retries. An operation that loses the connection (socket error, closed by the
// server, and for listings and transfers a time-out) records the error, logs
// "Trying to reconnect", reconnects, returns to the folder it was in and tries
// again, at most MaxReconnects times per operation. A reconnect that cannot
// return to that folder fails the operation: it never goes on in the login
// folder.
//
// Errors. The first error text since IndyError()/GetIndyError() was last read
// wins; reading clears it.
//
// Names. Methods take local forms of names; the client turns them into the
// server form (ModifyName with ReplaceChars and CaseMode) and quotes them as
// set. Names from listings and replies that could leave the folder are
// refused and recorded as an error (FtpUtils.h). No command holding CR, LF or
// NUL is sent.
//
// Threads: one thread at a time uses a client (the main or run thread, or the
// one FTP copy thread working on it). AbortTransfer and Connected may be
// called from another thread.

#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "network/NetConnection.h"
#include "task/FtpParams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

class QIODevice;

namespace kelbrin {

class TFtpDataChannel;
class TFtpFiles;

// Bounds on what a server may send, so that a server that never stops
// talking ends the operation with an error instead of filling memory, disk
// or time: one reply (lines and bytes; the whole reply within the read
// time-out), one listing (bytes and entries, far above real folders), the
// received lines of one reply in the protocol log, and the low-speed limit
// of data transfers (fewer bytes than LowSpeedBytes within the read
// time-out end the transfer as a time-out).
struct TFtpLimits {
  int ReplyLines = 10000;
  qint64 ReplyBytes = 1 << 20;
  qint64 ListingBytes = qint64(1) << 30;
  qint64 ListingEntries = 10'000'000;
  qint64 ReplyLogBytes = 64 * 1024;
  qint64 LowSpeedBytes = 1024;
};

class TExtFtp {
public:
  // Reconnects per operation before it fails.
  static constexpr int MaxReconnects = 3;

  // Without a client certificate set.
  TExtFtp();
  // A further connection to the same server as this connected client: the
  // same settings, login, proxy and client certificate set, its server
  // certificate pinned to the one this client's connection accepted (a
  // different one is refused), no protocol log, no questions. Not connected.
  std::unique_ptr<TExtFtp> MakeSibling() const;
  // Path: folder of the three files (with or without trailing "/"); Root,
  // Cert, Key: their names; Pwd: the key's pass phrase. Files that do not
  // exist are left out (TLS works without a client certificate).
  TExtFtp(const QString &Path, const QString &Root, const QString &Cert, const QString &Key,
          const QByteArray &Pwd);
  ~TExtFtp();
  TExtFtp(const TExtFtp &) = delete;
  TExtFtp &operator=(const TExtFtp &) = delete;

  // ---- Settings (before DoConnect) -----------------------------------------
  // Everything of the record except the passwords and the proxy.
  void SetParams(const TFtpParams &FtpPar);
  void SetHost(const QString &Value) { FHost = Value; }
  QString Host() const { return FHost; }
  void SetPort(int Value) { FPort = Value; }
  int Port() const { return FPort; }
  void SetUsername(const QString &Value) { FUsername = Value; }
  QString Username() const { return FUsername; }
  void SetPassword(const QByteArray &Value) { FPassword = Value; }
  // Proxy server, port, user, password and mode (0 none, 1..6).
  void SetProxy(const TFtpProxyParams &Value) { FProxy = Value; }
  const TFtpProxyParams &Proxy() const { return FProxy; }
  // 0 none, 1 explicit when offered, 2 explicit required, 3 implicit.
  void SetSecureTransfer(int Value) { FSecureMode = Value; }
  int SecureTransfer() const { return FSecureMode; }
  // TLS is always available (OpenSSL is part of the program).
  bool CanUseTls() const { return true; }
  bool UsesTls() const;
  void SetPassive(bool Value) { FPassive = Value; }
  void SetUseHost(bool Value) { FUseHost = Value; }
  bool ForceUtf8() const { return fForceUtf8; }
  void SetForceUtf8(bool Value) { fForceUtf8 = Value; }
  bool UseOpts() const { return fUseOpts; }
  void SetUseOpts(bool Value) { fUseOpts = Value; }
  bool UseExts() const { return fUseExts; }
  void SetUseExts(bool Value) { fUseExts = Value; }
  bool UseIPv6() const { return fUseIPv6; }
  void SetUseIPv6(bool Value) { fUseIPv6 = Value; }
  TTextChange CaseMode() const { return CMode; }
  void SetCaseMode(TTextChange Value) { CMode = Value; }
  bool UseQuotes() const { return fQuotes; }
  void SetUseQuotes(bool Value) { fQuotes = Value; }
  QString ReplaceChars() const { return fRepl; }
  void SetReplaceChars(const QString &Value) { fRepl = Value; }
  int TimeOffset() const { return fTimeOffset; }
  void SetTimeOffset(int Value) { fTimeOffset = Value; }
  int VerifyPeerMode() const { return fVerifyPeerMode; }
  void SetVerifyPeerMode(int Value) { fVerifyPeerMode = Value; }
  QString PeerFingerprint() const { return fPeerFingerprint; }
  void SetPeerFingerprint(const QString &Value) { fPeerFingerprint = Value; }
  // Milliseconds; a time-out of 0 or below takes 60000.
  void SetConnectTimeout(int Value) { FConnTimeout = Value; }
  void SetReadTimeout(int Value) { FReadTimeout = Value; }
  int ReadTimeout() const { return FReadTimeout; }
  void SetLimits(const TFtpLimits &Value) { FLimits = Value; }
  const TFtpLimits &Limits() const { return FLimits; }
  // Stored with a trailing "/" (an empty value stays empty).
  QString TempDir() const { return fTmpDir; }
  void SetTempDir(const QString &Value);
  QString Logname() const;
  void SetLogname(const QString &Value);
  // Writes the protocol log (KlFtp.log) while on.
  void SetWriteLogFile(bool Value);
  void SetUseKeepAlive(bool Value) { fUseKeepAlive = Value; }
  std::function<bool(const TCerticateInfo &)> OnConfirmCert;
  std::function<void(QByteArray &)> OnSSLPassword;

  // ---- Connection ----------------------------------------------------------
  // Up to NRepeat attempts (at least one), 200 ms apart. Verify: a
  // certificate that fails the check may be confirmed by OnConfirmCert (mode
  // 1); without it only a pinned or trusted certificate passes.
  [[nodiscard]] bool DoConnect(int NRepeat, bool Verify);
  // Check and still connected: true at once. Otherwise reconnects (3
  // attempts), changes to Dir and with UpdateList refreshes FileList; false
  // when any of these fails.
  [[nodiscard]] bool ReConnect(const QString &Dir, bool Check, bool UpdateList);
  // The control connection is open and logged in (no server round trip).
  bool Connected() const;
  // QUIT (when possible) and close.
  void Disconnect();
  // Thread-safe: ends a running transfer and stops its further attempts.
  void AbortTransfer();
  // Thread-safe: drops the running transfer's data connection without
  // stopping what comes after it (a download whose reader has what it needs).
  void DropTransfer();
  // Thread-safe: ends a connection attempt or a command waiting for the
  // server at once (the "Cancel" of a dialog's status window); the client
  // makes no further attempt and connects no more.
  void CancelConnection();
  bool Aborted() const { return fAborted; }
  void LogReconnect(const QString &Text);
  // A line of the run's own into the protocol log.
  void LogStatus(const QString &Text);

  // The first error since it was last read: "Reported error: " + text, or
  // "Last FTP response: " + the last reply when none is stored. Clears it.
  QString IndyError();
  QString GetIndyError() { return IndyError(); }
  // Records an error unless one is stored (first one wins); line breaks
  // become "<EOL>", "<CR>", "<LF>".
  void SetIndyError(const QString &Text);
  // Code, blank, first line of the last reply, with the stored error in
  // parentheses when the reply does not hold it.
  QString LastResponseString() const;
  int LastResponseCode() const { return FLastReply.Code; }
  const TFtpReply &LastCmdResult() const { return FLastReply; }
  // Sends a command and reads its reply; true when the code is one of
  // OkCodes (any code below 400 when OkCodes is empty).
  [[nodiscard]] bool SendCmd(const QString &Command, const QList<int> &OkCodes = {});
  // Sends First and Second in one write and reads both replies in order:
  // false when First's reply is not one of FirstOk (Second's reply is read
  // and First's kept as the last reply) or Second's not one of SecondOk.
  [[nodiscard]] bool CommandPair(const QString &First, const QList<int> &FirstOk,
                                 const QString &Second, const QList<int> &SecondOk);

  // ---- Server state --------------------------------------------------------
  QString CapabilitiesString() const { return FFeatures.join(u','); }
  QString GetCapabilitiesString() const { return CapabilitiesString(); }
  const QStringList &Capabilities() const { return FFeatures; }
  QString Greeting() const { return FGreeting.Lines.join(QStringLiteral("\r\n")); }
  TFtpEncoding Encoding() const { return fEncoding; }
  TFtpEncoding GetEncoding() const { return fEncoding; }
  void ForceEncoding(TFtpEncoding Value, bool AUseOpts);
  const TCerticateInfo &CertInfo() const { return fCertInfo; }
  QString Fingerprint() const { return fFingerPrint; }
  QString ServerName() const;
  // The login folder and the folder the client is in (server paths, local form).
  QString RemoteDir() const { return fDir; }
  QString CurrentDir() const { return fCurrentDir; }
  // The last data connection resumed the control connection's TLS session.
  bool DataSessionReused() const { return FDataSessionReused; }

  // The server form of a local name (ReplaceChars, then CaseMode).
  QString ModifyName(const QString &Name) const { return ServerForm(Name); }

  // ---- Folders and files ---------------------------------------------------
  // The listings, lookups, transfers, deletions, renames, time stamps and
  // folder changes of this connection (ExtFtpFiles.h).
  TFtpFiles &Files() { return *FFiles; }
  const TFtpFiles &Files() const { return *FFiles; }

  // ---- The connection's folder ---------------------------------------------
  // PWD, tried twice when the connection was closed; the folder in local form.
  [[nodiscard]] bool ReadCurrentDir(QString &Dir);
  // The same, with a reconnect into CurrentDir when it fails; empty on failure.
  QString GetCurrentDir();
  // CWD without recovery; false with the error recorded.
  [[nodiscard]] bool FtpChangeDir(const QString &DName);

  // ---- Transfers -----------------------------------------------------------
  // The streamed forms (TFtpFiles::FlushStream, FillStream). Produce writes
  // the whole upload into the data channel and returns 0 or its own code; it
  // is called again from the start for a further attempt. Consume reads the
  // download from the data channel until its end and returns 0 or its own
  // code; Restart is called before a further attempt. A code of the channel
  // (closed, time-out) wins over the code the callback made of it.
  using TProduce = std::function<int(QIODevice &Channel)>;
  using TConsume = std::function<int(QIODevice &Channel)>;

  // Progress of the running transfer: bytes of this attempt; called in the
  // transferring thread.
  std::function<void(bool Upload, qint64 Count)> OnWork;

  // For tests: the control connection (status only).
  const TNetConnection &Control() const { return *FControl; }

  // ---- Internals shared with the upload and its channel --------------------
  enum TFailure { fkNone, fkReply, fkTimeout, fkClosed, fkOther };

private:
  friend class TFtpDataChannel;
  friend class TFtpFiles;
  friend class TFtpUpload;
  void Init();
  QString ServerForm(const QString &LocalName) const;
  QString Quoted(const QString &LocalName) const {
    return MakeQuotedPath(ServerForm(LocalName), fQuotes);
  }
  QByteArray Encode(const QString &Text) const;
  QString Decode(const QByteArray &Bytes) const;
  bool AttemptConnect(bool Verify);
  bool OpenControl(bool Verify);
  bool Login();
  bool LoginStep(const QString &User, const QByteArray &Pass, const QByteArray &Account);
  void ReadFeatures();
  TTlsSettings TlsSettings(bool Verify);
  bool StartTls(TNetConnection &Conn, bool Verify, bool DataChannel);
  void FillCertInfo();
  // Sends a line (refusing CR, LF, NUL) and reads the reply into FLastReply.
  bool Command(const QString &Line, bool Secret = false, const QByteArray &Shown = {});
  // Before a command is sent: false (the failure set) when the connection is
  // closed or a line holds a line break or NUL.
  bool ReadyToSend(std::initializer_list<QString> Lines);
  // After a refused write of commands: the failure set, the connection
  // closed unless the refusal was the protocol's; false.
  bool WriteFailure();
  bool ReadReply();
  bool NetFailure(const TNetConnection &Conn);
  bool ReplyFailure();
  // Runs Op with the retry rule; ListingLike counts time-outs as lost connections.
  bool WithRetry(const std::function<bool()> &Op, bool ListingLike);
  bool IsRetryable(bool ListingLike) const;
  // After a lost connection: logged, a pause, made again into the current
  // folder (with UpdateList its listing read again).
  bool Recover(bool UpdateList = false);
  // Opens a data channel for Line (STOR, RETR, MLSD, LIST...). Failure kinds
  // are recorded.
  std::unique_ptr<TNetConnection> OpenData(const QString &Line);
  bool FinishData(std::unique_ptr<TNetConnection> data);
  // Runs Work on the channel of Data, where AbortTransfer can reach it.
  int RunChannel(TNetConnection &Data, bool Upload, const TConsume &Work);
  // One transfer with the retry rule; Restart (may be empty) before a further attempt.
  int Transfer(const QString &Line, bool Upload, const TConsume &Work,
               const std::function<bool()> &Restart);
  int TransferCode(bool Upload) const;
  bool SafeName(const QString &Name);

  std::unique_ptr<TNetConnection> FControl;
  TNetConnection *FData = nullptr; // the running transfer's channel
  std::mutex FDataLock;
  TProtocolLog FLog;
  std::atomic<bool> FLoggedIn{false};
  bool FTlsActive = false;
  bool FDataTls = false;
  bool FDataSessionReused = false;
  TFailure FFailure = fkNone;
  TFtpReply FLastReply;
  TFtpReply FGreeting;
  QStringList FFeatures;
  bool FHasMlsd = false;
  bool FHasMfmt = false;
  bool FHasMdtmSet = false; // "MDTM <time> <file>" sets times (vsftpd style)

  QString FHost;
  int FPort = 21;
  QString FUsername;
  QByteArray FPassword;
  TFtpProxyParams FProxy;
  int FSecureMode = 0;
  bool FPassive = true;
  bool FUseHost = true;
  int FConnTimeout = 60000;
  int FReadTimeout = 60000;
  TFtpLimits FLimits;
  QString FCertDir, fRoot, fCert, fKey;
  QByteArray fCertPwd;
  QString fAcceptedFingerprint; // pinned for reconnects after a confirmation

  TTextChange CMode = tcNone;
  bool fQuotes = false;
  bool fUseOpts = false;
  bool fForceUtf8 = false;
  bool fUseIPv6 = false;
  bool fUseExts = false;
  bool fUTF8 = false;
  bool fUseKeepAlive = false;
  std::atomic<bool> fAborted{false};
  std::atomic<bool> fCancelled{false};
  QString fDir;
  QString fCurrentDir;
  QString fRepl;
  QString fFingerPrint;
  TCerticateInfo fCertInfo;
  TFtpEncoding fEncoding = fe8Bit;
  QString fPeerFingerprint;
  QString fTmpDir;
  QString fIdError;
  int fVerifyPeerMode = 0;
  int fTimeOffset = 0;
  std::unique_ptr<TFtpFiles> FFiles; // made with the client, working on it
};

} // namespace kelbrin
