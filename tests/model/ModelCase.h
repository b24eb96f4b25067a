#pragma once
// The case folder of one story and the built KelBackup run in it: a private
// home, settings, runtime, data, cache and temporary folder, no display and
// no session; as uid 65534 (the case folder handed to it) where the test
// runs as root, else as the user who runs the test. In the run on a server
// (KELBRIN_MODEL_FTP=1) the case also starts an FTP server on loopback whose
// root is the case folder: the jobs reach "backup" as its folder "/backup",
// and the model reads what the server wrote from the disk.

#include "common/NetTestServers.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace kelbrin::model {

struct TProgramRun {
  bool Finished = false;
  int ExitCode = -1;
  QByteArray Output; // standard output and error
  QByteArray Log;    // what the run added to the program's log
};

class TCase {
public:
  TCase();
  ~TCase();
  TCase(const TCase &) = delete;
  TCase &operator=(const TCase &) = delete;

  bool Ready() const { return !FRoot.isEmpty() && (!Ftp() || FServer.Port() != 0); }
  // The port of the case's FTP server; 0 where the backup is a local folder.
  quint16 FtpPort() const { return FServer.Port(); }
  const QByteArray &Root() const { return FRoot; }
  // The root without its leading '/': where a backup by full paths puts it.
  QByteArray RootPath() const { return FRoot.mid(1); }
  QByteArray Path(const QByteArray &rel) const { return FRoot + '/' + rel; }
  // Writes a job file into "tasks/" and returns its path.
  QString WriteJob(const QByteArray &name, const QByteArray &text) const;
  // Hands everything below the case folder to the program's user.
  void HandOver() const;
  // Runs KelBackup with args; a run that has not ended within limitMs is
  // killed.
  TProgramRun Run(const QStringList &args, int limitMs = 180000) const;
  // The folders of the case that belong to the program and the test, not to
  // the jobs (settings, runtime, temporary, jobs, data and cache).
  static QList<QByteArray> Private();
  static bool AsOtherUser();
  // Whether the stories back up to an FTP server (KELBRIN_MODEL_FTP=1).
  static bool Ftp();
  // The program to run: the build's, or a copy the program's user can reach.
  static QString Program();

private:
  QByteArray FRoot;
  QProcessEnvironment FEnv;
  test::TScriptServer FServer;
};

} // namespace kelbrin::model
