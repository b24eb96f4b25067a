#pragma once
// Where a path really is: the identity (device, inode) of the folder it
// resolves to and of every folder above it, with links and mounts followed,
// so that two spellings of one folder, a link to it or a bind mount of it
// compare equal. The run uses it to refuse a destination that is, holds or
// lies inside a source folder, and to leave such a destination out of the
// walk. Also here: whether a link may be followed as the root of a
// destination (its owner is the user or root, whatever the machine's
// protected-symlinks setting says).
//
// All functions read the file system only; none keeps anything open. They
// are safe to call from any thread.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace kelbrin {

struct TFileId {
  quint64 Dev = 0;
  quint64 Ino = 0;
  friend bool operator==(const TFileId &, const TFileId &) = default;
};

// The identity of an open file or folder (the same form as in a chain).
[[nodiscard]] bool OpenFileId(int fd, TFileId &id);

// The folder a path resolves to and the folders above it, nearest first, up
// to "/". A path that does not exist (yet) starts at its nearest existing
// folder, and Exists is false: it would be made inside that folder. Empty
// Ids when nothing of the path can be read.
struct TFolderChain {
  std::vector<TFileId> Ids;
  QString RealPath; // the resolved path of the first id
  bool Exists = false;
};
TFolderChain ResolveFolderChain(const QString &path);

// How folder A stands to folder B.
enum TFolderOverlap {
  foNone,   // apart
  foSame,   // the same folder
  foHolds,  // A holds B (B lies below A)
  foInside, // A lies below B (or would be made there)
};
TFolderOverlap FolderOverlap(const TFolderChain &a, const TFolderChain &b);

// The owner of the first link met on the way to path, when that owner is
// neither the effective user nor root: such a link is not followed. -1 when
// every link on the way (or none) may be followed. Only links that exist
// are judged; the part of the path that does not exist yet has none.
qint64 ForeignLinkOwner(const QString &path);

// The first link on the way from root (not judged itself) down to path,
// which lies below root; empty when there is none. The walk stops at the
// first part that does not exist.
QString FirstLinkBelow(const QString &root, const QString &path);
// Whether path itself is a link (not followed).
bool IsLinkPath(const QString &path);

} // namespace kelbrin
