#pragma once
// TServerConnection: the connection of a backup run to its destination on a
// server, as the run's server destination sees it whatever the server's
// protocol: its log-in and attempts, the texts and codes it reports, the
// server folders it enters and makes, a local file copied up, and the store
// over it (MakeStore). The FTP client's connection (TFtpConnection,
// FtpConnection.h) implements it; the one factory of this header makes the
// connection of a medium (MakeServerConnection) and a job's store on a
// server (ConnectServerStore), so that nothing above the store library
// names the client's types.
//
// The calls keep the names the connection has always had (IndyError,
// ChangeToDir, ...), so that the log's texts and the commands sent stay
// those of the client.
//
// Threads: the run's thread; a worker uses the connection while the run's
// thread waits for it.

#include "store/DestStore.h"
#include "task/DestMedium.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

class TServerStore;
class TUserInteraction;
struct TCerticateInfo;
struct TFtpParams;

class TServerConnection {
public:
  // An unknown server certificate shown to a person; true when accepted.
  using TConfirmCertificate = std::function<bool(const TCerticateInfo &)>;

  virtual ~TServerConnection() = default;

  // ---- Making the connection ----
  // The user name and password of Par ("anonymous" without a user name)
  // and its proxy, when it has one: before DoConnect.
  virtual void SetLogin(const TFtpParams &Par) = 0;
  // Up to Attempts attempts (at least one), the certificate checked.
  [[nodiscard]] virtual bool DoConnect(int Attempts) = 0;
  // Ends the session (when possible) and closes; the store opens it again
  // when next used.
  virtual void Disconnect() = 0;
  // Disconnect, and the protocol log closed (the end of a run).
  virtual void Close() = 0;

  // ---- What the connection says ----
  // The first error since the last call (then cleared): the client's text.
  virtual QString IndyError() = 0;
  virtual int LastResponseCode() const = 0;
  virtual QString Username() const = 0;
  virtual QString Greeting() const = 0;
  // The server's answer to a status query: its code (0 none) and lines.
  virtual void QueryStatus(int &Code, QStringList &Lines) = 0;
  virtual QString GetCapabilitiesString() const = 0;
  // Names of the last listing that the client refused (never used).
  virtual const QStringList &RefusedNames() const = 0;

  // ---- Server folders ----
  virtual QString CurrentDir() const = 0;
  [[nodiscard]] virtual bool ChangeToDir(const QString &Dir) = 0;
  // The folder entered, made with its missing parents first.
  [[nodiscard]] virtual bool ForceDir(const QString &Dir) = 0;
  // The task's base folder entered (made when missing).
  [[nodiscard]] virtual bool SetRemoteDir(const QString &Dir) = 0;

  // ---- Transfers and the store ----
  // Uploads the local file Source as Name into the current folder: 0 or
  // the file-operation code.
  virtual int CopyFile(const QString &Source, const QString &Name) = 0;
  // The store on the absolute server folder Base over this connection,
  // which must outlive it and which it never disconnects.
  virtual std::unique_ptr<TServerStore> MakeStore(const QString &Base) = 0;
};

// ---- The factory: the one place that knows the client of each medium ----

// The connection to a server of Medium with the program's certificates, its
// protocol log LogFile and the task's settings Par (transfer mode, TLS,
// time-outs, name rules); Confirm (may be empty) is asked about an unknown
// server certificate. nullptr for a medium that is no server.
std::unique_ptr<TServerConnection>
MakeServerConnection(TDestMedium Medium, const TFtpParams &Par, const QString &LogFile,
                     TServerConnection::TConfirmCertificate Confirm);
// What the store of a server of Medium offers (TDestStore::Traits), known
// before there is a connection.
TStoreTraits ServerStoreTraits(TDestMedium Medium);
// A job's store on a server of Medium, connected with the job's settings
// (certificate checked before log-in, a missing password asked only where
// someone can answer: Asker), in the settings' server folder: the result of
// the connection, Store empty on failure.
[[nodiscard]] TStoreResult ConnectServerStore(TDestMedium Medium, const TFtpParams &Par,
                                              TUserInteraction &Asker,
                                              std::unique_ptr<TDestStore> &Store);

} // namespace kelbrin
