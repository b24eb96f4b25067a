#pragma once
// The destination of a backup run (TRunDestination): what every step asks
// of it, whatever its medium. One destination per medium, chosen once when
// the run's medium is known (RunDestChoice.h, the one place that asks the
// medium): a folder of the file system (TFolderDestination,
// RunFolderDest.h) or a folder on a server (TServerDestination,
// RunServerDest.h). Each owns its parts - its store, its walk's, the
// synchronisation's, the places' and the end's rules, its uploads - and no
// step asks which one it works with.
//
// The preparation reaches the destination (a folder's medium, share and a
// write test, or a server's connection, login and base folder), forms the
// run's folder below it (an alternating schedule's step folder) the same way
// for both (RunDestCommon.h), and sets a local folder against the sources. A
// destination on a medium that is not there is never created on the file
// system below it: the drive category says "not available" for a path below
// the mount places of removable media, and such a destination is refused
// before any folder is made.
//
// The store, so that a rule of the destination is written once for local
// folders and servers: a TLocalStore on the run's base folder (working
// relative to open folders, following no link below it), or a server's
// store on its base folder over the connection (borrowed; the store
// reconnects it when it is lost). The store is made when the base folder is
// set (the preparation, a schedule step's folder) and the connection made,
// and again only when they change, never per call.
//
// TRunDestination knows of its run only the values of TDestInputs and the
// run's state, which it reads as the run changes them and where it sets the
// values that it decides (read by the later steps).
// Threads: the run's thread.

#include "copyengine/StoreWriter.h"
#include "foundation/BuConsts.h"
#include "foundation/DeleteGuard.h"
#include "platform/PathIdentity.h"
#include "store/DestStore.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelbrin {

class TBackupLog;
class TDestStore;
class TDestEnd;
class TDestPlaces;
class TDestSync;
class TDestTree;
class TDestWalk;
class TDestUploads;
class TLocalStore;
class TRunExitCode;
class TRunHost;
class TRunMail;
class TRunProgress;
class TRunResults;
struct TRunState;
struct TTaskSettings;
class TExtensionList;
enum class TLogLevel : int;

// The values of its run that the destination reads or reports into. What
// the preparation decided (BaseDest, the backup mode, the step, the start)
// it reads from the run's state, and it sets there what it decides: the
// destination as shown (DisplayDest), the run's folder (BaseDir), the file
// system, ClearDest, the step's text, the marker's time and DestUsable. A
// lost connection counts an error there and stops the run as bsBroken; a
// failure of the whole run is its ErrorText.
struct TDestInputs {
  TTaskSettings &Task; // the run's own copy: a certificate trusted for good is pinned there
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  TRunExitCode &ExitCode;
  const TRunHost &Host;                    // the command line's sub-folder
  const std::vector<TExtensionList> &Dirs; // the source folders
  TRunState &State;
  TRunResults &Results;       // the failure of the whole run, an error of a lost connection
  const QString &VssDocument; // the shadow copy's document, empty without one
  const QString &CurDir;      // the last destination folder of the walk (TRunWalkValues)
  // Destinations inside a source folder, which the walk leaves out (the
  // state's, which the destination decides), and whether the walk has
  // logged that (the walk's, TRunWalkValues: started afresh with the list).
  std::vector<TFileId> &ExcludedDirs;
  bool &ExcludedLogged;
  std::function<bool()> CanAskUser;      // a person can answer now
  std::function<void(TBuStatus)> Cancel; // ends the run after the current step
  // A local folder made with its missing parents (the run's attempts).
  std::function<bool(const QString &)> MakeFolder;
  // The run's archive folders that killed runs left behind removed.
  std::function<void()> RemoveStaleWorkFolders;
};

class TRunDestination {
public:
  virtual ~TRunDestination() = default;
  TRunDestination() = default;
  TRunDestination(const TRunDestination &) = delete;
  TRunDestination &operator=(const TRunDestination &) = delete;

  // Checks and prepares the destination and the run's base folder; false
  // when the folder loop must be skipped (exit code and the run's failure
  // are set; a cancelled password prompt ends the run as cancelled).
  [[nodiscard]] virtual bool Prepare() = 0;
  // The end of the run at the destination: its marker, the shadow-copy
  // document, the base folder's time and old dated kept-copy folders
  // (RunDestEnd.h), its medium's.
  virtual TDestEnd &End() = 0;

  // ---- Deleting a tree ----
  // A tree of the destination deleted through its store (RunDestTree.h).
  virtual TDestTree &Tree() = 0;

  // The one guard of every step that deletes, clears, moves to the Trash or
  // replaces in a local destination folder (the protected folders and the
  // run's sources): a step asks it (Permit) before it begins, and the local
  // store is a layer of it (TGuardedStore), which lets no call delete below
  // a folder it refused. A refusal is remembered: a run whose step was
  // refused leaves the marker, the times and the emptiness of its base
  // folder alone (Finish), claiming no backup it did not make.
  virtual TDeleteGuard &Guard() = 0;
  // A step that deletes, clears, moves to the Trash or replaces in the
  // local folder Folder asks here: below the base folder it is judged as the
  // destination's store opens it (through the guard's layer), so that the
  // step's calls on that store act on the very folder judged; elsewhere the
  // guard opens it from its path. A refusal is remembered.
  [[nodiscard]] virtual TGuardVerdict Permit(const QString &Folder) = 0;
  // The local base folder as the destination's store holds it open, for
  // the copies' open folders to be anchored at (TFolderCache::Anchor);
  // nullptr on a server, for a test's store and while it cannot be opened.
  virtual TOpenFolderRef LocalBase() = 0;
  // The local store below the guard's layer (nullptr where LocalBase is).
  virtual TLocalStore *LocalStore() = 0;
  // The local folder Path (at or below the base folder) as the copies take
  // it: entered from the base folder without following a link, through the
  // base's trail, whose deepest folder on the way is used only while it
  // stands at its place (TFolderCache). Its steps act through Folder->Place,
  // the open folder itself. 0, or the store's error (3: not there, 5: a
  // link or file in the way); 50 where there is no local base or Path lies
  // outside it. With CallerChecks the caller looks at the folder itself
  // before it uses it, unless Entered gets its metadata: entered just now
  // by its name, at its place (TFolderCache::Enter). Opened: the folder
  // as the caller opened it by its name in the folder above (its listing's),
  // taken over where it is entered and still stands there
  // (TLocalStore::EnterFolder); else left as it was.
  [[nodiscard]] int OpenDestFolder(const QString &Path, TOpenFolderRef &Folder,
                                   bool CallerChecks = false, TFileMeta *Entered = nullptr,
                                   TFileHandle *Opened = nullptr) {
    return OpenStoreFolder(StorePath(Path), Folder, CallerChecks, Entered, Opened);
  }
  // OpenDestFolder of the folder whose store path (StorePath) is StoreDir,
  // for a caller that made that path once for the folder.
  [[nodiscard]] virtual int OpenStoreFolder(const QString &StoreDir, TOpenFolderRef &Folder,
                                            bool CallerChecks = false, TFileMeta *Entered = nullptr,
                                            TFileHandle *Opened = nullptr) = 0;

  // The store of the destination's base folder: a local folder's, or a
  // server's over its connection, made once the base folder is known (and
  // again when it changes), never chosen per call.
  virtual TDestStore &Store() = 0;
  // The store path of a destination path: a local path below the base
  // folder, or an absolute server path below the server's base folder (""
  // for the base itself); ".." (which every store refuses) for a path
  // outside it.
  virtual QString StorePath(const QString &Path) const = 0;
  // StorePath(Path) of the Path that joins a folder's path and Name (one
  // listed name), where FolderStore is StorePath of the folder's path: the
  // walk's store path of a sub-folder made from its parent's, once.
  virtual QString StorePathBelow(const QString &Path, const QString &FolderStore,
                                 const QString &Name) const {
    (void)FolderStore;
    (void)Name;
    return StorePath(Path);
  }
  // The base folder as the medium names it, where the store stands: the
  // local base folder, or the server's absolute folder of it.
  virtual QString StoreBase() const = 0;
  // The opener a copy worker writes the local file Path through: the
  // store's (for a local folder the copy engine's staged writer, byte for
  // byte a worker's own). Empty (the worker's own writer) for a path outside
  // the base folder and on a server, whose copies the upload workers take.
  virtual TWriterOpener WorkerOpener(const QString &Path) = 0;
  // The one opener of every copy into the local base folder, asked with the
  // path a worker writes (a path outside the base folder the worker stages
  // itself), while the guard has refused no step; else nullptr: each copy's
  // opener from WorkerOpener. (Where the same copy gets both, WorkerOpener's
  // goes first.)
  virtual TCopiesOpenerRef CopiesOpener() = 0;
  // What only a connected server's folder has for the run's copies: the
  // upload and compare workers made over its connection, its name rules,
  // the uploads ahead (RunDestUploads.h); an empty set for a local folder
  // and a test's store.
  virtual TDestUploads &Uploads() = 0;
  // Lets go of the store and the base folder it holds open: the next call
  // opens the base folder anew (a test's new destination folder).
  virtual void ForgetStore() = 0;
  // Tests put a store of their own in place (not owned): Store() gives it;
  // nullptr ends that.
  virtual void SetOverride(TDestStore *Store) = 0;

  // ---- What the walk asks of its destination ----
  // The walk knows its destination folders by two names: as the
  // destination's medium names them (a local path, or an absolute server
  // path), which its log lines show, and as the store names them
  // (StorePath). What the medium offers it asks here, never the medium.
  // What the destination's medium offers (TStoreTraits): a server's also
  // while its connection is down, a test's store its own. No call into the
  // store.
  virtual TStoreTraits Traits() const = 0;
  // The store of the medium is there: a server's once its connection is
  // made (until the run drops it), a local folder's always. Without it
  // Store() would be no store of the medium.
  virtual bool HasStore() const = 0;
  // The store is there and can be used now without a connection made
  // again (a server's connection stands); nothing is sent.
  [[nodiscard]] virtual bool Reachable() = 0;

  // ---- What the walk and its decisions ask of its destination ----
  // The rules and words of the destination's medium where the walk makes
  // and enters its folders and decides a file (RunDestWalk.h).
  virtual TDestWalk &Walk() = 0;

  // ---- Where its copies, folders and archives go ----
  // The places of the destination's medium where a copy is put in place, a
  // source folder's copies go, a folder is cleared, the task's folder is
  // looked at before the run and the run's archives are built
  // (RunDestPlaces.h).
  virtual TDestPlaces &Places() = 0;

  // ---- What the synchronisation asks of it ----
  // The rules and words of the destination's medium where the
  // synchronisation compares its files with the source's and removes or
  // keeps them (RunDestSync.h).
  virtual TDestSync &Sync() = 0;

  // ---- The connection of a medium that has one ----
  // (a local folder has none: nothing happens, a listing refuses no name)
  // The connection rests while the run works long without it (an archive
  // is built): closed, and made again by the store's next call that needs it.
  virtual void Rest() = 0;
  // Closes the connection at the run's end (it stays for a later reconnect).
  virtual void Close() = 0;
  // Closes and frees the connection: the run is over.
  virtual void Release() = 0;
  // The store's connection is gone for good: "FTP connection lost!" with
  // the connection's error text, one error of group Group, the run stops
  // (bsBroken).
  virtual void ConnectionLost(const QString &Group) = 0;
  // Names of the store's last listing that were refused (never used): one
  // warning each, once per run and folder.
  virtual void LogRefusedNames() = 0;
};

} // namespace kelbrin
