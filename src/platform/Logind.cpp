#include "platform/Logind.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

namespace kelbrin {

namespace {

const QString KService = QStringLiteral("org.freedesktop.login1");
const QString KManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString KManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
const QString KSessionIface = QStringLiteral("org.freedesktop.login1.Session");
// Short time-outs: an unattended run must not hang on a stuck bus.
constexpr int KCallTimeoutMs = 5000;

std::mutex GServiceMutex;
std::shared_ptr<TLogindService> GService;

std::shared_ptr<TLogindService> SystemService() {
  static const auto service = std::make_shared<TSystemLogind>();
  return service;
}

bool CallManager(const QString &method, const QVariantList &args, QDBusMessage &reply) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return false;
  QDBusMessage msg = QDBusMessage::createMethodCall(KService, KManagerPath, KManagerIface, method);
  msg.setArguments(args);
  reply = bus.call(msg, QDBus::Block, KCallTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void ReadSessionProperties(const QString &path, TLogindSession &s) {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusMessage msg = QDBusMessage::createMethodCall(
      KService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
  msg.setArguments({KSessionIface});
  const QDBusMessage reply = bus.call(msg, QDBus::Block, KCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return;
  // QtDBus hands a{sv} over as a map already; keep the demarshalling for
  // buses that deliver the raw argument.
  const QVariant first = reply.arguments().at(0);
  QVariantMap props;
  if (first.userType() == qMetaTypeId<QDBusArgument>())
    first.value<QDBusArgument>() >> props;
  else
    props = first.toMap();
  s.Type = props.value(QStringLiteral("Type")).toString();
  s.Class = props.value(QStringLiteral("Class")).toString();
  s.Remote = props.value(QStringLiteral("Remote")).toBool();
  s.Active = props.value(QStringLiteral("Active")).toBool();
  s.State = props.value(QStringLiteral("State")).toString();
  s.TimestampUsec = props.value(QStringLiteral("Timestamp")).toLongLong();
}

} // namespace

bool TSystemLogind::ListSessions(QList<TLogindSession> &sessions) {
  sessions.clear();
  QDBusMessage reply;
  if (!CallManager(QStringLiteral("ListSessions"), {}, reply) || reply.arguments().isEmpty())
    return false;
  // a(susso): id, uid, user, seat, object path
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  QList<QString> paths;
  arg.beginArray();
  while (!arg.atEnd()) {
    TLogindSession s;
    QString seat;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> s.Id >> s.Uid >> s.UserName >> seat >> path;
    arg.endStructure();
    sessions.append(s);
    paths.append(path.path());
  }
  arg.endArray();
  for (qsizetype i = 0; i < sessions.size(); ++i)
    ReadSessionProperties(paths.at(i), sessions[i]);
  return true;
}

QString SessionIdFromCgroup(const QByteArray &cgroupText) {
  static const QRegularExpression re(QStringLiteral("/session-([^/\\s]+)\\.scope(/|$)"),
                                     QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = re.match(QString::fromUtf8(cgroupText));
  return m.hasMatch() ? m.captured(1) : QString();
}

QString TSystemLogind::SessionOfProcess(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return SessionIdFromCgroup(file.readAll());
}

bool TSystemLogind::ListProcesses(QList<qint64> &pids) {
  pids.clear();
  QDir proc(QStringLiteral("/proc"));
  if (!proc.exists())
    return false;
  for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (ok && pid > 0)
      pids.append(pid);
  }
  return true;
}

QString TSystemLogind::CanSleep(TSleepKind kind) {
  QDBusMessage reply;
  const QString method = kind == TSleepKind::skHibernate ? QStringLiteral("CanHibernate")
                                                         : QStringLiteral("CanSuspend");
  if (!CallManager(method, {}, reply) || reply.arguments().isEmpty())
    return QString();
  return reply.arguments().at(0).toString();
}

bool TSystemLogind::Sleep(TSleepKind kind) {
  QDBusMessage reply;
  const QString method =
      kind == TSleepKind::skHibernate ? QStringLiteral("Hibernate") : QStringLiteral("Suspend");
  return CallManager(method, {QVariant(false)}, reply);
}

bool TLogindFake::ListSessions(QList<TLogindSession> &sessions) {
  sessions = Reachable ? Sessions : QList<TLogindSession>();
  return Reachable;
}

QString TLogindFake::SessionOfProcess(qint64 pid) {
  return ProcessSessions.value(pid);
}

bool TLogindFake::ListProcesses(QList<qint64> &pids) {
  pids = ProcessSessions.keys();
  return true;
}

QString TLogindFake::CanSleep(TSleepKind) {
  return Reachable ? SleepAnswer : QString();
}

bool TLogindFake::Sleep(TSleepKind kind) {
  if (!Reachable)
    return false;
  SleepRequests.append(kind);
  return SleepSucceeds;
}

std::shared_ptr<TLogindService> CurrentLogind() {
  const std::lock_guard<std::mutex> lock(GServiceMutex);
  return GService ? GService : SystemService();
}

std::shared_ptr<TLogindService> SetLogindService(std::shared_ptr<TLogindService> service) {
  const std::lock_guard<std::mutex> lock(GServiceMutex);
  std::shared_ptr<TLogindService> previous = GService;
  GService = std::move(service);
  return previous;
}

} // namespace kelbrin
