// KlPlaner: started with a schedule's name it runs that schedule's next step
// through KelBackup and ends with the step's outcome as exit code; started
// without one it opens its window for editing the schedules. A step run
// needs no display: without one its messages go to standard error and its
// questions get their default answers.

#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionStart.h"
#include "programs/planer/PlanerCore.h"

#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/planer/PlanerWindow.h"
#endif

KELBRIN_PROGRAM_VERSION_INFO("KlPlaner", "Kelbrin Backup schedules");

// The summary of "--help".
constexpr char Usage[] =
    "Usage: KlPlaner [schedule] [options]\n"
    "  <schedule>            run the next step of that schedule through KelBackup, then end\n"
    "                        with the step's exit code; without one the window opens\n"
    "  /ini:<file>           another settings file\n"
    "  /interactive          ask whether to run again a step already done today\n"
    "  /delay:<seconds>      after how long information boxes close (default 5)\n"
    "  /dark                 dark style\n"
    "Other options go to KelBackup as they are.\n"
    "\n"
    "Exit codes: those of KelBackup's run of the step (0 success); 1 when the schedule\n"
    "is unknown or KelBackup could not start.\n"
    "\n"
    "--help, -h   this summary       --version   the program's version\n";

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  TCompanionProgram<TPlanerCore> program{
      "KlPlaner",
      "3.11",
      Usage,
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
