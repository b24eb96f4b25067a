#pragma once
// Export and import of the program settings and task files ("KlSave.zip").
//
// Archive: entry 0 is the program settings file under its file name; then
// every file directly in the task folder matching "*.buj", "*.rsj", "*.vfj",
// "*.cuj", "*.dbj" (mask by mask) as "Tasks/<name>". Written under a
// temporary name and put in place only when complete, so a failed export
// leaves an older archive as it was.
//
// Import takes only the settings file (entry 0, extension "ini", when asked
// for) and entries "Tasks/<name>" whose name is a plain file name with one of
// the task extensions; any other entry is skipped, and a name that would
// leave the task folder ("/" or "\" inside, empty, ".", "..") is refused.
// Everything is first extracted into a staging folder; nothing is replaced
// unless every wanted entry was read completely. Then the settings file is
// replaced (atomically), the caller re-reads the settings and names the task
// folder to use, and the task files are put there (each replaced
// atomically). Imported tasks that run programs before or after a backup
// are listed in the result, so that the user can look at them.
//
// Called from the main thread; no dialogs here (the result carries the texts).

#include <QString>
#include <QStringList>

#include <functional>

namespace kelbrin {

inline constexpr char DefaultExportName[] = "KlSave.zip";
inline constexpr char ExportTaskMasks[] = "*.buj;*.rsj;*.vfj;*.cuj;*.dbj";

struct TExportResult {
  bool Written = false; // the archive is in place
  int Count = 0;        // task files in it
  QStringList Errors;   // task files that could not be added, with the reason
  QString ErrorText;    // the archive could not be written: the zip error's text
  // The text the user is shown.
  QString Report(const QString &zipName, const QString &taskFolder) const;
};

// Writes settingsFile and the task files of taskFolder into zipName.
TExportResult ExportSettings(const QString &zipName, const QString &settingsFile,
                             const QString &taskFolder);

struct TImportResult {
  bool PrefsImported = false;
  bool PrefsMissing = false; // preferences were asked for, entry 0 is no settings file
  int Count = 0;             // task files put into the task folder
  QString TaskFolder;
  QStringList Tasks;             // their file names
  QStringList TasksWithPrograms; // those that run programs before or after a backup
  QStringList Skipped;           // entries not taken (other files, unsafe names)
  QString ErrorText;             // the archive could not be read or a file not written
  QString Report(const QString &zipName) const;
};

// Imports zipName. With importPrefs, entry 0 replaces settingsFile and
// reloadSettings is called before the tasks are written; it returns the
// task folder of the settings now in force. Without importPrefs,
// taskFolder() names the folder.
TImportResult ImportArchive(const QString &zipName, bool importPrefs, const QString &settingsFile,
                            const std::function<QString()> &reloadSettings,
                            const std::function<QString()> &taskFolder);

// A name of the archive's task folder that may become a file of the task
// folder: "Tasks/" (any case) followed by a plain file name with a task
// extension; the file name, or an empty text when the entry is not taken.
QString ImportTaskName(const QString &entryName);

} // namespace kelbrin
