#pragma once
// The login manager of the machine (systemd-logind over D-Bus): the login
// sessions, the process-to-session map, the sleep states and inhibitor locks.
// One replaceable service, so tests put a fake in its place (a machine without
// logind has none, and tests must never suspend the machine).
//
// Inhibitor locks hold off what logind would otherwise do (sleep, shut down,
// go idle, react to the power key) for as long as the program keeps the
// descriptor logind handed out for the lock; closing it releases the lock.
// "block" keeps the action off until release; "delay" only lets the program
// finish its step within logind's delay limit. TInhibitLock holds one lock
// for the lifetime of a scope (a backup run holds "sleep:shutdown" while it
// copies).
//
// Calls on the system bus wait at most a few seconds: a machine without a
// system bus or without logind gives a clean failure at once, a stuck bus
// after the time-out, never a hang.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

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

enum class TSleepKind { skSuspend, skHibernate, skHybridSleep };

enum class TInhibitMode { imBlock, imDelay };

// The ends of a session or of the machine that logind carries out.
enum class TPowerAction { paPowerOff, paReboot };

// An inhibitor lock that some program holds.
struct TInhibitorInfo {
  QString What; // "shutdown:sleep", ...
  QString Who;
  QString Why;
  TInhibitMode Mode = TInhibitMode::imBlock;
  quint32 Uid = 0;
  quint32 Pid = 0;
};

struct TInhibitRequest {
  QString What;                                   // logind's list: "sleep:shutdown", "idle", ...
  QString Who = QStringLiteral("Kelbrin Backup"); // the program, as the desktop shows it
  QString Why;                                    // the reason the desktop shows
  TInhibitMode Mode = TInhibitMode::imBlock;
};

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
  // Takes an inhibitor lock: the descriptor that holds it (the caller owns
  // it; closing it releases the lock), or -1 with errorText set when logind
  // refuses or cannot be reached.
  [[nodiscard]] virtual int Inhibit(const TInhibitRequest &request, QString &errorText) = 0;
  // The inhibitor locks in place; false when logind cannot be asked.
  [[nodiscard]] virtual bool ListInhibitors(QList<TInhibitorInfo> &inhibitors) = 0;
  // Powers off or reboots the machine without an authentication dialog. logind
  // refuses while an inhibitor blocks it or (without the right to) while other
  // users are logged in; errorText says why.
  [[nodiscard]] virtual bool PowerOff(TPowerAction action, QString &errorText) = 0;
  // Locks the screen of a session, or ends it (log-off).
  [[nodiscard]] virtual bool LockSession(const QString &sessionId, QString &errorText) = 0;
  [[nodiscard]] virtual bool TerminateSession(const QString &sessionId, QString &errorText) = 0;
  // logind's answer for powering off or restarting, as CanSleep; "na" by
  // default (a service that cannot tell).
  virtual QString CanPower(TPowerAction action);
  // Ends the user's desktop session through the desktop's session manager,
  // which lets the applications save their work or refuse; no process is
  // killed (unlike TerminateSession). False with errorText when no session
  // manager took the request; by default none is there.
  [[nodiscard]] virtual bool LogOff(QString &errorText);
};

// A blocking inhibitor lock on what (a word of logind's list: "shutdown",
// "sleep") that another process holds; false when there is none or logind
// cannot be asked.
[[nodiscard]] bool FindBlockingInhibitor(TLogindService &logind, const QString &what,
                                         TInhibitorInfo &info);

// The real login manager on the system bus; processes from /proc. A bus
// address other than the system bus's (a test's) may be given.
class TSystemLogind final : public TLogindService {
public:
  TSystemLogind() = default;
  explicit TSystemLogind(const QString &busAddress);
  ~TSystemLogind() override;
  TSystemLogind(const TSystemLogind &) = delete;
  TSystemLogind &operator=(const TSystemLogind &) = delete;

  bool ListSessions(QList<TLogindSession> &sessions) override;
  QString SessionOfProcess(qint64 pid) override;
  bool ListProcesses(QList<qint64> &pids) override;
  QString CanSleep(TSleepKind kind) override;
  bool Sleep(TSleepKind kind) override;
  int Inhibit(const TInhibitRequest &request, QString &errorText) override;
  bool ListInhibitors(QList<TInhibitorInfo> &inhibitors) override;
  bool PowerOff(TPowerAction action, QString &errorText) override;
  bool LockSession(const QString &sessionId, QString &errorText) override;
  bool TerminateSession(const QString &sessionId, QString &errorText) override;
  QString CanPower(TPowerAction action) override;
  bool LogOff(QString &errorText) override;

private:
  QString FBusName; // the connection to busAddress; empty: the system bus
};

// An in-memory login manager for tests; it records sleep requests, the ends
// of sessions and of the machine it was asked for, and inhibitor locks. A lock it grants is a real
// descriptor (one end of a pipe whose other end it keeps), so it sees when the holder releases the
// lock.
class TLogindFake final : public TLogindService {
public:
  TLogindFake() = default;
  ~TLogindFake() override;
  TLogindFake(const TLogindFake &) = delete;
  TLogindFake &operator=(const TLogindFake &) = delete;

  bool Reachable = true;
  QList<TLogindSession> Sessions;
  QMap<qint64, QString> ProcessSessions;             // pid -> session id ("" = none)
  QString SleepAnswer = QStringLiteral("yes");       // suspend and hibernate
  QString HybridSleepAnswer = QStringLiteral("yes"); // hybrid sleep
  bool SleepSucceeds = true;
  QList<TSleepKind> SleepRequests;
  bool InhibitGranted = true;
  QList<TInhibitRequest> InhibitRequests; // every request, granted or not
  QList<TInhibitorInfo> Inhibitors;       // what ListInhibitors reports
  bool ActionsSucceed = true;
  // Every PowerOff, LockSession and TerminateSession asked for, as
  // "PowerOff", "Reboot", "LockSession <id>", "TerminateSession <id>".
  QStringList ActionRequests;
  QString PowerAnswer = QStringLiteral("yes"); // what CanPower answers

  bool ListSessions(QList<TLogindSession> &sessions) override;
  QString SessionOfProcess(qint64 pid) override;
  bool ListProcesses(QList<qint64> &pids) override;
  QString CanSleep(TSleepKind kind) override;
  bool Sleep(TSleepKind kind) override;
  int Inhibit(const TInhibitRequest &request, QString &errorText) override;
  bool ListInhibitors(QList<TInhibitorInfo> &inhibitors) override;
  bool PowerOff(TPowerAction action, QString &errorText) override;
  bool LockSession(const QString &sessionId, QString &errorText) override;
  bool TerminateSession(const QString &sessionId, QString &errorText) override;
  QString CanPower(TPowerAction action) override;
  // Recorded as "LogOff".
  bool LogOff(QString &errorText) override;
  // The lock granted for InhibitRequests[index] is still held (its holder
  // has not closed the descriptor); False for a request not granted.
  bool InhibitHeld(qsizetype index) const;

private:
  QList<int> FInhibitEnds; // per request: the kept end of the lock's pipe, -1 when refused
};

// The session id in the text of /proc/<pid>/cgroup ("…/session-2.scope");
// empty when the process is in no session scope.
QString SessionIdFromCgroup(const QByteArray &cgroupText);

std::shared_ptr<TLogindService> CurrentLogind();
// The login manager is the system's and its bus is plainly not there
// (SystemBusPlainlyMissing): every question fails at once, so asking ahead
// in a helper thread gains nothing.
bool LoginManagerPlainlyUnreachable();
// Replaces the service for the whole process; nullptr restores the system's.
// Returns the service that was set before (nullptr for the system's).
std::shared_ptr<TLogindService> SetLogindService(std::shared_ptr<TLogindService> service);

// Holds one inhibitor lock of the current login manager (CurrentLogind) for
// its lifetime, or several asked for one after the other (each its own what
// and mode). The lock is asked for at construction; Held tells whether it
// (every one of them) was granted, ErrorText why not. Move-only; Release
// gives it up early.
//
// InBackground asks for the lock in a helper thread instead, so that the
// caller goes on at once (a backup run does not wait for the bus before its
// first file); Held, ErrorText, Release and the destructor wait for the
// answer first. Where the login manager is plainly unreachable it asks at
// once, as the answer comes at once.
class TInhibitLock {
public:
  TInhibitLock();
  explicit TInhibitLock(const TInhibitRequest &request);
  explicit TInhibitLock(const std::vector<TInhibitRequest> &requests);
  static TInhibitLock InBackground(const TInhibitRequest &request);
  static TInhibitLock InBackground(const std::vector<TInhibitRequest> &requests);
  ~TInhibitLock();
  TInhibitLock(TInhibitLock &&other) noexcept;
  TInhibitLock &operator=(TInhibitLock &&other) noexcept;
  TInhibitLock(const TInhibitLock &) = delete;
  TInhibitLock &operator=(const TInhibitLock &) = delete;

  bool Held() const;
  const QString &ErrorText() const;
  void Release();

private:
  struct TTaker;
  // Takes over what the helper thread got, once it has ended.
  void Settle() const;

  mutable std::vector<int> FFds; // per request: its descriptor, -1 when refused
  mutable QString FErrorText;
  mutable std::unique_ptr<TTaker> FTaker; // the helper thread while it may still run
};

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
