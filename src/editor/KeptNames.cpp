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

} // namespace kelbrin
