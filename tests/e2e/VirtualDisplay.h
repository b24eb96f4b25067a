#pragma once
// A private X display (Xvfb, a laptop's 1366x768 screen) for end-to-end
// tests of a program's windows,
// and xdotool to find its windows and press keys in them. Tests skip when
// Xvfb or xdotool is missing (scripts/setup.sh installs both).

#include "common/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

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
  // The server does not reset when its last client leaves ("-noreset"): a
  // test's X tools come and go while the program it started is still on its
  // way to the display, and a server that resets then drops the program's
  // new connection ("could not connect to display"), more often the busier
  // the machine.
  bool Start(QString &why) {
    FServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1366x768x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!FServer.waitForStarted(WaitBudgetMs()) || !FServer.waitForReadyRead(WaitBudgetMs())) {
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
  mutable QProcess FServer; // mutable: State() reads what it said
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

// An X tool (xdotool, xwininfo, xprop) run against the display: true with
// its standard output once it has ended, false when it has not ended within
// the budget (timeoutMs where longer). A call that takes long is said on
// standard error while it goes on waiting, so that a slow pass shows which
// call held it up. err, where given, takes the tool's error output.
inline bool RunOnDisplay(const QString &display, const QString &tool, const QStringList &args,
                         QByteArray &out, int timeoutMs = 0, QByteArray *err = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(tool, args);
  const int budget = WaitBudgetMs(timeoutMs);
  const int first = std::min(budget, 30000);
  const QByteArray call = (tool + u' ' + args.join(u' ')).toLocal8Bit();
  if (!p.waitForFinished(first)) {
    std::fprintf(stderr, "%s has not ended after %d s\n", call.constData(), first / 1000);
    if (budget == first || !p.waitForFinished(budget - first)) {
      std::fprintf(stderr, "%s did not end within the wait budget: killed\n", call.constData());
      p.kill();
      p.waitForFinished();
      return false;
    }
  }
  out = p.readAllStandardOutput();
  if (err)
    *err = p.readAllStandardError();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// xdotool on the display; its output (trimmed) or empty on failure (or
// when it has not ended within the budget, or timeoutMs where longer).
inline QString XDo(const QString &display, const QStringList &args, int timeoutMs = 0) {
  QByteArray out;
  return RunOnDisplay(display, QStringLiteral("xdotool"), args, out, timeoutMs)
             ? QString::fromUtf8(out).trimmed()
             : QString();
}

// The windows an xdotool search finds. A search ends with an X error when a
// window it looks at goes away meanwhile (a tooltip, a splash, a box that
// closes, of any program of the display): such a search says nothing of
// the windows sought and is made again, the more often the busier the
// machine. Nothing found is an answer.
inline QStringList SearchWindows(const QString &display, const QStringList &args) {
  QStringList found;
  (void)Eventually([&] {
    QByteArray out, err;
    const bool ended = RunOnDisplay(display, QStringLiteral("xdotool"), args, out, 0, &err);
    if (err.contains("X Error"))
      return false;
    found = ended ? QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    return true;
  });
  return found;
}

// The visible windows of a process.
inline QStringList WindowsOf(const QString &display, qint64 pid) {
  return SearchWindows(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)});
}

// The visible windows of a process whose caption holds name, as they are
// now (no waiting but for a search to be made again). Without "--all"
// xdotool takes every window that meets any one of the conditions.
inline QStringList WindowsNamed(const QString &display, qint64 pid, const QString &name) {
  return SearchWindows(display, {QStringLiteral("search"), QStringLiteral("--all"),
                                 QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(pid), QStringLiteral("--name"), name});
}

// The first visible window of a process whose caption holds name (waits
// for it).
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
  if (!FWindowManager.waitForStarted(WaitBudgetMs())) {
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
    why = QStringLiteral("IceWM's panel did not show (IceWM %1): ")
              .arg(FWindowManager.state() == QProcess::NotRunning
                       ? QStringLiteral("has ended with %1").arg(FWindowManager.exitCode())
                       : QStringLiteral("runs")) +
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
  // What the server said (a refused client, a failed listener).
  const QString said = QString::fromLocal8Bit(FServer.readAllStandardError()).trimmed();
  return QStringLiteral("; display %1: server %2, socket file %3, a client %4; the server said: %5")
      .arg(Display,
           FServer.state() == QProcess::Running ? QStringLiteral("runs")
                                                : QStringLiteral("has ended"),
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + Display.mid(1))
               ? QStringLiteral("there")
               : QStringLiteral("missing"),
           !ended ? QStringLiteral("waits in vain")
           : probe.exitCode() == 0
               ? QStringLiteral("reaches it")
               : QStringLiteral("fails: ") + QString::fromUtf8(probe.readAll()).trimmed(),
           said.isEmpty() ? QStringLiteral("nothing") : said);
}

// The process that shows window (its _NET_WM_PID); 0 when unknown.
inline qint64 PidOfWindow(const QString &display, const QString &window) {
  return XDo(display, {QStringLiteral("getwindowpid"), window}).toLongLong();
}

// Whether window is mapped and viewable now (xwininfo, of x11-utils).
inline bool WindowViewable(const QString &display, const QString &window) {
  QByteArray out;
  (void)RunOnDisplay(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, out);
  return out.contains("Map State: IsViewable");
}

// A property of window as xprop prints it ("NAME(TYPE) = value"); empty
// where it cannot be read.
inline QString WindowProperty(const QString &display, const QString &window, const QString &name) {
  QByteArray out;
  (void)RunOnDisplay(display, QStringLiteral("xprop"), {QStringLiteral("-id"), window, name}, out);
  return QString::fromUtf8(out);
}

// The window ids of an xprop value ("... window id # 0x400007, 0x400012")
// as xdotool writes them (decimal).
inline QStringList WindowIdsOf(const QString &value) {
  QStringList ids;
  for (const QString &item : value.section(u'#', 1).split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const qulonglong id = item.trimmed().remove(QStringLiteral("0x")).toULongLong(&ok, 16);
    if (ok)
      ids << QString::number(id);
  }
  return ids;
}

// The managed windows of the display from the bottom to the top, as the
// window manager stacks them (_NET_CLIENT_LIST_STACKING of the root).
inline QStringList StackingOrder(const QString &display) {
  QByteArray out;
  (void)RunOnDisplay(display, QStringLiteral("xprop"),
                     {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}, out);
  return WindowIdsOf(QString::fromUtf8(out));
}

// The window that window belongs to (WM_TRANSIENT_FOR): the window manager
// keeps it above that one. Empty for a window of its own.
inline QString TransientFor(const QString &display, const QString &window) {
  return WindowIdsOf(WindowProperty(display, window, QStringLiteral("WM_TRANSIENT_FOR"))).value(0);
}

// The display server's time of the newest key press or click that process
// pid has taken, 0 when it has taken none: the toolkit writes that time to
// _NET_WM_USER_TIME of the window (or of the window its
// _NET_WM_USER_TIME_WINDOW names, under a window manager that asks for one)
// as it handles the event. A window the process shows later starts with the
// newest time it knows of, so the value moves on when a key was taken or,
// now and then, when a window appears.
inline quint64 InputTimeOf(const QString &display, qint64 pid) {
  const auto value = [&](const QString &window, const QString &name) {
    const QString out = WindowProperty(display, window, name);
    return out.contains(u'=') ? out.section(u'=', 1).trimmed() : QString();
  };
  quint64 newest = 0;
  for (const QString &window : SearchWindows(
           display, {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})) {
    // "_NET_WM_USER_TIME_WINDOW(WINDOW): window id # 0x...".
    const QString own = WindowProperty(display, window, QStringLiteral("_NET_WM_USER_TIME_WINDOW"))
                            .section(u'#', 1)
                            .trimmed();
    newest = std::max(
        newest,
        value(own.isEmpty() ? window : own, QStringLiteral("_NET_WM_USER_TIME")).toULongLong());
  }
  return newest;
}

// What the display shows of the process of window, for a failure message:
// the focus, each window of the process with its caption, how the process
// stands.
inline std::string KeyboardState(const QString &display, qint64 pid) {
  const QString focus = XDo(display, {QStringLiteral("getwindowfocus")});
  QString shown = QStringLiteral("focus ") + focus + QStringLiteral(" (pid ") +
                  XDo(display, {QStringLiteral("getwindowpid"), focus}) +
                  QStringLiteral("); windows of pid ") + QString::number(pid) + u':';
  for (const QString &id : XDo(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid)})
                               .split(u'\n', Qt::SkipEmptyParts))
    shown += u' ' + id + QStringLiteral(" \"") +
             XDo(display, {QStringLiteral("getwindowname"), id}) + u'"';
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  const QString state = status.open(QIODevice::ReadOnly)
                            ? QString::fromUtf8(status.readAll()).section(u'\n', 2, 2)
                            : QStringLiteral("the process has ended");
  return (shown + QStringLiteral("; ") + state).toStdString();
}

// Every visible window of the display with its process, for the failure
// message of a start that shows nothing of its own.
inline std::string DisplayShown(const QString &display) {
  QString shown = QStringLiteral("; on the display:");
  for (const QString &id : XDo(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QStringLiteral(".")})
                               .split(u'\n', Qt::SkipEmptyParts))
    shown += u' ' + id + QStringLiteral(" (pid ") +
             XDo(display, {QStringLiteral("getwindowpid"), id}) + QStringLiteral(") \"") +
             XDo(display, {QStringLiteral("getwindowname"), id}) + u'"';
  return shown.toStdString();
}

// How a program that shows nothing stands: still running, or how it ended
// and what it wrote to its error output.
inline std::string EndOf(QProcess &program) {
  if (!program.waitForFinished(1000))
    return "; the program runs";
  const QString how =
      program.exitStatus() == QProcess::CrashExit
          ? QStringLiteral("; the program crashed")
          : QStringLiteral("; the program ended with exit code %1").arg(program.exitCode());
  return (how + QStringLiteral(": ") + QString::fromUtf8(program.readAllStandardError()))
      .toStdString();
}

// Where the threads of a process that shows nothing are, for the failure
// message of a start that hangs: each thread's state and kernel stack (a
// wait in the kernel, such as a held read, shows there), then gdb's
// backtraces (with its own errors).
inline std::string StacksOf(qint64 pid) {
  const QString proc = QStringLiteral("/proc/") + QString::number(pid);
  const auto read = [](const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                          : QStringLiteral("(unreadable)");
  };
  const auto lines = [&](const QString &path, const QString &start) {
    QStringList kept;
    for (const QString &line : read(path).split(u'\n'))
      if (start.split(u'|').contains(line.section(u':', 0, 0)))
        kept << line;
    return kept.join(QStringLiteral("; "));
  };
  QString out = QStringLiteral("\nprocess ") + QString::number(pid) + QStringLiteral(": ") +
                lines(proc + QStringLiteral("/status"), QStringLiteral("Name|State"));
  for (const QString &task :
       QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString at = proc + QStringLiteral("/task/") + task;
    out += QStringLiteral("\n-- thread ") + task + u' ' + read(at + QStringLiteral("/comm")) +
           QStringLiteral(" (") + lines(at + QStringLiteral("/status"), QStringLiteral("State")) +
           QStringLiteral(", wchan ") + read(at + QStringLiteral("/wchan")) +
           QStringLiteral(")\n") + read(at + QStringLiteral("/stack"));
  }
  QProcess gdb;
  gdb.setProcessChannelMode(QProcess::MergedChannels);
  gdb.start(QStringLiteral("gdb"),
            {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
             QStringLiteral("-ex"), QStringLiteral("thread apply all bt 20")});
  if (!gdb.waitForFinished(WaitBudgetMs()))
    return (out + QStringLiteral("\n(no backtraces: gdb did not end)")).toStdString();
  return (out + u'\n' + QString::fromUtf8(gdb.readAll())).toStdString();
}

// Whether the display server sends the keyboard to window now.
inline bool HasKeyboard(const QString &display, const QString &window) {
  return XDo(display, {QStringLiteral("getwindowfocus")}) == window;
}

// Gives window the keyboard and waits until the display server sends it
// there; asked again while the program moves it elsewhere (a window of its
// own that it activates as it shows). False when deadline has expired first.
inline bool AwaitKeyboard(const QString &display, const QString &window,
                          const QDeadlineTimer &deadline) {
  (void)Eventually([&] {
    if (deadline.hasExpired() || HasKeyboard(display, window))
      return true;
    if (WindowViewable(display, window))
      XDo(display, {QStringLiteral("windowfocus"), window});
    return false;
  });
  return HasKeyboard(display, window);
}

// Types text into window (its focused field) once the window has the
// keyboard; false when it did not get it within the budget or lost it while
// the text was typed.
inline bool TypeInto(const QString &display, const QString &window, const QString &text) {
  const QDeadlineTimer deadline(WaitBudgetMs());
  if (!AwaitKeyboard(display, window, deadline))
    return false;
  XDo(display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
  return HasKeyboard(display, window);
}

// How PressUntil may press its keys.
enum class TPress {
  // Once: the keys start something that a second press would start again
  // (a run, a window). They are pressed when the window of the process has
  // the keyboard, and then only the event is awaited.
  Once,
  // Again each time the program has taken the keys and pred does not hold
  // yet: keys that do nothing until the program is ready for them (Return
  // in a progress window, which ends its end box only).
  AgainUntilAnswered,
};

// Gives window the keyboard and presses keys, then waits for pred (the
// event the keys cause), all within the budget. The keys are pressed only
// once the display server sends the keyboard to the window: a key sent
// earlier goes to whichever window had it, or to nobody (a window that is
// not mapped yet, a window the program activates as it shows, a box that
// has just closed). A window behind a modal box of its program never gets
// the keyboard (the toolkit hands it on to the box): keys go to the box.
// pred answers at once (it looks, never waits). False, with what the
// display showed on standard error, when pred did not hold in time.
inline bool PressUntil(const QString &display, const QString &window, const QStringList &keys,
                       const std::function<bool()> &pred, TPress how = TPress::Once) {
  const qint64 pid = PidOfWindow(display, window);
  QDeadlineTimer deadline(WaitBudgetMs());
  int presses = 0;
  bool taken = false, delivered = false;
  while (!deadline.hasExpired()) {
    if (pred())
      return true;
    if (!AwaitKeyboard(display, window, deadline))
      continue;
    const quint64 before = InputTimeOf(display, pid);
    XDo(display, QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
    ++presses;
    delivered = HasKeyboard(display, window);
    if (how == TPress::Once) {
      // The keyboard stayed with the process: the keys are in its queue.
      (void)Eventually([&] {
        taken = taken || InputTimeOf(display, pid) > before;
        return deadline.hasExpired() || pred();
      });
      break;
    }
    // The program's answer (or keys that went to nobody), then the event
    // for a while before the keys are pressed again.
    (void)Eventually([&] {
      taken = InputTimeOf(display, pid) > before;
      return deadline.hasExpired() || pred() || taken || !delivered;
    });
    // Taken is not yet acted on: the toolkit notes the time of a key as it
    // reads it and hands the key to its window later. Keys pressed again
    // before then would find that window closed by the first ones (an end
    // box answered) and go to the window behind it (where Return starts a
    // backup). A key that does nothing anywhere (Shift) is a fence: once
    // the program has read it, it has acted on the keys before it, and what
    // they closed is gone from the display.
    if (taken && !pred()) {
      const quint64 fence = InputTimeOf(display, pid);
      XDo(display, {QStringLiteral("key"), QStringLiteral("shift")});
      (void)Eventually(
          [&] { return deadline.hasExpired() || pred() || InputTimeOf(display, pid) > fence; });
    }
    QDeadlineTimer pace(std::min(100 << std::min(presses, 5), 2000));
    (void)Eventually([&] { return pace.hasExpired() || deadline.hasExpired() || pred(); });
  }
  if (pred())
    return true;
  std::cerr << "PressUntil: " << keys.join(u' ').toStdString() << " in window "
            << window.toStdString() << ", pressed " << presses << " times, the last "
            << (delivered ? "with the keyboard in the process" : "after the keyboard had left it")
            << ", " << (taken ? "taken by the program" : "not taken by the program") << "; "
            << KeyboardState(display, pid) << std::endl;
  return false;
}
// Older calls named tries and a pause: several short tries meant keys that
// may be pressed again.
inline bool PressUntil(const QString &display, const QString &window, const QStringList &keys,
                       const std::function<bool()> &pred, int attempts, int waitMs = 5000) {
  return PressUntil(display, window, keys, pred,
                    attempts > 1 && waitMs < 60000 ? TPress::AgainUntilAnswered : TPress::Once);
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
