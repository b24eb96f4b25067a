#pragma once
// What the file operations of a run see of it (TFileOpsSite): the
// destination's store and its tree deletion, made by the run driver over
// its destination. Threads: the run's thread.

#include "run/RunFileOps.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TRunDestination;

class TRunFileOpsSite final : public TFileOpsSite {
public:
  explicit TRunFileOpsSite(TRunDestination &Destination) : FDestination(Destination) {}

  TDestStore &Store() override;
  QString StorePath(const QString &Path) const override;
  TLocalStore *LocalFolder() override;
  TDeleteGuard &Guard() override;
  bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom, const QString &Prefix,
                       bool KeepRoot, bool DoLog, int Total, int Offset, int &Deleted,
                       int &Errors) override;

private:
  TRunDestination &FDestination;
};

} // namespace kelbrin
