#pragma once
// What the main window reaches of the program around it, in three small
// interfaces the program implements: its own backup schedules (the page of
// the schedules), the system's scheduler (the page of its scheduled tasks)
// and the user's instance (the job thread and the end of the session). A
// link the window was not given means the feature is not there in this
// start: the window's buttons and items for it are off.
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QString>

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

} // namespace kelbrin
