#pragma once
// Replaced files let go of beside the caller.
//
// When a copy is renamed over its old copy, the old file's last name is gone;
// the last reference to it frees its blocks, and a file system mounted to
// discard freed blocks waits for the device there (about a millisecond a file
// on a virtual disk, in the rename itself when nothing else holds the file).
// A copy that will replace a file holds the old one open (without the right to
// read or write it) until its rename, and hands that reference over here: the
// blocks are freed in a helper thread while the run goes on.
//
// Threads: every function may be called from any thread.

#include "platform/FileIo.h"

namespace kelbrin {

// Closes Handle in a helper thread (a few run side by side). When many wait
// already, closes it in the caller, so that the open files stay few.
void ReleaseLater(TFileHandle Handle);
// Waits until every handle given to ReleaseLater so far is closed.
void WaitForLateReleases();

} // namespace kelbrin
