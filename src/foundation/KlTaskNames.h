#pragma once
// Task files (backup tasks ".buj", restore jobs ".rsj", verify jobs ".vfj",
// clean-up jobs ".cuj") and their names: full paths from the names users
// write, lists of tasks relative to the task folder, the log file of a task
// or job from its log name template, and summaries of a task for the main
// window.
//
// A task is shown and listed by its path relative to the task folder
// (TProgramContext::TaskFolder) when it lies below that folder, else by its
// full path. Relative log names lie in the log folder (GetLogDir).
//
// Log names are templates with placeholders (PlaceHolders.h); "%taskname%" is
// the task file name without folder and extension. A template that begins
// with "%dest%" puts the log into the destination.

#include <QList>
#include <QString>
#include <QVariant>

namespace kelbrin {

class THistoryList;

inline constexpr char BackupTaskExt[] = "buj";
inline constexpr char RestoreJobExt[] = "rsj";
inline constexpr char VerifyJobExt[] = "vfj";
inline constexpr char CleanupJobExt[] = "cuj";
inline constexpr char DefaultZipName[] = "KL-Zip-%date%";

// One line of a task list: a task name, or (with an object) a comment line.
struct TTaskListItem {
  QString Name;
  QVariant Object; // invalid: a task
};
using TTaskList = QList<TTaskListItem>;

// Folder placeholders expanded, made absolute against the task folder, and
// "." + ext appended unless the name ends with it (ignoring case); empty for
// an empty name.
QString ExpandTaskFileName(const QString &name, const QString &ext);
// Removes path from the history and puts its name relative to the task
// folder at the top; returns that name.
QString AddTaskHistory(THistoryList &history, const QString &path);
// The tasks of the list (lines without object) into the history, the first
// task at the top.
void FillHistoryFromList(const TTaskList &tasks, THistoryList &history);
// Inserts the task (by its name relative to the task folder) with object at
// position (0 for a negative position) when the list does not hold it; a task
// the list holds below the top is moved to the top when position is negative;
// otherwise nothing changes.
void InsertTaskName(TTaskList &tasks, const QString &path, int position, const QVariant &object);
// The item of a comma list around a character position (from 1; 0 = the first).
QString GetCommaItemAt(const QString &list, int position);
// "Backup task", "Restore task", "Verify task" or "Cleanup task" by the
// extension of the first item of a comma list of task files.
QString GetTaskKindName(const QString &list);
// "KL-Zip-%date%".
QString GetDefaultZipName();

// What a task file says of its log: its "LogName" and "Destination" of
// section "Global", the number of copies "BackupCount" and the volume label
// of its first folder (read by the task library, task/TaskFileFacts.h).
struct TTaskLogKeys {
  QString LogName;
  QString Destination;
  QString FirstVolume;
  int BackupCount = 1;
};
// The log file of a backup task: its log name expanded (see
// MakeLogFileName), joined to the log folder when relative; the default log
// file when the task names none, and when the name begins with "%dest%" and
// the destination is not available.
QString TaskLogFileOf(const QString &taskFile, const TTaskLogKeys &keys);
// The same for a restore, verify or clean-up job of its log name:
// "%dest%", "%drive%" and "%volume%" become empty.
QString JobLogFileOf(const QString &jobFile, const QString &logName);
// The log file name of a template: empty for an empty template, and for a
// template with "%taskname%" when there is no task file. A template that
// begins with "%dest%" is expanded against the destination with its volume
// label resolved, or gives the default log file when the destination is not
// available. With intoLogDir a relative result is put into the log folder.
QString MakeLogFileName(const QString &logTemplate, const QString &taskFile, const QString &dest,
                        bool intoLogDir);
QString MakeTaskLogName(const QString &logTemplate, const QString &taskFile);
QString MakeDestLogName(const QString &logTemplate, const QString &taskFile, const QString &dest);
QString MakeLogPath(const QString &logTemplate, const QString &taskFile, bool intoLogDir);

} // namespace kelbrin
