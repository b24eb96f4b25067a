#pragma once
// What KelBackup puts around its libraries: the host of a backup run (exit
// codes into the program's state, the schedules, the command line's values
// for the run), the one runner of the program's jobs (backup runs, the
// restore, verify and clean-up runs of job files and those of the job
// windows). Both starts of the program run their jobs through these (the
// services of a job of the command line, JobDispatch.h, too); what a start
// shows of the runs is its observer (TJobObserver), what a job window shows
// its view.
//
// Threads: a job runs in the program's job thread, the run of a job window
// in that window's worker thread; Cancel comes from the main thread.

#include "foundation/KlUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/RunProgress.h"
#include "jobs/ToolRunner.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/ToolJobs.h"
#include "run/RunHost.h"
#include "scheduling/AutoRunner.h"
#include "scheduling/BackupJobs.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelbrin {

class TJobRun;

// What a start of the program shows of the runs of its job thread, and the
// one question a run may put to it. The start without windows shows nothing
// and has nobody to ask (main.cpp); the start with windows shows the runs in
// its progress window and tray tip and asks with its dialog (WindowMain.cpp).
// As the view of a restore, verify or clean-up run of a job file
// (TToolRunView) it gets the runner's own control: the window's cancel also
// keeps the later jobs of the list from starting; as the view of a backup
// run (TBackupRunView) it is told when the run begins, ends and fails.
// Called in the run's thread.
class TJobObserver : public TToolRunView, public TBackupRunView {
public:
  ~TJobObserver() override;
  // "/timeslot:?": the time slot chosen; false when nobody can be asked.
  virtual bool AskTimePeriod(TTimePeriod &period) = 0;
};

// Mail reports of the runs through the mailer of the network library.
class TKelBackupMailSender : public TMailSender {
public:
  bool Send(const TMailData &mail, const QString &subject, const QString &text,
            const QStringList &attachments, bool error, QStringList &errors) override;
};

class TKelBackupHost : public TRunHost {
public:
  explicit TKelBackupHost(TMainProgram &program);
  void SetExitCode(TExitCode code, int taskNr) override;
  TExitCode ExitCode() const override;
  TMailSender *MailSender() override { return &FMailSender; }
  // The program's interaction (the window one at a display, the headless
  // one without) answers the runs' questions.
  TUserInteraction &Asker() override { return Interaction(); }
  bool CheckSchedule(const QString &taskPath) override;
  // "/timeslot:?": asked through the observer; false without one.
  bool AskTimePeriod(TTimePeriod &period) override;
  // The tray tip of a running run (called in the run's thread).
  void SetProgressInfo(const QString &action, const QString &name, int percent) override;
  // What the start shows of the runs (none: nothing); it outlives the runs.
  void SetObserver(TJobObserver *observer) { FObserver = observer; }
  TJobObserver *Observer() const { return FObserver; }
  // The command line's values for the runs (after InitProgram).
  void TakeCommandLine();
  // The schedules (set once the runner exists).
  TAutoRunner *Runner = nullptr;

private:
  TMainProgram &P;
  TKelBackupMailSender FMailSender;
  TJobObserver *FObserver = nullptr;
};

// The one runner of the program's jobs: backup runs (the schedules' and the
// command line's, through the backup runner it is given), the restore,
// verify and clean-up runs of job files and those of the job windows. Each
// run of a job file tells the host's observer when it begins (and a tool
// run when it has ended) and when it failed; a run of a job window is shown
// by the window's view.
class TKelBackupJobs : public TToolRunner, private TRunControl {
public:
  // backups: the backup runs of the job thread, which Cancel reaches too.
  TKelBackupJobs(TKelBackupHost &host, TBackupJobRunner &backups);
  ~TKelBackupJobs() override;
  // Runs one restore, verify or clean-up job file (kind) with the start's
  // interaction and end action (offered after the run, preselected; 0
  // none); the exit code (0 to 6, 1 when the file cannot be read) and the
  // action that follows (brError when the run could not start). Unless the
  // interaction is quiet, the end status is told in a box (which closes by
  // itself unless the interaction waits after errors), or, for a run that
  // the observer shows and that waits for the user (prompt), in its
  // progress window.
  TToolJobOutcome RunToolJob(TAction kind, const QString &file, TInteraction interaction,
                             int endAction);
  // A run of a job window (the job it shows, its interaction and end action
  // set by the window), shown by view, whose window's requests reach only
  // this run; Cancel reaches it too. In the window's worker thread.
  TExitCode RunTool(TJobRun &run, TToolRunView &view) override;
  // Cancels the runs that work now and keeps later runs of the job from
  // starting (from any thread); the program ends (Ending, and the job
  // windows' watches are told).
  void Cancel() override;

private:
  // The progress window's pause of the run of a job file (any thread).
  void Pause(bool on) override;
  // A tool run is known while it works: Cancel reaches it (a cancel that
  // came before it started too).
  void Track(TJobRun &run);
  void Untrack(TJobRun &run);

  TKelBackupHost &FHost;
  TBackupJobRunner &FBackups;
  std::mutex FMutex;
  TJobRun *FCurrentTool = nullptr;  // the run of a job file that works now
  std::vector<TJobRun *> FToolRuns; // every tool run that works now
  bool FCancelled = false;
};

} // namespace kelbrin
