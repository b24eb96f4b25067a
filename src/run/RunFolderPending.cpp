// Stands in for the per-folder step until the source-folder walk joins the
// run library: a selected folder is reported as not backed up and counts as
// an error, so such a run never reads as successful.

#include "run/BackupRun.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Translation.h"

namespace kelbrin {

bool TBackupRun::BackupFolder(int, TExtensionList &Entry) {
  Log.WriteErrorToLog(QStringLiteral("B"),
                      SafeFormat(_("Directory \"%s\" was not backed up"), {Entry.SPath}));
  ++Counters.ErrorCount;
  CurDir = BaseDir;
  return true;
}

} // namespace kelbrin
