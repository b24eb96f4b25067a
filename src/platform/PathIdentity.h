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
// All functions read the file system only; none keeps anything open but
// the folder OpenFolderSafely hands over. They are safe to call from any
// thread.

#include "platform/FileIo.h"

#include <QString>
#include <QStringList>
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

// The chain of a folder that is open: fd's folder and every folder above
// it as ".." finds them (so a folder below a mount point has the mount
// point's folders above it), nearest first. exists is the chain's Exists:
// false when fd is only the nearest existing folder of a path not made yet.
// Empty Ids when fd cannot be read.
TFolderChain FolderChainOf(int fd, bool exists = true);

// A folder opened the way the deleting steps open theirs: from "/" one
// level at a time, each level looked at as itself. A link on the way is
// followed only when it belongs to the user or root, and its owner and its
// target are read from the link that was opened, so that nobody can swap it
// between the look and the use; a link of another user stops the walk. The
// path is cleaned first ("a/b/.." is "a"); a ".." in a link's target goes to
// the parent of the folder reached. What is handed over is the folder the
// walk reached, open: a step works through it and never names the path
// again.
struct TSafeFolder {
  // The folder (read access where the user has it, else a handle that only
  // places calls relative to it); with Exists false the nearest existing
  // folder on the way, in which the rest would be made.
  TFileHandle Folder;
  bool Exists = false;
  // With Exists false: the names below Folder that are not there yet.
  QStringList Missing;
  // The owner of a link of another user that stopped the walk (nothing is
  // open then), else -1.
  qint64 ForeignOwner = -1;
  // errno of any other failure (nothing open): not a full path (EINVAL), a
  // file in the way (ENOTDIR), a loop of links (ELOOP), no access.
  int Error = 0;
  bool Ok() const { return Folder.IsValid(); }
};
[[nodiscard]] TSafeFolder OpenFolderSafely(const QString &path);
// The same below an open folder: rel ('/'-separated, no ".." of its own)
// entered from parentFd without following any link at all.
[[nodiscard]] TSafeFolder OpenFolderBelow(int parentFd, const QString &rel);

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
