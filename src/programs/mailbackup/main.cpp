// KlMailBackup: with "force" it backs up a mail profile unattended through
// KelBackup and ends with the outcome as exit code, showing no window and
// waiting for nobody; otherwise it opens its window.

#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionStart.h"
#include "programs/mailbackup/MailBackupCore.h"
#include "usage/KlMailBackupUsage.h"

#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/mailbackup/MailBackupWindow.h"
#endif

KELBRIN_PROGRAM_VERSION_INFO("KlMailBackup", "Kelbrin Backup mail profiles");

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  TCompanionProgram<TMailBackupCore> program{
      "KlMailBackup",
      "4.8",
      ProgramUsage,
      "no display for the window (use /force for a backup).",
      false,
      // An unattended run never shows a box: its messages go to standard error.
      [](TMailBackupCore &core, bool) {
        if (!core.Cmd.Force)
          return -1;
        core.CheckForce();
        return ExitValue(core.ExitCode);
      },
      {}};
#ifdef KELBRIN_PROGRAM_WINDOWS
  program.Window = [](TMailBackupCore &core, QCoreApplication &app) {
    TMailForm form(core);
    // No profile chosen when none was found is a task not found.
    if (!form.Prepare())
      return core.ExitCode != TExitCode::Ok ? ExitValue(core.ExitCode)
                                            : ExitValue(TExitCode::TaskNotFound);
    form.show();
    return app.exec();
  };
#endif
  return RunCompanionProgram(argc, argv, program);
}
