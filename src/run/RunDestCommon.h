#pragma once
// What the destinations of both media share (TDestCommon): the run's values
// they read, the guard of the deleting steps, the deletion of a tree, a
// test's store, and the run's folder below the destination (an alternating
// schedule's step folder and the backup mode's line), which each medium
// enters in its own way (EnterStepFolder).
// Threads: the run's thread.

#include "run/RunDestination.h"

#include <memory>

namespace kelbrin {

class TDestCommon : public TRunDestination {
public:
  explicit TDestCommon(const TDestInputs &Inputs);
  ~TDestCommon() override;

  TDestTree &Tree() override { return *FTree; }
  TDeleteGuard &Guard() override;
  void SetOverride(TDestStore *Store) override { FOverride = Store; }
  bool Reachable() override;
  void ConnectionLost(const QString &Group) override;

protected:
  // The step folder Folder of an alternating schedule below the base folder
  // entered (made unless the run simulates) as the medium does, BaseDir
  // moved there; false when it could not be made.
  [[nodiscard]] virtual bool EnterStepFolder(const QString &Folder) = 0;
  // The connection's words for its loss (a local folder has none).
  virtual QString LostDetail() { return {}; }
  // BaseDir with an alternating schedule's step folder, and the mode line.
  bool SetRunFolder();
  // A new guard on the sources, for a new run; the store over the old one
  // is made again.
  void NewGuard();

  TDestInputs F;
  TDestStore *FOverride = nullptr;

private:
  void TakeScheduleStep(const TSchedule &Sched, bool &Created);
  void WriteModeLine();

  std::unique_ptr<TDestTree> FTree;
  std::unique_ptr<TDeleteGuard> FGuard; // made by the overlap check, else at the first step
};

} // namespace kelbrin
