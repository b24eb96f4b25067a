#pragma once
// Files named by raw bytes, made, read and listed by plain system calls
// without the program's name conversion, so that a test sees what is on disk.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelbrin::test {

// Names a walk meets on real disks: Latin-1 "café" from an old system, bytes
// that are no UTF-8 at all, the same word as valid UTF-8, and the UTF-8 form
// of the lone surrogate U+DCE9, which looks like an escape but is not valid
// UTF-8 either.
inline QList<QByteArray> ByteNames() {
  return {QByteArray("caf\xe9"), QByteArray("\xff\xfe"), QByteArray("caf\xc3\xa9"),
          QByteArray("\xed\xb3\xa9")};
}

inline bool WriteRawFile(const QByteArray &path, const QByteArray &data) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  return ::close(fd) == 0 && ok;
}

// The content of path; a null array when it cannot be opened.
inline QByteArray ReadRawFile(const QByteArray &path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return QByteArray();
  QByteArray out("");
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, n);
  ::close(fd);
  return out;
}

inline bool MakeRawDir(const QByteArray &path) {
  return ::mkdir(path.constData(), 0755) == 0;
}

// The names in dir, sorted bytewise; "." and ".." left out.
inline QList<QByteArray> RawNames(const QByteArray &dir) {
  QList<QByteArray> names;
  DIR *d = ::opendir(dir.constData());
  if (d == nullptr)
    return names;
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.append(QByteArray(e->d_name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Empties dir (links not followed) at the end of its scope. Declared after the
// temporary tree, it runs first: Qt's own clean-up cannot name files whose
// names are not UTF-8 and would leave them behind.
class TRawTreeCleanup {
public:
  explicit TRawTreeCleanup(QByteArray dir) : FDir(std::move(dir)) {}
  ~TRawTreeCleanup() {
    ::nftw(
        FDir.constData(),
        [](const char *path, const struct stat *, int, FTW *ftw) {
          return ftw->level == 0 ? 0 : ::remove(path);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TRawTreeCleanup(const TRawTreeCleanup &) = delete;
  TRawTreeCleanup &operator=(const TRawTreeCleanup &) = delete;

private:
  QByteArray FDir;
};

} // namespace kelbrin::test
