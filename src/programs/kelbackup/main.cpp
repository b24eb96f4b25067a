// KelBackup: the main program of the suite, started by users, shortcuts,
// schedulers and the suite's other programs. A start without a usable
// display (a timer without a session), or one that asks to run unattended
// ("hide" without a prompt mode for a person), runs on QCoreApplication,
// needs no display and no session bus and creates no window; this program
// links no window library at all. Who started it ("sched", "startapp") does
// not decide that.
// Every other start shows the windows: KelBackup puts the program with the
// windows (KelBackupWindows, the same with WindowMain.cpp) in its place. A
// job of the command line runs there with its tray icon, progress window,
// questions and end box as its prompt mode says; the log-on start ("auto")
// is the tray instance that later starts hand over to.
//
// The main thread serves the event loop: the instance socket, the schedule
// timer, termination signals. The job of the command line, and every pass of
// the schedule timer, runs in a job thread of its own; the main thread waits
// for it without blocking.

#include "foundation/ConsoleHelp.h"
#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "foundation/VersionBlock.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinExecute.h"
#include "platform/ProcessLimits.h"
#include "platform/ProgramFile.h"
#include "platform/SessionEnd.h"
#include "platform/TermSignals.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/InstanceManager.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/TerminalView.h"
#include "programs/kelbackup/JobDispatch.h"
#include "programs/kelbackup/KelBackupJobs.h"
#include "programs/kelbackup/KelBackupStart.h"
#include "scheduling/AutoRunner.h"
#include "usage/KelBackupUsage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

KELBRIN_PROGRAM_VERSION_INFO("Kelbrin Backup", "Kelbrin Backup");

namespace kelbrin {

namespace {

// Later starts handed over to this instance, which has no windows: a request
// to show it is answered with a note; a task to open is told to have no
// window here (after the running job, when one runs).
class TLaterStarts final : public TInstanceHandler {
public:
  explicit TLaterStarts(TMainProgram &program) : P(program) {}
  void ShowInstance() override {
    Interaction().MessageDialog(_("Kelbrin Backup runs in the background for its schedules."),
                                mtInformation, ProgramContext().StatusWaitTime);
  }
  void HandOverTask(TInstanceMessageKind, const QString &path) override {
    if (ProgramContext().IdleBackup)
      return;
    if (P.BackupIsRunning)
      P.SetOpenTaskName(path);
    else
      Interaction().MessageDialog(
          SafeFormat(_("The task \"%s\" cannot be opened: this program has no windows."), {path}),
          mtInformation, ProgramContext().StatusWaitTime);
  }

private:
  TMainProgram &P;
};

// The start without windows shows its runs only where a person watches its
// standard error: their status line on the terminal (the result line of each
// job, which the runner writes, stands on a pipe or in the journal too). It
// has nobody to ask: a run whose time slot is to be asked for
// ("/timeslot:?") does not start.
class TUnattendedObserver final : public TJobObserver {
public:
  TUnattendedObserver(TTerminalView &view, const TMainProgram &program) : FView(view), P(program) {}
  void RunBegins(TRunProgress &progress) override {
    if (ShowsStatusLine())
      FView.Show(progress);
  }
  void RunEnds(TRunProgress &) override { FView.Hide(); }
  bool ToolRunBegins(TRunProgress &progress, TRunControl &) override {
    if (!ShowsStatusLine())
      return false;
    FView.Show(progress);
    return true;
  }
  void ToolRunEnds(TRunProgress &) override { FView.Hide(); }
  void ErrorCounted() override {}
  void ProgressInfo(const QString &, const QString &, int) override {}
  bool AskTimePeriod(TTimePeriod &) override { return false; }

private:
  // As the command line says ("progress", "no-progress"); else on a
  // terminal, unless the run is quiet (errors and the result line only).
  bool ShowsStatusLine() const {
    const TTerminalProgress mode = P.Cmd.Progress;
    return mode == tpOn ||
           (mode == tpAuto && TerminalOutput().IsTerminal() && !IsQuietMode(P.InterActiveMode));
  }

  TTerminalView &FView;
  const TMainProgram &P;
};

// The backups due at log-off or shut-down run before the session ends: the
// end is held off (QueryEndSession takes the lock that holds it) while the
// job thread runs them; the end action follows when the program ends.
std::unique_ptr<TSessionEndWatcher> WatchSessionEnd(QCoreApplication &app, TKelBackupParts &parts,
                                                    TJobThread &worker, QTimer &scheduleTimer,
                                                    std::atomic<bool> &quitting) {
  TMainProgram &program = parts.Program;
  TAutoRunner &runner = parts.Runner;
  TJobDispatcher &dispatcher = parts.Dispatcher;
  auto watcher = std::make_unique<TSessionEndWatcher>(
      [&app, &program, &runner, &dispatcher, &worker, &scheduleTimer, &quitting](bool shutdown) {
        if (quitting || program.QueryEndSession(!shutdown, runner.LogOffActive()))
          return;
        worker.Wait(); // a pass of the schedule timer ends first
        quitting = true;
        scheduleTimer.stop();
        worker.Start([&dispatcher] { (void)dispatcher.RunHeldEndOfSession(); },
                     [&app] { app.quit(); });
      });
  watcher->Start(QStringLiteral("KelBackup"));
  return watcher;
}

// The job of the command line (cmd: the options the parts were started
// with) in the job thread, after the start delay of "auto" (the preference
// "Startup", at most an hour); every other job starts at once. The program
// ends with it unless it stays for the schedules.
void StartJob(QCoreApplication &app, TJobDispatcher &dispatcher, const TCommandLine &cmd,
              TJobThread &worker, std::atomic<bool> &quitting) {
  const TProgramContext &context = ProgramContext();
  const int delayMs =
      cmd.StartTask ? qBound(0, context.ProgSettings.StartSettings.StartupDelay, 3600) * 1000 : 0;
  QTimer::singleShot(delayMs, &app, [&app, &dispatcher, &cmd, &worker, &quitting, &context] {
    if (quitting) {
      app.quit();
      return;
    }
    worker.Start(
        [&app, &dispatcher, &cmd, &quitting, &context] {
          const TDispatchEnd end = dispatcher.Dispatch(cmd);
          if (end == deStay && !quitting)
            Interaction().MessageDialog(_("Kelbrin Backup") + u' ' +
                                            _("will remain active to perform scheduled backups!"),
                                        mtInformation, context.StatusWaitTime);
          if (end == deEnd || quitting)
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        [&app, &quitting] {
          if (quitting)
            app.quit();
        });
  });
}

int Run(QCoreApplication &app, TStartCommandLine &line) {
  if (line.Query != cqNone) {
    LoadKelBackupVersion();
    return AnswerConsoleQuery(line.Query, QString::fromUtf8(ProgramUsage));
  }
  if (!PrepareStart(line))
    return ExitValue(TExitCode::Ok);
  if (!line.Cmd.Problems.empty())
    return RefuseCommandLine(line.Cmd.ProblemTexts(), false);

  // The user's one interactive instance; job starts run beside it.
  TInstanceServer server;
  const bool jobStart = RunsBesideInstance(line.Check);
  if (!jobStart) {
    QString errorText;
    if (!server.Start(errorText) && InstanceRunning() && HandOver(line))
      return ExitValue(TExitCode::Ok);
  }

  // The status window of long steps shows on the terminal's status line.
  TTerminalView terminal(TerminalOutput());
  TTerminalInteraction terminalInteraction(terminal, TerminalOutput());
  const TScopedInteraction scopedInteraction(terminalInteraction);
  TKelBackupParts parts;
  const TCommandLine &cmd = parts.Start(line, Interaction());
  TUnattendedObserver observer(terminal, parts.Program);
  parts.SetObserver(&observer);
  TMainProgram &program = parts.Program;
  TAutoRunner &runner = parts.Runner;
  TKelBackupServices &services = parts.Services;
  TJobDispatcher &dispatcher = parts.Dispatcher;
  TKelBackupJobs &jobs = parts.Jobs;
  TJobThread worker;
  QTimer scheduleTimer;
  std::atomic<bool> quitting{false}; // set by the main thread, read by the job thread too
  // No schedule starts while the machine sleeps or has just woken up.
  // The login manager is watched once schedules are timed (SetUpScheduleTimer).
  TResumeDelay resume;
  SetUpScheduleTimer(scheduleTimer, worker, runner, quitting, resume);

  TLaterStarts laterStarts(program);
  server.SetHandler(&laterStarts);

  // The launcher that starts the program at log-on follows the schedules
  // (and the tray option): written while a schedule is active, else removed.
  if (!jobStart)
    program.UpdateAutostartLink(GetProgramFileName());

  std::unique_ptr<TSessionEndWatcher> sessionEnd;
  if (!jobStart && runner.LogOffActive())
    sessionEnd = WatchSessionEnd(app, parts, worker, scheduleTimer, quitting);

  TTerminationSignals signals([&](int) {
    quitting = true;
    scheduleTimer.stop();
    dispatcher.Cancel();
    services.Cancel();
    jobs.Cancel();
    if (!worker.Busy())
      app.quit();
  });

  StartJob(app, dispatcher, cmd, worker, quitting);

  app.exec();
  scheduleTimer.stop();
  // The end action and the exit code read what the job wrote: the job thread
  // must have ended first (a power-off must never overtake a running job).
  worker.Wait();
  program.ExecuteShutdown();
  return program.ProcessExitCode();
}

} // namespace

} // namespace kelbrin

int main(int argc, char *argv[]) {
  // A run holds a folder open per level of a deep tree.
  (void)kelbrin::RaiseOpenFileLimit();
#ifdef KELBRIN_WITH_WINDOWS
  // Started by KelBackup in its place: the program is KelBackup (its file,
  // folder and name: settings, logs, help, the instance, and what launchers
  // and scheduled tasks start), wherever the helper itself lies.
  if (const QString main = kelbrin::ProgramOfHelper(QStringLiteral("KelBackup")); !main.isEmpty())
    kelbrin::RunAsProgram(main);
  kelbrin::ProgramContext().ProgramName = QStringLiteral("KelBackup");
#endif
  // The command line is read once, here, and handed to every part of the
  // start; a password among the arguments is then taken off what other
  // users see of this process.
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  kelbrin::TStartCommandLine line = kelbrin::ReadStartCommandLine(args);
#ifdef KELBRIN_WINDOWS_PROGRAM
  {
    // A start that shows windows becomes the program with the windows, a
    // helper of this installation (<prefix>/libexec/kelbrin; beside this one
    // in the build tree); should it be missing, this one goes on without.
    const bool display = kelbrin::DisplayAvailable();
    if (line.Query == kelbrin::cqNone && kelbrin::StartsWithWindows(line, display)) {
      const QString windows = kelbrin::HelperProgramFile(QStringLiteral(KELBRIN_WINDOWS_PROGRAM));
      if (windows.isEmpty()) {
        std::fprintf(stderr, "KelBackup: %s is not installed\n", KELBRIN_WINDOWS_PROGRAM);
      } else {
        ::execv(QFile::encodeName(windows).constData(), argv);
        std::fprintf(stderr, "KelBackup: %s: %s\n", QFile::encodeName(windows).constData(),
                     std::strerror(errno));
      }
    }
  }
#endif
#ifdef KELBRIN_WITH_WINDOWS
  {
    // "--help" and "--version" answer on the terminal, with or without a display.
    const bool display = kelbrin::DisplayAvailable();
    if (line.Query == kelbrin::cqNone && kelbrin::StartsWithWindows(line, display)) {
      // A job goes on without windows when the display cannot be reached
      // after all; a start for the main window needs it.
      if (kelbrin::StartsCommandLineJob(line.Check))
        kelbrin::AllowJobWithoutDisplay();
      return kelbrin::RunWithWindows(argc, argv, std::move(line));
    }
  }
#endif
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("KelBackup"));
  kelbrin::HideArgumentSecrets(argc, argv);
  return kelbrin::Run(app, line);
}
