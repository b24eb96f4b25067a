// The choice of a run's destination by its medium (RunDestChoice.h).

#include "run/RunDestChoice.h"

#include "run/RunFolderDest.h"
#include "run/RunServerDest.h"

namespace kelbrin {

std::unique_ptr<TRunDestination> MakeRunDestination(TDestMedium Medium, const TDestInputs &Inputs) {
  switch (Medium) {
  case TDestMedium::Server:
    return std::make_unique<TServerDestination>(Inputs);
  case TDestMedium::Folder:
    break;
  }
  return std::make_unique<TFolderDestination>(Inputs);
}

TChosenDestination::TChosenDestination(const TDestInputs &Inputs)
    : F(Inputs), FDest(MakeRunDestination(TDestMedium::Folder, F)) {}

TChosenDestination::~TChosenDestination() = default;

void TChosenDestination::Choose(TDestMedium Medium) {
  FDest.reset(); // the old one lets go of its connection and store first
  FDest = MakeRunDestination(Medium, F);
  FDest->SetOverride(FOverride);
}

void TChosenDestination::SetOverride(TDestStore *Store) {
  FOverride = Store;
  FDest->SetOverride(Store);
}

} // namespace kelbrin
