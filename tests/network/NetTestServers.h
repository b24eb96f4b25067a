#pragma once
// Servers of the network tests, started by the tests on 127.0.0.1 with a free
// port and stopped when the object goes: scripts of tests/network/servers run
// by Debian's Python. A script prints "READY <port>" when it listens and then
// one line per event it wants the test to see; the test waits for those lines
// (a gate, never a sleep).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace kelbrin::test {

// Full path of a script in tests/network/servers.
QString ServerScript(const QString &name);

class TScriptServer {
public:
  TScriptServer() = default;
  ~TScriptServer();
  TScriptServer(const TScriptServer &) = delete;
  TScriptServer &operator=(const TScriptServer &) = delete;

  // Starts the script and waits for its ready line; false with Error() when
  // it did not come.
  [[nodiscard]] bool Start(const QString &script, const QStringList &args);
  quint16 Port() const { return FPort; }
  QString Error() const { return FError; }
  // Waits for the next event line that begins with prefix and returns it;
  // lines before it are kept in Events(). Empty when none came in time.
  QString WaitFor(const QString &prefix, int timeoutMs = 20000);
  // Every event line read so far.
  const QStringList &Events() const { return FEvents; }
  void Stop();

private:
  bool ReadLine(QString &line, int timeoutMs);

  std::unique_ptr<QProcess> FProcess;
  QByteArray FPending;
  QStringList FEvents;
  qsizetype FConsumed = 0; // events that WaitFor has passed over
  quint16 FPort = 0;
  QString FError;
};

// The certificates of make_pki.py in a folder that the caller keeps.
struct TTestPki {
  QString CaFile;
  QString ServerCert, ServerKey;         // trusted, for localhost and 127.0.0.1
  QString SelfSignedCert, SelfSignedKey; // localhost, untrusted
  QString OtherHostCert, OtherHostKey;   // trusted, for another host name
  [[nodiscard]] bool Make(const QString &folder);
};

} // namespace kelbrin::test
