/*
 * Keeps one instance per user by a lock file and passes messages from later starts to it over a
 * Unix socket. Start takes the lock before it touches the socket file, then Accept, Read, Drop and
 * Deliver carry each connection from the event loop to the handler. SendToInstance is the other
 * end: it writes one message and waits for the server to close the connection, which is the only
 * answer there is. Both ends derive the lock and socket paths from InstanceFolder and
 * InstanceName, so they must see the same environment to meet.
 */
#include "programcontrol/InstanceManager.h"

#include "foundation/PathUtils.h"
#include "platform/Permissions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// A connection that has not sent its message within this time is closed.
constexpr int ReceiveTimeoutMs = 5000;

// Checks the folder itself, not the target of a link, and wants no permission bit for group or
// others: mode 0700 passes, 0750 does not.
bool IsPrivateFolder(const QString &folder) {
  const QFileInfo info(folder);
  return info.isDir() && !info.isSymLink() && info.ownerId() == EffectiveUserId() &&
         (info.permissions() &
          (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)) == 0;
}

QString InstanceLockFile() {
  return InstanceFolder() + InstanceName() + QStringLiteral(".lock");
}

QString SocketName() {
  return InstanceFolder() + InstanceName();
}

// The socket address of path; false when the path does not fit.
bool SocketAddress(const QString &path, sockaddr_un &address) {
  const QByteArray native = QFile::encodeName(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The >= keeps one byte free for the terminating zero that memset left: with a sun_path of 108
  // bytes, 107 are the most that fit.
  if (native.isEmpty() || size_t(native.size()) >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
  return true;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitReady(int fd, short events, const QDeadlineTimer &deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // One poll lasts a minute at most, which keeps the value within int; a longer wait goes round
    // again until the deadline has expired.
    const int n = ::poll(&p, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000)));
    // A hang-up still counts as ready when the wanted event came with it, so the caller can read
    // the end of the stream.
    if (n > 0)
      return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 || (p.revents & events) != 0;
    if (n == 0 && deadline.hasExpired())
      return false;
    if (n < 0 && errno != EINTR)
      return false;
  }
}

} // namespace

QString InstanceName() {
  return QStringLiteral("Kelbrin Backup-") + QString::number(EffectiveUserId());
}

QString InstanceFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && IsPrivateFolder(runtime))
    return AddPathDelimiter(runtime);
  const QString folder =
      JoinPath(QDir::tempPath(), QStringLiteral("kelbrin-") + QString::number(EffectiveUserId()));
  // mkdir leaves the mode to the umask, so the permissions are narrowed afterwards. A folder that
  // was already there is not changed; the check at the end judges both cases, and also catches a
  // failed mkdir.
  if (!QFileInfo::exists(folder)) {
    QDir().mkdir(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return IsPrivateFolder(folder) ? AddPathDelimiter(folder) : QString();
}

QByteArray EncodeInstanceMessage(TInstanceMessageKind kind, const QString &path) {
  // The path "/a" gives a payload of 1 + 2 * 2 = 5 bytes and a message of 9. No limit is applied
  // here; SendToInstance checks the size.
  QByteArray payload(1, char(kind));
  for (QChar ch : path) {
    const char16_t unit = qToLittleEndian(ch.unicode());
    payload.append(reinterpret_cast<const char *>(&unit), 2);
  }
  QByteArray message(4, '\0');
  qToLittleEndian<quint32>(quint32(payload.size()), message.data());
  return message + payload;
}

bool DecodeInstanceMessage(const QByteArray &payload, TInstanceMessageKind &kind, QString &path) {
  // A kind byte and whole two-byte units make the size odd, so the longest path within 8192 bytes
  // has 4095 units (8191 bytes).
  if (payload.isEmpty() || payload.size() > MaxInstanceMessage || (payload.size() - 1) % 2 != 0)
    return false;
  const quint8 k = quint8(payload.at(0));
  if (k != imOpenTask && k != imSelectTask && k != imShow)
    return false;
  kind = TInstanceMessageKind(k);
  path.clear();
  for (qsizetype i = 1; i + 1 < payload.size(); i += 2)
    path.append(QChar(qFromLittleEndian<quint16>(payload.constData() + i)));
  // By now kind and path are overwritten, so their values count only when the result is true.
  return !path.contains(QChar(u'\0'));
}

// Owned through FConnections and deleted in Drop alone. The notifier and timer are children of the
// server, not of this struct.
struct TInstanceServer::TConnection {
  int Fd = -1;
  QByteArray Data;
  QSocketNotifier *Notifier = nullptr;
  QTimer *Timer = nullptr;
};

TInstanceServer::TInstanceServer(QObject *parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer() {
  // Drop takes the entry out of the list, which ends the loop. FLock is a member and is released
  // after this body, so the socket file is removed while the lock is still held.
  while (!FConnections.empty())
    Drop(FConnections.back());
  if (FListenFd >= 0) {
    delete FNotifier;
    ::close(FListenFd);
    ::unlink(QFile::encodeName(FSocketPath).constData());
  }
}

bool TInstanceServer::Start(QString &errorText) {
  if (InstanceFolder().isEmpty()) {
    errorText = QStringLiteral("No private folder for the instance socket");
    return false;
  }
  FLock = std::make_unique<QLockFile>(InstanceLockFile());
  // Zero also switches off ageing: with the default of 30 seconds, the lock of a long-running
  // instance could pass for stale.
  FLock->setStaleLockTime(0); // a lock whose process has gone is stale at once
  if (!FLock->tryLock(0)) {
    errorText = QStringLiteral("Another instance is running");
    // Each failure gives the lock back, so that this process does not block other starts without
    // serving them.
    FLock.reset();
    return false;
  }
  const QString path = SocketName();
  sockaddr_un address{};
  const int fd = SocketAddress(path, address)
                     ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                     : -1;
  if (fd < 0) {
    errorText = QStringLiteral("Cannot make the instance socket");
    FLock.reset();
    return false;
  }
  // The lock is ours: a socket file left by a crashed instance can go. The
  // socket is the user's alone (its folder is private too).
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData());
  // The mode is set before listen, so no connection can be made while the socket still has the
  // permissions bind gave it.
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
      ::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 4) != 0) {
    // The text is taken before close and unlink, which can change errno.
    errorText = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(native.constData());
    FLock.reset();
    return false;
  }
  // Set only after every step has succeeded; Listening and the destructor take it as the sign of a
  // working server.
  FListenFd = fd;
  FSocketPath = path;
  FNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

bool TInstanceServer::Listening() const {
  return FListenFd >= 0;
}

void TInstanceServer::Accept() {
  // Takes all waiting connections in one go; the socket is non-blocking, so accept4 fails with
  // EAGAIN when none is left.
  for (;;) {
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return; // none waiting (or a failure the next connection may not meet)
    }
    quint32 uid = 0;
    if (!PeerUserId(fd, uid) || uid != EffectiveUserId()) {
      ::close(fd);
      continue;
    }
    auto *connection = new TConnection;
    connection->Fd = fd;
    FConnections.push_back(connection);
    connection->Notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connection->Timer = new QTimer(this);
    connection->Timer->setSingleShot(true);
    connect(connection->Timer, &QTimer::timeout, this, [this, connection] { Drop(connection); });
    connection->Timer->start(ReceiveTimeoutMs);
    const auto readMore = [this, connection] {
      QByteArray payload;
      const int state = Read(*connection, payload);
      if (state == 0)
        return;
      // The payload is a local copy and outlives the connection. Closing first releases the
      // waiting sender before the handler runs, however long that takes.
      Drop(connection);
      if (state == 2)
        Deliver(payload);
    };
    connect(connection->Notifier, &QSocketNotifier::activated, this, readMore);
    // The message may have arrived already, so it is read without waiting for the notifier. The
    // connection may be gone after this call.
    readMore();
  }
}

int TInstanceServer::Read(TConnection &connection, QByteArray &payload) {
  char buffer[4096];
  bool closed = false;
  for (;;) {
    const ssize_t n = ::recv(connection.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        break;
      return 1;
    }
    if (n == 0) {
      closed = true;
      break;
    }
    connection.Data.append(buffer, qsizetype(n));
    // Stops reading above 8196 bytes, so a peer that keeps sending cannot grow the buffer without
    // end.
    if (connection.Data.size() > 4 + MaxInstanceMessage)
      break;
  }
  // Tested before closed, so a complete message counts even when the peer has closed after it. The
  // shortest, imShow without a path, has length 1 and is complete at 5 bytes.
  if (connection.Data.size() >= 4) {
    const quint32 size = qFromLittleEndian<quint32>(connection.Data.constData());
    if (size == 0 || size > quint32(MaxInstanceMessage))
      return 1;
    if (connection.Data.size() >= qsizetype(size) + 4) {
      payload = connection.Data.mid(4, qsizetype(size));
      return 2;
    }
  }
  // Incomplete: more comes, unless the peer has closed.
  return closed ? 1 : 0;
}

void TInstanceServer::Drop(TConnection *connection) {
  // Only the pointer is compared, so a connection that has already left the list is not touched.
  const auto it = std::find(FConnections.begin(), FConnections.end(), connection);
  if (it == FConnections.end())
    return;
  FConnections.erase(it);
  // Called from the connection's own notifier or timer: they go later.
  connection->Notifier->setEnabled(false);
  // Deleting the notifier at once would destroy the lambda that is still running.
  connection->Notifier->deleteLater();
  connection->Timer->stop();
  connection->Timer->deleteLater();
  ::close(connection->Fd);
  delete connection;
}

TInstanceHandler::~TInstanceHandler() = default;

void TInstanceServer::Deliver(const QByteArray &payload) {
  TInstanceMessageKind kind = imShow;
  QString path;
  if (!DecodeInstanceMessage(payload, kind, path))
    return;
  if (!FHandler)
    return;
  // The path is used only for the two task kinds, which share one call and are told apart by kind.
  if (kind == imShow)
    FHandler->ShowInstance();
  else
    FHandler->HandOverTask(kind, path);
}

bool SendToInstance(TInstanceMessageKind kind, const QString &path, int timeoutMs) {
  const QByteArray message = EncodeInstanceMessage(kind, path);
  // The limit applies to the payload, so the 4 bytes of the length are taken off.
  if (message.size() - 4 > MaxInstanceMessage || InstanceFolder().isEmpty())
    return false;
  sockaddr_un address{};
  if (!SocketAddress(SocketName(), address))
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return false;
  // One deadline covers connecting, sending and waiting for the close together.
  const QDeadlineTimer deadline(timeoutMs);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  if (!ok && (errno == EAGAIN || errno == EINPROGRESS) && WaitReady(fd, POLLOUT, deadline)) {
    int err = 0;
    socklen_t len = sizeof err;
    ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  qsizetype sent = 0;
  while (ok && sent < message.size()) {
    // May send only a part, hence the offset. MSG_NOSIGNAL turns a closed peer into an error
    // instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
      sent += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      ok = WaitReady(fd, POLLOUT, deadline);
    else
      ok = false;
  }
  // The instance closes the connection once it has read the message and
  // takes it in the same step: waiting for that, the start that ends next
  // leaves the message taken, not still in transit.
  bool taken = false;
  while (ok && !taken && WaitReady(fd, POLLIN, deadline)) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 0)
      taken = true;
    else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      taken = errno == ECONNRESET;
  }
  ::close(fd);
  return ok && taken;
}

bool InstanceRunning() {
  if (InstanceFolder().isEmpty())
    return false;
  // Probes by taking the lock and giving it back at once; the answer holds for that moment only.
  QLockFile lock(InstanceLockFile());
  lock.setStaleLockTime(0);
  if (lock.tryLock(0)) {
    lock.unlock();
    return false;
  }
  return true;
}

} // namespace kelbrin
