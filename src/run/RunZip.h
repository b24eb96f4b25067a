#pragma once
// The zip archives of a backup run: one archive for the whole run
// (destination mode 4), one per source folder (mode 5) or one per walked
// folder (modes 6 and 7). Internal to the run library.
//
// An archive is written under a unique staging name beside its final name
// and reaches the final name only when it is complete (directory written,
// verified when the task verifies), by a rename: the older archive of that
// name is replaced by that rename, or moved to its kept generation first
// (KeepBak); it is never deleted before the new one is in place. A failed or
// cancelled archive never replaces the older one. Sources that the task
// deletes after the backup are deleted only once their archive is in place.
// For an FTP destination the archive is built in the run's private temporary
// folder and uploaded when it is complete: the older archive on the server
// is replaced, or kept as a generation, only once the new one is there under
// its temporary names.
//
// Order of calls:
//   mode 4: Open for every checked, reachable folder (the first call
//           creates the archive, later ones return it), the walk adds to
//           Archive(), FinishRun once after the folder loop (also after a
//           cancel or a failure: it then discards the archive).
//   mode 5: Open in the folder's step, the walk, FinishFolder.
//   modes 6 and 7: OpenFolder before a walked folder's files, then
//           FinishWalkedFolder or AbandonWalkedFolder.
// Other destination modes, and a simulated run: no archive is made
// (Archive() stays null) and Open returns true.
//
// While the walk takes its files, PlanAhead lets helpers deflate the files
// it will add next (TZipPlanAhead), so the archive's bytes stay those of a
// run that codes one file at a time.
//
// Failures are error entries of group "B" and errors in the run's counters;
// the whole-run archive also sets the run's error text. The archives know of
// their run only TZipSite and the values of TZipInputs. Threads: the run's
// thread; Suspend, Resume and Cancel from the run's request handling.

#include "copyengine/ArchivePlace.h"
#include "foundation/FindFiles.h"
#include "foundation/RunProgress.h"
#include "run/RunMail.h"
#include "run/RunTypes.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kelbrin {

class TDestStore;
class TZipPlanAhead;
class TZipWrite;
class TRunResults;
struct TRunState;
struct TRunWalkValues;

// What the archives need of the run they belong to.
class TZipSite {
public:
  virtual ~TZipSite();
  // The path of the archive Name in the destination folder Folder, joined
  // as the destination's medium joins its paths (a local path, or a server
  // path).
  virtual QString ArchivePath(const QString &Folder, const QString &Name) = 0;
  // The local folder an archive of the destination folder Folder is built
  // in, made ready: Folder itself, made with its missing parents (IsSub: a
  // folder of the walk; SourceDir: the source folder it stands for,
  // TRunFileOps::CreateDestDir; a failure is an error entry of group "B"),
  // where the destination keeps its archives in its own folders; else the
  // run's private folder, in which the archive is built apart and uploaded
  // once complete (Uploaded). False when it cannot be had (reported, not
  // counted).
  virtual bool BuildFolder(const QString &Folder, bool IsSub, const QString &SourceDir,
                           QString &Build, bool &Uploaded) = 0;
  // The folder of the local archive Path held open for its writer: below
  // the destination's base folder through its store (which enters it from
  // the base without following a link, its guard asked), elsewhere opened
  // from "/" without following another user's link; Folder is nullptr when
  // it is not there. Shown is Path.
  virtual TArchivePlace ArchivePlace(const QString &Path) = 0;
  // The server connection rests while an archive is built apart (the
  // upload connects again); nothing without a connection.
  virtual void RestServer() = 0;
  // The run's progress handler and time-out test for the archive's workers,
  // and the watchdog's new step.
  virtual void CopyProgress(int Action, qint64 Count, bool SpeedLimit) = 0;
  virtual bool CopyTimedOut() = 0;
  virtual void ResetWatchdog() = 0;
  // The run goes on (neither cancelled nor failed for good).
  virtual bool RunGoesOn() const = 0;
  // The run's start (staging files older than it are left-overs).
  virtual QDateTime StartTime() const = 0;
  // Whether the run may ask the user (not unattended).
  virtual bool CanAskUser() const = 0;
  // The store of the archive ArchivePath (a local path, or a server path
  // below the base folder) and its path there.
  virtual TDestStore &ArchiveStore(const QString &ArchivePath, QString &StorePath) = 0;
  // Current moved to the newest kept name of its zip set (NameOf of the
  // generation and digits, two digits new), the older ones aged; Folder
  // made when MakeFolder. False, with an error entry, when it stays. A
  // store over a connection is then back in its base folder, its listing
  // read anew (the upload puts the new archive in place from there); false
  // also when it cannot get there.
  virtual bool KeepInStore(TDestStore &Store, const QString &Current, const QString &Folder,
                           bool MakeFolder, const std::function<QString(int, int)> &NameOf,
                           QString &Kept) = 0;
  // The connection in the server's base folder (made when Create); false
  // when it cannot get there.
  virtual bool UseServerBase(bool Create) = 0;
  // The server's text of the first failure since the last call (the
  // store's TakeFailureDetail).
  virtual QString ServerError() = 0;
  // The base folder on the server.
  virtual QString ServerBase() const = 0;
  // Uploads the local archive LocalPath (with its segments) into the server
  // folder Dir as Name: 0 or a file-operation code; Count and Size of what
  // went up. DeleteLocal: the local files go once they are up. MakeRoom
  // (when set) runs once the new archive is there under temporary names.
  virtual int Upload(const QString &LocalPath, const QString &Dir, const QString &Name, int &Count,
                     qint64 &Size, bool DeleteLocal, const std::function<bool()> &MakeRoom) = 0;
  // The sources' steps once their archive is in place: the archive bit
  // reset when the file is still what was read; a source that is still
  // what was archived; a source moved to the Trash.
  virtual void ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) = 0;
  virtual bool SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) = 0;
  virtual bool DeleteSource(const QString &Path) = 0;
  // An empty source folder removed once its files went (0 or the error).
  virtual int RemoveSourceFolder(const QString &Dir) = 0;
  // Whether the walk of Entry will add Found (a regular file as listed);
  // Compress: whether deflated. Made once per entry, for this run.
  using TFileSelect = std::function<bool(const TFindData &Found, bool &Compress)>;
  virtual TFileSelect WalkSelector(const TExtensionList &Entry) = 0;
};

// The values of its run that the archives read (and the counts and texts
// they report into); each lives as long as the run.
struct TZipInputs {
  const TTaskModel &Model; // its settings, and its first folder's volume for names
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  // The run's decisions: the
  // ZipName of the current start (modes 4, 6, 7), the destination's BaseDir
  // and medium, Simulate, Encrypt and Password, a source drive replaced by a
  // shadow copy (ReplSourceDrv).
  const TRunState &State;
  // The walk's values: whether its listings carry the files' archive
  // states (WalkFileArchive).
  const TRunWalkValues &WalkValues;
  // The run's counters and failure, which the archives set.
  TRunResults &Results;
};

// " (<size>)" or " (<size> - <n> segments)" after an archive's log line.
QString ZipSizeText(int Count, qint64 Bytes);

class TRunZip {
public:
  TRunZip(TZipSite &Site, const TZipInputs &Inputs);
  ~TRunZip();
  TRunZip(const TRunZip &) = delete;
  TRunZip &operator=(const TRunZip &) = delete;

  // The open archive (null: none, or a simulated run).
  TZipWrite *Archive() const { return FArchive.get(); }
  // The final path of the open (or last) archive: BaseDir + its name.
  const QString &Path() const { return FPath; }
  // Mode 4: the archive could not be created; later folders are not added.
  bool CreateFailed() const { return FCreateFailed; }
  // Drops the open archive (its staging files go).
  void Reset();
  // A new run of this object: Reset, and a whole-run archive whose creation
  // failed in an earlier run is tried again.
  void Begin();

  // ---- Archives of the run (modes 4 and 5) ----
  // Opens the archive that Entry's files go into; ArchivePath gets its final
  // path (for the folder's "Dest.: " line). False when it cannot be created
  // (an error entry, one error counted, the run's error text set): the
  // folder loop is to end.
  bool Open(const TExtensionList &Entry, QString &ArchivePath);
  // Finishes the folder's archive (mode 5) or the run's archive (mode 4):
  // writes its directory, verifies it, keeps or replaces the older archive,
  // puts it in place and deletes the deferred sources. When the run does not
  // go on the archive is discarded. An older archive that cannot be kept
  // stays; the new one is then saved beside it as <name>.tmp.zip. The mode-4
  // finish also sets the run's error text on a failure.
  void FinishFolder();
  void FinishRun();
  // Mode 5: the archive name of a source folder (its last folder name, the
  // part of the task's zip name from its first "-" on, ".zip").
  QString FolderZipName(const TExtensionList &Entry) const;
  // Moves the archive ArchivePath (a local path, or a server path in the
  // base folder; with its segments) to the newest kept generation of BakSec,
  // ageing the older ones, through the destination store. False when it
  // could not be kept; it then stays where it is.
  [[nodiscard]] bool KeepOldGeneration(const QString &ArchivePath);

  // ---- The archive of one walked folder (modes 6 and 7) ----
  struct TWalkedFolder {
    QString SrcDir;  // with a trailing delimiter: entry names are relative to it
    QString DestDir; // its destination folder (locally)
    QString SubDir;  // below the walked source folder, for the log
    // Where an archive built apart is uploaded ("" where it is built in place).
    QString UploadFolder;
    bool IsTop = false;
  };
  // Opens the folder's archive (Own set, Added reset); false when its files
  // cannot be backed up (an error counted).
  bool OpenWalkedFolder(const TWalkedFolder &F, bool &Own, int &Added);
  // Puts the folder's archive in place (an empty one below the top is
  // dropped), uploads it to its server folder, then deletes its deferred
  // sources.
  void FinishWalkedFolder(const TWalkedFolder &F, bool &Own, int Added);
  // Drops the folder's archive, never put in place, with its deferred sources.
  void AbandonWalkedFolder(bool &Own);

  // ---- While the walk adds files ----
  // A source file added to the open archive whose deletion the task asks for
  // ("Delete source files"): the walk hands it here instead of deleting it.
  // It is deleted once its archive is in place, and never when the archive
  // fails. Emptied source folders then go as the task's "DeleteDirs" bits
  // say (bit 0 sub-folders, bit 1 the source folder). Size and WriteTime
  // (FILETIME) as the file was when it was added: a file that differs from
  // them later is not deleted. With Delete false the file stays and only its
  // archive bit is reset (ResetArchive): that too waits until the archive is
  // in place, so that a failed archive leaves the bits for the next backup.
  void DeferSourceDelete(const QString &SName, const TExtensionList &Entry, qint64 Size = -1,
                         qint64 WriteTime = 0, bool Delete = true, bool ResetArchive = false);
  // The deferred sources (for their count).
  size_t DeferredSources() const { return FSourceDeletes.size(); }
  // Plans the files of Files (the listing of the walked folder SrcDir, with
  // a trailing delimiter; SubDir below SrcBase) from From on that the walk
  // is expected to add, and on across the folders after it for an archive
  // of the whole entry, so that their data is coded ahead, side by side.
  // PlannedTo: the first file of Files not yet planned. Not for a simulated
  // run, a speed limit, a lowered priority or a shadow copy.
  void PlanAhead(const TExtensionList &Entry, const QString &SrcBase, const QString &SubDir,
                 const QString &SrcDir, const std::vector<TFindData> &Files, size_t From,
                 size_t &PlannedTo, bool IsTop);
  // Helpers that code the data of entries ahead of the walk and deflate the
  // blocks of a large file: 0 one per core (at most 8), < 0 none (each file
  // is coded in its turn, in one thread; tests compare the two).
  int AheadThreads = 0;

  // ---- Requests of the user (thread-safe on the open archive) ----
  void Suspend();
  void Resume();
  void Cancel();

private:
  struct TDeferredDelete {
    QString SName;
    QString Root; // the source folder of the entry
    qint64 Size = -1;
    qint64 WriteTime = 0;
    bool Delete = true;
    bool ResetArchive = false;
  };

  // -- the steps of Open --
  bool OpenFailed(bool WholeRun, const QString &Text, const QString &Detail);
  // Where the archive Name is built (in its final folder, or apart in the
  // run's private folder: FUploaded); false when that cannot be had.
  bool BuildPlace(const QString &Name, TArchivePlace &Place);
  // The writer with the task's settings and the run's progress.
  std::unique_ptr<TZipWrite> MakeWriter(const TArchivePlace &Place, const QString &Base,
                                        const QByteArray &Password, int KeyMode,
                                        const QString &TempDir, int DeflateThreads);
  // -- the steps of the finish --
  void FinishArchive(bool WholeRun);
  // Directory written and verified: 0, or the failure's code (logged).
  int CompleteArchive();
  void ArchiveNotCreated(bool WholeRun, const QString &Path, const QString &Detail,
                         const QString &SysMsg, int Code = 0);
  // The older archive cannot be kept: the new one is saved beside it.
  void ParkBesideOlder(bool WholeRun, const QString &Path);
  // The FTP half of the finish: the complete archive (in the work folder)
  // uploaded into the base folder under its name, the older one kept as a
  // generation (KeepBak) or replaced once the new one is there.
  void UploadArchive(bool WholeRun, const QString &LocalPath, const QString &Name);
  // A mode-4 archive that could not be uploaded: a person may keep it in a
  // folder of their choice; otherwise it is deleted.
  void OfferTempZip(const QString &LocalPath, const QString &Name);
  void Discard();
  void DeleteDeferredSources();
  void RemoveStaleStaging(const QString &ArchivePath);
  void SetRunError(bool WholeRun, const QString &Text);
  const TTaskSettings &Task() const { return FIn.Model.Settings; }

  TZipSite &FSite;
  TZipInputs FIn;
  std::unique_ptr<TZipWrite> FArchive;
  QString FPath;
  // The open archive is built apart and uploaded once complete (BuildFolder).
  bool FUploaded = false;
  bool FCreateFailed = false;
  std::vector<TDeferredDelete> FSourceDeletes;
  std::unique_ptr<TZipPlanAhead> FPlan; // the plan of the open archive and entry
};

} // namespace kelbrin
