#pragma once
// The external programs of a backup run: the program before the backup
// (which may refuse the run) and the program after it (run or skipped by its
// conditions against the run's end status), each with its placeholders, its
// check, its start, the wait with its time-out and the judgement of its
// outcome against the task's error level.
//
// A command is split into its arguments first (shell-like quoting, nothing
// expanded); placeholders are then replaced inside each argument, so a value
// (a destination with blanks, an environment value) stays one argument and
// can never add a command. No shell is involved.
//
// "%password%": the password is asked once and reaches the program on its
// standard input (one line) and in its environment as KELBRIN_PASSWORD; in
// the arguments the placeholder becomes empty, so the password never shows
// in the process list, the log, the mail or an error text.
//
// TRunPrograms knows of its run only the values of TProgramInputs, which it
// reads as the run changes them, and keeps one state of its own: whether a
// program of the current run failed. Threads: the run's thread.

#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"
#include "foundation/WinExecute.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kelbrin {

class TRunMail;
struct TRunOutcome;
class TRunResults;
struct TRunState;

// Outcome of one program: 0 not run, 1 success, 2 failed (not started, a
// signal, a time-out or cancel not accepted, password not given), 3 the exit
// code reached the error level, 4 not found.
struct TProgramOutcome {
  int Outcome = 0;
  int ExitValue = 0;
};

// The values of its run that the programs read.
struct TProgramInputs {
  const TTaskSettings &Task;
  TBackupLog &Log; // its last log file is "%logfile%"
  TRunProgress &Progress;
  TRunMail &Mail;
  // The run's state: TaskPath ("%taskname%"), BaseDest ("%dest%": the
  // expanded destination), ZipName ("%zipname%" of the archive modes)
  // and Simulate (no program runs).
  const TRunState &State;
  // The run's status: a time-out is asked about only while bsOK.
  const TRunResults &Results;
  std::function<void()> TakeCancel; // the run takes a cancel request at once
};

class TRunPrograms {
public:
  explicit TRunPrograms(const TProgramInputs &Inputs) : F(Inputs) {}

  // A run begins: no program has failed yet.
  void Begin() { FFailed = false; }
  // A program of this run did not succeed (the status line says so).
  bool Failed() const { return FFailed; }

  // The task's program before the backup (when enabled): false when its
  // outcome refuses the backup (failed, its error level reached, or missing
  // while its error level is at most 127, a shell's code for that).
  [[nodiscard]] bool RunBefore(TInteraction IaMode);
  // The task's program after the backup (when enabled), unless its
  // conditions skip it for ExitStatus (Out.EndExitStatus()) or the run only
  // simulated.
  void RunAfter(const TRunOutcome &Out, int ExitStatus, TInteraction IaMode);

  // One program: Status < 0 for the program before the backup, else the
  // run's exit status (its "%status%").
  TProgramOutcome Run(const TExternalProg &Prog, TInteraction IaMode, int Status);
  // "Hidden command line", the raw command (Status -2), else the command with
  // its placeholders expanded.
  QString DisplayText(const TExternalProg &Prog, int Status) const;

private:
  TProgramInputs F;
  bool FFailed = false;

  // The command's placeholders expanded in one argument.
  QString ExpandPlaceholders(const QString &Command, const QString &StatusText) const;
  void ShowStatus(const QString &Caption, const QString &Text);
  // The mail line of a program's outcome.
  void MailOutcome(const TProgramOutcome &Result, const QString &Text);
  // -- the steps of Run --
  struct TCall; // one program's call: its display text, mode and password
  // The password of "%password%", asked once; false when it is not given
  // (an unattended run never asks).
  bool TakePassword(const TExternalProg &Prog, TCall &Call);
  // The program file of the first argument: a path (relative ones from the
  // task folder), else a file of the task folder or of the search path;
  // empty when there is none.
  static QString FindProgramFile(const QString &First, const QString &TaskDir);
  // Starts the program and waits for it (a cancel ends the wait).
  TProgramResult Execute(const TExternalProg &Prog, const TCall &Call, const QString &File,
                         const QStringList &Args, const QString &TaskDir);
  // The outcome of an ended program against its error level; a time-out is
  // accepted by the program's setting or a person's answer.
  TProgramOutcome Judge(const TExternalProg &Prog, const TCall &Call, const TProgramResult &Result);
  // A failure's log line, and its box when a person is there.
  void ReportFailure(const TCall &Call, const QString &LogLine, const QString &BoxText);
};

} // namespace kelbrin
