/*
 * Compares two texts with QString::compare, which ignores the locale's rules.
 */
#include "platform/TextCompare.h"

namespace kelbrin {

bool SameText(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace kelbrin
