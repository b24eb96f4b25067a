#pragma once
// A backup task that a companion program makes for KelBackup (KlMailBackup's
// task of a mail profile). The companion fills a task model; its file holds
// only the keys such a task has always held, written by the task writer in
// its form and order. The file's other keys stay as they stand, so a task the
// user changed in KelBackup keeps those changes, and a key the file lacks
// reads with the program's default. Reading takes section "Global" (with
// "Mail" and "User") through the task reader.

#include "task/TaskModel.h"

#include <QString>

namespace kelbrin {

// Writes m's companion keys into fileName (other keys stay): in section
// "Global" the task, destination, mail, compression, encryption, log,
// comparison, walk, synchronisation and copy settings; the sections "Mail"
// and "DirFilter" whole (moved to the end of the file, as they have always
// been); of each folder its source, filters, backup mode and lists. False
// with error when the file cannot be read or written.
[[nodiscard]] bool SaveCompanionTask(const QString &fileName, const TTaskModel &m, QString &error);
// Section "Global" of fileName into s, on top of s's values for keys the file
// lacks; false when the file is missing or cannot be read.
[[nodiscard]] bool LoadCompanionTask(const QString &fileName, TTaskSettings &s);

} // namespace kelbrin
