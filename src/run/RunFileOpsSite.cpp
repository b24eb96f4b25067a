// What the file operations see of their run (TFileOpsSite): the run's
// destination store and its tree deletion.

#include "run/RunFileOpsSite.h"

#include "run/RunDestTree.h"
#include "run/RunDestination.h"

namespace kelbrin {

TDestStore &TRunFileOpsSite::Store() {
  return FDestination.Store();
}

TLocalStore *TRunFileOpsSite::LocalFolder() {
  return FDestination.LocalBase() ? FDestination.LocalStore() : nullptr;
}

TDeleteGuard &TRunFileOpsSite::Guard() {
  return FDestination.Guard();
}

QString TRunFileOpsSite::StorePath(const QString &Path) const {
  return FDestination.StorePath(Path);
}

bool TRunFileOpsSite::DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom,
                                      const QString &Prefix, bool KeepRoot, bool DoLog, int Total,
                                      int Offset, int &Deleted, int &Errors) {
  return FDestination.Tree().DeleteStoreTree(Store, Path, RelFrom, Prefix, KeepRoot, DoLog, Total,
                                             Offset, Deleted, Errors, nullptr);
}

} // namespace kelbrin
