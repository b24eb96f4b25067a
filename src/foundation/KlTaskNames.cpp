/*
 * Converts task file names between their full and stored forms, keeps the task list and history in
 * step with them, and works out which log file a task or job writes to. Names are stored relative
 * to the task folder of ProgramContext, and ExpandTaskFileName leads back to a full path. A log
 * name has its placeholders replaced first and is placed in a folder afterwards, since only the
 * expanded name shows whether it is absolute. TaskLogFileOf and JobLogFileOf fall back to the
 * default log file when no usable name results, whereas MakeLogFileName and its short forms may
 * return an empty or relative name. Destinations are checked without asking the user.
 */
#include "foundation/KlTaskNames.h"

#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <QFileInfo>
#include <algorithm>

namespace kelbrin {

namespace {

const QString TaskNamePlaceholder = QStringLiteral("%taskname%");
const QString DestPlaceholder = QStringLiteral("%dest%");

QString TaskFolder() {
  return ProgramContext().TaskFolder;
}

QString DefaultLogFile() {
  return ProgramContext().DefaultLogFile;
}

// AddTaskHistory and InsertTaskName both store this form, so the same task is spelled alike in
// both lists. Without a task folder the path stays as given.
QString RelativeTaskName(const QString &path) {
  const QString folder = TaskFolder();
  return folder.isEmpty() ? path : MakeRelativePath(folder, path);
}

// The task file name without folder and its last extension, as one name.
QString TaskName(const QString &taskFile) {
  return SafeNameValue(QFileInfo(taskFile).completeBaseName());
}

// A relative log name lies in the log folder. A name that expands to nothing
// (or to a folder) cannot be a log file: the default log file is used then.
QString PlaceLogName(const QString &name) {
  if (name.trimmed().isEmpty() || name.endsWith(u'/'))
    return DefaultLogFile();
  // The name is appended directly, so GetLogDir has to end with a separator.
  return IsAbsolutePath(name) ? name : GetLogDir() + name;
}

} // namespace

QString ExpandTaskFileName(const QString &name, const QString &ext) {
  if (name.isEmpty())
    return QString();
  // Placeholders are expanded before the task folder is applied, so that the decision is made on
  // the real path and not on a name that begins with a placeholder.
  const QString path = MakeAbsolutePath(TaskFolder(), ExpandPathPlaceholders(name));
  return SetExt(path, ext.startsWith(u'.') ? ext.mid(1) : ext, 0);
}

QString AddTaskHistory(THistoryList &history, const QString &path) {
  // The entry is removed under the path as passed in but added in relative form, so a task kept
  // with its full path is replaced by the short name.
  history.RemString(path);
  const QString name = RelativeTaskName(path);
  history.AddString(name);
  return name;
}

void FillHistoryFromList(const TTaskList &tasks, THistoryList &history) {
  history.ClearAll();
  // Runs backwards so that the first task of the list is the last one added to the history.
  // Entries that carry an object are left out.
  for (qsizetype i = tasks.size() - 1; i >= 0; --i) {
    if (!tasks[i].Object.isValid())
      history.AddString(tasks[i].Name);
  }
}

// A negative position means "to the front": a new name is inserted there and a known one is moved
// up. With a position of 0 or more a name already in the list stays where it is and keeps its old
// object. Positions past the end append. Names are compared with regard to case.
void InsertTaskName(TTaskList &tasks, const QString &path, int position, const QVariant &object) {
  const QString name = RelativeTaskName(path);
  qsizetype index = -1;
  for (qsizetype i = 0; i < tasks.size(); ++i) {
    if (tasks[i].Name == name) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    tasks.insert(std::clamp<qsizetype>(position, 0, tasks.size()), TTaskListItem{name, object});
  } else if (index > 0 && position < 0) {
    // The moved entry is built anew, so it carries the object passed in and not the one it had.
    tasks.removeAt(index);
    tasks.prepend(TTaskListItem{name, object});
  }
}

// Walks left from the position to the nearest comma and then takes the text up to the next one. In
// "ab,cd,ef" position 4 steps back to index 3 and returns "cd"; position 3, just behind the comma,
// returns "cd" as well. Quotes have no meaning here.
QString GetCommaItemAt(const QString &list, int position) {
  qsizetype i = std::clamp<qsizetype>(position, 0, list.size()); // 1-based; 0: before the start
  while (i > 0 && list.at(i - 1) != u',')
    --i;
  const qsizetype start = i; // 0-based index of the item's first character
  const qsizetype end = list.indexOf(u',', start);
  return end < 0 ? list.mid(start) : list.mid(start, end - start);
}

// Only the first entry of the list decides the kind, and an unknown or absent extension counts as
// a backup task.
QString GetTaskKindName(const QString &list) {
  QString rest = list;
  const QString ext = ExtractExt(ReadNextQuotedItem(rest, u',', u'"').trimmed()).toLower();
  if (ext == QLatin1String(VerifyJobExt))
    return _("Verify task");
  if (ext == QLatin1String(RestoreJobExt))
    return _("Restore task");
  if (ext == QLatin1String(CleanupJobExt))
    return _("Clean-up task");
  return _("Backup task");
}

QString GetDefaultZipName() {
  return QLatin1String(DefaultZipName);
}

QString TaskLogFileOf(const QString &taskFile, const TTaskLogKeys &keys) {
  QString name = keys.LogName;
  if (name.isEmpty())
    return DefaultLogFile();
  name.replace(TaskNamePlaceholder, TaskName(taskFile), Qt::CaseInsensitive);
  QString dest = keys.Destination;
  const bool inDest = name.startsWith(DestPlaceholder, Qt::CaseInsensitive);
  // Tested before the expansion, because a label path of an unplugged disk has no folder to put in
  // place of the placeholder.
  if (inDest && !IsPathAvailable(dest))
    return DefaultLogFile(); // a log in a destination that is not there cannot be written
  if (inDest) {
    QString label;
    (void)ResolveVolumePath(dest, label, false, Nobody());
    name = ExpandLogPlaceholders(name,
                                 ExpandDestPlaceholders(dest, keys.FirstVolume, keys.BackupCount));
  } else {
    name = ExpandLogPlaceholders(name, dest);
  }
  return PlaceLogName(name);
}

QString JobLogFileOf(const QString &jobFile, const QString &logName) {
  if (logName.isEmpty())
    return DefaultLogFile();
  // The job's name is inserted after the log placeholders are expanded, so text from the file name
  // does not pass through that expansion.
  QString name = ExpandLogPlaceholders(logName, QString());
  name.replace(TaskNamePlaceholder, TaskName(jobFile), Qt::CaseInsensitive);
  return PlaceLogName(name);
}

QString MakeLogFileName(const QString &logTemplate, const QString &taskFile, const QString &dest,
                        bool intoLogDir) {
  if (logTemplate.isEmpty())
    return QString();
  QString name = logTemplate;
  if (name.contains(TaskNamePlaceholder, Qt::CaseInsensitive)) {
    // Without a task file the placeholder cannot be filled, and an empty result tells the caller
    // that there is no name yet.
    if (taskFile.isEmpty())
      return QString();
    name.replace(TaskNamePlaceholder, TaskName(taskFile), Qt::CaseInsensitive);
  }
  if (!name.startsWith(DestPlaceholder, Qt::CaseInsensitive))
    name = ExpandLogPlaceholders(name, dest);
  else if (IsPathAvailable(dest))
    name = ExpandLogPlaceholders(name, GetResolvedPath(dest, false, Nobody()));
  else
    name = DefaultLogFile();
  // An empty name is left empty, as the folder alone would look like a usable path.
  if (intoLogDir && !name.isEmpty() && !IsAbsolutePath(name))
    name = GetLogDir() + name;
  return name;
}

QString MakeTaskLogName(const QString &logTemplate, const QString &taskFile) {
  return MakeLogFileName(logTemplate, taskFile, QString(), false);
}

QString MakeDestLogName(const QString &logTemplate, const QString &taskFile, const QString &dest) {
  return MakeLogFileName(logTemplate, taskFile, dest, false);
}

QString MakeLogPath(const QString &logTemplate, const QString &taskFile, bool intoLogDir) {
  return MakeLogFileName(logTemplate, taskFile, QString(), intoLogDir);
}

} // namespace kelbrin
