// Inputs that once cost quadratic time, timed at growing sizes so that the
// ratios show how the cost grows (a linear step doubles with its input):
//
//   locate   locating the volume of a path of many missing components (the
//            look-up behind every source folder of a task)
//   load     loading a task whose source folder is such a path
//   walk     a backup run (the built KelBackup as a whole process) of a source
//            folder that many levels deep, one file at its top and bottom,
//            into a fresh destination
//   refused  a backup run (the built KelBackup as a whole process) to a
//            scripted loopback FTP server whose folder lists only names that
//            are not allowed; the run counts and logs them
//
//   kelbrin_scalebench [--deep N,N,...] [--walk N,N,...] [--refused N,N,...]
//                      [--program KelBackup]
//
// No test: it never fails on time, only when a step fails.

#include "platform/Mounts.h"
#include "task/TaskModel.h"

#include "FtpBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace kelbrin;
using namespace kelbrin::bench;

namespace {

QList<int> Sizes(const QStringList &args, const QString &option, const QList<int> &fallback) {
  const qsizetype i = args.indexOf(option);
  if (i < 0 || i + 1 >= args.size())
    return fallback;
  QList<int> sizes;
  for (const QString &n : args[i + 1].split(u','))
    sizes << n.toInt();
  return sizes;
}

double Seconds(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e9;
}

void Report(const char *name, const QList<int> &sizes, const QList<double> &times) {
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    std::printf("%-8s n=%8d  %8.3f s", name, sizes[i], times[i]);
    if (i > 0)
      std::printf("  (n x%.1f, time x%.1f)", double(sizes[i]) / sizes[i - 1],
                  times[i] / std::max(times[i - 1], 1e-6));
    std::printf("\n");
  }
  std::fflush(stdout);
}

void Deep(const QString &base, const QList<int> &sizes) {
  QList<double> locate, load;
  for (const int n : sizes) {
    QString path = base;
    for (int i = 0; i < n; ++i)
      path += QStringLiteral("/a");
    locate << Seconds([&] { (void)LocateVolume(path); });
    TTaskModel model;
    model.SetTaskDefaults();
    model.Settings.Destination = base + QStringLiteral("/dest");
    TExtensionList entry(model.NewPeriod, sdmNormal);
    entry.VPath = entry.SPath = path;
    entry.Selected = true;
    model.Dirs.push_back(entry);
    const QString task = base + QStringLiteral("/Deep-%1.buj").arg(n);
    if (!model.SaveTaskFile(task))
      Fail(QStringLiteral("cannot write the task"));
    load << Seconds([&] {
      TTaskModel loaded;
      (void)loaded.LoadTaskFile(task, true, iaQuiet);
    });
  }
  Report("locate", sizes, locate);
  Report("load", sizes, load);
}

// The settings folders of a private machine below home.
void MakeMachine(const QString &home) {
  for (const char *sub : {"home", "config/KelBackup6", "data", "runtime", "tmp"})
    QDir().mkpath(home + u'/' + QLatin1String(sub));
  QFile::setPermissions(home + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A task of plain copies of <home>/src into one folder, saved as
// <home>/<name>.buj with what configure sets; its path.
QString SaveTask(const QString &home, const QString &name,
                 const std::function<void(TTaskSettings &)> &configure) {
  TTaskModel model;
  model.SetTaskDefaults();
  model.Settings.Compress = false;
  model.Settings.DestMode = dsmOneDir;
  configure(model.Settings);
  TExtensionList entry(model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = home + QStringLiteral("/src");
  entry.Selected = true;
  model.Dirs.push_back(entry);
  const QString task = home + u'/' + name + QStringLiteral(".buj");
  if (!model.SaveTaskFile(task))
    Fail(QStringLiteral("cannot write the task"));
  return task;
}

// Runs the task with KelBackup on the machine below home; the run's time.
double RunTask(const QString &program, const QString &home, const QString &task) {
  QProcess p;
  p.setProcessEnvironment(MachineEnvironment(home));
  p.setProcessChannelMode(QProcess::MergedChannels);
  const double seconds = Seconds([&] {
    p.start(program, {task, QStringLiteral("/force")});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
      Fail(QStringLiteral("KelBackup did not end: ") + QString::fromUtf8(p.readAll()));
  });
  if (p.exitCode() != 0)
    Fail(QStringLiteral("KelBackup ended with %1").arg(p.exitCode()));
  return seconds;
}

void Walk(const QString &dir, const QString &program, const QList<int> &sizes) {
  QList<double> times;
  for (const int n : sizes) {
    const QString home = dir + QStringLiteral("/walk-%1").arg(n);
    MakeMachine(home);
    QString path = home + QStringLiteral("/src");
    const auto write = [](const QString &file) {
      QFile f(file);
      if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
        Fail(QStringLiteral("cannot write ") + file);
    };
    QDir().mkpath(path);
    write(path + QStringLiteral("/top.txt"));
    for (int i = 0; i < n; ++i)
      path += QStringLiteral("/d");
    if (!QDir().mkpath(path))
      Fail(QStringLiteral("cannot make the tree"));
    write(path + QStringLiteral("/bottom.txt"));
    const QString task = SaveTask(home, QStringLiteral("Walk"), [&home](TTaskSettings &s) {
      s.Destination = home + QStringLiteral("/dest");
    });
    times << RunTask(program, home, task);
  }
  Report("walk", sizes, times);
}

void Refused(const QString &dir, const QString &program, const QList<int> &sizes) {
  QList<double> times;
  for (const int n : sizes) {
    const QString listing = dir + QStringLiteral("/listing-%1.txt").arg(n);
    QFile f(listing);
    if (!f.open(QIODevice::WriteOnly))
      Fail(QStringLiteral("cannot write ") + listing);
    for (int i = 0; i < n; ++i)
      f.write("type=file;size=1; x/../evil" + QByteArray::number(i) + "\r\n");
    f.close();
    TServer server(QStringLiteral("scripted_ftp.py"), {QStringLiteral("--listing"), listing});
    const QString home = dir + QStringLiteral("/machine-%1").arg(n);
    MakeMachine(home);
    QDir().mkpath(home + QStringLiteral("/src"));
    QFile src(home + QStringLiteral("/src/a.txt"));
    if (!src.open(QIODevice::WriteOnly) || src.write("a") != 1)
      Fail(QStringLiteral("cannot write the source"));
    src.close();
    const QString task = SaveTask(home, QStringLiteral("Refused"), [&server](TTaskSettings &s) {
      s.Medium = TDestMedium::Server;
      s.FtpPar.Host = QStringLiteral("127.0.0.1");
      s.FtpPar.Port = server.Port();
      s.FtpPar.Username = QStringLiteral("user");
      s.FtpPar.Password = "secret";
      s.FtpPar.Directory = QStringLiteral("/");
      s.FtpPar.UseTimeOffset = false;
    });
    QProcess p;
    p.setProcessEnvironment(MachineEnvironment(home));
    p.setProcessChannelMode(QProcess::MergedChannels);
    times << Seconds([&] {
      p.start(program, {task, QStringLiteral("/force")});
      if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        Fail(QStringLiteral("KelBackup did not end: ") + QString::fromUtf8(p.readAll()));
    });
    const QFileInfo log(home + QStringLiteral("/config/KelBackup6/KelBackup.log"));
    std::printf("refused  n=%8d  exit code %d, log %lld bytes\n", n, p.exitCode(),
                static_cast<long long>(log.size()));
    if (qEnvironmentVariableIsSet("KELBRIN_BENCH_SHOWLOG")) {
      QFile text(log.filePath());
      if (text.open(QIODevice::ReadOnly))
        std::printf("%s\n", text.readAll().constData());
    }
  }
  Report("refused", sizes, times);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QString program = QStringLiteral(KELBACKUP_PROGRAM);
  if (const qsizetype i = args.indexOf(QStringLiteral("--program")); i >= 0 && i + 1 < args.size())
    program = args[i + 1];
  QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/kelbrin-scalebench-XXXXXX"));
  if (!tmp.isValid())
    Fail(QStringLiteral("no temporary folder"));
  Deep(tmp.path(), Sizes(args, QStringLiteral("--deep"), {4000, 8000, 16000}));
  Walk(tmp.path(), program, Sizes(args, QStringLiteral("--walk"), {500, 1000, 2000}));
  Refused(tmp.path(), program, Sizes(args, QStringLiteral("--refused"), {50000, 100000, 200000}));
  return 0;
}
