#pragma once
// User extended attributes: the Linux form of a file's alternate data streams
// (`user.*` names; our own `user.kelbrin.*` attributes are not the user's data
// and are never listed or copied as such), and the store of the archive stamp.
//
// Reading a user attribute needs read access to the file, writing it write
// access. A file its owner made read-only still gets its attributes written:
// the owner's write bit is lent for the call and given back.
//
// File systems without user attributes (ramfs, proc, some FUSE and old vfat
// mounts) answer ENOTSUP; the functions below return 50 (not supported) then.

#include "platform/FileMeta.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin {

// Prefix of the attributes the program keeps for itself.
inline constexpr char OwnXattrPrefix[] = "user.kelbrin.";

// A user attribute that belongs to the file's data (user.* but not ours).
bool IsUserDataXattr(const QByteArray &name);

// Names of the user data attributes of path, in the order the file system lists them.
[[nodiscard]] int ListUserXattrs(const QString &path, bool followLink,
                                 std::vector<QByteArray> &names);
[[nodiscard]] int GetXattr(const QString &path, const QByteArray &name, bool followLink,
                           QByteArray &value);
[[nodiscard]] int SetXattr(const QString &path, const QByteArray &name, const QByteArray &value,
                           bool followLink);
// Removing an attribute that is not there succeeds.
[[nodiscard]] int RemoveXattr(const QString &path, const QByteArray &name, bool followLink);

// Whether the file system that holds path (which exists; links followed)
// keeps user attributes. Only a look: an attribute no one sets is asked
// for, which a file system without user attributes refuses.
bool HoldsUserXattrs(const QString &path);

// Makes the user data attributes of dest those of source (links followed):
// copies each one and removes those dest has and source lacks. Our own
// attributes on dest are left alone. Errors are not deduplicated here.
[[nodiscard]] int CopyUserXattrs(const QString &source, const QString &dest);

// A file system that refuses user attributes is reported once per run, not
// for every file: the first refusal met on a file system (by device) for a use
// returns true, later ones false. A new run starts with ResetXattrRefusals.
enum TXattrUse { xuArchiveBit, xuStreams };
bool FirstXattrRefusal(quint64 device, TXattrUse use);
void ResetXattrRefusals();

} // namespace kelbrin
