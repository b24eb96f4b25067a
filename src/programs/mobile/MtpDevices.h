#pragma once
// MTP devices read through libmtp, for a device that no file system (gvfs,
// jmtpfs) has mounted. Built only where libmtp is present
// (KELBRIN_HAVE_LIBMTP); without it, or without an attached device, no
// device is added and the folder devices stay the only ones.
//
// The tree: the device's storages below the root (named by their
// description), then their folders and files; object ids are the paths of
// names as with folder devices. A name that cannot stand as one path
// element is not taken into the tree but listed as an error object.
//
// Reading a file copies it from the device into an unnamed temporary file
// of the user's (gone when closed); a copy shorter or longer than the size
// the device gave is refused (EIO), so a broken transfer is never taken for
// the whole file.
//
// Threads: a device is used by one thread at a time (libmtp's handle is not
// shared between threads).

#include "programs/mobile/PortableDevices.h"

namespace kelbrin {

// Appends every attached MTP device that could be opened.
void AppendMtpDevices(QList<PPortableDevice> &devices);

} // namespace kelbrin
