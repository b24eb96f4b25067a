#pragma once
// The destination of a backup run: its preparation, its store and, for an
// FTP destination, the server connection that the store works over.
//
// The preparation reaches the destination (a folder's medium, share and a
// write test, or a server's connection, login and base folder), forms the
// run's folder below it (an alternating schedule's step folder) the same way
// for both, and sets a local folder against the sources. A destination on a
// medium that is not there is never created on the file system below it: the
// drive category says "not available" for a path below the mount places of
// removable media, and such a destination is refused before any folder is
// made.
//
// The store, so that a rule of the destination is written once for local
// folders and servers: a TLocalStore on the run's base folder (working
// relative to open folders, following no link below it), or for an FTP
// destination a TFtpStore on the server's base folder over the connection
// (borrowed; the store reconnects it when it is lost). The store is made
// again when the base folder or the connection changes: where the
// destination lies is asked anew at every call, since the run sets its base
// folder (a schedule step's folder, the command line's sub-folder) and the
// connection is made as the run goes.
//
// The server: one connection per run, made by ConnectServer only after the
// passwords are known: a run that cannot ask (unattended) and has no stored
// password ends with exit code 2 and a log line, never asking; a password
// prompt that a person cancels ends the run as cancelled (5). The server
// certificate is checked before any user name or password is sent; only a
// window run of a task that asks for confirmation (CertVerify 1) shows an
// unknown certificate to the user. The run works on the server with absolute
// server paths below ServerBase(). Names that a server lists and that could
// leave their folder are never used (the client refuses them; each is logged
// as a warning once per run).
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
class TDestServer;
class TFtpConnection;
class TFtpStore;
class TGuardedStore;
class TLocalStore;
class TRunExitCode;
class TRunHost;
class TRunMail;
class TRunProgress;
struct TCerticateInfo;
struct TFtpParams;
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
  explicit TRunDestination(const TDestInputs &Inputs);
  ~TRunDestination();
  TRunDestination(const TRunDestination &) = delete;
  TRunDestination &operator=(const TRunDestination &) = delete;

  // Checks and prepares the destination and the run's base folder; false
  // when the folder loop must be skipped (exit code and the run's failure
  // are set; a cancelled password prompt ends the run as cancelled).
  [[nodiscard]] bool Prepare();
  // The end of the run at the destination: its marker, the shadow-copy
  // document, the base folder's time and old dated kept-copy folders
  // (RunDestEnd.h): a local folder's or a server's, chosen here.
  TDestEnd &End();

  // ---- Deleting a tree ----
  // A tree of the destination deleted through its store (RunDestTree.h).
  TDestTree &Tree() { return *FTree; }

  // The one guard of every step that deletes, clears, moves to the Trash or
  // replaces in a local destination folder (the protected folders and the
  // run's sources): a step asks it (Permit) before it begins, and the local
  // store is a layer of it (TGuardedStore), which lets no call delete below
  // a folder it refused. A refusal is remembered: a run whose step was
  // refused leaves the marker, the times and the emptiness of its base
  // folder alone (Finish), claiming no backup it did not make.
  TDeleteGuard &Guard();
  // A step that deletes, clears, moves to the Trash or replaces in the
  // local folder Folder asks here: below the base folder it is judged as the
  // destination's store opens it (through the guard's layer), so that the
  // step's calls on that store act on the very folder judged; elsewhere the
  // guard opens it from its path. A refusal is remembered.
  [[nodiscard]] TGuardVerdict Permit(const QString &Folder);
  // The local base folder as the destination's store holds it open, for
  // the copies' open folders to be anchored at (TFolderCache::Anchor);
  // nullptr on a server, for a test's store and while it cannot be opened.
  TOpenFolderRef LocalBase();
  // The local store below the guard's layer (nullptr where LocalBase is).
  TLocalStore *LocalStore() { return LocalBase() ? FLocal : nullptr; }
  // The local folder Path (at or below the base folder) as the copies take
  // it: entered from the base folder without following a link, through the
  // base's trail, whose deepest folder on the way is used only while it
  // stands at its place (TFolderCache). Its steps act through Folder->Place,
  // the open folder itself. 0, or the store's error (3: not there, 5: a
  // link or file in the way); 50 where there is no local base or Path lies
  // outside it.
  [[nodiscard]] int OpenDestFolder(const QString &Path, TOpenFolderRef &Folder);

  // The store of the destination's base folder: the one place that chooses
  // between a local folder and a server (the run's medium, TRunState::Medium,
  // once the server's connection is made).
  TDestStore &Store();
  // The store path of a destination path: a local path below the base
  // folder, or an absolute server path below the server's base folder (""
  // for the base itself); ".." (which every store refuses) for a path
  // outside it.
  QString StorePath(const QString &Path) const;
  // The opener a copy worker writes the local file Path through: the
  // store's (for a local folder the copy engine's staged writer, byte for
  // byte a worker's own). Empty (the worker's own writer) for a path outside
  // the base folder and on a server, whose copies the FTP workers upload.
  TWriterOpener WorkerOpener(const QString &Path);
  // The one opener of every copy into the local base folder, asked with the
  // path a worker writes (a path outside the base folder the worker stages
  // itself), while the guard has refused no step; else nullptr: each copy's
  // opener from WorkerOpener. (Where the same copy gets both, WorkerOpener's
  // goes first.)
  TCopiesOpenerRef CopiesOpener();
  // What only a connected server's folder has for the run's copies: the
  // upload and compare workers made over its connection, its name rules,
  // the uploads ahead (RunDestUploads.h); an empty set for a local folder
  // and a test's store.
  TDestUploads &Uploads();
  // Lets go of the store and the base folder it holds open: the next call
  // opens the base folder anew (a test's new destination folder).
  void ForgetStore();
  // Tests put a store of their own in place (not owned): Store() gives it;
  // nullptr ends that.
  void SetOverride(TDestStore *Store) { FOverride = Store; }

  // ---- What the walk asks of its destination ----
  // The walk knows its destination folders by two names: as the
  // destination's medium names them (a local path, or an absolute server
  // path), which its log lines show, and as the store names them
  // (StorePath). What the medium offers it asks here, never the medium.
  // What the destination's medium offers (TStoreTraits), chosen with the
  // run's medium: a server's also while its connection is down, a test's
  // store its own. No call into the store.
  TStoreTraits Traits() const;
  // The store of the medium is there: a server's once its connection is
  // made (until the run drops it), a local folder's always. Without it
  // Store() would be no store of the medium.
  bool HasStore() const;
  // The store is there and can be used now without a connection made
  // again (a server's connection stands); nothing is sent.
  [[nodiscard]] bool Reachable();

  // ---- What the walk and its decisions ask of its destination ----
  // The rules and words of the destination's medium where the walk makes
  // and enters its folders and decides a file (RunDestWalk.h): a local
  // folder's or a server's, chosen here.
  TDestWalk &Walk();

  // ---- Where its copies, folders and archives go ----
  // The places of the destination's medium where a copy is put in place, a
  // source folder's copies go, a folder is cleared, the task's folder is
  // looked at before the run and the run's archives are built
  // (RunDestPlaces.h): a local folder's or a server's, chosen here.
  TDestPlaces &Places();

  // ---- What the synchronisation asks of it ----
  // The rules and words of the destination's medium where the
  // synchronisation compares its files with the source's and removes or
  // keeps them (RunDestSync.h): a local folder's or a server's, chosen here.
  TDestSync &Sync();

  // ---- The server of an FTP destination ----
  // Its connection, base folder and loss (RunDestServer.h).
  TDestServer &Server() { return *FServer; }

private:
  TDestInputs F;
  // -- the steps of Prepare --
  // A local or network folder: checked, its medium asked for, its share
  // connected and its writing tested, then its volume logged; false (exit
  // code and the failure set) when it cannot be used.
  bool ReachLocal();
  bool CheckLocal(QString &ErrorText);
  // The ordinary path Path (not a volume by its label) by its drive category:
  // a medium that must be there, a share to connect, else a write test.
  bool ReachLocalPath(const QString &Path, QString &ErrorText);
  bool ConnectShare(const QString &Path, QString &ErrorText);
  // The write test on the folder the first source folder will use.
  bool TestWrite(const QString &Dest);
  // Where that test goes for Folder below the destination Dest: Folder, or
  // the nearest level above it where no copy of a read-only folder lies.
  static QString WriteTestFolder(const QString &Dest, const QString &Folder);
  // BaseDir with an alternating schedule's step folder, and the mode line.
  bool SetRunFolder();
  void TakeScheduleStep(const TSchedule &Sched, bool &Created);
  void WriteModeLine();
  // The destination (BaseDir and the folder above it that the task names)
  // set against every source folder, checked or not, by the run's guard
  // (Guard()). False when the run must not touch it: the same folder as a
  // source; one holding a source when the run clears, synchronises, ages
  // kept copies or deletes sources, or when its destination mode (2, 3)
  // puts files straight into it; one inside a source when the run clears,
  // synchronises, ages kept copies or deletes sources. Then nothing
  // is deleted, the reason is logged, the failure and exit code 2 are set. A
  // destination inside a source is otherwise allowed: it goes into
  // ExcludedDirs and the walk leaves it out.
  bool CheckOverlap();
  std::unique_ptr<TDestServer> FServer;
  std::unique_ptr<TDestTree> FTree;

  std::unique_ptr<TDestStore> FStore;
  // The connection (nullptr: a local folder) and base folder FStore was made for.
  const TFtpConnection *FStoreServer = nullptr;
  QString FStoreBase;
  // A new guard on the sources, for a new run (CheckOverlap); the store
  // over the old one is made again.
  void NewGuard();
  std::unique_ptr<TDeleteGuard> FGuard;    // made by CheckOverlap, else at the first step
  std::unique_ptr<TGuardedStore> FGuarded; // the guard's layer over a local FStore
  TLocalStore *FLocal = nullptr;           // FStore when it is a local one
  TDestStore *FOverride = nullptr;
  // The synchronisation's rules of each medium (Sync chooses).
  std::unique_ptr<TDestSync> FLocalSync;
  std::unique_ptr<TDestSync> FServerSync;
  // The walk's rules of each medium (Walk chooses).
  std::unique_ptr<TDestWalk> FLocalWalk;
  std::unique_ptr<TDestWalk> FServerWalk;
  // The places of each medium (Places chooses).
  std::unique_ptr<TDestPlaces> FLocalPlaces;
  std::unique_ptr<TDestPlaces> FServerPlaces;
  // The end of each medium (End chooses).
  std::unique_ptr<TDestEnd> FLocalEnd;
  std::unique_ptr<TDestEnd> FServerEnd;
  // The uploads of a server's folder and the empty set (Uploads chooses).
  std::unique_ptr<TDestUploads> FServerUploads;
  std::unique_ptr<TDestUploads> FNoUploads;
  TFtpStore *FFtp = nullptr; // FStore when it is a server's
};

} // namespace kelbrin
