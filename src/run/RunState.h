#pragma once
// The values of one backup run that its steps share: what the start and the
// preparation decide once (the task, the interaction, the backup mode, the
// destination, the password), what the walk keeps of its copies and the
// values of its end. The run's counters, its failure and its status are
// apart (TRunResults, RunResults.h). The run driver (TBackupRun) owns one
// TRunState and hands it to each step when the step is made; a step reads
// the values as the steps before it set them and keeps to itself what only
// it works on.
//
// Threads: the run's thread; copy workers and windows never touch it.

#include "foundation/BuConsts.h"
#include "platform/PathIdentity.h"
#include "run/RunTypes.h"
#include "store/DestMedium.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kelbrin {

class TCopyThread;
class TEncryption;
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
  // after, no statistics in the task file.
  bool Simulate = false;
  int CopyPriority = 3; // priority of the copy workers of the current start (3 normal)
  // The zip name of the current start (MakeZipName of the command line's or
  // the task's name); mode 4: the file name of the run's archive. Set before
  // the first run of a start.
  QString ZipName;
  QDateTime StartTime;
  // The destination's medium (a folder or a server), chosen once the task
  // is loaded (TBackupRun::ChooseMedium); every step asks it here.
  TDestMedium Medium = TDestMedium::Folder;
  bool OnServer() const { return Medium == TDestMedium::Server; }
  // The listings of an unattended start's scan of the source folders,
  // which the walk takes instead of reading them again (RunListing.h).
  std::unique_ptr<TSharedListings> ScanListings;

  // ==== What the preparation decides (TRunPreparation) =====================
  int WaitValue = 0;       // the end box's wait: 0 asks, > 0 seconds, -1 quiet, -2 quiet errors
  bool PromptFlag = false; // message boxes in the course of the run
  bool ErrorPromptFlag = false;             // medium prompts, missing-source box
  QDate Today;                              // the day of the start
  bool SyncRun = false;                     // the run synchronises its destination folders
  bool ClearDest = false;                   // the run clears its destination folders
  QString BaseDest;                         // the destination with its placeholders expanded
  QByteArray Password;                      // the encryption password, empty without encryption
  bool Encrypt = false;                     // the run encrypts
  std::unique_ptr<TEncryption> Encryption;  // the cipher of single-file copies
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
  // Destinations inside a source folder, which the walk leaves out, and
  // whether the walk has logged that in this run.
  std::vector<TFileId> ExcludedDirs;
  bool ExcludedLogged = false;

  // ==== What the driver decides (TBackupRun) ================================
  // The shadow copy's drive mapping ("drive=device"), when one was made.
  QString ReplSourceDrv;

  // ==== The walk's copies (TRunWalk, TRunFolder) ============================
  TFileSystem SourceType = fsNotAvail;     // the file system of the current source folder
  QString CurDir;                          // the destination folder of the copies in flight
  std::unique_ptr<TCopyThread> CopyThread; // the copy in flight (a local worker or an upload)
  // Whether the walk of the current entry reads the archive states of its
  // files from the listings (the zip archives read them too); set when a
  // walk begins.
  bool WalkFileArchive = true;

  // ==== What the steps keep count of besides the run's results =============
  int TimeOutCount = 0; // time-outs still allowed before the run stops
  qint64 TotalSize = 0; // files or bytes expected (grows when the run meets more)
  int DstIgnore = 0;    // characters of a destination path that name no source folder
  bool SyncFailed = false;

  // ==== The end (TRunEnd) ===================================================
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

} // namespace kelbrin
