#pragma once
// What both starts of KelBackup share, the headless one and the one with
// windows: the job thread, the hand-over to a running instance, and the
// program's parts (program control, run host, backup runs, jobs, schedules,
// services, dispatcher) made and initialised in their order.
//
// Threads: made and used in the main thread; the job thread runs one piece
// of work at a time.

#include "programcontrol/CommandLine.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/ResumeDelay.h"
#include "programs/kelbackup/JobDispatch.h"
#include "programs/kelbackup/KelBackupJobs.h"
#include "scheduling/AutoRunner.h"
#include "scheduling/BackupJobs.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace kelbrin {

// Runs one piece of work at a time in a job thread and hands its end back
// to the main thread.
class TJobThread : public QObject {
public:
  bool Busy() const { return FThread.joinable(); }
  void Start(std::function<void()> work, std::function<void()> done);
  // Waits for the running piece of work, if any, to end.
  void Wait();
  ~TJobThread() override { Wait(); }

private:
  std::thread FThread;
};

// A later start while the user's instance runs: hand the request over.
// Returns true when this process is to end now; a task to start here sets
// line.Check to scRunHere. askStart (may be empty: a question box then) asks
// what to do with a backup task: 1 start it here, 6 edit it, 7 show it in
// the running instance, 2 nothing.
bool HandOver(TStartCommandLine &line,
              const std::function<int(const QString &task)> &askStart = {});

// The 16 schedules stored in a program settings file (free slots for a
// missing file).
std::vector<TAutoTask> LoadScheduleList(const QString &iniFile);
// The program settings file of the user's instance (the default place).
QString DefaultSettingsFile();

// The version block of the program (title and version texts).
void LoadKelBackupVersion();

// Language and version block; false when this process is to end at once
// (the command line asks for an elevated restart, which was started).
bool PrepareStart(const TStartCommandLine &line);

// A command line with problems (CommandLineProblems): each told on standard
// error (and, with showBox, in an error box), nothing run; the exit code, 6.
int RefuseCommandLine(const QStringList &problems, bool showBox);

// A start that runs a job (backup, tool job, end of session, settings file)
// beside the user's instance rather than being that instance.
bool RunsBesideInstance(const TStartCheck &check);

// The parts of the program, each made over the ones it uses.
struct TKelBackupParts {
  TKelBackupParts();
  // Starts the parts from the command line of the start (settings read, the
  // command line taken) and returns the options the job of the start runs
  // with: the program's command line (TMainProgram::Cmd), argument files of
  // the settings folder read. asker: the program's interaction object,
  // which the program control hands to the job dispatch, the tool jobs and
  // the schedules. A job whose command line names no interaction mode takes
  // it from the kind of session it runs in: the login manager is asked in a
  // helper thread from the moment the command line is read, while the
  // settings are read and the job gets ready.
  const TCommandLine &Start(const TStartCommandLine &line, TUserInteraction &asker);
  // What the start shows of the runs of its job thread (none: nothing); it
  // outlives the runs. Set before the first job.
  void SetObserver(TJobObserver *observer);
  TMainProgram Program;
  TKelBackupHost Host{Program};
  // The backup runs: the schedules' runner runs them, the program's runner
  // of jobs cancels them with its own.
  TBackupJobRunner Backups{Program, Host};
  TKelBackupJobs Jobs{Host, Backups};
  TAutoRunner Runner{Program, Host.AutoTasks, Backups};
  TKelBackupServices Services{Program, Runner, Jobs};
  TJobDispatcher Dispatcher{Program, Services};
};

// The schedule timer: each pass of the schedules that is due runs in the job
// thread when it is free, the program is not ending and the schedules are
// not held (the machine suspended, or its wake-up is recent). The first start
// of the timer begins the watch of resume unless it runs already. passDone
// (may be empty) follows each pass in the main thread.
void SetUpScheduleTimer(QTimer &timer, TJobThread &worker, TAutoRunner &runner,
                        const std::atomic<bool> &quitting, TResumeDelay &resume,
                        std::function<void()> passDone = {});

// The start with windows (WindowMain.cpp; only in a build with window code).
// A job of the command line (StartsCommandLineJob) runs there with the tray
// icon and its progress window and no main window; the log-on start is the
// user's instance in the tray.
// line: the command line main() read; read again only when the window
// library took options of its own off it ("-style", "-platform").
int RunWithWindows(int &argc, char **argv, TStartCommandLine line);

// Before a job's start with windows: when the display cannot be reached
// after all (a session that has ended but left its variables to a timer),
// the job runs on without windows instead of failing. Sets the platform
// list of the window library (the one the user chose, else the usual ones)
// with the platform that needs no display at its end.
void AllowJobWithoutDisplay();

} // namespace kelbrin
