#pragma once
// The log commands of the task window and the main window. Showing and
// deleting logs is foundation/LogView.h (shared with the runs); this adds
// the window's chooser of a log file.
//
// Window thread only.

#include "foundation/LogView.h"

#include <QString>

class QWidget;

namespace kelbrin {

// Picks a log file to show: the file-open dialog "Load log" in the log
// folder; empty when cancelled.
QString ChooseLogFile(QWidget *parent);

} // namespace kelbrin
