#pragma once
// The log commands of the task window and the main window: showing a log in
// the text viewer (its runs as sections, its error lines to jump to),
// showing the log of the current task with a choice when that log is gone,
// and deleting the current log.
//
// Contract:
// - An empty log name stands for the program's default log file.
// - A missing log never raises an error: ShowLogFile returns false and
//   shows nothing; ShowTaskLog says "No log available!" (information) and
//   DeleteTaskLog says it as an error.
// - ShowTaskLog with a missing log asks "Select" (a log file chosen by the
//   chooser; cancelling it ends the command), "Default" (the default log
//   file) or nothing (box closed).
// - DeleteTaskLog deletes the current log, or the default log file when the
//   current one does not exist, after asking; the current log then becomes
//   the default log file when that exists, else empty. A failed deletion is
//   reported and moves the current log all the same.
//
// Window thread only (the boxes go through the interaction interface).

#include "foundation/Interaction.h"

#include <QString>
#include <functional>

class QWidget;

namespace kelbrin {

// Picks a log file to show: the file-open dialog "Load log" in the log
// folder; empty when cancelled.
QString ChooseLogFile(QWidget *parent);

// Shows logName (empty: the default log) in the text viewer. With allowEdit
// the viewer offers to erase the text too. False when the file is missing.
bool ShowLogFile(const QString &logName, bool allowEdit, TShowDlgType kind);

struct TTaskLogView {
  // The end of a restore, verify or clean-up run: a run that had no log
  // (actMode 0) shows none, even when an older log file exists.
  bool CheckMode = false;
  int ActMode = 1;
  bool AllowEdit = false;
  TShowDlgType Kind = stShow;
  // The log file chooser for "Select" (ChooseLogFile when unset).
  std::function<QString()> Choose;
};
// Shows the log of the current task, lastLogFile.
void ShowTaskLog(const QString &lastLogFile, const TTaskLogView &view);

// Deletes the current log after asking; returns the new current log.
QString DeleteTaskLog(const QString &lastLogFile);

} // namespace kelbrin
