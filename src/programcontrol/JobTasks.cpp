/*
 * Turns the items given to a job into its tasks: either a schedule selection kept as written, or a
 * list of task files with expanded names.
 */
#include "programcontrol/JobTasks.h"

#include "foundation/KlTaskNames.h"

namespace kelbrin {

QStringList ExpandTaskFiles(const QStringList &items, const QString &ext) {
  QStringList files;
  files.reserve(items.size());
  for (const QString &item : items)
    files.append(ExpandTaskFileName(item, ext));
  return files;
}

TJobTasks BackupTasksOf(const QStringList &items) {
  // Only the first item decides: after one that starts with '#', the others are ignored. An empty
  // list goes on to the file branch and gives no files.
  if (!items.isEmpty() && items.first().startsWith(u'#'))
    return ScheduleSelection(items.first());
  TJobTasks tasks;
  tasks.Files = ExpandTaskFiles(items, QString::fromLatin1(BackupTaskExt));
  return tasks;
}

TJobTasks ScheduleSelection(const QString &selection) {
  TJobTasks tasks;
  tasks.Selection = selection;
  return tasks;
}

} // namespace kelbrin
