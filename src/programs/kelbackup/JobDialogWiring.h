#pragma once
// The links of the job windows (restore, verify, clean-up) in KelBackup's
// windows: their filter, kept-copy, log, time-comparison and type settings
// are the task editor's dialogs, scheduling is the scheduled-task wizard, and
// the log viewer, the version box, the tray tip and the action after a run
// are the main window's. Installed with the program's runner and its asker
// for as long as the object lives.
//
// Window thread only.

#include "jobs/ui/JobDialogLinks.h"

namespace kelbrin {

class TBuMainForm;
class TMainProgram;
class TTaskScheduler;

class TJobDialogWiring : public TJobSettingsLink, public TJobProgramLink {
public:
  TJobDialogWiring(TMainProgram &program, TBuMainForm &form, TTaskScheduler &scheduler);
  ~TJobDialogWiring() override;
  TJobDialogWiring(const TJobDialogWiring &) = delete;
  TJobDialogWiring &operator=(const TJobDialogWiring &) = delete;

  // The job windows reach these links, run their runs through runner and
  // ask asker from now on.
  void Install(TToolRunner &runner, TUserInteraction &asker);

  // ---- TJobSettingsLink
  bool EditFilter(QWidget *parent, const QString &title, const QString &desc,
                  TTextFilter &filter) override;
  bool EditSecCopies(QWidget *parent, int action, const QString &title, TSecSettings &bakSec,
                     TSecSettings &syncSec, const QString &buTask) override;
  bool EditLog(QWidget *parent, QPoint pos, TAction kind, int &logMode, QString *logName) override;
  bool EditTimeCompare(QWidget *parent, QPoint pos, int &diff, bool &dstIgnore) override;
  bool EditTypes(QWidget *parent, QPoint pos, const QString &title, QStringList &types) override;

  // ---- TJobProgramLink
  QString SchedulerUnavailable() override;
  // The scheduled-task wizard for the job file, over parent.
  void ScheduleJob(QWidget *parent, TAction kind, const QString &jobFile) override;
  void ShowLog(QWidget *parent, const QString &logFile) override;
  void ShowVersionInfo(QWidget *parent) override;
  void ShowJobProgress(const QString &action, const QString &name, int percent) override;
  void PerformEndAction(TBuResult result, int exitCode) override;

private:
  TMainProgram &FProgram;
  TBuMainForm &FForm;
  TTaskScheduler &FScheduler;
};

} // namespace kelbrin
