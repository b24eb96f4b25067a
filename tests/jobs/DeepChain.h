#pragma once
// Folder chains deeper than a path may reach (PATH_MAX): made, entered and
// read one level at a time through open folders, as the runs work in them.

#include "platform/FileIo.h"
#include "platform/NativeNames.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelbrin::test {

// The folder levels deep below top along folders all named name, open (an
// invalid handle when a level is missing); made on the way when make.
inline TFileHandle OpenDeep(const QString &top, const QByteArray &name, int levels,
                            bool make = false) {
  TFileHandle at(::open(NativePath(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < levels && at.IsValid(); ++i) {
    if (make)
      (void)::mkdirat(at.Get(), name.constData(), 0755);
    at = TFileHandle(
        ::openat(at.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return at;
}

// Writes file (with data and the time mtime, when given) in the folder
// levels deep, made on the way.
inline bool WriteDeep(const QString &top, const QByteArray &name, int levels, const char *file,
                      const QByteArray &data, qint64 mtime = 0) {
  const TFileHandle at = OpenDeep(top, name, levels, true);
  if (!at.IsValid())
    return false;
  const TFileHandle f(::openat(at.Get(), file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f.IsValid() || ::write(f.Get(), data.constData(), size_t(data.size())) != data.size())
    return false;
  if (mtime > 0) {
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return ::futimens(f.Get(), times) == 0;
  }
  return true;
}

// What file in the folder levels deep holds (null: there is none).
inline QByteArray ReadDeep(const QString &top, const QByteArray &name, int levels,
                           const char *file) {
  const TFileHandle at = OpenDeep(top, name, levels);
  if (!at.IsValid())
    return QByteArray();
  const TFileHandle f(::openat(at.Get(), file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!f.IsValid())
    return QByteArray();
  QByteArray data(1024, '\0');
  const ssize_t n = ::read(f.Get(), data.data(), size_t(data.size()));
  data.resize(n < 0 ? 0 : qsizetype(n));
  return data.isNull() ? QByteArray("") : data;
}

// Removes a deep tree: a test's temporary folder is removed by paths, which
// stop at PATH_MAX; rm works through open folders.
inline void RemoveDeep(const QString &top) {
  const QByteArray path = NativePath(top);
  const char *const argv[] = {"rm", "-rf", path.constData(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp("rm", const_cast<char *const *>(argv));
    ::_exit(127);
  }
  int status = 0;
  (void)::waitpid(pid, &status, 0);
}

} // namespace kelbrin::test
