#pragma once
// The checks of the model test after each step of a story: what the backup,
// a restore, a verify and a clean-up promise, judged from snapshots of the
// case folder before and after the step and from the model's selection.

#include "model/ModelCase.h"
#include "model/ModelStory.h"

namespace kelbrin::model {

// A backup as the story knows it after a run.
struct TBackupState {
  TSelection Selection; // what the run's task takes
  TSnapshot Backup;     // "backup/" after the run; of one archive, its entries
  TSnapshot Disk;       // "backup/" as the folder holds it
  bool Archive = false;
  std::map<QByteArray, QByteArray> Sources; // every place any run took -> its source
  // Of a task that keeps copies: the content (SHA of what it unpacks to) of
  // each copy after each run, the earliest first; of a task that keeps
  // archives: the SHA of each archive's bytes after each run that left one.
  std::map<QByteArray, QList<QByteArray>> Versions;
  // The entries of each archive version, by that SHA.
  std::map<QByteArray, TSnapshot> ArchiveReads;
};

class TChecker {
public:
  TChecker(const TCase &c, TStoryResult &result, const QByteArray &step)
      : FCase(c), FResult(result), FStep(step) {}

  void Fail(const QByteArray &check, const QByteArray &detail);
  // Keeps the run's output and log when this step failed.
  void Keep(const TProgramRun &run);
  void SetOptions(const QByteArray &options) { FResult.Notes += options; }

  // The case folder without the program's and the test's own folders.
  TSnapshot CaseSnap() const;
  // The entries below folder, relative to it.
  static TSnapshot Below(const TSnapshot &snap, const QByteArray &folder);
  // Nothing changed outside the allowed folders.
  void Outside(const TSnapshot &before, const TSnapshot &after, const QList<QByteArray> &allowed);

  // Every taken file is in the backup, byte for byte with its mode and time,
  // or the run failed and named it; nothing else is there but what earlier
  // runs left and the synchronisation may keep; the exit code tells.
  // older: the tree before before (a third backup's first), whose content
  // of a file edited since in the same size and second may still be there.
  void BackupHolds(const TBackupDraw &drawn, const TTree &tree, const TTree *before,
                   const TBackupState &now, const TBackupState *earlier, const TProgramRun &run,
                   const TTree *older = nullptr);
  // Every copy of the backup came back, and nothing else; true when the
  // restored tree is the whole backup.
  bool RestoredElsewhere(const TBackupState &state, const TSnapshot &restored,
                         const TProgramRun &run);
  // Every copy came back to its place by the overwrite rule; a
  // synchronisation deleted only in the folders the backup took.
  void RestoredOrigin(const TJobDraw &jobs, const TBackupState &state, const TSnapshot &before,
                      const TSnapshot &after, const TProgramRun &run);
  // The kept copies of a task that keeps them: each holds an earlier
  // version of its copy, the newest in generation 1 (or in the kept
  // folder), none beyond the generations kept; a copy replaced by other
  // content left its version there. Records now's versions.
  void KeptCopies(const TBackupDraw &drawn, TBackupState &now, const TBackupState *earlier);
  // Of a task that keeps archives: an archive the run replaced is kept as
  // its newest generation (or in the kept folder), byte for byte with its
  // segments; each kept archive is an earlier version of its archive, in
  // the order of the generations, none beyond those kept, and reads (by the
  // model's reader and 7-Zip) as it read when it was made. Records now's
  // versions.
  void KeptArchives(const TBackupDraw &drawn, TBackupState &now, const TBackupState *earlier);
  // Of a backup into archives: the backup folder holds its archives with
  // their segments, their kept ones and the kept folder, nothing else.
  void ArchivesAlone(const TBackupDraw &drawn, const TBackupState &now);
  // A restore of a point in time between the second and the third backup
  // gave back every copy as the second backup held it, and nothing else.
  void RestoredPointInTime(const TBackupDraw &drawn, const TBackupState &second,
                           const TSnapshot &restored, const TProgramRun &run);
  // 7-Zip reads each archive of the backup.
  void ArchivesPass7z(const TBackupDraw &drawn);
  // Exactly the selected files (or root folders) went, nothing else.
  void CleanedUp(const TCleanupDraw &drawn, const TCleanupPick &pick, const TSnapshot &before,
                 const TSnapshot &after, const TProgramRun &run);

private:
  // A failed run excused for place: something of another kind in its way
  // in where, and the log names it.
  static bool Excused(const TProgramRun &run, const QByteArray &place, const TSnapshot &where);
  // On a server: a name on the way to place (or its own) that the server
  // cannot hold, which the failed run names.
  static bool RefusedOnServer(const TProgramRun &run, const QByteArray &place);
  void ExitTells(const TProgramRun &run, bool failed);
  // The walked folders are at the destination, empty ones only when kept.
  void CheckFolders(const TBackupDraw &drawn, const TBackupState &now, bool failed);

  const TCase &FCase;
  TStoryResult &FResult;
  QByteArray FStep;
  std::size_t FFirst = FResult.Failures.size();
};

} // namespace kelbrin::model
