#include "platform/SessionEnd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace kelbrin {

namespace {

const QString KSessionManager = QStringLiteral("org.gnome.SessionManager");

} // namespace

TSleepWatcher::TSleepWatcher(std::function<void(bool)> onSleep, QObject *parent)
    : QObject(parent), FOnSleep(std::move(onSleep)) {}

TSleepWatcher::~TSleepWatcher() {
  if (!FBusName.isEmpty())
    QDBusConnection::disconnectFromBus(FBusName);
}

bool TSleepWatcher::Start(const QString &busAddress) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!busAddress.isEmpty()) {
    FBusName = QStringLiteral("kelbrin-sleep-%1").arg(quintptr(this), 0, 16);
    bus = QDBusConnection::connectToBus(busAddress, FBusName);
  }
  return bus.isConnected() &&
         bus.connect(QStringLiteral("org.freedesktop.login1"),
                     QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"),
                     QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

void TSleepWatcher::PrepareForSleep(bool start) {
  FOnSleep(start);
}

TSessionEndWatcher::TSessionEndWatcher(std::function<void(bool)> onEnd, QObject *parent)
    : QObject(parent), FOnEnd(std::move(onEnd)) {}

TSessionEndWatcher::~TSessionEndWatcher() = default;

void TSessionEndWatcher::TakeLock() {
  TInhibitRequest request;
  request.What = QStringLiteral("shutdown");
  request.Why = QStringLiteral("Runs the backups due at the end of the session");
  request.Mode = TInhibitMode::imDelay;
  FLock = TInhibitLock(request);
}

void TSessionEndWatcher::Start(const QString &appId) {
  TakeLock();
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected())
    system.connect(QStringLiteral("org.freedesktop.login1"),
                   QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected())
    return;
  QDBusMessage msg =
      QDBusMessage::createMethodCall(KSessionManager, QStringLiteral("/org/gnome/SessionManager"),
                                     KSessionManager, QStringLiteral("RegisterClient"));
  msg.setArguments({appId, qEnvironmentVariable("DESKTOP_AUTOSTART_ID")});
  const QDBusMessage reply = session.call(msg, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return;
  FClientPath = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
  const QString iface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
  session.connect(KSessionManager, FClientPath, iface, QStringLiteral("QueryEndSession"), this,
                  SLOT(QueryEndSession(quint32)));
  session.connect(KSessionManager, FClientPath, iface, QStringLiteral("EndSession"), this,
                  SLOT(EndSession(quint32)));
}

void TSessionEndWatcher::Respond() {
  if (FClientPath.isEmpty())
    return;
  QDBusMessage msg = QDBusMessage::createMethodCall(
      KSessionManager, FClientPath, QStringLiteral("org.gnome.SessionManager.ClientPrivate"),
      QStringLiteral("EndSessionResponse"));
  msg.setArguments({true, QString()});
  QDBusConnection::sessionBus().call(msg, QDBus::Block, 5000);
}

void TSessionEndWatcher::PrepareForShutdown(bool start) {
  if (!start) {
    // The shut-down was cancelled: wait for the next one.
    FEnded = false;
    if (!FLock.Held())
      TakeLock();
    return;
  }
  if (!FEnded) {
    FEnded = true;
    FOnEnd(true);
  }
  FLock.Release();
}

void TSessionEndWatcher::QueryEndSession(quint32) {
  Respond();
}

void TSessionEndWatcher::EndSession(quint32) {
  if (!FEnded) {
    FEnded = true;
    FOnEnd(false);
  }
  Respond();
}

} // namespace kelbrin
