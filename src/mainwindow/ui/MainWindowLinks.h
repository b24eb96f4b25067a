#pragma once
// What the main window reaches of the program around it, in small
// interfaces the program implements: its own backup schedules (the page of
// the schedules), the system's scheduler (the page of its scheduled tasks),
// the user's instance (the job thread and the end of the session) and the
// task editor. A link the window was not given means the feature is not
// there in this start: the window's buttons and items for it are off, or say
// so plainly (the editor).
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace kelbrin {

// The program's backup schedules.
class TScheduleLink {
public:
  virtual ~TScheduleLink();
  // The text of the active schedules (the schedule information of the tray).
  virtual QString SchedulesText() = 0;
  // Shows a schedule (index 0 .. 15) on the page of the schedules.
  virtual void ShowSchedule(int index) = 0;
  // "Add time schedule": a free schedule of the program for the task (after
  // asking), shown on the page of the schedules; false when none was given.
  virtual bool AddTimeSchedule(const QString &taskFile) = 0;
  // "Edit time schedule": the task put into the schedule number (1 .. 16),
  // shown there.
  virtual void EditTimeSchedule(int number, const QString &taskFile) = 0;
};

// The system's scheduler (the timers of the user's systemd).
class TSchedulerLink {
public:
  virtual ~TSchedulerLink();
  // The scheduled task that starts a task file (-1: none), and showing one
  // on its page (the panel's icon "Triggered by the system's scheduler").
  virtual int TaskIndex(const QString &taskFile) = 0;
  virtual void ShowTask(int index) = 0;
  // F5 on the page of the scheduled tasks: reads them again.
  virtual void Refresh() = 0;
  // "Task Scheduler" of the pages: a scheduled task for backup tasks (their
  // files as a comma text, each quoted when it holds a blank or a comma) or
  // for a tool job.
  virtual void NewScheduledTask(const QString &taskText) = 0;
  virtual void ScheduleToolJob(TAction kind, const QString &jobFile) = 0;
};

// The user's instance: the job thread of the schedules and the end of the
// session.
class TInstanceLink {
public:
  virtual ~TInstanceLink();
  // Runs schedules from the tray ("#0", "#n") with an end action (0 none,
  // 3 standby, 4 hibernate).
  virtual void RunSchedules(const QString &list, int endAction) = 0;
  // The tray's end actions "with backup": the backups of the end of the
  // session run, then the session ends (down) or the computer suspends
  // (suspend).
  virtual void EndSessionWithBackup(TDownMode down, TSuspendMode suspend) = 0;
  // A run of the program's job thread works (schedules, the job of the
  // command line).
  virtual bool JobRunning() = 0;
};

// The task editor. Each entry point returns the task file the editor ended
// with (empty when the user cancelled or nothing was saved).
class TEditorLink {
public:
  virtual ~TEditorLink();
  // Opens a task at a page (0 first page, 1 settings, 2 options).
  virtual QString EditBackupTask(QWidget *parent, const QString &taskFile, int page) = 0;
  // A new task; destination and FTP settings of the task the user came from
  // (fromTaskFile may be empty).
  virtual QString NewBackupTask(QWidget *parent, const QString &fromTaskFile) = 0;
  // "Create new Thunderbird backup": a task for a mail-client profile with
  // the proposed name, written and then shown in the editor.
  virtual QString NewMailProfileTask(QWidget *parent, const QString &proposedName) = 0;
  // A desktop shortcut that starts the task files (one, or several at
  // once) through the shortcut dialog; true when written.
  virtual bool CreateShortcut(QWidget *parent, const QStringList &taskFiles) = 0;
  // "Set to default position" and "Reset program": the places (flags bit
  // 0) and sizes (bit 1) of the editor's windows back to their defaults.
  virtual void ResetWindowPlaces(int flags) = 0;
};

// The text shown when the task editor is not there.
QString EditorNotAvailableText();

} // namespace kelbrin
