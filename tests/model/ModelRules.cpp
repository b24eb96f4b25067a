/*
 * Works out in plain code which files a backup or cleanup is expected to take and what the copies
 * are called, and reads copies and archives back for comparison. Select walks the tree through
 * WalkFolder and JudgeFile, whose name rules end in the mask matching of ListMatches;
 * CleanupSelect uses the same name rules on a snapshot. Where a rule may go either way, the answer
 * is Unknown or Open instead of a guess. The readers parse gzip and zip headers by hand or hand
 * the work to Python or 7z. Decrypted hashes are kept in one process-wide map, which ReadEncrypted
 * fills and UnpackedSha reads.
 */
#include "model/ModelRules.h"

#include "common/TestSupport.h"

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QTimeZone>

#include <unistd.h>
#include <zlib.h>

namespace kelbrin::model {

namespace {

// Folds ASCII letters only; the bytes of a UTF-8 umlaut stay as they are, so its upper and lower
// case remain different.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Compares byte by byte from the left and recurses only at '*'. Because it counts bytes, '?' takes
// one byte, and a two-byte UTF-8 character needs two of them.
bool Match(const char *t, const char *te, const char *m, const char *me) {
  while (m < me) {
    if (*m == '*') {
      // s runs up to and including te, so the star may also stand for nothing: "a*" matches "a".
      for (const char *s = t; s <= te; ++s)
        if (Match(s, te, m + 1, me))
          return true;
      return false;
    }
    // The text is used up but the mask is not. Only '*' can match nothing, and it was handled
    // above.
    if (t == te)
      return false;
    if (*m == '[') {
      // A '[' without its ']' is not read as a literal character; the mask fails.
      const char *end = std::find(m + 1, me, ']');
      if (end == me)
        return false;
      const char *p = m + 1;
      const bool negate = *p == '!';
      p += negate;
      bool in = false;
      for (; p < end; ++p) {
        // A range needs a character after the '-' and before the ']'. In "[a-]" the '-' is
        // therefore an ordinary member of the set.
        if (p + 2 < end && p[1] == '-') {
          in = in || (Fold(*t) >= Fold(*p) && Fold(*t) <= Fold(p[2]));
          p += 2;
        } else {
          in = in || Fold(*t) == Fold(*p);
        }
      }
      // Covers both forms: no hit in a plain set, or a hit in a negated one.
      if (in == negate)
        return false;
      m = end + 1;
      ++t;
      continue;
    }
    if (*m != '?' && Fold(*m) != Fold(*t))
      return false;
    ++m;
    ++t;
  }
  return t == te;
}

// A leading dot counts here, so ".profile" has an extension, while TypeOf files the same name
// under "<ohne>".
bool HasExtension(const QByteArray &name) {
  return name.lastIndexOf('.') >= 0;
}

// Takes what follows the last dot, in upper case: "a.tar.gz" gives "GZ". A name ending in a dot
// gives an empty type, not "<ohne>".
QByteArray TypeOf(const QByteArray &name) {
  const qsizetype dot = name.lastIndexOf('.');
  return dot > 0 ? name.mid(dot + 1).toUpper() : QByteArray("<ohne>");
}

// Within two days of the start of date: the time zone and the reading of
// "before" may go either way.
bool NearDay(qint64 time, const QDate &date) {
  return std::abs(time - DayStart(date)) < 2 * 86400;
}

} // namespace

TTake NameTaken(const TSourceDraw &source, const QByteArray &name);

namespace {

// The name is judged first, and an Unknown from it is returned even if the size would rule the
// file out. Size comes before time, so a wrong size gives a firm No even close to the date.
TTake JudgeFile(const TSourceDraw &source, const TNode &data, const QByteArray &name) {
  if (const TTake take = NameTaken(source, name); take != TTake::Yes)
    return take;
  const qint64 size = data.Size;
  switch (source.SizeMode) {
  // Modes 1 and 2 exclude the limit itself, mode 3 includes both limits. With MaxSize 100, a file
  // of 100 bytes is refused in mode 1 but passes the upper limit in mode 3.
  case 1:
    if (size >= source.MaxSize)
      return TTake::No;
    break;
  case 2:
    if (size <= source.MinSize)
      return TTake::No;
    break;
  case 3:
    if (size < source.MinSize || size > source.MaxSize)
      return TTake::No;
    break;
  }
  if (source.TimeMode) {
    if (NearDay(data.Mtime, source.Date))
      return TTake::Unknown;
    const bool newer = data.Mtime >= DayStart(source.Date);
    // Time mode 1 wants files from the date on; the other non-zero modes want the older ones.
    if (newer != (source.TimeMode == 1))
      return TTake::No;
  }
  return TTake::Yes;
}

// Several sources may put a file at the same place. A sure take replaces whatever is there, so the
// last sure source wins; an Unknown only fills a free place.
void Add(TSelection &selection, const QByteArray &place, const TTaken &taken) {
  auto it = selection.Files.find(place);
  if (it == selection.Files.end())
    selection.Files[place] = taken;
  else if (taken.Take == TTake::Yes)
    it->second = taken;
}

QByteArray Place(const QByteArray &top, const QByteArray &sub) {
  return top.isEmpty() ? sub : sub.isEmpty() ? top : top + '/' + sub;
}

// Walks one folder of a source; true when it holds a file taken for sure.
bool WalkFolder(const TSourceDraw &source, int index, const TTree &tree, const QByteArray &rel,
                const QByteArray &place, TSelection &selection) {
  // The folder is entered before its content is looked at, so a folder without any taken file is
  // still listed.
  selection.Folders.insert(place);
  bool holds = false;
  // The node list is flat. Each call scans all of it and keeps the direct children of rel, so
  // parents need not come before their children.
  for (const TNode &node : tree.Nodes) {
    if (ParentOf(node.Rel) != rel)
      continue;
    const QByteArray name = NameOf(node.Rel);
    const QByteArray child = Place(place, name);
    switch (node.Kind) {
    case TKind::Dir:
      // LeftOut applies only to folders directly inside the source; a deeper folder of the same
      // name is walked. The recursive call stands left of the ||, since otherwise a folder would
      // be skipped once holds is true.
      if (!(rel == source.Rel && source.LeftOut.contains(name)))
        holds = WalkFolder(source, index, tree, node.Rel, child, selection) || holds;
      break;
    case TKind::File:
    case TKind::Hardlink: {
      const TTake take = JudgeFile(source, tree.Data(node), name);
      if (take != TTake::No)
        Add(selection, child, {node.Rel, take, index});
      holds = holds || take == TTake::Yes;
      break;
    }
    // Recorded as open instead of judged; IsOpen extends that to everything below the place.
    case TKind::Symlink:
    case TKind::Fifo:
      selection.Open.insert(child);
      break;
    }
  }
  // Only a sure take counts, so a folder with nothing but Unknown files is listed here too.
  if (!holds)
    selection.EmptyFolders.insert(place);
  return holds;
}

// windowBits picks the wrapper zlib expects: 16 + MAX_WBITS for gzip, -MAX_WBITS for the bare
// deflate data inside a zip. A null result means failure, an empty one means empty content.
QByteArray Inflate(const QByteArray &data, int windowBits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK)
    return QByteArray();
  // Empty but not null, so that content of zero bytes can be told from a failed run.
  QByteArray out("");
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  char buffer[65536];
  int rc = Z_OK;
  // Truncated input ends the loop as well: once zlib can make no progress it returns Z_BUF_ERROR,
  // and the result is null.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : QByteArray();
}

// Reads a little-endian number of up to 4 bytes, highest byte first: 34 12 gives 0x1234. The
// caller has to make sure that at + bytes lies within data.
quint32 Le(const QByteArray &data, qsizetype at, int bytes) {
  quint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

// The zip format's own code page for names without the UTF-8 flag.
QByteArray FromCp437(const QByteArray &bytes) {
  // Indexed by the byte minus 0x80; the lower half is plain ASCII and needs no table.
  static const char16_t high[128] = {
      0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8,
      0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2,
      0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1,
      0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd,
      0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534,
      0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
      0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df, 0x0393,
      0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6,
      0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0,
      0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
  };
  QString out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x80 ? QChar(u) : QChar(high[u - 0x80]);
  }
  return out.toUtf8();
}

// The one entry of a single-file zip: its name and, unless nameOnly, content.
bool ZipEntry(const QByteArray &data, QByteArray &name, QByteArray *content) {
  // The end record stands behind the entries and has 22 fixed bytes, so it is searched from the
  // back.
  const qsizetype end = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (end < 0 || end + 22 > data.size())
    return false;
  const qsizetype cd = Le(data, end + 16, 4);
  // The entry count must be exactly 1, and the offset must lead to a central directory record,
  // whose fixed part is 46 bytes long.
  if (Le(data, end + 10, 2) != 1 || cd + 46 > data.size() ||
      data.mid(cd, 4) != QByteArray("PK\x01\x02", 4))
    return false; // not a zip of one file
  const int method = int(Le(data, cd + 10, 2));
  // The packed size is taken from the central record, because a local header may hold 0 there when
  // the sizes follow the data.
  const qsizetype packed = Le(data, cd + 20, 4);
  name = data.mid(cd + 46, Le(data, cd + 28, 2));
  const qsizetype local = Le(data, cd + 42, 4);
  if (!content)
    return true;
  if (local + 30 > data.size())
    return false;
  // The local header has its own name and extra field lengths, which may differ from the central
  // ones, so the start of the data has to be worked out from it.
  const qsizetype start = local + 30 + Le(data, local + 26, 2) + Le(data, local + 28, 2);
  const QByteArray raw = data.mid(start, packed);
  *content = method == 0 ? raw : method == 8 ? Inflate(raw, -MAX_WBITS) : QByteArray();
  // Null stands for a failed inflate or a method other than 0 (stored) and 8 (deflate).
  return !content->isNull();
}

// The list holds "*.", which a file filter reads as "names without extension".
bool NamesBare(const QByteArray &list) {
  for (QByteArray element : list.split('|')) {
    // The signs for "all must match" and "not" are dropped first, so "+!*." counts as well.
    while (element.startsWith('+') || element.startsWith('!'))
      element.remove(0, 1);
    if (element == "*.")
      return true;
  }
  return false;
}

} // namespace

// With a filter or type rule active, a name with a leading dot is left Unknown. Type mode 0 takes
// only the listed types, a higher mode all but those, and a negative one switches the type rule
// off.
TTake NameTaken(const TSourceDraw &source, const QByteArray &name) {
  if ((source.FilterMode || source.TypeMode >= 0) && name.startsWith('.'))
    return TTake::Unknown;
  if (!FilterPasses(source.FilterMode, source.Filter, true, name))
    return TTake::No;
  if (source.TypeMode >= 0 && source.Types.contains(TypeOf(name)) != (source.TypeMode == 0))
    return TTake::No;
  return TTake::Yes;
}

bool MaskMatches(const QByteArray &text, const QByteArray &mask) {
  return Match(text.constData(), text.constData() + text.size(), mask.constData(),
               mask.constData() + mask.size());
}

// Without a leading '+', one matching element is enough; with it, all must match. A '!' turns a
// single element round, so "*.txt|!*.tmp" matches "a.doc" through its second element, but not
// "a.tmp". An empty list matches everything.
bool ListMatches(const QByteArray &listText, bool fileFilter, const QByteArray &text) {
  QByteArray list = listText;
  if (list.isEmpty())
    return true;
  const bool all = list.startsWith('+');
  if (all)
    list.remove(0, 1);
  bool result = true;
  for (QByteArray element : list.split('|')) {
    // A file mask without a dot is widened: "read" becomes "read.*" and matches "read.txt".
    if (fileFilter && !HasExtension(element))
      element += ".*";
    if (element.isEmpty())
      continue;
    const bool negate = element.startsWith('!');
    if (negate)
      element.remove(0, 1);
    // Lets "*." find names without extension: "README" is compared as "README.".
    const QByteArray subject =
        fileFilter && element.endsWith('.') && !HasExtension(text) ? text + '.' : text;
    const bool m = MaskMatches(subject, element) != negate;
    result = all ? result && m : m;
    // Stops as soon as the outcome is settled: at the first miss when all must match, otherwise at
    // the first hit.
    if (result != all)
      break;
  }
  return result;
}

// Mode 0 is off, mode 1 keeps what matches, other modes keep the rest. As an empty list matches
// everything, it lets all pass in mode 1 and nothing in the excluding modes.
bool FilterPasses(int mode, const QByteArray &list, bool fileFilter, const QByteArray &text) {
  if (mode == 0)
    return true;
  const bool matches = ListMatches(list, fileFilter, text);
  return mode == 1 ? matches : !matches;
}

TSelection Select(const TBackupDraw &backup, const TTree &tree, const QByteArray &rootPath) {
  TSelection selection;
  for (int i = 0; i < int(backup.Sources.size()); ++i) {
    const TSourceDraw &source = backup.Sources[size_t(i)];
    // For the source "a/b", modes 0 and 4 give rootPath + "/a/b", modes 3 and 5 give "b", and the
    // others put the content straight at the top, with an empty place.
    const QByteArray top = backup.DestMode == 0 || backup.DestMode == 4
                               ? rootPath + '/' + source.Rel
                           : backup.DestMode == 3 || backup.DestMode == 5 ? NameOf(source.Rel)
                                                                          : QByteArray();
    // Sources can share a top, for instance the empty one; the last of them then stays in the map.
    selection.SourceTops[top] = source.Rel;
    if (!source.ChosenFiles) {
      WalkFolder(source, i, tree, source.Rel, top, selection);
      continue;
    }
    selection.Folders.insert(top);
    for (const TNode &node : tree.Nodes) {
      // Chosen files are picked only from directly inside the source folder, never from its
      // subfolders.
      if (ParentOf(node.Rel) != source.Rel ||
          (node.Kind != TKind::File && node.Kind != TKind::Hardlink))
        continue;
      const QByteArray name = NameOf(node.Rel);
      // A match with a chosen mask is a sure take: the filter, type, size and time rules are not
      // asked here.
      for (const QByteArray &chosen : source.Chosen)
        if (MaskMatches(name, chosen))
          Add(selection, Place(top, name), {node.Rel, TTake::Yes, i});
    }
  }
  return selection;
}

// Climbs from the place to its topmost folder, so whatever lies below an open link is open too.
bool IsOpen(const TSelection &selection, const QByteArray &place) {
  for (QByteArray at = place; !at.isEmpty(); at = ParentOf(at))
    if (selection.Open.count(at))
      return true;
  return false;
}

namespace {

// The suffix of a copy in the backup's form (none for plain copies and
// the task's archive), and the one of the types never compressed.
QByteArray FormSuffix(TForm form) {
  switch (form) {
  case TForm::Gzip:
    return ".gz";
  case TForm::SingleZip:
    return ".zip";
  case TForm::Enc:
    return ".enc";
  case TForm::Gze:
    return ".gze";
  default:
    return QByteArray();
  }
}
// With Gze, a type that is not compressed is still encrypted and gets ".enc"; in the other forms
// such a copy keeps its plain name.
QByteArray UnpackedSuffix(TForm form) {
  return form == TForm::Gze ? QByteArray(".enc") : QByteArray();
}

} // namespace

// Gives every name the copy may have. With default uncompressed types, "a.jpg" in form Gze may be
// "a.jpg.gze" or "a.jpg.enc", and a caller has to accept either.
QList<QByteArray> CopyNames(const TBackupDraw &backup, const QByteArray &place) {
  const QByteArray suffix = FormSuffix(backup.Form);
  if (suffix.isEmpty())
    return {place};
  // An encrypted copy is encrypted whatever its type.
  const QByteArray other = place + UnpackedSuffix(backup.Form);
  return backup.DefaultNoCompTypes && backup.Form != TForm::Enc
             ? QList<QByteArray>{place + suffix, other}
             : QList<QByteArray>{place + suffix};
}

// The way back from CopyNames: cuts the form's suffix or the one for uncompressed types. A copy
// with neither keeps its name.
QByteArray SourceName(const TBackupDraw &backup, const QByteArray &copy) {
  for (const QByteArray &suffix : {FormSuffix(backup.Form), UnpackedSuffix(backup.Form)})
    if (!suffix.isEmpty() && copy.endsWith(suffix))
      return copy.chopped(suffix.size());
  return copy;
}

// Returns two readings of the stored name, the raw bytes first and then the format's own character
// set turned into UTF-8. The list is empty if there is no name or no single-file copy.
QList<QByteArray> StoredNames(const QByteArray &path) {
  const QByteArray data = ReadAll(path);
  if (data.startsWith("\x1f\x8b") && data.size() > 10) {
    const int flags = static_cast<unsigned char>(data[3]);
    qsizetype at = 10;
    // The optional extra field comes before the name and starts with its own two-byte length, so
    // it must be skipped first.
    if (flags & 4)
      at += 2 + Le(data, at, 2);
    if (!(flags & 8) || at >= data.size())
      return {};
    // The format stores names in Latin-1.
    const QByteArray name = data.mid(at, data.indexOf('\0', at) - at);
    return {name, QString::fromLatin1(name).toUtf8()};
  }
  QByteArray name;
  if (!data.startsWith("PK\x03\x04") || !ZipEntry(data, name, nullptr))
    return {};
  // Flag 0x800 of the central record marks the name as UTF-8; both readings are then the same.
  return {name, Le(data, data.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 8, 2) & 0x800
                    ? name
                    : FromCp437(name)};
}

// Prefers the raw bytes if they survive a round trip through UTF-8. A lone byte such as 0xFC does
// not, and the second reading is used.
QByteArray StoredName(const QByteArray &path) {
  const QList<QByteArray> names = StoredNames(path);
  if (names.isEmpty())
    return QByteArray();
  return QString::fromUtf8(names[0]).toUtf8() == names[0] ? names[0] : names[1];
}

// The suffix alone proves nothing: the first bytes must fit too, or the file keeps its full name.
// A stored name that differs from the copy's own replaces it within the same folder, so "d/x.gz"
// storing "y.txt" gives "d/y.txt".
QByteArray RestoredName(const QByteArray &backup, const QByteArray &rel) {
  QByteArray suffix;
  for (const char *packed : {".gz", ".gze", ".zip", ".enc"})
    if (rel.endsWith(packed))
      suffix = packed;
  if (suffix.isEmpty())
    return rel;
  const QByteArray head = ReadAll(backup + '/' + rel).left(4);
  if (suffix == ".enc")
    return head.startsWith("KVE") ? rel.chopped(suffix.size()) : rel; // stores no name
  if (!head.startsWith("\x1f\x8b") && !head.startsWith("PK\x03\x04"))
    return rel; // not packed: a file of that name
  const QList<QByteArray> names = StoredNames(backup + '/' + rel);
  const QByteArray stripped = rel.chopped(suffix.size());
  if (names.isEmpty()) // a gzip copy may store no name; a zip of more files is no copy
    return head.startsWith("\x1f\x8b") ? stripped : rel;
  // A kept copy stores the name of the file it was the copy of.
  if (names.contains(NameOf(stripped)) || names.contains(WithoutKeptSuffix(NameOf(stripped))))
    return stripped;
  const QByteArray parent = ParentOf(rel);
  const QByteArray name = NameOf(StoredName(backup + '/' + rel));
  return parent.isEmpty() ? name : parent + '/' + name;
}

namespace {

// The SHA of each encrypted copy read, by the SHA of its bytes: a copy is
// decrypted once however often a story looks at it.
std::map<QByteArray, QByteArray> &Decrypted() {
  static std::map<QByteArray, QByteArray> shas;
  return shas;
}

// Suffix and first bytes must both fit. A ".gze" file counts only if bit 0x20 is set in its gzip
// flags.
bool IsEncryptedCopy(const QByteArray &path, const QByteArray &data) {
  if (path.endsWith(".enc"))
    return data.startsWith("KVE");
  return path.endsWith(".gze") && data.startsWith("\x1f\x8b") && data.size() > 3 &&
         (data[3] & 0x20) != 0;
}

} // namespace

// Collects all copies not yet known and decrypts them in a single Python run, as starting one per
// file would be slow. Equal bytes under several paths are sent only once.
void ReadEncrypted(const QList<QByteArray> &paths) {
  QByteArray input;
  QList<QByteArray> keys;
  for (const QByteArray &path : paths) {
    const QByteArray data = ReadAll(path);
    if (IsEncryptedCopy(path, data) && !Decrypted().count(Sha(data)) && !keys.contains(Sha(data))) {
      // input and keys must grow together, because the answers are matched by position.
      input += path + '\0';
      keys << Sha(data);
    }
  }
  if (keys.isEmpty())
    return;
  QProcess python;
  python.start(test::SystemPython(), {QStringLiteral(KELBRIN_MODEL_SOURCE_DIR "/model_decrypt.py"),
                                      QStringLiteral(KELBRIN_MODEL_SOURCE_DIR "/../copyengine"),
                                      QString::fromLatin1(ModelPassword)});
  python.write(input);
  python.closeWriteChannel();
  python.waitForFinished(test::WaitBudgetMs());
  const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
  // Line i belongs to key i. Whatever comes back is stored, a failure included, so the same bytes
  // are not tried again.
  for (qsizetype i = 0; i < keys.size(); ++i)
    Decrypted()[keys[i]] = lines.value(i, "-");
}

// Fills the map for a whole folder at once, so that later UnpackedSha calls need no process of
// their own.
void ReadEncrypted(const QByteArray &folder, const TSnapshot &snap) {
  QList<QByteArray> paths;
  for (const auto &[rel, seen] : snap)
    if (seen.Kind == 'f' && (rel.endsWith(".enc") || rel.endsWith(".gze")))
      paths << folder + '/' + rel;
  ReadEncrypted(paths);
}

QByteArray UnpackedSha(const QByteArray &path) {
  const QByteArray data = ReadAll(path);
  if (!IsEncryptedCopy(path, data))
    return Sha(Unpacked(path));
  // Does nothing if the hash is already known, so a single call works without the folder being
  // read beforehand.
  ReadEncrypted({path});
  const auto found = Decrypted().find(Sha(data));
  return found == Decrypted().end() ? QByteArray("-") : found->second;
}

// Unpacks only when suffix and first bytes agree; any other file is returned as it is. A damaged
// gzip or zip copy gives a null array.
QByteArray Unpacked(const QByteArray &path) {
  const QByteArray data = ReadAll(path);
  if (path.endsWith(".gz") && data.startsWith("\x1f\x8b"))
    return Inflate(data, 16 + MAX_WBITS);
  QByteArray name, content;
  if (path.endsWith(".zip") && data.startsWith("PK\x03\x04"))
    return ZipEntry(data, name, &content) ? content : QByteArray();
  return data;
}

// Follows the central directory from record to record, until the count is used up or a record
// would pass the end of the data. A file without an end record gives an empty snapshot.
TSnapshot ArchiveEntries(const QByteArray &path) {
  TSnapshot out;
  const QByteArray data = ReadAll(path);
  const qsizetype end = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (end < 0 || end + 22 > data.size())
    return out;
  qsizetype cd = Le(data, end + 16, 4);
  for (quint32 n = Le(data, end + 10, 2); n > 0 && cd + 46 <= data.size(); --n) {
    const qsizetype nameLength = Le(data, cd + 28, 2);
    QByteArray name = data.mid(cd + 46, nameLength);
    if (!(Le(data, cd + 8, 2) & 0x800))
      name = FromCp437(name);
    const int method = int(Le(data, cd + 10, 2));
    const qsizetype packed = Le(data, cd + 20, 4), local = Le(data, cd + 42, 4);
    TSeen seen;
    // The upper half of the attributes is the Unix mode with the file type; the mask keeps the
    // permission bits, so 0100644 becomes 0644.
    if (Le(data, cd + 4, 2) >> 8 == 3) // made on Unix: the mode in the external attributes
      seen.Mode = (Le(data, cd + 38, 4) >> 16) & 07777;
    // Zip marks a folder by a trailing slash, which is cut so that the key reads like an ordinary
    // path.
    if (name.endsWith('/')) {
      seen.Kind = 'd';
      name.chop(1);
    } else if (local + 30 <= data.size()) {
      const qsizetype start = local + 30 + Le(data, local + 26, 2) + Le(data, local + 28, 2);
      const QByteArray raw = data.mid(start, packed);
      const QByteArray content = method == 0 ? raw : Inflate(raw, -MAX_WBITS);
      seen.Kind = 'f';
      seen.Size = content.size();
      seen.Hash = Sha(content);
    }
    out[name] = seen;
    // After the 46 fixed bytes come the name, the extra field and the comment, each of its own
    // length; leaving one out would miss the next record.
    cd += 46 + nameLength + Le(data, cd + 30, 2) + Le(data, cd + 32, 2);
  }
  return out;
}

TSnapshot ReaderArchiveEntries(const QByteArray &path) {
  QProcess python;
  python.start(test::SystemPython(), {QStringLiteral(KELBRIN_MODEL_SOURCE_DIR "/model_archive.py"),
                                      QStringLiteral(KELBRIN_MODEL_SOURCE_DIR "/../copyengine"),
                                      QString::fromLatin1(ModelPassword), QString::fromUtf8(path)});
  python.closeWriteChannel();
  python.waitForFinished(test::WaitBudgetMs());
  const QList<QByteArray> fields = python.readAllStandardOutput().split('\0');
  TSnapshot out;
  // Each entry has five fields: name, kind, octal mode, size and hash. The bound also drops the
  // empty piece after the last zero byte.
  for (qsizetype i = 0; i + 4 < fields.size(); i += 5) {
    TSeen seen;
    seen.Kind = fields[i + 1] == "d" ? 'd' : 'f';
    seen.Mode = mode_t(fields[i + 2].toUInt(nullptr, 8));
    seen.Size = fields[i + 3].toLongLong();
    if (seen.Kind == 'f')
      seen.Hash = fields[i + 4];
    out[fields[i]] = seen;
  }
  return out;
}

// Empty means that 7z accepted the archive; otherwise the result is a message or the end of its
// output.
QByteArray SevenZipTest(const QByteArray &path) {
  QProcess sevenZip;
  sevenZip.setProcessChannelMode(QProcess::MergedChannels);
  // The "--" keeps a path that begins with '-' from being read as an option.
  sevenZip.start(
      "7z", {"t", "-bd", "-p" + QString::fromLatin1(ModelPassword), "--", QString::fromUtf8(path)});
  sevenZip.closeWriteChannel();
  if (!sevenZip.waitForFinished(test::WaitBudgetMs()))
    return "7z did not end";
  return sevenZip.exitStatus() == QProcess::NormalExit && sevenZip.exitCode() == 0
             ? QByteArray()
             : sevenZip.readAll().right(600);
}

// Returns start and length of the packed data without headers and trailers. A zip whose records
// cannot be followed gives {0, 0}; an unpacked file gives its whole length.
std::pair<qint64, qint64> DataRange(const QByteArray &path) {
  const QByteArray data = ReadAll(path);
  if (path.endsWith(".enc") && data.startsWith("KVE") && data.size() > 10) {
    const qsizetype start = data[3] & 1 ? 10 : 4; // the long header holds time and attributes
    return {start, data.size() - start};
  }
  if ((path.endsWith(".gz") || path.endsWith(".gze")) && data.startsWith("\x1f\x8b") &&
      data.size() > 18) {
    const int flags = static_cast<unsigned char>(data[3]);
    qsizetype at = 10;
    if (flags & 4)
      at += 2 + Le(data, at, 2);
    // Both fields end with a zero byte and stand in this order. A stored "a.txt" moves the start
    // from 10 to 16.
    for (const int bit : {8, 16}) // the name, the comment
      if ((flags & bit) && at < data.size())
        at = data.indexOf('\0', at) + 1;
    if (flags & 2)
      at += 2;
    // A gzip file ends with 8 bytes of checksum and length. A 100-byte file without optional
    // fields gives {10, 82}.
    return {at, data.size() - 8 - at};
  }
  if (path.endsWith(".zip") && data.startsWith("PK\x03\x04")) {
    const qsizetype end = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > data.size())
      return {0, 0};
    const qsizetype cd = Le(data, end + 16, 4);
    if (cd + 46 > data.size())
      return {0, 0};
    const qsizetype local = Le(data, cd + 42, 4);
    if (local + 30 > data.size())
      return {0, 0};
    return {local + 30 + Le(data, local + 26, 2) + Le(data, local + 28, 2), Le(data, cd + 20, 4)};
  }
  return {0, data.size()};
}

// The suffix goes before the last dot: "a.txt" with ".bak-1" becomes "a.bak-1.txt", and "README"
// becomes "README.bak-1".
QByteArray AddNameSuffix(const QByteArray &name, const QByteArray &suffix) {
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

// Cuts from ".bak-", in any case, to the next dot or the end: "a.bak-1.txt" gives "a.txt". What
// follows the hyphen is not checked here.
QByteArray WithoutKeptSuffix(const QByteArray &name) {
  const qsizetype at = name.toLower().indexOf(".bak-");
  if (at < 0)
    return name;
  const qsizetype next = name.indexOf('.', at + 5);
  return name.left(at) + (next < 0 ? QByteArray() : name.mid(next));
}

QByteArray KeptCopyName(const TBackupDraw &backup, const QByteArray &copy, int generation,
                        bool packed) {
  // The packing suffix is set aside so that the generation lands in the file's own name:
  // "d/a.txt.gz" becomes "d/a.bak-1.txt.gz", or "d/~bak/a.txt.gz" for generation 0.
  const QByteArray source = packed ? SourceName(backup, copy) : copy;
  const QByteArray packing = copy.mid(source.size());
  const QByteArray parent = ParentOf(source);
  const QByteArray name =
      generation > 0 ? AddNameSuffix(NameOf(source), ".bak-" + QByteArray::number(generation))
                     : "~bak/" + NameOf(source);
  return (parent.isEmpty() ? name : parent + '/' + name) + packing;
}

// The reverse of KeptCopyName: gives the copy a kept one belongs to, or an empty array if rel is
// not a kept copy. "d/~bak/a.txt" and "d/a.bak-2.txt" both lead to "d/a.txt", each under its own
// setting.
QByteArray KeptCopyOf(const TBackupDraw &backup, const QByteArray &rel) {
  if (backup.KeepFolder) {
    const QByteArray folder = ParentOf(rel);
    if (NameOf(folder) != "~bak")
      return QByteArray();
    return ParentOf(folder).isEmpty() ? NameOf(rel) : ParentOf(folder) + '/' + NameOf(rel);
  }
  if (!backup.KeepGenerations)
    return QByteArray();
  const QByteArray name = NameOf(rel);
  const qsizetype at = name.toLower().indexOf(".bak-");
  // A generation must begin with 1 to 9, so "a.bak-0.txt" and "a.bak-new.txt" are ordinary files.
  if (at < 0 || at + 5 >= name.size() || name[at + 5] < '1' || name[at + 5] > '9')
    return QByteArray();
  const QByteArray parent = ParentOf(rel);
  return parent.isEmpty() ? WithoutKeptSuffix(name) : parent + '/' + WithoutKeptSuffix(name);
}

// Unlike file copies, archives number their generations with two digits: generation 3 of "t.zip"
// is "t.bak-03.zip".
QByteArray KeptArchiveName(const QByteArray &archive, int generation) {
  if (generation == 0)
    return ParentOf(archive).isEmpty() ? "~bak/" + archive
                                       : ParentOf(archive) + "/~bak/" + NameOf(archive);
  return AddNameSuffix(archive, ".bak-" + QByteArray::number(generation).rightJustified(2, '0'));
}

QList<QByteArray> ArchiveSegments(const QByteArray &path) {
  const QByteArray last = ReadAll(path);
  const qsizetype end = last.lastIndexOf(QByteArray("PK\x05\x06", 4));
  QList<QByteArray> out;
  if (end < 0 || end + 22 > last.size() || !path.endsWith(".zip"))
    return out;
  // The end record holds the number of its own disk, counted from 0, which equals the number of
  // segments before it. A 2 in "t.zip" gives "t.z01" and "t.z02"; an unsplit archive has none.
  for (quint32 n = 1; n <= Le(last, end + 4, 2); ++n)
    out << path.chopped(4) + ".z" + QByteArray::number(n).rightJustified(2, '0');
  return out;
}

// One hash over the segments in order, with the ".zip" last. A missing archive gives an empty
// array, which no hash of existing bytes equals.
QByteArray ArchiveSetSha(const QByteArray &path) {
  if (::access(path.constData(), F_OK) != 0)
    return QByteArray();
  QByteArray bytes;
  for (const QByteArray &segment : ArchiveSegments(path))
    bytes += ReadAll(segment);
  return Sha(bytes + ReadAll(path));
}

// ArchiveEntries reads a single file and cannot decrypt, so split and AES archives go to the
// Python reader.
TSnapshot ArchiveRead(const TBackupDraw &backup, const QByteArray &path) {
  return backup.ZipSize || backup.ArchiveAes ? ReaderArchiveEntries(path) : ArchiveEntries(path);
}

bool IsKeptName(const QByteArray &name) {
  return name.toLower().endsWith(".bak");
}

// A log may show a name as it is or with its invalid bytes written as \xNN, so both forms are
// searched for.
bool LogNames(const QByteArray &log, const QByteArray &name) {
  QByteArray escaped;
  for (qsizetype at = 0; at < name.size();) {
    // The longest prefix from here that is valid UTF-8 (1 to 4 bytes).
    qsizetype length = 0;
    // Stops at the first length that decodes cleanly, so one character is taken at a time. The
    // replacement character is refused, as it is what Qt puts in for broken bytes.
    for (qsizetype n = 1; n <= 4 && at + n <= name.size() && !length; ++n)
      if (const QByteArray part = name.mid(at, n); QString::fromUtf8(part).toUtf8() == part &&
                                                   !QString::fromUtf8(part).contains(QChar(0xfffd)))
        length = n;
    if (length) {
      escaped += name.mid(at, length);
      at += length;
    } else {
      escaped += "\\x" + QByteArray::number(static_cast<unsigned char>(name[at]), 16).toUpper();
      ++at;
    }
  }
  return log.contains(name) || log.contains(escaped);
}

// The zone is fixed, so the result does not depend on the time zone of the machine.
qint64 DayStart(const QDate &date) {
  return QDateTime(date, QTime(0, 0), QTimeZone("Europe/Berlin")).toSecsSinceEpoch();
}

// Subject 1 picks folders directly inside the directory, other values pick files at any depth.
// Entries whose outcome is uncertain go to Open and into neither of the other sets.
TCleanupPick CleanupSelect(const TCleanupDraw &cleanup, const TSnapshot &caseSnap,
                           const QByteArray &root) {
  TCleanupPick pick;
  const QByteArray &dir = cleanup.Directory;
  for (const auto &[rel, seen] : caseSnap) {
    if (!IsBelow(rel, dir))
      continue;
    const QByteArray name = NameOf(rel);
    if (cleanup.Subject == 1) {
      if (seen.Kind != 'd' || ParentOf(rel) != dir)
        continue;
      if (cleanup.FilterMode && name.contains('.'))
        pick.Open.insert(rel);
      else if (FilterPasses(cleanup.FilterMode, cleanup.Filter, false, name))
        pick.Folders.insert(rel);
      continue;
    }
    if (seen.Kind != 'f')
      continue;
    bool below = true; // not below a link
    // Every folder between the file and dir must itself be in the snapshot as a real directory.
    for (QByteArray at = ParentOf(rel); at != dir && below; at = ParentOf(at))
      below = caseSnap.count(at) && caseSnap.at(at).Kind == 'd';
    if (!below)
      continue;
    // A packed copy shows its file's name: the stored one, or its own
    // without the suffix where it stores none; an encrypted one always its
    // own without ".enc". A zip is a copy only with the mark of one (flag
    // 0x80 of its entry): the task's archive holding one file shows its own.
    const QByteArray data =
        name.endsWith(".enc") || name.endsWith(".zip") ? ReadAll(root + '/' + rel) : QByteArray();
    const bool enc = name.endsWith(".enc") && data.startsWith("KVE");
    const bool zipCopy =
        data.startsWith("PK\x03\x04") && data.size() >= 8 && (Le(data, 6, 2) & 0x80);
    const bool packed = cleanup.Compressed && (!name.endsWith(".zip") || zipCopy);
    QByteArray shown = packed || enc ? NameOf(RestoredName(root, rel)) : name;
    // A kept copy restores under its own name but stores its file's.
    if (packed && shown != WithoutKeptSuffix(shown)) {
      const QList<QByteArray> stored = StoredNames(root + '/' + rel);
      // A kept "a.bak-1.txt.gz" that stores "a.txt" is thus filtered as "a.txt". If the file
      // itself was called "a.bak-1.txt", that name is stored and stays.
      if (!stored.contains(shown) && stored.contains(WithoutKeptSuffix(shown)))
        shown = WithoutKeptSuffix(shown);
    }
    const bool openName =
        cleanup.FilterMode &&
        (shown.startsWith('.') || (NamesBare(cleanup.Filter) && !HasExtension(shown)));
    const bool openAge = cleanup.Mode && NearDay(seen.Mtime, cleanup.Date);
    // Comes before the filter, so a file close to the date is open even if its name would not
    // pass.
    if (openName || openAge) {
      pick.Open.insert(rel);
      continue;
    }
    if (!FilterPasses(cleanup.FilterMode, cleanup.Filter, true, shown))
      continue;
    // Mode 5 picks files older than the date, the other non-zero modes those from the date on.
    if (cleanup.Mode && (seen.Mtime < DayStart(cleanup.Date)) != (cleanup.Mode == 5))
      continue;
    pick.Files.insert(rel);
  }
  return pick;
}

} // namespace kelbrin::model
