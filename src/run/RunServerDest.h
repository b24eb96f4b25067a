#pragma once
// The destination in a folder on a server (TServerDestination). Its
// preparation makes the run's one connection (TDestServer, RunDestServer.h:
// the passwords, the certificate, the login and the base folder); its store
// is the server's store on the server's base folder over that connection,
// made when the connection and the base folder are there; its parts are a
// server folder's rules (RunDestWalk.h, RunDestSync.h, RunDestPlaces.h,
// RunDestEnd.h) and its uploads (RunDestUploads.h). The run works on the
// server with absolute server paths below StoreBase(). Nothing is deleted
// in a local folder: the guard judges only what a step names.
// Threads: the run's thread.

#include "run/RunDestCommon.h"

#include <memory>

namespace kelbrin {

class TDestServer;

class TServerDestination final : public TDestCommon {
public:
  explicit TServerDestination(const TDestInputs &Inputs);
  ~TServerDestination() override;

  [[nodiscard]] bool Prepare() override;
  TDestEnd &End() override { return *FEnd; }
  [[nodiscard]] TGuardVerdict Permit(const QString &Folder) override;
  TOpenFolderRef LocalBase() override { return nullptr; }
  TLocalStore *LocalStore() override { return nullptr; }
  [[nodiscard]] int OpenStoreFolder(const QString &StoreDir, TOpenFolderRef &Folder,
                                    bool CallerChecks, TFileMeta *Entered,
                                    TFileHandle *Opened) override;
  TDestStore &Store() override;
  QString StorePath(const QString &Path) const override;
  QString StoreBase() const override;
  TWriterOpener WorkerOpener(const QString &) override { return {}; }
  TCopiesOpenerRef CopiesOpener() override { return nullptr; }
  TDestUploads &Uploads() override;
  void ForgetStore() override { FStore.reset(); }
  TStoreTraits Traits() const override;
  bool HasStore() const override;
  TDestWalk &Walk() override { return *FWalk; }
  TDestPlaces &Places() override { return *FPlaces; }
  TDestSync &Sync() override { return *FSync; }
  void Rest() override;
  void Close() override;
  void Release() override;
  void LogRefusedNames() override;

protected:
  [[nodiscard]] bool EnterStepFolder(const QString &Folder) override;
  QString LostDetail() override;

private:
  // The connection is there (made and not dropped).
  bool Connected() const;

  std::unique_ptr<TDestServer> FServer;
  std::unique_ptr<TDestStore> FStore; // over the connection, made when first asked for
  std::unique_ptr<TDestWalk> FWalk;
  std::unique_ptr<TDestSync> FSync;
  std::unique_ptr<TDestPlaces> FPlaces;
  std::unique_ptr<TDestEnd> FEnd;
  std::unique_ptr<TDestUploads> FUploads;
  std::unique_ptr<TDestUploads> FNoUploads; // before the connection and for a test's store
};

} // namespace kelbrin
