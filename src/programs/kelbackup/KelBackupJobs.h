#pragma once
// What KelBackup puts around its libraries: the host of a backup run (exit
// codes into the program's state, the schedules, the command line's values
// for the run), the unattended backup job, and the services a job of the
// command line uses.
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

// Runs one restore, verify or clean-up job file (kind) with the start's
// interaction and end action (offered after the run, preselected; 0 none);
// the exit code (0 to 6, 1 when the file cannot be read) and the action
// that follows (brError when the run could not start). prepare and ended
// (each may be empty) get the run before it starts and once it has ended,
// before it goes (in the caller's thread). With statusBox the end status is
// told in a box, which closes by itself unless the interaction waits after
// errors.
using TToolRunStep = std::function<void(TJobRun &run)>;
TToolJobOutcome RunToolJobFile(TAction kind, const QString &file, TInteraction interaction,
                               int endAction, bool statusBox, const TToolRunStep &prepare = {},
                               const TToolRunStep &ended = {});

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
  // "/timeslot:?": the time-slot dialog, where the program has windows
  // (OnAskTimePeriod, set by the window code); false without.
  bool AskTimePeriod(TTimePeriod &period) override;
  std::function<bool(TTimePeriod &period)> OnAskTimePeriod;
  // The tray tip of a running run (called in the run's thread).
  void SetProgressInfo(const QString &action, const QString &name, int percent) override;
  std::function<void(const QString &action, const QString &name, int percent)> OnProgressInfo;
  // The command line's values for the runs (after InitProgram).
  void TakeCommandLine();
  // The schedules (set once the runner exists).
  TAutoRunner *Runner = nullptr;

private:
  TMainProgram &P;
  TKelBackupMailSender FMailSender;
};

class TKelBackupJobs : public TBackupJobs {
public:
  TKelBackupJobs(TMainProgram &program, TKelBackupHost &host);
  ~TKelBackupJobs() override;
  TBuResult DoBackupJob(int nr, TInteraction interaction, int priority,
                        const QString &taskPath) override;
  void PresetRunStatus(TBuStatus status) override { FPreset = status; }
  TBuStatus RunStatus() const override { return FStatus; }
  // Cancels the run that works now and keeps later runs of the job from
  // starting (from any thread).
  void Cancel();
  // A run begins (called in the run's thread): the window start shows its
  // progress; the run's progress model lets go of its view when it ends.
  std::function<void(TRunProgress &progress)> OnRunBegins;
  // A run failed and was not cancelled (called in the run's thread).
  std::function<void()> OnErrorCounted;

private:
  TMainProgram &P;
  TKelBackupHost &FHost;
  TBuStatus FPreset = bsOK;
  TBuStatus FStatus = bsOK;
  struct TCurrent;
  std::mutex FMutex;
  TCurrent *FCurrent = nullptr; // the run that works now
  bool FCancelled = false;
};

class TKelBackupServices : public TJobServices {
public:
  TKelBackupServices(TMainProgram &program, TAutoRunner &runner);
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
