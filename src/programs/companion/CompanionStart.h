#pragma once
// The first lines of every companion program's main(): the application
// object (with widgets only in a build with window code and when a display
// is there), the language and version record, and the settings folder.
// Header-only because it is compiled into each program with or without
// KELBRIN_PROGRAM_WINDOWS.

#include "foundation/ConsoleHelp.h"
#include "foundation/ExitCodes.h"
#include "foundation/KlUtils.h"
#include "programs/companion/CompanionMain.h"
#include "programs/companion/CompanionUtils.h"

#include <QCoreApplication>
#include <QStringList>
#ifdef KELBRIN_PROGRAM_WINDOWS
#include "programs/companion/ui/CompanionWindows.h"

#include <QApplication>
#endif

#include <cstdio>
#include <functional>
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
  (void)InitCompanionProgram(name, fallbackVersion, start.Args);
  if (const TConsoleQuery query = GetConsoleQuery(start.Args); query != cqNone) {
    start.ConsoleExit = AnswerConsoleQuery(query, QString::fromUtf8(usage));
    return start;
  }
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  start.SettingsFolder = GetSettingsSubFolder(appPath);
  return start;
}

// What a companion program is, for RunCompanionProgram. Core is the
// program's plain core: Init (arguments, settings folder) and Cmd.UseDarkMode.
template <class Core> struct TCompanionProgram {
  const char *Name;
  const char *FallbackVersion;
  const char *Usage;            // the summary of "--help"
  const char *NoWindowText;     // why a start without a display did nothing
  bool StyleBeforeWork = false; // the unattended work may show boxes when a display is there
  // The unattended work: its exit code, or -1 when the window is to open.
  std::function<int(Core &, bool windows)> Unattended;
  // Shows the window and runs it to its end; its exit code. Only in a build
  // with window code (KELBRIN_PROGRAM_WINDOWS).
  std::function<int(Core &, QCoreApplication &)> Window;
};

// The whole main() of a companion program: start, terminal answers, core,
// unattended work, then the window (or a line on standard error and exit
// code 1 without a display).
template <class Core>
int RunCompanionProgram(int argc, char **argv, const TCompanionProgram<Core> &p) {
  TCompanionStart start = StartCompanion(argc, argv, QString::fromLatin1(p.Name),
                                         QString::fromLatin1(p.FallbackVersion), p.Usage);
  if (start.ConsoleExit >= 0)
    return start.ConsoleExit;
  Core core;
  core.Init(start.Args, start.SettingsFolder);
  bool styled = false;
  auto style = [&] {
#ifdef KELBRIN_PROGRAM_WINDOWS
    if (start.Windows && !styled)
      InitCompanionWindows(core.Cmd.UseDarkMode);
#endif
    styled = true;
  };
  if (p.StyleBeforeWork)
    style();
  if (p.Unattended)
    if (const int code = p.Unattended(core, start.Windows); code >= 0)
      return code;
  if (!start.Windows || !p.Window) {
    std::fprintf(stderr, "%s: %s\n", p.Name, p.NoWindowText);
    return ExitValue(TExitCode::NoDisplay); // nothing here can run
  }
  style();
  return p.Window(core, *start.App);
}

} // namespace kelbrin
