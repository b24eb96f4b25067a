// The run's public face: its making over the start and the driver, the
// unattended start, and the statistics handed back to a window's model.

#include "run/BackupRun.h"

#include "task/TaskModel.h"

namespace kelbrin {

TBackupRun::TBackupRun(TTaskModel &model, TBackupLog &log, TRunHost &host)
    : TRunStart(model, log, host) {}

TBackupRun::TBackupRun(TOwnCopy, const TTaskModel &task, TBackupLog &log, TRunHost &host)
    : TRunStart(std::make_unique<TTaskModel>(task), log, host) {}

TBuResult TBackupRun::DoBackupJob(int nr, TInteraction interAct, const QString &taskPath) {
  return TRunStart::StartBackupJob(nr, interAct, taskPath);
}

bool TBackupRun::StoreResults(TTaskModel &Target) const {
  if (!FResultsStored)
    return false;
  const TTaskSettings &s = Model.Settings;
  TTaskSettings &t = Target.Settings;
  t.BackupCount = s.BackupCount;
  t.LastBackupTime = s.LastBackupTime;
  t.LastBuTime = s.LastBuTime;
  t.EncChg = s.EncChg;
  t.LastCrypt = s.LastCrypt;
  // The counters go only to the same folder at the same place, as in the file.
  for (size_t i = 0; i < Target.Dirs.size() && i < Model.Dirs.size(); ++i) {
    const TExtensionList &from = Model.Dirs[i];
    TExtensionList &to = Target.Dirs[i];
    if (to.VPath != from.VPath)
      continue;
    to.ICount = from.ICount;
    to.IBytes = from.IBytes;
    to.SyncCount = from.SyncCount;
  }
  return true;
}

} // namespace kelbrin
