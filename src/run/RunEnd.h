#pragma once
// The end of a backup run: the end block that every run past its lock file
// goes through once (its releases first: the shadow copy, the server
// connection; then the end line, the program after, the end box or
// event-log entry, the network connection, the status and elapsed-time
// lines), and the run's result with the mail report and the bookkeeping of
// the last run.
//
// The end block reads the run through one outcome value (TRunOutcome, taken
// when the steps are over and again after the program after); it adds a
// warning for a synchronisation that failed without a counted error or
// warning. TRunEnd knows of its run only the values of TEndInputs, which it
// reads as the run changes them, and sets the run's end values through
// TEndValues. Threads: the run's thread.

#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"
#include "run/RunOutcome.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kelbrin {

class TBackupLog;
class TRunExitCode;
class TRunHost;
class TRunMail;
class TRunPrograms;
class TTaskModel;
struct TRunCounters;
class TRunResults;
struct TRunState;
struct TRunReport;

// The values of its run that the end reads.
struct TEndInputs {
  TTaskModel &Model; // its task and folders (the counters go back after a failed run)
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  TRunExitCode &ExitCode;
  TRunHost &Host; // the time, keeping awake, the automatic tasks' last runs
  TRunPrograms &Programs;
  // The run's state: the end reads its start values (InterAct, BuAction,
  // WaitValue, AutoNr, Description) and sets its end values (EndTime,
  // ExitStatus, ActionResult, StatusText, RunOk, SummaryText).
  TRunState &State;
  // A failed synchronisation's warning and a report that could not go.
  TRunResults &Results;
  std::function<TRunOutcome()> TakeOutcome; // the run's outcome now
  std::function<void()> Release;            // the shadow copy and the server connection
  // The end box (the run's ShowRunStatus): the action chosen.
  std::function<int(TResultStatus Mode, const QString &Hint, const QString &Status1,
                    const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color)>
      ShowStatus;
  std::function<void(const TRunReport &)> SendReport; // the run's mail report
};

class TRunEnd {
public:
  explicit TRunEnd(const TEndInputs &Inputs) : F(Inputs), V(Inputs.State) {}

  // A run begins: its end block is still to come.
  void Begin() { FDone = false; }
  // The end block; a second call of the same run does nothing.
  void Run();
  // The result of a run from the end box's choice, the mail report and the
  // bookkeeping of the last run.
  [[nodiscard]] TBuResult Result();

private:
  TEndInputs F;
  TRunState &V;
  bool FDone = false;
  TRunOutcome FOutcome;
  // -- the steps of the end block --
  // The end box (or event-log entry) of the outcome, StatusText, RunOk and
  // the exit code of a cancel or errors.
  void ReportStatus(const TRunOutcome &Out);
  void ReportStopped(const TRunOutcome &Out);
  void ReportCompleted(const TRunOutcome &Out);
  // The network connection of the run ended, with its log line.
  void EndNetConnection();
  // The status and statistics lines (SummaryText).
  void WriteSummaryLines(const TRunOutcome &Out);
};

} // namespace kelbrin
