#include "platform/Accessibility.h"

#include "platform/BusClient.h"

namespace kelbrin {

namespace {

constexpr int KA11yCallTimeoutMs = 1000;

} // namespace

bool ScreenReaderEnabled() {
  // Without a session bus there is no accessibility bus either; do not let
  // the bus library try to start one.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    return false;
  TBusClient *client = BusClient();
  if (!client || !client->Connected(TBusName::Session()))
    return false;
  TBusReply reply =
      client->Call(TBusName::Session(),
                   {QStringLiteral("org.a11y.Bus"),
                    QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"),
                    {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")},
                    KA11yCallTimeoutMs});
  CloseReplyFds(reply);
  return reply.Ok && !reply.Args.isEmpty() && reply.Args.at(0).toBool();
}

} // namespace kelbrin
