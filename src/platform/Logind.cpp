/*
 * Speaks to the login manager on the system bus to list sessions and locks, to ask for sleep,
 * power-off or the end of a session, and to take inhibitor locks that last while a descriptor
 * stays open. CurrentLogind hands out the service given to SetLogindService, else one shared
 * TSystemLogind. That class sends its manager calls through CallManager, but LogOff goes to the
 * desktop's session manager on the session bus. TLogindFake answers from its own fields.
 * TInhibitLock owns the descriptors, taken at once or on a helper thread that Settle joins before
 * they are used.
 */
#include "platform/Logind.h"

#include "platform/BusClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <thread>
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

// Guards GService, where an empty pointer means that the shared system service is in use.
std::mutex GServiceMutex;
std::shared_ptr<TLogindService> GService;

// Built at the first call, so a process that sets its own service beforehand opens no bus
// connection here. The static is initialised once even when several threads arrive together.
std::shared_ptr<TLogindService> SystemService() {
  static const auto service = std::make_shared<TSystemLogind>();
  return service;
}

TBusName BusOf(const QString &name) {
  return TBusName::Named(name);
}

// One call on logind's manager object; errorText (when given) says why it failed.
bool CallManager(const TBusName &bus, const QString &method, const QVariantList &args,
                 TBusReply &reply, QString *errorText = nullptr) {
  // An empty text means that the bus can be used; the client is dereferenced only after this test.
  if (const QString why = BusUnavailable(bus, QStringLiteral("The system bus is not available"));
      !why.isEmpty()) {
    if (errorText)
      *errorText = why;
    return false;
  }
  reply =
      BusClient()->Call(bus, {KService, KManagerPath, KManagerIface, method, args, KCallTimeoutMs});
  if (reply.Ok)
    return true;
  // A failed call may come without a message, so the caller gets a fixed text instead of an empty
  // one.
  if (errorText)
    *errorText = reply.ErrorMessage.isEmpty() ? QStringLiteral("The login manager did not answer")
                                              : reply.ErrorMessage;
  return false;
}

QString InhibitModeText(TInhibitMode mode) {
  return mode == TInhibitMode::imDelay ? QStringLiteral("delay") : QStringLiteral("block");
}

// Resetting to -1 makes a second call on the same variable harmless; otherwise it could close a
// descriptor that has since been given the same number.
void CloseFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// Fills in what ListSessions does not deliver. When the call fails, for instance because the
// session ended after the listing, s keeps its values and stays in the caller's list.
void ReadSessionProperties(const TBusName &bus, const QString &path, TLogindSession &s) {
  const TBusReply reply = BusClient()->Call(bus, {KService,
                                                  path,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("GetAll"),
                                                  {KSessionIface},
                                                  KCallTimeoutMs});
  if (!reply.Ok || reply.Args.isEmpty())
    return;
  // A property missing from the map reads as an empty string, false or 0.
  const QVariantMap props = reply.Args.at(0).toMap();
  s.Type = props.value(QStringLiteral("Type")).toString();
  s.Class = props.value(QStringLiteral("Class")).toString();
  s.Remote = props.value(QStringLiteral("Remote")).toBool();
  s.Active = props.value(QStringLiteral("Active")).toBool();
  s.State = props.value(QStringLiteral("State")).toString();
  s.TimestampUsec = props.value(QStringLiteral("Timestamp")).toLongLong();
}

} // namespace

// The object's address makes the connection name unique among living instances: an object at
// 0x7f10 is named kelbrin-logind-7f10. The destructor disconnects by the same name.
TSystemLogind::TSystemLogind(const QString &busAddress)
    : FBusName(QStringLiteral("kelbrin-logind-%1").arg(quintptr(this), 0, 16)) {
  if (TBusClient *client = BusClient())
    client->ConnectToBus(busAddress, FBusName);
}

TSystemLogind::~TSystemLogind() {
  if (!FBusName.isEmpty())
    if (TBusClient *client = BusClient())
      client->Disconnect(FBusName);
}

// Works in two passes: the listing gives id, user and object path, then one further call for each
// session reads its properties. False means that the listing failed; a failed property read does
// not change the result.
bool TSystemLogind::ListSessions(QList<TLogindSession> &sessions) {
  sessions.clear();
  TBusReply reply;
  const TBusName bus = BusOf(FBusName);
  if (!CallManager(bus, QStringLiteral("ListSessions"), {}, reply) || reply.Args.isEmpty())
    return false;
  // a(susso): id, uid, user, seat, object path
  QList<QString> paths;
  for (const QVariant &item : reply.Args.at(0).toList()) {
    const QVariantList fields = item.toList();
    // A short row is skipped before either list grows, so paths and sessions keep the same indexes
    // for the second pass.
    if (fields.size() < 5)
      continue;
    TLogindSession s;
    s.Id = fields.at(0).toString();
    s.Uid = fields.at(1).toUInt();
    s.UserName = fields.at(2).toString();
    sessions.append(s);
    paths.append(fields.at(4).toString());
  }
  for (qsizetype i = 0; i < sessions.size(); ++i)
    ReadSessionProperties(bus, paths.at(i), sessions[i]);
  return true;
}

// The line "0::/user.slice/user-1000.slice/session-3.scope" gives "3"; a process outside a session
// scope gives an empty string. The text may have several lines, one for each hierarchy, hence the
// multiline option that lets $ match at each line's end.
QString SessionIdFromCgroup(const QByteArray &cgroupText) {
  static const QRegularExpression re(QStringLiteral("/session-([^/\\s]+)\\.scope(/|$)"),
                                     QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = re.match(QString::fromUtf8(cgroupText));
  return m.hasMatch() ? m.captured(1) : QString();
}

// Empty as well when the process has ended or its file cannot be opened, so a caller cannot tell
// that from a process without a session.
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
    // Entries such as "sys" or "self" do not convert to a number and are dropped. The list is a
    // snapshot: a process in it may be gone before SessionOfProcess looks at it.
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (ok && pid > 0)
      pids.append(pid);
  }
  return true;
}

// Hands back logind's own word, such as "yes", "no", "challenge" or "na"; an empty string means
// that no answer came.
QString TSystemLogind::CanSleep(TSleepKind kind) {
  TBusReply reply;
  const QString method = kind == TSleepKind::skHibernate     ? QStringLiteral("CanHibernate")
                         : kind == TSleepKind::skHybridSleep ? QStringLiteral("CanHybridSleep")
                                                             : QStringLiteral("CanSuspend");
  if (!CallManager(BusOf(FBusName), method, {}, reply) || reply.Args.isEmpty())
    return QString();
  return reply.Args.at(0).toString();
}

bool TSystemLogind::Sleep(TSleepKind kind) {
  TBusReply reply;
  const QString method = kind == TSleepKind::skHibernate     ? QStringLiteral("Hibernate")
                         : kind == TSleepKind::skHybridSleep ? QStringLiteral("HybridSleep")
                                                             : QStringLiteral("Suspend");
  // The false argument is logind's interactive flag: it must not ask a user for authorization,
  // which nobody may be there to give.
  return CallManager(BusOf(FBusName), method, {QVariant(false)}, reply);
}

// On success the caller owns the descriptor, and closing it gives up the lock. On failure the
// result is -1 and errorText says why.
int TSystemLogind::Inhibit(const TInhibitRequest &request, QString &errorText) {
  errorText.clear();
  const TBusName bus = BusOf(FBusName);
  // Only a usable bus is asked whether it passes descriptors. The "-" is never shown: with an
  // unusable bus this test is skipped and CallManager reports the reason.
  if (BusUnavailable(bus, QStringLiteral("-")).isEmpty() && !BusClient()->PassesFds(bus)) {
    errorText = QStringLiteral("The system bus cannot pass the lock's file descriptor");
    return -1;
  }
  TBusReply reply;
  if (!CallManager(bus, QStringLiteral("Inhibit"),
                   {request.What, request.Who, request.Why, InhibitModeText(request.Mode)}, reply,
                   &errorText))
    return -1;
  // The lock lives in the descriptor handed over; any other goes.
  const qsizetype index = reply.Args.isEmpty() ? -1 : reply.Args.at(0).toInt();
  int fd = -1;
  // The reply's first argument is an index into its descriptors, checked against their number
  // before use. The exchange leaves -1 in the slot, so that CloseReplyFds does not close the lock
  // just taken.
  if (index >= 0 && index < reply.Fds.size())
    fd = std::exchange(reply.Fds[index], -1);
  CloseReplyFds(reply);
  if (fd < 0)
    errorText = QStringLiteral("The login manager handed out no lock");
  return fd;
}

bool TSystemLogind::ListInhibitors(QList<TInhibitorInfo> &inhibitors) {
  inhibitors.clear();
  TBusReply reply;
  if (!CallManager(BusOf(FBusName), QStringLiteral("ListInhibitors"), {}, reply) ||
      reply.Args.isEmpty())
    return false;
  // a(ssssuu): what, who, why, mode, uid, pid
  for (const QVariant &item : reply.Args.at(0).toList()) {
    const QVariantList fields = item.toList();
    if (fields.size() < 6)
      continue;
    TInhibitorInfo info;
    info.What = fields.at(0).toString();
    info.Who = fields.at(1).toString();
    info.Why = fields.at(2).toString();
    // Any word other than "delay" counts as blocking, so an unknown mode is taken as the stricter
    // one.
    info.Mode = fields.at(3).toString() == QStringLiteral("delay") ? TInhibitMode::imDelay
                                                                   : TInhibitMode::imBlock;
    info.Uid = fields.at(4).toUInt();
    info.Pid = fields.at(5).toUInt();
    inhibitors.append(info);
  }
  return true;
}

bool TSystemLogind::PowerOff(TPowerAction action, QString &errorText) {
  TBusReply reply;
  const QString method =
      action == TPowerAction::paReboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff");
  return CallManager(BusOf(FBusName), method, {QVariant(false)}, reply, &errorText);
}

// The answer of a service that does not override this: "na" is logind's word for an action that is
// not available.
QString TLogindService::CanPower(TPowerAction) {
  return QStringLiteral("na");
}

bool TLogindService::LogOff(QString &errorText) {
  errorText = QStringLiteral("Logging off is not available");
  return false;
}

// False has two meanings, no such lock or a list that could not be read; info is written only when
// a lock is found.
bool FindBlockingInhibitor(TLogindService &logind, const QString &what, TInhibitorInfo &info) {
  QList<TInhibitorInfo> inhibitors;
  if (!logind.ListInhibitors(inhibitors))
    return false;
  // This process's own locks are passed over, or a lock it holds during its work would stand in
  // the way of its own request. What is a colon-separated list compared by whole words:
  // "shutdown:sleep" matches "sleep" but not "shut".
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
  TBusReply reply;
  const QString method = action == TPowerAction::paReboot ? QStringLiteral("CanReboot")
                                                          : QStringLiteral("CanPowerOff");
  if (!CallManager(BusOf(FBusName), method, {}, reply) || reply.Args.isEmpty())
    return QString();
  return reply.Args.at(0).toString();
}

bool TSystemLogind::LogOff(QString &errorText) {
  // The session managers of the common desktops, each asked to log out
  // without a confirmation dialog of its own but with the applications'
  // consent (GNOME and MATE mode 1, Xfce letting applications save).
  struct TCall {
    const char *Service, *Path, *Interface, *Method;
    QVariantList Args;
  };
  // Tried in this order until one accepts. The mode is passed as quint32 because Logout takes an
  // unsigned number there; Xfce takes two flags instead, show a dialog and allow saving.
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
  const TBusName bus = TBusName::Session();
  if (const QString why = BusUnavailable(bus, QStringLiteral("The session bus is not available"));
      !why.isEmpty()) {
    errorText = why;
    return false;
  }
  // Stands if none of the services is on the bus.
  errorText = QStringLiteral("No session manager of the desktop takes log-off requests");
  for (const TCall &call : calls) {
    TBusReply reply = BusClient()->Call(
        bus, {QLatin1String(call.Service), QLatin1String(call.Path), QLatin1String(call.Interface),
              QLatin1String(call.Method), call.Args, KCallTimeoutMs});
    CloseReplyFds(reply);
    if (reply.Ok)
      return true;
    // ServiceUnknown only says that this desktop is not running, so it leaves the text alone.
    // Another error comes from a manager that was asked, and the last such message is the one
    // reported.
    if (reply.ErrorName != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
      errorText = reply.ErrorMessage;
  }
  return false;
}

bool TSystemLogind::LockSession(const QString &sessionId, QString &errorText) {
  TBusReply reply;
  return CallManager(BusOf(FBusName), QStringLiteral("LockSession"), {sessionId}, reply,
                     &errorText);
}

bool TSystemLogind::TerminateSession(const QString &sessionId, QString &errorText) {
  TBusReply reply;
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

// Does not depend on Reachable, just as the real service reads /proc without the bus.
bool TLogindFake::ListProcesses(QList<qint64> &pids) {
  pids = ProcessSessions.keys();
  return true;
}

// Suspend and hibernate share SleepAnswer; only hybrid sleep has an answer of its own.
QString TLogindFake::CanSleep(TSleepKind kind) {
  if (!Reachable)
    return QString();
  return kind == TSleepKind::skHybridSleep ? HybridSleepAnswer : SleepAnswer;
}

bool TLogindFake::Sleep(TSleepKind kind) {
  if (!Reachable)
    return false;
  // Recorded before the outcome is decided, so a refused request shows up too, while one made when
  // unreachable does not.
  SleepRequests.append(kind);
  return SleepSucceeds;
}

// Stands in for a lock with a pipe: the caller gets the write end and the fake keeps the read end,
// through which InhibitHeld sees whether the caller still has its end open.
int TLogindFake::Inhibit(const TInhibitRequest &request, QString &errorText) {
  InhibitRequests.append(request);
  // Added together with the request, before anything can fail, so that index i means the same
  // request in both lists; -1 stays for a refused one.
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

// Shared by the fake's power, lock, terminate and log-off actions: unreachable records nothing,
// while a denied request is recorded and then fails.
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
  // A time-out of 0 only looks. While the write end is open poll returns 0; once its last copy is
  // closed it reports POLLHUP, which needs no asking for, and returns 1.
  return ::poll(&pfd, 1, 0) == 0;
}

// What the helper thread fills in. The owner reads Fds and ErrorText only after joining the
// thread, so they need no mutex.
struct TInhibitLock::TTaker {
  std::thread Thread;
  std::vector<int> Fds;
  QString ErrorText;
};

namespace {

// The requests one after the other (a service need not take two at once);
// errorText: why the first refused one was refused.
std::vector<int> InhibitAll(TLogindService &logind, const std::vector<TInhibitRequest> &requests,
                            QString &errorText) {
  // Gets one entry for each request, -1 for a refused one; a refusal does not stop the requests
  // after it.
  std::vector<int> fds;
  for (const TInhibitRequest &request : requests) {
    QString error;
    fds.push_back(logind.Inhibit(request, error));
    if (fds.back() < 0 && errorText.isEmpty())
      errorText = error;
  }
  return fds;
}

} // namespace

TInhibitLock::TInhibitLock() = default;

TInhibitLock::TInhibitLock(const TInhibitRequest &request)
    : TInhibitLock(std::vector<TInhibitRequest>{request}) {}

// Returns when all requests are answered. If some are refused, the granted ones stay held until
// Release although Held is false.
TInhibitLock::TInhibitLock(const std::vector<TInhibitRequest> &requests) {
  FFds = InhibitAll(*CurrentLogind(), requests, FErrorText);
}

TInhibitLock TInhibitLock::InBackground(const TInhibitRequest &request) {
  return InBackground(std::vector<TInhibitRequest>{request});
}

TInhibitLock TInhibitLock::InBackground(const std::vector<TInhibitRequest> &requests) {
  // Without a system bus the answer comes at once: no helper thread.
  if (LoginManagerPlainlyUnreachable())
    return TInhibitLock(requests);
  TInhibitLock lock;
  lock.FTaker = std::make_unique<TTaker>();
  // The thread works through this plain pointer because the lock itself may be moved while it
  // runs; the TTaker on the heap keeps its address. The captured service pointer keeps that
  // service alive even if SetLogindService replaces it meanwhile.
  TTaker *taker = lock.FTaker.get();
  // The service is chosen now, as the constructor would.
  taker->Thread = std::thread([taker, requests, logind = CurrentLogind()] {
    taker->Fds = InhibitAll(*logind, requests, taker->ErrorText);
  });
  return lock;
}

// Waits for the helper thread and takes over its results. The first Held, ErrorText or Release
// after InBackground may therefore block while bus calls of up to 5000 ms each run out. It changes
// members although const, so two threads must not use one lock at the same time.
void TInhibitLock::Settle() const {
  if (!FTaker)
    return;
  FTaker->Thread.join();
  FFds = std::move(FTaker->Fds);
  FErrorText = std::move(FTaker->ErrorText);
  // Later calls then return at once. The join has to come first, as destroying a thread that is
  // still joinable ends the program.
  FTaker.reset();
}

bool TInhibitLock::Held() const {
  Settle();
  // Descriptors 5 and -1 give false, as one request was refused. The test for empty is needed
  // because all_of is true for an empty list.
  return !FFds.empty() && std::all_of(FFds.begin(), FFds.end(), [](int fd) { return fd >= 0; });
}

const QString &TInhibitLock::ErrorText() const {
  Settle();
  return FErrorText;
}

TInhibitLock::~TInhibitLock() {
  Release();
}

// The source is left without descriptors or helper, so its destructor closes nothing; a thread
// still running goes on under the new owner.
TInhibitLock::TInhibitLock(TInhibitLock &&other) noexcept
    : FFds(std::exchange(other.FFds, {})), FErrorText(std::move(other.FErrorText)),
      FTaker(std::move(other.FTaker)) {}

TInhibitLock &TInhibitLock::operator=(TInhibitLock &&other) noexcept {
  if (this != &other) {
    // Gives up this object's own locks and joins its own helper first; overwriting them would leak
    // the descriptors and destroy a running thread.
    Release();
    FFds = std::exchange(other.FFds, {});
    FErrorText = std::move(other.FErrorText);
    FTaker = std::move(other.FTaker);
  }
  return *this;
}

void TInhibitLock::Release() {
  // Locks still being taken must arrive before they can be closed; otherwise they would outlive
  // the release.
  Settle();
  for (int &fd : FFds)
    CloseFd(fd);
  FFds.clear();
}

// The caller gets a shared pointer of its own, so a service replaced during a call lives until
// that call is done.
std::shared_ptr<TLogindService> CurrentLogind() {
  const std::lock_guard<std::mutex> lock(GServiceMutex);
  return GService ? GService : SystemService();
}

bool LoginManagerPlainlyUnreachable() {
  {
    // A service that was set counts as reachable whatever the bus does. The mutex is let go before
    // the system bus is looked at.
    const std::lock_guard<std::mutex> lock(GServiceMutex);
    if (GService)
      return false;
  }
  return SystemBusPlainlyMissing();
}

// An empty service brings back the shared system one. The result is what was set before, possibly
// empty, and can be passed in again to restore it.
std::shared_ptr<TLogindService> SetLogindService(std::shared_ptr<TLogindService> service) {
  const std::lock_guard<std::mutex> lock(GServiceMutex);
  std::shared_ptr<TLogindService> previous = GService;
  GService = std::move(service);
  return previous;
}

} // namespace kelbrin
