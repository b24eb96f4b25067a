#pragma once
// What the program around a backup run supplies: the values of its command
// line, the process exit code, the automatic tasks, the tray display, the
// mail sender, the clock, keeping the machine awake, the questions that
// belong to the program's windows and its end action. The default
// implementation keeps the exit code and has no automatic tasks, tray,
// mailer or windows; the programs derive their own.
//
// Called from the run's thread.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/Interaction.h"
#include "foundation/WinNet.h"
#include "platform/Logind.h"
#include "task/MailData.h"
#include "task/TaskTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelbrin {

class TTaskModel;

// Values of the command line that the run reads: the one value through
// which the program hands them to every run it starts.
struct TRunCommandLine {
  // Program that started the run: 0 none, 1 the system scheduler (option
  // "sched" or "startapp:scheduler"), 2 KlMailBackup, 3 KlStarter, 4 KlPlaner,
  // 5 KlMon.
  int StartedBy = 0;
  int WaitTime = 5; // seconds of self-closing boxes (option "wait", else AutoWaitTime)
  int SpecMode = 0; // option "mode": 1 full, 2 differential, 3 incremental
  bool HasTmPeriod = false;
  TTimePeriod CmdTmPeriod; // option for the time slot (tmPrompt, tmError included)
  QString BuDir;           // option "backupdir": sub-folder of the destination
  QString ZipName;         // a zip name of the run (without ".zip"); empty when none
  int LogMode = -1;        // option for the log mode of the run; negative when none
  QString SourceDir;       // a source folder that replaces the task's; empty when none
  TUserAccount AltUser;    // an account that replaces the task's "User" section
  int EndAction = 0;       // the end action offered in the end box (0 none)
};

// Sends a finished mail report (the network library implements it).
class TMailSender {
public:
  virtual ~TMailSender();
  // Sends text with the attachments, with high priority after a run with
  // errors; false when it failed, with one line per error in errors.
  virtual bool Send(const TMailData &mail, const QString &subject, const QString &text,
                    const QStringList &attachments, bool error, QStringList &errors) = 0;
};

class TRunHost {
public:
  virtual ~TRunHost();

  TRunCommandLine CommandLine;
  std::vector<TAutoTask> AutoTasks; // index = automatic task number - 1
  bool DownTask = false;            // the run ends the session
  bool DelTemp = true;              // remove temporary files of failed copies

  // The process exit code: the run sets it, reads it back and the program
  // ends with it.
  virtual void SetExitCode(TExitCode code, int taskNr);
  virtual TExitCode ExitCode() const { return FExitCode; }
  int FailedTask() const { return FFailedTask; }
  // The tray tip while a run works (percent: the share done, -1 while the
  // run still counts its total); nothing by default.
  virtual void SetProgressInfo(const QString &action, const QString &name, int percent);
  virtual void StartIconAnimate(QChar kind);
  virtual void StopIconAnimate(bool isBackup);
  // Who answers the run's questions and shows its boxes and status window
  // (the window program's interaction, a test's recorder); by default
  // nobody (Nobody(): every question its default answer).
  virtual TUserInteraction &Asker();
  // The sender of mail reports; nullptr when the program has none.
  virtual TMailSender *MailSender() { return nullptr; }
  // The one clock of the run (start and end times, the marker, the elapsed
  // time, the age of staging files, the day of the selection): by default
  // the clock of kept-copy names (NameClockNow), the local time now.
  virtual QDateTime Now() const;
  // Keeps the machine from sleeping or shutting down while a run works (on)
  // and lets it again (off); display also keeps the screen from blanking.
  // By default an inhibitor lock of the login manager, asked for in the
  // background (the run does not wait for the bus); where there is none (no
  // system bus) the run goes on without it.
  virtual void KeepAwake(bool on, bool display);
  // The lock of KeepAwake is held (waits for the login manager's answer).
  bool KeptAwake() const { return FAwake.Held(); }
  // The time-slot dialog for a slot given on the command line as "ask":
  // False when cancelled, which is also the answer without a window.
  virtual bool AskTimePeriod(TTimePeriod &period);
  // An active alternating schedule (full, differential, incremental steps)
  // uses the task file; such a task is not started by hand.
  virtual bool CheckSchedule(const QString &taskPath);
  // Saves a task that was never saved under a name the user chooses; False
  // when cancelled (and without a window).
  virtual bool SaveTaskAs(TTaskModel &model);
  // The end action of a run started from a window (shut down, log off, ...).
  virtual void PerformAction(TBuResult result);

private:
  TExitCode FExitCode = TExitCode::Ok;
  int FFailedTask = 0;
  TInhibitLock FAwake;
};

} // namespace kelbrin
