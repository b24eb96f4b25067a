#include "common/NetTestServers.h"

#include "common/TestSupport.h"
#include "common/VsftpdConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelbrin::test {

QString ServerScript(const QString &name) {
  return QStringLiteral(KELBRIN_SOURCE_DIR "/tests/network/servers/") + name;
}

TScriptServer::~TScriptServer() {
  Stop();
}

bool TScriptServer::ReadLine(QString &line, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    const qsizetype end = FPending.indexOf('\n');
    if (end >= 0) {
      line = QString::fromUtf8(FPending.left(end)).trimmed();
      FPending.remove(0, end + 1);
      return true;
    }
    // Output an event loop has already read in waits in the buffer; waiting
    // for more would miss it.
    if (FProcess->bytesAvailable() > 0) {
      FPending += FProcess->readAllStandardOutput();
      continue;
    }
    if (FProcess->state() == QProcess::NotRunning)
      return false;
    if (!FProcess->waitForReadyRead(
            static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) &&
        deadline.hasExpired())
      return false;
    FPending += FProcess->readAllStandardOutput();
  }
}

bool TScriptServer::Start(const QString &script, const QStringList &args) {
  Stop();
  FProcess = std::make_unique<QProcess>();
  FProcess->setProcessChannelMode(QProcess::SeparateChannels);
  FProcess->start(SystemPython(), QStringList{ServerScript(script)} + args);
  QString line;
  if (!FProcess->waitForStarted(WaitBudgetMs()) || !ReadLine(line, WaitBudgetMs()) ||
      !line.startsWith(QStringLiteral("READY "))) {
    FError = QStringLiteral("%1 did not start: %2 %3")
                 .arg(script, line, QString::fromUtf8(FProcess->readAllStandardError()));
    Stop();
    return false;
  }
  FPort = static_cast<quint16>(line.mid(6).toUInt());
  return FPort != 0;
}

QString TScriptServer::WaitFor(const QString &prefix, int timeoutMs) {
  const QDeadlineTimer deadline(WaitBudgetMs(timeoutMs));
  for (;;) {
    while (FConsumed < FEvents.size()) {
      const QString &event = FEvents.at(FConsumed++);
      if (event.startsWith(prefix))
        return event;
    }
    QString line;
    if (!FProcess ||
        !ReadLine(line, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
      return QString();
    FEvents << line;
  }
}

void TScriptServer::Stop() {
  if (!FProcess)
    return;
  FProcess->kill();
  FProcess->waitForFinished(10000);
  FProcess.reset();
}

bool TTestPki::Make(const QString &folder) {
  const TToolResult r =
      RunTool(SystemPython(), {ServerScript(QStringLiteral("make_pki.py")), folder});
  if (r.ExitCode != 0)
    return false;
  Use(folder);
  return true;
}

void TTestPki::Use(const QString &folder) {
  CaFile = folder + QStringLiteral("/ca.pem");
  ServerCert = folder + QStringLiteral("/server.pem");
  ServerKey = folder + QStringLiteral("/server.key");
  SelfSignedCert = folder + QStringLiteral("/selfsigned.pem");
  SelfSignedKey = folder + QStringLiteral("/selfsigned.key");
  OtherHostCert = folder + QStringLiteral("/otherhost.pem");
  OtherHostKey = folder + QStringLiteral("/otherhost.key");
}

namespace {
// Making the certificates costs Python more than a second of CPU time, and
// most network tests run in a process of their own: the processes of one
// build folder share one set, made by the first that needs it. The set lives
// in <build>/test-pki/<period>-<script digest>: a new one every ten days
// (the certificates are valid for thirty) and whenever make_pki.py changes.
// It is made in a folder of its own and renamed into place, so a process
// never sees half a set; when two make it at once, the first rename wins and
// the other process uses that set. Sets two periods old are removed.
QString MakeSharedPki(TTestPki &pki) {
  const QString root = QStringLiteral(KELBRIN_BINARY_DIR "/test-pki");
  QFile script(ServerScript(QStringLiteral("make_pki.py")));
  if (!script.open(QIODevice::ReadOnly))
    return QString();
  const qint64 period = QDateTime::currentSecsSinceEpoch() / (10 * 24 * 3600);
  const QString name =
      QString::number(period) + u'-' +
      QString::fromLatin1(
          QCryptographicHash::hash(script.readAll(), QCryptographicHash::Sha256).toHex().left(16));
  const QString dir = root + u'/' + name;
  if (!QFileInfo::exists(dir) && QDir().mkpath(root)) {
    QTemporaryDir made(root + QStringLiteral("/making-XXXXXX"));
    if (made.isValid() && pki.Make(made.path()) &&
        ::rename(QFile::encodeName(made.path()).constData(), QFile::encodeName(dir).constData()) ==
            0)
      made.setAutoRemove(false);
    for (const QString &old : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (old.section(u'-', 0, 0).toLongLong() < period - 1 && !old.startsWith(u"making-"))
        QDir(root + u'/' + old).removeRecursively();
    }
  }
  if (!QFileInfo::exists(dir + QStringLiteral("/otherhost.key")))
    return QString();
  pki.Use(dir);
  return dir;
}

// Where a build folder cannot hold the set, each process makes its own.
struct TSharedPki {
  QTemporaryDir Own;
  TTestPki Pki;
  QString Dir;
  TSharedPki() {
    Dir = MakeSharedPki(Pki);
    if (Dir.isEmpty()) {
      Dir = Own.path();
      EXPECT_TRUE(Pki.Make(Dir)) << "the test certificates could not be made";
    }
  }
};

const TSharedPki &SharedPki() {
  static const TSharedPki shared;
  return shared;
}
} // namespace

const TTestPki &SharedTestPki() {
  return SharedPki().Pki;
}

QString SharedTestPkiDir() {
  return SharedPki().Dir + u'/';
}

// ---- SMTP and HTTPS ---------------------------------------------------------

QJsonObject ParseMail(const QString &file) {
  const TToolResult r =
      RunTool(SystemPython(), {ServerScript(QStringLiteral("parse_mail.py")), file});
  return QJsonDocument::fromJson(r.Out).object();
}

// ---- FTP servers ------------------------------------------------------------

bool StartFtpServer(TScriptServer &server, const QString &root, const QString &tls,
                    const QString &cert, const QString &key, const QStringList &extra) {
  QStringList args{QStringLiteral("--root"), root, QStringLiteral("--tls"), tls};
  if (!cert.isEmpty())
    args << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
  return server.Start(QStringLiteral("ftp_server.py"), args + extra);
}

namespace {
// A socket bound to 127.0.0.1 with a free port (0 when that failed).
int BoundLoopbackSocket(quint16 &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  return fd;
}

// A port that was free a moment ago (vsftpd cannot report the one it took).
quint16 FreePort() {
  quint16 port = 0;
  const int fd = BoundLoopbackSocket(port);
  if (fd >= 0)
    ::close(fd);
  return port;
}

bool PortAnswers(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}
} // namespace

TSilentServer::TSilentServer() {
  FFd = BoundLoopbackSocket(FPort);
  if (FFd >= 0 && (FPort == 0 || ::listen(FFd, 8) != 0))
    FPort = 0;
}

TSilentServer::~TSilentServer() {
  if (FFd >= 0)
    ::close(FFd);
}

TVsftpdServer::~TVsftpdServer() {
  Stop();
}

bool TVsftpdServer::Start(const QString &workDir, int maxPerIp) {
  const QString exe = QStringLiteral("/usr/sbin/vsftpd");
  if (!QFile::exists(exe)) {
    FError = QStringLiteral("vsftpd is not installed");
    return false;
  }
  if (::geteuid() != 0) {
    FError = QStringLiteral("vsftpd needs root to run (it chroots its sessions)");
    return false;
  }
  // vsftpd refuses a chroot that its user can write; uploads go below it.
  FRoot = workDir + QStringLiteral("/vsroot");
  QDir().mkpath(FRoot + QStringLiteral("/pub"));
  QFile::setPermissions(FRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                   QFile::ExeGroup);
  QFile::setPermissions(FRoot + QStringLiteral("/pub"), QFileDevice::Permissions(0x7777));
  QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));
  FPort = FreePort();
  const QString conf = workDir + QStringLiteral("/vsftpd.conf");
  QFile f(conf);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(VsftpdConfig(FPort, FRoot, maxPerIp));
  f.close();
  FProcess = std::make_unique<QProcess>();
  FProcess->start(exe, {conf});
  if (!FProcess->waitForStarted(WaitBudgetMs())) {
    FError = QStringLiteral("vsftpd did not start");
    return false;
  }
  // Ready when the port answers.
  const QDeadlineTimer deadline(WaitBudgetMs());
  while (!PortAnswers(FPort)) {
    if (FProcess->state() == QProcess::NotRunning || deadline.hasExpired()) {
      FError = QStringLiteral("vsftpd did not listen: ") +
               QString::fromUtf8(FProcess->readAllStandardError());
      Stop();
      return false;
    }
    FProcess->waitForFinished(20);
  }
  return true;
}

void TVsftpdServer::Stop() {
  if (!FProcess)
    return;
  FProcess->kill();
  FProcess->waitForFinished(10000);
  FProcess.reset();
}

} // namespace kelbrin::test
