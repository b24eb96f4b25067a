#pragma once
// Learns of the end of the user's session, so that the backups due at
// log-off or shut-down run before it ends:
//  - logind's PrepareForShutdown signal on the system bus; a "delay"
//    inhibitor lock on "shutdown" (taken through CurrentLogind) keeps logind
//    waiting, within its delay limit, until the handler has returned (the
//    handler takes a blocking lock of its own when its work takes longer);
//  - the desktop's session manager (the org.gnome.SessionManager interface on
//    the session bus): the program registers as a client and answers its
//    QueryEndSession at once, and runs the handler at EndSession before it
//    answers.
// Sources that are not there (no system bus, no session manager) are left out
// silently. Threads: the thread of the event loop that delivers the signals.

#include "platform/Logind.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kelbrin {

// Learns when the machine suspends and resumes: logind's PrepareForSleep
// signal (start true before the machine suspends or hibernates, false after
// it woke up). Without a system bus nothing is reported. Threads: the thread
// of the event loop that delivers the signal.
class TSleepWatcher : public QObject {
  Q_OBJECT
public:
  explicit TSleepWatcher(std::function<void(bool sleeping)> onSleep, QObject *parent = nullptr);
  ~TSleepWatcher() override;
  // Connects to logind on the system bus, or on the bus at busAddress (a
  // test's); false when that bus cannot be reached.
  bool Start(const QString &busAddress = QString());

public Q_SLOTS:
  void PrepareForSleep(bool start);

private:
  std::function<void(bool)> FOnSleep;
  QString FBusName; // the connection to busAddress; empty: the system bus
};

class TSessionEndWatcher : public QObject {
  Q_OBJECT
public:
  // onEnd(shutdown): the session ends (shutdown: the machine goes down,
  // else the user logs off). It runs once per end.
  explicit TSessionEndWatcher(std::function<void(bool shutdown)> onEnd, QObject *parent = nullptr);
  ~TSessionEndWatcher() override;
  // Connects to logind and the session manager; appId: the program's name.
  void Start(const QString &appId);
  // The delay lock is held (logind waits for the handler).
  bool DelayHeld() const { return FLock.Held(); }

public Q_SLOTS:
  // logind: start true before the shut-down, false when it was cancelled.
  void PrepareForShutdown(bool start);
  // The session manager's client signals.
  void QueryEndSession(quint32 flags);
  void EndSession(quint32 flags);

private:
  void TakeLock();
  void Respond();

  std::function<void(bool)> FOnEnd;
  TInhibitLock FLock;
  QString FClientPath;
  bool FEnded = false;
};

} // namespace kelbrin
