#pragma once
// Copying a file's permissions (the access list of a Windows file): the mode
// bits, the owner and group where this process may set them, and the POSIX
// access control lists (the access list, and for folders the default list).
// A process that may not give the copy the source's owner or group keeps its
// own silently: that is not an error for an ordinary user restoring a backup.

#include <QString>

namespace kelbrin {

// 0 or a Windows error; links are followed. A destination file system without
// ACL support is an error (50) only when the source carries an extended ACL.
[[nodiscard]] int CopyPathPermissions(const QString &source, const QString &dest);

} // namespace kelbrin
