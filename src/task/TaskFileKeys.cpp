#include "task/TaskFileKeys.h"

#include "foundation/NumberUtils.h"

namespace kelbrin::taskfile {

QString DirSection(int n) {
  return QStringLiteral("Dir") + IntToStrZero(n, 3);
}

QString Numbered(TKey word, int n) {
  return word + IntToStrZero(n, 3);
}

const TKlSettings &Prefs() {
  return ProgramContext().ProgSettings;
}

} // namespace kelbrin::taskfile
