#pragma once
// What the companions read of the main program's settings: the task folder
// and the log folder stored in its settings file (KelBackup.ini, section
// "Config"; the main program writes them, programcontrol/MainProgram.cpp),
// and the dark mode of the suite's shared settings file (Kelbackup.cfg).
// Each as stored: empty (or defaultValue) when the file or the key is
// missing or the file cannot be read.

#include <QString>

namespace kelbrin {

QString ReadStoredTaskFolder(const QString &iniFile);
QString ReadStoredLogFolder(const QString &iniFile);
bool ReadStoredDarkMode(const QString &cfgFile, bool defaultValue);

} // namespace kelbrin
