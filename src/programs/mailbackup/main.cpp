// KlMailBackup: with "force" it backs up a mail profile unattended through
// KelBackup and ends with the outcome as exit code, showing no window and
// waiting for nobody; otherwise it opens its window.

#include "foundation/KlUtils.h"
#include "foundation/VersionBlock.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/mailbackup/MailBackupCore.h"

#include <QCoreApplication>
#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/mailbackup/MailBackupWindow.h"

#include <QApplication>
#endif

#include <cstdio>
#include <memory>

KELBRIN_PROGRAM_VERSION_INFO("KlMailBackup", "Kelbrin Backup mail profiles");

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
  QCoreApplication::setApplicationName(QStringLiteral("KlMailBackup"));
  const QStringList args = app->arguments().mid(1);
  InitCompanionProgram(QStringLiteral("KlMailBackup"), QStringLiteral("4.8"), args);
  TMailBackupCore core;
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  core.Init(args, GetSettingsSubFolder(appPath));
  // An unattended run never shows a box: its messages go to standard error.
  if (core.Cmd.Force) {
    core.CheckForce();
    return core.ExitCode;
  }
  if (!windows) {
    std::fputs("KlMailBackup: no display for the window (use /force for a backup).\n", stderr);
    return 1;
  }
#ifdef KELBRIN_PROGRAM_WINDOWS
  InitCompanionWindows(core.Cmd.UseDarkMode);
  TMailForm form(core);
  if (!form.Prepare())
    return core.ExitCode ? core.ExitCode : 1;
  form.show();
  return app->exec();
#endif
}
