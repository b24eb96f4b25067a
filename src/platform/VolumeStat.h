#pragma once
// The size and free space of the file system that holds a path (statvfs),
// asked once, again only when a signal interrupted the call.

#include <QString>

#include <sys/statvfs.h>

namespace kelbrin {

// 0 with info filled, or the errno of statvfs (ENOENT for an empty path).
[[nodiscard]] int StatFileSystem(const QString &path, struct statvfs &info);

} // namespace kelbrin
