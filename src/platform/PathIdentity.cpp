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

bool OpenFileId(int fd, TFileId &id) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) != 0)
    return false;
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
  while (real.isEmpty() && probe != QStringLiteral("/")) {
    probe = ParentOf(probe);
    real = RealPathOf(probe);
  }
  if (real.isEmpty())
    return chain;
  chain.RealPath = real;
  for (QString level = real;; level = ParentOf(level)) {
    TFileMeta meta;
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
    if (++hops > 40)
      return -1; // a loop: opening the path fails on its own
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(NativePath(next).constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
      return -1;
    const QString target = FromNativePath(QByteArray(buffer, n));
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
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
