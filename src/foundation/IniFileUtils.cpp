#include "foundation/IniFileUtils.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

QString UnicodeSection() { return QStringLiteral("Unicode"); }
QString EncodingKey() { return QStringLiteral("Encoding"); }
QString Utf16LEName() { return QStringLiteral("UTF-16LE"); }

// --- Text encodings ----------------------------------------------------------

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined
// map to the C1 control of the same number, as the Windows conversion does.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCp1252(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar *dest = out.data();
  for (const char c : bytes) {
    const auto b = static_cast<uchar>(c);
    *dest++ = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
  }
  return out;
}

// False when a character has no Windows-1252 byte.
bool EncodeCp1252(QStringView text, QByteArray &out) {
  out.resize(text.size());
  char *dest = out.data();
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      *dest++ = static_cast<char>(u);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32 && found < 0; ++i)
      if (Cp1252High[i] == u)
        found = i;
    if (found < 0)
      return false;
    *dest++ = static_cast<char>(0x80 + found);
  }
  return true;
}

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

// The byte-order mark decides; without one the text is UTF-8 when it is valid
// UTF-8 and Windows-1252 otherwise.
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
  return DecodeCp1252(bytes);
}

// A Windows-1252 file that gets a character the code page lacks is written as
// UTF-8 instead (encoding is updated), so no character turns into "?".
QByteArray EncodeText(const QString &text, TIniEncoding &encoding) {
  switch (encoding) {
  case TIniEncoding::ieUtf16LE:
    return EncodeUtf16(text, false);
  case TIniEncoding::ieUtf16BE:
    return EncodeUtf16(text, true);
  case TIniEncoding::ieUtf8Bom:
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case TIniEncoding::ieAnsi: {
    QByteArray bytes;
    if (EncodeCp1252(text, bytes))
      return bytes;
    encoding = TIniEncoding::ieUtf8;
    return text.toUtf8();
  }
  case TIniEncoding::ieUtf8:
    break;
  }
  return text.toUtf8();
}

// --- Small text helpers ------------------------------------------------------

// Trims every character up to the blank, as the ini reader always has (tabs,
// control characters and NUL included; a no-break space stays).
QStringView TrimControls(QStringView s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && s[begin].unicode() <= 0x20)
    ++begin;
  while (end > begin && s[end - 1].unicode() <= 0x20)
    --end;
  return s.sliced(begin, end - begin);
}

QString NoLineBreaks(const QString &s) {
  if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')))
    return s;
  QString out = s;
  out.replace(QLatin1Char('\r'), QLatin1Char(' '));
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return out;
}

QString Fold(const QString &name) { return name.toCaseFolded(); }

int HexDigit(QChar ch) {
  const char16_t u = ch.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  return -1;
}

bool ParseHex(QStringView digits, quint64 limit, quint64 &value) {
  if (digits.isEmpty())
    return false;
  quint64 result = 0;
  for (const QChar ch : digits) {
    const int d = HexDigit(ch);
    if (d < 0 || result > (limit - quint64(d)) / 16)
      return false;
    result = result * 16 + quint64(d);
  }
  value = result;
  return true;
}

bool ParseDecimal(QStringView text, qint64 low, qint64 high, qint64 &value) {
  QStringView s = TrimControls(text);
  bool negative = false;
  if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
    negative = s.front() == QLatin1Char('-');
    s = s.sliced(1);
  }
  if (s.isEmpty())
    return false;
  const quint64 limit = negative ? quint64(-(low + 1)) + 1 : quint64(high);
  quint64 magnitude = 0;
  for (const QChar ch : s) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
      return false;
    const quint64 d = ch.unicode() - u'0';
    if (magnitude > (limit - d) / 10)
      return false;
    magnitude = magnitude * 10 + d;
  }
  value = negative ? qint64(0 - magnitude) : qint64(magnitude);
  return true;
}

bool HasHexPrefix(QStringView s) {
  return s.size() > 2 && s[0] == QLatin1Char('0') &&
         (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'));
}

// --- Files -------------------------------------------------------------------

// The Windows-style numbers the suite's callers test and show.
int WindowsError(int err, int fallback) {
  switch (err) {
  case ENOENT: return 2;
  case ENOTDIR: return 3;
  case EACCES: case EPERM: case EISDIR: return 5;
  case EROFS: return 19;
  case EBUSY: case ETXTBSY: return 32;
  case EINVAL: return 87;
  case ENOSPC: case EDQUOT: return 112;
  case ENAMETOOLONG: return 206;
  case EFBIG: return 223;
  default: return fallback;
  }
}
constexpr int ErrorReadFault = 30;
constexpr int ErrorWriteFault = 29;

QString SystemText(int err) { return qt_error_string(err); }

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

// Reads a regular file whole; 0 or an errno (ENOENT/ENOTDIR: the file is missing).
int ReadFileBytes(const QString &fileName, QByteArray &data) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the program on open.
  TFileHandle fd(::open(QFile::encodeName(fileName).constData(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

// Writes data to a temporary file beside the target and renames it over the
// target; 0 or an errno. On failure the target is untouched and no temporary
// file is left. The old file's mode and, where allowed, owner carry over; a
// symbolic link keeps pointing at the file, which is replaced.
int WriteFileAtomically(const QString &fileName, const QByteArray &data) {
  if (fileName.isEmpty())
    return ENOENT;
  QByteArray path = QFile::encodeName(fileName);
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
  const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
  // A hidden name that no file mask of the programs ("*.buj", "*.ini") matches.
  const QByteArray stem = dir + "/." + path.mid(slash + 1).left(200) + ".";
  TTempFile temp;
  for (int attempt = 0; temp.Fd.Get() < 0; ++attempt) {
    const QByteArray name =
        stem + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    // An existing file's secrets must not be readable while it is rewritten:
    // start private and take over its mode before any byte is written.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          exists ? 0600 : 0666);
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

} // namespace

// --- TMemIniFile -------------------------------------------------------------

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName) { LoadFromFile(); }

TMemIniFile::~TMemIniFile() = default;
TMemIniFile::TMemIniFile(TMemIniFile &&other) noexcept = default;
TMemIniFile &TMemIniFile::operator=(TMemIniFile &&other) noexcept = default;

void TMemIniFile::LoadFromFile() {
  if (FFileName.isEmpty())
    return;
  QByteArray bytes;
  const int err = ReadFileBytes(FFileName, bytes);
  if (err == ENOENT || err == ENOTDIR)
    return;
  if (err != 0)
    throw EIniOpenError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, SystemText(err)),
        WindowsError(err, ErrorReadFault));
  ParseText(DecodeText(bytes, FEncoding));
}

// Lines are trimmed; empty lines, comments (";") and lines before the first
// section are dropped; a repeated section continues the first one of its name.
void TMemIniFile::ParseText(QStringView text) {
  qsizetype current = -1;
  qsizetype pos = 0;
  const qsizetype size = text.size();
  while (pos < size) {
    qsizetype end = pos;
    while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
      ++end;
    const QStringView line = TrimControls(text.sliced(pos, end - pos));
    pos = end + 1;
    if (end < size && text[end] == QLatin1Char('\r') && pos < size && text[pos] == QLatin1Char('\n'))
      ++pos;

    if (line.isEmpty() || line.front() == QLatin1Char(';'))
      continue;
    if (line.size() >= 2 && line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
      const TIniSection &section = AddSection(TrimControls(line.sliced(1, line.size() - 2)).toString());
      current = &section - FSections.data();
      continue;
    }
    if (current < 0)
      continue;
    TIniSection &section = FSections[size_t(current)];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    TIniLine entry;
    if (eq >= 0) {
      entry.Key = TrimControls(line.first(eq)).toString();
      entry.Value = TrimControls(line.sliced(eq + 1)).toString();
      const QString folded = Fold(entry.Key);
      if (!section.KeyIndex.contains(folded))
        section.KeyIndex.insert(folded, qsizetype(section.Lines.size()));
    } else {
      entry.Key = line.toString();
      entry.HasSeparator = false;
    }
    section.Lines.push_back(std::move(entry));
  }
}

TMemIniFile::TIniSection &TMemIniFile::AddSection(const QString &name) {
  const QString folded = Fold(name);
  const auto it = FSectionIndex.constFind(folded);
  if (it != FSectionIndex.constEnd())
    return FSections[size_t(*it)];
  FSections.push_back(TIniSection{name, {}, {}});
  FSectionIndex.insert(folded, qsizetype(FSections.size() - 1));
  return FSections.back();
}

TMemIniFile::TIniSection *TMemIniFile::FindSection(const QString &section) {
  const auto it = FSectionIndex.constFind(Fold(section));
  return it == FSectionIndex.constEnd() ? nullptr : &FSections[size_t(*it)];
}

const TMemIniFile::TIniSection *TMemIniFile::FindSection(const QString &section) const {
  const auto it = FSectionIndex.constFind(Fold(section));
  return it == FSectionIndex.constEnd() ? nullptr : &FSections[size_t(*it)];
}

const TMemIniFile::TIniLine *TMemIniFile::FindLine(const QString &section, const QString &ident) const {
  const TIniSection *s = FindSection(section);
  if (!s)
    return nullptr;
  const auto it = s->KeyIndex.constFind(Fold(ident));
  return it == s->KeyIndex.constEnd() ? nullptr : &s->Lines[size_t(*it)];
}

void TMemIniFile::RebuildSectionIndex() {
  FSectionIndex.clear();
  for (size_t i = 0; i < FSections.size(); ++i)
    FSectionIndex.insert(Fold(FSections[i].Name), qsizetype(i));
}

QString TMemIniFile::ReadString(const QString &section, const QString &ident,
                                const QString &defaultValue) const {
  const TIniLine *line = FindLine(section, ident);
  if (!line)
    return defaultValue;
  const QString &value = line->Value;
  if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
    return value.sliced(1, value.size() - 2);
  return value;
}

int TMemIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  if (HasHexPrefix(text)) {
    quint64 bits = 0;
    return ParseHex(QStringView(text).sliced(2), 0xFFFFFFFFu, bits) ? int(quint32(bits)) : defaultValue;
  }
  qint64 value = 0;
  return ParseDecimal(text, INT_MIN, INT_MAX, value) ? int(value) : defaultValue;
}

bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value) {
  TIniSection &s = AddSection(NoLineBreaks(section));
  const QString key = NoLineBreaks(ident);
  const QString folded = Fold(key);
  const auto it = s.KeyIndex.constFind(folded);
  if (it != s.KeyIndex.constEnd()) {
    s.Lines[size_t(*it)].Value = NoLineBreaks(value);
  } else {
    s.Lines.push_back(TIniLine{key, NoLineBreaks(value), true});
    s.KeyIndex.insert(folded, qsizetype(s.Lines.size() - 1));
  }
  FModified = true;
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int value) {
  WriteString(section, ident, QString::number(value));
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TMemIniFile::ReadSections() const {
  QStringList names;
  names.reserve(qsizetype(FSections.size()));
  for (const TIniSection &s : FSections)
    names.append(s.Name);
  return names;
}

QStringList TMemIniFile::ReadSection(const QString &section) const {
  QStringList keys;
  if (const TIniSection *s = FindSection(section))
    for (const TIniLine &line : s->Lines)
      if (line.HasSeparator)
        keys.append(line.Key);
  return keys;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const {
  QStringList lines;
  if (const TIniSection *s = FindSection(section))
    for (const TIniLine &line : s->Lines)
      lines.append(line.HasSeparator ? line.Key + QLatin1Char('=') + line.Value : line.Key);
  return lines;
}

bool TMemIniFile::SectionExists(const QString &section) const { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(const QString &section, const QString &ident) const {
  return FindLine(section, ident) != nullptr;
}

void TMemIniFile::EraseSection(const QString &section) {
  const auto it = FSectionIndex.constFind(Fold(section));
  if (it == FSectionIndex.constEnd())
    return;
  FSections.erase(FSections.begin() + *it);
  RebuildSectionIndex();
  FModified = true;
}

// Every line of the key goes, so a repeated key of a hand-edited file cannot
// come back into view after the delete.
void TMemIniFile::DeleteKey(const QString &section, const QString &ident) {
  TIniSection *s = FindSection(section);
  const QString folded = Fold(ident);
  if (!s || !s->KeyIndex.contains(folded))
    return;
  std::erase_if(s->Lines, [&](const TIniLine &line) {
    return line.HasSeparator && Fold(line.Key) == folded;
  });
  s->KeyIndex.clear();
  for (size_t i = 0; i < s->Lines.size(); ++i)
    if (s->Lines[i].HasSeparator)
      s->KeyIndex.insert(Fold(s->Lines[i].Key), qsizetype(i)); // keeps the first on repeats
  FModified = true;
}

void TMemIniFile::ClearSection(const QString &section) {
  if (TIniSection *s = FindSection(section)) {
    s->Lines.clear();
    s->KeyIndex.clear();
    FModified = true;
  }
}

void TMemIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
  FModified = true;
}

QString TMemIniFile::ComposeText() const {
  const QLatin1StringView lineEnd("\r\n");
  QString text;
  for (const TIniSection &s : FSections) {
    text += QLatin1Char('[') + s.Name + QLatin1Char(']') + lineEnd;
    for (const TIniLine &line : s.Lines) {
      text += line.Key;
      if (line.HasSeparator)
        text += QLatin1Char('=') + line.Value;
      text += lineEnd;
    }
    text += lineEnd;
  }
  return text;
}

void TMemIniFile::UpdateFile() {
  TIniEncoding encoding = FEncoding;
  const QByteArray bytes = EncodeText(ComposeText(), encoding);
  if (const int err = WriteFileAtomically(FFileName, bytes))
    throw EIniWriteError(QStringLiteral("Error writing to \"%1\"").arg(FFileName),
                         WindowsError(err, ErrorWriteFault), SystemText(err));
  FEncoding = encoding;
  FModified = false;
}

// --- TUnicodeIniFile ---------------------------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const QString &fileName, bool readOnly)
    : TMemIniFile(fileName), FReadOnly(readOnly), FPending(!readOnly),
      FUncaughtAtStart(std::uncaught_exceptions()) {}

TUnicodeIniFile::TUnicodeIniFile(TUnicodeIniFile &&other) noexcept
    : TMemIniFile(std::move(other)), FReadOnly(other.FReadOnly), FPending(other.FPending),
      FUncaughtAtStart(std::uncaught_exceptions()) {
  // The moved-from shell must not write on destruction.
  other.FReadOnly = true;
  other.FPending = false;
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &fileName) {
  return TUnicodeIniFile(fileName, true);
}

TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const QString &fileName, bool clearEntries) {
  TUnicodeIniFile ini(fileName, false);
  if (clearEntries)
    ini.Clear();
  ini.SetEncoding(TIniEncoding::ieUtf16LE);
  if (clearEntries || !ini.ValueExists(UnicodeSection(), EncodingKey()))
    ini.WriteString(UnicodeSection(), EncodingKey(), Utf16LEName());
  return ini;
}

TUnicodeIniFile::~TUnicodeIniFile() {
  if (FReadOnly || !(FPending || Modified()))
    return;
  if (std::uncaught_exceptions() > FUncaughtAtStart) {
    qWarning("Settings file \"%s\" not written: its update was interrupted",
             qUtf8Printable(FileName()));
    return;
  }
  try {
    UpdateFile();
  } catch (const std::exception &e) {
    qWarning("%s", e.what());
  }
}

void TUnicodeIniFile::UpdateFile() {
  if (FReadOnly)
    return;
  FPending = false;
  try {
    TMemIniFile::UpdateFile();
  } catch (...) {
    // The caller has the failure; the destructor does not try again.
    SetModified(false);
    throw;
  }
}

void TUnicodeIniFile::WriteProgramInfo(const QString &ident, const QString &value) {
  WriteString(UnicodeSection(), ident, value);
}

qint64 TUnicodeIniFile::ReadInt64(const QString &section, const QString &ident,
                                  qint64 defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  if (HasHexPrefix(text)) {
    quint64 bits = 0;
    return ParseHex(QStringView(text).sliced(2), ~quint64(0), bits) ? qint64(bits) : defaultValue;
  }
  qint64 value = 0;
  return ParseDecimal(text, LLONG_MIN, LLONG_MAX, value) ? value : defaultValue;
}

void TUnicodeIniFile::WriteInt64(const QString &section, const QString &ident, qint64 value) {
  WriteString(section, ident, QString::number(value));
}

void TUnicodeIniFile::EraseSectionValues(const QString &section) { ClearSection(section); }

// --- One-shot functions ------------------------------------------------------

namespace {

template <typename T, typename TRead>
T ReadOneValue(const QString &fileName, const T &defaultValue, TRead read) {
  if (fileName.isEmpty())
    return defaultValue;
  try {
    const TMemIniFile ini(fileName);
    return read(ini);
  } catch (const EIniOpenError &) {
    return defaultValue;
  }
}

// change returns whether it changed anything; only then is the file written.
template <typename TChange>
bool ChangeOneValue(const QString &fileName, QString *errorText, TChange change) {
  try {
    TMemIniFile ini(fileName);
    if (change(ini))
      ini.UpdateFile();
    return true;
  } catch (const EIniOpenError &e) {
    if (errorText)
      *errorText = e.Message();
  } catch (const EIniWriteError &e) {
    if (errorText)
      *errorText = e.Message() + QStringLiteral(". ") + e.SystemText();
  }
  return false;
}

} // namespace

QString ReadIniString(const QString &fileName, const QString &section, const QString &ident,
                      const QString &defaultValue) {
  return ReadOneValue<QString>(fileName, defaultValue, [&](const TMemIniFile &ini) {
    return ini.ReadString(section, ident, defaultValue);
  });
}

int ReadIniInteger(const QString &fileName, const QString &section, const QString &ident,
                   int defaultValue) {
  return ReadOneValue<int>(fileName, defaultValue, [&](const TMemIniFile &ini) {
    return ini.ReadInteger(section, ident, defaultValue);
  });
}

bool ReadIniBool(const QString &fileName, const QString &section, const QString &ident,
                 bool defaultValue) {
  return ReadOneValue<bool>(fileName, defaultValue, [&](const TMemIniFile &ini) {
    return ini.ReadBool(section, ident, defaultValue);
  });
}

bool WriteIniString(const QString &fileName, const QString &section, const QString &ident,
                    const QString &value, QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    ini.WriteString(section, ident, value);
    return true;
  });
}

bool WriteIniInteger(const QString &fileName, const QString &section, const QString &ident,
                     int value, QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    ini.WriteInteger(section, ident, value);
    return true;
  });
}

bool WriteIniBool(const QString &fileName, const QString &section, const QString &ident,
                  bool value, QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    ini.WriteBool(section, ident, value);
    return true;
  });
}

bool DeleteIniKey(const QString &fileName, const QString &section, const QString &ident,
                  QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    if (!ini.ValueExists(section, ident))
      return false;
    ini.DeleteKey(section, ident);
    return true;
  });
}

} // namespace kelbrin
