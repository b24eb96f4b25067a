#pragma once
// What the walk and its decisions ask of their destination's medium
// (TDestWalk): the medium's rules where the walk makes and enters its
// folders and decides a file, and the words the detailed log gives them.
// One implementation for a local folder, reached on its paths through the
// file layer (and the run's file operations, which the walk hands in), and
// one for a server's folder, reached only through the store; the
// destination chooses between them (TRunDestination::Walk), and the walk
// never asks which medium it works on.
// Threads: the run's thread.

#include "store/DestStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelbrin {

class TRunDestination;
struct TDestInputs;

class TDestWalk {
public:
  virtual ~TDestWalk();

  // Of the walk's two ways with a file, the one its medium takes: on local
  // paths (the file layer and a copy worker) or by folder and name through
  // the store (an upload). (The walk keeps its ways in this order.)
  enum class TCopyWay { OnLocalPaths, ThroughStore };
  virtual TCopyWay CopyWay() const = 0;
  // A copy reads its source's archive state itself, through the file it
  // opens (a local copy worker); else (an upload) the walk's listings must
  // carry it.
  virtual bool CopiesReadSourceArchive() const = 0;
  // Files an interrupted run left under hidden staging names
  // (StagingFileName) can lie in the walk's folders, to be removed when the
  // walk comes to one: a local folder's; a server's staging names are the
  // uploads' own, which delete what is in their way.
  virtual bool HoldsStaleStaging() const = 0;
  // Where the destination stands with a folder the walk needs: there now,
  // not there with the failure told, not there with a failure the caller
  // tells (Failure), or the run stopped by a lost connection (ServerLost).
  enum class TFolderReady { There, Told, Failed, Lost };
  // The walk's destination folder made (Folder as the store names it, Shown
  // as the medium does): on local paths by MakeLocal (the run's file
  // operations, which give a folder its source folder's bits and tell their
  // failures), else by the store, whose failure is told in the medium's
  // words and whose made folder is logged behind Lead. There, Told or Lost.
  [[nodiscard]] virtual TFolderReady MakeWalkFolder(const QString &Folder, const QString &Shown,
                                                    const QString &Lead,
                                                    const std::function<bool()> &MakeLocal) = 0;
  // The folder Parent (as the medium names it) ready for the file Name to
  // be written into it through the store, made when missing: on local paths
  // by MakeLocal(Parent), which tells its failure (Told); else entered (and
  // made) by the store, where a name that could leave its folder on a server
  // is refused (Failed, with Failure).
  [[nodiscard]] virtual TFolderReady
  ReadyFolderFor(const QString &Parent, const QString &Name,
                 const std::function<bool(const QString &)> &MakeLocal, TStoreResult &Failure) = 0;
  // Empty where the medium can hold Name (one component) as it is; else the
  // error that the file or folder Shown (as the log names it) is not copied:
  // a server refuses a name that could leave its folder or that its
  // connection cannot carry byte for byte (IsSafeServerName).
  virtual QString RefusedNameText(const QString &Name, const QString &Shown) const = 0;
  // A followed link under the per-drive layout is walked from the drive
  // folder of its target, where the run's folders are the medium's own
  // paths (a local folder); a server's walk keeps it below the link.
  virtual bool PlacesFollowedLinksByDrive() const = 0;
  // A link stands in place of the walk's destination folder Dir (a local
  // path), which the walk never follows: as Listed (what the parent's
  // listing read ahead says; empty where that holds no entry) says, else
  // looked up. Only a local file system holds one; a server's folders the
  // store enters by their names.
  virtual bool LinkStandsForFolder(const QString &Dir, std::optional<bool> Listed) const = 0;
  // The walk's destination folders take their source folder's attributes,
  // times and permissions after their files, and go when emptied where the
  // task asks: a local file system's; a server's keep what it gives them.
  virtual bool TidiesWalkFolders() const = 0;
  // The name a new copy waits under until it takes its name EName (a local
  // path, or a name in the walk's folder on a server): EName itself where
  // the medium puts a complete copy in place in one step and no old copy
  // is kept (OldKept false); else EName + ".tmp", or ".~tmp" where a source
  // file holds ".tmp" for its own copy (Source + Suffix + ".tmp" is there)
  // and, in a local folder, a file holds that name now (a server's upload
  // deletes what an interrupted run left there).
  virtual QString WaitingName(const QString &EName, bool OldKept, const QString &Source,
                              const QString &Suffix) const = 0;
  // The old copy's time as the detailed log shows it: a local copy's last
  // write (FileTime, FILETIME), a server copy's listed time (ServerTime; 0
  // unknown: nothing).
  virtual QString OldCopyTimeText(qint64 FileTime, double ServerTime) const = 0;
  // The failure to enter or make the walk's folder Shown (as the medium
  // names it), in the words of the medium (a server's; a local folder's
  // failures are told by the file operations that make it).
  virtual QString FolderFailedText(const QString &Shown) const = 0;
  // The detailed log lines of the walk's folder Shown made by the store, or
  // entered with its listing, behind Lead; nothing where the medium has
  // nothing to tell (a local folder: the file operations tell).
  virtual void LogFolderMade(const QString &Lead, const QString &Shown) = 0;
  virtual void LogFolderEntered(const QString &Lead, const QString &Shown) = 0;
  // The walk's folder, which is there, could not be listed: on a server
  // the connection is taken for lost ("FTP connection lost!", the run
  // stops) and true; a local folder holds what it holds (false: each copy
  // finds out).
  [[nodiscard]] virtual bool ListingFailureIsLoss() = 0;
};

// The walk's rules for a local folder and for a server's folder, over the
// destination Dest and its run's values In.
std::unique_ptr<TDestWalk> MakeLocalDestWalk(TRunDestination &Dest, const TDestInputs &In);
std::unique_ptr<TDestWalk> MakeServerDestWalk(TRunDestination &Dest, const TDestInputs &In);

} // namespace kelbrin
