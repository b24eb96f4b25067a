#pragma once
// The entry "Backup this folder using Kelbrin Backup .." in the context menu
// of folders in the file manager: a file-manager action file (a desktop
// entry of type "Action" for folders) in the user's data folder, and the
// same file of all users in the system's data folders. The action starts the
// program hidden with the clicked folder as the folder to back up ("/hide"
// and "/dir:" with the folder), which takes the default task as its pattern.
//
// Contract:
// - The user's file is $XDG_DATA_HOME/file-manager/actions/<name>; the
//   system's are the same below each folder of $XDG_DATA_DIRS.
// - Installing writes the file atomically (its folders made as needed); the
//   program path is quoted for the Exec line, the folder goes in as the
//   file manager's own parameter, never through a shell.
// - Removing deletes only the user's file.
// - Thread-safe (files only).

#include <QString>

namespace kelbrin {

inline constexpr char FolderActionFileName[] = "kelbrin-backup-folder.desktop";

QString UserFolderActionFile();
// The entry is there for this user / for all users of the machine.
bool IsUserFolderAction();
bool IsMachineFolderAction();
// installed true: the user's entry is removed; false: it is written for
// program. False with errorText when that fails.
bool ToggleFolderAction(bool installed, const QString &program, QString &errorText);

} // namespace kelbrin
