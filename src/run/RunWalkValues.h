#pragma once
// What the walk of a run produces as it goes (TRunWalk with its sub-steps:
// the per-folder step TRunFolder, the completion of a copy TRunCompletion,
// the uploads TRunUpload and the supervision's wait for the copy in
// flight): the copy in flight, the source folder's file system, the
// copies' destination folder, the total the progress bar measures against,
// the time-outs still allowed, whether a synchronisation failed. The run
// driver (TBackupRun) holds one TRunWalkValues beside the run's decisions
// (TRunState, RunState.h) and starts it for each run (TotalSize,
// TimeOutCount, SyncFailed); while the folders are walked only the walk
// and its sub-steps write it. The other steps read what they need of it
// (const): the destination the last folder, the zip archives whether the
// listings carry archive states, the driver whether a synchronisation
// failed for the end.
//
// Threads: the run's thread; copy workers and windows never touch it.

#include "foundation/BuConsts.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace kelbrin {

class TCopyThread;
class TPendingCopy;

struct TRunWalkValues {
  TRunWalkValues();
  ~TRunWalkValues();
  TRunWalkValues(const TRunWalkValues &) = delete;
  TRunWalkValues &operator=(const TRunWalkValues &) = delete;

  // ==== The walk's copies (TRunWalk, TRunFolder) ============================
  TFileSystem SourceType = fsNotAvail;     // the file system of the current source folder
  QString CurDir;                          // the destination folder of the copies in flight
  std::unique_ptr<TCopyThread> CopyThread; // the copy in flight (a local worker or an upload)
  // Instead of CopyThread: a copy run ahead of its turn whose worker has
  // gone on to other files, its result and staged data waiting to be put in
  // place.
  std::unique_ptr<TPendingCopy> PendingCopy;
  // The open folder (device and inode) the last copy finished was put in;
  // {0, 0} when it went by its path or was not put in place.
  std::pair<quint64, quint64> CopyFolder{0, 0};
  // Whether the walk of the current entry reads the archive states of its
  // files from the listings (the zip archives read them too); set when a
  // walk begins.
  bool WalkFileArchive = true;
  // Whether the walk's source listings ask for their files' birth times:
  // only for a selection by creation time (nothing else of a backup uses
  // one: a copy's birth time cannot be set); set when a walk begins.
  bool WalkBirthTimes = true;
  // Whether the walk has logged that it leaves out a destination inside a
  // source folder (TRunDestination's ExcludedDirs); the destination's
  // preparation starts it afresh with its list.
  bool ExcludedLogged = false;

  // ==== What the walk keeps count of besides the run's results ==============
  int TimeOutCount = 0; // time-outs still allowed before the run stops (TRunCompletion)
  qint64 TotalSize = 0; // files or bytes expected: the last run's, from the task
  // Whether TotalSize is the total of this run: false while the run counts
  // it (a first run, whose task holds no figures yet, or one that has met
  // more than the last run had), when the progress shows what was found so
  // far and no share of it.
  bool TotalKnown = false;
  // The daylight-saving rule of the time comparison for the current source
  // folder: the task's at the start (0 counts an hour's shift, 1 ignores
  // it, 2 automatic), which TRunFolder settles for each folder from the file
  // systems (2 counts, 3 ignores); bit 0 ignores an hour's shift.
  int DstIgnore = 0;
  bool SyncFailed = false; // a synchronisation of a folder failed (TRunFolder)
};

} // namespace kelbrin
