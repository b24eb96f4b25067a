#pragma once
// What the FTP benchmarks share: the tree of small files they send, the
// loopback servers (pyftpdlib, and vsftpd with the tests' configuration), the
// peer (lftp's "mirror -R" over one connection), and the statistics of the
// rounds, with the processor time the server spent on each side.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../tests/common/VsftpdConfig.h"

namespace kelbrin::bench {

[[noreturn]] inline void Fail(const QString &what) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(what));
  std::exit(2);
}

// The options of both FTP benchmarks: the tree, where it is made, the rounds.
struct TFtpBenchOptions {
  QString Dir;
  int Files = 2000;
  int Folders = 20;
  int MinKiB = 1;
  int MaxKiB = 64;
  int Runs = 3;
};

// Reads --dir, --files, --folders, --min-kib, --max-kib and --runs into o;
// other options go to extra (option, its value reader), which returns false
// for one it does not know either.
inline void ParseFtpBenchOptions(
    const QStringList &args, TFtpBenchOptions &o,
    const std::function<bool(const QString &, const std::function<QString()> &)> &extra = {}) {
  for (int i = 1; i < args.size(); ++i) {
    const QString a = args[i];
    const std::function<QString()> value = [&]() {
      if (i + 1 >= args.size())
        Fail(QStringLiteral("missing value after ") + a);
      return args[++i];
    };
    if (a == QLatin1String("--dir"))
      o.Dir = value();
    else if (a == QLatin1String("--files"))
      o.Files = value().toInt();
    else if (a == QLatin1String("--folders"))
      o.Folders = std::max(1, value().toInt());
    else if (a == QLatin1String("--min-kib"))
      o.MinKiB = std::max(1, value().toInt());
    else if (a == QLatin1String("--max-kib"))
      o.MaxKiB = value().toInt();
    else if (a == QLatin1String("--runs"))
      o.Runs = std::max(1, value().toInt());
    else if (!extra || !extra(a, value))
      Fail(QStringLiteral("unknown option ") + a);
  }
}

// files files of minKiB..maxKiB of half text-like, half random bytes in
// folders folders d000, d001, ... below root.
inline void MakeTree(const QString &root, int files, int folders, int minKiB, int maxKiB) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> kib(minKiB, std::max(minKiB, maxKiB));
  for (int i = 0; i < files; ++i) {
    const QString dir =
        QStringLiteral("%1/d%2").arg(root).arg(i % folders, 3, 10, QLatin1Char('0'));
    QDir().mkpath(dir);
    QByteArray data(kib(rng) * 1024, '\0');
    for (qsizetype j = 0; j < data.size(); ++j)
      data[j] = j < data.size() / 2 ? char('a' + (j * 7 + i) % 26) : char(rng());
    QFile f(QStringLiteral("%1/f%2.dat").arg(dir).arg(i));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
      Fail(QStringLiteral("cannot write ") + f.fileName());
  }
}

// The server process ends when the benchmark does, also when it ends through
// Fail (std::exit, which runs no destructors of the rounds' objects).
inline void EndWithThisProcess(QProcess &process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A loopback FTP server of the tests: pyftpdlib serving root for
// "user"/"secret" on 127.0.0.1, quiet; or another server script of the tests
// (one that prints "READY <port>") with its arguments.
class TServer {
public:
  explicit TServer(const QString &root)
      : TServer(QStringLiteral("ftp_server.py"),
                {QStringLiteral("--root"), root, QStringLiteral("--quiet")}) {}
  TServer(const QString &script, const QStringList &args) {
    FProcess.setStandardErrorFile(QProcess::nullDevice());
    EndWithThisProcess(FProcess);
    FProcess.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(KELBRIN_SOURCE_DIR "/tests/network/servers/") + script} + args);
    if (!FProcess.waitForStarted(10000))
      Fail(QStringLiteral("the FTP server (python3-pyftpdlib) did not start"));
    while (!FProcess.canReadLine())
      if (!FProcess.waitForReadyRead(30000))
        Fail(QStringLiteral("the FTP server (python3-pyftpdlib) did not start"));
    const QByteArray line = FProcess.readLine().trimmed();
    if (!line.startsWith("READY "))
      Fail(QStringLiteral("the FTP server did not start: ") + QString::fromUtf8(line));
    FPort = quint16(line.mid(6).toUInt());
  }
  ~TServer() {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  quint16 Port() const { return FPort; }
  qint64 Pid() const { return FProcess.processId(); }

private:
  QProcess FProcess;
  quint16 FPort = 0;
};

// Processor time (user + system, with that of its ended and awaited child
// processes) of process pid, in seconds; 0 when it cannot be read.
inline double ProcessCpu(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray stat = f.readAll();
  // The fields after the command name (which may hold blanks): state is the
  // 3rd field, utime, stime, cutime and cstime the 14th to 17th.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 15)
    return 0;
  double ticks = 0;
  for (int i = 11; i <= 14; ++i)
    ticks += fields[i].toDouble();
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// A loopback port that was free a moment ago (vsftpd does not report the one
// it takes).
inline quint16 FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  quint16 port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0)
    ::close(fd);
  if (port == 0)
    Fail(QStringLiteral("no free loopback port"));
  return port;
}

inline bool LoopbackPortAnswers(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  if (fd >= 0)
    ::close(fd);
  return ok;
}

// vsftpd (root only: it chroots its sessions) with the tests' configuration
// (tests/common/VsftpdConfig.h) serving root for anonymous logins; clients
// work in its folder "/pub". One process per session: its processor time is
// the listener's children's, counted once the sessions have ended.
class TVsftpd {
public:
  explicit TVsftpd(const QString &workDir) {
    if (::geteuid() != 0)
      Fail(QStringLiteral("vsftpd runs as root only (it chroots its sessions); "
                          "--server pyftpdlib runs without it"));
    FRoot = workDir + QStringLiteral("/vsroot");
    QDir().mkpath(FRoot + QStringLiteral("/pub"));
    QFile::setPermissions(FRoot, QFileDevice::Permissions(0x7555));
    QFile::setPermissions(FRoot + QStringLiteral("/pub"), QFileDevice::Permissions(0x7777));
    QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));
    FPort = FreeLoopbackPort();
    const QString conf = workDir + QStringLiteral("/vsftpd.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly) || f.write(test::VsftpdConfig(FPort, FRoot)) < 0)
      Fail(QStringLiteral("cannot write ") + conf);
    f.close();
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithThisProcess(FProcess);
    FProcess.start(QStringLiteral("/usr/sbin/vsftpd"), {conf});
    if (!FProcess.waitForStarted(10000))
      Fail(QStringLiteral("vsftpd did not start (scripts/setup.sh installs it)"));
    const QDeadlineTimer deadline(20000);
    while (!LoopbackPortAnswers(FPort)) {
      if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired())
        Fail(QStringLiteral("vsftpd did not listen on port %1").arg(FPort));
      FProcess.waitForFinished(20);
    }
  }
  ~TVsftpd() {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  quint16 Port() const { return FPort; }
  QString Root() const { return FRoot; }
  // The server's processor time so far, once every session has ended (at
  // most a few seconds' wait).
  double Cpu() {
    const qint64 pid = FProcess.processId();
    const QDeadlineTimer deadline(5000);
    for (;;) {
      QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
      if (!children.open(QIODevice::ReadOnly) || children.readAll().trimmed().isEmpty() ||
          deadline.hasExpired())
        break;
      FProcess.waitForFinished(5);
    }
    return ProcessCpu(pid);
  }

private:
  QProcess FProcess;
  QString FRoot;
  quint16 FPort = 0;
};

// KelBackup's environment as a scheduler starts it, on a machine of its own
// below home (folders home, config, data, runtime, tmp), without display or
// session bus.
inline QProcessEnvironment MachineEnvironment(const QString &home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
  return env;
}

// lftp mirrors local into the server folder /target over one connection,
// logged in as login ("user,password").
inline void Lftp(quint16 port, const QString &local, const QString &target,
                 const QString &login = QStringLiteral("user,secret")) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("lftp"),
          {QStringLiteral("-u"), login, QStringLiteral("-p"), QString::number(port),
           QStringLiteral("-e"),
           QStringLiteral("set cmd:fail-exit yes; set ftp:ssl-allow no; set net:max-retries 1; "
                          "mirror -R --parallel=1 ") +
               local + QStringLiteral(" /") + target + QStringLiteral("; quit"),
           QStringLiteral("127.0.0.1")});
  if (!p.waitForFinished(-1) || p.exitCode() != 0)
    Fail(QStringLiteral("lftp failed: ") + QString::fromUtf8(p.readAll()));
}

struct TStats {
  std::vector<double> Times;
  std::vector<double> Cpu;       // processor time of the side's child processes, when measured
  std::vector<double> ServerCpu; // the server's processor time for the side, when measured
  static double Median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
  }
  double Best() const { return *std::min_element(Times.begin(), Times.end()); }
  double Median() const { return Median(Times); }
  double CpuMedian() const { return Median(Cpu); }
  double ServerCpuMedian() const { return Median(ServerCpu); }
};

inline double Time(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e9;
}

// User + system time of the ended child processes so far, in seconds.
inline double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time of f into stats, with the processor time of the children it ran.
inline void Measure(TStats &stats, const std::function<void()> &f) {
  const double cpu = ChildrenCpu();
  stats.Times.push_back(Time(f));
  stats.Cpu.push_back(ChildrenCpu() - cpu);
}

} // namespace kelbrin::bench
