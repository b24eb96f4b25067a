#pragma once
// What the task window reaches of the program around it, in three small
// interfaces the program implements: its backup schedules, the system's
// scheduler and its runs. A link the window was not given means the feature
// is not there in this start: the window's buttons and items for it are off
// (a run of the window then has a plain host, and no end action).
//
// Window thread only.

#include "editor/WizardTask.h"
#include "foundation/BuConsts.h"

#include <QList>
#include <QString>

namespace kelbrin {

class TRunHost;

// The program's backup schedules (its automatic backups, numbered from 1).
class TTaskScheduleLink {
public:
  virtual ~TTaskScheduleLink();
  // The schedules a desktop shortcut of taskFile may start, as "n: name"
  // comma text (n the position in the list of automatic backups).
  virtual QString ScheduleEntries(const QString &taskFile) = 0;
  // "Time schedule": the program's schedules for the saved task; true when
  // the task window is to close (the page of the schedules took over).
  virtual bool TimeSchedule(const QString &taskFile) = 0;
  // The automatic backups that start taskFile, and moving them to another
  // task file ("Save as" under a new name offers it).
  virtual QList<int> SchedulesOfTask(const QString &taskFile) = 0;
  virtual void MoveSchedules(const QList<int> &numbers, const QString &newFile) = 0;
  // The new-task wizard's automatic start: the first free schedule (0..15,
  // -1 when all are in use), and filling it for the new task file.
  virtual int FreeSchedule() = 0;
  virtual void SetSchedule(const TWizardSchedule &schedule, const QString &taskFile) = 0;
};

// The system's scheduler (the timers of the user's systemd).
class TTaskSchedulerLink {
public:
  virtual ~TTaskSchedulerLink();
  // Empty when the scheduler can be reached, else why not ("Task
  // Scheduler" is then off, with the reason as its hint).
  virtual QString SchedulerUnavailable() = 0;
  // "Task Scheduler": a timer of the system's scheduler for the saved task.
  virtual void SystemSchedule(const QString &taskFile) = 0;
  // "Edit scheduled task": the program's scheduled-task dialog on the task
  // text (the file, quoted when it holds a blank or a comma), asked again
  // for as long as the dialog wants a retry.
  virtual void EditScheduledTask(const QString &taskText) = 0;
};

// The program's runs: "Start backup" and "Simulate backup ..." of the task
// window run with the program's host, and their ends count as those of the
// program's runs.
class TTaskRunLink {
public:
  virtual ~TTaskRunLink();
  // The host of the program's runs (exit codes, schedules, mail, tray);
  // nullptr: a plain host.
  virtual TRunHost *ProgramRunHost() = 0;
  // After a run whose end box chose an action: the program carries it out
  // (shut down, log off, ...).
  virtual void PerformAction(TBuResult result, int exitCode) = 0;
  // A run failed: the program's count of failed runs goes up.
  virtual void RunErrorCounted() = 0;
  // A start ended that came to its questions (the person saw how it
  // ended): the program's count of failed runs is set to 0.
  virtual void ClearFailedRuns() = 0;
};

// The links of a task window; each may be missing.
struct TTaskWindowLinks {
  TTaskScheduleLink *Schedules = nullptr;
  TTaskSchedulerLink *Scheduler = nullptr;
  TTaskRunLink *Runs = nullptr;
};

} // namespace kelbrin
