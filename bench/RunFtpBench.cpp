// Backup run to an FTP server, end to end: the built KelBackup program as a
// whole process ("KelBackup <task> /force") side by side with lftp's
// "mirror -R" (one connection) against the same loopback FTP server
// (pyftpdlib), in one run, printing times and ratios.
//
//   kelbrin_runftpbench [--dir D] [--files N] [--folders N] [--min-kib N]
//                       [--max-kib N] [--runs N] [--program KelBackup]
//
// Cases:
//   backup   a backup of the tree into an empty server folder: plain copies,
//            each with the source's time on the server   vs  lftp mirror -R
//   re-run   the same backup again with nothing to do     vs  lftp mirror -R again
// Each round runs both sides once, alternating which goes first; the server
// folders are emptied between rounds (not timed). KelBackup runs with private
// home, settings and temporary folders and a short log. Prints the best and
// the median wall time of each side, the ratios ours/peer, and the median
// processor time of each side's process. No test: it never fails on time,
// only when a side fails.

#include "task/TaskModel.h"

#include "FtpBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace kelbrin;
using namespace kelbrin::bench;

namespace {

struct TOptions : TFtpBenchOptions {
  QString Program = QStringLiteral(KELBACKUP_PROGRAM);
};

TOptions ParseOptions(const QStringList &args) {
  TOptions o;
  ParseFtpBenchOptions(args, o, [&](const QString &a, const std::function<QString()> &value) {
    if (a != QLatin1String("--program"))
      return false;
    o.Program = value();
    return true;
  });
  return o;
}

// The task: the tree to the server folder /ours as plain copies (the
// folder's last name below it), a short log, nothing else.
QString WriteTask(const QString &folder, const QString &tree, quint16 port) {
  TTaskModel model;
  model.SetTaskDefaults();
  TTaskSettings &s = model.Settings;
  s.BuFtp = true;
  s.Compress = false;
  s.DestMode = dsmRoot;
  s.TaskProtMode = 1;
  s.FtpPar.Host = QStringLiteral("127.0.0.1");
  s.FtpPar.Port = port;
  s.FtpPar.Username = QStringLiteral("user");
  s.FtpPar.Password = "secret";
  s.FtpPar.Directory = QStringLiteral("/ours");
  s.FtpPar.UseTimeOffset = false;
  TExtensionList entry(model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = tree;
  entry.Selected = true;
  model.Dirs.push_back(entry);
  const QString task = folder + QStringLiteral("/ToServer.buj");
  if (!model.SaveTaskFile(task))
    Fail(QStringLiteral("cannot write the task: ") + model.LastError);
  return task;
}

// The program as a scheduler starts it, on a machine of its own.
void Ours(const TOptions &o, const QString &home, const QString &task) {
  QProcess p;
  p.setProcessEnvironment(MachineEnvironment(home));
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(o.Program, {task, QStringLiteral("/force")});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    Fail(QStringLiteral("KelBackup failed (%1): ").arg(p.exitCode()) +
         QString::fromUtf8(p.readAll()));
}

void Print(const char *name, const TStats &ours, const TStats &peer) {
  std::printf("%-7s ours best %7.3f s median %7.3f s | lftp best %7.3f s median %7.3f s | "
              "ratio best %.2fx median %.2fx | CPU ours %.2f s lftp %.2f s\n",
              name, ours.Best(), ours.Median(), peer.Best(), peer.Median(),
              ours.Best() / peer.Best(), ours.Median() / peer.Median(), ours.CpuMedian(),
              peer.CpuMedian());
  std::fflush(stdout);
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
  const QString root = tmp.path() + QStringLiteral("/server");
  const QString home = tmp.path() + QStringLiteral("/machine");
  for (const char *dir : {"home", "config/KelBackup6", "data", "runtime", "tmp"})
    QDir().mkpath(home + u'/' + QLatin1String(dir));
  QFile::setPermissions(home + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QDir().mkpath(root);
  MakeTree(local, o.Files, o.Folders, o.MinKiB, o.MaxKiB);
  std::printf("%d files of %d-%d KiB in %d folders, pyftpdlib on loopback, %d rounds\n", o.Files,
              o.MinKiB, o.MaxKiB, o.Folders, o.Runs);
  TServer server(root);
  const QString task = WriteTask(tmp.path(), local, server.Port());
  TStats upOurs, upPeer, reOurs, rePeer;
  for (int run = 0; run < o.Runs; ++run) {
    QDir(root + QStringLiteral("/ours")).removeRecursively();
    QDir(root + QStringLiteral("/lftp")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/lftp"));
    auto ours = [&](TStats &stats) { Measure(stats, [&] { Ours(o, home, task); }); };
    auto peer = [&](TStats &stats) {
      Measure(stats, [&] { Lftp(server.Port(), local, QStringLiteral("lftp")); });
    };
    for (auto [o1, p1] : {std::pair{&upOurs, &upPeer}, std::pair{&reOurs, &rePeer}}) {
      if (run % 2 == 0) {
        ours(*o1);
        peer(*p1);
      } else {
        peer(*p1);
        ours(*o1);
      }
    }
  }
  Print("backup", upOurs, upPeer);
  Print("re-run", reOurs, rePeer);
  return 0;
}
