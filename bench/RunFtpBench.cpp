// Backup run to an FTP server, end to end: the built KelBackup program as a
// whole process ("KelBackup <task> /force") side by side with lftp's
// "mirror -R" (one connection) against the same loopback FTP server, in one
// run, printing times and ratios.
//
//   kelbrin_runftpbench [--dir D] [--files N] [--folders N] [--min-kib N]
//                       [--max-kib N] [--runs N] [--program KelBackup]
//                       [--before KelBackup] [--server vsftpd|pyftpdlib]
//
// The server: vsftpd (default; root only), a native server with the tests'
// configuration, anonymous, both sides in its folder /pub; or pyftpdlib (one
// Python thread, which then sets the pace of both sides), "user"/"secret".
// --before runs an earlier build of KelBackup in the same rounds (its own
// server folder and settings), in a column of its own.
//
// Cases:
//   backup   a backup of the tree into an empty server folder: plain copies,
//            each with the source's time on the server   vs  lftp mirror -R
//   re-run   the same backup again with nothing to do     vs  lftp mirror -R again
// Each round runs both sides once, alternating which goes first; the server
// folders are emptied between rounds (not timed). KelBackup runs with private
// home, settings and temporary folders and a short log. Prints the best and
// the median wall time of each side, the ratios ours/peer, the median
// processor time of each side's process and the server's processor time for
// each side, and the load average. No test: it never fails on time, only
// when a side fails.

#include "task/TaskModel.h"

#include "FtpBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

using namespace kelbrin;
using namespace kelbrin::bench;

namespace {

struct TOptions : TFtpBenchOptions {
  QString Program = QStringLiteral(KELBACKUP_PROGRAM);
  QString Before;
  bool Vsftpd = true;
};

TOptions ParseOptions(const QStringList &args) {
  TOptions o;
  ParseFtpBenchOptions(args, o, [&](const QString &a, const std::function<QString()> &value) {
    if (a == QLatin1String("--program"))
      o.Program = value();
    else if (a == QLatin1String("--before"))
      o.Before = value();
    else if (a == QLatin1String("--server")) {
      const QString server = value();
      if (server != QLatin1String("vsftpd") && server != QLatin1String("pyftpdlib"))
        Fail(QStringLiteral("--server is vsftpd or pyftpdlib"));
      o.Vsftpd = server == QLatin1String("vsftpd");
    } else
      return false;
    return true;
  });
  return o;
}

// How a side logs in and where its server folders lie.
struct TLogin {
  QString User, Password;
  QString Base; // "" or "/pub"
};

// The task: the tree to the server folder base + "/" + name as plain copies
// (the folder's last name below it), a short log, nothing else.
QString WriteTask(const QString &folder, const QString &tree, quint16 port, const TLogin &login,
                  const QString &name) {
  TTaskModel model;
  model.SetTaskDefaults();
  TTaskSettings &s = model.Settings;
  s.Medium = TDestMedium::Server;
  s.Compress = false;
  s.DestMode = dsmRoot;
  s.TaskProtMode = 1;
  s.FtpPar.Host = QStringLiteral("127.0.0.1");
  s.FtpPar.Port = port;
  s.FtpPar.Username = login.User;
  s.FtpPar.Password = login.Password.toUtf8();
  s.FtpPar.Directory = login.Base + u'/' + name;
  s.FtpPar.UseTimeOffset = false;
  TExtensionList entry(model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = tree;
  entry.Selected = true;
  model.Dirs.push_back(entry);
  const QString task = folder + QStringLiteral("/ToServer-") + name + QStringLiteral(".buj");
  if (!model.SaveTaskFile(task))
    Fail(QStringLiteral("cannot write the task: ") + model.LastError);
  return task;
}

// The program as a scheduler starts it, on a machine of its own.
void Ours(const QString &program, const QString &home, const QString &task) {
  QProcess p;
  p.setProcessEnvironment(MachineEnvironment(home));
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, {task, QStringLiteral("/force")});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // The end of its log says why.
    QFile log(home + QStringLiteral("/config/KelBackup6/KelBackup.log"));
    const QString tail = log.open(QIODevice::ReadOnly)
                             ? QString::fromUtf8(log.readAll().right(4000))
                             : QStringLiteral("(no log)");
    Fail(QStringLiteral("KelBackup failed (%1): ").arg(p.exitCode()) +
         QString::fromUtf8(p.readAll()) + u'\n' + tail);
  }
}

void Print(const char *name, const TStats &ours, const TStats &peer) {
  std::printf("%-7s ours best %7.3f s median %7.3f s | lftp best %7.3f s median %7.3f s | "
              "ratio best %.2fx median %.2fx | CPU ours %.2f s lftp %.2f s | "
              "server CPU ours %.2f s lftp %.2f s\n",
              name, ours.Best(), ours.Median(), peer.Best(), peer.Median(),
              ours.Best() / peer.Best(), ours.Median() / peer.Median(), ours.CpuMedian(),
              peer.CpuMedian(), ours.ServerCpuMedian(), peer.ServerCpuMedian());
  std::fflush(stdout);
}

void PrintBefore(const char *name, const TStats &before, const TStats &peer) {
  std::printf("%-7s <before best %7.3f s median %7.3f s | ratio best %.2fx median %.2fx | "
              "CPU %.2f s | server CPU %.2f s\n",
              name, before.Best(), before.Median(), before.Best() / peer.Best(),
              before.Median() / peer.Median(), before.CpuMedian(), before.ServerCpuMedian());
  std::fflush(stdout);
}

QString LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("?");
  return QString::fromUtf8(f.readAll()).section(u' ', 0, 2);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TOptions o = ParseOptions(app.arguments());
  if (QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty())
    Fail(QStringLiteral("lftp is not installed (scripts/setup.sh installs it)"));
  QTemporaryDir tmp((o.Dir.isEmpty() ? QDir::tempPath() : o.Dir) +
                    QStringLiteral("/kelbrin-runftpbench-XXXXXX"));
  if (!tmp.isValid())
    Fail(QStringLiteral("no temporary folder"));
  if (qEnvironmentVariableIsSet("KELBRIN_BENCH_KEEP")) {
    tmp.setAutoRemove(false);
    std::printf("kept: %s\n", qPrintable(tmp.path()));
  }
  const QString local = tmp.path() + QStringLiteral("/tree");
  const QString home = tmp.path() + QStringLiteral("/machine");
  const QString homeBefore = tmp.path() + QStringLiteral("/machine-before");
  for (const QString &machine : {home, homeBefore}) {
    for (const char *dir : {"home", "config/KelBackup6", "data", "runtime", "tmp"})
      QDir().mkpath(machine + u'/' + QLatin1String(dir));
    QFile::setPermissions(machine + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  MakeTree(local, o.Files, o.Folders, o.MinKiB, o.MaxKiB);
  std::unique_ptr<TVsftpd> vsftpd;
  std::unique_ptr<TServer> pyftpd;
  QString root;
  quint16 port = 0;
  TLogin login;
  std::function<double()> serverCpu;
  if (o.Vsftpd) {
    vsftpd = std::make_unique<TVsftpd>(tmp.path());
    root = vsftpd->Root() + QStringLiteral("/pub");
    port = vsftpd->Port();
    login = {QStringLiteral("anonymous"), QStringLiteral("kelbrin@"), QStringLiteral("/pub")};
    serverCpu = [&] { return vsftpd->Cpu(); };
  } else {
    root = tmp.path() + QStringLiteral("/server");
    QDir().mkpath(root);
    pyftpd = std::make_unique<TServer>(root);
    port = pyftpd->Port();
    login = {QStringLiteral("user"), QStringLiteral("secret"), QString()};
    serverCpu = [&] { return ProcessCpu(pyftpd->Pid()); };
  }
  std::printf("%d files of %d-%d KiB in %d folders, %s on loopback, %d rounds, load %s\n", o.Files,
              o.MinKiB, o.MaxKiB, o.Folders, o.Vsftpd ? "vsftpd" : "pyftpdlib", o.Runs,
              qPrintable(LoadAverage()));
  const QString task = WriteTask(tmp.path(), local, port, login, QStringLiteral("ours"));
  const QString taskBefore = WriteTask(tmp.path(), local, port, login, QStringLiteral("before"));
  const QString lftpLogin = login.User + u',' + login.Password;
  TStats upOurs, upPeer, upBefore, reOurs, rePeer, reBefore;
  auto measure = [&](TStats &stats, const std::function<void()> &f) {
    const double server = serverCpu();
    Measure(stats, f);
    stats.ServerCpu.push_back(serverCpu() - server);
  };
  for (int run = 0; run < o.Runs; ++run) {
    for (const char *folder : {"ours", "lftp", "before"})
      QDir(root + u'/' + QLatin1String(folder)).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/lftp"));
    QFile::setPermissions(root + QStringLiteral("/lftp"), QFileDevice::Permissions(0x7777));
    auto ours = [&](TStats &stats) { measure(stats, [&] { Ours(o.Program, home, task); }); };
    auto before = [&](TStats &stats) {
      measure(stats, [&] { Ours(o.Before, homeBefore, taskBefore); });
    };
    auto peer = [&](TStats &stats) {
      measure(stats,
              [&] { Lftp(port, local, login.Base.mid(1) + QStringLiteral("/lftp"), lftpLogin); });
    };
    for (auto [o1, p1, b1] :
         {std::tuple{&upOurs, &upPeer, &upBefore}, std::tuple{&reOurs, &rePeer, &reBefore}}) {
      // The sides take turns at going first.
      std::vector<std::function<void()>> sides = {[&] { ours(*o1); }, [&] { peer(*p1); }};
      if (!o.Before.isEmpty())
        sides.push_back([&] { before(*b1); });
      std::rotate(sides.begin(), sides.begin() + run % sides.size(), sides.end());
      for (const auto &side : sides)
        side();
    }
  }
  Print("backup", upOurs, upPeer);
  if (!o.Before.isEmpty())
    PrintBefore("backup", upBefore, upPeer);
  Print("re-run", reOurs, rePeer);
  if (!o.Before.isEmpty())
    PrintBefore("re-run", reBefore, rePeer);
  std::printf("load %s\n", qPrintable(LoadAverage()));
  return 0;
}
