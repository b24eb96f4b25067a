/*
 * Converts paths between QString and the raw bytes of the file system so that every byte string
 * survives the round trip. Bytes that are not strict UTF-8 become lone low surrogates on the way
 * in, and the same bytes again on the way out. Folder listing and path resolving pass their
 * arguments and results through this pair of conversions, and report failure both as a return code
 * and in errno. The display form is a separate, one-way rendering for people.
 */
#include "platform/NativeNames.h"

#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>

namespace kelbrin {
namespace {

constexpr char16_t EscapeBase = 0xDC00; // escaped byte b is U+DC00 + b, b >= 0x80
// Bytes below 0x80 are decoded as ASCII and never escaped, so the range starts at 0x80: byte 0xFF
// becomes U+DCFF.
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point of one strict UTF-8 sequence at data[0..n), or -1 when the
// bytes there do not begin a valid sequence; len gets its length.
qint32 DecodeSequence(const uchar *data, qsizetype n, int &len) {
  // Reads data[0] unchecked, so n must be at least 1.
  const uchar lead = data[0];
  qint32 cp = 0;
  qint32 minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    len = 2;
    cp = lead & 0x1F;
    // The smallest value that needs this length. Without it the overlong form C0 AF would decode
    // to 0x2F, a slash, and be written back as one byte.
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    return -1;
  }
  if (len > n)
    return -1;
  for (int k = 1; k < len; ++k) {
    if ((data[k] & 0xC0) != 0x80)
      return -1;
    cp = (cp << 6) | (data[k] & 0x3F);
  }
  // Encoded surrogates are refused because they would collide with the escapes: ED B2 80 would
  // give U+DC80, which goes back out as the single byte 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  return cp;
}

// Writes the UTF-8 form of cp at out and returns the place behind it.
char *PutUtf8(char *out, char32_t cp) {
  // Nothing checks the room at out; the caller must have up to four bytes free there.
  if (cp < 0x80) {
    *out++ = char(cp);
  } else if (cp < 0x800) {
    *out++ = char(0xC0 | (cp >> 6));
    *out++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = char(0xE0 | (cp >> 12));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  } else {
    *out++ = char(0xF0 | (cp >> 18));
    *out++ = char(0x80 | ((cp >> 12) & 0x3F));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Paths and names are converted for every system call: plain ASCII, by far
// the most common, is copied as it is; the rest is written into a buffer
// sized for the longest result, not appended piece by piece.
bool IsAscii(const char16_t *text, qsizetype n) {
  // ORing all units together leaves a bit at 0x80 or above if a single unit has one. Empty text
  // counts as ASCII.
  char16_t any = 0;
  for (qsizetype i = 0; i < n; ++i)
    any |= text[i];
  return any < 0x80;
}

bool IsAscii(const uchar *data, qsizetype n) {
  uchar any = 0;
  for (qsizetype i = 0; i < n; ++i)
    any |= data[i];
  return any < 0x80;
}

QString Decode(const uchar *data, qsizetype n) {
  if (IsAscii(data, n))
    return QString::fromLatin1(reinterpret_cast<const char *>(data), n);
  // Each byte gives at most one UTF-16 unit (four give two).
  QString out(n, Qt::Uninitialized);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  char16_t *const start = o;
  qsizetype i = 0;
  while (i < n) {
    if (data[i] < 0x80) {
      *o++ = char16_t(data[i++]);
      continue;
    }
    int len = 1;
    const qint32 cp = DecodeSequence(data + i, n - i, len);
    // Only one byte is consumed, and decoding resumes at the next. E2 82 41 thus gives U+DCE2,
    // U+DC82 and a plain A, so a broken sequence never swallows valid text behind it.
    if (cp < 0) {
      *o++ = char16_t(EscapeBase + data[i++]);
      continue;
    }
    if (cp >= 0x10000) {
      *o++ = QChar::highSurrogate(char32_t(cp));
      *o++ = QChar::lowSurrogate(char32_t(cp));
    } else {
      *o++ = char16_t(cp);
    }
    i += len;
  }
  out.resize(o - start);
  out.squeeze();
  return out;
}

} // namespace

QByteArray NativePath(const QString &path) {
  return NativePath(QStringView(path));
}

QByteArray NativePath(QStringView path) {
  const qsizetype n = path.size();
  const char16_t *in = reinterpret_cast<const char16_t *>(path.data());
  if (IsAscii(in, n))
    return path.toLatin1();
  // A UTF-16 unit gives at most three bytes (a pair of them four).
  QByteArray out(n * 3, Qt::Uninitialized);
  char *o = out.data();
  char *const start = o;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    // Pairs must be tested before escapes, since the low half of a real pair can lie in the escape
    // range: U+1F480 is D83D DC80 and has to become F0 9F 92 80, not end in a stray byte.
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(in[i + 1])) {
      o = PutUtf8(o, QChar::surrogateToUcs4(c, in[i + 1]));
      ++i;
    } else if (c >= FirstEscape && c <= LastEscape) {
      *o++ = char(c - EscapeBase);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // A lone surrogate outside the escape range stands for no byte and has no UTF-8 form, so it
      // becomes U+FFFD and does not survive the round trip.
      o = PutUtf8(o, 0xFFFD);
    } else {
      o = PutUtf8(o, c);
    }
  }
  out.resize(o - start);
  out.squeeze();
  return out;
}

QString FromNativePath(const char *bytes) {
  if (bytes == nullptr)
    return QString();
  // Stops at the first zero byte, while the QByteArray overload converts the full size.
  return Decode(reinterpret_cast<const uchar *>(bytes), qsizetype(std::strlen(bytes)));
}

QString FromNativePath(const QByteArray &bytes) {
  return Decode(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

bool HasEscapedBytes(const QString &text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text.at(i + 1).unicode()))
      ++i;
    else if (c >= FirstEscape && c <= LastEscape)
      return true;
  }
  return false;
}

bool HasControlChars(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return true;
  return false;
}

namespace {

// Characters that steer a terminal or the direction of the text around them:
// shown as their code.
bool IsHiddenControl(char16_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// Must cover the same characters as the branches of DisplayPath, which returns the path unchanged
// when this is false.
bool NeedsDisplayEscape(QStringView text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text.at(i + 1).unicode()))
      ++i;
    else if (c < 0x20 || c == 0x7F || IsHiddenControl(c) || (c >= FirstEscape && c <= LastEscape))
      return true;
  }
  return false;
}

QString DisplayPath(const QString &path) {
  if (!NeedsDisplayEscape(path))
    return path;
  QString out;
  out.reserve(path.size() + 16);
  const auto code = [&out](const char *prefix, uint value, int digits) {
    out.append(QLatin1String(prefix));
    // Only the digits are upper-cased; the prefix keeps its small x or u.
    out.append(QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper());
  };
  const qsizetype n = path.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = path.at(i).unicode();
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(path.at(i + 1).unicode())) {
      out.append(path.at(i));
      out.append(path.at(++i));
    } else if (c >= FirstEscape && c <= LastEscape) {
      code("\\x", uint(c - EscapeBase), 2);
    } else if (c < 0x20 || c == 0x7F) {
      code("\\x", uint(c), 2);
    } else if (IsHiddenControl(c)) {
      code("\\u", uint(c), 4);
    } else {
      out.append(path.at(i));
    }
  }
  return out;
}

namespace {

TFileKind KindOf(const QString &path) {
  TFileMeta meta;
  // Any failure to read the metadata counts as fkNone, so the three tests below answer false for
  // it, just as for a missing path.
  return ReadFileMeta(path, true, meta) == 0 ? meta.Kind : fkNone;
}

} // namespace

bool PathExists(const QString &path) {
  return KindOf(path) != fkNone;
}

bool PathIsDirectory(const QString &path) {
  return KindOf(path) == fkDirectory;
}

bool PathIsFile(const QString &path) {
  return KindOf(path) == fkRegular;
}

// Names come in the order readdir gives them, unsorted and without the dot entries. On failure the
// list is empty.
int ReadFolderNames(const QString &dir, QStringList &names) {
  names.clear();
  const QByteArray native = NativePath(dir);
  DIR *d = ::opendir(native.constData());
  if (d == nullptr) {
    // Saved because PathError may change errno; the caller gets the value opendir left.
    const int openErrno = errno;
    const int err = PathError(native);
    errno = openErrno;
    return err;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero beforehand.
  errno = 0;
  while (const dirent *entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.append(FromNativePath(entry->d_name));
  }
  // Taken before closedir, which may overwrite errno.
  const int readErrno = errno;
  ::closedir(d);
  if (readErrno != 0) {
    // A partly read folder is not passed off as a complete one.
    names.clear();
    errno = readErrno;
    return RecordErrno(readErrno);
  }
  return 0;
}

int CanonicalPath(const QString &path, QString &canonical) {
  canonical.clear();
  const QByteArray native = NativePath(path);
  // With a null buffer realpath allocates the result, which must be freed here. It fails unless
  // the whole path exists, and canonical then stays empty.
  char *resolved = ::realpath(native.constData(), nullptr);
  if (resolved == nullptr) {
    const int callErrno = errno;
    const int err = PathError(native);
    errno = callErrno;
    return err;
  }
  canonical = FromNativePath(resolved);
  ::free(resolved);
  return 0;
}

} // namespace kelbrin
