#pragma once
// What KelBackup puts around its libraries: the host of a backup run (exit
// codes into the program's state, the schedules, the command line's values
// for the run), the one runner of the program's jobs (backup runs and the
// restore, verify and clean-up runs of job files), and the services a job of
// the command line uses. Both starts of the program run their jobs through
// these; what a start shows of the runs is its observer (TJobObserver).
//
// Threads: a job runs in the program's job thread; Cancel comes from the
// main thread.

#include "foundation/KlUtils.h"
#include "foundation/RunProgress.h"
#include "mainwindow/JobDispatch.h"
#include "mainwindow/MainProgram.h"
#include "mainwindow/ToolJobHooks.h"
#include "run/RunHost.h"
#include "scheduling/AutoRunner.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelbrin {

class TJobRun;

// Where the progress window's requests go in a run that does not take them
// itself (a restore, verify or clean-up run). Any thread.
class TRunControl {
public:
  virtual ~TRunControl();
  // Holds the run (on) or lets it go on.
  virtual void Pause(bool on) = 0;
  // Ends the run and keeps later runs of the job from starting.
  virtual void Cancel() = 0;
};

// What a start of the program shows of the runs of its job thread, and the
// one question a run may put to it. The start without windows shows nothing
// and has nobody to ask (main.cpp); the start with windows shows the runs in
// its progress window and tray tip and asks with its dialog (WindowMain.cpp).
// Called in the run's thread.
class TJobObserver {
public:
  virtual ~TJobObserver();
  // A backup run begins; the run's progress model lets go of its view when
  // it ends.
  virtual void RunBegins(TRunProgress &progress) = 0;
  // A restore, verify or clean-up run begins: true when the start shows it
  // (its progress window on progress, its share done in the tray tip), and
  // then passes the window's requests to control until ToolRunEnds; false:
  // the run goes without progress window and tip.
  virtual bool ToolRunBegins(TRunProgress &progress, TRunControl &control) = 0;
  // That run has ended; its progress model goes after this returns.
  virtual void ToolRunEnds(TRunProgress &progress) = 0;
  // A run failed and was not cancelled.
  virtual void ErrorCounted() = 0;
  // The share done of a running run (the tray tip).
  virtual void ProgressInfo(const QString &action, const QString &name, int percent) = 0;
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
// command line's) and the restore, verify and clean-up runs of job files.
// Each run tells the host's observer when it begins (and a tool run when it
// has ended) and when it failed.
class TKelBackupJobs : public TBackupJobs, private TRunControl {
public:
  TKelBackupJobs(TMainProgram &program, TKelBackupHost &host);
  ~TKelBackupJobs() override;
  TBuResult DoBackupJob(int nr, TInteraction interaction, int priority,
                        const QString &taskPath) override;
  void PresetRunStatus(TBuStatus status) override { FPreset = status; }
  TBuStatus RunStatus() const override { return FStatus; }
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
  // Cancels the run that works now and keeps later runs of the job from
  // starting (from any thread).
  void Cancel() override;

private:
  // The progress window's pause of a tool run (any thread).
  void Pause(bool on) override;

  TMainProgram &P;
  TKelBackupHost &FHost;
  TBuStatus FPreset = bsOK;
  TBuStatus FStatus = bsOK;
  struct TCurrent;
  std::mutex FMutex;
  TCurrent *FCurrent = nullptr;    // the backup run that works now
  TJobRun *FCurrentTool = nullptr; // the tool run that works now
  bool FCancelled = false;
};

class TKelBackupServices : public TJobServices {
public:
  // The tool jobs run through jobs.
  TKelBackupServices(TMainProgram &program, TAutoRunner &runner, TKelBackupJobs &jobs);
  TBuResult RunAutoTasks(const QString &tasks, TRunOccasion occasion, int priority,
                         TInteraction interaction) override;
  TBuResult RunToolJobs(TAction kind, const QString &tasks, int endAction,
                        TInteraction interaction) override;
  bool ShowLog(const QString &fileName) override;
  bool Delay(int seconds) override;
  int ActiveScheduleOf(const QString &taskPath) override;
  // Ends a Delay early (from any thread).
  void Cancel();
  // The restore, verify and clean-up jobs (unset: not available).
  TToolJobHooks ToolJobs;

private:
  TMainProgram &P;
  TAutoRunner &FRunner;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FCancelled = false;
};

} // namespace kelbrin
