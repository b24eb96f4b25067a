#pragma once
// What the new-task wizard offers and makes, without its window: the user
// folders of the desktop (XDG: Documents, Pictures, ...) as sources, the
// mounted removable drives as destinations, and the task made from the
// choices, saved through the editing model.

#include "task/FtpParams.h"
#include "task/TaskTypes.h"

#include <QByteArray>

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
// The destination a first task is offered: ~/Backups. The companions offer
// folders of their own outside it, so that a verify of the main backup never
// meets their files.
QString WizardDefaultDestination();

struct TRemovableDrive {
  QString Root;  // mount point
  QString Label; // volume label, may be empty
};
// Mounted drives under /media, /run/media or /mnt that are writable.
std::vector<TRemovableDrive> WizardRemovableDrives();

enum TWizardProcessing : int { wpCopy, wpGz, wpZip };

// The automatic start chosen in the wizard: one of the program's backup
// schedules (AutoNr 0..15; -1 none) with its kind, time of day (a fraction
// of a day), week days (bit 0 Monday .. bit 6 Sunday) and whether a missed
// start runs at the next log-on.
struct TWizardSchedule {
  int AutoNr = -1;
  TAutoStart AutoMode = asNone;
  double AutoTime = 0;
  quint32 AutoDays = 0x7f;
  bool Resume = false;
};

struct TWizardChoice {
  QStringList Sources;
  QString Destination; // a folder (may hold placeholders or ":Label:/path")
  bool Ftp = false;    // the destination is the server of FtpPar instead
  TFtpParams FtpPar;
  TDestMode DestMode = dsmDrives;
  TWizardProcessing Processing = wpCopy;
  QString ZipName;
  bool Verify = false;
  bool Encrypt = false;
  QByteArray EncPwd; // the fixed password; empty: the run asks for one
};

// Why the choices cannot make a task (empty when they can).
QString WizardProblem(const TWizardChoice &choice);
// Why the method does not suit the sources (empty when it does).
QString WizardMethodProblem(const TWizardChoice &choice);
// The week days a start kind ticks: every day for "Daily at selected time"
// and "By request", Monday for the others.
quint32 WizardScheduleDays(TAutoStart mode);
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
