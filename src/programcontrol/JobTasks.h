#pragma once
// The tasks of a job as the dispatcher and the runners take them, read once
// from the command line's items (TCommandLine::Tasks): either a selection of
// schedules ("#" every active schedule, "#0" those run on request, "#3" one
// schedule; the job's first item begins with "#", and the rest of the list
// is not read), or task files, each expanded once with the extension of the
// job's kind (ExpandTaskFileName: a bare name lies in the task folder).
//
// Plain values; expanding reads the program context's task folder, so a
// list is made once the start has fixed its folders.

#include <QString>
#include <QStringList>

namespace kelbrin {

struct TJobTasks {
  QString Selection; // "#..." when the job selects schedules; then Files is empty
  QStringList Files; // full paths, in the order given
  bool IsSelection() const { return !Selection.isEmpty(); }
  bool IsEmpty() const { return Selection.isEmpty() && Files.isEmpty(); }
};

// Every item expanded with ext ("buj", ".rsj"), in order; no selection.
[[nodiscard]] QStringList ExpandTaskFiles(const QStringList &items, const QString &ext);
// The backup tasks of items: a selection when the first item begins with
// "#", else the items expanded as backup task files.
[[nodiscard]] TJobTasks BackupTasksOf(const QStringList &items);
// A selection of schedules ("#", "#3") chosen in a window.
[[nodiscard]] TJobTasks ScheduleSelection(const QString &selection);

} // namespace kelbrin
