/*
 * Translates between source names and stored names in both directions. MakeStoredName appends the
 * suffix of a form; ParseStoredName works from the outside in, taking off the form's suffix first
 * and then a kept-copy suffix, and records in its result what it found.
 */
#include "task/StoredNames.h"

#include "foundation/PathUtils.h"
#include "task/KeptCopyNames.h"

namespace kelbrin {

namespace {

const QString LinkSuffix = QStringLiteral(".kllink");

bool MaskHit(const QString &mask, const QString &text) {
  try {
    return MatchesFileMask(mask, text);
  } catch (...) {
    return false;
  }
}

} // namespace

QString StoredFormExt(TStoredForm form) {
  return form == sfLink ? LinkSuffix : CodecOf(form).Suffix();
}

TStoredForm StoredFormOf(const QString &storedName) {
  // The size test keeps a file named just ".kllink" from counting as a link with an empty source
  // name.
  if (storedName.endsWith(LinkSuffix, Qt::CaseInsensitive) && storedName.size() > LinkSuffix.size())
    return sfLink;
  return CodecOfName(storedName).Form();
}

QString MakeStoredName(const QString &sourceName, TStoredForm form) {
  return sourceName + StoredFormExt(form);
}

// Where the mask accepts "old", a pattern with "+" turns "a.txt.old" into "a.txt", and one without
// it turns "a.old.txt" into "a.txt". A dot at position 0 is not a separator, so ".old" stays
// whole.
QString RemoveSyncSuffix(const QString &name, const QString &pattern) {
  const bool appended = pattern.startsWith(u'+');
  const QString mask = MakeSyncSuffixMask(appended ? pattern.mid(1) : pattern);
  if (mask.isEmpty())
    return name;
  if (appended) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && MaskHit(mask, name.mid(dot + 1)))
      return name.left(dot);
    return name;
  }
  const QString ext = ExtractExt(name);
  const QString stem = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
  const qsizetype dot = stem.lastIndexOf(u'.');
  if (dot > 0 && MaskHit(mask, stem.mid(dot + 1)))
    return stem.left(dot) + (ext.isEmpty() ? QString() : u'.' + ext);
  return name;
}

TStoredName ParseStoredName(const QString &storedName, const TSecSettings *bak,
                            const TSecSettings *sync) {
  TStoredName r;
  r.Form = StoredFormOf(storedName);
  QString name = storedName.left(storedName.size() - StoredFormExt(r.Form).size());
  // The backup family goes first and the synchronisation suffix is tried only when it does not
  // apply, so at most one of the two flags is set.
  if (bak && HasBakSuffix(name, bak->FileSuffix, false)) {
    // Generation numbers ("#") and dates are part of the suffix that goes.
    r.BakCopy = true;
    name = RemoveBakSuffix(name, bak->FileSuffix);
  } else if (sync && !sync->FileSuffix.isEmpty()) {
    const QString plain = RemoveSyncSuffix(name, sync->FileSuffix);
    if (plain != name) {
      r.SyncCopy = true;
      name = plain;
    }
  }
  r.SourceName = name;
  return r;
}

} // namespace kelbrin
