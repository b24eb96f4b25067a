#include "run/BackupRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/VssUtils.h"
#include "copyengine/ZipWrite.h"
#include "run/RunListing.h"
#include "run/RunPrefetch.h"
#include "store/DestStore.h"

#include <QLockFile>
#include <QTemporaryDir>

namespace kelbrin {

TBackupRun::TBackupRun(TTaskModel &model, TBackupLog &log, TRunHost &host)
    : Model(model), Log(log), Host(host) {
  FState.Asker = &host.Asker();
}

TBackupRun::TBackupRun(TOwnCopy, const TTaskModel &task, TBackupLog &log, TRunHost &host)
    : FOwnModel(std::make_unique<TTaskModel>(task)), Model(*FOwnModel), Log(log), Host(host) {
  FState.Asker = &host.Asker();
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

TBackupRun::~TBackupRun() {
  // A copy still in flight (an upload uses the destination's connection)
  // goes before the steps it works with.
  FWalkValues.CopyThread.reset();
}

TWalkContext TBackupRun::WalkContext() {
  return TWalkContext{*FWalkSite, Model,   Log,         Host,    Progress, ExitCode,
                      Supervisor, FileOps, Destination, Zip,     Mail,     Upload,
                      Completion, FState,  FWalkValues, FResults};
}

} // namespace kelbrin
