// Stand-ins for the run's copy-worker supervision and selection tests, which
// the zip archives and the synchronisation call, for as long as their own
// definitions are not part of the run library. Weak: the library's own
// definitions take their place as soon as they exist.

#include "foundation/TextFilter.h"
#include "run/BackupRun.h"

namespace kelbrin {

__attribute__((weak)) void TBackupRun::CopyProgress(int, qint64, bool) {}

__attribute__((weak)) bool TBackupRun::CopyTimedOut() {
  return Progress.Stopped();
}

__attribute__((weak)) bool TBackupRun::IsFileTypeSelected(const QString &FileName,
                                                          const TExtensionList &Entry,
                                                          QString &FileType) {
  const qsizetype dot = FileName.lastIndexOf(u'.');
  FileType = dot < 0 ? QString::fromLatin1(NoExtType) : FileName.mid(dot + 1).toUpper();
  if (Entry.InclMode == buInclude)
    return Entry.Include.IndexOf(FileType) >= 0;
  return Entry.Exclude.IndexOf(FileType) < 0;
}

__attribute__((weak)) bool TBackupRun::IsFileSelected(const TFileInfo &, const TExtensionList &) {
  return true;
}

} // namespace kelbrin
