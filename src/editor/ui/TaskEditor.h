#pragma once
// How the rest of the program opens the task window. Each call shows the
// window modally and returns whether a task file was saved in it.
//
// settingsFile: the program settings file that keeps the window's type lists,
// destination history and filter history (may be empty).
// taskFolder: where new tasks are offered to be saved.
//
// Window thread only.

#include "editor/ui/TaskWindowLinks.h"

#include <QString>

class QWidget;

namespace kelbrin {

// The links to the program around the task window (TaskWindowLinks.h): every
// window the entry points below open gets them. A link not set switches its
// buttons off.
void SetTaskWindowLinks(const TTaskWindowLinks &links);

// Edits an existing task file, starting at main page pageIndex (0 the source
// folders). True when the task was saved at least once.
bool EditBackupTask(QWidget *parent, const QString &taskFile, int pageIndex = 0,
                    const QString &settingsFile = QString(), const QString &taskFolder = QString());
// Creates a new task: with the preference, through the new-task wizard
// (cancelling it shows no window), then in the task window. destination, or
// else the destination of fromTaskFile (a folder or its FTP server), is
// proposed. True when it was saved; newTaskFile then names the file.
bool NewBackupTask(QWidget *parent, QString &newTaskFile, const QString &destination = QString(),
                   const QString &settingsFile = QString(), const QString &taskFolder = QString(),
                   const QString &fromTaskFile = QString());

// As EditBackupTask, but returns the task file the window ends with (it may
// have been saved under another name); empty when there is none or no such
// file exists.
QString EditBackupTaskFile(QWidget *parent, const QString &taskFile, int pageIndex = 0,
                           const QString &settingsFile = QString(),
                           const QString &taskFolder = QString());
// A backup task for a mail-client profile: the task window asks for the
// profile, the destination and the file name (proposedName offered, in the
// task folder unless it names a folder), writes the task and then shows it
// for editing. The task file the window ends with; empty when none was
// written.
QString NewMailProfileTask(QWidget *parent, const QString &settingsFile = QString(),
                           const QString &taskFolder = QString(),
                           const QString &proposedName = QString());
// Forgets the task window's saved place (flags bit 0) and size (bit 1) in
// settingsFile: it next opens where and as large as it was designed. False
// when the file could not be written.
bool ResetTaskWindowPlace(const QString &settingsFile, int flags);
// Lets the user pick a task file ("Select default backup task"), starting in
// the folder of defaultTask when it exists, else in taskFolder. True on OK
// with defaultTask set to the chosen file.
bool GetDefaultTask(QWidget *parent, const QString &taskFolder, QString &defaultTask);
// A desktop shortcut (a .desktop file in the desktop folder) that starts one
// task file, or one of the schedules scheduleEntries offers ("n: name" comma
// text, empty for none). False when cancelled or not written (the user was
// told why).
bool CreateTaskShortcut(QWidget *parent, const QString &taskFile, const QString &taskFolder,
                        const QString &scheduleEntries = QString());
// One shortcut that starts all task files of taskNames (each quoted,
// separated by blanks).
bool CreateMultiTaskShortcut(QWidget *parent, const QString &name, const QString &description,
                             const QString &taskNames, const QString &taskFolder);

} // namespace kelbrin
