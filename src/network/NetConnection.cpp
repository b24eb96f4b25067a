/*
 * Runs blocking calls with time-outs over non-blocking sockets: an operation is tried first, and
 * when it would block, WaitFor polls the socket together with an eventfd that Cancel makes
 * readable. Connect or AcceptFrom puts a socket in FFd, and StartTls may then lay OpenSSL over it,
 * after which ReadSome and Write go through FSsl. ReadLine keeps bytes past a line end in FInBuf,
 * and Read hands those out first. Failures pass through Fail, which records the error and logs it.
 * Restart clears what a previous connection or cancel left behind, so Connect and Listen begin
 * with it.
 */
#include "network/NetConnection.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kelbrin {

namespace {

// ---- Socket BIO that never raises SIGPIPE ----------------------------------
// OpenSSL's socket BIO writes with write(2), which kills the process with
// SIGPIPE when the peer has gone; ours sends with MSG_NOSIGNAL.

int SocketOf(BIO *bio) {
  // The BIO's data slot holds the descriptor number itself, not a pointer to it; Handshake stores
  // it with the reverse cast.
  return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// EINTR counts as would-block because the callers then wait or retry, and poll returns at once if
// the socket is ready, so an interrupted call is simply repeated.
bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

int BioWrite(BIO *bio, const char *data, int size) {
  // A retry flag left from an earlier call would make a real error look like a temporary one, so
  // it is cleared before the send.
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(SocketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  // Without the retry flag SSL_get_error would not report SSL_ERROR_WANT_WRITE for a full send
  // buffer, and RetryTls would end the connection instead of waiting.
  if (n < 0 && WouldBlock(errno))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO *bio, char *data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(SocketOf(bio), data, static_cast<size_t>(size), 0);
  // Only a would-block sets the flag. A result of 0 is the peer's end of stream and must reach
  // OpenSSL without it, or the read would be repeated for nothing.
  if (n < 0 && WouldBlock(errno))
    BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and takes a result of 0 as failure, so the flush
// has to report success although nothing is buffered here. Other commands answer 0, unsupported.
long BioCtrl(BIO *, int command, long, void *) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD *SocketMethod() {
  // Built once, on first use, and shared by all connections; C++ makes the initialisation of a
  // local static thread-safe. No destroy callback is set, so freeing a BIO leaves the descriptor
  // open and Close has to close it.
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kelbrin socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    return m;
  }();
  return method;
}

// ---- Certificate details -----------------------------------------------------

QString Fingerprint(X509 *cert, const EVP_MD *md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // An empty text cannot equal a stored form of 64 or 32 digits, so a failed digest never matches
  // in FingerprintMatches.
  if (X509_digest(cert, md, digest, &size) != 1)
    return QString();
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(size))
          .toHex(':')
          .toUpper());
}

QString NameLine(const X509_NAME *name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // With ESC_MSB switched off, non-ASCII letters stay as UTF-8 bytes for fromUtf8 to decode;
  // otherwise "é" would appear as "\C3\A9".
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  // The data belongs to the BIO and has no terminating NUL, so the length is needed and the text
  // is copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

QDateTime AsnTime(const ASN1_TIME *time) {
  struct tm t = {};
  if (ASN1_TIME_to_tm(time, &t) != 1)
    return QDateTime();
  // struct tm counts years from 1900 and months from 0: March 2031 arrives as 131 and 2, and
  // becomes 2031 and 3.
  return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                   QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

TPeerCertificate Describe(X509 *cert) {
  TPeerCertificate info;
  // X.509 stores the version counted from zero, so v3 is encoded as 2.
  info.Version = static_cast<int>(X509_get_version(cert)) + 1;
  // Serial numbers may be longer than 64 bits, hence the BIGNUM. The number and its hexadecimal
  // text are separate allocations, and each is freed here.
  if (BIGNUM *serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    char *hex = BN_bn2hex(serial);
    info.SerialNumber = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(serial);
  }
  // The get0 and name getters return pointers into the certificate. Their contents are copied into
  // Qt values, so the description outlives the certificate.
  info.Subject = NameLine(X509_get_subject_name(cert));
  info.Issuer = NameLine(X509_get_issuer_name(cert));
  info.ValidUntil = AsnTime(X509_get0_notAfter(cert));
  info.Md5Fingerprint = Fingerprint(cert, EVP_md5());
  info.Sha256Fingerprint = Fingerprint(cert, EVP_sha256());
  return info;
}

QString OpenSslErrors() {
  QStringList texts;
  // ERR_get_error removes each entry of this thread's queue, oldest first, so the queue is empty
  // afterwards and cannot colour the next SSL_get_error.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    texts << QString::fromLatin1(buffer);
  }
  return texts.join(QStringLiteral("; "));
}

// First chain error seen by the verify callback (the callback accepts every
// certificate so that the handshake completes; the decision follows it).
int ChainErrorIndex() {
  // The slot index is reserved once for the process; a second reservation would give the reader
  // and the writer different slots.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int RecordChainError(int ok, X509_STORE_CTX *store) {
  if (!ok) {
    SSL *ssl =
        static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *first = static_cast<long *>(SSL_get_ex_data(ssl, ChainErrorIndex()));
    // Verification can report several errors for one chain. Only the first is kept, and a null
    // slot, as Handshake leaves it at its end, is skipped.
    if (first && *first == X509_V_OK)
      *first = X509_STORE_CTX_get_error(store);
  }
  // Returning 1 even for a failed check lets the handshake finish, so that the certificate can be
  // described and then judged in CheckCertificate.
  return 1;
}

int KeyPassword(char *buffer, int size, int, void *user) {
  const QByteArray *password = static_cast<const QByteArray *>(user);
  // OpenSSL takes the returned length and needs no NUL. A pass phrase longer than the buffer is
  // cut to its size.
  const int n = std::min(size, static_cast<int>(password->size()));
  std::memcpy(buffer, password->constData(), static_cast<size_t>(n));
  return n;
}

bool IsAddressLiteral(const QString &host) {
  const QByteArray text = host.toLatin1();
  // Sized for the 16 bytes of an IPv6 address, which also holds the 4 of an IPv4 one. Only the
  // success of the parse matters; the bytes are dropped.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
         inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

QString SocketAddressText(const sockaddr_storage &addr) {
  // The zeroed buffer makes the result an empty string for a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(addr).sin_addr, text, sizeof text);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(addr).sin6_addr, text, sizeof text);
  return QString::fromLatin1(text);
}

QByteArray NormalisedFingerprint(const QString &text) {
  QByteArray hex;
  for (const QChar c : text) {
    if (c == u':' || c == u' ' || c == u'-')
      continue;
    // Characters outside ASCII are replaced by 'x', which is no hexadecimal digit, so isxdigit
    // gets only values it is defined for. One wrong character voids the whole text: "AB:cd 0F"
    // gives "abcd0f", but "AB:cg" gives nothing.
    if (!std::isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
      return QByteArray();
    hex += c.toLower().toLatin1();
  }
  return hex;
}

} // namespace

bool FingerprintMatches(const QString &stored, const TPeerCertificate &cert) {
  const QByteArray wanted = NormalisedFingerprint(stored);
  // The number of digits chooses the digest: 32 bytes of SHA-256 make 64 digits, 16 bytes of MD5
  // make 32. Both sides are normalised, so the separators and case of the stored text drop out.
  if (wanted.size() == 64)
    return wanted == NormalisedFingerprint(cert.Sha256Fingerprint);
  if (wanted.size() == 32)
    return wanted == NormalisedFingerprint(cert.Md5Fingerprint);
  return false;
}

// ---- TProtocolLog ----------------------------------------------------------------

void TProtocolLog::SetFileName(const QString &fileName) {
  std::lock_guard lock(FLock);
  FFileName = fileName;
}

QString TProtocolLog::FileName() const {
  std::lock_guard lock(FLock);
  return FFileName;
}

void TProtocolLog::SetActive(bool active) {
  std::lock_guard lock(FLock);
  FActive = active;
}

bool TProtocolLog::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

void TProtocolLog::Write(TDirection direction, const QString &text) {
  // Held until the line is written, so lines from connections sharing the log do not mix. The
  // mutex is not recursive: calling Active() or FileName() from here would deadlock, so the fields
  // are read directly.
  std::lock_guard lock(FLock);
  if (!FActive || FFileName.isEmpty())
    return;
  QFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  // The enumerators of TDirection are the mark characters themselves, so the cast yields '>' for a
  // sent line and '<' for a received one.
  const QString line = DateTimeToStr(QDateTime::currentDateTime()) + u' ' +
                       QChar::fromLatin1(static_cast<char>(direction)) + u' ' + DisplayPath(text) +
                       QStringLiteral("\r\n");
  file.write(line.toUtf8());
}

// ---- TNetConnection ----------------------------------------------------------------

TNetConnection::TNetConnection() {
  // Non-blocking, because Restart reads it even when no Cancel has happened and would otherwise
  // hang there.
  FCancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TNetConnection::~TNetConnection() {
  // Close leaves the eventfd open, since it serves every connection this object makes; only the
  // destructor closes it.
  Close();
  if (FCancelFd >= 0)
    ::close(FCancelFd);
}

// Returns false in every case so that callers can end with "return Fail(...)"; those that return a
// count add ", -1". A later failure replaces the earlier one.
bool TNetConnection::Fail(TNetError error, const QString &text) {
  FError = error;
  FErrorText = text;
  if (FLog)
    FLog->Write(TProtocolLog::ldError, text);
  return false;
}

void TNetConnection::Cancel() {
  // The flag stops loops that are not waiting, and the eventfd wakes a poll that is. The counter
  // stays above zero until Restart reads it, so later waits end at once too.
  FCancelled = true;
  const quint64 one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FCancelFd, &one, sizeof one);
}

void TNetConnection::Close() {
  // TLS goes first because SSL_shutdown still writes to the descriptor. Each handle is reset after
  // its release, so a second Close does nothing more. The last error and the cancel flag stay as
  // they are.
  if (FSsl) {
    SSL_shutdown(FSsl); // one non-blocking close_notify; the answer is not awaited
    SSL_free(FSsl);
    FSsl = nullptr;
  }
  if (FCtx) {
    SSL_CTX_free(FCtx);
    FCtx = nullptr;
  }
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (FListenFd >= 0) {
    ::close(FListenFd);
    FListenFd = -1;
  }
  FInBuf.clear();
  // The permission belongs to one connection: AllowPlainSecrets has to be called again after each
  // Connect.
  FPlainSecrets = false;
}

void TNetConnection::SetKeepAlive(int idleSeconds, int intervalSeconds) {
  if (FFd < 0)
    return;
  // An idle time of 0 or less turns the probes off and leaves the two timings untouched.
  const int on = idleSeconds > 0 ? 1 : 0;
  ::setsockopt(FFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (on) {
    ::setsockopt(FFd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(FFd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  }
}

void TNetConnection::Restart() {
  Close();
  quint64 drained = 0;
  // One read sets the eventfd's counter back to zero however often Cancel was called. Without it
  // the next WaitFor would report a cancel at once.
  [[maybe_unused]] const ssize_t n = ::read(FCancelFd, &drained, sizeof drained);
  FCancelled = false;
  FError = neNone;
  FErrorText.clear();
}

bool TNetConnection::Listen(const QString &address) {
  Restart();
  // The zeroed structure leaves the port at 0, so the kernel picks a free one, which ListenPort
  // reads back.
  sockaddr_storage addr = {};
  socklen_t len = 0;
  const QByteArray text = address.toLatin1();
  auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
  if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    len = sizeof *v6;
  } else {
    return Fail(neConnect, _("\"%1\" is no address to listen on.").arg(address));
  }
  FListenFd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (FListenFd < 0 || ::bind(FListenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
      ::listen(FListenFd, 1) != 0) {
    // Close makes system calls that may overwrite errno, so the value is saved first.
    const int err = errno;
    Close();
    return Fail(neIo, QString::fromLocal8Bit(std::strerror(err)));
  }
  return true;
}

quint16 TNetConnection::ListenPort() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (FListenFd < 0 || ::getsockname(FListenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return 0;
  // Ports are kept in network byte order: the bytes C3 50 become 50000.
  return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

bool TNetConnection::AcceptFrom(const QString &peerAddress, int timeoutMs) {
  if (FListenFd < 0)
    return Fail(neClosed, _("The connection is not open."));
  std::swap(FFd, FListenFd); // WaitFor watches FFd
  for (;;) {
    // The time-out starts anew after each refused connection. Every exit before a connection is
    // accepted swaps the descriptors back, so the listener remains in FListenFd and AcceptFrom can
    // be called again.
    if (!WaitFor(wtRead, timeoutMs)) {
      std::swap(FFd, FListenFd);
      return false;
    }
    sockaddr_storage addr = {};
    socklen_t len = sizeof addr;
    const int fd =
        ::accept4(FFd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // A pending connection may vanish between poll and accept4; the loop then goes back to
      // waiting.
      if (WouldBlock(errno) || errno == EINTR || errno == ECONNABORTED)
        continue;
      const int err = errno;
      std::swap(FFd, FListenFd);
      return Fail(neIo, QString::fromLocal8Bit(std::strerror(err)));
    }
    // Compared as text, so peerAddress must have the form inet_ntop writes, as PeerAddress returns
    // it: "::1", not "0:0:0:0:0:0:0:1".
    if (SocketAddressText(addr) != peerAddress) {
      ::close(fd); // not the server
      continue;
    }
    ::close(FFd);
    // FFd held the listener until it was closed just above; the accepted socket now takes its
    // place.
    FFd = fd;
    FListenFd = -1;
    const int on = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Handshake checks the certificate against FHost, so a StartTls on an accepted connection
    // expects it to name this address.
    FHost = peerAddress;
    FPort = 0;
    return true;
  }
}

void TNetConnection::CloseGracefully() {
  if (FFd >= 0 && !FCancelled) {
    if (FSsl) {
      ERR_clear_error();
      SSL_shutdown(FSsl);
    }
    ::shutdown(FFd, SHUT_WR);
    char buffer[4096];
    // Ends on 0 (the peer closed) or -1. A time-out in this loop goes through ReadSome and Fail,
    // so it shows up in LastError.
    while (ReadSome(buffer, sizeof buffer) > 0) {
    }
  }
  Close();
}

void TNetConnection::SetDeadline(int milliseconds) {
  FHasDeadline = true;
  // An absolute point on the steady clock, which changes of the system time do not move. Close and
  // Restart leave it standing.
  FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void TNetConnection::SetLowSpeedLimit(qint64 bytes, int windowMs) {
  FLowSpeedBytes = bytes;
  FLowSpeedWindowMs = windowMs;
  FWindowBytes = 0;
  FWindowStart = std::chrono::steady_clock::now();
}

bool TNetConnection::CountMoved(qint64 bytes) {
  if (FLowSpeedBytes <= 0)
    return true;
  // Bytes add up until the window has run out, and only then are they judged. With 1000 bytes per
  // 5000 ms, 900 bytes counted after 5100 ms fail, while 1200 pass and a new window starts at that
  // moment with 0.
  FWindowBytes += bytes;
  const auto now = std::chrono::steady_clock::now();
  if (now - FWindowStart < std::chrono::milliseconds(FLowSpeedWindowMs))
    return true;
  if (FWindowBytes < FLowSpeedBytes)
    return Fail(neTimeout, _("The transfer moved fewer than %1 bytes in %2 ms.")
                               .arg(FLowSpeedBytes)
                               .arg(FLowSpeedWindowMs));
  FWindowBytes = 0;
  FWindowStart = now;
  return true;
}

bool TNetConnection::WaitFor(TWait what, int timeoutMs) {
  using namespace std::chrono;
  if (FCancelled)
    return Fail(neCancelled, _("The connection was cancelled."));
  pollfd fds[2] = {{FFd, static_cast<short>(what == wtRead ? POLLIN : POLLOUT), 0},
                   {FCancelFd, POLLIN, 0}};
  // Fixed once before the loop, so interrupted polls and finished windows do not lengthen the
  // wait.
  const auto silentUntil = steady_clock::now() + milliseconds(timeoutMs);
  for (;;) {
    // The nearest of: the time-out of this wait, the deadline of the step,
    // the end of the low-speed window.
    const auto now = steady_clock::now();
    auto until = silentUntil;
    // Remembers which limit is nearest, since it decides what an expired poll means. With a
    // time-out of 30000 ms, a deadline in 12000 and a fresh window of 5000, the first poll waits
    // 5000. If enough had moved before, a new window begins with 0 bytes and fails the wait at
    // about 10000, ahead of the deadline.
    int cause = 0; // 0 time-out, 1 deadline, 2 low-speed window
    if (FHasDeadline && FDeadline <= until) {
      until = FDeadline;
      cause = 1;
    }
    const auto windowEnd = FWindowStart + milliseconds(FLowSpeedWindowMs);
    if (FLowSpeedBytes > 0 && windowEnd < until) {
      until = windowEnd;
      cause = 2;
    }
    // A limit already past gives a negative difference, which poll would take as waiting for ever;
    // it is raised to 0.
    const int wait = int(std::max<qint64>(duration_cast<milliseconds>(until - now).count(), 0));
    const int n = ::poll(fds, 2, wait);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return Fail(neIo, QString::fromLocal8Bit(std::strerror(errno)));
    if (n > 0) {
      // A cancel outranks a ready socket when both arrive in the same poll.
      if (fds[1].revents || FCancelled)
        return Fail(neCancelled, _("The connection was cancelled."));
      return true; // readable, writable, or an error that the next call reports
    }
    if (cause == 1)
      return Fail(neTimeout, _("The server did not complete its answer in time."));
    if (cause == 2) {
      // Nothing moved during this wait, so the window is judged on the bytes counted before it.
      if (!CountMoved(0))
        return false;
      continue; // enough moved: a new window began
    }
    return Fail(neTimeout, _("The server did not answer in time (%1 ms).").arg(timeoutMs));
  }
}

bool TNetConnection::ConnectAddress(const void *addr, unsigned addrLen, int family, int timeoutMs) {
  FFd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (FFd < 0)
    return Fail(neIo, QString::fromLocal8Bit(std::strerror(errno)));
  const int on = 1;
  ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A non-blocking connect normally answers EINPROGRESS. The socket turns writable when the
  // attempt ends, whether it succeeded or not, and SO_ERROR then tells which.
  if (::connect(FFd, static_cast<const sockaddr *>(addr), addrLen) < 0 && errno != EINPROGRESS) {
    const int err = errno;
    Close();
    return Fail(neConnect, QString::fromLocal8Bit(std::strerror(err)));
  }
  if (!WaitFor(wtWrite, timeoutMs)) {
    Close();
    return false;
  }
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) {
    Close();
    return Fail(neConnect, QString::fromLocal8Bit(std::strerror(err)));
  }
  return true;
}

bool TNetConnection::Connect(const QString &host, quint16 port, int timeoutMs, bool preferIPv6) {
  Restart();
  FHost = host;
  FPort = port;
  FPeer = TPeerCertificate();
  // getaddrinfo takes a C string and would stop at a NUL, resolving a shorter name than the one
  // given.
  if (host.isEmpty() || host.contains(QChar(0)))
    return Fail(neResolve, _("No server name was given."));
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                               &hints, &found);
  if (rc != 0)
    return Fail(neResolve, _("The server name \"%1\" could not be resolved: %2")
                               .arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
  // Owns the result list. The pointers in order lead into it, so it has to live until the last
  // attempt is over.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::vector<const addrinfo *> order;
  for (const addrinfo *a = found; a; a = a->ai_next)
    order.push_back(a);
  // Moves the preferred family to the front and, being stable, keeps the resolver's order within
  // each. With preferIPv6 false, v6a, v4a, v6b, v4b become v4a, v4b, v6a, v6b.
  std::stable_sort(order.begin(), order.end(), [preferIPv6](const addrinfo *a, const addrinfo *b) {
    return (a->ai_family == AF_INET6) == preferIPv6 && (b->ai_family == AF_INET6) != preferIPv6;
  });
  for (const addrinfo *a : order) {
    // Each address gets the full timeoutMs, so three silent addresses can take three times as
    // long.
    if (ConnectAddress(a->ai_addr, a->ai_addrlen, a->ai_family, timeoutMs)) {
      if (FLog)
        FLog->Write(TProtocolLog::ldStatus,
                    _("Connected to %1:%2 (%3)").arg(host).arg(port).arg(PeerAddress()));
      return true;
    }
    // A cancel ends the search; after other failures the next address is tried, and the error of
    // the last one is what remains.
    if (FError == neCancelled)
      return false;
  }
  return false;
}

QString TNetConnection::PeerAddress() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (FFd < 0 || ::getpeername(FFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return QString();
  return SocketAddressText(addr);
}

QString TNetConnection::LocalAddress() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (FFd < 0 || ::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return QString();
  return SocketAddressText(addr);
}

bool TNetConnection::RetryTls(int result, const char *step) {
  // Must directly follow the failed call, because SSL_get_error looks at the thread's error queue
  // and the SYSCALL case at errno. True means that the caller should repeat the same call. A read
  // may have to wait for writing and a write for reading, so OpenSSL's answer picks the direction.
  switch (SSL_get_error(FSsl, result)) {
  case SSL_ERROR_WANT_READ:
    return WaitFor(wtRead, FTimeoutMs);
  case SSL_ERROR_WANT_WRITE:
    return WaitFor(wtWrite, FTimeoutMs);
  case SSL_ERROR_ZERO_RETURN:
    return Fail(neClosed, _("The server closed the connection."));
  case SSL_ERROR_SYSCALL:
    // An errno of 0 or a would-block value names no socket error, so the case is reported as a
    // closed connection.
    if (errno != 0 && !WouldBlock(errno))
      return Fail(neIo, QString::fromLocal8Bit(std::strerror(errno)));
    return Fail(neClosed, _("The server closed the connection."));
  default: {
    const QString details = OpenSslErrors();
    return Fail(neTls, _("TLS error during %1: %2").arg(QString::fromLatin1(step), details));
  }
  }
}

bool TNetConnection::Handshake(const TTlsSettings &settings) {
  FCtx = SSL_CTX_new(TLS_client_method());
  if (!FCtx)
    return Fail(neTls, OpenSslErrors());
  SSL_CTX_set_min_proto_version(FCtx, TLS1_2_VERSION);
  // Lets a repeated SSL_write come from another buffer address; the bytes themselves must still be
  // the same.
  SSL_CTX_set_mode(FCtx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (settings.UseSystemCa)
    SSL_CTX_set_default_verify_paths(FCtx);
  if (!settings.CaFile.isEmpty() &&
      SSL_CTX_load_verify_locations(FCtx, QFile::encodeName(settings.CaFile).constData(),
                                    nullptr) != 1)
    return Fail(neTls, _("The trusted certificates \"%1\" could not be read: %2")
                           .arg(settings.CaFile, OpenSslErrors()));
  if (!settings.CertFile.isEmpty()) {
    SSL_CTX_set_default_passwd_cb(FCtx, KeyPassword);
    SSL_CTX_set_default_passwd_cb_userdata(FCtx, const_cast<QByteArray *>(&settings.KeyPassword));
    // An empty KeyFile means that the key is in the same PEM file as the certificate.
    const QString keyFile = settings.KeyFile.isEmpty() ? settings.CertFile : settings.KeyFile;
    const bool loaded = SSL_CTX_use_certificate_chain_file(
                            FCtx, QFile::encodeName(settings.CertFile).constData()) == 1 &&
                        SSL_CTX_use_PrivateKey_file(FCtx, QFile::encodeName(keyFile).constData(),
                                                    SSL_FILETYPE_PEM) == 1;
    // The context only borrowed the pointer to the caller's pass phrase, so it is removed before
    // the settings can go away.
    SSL_CTX_set_default_passwd_cb_userdata(FCtx, nullptr);
    if (!loaded)
      return Fail(neTls, _("The client certificate could not be loaded: %1").arg(OpenSslErrors()));
  }
  FSsl = SSL_new(FCtx);
  BIO *bio = BIO_new(SocketMethod());
  BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(FFd)));
  // OpenSSL refuses to read or write through a BIO that is not marked initialised. SSL_set_bio
  // then takes over the single reference for both directions, and SSL_free releases it.
  BIO_set_init(bio, 1);
  SSL_set_bio(FSsl, bio, bio);
  const QByteArray host = FHost.toUtf8();
  // An address is checked against the certificate's IP entries. A name is set twice: once as SNI
  // for the server, once as the name the certificate has to carry.
  if (IsAddressLiteral(FHost)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), host.constData());
  } else {
    SSL_set_tlsext_host_name(FSsl, host.constData());
    SSL_set1_host(FSsl, host.constData());
  }
  if (settings.ResumeSession)
    SSL_set_session(FSsl, settings.ResumeSession.get());
  long firstChainError = X509_V_OK;
  SSL_set_ex_data(FSsl, ChainErrorIndex(), &firstChainError);
  SSL_set_verify(FSsl, SSL_VERIFY_PEER, RecordChainError);
  ERR_clear_error();
  int rc;
  while ((rc = SSL_connect(FSsl)) != 1) {
    if (!RetryTls(rc, "handshake"))
      return false;
  }
  // The slot pointed to a local variable of this method, so it is emptied before that variable
  // goes out of scope.
  SSL_set_ex_data(FSsl, ChainErrorIndex(), nullptr);
  X509 *cert = SSL_get0_peer_certificate(FSsl);
  if (!cert)
    return Fail(neCertificate, _("The server presented no certificate."));
  FPeer = Describe(cert);
  // A resumed handshake verifies no chain, so the callback stays silent; the result kept with the
  // session then answers instead.
  const long chain = firstChainError != X509_V_OK ? firstChainError : SSL_get_verify_result(FSsl);
  FPeer.ChainTrusted = chain == X509_V_OK;
  if (!FPeer.ChainTrusted)
    FPeer.ChainError = QString::fromLatin1(X509_verify_cert_error_string(chain));
  return true;
}

bool TNetConnection::CheckCertificate(const TTlsSettings &settings) {
  if (!settings.PinnedFingerprint.isEmpty()) {
    if (FingerprintMatches(settings.PinnedFingerprint, FPeer))
      return true;
    return Fail(neCertificate,
                _("Error verifying server certificate: the fingerprint %1 does not match the "
                  "stored one.")
                    .arg(FPeer.Sha256Fingerprint));
  }
  if (FPeer.ChainTrusted)
    return true;
  if (settings.Confirm && settings.Confirm(FPeer))
    return true;
  return Fail(neCertificate, _("Error verifying server certificate: %1 (%2, SHA-256 %3)")
                                 .arg(FPeer.ChainError, FPeer.Subject, FPeer.Sha256Fingerprint));
}

bool TNetConnection::StartTls(const TTlsSettings &settings) {
  if (!IsOpen())
    return Fail(neClosed, _("The connection is not open."));
  if (IsTls())
    return true;
  // These bytes came in plain, but after the handshake ReadLine would hand them out as if they had
  // arrived over TLS.
  if (!FInBuf.isEmpty()) {
    Close();
    return Fail(neProtocol, _("The server sent data ahead of the TLS handshake."));
  }
  if (!Handshake(settings) || !CheckCertificate(settings)) {
    const TNetError error = FError;
    const QString text = FErrorText;
    Close();
    FError = error;
    FErrorText = text;
    return false;
  }
  if (FLog)
    FLog->Write(TProtocolLog::ldStatus, _("TLS %1 with %2, certificate %3")
                                            .arg(QString::fromLatin1(SSL_get_version(FSsl)),
                                                 FPeer.Subject, FPeer.Sha256Fingerprint));
  return true;
}

std::shared_ptr<SSL_SESSION> TNetConnection::Session() const {
  // SSL_get1_session adds a reference that the shared pointer drops, so the session may outlive
  // this connection. In TLS 1.3 tickets arrive after the handshake, so a session fetched before
  // any read may not be resumable.
  SSL_SESSION *session = FSsl ? SSL_get1_session(FSsl) : nullptr;
  if (!session)
    return nullptr;
  return std::shared_ptr<SSL_SESSION>(session, SSL_SESSION_free);
}

bool TNetConnection::SessionReused() const {
  return FSsl && SSL_session_reused(FSsl) == 1;
}

qint64 TNetConnection::ReadSome(char *data, qint64 maxSize) {
  // SSL_read takes an int, so one call asks for at most 1 MiB (1048576 bytes); callers have to
  // expect fewer bytes than they wanted.
  const int chunk = static_cast<int>(std::min<qint64>(maxSize, 1 << 20));
  for (;;) {
    if (FCancelled)
      return Fail(neCancelled, _("The connection was cancelled.")), -1;
    if (FSsl) {
      // SSL_get_error also consults the error queue, so an old entry could turn a plain
      // would-block into a TLS failure.
      ERR_clear_error();
      const int n = SSL_read(FSsl, data, chunk);
      if (n > 0)
        return n;
      // The peer's close_notify gives 0 without recording an error. Whether the end was expected
      // is for the caller to decide; ReadLine turns it into neClosed.
      if (SSL_get_error(FSsl, n) == SSL_ERROR_ZERO_RETURN)
        return 0;
      if (!RetryTls(n, "read"))
        return FError == neClosed ? 0 : -1;
      continue;
    }
    const ssize_t n = ::recv(FFd, data, static_cast<size_t>(chunk), 0);
    if (n >= 0)
      return n;
    if (!WouldBlock(errno))
      return Fail(neIo, QString::fromLocal8Bit(std::strerror(errno))), -1;
    if (!WaitFor(wtRead, FTimeoutMs))
      return -1;
  }
}

qint64 TNetConnection::Read(char *data, qint64 maxSize) {
  if (!IsOpen())
    return Fail(neClosed, _("The connection is not open.")), -1;
  // Bytes that ReadLine received past its line come first, or the stream would be out of order.
  // With 300 bytes left over, a request for 4096 returns 300 without touching the socket.
  if (!FInBuf.isEmpty()) {
    const qint64 n = std::min<qint64>(maxSize, FInBuf.size());
    std::memcpy(data, FInBuf.constData(), static_cast<size_t>(n));
    FInBuf.remove(0, n);
    return n;
  }
  const qint64 n = ReadSome(data, maxSize);
  if (n > 0 && !CountMoved(n))
    return -1;
  return n;
}

bool TNetConnection::ReadLine(QByteArray &line, int maxLength) {
  if (!IsOpen())
    return Fail(neClosed, _("The connection is not open."));
  for (;;) {
    // From "220 ok\r\n331" the line "220 ok" is returned and "331" waits in FInBuf. After a
    // time-out the partial line also stays there, and the next call goes on with it.
    const qsizetype end = FInBuf.indexOf('\n');
    if (end >= 0) {
      line = FInBuf.left(end);
      FInBuf.remove(0, end + 1);
      if (line.endsWith('\r'))
        line.chop(1);
      LogLine(TProtocolLog::ldReceived, line);
      return true;
    }
    // Checked only while no line end has been found, so a peer that never sends one cannot make
    // the buffer grow without bound.
    if (FInBuf.size() > maxLength)
      return Fail(neProtocol, _("The server sent a line longer than %1 bytes.").arg(maxLength));
    char buffer[4096];
    const qint64 n = ReadSome(buffer, sizeof buffer);
    if (n < 0)
      return false;
    if (n == 0)
      return Fail(neClosed, _("The server closed the connection."));
    FInBuf.append(buffer, n);
  }
}

bool TNetConnection::Write(const char *data, qint64 size) {
  if (!IsOpen())
    return Fail(neClosed, _("The connection is not open."));
  while (size > 0) {
    if (FCancelled)
      return Fail(neCancelled, _("The connection was cancelled."));
    const int chunk = static_cast<int>(std::min<qint64>(size, 1 << 20));
    qint64 n;
    if (FSsl) {
      ERR_clear_error();
      n = SSL_write(FSsl, data, chunk);
      if (n <= 0) {
        if (!RetryTls(static_cast<int>(n), "write"))
          return false;
        // data and size are unchanged here, so the retry offers the same bytes, as OpenSSL
        // requires after an unfinished write.
        continue;
      }
    } else {
      n = ::send(FFd, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
      if (n < 0) {
        if (!WouldBlock(errno))
          return Fail(neIo, QString::fromLocal8Bit(std::strerror(errno)));
        if (!WaitFor(wtWrite, FTimeoutMs))
          return false;
        continue;
      }
    }
    // A call may take only part of the chunk; the loop goes on with the rest. When Write returns
    // false, some of the bytes may already have been sent.
    data += n;
    size -= n;
    if (!CountMoved(n))
      return false;
  }
  return true;
}

void TNetConnection::LogLine(char direction, const QByteArray &text) {
  if (!FLog)
    return;
  if (direction == TProtocolLog::ldReceived && FLogBudget >= 0) {
    if (FLogCut)
      return;
    // With a budget of 100, a line of 60 bytes leaves 40, and one of 50 then triggers the notice.
    // Received lines after it are dropped, even short ones, until SetReceivedLogBudget resets the
    // cut. Sent lines are not counted.
    if (text.size() > FLogBudget) {
      FLogCut = true;
      FLog->Write(TProtocolLog::ldStatus, _("(the rest of this answer is not logged)"));
      return;
    }
    FLogBudget -= text.size();
  }
  FLog->Write(static_cast<TProtocolLog::TDirection>(direction), QString::fromUtf8(text));
}

bool TNetConnection::WriteLine(const QByteArray &line) {
  if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
    return Fail(neProtocol, _("A command holding a line break or NUL was refused."));
  // Logged before sending, so the line appears even when the write fails. It is logged in clear,
  // so a line with a secret belongs in WriteSecretLine.
  LogLine(TProtocolLog::ldSent, line);
  return Write(line + "\r\n");
}

bool TNetConnection::WriteLines(const QList<QByteArray> &lines) {
  QByteArray all;
  for (const QByteArray &line : lines) {
    // All lines are checked before the first is logged or sent, so a refusal leaves neither the
    // log nor the peer with half a batch.
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
      return Fail(neProtocol, _("A command holding a line break or NUL was refused."));
    all += line + "\r\n";
  }
  for (const QByteArray &line : lines)
    LogLine(TProtocolLog::ldSent, line);
  return Write(all);
}

bool TNetConnection::WriteSecretLine(const QByteArray &line, const QByteArray &shown) {
  // Tested before anything is logged or written. The refusal texts quote neither the line nor its
  // masked form, since Fail writes them to the log.
  if (!MaySendSecrets())
    return Fail(neProtocol, _("A password was not sent over a connection without TLS."));
  if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
    return Fail(neProtocol, _("A command holding a line break or NUL was refused."));
  LogLine(TProtocolLog::ldSent, shown);
  return Write(line + "\r\n");
}

} // namespace kelbrin
