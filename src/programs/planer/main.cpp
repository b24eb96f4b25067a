// KlPlaner: started with a schedule's name it runs that schedule's next step
// through KelBackup and ends with the step's outcome as exit code; started
// without one it opens its window for editing the schedules. A step run
// needs no display: without one its messages go to standard error and its
// questions get their default answers.

#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionStart.h"
#include "programs/planer/PlanerCore.h"
#include "usage/KlPlanerUsage.h"

#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/planer/PlanerWindow.h"
#endif

KELBRIN_PROGRAM_VERSION_INFO("KlPlaner", "Kelbrin Backup schedules");

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  TCompanionProgram<TPlanerCore> program{
      "KlPlaner",
      "3.11",
      ProgramUsage,
      "no display for the window, and no schedule to run.",
      // A step's information boxes show where a display is there.
      true,
      [](TPlanerCore &core, bool) { return core.CheckSchedule() ? ExitValue(core.ExitCode) : -1; },
      {}};
#ifdef KELBRIN_PROGRAM_WINDOWS
  program.Window = [](TPlanerCore &core, QCoreApplication &app) {
    THauptForm form(core);
    form.show();
    return app.exec();
  };
#endif
  return RunCompanionProgram(argc, argv, program);
}
