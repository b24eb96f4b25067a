#include "model/ModelCase.h"

#include "model/ModelTree.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::model {

namespace {

constexpr uid_t Nobody = 65534;

int HandOne(const char *path, const struct stat *, int, struct FTW *) {
  const int rc = ::lchown(path, Nobody, Nobody);
  return rc; // a failure stops the walk: the run then shows what it could not reach
}

// The logs of the program and of each kind of job, by name and size.
std::map<QByteArray, qsizetype> Logs(const QByteArray &root) {
  std::map<QByteArray, qsizetype> out;
  const QByteArray folder = root + "/config/KelBackup6";
  if (DIR *dir = ::opendir(folder.constData())) {
    while (const dirent *entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name.endsWith(".log"))
        out[folder + '/' + name] = ReadAll(folder + '/' + name).size();
    }
    ::closedir(dir);
  }
  return out;
}

} // namespace

TCase::TCase() {
  // Not the test's own temporary folder: the program's user must reach it.
  QByteArray base = qgetenv("KELBRIN_MODEL_DIR");
  if (base.isEmpty())
    base = "/tmp";
  QByteArray pattern = base + "/kelbrin-model-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return;
  FRoot = pattern;
  ::chmod(FRoot.constData(), 0755);
  for (const char *dir :
       {"home", "config", "runtime", "tmp", "tasks", "xdg-data", "xdg-cache", "backup", "restore"})
    ::mkdir(Path(dir).constData(), 0755);
  ::chmod(Path("runtime").constData(), 0700);
  FEnv = QProcessEnvironment::systemEnvironment();
  for (const char *name :
       {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_ID", "LD_PRELOAD",
        "FAKETIME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_QPA_PLATFORM"})
    FEnv.remove(QString::fromLatin1(name));
  const auto set = [&](const char *name, const QByteArray &rel) {
    FEnv.insert(QString::fromLatin1(name), QString::fromUtf8(Path(rel)));
  };
  set("HOME", "home");
  set("XDG_CONFIG_HOME", "config");
  set("XDG_RUNTIME_DIR", "runtime");
  set("XDG_DATA_HOME", "xdg-data");
  set("XDG_CACHE_HOME", "xdg-cache");
  set("TMPDIR", "tmp");
  FEnv.insert("TZ", "Europe/Berlin");
  FEnv.insert("LANG", "C.UTF-8");
  FEnv.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QString::fromUtf8(Path("no-system-bus")));
  // The server runs as the test's user with its umask: it gives what it
  // writes its own modes (0644, folders 0755).
  if (Ftp())
    (void)test::StartFtpServer(FServer, QString::fromUtf8(FRoot), QStringLiteral("none"), {}, {},
                               {QStringLiteral("--quiet")});
}

TCase::~TCase() {
  FServer.Stop();
  if (!FRoot.isEmpty() && qEnvironmentVariableIsEmpty("KELBRIN_MODEL_KEEP"))
    RemoveTree(FRoot);
}

QString TCase::WriteJob(const QByteArray &name, const QByteArray &text) const {
  const QByteArray path = Path("tasks/" + name);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
      ::unlink(path.constData());
    ::close(fd);
  }
  if (AsOtherUser() && ::lchown(path.constData(), Nobody, Nobody) != 0)
    ::unlink(path.constData()); // the run then fails on a missing job, which the story reports
  return QString::fromUtf8(path);
}

void TCase::HandOver() const {
  if (AsOtherUser())
    ::nftw(FRoot.constData(), HandOne, 32, FTW_PHYS);
}

bool TCase::AsOtherUser() {
  return ::geteuid() == 0;
}

bool TCase::Ftp() {
  return qgetenv("KELBRIN_MODEL_FTP") == "1";
}

QList<QByteArray> TCase::Private() {
  return {"config", "runtime", "tmp", "tasks", "xdg-data", "xdg-cache"};
}

QString TCase::Program() {
  // The program's user must reach the build's program: where its folders
  // are closed to others (a checkout below root's home), a copy in the
  // temporary folder serves.
  static const QString program = [] {
    // KELBRIN_MODEL_PROGRAM runs the stories against another build.
    const QString other = qEnvironmentVariable("KELBRIN_MODEL_PROGRAM");
    const QString built = other.isEmpty() ? QStringLiteral(KELBACKUP_PROGRAM) : other;
    if (!AsOtherUser())
      return built;
    QProcess probe;
    probe.start("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "test", "-x", built});
    if (probe.waitForFinished(30000) && probe.exitCode() == 0)
      return built;
    const QString copy = QStringLiteral("/tmp/kelbrin-model-program-%1").arg(::getpid());
    ::mkdir(copy.toUtf8().constData(), 0755);
    static const struct TGone {
      QByteArray Folder;
      ~TGone() { RemoveTree(Folder); }
    } gone{copy.toUtf8()};
    const QString target = copy + "/KelBackup";
    QFile::remove(target);
    QFile::copy(built, target);
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOther |
                                      QFileDevice::ReadOther);
    return target;
  }();
  return program;
}

TProgramRun TCase::Run(const QStringList &args, int limitMs) const {
  const std::map<QByteArray, qsizetype> before = Logs(FRoot);
  QProcess process;
  process.setProcessEnvironment(FEnv);
  process.setWorkingDirectory(QString::fromUtf8(Path("home")));
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QString program = Program();
  if (AsOtherUser())
    process.start("setpriv",
                  QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} +
                      args);
  else
    process.start(program, args);
  TProgramRun run;
  if (!process.waitForStarted(30000))
    return run;
  run.Finished = process.waitForFinished(limitMs);
  if (!run.Finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = process.readAll();
  for (const auto &[log, size] : Logs(FRoot)) {
    const auto was = before.find(log);
    run.Log += ReadAll(log).mid(was == before.end() ? 0 : was->second);
  }
  return run;
}

} // namespace kelbrin::model
