// KlRestore: restores files from a backup folder or a zip archive without
// KelBackup and without a task file. "--help", "-h" and "--version" answer on
// the terminal before any window opens.

#include "controls/StyleUtils.h"
#include "copyengine/Crypt.h"
#include "foundation/ConsoleHelp.h"
#include "foundation/ExitCodes.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/VersionBlock.h"
#include "programcontrol/CommandLine.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/restore/core/KlRestoreCore.h"
#include "programs/restore/ui/RestoreMain.h"
#include "usage/KlRestoreUsage.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

KELBRIN_PROGRAM_VERSION_INFO("KlRestore", "Restore Kelbrin Backup files");

namespace kelbrin {
namespace {

int Run(QApplication *app, const QStringList &args) {
  // Language and version record as in every companion program.
  const TStartOptions options =
      InitCompanionProgram(QStringLiteral("KlRestore"), QStringLiteral("6.4"), args);
  if (const TConsoleQuery query = GetConsoleQuery(args); query != cqNone)
    return AnswerConsoleQuery(query, QString::fromUtf8(ProgramUsage));
  if (!app)
    return ExitValue(TExitCode::Ok);
  (void)InitSettingsPlaceFrom(options);
  TProgramContext &context = ProgramContext();
  UseSuitePrinter(context.SettingsFolder);
  QString keyError;
  (void)LoadSettingsKey(context.CfgFileName, &keyError);

  const TKlRestoreArgs parsed = ParseKlRestoreArgs(args);
  const QString iniName = context.ProgramIniFile;
  // A portable start takes over the settings of the suite's folder once; a
  // first start takes over the previous version's settings file (also when
  // the settings file lies in the suite's folder: nothing to import there).
  (void)ImportSettingsFromSuiteFolder(iniName);
  MigrateOldIniFile(GetAppDataPath(), iniName);
  const QString logName = JoinPath(QFileInfo(iniName).path(),
                                   QFileInfo(iniName).completeBaseName() + QStringLiteral(".log"));
  // The suite's style and the window side of the questions the restore asks
  // (the password of encrypted copies) from its thread.
  InitCompanionWindows(parsed.Dark);
  TMainForm form(iniName, logName, parsed);
  form.MainProgram = LocateMainProgram();
  form.show();
  return app->exec();
}

} // namespace
} // namespace kelbrin

int main(int argc, char *argv[]) {
  // Questions from a terminal are answered before a display is needed.
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  if (kelbrin::GetConsoleQuery(args) != kelbrin::cqNone) {
    QCoreApplication core(argc, argv);
    return kelbrin::Run(nullptr, core.arguments().mid(1));
  }
  if (!kelbrin::DisplayAvailable()) {
    std::fputs("KlRestore: no display for the window (KelBackup <job> /restore restores "
               "without one).\n",
               stderr);
    return kelbrin::ExitValue(kelbrin::TExitCode::TaskNotFound); // nothing here can run
  }
  QApplication app(argc, argv);
  return kelbrin::Run(&app, app.arguments().mid(1));
}
