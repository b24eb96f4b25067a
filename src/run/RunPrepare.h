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
// TRunPreparation knows of its run only the values of TPrepareInputs, which
// it reads as the run changes them, and sets the run's values that it
// decides through TPreparedValues (the run's own fields, read by its later
// steps). Threads: the run's thread.

#include "foundation/BuConsts.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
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

// The values of its run that the preparation reads.
struct TPrepareInputs {
  const TTaskModel &Model; // the task's settings, folders and name
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunMail &Mail;
  TRunExitCode &ExitCode;
  TRunHost &Host; // the command line (a time slot asked for goes back there), automatic tasks
  TRunPrograms &Programs;
  const TInteraction &InterAct;
  const int &AutoNr;                     // 1..16 an automatic task, 0 a job, -1 a window start
  const QString &TaskPath;               // the task file of the run
  const QString &TaskCaption;            // "Automatic backup n: ...", "Backup task: ..."
  const int &SpecMode;                   // the command line's backup mode (1..3), 0 none
  const int &BuAction;                   // the end action preselected in the end box
  const bool &ClearDest;                 // the run clears its destination folders
  const TBuStatus &Status;               // the run's status (a refused run's exit code)
  const QDateTime &StartTime;            // the run's start
  std::function<bool()> CanAskUser;      // a person can answer now
  std::function<QString()> SourceVolume; // the first source folder's label
  std::function<void(const TRunReport &)> SendReport; // the run's mail report
};

// The run's values that the preparation decides.
struct TPreparedValues {
  int &WaitValue;        // the end box's wait: 0 asks, > 0 seconds, -1 quiet, -2 quiet errors
  bool &PromptFlag;      // message boxes in the course of the run
  bool &ErrorPromptFlag; // medium prompts, missing-source box
  QDate &Today;          // the day of the start
  bool &SyncRun;         // the run synchronises its destination folders
  QString &BaseDest;     // the destination with its placeholders expanded
  QByteArray &Password;  // the encryption password, empty without encryption
  bool &Encrypt;         // the run encrypts
  std::unique_ptr<TEncryption> &Encryption; // the cipher of single-file copies
  int &BuMode;                              // 0 update, 1 full, 2 differential, 3 incremental
  QString &ModeText;                        // the backup mode's name for the mode line
  bool &FullStep;                           // the mode from the command line or a schedule step
  bool &DiffStep;
  int &StepNr;          // step of an alternating schedule (0 none)
  QString &Description; // the caption with the mode's suffix
  QString &LogInfo;     // the log's line of who started the run
};

class TRunPreparation {
public:
  TRunPreparation(const TPrepareInputs &Inputs, const TPreparedValues &Values)
      : F(Inputs), V(Values) {}

  // The steps before the destination; false when the run is refused or
  // cancelled (its lines, mail and exit code are then done).
  [[nodiscard]] bool Run();
  // The encryption password and cipher; false when the run may not go on.
  [[nodiscard]] bool TakePassword();
  // The backup mode of this start and the run's description.
  void SetBackupMode();

private:
  TPrepareInputs F;
  TPreparedValues V;

  // How far the run talks to the user: the end box's wait and the prompts.
  void SetInteraction();
  void WriteStartLines();
  void WriteSettingsLines();
  // A time slot of the command line: asked for when it says so and a person
  // can answer; false when the question was cancelled, could not be asked
  // (refused, status says why) or the slot is invalid.
  bool CheckCommandTimeSlot(QString &status);
  void OpenProgress();
  // The destination with its placeholders ("%mode%" first) expanded.
  void ExpandDestination();
  // A refused run ends: its end line, the mail report (status: why it was
  // refused) and the exit code.
  void EndRefusedRun(const QString &status);
  // The automatic task of this run; nullptr for any other start.
  const TAutoTask *AutoTask() const;
};

} // namespace kelbrin
