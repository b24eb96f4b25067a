/*
 * Serves the copy workers with POSIX calls while showing them attribute flags and times in
 * 100-nanosecond units. FillFileData turns a stat result into that form and SetFileTimestamps
 * turns the times back, through ToFt and FromFt, which must stay inverse to each other.
 * TExtFileStream holds one read-only descriptor from its constructor until close or destruction.
 * The functions that set times, attributes or permissions return 0 or the value RecordErrno gives,
 * while FileGetAttr answers -1 on failure.
 */
#include "copyengine/FileLayerStandIn.h"

#include "foundation/ExtSysUtils.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelbrin {
namespace {
// The value that tv_sec 0 maps to; a time of 1 s and 500 ns becomes Epoch + 10000005.
constexpr qint64 Epoch = 116444736000000000LL;
qint64 ToFt(const timespec &t) { return Epoch + qint64(t.tv_sec) * 10000000 + t.tv_nsec / 100; }
timespec FromFt(qint64 ft) {
  timespec t{};
  t.tv_sec = (ft - Epoch) / 10000000;
  t.tv_nsec = ((ft - Epoch) % 10000000) * 100;
  return t;
}
} // namespace

TExtFileStream::TExtFileStream(const QString &fileName, quint16, quint32) {
  FFd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) {
    const int err = RecordErrno();
    throw EExtFileStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, WinErrorText(err)), err);
  }
  // Unbuffered, so that QIODevice does not read ahead and the descriptor's offset keeps to the
  // stream's position.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}
TExtFileStream::~TExtFileStream() {
  if (FFd >= 0)
    ::close(FFd);
}
qint64 TExtFileStream::size() const {
  struct stat st {};
  return ::fstat(FFd, &st) == 0 ? st.st_size : 0;
}
bool TExtFileStream::seek(qint64 pos) {
  ::lseek(FFd, pos, SEEK_SET);
  return QIODevice::seek(pos);
}
void TExtFileStream::close() {
  if (FFd >= 0)
    ::close(FFd);
  // Marks the descriptor as gone, so the destructor does not close the number again after it may
  // have been reused.
  FFd = -1;
  QIODevice::close();
}
// Repeats short reads until maxSize is reached, so a smaller result means the end of the file. An
// error gives -1 even when earlier rounds had read something.
qint64 TExtFileStream::readData(char *data, qint64 maxSize) {
  qint64 got = 0;
  while (got < maxSize) {
    const ssize_t n = ::read(FFd, data + got, size_t(maxSize - got));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      FLastError = RecordErrno();
      return -1;
    }
    if (n == 0)
      break;
    got += n;
  }
  return got;
}
qint64 TExtFileStream::writeData(const char *, qint64) { return -1; }

QString MakeXlPath(const QString &path) { return path; }

bool FillFileData(const QString &path, TFileData &data) {
  data = TFileData();
  data.FileName = QFileInfo(path).fileName();
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
    // A folder is reported as ENOENT, as if no file were there.
    RecordErrno(S_ISDIR(st.st_mode) ? ENOENT : errno);
    return false;
  }
  data.FileSize = st.st_size;
  data.FileAttr = faArchive | ((st.st_mode & S_IWUSR) ? 0 : faReadOnly);
  data.TimeStamps.Valid = true;
  data.TimeStamps.CreationTime = ToFt(st.st_mtim);
  data.TimeStamps.LastAccessTime = ToFt(st.st_atim);
  data.TimeStamps.LastWriteTime = ToFt(st.st_mtim);
  return true;
}

int SetFileTimestamps(const QString &path, const TFileTimestamps &ts, bool, bool allTimes, bool) {
  timespec t[2];
  t[0] = allTimes ? FromFt(ts.LastAccessTime) : timespec{0, UTIME_NOW};
  t[1] = FromFt(ts.LastWriteTime);
  if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0) != 0)
    return RecordErrno();
  return 0;
}

int FileGetAttr(const QString &path, bool) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return int(faArchive | ((st.st_mode & S_IWUSR) ? 0 : faReadOnly));
}

int FileSetAttr(const QString &path, quint32 attr, bool) {
  struct stat st {};
  const QByteArray n = QFile::encodeName(path);
  if (::stat(n.constData(), &st) != 0)
    return RecordErrno();
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes write permission from everyone, clearing it gives it back to the owner
  // alone: 0664 becomes 0444, then 0644.
  mode = (attr & faReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (::chmod(n.constData(), mode) != 0)
    return RecordErrno();
  return 0;
}

int CopyFilePermissions(const QString &source, const QString &dest) {
  struct stat st {};
  if (::stat(QFile::encodeName(source).constData(), &st) != 0)
    return RecordErrno();
  if (::chmod(QFile::encodeName(dest).constData(), st.st_mode & 07777) != 0)
    return RecordErrno();
  return 0;
}

int CopyAltStreams(const QString &, const QString &) { return 0; }

QString GetTempDir() { return QDir::tempPath() + u'/'; }

qint32 ShellCopyFile(quintptr, const QString &source, const QString &dest, bool) {
  // QFile::copy refuses to overwrite an existing file, so the target has to go first.
  QFile::remove(dest);
  return QFile::copy(source, dest) ? 0 : qint32(0x80004005);
}

} // namespace kelbrin
