// KlMobile: backs up the storage of portable devices into a folder. With a
// device task and "force" it runs the task at once; with "close" as well (or
// without a display) it saves the run's log, ends, and reports the outcome
// as exit code. It never waits for an answer in such a run.

#include "foundation/VersionBlock.h"
#include "platform/NativeNames.h"
#include "programs/companion/CompanionStart.h"
#include "programs/mobile/MobileCore.h"
#include "usage/KlMobileUsage.h"

#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/mobile/DeviceWindow.h"

#include <QTimer>
#endif

KELBRIN_PROGRAM_VERSION_INFO("KlMobile", "Kelbrin Backup portable devices");

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  TCompanionProgram<TMobileCore> program{
      "KlMobile",
      "1.3",
      ProgramUsage,
      "no display for the window (use a task with /force).",
      false,
      [](TMobileCore &core, bool windows) {
        if (!core.Cmd.ForceTask || core.Cmd.TaskName.isEmpty() || (!core.Cmd.CloseProg && windows))
          return -1;
        const TExitCode code = core.RunTaskUnattended();
        for (const QString &line : core.UnattendedProblems(code))
          std::fprintf(stderr, "KlMobile: %s\n", DisplayPath(line).toLocal8Bit().constData());
        if (!core.SaveLog())
          std::fputs("KlMobile: the log could not be written.\n", stderr);
        return ExitValue(code);
      },
      {}};
#ifdef KELBRIN_PROGRAM_WINDOWS
  program.Window = [](TMobileCore &core, QCoreApplication &app) {
    TDeviceForm form(core);
    form.show();
    QTimer::singleShot(0, &form, [&] {
      form.LoadDeviceList(QString());
      if (!core.Cmd.TaskName.isEmpty() && form.LoadDeviceTask(core.Cmd.TaskName) &&
          core.Cmd.ForceTask)
        form.StartBackup();
    });
    return app.exec();
  };
#endif
  return RunCompanionProgram(argc, argv, program);
}
