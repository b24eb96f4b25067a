#pragma once
// The one interaction object of the process: the headless one (Nobody())
// until the window code installs its own. Only the programs (programs/) and
// the window code of the ui/ folders reach it: everything else asks the
// asker its caller hands in (a TUserInteraction &; a run its host's
// TRunHost::Asker, a job run the one of TJobRun::SetAsker), so that an
// unattended run is never asked through a window. The include check
// (tests/checks/check_includes.py) holds this.
//
// Threads: installed by the main thread while no run is active; read from
// any thread.

#include "foundation/Interaction.h"

namespace kelbrin {

// The installed interaction object, or Nobody().
TUserInteraction &Interaction();
// Installs interaction (not owned; it outlives every call);
// SetInteraction(nullptr) restores the headless one.
void SetInteraction(TUserInteraction *interaction);

// Installs an interaction object for the lifetime of a scope (the programs'
// windows, tests).
class TScopedInteraction {
public:
  explicit TScopedInteraction(TUserInteraction &interaction);
  ~TScopedInteraction();
  TScopedInteraction(const TScopedInteraction &) = delete;
  TScopedInteraction &operator=(const TScopedInteraction &) = delete;

private:
  TUserInteraction *FPrevious;
};

} // namespace kelbrin
