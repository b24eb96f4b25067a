#pragma once
// The end of a backup run: the end block that every run past its lock file
// goes through once (its releases first: the shadow copy, the server
// connection; then the end line, the program after, the network
// connection, the status and elapsed-time lines, the record of the run on
// disk, and last the end box or event-log entry), and the run's result with
// the mail report and the bookkeeping of the last run.
//
// What the run has done is on disk before anything waits for a person: the
// log's end lines and the task's statistics (Record) are written before the
// end box shows, so that a program ended while its end box waits (the end
// of the session) has lost nothing of the backup it made.
//
// The end block reads the run through one outcome value (TRunOutcome, taken
// when the steps are over and again after the program after); it adds a
// warning for a synchronisation that failed without a counted error or
// warning. TRunEnd knows of its run only the values of TEndInputs, which it
// reads as the run changes them, and writes what it produces into its
// result (TRunEndResult), which nothing else writes; the driver reads it.
// Threads: the run's thread.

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

// What the end of a run produces: the end's time, the status the program
// after gets, the end box's choice, the status line and the summary.
struct TRunEndResult {
  QDateTime EndTime;
  int ExitStatus = 0;   // the status the program after gets
  int ActionResult = 1; // the end box's choice
  QString StatusText;   // the status line's text
  // The run went through: not cancelled and no failure of the whole run
  // (TRunResults::Failure); errors of single files and warnings still leave
  // it true.
  bool RunOk = false;
  QString SummaryText; // the status and statistics lines (the mail's summary)
};

// The values of its run that the end reads.
struct TEndInputs {
  TTaskModel &Model; // its task and folders (the counters go back after a failed run)
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  TRunExitCode &ExitCode;
  TRunHost &Host; // the time, keeping awake, the automatic tasks' last runs
  TRunPrograms &Programs;
  // The run's decisions: the end reads its start values (InterAct,
  // BuAction, WaitValue, AutoNr, Description, the asker).
  const TRunState &State;
  // What the end produces (the driver holds it and reads it).
  TRunEndResult &Result;
  // A failed synchronisation's warning and a report that could not go.
  TRunResults &Results;
  std::function<TRunOutcome()> TakeOutcome; // the run's outcome now
  std::function<void()> Release;            // the shadow copy and the server connection
  // What the run has done goes to disk (the task's statistics of a run that
  // went through, the log's lines so far); called once per end block, after
  // the status lines and before the end box.
  std::function<void()> Record;
  // The end box (the run's ShowRunStatus): the action chosen.
  std::function<int(TResultStatus Mode, const QString &Hint, const QString &Status1,
                    const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color)>
      ShowStatus;
  std::function<void(const TRunReport &)> SendReport; // the run's mail report
};

class TRunEnd {
public:
  explicit TRunEnd(const TEndInputs &Inputs) : F(Inputs), S(Inputs.State), V(Inputs.Result) {}

  // A run begins: its end block is still to come, the run has not gone
  // through and has no status line yet.
  void Begin() {
    FDone = false;
    V.RunOk = false;
    V.StatusText.clear();
  }
  // The end block; a second call of the same run does nothing.
  void Run();
  // The result of a run from the end box's choice, the mail report and the
  // bookkeeping of the last run.
  [[nodiscard]] TBuResult Result();

private:
  TEndInputs F;
  const TRunState &S;
  TRunEndResult &V;
  // The end box of the outcome (Show), or the entry of the event log where
  // none shows (EventText; Terminate: the progress window closes without a
  // box, which gives the choice).
  struct TEndBox {
    bool Show = false;
    TResultStatus Mode = psOK;
    QString Hint, Status1, Status2;
    qint64 FileCount = 0, ByteCount = 0;
    int Color = 0;
    QString EventText;
    bool Terminate = false;
  };
  bool FDone = false;
  TRunOutcome FOutcome;
  // -- the steps of the end block --
  // StatusText, RunOk and the exit code of a cancel or errors, and the end
  // box (or event-log entry) that tells them.
  TEndBox JudgeStatus(const TRunOutcome &Out);
  TEndBox JudgeStopped(const TRunOutcome &Out);
  TEndBox JudgeCompleted(const TRunOutcome &Out);
  // Shows the end box (or writes the event-log entry): ActionResult.
  void ShowEndBox(const TEndBox &Box);
  // The network connection of the run ended, with its log line.
  void EndNetConnection();
  // The status and statistics lines (SummaryText).
  void WriteSummaryLines(const TRunOutcome &Out);
};

} // namespace kelbrin
