#pragma once
// The restore's scan (a part of TRestoreRun, RestoreRun.h): the candidate
// list of what the job restores, from a backup of separate files through the
// jobs' one walk of a backup (JobSource.h), or from zip archives through the
// archives' scans (RestoreArchives.h), which hand it their lines; what the
// destination holds decides by the overwrite rule, the time selection
// chooses among several copies of a file, and the status window shows where
// the scan is. The copies side by side may start while it goes on
// (RestoreCopies.h). Internal to the jobs library.
//
// Threads: the run thread only.

#include "foundation/TextFilter.h"
#include "jobs/FolderTable.h"
#include "jobs/OpenFolderChain.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestorePart.h"
#include "store/DestStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelbrin {

class TLocalStore;
class TRestoreArchives;
class TRestoreCopyPlan;
class TRestoreDestination;
struct TBackupFile;
struct TBackupFolder;

class TRestoreScan : private TRestorePart {
public:
  // What the scan works on, the run's own (it outlives the part).
  struct TState {
    const TRestoreJob &Job;
    const std::unique_ptr<TDestStore> &Source;
    const std::unique_ptr<TLocalStore> &Dest;
    TOpenFolderChain &DestFolders;
    TFolderTable &SourceDirs, &DestDirs;
    std::vector<TRestoreLine> &Items;
    TRestoreCounts &Counts;
    bool &SourceReadable;
    // The folders the synchronisation works in (in DestDirs), found here.
    std::vector<int> &SyncRoots;
    // The run's time selection.
    const int &TimeType;
    const qint64 &TimeRef, &TimeRefEnd;
    TRestoreDestination &Destination;
    TRestoreArchives &Archives;
    TRestoreCopyPlan &CopyPlan;
  };
  TRestoreScan(TRestoreLinks &run, const TState &state);
  ~TRestoreScan();

  // A new run: nothing listed yet.
  void Reset();
  // Lists what the job restores; the error that stopped it (empty: none).
  QString Run();
  // A file line for the candidate list (the rule of several copies of one
  // file); timeOk: it lies within the time selection.
  void AddFile(TRestoreLine item, bool timeOk);
  // Shows where the scan is and what it found in the status window, and
  // takes its Cancel.
  void ShowProgress(const std::function<QString()> &where);

private:
  using TItem = TRestoreLine;
  // The job's name filter (a filter that cannot be used lets every name pass).
  TTextFilter NameFilter() const;
  // A backup of separate files, read through the one walk (JobSource.h):
  // each folder's copies (ScanFolder, ScanFile) below the folder the walk
  // gives as its target, kept folders as the job says (EnterScanFolder).
  void ScanFolders();
  void ScanFolder(TBackupFolder &folder);
  void ScanFile(const TBackupFile &copy, const QHash<QString, TStoreEntry> &existing,
                const TTextFilter &nameFilter, const QString &marker);
  bool EnterScanFolder(const TBackupFolder &parent, const TStoreEntry &sub, int &target);
  // The name a stored copy restores to, with its form, time, size and
  // encryption in item (from the header where it can be read).
  QString UnpackedName(const TBackupFile &copy, TItem &item) const;

  const TRestoreJob &FJob;
  const std::unique_ptr<TDestStore> &FSource;
  const std::unique_ptr<TLocalStore> &FDest;
  TOpenFolderChain &FDestFolders;
  TFolderTable &FSourceDirs, &FDestDirs;
  std::vector<TRestoreLine> &FItems;
  TRestoreCounts &FCounts;
  bool &FSourceReadable;
  std::vector<int> &FSyncRoots;
  const int &FTimeType;
  const qint64 &FTimeRef, &FTimeRefEnd;
  TRestoreDestination &FDestination;
  TRestoreArchives &FArchives;
  TRestoreCopyPlan &FCopyPlan;
  QHash<std::pair<int, QString>, size_t> FDestIndex; // file entries by destination
  bool FUniqueDests = false; // the items added now restore to places of their own (no index)
  std::unordered_set<int> FDestMissing; // folder scans: destination folders that are not there
  bool FScanShown = false;              // the status window of the scan is up
  QElapsedTimer FScanTick;
};

} // namespace kelbrin
