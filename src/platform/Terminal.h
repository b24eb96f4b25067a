#pragma once
// A descriptor as a terminal (standard error, where a run started from a
// shell reports): whether it is one, how wide it is now, and writing bytes
// to it whole.
//
// Plain functions; any thread. Nothing here fails loudly: a terminal that
// went away (a closed window, a broken pipe) only loses what was written.

#include <QByteArray>

namespace kelbrin {

// Whether fd is a terminal (not a pipe, a file or the journal's socket).
[[nodiscard]] bool IsTerminal(int fd);

// The terminal's width in columns, read anew at each call, so that a window
// the user resized is followed; 0 when fd is no terminal or tells no width.
[[nodiscard]] int TerminalColumns(int fd);

// Writes all of bytes to fd, again after an interrupted or partial write;
// gives up on any other error.
void WriteToTerminal(int fd, const QByteArray &bytes);

} // namespace kelbrin
