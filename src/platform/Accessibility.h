#pragma once
// What the desktop's accessibility layer reports, asked on the session bus
// (the accessibility bus service of the desktop).
//
// Without a session bus nothing is asked and the answers are the neutral
// ones; the bus library is never made to start a bus. A call waits at most
// one second for the desktop's answer.

namespace kelbrin {

// The desktop reports an active screen reader.
bool ScreenReaderEnabled();

} // namespace kelbrin
