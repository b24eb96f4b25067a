#pragma once
// TFtpConnection (the FTP client's TServerConnection, ServerConnection.h):
// the one connection of a backup run to its FTP destination
// (and of a restore, verify or clean-up job or the task editor's removal of
// a backup, ConnectJob), and the only owner of its client. It makes the client with the program's
// certificate set and the task's settings (passive or active transfers,
// TLS, time-outs, proxy, the server's name rules), connects it with the
// task's attempts (the server certificate checked before any user name or
// password is sent; an unknown one is offered to the confirmation the run
// gives, and only when it gives one), makes it again when it is lost, and
// hands it to the FTP store (TFtpStore over Client()), which makes the FTP
// workers on it and asks it for the uploads ahead. The run's steps reach the
// server through the store; only the run's destination (its connect, login,
// base folder and end) uses this object, and none the client itself.
//
// The calls below keep the client's own names for what they do (IndyError,
// ChangeToDir, ...), so that the log's texts and the commands sent stay
// those of the client.
//
// Threads: the run's thread; a worker uses the connection while the run's
// thread waits for it.

#include "store/ServerConnection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

class TExtFtp;
class TUserInteraction;
class TFtpUploadAhead;
struct TCerticateInfo;
struct TFtpParams;

class TFtpConnection final : public TServerConnection {
public:
  ~TFtpConnection() override;
  TFtpConnection(const TFtpConnection &) = delete;
  TFtpConnection &operator=(const TFtpConnection &) = delete;

  // ---- Making the connection ----
  // The client with the program's certificates, its temporary folder and
  // protocol log (LogFile) and the task's settings (Par: transfer mode, TLS,
  // time-outs, name rules). Confirm (may be empty) is asked about an
  // unknown server certificate.
  TFtpConnection(const TFtpParams &Par, const QString &LogFile, TConfirmCertificate Confirm);
  // The user name and password of Par ("anonymous" without a user name)
  // and its proxy, when it has one: before DoConnect.
  void SetLogin(const TFtpParams &Par) override;
  // The connection of a restore, verify or clean-up job and of the task
  // editor's removal of a backup: the program's protocol log, no question
  // about an unknown server certificate (only a stored or trusted one
  // passes), a password that Par lacks (and its proxy's) asked of Asker
  // (the job's: an unattended job's answers none), Par's attempts, then its
  // server folder entered (made when missing). False (Connection empty)
  // without a host or user, when a password is not given, or when the
  // connection or the folder fails.
  [[nodiscard]] static bool ConnectJob(const TFtpParams &Par, TUserInteraction &Asker,
                                       std::unique_ptr<TFtpConnection> &Connection);
  // Up to Attempts attempts (at least one), the certificate checked.
  [[nodiscard]] bool DoConnect(int Attempts) override;
  // QUIT (when possible) and close; the store opens it again when next used.
  void Disconnect() override;
  // Disconnect, and the protocol log closed (the end of a run).
  void Close() override;

  // ---- What the connection says ----
  // The first error since the last call (then cleared): the client's text.
  QString IndyError() override;
  int LastResponseCode() const override;
  QString Username() const override;
  QString Greeting() const override;
  // The server's answer to STAT: its code (0 none) and lines.
  void QueryStatus(int &Code, QStringList &Lines) override;
  QString GetCapabilitiesString() const override;
  // Names of the last listing that the client refused (never used).
  const QStringList &RefusedNames() const override;

  // ---- Server folders ----
  QString CurrentDir() const override;
  [[nodiscard]] bool ChangeToDir(const QString &Dir) override;
  // The folder entered, made with its missing parents first.
  [[nodiscard]] bool ForceDir(const QString &Dir) override;
  // The task's base folder entered (made when missing).
  [[nodiscard]] bool SetRemoteDir(const QString &Dir) override;
  // The folder Name with everything below it (Count: the files deleted);
  // with DelRoot Name itself too.
  [[nodiscard]] bool DeleteTree(const QString &Name, bool DelRoot, int &Count);

  // ---- Transfers on this connection ----
  // Uploads the local file Source as Name into the current folder: 0 or
  // the file-operation code.
  int CopyFile(const QString &Source, const QString &Name) override;
  // The FTP store on Base over this connection.
  std::unique_ptr<TServerStore> MakeStore(const QString &Base) override;
  // Uploads ahead of the walk on further connections with these settings.
  std::unique_ptr<TFtpUploadAhead> UploadAhead(int Connections, size_t Window) const;

  // The client, for the FTP store and the workers.
  TExtFtp &Client() { return *FClient; }

private:
  std::unique_ptr<TExtFtp> FClient;
};

} // namespace kelbrin
