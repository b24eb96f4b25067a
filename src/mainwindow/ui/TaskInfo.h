#pragma once
// The summary of a backup task that the information panel beside the task
// list shows ("Selected backup task:"), read from the task file without any
// widget: name and description, the option icons, the destination with its
// state line and colour, method, mode, log mode, last backup and the task's
// schedules.
//
// The task file is read by the task library (TaskFileSummary.h), which also
// reads and writes the description.
//
// Plain functions; any thread.

#include "foundation/BuConsts.h"
#include "task/TaskFileSummary.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelbrin {

struct TTaskInfo {
  bool Exists = false;    // the task file exists and could be read
  bool ReadError = false; // it exists but could not be read
  QString TaskFile;       // full path
  QString Name;           // file name without folder and extension
  QStringList Note;       // description lines
  int ModeIcon = -1;      // 0 encrypt, 1 compress, 2 both, -1 none
  QString ModeHint;
  bool SecIcon = false, MailIcon = false, ExecIcon = false, UserIcon = false;
  TDestMedium Medium = TDestMedium::Folder;
  QString Destination; // shown destination text
  QString DestFolder;  // the destination folder of a task that is no FTP task
  int DestTag = 0;     // 2 FTP, 1 a file (zip archive), 0 a folder
  QString DestHint;    // "Directories to be backed up:" + the sources
  QString StateText;   // the state line
  int State = 0;       // dsLocal, dsNetwork, dsNotAvailable
  QColor StateColor;
  QString Method; // "Method: ..."
  QString ModeLine;
  int LogMode = -1;
  QString LogLine; // "Log: ..."
  QString LogHint; // hint of the log button
  QString LastBackup;
  QStringList Schedules; // empty: "No schedule configured for this task"
  QList<int> ScheduleNumbers;
};

// The colour of a destination state (0, 1, 2) in the light or dark style.
QColor DestinationStateColor(int state, bool darkStyle);

// Reads the summary of a task file (entry as the list holds it).
TTaskInfo ReadTaskInfo(const QString &entry, const std::vector<TAutoTask> &schedules,
                       bool darkStyle);

} // namespace kelbrin
