#pragma once
// A descriptor as a terminal (standard error, where a run started from a
// shell reports): whether it is one and how wide it is now.
//
// Plain functions; any thread.

namespace kelbrin {

// Whether fd is a terminal (not a pipe, a file or the journal's socket).
[[nodiscard]] bool IsTerminal(int fd);

// The terminal's width in columns, read anew at each call, so that a window
// the user resized is followed; 0 when fd is no terminal or tells no width.
[[nodiscard]] int TerminalColumns(int fd);

} // namespace kelbrin
