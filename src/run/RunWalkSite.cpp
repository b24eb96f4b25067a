// What the walk, the decision and the per-folder step see of their run
// (TWalkContext): its steps and its values, bound once per run object.

#include "run/BackupRun.h"

namespace kelbrin {

TWalkContext TBackupRun::WalkContext() {
  return TWalkContext{*this,
                      Model,
                      Log,
                      Host,
                      Progress,
                      ExitCode,
                      Supervisor,
                      FileOps,
                      Destination,
                      Zip,
                      Mail,
                      Upload,
                      Completion,
                      FLastStatusMs,
                      FState,
                      ReplSourceDrv,
                      SourceType,
                      CurDir,
                      CopyThread,
                      Ftp,
                      FSharedListings,
                      FExcludedDirs,
                      FExcludedLogged,
                      FWalkFileArchive,
                      CopyWorkerFactory};
}

} // namespace kelbrin
