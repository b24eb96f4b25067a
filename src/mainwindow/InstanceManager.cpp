/*
 * Keeps one running instance per user and lets later starts pass it a request. A lock file decides
 * who is the instance, and a local socket beside it carries one message per connection.
 * TInstanceServer::Start takes the lock before it touches the socket; Accept then admits only
 * connections of the same user, and Read waits for a whole message before it calls OnShow or
 * OnTask. SendToInstance is the other end and gets no answer back.
 */
#include "mainwindow/InstanceManager.h"

#include "foundation/PathUtils.h"
#include "platform/Permissions.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>

namespace kelbrin {

namespace {

// A connection that has not sent its message within this time is closed.
constexpr int ReceiveTimeoutMs = 5000;

bool IsPrivateFolder(const QString &folder) {
  const QFileInfo info(folder);
  // The link test stands apart because isDir, ownerId and permissions describe the target of a
  // link. Mode 0700 passes, 0750 does not.
  return info.isDir() && !info.isSymLink() && info.ownerId() == EffectiveUserId() &&
         (info.permissions() &
          (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)) == 0;
}

QString LockFileName() {
  return InstanceFolder() + InstanceName() + QStringLiteral(".lock");
}

QString SocketName() {
  return InstanceFolder() + InstanceName();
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
  // The result of mkdir needs no test here: the last line judges whatever is at that path, also a
  // folder that was there before. An empty result makes Start, SendToInstance and InstanceRunning
  // give up before they build a file name from it.
  if (!QFileInfo::exists(folder)) {
    QDir().mkdir(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return IsPrivateFolder(folder) ? AddPathDelimiter(folder) : QString();
}

// Layout: four bytes of payload length, one byte of kind, then the path as UTF-16 units, numbers
// in little-endian order. A path of 3 characters gives a payload of 7 bytes and a message of 11.
QByteArray EncodeInstanceMessage(TInstanceMessageKind kind, const QString &path) {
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
  // One kind byte plus two bytes per unit makes a valid payload odd in length. Use kind and path
  // only when the result is true, as a path with a NUL fails after both have been set.
  if (payload.isEmpty() || payload.size() > MaxInstanceMessage || (payload.size() - 1) % 2 != 0)
    return false;
  const quint8 k = quint8(payload.at(0));
  if (k != imOpenTask && k != imSelectTask && k != imShow)
    return false;
  kind = TInstanceMessageKind(k);
  path.clear();
  for (qsizetype i = 1; i + 1 < payload.size(); i += 2)
    path.append(QChar(qFromLittleEndian<quint16>(payload.constData() + i)));
  return !path.contains(QChar(u'\0'));
}

TInstanceServer::TInstanceServer(QObject *parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::Start(QString &errorText) {
  if (InstanceFolder().isEmpty()) {
    errorText = QStringLiteral("No private folder for the instance socket");
    return false;
  }
  FLock = std::make_unique<QLockFile>(LockFileName());
  FLock->setStaleLockTime(0); // a lock whose process has gone is stale at once
  if (!FLock->tryLock(0)) {
    errorText = QStringLiteral("Another instance is running");
    FLock.reset();
    return false;
  }
  // The lock is ours: a socket file left by a crashed instance can go.
  QLocalServer::removeServer(SocketName());
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  FServer->setMaxPendingConnections(4);
  if (!FServer->listen(SocketName())) {
    errorText = FServer->errorString();
    delete FServer;
    FServer = nullptr;
    FLock.reset();
    return false;
  }
  connect(FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
  return true;
}

bool TInstanceServer::Listening() const {
  return FServer && FServer->isListening();
}

void TInstanceServer::Accept() {
  while (QLocalSocket *socket = FServer->nextPendingConnection()) {
    quint32 uid = 0;
    if (!PeerUserId(int(socket->socketDescriptor()), uid) || uid != EffectiveUserId()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The time runs from the accept, so single bytes arriving slowly do not extend it. With the
    // socket as context, the timer does nothing once the socket is deleted.
    QTimer::singleShot(ReceiveTimeoutMs, socket, [socket] { socket->abort(); });
    // Bytes may have come in before readyRead was connected, and no further signal need follow for
    // them.
    Read(socket);
  }
}

void TInstanceServer::Read(QLocalSocket *socket) {
  if (socket->bytesAvailable() < 4)
    return;
  // Only peeked: when the rest is still on its way, the next call must find the length again.
  QByteArray head = socket->peek(4);
  const quint32 size = qFromLittleEndian<quint32>(head.constData());
  if (size == 0 || size > quint32(MaxInstanceMessage)) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < qint64(size) + 4)
    return;
  socket->read(4);
  const QByteArray payload = socket->read(size);
  socket->disconnectFromServer();
  TInstanceMessageKind kind = imShow;
  QString path;
  if (!DecodeInstanceMessage(payload, kind, path))
    return;
  if (kind == imShow) {
    if (OnShow)
      OnShow();
  } else if (OnTask) {
    OnTask(kind, path);
  }
}

bool SendToInstance(TInstanceMessageKind kind, const QString &path, int timeoutMs) {
  const QByteArray message = EncodeInstanceMessage(kind, path);
  if (message.size() - 4 > MaxInstanceMessage || InstanceFolder().isEmpty())
    return false;
  QLocalSocket socket;
  socket.connectToServer(SocketName());
  // The timeout holds for connecting and for writing separately, so a call can take about twice
  // timeoutMs.
  if (!socket.waitForConnected(timeoutMs))
    return false;
  socket.write(message);
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return written;
}

bool InstanceRunning() {
  if (InstanceFolder().isEmpty())
    return false;
  QLockFile lock(LockFileName());
  // With the default of 30 seconds, tryLock could take a running instance's lock as stale by its
  // age alone.
  lock.setStaleLockTime(0);
  if (lock.tryLock(0)) {
    lock.unlock();
    return false;
  }
  return true;
}

} // namespace kelbrin
