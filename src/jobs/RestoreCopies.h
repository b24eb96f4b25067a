#pragma once
// Copies of a restore run side by side, their results taken in the run's
// order. Internal to the jobs library.
//
// A restore of many small files from a folder of separate copies spends its
// time on the copies themselves, one after another. The run plans the files
// it will copy (each with its source and target named through folders it
// opened itself, without following a link) and batches of their workers
// (TCopyBatch, as a backup's copies) run in pool threads: a few side by side,
// the others planned ahead wait and start in the run's order when a running
// one ends. Each copy is staged and put in place by its worker, exactly as a
// worker of its own would do it. The run takes the results file by file in
// its own order, and counts and logs each as it always did.
//
// The folders a batch's files name are held open by the batch (handed over
// with Add) until it has ended: a path "/proc/self/fd/N/name" stays the
// folder it was planned in.
//
// Threads: used by the run thread only; the factory runs in the batches'
// threads and may read only what it was given.

#include "copyengine/CopyBatch.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/ExtFileTools.h"
#include "platform/FileIo.h"
#include "task/StoredNames.h"

#include <QString>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kelbrin {

class TEncryption;

// The options of a restore's copies that its job sets.
struct TRestoreCopyOptions {
  bool CreationTime = true;
  bool CopyPermissions = false;
  bool CopyAltStreams = false;
  bool ResetArchive = false;
};

// The configured, unstarted worker that restores a stored copy (the reader
// of its form) from source to target.
std::unique_ptr<TCopyThread> MakeRestoreWorker(TStoredForm form, const QString &source,
                                               const QString &target, TEncryption *enc, qint64 size,
                                               TRestoreCopyOptions options);

class TRestoreCopies {
public:
  struct TFile {
    size_t Item = 0;        // the run's number of the file (rising)
    QString Source, Target; // paths through open folders
    TStoredForm Form = sfPlain;
    qint64 Size = 0;
  };
  // Makes the configured, unstarted worker of a planned file; runs in a
  // batch's thread.
  using TFactory = std::function<std::unique_ptr<TCopyThread>(const TFile &)>;

  // Files up to this size are planned (a packed copy costs processor time
  // per byte: larger ones too, so that every core unpacks); larger ones are
  // restored in their turn, with their progress shown.
  static constexpr qint64 MaxFileSize = qint64(1) << 20;
  static constexpr qint64 MaxPackedSize = qint64(64) << 20;

  // threads: batches that run side by side (0: by the cores).
  explicit TRestoreCopies(TFactory factory, size_t threads = 0);
  // Cancels what has not run and waits for the batches.
  ~TRestoreCopies();
  TRestoreCopies(const TRestoreCopies &) = delete;
  TRestoreCopies &operator=(const TRestoreCopies &) = delete;

  // Whether more files may be planned now.
  bool HasRoom() const;
  // Plans a file (after every planned one), its paths made with Hold.
  void Add(TFile file);
  // The path of the open folder fd, for Add's paths: the folder is held
  // by the batch being filled (the same key, the same folder, in one batch)
  // and handed to its copies open; batches that follow hold the same open
  // folder for the key while it is the folder fd is.
  QString Hold(const QString &key, int fd);
  // Starts the batch that is still being filled.
  void Flush();
  // The number of the next planned file; false when none is planned.
  bool Next(size_t &item) const;
  // Takes the next planned file's worker once it has run (nullptr: it did
  // not run: cancelled, or no worker could be made). While it waits,
  // cancelled is asked every few milliseconds: true cancels every batch.
  std::unique_ptr<TCopyThread> TakeNext(const std::function<bool()> &cancelled);
  void SetPaused(bool value);
  // Cancels the batches and waits for them; nothing is planned any more.
  void Cancel();

private:
  struct TBatch {
    std::vector<TFile> Files;
    std::vector<std::pair<QString, TOpenFolderRef>> Folders; // held open while it runs
    qint64 Bytes = 0;
    size_t Taken = 0;
    std::unique_ptr<TCopyBatch> Batch; // null until queued in the turns
  };
  void Start(TBatch &batch);
  // Frees the retired batches that have ended (wait: all of them).
  void Sweep(bool wait);
  void Retire(std::unique_ptr<TBatch> batch);
  TFactory FFactory;
  std::shared_ptr<TBatchTurns> FTurns;
  size_t FMaxRunning;
  std::deque<std::unique_ptr<TBatch>> FBatches;
  // The folders held last, for the next batches that name them (a folder's
  // files mostly fill several batches): by key, with the identity of the
  // folder they were held for.
  struct TRecent {
    QString Key;
    TOpenFolderRef Folder;
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  std::deque<TRecent> FRecent;
  std::vector<std::unique_ptr<TBatch>> FRetired; // ended, their threads letting go
  qint64 FBytesAhead = 0;
  bool FPaused = false;
  bool FCancelled = false;
};

} // namespace kelbrin
