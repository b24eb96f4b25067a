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
                      Counters,
                      ExitCode,
                      Supervisor,
                      FileOps,
                      Destination,
                      Zip,
                      Mail,
                      Simulate,
                      ClearDest,
                      SyncRun,
                      SyncFailed,
                      PromptFlag,
                      ErrorPromptFlag,
                      BaseDir,
                      ReplSourceDrv,
                      TaskPath,
                      StartTime,
                      MarkerTime,
                      SourceType,
                      TargetType,
                      DstIgnore,
                      TotalSize,
                      BuStatus,
                      CurDir,
                      CopyThread,
                      Encryption,
                      Ftp,
                      FSharedListings,
                      FExcludedDirs,
                      FExcludedLogged,
                      FWalkFileArchive,
                      CopyWorkerFactory};
}

} // namespace kelbrin
