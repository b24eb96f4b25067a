#pragma once
// Servers of the network, run and e2e tests, started by the tests on
// 127.0.0.1 with a free port and stopped when the object goes: scripts of
// tests/network/servers run by Debian's Python. A script prints
// "READY <port>" when it listens and then one line per event it wants the
// test to see; the test waits for those lines (a gate, never a sleep).

#include <QByteArray>
#include <QJsonObject>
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
  QString WaitFor(const QString &prefix, int timeoutMs = 0);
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
  // Makes the set in folder and points at it.
  [[nodiscard]] bool Make(const QString &folder);
  // Points at the set that Make wrote into folder earlier.
  void Use(const QString &folder);
};

// The certificates shared by the test processes of a build folder (made by
// the first process that needs them, in <build>/test-pki; read only); a test
// fails when they cannot be made.
const TTestPki &SharedTestPki();
// The folder of SharedTestPki, with a trailing "/".
QString SharedTestPkiDir();

// A server on 127.0.0.1 that takes connections (the kernel queues them) and
// never says a word: a peer that hangs. Port() is 0 when it could not listen.
class TSilentServer {
public:
  TSilentServer();
  ~TSilentServer();
  TSilentServer(const TSilentServer &) = delete;
  TSilentServer &operator=(const TSilentServer &) = delete;
  quint16 Port() const { return FPort; }

private:
  int FFd = -1;
  quint16 FPort = 0;
};

// ---- SMTP and HTTPS ---------------------------------------------------------

// A message file as Python's email package reads it (parse_mail.py): headers
// decoded, the body text, attachments with their bytes in base64. Empty when
// the parser failed.
QJsonObject ParseMail(const QString &file);

// ---- FTP servers ------------------------------------------------------------

// pyftpdlib (servers/ftp_server.py) serving root for "user"/"secret". tls:
// "none", "explicit", "required" or "implicit", with the certificate and key
// to present. Extra arguments go to the script ("--drop-stor").
[[nodiscard]] bool StartFtpServer(TScriptServer &server, const QString &root,
                                  const QString &tls = QStringLiteral("none"),
                                  const QString &cert = QString(), const QString &key = QString(),
                                  const QStringList &extra = {});

// vsftpd in the foreground on 127.0.0.1, anonymous with uploads into root
// (its folder "pub"), as CI runs it (root; it chroots its sessions), with the
// configuration of VsftpdConfig.h. Stopped with the object.
class TVsftpdServer {
public:
  ~TVsftpdServer();
  // False with Error() when vsftpd is missing or does not come up.
  // maxPerIp > 0: at most that many connections at once (VsftpdConfig.h).
  [[nodiscard]] bool Start(const QString &workDir, int maxPerIp = 0);
  quint16 Port() const { return FPort; }
  // The folder clients see as "/"; uploads go to its "pub".
  QString Root() const { return FRoot; }
  QString Error() const { return FError; }
  void Stop();

private:
  std::unique_ptr<QProcess> FProcess;
  quint16 FPort = 0;
  QString FRoot;
  QString FError;
};

} // namespace kelbrin::test
