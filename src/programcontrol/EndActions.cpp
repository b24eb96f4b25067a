/*
 * Asks the login manager to power off, reboot, suspend, log off or lock, and turns a job's result
 * into such a choice. Power-off and reboot first pass two checks, for blocking inhibitor locks and
 * for other users' sessions; suspending passes only the first, logging off and locking neither.
 * EndActionAllowed and EndChoiceFromResult only compute: the modes they lead to take effect when
 * passed to the Execute functions.
 */
#include "programcontrol/EndActions.h"

#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "platform/Logind.h"

#include <QCoreApplication>

namespace kelbrin {

namespace {

// A blocking lock on what (a word of logind's list) held by another process.
bool BlockedBy(TLogindService &logind, const QString &what, QString &errorText) {
  QList<TInhibitorInfo> inhibitors;
  if (!logind.ListInhibitors(inhibitors))
    return false; // logind is not there: the call itself will say so
  const quint32 ownPid = quint32(QCoreApplication::applicationPid());
  for (const TInhibitorInfo &info : inhibitors) {
    // A delay lock only postpones the action, so it does not count, and neither does a lock this
    // process holds itself.
    if (info.Mode != TInhibitMode::imBlock || info.Pid == ownPid)
      continue;
    // What is a colon-separated list, compared word by word: "shutdown:sleep" matches both
    // "shutdown" and "sleep".
    if (info.What.split(u':').contains(what)) {
      errorText =
          _("Held off by") + QStringLiteral(" \"") + info.Who + QStringLiteral("\": ") + info.Why;
      return true;
    }
  }
  return false;
}

// Another user has a session that is not closing.
bool OtherUsersLoggedIn(TLogindService &logind, QString &errorText) {
  QList<TLogindSession> sessions;
  if (!logind.ListSessions(sessions))
    return false;
  const QString user = GetLogonUserName();
  for (const TLogindSession &s : sessions) {
    // The login screen's greeter session has another class and so is no user here; a second
    // session of the same user does not count either.
    if (s.UserName == user || s.Class != QLatin1String("user") ||
        s.State == QLatin1String("closing"))
      continue;
    errorText = _("Another user is logged on") + QStringLiteral(": ") + s.UserName;
    return true;
  }
  return false;
}

} // namespace

QString OwnSessionId() {
  const QString own = CurrentLogind()->SessionOfProcess(QCoreApplication::applicationPid());
  if (!own.isEmpty())
    return own;
  TSessionData data;
  return GetCurrentSessionData(data) ? data.SessionId : QString();
}

bool ExecuteShutdownMode(TDownMode mode, QString &errorText) {
  errorText.clear();
  const auto logind = CurrentLogind();
  switch (mode) {
  case dmNone:
    return true;
  case dmLogOff: {
    const QString session = OwnSessionId();
    if (session.isEmpty()) {
      errorText = _("There is no login session to end");
      return false;
    }
    return logind->TerminateSession(session, errorText);
  }
  case dmRestart:
  case dmPowerOff:
  case dmShutdown:
  case dmIdleOff:
  case dmHybrid:
    break;
  }
  // The inhibitor check runs first: when both apply, its text is the one reported and the sessions
  // are not listed.
  if (BlockedBy(*logind, QStringLiteral("shutdown"), errorText) ||
      OtherUsersLoggedIn(*logind, errorText))
    return false;
  return logind->PowerOff(mode == dmRestart ? TPowerAction::paReboot : TPowerAction::paPowerOff,
                          errorText);
}

bool ExecuteSuspendMode(TSuspendMode mode, QString &errorText) {
  errorText.clear();
  if (mode == smNone)
    return true;
  const auto logind = CurrentLogind();
  if (BlockedBy(*logind, QStringLiteral("sleep"), errorText))
    return false;
  if (!logind->Sleep(mode == smHibernate ? TSleepKind::skHibernate : TSleepKind::skSuspend)) {
    errorText = _("The login manager refused to suspend the system");
    return false;
  }
  return true;
}

bool LockWorkstation(QString &errorText) {
  errorText.clear();
  const QString session = OwnSessionId();
  if (session.isEmpty()) {
    errorText = _("There is no login session to lock");
    return false;
  }
  return CurrentLogind()->LockSession(session, errorText);
}

bool EndActionAllowed(int exitCode, quint32 noActionOnError) {
  // The default case returns before the shift, so bit is 0 to 4 there. With noActionOnError 8,
  // code 6 takes bit 3 and 8 & 8 refuses the action; code 3 takes bit 2 and 8 & 4 is 0, so it is
  // allowed.
  int bit = -1;
  switch (exitCode) {
  case 1:
    bit = 0;
    break;
  case 2:
    bit = 1;
    break;
  case 3:
    bit = 2;
    break;
  case 6:
    bit = 3;
    break;
  case 4:
    bit = 4;
    break;
  default:
    return true;
  }
  return (noActionOnError & (1u << bit)) == 0;
}

TEndChoice EndChoiceFromResult(TBuResult result, bool allowAction, bool filterAllows,
                               bool idleOff) {
  TEndChoice choice;
  // The untouched choice means no action. Past this point at most one of the two modes is set, and
  // idleOff matters for brShutdown alone.
  if (!filterAllows || !allowAction || result == brOK)
    return choice;
  switch (result) {
  case brShutdown:
    choice.DownMode = idleOff ? dmIdleOff : dmShutdown;
    break;
  case brLogOff:
    choice.DownMode = dmLogOff;
    break;
  case brStandby:
    choice.Suspend = smStandby;
    break;
  case brHibernate:
    choice.Suspend = smHibernate;
    break;
  default:
    break;
  }
  return choice;
}

QString EndModeWord(TDownMode mode) {
  switch (mode) {
  case dmPowerOff:
  case dmShutdown:
  case dmHybrid:
    return _("power-off");
  case dmRestart:
    return _("restart");
  default:
    return _("logoff");
  }
}

} // namespace kelbrin
