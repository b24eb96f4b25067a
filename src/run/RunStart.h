#pragma once
// Starting a backup run (TRunStart): the unattended start (StartBackupJob,
// which TBackupRun::DoBackupJob makes public: the task loaded from its file,
// the log opened, one run, the statistics written, the log closed) and the
// non-window core of a start from the task window (StartDirectBackup: the
// zip name asked for, the run repeated while the end box asks for it). The
// start takes the values of the command line from the host, tells a task
// that cannot run, chooses the destination's medium once per start and hands
// the run to its driver (TRunDriver, RunDriver.h), from which it derives.
// The run's public face (TBackupRun, BackupRun.h) derives from the start.
// Threads: as the run's.

#include "run/RunDriver.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

class TRunStart : protected TRunDriver {
protected:
  using TRunDriver::TRunDriver;

  // Unattended start: loads the task file into the model, opens the log,
  // runs once, writes the statistics and closes the log. Nr: 1..16 an
  // automatic task, 0 a command-line or scheduled job.
  TBuResult StartBackupJob(int Nr, TInteraction InterAct, const QString &ATaskPath);
  // The non-window core of a start from the task window: the task in the
  // model (or ATaskName loaded first), run repeated while brRepeat.
  TBuResult StartDirectBackup(const QString &ATaskName);

  QString MakeZipName(const QString &zs);
  QString GetExpandedDest();
  // The values of the command line for an unattended job: the log mode, the
  // source folder and account that replace the task's, the backup mode and
  // the end action.
  void TakeCommandLine();
  // Loads the task file ATaskPath into the run's model for an unattended
  // start and returns that model; null when the job ended here (task
  // missing or not loadable: logged, exit code set).
  TTaskModel *LoadJobTask(const QString &ATaskPath, int Nr, TInteraction InterAct);
  // The log of a task that could not be loaded: the default log with its
  // header, the start line and errorLine.
  void LogJobFailure(int Nr, const QString &ATaskPath, const QString &errorLine);
  // Begins reading the destination folder that the walk of Task lists first
  // (State().EarlyDest) while the run starts, where it can be told before
  // the run and nothing the run does before its walk changes it.
  void ReadFirstDestEarly(const TTaskModel &Task);
  // Opens the task's log (its name expanded against the destination).
  void OpenTaskLog(const QString &taskFile, bool prompt);
  // The destination's medium from the loaded task, chosen once per start
  // (State().Medium): a folder or a server, whose destination the run's
  // steps then work with (TChosenDestination::Choose).
  void ChooseMedium();
  // The zip name of a start from the task window, asked for or confirmed
  // where the destination mode writes one archive; false when the person
  // ended the start.
  bool TakeStartZipName();

  bool FStartQuestionsReached = false; // TBackupRun::StartQuestionsReached
};

} // namespace kelbrin
