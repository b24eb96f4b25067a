#pragma once
// The system scheduler of the suite: the tasks that start a suite program at
// set times, at log-on or at start-up, whether or not the program runs.
//
// TTaskScheduler is the one connection: it lists the registered tasks (its
// one folder), registers (creates or replaces), deletes, runs, stops, enables
// and disables them, and reports status, last and next run and last result.
// It works through a backend:
//  - TSystemdScheduler: every task is kept as its task definition document
//    (ScheduledTask.h) in the settings folder, "<config>/KelBackup6/
//    ScheduledTasks/<name>.xml", and carried out by units of the user's
//    systemd manager generated from it (SystemdUnits.h) in
//    "<config>/systemd/user/" and, for log-on triggers, an autostart entry in
//    "<config>/autostart/"; the manager is driven over D-Bus (Reload,
//    EnableUnitFiles, StartUnit) and asked for the units' properties.
//    "Run whether the user is logged on or not" switches lingering on for
//    the user; no password is ever stored.
//  - TMemoryScheduler: the same in memory, for tests; its run states are set
//    by the test.
// Both refuse what the units cannot express (CheckTaskUnits) with the code
// SchedInvalidTask and the refused settings as the message, so nothing a
// user chose is dropped silently.
//
// Registering writes the new files under temporary names, puts them in place
// and asks the manager to load them; when any step fails, the files that were
// there before are put back (or the new ones removed), so a failed
// registration never leaves a half-written task behind. Deleting a task
// stops and disables its units and removes every file of it.
//
// Use (KelBackup's pages, KlMailBackup's shortcuts and scheduled tasks):
//   TTaskScheduler s(std::make_shared<TSystemdScheduler>());
//   if (s.Connect() != 0) ... // SchedServiceNotRunning without a user manager
//   TTaskDefinition task = s.NewTask(); ... fill ...
//   int index = s.RegisterTask(name, task); // -1: s.ErrorCode(), s.ErrorMessage()
//   s.Tasks()[index].State.NextRun ...
// Task names are compared without regard to letter case.
//
// Threads: one connection belongs to the thread that made it (the window
// thread in the programs).

#include "platform/ScheduledTask.h"
#include "platform/SystemdUnits.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace kelbrin {

// Codes of the scheduler (the values the task scheduler of the other
// platform reports, which the wizard's messages and retry rules use).
inline constexpr quint32 SchedServiceNotRunning = 0x80041315;
inline constexpr quint32 SchedTaskNotFound = 0x80070002;
inline constexpr quint32 SchedAccessDenied = 0x80070005;
inline constexpr quint32 SchedInvalidTask = 0x80070057; // low word 87: the user can mend it
inline constexpr quint32 SchedFailed = 0x80004005;
inline constexpr quint32 SchedTaskHasNotRun = 0x00041303;

// The name of the current user (the account part, without a domain).
QString CurrentUserName();

enum class TTaskStatus { tsUnknown, tsDisabled, tsQueued, tsReady, tsRunning };
// "Unknown", "Disabled", "Queued", "Ready", "Running".
const char *TaskStatusText(TTaskStatus status);

struct TTaskRunState {
  TTaskStatus Status = TTaskStatus::tsUnknown;
  QDateTime LastRun; // invalid: never ran
  QDateTime NextRun; // invalid: none planned
  qint32 LastResult = 0;
  int MissedRuns = 0;
};

// The state of a task from the properties of its units: the timer's
// (UnitFileState, LastTriggerUSec, NextElapseUSecRealtime) and the
// service's (ActiveState, ExecMainCode, ExecMainStatus, Result,
// ExecMainStartTimestamp). enabled: the task's own setting.
TTaskRunState StateFromUnitProperties(const QVariantMap &timer, const QVariantMap &service,
                                      bool enabled);

class TSchedulerBackend {
public:
  virtual ~TSchedulerBackend();
  // 0 when the scheduler can be used, else the code (and message).
  virtual quint32 Connect(QString &message) = 0;
  // The stored tasks by name.
  virtual QMap<QString, TTaskDefinition> LoadTasks() = 0;
  virtual TTaskRunState State(const QString &name, const TTaskDefinition &task) = 0;
  // Stores and activates the task (replacing one of that name); units: its
  // units, checked already. 0 or the code with message.
  virtual quint32 Store(const QString &name, const TTaskDefinition &task, const TTaskUnits &units,
                        QString &message) = 0;
  virtual quint32 Remove(const QString &name, QString &message) = 0;
  virtual quint32 Run(const QString &name, QString &message) = 0;
  virtual quint32 Stop(const QString &name, QString &message) = 0;
  // The account the tasks run as.
  virtual QString CurrentUser() = 0;
};

struct TRegisteredTask {
  QString Name;
  TTaskDefinition Definition;
  TTaskRunState State;
  // The index of the first program-start action whose program path ends with
  // filter (letter case ignored); -1 when none or filter is empty.
  int IndexOfApp(const QString &filter) const;
};

class TTaskScheduler {
public:
  explicit TTaskScheduler(std::shared_ptr<TSchedulerBackend> backend);

  // Connects and lists the tasks: 0, or the code (SchedServiceNotRunning
  // without a reachable user manager). The message in ErrorMessage.
  quint32 Connect();
  bool Connected() const { return FConnected; }
  // Lists the tasks again (sorted by name); 0 or the code.
  quint32 Refresh();
  // Reads the run states of the listed tasks again.
  void RefreshStates();
  const std::vector<TRegisteredTask> &Tasks() const { return FTasks; }
  int TaskCount() const { return int(FTasks.size()); }
  int IndexOfTask(const QString &name) const;

  // A new definition with the defaults of this scheduler.
  TTaskDefinition NewTask() const;
  // Empty when the scheduler can carry out the task, else the refused
  // settings one a line.
  QString CheckTask(const TTaskDefinition &task);
  // Creates or replaces; the index in the refreshed list, or -1 with
  // ErrorCode and ErrorMessage. The password is never kept: a task that is to
  // run whether the user is logged on or not runs through lingering.
  int RegisterTask(const QString &name, const TTaskDefinition &task);
  bool DeleteTask(const QString &name);
  bool Run(const QString &name);
  bool Stop(const QString &name);
  bool SetEnabled(const QString &name, bool enabled);

  quint32 ErrorCode() const { return FErrorCode; }
  const QString &ErrorMessage() const { return FErrorMessage; }
  TSchedulerBackend &Backend() { return *FBackend; }

private:
  bool Fail(quint32 code, const QString &message);
  std::shared_ptr<TSchedulerBackend> FBackend;
  std::vector<TRegisteredTask> FTasks;
  bool FConnected = false;
  quint32 FErrorCode = 0;
  QString FErrorMessage;
};

// ---- The user's systemd manager ----

// What the systemd backend asks of the manager; the D-Bus one by default, a
// recorder in tests.
class TUserManager {
public:
  virtual ~TUserManager();
  virtual bool Reachable(QString &message) = 0;
  virtual bool Reload(QString &message) = 0;
  virtual bool EnableUnitFiles(const QStringList &files, QString &message) = 0;
  virtual bool DisableUnitFiles(const QStringList &names, QString &message) = 0;
  virtual bool StartUnit(const QString &name, QString &message) = 0;
  virtual bool StopUnit(const QString &name, QString &message) = 0;
  // The properties of a unit of one interface ("org.freedesktop.systemd1.Timer",
  // ".Service", ".Unit"); empty when the unit is not loaded.
  virtual QVariantMap UnitProperties(const QString &name, const QString &interface) = 0;
  // Switches lingering of the current user on.
  virtual bool EnableLinger(QString &message) = 0;
};

// The user manager on the session bus (Qt DBus); lingering through logind.
class TDBusUserManager final : public TUserManager {
public:
  bool Reachable(QString &message) override;
  bool Reload(QString &message) override;
  bool EnableUnitFiles(const QStringList &files, QString &message) override;
  bool DisableUnitFiles(const QStringList &names, QString &message) override;
  bool StartUnit(const QString &name, QString &message) override;
  bool StopUnit(const QString &name, QString &message) override;
  QVariantMap UnitProperties(const QString &name, const QString &interface) override;
  bool EnableLinger(QString &message) override;
};

struct TSchedulerFolders {
  QString Tasks;     // the task definition documents
  QString Units;     // the user units
  QString Autostart; // the desktop's autostart entries
  // The folders below $XDG_CONFIG_HOME (default ~/.config).
  static TSchedulerFolders Default();
};

class TSystemdScheduler final : public TSchedulerBackend {
public:
  explicit TSystemdScheduler(std::shared_ptr<TUserManager> manager = nullptr,
                             TSchedulerFolders folders = TSchedulerFolders::Default());
  quint32 Connect(QString &message) override;
  QMap<QString, TTaskDefinition> LoadTasks() override;
  TTaskRunState State(const QString &name, const TTaskDefinition &task) override;
  quint32 Store(const QString &name, const TTaskDefinition &task, const TTaskUnits &units,
                QString &message) override;
  quint32 Remove(const QString &name, QString &message) override;
  quint32 Run(const QString &name, QString &message) override;
  quint32 Stop(const QString &name, QString &message) override;
  QString CurrentUser() override;

  const TSchedulerFolders &Folders() const { return FFolders; }
  // The file of a task's document.
  QString TaskFile(const QString &name) const;

private:
  std::shared_ptr<TUserManager> FManager;
  TSchedulerFolders FFolders;
};

class TMemoryScheduler final : public TSchedulerBackend {
public:
  quint32 Connect(QString &message) override;
  QMap<QString, TTaskDefinition> LoadTasks() override;
  TTaskRunState State(const QString &name, const TTaskDefinition &task) override;
  quint32 Store(const QString &name, const TTaskDefinition &task, const TTaskUnits &units,
                QString &message) override;
  quint32 Remove(const QString &name, QString &message) override;
  quint32 Run(const QString &name, QString &message) override;
  quint32 Stop(const QString &name, QString &message) override;
  QString CurrentUser() override { return User; }

  bool Available = true;
  QString User = CurrentUserName();
  QMap<QString, TTaskDefinition> Stored;
  QMap<QString, TTaskUnits> Units;
  QMap<QString, TTaskRunState> States; // by name; unset: ready, never ran
  QStringList Runs;                    // the names Run was asked for
  quint32 FailNextStore = 0;           // the code the next Store fails with
};

} // namespace kelbrin
