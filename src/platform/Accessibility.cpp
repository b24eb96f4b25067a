#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace kelbrin {

namespace {

constexpr int KCallTimeoutMs = 1000;

} // namespace

bool ScreenReaderEnabled() {
  // Without a session bus there is no accessibility bus either; do not let
  // the bus library try to start one.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return false;
  QDBusMessage msg = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  msg.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")});
  const QDBusMessage reply = bus.call(msg, QDBus::Block, KCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return false;
  return reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

} // namespace kelbrin
