#pragma once
// The FTP side of the run tests: pyftpdlib servers on the loopback interface
// (plain, explicit TLS required, implicit TLS, one with an untrusted
// certificate and one that refuses commands by a rules file), each started
// when a test of the process first needs it and stopped at the process's
// end, all serving one folder; and a run fixture whose task backs up to a
// folder of its own on one of them.
//
// The servers trust nobody but the test certificates: the fixture points the
// program folder (where the run finds "kelbackroot.pem") at the test CA.

#include "RunTestSupport.h"

#include "common/NetTestServers.h"

#include <QString>
#include <QStringList>

namespace kelbrin::test {

enum TFtpKind : int { fkPlain, fkExplicit, fkImplicit, fkUntrusted, fkRefusing };

// The running server of a kind (started on first use); null with a failed
// expectation when it cannot start.
TScriptServer *FtpServer(TFtpKind kind);
// The folder every server serves.
QString FtpServerRoot();
// The rules of the refusing server: lines "CMD glob" (see ftp_server.py).
void SetFtpRefusals(const QStringList &rules);
// The commands the server received since the last call for that server
// (fenced by a probe connection of its own, so that none is missed).
QStringList TakeFtpCommands(TFtpKind kind);

class TFtpRunFixture : public TRunFixture {
public:
  // A task that backs up the folder "src" (with Files) to the server folder
  // "/<folder>" of kind; plain copies, a verbose log.
  TFtpRunFixture(TFtpKind kind, const QString &folder,
                 const std::vector<std::pair<QString, QByteArray>> &files = {});
  // The server's file rel below the task's server folder.
  QString ServerPath(const QString &rel = QString()) const;
  QByteArray ServerFile(const QString &rel) const;
  // Files below the task's server folder (relative paths, sorted).
  QStringList ServerFiles() const;
  QString Folder;
  TFtpKind Kind;
};

// Sets a file's last write time to Unix seconds.
void SetFileMTime(const QString &path, qint64 seconds);

} // namespace kelbrin::test
