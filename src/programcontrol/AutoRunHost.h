#pragma once
// What the runner of the automatic backups needs of the program that hosts
// it, and nothing more: the settings file that keeps the schedules' state,
// where task files are looked for, the start of the session, the exit codes
// and the log-on launcher. The main program implements it; a test gives its
// own.
//
// Threads: called from the thread that runs the automatic backups (the
// program's job thread), one call at a time.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelbrin {

// The occasion a pass of the automatic backups runs on. The numbers are the
// ones the program has always used for them.
enum class TRunOccasion : int {
  Logon = 0,        // the start at log-on: the schedules due then
  TaskList = 1,     // a list of task files or a "#" selection of schedules
  EndOfSession = 2, // the end of the session
  OpenTask = 4      // open a task (needs the windows)
};

class TUserInteraction;

class TAutoRunHost {
public:
  virtual ~TAutoRunHost();

  // Who is told and asked what the schedules and the jobs of the program
  // have to tell (the asker the program hands in; nobody by default).
  virtual TUserInteraction &Asker() = 0;

  // The program settings file; the schedules' run state is written there.
  virtual QString SettingsFileName() const = 0;
  // The folders a task file that moved is looked for in, in this order
  // (empty entries are skipped).
  virtual QStringList TaskFolders() const = 0;
  // The folder the command line asks to back up at once ("" when none).
  virtual QString CommandSourceFolder() const = 0;
  // When the user's session began; invalid when unknown.
  virtual QDateTime SessionStart() const = 0;
  // How a run of the schedule timer talks to the user (iaNone when it ended).
  virtual void SetRunInteraction(TInteraction mode) = 0;
  // Keeps the failed schedule of the end of a session for the next log-on
  // (schedule number * 100 + exit code).
  virtual void SetLastError(int value) = 0;
  // The launcher that starts the program at log-on, written or removed to
  // match the schedules. programFile: the program it starts.
  virtual void UpdateAutostartLink(const QString &programFile) = 0;

  // ---- Exit codes (the worse code wins: ExitCodes.h) ----
  // A run begins: its exit code is 0 again.
  virtual void BeginRunExitCode() = 0;
  // A code of the current run, taken when it is worse than the run's so far
  // (by its number: a child program's status too).
  virtual void ReportExitCode(int code, int taskNr) = 0;
  void ReportExitCode(TExitCode code, int taskNr) { ReportExitCode(ExitValue(code), taskNr); }
  virtual int RunExitCode() const = 0;
};

} // namespace kelbrin
