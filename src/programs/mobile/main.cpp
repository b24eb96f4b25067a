// KlMobile: backs up the storage of portable devices into a folder. With a
// device task and "force" it runs the task at once; with "close" as well (or
// without a display) it saves the run's log, ends, and reports the outcome
// as exit code. It never waits for an answer in such a run.

#include "foundation/KlUtils.h"
#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/mobile/MobileCore.h"

#include <QCoreApplication>
#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/mobile/DeviceWindow.h"

#include <QApplication>
#include <QTimer>
#endif

#include <cstdio>
#include <memory>

KELBRIN_PROGRAM_VERSION_INFO("KlMobile", "Kelbrin Backup portable devices");

int main(int argc, char *argv[]) {
  using namespace kelbrin;
  std::unique_ptr<QCoreApplication> app;
#ifdef KELBRIN_PROGRAM_WINDOWS
  const bool windows = DisplayAvailable();
  if (windows)
    app = std::make_unique<QApplication>(argc, argv);
  else
#else
  const bool windows = false;
#endif
    app = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("KlMobile"));
  const QStringList args = app->arguments().mid(1);
  InitCompanionProgram(QStringLiteral("KlMobile"), QStringLiteral("1.3"), args);
  TMobileCore core;
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  core.Init(args, GetSettingsSubFolder(appPath));
  if (core.Cmd.ForceTask && !core.Cmd.TaskName.isEmpty() && (core.Cmd.CloseProg || !windows)) {
    const int code = core.RunTaskUnattended();
    if (!core.SaveLog())
      std::fputs("KlMobile: the log could not be written.\n", stderr);
    return code;
  }
  if (!windows) {
    std::fputs("KlMobile: no display for the window (use a task with /force).\n", stderr);
    return 1;
  }
#ifdef KELBRIN_PROGRAM_WINDOWS
  InitCompanionWindows(core.Cmd.UseDarkMode);
  TDeviceForm form(core);
  form.show();
  QTimer::singleShot(0, &form, [&] {
    form.LoadDeviceList(QString());
    if (!core.Cmd.TaskName.isEmpty() && form.LoadDeviceTask(core.Cmd.TaskName) &&
        core.Cmd.ForceTask)
      form.StartBackup();
  });
  return app->exec();
#endif
}
