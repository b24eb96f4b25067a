#pragma once
// What the start, the preparation and the destination's preparation of one
// backup run decide once (the task, the interaction, the backup mode, the
// destination, the password): the run's decisions, which every later step
// reads and none changes. The run driver (TBackupRun) owns one TRunState;
// its writers are the start and the driver (TBackupRun), the preparation
// (TRunPreparation) and the destination's preparation (TRunDestination),
// each its own section below; every other step is handed it const when
// it is made. What a step produces is its own: the walk's values
// (TRunWalkValues, RunWalkValues.h), the end's result (TRunEndResult,
// RunEnd.h), the run's counters, failure and status (TRunResults,
// RunResults.h).
//
// Threads: the run's thread; copy workers and windows never touch it.

#include "foundation/BuConsts.h"
#include "foundation/Interaction.h"
#include "platform/PathIdentity.h"
#include "run/RunTypes.h"
#include "task/DestMedium.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kelbrin {

class TEncryption;
class TEarlyListing;
class TSharedListings;

struct TRunState {
  TRunState();
  ~TRunState();
  TRunState(const TRunState &) = delete;
  TRunState &operator=(const TRunState &) = delete;

  // ==== What the start decides =============================================
  TInteraction InterAct = iaPrompt;
  // Who answers the run's questions: its host's asker (TRunHost::Asker).
  TUserInteraction *Asker = &Nobody();
  TUserInteraction &Ask() const { return *Asker; }
  int AutoNr = -1;     // 1..16 an automatic task, 0 a job, -1 a window start
  QString TaskPath;    // the task file of the run
  QString TaskCaption; // "Automatic backup n: ...", "Backup task: ..." or "New backup task"
  QString Description; // the caption with the backup mode's suffix
  // Backup mode from the command line (Full, Differential or Incremental);
  // none: the task's or the schedule step's.
  std::optional<TBackupMode> SpecMode;
  int BuAction = 0; // subsequent action offered in the end box (0 none)
  // "Simulate backup": the run goes through its steps, logs and counts what
  // it would do, but creates, copies, renames and deletes nothing at the
  // destination or the source: no folders, no marker, no programs before or
  // after, no statistics in the task file. A start option
  // (TRunStartOptions, BackupRun.h).
  bool Simulate = false;
  // Priority of the copy workers and uploads of the current start
  // (TThreadPriority, 0 to 6; 3 normal): a start option
  // (TRunStartOptions: a schedule's or the command line's); a
  // start by hand takes the task's.
  int CopyPriority = 3;
  // The zip name of the current start (MakeZipName of the command line's or
  // the task's name); mode 4: the file name of the run's archive. Set before
  // the first run of a start.
  QString ZipName;
  QDateTime StartTime;
  // The destination's medium (a folder or a server), chosen once the task
  // is loaded (TRunStart::ChooseMedium), which makes the destination of
  // that medium (RunDestChoice.h); the steps ask it what the medium offers.
  TDestMedium Medium = TDestMedium::Folder;
  // The listings of an unattended start's scan of the source folders,
  // which the walk takes instead of reading them again (RunListing.h).
  std::unique_ptr<TSharedListings> ScanListings;
  // The destination folder the walk lists first, read while the start goes
  // on where it can be told before the run (TEarlyListing); null otherwise.
  std::unique_ptr<TEarlyListing> EarlyDest;

  // ==== What the preparation decides (TRunPreparation) =====================
  int WaitValue = 0;       // the end box's wait: 0 asks, > 0 seconds, -1 quiet, -2 quiet errors
  bool PromptFlag = false; // message boxes in the course of the run
  bool ErrorPromptFlag = false; // medium prompts, missing-source box
  QDate Today;                  // the day of the start
  bool SyncRun = false;         // the run synchronises its destination folders
  // The run clears its destination folders: the task's, set by the driver
  // when a run begins; the destination's preparation decides it anew for a
  // backup mode or a schedule step.
  bool ClearDest = false;
  QString BaseDest;     // the destination with its placeholders expanded
  QByteArray Password;  // the encryption password, empty without encryption
  bool Encrypt = false; // the run encrypts
  // The cipher of single-file copies (a copy's worker abandoned on a
  // time-out takes it along: TRunPreparation::HandOverCipher).
  std::unique_ptr<TEncryption> Encryption;
  TBackupMode BuMode = TBackupMode::Update; // the backup mode of this start
  QString ModeText;                         // the backup mode's name for the mode line
  bool FullStep = false, DiffStep = false;  // mode from the command line or a schedule step
  int StepNr = 0;                           // step of an alternating schedule (0 none)
  QString LogInfo;                          // the log's line of who started the run

  // ==== What the destination's preparation decides (TRunDestination) =======
  QString BaseDir;       // the destination folder of this run
  QString DisplayDest;   // BaseDest with the sub-folder of the command line
  QString StepText;      // " (day 3)" of an alternating schedule step
  double MarkerTime = 0; // TDateTime from the destination's marker, 0 when none
  bool DestUsable = false;
  TFileSystem TargetType = fsNotAvail;
  // Destinations inside a source folder, which the walk leaves out.
  std::vector<TFileId> ExcludedDirs;

  // ==== What the driver decides (TBackupRun) ================================
  // The shadow copy's drive mapping ("drive=device"), when one was made.
  QString ReplSourceDrv;
};

} // namespace kelbrin
