/*
 * Wraps one FTP client and forwards nearly every call to it or to its file part, so the folder,
 * last reply and error text live in the client and not here. The constructor configures the client
 * without connecting; SetLogin then supplies credentials, DoConnect opens the connection and
 * SetRemoteDir enters the base folder. ConnectJob runs that whole sequence for jobs, asking for
 * passwords that are lacking. MakeStore and UploadAhead build further objects on the same client.
 */
#include "store/FtpConnection.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/Translation.h"
#include "network/ExtFtpFiles.h"
#include "network/FtpUtils.h"
#include "store/FtpStore.h"
#include "store/FtpUploadAhead.h"

namespace kelbrin {

// Defined here because the header only forward-declares TExtFtp, and unique_ptr needs the complete
// type to delete it.
TFtpConnection::~TFtpConnection() = default;

TFtpConnection::TFtpConnection(const TFtpParams &Par, const QString &LogFile,
                               TConfirmCertificate Confirm) {
  const TCertInfos certs = GetCertInfos();
  FClient = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile,
                                      certs.KeyFile, certs.Password);
  FClient->SetTempDir(GetProgramTempDir());
  FClient->SetLogname(LogFile);
  FClient->SetParams(Par);
  if (Confirm)
    FClient->OnConfirmCert = std::move(Confirm);
}

// A user name that is present is not set again here; only an empty one is replaced. ConnectJob
// turns an empty name away earlier, so its jobs never log in as anonymous.
void TFtpConnection::SetLogin(const TFtpParams &Par) {
  if (Par.Username.isEmpty())
    FClient->SetUsername(QStringLiteral("anonymous"));
  FClient->SetPassword(Par.Password);
  if (Par.Proxy.Mode != 0)
    FClient->SetProxy(Par.Proxy);
}

bool TFtpConnection::ConnectJob(const TFtpParams &Par, TUserInteraction &Asker,
                                std::unique_ptr<TFtpConnection> &Connection) {
  Connection.reset();
  if (Par.Host.isEmpty() || Par.Username.isEmpty())
    return false;
  auto connection = std::make_unique<TFtpConnection>(
      Par, IncludeTrailingSlash(GetLogDir()) + QStringLiteral("KlFtp.log"), nullptr);
  // Typed passwords go into this copy, so the caller's Par stays as it was.
  TFtpParams login = Par;
  if (login.Password.isEmpty()) {
    const QString prompt =
        SafeFormat(_(rsFtpNeedsPassword), {Par.Host, quint32(Par.Port), Par.Username});
    if (Asker.AskPassword(_(rsFtpConnection), prompt, false, login.Password) != mrOk)
      return false;
  }
  if (login.Proxy.Mode > 0 && login.Proxy.Password.isEmpty()) {
    const TFtpProxyParams &proxy = login.Proxy;
    const QString prompt =
        SafeFormat(_(rsFtpProxyNeedsPassword), {proxy.Server, quint32(proxy.Port), proxy.Username});
    if (Asker.AskPassword(_(rsFtpConnection), prompt, false, login.Proxy.Password) != mrOk)
      return false;
  }
  connection->SetLogin(login);
  // The folder is tried only once connected. On failure the local connection is destroyed and the
  // caller's pointer stays empty.
  if (!connection->DoConnect(Par.ConnAttempts) || !connection->SetRemoteDir(Par.Directory))
    return false;
  Connection = std::move(connection);
  return true;
}

bool TFtpConnection::DoConnect(int Attempts) {
  // Zero or a negative count still gives one attempt: -2 becomes 1, 3 stays 3.
  return FClient->DoConnect(std::max(1, Attempts), true);
}

void TFtpConnection::Disconnect() {
  FClient->Disconnect();
}

void TFtpConnection::Close() {
  FClient->Disconnect();
  // Switched off after the disconnect, so that closing the connection can still be logged.
  FClient->SetWriteLogFile(false);
}

QString TFtpConnection::IndyError() {
  return FClient->IndyError();
}

int TFtpConnection::LastResponseCode() const {
  return FClient->LastResponseCode();
}

QString TFtpConnection::Username() const {
  return FClient->Username();
}

QString TFtpConnection::Greeting() const {
  return FClient->Greeting();
}

void TFtpConnection::QueryStatus(int &Code, QStringList &Lines) {
  (void)FClient->SendCmd(QStringLiteral("STAT"));
  // Read before any other command is sent, since the client keeps only the latest answer.
  Code = FClient->LastResponseCode();
  Lines = FClient->LastCmdResult().Lines;
}

QString TFtpConnection::GetCapabilitiesString() const {
  return FClient->GetCapabilitiesString();
}

const QStringList &TFtpConnection::RefusedNames() const {
  return FClient->Files().RefusedNames();
}

QString TFtpConnection::CurrentDir() const {
  return FClient->CurrentDir();
}

bool TFtpConnection::ChangeToDir(const QString &Dir) {
  return FClient->Files().ChangeToDir(Dir);
}

bool TFtpConnection::ForceDir(const QString &Dir) {
  return FClient->Files().ForceDir(Dir);
}

bool TFtpConnection::SetRemoteDir(const QString &Dir) {
  return FClient->Files().SetRemoteDir(Dir);
}

bool TFtpConnection::DeleteTree(const QString &Name, bool DelRoot, int &Count) {
  return FClient->Files().DeleteTree(Name, DelRoot, Count);
}

int TFtpConnection::CopyFile(const QString &Source, const QString &Name) {
  return FClient->Files().CopyFile(Source, Name);
}

std::unique_ptr<TFtpUploadAhead> TFtpConnection::UploadAhead(int Connections, size_t Window) const {
  return std::make_unique<TFtpUploadAhead>(*FClient, Connections, Window);
}

// The store refers to this connection without owning it: the connection must outlive the store,
// whose destructor leaves it connected.
std::unique_ptr<TServerStore> TFtpConnection::MakeStore(const QString &Base) {
  return std::make_unique<TFtpStore>(*this, Base);
}

} // namespace kelbrin
