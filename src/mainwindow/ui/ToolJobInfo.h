#pragma once
// The summary of a tool job that its list on the main window shows beside
// it ("Selected restore task:", "Selected verify task:", "Selected cleanup
// task:"), read from the job file without any widget: the job's name, where
// it reads (the backup folder, zip archive or FTP address; the folder a
// clean-up works in), where it writes ("Original source" or the folder; a
// clean-up has none), the mode line of restores and verifies, and the
// details (which files by age and name, what is overwritten; for a clean-up
// what it deletes, by age, by type and whether it synchronizes).
//
// Keys missing from a job file take the program's defaults. Dates are the
// program's short date format; a date that cannot be read counts as twelve
// months before today.
//
// Plain functions; any thread.

#include "foundation/BuConsts.h"

#include <QDate>
#include <QString>

namespace kelbrin {

struct TToolJobInfo {
  bool Exists = false; // the job file exists
  QString JobFile;     // full path; empty without a job
  QString Name;        // file name without folder and extension
  QString From;        // FTP address, "Source" ("Directory" of a clean-up)
  QString To;          // "Original source" or "DestDir"; empty for a clean-up
  QString ModeLine;    // restore and verify; empty for a clean-up
  QString Details;     // lines ending in "\n"
};

// The line "All files ..." of the age selection of restores (mode 0 .. 11)
// and verifies (mode 11 counts as no age), with the reference date text as
// the job stores it.
QString ToolJobAgeLine(TAction kind, int mode, int count, const QString &dateText,
                       const QDate &today);

// Reads the summary of a job of a list (the entry as the list holds it).
TToolJobInfo ReadToolJobInfo(TAction kind, const QString &entry,
                             const QDate &today = QDate::currentDate());

} // namespace kelbrin
