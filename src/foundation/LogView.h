#pragma once
// Showing logs in the suite's text viewer: one log file, the log of the
// current task (with a choice when that log is gone) and deleting the
// current log. The task window, the main window and the end of every run
// show logs through these, so a log always looks the same: the program's
// caption "Show log file", its runs as sections (each begins with the
// program title and " -"), its "  *** " lines as errors.
//
// Contract:
// - An empty log name stands for the program's default log file.
// - A missing log never raises an error: ShowLogFile returns false and
//   shows nothing; ShowTaskLog says "No log available!" (information) and
//   DeleteTaskLog says it as an error.
// - ShowTaskLog with a missing log asks "Select" (a log file from the
//   chooser; cancelling it ends the command), "Default" (the default log
//   file) or nothing (box closed).
// - DeleteTaskLog deletes the current log, or the default log file when the
//   current one does not exist, after asking; the current log then becomes
//   the default log file when that exists, else empty. A failed deletion is
//   reported and moves the current log all the same.
//
// No widgets: every box and the viewer go through the asker the caller hands
// in, so a run in its own thread may call these (with its asker) as well as a
// window.

#include "foundation/Interaction.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kelbrin {

// The viewer request for a log file: the program's caption, its sections
// and error lines, the log file filter and the viewer's full set of buttons.
TShowTextRequest ProgramLogViewRequest(const QString &file);

// Shows logName (empty: the default log) in the text viewer. With allowEdit
// the viewer offers to erase the text too. False when the file is missing.
bool ShowLogFile(const QString &logName, bool allowEdit, TShowDlgType kind,
                 TUserInteraction &asker);

struct TTaskLogView {
  // The end of a restore, verify or clean-up run: a run that had no log
  // (actMode 0) shows none, even when an older log file exists.
  bool CheckMode = false;
  int ActMode = 1;
  bool AllowEdit = false;
  TShowDlgType Kind = stShow;
  // The log file chooser for "Select" (the asker's PickLogFile when unset).
  std::function<QString()> Choose;
};
// Shows the log of the current task, lastLogFile.
void ShowTaskLog(const QString &lastLogFile, const TTaskLogView &view, TUserInteraction &asker);

// The error lines ("  *** " and what follows) of the last run in a log
// file: those after its last start line ("  ==> Start: "), at most max of
// them; empty when the file cannot be read.
QStringList LastRunErrorLines(const QString &logFile, int max);

// Deletes the current log after asking; returns the new current log.
QString DeleteTaskLog(const QString &lastLogFile, TUserInteraction &asker);

} // namespace kelbrin
