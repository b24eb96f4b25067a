#pragma once
// The login manager of the machine (systemd-logind over D-Bus): the login
// sessions, the process-to-session map and the sleep states. One replaceable
// service, so tests put a fake in its place (a machine without logind has
// none, and tests must never suspend the machine).

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <mutex>

namespace kelbrin {

struct TLogindSession {
  QString Id; // logind session id ("2", "c1")
  quint32 Uid = 0;
  QString UserName;
  QString Type;  // "x11", "wayland", "tty", "mir", "unspecified"
  QString Class; // "user", "greeter", "lock-screen", "background"
  bool Remote = false;
  bool Active = false;
  QString State;            // "online", "active", "closing"
  qint64 TimestampUsec = 0; // start of the session, µs since 1970 UTC; 0 unknown
};

enum class TSleepKind { skSuspend, skHibernate };

class TLogindService {
public:
  virtual ~TLogindService() = default;
  // False when the login manager cannot be asked.
  [[nodiscard]] virtual bool ListSessions(QList<TLogindSession> &sessions) = 0;
  // The session id of a process; empty when it belongs to no login session
  // (a service, a timer job) or cannot be read.
  virtual QString SessionOfProcess(qint64 pid) = 0;
  [[nodiscard]] virtual bool ListProcesses(QList<qint64> &pids) = 0;
  // logind's answer: "yes", "no", "challenge" or "na"; empty when it cannot be asked.
  virtual QString CanSleep(TSleepKind kind) = 0;
  // Asks logind to suspend or hibernate without an authentication dialog.
  [[nodiscard]] virtual bool Sleep(TSleepKind kind) = 0;
};

// The real login manager on the system bus; processes from /proc.
class TSystemLogind final : public TLogindService {
public:
  bool ListSessions(QList<TLogindSession> &sessions) override;
  QString SessionOfProcess(qint64 pid) override;
  bool ListProcesses(QList<qint64> &pids) override;
  QString CanSleep(TSleepKind kind) override;
  bool Sleep(TSleepKind kind) override;
};

// An in-memory login manager for tests; it records sleep requests.
class TLogindFake final : public TLogindService {
public:
  bool Reachable = true;
  QList<TLogindSession> Sessions;
  QMap<qint64, QString> ProcessSessions; // pid -> session id ("" = none)
  QString SleepAnswer = QStringLiteral("yes");
  bool SleepSucceeds = true;
  QList<TSleepKind> SleepRequests;

  bool ListSessions(QList<TLogindSession> &sessions) override;
  QString SessionOfProcess(qint64 pid) override;
  bool ListProcesses(QList<qint64> &pids) override;
  QString CanSleep(TSleepKind kind) override;
  bool Sleep(TSleepKind kind) override;
};

// The session id in the text of /proc/<pid>/cgroup ("…/session-2.scope");
// empty when the process is in no session scope.
QString SessionIdFromCgroup(const QByteArray &cgroupText);

std::shared_ptr<TLogindService> CurrentLogind();
// Replaces the service for the whole process; nullptr restores the system's.
// Returns the service that was set before (nullptr for the system's).
std::shared_ptr<TLogindService> SetLogindService(std::shared_ptr<TLogindService> service);

class TScopedLogindService {
public:
  explicit TScopedLogindService(std::shared_ptr<TLogindService> service)
      : FPrevious(SetLogindService(std::move(service))) {}
  ~TScopedLogindService() { SetLogindService(FPrevious); }
  TScopedLogindService(const TScopedLogindService &) = delete;
  TScopedLogindService &operator=(const TScopedLogindService &) = delete;

private:
  std::shared_ptr<TLogindService> FPrevious;
};

} // namespace kelbrin
