#pragma once
// The first lines of every companion program's main(): the application
// object (with widgets only in a build with window code and when a display
// is there), the language and version record, and the settings folder.
// Header-only because it is compiled into each program with or without
// KELBRIN_PROGRAM_WINDOWS.

#include "foundation/ConsoleHelp.h"
#include "foundation/KlUtils.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"

#include <QCoreApplication>
#include <QStringList>
#ifdef KELBRIN_PROGRAM_WINDOWS
#include <QApplication>
#endif

#include <memory>

namespace kelbrin {

struct TCompanionStart {
  std::unique_ptr<QCoreApplication> App;
  bool Windows = false; // windows can be shown
  QStringList Args;     // without the program
  QString SettingsFolder;
  // 0 when "--help", "-h" or "--version" was answered on the terminal: the
  // program ends at once with it; -1 otherwise.
  int ConsoleExit = -1;
};

// usage: the summary that "--help" prints.
inline TCompanionStart StartCompanion(int &argc, char **argv, const QString &name,
                                      const QString &fallbackVersion, const char *usage) {
  TCompanionStart start;
#ifdef KELBRIN_PROGRAM_WINDOWS
  start.Windows = CompanionDisplayAvailable();
  if (start.Windows)
    start.App = std::make_unique<QApplication>(argc, argv);
  else
#endif
    start.App = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName(name);
  start.Args = start.App->arguments().mid(1);
  InitCompanionProgram(name, fallbackVersion, start.Args);
  if (const TConsoleQuery query = GetConsoleQuery(start.Args); query != cqNone) {
    start.ConsoleExit = AnswerConsoleQuery(query, QString::fromUtf8(usage));
    return start;
  }
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  start.SettingsFolder = GetSettingsSubFolder(appPath);
  return start;
}

} // namespace kelbrin
