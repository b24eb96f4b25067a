#pragma once
// The runner of the automatic backups: which of the 16 schedules are due on
// an occasion, the step of each one's alternating cycle, the run, the
// advance of the cycle and the stored state; and the schedule timer's pass
// that starts the schedules of a time of day.
//
// Occasions (TRunOccasion): the start at log-on, a list of task files or a
// "#" selection of schedules ("#n" schedule n of 1 to 16, "#0" the
// schedules "by request" of today's week day, "#" every active one), the end
// of the session, open a task (needs the windows). A selection
// that names no schedule with a task ("#17", "#123", "#x", "#3" of a free
// slot) runs nothing and ends with exit code 1.
//
// Beyond the window-era rules: a full step of a cycle that was missed is made
// before the step that depends on it, and when that full backup fails the
// dependent step is not made; the cycle moves on only after a run that
// succeeded; a weekly cycle's step is made on the first backup day of a week
// whatever the week day, so a week whose first day found the computer off is
// not lost; a weekly log-off schedule caught up at log-on does not run again
// at that day's log-off unless the day is one of its days.
//
// The clock is injected (Now); nothing here waits. Threads: a pass runs in
// one thread at a time (the program's job thread); the schedules belong to
// the runner while a pass runs.

#include "foundation/BuConsts.h"
#include "programcontrol/AutoRunHost.h"
#include "programcontrol/JobTasks.h"
#include "programcontrol/MainProgram.h"
#include "scheduling/BackupJobs.h"

#include <QString>

#include <functional>
#include <vector>

namespace kelbrin {

class TAutoRunner : public TScheduleStore {
public:
  // host: the program (TMainProgram); schedules: the 16 schedules the run
  // reads (the run host's list); jobs: the backup runs (TBackupJobRunner).
  TAutoRunner(TAutoRunHost &host, std::vector<TAutoTask> &schedules, TBackupJobs &jobs);

  // The local time now (TDateTime); the system clock (NowDateTime) unless replaced.
  std::function<double()> Now;
  // Switches the schedule timer on or off.
  std::function<void(bool on)> SetTimerActive;

  // ---- TScheduleStore ----
  void LoadSchedules(const TMemIniFile &ini, int taskCount) override;
  int SaveSchedules(TUnicodeIniFile &ini) override;
  bool WaitActive() const override { return FWaitActive; }
  bool AutoActive() const override { return FAutoActive; }
  bool LogOffActive() const { return FLogOffActive; }
  // Recomputes the three flags from the schedules.
  void UpdateAutoFlags();
  // After the schedules were edited (the schedules page): the flags again,
  // and the launcher that starts the program at log-on written or removed
  // to match. programFile: the program the launcher starts.
  void SchedulesChanged(const QString &programFile);

  // The backup tasks or the selection of schedules of tasks (JobTasks.h) on
  // an occasion; the log-on and the end of a session take no tasks.
  [[nodiscard]] TBuResult RunAutoTasks(const TJobTasks &tasks, TRunOccasion occasion, int priority,
                                       TInteraction interaction);
  // A schedule of the kind "at a time of day" is due now.
  bool TimerDue() const;
  // The schedule timer's pass (every ten seconds while the program waits).
  void TimerPass();
  bool TaskActive() const { return FTaskActive; }

  // The number (1 to 16) of the first active schedule whose task is path; 0 when none.
  int ActiveScheduleOf(const QString &path) const;
  // An active schedule with an alternating cycle runs the task.
  bool CheckSchedule(const QString &path) const;
  // Writes the run state of schedule index into the settings file.
  void SaveAutoTaskState(int index);

private:
  enum TNextUpdate { nuNone, nuWeekly, nuLogoff, nuWeekDayEnd };
  struct TOccasion {
    TAutoStart Kind = asLogon;
    TNextUpdate Next = nuNone;
    bool Selection = false;       // "#" lists: run whatever the step code
    bool StoreWhenNotRun = false; // the state is written even without a run
  };
  [[nodiscard]] TBuResult RunSchedule(int index, double day, const TOccasion &occasion,
                                      TInteraction interaction);
  // Makes the missed full step first; false when it failed (the result in result).
  [[nodiscard]] bool RunMissedFull(int index, int fullStep, TInteraction interaction,
                                   TBuResult &result);
  [[nodiscard]] TBuResult RunJob(int nr, TInteraction interaction, int priority,
                                 const QString &path);
  [[nodiscard]] TBuResult RunSelection(const QString &selection, TInteraction interaction);
  [[nodiscard]] TBuResult RunTaskList(const QStringList &files, int priority,
                                      TInteraction interaction);
  [[nodiscard]] TBuResult RunEndOfSession();
  [[nodiscard]] TBuResult RunLogon();
  void ReportNoSchedule(const QString &selection, TInteraction interaction);
  // "#" ran nothing: none of the schedules has a task, or none is active.
  // Said on standard error (the line of a job that ends), in the program's
  // log, and in a box to a person at the desktop unless the start is quiet.
  void ReportNothingScheduled(TInteraction interaction);
  double Today() const;

  TAutoRunHost &P;
  std::vector<TAutoTask> &FSchedules;
  TBackupJobs &FJobs;
  bool FWaitActive = false;
  bool FAutoActive = false;
  bool FLogOffActive = false;
  bool FTaskActive = false;
};

} // namespace kelbrin
