#pragma once
// The destination in a folder of the file system (TFolderDestination): a
// local, removable or network folder. Its preparation checks the folder's
// medium, connects its share and tests writing, then sets the run's folder
// against the sources; its store is a TLocalStore on the run's base folder
// below the guard's layer (TGuardedStore), made when the base folder is set;
// its parts are a local folder's rules (RunDestWalk.h, RunDestSync.h,
// RunDestPlaces.h, RunDestEnd.h) and no uploads. It has no connection.
// Threads: the run's thread.

#include "run/RunDestCommon.h"

#include <memory>

namespace kelbrin {

class TGuardedStore;

class TFolderDestination final : public TDestCommon {
public:
  explicit TFolderDestination(const TDestInputs &Inputs);
  ~TFolderDestination() override;

  [[nodiscard]] bool Prepare() override;
  TDestEnd &End() override { return *FEnd; }
  [[nodiscard]] TGuardVerdict Permit(const QString &Folder) override;
  TOpenFolderRef LocalBase() override;
  TLocalStore *LocalStore() override { return LocalBase() ? FStore.get() : nullptr; }
  [[nodiscard]] int OpenStoreFolder(const QString &StoreDir, TOpenFolderRef &Folder,
                                    bool CallerChecks, TFileMeta *Entered,
                                    TFileHandle *Opened) override;
  TDestStore &Store() override;
  QString StorePath(const QString &Path) const override;
  QString StorePathBelow(const QString &Path, const QString &FolderStore,
                         const QString &Name) const override;
  QString StoreBase() const override;
  TWriterOpener WorkerOpener(const QString &Path) override;
  TCopiesOpenerRef CopiesOpener() override;
  TDestUploads &Uploads() override { return *FUploads; }
  void ForgetStore() override;
  TStoreTraits Traits() const override;
  bool HasStore() const override { return true; }
  TDestWalk &Walk() override { return *FWalk; }
  TDestPlaces &Places() override { return *FPlaces; }
  TDestSync &Sync() override { return *FSync; }
  void Rest() override {}
  void Close() override {}
  void Release() override {}
  void LogRefusedNames() override {}

protected:
  [[nodiscard]] bool EnterStepFolder(const QString &Folder) override;

private:
  // -- the steps of Prepare --
  // The folder checked, its medium asked for, its share connected and its
  // writing tested, then its volume logged; false (exit code and the
  // failure set) when it cannot be used.
  bool ReachLocal();
  bool CheckLocal(QString &ErrorText);
  // The ordinary path Path (not a volume by its label) by its drive category:
  // a medium that must be there, a share to connect, else a write test.
  bool ReachLocalPath(const QString &Path, QString &ErrorText);
  bool ConnectShare(const QString &Path, QString &ErrorText);
  // The write test on the folder the first source folder will use.
  bool TestWrite(const QString &Dest);
  // Where that test goes for Folder below the destination Dest: Folder, or
  // the nearest level above it where no copy of a read-only folder lies.
  static QString WriteTestFolder(const QString &Dest, const QString &Folder);
  // The destination (BaseDir and the folder above it that the task names)
  // set against every source folder, checked or not, by the run's guard
  // (Guard()). False when the run must not touch it: the same folder as a
  // source; one holding a source when the run clears, synchronises, ages
  // kept copies or deletes sources, or when its destination mode (2, 3)
  // puts files straight into it; one inside a source when the run clears,
  // synchronises, ages kept copies or deletes sources. Then nothing
  // is deleted, the reason is logged, the failure and exit code 2 are set. A
  // destination inside a source is otherwise allowed: it goes into
  // ExcludedDirs and the walk leaves it out.
  bool CheckOverlap();

  std::unique_ptr<TLocalStore> FStore;     // made when first asked for
  std::unique_ptr<TGuardedStore> FGuarded; // the guard's layer over FStore
  std::unique_ptr<TDestWalk> FWalk;
  std::unique_ptr<TDestSync> FSync;
  std::unique_ptr<TDestPlaces> FPlaces;
  std::unique_ptr<TDestEnd> FEnd;
  std::unique_ptr<TDestUploads> FUploads; // none
};

} // namespace kelbrin
