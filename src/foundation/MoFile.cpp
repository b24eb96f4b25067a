/*
 * Parses a compiled message catalogue held in memory into a hash from source text to translation
 * and answers lookups from it. LoadFromFile only guards and reads the file, then hands the bytes
 * to LoadFromData, which checks them, collects the raw pairs, learns the charset from the header
 * entry and only then decodes and stores the translations. Because storing starts after the last
 * check, each refusal leaves the catalogue empty. The lookups depend on two choices made while
 * loading: keys are cut at their first NUL, and the plural forms of one entry stay together in a
 * single string.
 */
#include "foundation/MoFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <vector>

namespace kelbrin {

namespace {

constexpr quint32 MoMagic = 0x950412de;
constexpr quint32 MoMagicSwapped = 0xde120495;
// The words read from fixed offsets 0 to 16 all lie within these 28 bytes, so one size check
// covers them.
constexpr qint64 MoHeaderSize = 28;

// A pair still in the file's encoding; it has to wait because the header that names the charset
// may come after it.
struct TRawEntry {
  QByteArray Key;
  QByteArray Value;
};

// Returns false in every case, so a caller can report the reason and leave with one return
// statement.
bool Fail(QString *errorText, const QString &reason) {
  if (errorText != nullptr)
    *errorText = reason;
  return false;
}

// The value of "name: value" among the lines of a catalogue header.
QString FindHeaderField(const QString &header, const QString &name) {
  const QStringList lines = header.split(u'\n');
  for (const QString &line : lines) {
    // Cutting at the first colon keeps later colons in the value. A line without a name in front
    // of its colon is passed over, and the first matching line wins.
    const qsizetype colon = line.indexOf(u':');
    if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return QString();
}

// "name=value" inside a header field such as "text/plain; charset=UTF-8".
QString FindParameter(const QString &field, const QString &name) {
  // For "nplurals=2; plural=n != 1" the parts are split at ";" and each at its first "=", so
  // asking for "nplurals" gives "2".
  const QStringList parts = field.split(u';');
  for (const QString &part : parts) {
    const qsizetype eq = part.indexOf(u'=');
    if (eq > 0 && part.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return part.mid(eq + 1).trimmed();
  }
  return QString();
}

bool IsLatin1Charset(const QString &charset) {
  const QString c = charset.toLower();
  return c == u"iso-8859-1" || c == u"iso8859-1" || c == u"latin1" || c == u"latin-1";
}

} // namespace

void TMoCatalog::Clear() {
  FEntries.clear();
  FHeader.clear();
  FPluralCount = 2;
}

bool TMoCatalog::LoadFromFile(const QString &fileName, QString *errorText) {
  Clear();
  // Never open a FIFO or device: reading it could wait for ever.
  if (!QFileInfo(fileName).isFile())
    return Fail(errorText, QStringLiteral("not a regular file"));
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(errorText, file.errorString());
  if (file.size() > MaxFileSize)
    return Fail(errorText, QStringLiteral("file too large"));
  // Asking for one byte more than the limit shows a file that grew after the size check: the
  // result is then longer than MaxFileSize and is refused below.
  const QByteArray data = file.read(MaxFileSize + 1);
  if (file.error() != QFileDevice::NoError)
    return Fail(errorText, file.errorString());
  if (data.size() > MaxFileSize)
    return Fail(errorText, QStringLiteral("file too large"));
  return LoadFromData(data, errorText);
}

bool TMoCatalog::LoadFromData(const QByteArray &data, QString *errorText) {
  Clear();
  const qint64 size = data.size();
  const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
  if (size < MoHeaderSize)
    return Fail(errorText, QStringLiteral("file too short for a message catalogue"));

  const quint32 magic = qFromLittleEndian<quint32>(bytes);
  if (magic != MoMagic && magic != MoMagicSwapped)
    return Fail(errorText, QStringLiteral("not a message catalogue (wrong magic number)"));
  // The magic number has been read as little-endian, so finding it swapped means that the file's
  // words are big-endian.
  const bool bigEndian = magic == MoMagicSwapped;
  // Every read below lies inside the file: offsets are checked first.
  const auto word = [&](qint64 offset) -> quint32 {
    return bigEndian ? qFromBigEndian<quint32>(bytes + offset)
                     : qFromLittleEndian<quint32>(bytes + offset);
  };

  // The major revision is the upper half of the word, so 0x00010001 gives 1 and passes, while
  // 0x00020000 gives 2 and is refused.
  if ((word(4) >> 16) > 1)
    return Fail(errorText, QStringLiteral("unknown catalogue revision"));
  // The 32-bit words are widened to 64 bits, so the sums and products in the range checks cannot
  // wrap round and slip under size.
  const qint64 count = word(8);
  const qint64 keyTable = word(12);
  const qint64 valueTable = word(16);
  if (keyTable + count * 8 > size || valueTable + count * 8 > size)
    return Fail(errorText, QStringLiteral("string table past the end of the file"));

  std::vector<TRawEntry> raw;
  // The table check above limits count to an eighth of the file size, so a damaged count cannot
  // ask for a huge allocation.
  raw.reserve(size_t(count));
  QByteArray headerBytes;
  for (qint64 i = 0; i < count; ++i) {
    // Each table row is eight bytes, the length first and then the offset.
    const qint64 keyLength = word(keyTable + i * 8);
    const qint64 keyOffset = word(keyTable + i * 8 + 4);
    const qint64 valueLength = word(valueTable + i * 8);
    const qint64 valueOffset = word(valueTable + i * 8 + 4);
    if (keyOffset + keyLength > size || valueOffset + valueLength > size)
      return Fail(errorText, QStringLiteral("string %1 lies past the end of the file").arg(i));
    QByteArray key(data.constData() + keyOffset, qsizetype(keyLength));
    const qsizetype nul = key.indexOf('\0');
    if (nul >= 0)
      key.truncate(nul); // a plural entry is found by its singular text
    QByteArray value(data.constData() + valueOffset, qsizetype(valueLength));
    // The entry with the empty key is the header. The first one with content is kept, and none of
    // them becomes a translation.
    if (key.isEmpty()) {
      if (headerBytes.isEmpty())
        headerBytes = value;
      continue;
    }
    // A value starting with NUL is a plural entry whose first form is empty; it is dropped even if
    // later forms have text.
    if (value.isEmpty() || value.startsWith('\0'))
      continue; // untranslated
    raw.push_back({std::move(key), std::move(value)});
  }

  // The charset must be known before the header can be decoded properly, so the header is first
  // read as UTF-8. The field names and charset names looked for are ASCII, which reads the same in
  // both encodings.
  const QString charset =
      FindParameter(FindHeaderField(QString::fromUtf8(headerBytes), QStringLiteral("Content-Type")),
                    QStringLiteral("charset"));
  const bool latin1 = IsLatin1Charset(charset);
  const auto decode = [latin1](const QByteArray &text) {
    return latin1 ? QString::fromLatin1(text) : QString::fromUtf8(text);
  };
  FHeader = decode(headerBytes);
  bool ok = false;
  const int plurals = FindParameter(FindHeaderField(FHeader, QStringLiteral("Plural-Forms")),
                                    QStringLiteral("nplurals"))
                          .toInt(&ok);
  // A count that is not a number or lies outside 1 to 16 falls back to 2.
  FPluralCount = ok && plurals >= 1 && plurals <= 16 ? plurals : 2;

  FEntries.reserve(qsizetype(raw.size()));
  for (const TRawEntry &entry : raw) {
    // The first entry with a key wins. Duplicates can arise from the cut at NUL, when a plain text
    // equals the singular of a plural entry.
    if (!FEntries.contains(entry.Key))
      FEntries.insert(entry.Key, decode(entry.Value));
  }
  return true;
}

bool TMoCatalog::Lookup(QByteArrayView msgid, QString &translation) const {
  const auto it = FEntries.constFind(msgid.toByteArray());
  if (it == FEntries.constEnd())
    return false;
  // The plural forms are stored in one string, so everything from the first U+0000 on is left out.
  const qsizetype nul = it->indexOf(QChar(0));
  translation = nul < 0 ? *it : it->left(nul);
  return true;
}

bool TMoCatalog::LookupPlural(QByteArrayView msgid, quint64 n, QString &translation) const {
  const auto it = FEntries.constFind(msgid.toByteArray());
  if (it == FEntries.constEnd())
    return false;
  const QStringList forms = it->split(QChar(0));
  const int index = PluralIndex(n);
  // An empty form counts as missing, and translation is then left unchanged, so the caller can
  // keep its own fallback text in it.
  if (index >= forms.size() || forms.at(index).isEmpty())
    return false;
  translation = forms.at(index);
  return true;
}

int TMoCatalog::PluralIndex(quint64 n) const {
  return FPluralCount == 1 || n == 1 ? 0 : 1;
}

QString TMoCatalog::HeaderField(const QString &name) const {
  return FindHeaderField(FHeader, name);
}

} // namespace kelbrin
