#pragma once
// TFtpUploadAhead: uploads of a server folder's next small files on further
// connections, ahead of the walk that places them.
//
// A backup walk on one connection pays per file the upload's round trips
// (data connection, STOR, its end) and then the rename to the final name and
// the time. Here up to Connections further connections (siblings of the
// walk's, TExtFtp::MakeSibling: the same login, TLS pinned to the walk's
// server certificate) upload the files of a folder under the temporary
// names the walk gives them, in the walk's order and at most Window files
// ahead of it, while the walk renames and dates the files before them. Each
// further connection has its own FTP store, based in the folder it is in,
// and every upload goes through that store's writer (TFtpStore::UploadOpener:
// one STOR straight under the temporary name, as the walk's own upload). The
// walk takes each upload in its turn (Take) or makes it itself: nothing
// stands under a final name, no log line is written and nothing is counted
// here.
//
// An upload ahead counts only when the source is still what was sent (the
// same size and modification time, read before the upload, after it and
// again at Take). Anything else (a source changed or gone, a refused or
// broken upload, a connection that cannot be made or is refused, as by a
// server's limit of connections per address) leaves the file to the walk,
// which then writes the same temporary name itself: a connection that fails
// is dropped at once and never made again, without a word in the run's log.
// End gives the temporary names that uploads ahead may have left and the
// walk did not take, for the walk to delete.
//
// Threads: Begin, Take, End and the destructor on the walk's thread; one
// thread per further connection, started with the first folder, ended by the
// destructor (which also closes the connections).

#include "store/UploadAhead.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

class TExtFtp;
class TFtpStore;

class TFtpUploadAhead final : public TUploadAhead {
public:
  // Main: the walk's connected client, of which the further connections are
  // siblings (made here, connected on the first Begin).
  TFtpUploadAhead(const TExtFtp &Main, int Connections, size_t Window);
  ~TFtpUploadAhead() override;
  TFtpUploadAhead(const TFtpUploadAhead &) = delete;
  TFtpUploadAhead &operator=(const TFtpUploadAhead &) = delete;

  // Some further connection is, or may still become, usable.
  bool Usable() const override;
  // A new folder (Folder: its absolute server path, which exists) and its
  // files in walk order. The previous folder must have ended (End).
  void Begin(const QString &Folder, std::vector<TItem> Items) override;
  // The walk is at the file Index (the local file Source), to be uploaded
  // under Temp: true when it was uploaded ahead under that name from the
  // source as it is now
  // (Written: the bytes sent). An upload in progress is waited for, at most
  // WaitMs (then ended, and the file left to the walk); Stopped ends the
  // wait early. False: the walk uploads the file itself.
  // Touched (with false): an upload ahead may have left something under
  // Temp, which the walk now treats as its own (its upload replaces it, and
  // its clean-up after a failure deletes it).
  bool Take(size_t Index, const QString &Source, const QString &Temp, qint64 &Written,
            bool &Touched, int WaitMs, const std::function<bool()> &Stopped) override;
  // The walk leaves the folder (Stop: at once, transfers in progress
  // ended): the temporary names that uploads ahead may have written and the
  // walk did not take.
  QStringList End(bool Stop) override;

  // For tests: files uploaded ahead and taken, and connections given up;
  // the uploads ahead taken by the walk in this process; a call on the
  // worker's thread after each upload ahead ended (set before Begin).
  int TakenCount() const;
  int DroppedConnections() const;
  static int TakenInProcess();
  // For tests, process-wide: Take waits for the upload ahead of a file no
  // further connection has begun yet (while one is usable or still being
  // made) instead of leaving it to the walk, so that which files are
  // uploaded ahead does not depend on how the threads are scheduled.
  static void SetWalkWaitsForUploads(bool Value);
  std::function<void(size_t Index)> OnUploaded;

private:
  enum TState { isFree, isBusy, isDone, isFailed, isClaimed, isTaken };
  struct TEntry {
    TItem Item;
    TState State = isFree;
    bool Touched = false; // an upload may have written Temp on the server
    qint64 Size = -1, MTimeNs = 0, Written = 0;
    int Worker = -1;
  };
  struct TWorker {
    std::unique_ptr<TExtFtp> Ftp;
    // The store over Ftp, based in Folder (made when the worker enters it):
    // every upload's data goes through its writer.
    std::unique_ptr<TFtpStore> Store;
    std::thread Thread;
    bool Dead = false;
    bool Cancelled = false;  // its connection was ended (a stall)
    bool Connecting = false; // its connection is being made
    QString Folder;          // the folder its connection is in
  };
  void Work(int Slot);
  bool UploadOne(TWorker &Worker, TEntry &Entry);
  // The next file for a worker: the first free one within the window.
  bool NextIndex(size_t &Index) const;
  void StopWorker(int Slot);
  // Some further connection is connected or being made; under FLock.
  bool AnyWorkerLiveLocked() const;

  mutable std::mutex FLock;
  std::condition_variable FWake; // for the workers: a folder, a step of the walk, the end
  std::condition_variable FDone; // for the walk: an upload ended
  std::vector<std::unique_ptr<TWorker>> FWorkers;
  std::vector<TEntry> FEntries;
  QString FFolder;
  bool FOpen = false; // a folder is between Begin and End
  bool FQuit = false;
  size_t FWalkAt = 0; // the walk's file index
  size_t FWindow;
  size_t FNext = 0; // no free file below this index
  int FTaken = 0;
  int FDropped = 0;
  bool FStarted = false;
};

} // namespace kelbrin
