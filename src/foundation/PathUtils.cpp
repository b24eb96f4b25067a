#include "foundation/PathUtils.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace kelbrin {

namespace {

constexpr QChar Delim(PathDelimiter);

// Longest path the kernel accepts in one call; longer texts cannot name an
// existing folder, so FindExistingDir does not ask about them.
#ifdef PATH_MAX
constexpr qsizetype MaxSystemPath = PATH_MAX;
#else
constexpr qsizetype MaxSystemPath = 4096;
#endif

// "//server..." (exactly two leading delimiters): the program's form of a
// network share. Three or more leading delimiters are the root, as POSIX says.
bool IsNetworkPath(QStringView path) {
  return path.size() > 2 && path[0] == Delim && path[1] == Delim && path[2] != Delim;
}

// Length of path without its trailing delimiters.
qsizetype LengthWithoutTrailingDelims(QStringView path) {
  qsizetype end = path.size();
  while (end > 0 && path[end - 1] == Delim)
    --end;
  return end;
}

// Index of the first character after the leading delimiters.
qsizetype SkipLeadingDelims(QStringView path) {
  qsizetype i = 0;
  while (i < path.size() && path[i] == Delim)
    ++i;
  return i;
}

// path with one trailing delimiter removed: the text that AddPathDelimiter
// puts a delimiter behind.
QStringView DelimiterCore(QStringView path) {
  return path.endsWith(Delim) ? path.chopped(1) : path;
}

// When AddPathDelimiter(path) begins with AddPathDelimiter(base), the index in
// path where the rest below base begins (path.size() when nothing follows);
// else -1. An empty base contains nothing.
qsizetype SubPathRest(QStringView base, QStringView path) {
  if (base.isEmpty() || path.isEmpty())
    return -1;
  const QStringView core = DelimiterCore(base);
  if (!path.startsWith(core))
    return -1;
  if (path.size() == core.size())
    return path.size();
  return path[core.size()] == Delim ? core.size() + 1 : -1;
}

// Position of the dot that starts the extension, or -1: of a text, or of a
// name's bytes (a byte the unit of its value).
template <class TView> qsizetype DotPosOf(TView name) {
  for (qsizetype i = qsizetype(name.size()) - 1; i >= 0; --i) {
    if (name[i] == u'.')
      return i;
    if (name[i] == PathDelimiter)
      return -1;
  }
  return -1;
}
qsizetype ExtDotPos(QStringView name) {
  return DotPosOf(name);
}
qsizetype ExtDotPos(std::string_view name) {
  return DotPosOf(name);
}

bool IsInvalidNameChar(QChar c) {
  static constexpr char16_t invalid[] = u"\"*/:<>?\\|";
  const char16_t u = c.unicode();
  if (u < 0x20)
    return true;
  for (char16_t x : invalid)
    if (x != 0 && x == u)
      return true;
  return false;
}

// --- File masks --------------------------------------------------------------

struct TMaskToken {
  enum Kind { mkLiteral, mkAnyChar, mkAnyRun, mkSet } Kind = mkLiteral;
  char32_t Ch = 0;                                   // mkLiteral, case-folded
  bool Negate = false;                               // mkSet
  std::vector<std::pair<char32_t, char32_t>> Ranges; // mkSet, case-folded bounds
                                                     // ("[A-Z]" also takes "q")
};

char32_t Fold(char32_t c) {
  return QChar::toCaseFolded(c);
}

[[noreturn]] void ThrowInvalidMask(const QString &mask, qsizetype pos) {
  throw EMaskError(QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask).arg(pos + 1),
                   int(qMin<qsizetype>(pos + 1, INT_MAX)));
}

std::vector<TMaskToken> CompileMask(const QString &mask) {
  const QList<uint> m = mask.toUcs4();
  std::vector<TMaskToken> tokens;
  qsizetype i = 0;
  while (i < m.size()) {
    const char32_t c = m[i];
    TMaskToken t;
    if (c == U'*') {
      ++i;
      if (!tokens.empty() && tokens.back().Kind == TMaskToken::mkAnyRun)
        continue;
      t.Kind = TMaskToken::mkAnyRun;
    } else if (c == U'?') {
      ++i;
      t.Kind = TMaskToken::mkAnyChar;
    } else if (c == U'[') {
      const qsizetype open = i++;
      t.Kind = TMaskToken::mkSet;
      if (i < m.size() && m[i] == U'!') {
        t.Negate = true;
        ++i;
      }
      bool any = false;
      while (i < m.size() && m[i] != U']') {
        const char32_t lo = m[i];
        if (i + 2 < m.size() && m[i + 1] == U'-' && m[i + 2] != U']') {
          const char32_t hi = m[i + 2];
          t.Ranges.emplace_back(Fold(lo), Fold(hi)); // a reversed range matches nothing
          i += 3;
        } else {
          t.Ranges.emplace_back(Fold(lo), Fold(lo));
          ++i;
        }
        any = true;
      }
      if (i >= m.size() || !any)
        ThrowInvalidMask(mask, open);
      ++i; // ']'
    } else {
      ++i;
      t.Kind = TMaskToken::mkLiteral;
      t.Ch = Fold(c);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool MatchesOne(const TMaskToken &t, char32_t folded) {
  switch (t.Kind) {
  case TMaskToken::mkLiteral:
    return t.Ch == folded;
  case TMaskToken::mkAnyChar:
    return true;
  case TMaskToken::mkSet: {
    bool in = false;
    for (const auto &[lo, hi] : t.Ranges) {
      if (folded >= lo && folded <= hi) {
        in = true;
        break;
      }
    }
    return in != t.Negate;
  }
  case TMaskToken::mkAnyRun:
    break;
  }
  return false;
}

// --- Canonical form of a path --------------------------------------------------

// Removes "." and ".." components and repeated delimiters. ".." stops at the
// root ("/" or the share of a network path); in a relative path the ".." that
// cannot be resolved stay. A trailing delimiter is kept.
QString CanonicalPath(const QString &full) {
  QString root;
  if (IsNetworkPath(full))
    root = ExtractFileDrive(full);
  else if (full.startsWith(Delim))
    root = QString(Delim);
  const QStringView rest = QStringView(full).mid(root.size());
  const bool trailing = rest.endsWith(Delim);

  std::vector<QStringView> stack;
  for (QStringView part : rest.split(Delim, Qt::SkipEmptyParts)) {
    if (part == u".")
      continue;
    if (part == u"..") {
      if (!stack.empty() && stack.back() != u"..")
        stack.pop_back();
      else if (root.isEmpty())
        stack.push_back(part);
      continue;
    }
    stack.push_back(part);
  }

  QString result = root;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i > 0 || (!result.isEmpty() && !result.endsWith(Delim)))
      result += Delim;
    result += stack[i];
  }
  if (result.isEmpty())
    return QStringLiteral(".");
  if (trailing && !stack.empty())
    result += Delim;
  return result;
}

bool DirExists(const QString &path) {
  return path.size() <= MaxSystemPath && PathIsDirectory(path);
}

} // namespace

// --- Delimiters and comparison -------------------------------------------------

QString AddPathDelimiter(const QString &path) {
  if (path.isEmpty() || path.endsWith(Delim))
    return path;
  return path + Delim;
}

QString ExtractFileDrive(const QString &path) {
  if (!IsNetworkPath(path))
    return QString();
  const qsizetype serverEnd = path.indexOf(Delim, 2);
  if (serverEnd < 0)
    return path;
  const qsizetype shareEnd = path.indexOf(Delim, serverEnd + 1);
  const QStringView drive = shareEnd < 0 ? QStringView(path) : QStringView(path).left(shareEnd);
  return drive.left(LengthWithoutTrailingDelims(drive)).toString();
}

bool IsSamePath(const QString &a, const QString &b) {
  return a.isEmpty() == b.isEmpty() && DelimiterCore(a) == DelimiterCore(b);
}

bool IsSameDir(const QString &a, const QString &b) {
  return !a.isEmpty() && IsSamePath(a, b);
}

bool IsSubPath(const QString &base, const QString &path) {
  return SubPathRest(base, path) >= 0;
}

bool IsDriveRoot(const QString &path) {
  const qsizetype len = LengthWithoutTrailingDelims(path);
  return QStringView(path).left(len) == ExtractFileDrive(path);
}

bool IsAbsolutePath(const QString &path) {
  return path.startsWith(Delim);
}

// --- Extensions and names ------------------------------------------------------

QString ExtractExt(const QString &name) {
  const qsizetype dot = ExtDotPos(name);
  return dot < 0 ? QString() : name.mid(dot + 1);
}

std::string_view ExtractExt(std::string_view name) {
  const qsizetype dot = ExtDotPos(name);
  return dot < 0 ? std::string_view() : name.substr(size_t(dot) + 1);
}

QString DeleteExt(const QString &name) {
  const qsizetype dot = ExtDotPos(name);
  return dot < 0 ? name : name.left(dot);
}

QString ReplaceExt(const QString &name, const QString &ext) {
  if (name.isEmpty())
    return name;
  const QStringView e = ext.startsWith(u'.') ? QStringView(ext).mid(1) : QStringView(ext);
  QString result = DeleteExt(name);
  if (!e.isEmpty())
    result += u'.' + e.toString();
  return result;
}

QString SetExt(const QString &name, const QString &ext, int mode) {
  if (name.isEmpty() || ext.isEmpty())
    return name;
  if (mode == 0) {
    const QString current = ExtractExt(name);
    if (!current.isEmpty() && current.compare(ext, Qt::CaseInsensitive) == 0)
      return name;
  }
  if (mode == 1)
    return ReplaceExt(name, ext);
  QString result = name;
  if (result.endsWith(u'.'))
    result.chop(1);
  if (!ext.startsWith(u'.'))
    result += u'.';
  return result + ext;
}

QString AddSuffixAndExt(const QString &name, const QString &suffix, const QString &ext) {
  QString result = DeleteExt(name) + suffix;
  if (!ext.isEmpty() && !ext.startsWith(u'.'))
    result += u'.';
  return result + ext;
}

QString AddNameSuffix(const QString &name, const QString &suffix) {
  return AddSuffixAndExt(name, suffix, ExtractExt(name));
}

bool MatchesFileMask(const QString &mask, const QString &name) {
  if (mask.isEmpty())
    return false;
  const std::vector<TMaskToken> tokens = CompileMask(mask);
  const QList<uint> raw = name.toUcs4();
  std::vector<char32_t> folded(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i)
    folded[size_t(i)] = Fold(raw[i]);

  // Greedy match that returns to the last '*' on a mismatch: every other token
  // takes exactly one character, so this needs no deeper backtracking and its
  // cost stays at most (mask length x name length).
  const size_t tokenCount = tokens.size();
  const size_t nameLen = folded.size();
  size_t t = 0, n = 0;
  size_t starToken = SIZE_MAX, starName = 0;
  while (n < nameLen) {
    if (t < tokenCount && tokens[t].Kind == TMaskToken::mkAnyRun) {
      starToken = t++;
      starName = n;
    } else if (t < tokenCount && MatchesOne(tokens[t], folded[n])) {
      ++t;
      ++n;
    } else if (starToken != SIZE_MAX) {
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < tokenCount && tokens[t].Kind == TMaskToken::mkAnyRun)
    ++t;
  return t == tokenCount;
}

// --- Building and taking apart -------------------------------------------------

namespace {

// dir and name (both given) with one delimiter between them, and one after
// where trailing. One allocation and two copies: this runs for every file
// of a backup, and for every folder walked.
QString JoinGiven(const QString &dir, const QString &name, bool trailing) {
  const bool delim = !dir.endsWith(Delim);
  QString result(dir.size() + qsizetype(delim) + name.size() + qsizetype(trailing),
                 Qt::Uninitialized);
  QChar *out = std::copy_n(dir.constData(), dir.size(), result.data());
  if (delim)
    *out++ = Delim;
  out = std::copy_n(name.constData(), name.size(), out);
  if (trailing)
    *out = Delim;
  return result;
}

} // namespace

QString JoinPath(const QString &dir, const QString &name) {
  if (name.isEmpty())
    return dir;
  if (dir.isEmpty())
    return name;
  return JoinGiven(dir, name, false);
}

QString JoinPathDelimited(const QString &dir, const QString &name) {
  if (dir.isEmpty() || name.isEmpty() || name.endsWith(Delim))
    return AddPathDelimiter(JoinPath(dir, name));
  return JoinGiven(dir, name, true);
}

bool IsJoinedPath(QStringView path, QStringView dir, QStringView name, bool trailing) {
  if (dir.isEmpty() || name.isEmpty())
    return false;
  const bool delim = dir.back() != Delim;
  const qsizetype at = dir.size() + qsizetype(delim);
  // Compared as bytes: asked for every folder walked.
  const auto same = [](const QChar *a, const QChar *b, qsizetype n) {
    return std::memcmp(a, b, size_t(n) * sizeof(QChar)) == 0;
  };
  return path.size() == at + name.size() + qsizetype(trailing) &&
         same(path.data(), dir.data(), dir.size()) && (!delim || path[dir.size()] == Delim) &&
         same(path.data() + at, name.data(), name.size()) && (!trailing || path.back() == Delim);
}

bool IsPlainName(QStringView name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(Delim);
}

QString MakeFileName(const QString &dir, const QString &name, const QString &defExt) {
  const QStringView ext =
      defExt.startsWith(u'.') ? QStringView(defExt).mid(1) : QStringView(defExt);
  QString result = name;
  if (!name.contains(u'.') && !ext.isEmpty())
    result += u'.' + ext.toString();
  if (IsAbsolutePath(result) || dir.isEmpty())
    return result;
  return AddPathDelimiter(dir) + result;
}

QString GetParentDir(const QString &path) {
  if (path.isEmpty())
    return path;
  const qsizetype len = LengthWithoutTrailingDelims(path);
  if (len == 0)
    return QString(Delim);
  const QString drive = ExtractFileDrive(path);
  if (!drive.isEmpty() && len <= drive.size())
    return drive;
  const QStringView s = QStringView(path).left(len);
  const qsizetype last = s.lastIndexOf(Delim);
  if (last < 0)
    return s.toString();
  const qsizetype parentLen = LengthWithoutTrailingDelims(s.left(last));
  if (parentLen == 0)
    return QString(Delim);
  return s.left(parentLen).toString();
}

QString ExtractLastDir(const QString &path) {
  const QStringView s = QStringView(path).left(LengthWithoutTrailingDelims(path));
  return s.mid(s.lastIndexOf(Delim) + 1).toString();
}

QString SetDriveLetter(const QString &path, const QString &drive) {
  if (drive.isEmpty() || path.size() < 2 || path[1] != u':' || !path[0].isLetter())
    return path;
  QString result = path;
  result[0] = drive[0];
  return result;
}

QString RemoveDrive(const QString &path) {
  qsizetype start = 0;
  if (IsNetworkPath(path))
    start = ExtractFileDrive(path).size();
  else if (!IsAbsolutePath(path))
    return path;
  start += SkipLeadingDelims(QStringView(path).mid(start));
  return path.mid(start);
}

QString ShortenPath(const QString &path, int maxLen) {
  const qsizetype len = path.size();
  if (maxLen <= 3 || len < maxLen)
    return path;

  auto keepTail = [&]() {
    QString tail = path.right(maxLen - 2);
    if (!tail.isEmpty() && tail[0].isLowSurrogate())
      tail.remove(0, 1); // never show half a character
    return QStringLiteral("...") + tail;
  };

  // The last component starts at the last delimiter that is not the final character.
  const qsizetype lastStart = path.lastIndexOf(Delim, len - 2);
  if (lastStart < 0)
    return keepTail();
  // Replace the folders in front of the last component by "...", one more
  // folder at a time from the right, until the result fits.
  qsizetype cut = lastStart;
  while (cut > 0) {
    cut = path.lastIndexOf(Delim, cut - 1);
    if (cut < 0)
      break;
    const qsizetype shortened = len - (lastStart - cut - 1) + 3;
    if (shortened <= maxLen)
      return path.left(cut + 1) + QStringLiteral("...") + path.mid(lastStart);
  }
  return keepTail();
}

// --- Relative and absolute paths -----------------------------------------------

QString MakeRelativePath(const QString &base, const QString &path) {
  if (IsSamePath(base, path))
    return QString();
  const qsizetype rest = SubPathRest(base, path);
  return rest < 0 ? path : path.mid(rest);
}

QString MakeAbsolutePath(const QString &base, const QString &path) {
  if (IsAbsolutePath(path))
    return path;
  return AddPathDelimiter(base) + path;
}

QString ResolveRelativePath(const QString &base, const QString &path) {
  if (IsAbsolutePath(path))
    return path;
  const QString full = (base.isEmpty() ? QString(Delim) : AddPathDelimiter(base)) + path;
  return CanonicalPath(full);
}

QString CleanPath(const QString &path) {
  // One look at each character decides whether cleaning would change it:
  // an empty name (a repeated or trailing delimiter, not the leading one of
  // "/"), "." or "..".
  const qsizetype n = path.size();
  if (n <= 1)
    return path; // "", "/", "." or a one-letter name: clean
  const QChar *const p = path.constData();
  for (qsizetype i = 0, start = 0; i <= n; ++i) {
    if (i < n && p[i] != Delim)
      continue;
    const qsizetype len = i - start;
    if ((len == 0 && start > 0) || (len == 1 && p[start] == u'.') ||
        (len == 2 && p[start] == u'.' && p[start + 1] == u'.'))
      return len == 0 && i == n ? path.first(n - 1) // only a trailing delimiter to drop
                                : QDir::cleanPath(path);
    start = i + 1;
  }
  return path;
}

QString GetCommonPath(const QString &a, const QString &b) {
  // The longest common prefix of both texts, each with its trailing
  // delimiter, cut back to its last delimiter: the whole components shared.
  // Read in place, without the copies that add the delimiters.
  if (a.isEmpty() || b.isEmpty())
    return QString();
  const qsizetype na = a.size() + (a.endsWith(Delim) ? 0 : 1);
  const qsizetype nb = b.size() + (b.endsWith(Delim) ? 0 : 1);
  const auto at = [](const QString &s, qsizetype i) { return i < s.size() ? s[i] : QChar(Delim); };
  const qsizetype n = std::min(na, nb);
  qsizetype common = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = at(a, i);
    if (c != at(b, i))
      break;
    if (c == Delim)
      common = i + 1;
  }
  if (common > a.size())
    return a + Delim; // all of a, and the delimiter it lacks
  return a.left(common);
}

QString FindExistingDir(const QString &dir, const QString &defaultDir) {
  if (dir.isEmpty() || !IsAbsolutePath(dir))
    return defaultDir;
  if (DirExists(dir))
    return dir;
  if (IsNetworkPath(dir))
    return defaultDir; // a share that is not there: walking up finds nothing useful

  // Walk up as GetParentDir does, on positions so that a path of any length
  // costs one pass; "/" ends the walk.
  qsizetype end = LengthWithoutTrailingDelims(dir);
  for (;;) {
    if (end <= MaxSystemPath) {
      const QString candidate = end == 0 ? QString(Delim) : dir.left(end);
      if (DirExists(candidate))
        return candidate;
    }
    if (end == 0)
      break;
    const qsizetype last = dir.lastIndexOf(Delim, end - 1);
    if (last < 0)
      break;
    end = LengthWithoutTrailingDelims(QStringView(dir).left(last));
  }
  return defaultDir;
}

// --- Directory entries and file names ------------------------------------------

bool IsRealDirEntry(const QString &name) {
  return name != u"." && name != u"..";
}

bool IsRealDirEntryExcept(const QString &name, const QString &chars) {
  return IsRealDirEntry(name) && (name.isEmpty() || !chars.contains(name[0]));
}

bool HasValidNameChars(const QString &name) {
  for (QChar c : name)
    if (IsInvalidNameChar(c))
      return false;
  return true;
}

QString ReplaceInvalidChars(const QString &name, QChar ch) {
  QString result = name;
  for (QChar &c : result)
    if (IsInvalidNameChar(c))
      c = ch;
  return result;
}

bool SplitArchivePath(const QString &path, const std::function<bool(const QString &)> &isArchive,
                      QString &archive, QString &inner) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/'))
    p.chop(1);
  while (p.size() > 1) {
    if (p.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) && isArchive(p)) {
      inner = path.mid(p.size());
      while (inner.startsWith(u'/'))
        inner.remove(0, 1);
      while (inner.endsWith(u'/'))
        inner.chop(1);
      archive = p;
      return true;
    }
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash <= 0)
      break;
    p.truncate(slash);
  }
  return false;
}

} // namespace kelbrin
