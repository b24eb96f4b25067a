#pragma once
// The steps of a TBackupRun and the objects they share, for the tests of
// single steps, which call a step as the driver does: Parts(run).Walk,
// Parts(run).Decisions, ... No program reaches a run this way: the run's
// public face (run/BackupRun.h) is its start, its options and what it
// produced, read only.
//
// Parts(run) is made anew on each call and holds references into run; it
// lives no longer than run. Threads: as the run's (the run thread).

#include "run/BackupRun.h"

namespace kelbrin {

struct TBackupRunParts {
  TTaskModel &Model;
  TBackupLog &Log;
  TRunHost &Host;
  TRunProgress &Progress;
  TRunExitCode &ExitCode;
  TRunMail &Mail;
  TRunPreparation &Preparation;
  TRunDestination &Destination;
  TRunUpload &Upload;
  TRunEnd &End;
  TRunSupervisor &Supervisor;
  TRunFileOps &FileOps;
  TRunPrograms &Programs;
  TRunZip &Zip;
  TRunWalk &Walk;
  TRunFolder &Folders;
  TRunCompletion &Completion;
  // What the walk asks beyond its steps (a new synchronisation, ...) and
  // the wait for the copy in flight.
  TRunWalkSite &WalkSite;
  TRunSuperviseSite &SuperviseSite;
  // What the start and the preparations would have decided, what the walk
  // would have produced before the step (its copy in flight, its folders),
  // the end's result as the end box left it, and the run's counters and
  // status, which a test sets or starts afresh as the driver does.
  TRunState &Decisions;
  TRunWalkValues &WalkValues;
  TRunEndResult &EndResult;
  TRunResults &Results;
  TBackupRun &Run;

  // The driver's own calls, made as the driver makes them.
  QString MakeZipName(const QString &zs) { return Run.MakeZipName(zs); }
  TVolumeCheck CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                           QString &Path, QString &Drive, QString &RelPath,
                           int *ConnectError = nullptr) {
    return Run.CheckVolume(APath, AVolName, AskUser, Path, Drive, RelPath, ConnectError);
  }
  void SendReport(const TRunReport &Report) { Run.SendReport(Report); }
  void ReleaseRun() { Run.ReleaseRun(); }
  // The run's base folder set as the destination's preparation sets it: its
  // store stands there from the next call on.
  void SetBaseDir(const QString &Folder) {
    Decisions.BaseDir = Folder;
    Destination.ForgetStore();
  }
  // The destination's medium chosen as the start chooses it.
  void ChooseMedium(TDestMedium Medium) {
    Decisions.Medium = Medium;
    Run.Destination.Choose(Medium);
  }
};

inline TBackupRunParts Parts(TBackupRun &run) {
  return {run.Model,
          run.Log,
          run.Host,
          run.Progress,
          run.ExitCode,
          run.Mail,
          run.Preparation,
          run.Destination,
          run.Upload,
          run.End,
          run.Supervisor,
          run.FileOps,
          run.Programs,
          run.Zip,
          run.Walk,
          run.Folders,
          run.Completion,
          *run.FWalkSite,
          *run.FSuperviseSite,
          run.FState,
          run.FWalkValues,
          run.FEndResult,
          run.FResults,
          run};
}

} // namespace kelbrin
