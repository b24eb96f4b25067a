#include "foundation/IniFileStorage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtEndian>

#include "foundation/AnsiText.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::inifile {
namespace {

// --- Text encodings ----------------------------------------------------------

// A trailing odd byte of a cut-off UTF-16 file is dropped.
QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
  const qsizetype count = bytes.size() / 2;
  QString out(count, Qt::Uninitialized);
  QChar *dest = out.data();
  const char *src = bytes.data();
  for (qsizetype i = 0; i < count; ++i, src += 2)
    *dest++ = QChar(bigEndian ? qFromBigEndian<quint16>(src) : qFromLittleEndian<quint16>(src));
  return out;
}

QByteArray EncodeUtf16(QStringView text, bool bigEndian) {
  QByteArray out(2 + text.size() * 2, Qt::Uninitialized);
  char *dest = out.data();
  if (bigEndian) {
    *dest++ = '\xFE';
    *dest++ = '\xFF';
  } else {
    *dest++ = '\xFF';
    *dest++ = '\xFE';
  }
  for (const QChar ch : text) {
    if (bigEndian)
      qToBigEndian<quint16>(ch.unicode(), dest);
    else
      qToLittleEndian<quint16>(ch.unicode(), dest);
    dest += 2;
  }
  return out;
}

bool StartsWith(const QByteArray &bytes, const char *mark, qsizetype length) {
  return bytes.size() >= length && memcmp(bytes.constData(), mark, size_t(length)) == 0;
}

} // namespace

QString DecodeText(const QByteArray &bytes, TIniEncoding &encoding) {
  if (StartsWith(bytes, "\xFF\xFE", 2)) {
    encoding = TIniEncoding::ieUtf16LE;
    return DecodeUtf16(QByteArrayView(bytes).sliced(2), false);
  }
  if (StartsWith(bytes, "\xFE\xFF", 2)) {
    encoding = TIniEncoding::ieUtf16BE;
    return DecodeUtf16(QByteArrayView(bytes).sliced(2), true);
  }
  const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
  if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    encoding = TIniEncoding::ieUtf8Bom;
    QStringDecoder decoder(QStringDecoder::Utf8, flags);
    return decoder(QByteArrayView(bytes).sliced(3));
  }
  QStringDecoder decoder(QStringDecoder::Utf8, flags);
  QString text = decoder(bytes);
  if (!decoder.hasError()) {
    encoding = TIniEncoding::ieUtf8;
    return text;
  }
  encoding = TIniEncoding::ieAnsi;
  return DecodeAnsi(bytes);
}

QByteArray EncodeText(const QString &text, TIniEncoding &encoding) {
  if (encoding != TIniEncoding::ieUtf16BE && HasEscapedBytes(text))
    encoding = TIniEncoding::ieUtf16LE;
  switch (encoding) {
  case TIniEncoding::ieUtf16LE:
    return EncodeUtf16(text, false);
  case TIniEncoding::ieUtf16BE:
    return EncodeUtf16(text, true);
  case TIniEncoding::ieUtf8Bom:
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case TIniEncoding::ieAnsi: {
    QByteArray bytes;
    if (EncodeAnsi(text, bytes))
      return bytes;
    encoding = TIniEncoding::ieUtf8;
    return text.toUtf8();
  }
  case TIniEncoding::ieUtf8:
    break;
  }
  return text.toUtf8();
}

// --- Files -------------------------------------------------------------------

int WindowsError(int err, int fallback) {
  // The shared table; errno values it does not know keep the caller's
  // read or write fault.
  const int code = ErrnoToWinError(err);
  return code == ERROR_GEN_FAILURE ? fallback : code;
}

QString SystemText(int err) {
  return qt_error_string(err);
}

namespace {

class TFileHandle {
public:
  explicit TFileHandle(int fd = -1) : FFd(fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(const TFileHandle &) = delete;
  TFileHandle &operator=(const TFileHandle &) = delete;
  int Get() const { return FFd; }
  void Adopt(int fd) {
    Reset();
    FFd = fd;
  }
  // Closes now; 0 or the errno of close.
  int Reset() {
    int err = 0;
    if (FFd >= 0 && ::close(FFd) != 0)
      err = errno;
    FFd = -1;
    return err;
  }

private:
  int FFd;
};

} // namespace

int ReadFileBytes(const QString &fileName, QByteArray &data) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the program on open.
  TFileHandle fd(
      ::open(NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0)
    return errno;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0)
    return errno;
  if (S_ISDIR(st.st_mode))
    return EISDIR;
  if (!S_ISREG(st.st_mode))
    return EINVAL;
  if (st.st_size > MaxIniFileSize)
    return EFBIG;
  data.clear();
  data.reserve(qsizetype(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (got == 0)
      return 0;
    if (data.size() + got > MaxIniFileSize)
      return EFBIG;
    data.append(buffer, got);
  }
}

namespace {

// Removes the temporary file unless it was renamed into place.
struct TTempFile {
  QByteArray Name;
  TFileHandle Fd;
  bool Renamed = false;
  ~TTempFile() {
    Fd.Reset();
    if (!Name.isEmpty() && !Renamed)
      ::unlink(Name.constData());
  }
};

// Stands in for the old file's permission check of an in-place write: a file
// without the owner's write bit carries the read-only attribute.
int CheckReplaceable(const QByteArray &path, const struct stat &st) {
  if (S_ISDIR(st.st_mode))
    return EISDIR;
  if (!S_ISREG(st.st_mode))
    return EINVAL;
  if (!(st.st_mode & S_IWUSR))
    return EACCES;
  if (::access(path.constData(), W_OK) != 0)
    return errno;
  return 0;
}

int WriteAll(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, size_t(left));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (written == 0)
      return ENOSPC;
    p += written;
    left -= written;
  }
  return 0;
}

} // namespace

int WriteFileAtomically(const QString &fileName, const QByteArray &data) {
  if (fileName.isEmpty())
    return ENOENT;
  QByteArray path = NativePath(fileName);
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = ::realpath(path.constData(), nullptr)) {
      path = real;
      ::free(real);
    }
  }
  const bool exists = ::stat(path.constData(), &st) == 0;
  if (!exists && errno != ENOENT)
    return errno;
  if (exists)
    if (const int err = CheckReplaceable(path, st))
      return err;

  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray dir = slash < 0    ? QByteArray(".")
                         : slash == 0 ? QByteArray("/")
                                      : path.left(slash);
  // A hidden name that no file mask of the programs ("*.buj", "*.ini") matches.
  const QByteArray stem = dir + "/." + path.mid(slash + 1).left(200) + ".";
  TTempFile temp;
  for (int attempt = 0; temp.Fd.Get() < 0; ++attempt) {
    const QByteArray name =
        stem +
        QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    // An existing file's secrets must not be readable while it is rewritten:
    // start private and take over its mode before any byte is written.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100))
      return errno;
    if (fd >= 0) {
      temp.Name = name;
      temp.Fd.Adopt(fd);
    }
  }
  if (exists) {
    (void)::fchmod(temp.Fd.Get(), st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      if (::fchown(temp.Fd.Get(), st.st_uid, st.st_gid) != 0) {
        // Only root may hand a file to another owner; the file is still written.
      }
  }
  if (const int err = WriteAll(temp.Fd.Get(), data))
    return err;
  if (::fsync(temp.Fd.Get()) != 0)
    return errno;
  if (const int err = temp.Fd.Reset())
    return err;
  if (::rename(temp.Name.constData(), path.constData()) != 0)
    return errno;
  temp.Renamed = true;
  // The rename itself must survive a crash too.
  TFileHandle dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() >= 0)
    (void)::fsync(dirFd.Get());
  return 0;
}

} // namespace kelbrin::inifile
