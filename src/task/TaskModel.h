#pragma once
// The backup task as a plain model: one settings record (TTaskSettings) plus
// the list of source-folder entries (TExtensionList) and the predefined
// sub-folder masks. The task file (".buj", UTF-16 ini) loads into it, the
// editor edits it, the run reads it, and after a run the file receives the
// run's statistics.
//
// Field names follow the settings they hold; the comment of each names its
// key in section "Global" of the task file. The model holds the state that the
// task window's controls show: a check box is a bool, a radio group an int.
//
// Values the loader cannot read (a damaged number, a date it cannot parse, a
// filter that does not compile, a folder section that is missing) never turn
// silently into a wider selection: each is recorded in LoadProblems, which the
// task check reports (and the run ends with "Invalid task configuration").
//
// A model is used from one thread at a time.

#include "foundation/BuConsts.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinNet.h"
#include "task/DestMedium.h"
#include "task/ExtensionList.h"
#include "task/FtpParams.h"
#include "task/MailData.h"
#include "task/TaskTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kelbrin {

struct TFormChoice;

class TBackupLog;
class TUserInteraction;
namespace taskfile {
class TReader;
}

// Bits of the log setting (key "LogFile").
inline constexpr int lmLevelMask = 3;
inline constexpr int lmDetails = 0x04;
inline constexpr int lmPrint = 0x40;
inline constexpr int lmErrorSummary = 0x80;
inline constexpr int lmDeleteOld = 0x100;
inline constexpr int lmTaskLogName = 0x200; // program preference: new tasks get "%taskname%.log"
inline constexpr int lmShowErrors = 0x400;

// The version written into task files.
QString ProgramVersionText();
// Shown in front of the stored part of the zip name with destination mode 5.
QString RootDirZipCaption();

struct TTaskSettings {
  TDestMedium Medium = TDestMedium::Folder; // "FtpBackup"
  QString Destination;                      // "Destination"
  QString TaskNote;                         // "Note"
  QByteArray TaskPwd;                       // "TaskPwd", enciphered in the file
  QString DriveId;                          // "DriveId"
  int MaxRate = 0;                          // "Speed", kB/s, 0 no limit
  bool FullSpeed = true;                    // "MaxLoad"
  int TaskPriority = 3;                     // "Priority", 3 normal
  TMailMode MailMode = mmNone;              // "SendMail"
  bool SourceDelete = false;                // "DeleteFile"
  int DelSourceDelDir = 0;                  // "DeleteDirs"
  bool Verify = false;                      // "Verify"
  bool ResetArcBit = false;                 // "NoArchive"
  bool UseVss = false;                      // "UseVss"
  bool Compress = true;                     // "Compress"
  bool ZipCompress = false;                 // "CompressAsZip"
  QStringList AktNoComp;                    // "NoCompTypes"
  int Encrypt = 0;             // "Encrypt": 0 off, 1 automatic key length, 2 AES-128, 3 AES-256
  bool EncNames = false;       // "EncryptFilenames"
  bool EncChg = false;         // "ChangedEnc"
  int LastCrypt = 0;           // encryption state of the last run ("Encrypt" when loaded)
  bool FixPwd = false;         // "FixPassword"
  QByteArray CryptPwd;         // "Password", enciphered in the file
  TTextChange FnMode = tcNone; // "ChangeNames"
  int TaskBufferSize = 0;      // "BufferSize", bytes
  int CopyTimeout = 60;        // "Timeout", seconds
  int TimeOutMax = 5;          // "TimeoutMax"
  int TaskProtMode = 0;        // "LogFile" (bit 10 mirrors ShowErrors)
  bool ShowErrors = false;
  QString TaskLogName;            // "LogName"
  int DeltaTime = 2;              // "Timespan", seconds
  int DstIgnore = 2;              // "IgnoreDst"
  int CompareMode = 0;            // "CompareMode"
  bool IgnoreJunctions = true;    // "IgnoreJunctions"
  bool UseJunctions = false;      // "AllowJunctions"
  bool FollowJunctions = false;   // "FollowJunctions"
  bool ScanDirs = false;          // "ScanDirectories"
  bool NoWriteCache = false;      // "NoWriteCache"
  bool WriteTsFile = false;       // "TimestampFile"
  bool SkipDir = false;           // "SkipUnavailDir"
  bool DisplayOff = false;        // "AllowDisplayOff"
  bool NoVolCheck = false;        // "NoVolumeCheck"
  TCharRepl ReplMode = cpNot;     // "ReplMode"
  QChar ReplChar = u'~';          // "ReplChar", stored as its code
  TDestMode DestMode = dsmDrives; // "DestMode" (stored as its number)
  QString UserZipName;            // "ZipDefault"
  QString ZipName;            // "ZipName" as the editor shows it (mode 5: caption + stored part)
  qint64 MaxZipSize = 0;      // "ZipSize"
  TSyncMode SyncMode = syOff; // "SyncMode"
  bool SyncBefore = false;    // "SyncBefore"
  bool SyncRecycle = false;   // "UseRecycler"
  bool KeepBak = false;       // "BakFiles"
  TSecSettings BakSec;        // "BakSecMode", "BakPrefix", "BakSuffix"
  bool KeepSync = false;      // "SyncFiles"
  TSecSettings SyncSec;       // "SyncSecMode", "SyncPrefix", "DirSuffix", "SyncSuffix"
  bool CopySummary = false;   // "CopySummary"
  bool AltStreams = false;    // "CopyAltStreams"
  bool CopyPerms = false;     // "CopyPermissions"
  bool CreationTime = true;   // "CreationTime"
  bool NoAttributes = false;  // "CopyNoAttributes"
  bool DelDir = false;        // "EmptyDirs"
  int CmdEnc = 0;             // "EncryptCommands"
  TExternalProg BuPreCmd;     // "PreCommand", "PreWait", "PreErrorLevel"
  TExternalProg BuPostCmd;    // "PostCommand", "PostWait", "PostConditions"
  bool ClearDest = false;     // "ClearDest"
  bool ResArchiv = false;     // "ArchBit"
  bool UseArchiv = false;     // "UseArch"
  bool ArchFile = false;      // "OnlyArch"
  int BackupCount = 1;        // "BackupCount"
  QString LastBuTime;         // "LastBackup" as stored
  double LastBackupTime = 0;  // its value, 0 when it does not parse
  TFtpParams FtpPar;          // sections "Ftp" and "Proxy"
  TMailData MailData;         // section "Mail"
  QString UserAccount;        // section "User"
  QString UserPwd;

  // Every field, also one added later: tests compare whole settings with it.
  bool operator==(const TTaskSettings &) const = default;
};

// The form the task's options choose for a copy (its keys: TaskFileKeys.h
// FormKeys), encrypted where encrypt; a file of a type the task never packs
// is then stored unpacked (the run's FileForm).
TFormChoice TaskFormChoice(const TTaskSettings &s, bool encrypt);

// Something the loader could not read. Fatal problems make the task check
// fail; the others are only logged.
struct TLoadProblem {
  bool Fatal = true;
  QString Text;
};

class TTaskModel {
public:
  TTaskModel();

  TTaskSettings Settings;
  std::vector<TExtensionList> Dirs; // the source folders in list order
  QStringList MaskExprs;            // predefined sub-folder masks (section "DirFilter")

  QString LoadedTaskName; // file last loaded or saved
  QString ActTaskName;    // the task file the model stands for; set by the writer
  TEditStatus EditStatus = esNew;
  QString ReplSourceDir;   // a source folder from the command line that replaces the task's
  TUserAccount CmdAltUser; // an account from the command line; replaces section "User"
  TTimePeriod NewPeriod;   // template of the time period of new folder entries
  std::vector<TLoadProblem> LoadProblems; // of the last load
  QString LastError;                      // why the last load or save failed
  // Who may change the task file the whole task was last loaded from, as
  // the opened file told (not known for a task made in the window).
  TFileWriters LoadedWriters;

  // Finds the volume of a folder entry before its settings are read: returns
  // 0 when found, ERROR_CANCELLED (1223) when the user refused to insert it,
  // ERROR_CONTINUE (1246) when skipped; either ends the load. mayAsk allows a
  // question. The default resolves nothing and returns 0.
  std::function<int(TExtensionList &entry, bool mayAsk)> CheckVolume;
  // Set, the load shows it the status window "Applying directory filters"
  // while the masks of the sub-folders are applied (a window that loads a
  // task); unset, nothing is shown.
  TUserInteraction *MaskStatus = nullptr;

  // The settings of a new task (the first step of every whole-task load).
  void SetTaskDefaults();
  // Reads a task file: the whole task, or only its source folders, which are
  // appended. False when the file is missing or cannot be read (LastError
  // says why), or when a volume request was refused. Damaged values do not
  // make it fail: they are in LoadProblems.
  bool LoadTaskFile(const QString &fileName, bool wholeTask, TInteraction interaction);
  // Writes the whole task anew; lines selects the folders to write and their
  // order (all when null). A task with folders is settled first
  // (SettleForSave changes the model). False with LastError when the file
  // cannot be written; the old file then stays as it was.
  [[nodiscard]] bool SaveTaskFile(const QString &fileName, const std::vector<int> *lines = nullptr);
  // The settings that depend on others, as saving stores them: a task that
  // empties its destination does not synchronise, and ShowErrors is bit 10
  // (lmShowErrors) of TaskProtMode.
  void SettleForSave();
  // After a run: BackupCount + 1, "LastBackup" = startTime, the folders'
  // counters, "ChangedEnc" = 0; everything else in the file stays. Failures
  // go to the log (when given) and the result.
  bool UpdateTaskStatistics(const QString &fileName, const QDateTime &startTime,
                            TBackupLog *log = nullptr);
  void SaveDirCounts();
  void RestoreDirCounts();

  // Why the task's programs before and after the backup must not run
  // unasked: the task file they were read from may be changed by another
  // user (another owner than this user or root, or group or others may
  // write it). Empty when no program is enabled or the file is safe.
  QString ProgramsRefusal() const;

  // True when some fatal load problem is recorded.
  bool HasFatalLoadProblems() const;
  // The problems as lines for the log and the check's message.
  QStringList LoadProblemTexts(bool fatalOnly) const;
  // Writes every load problem into the run's log: each as an error line
  // ("  *** "), the fatal ones numbered for the summary under group "B".
  void LogLoadProblems(TBackupLog &log) const;

  // Adds every sub-folder below the entry's folder whose name matches one of
  // its masks to its sub-folder list as an entry of masks; with add false
  // removes the entries of masks it matches (hand-tagged folders stay). "#"
  // starts a regular expression, "##" a wildcard mask with a literal "#"; a
  // mask holding "/" is matched against the folder's full path with a
  // trailing "/", any other against its name. A matched folder is not
  // searched further; links are neither matched nor entered; a mask that
  // cannot be used is skipped.
  static void ApplyDirMasks(TExtensionList &entry, bool add);
  // The log file of the task loaded from taskFile: the program's default log
  // for an empty "LogName", else the name with its placeholders expanded
  // against the task file and destination, put in the log folder when relative.
  QString TaskLogFile(const QString &taskFile) const;

private:
  TInteraction FLoadInteraction = iaNone;
  bool FMarkUpdates = false; // a folder with stale counters was read
  void ReadGlobal(taskfile::TReader &r);
  void ReadFolder(taskfile::TReader &r, int number, bool &refused);
};

} // namespace kelbrin
