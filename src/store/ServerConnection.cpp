// The factory of server connections and their stores (ServerConnection.h).

#include "store/ServerConnection.h"

#include "platform/SysErrors.h"
#include "store/FtpConnection.h"
#include "store/FtpStore.h"

namespace kelbrin {

std::unique_ptr<TServerConnection>
MakeServerConnection(TDestMedium Medium, const TFtpParams &Par, const QString &LogFile,
                     TServerConnection::TConfirmCertificate Confirm) {
  switch (Medium) {
  case TDestMedium::Server:
    return std::make_unique<TFtpConnection>(Par, LogFile, std::move(Confirm));
  case TDestMedium::Folder:
    // A folder needs no connection and falls through to the nullptr below.
    break;
  }
  return nullptr;
}

TStoreTraits ServerStoreTraits(TDestMedium Medium) {
  switch (Medium) {
  case TDestMedium::Server:
    return TFtpStore::ServerTraits();
  case TDestMedium::Folder:
    break;
  }
  return {};
}

TStoreResult ConnectServerStore(TDestMedium Medium, const TFtpParams &Par, TUserInteraction &Asker,
                                std::unique_ptr<TDestStore> &Store) {
  // Releases the caller's former store before connecting, and leaves Store empty for a medium that
  // is no server.
  Store.reset();
  switch (Medium) {
  case TDestMedium::Server: {
    // Connect fills a pointer to the derived type, which a reference to Store could not bind to,
    // so a local one takes the result.
    std::unique_ptr<TFtpStore> ftp;
    const TStoreResult r = TFtpStore::Connect(Par, QString(), Asker, ftp);
    // Moved whatever the result is; the caller must look at the returned result before using
    // Store.
    Store = std::move(ftp);
    return r;
  }
  case TDestMedium::Folder:
    break;
  }
  return StoreError(ERROR_NOT_SUPPORTED, QStringLiteral("connect"), QString());
}

} // namespace kelbrin
