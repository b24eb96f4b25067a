#pragma once
// The main program without its windows: what the main window of KelBackup
// keeps and decides at start and at the end of a job.
//
// Start (StartFromCommandLine, then InitProgram):
//   1. The settings folder: the program folder when there is no
//      application-data folder, it lies on a USB drive or "portable" is
//      given; else the registry value "IniPath"; else
//      $XDG_CONFIG_HOME/KelBackup6/ (InitProg.h).
//   2. The command line (CommandLine.h), argument files looked up in the
//      settings folder.
//   3. The program settings file: "ini" or "portable", else
//      <settings folder>/<program base name>.ini, the previous version's
//      file copied there at the first start.
//   4. The folders of the command line ("taskdir", "logdir", "tempdir"),
//      the settings file (Load), and the program-wide values the rest of
//      the program reads (ProgramContext: TaskFolder, DefaultLogFile,
//      StatusWaitTime, KlInstance, SoundOn, CurrentUserName, the
//      preferences record).
//
// The settings file holds, besides the preferences (ProgSettings.h), the
// window position, error counters, the folders "JobDir", "ProtDir" and
// "TempDir", the tray options, the four task lists ("MyBackup", "MyRestore",
// "MyVerify", "MyCleanup"; comment lines stored with a leading "&"), the
// utility programs ("Utilities") and the schedules (through the schedule
// store that the scheduling library supplies). Unlike the window-era
// program, a start with "taskdir", "logdir" or "tempdir" keeps the stored
// folders when it saves, task-list entries whose files are missing (an
// unplugged disk) are kept, and a settings file that others could change
// (a program folder writable by others) is never read.
//
// Exit codes: a run reports its codes (ReportExitCode; the worse code wins,
// ExitCodes.h), its code RunExitCode is 0 at its start (BeginRunExitCode);
// the program ends with the worst code of every task it ran
// (ProcessExitCode), parallel children included. "LastError" (failed schedule number * 100 +
// code) is kept for the runs at the end of a session.
//
// Threads: the object lives in the main thread; a job thread uses it while
// it runs the job and the main thread waits for that job's end (the only
// fields the main thread touches meanwhile are OpenTaskName and the cancel
// request, which are guarded).

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/KlTaskNames.h"
#include "programcontrol/AppList.h"
#include "programcontrol/AutoRunHost.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/EndActions.h"
#include "programcontrol/LauncherLink.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace kelbrin {

class TMemIniFile;
class TUnicodeIniFile;

// The schedules of the settings file; the scheduling library implements it.
class TScheduleStore {
public:
  virtual ~TScheduleStore();
  // Reads "TaskCount" sections "AutoTask<n>"; the list always holds 16.
  virtual void LoadSchedules(const TMemIniFile &ini, int taskCount) = 0;
  // Writes every schedule section; returns the number written ("TaskCount").
  virtual int SaveSchedules(TUnicodeIniFile &ini) = 0;
  // A schedule waits for a time of day or the end of the session.
  virtual bool WaitActive() const = 0;
  // A schedule has a kind other than "never".
  virtual bool AutoActive() const = 0;
};

// The task lists of the main window with the entry chosen last.
struct TTaskListState {
  TTaskList Backups, Restores, Verifies, Cleanups;
  QString CurrentTask, CurrentRest, CurrentVerify, CurrentClean;
};

// What the settings file keeps for the main window besides the preferences.
struct TMainSettings {
  TFormPos FormPos;
  int ErrorCount = 0;
  int LastError = 0; // failed schedule number * 100 + exit code
  QString LastExpDir;
  // The folders as stored ("JobDir", "ProtDir", "TempDir"); written back
  // unchanged when the command line gave another one for this start.
  QString StoredTaskDir, StoredLogDir, StoredTempDir;
  bool SysTray = false;
  int OldIcon = 0;
  TTaskListState Lists;
  TAppList Utilities;
  bool DarkMode = true; // "DarkMode" of the shared settings file
};

// The folders that the start fixes.
struct TProgramFolders {
  QString AppPfad;     // application-data folder + "KelBackup6/"
  QString ProfPfad;    // the user's home folder, with '/'
  QString ProgPfad;    // the folder of installed programs
  QString Documents;   // the documents folder, with '/'
  QString DefTaskDir;  // Documents + "KelBackup/"
  QString CmdTaskDir;  // from the command line, with '/'
  QString CmdLogDir;   // from the command line
  QString CmdTempDir;  // from the command line
  QString ProgTempDir; // the program's own temporary folder
  QString CurrentTaskDir, CurrentTempDir, ProgLogName;
};

class TMainProgram : public TAutoRunHost {
public:
  TMainProgram();
  ~TMainProgram() override;
  TMainProgram(const TMainProgram &) = delete;
  TMainProgram &operator=(const TMainProgram &) = delete;

  // ---- Start ----
  // Settings folder, command line, settings file (the program context's
  // SettingsFolder, ProgramIniFile and CfgFileName are set), from the
  // command line the start read. Returns the options as the program took
  // them (Cmd: argument files of the settings folder read).
  const TCommandLine &StartFromCommandLine(const TStartCommandLine &line);
  // Folders, settings file, program-wide values. Returns whether a settings
  // file was read.
  bool InitProgram();
  // Reads the settings file (or the program folder's when the user has none
  // and it is safe); true when one was read.
  bool LoadFromIni(const QString &fileName);
  // Writes the whole settings file; false (and an error box) when that failed.
  bool SaveToIni();
  bool SaveLastError();
  bool SaveDefaultTask();

  // The asker of the program: every box and question of the start, the
  // settings, the job of the command line, the tool jobs and the schedules
  // goes to it. Set by the program before StartFromCommandLine; Nobody() until then.
  void SetAsker(TUserInteraction &asker) { FAsker = &asker; }
  TUserInteraction &Asker() override;

  // ---- Results ----
  void BeginRunExitCode() override { FExitCodes.BeginRun(); }
  // Every exit code of the program goes through here (the worse code wins).
  void ReportExitCode(int code, int taskNr) override { FExitCodes.Report(code, taskNr); }
  using TAutoRunHost::ReportExitCode;
  int RunExitCode() const override { return FExitCodes.Run(); }
  int FailedTask() const { return FExitCodes.FailedTask(); }
  int ProcessExitCode() const { return FExitCodes.Process(); }
  // No "noaction", and the "erractions" filter lets the end action through
  // for the last run's code and for every code a task of this start ended with.
  bool EndActionsAllowed() const;

  // ---- End of the job ----
  // The end action the job asked for (0 none, 1 shut down, 2 log off, 3
  // standby, 4 hibernate).
  int GetJobEndAction() const;
  // Sets the end mode from a job's result; a suspend is carried out at once.
  void SetEndActionFromResult(TBuResult result);
  // The end action of a run started from a window or the tray (result: the
  // choice of its progress window or start box; exitCode: the run's), after
  // the error rules: the command line's "erractions" filter when one was
  // given, else no end action after any error; "noaction" keeps every one
  // away. blocked (may be null) tells that an action was asked for and held
  // back.
  TEndChoice WindowRunEndChoice(TBuResult result, int exitCode, bool *blocked = nullptr) const;
  // Carries out a suspend mode now (reports a failure).
  void ExecuteSuspend();
  // Carries out the end mode when the program ends (ExecuteShutdownMode);
  // dmIdleOff only when no user session is active. Both carry out nothing
  // unless EndActionsAllowed.
  void ExecuteShutdown();

  // ---- End of the session ----
  // The session is to end (a log-off when logoff, else a shut-down). True
  // when it may end now: no schedule runs at the end of a session
  // (logOffActive false), or their backups are done (CanEndSession).
  // Otherwise the end is held off (a shut-down inhibitor lock with the
  // reason), the end mode to carry out afterwards is chosen (the log-off,
  // else the preference DownMode; hybrid becomes shut-down with
  // LockComputer) and IdleBackup marks the backups as due.
  bool QueryEndSession(bool logoff, bool logOffActive);
  bool CanEndSession = false;

  // The launcher in the Startup folder ($XDG_CONFIG_HOME/autostart) that
  // starts the program at log-on with "/auto" ("/auto /stay" when only the
  // tray option asks for it): written when a schedule is active or the tray
  // option is set, removed otherwise, left alone when it is right already or
  // the option "disable" was given. programFile: the program it starts.
  void UpdateAutostartLink(const QString &programFile) override;

  // ---- The runner of the automatic backups ----
  QString SettingsFileName() const override { return IniName; }
  QStringList TaskFolders() const override { return {Folders.CurrentTaskDir, Folders.DefTaskDir}; }
  QString CommandSourceFolder() const override { return Cmd.SDir; }
  QDateTime SessionStart() const override { return LogonTime; }
  void SetRunInteraction(TInteraction mode) override { InterActiveMode = mode; }
  void SetLastError(int value) override { Settings.LastError = value; }

  // ---- Taskbar progress ----
  // The progress state (0 none, 1 indeterminate, 2 normal, 4 error, 8
  // paused) and value of the program's launcher entry, shown through the
  // link the window start gives (none: nothing happens; the link outlives
  // its use, the window takes it back when it goes).
  void SetLauncher(TLauncherLink *launcher) { FLauncher = launcher; }
  void SetTaskBarState(quint32 state) {
    if (FLauncher)
      FLauncher->SetTaskBarState(state);
  }
  void UpdateTaskBar(quint32 position, quint32 maxValue) {
    if (FLauncher)
      FLauncher->UpdateTaskBar(position, maxValue);
  }

  // ---- Instance hand-over ----
  void SetOpenTaskName(const QString &path);
  QString TakeOpenTaskName();

  TCommandLine Cmd;
  TStartRequest Request; // what the command line asks for (StartRequestOf(Cmd))
  TStartCheck StartCheck;
  QString IniName; // the program settings file
  TIniLoc FIniLoc = ilNormal;
  TProgramFolders Folders;
  TMainSettings Settings;
  TScheduleStore *Schedules = nullptr; // set before InitProgram
  // A value asked of the system only when first read (the login manager is
  // reached over D-Bus, which a run that never needs it does not load);
  // assigning gives it at once. AskAhead asks in a helper thread while the
  // caller goes on: the first read then waits for that answer.
  template <typename T> class TAskedOnce {
  public:
    explicit TAskedOnce(std::function<T()> ask) : FAsk(std::move(ask)) {}
    TAskedOnce &operator=(T value) {
      FValue = std::move(value);
      return *this;
    }
    void AskAhead() {
      if (!FValue && FAsk && !FAhead.valid())
        FAhead = std::async(std::launch::async, FAsk);
    }
    const T &Get() const {
      if (!FValue)
        FValue = FAhead.valid() ? FAhead.get() : FAsk ? FAsk() : T();
      return *FValue;
    }
    operator T() const { return Get(); }

  private:
    std::function<T()> FAsk;
    mutable std::future<T> FAhead;
    mutable std::optional<T> FValue;
  };
  TAskedOnce<bool> IsBatch{nullptr};        // started without a login session
  TAskedOnce<QDateTime> LogonTime{nullptr}; // when the user's session began
  bool FirstStart = false;                  // no settings file was found (and none was named)
  bool WaitCmd = false;                     // "wait" was given

  // The end of the job (from the command line, then from the result).
  bool DownTask = false;
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  bool AllowAction = true;
  TInteraction InterActiveMode = iaNone;
  std::atomic<bool> BackupIsRunning{false}; // read by the main thread while a job runs

  // The interval of the start timer: 3000 ms for "auto", 500 without start
  // screen, else 1500.
  int StartInterval() const;

protected:
  // Where errors of the end actions go (an error box and the system log).
  virtual void ReportEndActionError(const QString &text, bool suspend);

private:
  TUserInteraction *FAsker = nullptr;
  void ReadMainSettings(const TMemIniFile &ini);
  void ResolveFolders(const TMemIniFile &ini);
  void WriteMainSettings(TUnicodeIniFile &ini);
  QString MakeCommandFolder(const QString &folder) const;

  TExitCodes FExitCodes;
  TLauncherLink *FLauncher = nullptr;
  std::mutex FOpenTaskLock;
  QString FOpenTaskName;
};

// Reads a task list section ("Count", "Task0" ...; "&" marks comment lines).
TTaskList ReadTaskList(const TMemIniFile &ini, const QString &section);
void WriteTaskList(TMemIniFile &ini, const QString &section, const TTaskList &list);
// The number of schedule sections the settings file holds ("TaskCount" of
// section "Config"; 0 when missing).
int ReadScheduleCount(const TMemIniFile &ini);

} // namespace kelbrin
