#pragma once
// The built KelBackup run as a process on a private machine: its own home,
// settings, runtime and temporary folders, no display, no session bus, a
// fixed time zone, and a system bus that is either missing or a private one
// with a stand-in login manager (so that no test can ever end the real
// session or power off the machine). Optionally a clock the test sets.

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <unistd.h>

namespace kelbrin::test {

inline const QString KelBackup = QStringLiteral(KELBACKUP_PROGRAM);
inline const QString FakeTimeLibrary =
    QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

struct TRunResult {
  bool Finished = false; // ended before the deadline
  int ExitCode = -1;
  QString Out, Err;
};

// One source folder of a task: its path and files (name, content).
struct TSource {
  QString Path;
  std::vector<std::pair<QString, QByteArray>> Files;
};

// Reads a process's standard error (its read channel) until it holds text,
// the process has ended, or the budget has run out (deadlineMs, where
// longer).
inline bool AwaitOutput(QProcess &process, const QString &text, QString &seen, int deadlineMs = 0) {
  QDeadlineTimer deadline(WaitBudgetMs(deadlineMs));
  while (!seen.contains(text) && !deadline.hasExpired()) {
    if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
      break;
    process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    seen += QString::fromUtf8(process.readAllStandardError());
  }
  return seen.contains(text);
}

class TKelBackupWorld {
public:
  TKelBackupWorld() {
    for (const char *dir : {"home", "config", "runtime", "tmp", "tasks"})
      Tree.MakeDir(QString::fromLatin1(dir));
    QFile::setPermissions(Tree.Path("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_ID", "LD_PRELOAD",
          "FAKETIME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_QPA_PLATFORM"})
      Env.remove(QString::fromLatin1(name));
    Env.insert("HOME", Tree.Path("home"));
    Env.insert("XDG_CONFIG_HOME", Tree.Path("config"));
    Env.insert("XDG_RUNTIME_DIR", Tree.Path("runtime"));
    Env.insert("XDG_DATA_HOME", Tree.Path("home/.local/share"));
    Env.insert("TMPDIR", Tree.Path("tmp"));
    Env.insert("TZ", "Europe/Berlin");
    Env.insert("LANG", "C.UTF-8");
    // No login manager unless a test starts its stand-in.
    Env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + Tree.Path("no-system-bus"));
  }
  ~TKelBackupWorld() {
    for (auto &process : FServices) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  TKelBackupWorld(const TKelBackupWorld &) = delete;
  TKelBackupWorld &operator=(const TKelBackupWorld &) = delete;

  QString Settings(const QString &rel = QString()) const {
    return Tree.Path("config/KelBackup6") + (rel.isEmpty() ? QString() : "/" + rel);
  }
  QString Read(const QString &path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QString Log() const { return Read(Settings("KelBackup.log")); }
  QString ErrorLog() const { return Read(Settings("KlErrors.log")); }

  // A task file (UTF-8 ini text) that copies the sources as they are into
  // dest/<last folder>; extra lines go into section "Global" (a line of
  // "Compress" or "DestMode" there replaces the default).
  QString WriteTask(const QString &rel, const std::vector<TSource> &sources, const QString &dest,
                    const QByteArray &extra = QByteArray()) const {
    QByteArray text = "[Global]\nDestination=" + dest.toUtf8() + "\n";
    for (const QByteArray key : {"Compress", "DestMode"})
      if (!extra.startsWith(key + "=") && !extra.contains("\n" + key + "="))
        text += key + (key == "Compress" ? "=0\n" : "=3\n");
    text += extra + "DirCount=" + QByteArray::number(int(sources.size())) + "\n";
    int n = 0;
    for (const TSource &source : sources) {
      text += "[Dir" + QByteArray::number(n++).rightJustified(3, '0') +
              "]\nSource=" + source.Path.toUtf8() + "\nBackupMode=1\n";
      if (!source.Files.empty()) {
        QDir().mkpath(source.Path);
        for (const auto &[name, content] : source.Files) {
          const QString file = source.Path + "/" + name;
          QDir().mkpath(QFileInfo(file).path());
          QFile out(file);
          EXPECT_TRUE(out.open(QIODevice::WriteOnly));
          out.write(content);
        }
      }
    }
    return Tree.WriteFile(rel, text);
  }

  // Runs KelBackup with args in folder workDir (the tree's root when empty)
  // and waits for its end; a program that is still running when the budget
  // (or deadlineMs, where longer) has run out is killed and the result says
  // it did not finish.
  TRunResult Run(const QStringList &args, int deadlineMs = 0,
                 const QString &workDir = QString()) const {
    return RunProgram(KelBackup, args, deadlineMs, workDir);
  }
  // Run as an unprivileged user, for what root would pass (permissions):
  // where the test runs as root, as "nobody" through setpriv, the tree
  // given to it first; else as the test's own user.
  TRunResult RunAsUser(const QStringList &args, const QString &program = KelBackup) const {
    if (::geteuid() != 0)
      return RunProgram(program, args);
    for (QDirIterator it(Tree.Path(),
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      EXPECT_EQ(::lchown(QFile::encodeName(it.next()).constData(), Nobody, Nobody), 0);
    EXPECT_EQ(::chown(QFile::encodeName(Tree.Path()).constData(), Nobody, Nobody), 0);
    return RunProgram(
        "setpriv",
        QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + args);
  }
  static constexpr uid_t Nobody = 65534;
  // The same with another program of the suite.
  TRunResult RunProgram(const QString &program, const QStringList &args, int deadlineMs = 0,
                        const QString &workDir = QString()) const {
    QProcess process;
    process.setProcessEnvironment(Env);
    process.setWorkingDirectory(workDir.isEmpty() ? Tree.Path() : workDir);
    process.start(program, args);
    TRunResult result;
    if (!process.waitForStarted(WaitBudgetMs()))
      return result;
    result.Finished = process.waitForFinished(WaitBudgetMs(deadlineMs));
    if (!result.Finished) {
      process.kill();
      process.waitForFinished(5000);
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }

  // Starts the stand-in login manager on a private bus; the program then
  // sends its end actions there. False (with a reason) when it cannot start.
  // session false: it knows no session of the user.
  bool UseFakeLogind(QString &why, bool session = true) {
    const QString address = StartBus("system-bus", why);
    if (address.isEmpty())
      return false;
    QProcess *fake = StartService(SystemPython(),
                                  QStringList{QStringLiteral(KELBRIN_E2E_DIR) + "/fake_logind.py",
                                              address, Tree.Path("logind-record")} +
                                      (session ? QStringList() : QStringList{"nosession"}));
    if (!fake || !fake->waitForReadyRead(WaitBudgetMs()) || !fake->readLine().startsWith("ready")) {
      why = "the stand-in login manager did not start: " +
            QString::fromUtf8(fake ? fake->readAllStandardError() : QByteArray());
      return false;
    }
    Env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    return true;
  }
  // Starts a stand-in tray of status notifier items (fake_tray.py) on a
  // private session bus, where the program's tray icon then shows. Its
  // process, whose standard error tells what the icons do; nullptr (with a
  // reason) when it cannot start.
  QProcess *UseFakeTray(QString &why) {
    const QString address = StartBus("session-bus", why);
    if (address.isEmpty())
      return nullptr;
    QProcess *fake =
        StartService(SystemPython(), {QStringLiteral(KELBRIN_E2E_DIR) + "/fake_tray.py", address});
    QString seen;
    if (fake)
      fake->setReadChannel(QProcess::StandardError);
    if (!fake || !AwaitOutput(*fake, "ready", seen)) {
      why = "the stand-in tray did not start: " + seen;
      return nullptr;
    }
    Env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    return fake;
  }
  QStringList LogindRecord() const {
    return Read(Tree.Path("logind-record")).split('\n', Qt::SkipEmptyParts);
  }

  // The program's clock starts at when ("2024-05-08 08:00:00", local time).
  // False where the clock cannot be set (faketime missing, or a sanitizer
  // build, whose run-time must be the first library of the process).
  bool UseClock(const QString &when) {
#ifdef KELBRIN_E2E_SANITIZED
    return false;
#endif
    if (!QFileInfo::exists(FakeTimeLibrary))
      return false;
    Env.insert("LD_PRELOAD", FakeTimeLibrary);
    Env.insert("FAKETIME", "@" + when);
    Env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    return true;
  }

  // Starts KelBackup without waiting (the test ends it).
  std::unique_ptr<QProcess> Start(const QStringList &args) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Env);
    process->setWorkingDirectory(Tree.Path());
    process->start(KelBackup, args);
    process->waitForStarted(WaitBudgetMs());
    return process;
  }

  TTempTree Tree;
  QProcessEnvironment Env;

private:
  // A private message bus listening on the socket name in the tree; its
  // address, empty (with a reason) when it did not start.
  QString StartBus(const QString &name, QString &why) {
    const QString config = Tree.WriteFile(
        name + ".conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            Tree.Path(name).toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
    QProcess *bus =
        StartService("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!bus || !bus->waitForReadyRead(WaitBudgetMs())) {
      why = "dbus-daemon did not start";
      return QString();
    }
    return QString::fromUtf8(bus->readLine()).trimmed();
  }
  QProcess *StartService(const QString &program, const QStringList &args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Env);
    process->start(program, args);
    if (!process->waitForStarted(WaitBudgetMs()))
      return nullptr;
    FServices.push_back(std::move(process));
    return FServices.back().get();
  }

  std::vector<std::unique_ptr<QProcess>> FServices;
};

} // namespace kelbrin::test
