#pragma once
// The server of a destination on a server (TDestServer): the run's one
// connection (a TServerConnection that the store library's factory makes for
// the run's medium) with its passwords, the certificate check and the base
// folder (with the command line's sub-folder and the step folder of an
// alternating schedule), a lost connection, the names a listing refused, and its end.
// The connection is made by Connect only after the passwords are known: a
// run that cannot ask (unattended) and has no stored password ends with exit
// code 2 and a log line, never asking; a password prompt that a person
// cancels ends the run as cancelled (5). The server certificate is checked
// before any user name or password is sent; only a window run of a task that
// asks for confirmation (CertVerify 1) shows an unknown certificate to the
// user. Names that a server lists and that could leave their folder are
// never used (the client refuses them; each is logged as a warning once per
// run).
// Threads: the run's thread.

#include "run/RunDestination.h"

#include <QSet>
#include <QString>

#include <memory>

namespace kelbrin {

class TServerConnection;
struct TCerticateInfo;
struct TFtpParams;

class TDestServer {
public:
  explicit TDestServer(const TDestInputs &Inputs);
  ~TDestServer();
  TDestServer(const TDestServer &) = delete;
  TDestServer &operator=(const TDestServer &) = delete;

  // Connects to the task's server (its passwords taken, its certificate
  // checked, its greeting logged) and enters the base folder: the task's
  // folder (its placeholders expanded with Volume, the first source folder's
  // label) with the command line's sub-folder, which Display (the destination
  // as shown) gets too. False when the folder loop must be skipped (exit code,
  // the run's failure or a cancel are set).
  [[nodiscard]] bool Connect(const QString &Volume, QString &Display);
  // Enters (creating it, unless the run simulates) the step folder of an
  // alternating schedule below the base folder, which becomes the base.
  [[nodiscard]] bool EnterStepFolder(const QString &Folder);
  // The connection, while there is one (nullptr before Connect and after Drop).
  TServerConnection *Connection() const { return FConnection.get(); }
  // The run's connection stands (Connect made it and the run has not dropped it).
  bool Connected() const { return FConnection != nullptr; }
  // The local file LocalPath copied as Name into the server's current
  // folder: 0, else the connection's error code (FtpErrConnect without one).
  [[nodiscard]] int CopyFile(const QString &LocalPath, const QString &Name);
  // Closes the connection (it stays for a later reconnect); never fails.
  void Close();
  // The connection rests while the run works long without it (an archive
  // is built): closed, and made again by the store's next call that needs it.
  void Rest();
  // Closes and frees the connection: the run is over.
  void Drop();
  // The absolute server folder of the base.
  const QString &Base() const { return FBase; }
  // The connection's words for its loss (TRunDestination::ConnectionLost).
  QString LostDetail();
  // Names of the last listing that the client refused: one warning each,
  // once per run and server folder.
  void LogRefusedNames();

private:
  TDestInputs F;
  std::unique_ptr<TServerConnection> FConnection;
  QString FBase;
  QSet<QString> FRefusedNames; // server paths already reported in this run
  // -- the steps of Connect --
  // The passwords of the connection and its proxy: the stored ones, else
  // asked; false when the run ends here.
  bool TakePasswords(TFtpParams &Par);
  // Shows an unknown server certificate; true when the user accepts it (and
  // pins it in the task when asked to).
  bool ConfirmCertificate(const TCerticateInfo &Info);
  void WriteConnectionLines();
  // The base folder entered and, with the command line's sub-folder, made;
  // Folder: the folder a failure names.
  bool EnterBaseFolder(const TFtpParams &Par, const QString &Volume, QString &Display,
                       QString &Folder);
};

} // namespace kelbrin
