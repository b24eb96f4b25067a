/*
 * Describes single folder entries and walks a folder by name mask. FindFirst reads the names of
 * the whole folder at once, keeps and sorts those that fit the mask, and stores them in a state
 * held by the search record. Each step then goes through Advance, which reads an entry's data only
 * when its turn comes, so the attributes are those of that moment and not of the listing. A mask
 * without wildcards skips the listing and reads its one entry directly.
 */
#include "foundation/FindFiles.h"

#include "foundation/FileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QStringList>
#include <algorithm>

namespace kelbrin {

// Copies of a TSearchRec share one state, so a step through one copy moves the others too. Next is
// the first name not yet tried.
struct TFindState {
  QString Dir; // with a trailing '/'
  QStringList Names;
  qsizetype Next = 0;
};

namespace {

bool HasWildcard(const QString &mask) {
  return mask.contains(u'*') || mask.contains(u'?');
}

void SplitPath(const QString &path, QString &dir, QString &mask) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) {
    dir = QStringLiteral("./");
    mask = path;
  } else {
    // The slash stays with dir so that a listed name can be appended directly.
    dir = path.left(slash + 1);
    mask = path.mid(slash + 1);
  }
}

void FillRecord(TSearchRec &rec, const TFindData &data) {
  rec.FindData = data;
  rec.Name = data.Name;
  rec.Size = data.Size;
  rec.Attr = data.Attr;
  rec.TimeStamp = FileTimeToLocalDateTime(data.LastWriteTime);
}

// Moves to the next listed name that still exists and passes the attribute filter.
int Advance(TSearchRec &rec) {
  TFindState &state = *rec.State;
  while (state.Next < state.Names.size()) {
    const QString &name = state.Names.at(state.Next++);
    TFindData data;
    if (ReadFindData(state.Dir + name, data) != 0)
      continue; // gone since the listing
    if ((data.Attr & rec.ExcludeAttr) != 0)
      continue;
    FillRecord(rec, data);
    return 0;
  }
  SetLastWinError(ERROR_NO_MORE_FILES);
  return ERROR_NO_MORE_FILES;
}

// The listing's own mask rule: '*' any run, '?' one character, without regard
// to case; "*" and "*.*" match every name.
bool MatchesFindMask(const QString &name, const QString &mask) {
  if (mask == u"*" || mask == u"*.*")
    return true;
  // Iterative wildcard match with one back-tracking point for the last '*'.
  qsizetype n = 0, m = 0, starM = -1, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() &&
        (mask.at(m) == u'?' ||
         (mask.at(m) != u'*' && mask.at(m).toCaseFolded() == name.at(n).toCaseFolded()))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask.at(m) == u'*') {
      starM = m++;
      starN = n;
    } else if (starM >= 0) {
      // On a mismatch the last '*' takes one more character and the mask restarts behind it. For
      // "abcbd" and "a*bd" it takes "", "b" and then "bc", after which "bd" fits.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask.at(m) == u'*')
    ++m;
  return m == mask.size();
}

} // namespace

int ReadFindData(const QString &path, TFindData &data, bool readArchive) {
  data = TFindData{};
  TFileMeta meta;
  if (const int err = ReadFileMeta(path, false, meta); err != 0)
    return err;
  // Trailing slashes do not count for the name, so "/a/b/" gives "b".
  qsizetype end = path.size();
  while (end > 1 && path.at(end - 1) == u'/')
    --end;
  data.Name = path.left(end).mid(path.lastIndexOf(u'/', end - 1) + 1);
  data.Kind = meta.Kind;
  data.Mode = meta.Mode;
  data.Attr = AttributesFromMeta(meta, path,
                                 !readArchive || ReadArchiveState(path, meta, false) != asClear);
  data.CreationTime = UnixTimeToFileTime(CreationTimeOf(meta));
  data.LastAccessTime = UnixTimeToFileTime(meta.ATime);
  data.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  data.Size = meta.Kind == fkRegular ? meta.Size : 0;
  data.ReparseTag = meta.Kind == fkSymLink ? SymlinkReparseTag : 0;
  return 0;
}

int FindFirst(const QString &pathAndMask, quint32 attr, TSearchRec &rec) {
  FindClose(rec);
  // Only these four bits can exclude an entry; the read-only bit, for example, never does.
  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  QString dir, mask;
  SplitPath(pathAndMask, dir, mask);
  auto state = std::make_shared<TFindState>();
  state->Dir = dir;

  if (!HasWildcard(mask)) {
    TFindData data;
    if (mask.isEmpty())
      return ERROR_FILE_NOT_FOUND;
    if (const int err = ReadFindData(pathAndMask, data); err != 0)
      return err;
    if ((data.Attr & rec.ExcludeAttr) != 0)
      return ERROR_FILE_NOT_FOUND;
    // This state has no names, so the following FindNext ends with ERROR_NO_MORE_FILES.
    rec.State = state;
    state->Next = 0;
    FillRecord(rec, data);
    return 0;
  }

  QStringList names;
  // ERROR_FILE_NOT_FOUND is kept for a mask that matches nothing, so a missing folder gets its own
  // error.
  if (const int err = ReadFolderNames(dir, names); err != 0)
    return err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
  for (QString &name : names) {
    if (MatchesFindMask(name, mask))
      state->Names.append(std::move(name));
  }
  std::sort(state->Names.begin(), state->Names.end());
  rec.State = state;
  const int err = Advance(rec);
  // Names may have matched while their entries were all filtered out or gone; that too counts as
  // nothing found.
  if (err != 0) {
    FindClose(rec);
    return ERROR_FILE_NOT_FOUND;
  }
  return 0;
}

int FindNext(TSearchRec &rec) {
  if (!rec.State)
    return ERROR_NO_MORE_FILES;
  return Advance(rec);
}

void FindClose(TSearchRec &rec) {
  rec.State.reset();
}

} // namespace kelbrin
