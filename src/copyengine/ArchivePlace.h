#pragma once
// TArchivePlace: where a writer builds a file that it seeks back into,
// splits and renames while it writes (the zip writer, copyengine/ZipWrite.h):
// the folder held open, the file's name in it, and its full name as messages
// show it. The writer names every file it makes there by its name in that
// open folder (the *at calls), never by a path: a folder swapped for a link
// since it was opened cannot redirect the archive, its segments or the
// renames that put them in place. A destination store hands one out for a
// file below its base folder (TDestStore::ArchivePlace); ArchivePlaceOf
// opens the folder of a path.

#include "copyengine/CopyStreams.h"

#include <QString>

namespace kelbrin {

struct TArchivePlace {
  TOpenFolderRef Folder; // the folder held open; nullptr when it could not be opened
  QString Name;          // the file's name in Folder
  QString Shown;         // the file's full name as messages show it
  int Error = 0;         // why Folder is nullptr (a Windows error number)
};

// The place of the file path (absolute or relative to the working folder):
// its folder opened by its path, following that path's links as any call
// by the path would; Shown is path.
[[nodiscard]] TArchivePlace ArchivePlaceOf(const QString &path);

} // namespace kelbrin
