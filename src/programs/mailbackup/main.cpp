// KlMailBackup: with "force" it backs up a mail profile unattended through
// KelBackup and ends with the outcome as exit code, showing no window and
// waiting for nobody; otherwise it opens its window.

#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionStart.h"
#include "programs/mailbackup/MailBackupCore.h"

#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/mailbackup/MailBackupWindow.h"
#endif

KELBRIN_PROGRAM_VERSION_INFO("KlMailBackup", "Kelbrin Backup mail profiles");

// The summary of "--help".
constexpr char Usage[] =
    "Usage: KlMailBackup [profile] [options]\n"
    "  <profile> /force      back up the mail profile through KelBackup, unattended, and end\n"
    "                        with its exit code; without /force the window opens\n"
    "  /backupdir:<folder>  /taskdir:<folder>  /logdir:<folder>  /logmode:<n>  /ini:<file>\n"
    "  /exclude:<folders>    folders of the profile left out\n"
    "  /end:shutdown|poweroff|restart|logoff|lockdown   /suspend:standby|hibernate\n"
    "  /dark                 dark style\n"
    "\n"
    "Exit codes: those of KelBackup's run (0 success); 1 when the profile is unknown or\n"
    "KelBackup could not start; 2 when the backup folder or task could not be made.\n"
    "\n"
    "--help, -h   this summary       --version   the program's version\n";

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  TCompanionProgram<TMailBackupCore> program{
      "KlMailBackup",
      "4.8",
      Usage,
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
