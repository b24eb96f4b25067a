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
  const TInteraction &InterAct;
  const int &BuAction;                      // the end action preselected in the end box
  const int &WaitValue;                     // the end box's wait; -1: an event-log entry instead
  const int &AutoNr;                        // 1..16 an automatic task
  const QString &Description;               // the run's description for the end line
  std::function<TRunOutcome()> TakeOutcome; // the run's outcome now
  std::function<void()> Release;            // the shadow copy and the server connection
  // The end box (the run's ShowRunStatus): the action chosen.
  std::function<int(TResultStatus Mode, const QString &Hint, const QString &Status1,
                    const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color)>
      ShowStatus;
  std::function<void(const TRunReport &)> SendReport; // the run's mail report
};

// The run's values that the end sets.
struct TEndValues {
  QDateTime &EndTime;
  int &ExitStatus;        // the status the program after gets
  int &ActionResult;      // the end box's choice
  QString &StatusText;    // the status line's text
  QString &ErrorText;     // "OK", the count of errors or warnings, or the failure
  bool &RunOk;            // not cancelled and no failure of the whole run
  QString &SummaryText;   // the status and statistics lines (the mail's summary)
  TRunCounters &Counters; // a failed synchronisation's warning
};

class TRunEnd {
public:
  TRunEnd(const TEndInputs &Inputs, const TEndValues &Values) : F(Inputs), V(Values) {}

  // A run begins: its end block is still to come.
  void Begin() { FDone = false; }
  // The end block; a second call of the same run does nothing.
  void Run();
  // The result of a run from the end box's choice, the mail report and the
  // bookkeeping of the last run.
  [[nodiscard]] TBuResult Result();

private:
  TEndInputs F;
  TEndValues V;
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
