#pragma once
// A private X display (Xvfb, a laptop's 1366x768 screen) for end-to-end
// tests of a program's windows,
// and xdotool to find its windows and press keys in them. Tests skip when
// Xvfb or xdotool is missing (scripts/setup.sh installs both).

#include "common/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace kelbrin::test {

class TVirtualDisplay {
public:
  // Ended so that it removes its lock and socket files: a killed server
  // leaves them behind, for the servers that start after it to clear away.
  ~TVirtualDisplay() {
    if (FWindowManager.state() != QProcess::NotRunning) {
      FWindowManager.terminate();
      if (!FWindowManager.waitForFinished(5000)) {
        FWindowManager.kill();
        FWindowManager.waitForFinished(5000);
      }
    }
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) {
      FServer.kill();
      FServer.waitForFinished(5000);
    }
  }
  // Whether the tools are there.
  static bool Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
  }
  bool Start(QString &why) {
    FServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!FServer.waitForStarted(20000) || !FServer.waitForReadyRead(20000)) {
      why = QStringLiteral("Xvfb did not start: ") +
            QString::fromUtf8(FServer.readAllStandardError());
      return false;
    }
    Display = u':' + QString::fromUtf8(FServer.readLine()).trimmed();
    return true;
  }
  // A window manager on the display, as a desktop has one: IceWM with its
  // panel at the bottom (the work area is the screen less the panel), title
  // bars and borders around the windows, and a tray of embedded icons.
  // False (with a reason) where it is missing or does not come up.
  bool StartWindowManager(QString &why);
  // The window's own rectangle on the screen (without the frame), from the
  // display server; an empty one when the window is gone.
  QRect Geometry(const QString &window) const;
  // Whether the server still runs, and whether a client can reach it now
  // (for the failure message of a program that could not connect).
  QString State() const;
  QString Display;
  // The work area with the window manager's panel (1366x768 less it).
  QRect WorkArea;

private:
  QProcess FServer;
  QProcess FWindowManager;
  QTemporaryDir FWindowManagerHome;
};

// Why the end-to-end tests of KelBackup's windows cannot run here (a build
// without window code, or the display tools missing); empty when they can.
inline QString NoWindowTests() {
#ifdef KELBRIN_E2E_NO_WINDOWS
  return QStringLiteral("this build of KelBackup has no windows (-DKELBRIN_GUI=OFF)");
#else
  return TVirtualDisplay::Available()
             ? QString()
             : QStringLiteral("Xvfb and xdotool are needed (scripts/setup.sh installs them)");
#endif
}

// xdotool on the display; its output (trimmed) or empty on failure.
inline QString XDo(const QString &display, const QStringList &args, int timeoutMs = 30000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// The visible windows of a process.
inline QStringList WindowsOf(const QString &display, qint64 pid) {
  return XDo(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(pid)})
      .split(u'\n', Qt::SkipEmptyParts);
}

// The visible windows of a process whose caption holds name, as they are
// now (no waiting). Without "--all" xdotool takes every window that meets
// any one of the conditions.
inline QStringList WindowsNamed(const QString &display, qint64 pid, const QString &name) {
  return XDo(display,
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), name})
      .split(u'\n', Qt::SkipEmptyParts);
}

// Waits on the given condition, polling the world between tries (the
// program runs in another process; there is nothing to wait on but it).
inline bool Eventually(const std::function<bool()> &pred, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (pred())
      return true;
    QThread::msleep(100);
  }
  return pred();
}

// The first visible window of a process whose caption holds name (waits
// for it). A search ends with an X error when a window it looks at goes
// away meanwhile (a splash or a box that closes): it is then made again.
inline QString WindowNamed(const QString &display, qint64 pid, const QString &name) {
  QString found;
  (void)Eventually([&] {
    found = WindowsNamed(display, pid, name).value(0);
    return !found.isEmpty();
  });
  return found;
}

inline bool TVirtualDisplay::StartWindowManager(QString &why) {
  if (QStandardPaths::findExecutable(QStringLiteral("icewm")).isEmpty()) {
    why = QStringLiteral("IceWM is needed (scripts/setup.sh installs it)");
    return false;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), Display);
  // Its settings of its own, so that the user's never count.
  env.insert(QStringLiteral("HOME"), FWindowManagerHome.path());
  FWindowManager.setProcessEnvironment(env);
  FWindowManager.setProcessChannelMode(QProcess::MergedChannels);
  FWindowManager.start(QStringLiteral("icewm"), QStringList());
  if (!FWindowManager.waitForStarted(20000)) {
    why = QStringLiteral("IceWM did not start");
    return false;
  }
  // Its panel is up: the work area is known.
  QString panel;
  if (!Eventually([&] {
        panel = XDo(Display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^TaskBar$")})
                    .section(u'\n', 0, 0);
        return !panel.isEmpty();
      })) {
    why = QStringLiteral("IceWM's panel did not show: ") +
          QString::fromUtf8(FWindowManager.readAll());
    return false;
  }
  const QRect bar = Geometry(panel);
  WorkArea = QRect(0, 0, 1366, bar.isEmpty() ? 768 : bar.top());
  return true;
}

inline QRect TVirtualDisplay::Geometry(const QString &window) const {
  const QString shell =
      XDo(Display, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
  const auto value = [&](const char *key) {
    return shell.section(QLatin1String(key) + u'=', 1).section(u'\n', 0, 0).toInt();
  };
  return shell.isEmpty() ? QRect() : QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

inline QString TVirtualDisplay::State() const {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), Display);
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::MergedChannels);
  probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
  const bool ended = probe.waitForFinished(10000);
  if (!ended)
    probe.kill();
  return QStringLiteral("; display %1: server %2, socket file %3, a client %4")
      .arg(Display,
           FServer.state() == QProcess::Running ? QStringLiteral("runs")
                                                : QStringLiteral("has ended"),
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + Display.mid(1))
               ? QStringLiteral("there")
               : QStringLiteral("missing"),
           !ended ? QStringLiteral("waits in vain")
           : probe.exitCode() == 0
               ? QStringLiteral("reaches it")
               : QStringLiteral("fails: ") + QString::fromUtf8(probe.readAll()).trimmed());
}

// Gives window the keyboard and presses keys until pred holds. A window
// takes keys only once it is active, which the display server does not tell:
// keys that came too early are lost and pressed again after waitMs. Keys
// whose second press would do harm wait long (a program that took them
// shows it well within a minute); keys that do nothing until the program is
// ready for them (Return in an end box) are pressed again soon.
inline bool PressUntil(const QString &display, const QString &window, const QStringList &keys,
                       const std::function<bool()> &pred, int attempts = 6, int waitMs = 5000) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    XDo(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    XDo(display, QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
    if (Eventually(pred, waitMs))
      return true;
  }
  return false;
}

// A screenshot of window as <KELBRIN_BINARY_DIR>/window-renders/e2e/<name>.png;
// false when it could not be made.
inline bool SaveWindowShot(const QString &display, const QString &window, const QString &name) {
  const QString shots = QStringLiteral(KELBRIN_BINARY_DIR "/window-renders/e2e");
  QDir().mkpath(shots);
  const QString xwd = shots + u'/' + name + QStringLiteral(".xwd");
  QProcess::execute(QStringLiteral("xwd"),
                    {QStringLiteral("-display"), display, QStringLiteral("-id"), window,
                     QStringLiteral("-silent"), QStringLiteral("-out"), xwd});
  return QProcess::execute(SystemPython(), {QStringLiteral(KELBRIN_E2E_DIR "/xwd_to_png.py"), xwd,
                                            shots + u'/' + name + QStringLiteral(".png")}) == 0;
}

} // namespace kelbrin::test
