#pragma once
// Removing a source folder from a task together with what the task has backed
// up from it. The deletion is offered only when the backup of that one source
// can be told apart: it must be a folder strictly inside the destination,
// never the destination itself, never a folder that holds or lies in the
// backup folder of another source of the task, and never the source folder
// or anything holding it. Where these do not hold (one folder for all
// sources, zip archives, a destination that is emptied) only the plain
// removal is offered.
//
// The local deletion removes files and folders below that folder and the
// folder itself; links are removed as links, never followed. The FTP
// deletion removes the same folder on the server. Both run in the caller's
// thread (the window shows a status meanwhile).

#include "task/TaskModel.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

class TUserInteraction;

struct TBackupRemovalPlan {
  bool Offer = false; // the deletion may be offered
  bool Ftp = false;
  QString Source;      // the source folder (SPath)
  QString Base;        // the destination with placeholders expanded
  QString Folder;      // the backup folder of that source, the one to delete
  QStringList Sources; // every source folder of the task (what the guard sets it against)
};

// The plan for removing entry line of the model. buDir is a destination
// folder given on the command line (absolute, or below the destination).
TBackupRemovalPlan PlanBackupRemoval(const TTaskModel &model, int line,
                                     const QString &buDir = QString());

struct TBackupDeletion {
  bool Ok = false;
  int Deleted = 0; // files deleted
  QString Message; // for the user: "Directory was deleted: ..." or an error
};

// Deletes the local backup folder of a plan (Offer must hold).
TBackupDeletion DeleteLocalBackup(const TBackupRemovalPlan &plan);
// Deletes it on the task's FTP server; password is asked for by the caller
// when the stored one is empty. asker answers the connection's questions
// (an unknown certificate).
TBackupDeletion DeleteFtpBackup(const TBackupRemovalPlan &plan, const TTaskSettings &settings,
                                TUserInteraction &asker);

} // namespace kelbrin
