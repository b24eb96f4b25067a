#pragma once
// The desktop shell: the user's standard folders (XDG user folders),
// desktop shortcuts (freedesktop .desktop files), moving to the Trash,
// copy/move/delete of one item, and the kind of an executable file.
//
// Results named HRESULT below are 0 for success, else a negative value:
// 0x80070000 | Windows error number (0x80070002 file not found, 0x80070003
// path not found, 0x80070005 access denied, 0x80070057 invalid argument,
// 0x80070070 disk full), or 0x80004005 for a failure without error number.
// Window arguments name the owner window of the desktop's dialogs; no
// dialog is shown here, so they are not used.

#include <QRect>
#include <QString>
#include <QStringList>

namespace kelbrin {

// ---------------------------------------------------------------------------
// Folders (no trailing delimiter; empty when the desktop has no such folder)

// The shell folder numbers the suite uses: 0 desktop, 2 programs menu,
// 5 documents, 6 favourites (none), 7 startup (autostart), 13 music,
// 14 videos, 16 desktop, 26 application data ($XDG_CONFIG_HOME),
// 28 local application data ($XDG_DATA_HOME), 35 common application data
// (/etc/xdg), 36 system root, 37 system programs, 38/42 program files
// (/usr), 39 pictures, 40 profile ($HOME), 43/44 common program files
// (/usr/share). Any other number gives an empty path.
QString GetShellFolderPath(int csidl);

enum class TKnownFolder {
  kfDesktop,
  kfDocuments,
  kfDownloads,
  kfMusic,
  kfPictures,
  kfVideos,
  kfPublic,
  kfTemplates,
  kfRoamingAppData,
  kfLocalAppData,
  kfProgramData,
  kfProfile,
  kfStartup,
  kfPrograms,
  kfFavorites,
  kfProgramFiles,
  kfProgramFilesCommon,
  kfProgramFilesX86,
  kfProgramFilesCommonX86,
  kfSavedGames,
  kfContacts,
  kfLinks,
  kfSavedSearches,
  kfLibraries,
};

// Saved games, contacts, links, saved searches, libraries and favourites
// have no counterpart: empty.
QString GetKnownFolderPath(TKnownFolder folder);

QString GetPersonalFolder();
QString GetAppDataFolder();
QString GetPicturesFolder();
QString GetVideosFolder();
QString GetMusicFolder();
QString GetDesktopFolder();
QString GetStartupFolder(); // $XDG_CONFIG_HOME/autostart
QString GetFavoritesFolder();
QString GetCommonAppDataFolder();
// Kind 0 program files, 1 common files, 2/3 their 32-bit forms (first the
// environment variables "ProgramFiles(x86)" / "CommonProgramFiles(x86)"),
// 4/5 their 64-bit forms (first "ProgramW6432" / "CommonProgramW6432");
// any other kind counts as 0.
QString GetProgramFilesFolder(int kind);
// File managers watch the desktop folder themselves: nothing to do.
void RefreshDesktop();

// ---------------------------------------------------------------------------
// Shortcuts = desktop entries of type Application. A link name ending in
// ".lnk" is written and read as the same name ending in ".desktop".
// Arguments is one command-line text: items separated by blanks, an item
// with blanks in double quotes, a double quote inside quotes doubled. Each
// item becomes one argument of the Exec line, quoted by the desktop-entry
// rules, so no text in a path or argument can change the command.
// RunAsAdmin starts the target through pkexec.

QString ShellLinkFileName(const QString &linkFile);
// The icon-theme name of the icon the suite installs for a program of it:
// "kelbackup" for KelBackup, "kelbrin-backup" for the other programs.
QString SuiteIconName(const QString &program);
// HRESULT. Missing folders of LinkFile are made; the file is replaced
// atomically and made executable (desktops start only such launchers).
// A control character in any field gives 0x80070057.
[[nodiscard]] qint32 CreateShellLinkEx(const QString &linkFile, const QString &target,
                                       const QString &iconFile, const QString &arguments,
                                       const QString &workDir, const QString &description,
                                       int iconIndex, bool runAsAdmin);
// The launcher's icon is the one the suite installs in the icon theme for
// the program (SuiteIconName), as its own launcher shows it.
[[nodiscard]] qint32 CreateShellLink(const QString &linkFile, const QString &target,
                                     const QString &arguments, const QString &workDir,
                                     const QString &description, bool runAsAdmin);
// 0, or 2 when the file is missing, or an HRESULT; the outputs are cleared first.
[[nodiscard]] qint32 ReadShellLinkEx(const QString &linkFile, QString &target, QString &arguments,
                                     QString &workDir, QString &description, bool &runAsAdmin);
[[nodiscard]] bool ReadShellLink(const QString &linkFile, QString &target, QString &arguments,
                                 QString &workDir, QString &description);

// The Exec value of a desktop entry for a program and its arguments, and
// back (field codes such as %f are dropped when read).
QString DesktopExecLine(const QStringList &argv);
QStringList ParseDesktopExecLine(const QString &exec);
// The argument text of a shortcut split into items, and joined again.
QStringList SplitShortcutArguments(const QString &arguments);
QString JoinShortcutArguments(const QStringList &items);

// The taskbar has no position known to core code: Edge -1, empty Rect.
void GetTaskbarPos(int &edge, QRect &rect);

// ---------------------------------------------------------------------------
// Shell file operations. Op 3 deletes Source: to the Trash when Flags holds
// 0x40 (allow undo), else for good (a symbolic link is removed, never what
// it points to). Op 2 copies Source (file or folder) to Dest, any other Op
// moves it there; Dest is the full new name, its folder is made when
// missing, an existing file is replaced only when the copy is complete.
// Nothing is deleted for good when the Trash was asked for and is not
// available. HRESULT.

[[nodiscard]] qint32 ShellFileOperation(quintptr window, const QString &source, const QString &dest,
                                        int op, quint32 flags);
[[nodiscard]] qint32 ShellCopyFile(quintptr window, const QString &source, const QString &dest,
                                   bool silent);
[[nodiscard]] qint32 ShellDeleteFile(quintptr window, const QString &fileName, bool recycle,
                                     bool silent);
[[nodiscard]] qint32 ShellDeleteDir(quintptr window, const QString &dir, bool recycle, bool silent);
// The same operations with the older result: 0 or a Windows error number.
[[nodiscard]] int ShellFileOperationLegacy(quintptr window, const QString &from, const QString &to,
                                           const QString &progressTitle, int op, quint32 flags);
[[nodiscard]] int ShellCopyFileLegacy(quintptr window, const QString &source, const QString &dest,
                                      const QString &progressTitle, bool silent);
[[nodiscard]] int ShellDeleteFileLegacy(quintptr window, const QString &fileName,
                                        const QString &progressTitle, bool recycle, bool silent);
[[nodiscard]] int ShellDeleteDirLegacy(quintptr window, const QString &dir,
                                       const QString &progressTitle, bool recycle, bool silent);

// ---------------------------------------------------------------------------
// Kind of an executable: 0 none, 1 shortcut (.desktop), 2 MS-DOS program,
// 3 16-bit Windows program, 4 Windows program, 5 console program. An
// executable ELF file or "#!" script counts as console program (its output
// can be shown); Windows files are told apart by their headers. A name
// without '/' is looked up on PATH.
int GetExeType(const QString &fileName);
bool IsConsoleApp(const QString &fileName);
// The desktop has no libraries of folders: False.
bool GetLibraryFolders(const QString &name, QStringList &list);

} // namespace kelbrin
