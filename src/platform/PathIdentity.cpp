/*
 * Turns folder paths into device and inode pairs, and walks paths one component at a time to judge
 * the links on the way. There are two styles: OpenFolderSafely, OpenFolderBelow and FolderChainOf
 * work through open handles and "..", while ResolveFolderChain, ForeignLinkOwner and
 * FirstLinkBelow look names up by path text. Both opening functions hand a list of names to
 * WalkFrom, which differs between them only in its starting handle and in whether links may be
 * followed. The chains from either style feed FolderOverlap, which compares the nearest id of one
 * with the ids of the other.
 */
#include "platform/PathIdentity.h"

#include "platform/FileMeta.h"
#include "platform/NativeNames.h"

#include <QDir>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// Yields "/" for "/a", for "/" itself and for text without a slash, and "/a" for "/a/b". The
// result is never empty, so the loops that climb with it end at "/".
QString ParentOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash <= 0)
    return QStringLiteral("/");
  return path.left(slash);
}

// realpath(3) of an existing path; empty when it cannot be resolved.
QString RealPathOf(const QString &path) {
  char buffer[PATH_MAX];
  const QByteArray native = NativePath(path);
  if (::realpath(native.constData(), buffer) == nullptr)
    return QString();
  return FromNativePath(QByteArray(buffer));
}

} // namespace

namespace {

// O_PATH needs no read permission on the folder itself, so the walk can pass through folders the
// user may search but not list.
constexpr int PlaceFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int MaxLinkHops = 40;

// A handle of the same folder that can be read (listed), where the user may
// read it; else the place handle itself.
TFileHandle Readable(TFileHandle place) {
  // Opening "." relative to the handle reaches the very folder already held, without naming its
  // path a second time.
  const int fd = ::openat(place.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? TFileHandle(fd) : std::move(place);
}

// The walk of OpenFolderSafely and OpenFolderBelow from cur through the
// names of pending; links are followed (as the user's or root's) only with
// followLinks.
TSafeFolder WalkFrom(TFileHandle cur, QStringList pending, bool followLinks) {
  TSafeFolder out;
  const uid_t self = ::geteuid();
  int hops = 0;
  while (!pending.isEmpty()) {
    const QString name = pending.takeFirst();
    if (name.isEmpty() || name == QLatin1String("."))
      continue;
    if (name == QLatin1String("..")) {
      // The parent is asked of the folder actually reached, so after a followed link it is the
      // parent of the link's target. At "/" the kernel returns "/" again.
      const int up = ::openat(cur.Get(), "..", PlaceFlags);
      if (up < 0) {
        out.Error = errno;
        return out;
      }
      cur = TFileHandle(up);
      continue;
    }
    const QByteArray native = NativePath(name);
    // The entry itself, whatever it is: a link is opened as the link.
    const int fd = ::openat(cur.Get(), native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Only a missing name leads to a usable result; a refused search, for example, ends the walk
      // with its errno.
      if (errno != ENOENT) {
        out.Error = errno;
        return out;
      }
      // Not there (yet): the rest would be made in cur. A ".." below a
      // missing name cannot be resolved.
      QStringList missing{name};
      // If "b" is missing in /a for the path /a/b/c, cur is /a and the list becomes b, c. Exists
      // keeps its default of false.
      for (const QString &rest : pending) {
        if (rest == QLatin1String(".."))
          return TSafeFolder{{}, false, {}, -1, ENOENT};
        if (!rest.isEmpty() && rest != QLatin1String("."))
          missing.append(rest);
      }
      out.Folder = Readable(std::move(cur));
      out.Missing = missing;
      return out;
    }
    TFileHandle entry(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      out.Error = errno;
      return out;
    }
    if (S_ISDIR(st.st_mode)) {
      cur = std::move(entry);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      out.Error = ENOTDIR;
      return out;
    }
    if (!followLinks) {
      out.Error = ELOOP;
      return out;
    }
    // The owner comes from fstat on the opened link, not from a second lookup by name, so it
    // belongs to the same link whose target is read below.
    if (st.st_uid != self && st.st_uid != 0) {
      out.ForeignOwner = qint64(st.st_uid);
      return out;
    }
    if (++hops > MaxLinkHops) {
      out.Error = ELOOP;
      return out;
    }
    // The target of the very link whose owner was judged.
    char buffer[PATH_MAX];
    // The empty name makes readlinkat read the link that fd refers to. It writes no terminating
    // NUL, so the length must come from n.
    const ssize_t n = ::readlinkat(fd, "", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
      out.Error = n < 0 ? errno : ENOENT;
      return out;
    }
    const QString target = FromNativePath(QByteArray(buffer, n));
    // A relative target needs no reset: cur has not moved and is still the folder that holds the
    // link.
    if (target.startsWith(u'/')) {
      const int root = ::open("/", PlaceFlags);
      if (root < 0) {
        out.Error = errno;
        return out;
      }
      cur = TFileHandle(root);
    }
    // The target's parts go before the names still waiting: with "c" pending, a link to "x/y"
    // leaves x, y, c.
    pending = target.split(u'/', Qt::SkipEmptyParts) + pending;
  }
  out.Folder = Readable(std::move(cur));
  out.Exists = true;
  return out;
}

} // namespace

TSafeFolder OpenFolderSafely(const QString &path) {
  if (!path.startsWith(u'/'))
    return TSafeFolder{{}, false, {}, -1, EINVAL};
  const int root = ::open("/", PlaceFlags);
  if (root < 0)
    return TSafeFolder{{}, false, {}, -1, errno};
  return WalkFrom(TFileHandle(root), QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts), true);
}

TSafeFolder OpenFolderBelow(int parentFd, const QString &rel) {
  const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
  // A ".." could climb out of parentFd. A leading slash does no such thing: splitting drops it, so
  // "/x" is looked up as "x" below parentFd.
  if (parts.contains(QStringLiteral("..")))
    return TSafeFolder{{}, false, {}, -1, EINVAL};
  // A handle of its own is opened for the walk to consume, so parentFd stays open and remains the
  // caller's.
  const int start = ::openat(parentFd, ".", PlaceFlags);
  if (start < 0)
    return TSafeFolder{{}, false, {}, -1, errno};
  return WalkFrom(TFileHandle(start), parts, false);
}

TFolderChain FolderChainOf(int fd, bool exists) {
  TFolderChain chain;
  TFileId id;
  if (fd < 0 || !OpenFileId(fd, id))
    return chain;
  chain.Exists = exists;
  chain.Ids.push_back(id);
  char buffer[PATH_MAX];
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  if (const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer) - 1); n > 0)
    chain.RealPath = FromNativePath(QByteArray(buffer, n));
  TFileHandle cur(::openat(fd, "..", PlaceFlags));
  // Each step compares the parent's id with the last one stored; the depth limit bounds the climb
  // even if that match never comes.
  for (int depth = 0; cur.IsValid() && depth < 4096; ++depth) {
    TFileId up;
    if (!OpenFileId(cur.Get(), up) || up == chain.Ids.back())
      break; // the root is its own parent
    chain.Ids.push_back(up);
    cur = TFileHandle(::openat(cur.Get(), "..", PlaceFlags));
  }
  return chain;
}

bool OpenFileId(int fd, TFileId &id) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) != 0)
    return false;
  // Major and minor share one number: device 8:1 gives (8 << 32) | 1 = 34359738369. Ids from here
  // are compared with those built from TFileMeta, so both must use the same form.
  id = {(quint64(st.stx_dev_major) << 32) | st.stx_dev_minor, quint64(st.stx_ino)};
  return true;
}

TFolderChain ResolveFolderChain(const QString &path) {
  TFolderChain chain;
  if (path.isEmpty())
    return chain;
  QString probe =
      QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  QString real = RealPathOf(probe);
  chain.Exists = !real.isEmpty();
  // For /a/b/c with only /a present, probe climbs to /a/b and then /a, whose real path starts the
  // chain. Exists was fixed before the climb and stays false.
  while (real.isEmpty() && probe != QStringLiteral("/")) {
    probe = ParentOf(probe);
    real = RealPathOf(probe);
  }
  if (real.isEmpty())
    return chain;
  chain.RealPath = real;
  for (QString level = real;; level = ParentOf(level)) {
    TFileMeta meta;
    // A higher level that cannot be read is left out, but failure at the nearest one empties the
    // chain, because FolderOverlap takes the front id as the resolved folder itself.
    if (ReadFileMeta(level, true, meta) == 0)
      chain.Ids.push_back({meta.Dev, meta.Ino});
    else if (chain.Ids.empty())
      return TFolderChain{};
    if (level == QStringLiteral("/"))
      break;
  }
  return chain;
}

TFolderOverlap FolderOverlap(const TFolderChain &a, const TFolderChain &b) {
  if (a.Ids.empty() || b.Ids.empty())
    return foNone;
  if (a.Exists && b.Exists && a.Ids.front() == b.Ids.front())
    return foSame;
  // When a does not exist yet, its front id is the folder it would be made in, so the search
  // starts at 0: a missing /b/new counts as inside /b. When a exists, equality at index 0 was
  // already handled as foSame.
  if (b.Exists)
    for (size_t i = a.Exists ? 1 : 0; i < a.Ids.size(); ++i)
      if (a.Ids[i] == b.Ids.front())
        return foInside;
  if (a.Exists)
    for (size_t i = 1; i < b.Ids.size(); ++i)
      if (b.Ids[i] == a.Ids.front())
        return foHolds;
  return foNone;
}

qint64 ForeignLinkOwner(const QString &path) {
  const QString absolute =
      QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  const uid_t self = ::geteuid();
  // Each component, resolved one at a time: a link's target may hold further links.
  QStringList pending = absolute.split(u'/', Qt::SkipEmptyParts);
  QString done = QStringLiteral("/");
  int hops = 0;
  while (!pending.isEmpty()) {
    const QString name = pending.takeFirst();
    if (name == QStringLiteral("..")) {
      done = ParentOf(done);
      continue;
    }
    const QString next = done == QStringLiteral("/") ? done + name : done + u'/' + name;
    struct stat st {};
    if (::lstat(NativePath(next).constData(), &st) != 0)
      return -1; // the rest does not exist yet
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (st.st_uid != self && st.st_uid != 0)
      return qint64(st.st_uid);
    // Forty links are followed; the next one ends the walk, which otherwise might never finish on
    // a loop.
    if (++hops > 40)
      return -1; // a loop: opening the path fails on its own
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(NativePath(next).constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
      return -1;
    const QString target = FromNativePath(QByteArray(buffer, n));
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    // done still names the folder holding the link, which is where a relative target starts; an
    // absolute one starts again at "/".
    if (target.startsWith(u'/'))
      done = QStringLiteral("/");
    pending = parts + pending;
  }
  return -1;
}

bool IsLinkPath(const QString &path) {
  struct stat st {};
  return ::lstat(NativePath(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString FirstLinkBelow(const QString &root, const QString &path) {
  QString base = QDir::cleanPath(root);
  const QString full = QDir::cleanPath(path);
  // The character after the prefix must be a slash, otherwise "/a/bc" would pass as lying below
  // "/a/b". The root "/" already ends in one and is exempt.
  if (!full.startsWith(base) ||
      (full.size() > base.size() && base != QStringLiteral("/") && full[base.size()] != u'/'))
    return QString();
  const QStringList parts = full.mid(base.size()).split(u'/', Qt::SkipEmptyParts);
  for (const QString &name : parts) {
    base = base == QStringLiteral("/") ? base + name : base + u'/' + name;
    struct stat st {};
    if (::lstat(NativePath(base).constData(), &st) != 0)
      return QString();
    if (S_ISLNK(st.st_mode))
      return base;
  }
  return QString();
}

} // namespace kelbrin
