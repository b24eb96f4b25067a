#pragma once
// The process's own limits, set once at a program's start.
//
// A run holds a folder open for each level it stands in (the source's and the
// destination's trails), so a tree some thousand levels deep needs some
// thousand descriptors at once; a desktop session's soft limit is often 1,024
// while its hard limit is far higher. The programs wait on descriptors with
// poll(), never select(), so no descriptor number is too high for them.

namespace kelbrin {

// Raises the soft limit of open descriptors to the hard limit. Returns the
// soft limit in force afterwards (unchanged when the system refuses; the
// largest long for no limit, -1 when it cannot be read).
long RaiseOpenFileLimit();

} // namespace kelbrin
