#pragma once
// The one place that asks a destination's medium (MakeRunDestination): a
// folder's destination or a server's. A run holds its destination in a
// TChosenDestination, which its steps are handed when they are made, before
// the run's task is loaded; the start chooses the medium once the task is
// there (Choose), and every call goes to the destination chosen then.
// Threads: the run's thread.

#include "run/RunDestination.h"
#include "task/DestMedium.h"

#include <memory>

namespace kelbrin {

// The destination of the medium Medium over the run's values Inputs.
std::unique_ptr<TRunDestination> MakeRunDestination(TDestMedium Medium, const TDestInputs &Inputs);

class TChosenDestination final : public TRunDestination {
public:
  // A folder's destination until the medium is chosen.
  explicit TChosenDestination(const TDestInputs &Inputs);
  ~TChosenDestination() override;

  // The destination of Medium made anew, for the run that starts (a test's
  // store stays in place).
  void Choose(TDestMedium Medium);

  bool Prepare() override { return FDest->Prepare(); }
  TDestEnd &End() override { return FDest->End(); }
  TDestTree &Tree() override { return FDest->Tree(); }
  TDeleteGuard &Guard() override { return FDest->Guard(); }
  TGuardVerdict Permit(const QString &Folder) override { return FDest->Permit(Folder); }
  TOpenFolderRef LocalBase() override { return FDest->LocalBase(); }
  TLocalStore *LocalStore() override { return FDest->LocalStore(); }
  int OpenStoreFolder(const QString &StoreDir, TOpenFolderRef &Folder, bool CallerChecks,
                      TFileMeta *Entered, TFileHandle *Opened) override {
    return FDest->OpenStoreFolder(StoreDir, Folder, CallerChecks, Entered, Opened);
  }
  TDestStore &Store() override { return FDest->Store(); }
  QString StorePath(const QString &Path) const override { return FDest->StorePath(Path); }
  QString StorePathBelow(const QString &Path, const QString &FolderStore,
                         const QString &Name) const override {
    return FDest->StorePathBelow(Path, FolderStore, Name);
  }
  QString StoreBase() const override { return FDest->StoreBase(); }
  TWriterOpener WorkerOpener(const QString &Path) override { return FDest->WorkerOpener(Path); }
  TCopiesOpenerRef CopiesOpener() override { return FDest->CopiesOpener(); }
  TDestUploads &Uploads() override { return FDest->Uploads(); }
  void ForgetStore() override { FDest->ForgetStore(); }
  void SetOverride(TDestStore *Store) override;
  TStoreTraits Traits() const override { return FDest->Traits(); }
  bool HasStore() const override { return FDest->HasStore(); }
  bool Reachable() override { return FDest->Reachable(); }
  TDestWalk &Walk() override { return FDest->Walk(); }
  TDestPlaces &Places() override { return FDest->Places(); }
  TDestSync &Sync() override { return FDest->Sync(); }
  void Rest() override { FDest->Rest(); }
  void Close() override { FDest->Close(); }
  void Release() override { FDest->Release(); }
  void ConnectionLost(const QString &Group) override { FDest->ConnectionLost(Group); }
  void LogRefusedNames() override { FDest->LogRefusedNames(); }

private:
  TDestInputs F;
  TDestStore *FOverride = nullptr;
  std::unique_ptr<TRunDestination> FDest;
};

} // namespace kelbrin
