#include "platform/Logind.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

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

QDBusConnection BusOf(const QString &name) {
  return name.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(name);
}

// One call on logind's manager object; errorText (when given) says why it failed.
bool CallManager(const QDBusConnection &bus, const QString &method, const QVariantList &args,
                 QDBusMessage &reply, QString *errorText = nullptr) {
  if (!bus.isConnected()) {
    if (errorText)
      *errorText = QStringLiteral("The system bus is not available");
    return false;
  }
  QDBusMessage msg = QDBusMessage::createMethodCall(KService, KManagerPath, KManagerIface, method);
  msg.setArguments(args);
  reply = bus.call(msg, QDBus::Block, KCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage)
    return true;
  if (errorText)
    *errorText = reply.errorMessage().isEmpty() ? QStringLiteral("The login manager did not answer")
                                                : reply.errorMessage();
  return false;
}

QString InhibitModeText(TInhibitMode mode) {
  return mode == TInhibitMode::imDelay ? QStringLiteral("delay") : QStringLiteral("block");
}

void CloseFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

void ReadSessionProperties(const QDBusConnection &bus, const QString &path, TLogindSession &s) {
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

TSystemLogind::TSystemLogind(const QString &busAddress)
    : FBusName(QStringLiteral("kelbrin-logind-%1").arg(quintptr(this), 0, 16)) {
  QDBusConnection::connectToBus(busAddress, FBusName);
}

TSystemLogind::~TSystemLogind() {
  if (!FBusName.isEmpty())
    QDBusConnection::disconnectFromBus(FBusName);
}

bool TSystemLogind::ListSessions(QList<TLogindSession> &sessions) {
  sessions.clear();
  QDBusMessage reply;
  const QDBusConnection bus = BusOf(FBusName);
  if (!CallManager(bus, QStringLiteral("ListSessions"), {}, reply) || reply.arguments().isEmpty())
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
    ReadSessionProperties(bus, paths.at(i), sessions[i]);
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
  if (!CallManager(BusOf(FBusName), method, {}, reply) || reply.arguments().isEmpty())
    return QString();
  return reply.arguments().at(0).toString();
}

bool TSystemLogind::Sleep(TSleepKind kind) {
  QDBusMessage reply;
  const QString method =
      kind == TSleepKind::skHibernate ? QStringLiteral("Hibernate") : QStringLiteral("Suspend");
  return CallManager(BusOf(FBusName), method, {QVariant(false)}, reply);
}

int TSystemLogind::Inhibit(const TInhibitRequest &request, QString &errorText) {
  errorText.clear();
  const QDBusConnection bus = BusOf(FBusName);
  if (bus.isConnected() &&
      !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
    errorText = QStringLiteral("The system bus cannot pass the lock's file descriptor");
    return -1;
  }
  QDBusMessage reply;
  if (!CallManager(bus, QStringLiteral("Inhibit"),
                   {request.What, request.Who, request.Why, InhibitModeText(request.Mode)}, reply,
                   &errorText))
    return -1;
  const QDBusUnixFileDescriptor lock = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  // The reply's descriptor closes with the reply: the lock lives on in a copy.
  const int fd = lock.isValid() ? ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
  if (fd < 0)
    errorText = QStringLiteral("The login manager handed out no lock");
  return fd;
}

bool TSystemLogind::ListInhibitors(QList<TInhibitorInfo> &inhibitors) {
  inhibitors.clear();
  QDBusMessage reply;
  if (!CallManager(BusOf(FBusName), QStringLiteral("ListInhibitors"), {}, reply) ||
      reply.arguments().isEmpty())
    return false;
  // a(ssssuu): what, who, why, mode, uid, pid
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    TInhibitorInfo info;
    QString mode;
    arg.beginStructure();
    arg >> info.What >> info.Who >> info.Why >> mode >> info.Uid >> info.Pid;
    arg.endStructure();
    info.Mode = mode == QStringLiteral("delay") ? TInhibitMode::imDelay : TInhibitMode::imBlock;
    inhibitors.append(info);
  }
  arg.endArray();
  return true;
}

bool TSystemLogind::PowerOff(TPowerAction action, QString &errorText) {
  QDBusMessage reply;
  const QString method =
      action == TPowerAction::paReboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff");
  return CallManager(BusOf(FBusName), method, {QVariant(false)}, reply, &errorText);
}

QString TLogindService::CanPower(TPowerAction) {
  return QStringLiteral("na");
}

bool TLogindService::LogOff(QString &errorText) {
  errorText = QStringLiteral("Logging off is not available");
  return false;
}

bool FindBlockingInhibitor(TLogindService &logind, const QString &what, TInhibitorInfo &info) {
  QList<TInhibitorInfo> inhibitors;
  if (!logind.ListInhibitors(inhibitors))
    return false;
  const quint32 ownPid = quint32(::getpid());
  for (const TInhibitorInfo &lock : inhibitors)
    if (lock.Mode == TInhibitMode::imBlock && lock.Pid != ownPid &&
        lock.What.split(u':').contains(what)) {
      info = lock;
      return true;
    }
  return false;
}

QString TSystemLogind::CanPower(TPowerAction action) {
  QDBusMessage reply;
  const QString method = action == TPowerAction::paReboot ? QStringLiteral("CanReboot")
                                                          : QStringLiteral("CanPowerOff");
  if (!CallManager(BusOf(FBusName), method, {}, reply) || reply.arguments().isEmpty())
    return QString();
  return reply.arguments().at(0).toString();
}

bool TSystemLogind::LogOff(QString &errorText) {
  // The session managers of the common desktops, each asked to log out
  // without a confirmation dialog of its own but with the applications'
  // consent (GNOME and MATE mode 1, Xfce letting applications save).
  struct TCall {
    const char *Service, *Path, *Interface, *Method;
    QVariantList Args;
  };
  const TCall calls[] = {
      {"org.gnome.SessionManager",
       "/org/gnome/SessionManager",
       "org.gnome.SessionManager",
       "Logout",
       {QVariant::fromValue(quint32(1))}},
      {"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", {}},
      {"org.xfce.SessionManager",
       "/org/xfce/SessionManager",
       "org.xfce.Session.Manager",
       "Logout",
       {QVariant(false), QVariant(true)}},
      {"org.mate.SessionManager",
       "/org/mate/SessionManager",
       "org.mate.SessionManager",
       "Logout",
       {QVariant::fromValue(quint32(1))}},
  };
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    errorText = QStringLiteral("The session bus is not available");
    return false;
  }
  errorText = QStringLiteral("No session manager of the desktop takes log-off requests");
  for (const TCall &call : calls) {
    QDBusMessage msg =
        QDBusMessage::createMethodCall(QLatin1String(call.Service), QLatin1String(call.Path),
                                       QLatin1String(call.Interface), QLatin1String(call.Method));
    msg.setArguments(call.Args);
    const QDBusMessage reply = bus.call(msg, QDBus::Block, KCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
      return true;
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
      errorText = reply.errorMessage();
  }
  return false;
}

bool TSystemLogind::LockSession(const QString &sessionId, QString &errorText) {
  QDBusMessage reply;
  return CallManager(BusOf(FBusName), QStringLiteral("LockSession"), {sessionId}, reply,
                     &errorText);
}

bool TSystemLogind::TerminateSession(const QString &sessionId, QString &errorText) {
  QDBusMessage reply;
  return CallManager(BusOf(FBusName), QStringLiteral("TerminateSession"), {sessionId}, reply,
                     &errorText);
}

TLogindFake::~TLogindFake() {
  for (int &fd : FInhibitEnds)
    CloseFd(fd);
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

int TLogindFake::Inhibit(const TInhibitRequest &request, QString &errorText) {
  InhibitRequests.append(request);
  FInhibitEnds.append(-1);
  int fds[2];
  if (!Reachable || !InhibitGranted || ::pipe2(fds, O_CLOEXEC) != 0) {
    errorText = Reachable ? QStringLiteral("Access denied") : QStringLiteral("Not reachable");
    return -1;
  }
  FInhibitEnds.last() = fds[0];
  return fds[1];
}

bool TLogindFake::ListInhibitors(QList<TInhibitorInfo> &inhibitors) {
  inhibitors = Reachable ? Inhibitors : QList<TInhibitorInfo>();
  return Reachable;
}

namespace {

bool FakeAction(bool reachable, bool succeeds, QStringList &requests, const QString &request,
                QString &errorText) {
  if (!reachable) {
    errorText = QStringLiteral("Not reachable");
    return false;
  }
  requests.append(request);
  if (!succeeds)
    errorText = QStringLiteral("Access denied");
  return succeeds;
}

} // namespace

bool TLogindFake::PowerOff(TPowerAction action, QString &errorText) {
  return FakeAction(Reachable, ActionsSucceed, ActionRequests,
                    action == TPowerAction::paReboot ? QStringLiteral("Reboot")
                                                     : QStringLiteral("PowerOff"),
                    errorText);
}

bool TLogindFake::LockSession(const QString &sessionId, QString &errorText) {
  return FakeAction(Reachable, ActionsSucceed, ActionRequests,
                    QStringLiteral("LockSession ") + sessionId, errorText);
}

bool TLogindFake::TerminateSession(const QString &sessionId, QString &errorText) {
  return FakeAction(Reachable, ActionsSucceed, ActionRequests,
                    QStringLiteral("TerminateSession ") + sessionId, errorText);
}

QString TLogindFake::CanPower(TPowerAction) {
  return Reachable ? PowerAnswer : QString();
}

bool TLogindFake::LogOff(QString &errorText) {
  return FakeAction(Reachable, ActionsSucceed, ActionRequests, QStringLiteral("LogOff"), errorText);
}

bool TLogindFake::InhibitHeld(qsizetype index) const {
  const int fd = FInhibitEnds.value(index, -1);
  if (fd < 0)
    return false;
  // The holder's end open: nothing to read and no hang-up.
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) == 0;
}

TInhibitLock::TInhibitLock(const TInhibitRequest &request) {
  FFd = CurrentLogind()->Inhibit(request, FErrorText);
}

TInhibitLock::~TInhibitLock() {
  Release();
}

TInhibitLock::TInhibitLock(TInhibitLock &&other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FErrorText(std::move(other.FErrorText)) {}

TInhibitLock &TInhibitLock::operator=(TInhibitLock &&other) noexcept {
  if (this != &other) {
    Release();
    FFd = std::exchange(other.FFd, -1);
    FErrorText = std::move(other.FErrorText);
  }
  return *this;
}

void TInhibitLock::Release() {
  CloseFd(FFd);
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
