/*
 * Carries out a store's operations on a local file system, relative to open folder descriptors
 * instead of full paths. A store path is cut into parent and last name, the parent is entered
 * level by level below the base folder without following links, and a system call then acts on the
 * name in it. OpenBase opens the base folder on first need and keeps it in FBaseFd; BaseFolder
 * makes from it the shared anchor for EnterFolder, List and the workers' openers. Steps that move
 * or remove folders drop that anchor's trail first. Failures come back as a TStoreResult.
 */
#include "store/LocalStore.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "platform/AtomicFile.h"
#include "platform/FileMeta.h"
#include "platform/FolderModes.h"
#include "platform/FolderTrail.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"
#include "platform/SysErrors.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// Bounds RemoveTree's recursion, in which each level holds a stack frame and an open descriptor.
// The root counts as depth 0, so a folder at depth 4096 is still entered and one at 4097 is
// reported as an error.
constexpr int MaxTreeDepth = 4096;

TUnixTime ToUnix(const struct timespec &ts) {
  return TUnixTime{qint64(ts.tv_sec), qint64(ts.tv_nsec)};
}

// st has to come from a call that does not follow links (fstatat with AT_SYMLINK_NOFOLLOW), or
// IsLink could not become true.
void FillEntry(const QString &name, const struct stat &st, TStoreEntry &e) {
  e.Name = name;
  e.IsLink = S_ISLNK(st.st_mode);
  // A link counts as a file with IsLink set, so that code which knows only files and folders does
  // not descend into it; FIFOs, sockets and devices become skOther.
  e.Kind = S_ISDIR(st.st_mode) ? skFolder : (S_ISREG(st.st_mode) || e.IsLink) ? skFile : skOther;
  // A folder's st_size is a matter of its file system, so 0 is given; a link's size is the length
  // of its target's text.
  e.Size = e.Kind == skFolder ? 0 : qint64(st.st_size);
  e.UtcTime = UnixTimeToFileTime(ToUnix(st.st_mtim));
  e.LocalTime = UtcToLocalFileTime(e.UtcTime);
}

// A link or other non-folder where a folder must be entered.
TStoreResult NotAFolder(const QString &shown) {
  return StoreError(ERROR_ACCESS_DENIED, _("Not a folder (a link is never followed)"), shown);
}

// step (a system call in the open folder fd, -1 with errno) where a
// store that may open folders to their owner asks it (WithOwnerAccess).
template <class TStep> int InFolder(bool ownerAccess, int fd, TStep &&step) {
  return ownerAccess ? WithOwnerAccess(fd, step) : step();
}

// The same between two open folders; moved: the name moved out of fromFd.
template <class TStep>
int Between(bool ownerAccess, int fromFd, int toFd, const char *moved, TStep &&step) {
  return ownerAccess ? WithOwnerAccess(fromFd, toFd, moved, step) : step();
}

// Enters name below dirFd without following a link.
int OpenSub(int dirFd, const QByteArray &name) {
  // O_NOFOLLOW guards only the last component, so name must be one single name without a slash. A
  // link or a file there fails with ELOOP or ENOTDIR, which is why the callers test for both.
  return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The copy engine's staged writer in the target's open folder, with the
// store's messages. It holds the folder open until it is done.
class TLocalWriter : public TStoreWriter {
public:
  TLocalWriter(TOpenFolderRef folder, std::unique_ptr<TStagedWriter> staged, QString shown)
      : FFolder(std::move(folder)), FStaged(std::move(staged)), FShown(std::move(shown)) {}
  // Also runs after a Commit, so the staged writer's Discard is called on a finished file as well
  // as on an abandoned one.
  ~TLocalWriter() override { Discard(); }
  QIODevice &Device() override { return FStaged->Device(); }
  TWriteFileStream *File() override { return FDone ? nullptr : FStaged->File(); }
  QString WorkName() const override { return FDone ? QString() : FStaged->WorkName(); }
  bool HasWorkName() const override { return !FDone && FStaged->HasWorkName(); }
  // Ends the writer whatever the outcome: a second call gets ERROR_INVALID_HANDLE, and a failed
  // commit cannot be tried again on the same writer.
  TStoreResult Commit() override {
    if (FDone)
      return StoreError(ERROR_INVALID_HANDLE, _("Error writing to"), FShown);
    FDone = true;
    // Closed before the rename, so that an error found on closing is returned while the final name
    // still has its old content.
    if (const int err = FStaged->Close(); err != 0)
      return StoreError(err, _("Error writing to"), FShown);
    if (const int err = FStaged->PutInPlace(); err != 0)
      return StoreError(err, _("Error renaming"), FShown);
    return {};
  }
  void Discard() override {
    FDone = true;
    FStaged->Discard();
  }

private:
  // Declared before FStaged and therefore destroyed after it: the staged writer is gone before the
  // folder it works in can be closed.
  TOpenFolderRef FFolder;
  std::unique_ptr<TStagedWriter> FStaged;
  QString FShown;
  bool FDone = false;
};

// The copy engine's staged writer of full (a path below the base folder),
// its folder entered from base: through the worker's open folders where
// they are anchored there, else through its own.
int OpenBelowBase(const TOpenFolderRef &base, const QString &full,
                  const TStagedWriteOptions &options, std::unique_ptr<TStoreWriter> &writer) {
  // A copy, since Folders may be set below and the caller's options must stay as they are.
  TStagedWriteOptions own = options;
  TFolderCache folders;
  // Compares the anchor object itself, not its path: a worker's cache anchored to another handle
  // of the same folder does not match and a cache local to this call is used.
  if (!own.Folders || own.Folders->AnchorFolder() != base) {
    folders.Anchor(base);
    own.Folders = &folders;
  }
  std::unique_ptr<TStagedWriter> staged;
  const int err = TStagedWriter::Open(full, own, staged);
  writer = std::move(staged);
  return err;
}

// WorkerOpener of every copy below the base folder, asked with the path the
// worker writes.
class TLocalCopies final : public TCopiesOpener {
public:
  explicit TLocalCopies(TOpenFolderRef base) : FBase(std::move(base)) {}
  int Open(const QString &dest, const TStagedWriteOptions &options,
           std::unique_ptr<TStoreWriter> &writer) const override {
    // The path cleaned, as a store path is cut from it (a path below the
    // base whose names are clean as they are is taken without a look at the
    // base's part); the base folder itself and what lies outside it are not
    // the store's.
    const QString &base = FBase->Path;
    // Index of the first character after the base and its slash. For the base "/mnt/b" it is 7:
    // "/mnt/b/x" is the store's, "/mnt/bc/x" is not (a "c" at index 6), and "/mnt/b/" is not
    // either, as it is no longer than 7. For the base "/" it is 1. The length is tested first,
    // which keeps the index in range.
    const qsizetype below = base.endsWith(u'/') ? base.size() : base.size() + 1;
    const auto mine = [&base, below](const QString &path) {
      return path.size() > below && path[below - 1] == u'/' && path.startsWith(base);
    };
    if (mine(dest) && StoreNamesSafe(QStringView(dest).mid(below)))
      return OpenBelowBase(FBase, dest, options, writer);
    const QString full = CleanPath(dest);
    // For a path that is not the store's the result is 0 with writer left untouched, so the caller
    // has to look at writer and not only at the code.
    return mine(full) ? OpenBelowBase(FBase, full, options, writer) : 0;
  }

private:
  TOpenFolderRef FBase;
};

} // namespace

// Nothing is opened here: a missing or unreachable base folder shows only in the first call that
// needs it.
TLocalStore::TLocalStore(const QString &baseDir) : FBase(baseDir) {}
// With a valid handle OpenBase returns at once and does not walk baseDir. The calls then work in
// the folder of the handle, while the path serves for messages and for the calls that need a full
// path, so both must name the same folder.
TLocalStore::TLocalStore(const QString &baseDir, TFileHandle base)
    : FBase(baseDir), FBaseFd(std::move(base)) {}
TLocalStore::~TLocalStore() = default;

QString TLocalStore::HandlePath(int fd, const QString &name) {
  // For descriptor 7 and "a.txt" this gives "/proc/self/fd/7/a.txt". It holds only in this process
  // and only while fd stays open; once the number is reused it names something else.
  return QStringLiteral("/proc/self/fd/%1/").arg(fd) + name;
}

// Opens the base folder once and keeps it for the life of the store: a folder put under the same
// path later does not redirect the calls. With create, missing levels are made.
TStoreResult TLocalStore::OpenBase(bool create) {
  if (FBaseFd.IsValid())
    return {};
  TSafeFolder base = OpenFolderSafely(
      QDir::isAbsolutePath(FBase) ? FBase : QDir::current().absoluteFilePath(FBase));
  // Asked before Ok(), so that the user gets the reason and the link owner's id instead of a
  // general error.
  if (base.ForeignOwner >= 0)
    return StoreError(ERROR_ACCESS_DENIED, _("Could not open directory"), FBase,
                      SafeFormat(_("The folder is reached through a link of another user (%u) "
                                   "and is not followed"),
                                 {base.ForeignOwner}));
  if (!base.Ok()) {
    const int err = base.Error == ENOENT  ? ERROR_PATH_NOT_FOUND
                    : base.Error == ELOOP ? ERROR_ACCESS_DENIED
                                          : RecordErrno(base.Error);
    return StoreError(err, _("Could not open directory"), FBase);
  }
  if (!base.Exists) {
    if (!create)
      return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), FBase);
    // The missing levels made in the folder the walk reached, none of them
    // entered through a link.
    for (const QString &part : base.Missing) {
      // Each level is made and entered below the one before. With "/mnt" reached and "a" and "b"
      // missing, "a" is made in "/mnt" and opened, then "b" is made in "a". These levels get 0777
      // less the umask, not NewFolderMode, and do not count in FFoldersMade.
      const QByteArray name = NativePath(part);
      const int at = base.Folder.Get();
      if (InFolder(FOwnerAccess, at, [&] { return ::mkdirat(at, name.constData(), 0777); }) != 0 &&
          errno != EEXIST)
        return StoreError(RecordErrno(errno, ERROR_ALREADY_EXISTS), _("Could not create directory"),
                          FBase);
      const int fd = OpenSub(base.Folder.Get(), name);
      // After an EEXIST above, this decides: a folder that another process made meanwhile is
      // entered, while a file or link under the name ends the call.
      if (fd < 0)
        return StoreError(errno == ELOOP || errno == ENOTDIR ? ERROR_ALREADY_EXISTS : RecordErrno(),
                          _("Could not create directory"), FBase);
      // The level above is closed only now, after its child was opened through it.
      base.Folder = TFileHandle(fd);
    }
  }
  // Set only when the whole path was reached, so that a failed attempt leaves the store unopened
  // and the next call tries again.
  FBaseFd = std::move(base.Folder);
  return {};
}

// Gives the caller a descriptor of its own for a folder below the base. With create, missing
// levels are made on the way, and those made before a failure stay; folder is assigned only on
// success.
TStoreResult TLocalStore::OpenFolder(const QString &path, bool create, TFileHandle &folder) {
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  if (TStoreResult r = OpenBase(create); !r.Ok())
    return r;
  if (path.isEmpty()) {
    // Opened anew rather than duplicated: a duplicate would share FBaseFd's read position, and one
    // listing would disturb the next.
    TFileHandle base(::openat(FBaseFd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.IsValid())
      return StoreError(RecordErrno(), _("Could not open directory"), FBase);
    folder = std::move(base);
    return {};
  }
  // Each level entered from the one above it, the first from the base
  // itself; the names read in place (a safe path has no empty name).
  TFileHandle cur;
  // Borrowed, not owned: it is FBaseFd's descriptor at first and then the one held by cur.
  int at = FBaseFd.Get();
  // For "a/bc" the first round takes 0 to 1 ("a"), the second 2 to 4 ("bc"); start then becomes 5,
  // past the size of 4, and the loop ends.
  for (qsizetype start = 0; start < path.size();) {
    qsizetype end = path.indexOf(u'/', start);
    if (end < 0)
      end = path.size();
    const QByteArray name = NativePath(QStringView(path).mid(start, end - start));
    // The store path up to the present level, built only for a new folder's mode or an error text,
    // so that a plain walk does not pay for it.
    const auto done = [&path, end] { return path.left(end); };
    int fd = OpenSub(at, name);
    // Opened first and made only on ENOENT, so a level that exists costs a single call.
    if (fd < 0 && errno == ENOENT && create) {
      const mode_t mode = NewFolderMode(done());
      // Only folders this store made itself are counted. EEXIST means that someone else was
      // quicker, and the open below then judges what is there.
      if (InFolder(FOwnerAccess, at, [&] { return ::mkdirat(at, name.constData(), mode); }) == 0)
        ++FFoldersMade;
      else if (errno != EEXIST)
        return StoreError(RecordErrno(errno, ERROR_ALREADY_EXISTS), _("Could not create directory"),
                          Describe(done()));
      fd = OpenSub(at, name);
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        // A caller that wants the folder made learns that the name is taken; one that only wants
        // to enter it learns that it is no folder.
        if (create)
          return StoreError(ERROR_ALREADY_EXISTS, _("Could not create directory"),
                            Describe(done()));
        return NotAFolder(Describe(done()));
      }
      const int err = errno == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno();
      return StoreError(err, _("Could not open directory"), Describe(done()));
    }
    // The assignment closes the level above, which the child no longer needs, so the walk holds
    // few descriptors however deep the path is.
    cur = TFileHandle(fd);
    at = fd;
    start = end + 1;
  }
  folder = std::move(cur);
  return {};
}

// Success with exists false means that path is not there yet and folder is the nearest level above
// it that is. Callers must look at exists before they take folder for path itself.
TStoreResult TLocalStore::OpenNearest(const QString &path, TFileHandle &folder, bool &exists) {
  exists = false;
  // The guard's look before a step that may move or delete folders.
  DropTrail();
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  if (TStoreResult r = OpenBase(false); !r.Ok())
    return r;
  TSafeFolder found = OpenFolderBelow(FBaseFd.Get(), path);
  if (!found.Ok())
    return found.Error == ELOOP || found.Error == ENOTDIR
               ? NotAFolder(Describe(path))
               : StoreError(RecordErrno(found.Error), _("Could not open directory"),
                            Describe(path));
  exists = found.Exists;
  folder = std::move(found.Folder);
  return {};
}

TStoreResult TLocalStore::RemoveStaleStaging(const QString &folder, const QDateTime &before,
                                             const std::function<void(const QString &)> &removed) {
  TFileHandle dir;
  if (TStoreResult r = OpenFolder(folder, false, dir); !r.Ok())
    return r;
  RemoveStaleStagingAt(dir.Get(), before, removed);
  return {};
}

void TLocalStore::RemoveStaleStagingIn(int folderFd, const QDateTime &before,
                                       const std::function<void(const QString &)> &removed) {
  RemoveStaleStagingAt(folderFd, before, removed);
}

// Deletes a name in a folder the caller already holds open. shown is called only for an error
// text, so building the full path costs nothing when all goes well.
TStoreResult TLocalStore::DeleteFileIn(int folderFd, const QString &name, const TShownName &shown) {
  const QByteArray native = NativePath(name);
  struct stat st {};
  // Gives a folder a definite refusal before unlinkat is tried. If the look itself fails, unlinkat
  // below reports what is wrong.
  if (::fstatat(folderFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), shown());
  if (InFolder(FOwnerAccess, folderFd,
               [&] { return ::unlinkat(folderFd, native.constData(), 0); }) != 0) {
    const int err = errno == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno();
    return StoreError(err, _("Error deleting"), shown());
  }
  return {};
}

TStoreResult TLocalStore::RemoveFolderIn(int aboveFd, const QString &name, const TFileId &id,
                                         const TShownName &shown) {
  DropTrail();
  const QByteArray native = NativePath(name);
  // The name must still lead to the folder the caller opened and worked in; one renamed into its
  // place since then has another identity and is left alone.
  if (TFileId there; !FolderEntryId(aboveFd, native.constData(), there) || !(there == id))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), shown(),
                      _("The folder is no longer the one that was opened"));
  if (InFolder(FOwnerAccess, aboveFd,
               [&] { return ::unlinkat(aboveFd, native.constData(), AT_REMOVEDIR); }) != 0) {
    // POSIX allows either errno for a folder that is not empty, so both become the same code.
    const int err = errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : RecordErrno();
    return StoreError(err, _("Error deleting"), shown());
  }
  return {};
}

// Removing a folder needs the one above it, which FBaseFd cannot give. The parent is therefore
// opened by path, and the entry in it compared with the base held open. Afterwards FBaseFd still
// refers to the removed folder, so a new folder under that path needs a new store.
TStoreResult TLocalStore::RemoveBaseFolder() {
  DropTrail();
  if (TStoreResult r = OpenBase(false); !r.Ok())
    return r;
  // Cleaned because QFileInfo finds no file name in a path with a trailing slash: "/mnt/b/"
  // becomes "/mnt/b", with the name "b" in "/mnt".
  const QFileInfo info(QDir::cleanPath(
      QDir::isAbsolutePath(FBase) ? FBase : QDir::current().absoluteFilePath(FBase)));
  // The root folder "/" has no name in a parent and cannot be removed.
  if (info.fileName().isEmpty())
    return RefusedPath(FBase);
  const TSafeFolder parent = OpenFolderSafely(info.path());
  if (!parent.Ok() || !parent.Exists)
    return StoreError(ERROR_PATH_NOT_FOUND, _("Error deleting"), FBase);
  const QByteArray name = NativePath(info.fileName());
  // O_PATH is enough to read the identity and needs no read permission on the folder.
  const TFileHandle entry(::openat(parent.Folder.Get(), name.constData(),
                                   O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  TFileId held, named;
  if (!entry.IsValid() || !OpenFileId(FBaseFd.Get(), held) || !OpenFileId(entry.Get(), named) ||
      !(held == named))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), FBase,
                      _("The folder is no longer the one that was opened"));
  const int above = parent.Folder.Get();
  if (InFolder(FOwnerAccess, above,
               [&] { return ::unlinkat(above, name.constData(), AT_REMOVEDIR); }) != 0) {
    const int err = errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : RecordErrno();
    return StoreError(err, _("Error deleting"), FBase);
  }
  return {};
}

// Splits a path for the calls that act on one entry: "a/b/c.txt" gives the open folder "a/b" and
// the name "c.txt". The empty path is refused, because the base folder has no name below itself.
TStoreResult TLocalStore::OpenParent(const QString &path, bool create, TFileHandle &parent,
                                     QByteArray &name) {
  if (path.isEmpty() || !IsSafeStorePath(path))
    return RefusedPath(path);
  name = NativePath(StoreName(path));
  return OpenFolder(StoreParent(path), create, parent);
}

TStoreResult TLocalStore::List(const QString &folder, TStoreListing &listing) {
  TFileHandle dir;
  return List(folder, listing, dir);
}

// parentFd, when given, must be the folder directly above, since only the last name is opened in
// it: for "a/b" it is the descriptor of "a". On success dir stays open as the listed folder.
TStoreResult TLocalStore::List(const QString &folder, TStoreListing &listing, TFileHandle &dir,
                               int parentFd) {
  listing = {};
  dir = TFileHandle();
  // If this open fails, the trail is passed over and the walk from the base folder below has the
  // last word, with its error.
  if (parentFd >= 0 && !folder.isEmpty() && IsSafeStorePath(folder))
    dir = TFileHandle(OpenSub(parentFd, NativePath(StoreName(folder))));
  // Else through the base folder's trail, so that a walk of the tree in its
  // order enters each folder once, whatever the depth; when that fails, from
  // the base folder (which names what is wrong).
  if (TOpenFolderRef held; !dir.IsValid() && parentFd < 0 && EnterFolder(folder, false, held).Ok())
    dir = TFileHandle(::openat(held->Fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsValid())
    if (TStoreResult r = OpenFolder(folder, false, dir); !r.Ok())
      return r;
  // The folder's own descriptor is read to its end: it stays open for the
  // caller, which opens names in it.
  if (const int err = ReadEntries(dir.Get(), listing); err != 0)
    return StoreError(err, _("Error reading directory"), Describe(folder));
  return {};
}

// Reads from the descriptor's present position and moves it to the end, so each call needs a
// freshly opened descriptor.
int TLocalStore::ReadEntries(int fd, TStoreListing &listing) {
  return ReadFolderEntries(fd, [&](const char *rawName, unsigned char) {
    const QByteArray raw(rawName);
    const QString name = FromNativePath(raw);
    // A name that cannot be used as a store name is handed over in Refused, so that the caller can
    // report it instead of missing it silently.
    if (!IsSafeStoreName(name)) {
      listing.Refused.append(name);
      return;
    }
    struct stat st {};
    if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return; // gone since it was listed
    TStoreEntry e;
    FillEntry(name, st, e);
    listing.Entries.append(e);
  });
}

TStoreResult TLocalStore::ListOpen(int fd, TStoreListing &listing,
                                   const std::function<QString()> &path) {
  listing = {};
  // A descriptor of its own keeps the read position of the caller's fd unchanged, so the same
  // folder can be listed repeatedly.
  TFileHandle own(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int err = own.IsValid() ? ReadEntries(own.Get(), listing) : RecordErrno();
  if (err != 0)
    return StoreError(err, _("Error reading directory"), Describe(path()));
  return {};
}

// Describes the entry itself, so a link is reported as a link even when its target is gone. The
// empty path gives the base folder, with an empty name.
TStoreResult TLocalStore::Stat(const QString &path, TStoreEntry &entry) {
  entry = {};
  struct stat st {};
  if (path.isEmpty()) {
    if (TStoreResult r = OpenBase(false); !r.Ok())
      return r;
    if (::fstat(FBaseFd.Get(), &st) != 0)
      return StoreError(RecordErrno(), _("Could not read"), FBase);
    FillEntry(QString(), st, entry);
    return {};
  }
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  if (::fstatat(dir.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno();
    return StoreError(err, _("File not found"), Describe(path));
  }
  FillEntry(StoreName(path), st, entry);
  return {};
}

// A folder that already exists is a success, and a missing base folder is made as well.
TStoreResult TLocalStore::MakeFolder(const QString &path) {
  TFileHandle dir;
  return OpenFolder(path, true, dir);
}

// The parent folder must exist; it is not made here. An existing file keeps its content until the
// writer's Commit puts the new one in its place.
TStoreResult TLocalStore::OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) {
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  // Staged and linked relative to the open folder, which the writer keeps:
  // no link planted in the path since can redirect it.
  TOpenFolderRef folder = TFolderCache::HeldFolder(std::move(dir));
  TFolderCache folders;
  // Handing the open folder to the cache lets the staged writer find it under folder->Path instead
  // of entering the path again.
  folders.Keep(folder);
  TStagedWriteOptions options;
  options.Overwrite = true;
  options.LookFirst = false;
  options.Folders = &folders;
  std::unique_ptr<TStagedWriter> staged;
  if (const int err = TStagedWriter::Open(folder->Path + u'/' + StoreName(path), options, staged);
      err != 0)
    return StoreError(err, _("Error creating"), Describe(path));
  writer = std::make_unique<TLocalWriter>(std::move(folder), std::move(staged), Describe(path));
  return {};
}

// Null when the base folder cannot be opened, and it is not made here. A failure is not
// remembered, so a later call may succeed once the folder exists.
TOpenFolderRef TLocalStore::BaseFolder() {
  if (FBaseFolder)
    return FBaseFolder;
  if (!OpenBase(false).Ok())
    return nullptr;
  // Serves only as a place to open names from, for which O_PATH is enough. It cannot be read, so a
  // listing has to open "." through it.
  TFileHandle place(::openat(FBaseFd.Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.IsValid())
    return nullptr;
  FBaseFolder = TFolderCache::HeldFolder(std::move(place));
  // Paths below the base are built from this text and compared with it by prefix, so it must be
  // the cleaned form.
  FBaseFolder->Path = QDir::cleanPath(FBase);
  TFolderCache::KeepTrail(*FBaseFolder);
  return FBaseFolder;
}

// The trail remembers folders by the path they were entered under; after a folder is moved or
// removed, a remembered level could stand for the wrong one. Callers drop it before their step, so
// that it is gone even when the step fails halfway. DeleteFile and LinkNew refuse folders and can
// leave it.
void TLocalStore::DropTrail() {
  if (FBaseFolder)
    TFolderCache::DropTrail(*FBaseFolder);
}

// Like OpenFolder, but through the base folder's trail: neighbouring paths share the levels
// already entered, and the result is a shared reference instead of a descriptor of the caller's
// own.
TStoreResult TLocalStore::EnterFolder(const QString &path, bool create, TOpenFolderRef &folder,
                                      bool callerChecks, TFileMeta *entered, TFileHandle *opened) {
  folder.reset();
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  const TOpenFolderRef base = BaseFolder();
  if (!base) {
    if (TStoreResult r = OpenBase(create); !r.Ok())
      return r;
    return StoreError(RecordErrno(), _("Could not open directory"), FBase);
  }
  if (path.isEmpty()) {
    folder = base;
    return {};
  }
  TFolderCache folders;
  // Anchored at the base, so the levels above it are not walked again.
  folders.Anchor(base);
  // The store path of a level made: what follows the base and its delimiter.
  const qsizetype below = base->Path.endsWith(u'/') ? base->Path.size() : base->Path.size() + 1;
  // Called for a missing level with its full path: with the base "/mnt/b", the level "/mnt/b/a/c"
  // is cut at 7 to the store path "a/c". It returns 0 or the errno, not -1.
  const TFolderCache::TMakeLevel make = [this, below](int at, const char *name, QStringView level) {
    const mode_t mode = NewFolderMode(level.mid(below).toString());
    if (InFolder(FOwnerAccess, at, [&] { return ::mkdirat(at, name, mode); }) != 0)
      return errno;
    ++FFoldersMade;
    return 0;
  };
  folder = folders.Enter(JoinPath(base->Path, path), create ? &make : nullptr, callerChecks,
                         entered, opened);
  if (folder)
    return {};
  // Saved at once, before building the texts below can change errno.
  const int err = errno;
  if (err == ELOOP || err == ENOTDIR)
    return create
               ? StoreError(ERROR_ALREADY_EXISTS, _("Could not create directory"), Describe(path))
               : NotAFolder(Describe(path));
  return StoreError(err == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno(err),
                    create ? _("Could not create directory") : _("Could not open directory"),
                    Describe(path));
}

// Opens no file yet; the returned opener does that when the worker calls it. It holds the base
// folder by reference and no pointer to the store.
TWriterOpener TLocalStore::WorkerOpener(const QString &path) {
  TOpenFolderRef base = BaseFolder();
  if (!base) {
    TFileHandle dir;
    // BaseFolder gives no reason for its null, so the base is opened once more to learn the code.
    const int code = OpenFolder(QString(), false, dir).Code;
    return [code](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &) {
      // Should the base have become reachable between the two attempts, code is 0; returning that
      // without a writer would look like success.
      return code != 0 ? code : ERROR_PATH_NOT_FOUND;
    };
  }
  // The base folder's Path is its path cleaned once.
  QString full = JoinPath(base->Path, path);
  return [base = std::move(base), full = std::move(full)](const TStagedWriteOptions &options,
                                                          std::unique_ptr<TStoreWriter> &writer) {
    return OpenBelowBase(base, full, options, writer);
  };
}

TCopiesOpenerRef TLocalStore::CopiesOpener() {
  // One opener is made and shared by later calls. While the base folder cannot be opened FCopies
  // stays empty, and the next call tries again.
  if (!FCopies)
    if (TOpenFolderRef base = BaseFolder())
      FCopies = std::make_shared<TLocalCopies>(std::move(base));
  return FCopies;
}

TStoreResult TLocalStore::OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) {
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  // Non-blocking so that a FIFO in the backup cannot hold the open.
  const int fd =
      ::openat(dir.Get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno == ENOENT  ? ERROR_FILE_NOT_FOUND
                    : errno == ELOOP ? ERROR_ACCESS_DENIED
                                     : RecordErrno();
    return StoreError(err, _("Error opening"), Describe(path));
  }
  TFileHandle h(fd);
  struct stat st {};
  // Asked of the open descriptor, not of the name, so the answer is about the very file that will
  // be read. Folders, FIFOs and devices, which the open above may let through, are refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return StoreError(ERROR_ACCESS_DENIED, _("Error opening"), Describe(path));
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto dev = std::make_unique<TFileDevice>();
  dev->Attach(std::move(h), QIODevice::ReadOnly);
  reader = std::move(dev);
  return {};
}

// Name and Shown are filled in before anything can fail, so that a message can be made from place
// even when Error is set. The folder must exist already.
TStoreResult TLocalStore::ArchivePlace(const QString &path, TArchivePlace &place) {
  place = TArchivePlace();
  place.Name = StoreName(path);
  place.Shown = Describe(path);
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok()) {
    place.Error = r.Code;
    return r;
  }
  place.Folder = TFolderCache::HeldFolder(std::move(dir));
  return {};
}

TStoreResult TLocalStore::Rename(const QString &from, const QString &to) {
  return RenameEntry(from, to, true);
}

TStoreResult TLocalStore::RenameNew(const QString &from, const QString &to) {
  return RenameEntry(from, to, false);
}

// Both parents must exist. With replace an existing file under the new name is replaced in one
// step; without it an existing name makes the call fail.
TStoreResult TLocalStore::RenameEntry(const QString &from, const QString &to, bool replace) {
  DropTrail();
  TFileHandle fromDir, toDir;
  QByteArray fromName, toName;
  if (TStoreResult r = OpenParent(from, false, fromDir, fromName); !r.Ok())
    return r;
  if (TStoreResult r = OpenParent(to, false, toDir, toName); !r.Ok())
    return r;
  const int fd = fromDir.Get(), td = toDir.Get();
  // fromName is passed as the name that leaves its folder, unlike in LinkNew, where nothing moves
  // away and a null pointer is given.
  const int e = Between(FOwnerAccess, fd, td, fromName.constData(),
                        [&] {
                          if (!replace) {
                            // RenameNoReplaceAt returns its error, while Between expects -1 with
                            // errno, so the one is turned into the other.
                            errno =
                                RenameNoReplaceAt(fd, fromName.constData(), td, toName.constData());
                            return errno == 0 ? 0 : -1;
                          }
                          return ::renameat(fd, fromName.constData(), td, toName.constData());
                        }) == 0
                    ? 0
                    : errno;
  if (e != 0) {
    const int err = e == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno(e, ERROR_ALREADY_EXISTS);
    return StoreError(err, _("Error renaming"), Describe(from));
  }
  return {};
}

// Gives the file a second name; from stays. The flag 0 of linkat means that a symbolic link is
// linked itself, not its target.
TStoreResult TLocalStore::LinkNew(const QString &from, const QString &to) {
  TFileHandle fromDir, toDir;
  QByteArray fromName, toName;
  struct stat st {};
  if (TStoreResult r = OpenEntry(from, fromDir, fromName, st); !r.Ok())
    return r;
  // Hard links to folders are not to be had, so the answer is given here instead of depending on
  // the file system's errno.
  if (S_ISDIR(st.st_mode))
    return StoreError(ERROR_ACCESS_DENIED, _("Error renaming"), Describe(from));
  if (TStoreResult r = OpenParent(to, false, toDir, toName); !r.Ok())
    return r;
  const int fd = fromDir.Get(), td = toDir.Get();
  if (Between(FOwnerAccess, fd, td, nullptr,
              [&] { return ::linkat(fd, fromName.constData(), td, toName.constData(), 0); }) == 0)
    return {};
  const int e = errno;
  // The cases where a link cannot be made here at all (no support, too many links, two file
  // systems) share ERROR_NOT_SUPPORTED, so that a caller can tell them from a name that is taken
  // or a missing file.
  const int err = e == ENOENT                                    ? ERROR_FILE_NOT_FOUND
                  : e == EEXIST                                  ? ERROR_ALREADY_EXISTS
                  : e == EPERM || e == EOPNOTSUPP || e == ENOSYS ? ERROR_NOT_SUPPORTED
                  : e == EMLINK || e == EXDEV                    ? ERROR_NOT_SUPPORTED
                                                                 : RecordErrno(e);
  return StoreError(err, _("Error renaming"), Describe(from));
}

// Removes one name: a link goes itself and its target stays, and a folder is refused even when it
// is empty.
TStoreResult TLocalStore::DeleteFile(const QString &path) {
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  struct stat st {};
  if (::fstatat(dir.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), Describe(path));
  const int at = dir.Get();
  if (InFolder(FOwnerAccess, at, [&] { return ::unlinkat(at, name.constData(), 0); }) != 0) {
    const int err = errno == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno();
    return StoreError(err, _("Error deleting"), Describe(path));
  }
  return {};
}

// Deletes depth first and goes on past failures, returning the first one. deleted counts files and
// links, not folders. onEntry hears of each step and ends the run by returning false.
TStoreResult TLocalStore::RemoveTree(int parentFd, const QByteArray &name, const QString &rel,
                                     bool keepRoot, int &deleted, int depth,
                                     const TStoreTreeFn &onEntry, bool &cancelled) {
  const auto tell = [&](const QString &p, bool folder, const TStoreResult &r) {
    cancelled = onEntry && !onEntry(TStoreTreeStep{p, folder, r, false});
    return r;
  };
  if (depth > MaxTreeDepth)
    return tell(rel, true,
                StoreError(ERROR_FILENAME_EXCED_RANGE, _("Error deleting"), Describe(rel)));
  const int fd = OpenSub(parentFd, name);
  if (fd < 0) {
    // Already gone is what was wanted: a success, of which onEntry is not told.
    if (errno == ENOENT)
      return {};
    return tell(rel, true, StoreError(RecordErrno(), _("Error deleting"), Describe(rel)));
  }
  TFileHandle dir(fd);
  // closedir closes the descriptor it was given, so it gets a duplicate, and dir stays open for
  // the deletions below. The two share one read position, hence the rewind.
  DIR *d = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!d)
    return tell(rel, true, StoreError(RecordErrno(), _("Error deleting"), Describe(rel)));
  ::rewinddir(d);
  // All names are read before anything is deleted, as removing entries while reading may make
  // readdir skip some. The stream is also closed before the recursion, which leaves one descriptor
  // per level.
  QList<QByteArray> names;
  while (const dirent *de = ::readdir(d)) {
    const QByteArray n(de->d_name);
    if (n != "." && n != "..")
      names.append(n);
  }
  ::closedir(d);
  // Sub-folders first, then the files, each in name order.
  std::sort(names.begin(), names.end());
  QList<QByteArray> folders, files;
  for (const QByteArray &n : names) {
    struct stat st {};
    if (::fstatat(fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      (S_ISDIR(st.st_mode) ? folders : files).append(n);
  }
  TStoreResult first;
  for (const bool isFolder : {true, false}) {
    for (const QByteArray &n : isFolder ? folders : files) {
      const QString sub = JoinStorePath(rel, FromNativePath(n));
      TStoreResult r;
      if (isFolder) {
        // A sub-folder reports itself to onEntry at the end of its own call, so it is not told
        // again here.
        r = RemoveTree(fd, n, sub, false, deleted, depth + 1, onEntry, cancelled);
      } else if (InFolder(FOwnerAccess, fd, [&] { return ::unlinkat(fd, n.constData(), 0); }) ==
                 0) {
        ++deleted;
        tell(sub, false, r);
      } else {
        r = tell(sub, false, StoreError(RecordErrno(), _("Error deleting"), Describe(sub)));
      }
      // Passed up through all levels: nothing further is deleted, and the folders on the way up
      // stay.
      if (cancelled)
        return StoreCancelled(Describe(sub));
      if (!r.Ok() && first.Ok())
        first = r;
    }
  }
  if (!keepRoot) {
    // A folder with a failure below it cannot be empty, so its removal is not tried. With x, y and
    // z in "a" and y refused, x and z go, deleted grows by 2, and "a" is reported with y's error
    // and below set to true, which marks the failure as not its own.
    const bool below = !first.Ok();
    if (!below && InFolder(FOwnerAccess, parentFd, [&] {
                    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
                  }) != 0)
      first = StoreError(RecordErrno(), _("Error deleting"), Describe(rel));
    cancelled = onEntry && !onEntry(TStoreTreeStep{rel, true, first, below});
  }
  return first;
}

// Adds to deleted without resetting it, so a caller can sum up several trees and must set it to 0
// before the first.
TStoreResult TLocalStore::DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                     const TStoreTreeFn &onEntry) {
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  DropTrail();
  bool cancelled = false;
  if (path.isEmpty()) {
    if (!keepRoot)
      return RefusedPath(path); // the base folder itself is never deleted here
    if (TStoreResult r = OpenBase(false); !r.Ok())
      return r;
    // "." opened in FBaseFd is the base folder itself. keepRoot must be true here, since "."
    // cannot be removed by that name.
    return RemoveTree(FBaseFd.Get(), QByteArrayLiteral("."), path, true, deleted, 0, onEntry,
                      cancelled);
  }
  TFileHandle dir;
  QByteArray name;
  struct stat st {};
  if (TStoreResult r = OpenEntry(path, dir, name, st); !r.Ok())
    return r;
  if (!S_ISDIR(st.st_mode)) {
    // A link (or file) where the tree was: the link goes, its target stays.
    if (keepRoot)
      return NotAFolder(Describe(path));
    TStoreResult r;
    const int at = dir.Get();
    if (InFolder(FOwnerAccess, at, [&] { return ::unlinkat(at, name.constData(), 0); }) != 0)
      r = StoreError(RecordErrno(), _("Error deleting"), Describe(path));
    // The link or file counts as one and is told to onEntry as no folder.
    deleted += r.Ok() ? 1 : 0;
    if (onEntry && !onEntry(TStoreTreeStep{path, false, r, false}))
      return StoreCancelled(Describe(path));
    return r;
  }
  return RemoveTree(dir.Get(), name, path, keepRoot, deleted, 0, onEntry, cancelled);
}

// Leaves the parent open, so that the caller acts in the same folder the look was made in. A
// missing entry gives ERROR_PATH_NOT_FOUND here, where Stat and DeleteFile give
// ERROR_FILE_NOT_FOUND.
TStoreResult TLocalStore::OpenEntry(const QString &path, TFileHandle &parent, QByteArray &name,
                                    struct stat &st) {
  if (TStoreResult r = OpenParent(path, false, parent, name); !r.Ok())
    return r;
  if (::fstatat(parent.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return StoreError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno(), _("Error deleting"),
                      Describe(path));
  return {};
}

// Removes an empty folder only; one with content gives ERROR_DIR_NOT_EMPTY and stays as it is.
TStoreResult TLocalStore::RemoveFolder(const QString &path) {
  DropTrail();
  TFileHandle dir;
  QByteArray name;
  struct stat st {};
  if (TStoreResult r = OpenEntry(path, dir, name, st); !r.Ok())
    return r;
  // A link to a folder is refused here, whereas DeleteTree without keepRoot deletes the link.
  if (!S_ISDIR(st.st_mode))
    return NotAFolder(Describe(path));
  const int at = dir.Get();
  if (InFolder(FOwnerAccess, at, [&] { return ::unlinkat(at, name.constData(), AT_REMOVEDIR); }) !=
      0) {
    const int err = errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : RecordErrno();
    return StoreError(err, _("Error deleting"), Describe(path));
  }
  return {};
}

TStoreResult TLocalStore::MoveToTrash(const QString &path) {
  DropTrail();
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  // The move works in the open folder; the full path goes along as text.
  const int err = MoveToTrashAt(dir.Get(), StoreName(path), JoinPath(FBase, path), FOwnerAccess);
  if (err == 0)
    return {};
  // Without a Trash on this file system the entry stays where it is: nothing is deleted instead,
  // and the caller can recognise the case by ERROR_NOT_SUPPORTED.
  const int code = err == ENOENT  ? ERROR_FILE_NOT_FOUND
                   : err == EXDEV ? ERROR_NOT_SUPPORTED
                                  : RecordErrno(err);
  return StoreError(code, _("Error deleting"), Describe(path),
                    err == EXDEV ? _("There is no Trash on this file system") : QString());
}

TStoreResult TLocalStore::SetTime(const QString &path, qint64 utcTime) {
  TFileHandle dir;
  QByteArray name;
  if (TStoreResult r = OpenParent(path, false, dir, name); !r.Ok())
    return r;
  const TUnixTime t = FileTimeToUnixTime(utcTime);
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time in ts[1] is set.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(t.Sec);
  ts[1].tv_nsec = long(t.Nsec);
  // A link gets the time itself, not its target.
  if (::utimensat(dir.Get(), name.constData(), ts, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno == ENOENT ? ERROR_FILE_NOT_FOUND : RecordErrno();
    return StoreError(err, _("Error setting timestamps of"), Describe(path));
  }
  return {};
}

TStoreResult TLocalStore::FreeSpace(const QString &folder, qint64 &bytes) {
  // Stays -1 on failure, so that an unknown amount is not taken for a full disk.
  bytes = -1;
  TFileHandle dir;
  if (TStoreResult r = OpenFolder(folder, false, dir); !r.Ok())
    return r;
  struct statvfs vfs {};
  if (::fstatvfs(dir.Get(), &vfs) != 0)
    return StoreError(RecordErrno(), _("Could not read"), Describe(folder));
  // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
  // 1000 blocks of 4096 give 4096000 bytes. Both are widened first, so that the product is made in
  // 64 bits.
  bytes = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
  return {};
}

// Only joins text: the path is neither checked nor opened, and whoever uses the result walks it
// anew, without the descriptors' protection from links.
QString TLocalStore::LocalFilePath(const QString &path) const {
  return JoinPath(FBase, path);
}

// Runs op on a store based in the entry's own folder: for "/mnt/x/old.txt" the base is "/mnt/x"
// and the name "old.txt". The store ends with the call, so op must not keep a reference to it. A
// path without a last name, such as "/", is refused.
TStoreResult
AtLocalPath(const QString &path,
            const std::function<TStoreResult(TLocalStore &folder, const QString &name)> &op) {
  const QFileInfo info(QDir::cleanPath(path));
  if (info.fileName().isEmpty())
    return RefusedPath(path);
  TLocalStore store(info.path());
  return op(store, info.fileName());
}

TStoreResult DeleteLocalFile(const QString &path) {
  return AtLocalPath(
      path, [](TLocalStore &folder, const QString &name) { return folder.DeleteFile(name); });
}

TStoreResult RemoveLocalFolder(const QString &path) {
  return AtLocalPath(
      path, [](TLocalStore &folder, const QString &name) { return folder.RemoveFolder(name); });
}

} // namespace kelbrin
