#pragma once
// KlRestore as the program that opens the suite's single-file copies (".gz",
// ".gze", ".enc") for this user, by a double click in the file manager:
//   - the MIME types of the two suite forms, a package in
//     $XDG_DATA_HOME/mime/packages/ (the ".gz" type is the desktop's own);
//   - a desktop entry that opens a file with this program,
//     $XDG_DATA_HOME/applications/kelbrin-klrestore-files.desktop (kept out of
//     the menus: the menu entry of the installation stays the one to start);
//   - the user's default-application choices for the three types in
//     $XDG_CONFIG_HOME/mimeapps.list, naming that entry.
// Removing takes back exactly these. A default that names another program
// is left as the user set it, and every other line of mimeapps.list stays.
// The desktop's caches of both folders are brought up to date where its
// tools (update-mime-database, update-desktop-database) are installed.

#include <QString>
#include <QStringList>

namespace kelbrin {

// The desktop entry's name and the MIME types it opens.
inline constexpr char FileAssociationEntry[] = "kelbrin-klrestore-files.desktop";
QStringList AssociatedMimeTypes();

// Whether this user's defaults name KlRestore's entry for the three types.
bool FileAssociationsSet();
// Registers program (an absolute path); false with error when a file could
// not be written.
[[nodiscard]] bool SetFileAssociations(const QString &program, QString &error);
[[nodiscard]] bool RemoveFileAssociations(QString &error);

} // namespace kelbrin
