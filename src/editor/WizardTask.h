#pragma once
// What the new-task wizard offers and makes, without its window: the user
// folders of the desktop (XDG: Documents, Pictures, ...) as sources, the
// mounted removable drives as destinations, and the task made from the
// choices, saved through the editing model.

#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin {

struct TUserFolder {
  QString Caption;
  QString Path;        // empty when the desktop has no such folder
  bool Ticked = false; // offered ticked at the start
};
// The user folders in wizard order; those that do not exist have no path.
std::vector<TUserFolder> WizardUserFolders();

struct TRemovableDrive {
  QString Root;  // mount point
  QString Label; // volume label, may be empty
};
// Mounted drives under /media, /run/media or /mnt that are writable.
std::vector<TRemovableDrive> WizardRemovableDrives();

enum TWizardProcessing : int { wpCopy, wpGz, wpZip };

struct TWizardChoice {
  QStringList Sources;
  QString Destination;
  TDestMode DestMode = dsmDrives;
  TWizardProcessing Processing = wpCopy;
  QString ZipName;
  bool Verify = false;
};

// Why the choices cannot make a task (empty when they can).
QString WizardProblem(const TWizardChoice &choice);
// Makes and saves the task; false with error when it cannot be saved.
bool SaveWizardTask(const TWizardChoice &choice, const QString &taskFile, QString &error);

// The backup task of one mail-client profile: the profile folder without
// its caches, locks and search index, its calendar data with their own
// filter, and the profile list ("profiles.ini") of the profiles root; zip
// compression, a log named after the task. profileFolder and profilesRoot
// are absolute (the root with or without a trailing "/"). Saved through the
// editing model; false with error when it cannot be saved.
bool SaveMailProfileTask(const QString &profileFolder, const QString &profilesRoot,
                         const QString &destination, const QString &driveId,
                         const QString &taskFile, QString &error);

} // namespace kelbrin
