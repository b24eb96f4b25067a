#pragma once
// Checks of a backup task before it is saved or run, and when its source
// folders or destination method change. They look at the model only and ask
// nothing: where a check wants the user to supply something (an FTP server, a
// destination folder) or to confirm a risky option, it says so in its result
// and the window asks.
//
// "Drive" here is the volume that holds a path: its mount point, or the
// //server/share root of a network path.

#include "task/TaskModel.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

enum TCheckKind {
  ckOk,
  ckError,          // refused; Message says why
  ckAskFtpSettings, // an FTP server and user name are needed (the FTP dialog)
  ckAskDestination  // a destination folder is needed (the folder picker)
};

struct TCheckResult {
  TCheckKind Kind = ckOk;
  QString Message;
  bool Ok() const { return Kind == ckOk; }
};

// The caption of a destination method (0 to 7) as the task window shows it.
QString DestModeCaption(int destMode);
// The backup mode shown for the task: 0 "Update", 1 "Full (new)",
// 2 "Differential", 3 "Incremental".
int BackupModeIndex(const TTaskSettings &settings);
// The destination text tidied: each component after the first loses its
// trailing blanks, an empty one becomes "NewDir", a final delimiter goes.
QString TidyDestination(const QString &dest);
// All components hold only valid name characters; a volume-label path
// (":label:/rest") and a leading "//" are allowed; empty is valid.
bool IsValidDestinationPath(const QString &path);
// The drive (volume root) of a path.
QString SourceDrive(const QString &path);

// Whether the task may be saved or run. Fatal load problems come first
// ("Invalid task configuration"). Tidies Settings.Destination.
TCheckResult CheckTaskSettings(TTaskModel &model);
// Whether the destination method allows the folders, with path (may be
// empty) and volume standing for the entry at skipLine (-1: a new one).
TCheckResult CheckSourceForMethod(const TTaskModel &model, const QString &path,
                                  const QString &volume, int skipLine);
bool HasDuplicateLastDirs(const TTaskModel &model);
// The local destination is the root of the drive of a source folder.
bool IsDestOnSourceRoot(const TTaskModel &model);
// All folders lie on one drive (or one volume name); sourceType gets the
// file system of the first folder.
bool IsSingleSourceDrive(const TTaskModel &model, TFileSystem *sourceType = nullptr);
int IndexOfOverlappingDir(const TTaskModel &model, const QString &path, bool bothWays,
                          int skipLine);
int FindOverlappingDir(const TTaskModel &model, const QString &path, int skipLine);
// The warnings that must be confirmed before the task is saved or run
// (deleting source files, modes that empty the destination), each followed
// by question; empty when there is nothing to confirm.
QStringList RiskyOptionWarnings(const TTaskModel &model, const QString &question);
// The checks of a save in order: valid destination characters, destination
// not on a source root, the method, then CheckTaskSettings.
TCheckResult CheckDestination(TTaskModel &model);

} // namespace kelbrin
