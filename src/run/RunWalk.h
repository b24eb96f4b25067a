#pragma once
// The walk of a source folder: the folders below a source folder in name
// order (sub-folders before the files of their parent), links followed,
// recorded or ignored, every selected file handed to the copy decision,
// each destination folder tidied (RunWalk.cpp). The walk owns the parts it
// hands its work to, each in its own room: the decision for one file and
// its hand-off to the copy (TRunWalkDecision, RunWalkDecision.h), the
// copies run ahead into the next folders (TRunWalkAhead, RunWalkAhead.h),
// the check of its destination folders (TRunWalkDest, RunWalkDest.h), the
// files on a server (TRunWalkFtp, RunWalkFtp.h) and the progress texts
// (TRunWalkProgress, RunWalkProgress.h). They work on the state of one call
// and of one file's copy (RunWalkState.h) and on the walk's shared values
// (TWalkShared, RunWalkShared.h), which the walk owns.
//
// TRunWalk sees its run through TWalkContext (RunWalkContext.h): the run's
// steps (supervisor, file operations, destination and its store, zip
// archives, log, mail, progress), the run's site (TWalkRun), the run's
// decisions (TRunState: what its start and preparation set, read only), its
// results (TRunResults: the counters) and the walk's own values
// (TRunWalkValues), made once per run object. Nothing on a file's path goes
// through a virtual call of the context; the walk's own state (the walk
// chain, listings read ahead, copies run ahead, the refresh times of the
// progress texts) is private and starts afresh with every run.
//
// The per-folder step (TRunFolder, RunFolder.h) drives it through
// CopyDirectoryTree. Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "foundation/FileUtils.h"
#include "platform/FolderTrail.h"
#include "platform/PathIdentity.h"
#include "run/RunListing.h"
#include "run/RunTypes.h"
#include "run/RunWalkAhead.h"
#include "run/RunWalkContext.h"
#include "run/RunWalkDecision.h"
#include "run/RunWalkDest.h"
#include "run/RunWalkFtp.h"
#include "run/RunWalkProgress.h"
#include "run/RunWalkShared.h"
#include "run/TaskDirs.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace kelbrin {

class TCopyPrefetch;
class TWalkListings;
struct TFindData;

struct TWalkCall; // one call of the walk (RunWalkState.h)

class TRunWalk : private TWalkContext {
public:
  explicit TRunWalk(const TWalkContext &Context);
  ~TRunWalk();
  TRunWalk(const TRunWalk &) = delete;
  TRunWalk &operator=(const TRunWalk &) = delete;

  // Walks the source folder Entry's SrcBase/SubDir and below into DestBase
  // (ShownBase: that folder as the destination's medium names it where that
  // is not DestBase, a server's absolute folder; else empty); counters
  // accumulate in the run's Counters.
  void CopyDirectoryTree(TExtensionList &Entry, const QString &SrcBase, const QString &DestBase,
                         const QString &ShownBase, const QString &SubDir, const QString &RealParent,
                         const TFileTimestamps &DirTimestamps, quint32 DirAttr, bool InclInherited,
                         bool Prompt);

  // -- Progress of the run, refreshed at most every 100 ms unless Force --
  void ShowElapsedTime(bool Force = false) { FWalkProgress.ShowElapsedTime(Force); }
  void ShowFileProgress(bool Force = false) { FWalkProgress.ShowFileProgress(Force); }

  // The decision for one file, with what the copy completion and the zip
  // archives use of it (the workers' options, folder times, archive bits,
  // what the walk will select).
  TRunWalkDecision &Decision() { return FDecision; }
  const TRunWalkDecision &Decision() const { return FDecision; }
  // Makes the worker of each local copy in place of a TWinCopyThread
  // (tests watch or hold the copies with it); set before the run starts.
  void SetCopyWorkerFactory(TCopyWorkerFactory Factory) {
    FShared.CopyWorkerFactory = std::move(Factory);
  }
  // The copies run ahead of the walk, when there are (pause and cancel
  // reach them).
  TCopyPrefetch *Prefetch() const { return FShared.Prefetch.get(); }
  // Batches of copies ahead that run side by side: 0 as many as the cores
  // allow (TCopyPrefetch); tests set 1, so that planned batches wait for
  // their turns.
  size_t PrefetchThreads = 0;

private:
  class TScope; // the walk's depth and per-entry state during a call

  // The paths the walk made for the sub-folder it calls next (its source
  // and destination paths as the read-ahead asks for them): the call takes
  // them, and what it makes by joining its parent's, instead of making them
  // again from its bases.
  struct TChildPaths {
    const TWalkCall *Parent = nullptr; // the call of the folder it lies in
    const QString *Name = nullptr;     // its name as listed there
    const QString *Source = nullptr;   // its source path, with a trailing delimiter
    const QString *Dest = nullptr;     // its destination path (null: not made)
  };
  // The call of the walk for Entry's folder SrcBase/SubDir: its names and
  // destination folder (by its three names).
  TWalkCall NewWalkCall(TExtensionList &Entry, const QString &SrcBase, const QString &DestBase,
                        const QString &ShownBase, const QString &SubDir, bool Prompt,
                        const TChildPaths &Made);
  // Whether W's folder is selected by its entry's list, and what its
  // sub-folders inherit.
  void SelectWalkFolder(TWalkCall &W, bool InclInherited);
  // A link in place of W's folder: followed (its target becomes the real
  // folder), or recorded in a link file or ignored; false when the call
  // ends here (not followed, or a loop).
  bool TakeFolderLink(TWalkCall &W, const QString &RealParent);
  // W's folder is the destination inside the source: left out (logged once).
  bool IsExcludedDestFolder(const TWalkCall &W);
  // Whether Id is the folder of a destination inside the source.
  bool IsExcludedId(const TFileId &Id) const;
  // A followed link of the per-drive layout walked from its own place.
  void RebaseFollowedLink(TWalkCall &W);
  // The folder's log line and its destination folder (or its entry in the
  // run's archive); false when a link stands in place of the destination
  // folder (an error counted).
  bool AnnounceWalkFolder(TWalkCall &W);
  // Whether W's destination folder is a link as the parent's listing read
  // ahead says; empty where that holds no entry of it.
  std::optional<bool> DestFolderListedAsLink(const TWalkCall &W) const;
  // Lists W's folder and walks its sub-folders; Files gets its files. False
  // when the folder was not listed.
  bool WalkSubFolders(TWalkCall &W, std::vector<TFindData> &Files);
  // The destination folders of W's sub-folders Dirs (DestPaths theirs; not
  // those of links) asked of the read-ahead; what was asked.
  std::vector<QString> RequestDestsBelow(TWalkCall &W, const std::vector<TFindData> &Dirs,
                                         const std::vector<QString> &DestPaths);
  // Whether the sub-folder Name of W (SrcDir its source path, Id its
  // identity where the listing gave it) is left out because the name its
  // copy gets with the task's or the server's name change is another
  // entry's (the error logged). A folder the walk leaves out whole takes no
  // name (SubFolderLeftOut).
  bool SubFolderNameTaken(TWalkCall &W, const QString &Name, const QString &SrcDir,
                          const TFileId &Id);
  // Whether nothing of the sub-folder SrcDir of W reaches the destination
  // whatever it holds: an exclusion list names it, a list of folders to
  // back up neither names it nor one below it, or it is the destination
  // inside the source (by Id).
  bool SubFolderLeftOut(const TWalkCall &W, const QString &SrcDir, const TFileId &Id) const;
  // The source folders of the walk's path, open: each entered in the one
  // above it (a source folder and each followed link start a trail of their
  // own), so that no step below a source looks a path up from the top and
  // the work per folder is the same at any depth. EnterSourceFolder takes
  // W's folder as listed (opened in its parent when the listing came
  // without it): false with the error when it cannot be entered.
  // LeaveSourceFolder climbs back: false when the folder above was moved
  // away meanwhile (its trail is then lost: what it still holds is not
  // reached from elsewhere). SourceFolder: W's open folder, null when lost.
  int EnterSourceFolder(TWalkCall &W, TFolderRef Folder, const TFolderRef &Parent);
  bool LeaveSourceFolder(TWalkCall &W);
  // W's listings and its folder's files, at the call's end: handed to the
  // read-ahead's helpers to free (TWalkListings::Release), else freed here.
  void ReleaseListings(TWalkCall &W, std::vector<TFindData> &Files);
  TFolderRef SourceFolder(const TWalkCall &W) const;
  // A path that reaches W's source folder, with a trailing delimiter: its
  // open folder's place while its files are walked, else its path.
  static QString SourcePlace(const TWalkCall &W);
  // Whether W begins a trail of its own (the source folder, a followed link).
  static bool OwnSourceTrail(const TWalkCall &W);
  // The files of W's folder walked, then the folder finished (its archive,
  // archive bit, destination folder, emptied source); false when the walk
  // ends (cancelled or a pending copy that cannot finish).
  bool TakeFolderFiles(TWalkCall &W, std::vector<TFindData> &Files);
  // The files of one folder of the walk, taken one after the other (each
  // given its name's text as the walk comes to it where W.SrcFileNames holds
  // them bare).
  void WalkFiles(TWalkCall &W, std::vector<TFindData> &Files);
  // What a listed entry of W's folder that is not a regular file is taken
  // as: the file a link points to (in Followed), or null (logged as left).
  const TFindData *FollowedFile(const TWalkCall &W, const TFindData &Entry, TFindData &Followed);
  // A file of W whose name is still bare (Bare, see TBareNames) taken and
  // decided without its text: true where it is selected by rules that read
  // no text (the type lists and the rest, but a name filter) and its copy
  // is found up to date with nothing to do (DecideUpToDateBare). False:
  // nothing done, the file is taken and decided by its text.
  bool DecidedByBareName(TWalkCall &W, const TFindData &Found, std::string_view Bare,
                         const TSelectionContext &Context, bool EveryFile, bool ArchiveRule,
                         bool LocalTimes);
  // Whether a regular file of W is taken for the copy decision: its type,
  // filters, drive mapping and (ArchiveRule) archive state; a file left out
  // is logged, one without its archive bit counted. EveryFile: the type
  // lists, filters and period take every file (SelectsEveryFile), told once
  // a folder.
  bool IsWalkedFileTaken(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                         const TSelectionContext &Context, bool EveryFile, bool ArchiveRule);
  // The selection's rules for a file of W named Name (its text, or its bare
  // bytes, which a name filter cannot read: Info's name is empty then) with
  // Info, for both: not the top folder's files of an archive per folder.
  template <class TName>
  bool SelectsFile(const TWalkCall &W, const TName &Name, const TFileInfo &Info,
                   const TSelectionContext &Context, bool EveryFile) const;
  // After a folder's files: its archive bit at the source (no copied file
  // kept it), its destination folder (removed when empty and the task asks,
  // else attributes, times and permissions of the source folder), and the
  // source folder itself when the task deletes emptied folders.
  void ResetFolderArchiveBit(TWalkCall &W, quint32 DirAttr);
  void TidyDestFolder(TWalkCall &W, const TFileTimestamps &DirTimes, quint32 DirAttr);
  void DeleteEmptySourceFolder(TWalkCall &W, quint32 DirAttr);
  // Records a link that is not followed in "<name>.kllink" beside DestDir
  // (the link's destination folder: a local path, or on an FTP destination
  // an absolute server path), written in one step through the store:
  // a byte-order mark, "# Junction", the target as the link holds it, the
  // link type (1 junction, 2 symbolic link), CR LF after each line.
  bool WriteLinkFile(const QString &DestDir, const QString &Target, TReparseType Type);
  // The destination folder of W's files through the destination store, on
  // a local folder and on a server alike: whether it held anything
  // (DestFresh; locally the listing read ahead while the parent was walked
  // serves), what an interrupted run left under staging names removed
  // (locally), and the folder made when Create (else a missing one is made
  // with the first copy). A local folder is prepared before anything of it
  // is made; a server folder after its sub-folders, so that the connection
  // stays there with its listing for the decisions of the files. False
  // when the folder could not be made or read: its files are skipped (an
  // error counted and logged) or, with a lost connection, the run stops.
  bool PrepareDestFolder(TWalkCall &W, bool Create);
  // The listing of W's destination folder read ahead, when there is one:
  // DestFresh, DestListed and DestEntries from it.
  bool TakeDestReadAhead(TWalkCall &W);
  // W's destination folder read by the walk itself where no helper read it
  // ahead, when the look-ups of old copies can use its listing
  // (DestListingsAllowed); false when it cannot be opened through the store.
  bool ReadDestListingHere(const TWalkCall &W, TFolderListing &Listing);
  // The walk's listings of source folders and of the destination folders of
  // the next source folders (RunListing.h). The destination's are read ahead
  // when each destination name stands for one source name only
  // (DestListingsAllowed): the look-up of an old copy then costs no system
  // call (TRunWalkDecision::FindOldCopy).
  TWalkListings &WalkListings() { return *FShared.Listings; }
  bool DestListingsAllowed() const;
  // Whether the walk of Entry needs the archive states of its files from the
  // listings: for the archive rule and its resets, a selection by them, the
  // detailed log, archives and servers. Otherwise a local copy reads its
  // source's own through the file it opens (WalkFileArchive false).
  bool WalkReadsFileArchive(const TExtensionList &Entry) const;
  // The walk's own state starts afresh with every run (a run object may run
  // its task again): called when a walk begins.
  void BeginWalkState();

  // ==== State ============================================================
  // What the walk shares with its parts, then the parts, each handed what
  // it needs of the others.
  TWalkShared FShared;
  TRunWalkProgress FWalkProgress;
  TRunWalkDest FDest;
  TRunWalkDecision FDecision;
  TRunWalkAhead FAhead;
  TRunWalkFtp FServer;
  TWalkChain FWalkChain;                   // the folders of the current walk path (link loops)
  std::vector<TFolderTrail> FSourceTrails; // the open source folders of the path
  TFileId FChildId;                        // the identity of the sub-folder called next, if known
  mode_t FChildMode = 0;                   // and its mode (0: unknown)
  TChildPaths FChildPaths;                 // and its paths, as its parent made them
  int FWalkDepth = 0;                      // calls of the walk in progress
  QDateTime FWalkStateRun;                 // StartTime of the run the state belongs to
  QString FScanningText;                   // the folder prompt's text, translated
};

} // namespace kelbrin
