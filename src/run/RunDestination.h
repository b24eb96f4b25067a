#pragma once
// The destination of a backup run as a store, so that a rule of the
// destination is written once for local folders and servers: a TLocalStore
// on the run's base folder (working relative to open folders, following no
// link below it), or for an FTP destination a TFtpStore on the server's base
// folder over the run's connection (borrowed; the store reconnects it when
// it is lost). The store is made again when the base folder or the
// connection changes: where the destination lies is asked anew (TWhere) at
// every call, since the run sets its base folder (a schedule step's folder,
// the command line's sub-folder) and makes its connection as it goes.
//
// Threads: the run's thread.

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TDestStore;
class TExtFtp;

class TRunDestination {
public:
  // Where the destination lies now.
  struct TWhere {
    TExtFtp *Server = nullptr; // the connection of an FTP destination; nullptr: local
    QString ServerBase;        // the absolute server folder (Server)
    QString LocalBase;         // the local base folder (no Server)
  };
  explicit TRunDestination(std::function<TWhere()> Where);
  ~TRunDestination();
  TRunDestination(const TRunDestination &) = delete;
  TRunDestination &operator=(const TRunDestination &) = delete;

  // The store of the destination's base folder.
  TDestStore &Store();
  // The store path of a destination path: a local path below the base
  // folder, or an absolute server path below the server's base folder (""
  // for the base itself); ".." (which every store refuses) for a path
  // outside it.
  QString StorePath(const QString &Path) const;
  // Tests put a store of their own in place (not owned): Store() gives it;
  // nullptr ends that.
  void SetOverride(TDestStore *Store) { FOverride = Store; }

private:
  std::function<TWhere()> FWhere;
  std::unique_ptr<TDestStore> FStore;
  QString FKey; // the base folder FStore was made for
  TDestStore *FOverride = nullptr;
};

} // namespace kelbrin
