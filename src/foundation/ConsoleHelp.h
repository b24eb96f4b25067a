#pragma once
// What a program of the suite answers when it is started from a terminal to
// be asked about itself, following the desktop convention: "--help" (or "-h"
// as the only argument; with other arguments "-h" stays the program's own
// abbreviation, "hide" for KelBackup) prints a short usage summary and where
// the full help lies; "--version" prints the program's title and version.
// Both end the program with exit code 0 before any window, job or instance
// check starts, so they work without a display.

#include <QString>
#include <QStringList>

namespace kelbrin {

enum TConsoleQuery { cqNone, cqHelp, cqVersion };

// The query the arguments (without the program itself) ask, if any.
[[nodiscard]] TConsoleQuery GetConsoleQuery(const QStringList &args);

// The text printed for a query: the usage (for cqHelp, followed by the place
// of the help pages), or the title with its version (GetTitleWithVersion).
[[nodiscard]] QString ConsoleQueryText(TConsoleQuery query, const QString &usage);

// Prints ConsoleQueryText on standard output; returns the exit code (0).
int AnswerConsoleQuery(TConsoleQuery query, const QString &usage);

} // namespace kelbrin
