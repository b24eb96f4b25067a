#pragma once
// What a backup run has come to so far: its counters (files met and copied,
// errors, warnings, bytes), the failure of the whole run and its status (OK,
// or why it stopped early). The run driver owns one TRunResults and hands
// it to the steps that add to it; this class is the one place where these
// values change, each by the step that names what happened (a file counted,
// an error, a failure, a stop). The end reads them through the run's
// outcome (TRunOutcome).
//
// Threads: the run's thread; copy workers and windows never touch it.

#include "foundation/BuConsts.h"
#include "run/RunTypes.h"

#include <QString>
#include <QtGlobal>

namespace kelbrin {

class TRunResults {
public:
  const TRunCounters &Counters() const { return FCounters; }
  // bsOK, or why the run stopped early.
  TBuStatus Status() const { return FStatus; }
  // The failure of the whole run ("Could not create directory: ..."); empty
  // when none.
  const QString &Failure() const { return FFailure; }

  // A run begins: nothing counted, no failure, status OK.
  void Begin() {
    FCounters = TRunCounters();
    FStatus = bsOK;
    FFailure.clear();
  }
  // The counters start again (the steps after the start's own checks).
  void ResetCounters() { FCounters = TRunCounters(); }

  // -- Counters --
  void AddErrors(int Count = 1) { FCounters.ErrorCount += Count; }
  void AddWarning() { ++FCounters.WarningCount; }
  // A file that passed the filters, of Bytes.
  void AddFile(qint64 Bytes) {
    FCounters.FileBytes += Bytes;
    ++FCounters.FileCount;
  }
  // A file copied, of Bytes.
  void AddCopied(qint64 Bytes) {
    FCounters.CopiedBytes += Bytes;
    ++FCounters.CopiedCount;
  }
  // A file left uncopied by an error, of Bytes: the error counts too.
  void AddSkipped(qint64 Bytes) {
    FCounters.SkippedBytes += Bytes;
    ++FCounters.ErrorCount;
  }
  // Files deleted by clearing a destination folder.
  void AddCleared(int Count) { FCounters.ClearedCount += Count; }
  // Files the synchronisations have removed so far (each synchronisation
  // goes on from the run's count).
  void SetSyncDeleted(int Count) { FCounters.SyncDeletedCount = Count; }

  // -- The whole run --
  // The run failed as a whole: Text is what it shows and reports.
  void Fail(const QString &Text) { FFailure = Text; }
  // The run ends after the current step for Status, unless it holds
  // another reason already.
  void Stop(TBuStatus Status) {
    if (FStatus == bsOK)
      FStatus = Status;
  }
  // The run's status is Status, whatever it was (a full destination or a
  // time-out the person chose to end the run at; the status a job preset
  // for a run that never starts).
  void SetStatus(TBuStatus Status) { FStatus = Status; }

private:
  TRunCounters FCounters;
  TBuStatus FStatus = bsOK;
  QString FFailure;
};

} // namespace kelbrin
