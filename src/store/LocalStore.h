#pragma once
// TLocalStore: a destination store on a local or mounted folder.
//
// Every operation works relative to open folder descriptors: the base folder
// is opened once (following the links of the base path itself, which the
// user chose), and each folder below it is entered with openat and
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
#include "store/DestStore.h"

#include <sys/stat.h>

#include <functional>

namespace kelbrin {

class TLocalStore : public TDestStore {
public:
  // baseDir: absolute path of the base folder (it need not exist yet; it is
  // opened on first use, and MakeFolder("") creates it).
  explicit TLocalStore(const QString &baseDir);
  ~TLocalStore() override;

  QString Location() const override { return FBase; }
  TStoreResult List(const QString &folder, TStoreListing &listing) override;
  TStoreResult Stat(const QString &path, TStoreEntry &entry) override;
  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  // The copy engine's own fast path (TStagedWriter) on the full path of
  // path, with the worker's options and open folders, byte for byte what a
  // worker stages by itself: it holds nothing of the store and may outlive
  // it. Unlike the store's other calls it goes by the path, as the worker
  // goes by its source's (no look at links below the base folder).
  TWriterOpener WorkerOpener(const QString &path) override;
  TStoreResult OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult MoveToTrash(const QString &path) override;
  TStoreResult SetTime(const QString &path, qint64 utcTime) override;
  TStoreResult FreeSpace(const QString &folder, qint64 &bytes) override;

  // List, keeping the folder open in folder for opening its entries; a walk
  // that holds the parent of path open passes it as parentFd (the folder
  // is then opened in it, without the look-up of every level above).
  TStoreResult List(const QString &path, TStoreListing &listing, TFileHandle &folder,
                    int parentFd = -1);
  // Opens the folder path (created with its missing levels when create),
  // following no link below the base folder.
  [[nodiscard]] TStoreResult OpenFolder(const QString &path, bool create, TFileHandle &folder);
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

private:
  TStoreResult OpenBase(bool create);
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
  TFolderModes FFolderModes;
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
