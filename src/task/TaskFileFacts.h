#pragma once
// Single facts that other libraries read of a task or job file as it
// stands, without loading its model: the log file of a task or job, the
// lines of a task's folders and its mode as the main window's lists show
// them, and the names of a backup's kept copies as a job recognises them.
// The task library's readers of these keys, so that no window spells them.
//
// Plain functions.

#include <QString>

namespace kelbrin {

class TUnicodeIniFile;
class TMemIniFile;
struct TKlSecCopySettings;
struct TSecSettings;

// The log file of a backup task (KlTaskNames.h, TaskLogFileOf); the default
// log file when the task file is missing or cannot be read.
QString GetTaskLogFile(const QString &taskFile);
// The same for a restore, verify or clean-up job, whose "LogName" lies in
// section.
QString GetJobLogFile(const QString &section, const QString &jobFile);

// One line per enabled source folder ("  " + the folder, in label form when a
// volume label is stored), then "  " + "N files totaling <size>"; "No
// directory specified!" for a task without folders. Lines end with CR LF.
QString GetTaskDirSummary(const TUnicodeIniFile &ini);
// "Backup mode: <mode>", or "Update/Synchronize - <synchronisation mode>".
QString GetTaskModeText(const TUnicodeIniFile &ini);

// The names of kept copies as a restore, verify or clean-up job recognises
// them, from the section "Global" of a backup task file with the preferences'
// values as defaults. Other fields of both records stay.
void ReadTaskSecSettings(const TMemIniFile &ini, const TKlSecCopySettings &prefs,
                         TSecSettings &bakSec, TSecSettings &syncSec);

} // namespace kelbrin
