/*
 * Keeps an ini file as a vector of sections, each a vector of lines, so that order and repeated
 * keys survive a rewrite. Loading runs from ReadFileBytes through DecodeText to ParseText; saving
 * runs from ComposeText through EncodeText to WriteFileAtomically. Look-ups go through FindSection
 * and KeyLine, which use case-folded hash indexes for larger data and a plain scan for small data,
 * so code that removes sections or lines must bring the indexes up to date. TUnicodeIniFile adds a
 * write on destruction, steered by FReadOnly, FPending and the modified flag. The one-shot
 * functions load a fresh TMemIniFile for a single value.
 */
#include "foundation/IniFileUtils.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileStorage.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <cerrno>
#include <climits>
#include <exception>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

using namespace inifile;

// Mode 0644 passes, since 0644 & 0022 is 0; 0664 fails on the group bit 0020. The owner is
// compared with the effective user id, the one that file access is judged by.
bool OnlyOwnerMayChange(const TFileWriters &writers) {
  if (!writers.Known)
    return true;
  const bool owner = writers.Owner == 0 || writers.Owner == quint32(::geteuid());
  return owner && (writers.Mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

QString UnicodeSection() {
  return QStringLiteral("Unicode");
}
QString EncodingKey() {
  return QStringLiteral("Encoding");
}
QString Utf16LEName() {
  return QStringLiteral("UTF-16LE");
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

// Text without a break is returned as it is, sharing its data. Each break character becomes its
// own blank, so CR LF turns into two blanks.
QString NoLineBreaks(const QString &s) {
  if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')))
    return s;
  QString out = s;
  out.replace(QLatin1Char('\r'), QLatin1Char(' '));
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return out;
}

// Both indexes are keyed by this form, so every insert and every hash look-up must fold the name
// first.
QString Fold(const QString &name) {
  return name.toCaseFolded();
}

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

// The test comes before the multiplication, so result never overflows. With limit 0xFFFFFFFF,
// 0x0FFFFFFF followed by F still passes, as (limit - 15) / 16 is 0x0FFFFFFF, while 0x10000000
// followed by any digit is refused. The limit must be at least 15, or limit - d would wrap.
// Leading zeros do no harm, and value is set only on success.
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
  // One sign at most is taken; a second sign, or a blank after the sign, fails the digit test
  // below.
  if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
    negative = s.front() == QLatin1Char('-');
    s = s.sliced(1);
  }
  if (s.isEmpty())
    return false;
  // The negative range reaches one further than the positive one. Adding 1 before negating avoids
  // the overflow of -low: INT_MIN gives 2147483647 + 1 = 2147483648.
  const quint64 limit = negative ? quint64(-(low + 1)) + 1 : quint64(high);
  quint64 magnitude = 0;
  for (const QChar ch : s) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
      return false;
    const quint64 d = ch.unicode() - u'0';
    // For INT_MAX, 214748364 followed by 8 is refused because (2147483647 - 8) / 10 is 214748363;
    // followed by 7 it passes.
    if (magnitude > (limit - d) / 10)
      return false;
    magnitude = magnitude * 10 + d;
  }
  // The subtraction is unsigned, so a magnitude of 2^63 wraps to the bit pattern of LLONG_MIN,
  // where negating a qint64 would overflow.
  value = negative ? qint64(0 - magnitude) : qint64(magnitude);
  return true;
}

// A bare "0x" does not count as a prefix; it goes to ParseDecimal, which fails on the "x", and the
// caller's default results.
bool HasHexPrefix(QStringView s) {
  return s.size() > 2 && s[0] == QLatin1Char('0') &&
         (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'));
}

} // namespace

// --- TMemIniFile -------------------------------------------------------------

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName) {
  // An exception from here means the object never came to be. No destructor of a derived class
  // runs then, so a file that could not be read is not written over.
  LoadFromFile();
}

TMemIniFile::~TMemIniFile() = default;
TMemIniFile::TMemIniFile(TMemIniFile &&other) noexcept = default;
TMemIniFile &TMemIniFile::operator=(TMemIniFile &&other) noexcept = default;

void TMemIniFile::LoadFromFile() {
  if (FFileName.isEmpty())
    return;
  QByteArray bytes;
  const int err = ReadFileBytes(FFileName, bytes, &FWriters);
  // A missing file leaves the defaults in place: no sections, UTF-8, and writers with Known false.
  // ENOTDIR is the case where a parent in the path is no folder.
  if (err == ENOENT || err == ENOTDIR)
    return;
  if (err != 0)
    throw EIniOpenError(
        QStringLiteral("Cannot open file \"%1\". %2")
            .arg(FFileName, err == EFBIG ? QStringLiteral("The file is larger than %1 MiB, more "
                                                          "than any settings, task or job file "
                                                          "holds.")
                                               .arg(MaxIniFileSize >> 20)
                                         : SystemText(err)),
        WindowsError(err, ErrorReadFault));
  // Parsing adds sections and lines without touching FModified, so a freshly loaded ini counts as
  // unchanged.
  ParseText(DecodeText(bytes, FEncoding));
}

// Lines are trimmed; empty lines, comments (";") and lines before the first
// section are dropped; a repeated section continues the first one of its name.
void TMemIniFile::ParseText(QStringView text) {
  // The open section is remembered by index, not by pointer, because AddSection may reallocate
  // FSections. -1 means no section line has been seen yet.
  qsizetype current = -1;
  qsizetype pos = 0;
  const qsizetype size = text.size();
  while (pos < size) {
    qsizetype end = pos;
    while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
      ++end;
    const QStringView line = TrimControls(text.sliced(pos, end - pos));
    // A CR LF pair counts as one break, and a lone CR or LF ends a line too. After the last line
    // pos may be size + 1, which ends the loop.
    pos = end + 1;
    if (end < size && text[end] == QLatin1Char('\r') && pos < size &&
        text[pos] == QLatin1Char('\n'))
      ++pos;

    if (line.isEmpty() || line.front() == QLatin1Char(';'))
      continue;
    // "[]" opens a section with an empty name. "[a" and "[a]=b" are no section lines: the first is
    // kept as a line without a separator, the second gives the key "[a]".
    if (line.size() >= 2 && line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
      const TIniSection &section =
          AddSection(TrimControls(line.sliced(1, line.size() - 2)).toString());
      // AddSection may have returned an earlier section of the same name, so the index is worked
      // out from the element's address, which the contiguous vector allows.
      current = &section - FSections.data();
      continue;
    }
    if (current < 0)
      continue;
    TIniSection &section = FSections[size_t(current)];
    // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c". A line
    // without one is stored whole in Key; look-ups skip it and ComposeText writes it back.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    TIniLine entry;
    if (eq >= 0) {
      entry.Key = TrimControls(line.first(eq)).toString();
      entry.Value = TrimControls(line.sliced(eq + 1)).toString();
    } else {
      entry.Key = line.toString();
      entry.HasSeparator = false;
    }
    AddLine(section, std::move(entry));
  }
}

// A section of a few lines is searched line by line: a hash of its own
// would cost far more memory than its lines, many times the size of a file
// of small sections. KeyIndex is complete exactly when the section has more.
constexpr size_t SmallSection = 8;

void TMemIniFile::AddLine(TIniSection &section, TIniLine &&line) {
  // Up to eight lines there is no index. The ninth line makes IndexKeys enter all of them at once,
  // and from the tenth on only the new line is entered. The parameter has been moved from, so the
  // test below reads the stored copy.
  section.Lines.push_back(std::move(line));
  if (section.Lines.size() == SmallSection + 1)
    IndexKeys(section);
  else if (section.Lines.size() > SmallSection && section.Lines.back().HasSeparator)
    IndexKey(section, section.Lines.size() - 1);
}

void TMemIniFile::IndexKey(TIniSection &section, size_t line) {
  // Lines must be entered in ascending order, as only the first occurrence is kept. That makes the
  // index agree with the scan in KeyLine, which also stops at the first match.
  const QString folded = Fold(section.Lines[line].Key);
  if (!section.KeyIndex.contains(folded)) // the first line of a repeated key
    section.KeyIndex.insert(folded, qsizetype(line));
}

void TMemIniFile::IndexKeys(TIniSection &section) {
  // Starting from empty matters after a deletion: line numbers have shifted, and a section that
  // shrank to eight lines or fewer must end up without an index.
  section.KeyIndex.clear();
  if (section.Lines.size() <= SmallSection)
    return;
  for (size_t i = 0; i < section.Lines.size(); ++i)
    if (section.Lines[i].HasSeparator)
      IndexKey(section, i);
}

qsizetype TMemIniFile::KeyLine(const TIniSection &section, const QString &key) {
  if (section.Lines.size() > SmallSection) {
    const auto it = section.KeyIndex.constFind(Fold(key));
    return it == section.KeyIndex.constEnd() ? -1 : *it;
  }
  // Compared case-blind in place: no folded copy of every key for each look-up.
  for (size_t i = 0; i < section.Lines.size(); ++i)
    if (section.Lines[i].HasSeparator &&
        section.Lines[i].Key.compare(key, Qt::CaseInsensitive) == 0)
      return qsizetype(i);
  return -1;
}

// The returned reference holds only until the next section is added or erased. Unlike KeyIndex,
// FSectionIndex is filled from the first section on, so it can be relied on here for any number of
// them. A repeated name keeps its first spelling.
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
  // Dropping const is allowed because this overload is called on an object that is not const
  // itself.
  return const_cast<TIniSection *>(std::as_const(*this).FindSection(section));
}

const TMemIniFile::TIniSection *TMemIniFile::FindSection(const QString &section) const {
  // A file of a few sections (a task file) is searched in place, without a
  // folded copy of the name for each key read; the first of two sections
  // whose names fold alike is the one kept (AddSection).
  if (FSections.size() <= SmallSection) {
    for (const TIniSection &s : FSections)
      if (s.Name.compare(section, Qt::CaseInsensitive) == 0)
        return &s;
    return nullptr;
  }
  const auto it = FSectionIndex.constFind(Fold(section));
  return it == FSectionIndex.constEnd() ? nullptr : &FSections[size_t(*it)];
}

// The pointer refers into the vectors, so any added or erased section or line may invalidate it.
const TMemIniFile::TIniLine *TMemIniFile::FindLine(const QString &section,
                                                   const QString &ident) const {
  const TIniSection *s = FindSection(section);
  if (!s)
    return nullptr;
  const qsizetype line = KeyLine(*s, ident);
  return line < 0 ? nullptr : &s->Lines[size_t(line)];
}

void TMemIniFile::RebuildSectionIndex() {
  FSectionIndex.clear();
  // Folded names are unique, since sections are added only through AddSection, so no entry
  // overwrites another.
  for (size_t i = 0; i < FSections.size(); ++i)
    FSectionIndex.insert(Fold(FSections[i].Name), qsizetype(i));
}

QString TMemIniFile::ReadString(const QString &section, const QString &ident,
                                const QString &defaultValue) const {
  const TIniLine *line = FindLine(section, ident);
  if (!line)
    return defaultValue;
  const QString &value = line->Value;
  // Only the outermost pair goes: ""a"" gives "a" with its quotes. A single quote character is too
  // short to be a pair and stays.
  if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
    return value.sliced(1, value.size() - 2);
  return value;
}

int TMemIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  // The hexadecimal form is a 32-bit pattern, so 0xFFFFFFFF reads as -1 and 0x100000000 gives the
  // default. A missing key arrives as an empty text, which ParseDecimal refuses, so it ends in the
  // default too.
  if (HasHexPrefix(text)) {
    quint64 bits = 0;
    return ParseHex(QStringView(text).sliced(2), 0xFFFFFFFFu, bits) ? int(quint32(bits))
                                                                    : defaultValue;
  }
  qint64 value = 0;
  return ParseDecimal(text, INT_MIN, INT_MAX, value) ? int(value) : defaultValue;
}

bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const {
  // Any number but 0 counts as true. Words such as "true" or "yes" are no numbers and give the
  // default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value) {
  // The names are cleaned before the look-up, so they are compared in the form in which they are
  // stored. Of a repeated key only the first line changes, the one ReadString finds. The ini
  // counts as modified even when the new value equals the old.
  TIniSection &s = AddSection(NoLineBreaks(section));
  const QString key = NoLineBreaks(ident);
  const qsizetype line = KeyLine(s, key);
  if (line >= 0)
    s.Lines[size_t(line)].Value = NoLineBreaks(value);
  else
    AddLine(s, TIniLine{key, NoLineBreaks(value), true});
  FModified = true;
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int value) {
  WriteString(section, ident, QString::number(value));
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// ParseText trims NUL characters at both ends of a value, so in a loaded file only those inside a
// value are found.
QString TMemIniFile::KeyHoldingNul() const {
  for (const TIniSection &s : FSections)
    for (const TIniLine &line : s.Lines)
      if (line.HasSeparator && line.Value.contains(QChar(u'\0')))
        return u'[' + s.Name + QStringLiteral("] ") + line.Key;
  return QString();
}

QString NulValueProblem(const TMemIniFile &ini) {
  const QString key = ini.KeyHoldingNul();
  // KeyHoldingNul always puts brackets around the section name, so an empty result cannot be
  // mistaken for a key with an empty name.
  return key.isEmpty()
             ? QString()
             : SafeFormat(_("The value of %s holds a NUL character."), {DisplayPath(key)});
}

QStringList TMemIniFile::ReadSections() const {
  QStringList names;
  names.reserve(qsizetype(FSections.size()));
  for (const TIniSection &s : FSections)
    names.append(s.Name);
  return names;
}

// A repeated key is listed once for each of its lines. A missing section and one without keys both
// give an empty list; SectionExists tells them apart.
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

bool TMemIniFile::SectionExists(const QString &section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &ident) const {
  return FindLine(section, ident) != nullptr;
}

void TMemIniFile::EraseSection(const QString &section) {
  const auto it = FSectionIndex.constFind(Fold(section));
  if (it == FSectionIndex.constEnd())
    return;
  // The position is read from the index before the rebuild clears it. Erasing moves each later
  // section down by one, which leaves their old index entries wrong until RebuildSectionIndex has
  // run.
  FSections.erase(FSections.begin() + *it);
  RebuildSectionIndex();
  FModified = true;
}

// Every line of the key goes, so a repeated key of a hand-edited file cannot
// come back into view after the delete.
void TMemIniFile::DeleteKey(const QString &section, const QString &ident) {
  TIniSection *s = FindSection(section);
  // Returning early leaves FModified alone, so deleting an absent key does not by itself cause a
  // write.
  if (!s || KeyLine(*s, ident) < 0)
    return;
  const QString folded = Fold(ident);
  std::erase_if(s->Lines, [&](const TIniLine &line) {
    return line.HasSeparator && Fold(line.Key) == folded;
  });
  // Must follow the erase, because the lines behind a removed one have new numbers.
  IndexKeys(*s);
  FModified = true;
}

void TMemIniFile::ClearSection(const QString &section) {
  if (TIniSection *s = FindSection(section)) {
    s->Lines.clear();
    s->KeyIndex.clear();
    FModified = true;
  }
}

// File name, encoding and writers stay as they were, so a later UpdateFile still goes to the same
// file.
void TMemIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
  FModified = true;
}

// A section A with k=v becomes "[A]", "k=v" and an empty line, each ended by CR LF. Comments and
// the blanks around "=" were dropped in ParseText, so a rewrite does not bring them back; an ini
// without sections gives an empty text.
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
  // EncodeText may switch the encoding, so it works on a copy. FEncoding takes the new value only
  // after the write has succeeded; on failure it stays as it was, and so does FModified.
  TIniEncoding encoding = FEncoding;
  const QByteArray bytes = EncodeText(ComposeText(), encoding);
  // Settings, task and job files may hold stored passwords, which only
  // the file's mode protects: never readable by other users.
  TReplaceOptions options;
  options.AllowedBits = 0600;
  options.SyncFolder = FSyncFolder;
  if (const int err = WriteFileAtomically(FFileName, bytes, options))
    throw EWriteError(QStringLiteral("Error writing to \"%1\"").arg(FFileName),
                      WindowsError(err, ErrorWriteFault), SystemText(err));
  FEncoding = encoding;
  FModified = false;
}

// --- TUnicodeIniFile ---------------------------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const QString &fileName, bool readOnly)
    : TMemIniFile(fileName), FReadOnly(readOnly), FPending(!readOnly),
      FUncaughtAtStart(std::uncaught_exceptions()) {}

// The base constructor takes over only the TMemIniFile part, so the flags of other can still be
// read afterwards. The exception count is taken anew, because the new object starts its life here.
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
  // Set after loading, which has put the encoding found in the file into FEncoding.
  ini.SetEncoding(TIniEncoding::ieUtf16LE);
  if (clearEntries || !ini.ValueExists(UnicodeSection(), EncodingKey()))
    ini.WriteString(UnicodeSection(), EncodingKey(), Utf16LEName());
  return ini;
}

TUnicodeIniFile::~TUnicodeIniFile() {
  if (FReadOnly || !(FPending || Modified()))
    return;
  // The count is compared with the one at construction, not with 0. An instance made and destroyed
  // inside clean-up code that runs during another exception can therefore still write its file.
  if (std::uncaught_exceptions() > FUncaughtAtStart) {
    qWarning("Settings file \"%s\" not written: its update was interrupted",
             qUtf8Printable(FileName()));
    return;
  }
  // An exception leaving a destructor would end the program, so a failed write is only logged.
  try {
    UpdateFile();
  } catch (const std::exception &e) {
    qWarning("%s", e.what());
  }
}

void TUnicodeIniFile::UpdateFile() {
  if (FReadOnly)
    return;
  // Cleared before the attempt, so the destructor does not repeat a write that failed. A change
  // made afterwards sets the modified flag and makes the destructor write again.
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
  // As in ReadInteger, but with a 64-bit pattern: 0xFFFFFFFFFFFFFFFF reads as -1, and a
  // seventeenth significant digit gives the default.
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

void TUnicodeIniFile::EraseSectionValues(const QString &section) {
  ClearSection(section);
}

// --- One-shot functions ------------------------------------------------------

namespace {

template <typename T, typename TRead>
T ReadOneValue(const QString &fileName, const T &defaultValue, TRead read) {
  // Only EIniOpenError turns into the default here; other exceptions, such as a failed allocation,
  // reach the caller.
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
  // A file that exists but cannot be read throws in the constructor, before change runs, so it is
  // not replaced by an almost empty one. errorText is left alone on success.
  try {
    TMemIniFile ini(fileName);
    if (change(ini))
      ini.UpdateFile();
    return true;
  } catch (const EIniOpenError &e) {
    if (errorText)
      *errorText = e.Message();
  } catch (const EWriteError &e) {
    if (errorText)
      *errorText = e.Message() + QStringLiteral(". ") + e.SystemText();
  }
  return false;
}

} // namespace

QString ReadIniString(const QString &fileName, const QString &section, const QString &ident,
                      const QString &defaultValue) {
  return ReadOneValue<QString>(fileName, defaultValue, [&](const TMemIniFile &ini) {
    // The default is needed twice: ReadOneValue gives it when the file cannot be used, ReadString
    // when the section or key is missing.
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
  // Each call reads and rewrites the whole file, so several values are better set through one
  // TMemIniFile and a single UpdateFile. The lambda may capture by reference because it runs
  // before the call returns.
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

bool WriteIniBool(const QString &fileName, const QString &section, const QString &ident, bool value,
                  QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    ini.WriteBool(section, ident, value);
    return true;
  });
}

bool DeleteIniKey(const QString &fileName, const QString &section, const QString &ident,
                  QString *errorText) {
  return ChangeOneValue(fileName, errorText, [&](TMemIniFile &ini) {
    // DeleteKey does not report whether it found anything, so the key is looked up first; false
    // then skips the write, and the function still returns true.
    if (!ini.ValueExists(section, ident))
      return false;
    ini.DeleteKey(section, ident);
    return true;
  });
}

} // namespace kelbrin
