#pragma once
// One TCP connection of a network client (FTP control and data channels,
// SMTP), optionally protected with TLS from the first byte or from a later
// point of the dialogue (STARTTLS, AUTH TLS), and the protocol log that the
// clients write.
//
// Order of use, which the class enforces:
//   Connect -> [StartTls: handshake AND certificate check] -> WriteSecretLine.
// StartTls either returns with a server certificate that passed the check or
// closes the connection; there is no state in which a protocol could talk to
// an unchecked server over TLS. Secrets (passwords, AUTH data) go out only
// through WriteSecretLine, which refuses on a connection without TLS unless
// the caller stated with AllowPlainSecrets that the user chose no TLS. The
// protocol log shows the masked form of a secret line, never the secret.
//
// Certificate check (TTlsSettings): a stored fingerprint, when given, alone
// decides (SHA-256 as 64 hexadecimal digits, or the older MD5 text form of 32
// digits; colons, blanks and case do not matter). Otherwise the chain must
// lead to a trusted root (the system CA store and/or CaFile) and name the host
// that was connected to; a certificate that fails is refused unless Confirm
// is set and accepts it. Unattended callers leave Confirm empty, so an
// unknown certificate fails with a message that says why.
//
// Only TLS 1.2 and newer are negotiated. SNI carries the host name (not an
// address literal).
//
// Blocking calls (Connect, StartTls, ReadLine, Read, Write...) wait at most
// the time-out for each step (connect time-out for Connect, the I/O time-out
// for every read or write) and return false with LastError() neTimeout when
// the peer stays silent. Cancel() may be called from any other thread: the
// waiting call returns false with neCancelled at once, and so does every later
// call until the next Connect. Apart from Cancel, one thread at a time uses a
// connection.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace kelbrin {

enum TNetError : int {
  neNone,
  neResolve,     // the host name did not resolve
  neConnect,     // refused or unreachable
  neTimeout,     // no answer within the time-out
  neCancelled,   // Cancel() was called
  neClosed,      // the peer closed the connection
  neTls,         // handshake or TLS protocol failure (also: older than TLS 1.2)
  neCertificate, // the server certificate was refused
  neIo,          // a socket error
  neProtocol,    // a line too long, a line with CR/LF/NUL to send, a secret refused
};

// The server certificate presented in the last handshake.
struct TPeerCertificate {
  int Version = 0;      // X.509 version (3 for v3)
  QString SerialNumber; // upper-case hexadecimal
  QString Subject;      // one line, RFC 2253 form
  QString Issuer;
  QDateTime ValidUntil;      // UTC
  QString Md5Fingerprint;    // "AB:CD:..." (16 bytes): the stored text form
  QString Sha256Fingerprint; // "AB:CD:..." (32 bytes)
  bool ChainTrusted = false; // chain and host name checked against the trust store
  QString ChainError;        // why not, when ChainTrusted is false
};

struct TTlsSettings {
  bool UseSystemCa = true; // trust the system CA store
  QString CaFile;          // further trusted roots (PEM); empty: none
  // Client certificate and key (PEM) with the key's pass phrase; empty: none.
  QString CertFile;
  QString KeyFile;
  QByteArray KeyPassword;
  // A stored fingerprint; when non-empty it alone decides.
  QString PinnedFingerprint;
  // Asked with a certificate that failed the chain check; true accepts it.
  // Called in the thread of StartTls. Empty: such a certificate is refused.
  std::function<bool(const TPeerCertificate &)> Confirm;
  // A session of an earlier connection to the same server to resume (FTP data
  // channels resume the control connection's session; servers may insist).
  // The certificate is checked all the same.
  std::shared_ptr<SSL_SESSION> ResumeSession;
};

// Compares a stored fingerprint (SHA-256 or the MD5 text form) with a
// certificate. False for a text that is neither form.
[[nodiscard]] bool FingerprintMatches(const QString &stored, const TPeerCertificate &cert);

// The protocol log file of a client (KlSmtp.log, KlFtp.log): lines with the
// time and a direction mark, appended while active; the control characters
// of a text (a server's reply) shown escaped (DisplayPath). Thread-safe.
class TProtocolLog {
public:
  enum TDirection : char { ldSent = '>', ldReceived = '<', ldStatus = '*', ldError = '!' };
  void SetFileName(const QString &fileName);
  QString FileName() const;
  void SetActive(bool active);
  bool Active() const;
  void Write(TDirection direction, const QString &text);

private:
  mutable std::mutex FLock;
  QString FFileName;
  bool FActive = false;
};

class TNetConnection {
public:
  TNetConnection();
  ~TNetConnection();
  TNetConnection(const TNetConnection &) = delete;
  TNetConnection &operator=(const TNetConnection &) = delete;

  // The protocol log that records lines read by ReadLine and written by
  // WriteLine/WriteSecretLine (not the raw bytes of Read/Write); none by default.
  void SetLog(TProtocolLog *log) { FLog = log; }
  // Time-out of each read or write step in milliseconds (above 0).
  void SetTimeout(int milliseconds) { FTimeoutMs = milliseconds > 0 ? milliseconds : 1; }
  int Timeout() const { return FTimeoutMs; }

  // A deadline for every read and write from now on (milliseconds from
  // now) until ClearDeadline: a peer that sends one byte at a time cannot
  // stretch a step past it, whatever the time-out of each read. A step that
  // reaches it fails with neTimeout.
  void SetDeadline(int milliseconds);
  void ClearDeadline() { FHasDeadline = false; }
  // Low-speed limit: Read and Write fail with neTimeout once fewer than
  // bytes moved within windowMs (bytes 0: no limit). A transfer that crawls
  // ends as a silent one does.
  void SetLowSpeedLimit(qint64 bytes, int windowMs);
  // At most bytes of received lines go into the protocol log until the next
  // call (then one line saying that the rest was left out); -1: no limit.
  void SetReceivedLogBudget(qint64 bytes) {
    FLogBudget = bytes;
    FLogCut = false;
  }

  // Resolves host and connects to the first address that answers within
  // timeoutMs; preferIPv6 tries IPv6 addresses first. Closes an open
  // connection and clears a cancel first.
  [[nodiscard]] bool Connect(const QString &host, quint16 port, int timeoutMs,
                             bool preferIPv6 = false);
  // TLS handshake on the open connection followed by the certificate check;
  // on any failure the connection is closed. Bytes already read past the last
  // line are an error (a server may not send ahead of the handshake).
  [[nodiscard]] bool StartTls(const TTlsSettings &settings);
  void Close();
  // Ends the connection so that the peer gets every byte written: TLS
  // close_notify and FIN, then reads and drops what the peer still sends
  // (session tickets, its own close) until it closes or the time-out ends.
  // Closing with unread data would reset the connection and could cost the
  // peer the end of an upload.
  void CloseGracefully();
  // Active data connections, where the peer connects to us: Listen opens a
  // listening socket on a free port of the numeric local address; AcceptFrom
  // waits for a connection from the numeric peerAddress and makes it this
  // connection (connections from any other address are refused); the
  // listening socket closes then. Cancel ends the wait as any other.
  [[nodiscard]] bool Listen(const QString &address);
  quint16 ListenPort() const;
  [[nodiscard]] bool AcceptFrom(const QString &peerAddress, int timeoutMs);
  // Thread-safe; see the header comment.
  void Cancel();

  // TCP keep-alive probes on the open connection after idleSeconds without
  // traffic, then every intervalSeconds (0 switches them off): keeps an idle
  // connection alive through routers while another one carries the data.
  void SetKeepAlive(int idleSeconds, int intervalSeconds);
  bool IsOpen() const { return FFd >= 0; }
  bool IsTls() const { return FSsl != nullptr; }
  QString Host() const { return FHost; }
  quint16 Port() const { return FPort; }
  // Numeric addresses of both ends ("127.0.0.1", "::1"); empty when closed.
  QString PeerAddress() const;
  QString LocalAddress() const;
  const TPeerCertificate &PeerCertificate() const { return FPeer; }
  // The TLS session as it stands now (null without TLS), for resuming it on
  // another connection.
  std::shared_ptr<SSL_SESSION> Session() const;
  // The last handshake resumed the session it was given.
  bool SessionReused() const;

  // One line without its line end (CR LF or LF); at most maxLength bytes.
  [[nodiscard]] bool ReadLine(QByteArray &line, int maxLength = 65536);
  // Up to maxSize bytes; 0 at the peer's orderly close, -1 on error.
  [[nodiscard]] qint64 Read(char *data, qint64 maxSize);
  // All bytes or false.
  [[nodiscard]] bool Write(const char *data, qint64 size);
  [[nodiscard]] bool Write(const QByteArray &data) { return Write(data.constData(), data.size()); }
  // The line and CR LF; a line holding CR, LF or NUL is refused (no command
  // injection).
  [[nodiscard]] bool WriteLine(const QByteArray &line);
  // As WriteLine for a line that carries a secret; the log shows shown.
  [[nodiscard]] bool WriteSecretLine(const QByteArray &line, const QByteArray &shown);
  // Several lines as WriteLine writes each, in one write (commands sent
  // ahead of their replies); none is sent when one is refused.
  [[nodiscard]] bool WriteLines(const QList<QByteArray> &lines);
  // The user chose a connection without TLS: secrets may travel in plain.
  void AllowPlainSecrets() { FPlainSecrets = true; }
  bool MaySendSecrets() const { return IsOpen() && (IsTls() || FPlainSecrets); }

  TNetError LastError() const { return FError; }
  QString ErrorText() const { return FErrorText; }

private:
  enum TWait { wtRead, wtWrite };
  bool Fail(TNetError error, const QString &text);
  // Closes, clears a cancel and the last error: ready for a new connection.
  void Restart();
  bool WaitFor(TWait what, int timeoutMs);
  bool ConnectAddress(const void *addr, unsigned addrLen, int family, int timeoutMs);
  bool Handshake(const TTlsSettings &settings);
  bool CheckCertificate(const TTlsSettings &settings);
  bool RetryTls(int result, const char *step);
  qint64 ReadSome(char *data, qint64 maxSize);
  void LogLine(char direction, const QByteArray &text);

  int FFd = -1;
  int FListenFd = -1;
  int FCancelFd = -1; // eventfd that Cancel() makes readable
  std::atomic<bool> FCancelled{false};
  SSL_CTX *FCtx = nullptr;
  SSL *FSsl = nullptr;
  QByteArray FInBuf;
  QString FHost;
  quint16 FPort = 0;
  int FTimeoutMs = 30000;
  bool FPlainSecrets = false;
  TPeerCertificate FPeer;
  TProtocolLog *FLog = nullptr;
  TNetError FError = neNone;
  QString FErrorText;
  bool FHasDeadline = false;
  std::chrono::steady_clock::time_point FDeadline;
  qint64 FLowSpeedBytes = 0;
  int FLowSpeedWindowMs = 0;
  qint64 FWindowBytes = 0;
  std::chrono::steady_clock::time_point FWindowStart;
  qint64 FLogBudget = -1;
  bool FLogCut = false;
  // Counts moved bytes against the low-speed limit; false (with the error
  // set) when the last window moved too few.
  bool CountMoved(qint64 bytes);
};

} // namespace kelbrin
