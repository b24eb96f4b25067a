/*
 * Runs a server script as a child process and turns its standard output into events. Start waits
 * for the READY line; after that WaitFor pulls lines through ReadLine, which gathers bytes in
 * FPending until a newline is there. Nothing is read in the background, so Events() grows only
 * while WaitFor runs.
 */
#include "network/NetTestServers.h"

#include "common/TestSupport.h"

#include <QDeadlineTimer>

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
    // An ended process fails the read only once its buffered output is used up.
    if (FProcess->state() == QProcess::NotRunning && FProcess->bytesAvailable() == 0)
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
  if (!FProcess->waitForStarted(10000) || !ReadLine(line, 30000) ||
      !line.startsWith(QStringLiteral("READY "))) {
    // Stop destroys the process, so its error output is collected first.
    FError = QStringLiteral("%1 did not start: %2 %3")
                 .arg(script, line, QString::fromUtf8(FProcess->readAllStandardError()));
    Stop();
    return false;
  }
  // "READY " has six characters: "READY 40123" gives 40123. Text that is no number gives 0, which
  // counts as failure.
  FPort = static_cast<quint16>(line.mid(6).toUInt());
  return FPort != 0;
}

QString TScriptServer::WaitFor(const QString &prefix, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    // FConsumed moves past lines that do not match as well, so a later call cannot find a line
    // that an earlier one skipped.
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
  // The paths are set only after the script succeeded; a failure leaves them as they were.
  CaFile = folder + QStringLiteral("/ca.pem");
  ServerCert = folder + QStringLiteral("/server.pem");
  ServerKey = folder + QStringLiteral("/server.key");
  SelfSignedCert = folder + QStringLiteral("/selfsigned.pem");
  SelfSignedKey = folder + QStringLiteral("/selfsigned.key");
  OtherHostCert = folder + QStringLiteral("/otherhost.pem");
  OtherHostKey = folder + QStringLiteral("/otherhost.key");
  return true;
}

} // namespace kelbrin::test
