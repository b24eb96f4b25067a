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

// Takes from path (not followed when it is a link) every permission bit
// outside allowed, such as 0700 for a folder that holds stored passwords;
// stricter modes stay. 0 or an errno value.
[[nodiscard]] int RestrictPathMode(const QString &path, unsigned allowed);

// Only this process's user (or root) can change path: the file, the folder
// it lies in, and the file's links resolved, are owned by the user or root
// and not writable by group or others (a folder with the sticky bit may be,
// as long as the file itself is the user's). False when path is missing.
// Settings are only read from such places.
bool IsPrivateToUser(const QString &path);

// The user id of the process at the other end of a connected local socket;
// false when the system cannot tell.
[[nodiscard]] bool PeerUserId(int socketFd, quint32 &uid);
// The effective user id of this process.
quint32 EffectiveUserId();

// The process's file mode creation mask, read without changing it (so no
// file another thread makes meanwhile is made more open); 077 when the
// system does not tell, so that a mode narrowed by it errs on the private
// side.
unsigned ProcessUmask();

struct TFileMeta;

// The same between two open regular files, source described by srcMeta (as
// read from srcFd). Without path look-ups: the per-file form of a copy.
[[nodiscard]] int CopyFdPermissions(int srcFd, const TFileMeta &srcMeta, int dstFd);

} // namespace kelbrin
