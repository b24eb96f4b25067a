#pragma once
// How the rest of the program opens the task window. Each call shows the
// window modally and returns whether a task file was saved in it.
//
// settingsFile: the program settings file that keeps the window's type lists,
// destination history and filter history (may be empty).
// taskFolder: where new tasks are offered to be saved.
//
// Window thread only.

#include <QString>

class QWidget;

namespace kelbrin {

// Edits an existing task file, starting at main page pageIndex (0 the source
// folders). True when the task was saved at least once.
bool EditBackupTask(QWidget *parent, const QString &taskFile, int pageIndex = 0,
                    const QString &settingsFile = QString(), const QString &taskFolder = QString());
// Creates a new task (destination folder may be given). True when it was
// saved; newTaskFile then names the file.
bool NewBackupTask(QWidget *parent, QString &newTaskFile, const QString &destination = QString(),
                   const QString &settingsFile = QString(), const QString &taskFolder = QString());

} // namespace kelbrin
