#pragma once
// How the restore, verify and clean-up runs reach and read a backup, in one
// place: the store they read it through (a server folder over the job's
// connection, or a local folder: a volume named by its label looked for
// where it is mounted now, a network share mounted with the job's account),
// the names they take from it (the store's one name rule, zip entry paths),
// what a packed copy's header tells, the name filter of a job, the line a
// refused name gets, and the one walk of a backup's folders (TBackupWalk).
//
// Where a job deletes, clears or moves to the Trash it asks the one guard
// (foundation/DeleteGuard.h) first, which judges the folder as it is open
// (TDeleteGuard::Open, CheckOpen); the job's store then works in that open
// folder.
//
// Plain functions on the run's thread.

#include "foundation/DeleteGuard.h"
#include "foundation/TextFilter.h"
#include "jobs/FolderTable.h"
#include "jobs/JobFileIo.h"
#include "jobs/JobRun.h"
#include "platform/FileIo.h"
#include "platform/FolderTrail.h"
#include "store/DestStore.h"
#include "task/StoredNames.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kelbrin {

class TUserInteraction;
class TLocalStore;
struct TGzFileInfo;

// The store a job reads (or tidies). What only a local folder offers the
// job asks of the store itself (TDestStore::LocalFolders).
struct TJobStore {
  std::unique_ptr<TDestStore> Store;
  QString Location; // as users see it
};

// What a job's own checks of its local folder found: the folder (absolute,
// cleaned) and, where the job opened it to have the guard judge it, that
// open folder, which the store then works in (never opening the path again).
struct TJobFolder {
  QString Path;
  TFileHandle Opened;
};
// The one place that chooses the medium a job works on: the job's server
// folder where its backup lies on a server ("Connection to FTP server
// failed: ..." with SourceNotFound when it cannot be reached), else the
// local folder that findLocal finds and checks for the job (its stop ends
// the job; it is not called for a server).
[[nodiscard]] TStepStop OpenJobStore(const TJobTail &job, TUserInteraction &asker,
                                     const std::function<TStepStop(TJobFolder &)> &findLocal,
                                     TJobStore &store);
// Where a folder the job names lies now: a volume by its label where it is
// mounted (asked for when someone can answer), a network share where it is
// mounted, mounted with the job's account when it is not. Empty when it is
// not available. The path unchanged otherwise (not made absolute).
QString ResolveJobPath(const QString &path, const TJobTail &account, bool interactive,
                       TUserInteraction &asker);
// Whether a folder a job file names is a full path (a volume label and a
// share count as full); a relative one would be taken from whatever the
// working folder of the start is.
[[nodiscard]] bool IsJobPathAbsolute(const QString &path);

// Where the files of a backup came from, for the runs that compare a backup
// with its sources ("With source directory"): pairs of a folder below the
// store's top (Rel, "" the top) and the source folder it holds (Source).
//  - a component of location that matches the drive pattern: the rest of
//    location is the source of the top;
//  - else folders at the top that match it: each holds a drive, "/";
//  - else, with fullPaths, a backup by full paths (folders only at the top,
//    besides the backup's own marker files; the layouts "Separate directories
//    for drives" and "Full original directory structure" of a local source):
//    each folder at the top stands for the same path below "/".
// A folder is followed down while it holds nothing but one folder (the
// backup of /home/u/Docs gives "home/u/Docs" and "/home/u/Docs"), so that a
// source that is gone or empty (a disk not plugged in) shows as such and not
// as a folder whose files were all deleted.
// Empty when the backup tells nothing of its sources.
struct TOriginRoot {
  QString Rel, Source;
};
std::vector<TOriginRoot> FindOriginRoots(TDestStore &store, const QString &location,
                                         const QString &drivePattern, bool fullPaths);

// A zip entry's name as a path below the folder it is restored into or
// compared with: safe components joined by '/' ("." parts and the trailing
// '/' of a folder entry dropped); empty when the name is absolute, climbs
// or holds a component no folder can hold.
QString SafeEntryPath(const QString &entryName);
// The name of the file a backup copy stands for: the copy's own name
// without the extension of its stored form ("note.txt.gz" -> "note.txt"),
// whatever name its header carries.
QString CopyNameOf(const QString &storedName, TStoredForm form);
// What the header of a packed copy (gzip, encrypted gzip, encrypted, single
// -file zip) in the open folder folderFd tells: its time, size, encryption
// and stored name; the copy is opened without following a link. False when
// it cannot be read (or the form has no header).
[[nodiscard]] bool ReadCopyInfo(int folderFd, const QString &name, TStoredForm form,
                                TGzFileInfo &info);
// The same through a store: on a server read from the copy's start, only as
// far as the header goes (a server's zip copies are not looked into).
[[nodiscard]] bool ReadCopyInfo(TDestStore &store, const QString &path, TStoredForm form,
                                TGzFileInfo &info);
// Whether the file at path on a store that cannot look into its copies (a
// server) starts as a copy in form does (TFormCodec::StartsAsCopy), read
// from its start only; true where its start cannot be read (the restore of
// the copy then says why).
[[nodiscard]] bool StartsAsCopy(TDestStore &store, const QString &path, TStoredForm form);

// The name filter of a job (a filter that cannot be used lets every name
// pass, and says so by Valid()): of file names, whose masks without an
// extension take any (TTextFilter), or with fileNames false of plain names
// compared whole.
TTextFilter MakeJobNameFilter(bool regular, const QString &filter, TFilterMode mode,
                              bool fileNames = true);
// The error line of a name in the backup that no folder here can hold.
QString RefusedNameText(const QString &name);
// The same for a zip entry whose name SafeEntryPath refuses.
QString RefusedEntryText(const QString &entryName);

// One folder of a backup as the walk lists it. It is named by its entry in
// the walk's folder table (Index), never by a path of its own: a folder
// costs the same at any depth, and its path is built only where someone
// reads it (Rel).
struct TBackupFolder {
  const TFolderTable *Table = nullptr;
  int Index = TFolderTable::Top; // in Table
  int Depth = 0;                 // below the folder the walk began with
  int Mark = 0;                  // what the caller of the walk gave it (TBackupWalk::Enter)
  // Where the caller puts what the folder holds (the restore: its folder
  // below the destination, in a table of its own): the parent's unless
  // TBackupWalk::Enter says otherwise.
  int Target = 0;
  // Its entries in the store's order (every name a safe single component);
  // the names no folder here can hold are in Listing.Refused.
  TStoreListing Listing;
  // The folder held open while the walk is in it and below it (a local
  // store; else nullptr): its entries can be opened in it.
  std::shared_ptr<TFileHandle> Open;
  // Its path below the store's top ("" the top), built now.
  QString Rel() const { return Table ? Table->Path(Index) : QString(); }
  // Its own name ("" for the top of a walk).
  const QString &Name() const;
};

// A file of a backup folder as the jobs take it: never a link (unless
// ForEachFile is asked for links); its stored form as its name tells it.
struct TBackupFile {
  const TBackupFolder &Folder;
  const TStoreEntry &Entry;
  TStoredForm Form;
  // Its path below the store's top, built now.
  QString Path() const { return Folder.Table->Join(Folder.Index, Entry.Name); }
};

// Whether ForEachFile gives the links among a folder's files too (a link
// named by the user, such as an archive given by a mask, is read through).
enum class TLinkFiles { Left, Taken };

// The files of a listed folder (not the links, unless links says so), in
// the listing's order, until take returns false.
void ForEachFile(const TBackupFolder &folder, const std::function<bool(const TBackupFile &)> &take,
                 TLinkFiles links = TLinkFiles::Left);

// The one walk of a backup through its store for the jobs that read it
// (restore, verify, clean-up): each folder listed once, depth first, a
// folder before its sub-folders, links never entered. Each folder is an
// entry of a folder table (the walk's own, or one the caller gives), so
// that it costs the same at any depth. A local folder is opened in its
// parent on the walk's trail (TFolderTrail): the work per folder is the
// same at any depth, and a folder already entered (a bind mount inside
// itself) is an error. A server folder is named by its path; one listed
// before (a server that repeats a name) or deeper than any backup goes (one
// whose folders list themselves) is an error, and the walk goes on beside
// it. What it meets it tells through the functions below (each may be left
// empty); the jobs write their own lines. On the run's thread, in constant
// stack.
class TBackupWalk {
public:
  // table: where the walk's folders are entered (the walk's own when null;
  // it must outlive the walk's folders).
  explicit TBackupWalk(TDestStore &store, TFolderTable *table = nullptr);
  // The folders met so far (the walk's own table begins at the folder the
  // walk began with).
  const TFolderTable &Table() const { return FShared ? *FShared : FOwnTable; }
  // Told before each folder is listed (where the walk is, for a progress
  // display); then Stopped is asked.
  std::function<void(const TBackupFolder &folder)> OnListing;
  // Asked before each folder is listed: true ends the walk (a cancel).
  std::function<bool()> Stopped;
  // A folder that could not be listed (Depth 0: the folder the walk began
  // with); the walk goes on beside it.
  std::function<void(const TBackupFolder &folder, const TStoreResult &result)> OnFailed;
  // A name listed in folder that no folder here can hold (never used).
  std::function<void(const TBackupFolder &folder, const QString &name)> OnRefused;
  // A listed folder, after its refused names and before its sub-folders;
  // it may set the folder's Mark and Target, which its sub-folders then
  // start from.
  std::function<void(TBackupFolder &folder)> OnFolder;
  // Whether the walk goes into the sub-folder sub of parent: mark and
  // target come in as the parent's and become the sub-folder's. Unset:
  // every sub-folder.
  std::function<bool(const TBackupFolder &parent, const TStoreEntry &sub, int &mark, int &target)>
      Enter;
  // Walks the tree below rel (rel included; mark and target its own).
  void Walk(const QString &rel, int mark = 0, int target = 0);
  // Lists one folder into folder (a local one held open).
  [[nodiscard]] TStoreResult Read(const QString &rel, TBackupFolder &folder);

private:
  struct TWalkState {
    TFolderTrail Trail; // a local store's folders from the walk's top down to where it is
    std::unordered_set<int> Entered; // a server's folders listed so far
    bool Stop = false;
  };
  // Lists folder (its Index, Depth, Mark and Target set) and tells what it
  // holds; false when the walk does not go into it (state.Stop: a cancel).
  bool Visit(TBackupFolder &folder, TWalkState &state);
  // Lists folder, a local one opened in the deepest folder of the trail
  // (the top by its path).
  TStoreResult ReadLocal(TBackupFolder &folder, const TFolderTrail &trail);
  TDestStore &FStore;
  TLocalStore *FLocal; // the store when it is a local one
  // The table of the caller's folders for the walk's start (the walk's own
  // table anew for it when there is none); the table.
  int StartAt(const QString &rel);
  TFolderTable &Tab() { return FShared ? *FShared : FOwnTable; }
  TFolderTable FOwnTable;
  TFolderTable *FShared;
};

} // namespace kelbrin
