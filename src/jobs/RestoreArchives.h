#pragma once
// The restore's scans of zip archives (a part of TRestoreRun, RestoreRun.h):
// one archive or those a mask names, and the archives of each folder of a
// backup; each entry a line of the candidate list below the folder its
// archive restores into. An entry whose name is absolute or climbs is
// refused as an error of its own. Internal to the jobs library.
//
// Threads: the run thread only.

#include "foundation/TextFilter.h"
#include "jobs/FolderTable.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestorePart.h"
#include "store/DestStore.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kelbrin {

class TLocalStore;
class TRestoreDestination;
class TZipRead;

// What the archives' scan hands to the run's scan (the run implements it).
class TArchiveScanLinks {
public:
  // A file line for the candidate list (the run's rule of several copies
  // of one file); timeOk: it lies within the time selection.
  virtual void AddScanned(TRestoreLine item, bool timeOk) = 0;
  // Where the scan is, for its status window (which may take a cancel).
  virtual void ShowScan(const std::function<QString()> &where) = 0;
  // The password of an archive whose entry names are encrypted; again: the
  // last one was wrong. False: none to be had.
  virtual bool NamesPassword(bool again, const QString &archive) = 0;

protected:
  ~TArchiveScanLinks() = default;
};

class TRestoreArchives : private TRestorePart {
public:
  // What the archives' scan works on, the run's own (it outlives the part).
  struct TState {
    const TRestoreJob &Job;
    const std::unique_ptr<TDestStore> &Source;
    const std::unique_ptr<TLocalStore> &Dest;
    const QString &SourceRoot, &ArchiveMask;
    TFolderTable &SourceDirs, &DestDirs;
    std::vector<TRestoreLine> &Items;
    TRestoreCounts &Counts;
    bool &SourceReadable;
    // The run's time selection and its password (the names' one).
    const int &TimeType;
    const qint64 &TimeRef, &TimeRefEnd;
    const QByteArray &RunPassword;
    // The reader of the archive scanned last without a password (the
    // copies take it), or the one with a password (the restore's).
    std::unique_ptr<TZipRead> &ScannedZip, &Zip;
    QString &ScannedZipName, &ZipName;
    TRestoreDestination &Destination;
  };
  TRestoreArchives(TRestoreLinks &run, TArchiveScanLinks &scan, const TState &state);
  ~TRestoreArchives();

  // The zip modes: the archive or those the mask names; the archives of
  // each folder.
  void ScanArchives();
  void ScanArchiveFolders();
  // Forgets the destination's listings the scans read.
  void Forget() { FDestListings.clear(); }

private:
  using TItem = TRestoreLine;
  void ScanArchive(int folder, const QString &archive, int destDir);
  // Whether something stands at name in destDir (from a listing of the
  // folder).
  bool DestEntry(int destDir, const QString &name, TStoreEntry &entry);
  TTextFilter NameFilter() const;
  void AddFile(TItem item, bool timeOk) { FScan.AddScanned(std::move(item), timeOk); }
  void ScanProgress(const std::function<QString()> &where) { FScan.ShowScan(where); }
  bool EnsureNamesPassword(bool again, const QString &archive) {
    return FScan.NamesPassword(again, archive);
  }
  // An archive at path whose names cannot be read: no password to be had
  // (or, wrong, only a wrong one): an error of the restore.
  void NoNamesPassword(const QString &path, bool wrong);

  TArchiveScanLinks &FScan;
  const TRestoreJob &FJob;
  const std::unique_ptr<TDestStore> &FSource;
  const std::unique_ptr<TLocalStore> &FDest;
  const QString &FSourceRoot, &FArchiveMask;
  TFolderTable &FSourceDirs, &FDestDirs;
  std::vector<TRestoreLine> &FItems;
  TRestoreCounts &FCounts;
  bool &FSourceReadable;
  const int &FTimeType;
  const qint64 &FTimeRef, &FTimeRefEnd;
  const QByteArray &FRunPassword;
  std::unique_ptr<TZipRead> &FScannedZip, &FZip;
  QString &FScannedZipName, &FZipName;
  TRestoreDestination &FDestination;
  QHash<int, QHash<QString, TStoreEntry>> FDestListings; // by folder
};

} // namespace kelbrin
