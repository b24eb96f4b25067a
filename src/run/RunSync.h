#pragma once
// Synchronisation of one destination folder with its source folder: what the
// source no longer holds (or, in mode 3, no longer selects) is kept under a
// kept-copy name (KeepSync), moved to the Trash (SyncRecycle, local only) or
// deleted; emptied folders go with DelDir. It works through the destination
// store (a local folder, or a server folder on an FTP server) and asks the
// store what its medium offers (TStoreTraits), never which medium it is:
// where the medium's words or rules differ (the log's texts, where a kept
// copy goes, how a taken name is found, whether an emptied folder goes) it
// asks the rules of the run's destination's medium (TRunDestination::Sync,
// RunDestSync.h). A packed copy in local
// files tells the name stored inside it; a server's files are judged by
// their names alone.
//
// Where the copies of two sources of the task meet (a source inside another
// one, or two whose destination folders are one), the union of their
// selections decides: a file this source no longer takes stays while another
// source takes it (TOtherSource), and a folder that holds such copies is
// emptied file by file instead of removed whole; a folder another source
// walks stays.
//
// Nothing is removed unless the source root is there: Run first checks that
// it can be listed and lies on the volume the task expects (not an empty
// mount point of an unplugged medium, not another volume than the entry's
// label) and does not lie inside the destination folder, and before every
// removal that the root is still the folder it checked. A source that cannot
// be read counts as present. Kept copies and kept folders are never
// overwritten: a kept name already taken gets a number added. With Simulate
// nothing is changed.
//
// Every failure is an error entry of group "S" and one error in the run's
// count; a lost server connection stops the run (TRunDestination::ServerLost).
// Progress.Stopped() is tested after every entry.
//
// The synchronisation knows of its run only TSyncSite (the destination, the
// server connection, the run's folder making and tree deletion) and the
// values of TSyncInputs. Threads: the run's thread.

#include "foundation/FileUtils.h"
#include "foundation/RunProgress.h"
#include "platform/FolderTrail.h"
#include "platform/PathIdentity.h"
#include "run/TaskDirs.h"
#include "store/DestStore.h"
#include "store/StoreLayers.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelbrin {

class TRunDestination;
class TRunResults;
struct TRunState;

// What a synchronisation needs of the run it belongs to.
class TSyncSite {
public:
  virtual ~TSyncSite();
  // The run's destination: its store (a server's connection made again
  // when lost; a lost one reported, and the run stops), the store paths of
  // its folders, and its medium's words and rules.
  virtual TRunDestination &Destination() = 0;
  // A local folder made with its missing parents (the run's attempts); a
  // failure is an error entry of group "S", not counted.
  virtual bool MakeFolder(const QString &Path) = 0;
  // The empty local folder Path removed through the destination's store
  // (never a link); not logged.
  virtual TStoreResult RemoveEmptyFolder(const QString &Path) = 0;
  // A file (or link) of a local destination deleted through the
  // destination's store (outside its base folder through the guard's
  // layer on its folder).
  virtual TStoreResult DeleteLocalFile(const QString &Path) = 0;
  // The tree at the store path StorePath deleted with itself, each file
  // logged (group "S") and counted in Deleted, each failure in Errors;
  // Offset: removals before it (progress). Detail: a failure's cause.
  virtual bool DeleteTree(const QString &StorePath, int Offset, int &Deleted, int &Errors,
                          QString &Detail) = 0;
  // The time now by the run's clock.
  virtual QDateTime Now() const = 0;
};

// The values of its run that a synchronisation reads.
struct TSyncInputs {
  const TTaskSettings &Task;
  TBackupLog &Log;
  TRunProgress &Progress;
  // The destination's base folder (local destinations), the run's start
  // (the elapsed time shown), "Simulate backup" and whether the run
  // encrypts.
  const TRunState &State;
  TRunResults &Results; // the run's error count
  TSelectionContext Selection;
};

class TRunSync {
public:
  // Entry: the source folder's entry (its sub-folder list, filters and
  // SyncCount). SrcRoot: the source folder; DestRoot: its destination folder
  // in the store's medium (a local path, or an absolute server path where
  // the store's paths are no local files); DestName: the destination as the
  // progress window shows a server folder.
  TRunSync(TSyncSite &Site, const TSyncInputs &Inputs, TExtensionList &Entry,
           const QString &SrcRoot, const QString &DestRoot, const QString &DestName = QString());

  // Another source of the task, whose copies may meet this one's.
  struct TOtherSource {
    const TExtensionList *Entry = nullptr;
    QString SrcRoot; // its source folder
    QString Sub;     // its destination folder below the run's base ("" the base)
  };
  // OwnSub: this source's destination folder below the run's base, in the
  // terms of TOtherSource::Sub; Others: the task's other sources.
  void SetOtherSources(const QString &OwnSub, std::vector<TOtherSource> Others);

  // The files the synchronisation removed (set it to the run's count so far
  // before Run: the progress shows the run's total) and the destination
  // files it examined.
  struct TCounts {
    int Deleted = 0;
    int Examined = 0;
  };
  TCounts Counts;

  // Checks the source root, then synchronises the destination folder and
  // its sub-folders. False when anything failed or the source root was
  // refused.
  bool Run();
  // Adds to Entry.SyncCount the local destination files below RelDir that
  // Run will examine (the progress total when the entry has none from an
  // earlier run).
  void CountDestFiles(const QString &RelDir = QString());
  // Whether the destination's files are counted ahead (CountDestFiles): in
  // local files, not on a server, where that would list every folder twice.
  bool CountsAhead() const;

  // ---- The steps of Run, each usable once the source root is checked ----
  // The source root: readable, on the expected volume, not inside the
  // destination folder; remembered for SourceRootStillThere.
  bool CheckSource();
  // The destination folder RelDir (below DestRoot) and its sub-folders;
  // Selected: the folder is selected by the entry's list. RemoveAll: this
  // source takes nothing there any more (a folder that holds another
  // source's copies, emptied file by file).
  bool SyncFolder(const QString &RelDir, bool Selected, bool RemoveAll = false);
  // One destination file of the file pass and the source file it stands for.
  struct TSyncFile {
    QString Name;     // at the destination
    QString SrcName;  // the source file it stands for
    QString OrigName; // SrcName before a kept-copy suffix was taken off
    QString Ext;      // the packing extension cut off Name ("" when none)
    QString SrcDir;   // source folder, with a trailing delimiter
    bool IsZip = false, IsGz = false, IsEnc = false;
  };
  // The file Name by the task's storage forms and kept-copy suffixes.
  // ReadInside reads the name stored inside a ".zip" (Zip) or ".gz"/".gze"
  // copy: with kept copies that name is the source's, since the copy's own
  // name may carry a kept suffix. Empty: the names alone decide (a
  // server's files).
  TSyncFile FileOf(const QString &Name, const QString &SrcDir,
                   const std::function<bool(bool Zip, QString &Inner)> &ReadInside) const;
  // Removes the destination sub-folder Name of RelDir: kept under a kept
  // name (KeepSync; locally where the kept-copy mode puts it, on a server
  // beside itself), moved to the Trash (SyncRecycle, local only) or deleted
  // file by file. Folders of kept copies stay. Taken: on a server the names
  // of the folder, which a kept name never takes (locally the names are
  // looked up).
  [[nodiscard]] bool RemoveDir(const QString &RelDir, const QString &Name,
                               const QStringList &Taken);
  // Removes the orphaned destination file File of RelDir: kept under a
  // kept-copy name (KeepSync; never one that is taken), moved to the Trash
  // (SyncRecycle, local only) or deleted. FileTime: the file's time for the
  // kept name (FILETIME; a server's listed local time). Taken: on a server
  // the names of the folder, kept up to date.
  [[nodiscard]] bool RemoveFile(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                                QStringList &Taken);
  // Deletes the destination file StorePath (locally never through a link,
  // on a server with one command), with its log line and count; Shown: the
  // file as the log shows it. A file already gone counts as deleted; a
  // failure is a synchronisation error.
  [[nodiscard]] bool DeleteFile(const QString &StorePath, const QString &Shown);

private:
  struct TFolderPass; // one destination folder being synchronised
  struct TRoot {
    quint64 Dev = 0, Ino = 0;
    bool Lost = false;
  };

  // -- the steps of SyncFolder --
  // The folder listed anew through the store (a server's listing too).
  TStoreResult ListDestFolder(TFolderPass &F);
  // The first listing of a folder failed: reported; true when that is
  // nothing to synchronise (no backup in the top folder yet).
  bool FolderNotListed(const TFolderPass &F, const TStoreResult &R);
  bool SubFolderPass(TFolderPass &F, bool Selected);
  bool SyncSubFolder(bool Exists, bool Listed, bool Selected,
                     const std::function<bool(bool)> &Descend, const std::function<bool()> &Remove,
                     const std::function<bool()> &IsLeaf);
  // The files of the folder (listed anew: the sub-folder pass changed it);
  // F.Aborted when the synchronisation must end at once.
  bool FilePass(TFolderPass &F);
  // One entry of the file pass; false when it failed.
  bool SyncOneFile(TFolderPass &F, const TStoreEntry &E, const QString &SrcDir);
  // Whether a destination file of the file pass is to go by this source's
  // rules.
  bool IsOrphan(const TSyncFile &File, bool IsTop);
  // Whether the copy is in another form than the task makes (a plain copy
  // where it compresses or encrypts): no source's copy.
  bool InOtherForm(const TSyncFile &File) const;
  // Whether a type is one the task never compresses.
  bool NeverCompressed(const QString &Type) const;
  // -- the other sources of the task --
  // Whether the destination folder RelDir holds, or lies in, another
  // source's destination folder.
  bool MeetsOtherSource(const QString &RelDir) const;
  // Whether another source walks the folder RelDir (its copy of the folder
  // stays where this source removes its own copies from it).
  bool WalkedByOtherSource(const QString &RelDir) const;
  // Whether another source takes the source file of File in RelDir.
  bool TakenByOtherSource(const QString &RelDir, const TSyncFile &File);
  // Whether Other's walk takes the files of its folder Rel (below its
  // source folder, "/"-separated); SrcDir gets that folder with a trailing
  // delimiter. A folder that cannot be looked at counts as taken.
  bool OtherTakesFolder(const TOtherSource &Other, const QString &Rel, QString &SrcDir) const;
  // Whether Other takes the file Name of its source folder SrcDir.
  bool OtherTakesFile(const TOtherSource &Other, const QString &SrcDir, const QString &Name) const;
  // Kept backup folders emptied, and the folder itself when it is empty.
  bool EndFolder(const TFolderPass &F, bool Result);
  // -- removal --
  struct TKeptPlace; // where a kept copy of a removed file goes
  struct TDirPlace;  // a destination sub-folder being removed
  bool DeleteOrphan(const QString &RelDir, const TSyncFile &File);
  bool KeepOrphan(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                  QStringList &Taken);
  bool KeptFilePlace(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                     QStringList &Taken, TKeptPlace &Place);
  bool KeepDir(const TDirPlace &D, const QStringList &Taken);
  bool RecycleDir(const TDirPlace &D);
  bool DeleteDir(const TDirPlace &D);
  void ReportRemoval(const QString &Text);
  void DeleteBakCopies(const QString &CurDest, const QString &RelDir, const QString &OrigName,
                       const QString &Ext);
  void RemoveEmptyBakDirs(const QString &CurDest, const QString &RelDir);
  // -- listings of local folders below the destination's base, through its store --
  // The folder Folder (a local path) listed; false when it cannot be.
  bool ListLocal(const QString &Folder, TStoreListing &Listing);
  // The folders (not links) matching a path pattern whose last component
  // may hold wildcards.
  QStringList MatchingFolders(const QString &Pattern);
  // -- the source root --
  bool SourceRootStillThere(const QString &DestDir = QString());
  // -- the source folders of the pass's path, open (FSource): each entered in
  // the one above it as the pass goes down, so that no look-up below the
  // root goes by a path from the top. A folder that cannot be entered, and
  // everything below it, counts as present, as one that cannot be read. --
  void EnterSource(const QString &Name);
  void LeaveSource();
  // Whether Name is in the current source folder: Dir a folder there
  // (links followed with the task's option), Missing gone from it as a
  // file (gone, or a folder there now).
  bool SourceDirExists(const QString &Name) const;
  bool SourceMissing(const QString &Name) const;
  void Error(TLogLevel Level, const QString &Text, int Code, const QString &Detail = QString());
  // The destination folder RelDir: a local path or an absolute server path.
  QString FolderOf(const QString &RelDir) const;
  // What the destination's store offers (asked once): whether it has a
  // Trash, works over a connection, lists exact times. (What differs by its
  // medium beyond that, FDest tells.)
  const TStoreTraits &Traits();
  // The destination store for the changes of the synchronisation: under a
  // simulated backup a layer that changes nothing (TSimulatedStore).
  TDestStore &Changes();

  TSyncSite &FSite;
  TRunDestination &FDest;
  TSyncInputs FIn;
  const TTaskSettings &FTask;
  TExtensionList &FEntry;
  const QString FSrcRoot;
  const QString FDestRoot;
  const QString FDestName;
  std::optional<TStoreTraits> FTraits;
  TRoot FRoot;
  std::optional<TSimulatedStore> FSimulated; // over the store Changes() last saw
  QString FOwnSub;
  std::vector<TOtherSource> FOthers;
  // The folder TakenByOtherSource was asked about last and, per other
  // source, its source folder that takes the files there ("" none).
  QString FOtherPlace;
  std::vector<QString> FOtherDirs;
  // The local folders on the way down, by identity: a folder already among
  // them (a folder mounted inside itself) is not entered again.
  std::vector<TFileId> FEntered;
  TFolderTrail FSource;
  int FSourceAway = 0; // levels below FSource's deepest that were not entered
  // Whether the local folder of F was entered before on the way (an error
  // then); else it is added to FEntered (Added), which the caller pops.
  bool EnteredBefore(const TFolderPass &F, bool &Added);
};

} // namespace kelbrin
