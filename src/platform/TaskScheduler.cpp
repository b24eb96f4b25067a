/*
 * Keeps scheduled tasks as files and has systemd run them. TTaskScheduler holds the list that
 * callers see: it checks a task, turns it into units, hands both to a TSchedulerBackend and then
 * rebuilds its list from that backend, so Connect has to succeed first. TSystemdScheduler is the
 * backend that stores the definition as XML along with the unit files and drives the manager
 * through a TUserManager, which TDBusUserManager implements with D-Bus calls. TMemoryScheduler
 * offers the same operations on plain maps. Errors travel up as a code with a message, and the
 * scheduler remembers the last one.
 */
#include "platform/TaskScheduler.h"

#include "platform/AtomicFile.h"
#include "platform/BusClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace kelbrin {

namespace {

const QString KSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString KSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString KManagerIface = QStringLiteral("org.freedesktop.systemd1.Manager");
// The limit of one call. When the manager does not answer, State waits for three failing LoadUnit
// calls, so up to 30 seconds for a single task.
constexpr int KCallTimeoutMs = 10000;

// systemd gives times in microseconds since the epoch, with 0 or the largest 64-bit value where
// there is no time; both become an invalid QDateTime. The rest is cut to milliseconds, so 1500999
// becomes 1500.
QDateTime FromUsec(const QVariant &v) {
  const quint64 usec = v.toULongLong();
  if (usec == 0 || usec == std::numeric_limits<quint64>::max())
    return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000));
}

// Control characters and the slash are refused anywhere in the name: a tab or "a/b" fails, "a b"
// passes. "." and ".." are refused only as the whole name, so ".x" passes.
bool ValidTaskName(const QString &name) {
  if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c == u'/' || c == QChar(0x7f))
      return false;
  return true;
}

// An existing but empty file gives an empty array, not nullopt, so putting it back through PutFile
// recreates it instead of removing it.
std::optional<QByteArray> ReadIfExists(const QString &fileName) {
  QFile f(fileName);
  if (!f.exists() || !f.open(QIODevice::ReadOnly))
    return std::nullopt;
  return f.readAll();
}

// Puts content at fileName (nullopt: removes it); 0 or an errno value.
int PutFile(const QString &fileName, const std::optional<QByteArray> &content) {
  if (!content) {
    // Removing a file that is not there counts as success, so callers need not check first.
    // QFile::remove returns only a bool, so a failure is reported as EACCES.
    if (QFile::exists(fileName) && !QFile::remove(fileName))
      return EACCES;
    return 0;
  }
  // The folders may not exist before the first task is stored; mkpath also succeeds when they
  // already do.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  return WriteFileAtomically(fileName, *content);
}

} // namespace

// The texts are indexed by the value of the enum, so their order must follow TTaskStatus, and a
// status added there needs a text here.
const char *TaskStatusText(TTaskStatus status) {
  static const char *const texts[] = {"Unknown", "Disabled", "Queued", "Ready", "Running"};
  return texts[int(status)];
}

// Combines what the timer and the service report. The service map must hold the properties of both
// the Service and the Unit interface, because ActiveState belongs to the latter. The order of the
// tests matters: a disabled task shows as disabled even while its program runs, and two empty maps
// mean that the manager told nothing.
TTaskRunState StateFromUnitProperties(const QVariantMap &timer, const QVariantMap &service,
                                      bool enabled) {
  TTaskRunState state;
  const QString active = service.value(QStringLiteral("ActiveState")).toString();
  if (!enabled)
    state.Status = TTaskStatus::tsDisabled;
  else if (active == QLatin1String("activating") || active == QLatin1String("active") ||
           active == QLatin1String("deactivating") || active == QLatin1String("reloading"))
    state.Status = TTaskStatus::tsRunning;
  else if (timer.isEmpty() && service.isEmpty())
    state.Status = TTaskStatus::tsUnknown;
  else
    state.Status = TTaskStatus::tsReady;
  state.LastRun = FromUsec(timer.value(QStringLiteral("LastTriggerUSec")));
  // A start on demand or at log-on does not show in the timer, so the later time counts: after a
  // timer run at 08:00 and a manual start at 09:30, LastRun is 09:30.
  const QDateTime started = FromUsec(service.value(QStringLiteral("ExecMainStartTimestamp")));
  if (started.isValid() && (!state.LastRun.isValid() || started > state.LastRun))
    state.LastRun = started;
  if (enabled)
    state.NextRun = FromUsec(timer.value(QStringLiteral("NextElapseUSecRealtime")));
  if (!state.LastRun.isValid())
    state.LastResult = qint32(SchedTaskHasNotRun);
  else {
    // ExecMainStatus is an exit status or a signal number, depending on ExecMainCode. A signal is
    // reported the way shells do it: SIGKILL (9) gives 128 + 9 = 137.
    const int code = service.value(QStringLiteral("ExecMainCode")).toInt();
    const int status = service.value(QStringLiteral("ExecMainStatus")).toInt();
    // A unit can fail although the status is 0, for example when the program ends normally after a
    // timeout; then Result is the only sign of it.
    const QString result = service.value(QStringLiteral("Result")).toString();
    if (code == 2 || code == 3) // killed or dumped by a signal
      state.LastResult = 128 + status;
    else if (status != 0)
      state.LastResult = status;
    else if (!result.isEmpty() && result != QLatin1String("success"))
      state.LastResult = qint32(SchedFailed);
  }
  return state;
}

TSchedulerBackend::~TSchedulerBackend() = default;
TUserManager::~TUserManager() = default;

int TRegisteredTask::IndexOfApp(const QString &filter) const {
  // endsWith is true for an empty text, so an empty filter would match the first program of the
  // task.
  if (filter.isEmpty())
    return -1;
  for (int i = 0; i < Definition.Actions.size(); ++i) {
    const TTaskAction &a = Definition.Actions[i];
    // The path is compared by its end without regard to case, so "app" also finds "/opt/MyApp".
    // The index returned counts all actions, not just the program starts.
    if (a.Type == TActionType::taExec &&
        DequotedActionPath(a.Path).endsWith(filter, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

TTaskScheduler::TTaskScheduler(std::shared_ptr<TSchedulerBackend> backend)
    : FBackend(std::move(backend)) {}

// Returns false so that a bool method can record the error and leave in one statement;
// RegisterTask uses the comma operator to return -1 instead.
bool TTaskScheduler::Fail(quint32 code, const QString &message) {
  FErrorCode = code;
  FErrorMessage = message;
  return false;
}

quint32 TTaskScheduler::Connect() {
  QString message;
  const quint32 code = FBackend->Connect(message);
  // Must be set before Refresh, which refuses to load anything while this is false.
  FConnected = code == 0;
  if (code != 0) {
    Fail(code, message);
    return code;
  }
  return Refresh();
}

// Rebuilds the whole list, so an index taken before the call no longer holds. Success also sets
// the error code back to 0, which is why a method that refreshes after a failure records its error
// afterwards.
quint32 TTaskScheduler::Refresh() {
  FTasks.clear();
  if (!FConnected) {
    Fail(SchedServiceNotRunning, QStringLiteral("The scheduler is not connected"));
    return FErrorCode;
  }
  const QMap<QString, TTaskDefinition> tasks = FBackend->LoadTasks();
  for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
    TRegisteredTask t;
    t.Name = it.key();
    t.Definition = it.value();
    t.State = FBackend->State(t.Name, t.Definition);
    FTasks.push_back(std::move(t));
  }
  // QMap orders its keys by letter case, which would put "Zip" before "archive"; this sort puts
  // "archive" first.
  std::sort(FTasks.begin(), FTasks.end(), [](const TRegisteredTask &a, const TRegisteredTask &b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  FErrorCode = 0;
  return 0;
}

// Asks only for the states. Tasks that were added or removed outside this object stay unnoticed
// until Refresh.
void TTaskScheduler::RefreshStates() {
  for (TRegisteredTask &t : FTasks)
    t.State = FBackend->State(t.Name, t.Definition);
}

// Letter case does not count here, which makes "Nightly" and "nightly" one task for every method
// that looks a task up by name.
int TTaskScheduler::IndexOfTask(const QString &name) const {
  for (int i = 0; i < TaskCount(); ++i)
    if (FTasks[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

TTaskDefinition TTaskScheduler::NewTask() const {
  TTaskDefinition task;
  task.Settings.StopOnBatteries = false; // cannot be carried out here
  task.UserId = CurrentUserName();
  return task;
}

// Applies the checks of RegisterTask to the settings without needing a name or a connection, and
// leaves the list and the recorded error alone.
QString TTaskScheduler::CheckTask(const TTaskDefinition &task) {
  return CheckTaskUnits(task, FBackend->CurrentUser());
}

// Returns the index of the task in the rebuilt list, or -1 with the error recorded. Name and
// settings are checked before Store is called, so a refused task leaves the stored ones untouched.
int TTaskScheduler::RegisterTask(const QString &name, const TTaskDefinition &task) {
  FErrorCode = 0;
  FErrorMessage.clear();
  if (!FConnected)
    return Fail(SchedServiceNotRunning, QStringLiteral("The scheduler is not connected")), -1;
  if (!ValidTaskName(name))
    return Fail(SchedInvalidTask, QStringLiteral("\"%1\" is no valid task name").arg(name)), -1;
  TTaskUnits units;
  QString errorText;
  if (!TaskUnits(name, task, FBackend->CurrentUser(), units, errorText))
    return Fail(SchedInvalidTask, errorText), -1;
  // Looked up before Store to learn the spelling in use. Registering "backup" over "Backup" stores
  // the new task and then removes "Backup"; with equal spelling Store overwrites the files and
  // nothing is removed.
  const int old = IndexOfTask(name);
  const QString oldName = old >= 0 ? FTasks[old].Name : QString();
  QString message;
  if (const quint32 code = FBackend->Store(name, task, units, message)) {
    // Has to come before Fail, because a successful Refresh would reset the code that Fail
    // records.
    Refresh();
    Fail(code, message);
    return -1;
  }
  // A task of the same name in other letter case is replaced, not doubled;
  // it goes only once the new one is in place.
  if (!oldName.isEmpty() && oldName != name) {
    if (const quint32 code = FBackend->Remove(oldName, message)) {
      Refresh();
      Fail(code, message);
      return -1;
    }
  }
  if (Refresh() != 0)
    return -1;
  return IndexOfTask(name);
}

bool TTaskScheduler::DeleteTask(const QString &name) {
  FErrorCode = 0;
  FErrorMessage.clear();
  const int index = IndexOfTask(name);
  if (index < 0)
    return Fail(SchedTaskNotFound, QStringLiteral("The task \"%1\" does not exist").arg(name));
  QString message;
  // The backend gets the name as stored, since it finds its files by the exact spelling while the
  // argument may differ in letter case.
  if (const quint32 code = FBackend->Remove(FTasks[index].Name, message))
    return Fail(code, message);
  return Refresh() == 0;
}

bool TTaskScheduler::Run(const QString &name) {
  const int index = IndexOfTask(name);
  if (index < 0)
    return Fail(SchedTaskNotFound, QStringLiteral("The task \"%1\" does not exist").arg(name));
  // Enabled is not tested here: Store writes the service unit of a disabled task too, so it can
  // still be started on demand.
  if (!FTasks[index].Definition.Settings.AllowDemandStart)
    return Fail(SchedAccessDenied, QStringLiteral("The task may not be started on demand"));
  QString message;
  if (const quint32 code = FBackend->Run(FTasks[index].Name, message))
    return Fail(code, message);
  // systemd queues the start and answers, so the state read here may come from before the program
  // began or from after a short one ended.
  FTasks[index].State = FBackend->State(FTasks[index].Name, FTasks[index].Definition);
  return true;
}

bool TTaskScheduler::Stop(const QString &name) {
  const int index = IndexOfTask(name);
  if (index < 0)
    return Fail(SchedTaskNotFound, QStringLiteral("The task \"%1\" does not exist").arg(name));
  QString message;
  if (const quint32 code = FBackend->Stop(FTasks[index].Name, message))
    return Fail(code, message);
  FTasks[index].State = FBackend->State(FTasks[index].Name, FTasks[index].Definition);
  return true;
}

// Switching a task on or off is a full registration of a changed copy of its definition, so the
// settings are checked again and the files and the timer follow the new flag.
bool TTaskScheduler::SetEnabled(const QString &name, bool enabled) {
  const int index = IndexOfTask(name);
  if (index < 0)
    return Fail(SchedTaskNotFound, QStringLiteral("The task \"%1\" does not exist").arg(name));
  TTaskDefinition task = FTasks[index].Definition;
  task.Settings.Enabled = enabled;
  return RegisterTask(FTasks[index].Name, task) >= 0;
}

// ---- D-Bus ----

namespace {

// The user manager: on the session bus, or, without one (a session over
// ssh, a program started outside the desktop), on the manager's own socket in
// the user's runtime folder, which systemctl --user uses as well.
struct TManagerBus {
  TBusName Bus;
  QString Service; // empty on the direct socket
};

TManagerBus ManagerBus(TBusClient &client) {
  const TBusName session = TBusName::Session();
  if (client.ServiceRegistered(session, KSystemd))
    return {session, KSystemd};
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString socket = runtime + QStringLiteral("/systemd/private");
  const QString direct = QStringLiteral("kelbrin-systemd-private");
  // The direct connection is kept under a fixed name and reused; a new one is made only when none
  // is open.
  if (!runtime.isEmpty() && QFileInfo(socket).exists() &&
      (client.Connected(TBusName::Named(direct)) ||
       client.ConnectToPeer(QStringLiteral("unix:path=") + socket, direct)))
    return {TBusName::Named(direct), QString()};
  // With no route at all the session bus is returned; ManagerReachable then turns it down, so
  // callers need no separate case for it.
  return {session, KSystemd};
}

// No bus daemon stands behind the direct socket, so there are no service names to look up and
// being connected is enough.
bool ManagerReachable(TBusClient &client, const TManagerBus &m) {
  return client.Connected(m.Bus) &&
         (m.Service.isEmpty() || client.ServiceRegistered(m.Bus, m.Service));
}

const QString KNotRunning = QStringLiteral("The user's service manager (systemd) is not running");

// The route is chosen anew for each call, so a later call can use the direct socket after the
// session bus is gone. The defaults address the manager object; UnitProperties passes the path and
// interface for a single unit.
bool CallSystemd(const QString &method, const QVariantList &args, TBusReply &reply,
                 QString &message, const QString &path = KSystemdPath,
                 const QString &iface = KManagerIface) {
  TBusClient *client = BusClient(&message);
  if (!client)
    return false;
  const TManagerBus m = ManagerBus(*client);
  if (!ManagerReachable(*client, m)) {
    message = KNotRunning;
    return false;
  }
  reply = client->Call(m.Bus, {m.Service, path, iface, method, args, KCallTimeoutMs});
  CloseReplyFds(reply);
  if (reply.Ok)
    return true;
  message = reply.ErrorMessage.isEmpty()
                ? QStringLiteral("The user's service manager did not answer")
                : reply.ErrorMessage;
  return false;
}

} // namespace

bool TDBusUserManager::Reachable(QString &message) {
  TBusClient *client = BusClient(&message);
  if (!client)
    return false;
  if (!ManagerReachable(*client, ManagerBus(*client))) {
    message = KNotRunning;
    return false;
  }
  return true;
}

bool TDBusUserManager::Reload(QString &message) {
  TBusReply reply;
  return CallSystemd(QStringLiteral("Reload"), {}, reply, message);
}

bool TDBusUserManager::EnableUnitFiles(const QStringList &files, QString &message) {
  TBusReply reply;
  // The flags are runtime and force: false makes the enabling last beyond the next boot, true
  // replaces links that are in the way.
  return CallSystemd(QStringLiteral("EnableUnitFiles"), {files, false, true}, reply, message);
}

bool TDBusUserManager::DisableUnitFiles(const QStringList &names, QString &message) {
  TBusReply reply;
  // Takes unit names, not the file paths that enabling gets. The flag is runtime again: false
  // removes the lasting links.
  return CallSystemd(QStringLiteral("DisableUnitFiles"), {names, false}, reply, message);
}

// The mode "replace" lets this job take the place of a conflicting one in the queue. Success means
// that the job was accepted, not that the unit has finished starting.
bool TDBusUserManager::StartUnit(const QString &name, QString &message) {
  TBusReply reply;
  return CallSystemd(QStringLiteral("StartUnit"), {name, QStringLiteral("replace")}, reply,
                     message);
}

bool TDBusUserManager::StopUnit(const QString &name, QString &message) {
  TBusReply reply;
  return CallSystemd(QStringLiteral("StopUnit"), {name, QStringLiteral("replace")}, reply, message);
}

QVariantMap TDBusUserManager::UnitProperties(const QString &name, const QString &interface) {
  TBusReply reply;
  QString message;
  // LoadUnit gives the object path that GetAll needs, and unlike GetUnit it also works for a unit
  // that is not in memory. A failure of either call gives an empty map and drops the reason.
  if (!CallSystemd(QStringLiteral("LoadUnit"), {name}, reply, message) || reply.Args.isEmpty())
    return {};
  const QString path = reply.Args.at(0).toString();
  TBusReply props;
  if (!CallSystemd(QStringLiteral("GetAll"), {interface}, props, message, path,
                   QStringLiteral("org.freedesktop.DBus.Properties")) ||
      props.Args.isEmpty())
    return {};
  return props.Args.at(0).toMap();
}

bool TDBusUserManager::EnableLinger(QString &message) {
  // Lingering belongs to the login manager on the system bus, so this call cannot go through
  // CallSystemd.
  const TBusName bus = TBusName::System();
  if (const QString why = BusUnavailable(bus, QStringLiteral("The system bus is not available"));
      !why.isEmpty()) {
    message = why;
    return false;
  }
  // The arguments are the user id, lingering on, and no interactive authorization, so a refusal
  // comes back as an error and not as a password prompt.
  TBusReply reply = BusClient()->Call(bus, {QStringLiteral("org.freedesktop.login1"),
                                            QStringLiteral("/org/freedesktop/login1"),
                                            QStringLiteral("org.freedesktop.login1.Manager"),
                                            QStringLiteral("SetUserLinger"),
                                            {quint32(getuid()), true, false},
                                            KCallTimeoutMs});
  CloseReplyFds(reply);
  if (reply.Ok)
    return true;
  message = QStringLiteral("Running the task while you are logged off needs lingering, which the "
                           "login manager refused: %1")
                .arg(reply.ErrorMessage);
  return false;
}

// ---- systemd backend ----

TSchedulerFolders TSchedulerFolders::Default() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative path would depend on the working directory, so it counts as unset. With the home
  // folder /home/u the units then go to /home/u/.config/systemd/user.
  if (config.isEmpty() || !config.startsWith(u'/'))
    config = QDir::homePath() + QStringLiteral("/.config");
  return {config + QStringLiteral("/KelBackup6/ScheduledTasks"),
          config + QStringLiteral("/systemd/user"), config + QStringLiteral("/autostart")};
}

// Without a manager given, the one that talks to systemd over D-Bus is used.
TSystemdScheduler::TSystemdScheduler(std::shared_ptr<TUserManager> manager,
                                     TSchedulerFolders folders)
    : FManager(manager ? std::move(manager) : std::make_shared<TDBusUserManager>()),
      FFolders(std::move(folders)) {}

// Percent-encoding makes any name fit a file name and can be undone: "A:B" is stored as
// "A%3AB.xml", and a "%" in a name becomes "%25". LoadTasks relies on this to get the name back.
QString TSystemdScheduler::TaskFile(const QString &name) const {
  return FFolders.Tasks + u'/' +
         QString::fromLatin1(QUrl::toPercentEncoding(name, " -_.()+,;=@[]{}")) +
         QStringLiteral(".xml");
}

quint32 TSystemdScheduler::Connect(QString &message) {
  return FManager->Reachable(message) ? 0 : SchedServiceNotRunning;
}

QMap<QString, TTaskDefinition> TSystemdScheduler::LoadTasks() {
  QMap<QString, TTaskDefinition> tasks;
  const QStringList files =
      QDir(FFolders.Tasks).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
  for (const QString &file : files) {
    TTaskDefinition task;
    QString errorText;
    // The task name is taken from the file name alone, with the four characters of ".xml" cut off.
    // A file that does not load is left out without an error.
    if (LoadTaskFile(FFolders.Tasks + u'/' + file, task, errorText))
      tasks.insert(QUrl::fromPercentEncoding(file.chopped(4).toLatin1()), task);
  }
  return tasks;
}

TTaskRunState TSystemdScheduler::State(const QString &name, const TTaskDefinition &task) {
  const QString base = TaskUnitBaseName(name);
  QVariantMap timer = FManager->UnitProperties(base + QStringLiteral(".timer"),
                                               QStringLiteral("org.freedesktop.systemd1.Timer"));
  QVariantMap service = FManager->UnitProperties(
      base + QStringLiteral(".service"), QStringLiteral("org.freedesktop.systemd1.Service"));
  // ActiveState is a property of the Unit interface, the results of the program belong to the
  // Service interface. Both are merged into one map for StateFromUnitProperties.
  const QVariantMap unit = FManager->UnitProperties(
      base + QStringLiteral(".service"), QStringLiteral("org.freedesktop.systemd1.Unit"));
  for (auto it = unit.cbegin(); it != unit.cend(); ++it)
    service.insert(it.key(), it.value());
  return StateFromUnitProperties(timer, service, task.Settings.Enabled);
}

quint32 TSystemdScheduler::Store(const QString &name, const TTaskDefinition &task,
                                 const TTaskUnits &units, QString &message) {
  // Comes before any file is touched, so a refusal leaves the stored task as it was.
  if (units.Linger && !FManager->EnableLinger(message))
    return SchedAccessDenied;
  const QString base = units.BaseName;
  const QString timerName = base + QStringLiteral(".timer");
  struct TFile {
    QString Name;
    std::optional<QByteArray> New, Old;
  };
  // The order counts: the code below refers to the timer as files[2]. A New of nullopt means the
  // file must not exist, as for a task without timer, or the autostart entry of a disabled task.
  // The timer file of a disabled task is still written, only not enabled.
  std::vector<TFile> files = {
      {TaskFile(name), TaskToXml(task).toUtf8(), std::nullopt},
      {FFolders.Units + u'/' + base + QStringLiteral(".service"), units.Service.toUtf8(),
       std::nullopt},
      {FFolders.Units + u'/' + timerName,
       units.Timer.isEmpty() ? std::nullopt : std::optional<QByteArray>(units.Timer.toUtf8()),
       std::nullopt},
      {FFolders.Autostart + u'/' + base + QStringLiteral(".desktop"),
       units.Autostart.isEmpty() || !task.Settings.Enabled
           ? std::nullopt
           : std::optional<QByteArray>(units.Autostart.toUtf8()),
       std::nullopt}};
  // The old contents are all read before the first write; a file that did not exist stays nullopt,
  // so restore removes it again.
  for (TFile &f : files)
    f.Old = ReadIfExists(f.Name);

  // Errors in here go to a text of their own, so message keeps the cause of the failure that led
  // here.
  auto restore = [&] {
    for (const TFile &f : files)
      (void)PutFile(f.Name, f.Old);
    QString ignored;
    (void)FManager->Reload(ignored);
  };
  // A timer that is no longer wanted is switched off before its file goes.
  if (files[2].Old && (!files[2].New || !task.Settings.Enabled)) {
    QString ignored;
    (void)FManager->StopUnit(timerName, ignored);
    (void)FManager->DisableUnitFiles({timerName}, ignored);
  }
  for (const TFile &f : files)
    if (const int err = PutFile(f.Name, f.New)) {
      message = QStringLiteral("Could not write \"%1\": %2")
                    .arg(f.Name, QString::fromLocal8Bit(strerror(err)));
      restore();
      return SchedAccessDenied;
    }
  // The manager works from the units it has loaded, so it must read the new files before the timer
  // is enabled and started.
  if (!FManager->Reload(message)) {
    restore();
    return SchedFailed;
  }
  if (files[2].New && task.Settings.Enabled) {
    // Enabling makes the timer start in later sessions, starting it arms it in the present one.
    // The service is not started here.
    if (!FManager->EnableUnitFiles({files[2].Name}, message) ||
        !FManager->StartUnit(timerName, message)) {
      QString ignored;
      (void)FManager->DisableUnitFiles({timerName}, ignored);
      restore();
      return SchedFailed;
    }
  }
  return 0;
}

quint32 TSystemdScheduler::Remove(const QString &name, QString &message) {
  const QString file = TaskFile(name);
  // The XML file decides whether a task exists; leftover unit files alone do not count.
  if (!QFile::exists(file)) {
    message = QStringLiteral("The task \"%1\" does not exist").arg(name);
    return SchedTaskNotFound;
  }
  // A task may have no timer, so a failure to stop or disable it must not keep the files from
  // being removed.
  const QString base = TaskUnitBaseName(name);
  QString ignored;
  (void)FManager->StopUnit(base + QStringLiteral(".timer"), ignored);
  (void)FManager->DisableUnitFiles({base + QStringLiteral(".timer")}, ignored);
  // The XML file goes last. If a unit file cannot be removed, the task stays listed and Remove can
  // be called again.
  for (const QString &f : {FFolders.Units + u'/' + base + QStringLiteral(".timer"),
                           FFolders.Units + u'/' + base + QStringLiteral(".service"),
                           FFolders.Autostart + u'/' + base + QStringLiteral(".desktop"), file})
    if (QFile::exists(f) && !QFile::remove(f)) {
      message = QStringLiteral("Could not remove \"%1\"").arg(f);
      return SchedAccessDenied;
    }
  (void)FManager->Reload(ignored);
  return 0;
}

// Starts the service and not the timer, so the program runs now and the schedule is unaffected.
quint32 TSystemdScheduler::Run(const QString &name, QString &message) {
  return FManager->StartUnit(TaskUnitBaseName(name) + QStringLiteral(".service"), message)
             ? 0
             : SchedFailed;
}

// Ends the present run only; the timer stays armed and starts the service again at its next time.
quint32 TSystemdScheduler::Stop(const QString &name, QString &message) {
  return FManager->StopUnit(TaskUnitBaseName(name) + QStringLiteral(".service"), message)
             ? 0
             : SchedFailed;
}

QString TSystemdScheduler::CurrentUser() {
  return CurrentUserName();
}

// ---- in memory ----

quint32 TMemoryScheduler::Connect(QString &message) {
  // Available set to false plays a manager that is not running, with the same code as
  // TSystemdScheduler gives.
  if (Available)
    return 0;
  message = QStringLiteral("The user's service manager (systemd) is not running");
  return SchedServiceNotRunning;
}

QMap<QString, TTaskDefinition> TMemoryScheduler::LoadTasks() {
  return Stored;
}

TTaskRunState TMemoryScheduler::State(const QString &name, const TTaskDefinition &task) {
  TTaskRunState state;
  // A state put into States wins over the default of a task that is ready and has not run, but a
  // disabled task shows as disabled in either case.
  if (States.contains(name))
    state = States.value(name);
  else {
    state.Status = TTaskStatus::tsReady;
    state.LastResult = qint32(SchedTaskHasNotRun);
  }
  if (!task.Settings.Enabled)
    state.Status = TTaskStatus::tsDisabled;
  return state;
}

quint32 TMemoryScheduler::Store(const QString &name, const TTaskDefinition &task,
                                const TTaskUnits &units, QString &message) {
  // Holds the error code for one failure: with a value set, the next Store returns it, stores
  // nothing and clears it, so the Store after that succeeds.
  if (FailNextStore) {
    const quint32 code = FailNextStore;
    FailNextStore = 0;
    message = QStringLiteral("The task could not be stored");
    return code;
  }
  Stored.insert(name, task);
  Units.insert(name, units);
  return 0;
}

quint32 TMemoryScheduler::Remove(const QString &name, QString &message) {
  if (!Stored.remove(name)) {
    message = QStringLiteral("The task \"%1\" does not exist").arg(name);
    return SchedTaskNotFound;
  }
  Units.remove(name);
  // Without this a task registered later under the same name would show the state of the removed
  // one.
  States.remove(name);
  return 0;
}

quint32 TMemoryScheduler::Run(const QString &name, QString &) {
  Runs << name;
  // Creates the entry if there is none, so from here on State no longer uses its default for this
  // task.
  States[name].Status = TTaskStatus::tsRunning;
  return 0;
}

quint32 TMemoryScheduler::Stop(const QString &name, QString &) {
  // A name without an entry is left alone, as indexing the map would create one.
  if (States.contains(name))
    States[name].Status = TTaskStatus::tsReady;
  return 0;
}

QString CurrentUserName() {
  // Looks up the real user id, so the environment cannot change the result; USER is used only when
  // the account has no passwd entry.
  if (const passwd *pw = getpwuid(getuid()))
    return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}

} // namespace kelbrin
