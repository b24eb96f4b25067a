#pragma once
// The preparation of a backup run: what a run does before it touches the
// destination. The encryption password and cipher (an unattended run never
// asks: a task that encrypts without a stored password ends here, never
// copying unencrypted), how far the run may talk to the user, the backup
// mode (the command line's, an alternating schedule step's or the task's),
// the start lines of the log and the mail, a time slot from the command
// line, the progress window, the expanded destination and the program before
// the backup; and the early end of a run that is refused there.
//
// TRunPreparation knows of its run only TPrepareInputs; the values it
// decides go into the run's state (TRunState), read by the later steps.
// Threads: the run's thread.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "run/RunUtils.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TBackupLog;
class TEncryption;
class TRunExitCode;
class TRunHost;
class TRunMail;
class TRunPrograms;
class TRunProgress;
class TTaskModel;
struct TRunReport;
class TRunResults;
struct TRunState;

// What the preparation works with: the run's steps and services, and the
// run's state, whose start values it reads and whose preparation values
// (interaction, password and cipher, backup mode, destination, the start
// lines' LogInfo) it sets.
struct TPrepareInputs {
  const TTaskModel &Model; // the task's settings, folders and name
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  TRunExitCode &ExitCode;
  TRunHost &Host; // the command line (a time slot asked for goes back there), automatic tasks
  TRunPrograms &Programs;
  TRunState &State;
  const TRunResults &Results;                         // the run's status
  std::function<bool()> CanAskUser;                   // a person can answer now
  std::function<QString()> SourceVolume;              // the first source folder's label
  std::function<void(const TRunReport &)> SendReport; // the run's mail report
};

class TRunPreparation {
public:
  explicit TRunPreparation(const TPrepareInputs &Inputs) : F(Inputs), S(Inputs.State) {}

  // The steps before the destination; false when the run is refused or
  // cancelled (its lines, mail and exit code are then done).
  [[nodiscard]] bool Run();
  // The encryption password and cipher; false when the run may not go on.
  [[nodiscard]] bool TakePassword();
  // The backup mode of this start and the run's description.
  void SetBackupMode();
  // The cipher of single-file copies handed over to a copy's worker that
  // was abandoned on a time-out and may still use it (null without a
  // cipher): the run goes on with a new cipher of the same password.
  [[nodiscard]] std::shared_ptr<void> HandOverCipher();

private:
  TPrepareInputs F;
  TRunState &S;

  // How far the run talks to the user: the end box's wait and the prompts.
  void ChooseInteractionMode();
  void WriteStartLines();
  void WriteSettingsLines();
  // A time slot of the command line: asked for when it says so and a person
  // can answer; false when the question was cancelled, could not be asked
  // (refused, status says why) or the slot is invalid; code is the exit code
  // of the refusal (5 for a question not answered, 4 for an invalid slot).
  bool CheckCommandTimeSlot(QString &status, TExitCode &code);
  // The task's programs may run: its file is safe from other users, or a
  // person here accepts them; else the refusal is logged.
  [[nodiscard]] bool AcceptPrograms();
  void OpenProgress();
  // The destination with its placeholders ("%mode%" first) expanded.
  void ExpandDestination();
  // A refused run ends: its end line, the mail report (status: why it was
  // refused) and the exit code.
  void EndRefusedRun(const QString &status, TExitCode code);
  // The automatic task of this run; nullptr for any other start.
  const TAutoTask *AutoTask() const;
};

} // namespace kelbrin
