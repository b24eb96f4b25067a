#pragma once
// What the companion programs (KlPlaner, KlMailBackup, KlMobile) share and
// KelBackup does not have: finding KelBackup, the user's settings and
// documents folders, taking over a settings file from the suite folder, the
// text of their information boxes, and starting KelBackup as a child.
//
// KelBackup is always started from an argument vector: no path, task name or
// profile name passes through a shell or a command-line text, so no value can
// add options or commands. Its exit code is read after it has ended; a child
// ended by a signal is a failure (128 + signal), never a success.

#include <QString>
#include <QStringList>

#include <atomic>

namespace kelbrin {

// The main program's file name on this system.
inline constexpr char MainProgramName[] = "KelBackup";

// KelBackup's executable: the companion's own folder, then the registry
// value "Program" of "Software\KelbrinBackup6" (current user, then the
// machine), then the search path; empty when none names an executable file.
// The current folder is never searched: a program found there could be
// anybody's.
QString LocateMainProgram();

// The suite settings folder (application data + "KelBackup6/", not created)
// and the documents folder, each with a trailing "/".
void GetUserPaths(QString &settingsPath, QString &documentsPath);

// Takes over the program's settings file from the suite settings folder when
// the program keeps it elsewhere. True when fileName lies in the suite folder
// or was copied from there now.
bool ImportSettingsFromSuiteFolder(const QString &fileName);

// Makes the suite settings folder this program's, and KelBackup's log
// folder ("ProtDir" of its settings file; else the settings folder) the
// folder where logs are looked for: the logs KelBackup writes for this
// program's tasks are then found where KelBackup writes them. The logs
// print with the printer of KelBackup's preferences (UseSuitePrinter).
void UseSuiteFolders(const QString &settingsFolder);
// The printer settings of KelBackup's preferences (section "Printer" of its
// settings file in settingsFolder) become this program's: its logs print
// as KelBackup's do. The defaults when that file is missing or unreadable.
void UseSuitePrinter(const QString &settingsFolder);

// The multi-line text of the information boxes: the program's title with
// its version and bit width, " - " and dateText (left out when empty), the
// legal notice, and the main program that mainProgramPath names.
QString VersionInfoText(const QString &mainProgramPath, const QString &dateText, int components);
// The text of a companion's information box: VersionInfoText with the
// date of the program file (ProgramDateText) and three version numbers.
QString CompanionInfoText(const QString &mainProgramPath);

// The outcome of one start of the main program.
struct TMainProgramResult {
  bool Started = false; // false: SysError tells why (an errno)
  int SysError = 0;
  bool Ended = false; // waited for and ended
  int ExitCode = -1;  // when Ended: the exit code, 128 + signal for a signal
  bool Success() const { return Started && Ended && ExitCode == 0; }
};

// Starts the main program with Arguments. With wait, waits until it has ended
// (or *cancel is set: the child is left running and Ended stays false).
TMainProgramResult StartMainProgram(const QString &program, const QStringList &arguments, bool wait,
                                    const std::atomic<bool> *cancel = nullptr);

// The system's text for an errno.
QString SystemErrorText(int err);

} // namespace kelbrin
