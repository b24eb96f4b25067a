#pragma once
// The writing of a task file's sections from the task model: values in the
// form and order the reader expects (TaskFileRead.h).

#include "foundation/IniFileUtils.h"
#include "task/TaskModel.h"

#include <QString>
#include <vector>

namespace kelbrin::taskfile {

// A task without folders keeps only what the program's other windows show
// of it; "NoCompTypes" is the plain comma text, also when empty.
void WriteShortTask(TMemIniFile &ini, const TTaskSettings &s);
// The counters of a folder entry into its section sec.
void WriteCounters(TMemIniFile &ini, const QString &sec, const TExtensionList &e);
// Every section of a task with folders (settled first: SettleForSave), the
// folders that lines selects in their order (all when null).
void WriteTaskSections(TMemIniFile &ini, const TTaskModel &m, const std::vector<int> *lines);

} // namespace kelbrin::taskfile
