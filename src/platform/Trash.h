#pragma once
// The desktop's Trash (the freedesktop Trash layout: "files/" with the moved
// entries, "info/" with one "<name>.trashinfo" record each), reached relative
// to an open folder, so that what goes to the Trash is the entry of the
// folder the caller opened, never what a path names after a link was planted
// in it.
//
// Which Trash: the home Trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) when the entry lies on the same file system; else the
// Trash at the top of the entry's file system: "<top>/.Trash/<uid>" where an
// administrator made "<top>/.Trash" a sticky folder (not a link), else
// "<top>/.Trash-<uid>", made for the user (0700) when missing and used only
// when it is the user's own folder. An entry is never copied to another file
// system: where no Trash of its own file system can be used, nothing moves.
//
// The move: a free name is reserved in "info/" (created exclusively), the
// entry is renamed into "files/" under that name without replacing anything
// (a link goes as the link), and then the record is written: the path the
// user knows the entry by (percent-encoded bytes) and the time. When the
// record cannot be written the entry is moved back, so an entry is never in
// the Trash without its record.
//
// Plain functions on the caller's thread; nothing is kept open.

#include <QString>

#include <functional>

namespace kelbrin {

// Moves the entry name of the open folder folderFd (name: one component) to
// the Trash; originalPath is the full path the record names. 0, or an errno
// value: ENOENT when the entry is not there, EXDEV when no Trash of its file
// system can be used, EINVAL for a name that is not one component.
// ownerAccess: a folder of this user's that refuses the move (the entry's
// folder, or the entry itself as a folder) is opened to its owner for it
// (WithOwnerAccess, platform/FolderModes.h).
[[nodiscard]] int MoveToTrashAt(int folderFd, const QString &name, const QString &originalPath,
                                bool ownerAccess = false);

// The same for a path (its folder opened following the links the path
// names; the entry itself is not followed).
[[nodiscard]] int MoveToTrash(const QString &path);

// Tests: called after the folder is known and before the entry is renamed
// (nullptr: none).
extern std::function<void()> TrashMoveHook;

} // namespace kelbrin
