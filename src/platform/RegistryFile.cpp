/*
 * Keeps registry-like keys and values in an ini file that is parsed anew for each call. Load
 * splits the file into sections of raw lines, and the readers parse entries out of those lines
 * only when they look for one. The writers hand a change function to Modify, which locks, loads,
 * applies the change and replaces the file, so a change always starts from what is on disk at that
 * moment. The escape functions keep each name and value on one line and must stay exact inverses
 * of each other for what the writers produce.
 */
#include "platform/RegistryFile.h"

#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"
#include "platform/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <mutex>
#include <vector>

namespace kelbrin {

namespace {

// Guards the two overrides below, which any thread may read or set.
std::mutex GPathMutex;
QString GUserOverride;
QString GMachineOverride;

const QString KSubFolder = QStringLiteral("KelbrinBackup6");
const QString KFileName = QStringLiteral("registry.ini");
constexpr int KLockWaitMs = 10000;

QString EscapeText(const QString &text, bool isName) {
  QString out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    // At the start of a line these characters would make the entry a header or a comment, and a
    // name of "@" alone would read back as the empty name. Further inside a name they do no harm
    // and stay plain.
    const bool leadingMarker = isName && i == 0 && (u == '[' || u == ';' || u == '#' || u == '@');
    if (u == '\\')
      out += QLatin1String("\\\\");
    else if (u == '\n')
      out += QLatin1String("\\n");
    else if (u == '\r')
      out += QLatin1String("\\r");
    else if (u == '\t')
      out += QLatin1String("\\t");
    else if (u < 0x20 || u == 0x7F || (isName && u == '=') || leadingMarker)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else
      out += QChar(u);
  }
  return out;
}

// The value of one hexadecimal digit in either case, or -1, which UnescapeText uses to tell a real
// \xHH from other text.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

// Unknown escapes stay as written, so a hand-written value keeps its backslashes.
QString UnescapeText(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A backslash at the very end has nothing to escape and is kept.
    if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const QChar n = text.at(i + 1);
    if (n == QLatin1Char('\\')) {
      out += n;
      ++i;
    } else if (n == QLatin1Char('n')) {
      out += QLatin1Char('\n');
      ++i;
    } else if (n == QLatin1Char('r')) {
      out += QLatin1Char('\r');
      ++i;
    } else if (n == QLatin1Char('t')) {
      out += QLatin1Char('\t');
      ++i;
    } else if (n == QLatin1Char('x') && i + 3 < text.size() && HexDigit(text.at(i + 2)) >= 0 &&
               HexDigit(text.at(i + 3)) >= 0) {
      // Exactly two digits are taken, so text after the escape is not swallowed: the name "a=b" is
      // stored as "a\x3db" and comes back as "a=b".
      out += QChar(char16_t(HexDigit(text.at(i + 2)) * 16 + HexDigit(text.at(i + 3))));
      i += 3;
    } else {
      // Only the backslash is added here; the next round adds the character after it, so "\q"
      // stays "\q".
      out += c;
    }
  }
  return out;
}

QString EncodeName(const QString &name) {
  return name.isEmpty() ? QStringLiteral("@") : EscapeText(name, true);
}

QString DecodeName(const QString &raw) {
  return raw == QLatin1String("@") ? QString() : UnescapeText(raw);
}

QString EncodeValue(const QString &value) {
  const QString escaped = EscapeText(value, false);
  // DecodeValue trims blanks and takes off one outer pair of quotes. Values that begin or end with
  // a blank need the quotes to survive this, and so does a value that begins with a quote itself:
  // "a" with its quotes is stored as ""a"" and loses only the outer pair.
  const bool quote = !escaped.isEmpty() && (escaped.front().isSpace() || escaped.back().isSpace() ||
                                            escaped.front() == QLatin1Char('"'));
  return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

QString DecodeValue(QString raw) {
  raw = raw.trimmed();
  if (raw.size() >= 2 && raw.front() == QLatin1Char('"') && raw.back() == QLatin1Char('"'))
    raw = raw.mid(1, raw.size() - 2);
  return UnescapeText(raw);
}

// An entry line "name=value"; False for blank, comment and malformed lines.
bool ParseEntry(const QString &line, QString &name, QString &value) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
    return false;
  // The first '=' ends the name, since EscapeText writes one inside a name as \x3d. Values keep
  // theirs: "a=b=c" gives the name a and the value b=c. A line that begins with '=' is malformed,
  // as the empty name is written "@".
  const qsizetype eq = t.indexOf(QLatin1Char('='));
  if (eq <= 0)
    return false;
  name = DecodeName(t.left(eq).trimmed());
  value = DecodeValue(t.mid(eq + 1));
  return true;
}

bool ParseHeader(const QString &line, QString &key) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
    return false;
  key = TRegistryFile::NormalizeKey(t.mid(1, t.size() - 2).trimmed());
  return true;
}

// Strictly below: a key is not below itself. The separator test keeps "Software" from counting as
// below "Soft", while "Soft\A" does. An empty parent is the root, which has every named key below
// it.
bool IsBelow(const QString &key, const QString &parent) {
  if (parent.isEmpty())
    return !key.isEmpty();
  return key.size() > parent.size() && key.at(parent.size()) == QLatin1Char('\\') &&
         SameText(key.left(parent.size()), parent);
}

} // namespace

QString RegistryFilePath(TRegistryHive hive) {
  {
    // The override is copied into the result while the lock is still held.
    const std::lock_guard<std::mutex> lock(GPathMutex);
    const QString &over = hive == TRegistryHive::rhCurrentUser ? GUserOverride : GMachineOverride;
    if (!over.isEmpty())
      return over;
  }
  if (hive == TRegistryHive::rhLocalMachine)
    return QStringLiteral("/etc/xdg/") + KSubFolder + QLatin1Char('/') + KFileName;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QLatin1Char('/') + KSubFolder + QLatin1Char('/') + KFileName;
}

void SetRegistryFilePath(TRegistryHive hive, const QString &path) {
  const std::lock_guard<std::mutex> lock(GPathMutex);
  (hive == TRegistryHive::rhCurrentUser ? GUserOverride : GMachineOverride) = path;
}

// A section keeps its lines as read, header included (the lines before the
// first header form a section without header).
struct TRegistryFile::TSection {
  QString Key;
  bool HasHeader = false;
  QStringList Lines;
};

// The whole file in memory. Load always puts a section without header first, even for an empty or
// missing file, and DeleteKey never removes it, so Sections.back() is valid in every change
// function.
struct TRegistryFile::TDocument {
  std::vector<TSection> Sections;

  // Every line gets a newline, the last one too. Load takes off CRs at line ends, so a file with
  // CRLF ends is written back with LF alone.
  QString Serialize() const {
    QString out;
    for (const TSection &s : Sections)
      for (const QString &line : s.Lines)
        out += line + QLatin1Char('\n');
    return out;
  }

  // Index of the line of Name in a section, -1 when absent.
  static qsizetype FindLine(const TSection &s, const QString &name) {
    // The header is skipped because a key with '=' in it, as in "[a=b]", would parse as an entry.
    for (qsizetype i = s.HasHeader ? 1 : 0; i < s.Lines.size(); ++i) {
      QString n, v;
      if (ParseEntry(s.Lines.at(i), n, v) && SameText(n, name))
        return i;
    }
    return -1;
  }

  bool Find(const QString &key, const QString &name, QString &value) const {
    // A key may have several sections in a hand-edited file; they are searched in file order and
    // the first entry found wins.
    for (const TSection &s : Sections) {
      if (!s.HasHeader || !SameText(s.Key, key))
        continue;
      const qsizetype i = FindLine(s, name);
      if (i >= 0) {
        QString n;
        ParseEntry(s.Lines.at(i), n, value);
        return true;
      }
    }
    return false;
  }
};

// The path is settled here, so a later SetRegistryFilePath does not move an object that already
// exists.
TRegistryFile::TRegistryFile(TRegistryHive hive)
    : FFileName(RegistryFilePath(hive)), FReadOnly(hive == TRegistryHive::rhLocalMachine) {}

TRegistryFile::TRegistryFile(const QString &fileName, bool readOnly)
    : FFileName(fileName), FReadOnly(readOnly) {}

// Makes "/Software//Tool/" into "Software\Tool". Keys from callers and from headers both pass
// through here, so they can be compared as whole texts.
QString TRegistryFile::NormalizeKey(const QString &key) {
  QString k = key;
  k.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool TRegistryFile::Load(TDocument &doc) const {
  doc.Sections.clear();
  doc.Sections.push_back(TSection{});
  QFile file(FFileName);
  // A missing file is an empty registry and no error, which lets the first write create it.
  if (!file.exists())
    return true;
  if (!file.open(QIODevice::ReadOnly)) {
    FErrorText = file.errorString();
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  QStringList lines = text.split(QLatin1Char('\n'));
  // The newline at the end of the file leaves an empty last part that is not a line; kept, it
  // would add a blank line at each write.
  if (!lines.isEmpty() && lines.back().isEmpty())
    lines.removeLast();
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    QString key;
    if (ParseHeader(line, key))
      doc.Sections.push_back(TSection{key, true, {line}});
    else
      doc.Sections.back().Lines.append(line);
  }
  return true;
}

bool TRegistryFile::KeyExists(const QString &key) const {
  const QString k = NormalizeKey(key);
  TDocument doc;
  if (!Load(doc))
    return false;
  for (const TSection &s : doc.Sections)
    if (s.HasHeader && (SameText(s.Key, k) || IsBelow(s.Key, k)))
      return true;
  return false;
}

bool TRegistryFile::ValueExists(const QString &key, const QString &name) const {
  QString value;
  return ReadString(key, name, value);
}

bool TRegistryFile::ReadString(const QString &key, const QString &name, QString &value) const {
  value.clear();
  TDocument doc;
  return Load(doc) && doc.Find(NormalizeKey(key), name, value);
}

QString TRegistryFile::StringValue(const QString &key, const QString &name,
                                   const QString &def) const {
  QString value;
  return ReadString(key, name, value) ? value : def;
}

bool TRegistryFile::ReadInteger(const QString &key, const QString &name, qint64 &value) const {
  QString text;
  if (!ReadString(key, name, text))
    return false;
  text = text.trimmed();
  bool ok = false;
  qint64 v = 0;
  // Hexadecimal text is read unsigned and then cast, so 0xFFFFFFFFFFFFFFFF gives -1. The caller's
  // value changes only when the conversion succeeds.
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = qint64(text.mid(2).toULongLong(&ok, 16));
  else
    v = text.toLongLong(&ok, 10);
  if (ok)
    value = v;
  return ok;
}

QStringList TRegistryFile::ValueNames(const QString &key) const {
  const QString k = NormalizeKey(key);
  QStringList names;
  TDocument doc;
  if (!Load(doc))
    return names;
  for (const TSection &s : doc.Sections) {
    if (!s.HasHeader || !SameText(s.Key, k))
      continue;
    for (qsizetype i = 1; i < s.Lines.size(); ++i) {
      QString n, v;
      // A name repeated in another spelling is listed once, in the spelling met first.
      if (ParseEntry(s.Lines.at(i), n, v) && !names.contains(n, Qt::CaseInsensitive))
        names.append(n);
    }
  }
  return names;
}

QStringList TRegistryFile::SubKeyNames(const QString &key) const {
  const QString k = NormalizeKey(key);
  QStringList names;
  TDocument doc;
  if (!Load(doc))
    return names;
  for (const TSection &s : doc.Sections) {
    if (!s.HasHeader || !IsBelow(s.Key, k))
      continue;
    // For the key "Software" the section "Software\A\B" leaves the rest "A\B" and the child "A",
    // even when "Software\A" has no section of its own.
    const QString rest = k.isEmpty() ? s.Key : s.Key.mid(k.size() + 1);
    const QString child = rest.section(QLatin1Char('\\'), 0, 0);
    if (!names.contains(child, Qt::CaseInsensitive))
      names.append(child);
  }
  return names;
}

bool TRegistryFile::Modify(const std::function<void(TDocument &)> &change) {
  FErrorText.clear();
  if (FReadOnly) {
    FErrorText = QStringLiteral("The registry file \"%1\" is read-only").arg(FFileName);
    return false;
  }
  // The folder must exist before the lock, because the lock file lies in it as well.
  const QString dir = QFileInfo(FFileName).absolutePath();
  if (!QDir().mkpath(dir)) {
    FErrorText = QStringLiteral("Cannot create the folder \"%1\"").arg(dir);
    return false;
  }
  // The lock file keeps other processes out; the mutex keeps threads of this
  // process apart, which one lock file cannot do on its own.
  static std::mutex processMutex;
  // Taken before the lock file and held through the wait for it, up to KLockWaitMs. The mutex is
  // one for the whole process, so writes to different registry files wait for each other too.
  const std::lock_guard<std::mutex> guard(processMutex);
  QLockFile lock(FFileName + QStringLiteral(".lock"));
  if (!lock.tryLock(KLockWaitMs)) {
    FErrorText =
        QStringLiteral("The registry file \"%1\" is locked by another process").arg(FFileName);
    return false;
  }
  // Loaded only under both locks, so that no change made by another writer in between is lost.
  // When an existing file cannot be read the call ends here, and the file is not replaced by an
  // almost empty one.
  TDocument doc;
  if (!Load(doc))
    return false;
  change(doc);
  if (const int err = WriteFileAtomically(FFileName, doc.Serialize().toUtf8())) {
    FErrorText =
        QStringLiteral("Cannot write the registry file \"%1\": %2").arg(FFileName, ErrnoText(err));
    return false;
  }
  return true;
}

bool TRegistryFile::WriteString(const QString &key, const QString &name, const QString &value) {
  const QString k = NormalizeKey(key);
  if (k.isEmpty()) {
    FErrorText = QStringLiteral("A registry value needs a key");
    return false;
  }
  const QString line = EncodeName(name) + QLatin1Char('=') + EncodeValue(value);
  return Modify([&](TDocument &doc) {
    TSection *target = nullptr;
    for (TSection &s : doc.Sections) {
      if (!s.HasHeader || !SameText(s.Key, k))
        continue;
      const qsizetype i = TDocument::FindLine(s, name);
      if (i >= 0) {
        // The value keeps the spelling of its name, as in the registry.
        QString oldName, oldValue;
        ParseEntry(s.Lines.at(i), oldName, oldValue);
        s.Lines[i] = EncodeName(oldName) + QLatin1Char('=') + EncodeValue(value);
        return;
      }
      // The first section of the key is only remembered; the search goes on, because a later
      // section of the same key may hold the value.
      if (!target)
        target = &s;
    }
    if (!target) {
      // A blank line sets the new section off from what stands before it. This reference into the
      // vector must not be used after the push_back below, which may move the sections.
      QStringList &last = doc.Sections.back().Lines;
      if (!last.isEmpty() && !last.back().trimmed().isEmpty())
        last.append(QString());
      doc.Sections.push_back(TSection{k, true, {QLatin1Char('[') + k + QLatin1Char(']')}});
      target = &doc.Sections.back();
    }
    // After the last entry, so blank lines between sections stay where they are.
    qsizetype at = target->Lines.size();
    // With the lines header, "a=1", blank, blank, the position goes from 4 to 2 and the entry
    // lands right after "a=1". It stops at 1, so the header stays first.
    while (at > 1 && target->Lines.at(at - 1).trimmed().isEmpty())
      --at;
    target->Lines.insert(at, line);
  });
}

bool TRegistryFile::WriteInteger(const QString &key, const QString &name, qint64 value) {
  return WriteString(key, name, QString::number(value));
}

bool TRegistryFile::DeleteValue(const QString &key, const QString &name) {
  const QString k = NormalizeKey(key);
  return Modify([&](TDocument &doc) {
    for (TSection &s : doc.Sections) {
      if (!s.HasHeader || !SameText(s.Key, k))
        continue;
      // Removes every repeat of the name in every section of the key; a repeat left behind would
      // become the value that Find returns.
      for (qsizetype i = TDocument::FindLine(s, name); i >= 0; i = TDocument::FindLine(s, name))
        s.Lines.removeAt(i);
    }
  });
}

bool TRegistryFile::DeleteKey(const QString &key) {
  const QString k = NormalizeKey(key);
  if (k.isEmpty()) {
    FErrorText = QStringLiteral("The root key cannot be deleted");
    return false;
  }
  return Modify([&](TDocument &doc) {
    // Comments and blank lines inside a removed section go with it, as they are part of its lines.
    std::erase_if(doc.Sections, [&](const TSection &s) {
      return s.HasHeader && (SameText(s.Key, k) || IsBelow(s.Key, k));
    });
  });
}

} // namespace kelbrin
