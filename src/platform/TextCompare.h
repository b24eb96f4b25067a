#pragma once
// Comparing texts the way the program's names compare: ignoring case (task and
// registry key names, writer and component names). Paths do not compare this
// way: on this system they are case-sensitive.

#include <QString>

namespace kelbrin {

// a and b are the same text when case is ignored (Unicode simple case folding).
bool SameText(const QString &a, const QString &b);

} // namespace kelbrin
