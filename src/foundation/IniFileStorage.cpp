/*
 * Turns the raw bytes of an ini file into text and back, and reads such a file under a size limit.
 * The encoding travels with the text: DecodeText reports the form it found, and EncodeText takes
 * one and changes it when the text does not fit, so the caller must keep the value it gets back.
 * ReadFileBytes judges file type, size and permission bits from the one descriptor it has opened,
 * and reports failures as errno values, which WindowsError and SystemText turn into what an
 * exception carries.
 */
#include "foundation/IniFileStorage.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

#include "foundation/AnsiText.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <cerrno>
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

// Code units are copied without a validity check, here and in DecodeUtf16, so an unpaired
// surrogate survives the round trip. "A" becomes FF FE 41 00, or FE FF 00 41 in big-endian order.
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
  // The result must be a QString: the decoder returns a lazy proxy, and hasError means something
  // only once the conversion has run. Being stateless, it counts a sequence cut off at the end as
  // an error, so the bytes 63 61 66 E9 go on to DecodeAnsi.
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

// Owns one descriptor and closes it on every way out of a function. Copying is deleted because two
// owners would close the same number twice.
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
    // The number is given up even when close fails: Linux has released it by then, and a second
    // close could hit a file opened since.
    FFd = -1;
    return err;
  }

private:
  int FFd;
};

} // namespace

int ReadFileBytes(const QString &fileName, QByteArray &data, TFileWriters *writers) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the program on open.
  TFileHandle fd(
      ::open(NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0)
    return errno;
  struct stat st {};
  // The return value is taken from errno before the destructor of fd runs, so its close cannot
  // replace the error.
  if (::fstat(fd.Get(), &st) != 0)
    return errno;
  if (S_ISDIR(st.st_mode))
    return EISDIR;
  if (!S_ISREG(st.st_mode))
    return EINVAL;
  if (st.st_size > MaxIniFileSize)
    return EFBIG;
  if (writers)
    *writers = {true, quint32(st.st_uid), quint32(st.st_mode & 07777)};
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
    // The file may have grown since fstat, so the limit is tested again before each append;
    // exactly MaxIniFileSize bytes still pass.
    if (data.size() + got > MaxIniFileSize)
      return EFBIG;
    data.append(buffer, got);
  }
}

} // namespace kelbrin::inifile
