#pragma once
// Where a run's copies, folders and archives go at its destination
// (TDestPlaces): the place of the walk's copies and of a source folder's
// copies, how the medium joins and splits its folders, a clearing's
// progress, the task's folder before the run reaches it, and where the run
// builds its archives. One implementation for a local folder, whose places
// are the steps' own over the run's file operations (handed in), and one
// for a server's folder, reached only through the destination's store; the
// destination chooses between them (TRunDestination::Places), and no step
// asks which medium it works on.
// Threads: the run's thread.

#include "store/DestStore.h"
#include "task/TaskTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TDestServer;
class TRunDestination;
struct TDestInputs;

class TDestPlaces {
public:
  virtual ~TDestPlaces();

  // ---- How the medium names its folders ----
  // The folder Rel below Folder (a folder as the medium names it), joined
  // as the medium joins: no trailing delimiter.
  virtual QString JoinFolder(const QString &Folder, const QString &Rel) const = 0;
  // The parent folder of Folder (as the medium names it), and its last name.
  virtual void SplitFolder(const QString &Folder, QString &Parent, QString &Name) const = 0;

  // ---- What the completion and the per-folder step ask ----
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
    // in the log mode logMode: a local worker's failure went into the
    // verbose log (lgVerbose) as the worker ended (a warning gets its short
    // line only), an upload's is told here.
    virtual bool LogsFailedCopy(TLogMode logMode) const = 0;
  };
  // The place of the walk's copies for this medium: Local (the file
  // operations of a local folder, handed in) for local files, the server
  // folder's own on a server.
  virtual TCopyPlace &CopyPlace(TCopyPlace &Local) = 0;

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
  // The place of a source folder's copies for this medium: Local (handed
  // in) for local files, the server folder's own on a server.
  virtual TFolderPlace &FolderPlace(TFolderPlace &Local) = 0;

  // A full new copy empties a folder's destination: the total its progress
  // counts to, Expected (the folder's files at the last run) where the
  // medium's deletions are counted ahead, else 0 and a running bar until
  // ClearingEnded.
  virtual int ClearingTotal(int Expected) = 0;
  // The clearing has ended (Failed: its failure's text, empty when it
  // worked). On a server the failure goes into the status line and the walk
  // goes on in ServerFolder: made again when it went, and entered.
  virtual void ClearingEnded(const QString &ServerFolder, const QString &Failed) = 0;

  // ---- Before the run reaches its destination ----
  // The task's destination folder with its placeholders expanded (Volume
  // gives the first source folder's label; the backup count, now) where it
  // names a local folder, for what the run keeps beside it (its log); empty
  // for a server's folder.
  virtual QString LocalTaskFolder(const std::function<QString()> &Volume) const = 0;
  // Whether the task's destination folder holds Name before the run
  // reaches it: a local folder is looked at, a server is not reached (false).
  virtual bool TaskFolderHolds(const QString &Name) const = 0;
  // Whether the task's destination folder is looked at before the run
  // reaches it at all (a local folder); a server's is not.
  virtual bool SeesTaskFolderBeforeRun() const = 0;

  // ---- The run's archives ----
  // A file the run builds whole before it puts it in place (a zip archive)
  // is built apart, in the run's private folder, and uploaded once complete
  // where the destination is a server's folder; else in its own folder.
  virtual bool BuildsApart() const = 0;
  // Where the archive at the local path Path is built in the destination's
  // store: below the base folder of a destination of local files, where its
  // store builds (a test's store may not), with Place.Shown the path; false
  // where the archive's own path is its place.
  virtual bool StoreArchivePlace(const QString &Path, TArchivePlace &Place) = 0;
  // The store of the connected server when Path is one of its paths, with
  // its store path (StorePath); nullptr for the path of a local folder.
  virtual TDestStore *ServerPathStore(const QString &Path, QString &StoreRelative) = 0;
  // After an archive's old generation was kept in Store (ServerPathStore's,
  // or a local folder's store): a server's connection goes back to its base
  // folder with its listing read anew, since the upload puts the new archive
  // in place from there; false when it cannot get there.
  [[nodiscard]] virtual bool BackAfterArchiveKept(TDestStore &Store) = 0;
};

std::unique_ptr<TDestPlaces> MakeLocalDestPlaces(TRunDestination &Dest, const TDestInputs &In);
std::unique_ptr<TDestPlaces> MakeServerDestPlaces(TRunDestination &Dest, TDestServer &Server,
                                                  const TDestInputs &In);

} // namespace kelbrin
