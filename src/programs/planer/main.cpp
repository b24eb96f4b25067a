// KlPlaner: started with a schedule's name it runs that schedule's next step
// through KelBackup and ends with the step's outcome as exit code; started
// without one it opens its window for editing the schedules. A step run
// needs no display: without one its messages go to standard error and its
// questions get their default answers.

#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/planer/PlanerCore.h"

#include <QCoreApplication>
#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/planer/PlanerWindow.h"

#include <QApplication>
#endif

#include <cstdio>
#include <memory>

KELBRIN_PROGRAM_VERSION_INFO("KlPlaner", "Kelbrin Backup schedules");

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
  QCoreApplication::setApplicationName(QStringLiteral("KlPlaner"));
  const QStringList args = app->arguments().mid(1);
  InitCompanionProgram(QStringLiteral("KlPlaner"), QStringLiteral("3.11"), args);
  TPlanerCore core;
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  core.Init(args, GetSettingsSubFolder(appPath));
#ifdef KELBRIN_PROGRAM_WINDOWS
  if (windows)
    InitCompanionWindows(core.Cmd.UseDarkMode);
#endif
  if (core.CheckSchedule())
    return core.ExitCode;
  if (!windows) {
    std::fputs("KlPlaner: no display for the window, and no schedule to run.\n", stderr);
    return 1;
  }
#ifdef KELBRIN_PROGRAM_WINDOWS
  THauptForm form(core);
  form.show();
  return app->exec();
#endif
}
