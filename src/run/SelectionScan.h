#pragma once
// The list of files that a backup of one source folder would take (or, on
// request, would leave out), for the previews of the task window. It walks
// the folder with the backup's own rules for sub-folders, links and file
// selection and copies nothing.
//
// Lines, in the order they are added:
//   "*" + folder   a folder whose listed files follow; FileCount is the
//                  number of file lines below it
//   "#" + folder   a folder that is not listed
//   " " + name + "|" + date and time + "|" + size   a file of the last "*"
// The folder is the full path (FullPaths) or "./" + the path below Base. The
// date is the creation time when the entry's period refers to creation
// times, else the last write time.
//
// Runs in the caller's thread and touches nothing on disk.

#include "run/TaskDirs.h"

#include <QString>
#include <vector>

namespace kelbrin {

struct TSelectionLine {
  QString Text;
  int FileCount = 0; // for "*" lines
};

struct TSelectionScanOptions {
  bool Inverse = false;      // list what would not be backed up
  bool FullPaths = false;    // folder lines with full paths
  bool ArchiveCheck = false; // apply the archive-bit rule of the backup mode
};

// Scans Base (an entry's folder) and appends to List; Count and Size grow by
// the files listed. Settings gives the task's link, archive-bit and
// destination-mode choices.
void ScanSelectedFiles(const TTaskSettings &Settings, const TExtensionList &Entry,
                       const QString &Base, const TSelectionScanOptions &Options,
                       const TSelectionContext &Context, int &Count, qint64 &Size,
                       std::vector<TSelectionLine> &List);

} // namespace kelbrin
