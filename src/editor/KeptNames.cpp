/*
 * Narrows a naming record to the placements a destination and method allow, and turns its file
 * suffix from stored form to field text and back: with three kept versions "bak" is stored as
 * "bak-#" and shown as "bak" again.
 */
#include "editor/KeptNames.h"

namespace kelbrin {

TSecSettings AdjustedSecSettings(TSecSettings sec, TBakOptions options, bool sepDrives) {
  if (options == boFTP && sec.DirMode > sdSubDir)
    sec.DirMode = sdSubDir;
  if (!sepDrives && sec.DirMode == sdRootDrive)
    sec.DirMode = sdRootDir;
  return sec;
}

QString SuffixFieldText(const TSecSettings &sec) {
  if (sec.MaxHist < 2)
    return sec.FileSuffix;
  QString s = sec.FileSuffix;
  // The "#" goes first because it stands last; stripping "-" first would find nothing to take from
  // "bak-#".
  while (s.endsWith(u'#'))
    s.chop(1);
  while (s.endsWith(u'-'))
    s.chop(1);
  return s;
}

QString StoredFileSuffix(const QString &field, int maxHist) {
  if (maxHist < 2)
    return field;
  if (field.isEmpty())
    return QStringLiteral("#");
  QString s = field;
  while (s.startsWith(u'.'))
    s.remove(0, 1);
  return s + QStringLiteral("-#");
}

TSecSettings AdjustedSyncSettings(TSecSettings sec, bool isFtp, bool sepDrives) {
  if (isFtp && sec.DirMode == sdSepDir)
    sec.DirMode = sdSubDir;
  if (!sepDrives && sec.DirMode == sdRootDrive)
    sec.DirMode = sdRootDir;
  return sec;
}

TSecSettings StoredSyncSettings(TSecSettings sec, TSecDirMode mode, const QString &prefix,
                                const QString &dirSuffix, const QString &fileSuffix,
                                const TKlSecCopySettings &prefs) {
  sec.DirMode = mode;
  QString suffix = fileSuffix;
  while (suffix.startsWith(u'.'))
    suffix.remove(0, 1);
  // The dots are gone by now, so a field holding only "." counts as empty too and takes the
  // preference's suffix.
  if (mode == sdNone && suffix.isEmpty())
    suffix = prefs.SyncSuffix;
  sec.FileSuffix = suffix;
  sec.DirPrefix = prefix.isEmpty() ? prefs.SyncPrefix : prefix;
  sec.DirSuffix = dirSuffix;
  return sec;
}

} // namespace kelbrin
