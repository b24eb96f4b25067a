// What the file operations see of their run (TFileOpsSite): the run's
// destination store and its tree deletion.

#include "run/BackupRun.h"

namespace kelbrin {

namespace {

class TRunFileOpsSite final : public TFileOpsSite {
public:
  explicit TRunFileOpsSite(TBackupRun &run) : FRun(run) {}

  TDestStore &Store() override { return FRun.Destination.Store(); }
  QString StorePath(const QString &Path) const override { return FRun.Destination.StorePath(Path); }
  bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom, const QString &Prefix,
                       bool KeepRoot, bool DoLog, int Total, int Offset, int &Deleted,
                       int &Errors) override {
    return FRun.DeleteStoreTree(Store, Path, RelFrom, Prefix, KeepRoot, DoLog, Total, Offset,
                                Deleted, Errors, nullptr);
  }

private:
  TBackupRun &FRun;
};

} // namespace

std::unique_ptr<TFileOpsSite> TBackupRun::NewFileOpsSite(TBackupRun &Run) {
  return std::make_unique<TRunFileOpsSite>(Run);
}

} // namespace kelbrin
