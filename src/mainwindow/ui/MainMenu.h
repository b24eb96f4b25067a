#pragma once
// What the main menu and the utilities menu of the main window start,
// without any widget: the web addresses of the help menu, and the command
// lines of the restore program for the selected backup task.
//
// Plain functions; any thread (the addresses translate, so call them after
// the language is set).

#include <QString>
#include <QStringList>

namespace kelbrin {

// The program's web pages, in one place: the keys "Homepage", "Download"
// and "Donate" of the section "Links" of the language settings file when
// they hold an http(s) address, else the built-in address (a translatable
// text, so that a language may point to its own page).
QString HomepageAddress();
QString DownloadAddress();
QString DonateAddress();

// The folder option of the restore program: "/path:" and the destination
// cut before its first folder holding a placeholder ("%"); empty for an
// empty destination.
QString RestorePathOption(const QString &destination);

// The arguments of the restore program for a backup task.
// Single files: the folder option of the shown destination, nothing for an
// FTP task.
QStringList RestoreFilesArgs(const QString &shownDestination, bool ftpTask);
// From a zip archive: "/zip", the task's fixed zip name (none when the task
// does not write a zip archive or its name holds a placeholder; ".zip"
// added when missing) and the folder option of its destination, all read
// from the task file.
QStringList RestoreFromZipArgs(const QString &taskFile);

// The start of this program again once it has ended: the arguments of
// /bin/sh that wait while the process pid lives and then run program with
// args (each passed as one argument, never read as shell text).
QStringList RestartShellArgs(qint64 pid, const QString &program, const QStringList &args);

} // namespace kelbrin
