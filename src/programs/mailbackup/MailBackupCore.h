#pragma once
// KlMailBackup's logic without windows: the program's settings and command
// line, the backup task that KelBackup runs for a mail profile (with the
// profile list "bu-profiles.ini" in the backup folder), the unattended
// backup, the restore job and its questions, and moving a profile folder.
//
// KelBackup is started from an argument vector: a profile or task name with
// blanks or option-like text stays one argument. An unattended run ends
// with KelBackup's exit code when KelBackup failed (1 when it could not
// start, 1 or 2 when the backup could not be prepared) and never waits for
// an answer. A restore clears the target only when the user ticks that
// choice (unticked at first), and points the profile at another folder only
// after KelBackup restored into it without error and the folder holds the
// profile's data.
//
// Questions go through the process's interaction object; folders are chosen
// through ChooseFolder (cancelled when it is not set).

#include "foundation/ExitCodes.h"
#include "task/MailData.h"
#include "task/MailProfiles.h"
#include "task/TaskModel.h"

#include <QByteArray>

#include <QString>
#include <QStringList>

#include <functional>

namespace kelbrin {

struct TMainProgramResult;

enum class TMailEndMode { emNone, emShutdown, emLogOff, emRestart, emPowerOff };
enum class TMailSuspendMode { smNone, smStandby, smHibernate };

struct TMailCommandLine {
  QString MailProfile; // the first plain argument
  bool Force = false;
  bool UseDarkMode = false;
  QString IniName, JobDir, BuDir, LogDir;
  int LogMode = -1;
  QString ExcludedDirs;
  TMailEndMode EndMode = TMailEndMode::emNone;
  TMailSuspendMode SuspendMode = TMailSuspendMode::smNone;
  int WaitDelay = 5;
  int StatusPrompt = 1;
};
TMailCommandLine ParseMailCommandLine(const QStringList &args);

// The backup task of a profile: jobDir + "tb-" + the name with characters
// that cannot stand in a file name replaced by "_", extension "buj".
QString TaskFileName(const QString &jobDir, const QString &profile);
// 3 zip copies, 1 gzip copies, 0 plain copies, -1 no mail data in folder.
int DetectBackupCompression(const QString &folder);
// Whether the mail client runs (a process of that name, found in /proc).
bool IsMailClientRunning();

class TMailBackupCore {
public:
  TMailBackupCore();

  // Settings folder, KelBackup, task folder, profiles, command line and the
  // program's settings file.
  void Init(const QStringList &args, const QString &settingsFolder);

  // Settings of the window and of the task.
  QString IniName, JobDir, KlPath, TbApp, UserPath;
  TProfileList ProfileList;
  bool ProfFound = false;
  TMailCommandLine Cmd;
  QString MailProfile, MailDir, DestDir, BuTaskName, ReTaskName, TaskNote;
  QString ExcludedFiles = QStringLiteral("parent.lock,global-messages-db.sqlite");
  QString ExcludedTypes = QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
  int BackupCount = 0;
  bool BackupCalendar = true;
  bool NoCompression = false;
  bool Sync = false;
  bool UseRecycler = false;
  int LogItem = 0; // 0 short, 1 long
  // Item of the status-window list; a person who starts a run at the desktop
  // keeps its end box until it is closed unless the list says otherwise.
  int StatusItem = 0;
  int WaitTime = 5;
  // The window's place of the last session as stored (-1: none).
  int SavedTop = -1, SavedLeft = -1;
  bool StatusOnTop = false;
  QString DriveId; // pattern of the per-drive folders of the backup
  // Encryption of the backup: the group "Encrypt files", the task's mode
  // (kept while the group is off), the fixed password (plain in memory
  // only; stored under the settings key) and whether it is used.
  bool EncryptFiles = false;
  int CryptMode = 0;
  bool FixPassword = false;
  QByteArray CryptPwd;
  // Mail report after the backup.
  TMailMode MailMode = mmNone;
  TMailData MailData;
  bool Changed = false;
  TExitCode ExitCode = TExitCode::Ok;

  std::function<TMainProgramResult(const QString &, const QStringList &)> Starter;
  std::function<bool(const QString &title, QString &folder)> ChooseFolder;
  std::function<bool()> MailClientRunning;

  void ReadSettings();
  [[nodiscard]] bool WriteSettings(QString &errorText, int top = -1, int left = -1) const;

  // "No Thunderbird profiles found!", KelBackup missing, task folder; the
  // first failure is reported.
  bool CheckPrerequisites();
  // Makes the profile the selected one (MailDir, task names) and loads its task.
  bool SelectProfile(const QString &name);

  bool LoadTask(const QString &fileName);
  // The backup task of the selected profile as KelBackup runs it: the
  // profile folder (without the client's lock, index and cache files) and
  // its calendar data, packed as zip copies; on the command line the backup
  // folder and log mode given there.
  TTaskModel BackupTaskModel(bool fromCommandLine);
  [[nodiscard]] bool SaveBackupTask(const QString &fileName, bool fromCommandLine);
  void WriteProfilePath(const QString &backupFolder);
  QStringList StatusOptions(bool fromCommandLine) const;
  // The backup folder of a run: a volume label resolved (asking for the
  // medium only in a window run), date placeholders expanded.
  QString BackupFolder(bool fromCommandLine) const;
  // folder with its volume label resolved and date placeholders expanded.
  QString ExpandBackupFolder(const QString &folder, bool interactive) const;
  // Where the selected profile lies in a backup below DestDir: the task
  // keeps each source's full path below the destination (its per-drive
  // folder), so the profile folder ~/.thunderbird/x goes to
  // DestDir/home/<user>/.thunderbird/x. Empty without a destination or a
  // profile. Asks for nothing (a volume label not mounted stays as it is).
  QString ProfileBackupFolder() const;
  // The backup folder proposed at the first start: a folder of its own,
  // ~/KlMailBackup, outside the folder the wizard offers the main task.
  static QString DefaultBackupFolder();
  // One backup through KelBackup; True when KelBackup ended without error.
  bool StartBackup(const QString &taskName, bool fromCommandLine);
  // KelBackup with the arguments; reports a failure (with the lines that
  // errorLines gives after the run, when set); True on exit code 0.
  bool RunMainProgram(const QStringList &args, const std::function<QStringList()> &errorLines = {});
  // The unattended backup of "force"; True when the program is to end.
  // The end action or suspension asked for follows, also after a failed
  // backup, but not when the profile is unknown.
  bool CheckForce();
  void PerformEndAction();

  [[nodiscard]] bool SaveRestoreTask(const QString &source, const QString &dest, int unCompress,
                                     bool clearDest);
  // The restore of the selected profile from backupFolder; True when
  // KelBackup restored without error. A clearing chosen in the questions is
  // allowed to KelBackup's unattended run; a failed restore (also one whose
  // clearing did not happen) is reported with the error lines of its log.
  bool RestoreProfile(const QString &backupFolder);
  // Moves the profile folder to target and points the profile there; onto
  // another file system by a whole copy put in place before the old folder
  // is removed.
  bool MoveProfile(const QString &target);

  // The arguments of an unattended backup start of the selected profile
  // (shortcuts, scheduled tasks): the profile name as one argument.
  QStringList StarterArguments() const;

private:
  void ShowError(const QString &text);
  // The error lines of the restore's log after KelBackup ran the restore job.
  std::function<QStringList()> RestoreLogErrors() const;
  bool SelectBackupFolder(QString &folder);
  // The folder of the backup that holds the profile (b: the backup folder
  // resolved; shown: the profile's name); asks where the backup's list does
  // not lead to it. False when the user gave up.
  bool FindRestoreSource(const QString &backupFolder, const QString &b, const QString &shown,
                         QString &source);
  // Where the profile is restored to, and whether it is cleared first
  // (otherFolder: another folder than the profile's was chosen). False when
  // the user gave up.
  bool ChooseRestoreTarget(const QString &b, const QString &shown, QString &target,
                           bool &otherFolder, bool &clear);
  // The move of MoveProfile onto another file system; False with the reason.
  bool MoveAcrossFileSystems(const QString &from, const QString &to, QString &reason);
};

} // namespace kelbrin
