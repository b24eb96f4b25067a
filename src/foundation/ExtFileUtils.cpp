/*
 * Copies, deletes, counts and inspects files and folders on Linux behind Windows-style results:
 * error numbers, attribute words, "reparse" and "junction" names that are symbolic links here.
 * Copies run through CopyContent, which fills a staging file beside the destination and renames it
 * into place; its callers turn the failing step into a return code or an exception. Tree deletion
 * works on open folder descriptors and goes down recursively, carrying one set of counts. The
 * stream class opens in its constructors or in Reopen and throws when that fails, while its Read
 * and Write return codes.
 */
#include "foundation/ExtFileUtils.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/PathUtils.h"
#include "platform/NativeNames.h"
#include "platform/Permissions.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// Bytes per read when a caller passes a buffer size of zero or less.
constexpr int DefaultCopyBuffer = 256 * 1024;

// Texts of the file streams and of a source that changed while it was copied.
constexpr char rsStreamOpenError[] = "Cannot open file \"%s\". %s";
constexpr char rsStreamCreateError[] = "Cannot create file \"%s\". %s";
constexpr char rsStreamWriteError[] = "Cannot write file \"%s\". %s";
constexpr char rsCopyChangedError[] = "File changed while it was copied: \"%s\"";

QString WithDelimiter(const QString &dir) {
  return AddPathDelimiter(dir);
}

// Being noreturn, it lets the cases of the switch in CopyFileWithAttributes end without a break:
// control cannot fall from one message into the next.
[[noreturn]] void ThrowCopyError(const char *text, const QString &name, int code) {
  throw ECopyError(SafeFormat(FileText(text), {name}), code);
}

// The file is shown by its absolute path, so a message about a relative name still tells which
// folder was meant.
QString StreamMessage(const char *text, const QString &fileName, int code) {
  return SafeFormat(FileText(text), {QFileInfo(fileName).absoluteFilePath(), WinErrorText(code)});
}

// Takes off all trailing slashes but keeps a lone one: "/a//" gives "/a", "///" gives "/". The
// link functions need this, because the system resolves "link/" to the folder behind the link
// instead of the link itself.
QString WithoutDelimiter(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/'))
    p.chop(1);
  return p;
}

// The parent by text alone, nothing is looked up: "/a/b/" gives "/a", "/a" gives "/", and a bare
// "a" gives ".", the working folder.
QString FolderOf(const QString &path) {
  const QString p = WithoutDelimiter(path);
  const qsizetype slash = p.lastIndexOf(u'/');
  if (slash < 0)
    return QStringLiteral(".");
  return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

// The last part of the path; without a slash lastIndexOf gives -1, so mid(0) returns the whole
// text. The root "/" has an empty name.
QString NameOf(const QString &path) {
  const QString p = WithoutDelimiter(path);
  return p.mid(p.lastIndexOf(u'/') + 1);
}

// Compares device and inode with links followed, so a symbolic link or a second hard link to the
// same file counts as the same. If either side cannot be read, as with a destination not made yet,
// the answer is false and the copy goes ahead.
bool SameFile(const QString &a, const QString &b) {
  if (a == b)
    return true;
  TFileMeta ma, mb;
  return ReadFileMeta(a, true, ma) == 0 && ReadFileMeta(b, true, mb) == 0 && ma.Dev == mb.Dev &&
         ma.Ino == mb.Ino;
}

// ---- content copy through a staging file ----

enum TCopyStep { csNone, csOpen, csCreate, csRead, csWrite, csChanged, csReplace };

// Step tells a caller which side failed, and so which message and which file name fit; Error alone
// could come from either. Success is csNone with Error 0.
struct TCopyResult {
  int Error = 0;
  TCopyStep Step = csNone;
  TFileMeta SourceMeta; // as it was when the copy began
};

TCopyResult Fail(TCopyResult r, TCopyStep step, int error) {
  r.Step = step;
  r.Error = error;
  return r;
}

// Removes the staging file unless it has been moved into place.
class TStagingFile {
public:
  // FPath is empty when no file was created or when the rename has taken it over. Otherwise each
  // early return of CopyContent ends here and the partial copy goes; Linux allows the unlink while
  // the handle is still open.
  ~TStagingFile() {
    if (!FPath.isEmpty())
      ::unlink(NativePath(FPath).constData());
  }
  QString FPath;
  TFileHandle FHandle;
};

// The destination keeps its old content until the last step: data goes to a new file in the same
// folder, and a rename swaps it in whole. A failure before that leaves the destination as it was.
TCopyResult CopyContent(const QString &source, const QString &dest, int bufferSize) {
  TCopyResult result;
  TFileHandle in;
  if (const int err = OpenRegularFile(source, O_RDONLY, 0, in); err != 0)
    return Fail(result, csOpen, err);
  // Read from the open handle, not from the path, so that size, time and mode belong to the very
  // file whose bytes are copied, even if the name is given to another file meanwhile.
  if (const int err = ReadFileMeta(in.Get(), result.SourceMeta); err != 0)
    return Fail(result, csOpen, err);

  TStagingFile staging;
  // The cut keeps the name within the usual limit of 255 bytes: 64 UTF-16 units take at most 192
  // bytes in UTF-8, which with the fixed parts makes 201 and leaves room for the unique part.
  const QString prefix = QStringLiteral(".kl-") + NameOf(dest).left(64) + u'-';
  // The copy gets the source's permission bits less the umask, as a new copy
  // made by cp does: never more open than the file it was made from.
  const mode_t mode = static_cast<mode_t>(result.SourceMeta.Mode & 0777);
  // The staging file has to lie in the destination's own folder, because rename cannot move a file
  // to another file system.
  if (const int err = CreateUniqueFile(FolderOf(dest), prefix, QStringLiteral(".tmp"), mode,
                                       staging.FHandle, staging.FPath);
      err != 0)
    return Fail(result, csCreate, err);

  const qint64 chunk = bufferSize > 0 ? bufferSize : DefaultCopyBuffer;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  qint64 total = 0;
  // With the default buffer a file of 600 KiB is read as 256, 256 and 88 KiB, and the short third
  // read ends the loop. A file of exactly 512 KiB needs a third read that gets 0 bytes and writes
  // nothing.
  for (;;) {
    qint64 got = 0;
    if (const int err = ReadFull(in.Get(), buffer.data(), chunk, got); err != 0)
      return Fail(result, csRead, err);
    if (got > 0) {
      qint64 written = 0;
      if (const int err = WriteFull(staging.FHandle.Get(), buffer.data(), got, written); err != 0)
        return Fail(result, csWrite, err);
      total += got;
    }
    if (got < chunk)
      break; // ReadFull is short only at the end of the file
  }

  TFileMeta after;
  if (const int err = ReadFileMeta(in.Get(), after); err != 0)
    return Fail(result, csRead, err);
  // Three signs of a change: the bytes read differ from the size at the start, the size is
  // different now, or the modification time moved. The time is needed for a file rewritten in
  // place at the same length, which both size tests would pass.
  if (total != result.SourceMeta.Size || after.Size != result.SourceMeta.Size ||
      !(after.MTime == result.SourceMeta.MTime)) {
    SetLastWinError(ErrorFileChanged);
    return Fail(result, csChanged, ErrorFileChanged);
  }
  // Closed before the rename and its result checked, since some file systems, network ones above
  // all, report a failed write only at close. The old destination must not give way to such a
  // copy.
  if (const int err = staging.FHandle.Close(); err != 0)
    return Fail(result, csWrite, err);
  // Replaces an existing destination in one step. Where dest is a symbolic link, the link itself
  // is replaced and the file it points to stays untouched.
  if (::rename(NativePath(staging.FPath).constData(), NativePath(dest).constData()) != 0)
    return Fail(result, csReplace, RecordErrno());
  // The staging name is gone now; clearing it keeps the destructor from unlinking whatever may
  // bear that name later.
  staging.FPath.clear();
  return result;
}

// ---- tree deletion on directory descriptors, so that no link is ever followed ----

struct TDeleteCounts {
  int Dirs = 0;
  int Files = 0;
  int Failures = 0;
};

// Gives the owner the rights to list and change a folder it made read-only.
void MakeFolderWritable(int dirFd) {
  struct stat st {};
  // A folder of another user is left alone, and a failed fchmod is not reported here: the listing
  // or the deletions that follow then fail and are counted.
  if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid())
    return;
  // A folder with mode 0555 becomes 0755: the three owner bits are added and the others kept.
  const mode_t need = S_IRUSR | S_IWUSR | S_IXUSR;
  if ((st.st_mode & need) != need)
    ::fchmod(dirFd, (st.st_mode & 07777) | need);
}

// Collects all names before anything is deleted, because what readdir returns is unspecified for
// entries removed during the listing. The names stay raw bytes, so one that is not valid UTF-8 can
// still be passed back to the system unchanged.
bool ListNames(int dirFd, std::vector<std::string> &names) {
  // A second descriptor with its own read position: closedir closes the one it was given, and the
  // caller still needs dirFd for its deletions.
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0)
    return false;
  DIR *d = ::fdopendir(listFd);
  // Only a successful fdopendir takes over listFd; here it must be closed by hand.
  if (d == nullptr) {
    ::close(listFd);
    return false;
  }
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

// Empties the folder open as dirFd; True when it is empty afterwards.
bool DeleteContents(int dirFd, TDeleteCounts &counts) {
  // Has to come before the listing and the deletions, which need the rights it restores.
  MakeFolderWritable(dirFd);
  std::vector<std::string> names;
  if (!ListNames(dirFd, names)) {
    ++counts.Failures;
    return false;
  }
  bool empty = true;
  // Points into names, which must therefore not be changed until the last loop is done.
  std::vector<const std::string *> files;
  for (const std::string &name : names) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue; // gone meanwhile
    // The look-up did not follow links, so a link to a folder lands here too and is unlinked
    // itself, with its target left alone.
    if (!S_ISDIR(st.st_mode)) {
      files.push_back(&name);
      continue;
    }
    // If the folder is swapped for a link after the look-up, O_NOFOLLOW makes this open fail,
    // which counts as a failure instead of emptying the link's target.
    const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      ++counts.Failures;
      empty = false;
      continue;
    }
    const bool subEmpty = DeleteContents(sub, counts);
    ::close(sub);
    // The cause was already counted further down, so only the flag is passed up. One file that
    // cannot be deleted three levels deep gives a single failure, not one for each folder above
    // it.
    if (!subEmpty) {
      empty = false;
    } else if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0) {
      ++counts.Dirs;
    } else {
      ++counts.Failures;
      empty = false;
    }
  }
  for (const std::string *name : files) {
    // A file that someone else removed first is neither a deletion nor a failure; the folder still
    // counts as empty.
    if (::unlinkat(dirFd, name->c_str(), 0) == 0) {
      ++counts.Files;
    } else if (errno != ENOENT) {
      ++counts.Failures;
      empty = false;
    }
  }
  return empty;
}

// Stops at the first entry that accept takes. The folder's descriptor is passed along so that
// accept can look an entry up by its bare name. A folder that cannot be opened gives false, the
// same as one without a match.
bool HasEntry(const QString &dir, bool (*accept)(const dirent *, int dirFd)) {
  DIR *d = ::opendir(NativePath(dir).constData());
  if (d == nullptr)
    return false;
  bool found = false;
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    if (accept(e, ::dirfd(d))) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

int DeleteMatching(const QString &dir, const QString &mask, const TDateTime *olderThan) {
  int deleted = 0;
  TSearchRec rec;
  for (int rc = FindFirst(WithDelimiter(dir) + mask, 0xA7, rec); rc == 0; rc = FindNext(rec)) {
    // Strictly older: a file stamped with exactly the given time stays. Without olderThan the mask
    // alone decides.
    if (olderThan != nullptr && !(rec.TimeStamp < *olderThan))
      continue;
    // The result counts successful deletions; a file that resists is passed over and the loop goes
    // on.
    if (ForceDeleteFile(WithDelimiter(dir) + rec.Name))
      ++deleted;
  }
  FindClose(rec);
  return deleted;
}

} // namespace

// ---- TExtFileStream ----

TExtFileStream::TExtFileStream(const QString &fileName, quint16 mode, quint32 rights)
    : FFileName(fileName) {
  // Any mode from fmCreate up creates the file or empties an existing one. Below that the two
  // lowest bits choose the access, and a value that is neither write nor read-write opens for
  // reading.
  const bool create = mode >= fmCreate;
  int flags = O_RDONLY;
  OpenMode qtMode = QIODevice::ReadOnly;
  if (create) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
    qtMode = QIODevice::ReadWrite;
  } else if ((mode & 3) == fmOpenWrite) {
    flags = O_WRONLY;
    qtMode = QIODevice::WriteOnly;
  } else if ((mode & 3) == fmOpenReadWrite) {
    flags = O_RDWR;
    qtMode = QIODevice::ReadWrite;
  }
  // Rights matter when the file is created, less the umask; an existing file keeps its mode.
  // Unbuffered keeps QIODevice from holding data of its own between the caller and the file.
  const int err = OpenFile(fileName, flags, static_cast<mode_t>(rights & 07777),
                           qtMode | QIODevice::Unbuffered);
  if (err != 0) {
    throw EExtFileStreamError(
        StreamMessage(create ? rsStreamCreateError : rsStreamOpenError, fileName, err), err);
  }
}

// AT_FDCWD makes the name be taken as a plain open would take it: absolute, or relative to the
// working folder.
TExtFileStream::TExtFileStream(const QString &fileName, TFileMeta &meta)
    : TExtFileStream(fileName, AT_FDCWD, NativePath(fileName).constData(), meta) {}

// The file is opened by dirFd and name; fileName is just what the stream remembers and shows in
// messages.
TExtFileStream::TExtFileStream(const QString &fileName, int dirFd, const char *name,
                               TFileMeta &meta) {
  Reopen(fileName, dirFd, name, meta);
}

void TExtFileStream::Reopen(const QString &fileName, int dirFd, const char *name, TFileMeta &meta) {
  // (A read-only descriptor's close has nothing to report.)
  (void)CloseFile();
  FFileName = fileName;
  TFileHandle handle;
  // Opened into a local handle, which reaches the stream only on success. After a failure the
  // stream has lost its former file but already bears the new name.
  const int err = OpenKnownRegularFileAt(dirFd, name, O_RDONLY, handle, meta);
  if (err != 0)
    throw EExtFileStreamError(StreamMessage(rsStreamOpenError, fileName, err), err);
  // Attach clears the last error, open the position, the buffers and the text.
  Attach(std::move(handle), QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TExtFileStream::~TExtFileStream() = default;

// Returns an error number instead of throwing, with readCount at -1 for every failure. The handle,
// access and count are tested first, so that each gets its own code rather than the bare -1 of
// QIODevice.
int TExtFileStream::Read(void *buffer, int count, int &readCount) {
  SetLastError(0);
  readCount = -1;
  if (!FHandle.IsValid())
    return ERROR_INVALID_HANDLE;
  if (!isReadable())
    return ERROR_ACCESS_DENIED; // opened for writing only
  if (count < 0)
    return ERROR_INVALID_PARAMETER;
  const qint64 n = QIODevice::read(static_cast<char *>(buffer), count);
  // QIODevice can fail without a system error having been recorded; returning that 0 would look
  // like success, so a general code takes its place.
  if (n < 0)
    return LastError() != 0 ? LastError() : ERROR_INVALID_PARAMETER;
  readCount = static_cast<int>(n);
  return 0;
}

// Same contract as Read. On success writeCount holds what was really accepted, and it is -1 on
// failure.
int TExtFileStream::Write(const void *buffer, int count, int &writeCount) {
  SetLastError(0);
  writeCount = -1;
  if (!FHandle.IsValid())
    return ERROR_INVALID_HANDLE;
  if (!isWritable())
    return ERROR_ACCESS_DENIED; // opened for reading only
  if (count < 0)
    return ERROR_INVALID_PARAMETER;
  const qint64 n = QIODevice::write(static_cast<const char *>(buffer), count);
  if (n < 0)
    return LastError() != 0 ? LastError() : ERROR_INVALID_PARAMETER;
  writeCount = static_cast<int>(n);
  return 0;
}

// ---- links ----

TReparseType GetReparseType(const QString &path) {
  // The link itself is examined, not its target. A path that cannot be read gives rtNone, just
  // like an ordinary file.
  TFileMeta meta;
  if (ReadFileMeta(path, false, meta) != 0)
    return rtNone;
  return meta.Kind == fkSymLink ? rtSymbolic : rtNone;
}

bool GetLinkTargetPath(const QString &path, QString &target) {
  TFileMeta meta;
  if (ReadFileMeta(path, false, meta) != 0 || meta.Kind != fkSymLink)
    return false;
  // Resolves the links at every level down to the final path: with a pointing to b and b to
  // /data/c, a gives /data/c. A link whose target is missing fails here and target stays
  // unchanged. The result is allocated by realpath and has to be freed.
  char *resolved = ::realpath(NativePath(path).constData(), nullptr);
  if (resolved == nullptr)
    return false;
  target = FromNativePath(resolved);
  ::free(resolved);
  return true;
}

QString GetLinkFinalPath(const QString &path) {
  QString target;
  return GetLinkTargetPath(path, target) ? target : QString();
}

// The attribute from an earlier listing decides first, so ordinary files cost no disk access. A
// link with a missing target still returns true, with rtype set and target empty; callers must
// allow for the empty text.
bool GetReparseInfo(const QString &path, int attr, QString &target, TReparseType &rtype) {
  target.clear();
  rtype = rtNone;
  if (!IsReparseAttr(attr))
    return false;
  const QString link = WithoutDelimiter(path);
  rtype = GetReparseType(link);
  target = GetLinkFinalPath(link);
  return rtype == rtJunction || rtype == rtSymbolic;
}

bool GetLinkTarget(const QString &path, int attr, QString &target) {
  TReparseType rtype;
  return GetReparseInfo(path, attr, target, rtype);
}

// Gives the text stored in the link, one step and unresolved, so it works for a link with a
// missing target and may be a relative path. GetLinkTargetPath gives the final path instead.
int ReadLinkText(const QString &path, QString &target) {
  target.clear();
  const QByteArray native = NativePath(path);
  QByteArray buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
    if (n < 0)
      return RecordErrno();
    // readlink cuts a long text without saying so; a full buffer may therefore be incomplete and
    // is doubled. A text of 300 bytes fills 256, then fits into 512. One of exactly 256 is read
    // again as well.
    if (n < buffer.size()) {
      target = FromNativePath(buffer.left(n));
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Makes a symbolic link at dir, which may be missing or an empty folder. An existing file or link
// there is refused, as is a folder with content. The target is checked before the empty folder is
// removed, so a bad target does not cost the caller that folder.
int CreateJunction(const QString &dir, const QString &target) {
  const QString link = WithoutDelimiter(dir);
  TFileMeta meta;
  const int statErr = ReadFileMeta(link, false, meta);
  if (statErr == 0) {
    if (meta.Kind != fkDirectory) {
      return RecordErrno(EEXIST, ERROR_ALREADY_EXISTS);
    }
    if (!IsDirectoryEmpty(link)) {
      return RecordErrno(ENOTEMPTY);
    }
  } else if (const int err = MakeDirectories(FolderOf(link)); err != 0) {
    return err;
  }

  // A link's relative text is resolved from the folder the link lies in, not from the working
  // folder, so the target is made absolute first: "data" given in /work is stored as /work/data.
  // The Windows prefix of four characters is dropped before that.
  QString full = target;
  if (full.startsWith(QStringLiteral("\\??\\"), Qt::CaseInsensitive))
    full = full.mid(4);
  if (!full.isEmpty())
    full = QDir::cleanPath(QFileInfo(full).absoluteFilePath());
  TFileMeta targetMeta;
  if (full.isEmpty() || ReadFileMeta(full, true, targetMeta) != 0 ||
      targetMeta.Kind != fkDirectory) {
    return RecordErrno(ENOTDIR);
  }
  // The empty folder gives way to the link; the link then stands in its place.
  if (statErr == 0 && ::rmdir(NativePath(link).constData()) != 0)
    return RecordErrno();
  if (::symlink(NativePath(full).constData(), NativePath(link).constData()) != 0)
    return RecordErrno();
  return 0;
}

// ---- folders ----

bool IsDirectoryEmpty(const QString &dir) {
  // A missing folder counts as empty; one that cannot be opened for another reason counts as not
  // empty.
  DIR *d = ::opendir(NativePath(dir).constData());
  if (d == nullptr)
    return errno == ENOENT;
  bool empty = true;
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

// True when no entry is a folder or a link to one. That includes a folder that cannot be opened,
// because HasEntry finds nothing there.
bool IsLeafDirectory(const QString &dir) {
  return !HasEntry(dir, [](const dirent *e, int dirFd) {
    // The listing's type where it tells: a folder of many files costs no
    // look-up per file. A link (to a folder it counts as one) and a file
    // system that gives no type are looked up.
    if (e->d_type == DT_DIR)
      return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
      return false;
    struct stat st {};
    // Flags of 0 follow the link, so a link to a folder counts as a folder and one with a missing
    // target does not.
    return ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  });
}

bool CheckDirectoryAccess(const QString &dir, int &err) {
  TFileMeta meta;
  // The real cause, and its text with it: a folder missing at any level, a
  // folder that cannot be looked into, a file where the folder should be.
  if (const int metaErr = ReadFileMeta(dir, true, meta); metaErr != 0) {
    err = metaErr == ERROR_PATH_NOT_FOUND ? RecordErrno(ENOENT) : metaErr;
    return false;
  }
  if (meta.Kind != fkDirectory) {
    err = RecordErrno(ENOTDIR);
    return false;
  }
  DIR *d = ::opendir(NativePath(dir).constData());
  if (d == nullptr) {
    err = RecordErrno();
    return false;
  }
  // readdir returns null both at the end and on an error, and errno alone tells them apart, so it
  // is cleared first. It is read again before closedir, which could change it. This read catches a
  // folder that opens but cannot be listed.
  errno = 0;
  ::readdir(d);
  err = errno != 0 ? RecordErrno(errno) : 0;
  ::closedir(d);
  return err == 0;
}

bool IsDirectoryAccessible(const QString &dir) {
  int err = 0;
  return CheckDirectoryAccess(dir, err);
}

// Other errors, such as a refused access, do not count as missing: the path may well exist. Links
// are not followed, so a link with a missing target is not missing itself.
bool IsPathMissing(const QString &path) {
  TFileMeta meta;
  const int err = ReadFileMeta(path, false, meta);
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// Adds to count and size without resetting them, which is what lets the recursion sum up; the
// first caller has to set both to zero. base stays the same at each level while subDir grows, from
// "a" to "a/b".
void CountFilesAndSize(const QString &base, const QString &subDir, const QString &ext, bool recurse,
                       int &count, qint64 &size) {
  const QString folder = subDir.isEmpty() ? WithoutDelimiter(base) : WithDelimiter(base) + subDir;
  QString e = ext;
  if (e.startsWith(u'.'))
    e.remove(0, 1);
  const QString mask = e.isEmpty() ? QStringLiteral("*.*") : QStringLiteral("*.") + e;
  TSearchRec rec;
  for (int rc = FindFirst(WithDelimiter(folder) + mask, 0xA7, rec); rc == 0; rc = FindNext(rec)) {
    ++count;
    size += rec.Size;
  }
  FindClose(rec);
  if (!recurse)
    return;
  // A second pass with its own mask, since a mask such as "*.txt" would miss the subfolders that
  // have to be searched.
  for (int rc = FindFirst(WithDelimiter(folder) + u'*', faAnyFile, rec); rc == 0;
       rc = FindNext(rec)) {
    if (rec.FindData.Kind == fkDirectory) // real folders only: links are not followed
      CountFilesAndSize(base, subDir.isEmpty() ? rec.Name : WithDelimiter(subDir) + rec.Name, ext,
                        true, count, size);
  }
  FindClose(rec);
}

int CountFiles(const QString &dir, bool recurse, const QString &ext) {
  int count = 0;
  qint64 size = 0;
  CountFilesAndSize(dir, QString(), ext, recurse, count, size);
  return count;
}

// True means that nothing failed, not that something was deleted: a missing path gives true, and
// so does a plain file, which is left in place. With deleteRoot false the emptied folder itself
// stays.
bool DeleteDirectoryTree(const QString &dir, bool deleteRoot) {
  const QString root = WithoutDelimiter(dir);
  TFileMeta meta;
  if (ReadFileMeta(root, false, meta) != 0)
    return true;
  if (meta.Kind == fkSymLink) {
    // The tree is the link: never empty the folder it points to.
    return !deleteRoot || ::unlink(NativePath(root).constData()) == 0;
  }
  if (meta.Kind != fkDirectory)
    return true;
  // O_NOFOLLOW covers the moment since the check above: a root swapped for a link fails to open,
  // and its target is not emptied.
  const int fd =
      ::open(NativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  TDeleteCounts counts;
  const bool empty = DeleteContents(fd, counts);
  ::close(fd);
  // A root that is not empty is not tried, as the failure behind it has been counted already.
  if (empty && deleteRoot) {
    if (::rmdir(NativePath(root).constData()) == 0)
      ++counts.Dirs;
    else
      ++counts.Failures;
  }
  return counts.Failures == 0;
}

// ---- deleting ----

bool ForceDeleteFile(const QString &name) {
  // Linux deletes a read-only file without its attributes being changed, so
  // none are: a changed mode would show on the file's other hard links.
  return DeleteFileIfExists(name);
}

// True when the name is gone afterwards, whoever removed it; ENOENT from unlink means that another
// process was faster. A link is removed itself, and a folder gives false because unlink refuses
// it.
bool DeleteFileIfExists(const QString &name) {
  TFileMeta meta;
  if (const int err = ReadFileMeta(name, false, meta); err != 0)
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
  return ::unlink(NativePath(name).constData()) == 0 || errno == ENOENT;
}

int DeleteFilesByMask(const QString &dir, const QString &mask) {
  return DeleteMatching(dir, mask, nullptr);
}

int DeleteFilesOlderThan(const QString &dir, const QString &mask, TDateTime time) {
  return DeleteMatching(dir, mask, &time);
}

// ---- copying ----

int CopyFileData(const QString &source, const QString &dest, int bufferSize) {
  // Without this test a destination that is a link to the source would be replaced by a separate
  // copy.
  if (SameFile(source, dest))
    return 0;
  return CopyContent(source, dest, bufferSize).Error;
}

// Throws ECopyError for each failure. Time and attributes are set after the content is in place,
// so when one of them fails the new content stays at the destination.
void CopyFileWithAttributes(const QString &source, const QString &dest, int attr, int bufferSize) {
  if (SameFile(source, dest))
    return;
  TFileMeta srcMeta;
  if (dest.isEmpty() || ReadFileMeta(source, true, srcMeta) != 0 || srcMeta.Kind == fkDirectory)
    ThrowCopyError(rsCopyFileNotFound, source, ERROR_FILE_NOT_FOUND);
  // A negative attr means the source's own attributes, read with links followed. If they come back
  // as faInvalid, the attribute step at the end is left out.
  const quint32 attributes =
      attr >= 0 ? static_cast<quint32>(attr) : static_cast<quint32>(FileGetAttr(source, true));

  const TCopyResult r = CopyContent(source, dest, bufferSize);
  switch (r.Step) {
  case csNone:
    break;
  case csOpen:
    ThrowCopyError(rsCopyOpenError, source, r.Error);
  case csCreate:
  case csReplace:
    ThrowCopyError(rsCopyCreateError, dest, r.Error);
  case csRead:
    ThrowCopyError(rsCopyReadError, source, r.Error);
  case csWrite:
    ThrowCopyError(rsCopyWriteError, dest, r.Error);
  case csChanged:
    ThrowCopyError(rsCopyChangedError, source, r.Error);
  }

  // The source's own time to the nanosecond, unless it lies more than a day ahead.
  TUnixTime mtime = r.SourceMeta.MTime;
  // File times count units of 100 ns, so a day is 86400 * 10000000 of them. A source stamped 25
  // hours ahead gets the current time, one 23 hours ahead keeps its own.
  if (UnixTimeToFileTime(mtime) > CurrentUtcFileTime() + 864000000000LL)
    mtime = CurrentUnixTime();
  if (const int err = SetPathTimes(dest, nullptr, &mtime, true); err != 0)
    ThrowCopyError(rsCopyTimeError, dest, err);
  if (attributes != faInvalid) {
    if (const int err = FileSetAttr(dest, attributes, true); err != 0)
      ThrowCopyError(rsCopyAttrError, dest, err);
  }
}

int CopyFilePermissions(const QString &source, const QString &dest) {
  return CopyPathPermissions(source, dest);
}

// Extended user attributes stand in for the alternate streams. Errors other than "not supported"
// go straight back to the caller.
int CopyAltStreams(const QString &source, const QString &dest) {
  const int err = CopyUserXattrs(source, dest);
  if (err != ERROR_NOT_SUPPORTED)
    return err;
  std::vector<QByteArray> names;
  // Finds out which side lacks the support: if even listing the source is refused it is the
  // source, otherwise the destination. FirstXattrRefusal then decides by that side's device
  // whether the refusal is reported or passed over as 0. If the device cannot be read, it is
  // reported.
  const bool sourceRefuses = ListUserXattrs(source, true, names) == ERROR_NOT_SUPPORTED;
  TFileMeta meta;
  if (ReadFileMeta(sourceRefuses ? source : dest, true, meta) == 0 &&
      !FirstXattrRefusal(meta.Dev, xuStreams))
    return 0;
  return RecordErrno(ENOTSUP);
}

// Leaves a file holding just the three bytes of the UTF-8 byte order mark; earlier content is
// lost. Callers must expect failures in two ways: a failed open is returned as a number, a failed
// write or close is thrown.
int CreateUtf8BomFile(const QString &fileName) {
  TFileHandle handle;
  if (const int err = OpenRegularFile(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666, handle);
      err != 0)
    return err;
  static constexpr char Bom[3] = {'\xEF', '\xBB', '\xBF'};
  qint64 written = 0;
  // The close is checked as well, since it may bring a late write error, but not after a failed
  // write, whose error would be overwritten.
  int err = WriteFull(handle.Get(), Bom, 3, written);
  if (err == 0)
    err = handle.Close();
  if (err != 0)
    throw EExtFileStreamError(StreamMessage(rsStreamWriteError, fileName, err), err);
  return 0;
}

} // namespace kelbrin
