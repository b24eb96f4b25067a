/*
 * Moves an entry into a Trash on its own file system, so that the move is a rename and no data is
 * copied. MoveToTrash splits a path into an open parent folder and a name; MoveToTrashAt tries the
 * home Trash first and, on EXDEV, one at the top of the entry's file system. It reserves a free
 * name by creating the record in info, renames the entry into files and writes the record's text
 * last. Errors travel back as errno values, with 0 for success, and a failed step is undone where
 * it can be.
 */
#include "platform/Trash.h"

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"

#include <QDateTime>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

std::function<void()> TrashMoveHook;

namespace {

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder name in parent, made (mode) when missing; never a link.
int OpenOrMakeDir(int parent, const char *name, mode_t mode, TFileHandle &out) {
  int fd = ::openat(parent, name, DirFlags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST means that another process made the folder since the first open; the second open then
    // takes that one.
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST)
      return errno;
    fd = ::openat(parent, name, DirFlags);
  }
  if (fd < 0)
    return errno;
  out = TFileHandle(fd);
  return 0;
}

// A folder the user owns and that no one else may write into.
bool IsPrivateFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0022) == 0;
}

struct TTrashPlace {
  TFileHandle Files;
  TFileHandle Info;
};

int OpenTrashParts(int trashFd, TTrashPlace &place) {
  if (const int err = OpenOrMakeDir(trashFd, "files", 0700, place.Files))
    return err;
  return OpenOrMakeDir(trashFd, "info", 0700, place.Info);
}

// The folder of the home Trash's data: XDG_DATA_HOME when absolute, else
// ~/.local/share; made with its missing levels. The user's own path to it
// may pass links of the user or root (a home on another disk), never one of
// another user; the Trash folders below it never pass a link.
int OpenDataHome(TFileHandle &out) {
  QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  if (!dataHome.startsWith('/')) {
    const QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/'))
      return ENOENT;
    dataHome = home + "/.local/share";
  }
  TSafeFolder found = OpenFolderSafely(FromNativePath(dataHome));
  if (found.ForeignOwner >= 0)
    return EACCES;
  if (!found.Ok())
    return found.Error != 0 ? found.Error : ENOENT;
  TFileHandle current = std::move(found.Folder);
  for (const QString &part : found.Missing) {
    TFileHandle next;
    if (const int err = OpenOrMakeDir(current.Get(), NativePath(part).constData(), 0700, next))
      return err;
    current = std::move(next);
  }
  out = std::move(current);
  return 0;
}

int OpenHomeTrash(dev_t device, TTrashPlace &place) {
  TFileHandle data;
  if (const int err = OpenDataHome(data))
    return err;
  struct stat st {};
  if (::fstat(data.Get(), &st) != 0)
    return errno;
  // A rename cannot cross file systems. EXDEV tells MoveToTrashAt to try the top folder's Trash
  // instead, and is returned before a Trash folder is made here.
  if (st.st_dev != device)
    return EXDEV;
  TFileHandle trash;
  if (const int err = OpenOrMakeDir(data.Get(), "Trash", 0700, trash))
    return err;
  return OpenTrashParts(trash.Get(), place);
}

// The top folder of the file system that folderFd lies on (the last folder
// upwards on the same device).
int OpenTopFolder(int folderFd, TFileHandle &out) {
  int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  TFileHandle current(fd);
  struct stat here {};
  if (::fstat(current.Get(), &here) != 0)
    return errno;
  for (int depth = 0; depth < 4096; ++depth) {
    const int up = ::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
      return errno;
    TFileHandle parent(up);
    struct stat above {};
    if (::fstat(parent.Get(), &above) != 0)
      return errno;
    // Another device above means that current is the top of its mount; the same inode on the same
    // device means "/", whose ".." is itself.
    if (above.st_dev != here.st_dev || (above.st_ino == here.st_ino))
      break;
    current = std::move(parent);
    here = above;
  }
  out = std::move(current);
  return 0;
}

int OpenTopTrash(int folderFd, TTrashPlace &place) {
  TFileHandle top;
  if (const int err = OpenTopFolder(folderFd, top))
    return err;
  const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
  // An administrator's shared ".Trash": sticky, a real folder.
  const int shared = ::openat(top.Get(), ".Trash", DirFlags);
  // A shared folder that fails one of these checks is passed over without an error, and the user's
  // own folder beside it is tried next, .Trash-1000 for uid 1000.
  if (shared >= 0) {
    TFileHandle sharedFd(shared);
    struct stat st {};
    TFileHandle own;
    if (::fstat(sharedFd.Get(), &st) == 0 && (st.st_mode & S_ISVTX) &&
        OpenOrMakeDir(sharedFd.Get(), uid.constData(), 0700, own) == 0 &&
        IsPrivateFolder(own.Get()) && OpenTrashParts(own.Get(), place) == 0)
      return 0;
  }
  TFileHandle own;
  const QByteArray name = ".Trash-" + uid;
  // The mode given to mkdirat does not touch a folder that was already there, so owner and
  // permissions are checked after opening.
  if (OpenOrMakeDir(top.Get(), name.constData(), 0700, own) != 0 || !IsPrivateFolder(own.Get()))
    return EXDEV;
  return OpenTrashParts(own.Get(), place) == 0 ? 0 : EXDEV;
}

// The n-th candidate name in the Trash for name (n from 1): "report.txt",
// "report.2.txt", "report.3.txt", ...
QByteArray CandidateName(const QByteArray &name, int n) {
  if (n == 1)
    return name;
  const qsizetype dot = name.lastIndexOf('.');
  const QByteArray number = QByteArray::number(n);
  // A leading dot starts a hidden name, not an extension: for n = 2 ".bashrc" gives ".bashrc.2",
  // while "a.tar.gz" gives "a.tar.2.gz".
  if (dot <= 0)
    return name + '.' + number;
  return name.left(dot) + '.' + number + name.mid(dot);
}

QByteArray PercentEncoded(const QByteArray &path) {
  QByteArray out;
  for (const char ch : path) {
    // Unsigned, so that the shift below gives an index from 0 to 15: the byte 0xC3 becomes %C3, a
    // space %20.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

} // namespace

int MoveToTrashAt(int folderFd, const QString &name, const QString &originalPath,
                  bool ownerAccess) {
  // Only a plain entry of folderFd is accepted: a slash would reach into another folder, and a
  // zero character would end the C string early.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(u'/') || name.contains(QChar(0)))
    return EINVAL;
  const QByteArray entry = NativePath(name);
  struct stat st {};
  if (::fstatat(folderFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  TTrashPlace place;
  int err = OpenHomeTrash(st.st_dev, place);
  if (err == EXDEV)
    err = OpenTopTrash(folderFd, place);
  if (err != 0)
    return err;
  // A free name: its record made exclusively, the entry's name then free too.
  QByteArray trashed;
  int record = -1;
  // O_EXCL lets one process win a name; the loser sees EEXIST and goes on to the next number, up
  // to 9999. An entry left in files without a record also keeps its name taken.
  for (int n = 1; n < 10000 && record < 0; ++n) {
    const QByteArray candidate = CandidateName(entry, n);
    struct stat taken {};
    if (::fstatat(place.Files.Get(), candidate.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    const QByteArray info = candidate + ".trashinfo";
    record = ::openat(place.Info.Get(), info.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (record < 0 && errno != EEXIST)
      return errno;
    if (record >= 0)
      trashed = candidate;
  }
  if (record < 0)
    return EEXIST;
  TFileHandle recordFd(record);
  const QByteArray recordName = trashed + ".trashinfo";
  auto dropRecord = [&] {
    recordFd = TFileHandle();
    ::unlinkat(place.Info.Get(), recordName.constData(), 0);
  };
  if (TrashMoveHook)
    TrashMoveHook();
  const auto move = [&] {
    // RenameNoReplaceAt returns an error number; it is turned into errno with 0 or -1, and the
    // test below reads the cause back from errno.
    errno = RenameNoReplaceAt(folderFd, entry.constData(), place.Files.Get(), trashed.constData());
    return errno == 0 ? 0 : -1;
  };
  if (const int moved =
          (ownerAccess ? WithOwnerAccess(folderFd, -1, entry.constData(), move) : move()) == 0
              ? 0
              : errno;
      moved != 0) {
    dropRecord();
    return moved;
  }
  const QByteArray text =
      "[Trash Info]\nPath=" + PercentEncoded(NativePath(originalPath)) + "\nDeletionDate=" +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
      '\n';
  int failed = WriteAll(recordFd.Get(), text) ? 0 : (errno ? errno : EIO);
  // Release hands the descriptor over, so the handle does not close it a second time. close can
  // still report a late write error; after EINTR Linux has already freed the descriptor.
  if (failed == 0 && ::close(recordFd.Release()) != 0 && errno != EINTR)
    failed = errno;
  // The record is dropped only once the entry is back. If the way back fails, the entry stays in
  // files together with its record, and the write's error is returned either way.
  if (failed != 0) {
    // No entry in the Trash without its record: back where it was.
    if (RenameNoReplaceAt(place.Files.Get(), trashed.constData(), folderFd, entry.constData()) == 0)
      dropRecord();
    return failed;
  }
  return 0;
}

int MoveToTrash(const QString &path) {
  QString clean = path;
  // Trailing slashes would leave the name empty: "dir/a/" becomes folder "dir" and name "a". A
  // lone "/" is kept, gives an empty name and ends in EINVAL.
  while (clean.size() > 1 && clean.endsWith(u'/'))
    clean.chop(1);
  const qsizetype slash = clean.lastIndexOf(u'/');
  const QString folder = slash < 0    ? QStringLiteral(".")
                         : slash == 0 ? QStringLiteral("/")
                                      : clean.left(slash);
  const QString name = clean.mid(slash + 1);
  const int fd = ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const TFileHandle folderFd(fd);
  QString full = clean;
  // The record tells where the entry came from, so a relative path gets the working folder in
  // front: "a" in /home/u becomes "/home/u/a".
  if (!full.startsWith(u'/')) {
    char *cwd = ::getcwd(nullptr, 0);
    if (cwd) {
      full = FromNativePath(cwd) + u'/' + clean;
      std::free(cwd);
    }
  }
  return MoveToTrashAt(folderFd.Get(), name, full);
}

} // namespace kelbrin
