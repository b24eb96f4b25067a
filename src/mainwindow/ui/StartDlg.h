#pragma once
// The two small windows that ask what to do with a backup task before it
// runs:
//  - the start window (ExecuteStartDialog) of a start with a task file but
//    no job option, and of a second start that hands its task over: a
//    summary of the task file and "Start backup" (1), "Edit" (6), "Cancel"
//    (2, also Escape) and "Control Panel" (7);
//  - the start box of the tray's "Start backups" (ExecuteStartImmDialog):
//    "Perform backup" (1), "..., then standby" (6), "..., then hibernate"
//    (7), "Cancel" (2).
// Neither changes the task file or the program settings.
//
// Window thread only; the summary is read without any widget.

#include "foundation/BuConsts.h"
#include "mainwindow/ui/TaskInfo.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace kelbrin {

// What the start window shows of a task file.
struct TStartSummary {
  TTaskInfo Info;             // destination, method, mode, note, mode and option icons
  bool ExecIcon = false;      // "External programs": bit 0x2000 of "PreWait" or "PostWait"
  bool SchedulerIcon = false; // a timer of the system's scheduler starts the task
  int AutoIcon = -1;          // the first schedule naming the task: 4 active, 3 inactive, -1 none
  QString AutoHint;           // "Time schedule for backup: " + the schedule's text
};

// Reads the summary; schedules: the program's schedules (only the first 16
// are searched); systemScheduled (may be empty) tells whether a timer of the
// system's scheduler starts the task file.
TStartSummary ReadStartSummary(const QString &taskFile, const std::vector<TAutoTask> &schedules,
                               const std::function<bool(const QString &)> &systemScheduled);

// The start window: 1, 6, 2 or 7 as above; 2 without showing anything when
// the task file does not exist (an error box says so).
int ExecuteStartDialog(QWidget *parent, const QString &title, const QString &taskFile,
                       const std::vector<TAutoTask> &schedules,
                       const std::function<bool(const QString &)> &systemScheduled = {});

// Where the tray's start box goes: its lower right corner 20 pixels left of
// and above pos, then moved right or down to stay 10 pixels inside the left
// and top edges of the work area.
QPoint StartImmPosition(QPoint pos, QSize size, const QRect &workArea);
// The tray's start box for a task name ("all" for every schedule by request).
int ExecuteStartImmDialog(QWidget *parent, QPoint pos, const QString &taskName);

} // namespace kelbrin
