/*
 * Turns D-Bus signals about suspend, shut-down and log-off into calls of a callback. Both watchers
 * follow one path: Start subscribes through the shared bus client, the subscription unpacks the
 * first argument, and a slot acts on it. In TSessionEndWatcher two sources can report the same
 * end, so they share FEnded: whichever comes first runs the callback, and the other only does its
 * own duty, releasing the delay lock or answering the session manager. Nothing is reported before
 * Start has been called.
 */
#include "platform/SessionEnd.h"

#include "platform/BusClient.h"

namespace kelbrin {

namespace {

const QString KSessionManager = QStringLiteral("org.gnome.SessionManager");
const QString KLogind = QStringLiteral("org.freedesktop.login1");
const QString KLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString KLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const TBusSignal KPrepareForSleep{KLogind, KLogindPath, KLogindManager,
                                  QStringLiteral("PrepareForSleep")};

} // namespace

TSleepWatcher::TSleepWatcher(std::function<void(bool)> onSleep, QObject *parent)
    : QObject(parent), FOnSleep(std::move(onSleep)) {}

TSleepWatcher::~TSleepWatcher() {
  // FBusName is set only when Start was given an address, so the system bus connection, which
  // others may share, is not closed here.
  if (!FBusName.isEmpty())
    if (TBusClient *client = BusClient())
      client->Disconnect(FBusName);
}

bool TSleepWatcher::Start(const QString &busAddress) {
  TBusClient *client = BusClient();
  if (!client)
    return false;
  if (!busAddress.isEmpty()) {
    // The object's own address in the name keeps the connections of several watchers apart.
    FBusName = QStringLiteral("kelbrin-sleep-%1").arg(quintptr(this), 0, 16);
    client->ConnectToBus(busAddress, FBusName);
  }
  return client->Watch(TBusName::Named(FBusName), KPrepareForSleep, this,
                       [this](const QVariantList &args) {
                         if (!args.isEmpty())
                           PrepareForSleep(args.at(0).toBool());
                       });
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
  // The lock comes before the subscription, so a shut-down announced right after it already finds
  // the lock held.
  TakeLock();
  TBusClient *client = BusClient();
  if (!client)
    return;
  (void)client->Watch(TBusName::System(),
                      {KLogind, KLogindPath, KLogindManager, QStringLiteral("PrepareForShutdown")},
                      this, [this](const QVariantList &args) {
                        if (!args.isEmpty())
                          PrepareForShutdown(args.at(0).toBool());
                      });
  // The rest concerns the session manager alone; without one the logind subscription above stays
  // in force.
  const TBusName session = TBusName::Session();
  if (!client->Connected(session))
    return;
  TBusReply reply = client->Call(session, {KSessionManager,
                                           QStringLiteral("/org/gnome/SessionManager"),
                                           KSessionManager,
                                           QStringLiteral("RegisterClient"),
                                           {appId, qEnvironmentVariable("DESKTOP_AUTOSTART_ID")},
                                           5000});
  CloseReplyFds(reply);
  if (!reply.Ok || reply.Args.isEmpty())
    return;
  // The object path the session manager gave this client; its signals arrive there. It stays empty
  // when registration fails, and Respond then does nothing.
  FClientPath = reply.Args.at(0).toString();
  const QString iface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
  const auto flags = [](const QVariantList &args) {
    return args.isEmpty() ? 0u : args.at(0).toUInt();
  };
  (void)client->Watch(
      session, {KSessionManager, FClientPath, iface, QStringLiteral("QueryEndSession")}, this,
      [this, flags](const QVariantList &args) { QueryEndSession(flags(args)); });
  (void)client->Watch(session, {KSessionManager, FClientPath, iface, QStringLiteral("EndSession")},
                      this, [this, flags](const QVariantList &args) { EndSession(flags(args)); });
}

void TSessionEndWatcher::Respond() {
  TBusClient *client = BusClient();
  if (FClientPath.isEmpty() || !client)
    return;
  TBusReply reply =
      client->Call(TBusName::Session(), {KSessionManager,
                                         FClientPath,
                                         QStringLiteral("org.gnome.SessionManager.ClientPrivate"),
                                         QStringLiteral("EndSessionResponse"),
                                         {true, QString()},
                                         5000});
  CloseReplyFds(reply);
}

void TSessionEndWatcher::PrepareForShutdown(bool start) {
  if (!start) {
    // The shut-down was cancelled: wait for the next one.
    FEnded = false;
    // PrepareForShutdown(true) gave the lock up, so the next shut-down needs a new one; a lock
    // still held is kept.
    if (!FLock.Held())
      TakeLock();
    return;
  }
  if (!FEnded) {
    // Set before the callback, so that a signal delivered while the callback runs an event loop
    // does not start it again.
    FEnded = true;
    FOnEnd(true);
  }
  // Also reached when EndSession has already run the callback, because logind waits as long as the
  // lock is held.
  FLock.Release();
}

// Only agrees to the end; the callback waits for EndSession, since the log-off can still be called
// off at this point.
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
