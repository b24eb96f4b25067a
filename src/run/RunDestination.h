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
#include "store/DestMedium.h"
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
class TDestSync;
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
struct TExtensionList;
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
  // After the folder loop: the marker, the shadow-copy document and the
  // time of the base folder; a run folder left with nothing but a marker is
  // removed (unless it is the task's own destination). Nothing when the run
  // simulates.
  void Finish();
  // The start time in the marker of the base folder; 0 when there is none.
  double ReadMarker();
  // Writes the run's start as that marker, in one step (an old one stays
  // when this fails), with the start as its last write time; false when the
  // marker could not be written.
  [[nodiscard]] bool WriteMarker();
  // Deletes dated kept-copy folders older than the task allows in Dir (the
  // drive folder of a source folder); nothing for an empty Dir.
  void DeleteOldDatedFolders(const QString &Dir);

  // ---- Deleting a tree ----
  // The tree at the store path Path (StorePath(); links below the base
  // folder never followed, on a server the same rule) with Path itself
  // unless KeepRoot: sub-folders before the files of their folder, each file
  // counted in Deleted (Offset: removals before it, for the progress; Total:
  // the expected count) and with DoLog its log line, each failure an error
  // entry of group Prefix counted in Errors. Detail gets the cause of a
  // failure of the whole (a server's answer). With Simulate nothing changes:
  // what would go is counted and logged.
  [[nodiscard]] bool DeleteTree(const QString &Path, const QString &Prefix, bool KeepRoot,
                                bool DoLog, int Total, int Offset, int &Deleted, int &Errors,
                                QString *Detail = nullptr);
  // The same on any store; the log names a deleted file by its path from
  // character RelFrom on.
  [[nodiscard]] bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom,
                                     const QString &Prefix, bool KeepRoot, bool DoLog, int Total,
                                     int Offset, int &Deleted, int &Errors, QString *Detail);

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
  // between a local folder and a server (OnServer).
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
  // The folder Rel below Folder (a folder as the medium names it), joined
  // as the medium joins: no trailing delimiter.
  QString JoinFolder(const QString &Folder, const QString &Rel) const;
  // The parent folder of Folder (as the medium names it), and its last name.
  void SplitFolder(const QString &Folder, QString &Parent, QString &Name) const;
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

  // ---- What the completion and the per-folder step ask of it ----
  // (the medium's rules and words where a copy is put in place and a
  // folder ends)

  // Where a file's kept versions lie, as store paths (KeptPlace).
  struct TKeptPlace {
    TDestStore *Store = nullptr;
    QString Name;      // the file's name without the form's suffix
    QString Ext;       // the form's suffix
    QString Current;   // the copy itself
    QString Folder;    // the folder of its kept versions
    QString ShownBase; // what the log shows kept names relative to ("" from the base)
    // The log shows a kept name relative to ShownBase (when it lies below
    // it), else from the destination's base on.
    bool Relative = false;
  };
  // A new copy that the completion puts in place, by its names as the walk
  // gave them: full local paths, or names in Folder (the walk's folder as
  // the store names it) on a server.
  struct TNewCopy {
    const QString &Folder; // the walk's folder as the store names it
    const QString &Dir;    // the copy's local folder (its log lines' base)
    const QString &Temp;   // the name the new copy waits under
    const QString &Name;   // its final name
  };
  // What the completion does for the place of its copies.
  class TCopyOwner {
  public:
    // The old copy made the newest kept version; false while it is still
    // in place (an error entry says why). NameKept, where given: the old
    // copy may keep its own name too (a second name of the file, told
    // there), which the new copy then replaces in one step.
    virtual bool KeepOld(bool *NameKept = nullptr) = 0;
    // The time a copy gets where its writer gave it none (its source's).
    virtual qint64 CopyTime() = 0;

  protected:
    ~TCopyOwner() = default;
  };
  // The place of the walk's copies, asked for every copy that is put in
  // place: a local folder's works on full local paths through the run's
  // file operations (the completion's own, handed in to CopyPlace), a
  // server folder's on names in the walk's folder through the store.
  class TCopyPlace {
  public:
    virtual ~TCopyPlace();
    // The store path of a copy's Name.
    virtual QString PathOf(const QString &Folder, const QString &Name) const = 0;
    // Name deleted at the destination (no log line).
    [[nodiscard]] virtual TStoreResult Delete(const QString &Folder, const QString &Name) = 0;
    // A file that an older run left under Name (a temporary name), which
    // a failed copy leaves to be deleted; an upload replaces its own.
    virtual bool HasLeftover(const QString &Name) = 0;
    // The old copy out of the new one's way: kept (Owner.KeepOld) or, on a
    // server without kept copies, deleted. Locally an old copy that stays
    // gets the new one beside it: Target its name, State feNotDeleted. 0,
    // else the file state that ends the placing (ErrMsg: why).
    [[nodiscard]] virtual int ClearOld(const TNewCopy &Copy, TCopyOwner &Owner, QString &Target,
                                       int &State, QString &ErrMsg) = 0;
    // The new copy renamed from its temporary name to Target, with its log
    // lines: 0, else the file state (ErrMsg: why).
    [[nodiscard]] virtual int Rename(const TNewCopy &Copy, const QString &Target,
                                     QString &ErrMsg) = 0;
    // The copy given its time where its writer gave none (an upload's,
    // through the store): 0, else the file state (ErrMsg: why).
    [[nodiscard]] virtual int GiveTime(const TNewCopy &Copy, TCopyOwner &Owner,
                                       QString &ErrMsg) = 0;
    // Where a file's kept versions lie: DName and EName its name without
    // and with the form's suffix (local: full paths below DDir, the kept
    // folder by the task's folder mode; a server: names in Folder, every
    // folder mode a kept-copy folder inside it).
    virtual TKeptPlace KeptPlace(const QString &Folder, const QString &DestBase,
                                 const QString &DDir, const QString &DName,
                                 const QString &EName) = 0;
    // The store back in the walk's Folder after a copy was kept (a server's
    // connection goes on there); false when it could not go back.
    virtual bool BackInFolder(const QString &Folder) = 0;
    // Whether a failed copy's error entries are written when it is judged
    // in the log mode LogMode: a local worker's failure went into the
    // detailed log (mode 3) as the worker ended (a warning gets its short
    // line only), an upload's is told here.
    virtual bool LogsFailedCopy(int LogMode) const = 0;
  };
  // The place of the walk's copies for this destination's medium: Local
  // (the file operations of a local folder, handed in) for local files,
  // the destination's own in a server's folder.
  TCopyPlace &CopyPlace(TCopyPlace &Local);
  // The task's destination folder with its placeholders expanded (Volume
  // gives the first source folder's label; the backup count, now) where it
  // names a local folder, for what the run keeps beside it (its log); empty
  // for a server's folder. Asked before the run reaches its destination.
  QString LocalTaskFolder(const std::function<QString()> &Volume) const;
  // Whether the task's destination folder holds Name before the run
  // reaches it: a local folder is looked at, a server is not reached (false).
  bool TaskFolderHolds(const QString &Name) const;
  // Where the archive at the local path Path is built in the destination's
  // store: below the base folder of a destination of local files, where its
  // store builds (a test's store may not), with Place.Shown the path; false
  // where the archive's own path is its place.
  bool StoreArchivePlace(const QString &Path, TArchivePlace &Place);

  // A full new copy empties a folder's destination: the total its progress
  // counts to, Expected (the folder's files at the last run) where the
  // medium's deletions are counted ahead, else 0 and a running bar until
  // ClearingEnded.
  int ClearingTotal(int Expected);
  // The clearing has ended (Failed: its failure's text, empty when it
  // worked). On a server the failure goes into the status line and the walk
  // goes on in ServerFolder: made again when it went, and entered.
  void ClearingEnded(const QString &ServerFolder, const QString &Failed);
  // How the per-folder step goes on once its folder's destination is opened.
  enum class TFolderOpen { Open, NextFolder, EndLoop };
  // The place of a source folder's copies, asked by the per-folder step:
  // a local folder's works with the run's file operations and the step's
  // own checks (the step's, handed in to FolderPlace), a server folder's
  // through the store.
  class TFolderPlace {
  public:
    virtual ~TFolderPlace();
    // The folder's destination opened: Sub the folder below the base
    // folder ("" the base itself, "/"-separated), Target the folder as the
    // log shows it, ServerFolder its absolute server folder ("" locally),
    // and its line written (DestLine).
    [[nodiscard]] virtual TFolderOpen
    Open(const QString &Sub, QString &Target, QString &ServerFolder,
         const std::function<void(const QString &Dest)> &DestLine) = 0;
    // Before the walk of SrcPath into Target: a local folder is made (with
    // the source folder's modes); a server's was made as it was entered.
    virtual void BeforeWalk(const QString &Target, const QString &SrcPath) = 0;
    // After the walk: a local folder is tidied as the walk tidies (removed
    // when empty, else the source folder's times, attributes and
    // permissions); a server's empty folders below ServerFolder go in one
    // pass while the run goes well.
    virtual void AfterWalk(const QString &ServerFolder) = 0;
    // The folder's step went well: the dated kept-copy folders of its drive
    // folder Drive aged (a server has none).
    virtual void AgeDatedKeptFolders(const QString &Drive) = 0;
  };
  // The place of a source folder's copies for this destination's medium:
  // Local (handed in) for local files, else the destination's own.
  TFolderPlace &FolderPlace(TFolderPlace &Local);

private:
  class TServerCopies; // the place of copies in a server's folder (CopyPlace)
  std::unique_ptr<TCopyPlace> FServerCopies;
  class TServerFolder; // the place of a source folder's copies there (FolderPlace)
  std::unique_ptr<TFolderPlace> FServerFolder;

public:
  // ---- What the synchronisation asks of it ----
  // The rules and words of the destination's medium where the
  // synchronisation compares its files with the source's and removes or
  // keeps them (RunDestSync.h): a local folder's or a server's, chosen here.
  TDestSync &Sync();

  // ---- The server of an FTP destination ----
  // Its connection, base folder and loss (RunDestServer.h).
  TDestServer &Server() { return *FServer; }

  // ---- The run's archives ----
  // A file the run builds whole before it puts it in place (a zip archive)
  // is built apart, in the run's private folder, and uploaded once complete
  // where the destination is a server's folder; else in its own folder.
  bool BuildsApart() const;
  // The store of the connected server when Path is one of its paths, with
  // its store path (StorePath); nullptr for the path of a local folder.
  TDestStore *ServerPathStore(const QString &Path, QString &StoreRelative);

private:
  TDestInputs F;
  // The medium of the destination, chosen once by Prepare from the task
  // (a folder before it); whether it is a connected server's folder.
  TDestMedium Medium() const { return FMedium; }
  bool OnServer() const;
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
  // One file of a tree deletion gone (Rel: relative to the tree): the
  // count, the progress and with DoLog its log line.
  void TreeFileDeleted(const QString &Rel, bool DoLog, int Total, int Offset, int &Deleted);
  // -- the steps of Finish --
  void FinishServer();
  void FinishLocal();
  // The run keeps a marker: a schedule step, a clearing run or the task's wish.
  bool KeepsMarker() const;
  // A shadow copy's document goes beside the backup.
  bool HasShadowDocument() const;
  TDestMedium FMedium = TDestMedium::Folder;
  std::unique_ptr<TDestServer> FServer;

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
  // The uploads of a server's folder and the empty set (Uploads chooses).
  std::unique_ptr<TDestUploads> FServerUploads;
  std::unique_ptr<TDestUploads> FNoUploads;
  TFtpStore *FFtp = nullptr; // FStore when it is a server's
};

} // namespace kelbrin
