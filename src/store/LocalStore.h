#pragma once
// TLocalStore: a destination store on a local or mounted folder.
//
// Every operation works relative to open folder descriptors: the base folder
// is opened once, or handed over already open by its owner (the one guard
// of deleting steps opens and judges it: foundation/DeleteGuard.h), and the
// store never opens its path again. A base path is opened from "/" one level
// at a time, following only the links of the user or root
// (OpenFolderSafely), and made there with its missing levels when asked. Each
// folder below the base is entered with openat and
// O_NOFOLLOW, the last component acted on with the *at calls without
// following (fstatat, unlinkat, renameat, utimensat with
// AT_SYMLINK_NOFOLLOW). A link anywhere below the base folder is therefore
// never followed: a folder link in the way fails the operation with 5
// (access denied, "is a link"), a link as the last component is listed,
// stated, renamed and deleted as the link itself. OpenWrite hands out the
// copy engine's staged writer (TStagedWriter) in the target's open folder:
// an unnamed file linked into place by Commit, or where the file system has
// none a hidden ".<name>.<random>.<owner>.kbtmp" beside the target.
//
// Besides the store interface, restore code that hands paths to workers
// opens a folder with OpenFolder and names files inside it by HandlePath:
// "/proc/self/fd/<n>/<name>", which reaches the open folder itself, whatever
// link has been planted in the path since.

#include "platform/FileIo.h"
#include "platform/PathIdentity.h"
#include "store/DestStore.h"

#include <QDateTime>

#include <sys/stat.h>

#include <functional>

namespace kelbrin {

class TLocalStore : public TDestStore {
public:
  // baseDir: absolute path of the base folder (it need not exist yet; it is
  // opened on first use, and MakeFolder("") creates it).
  explicit TLocalStore(const QString &baseDir);
  // A store on a folder its owner holds open (base): every call works below
  // that very folder; baseDir only names it in messages and logs.
  TLocalStore(const QString &baseDir, TFileHandle base);
  ~TLocalStore() override;

  QString Location() const override { return FBase; }
  // Local files with the Trash of their file system (FolderTraits).
  TStoreTraits Traits() const override { return FolderTraits(); }
  static TStoreTraits FolderTraits() {
    TStoreTraits traits;
    traits.Trash = true;
    return traits;
  }
  TStoreResult List(const QString &folder, TStoreListing &listing) override;
  TStoreResult Stat(const QString &path, TStoreEntry &entry) override;
  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  // The copy engine's own fast path (TStagedWriter) on the full path of
  // path, with the worker's options, byte for byte what a worker stages by
  // itself; its folder is entered from the base folder without following a
  // link (through the worker's open folders when they are anchored at
  // BaseFolder(), else through its own). It holds the base folder, not the
  // store, and may outlive the store.
  TWriterOpener WorkerOpener(const QString &path) override;
  // WorkerOpener of every copy at once (TCopiesOpener, asked with the full
  // path the worker writes; what lies outside the base folder the worker
  // stages itself), made once: a copy costs no opener of its own. nullptr
  // while the base folder cannot be opened.
  TCopiesOpenerRef CopiesOpener();
  // The folder of path opened below the base folder (OpenFolder).
  TStoreResult ArchivePlace(const QString &path, TArchivePlace &place) override;
  // The base folder open, as the anchor of the copies' open folders
  // (TFolderCache::Anchor; its Path is the base path cleaned); nullptr when
  // it cannot be opened. The same folder for the store's life.
  TOpenFolderRef BaseFolder();
  TStoreResult OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  // linkat in the open folders, no link followed; a file system without
  // such links gives 50.
  TStoreResult LinkNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult MoveToTrash(const QString &path) override;
  TStoreResult SetTime(const QString &path, qint64 utcTime) override;
  TStoreResult FreeSpace(const QString &folder, qint64 &bytes) override;
  // What the jobs ask of a local folder: its files by their full paths
  // below the base folder's path.
  QString LocalFilePath(const QString &path) const override;
  TLocalStore *LocalFolders() override { return this; }

  // List, keeping the folder open in folder for opening its entries; a walk
  // that holds the parent of path open passes it as parentFd (the folder
  // is then opened in it, without the look-up of every level above).
  TStoreResult List(const QString &path, TStoreListing &listing, TFileHandle &folder,
                    int parentFd = -1);
  // Lists the folder open in fd (read from its start on a descriptor of
  // its own); path gives its store path, asked only for an error's text.
  TStoreResult ListOpen(int fd, TStoreListing &listing, const std::function<QString()> &path);
  // Opens the folder path (created with its missing levels when create),
  // following no link below the base folder. The base folder ("") is opened
  // anew each time (a descriptor of its own, read from its start).
  [[nodiscard]] TStoreResult OpenFolder(const QString &path, bool create, TFileHandle &folder);
  // OpenFolder as the copies take their folders (TFolderCache anchored at
  // BaseFolder()): the folder entered, and made with its missing levels when
  // create, from the deepest folder of the base's trail on the way
  // (TFolderCache::KeepTrail), never through a link, and left on the trail
  // for the copies. The steps of this store that move or delete folders,
  // and OpenNearest (the guard's look before such a step), let go of the
  // trail first. With callerChecks the caller looks at the folder itself,
  // unless entered gets its metadata (TFolderCache::Enter). opened: the
  // folder as the caller opened it readable by its name in the folder above
  // (its listing's), taken over where path itself is entered and still
  // stands there, so that the folder is not opened twice (TFolderCache::Enter).
  [[nodiscard]] TStoreResult EnterFolder(const QString &path, bool create, TOpenFolderRef &folder,
                                         bool callerChecks = false, TFileMeta *entered = nullptr,
                                         TFileHandle *opened = nullptr);
  // Whether the base folder's trail holds folder itself now: EnterFolder of
  // the store path it was entered by, with callerChecks, would hand over
  // that very folder without a look (a caller that keeps the folder it was
  // given asks this in place of that call).
  [[nodiscard]] bool OnTrail(const TOpenFolder &folder) const {
    return FBaseFolder && TFolderCache::OnTrail(*FBaseFolder, folder);
  }
  // The folder path as far as it exists: the folder itself (exists true) or
  // the nearest folder above it that exists (exists false), entered from
  // the base without following any link; 5 for a link or file in the way.
  [[nodiscard]] TStoreResult OpenNearest(const QString &path, TFileHandle &folder, bool &exists);
  // The staging files that killed copies left in folder removed
  // (RemoveStaleStagingAt: those of runs that ended, files only, no link
  // followed); removed is told each name.
  [[nodiscard]] TStoreResult
  RemoveStaleStaging(const QString &folder, const QDateTime &before,
                     const std::function<void(const QString &)> &removed);
  // The same three steps in a folder below the base that the caller holds
  // open (a walk's trail, entered from this store's base): the step acts
  // through that handle, never through a path looked up again, so it costs
  // nothing per level. shown names the entry in an error.
  // DeleteFileIn: the file or link name in folderFd (a folder gives 5).
  [[nodiscard]] TStoreResult DeleteFileIn(int folderFd, const QString &name,
                                          const TShownName &shown);
  // RemoveFolderIn: the empty folder name in aboveFd, only while that name
  // is still the folder id (5 otherwise; 145 when it holds anything).
  [[nodiscard]] TStoreResult RemoveFolderIn(int aboveFd, const QString &name, const TFileId &id,
                                            const TShownName &shown);
  // RemoveStaleStaging in the open folder folderFd.
  void RemoveStaleStagingIn(int folderFd, const QDateTime &before,
                            const std::function<void(const QString &)> &removed);
  // Removes the base folder itself while it is empty: by its name in the
  // folder above it (opened from "/" without following another user's
  // link), and only while that name is still the folder this store holds
  // open (5 otherwise); 145 when it holds anything; never "/" (123).
  [[nodiscard]] TStoreResult RemoveBaseFolder();
  // The path that names name inside the open folder fd, for calls that take
  // paths (valid while fd stays open).
  static QString HandlePath(int fd, const QString &name);
  // The permission bits a folder this store makes below its base gets, by
  // the folder's store path (without it 0777); the umask narrows them. A
  // backup or a restore makes each folder no more open than the folder it
  // stands for.
  using TFolderModes = std::function<mode_t(const QString &path)>;
  void SetFolderModes(TFolderModes modes) { FFolderModes = std::move(modes); }
  mode_t NewFolderMode(const QString &path) const {
    return FFolderModes ? FFolderModes(path) : mode_t(0777);
  }
  // How many folders this store has made so far: whether a call made any
  // is told by the count before and after it.
  qint64 FoldersMade() const { return FFoldersMade; }
  // A step that makes, renames or deletes an entry in a folder of this
  // user's that refuses it (a copy of a read-only folder) opens the folder
  // to its owner for the run (platform/FolderModes.h), unless the store
  // keeps the modes: a store on a source's own folder never changes them.
  void KeepFolderModes() { FOwnerAccess = false; }

private:
  static int ReadEntries(int fd, TStoreListing &listing);
  TStoreResult OpenBase(bool create);
  // Lets go of the base folder's trail (EnterFolder).
  void DropTrail();
  // Opens the parent folder of path and gives the last component's bytes.
  TStoreResult OpenParent(const QString &path, bool create, TFileHandle &parent, QByteArray &name);
  // OpenParent, and the entry's own data (a link not followed); 3 when it
  // is missing.
  TStoreResult OpenEntry(const QString &path, TFileHandle &parent, QByteArray &name,
                         struct stat &st);
  // Rename (replace) or RenameNew (never replace).
  TStoreResult RenameEntry(const QString &from, const QString &to, bool replace);
  // The folder name in parentFd (store path rel) with its content;
  // cancelled is set when onEntry asked to stop.
  TStoreResult RemoveTree(int parentFd, const QByteArray &name, const QString &rel, bool keepRoot,
                          int &deleted, int depth, const TStoreTreeFn &onEntry, bool &cancelled);

  QString FBase;
  TFileHandle FBaseFd;
  TOpenFolderRef FBaseFolder;
  TCopiesOpenerRef FCopies;
  TFolderModes FFolderModes;
  qint64 FFoldersMade = 0;
  bool FOwnerAccess = true;
};

// op on the last component (name) of a full local path, through a store on
// its folder (the folder's own links followed, as a call by path would, the
// last component never); a path without a name of its own (the root) is
// refused with 123.
[[nodiscard]] TStoreResult
AtLocalPath(const QString &path,
            const std::function<TStoreResult(TLocalStore &folder, const QString &name)> &op);

// The file or link (never its target) at a full local path deleted through
// a store on its folder: the links of the folder's own path are followed,
// as a call by path would, the last component never; a folder gives 5.
[[nodiscard]] TStoreResult DeleteLocalFile(const QString &path);
// The empty folder at a full local path removed the same way (a link, a
// file or a folder with anything in it stays).
[[nodiscard]] TStoreResult RemoveLocalFolder(const QString &path);

} // namespace kelbrin
