/*
 * Carries the steps both starts of the program share, from the command line to the running
 * schedule timer. PrepareStart sets version and language, HandOver passes a request to the running
 * instance or keeps it here, and TKelBackupParts::Start then reads the settings into the parts.
 * TJobThread does the work off the main thread and posts each end back through the event loop, so
 * Busy stays true until the main thread has handled it. The schedule timer relies on that to keep
 * its passes from overlapping.
 */
#include "programs/kelbackup/KelBackupStart.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinExecute.h"
#include "platform/Logind.h"
#include "platform/NativeNames.h"
#include "programcontrol/InstanceManager.h"
#include "programcontrol/MainProgram.h"
#include "scheduling/AutoTask.h"

#include <QByteArrayList>
#include <QDate>
#include <QFileInfo>

#include <cstdio>

namespace kelbrin {

// Call only while Busy is false: assigning to a thread that is still joinable terminates the
// process, as does an exception that escapes work. The end is queued to this object, so done needs
// a running event loop in its thread and is dropped if the object is destroyed first.
void TJobThread::Start(std::function<void()> work, std::function<void()> done) {
  FThread = std::thread([this, work = std::move(work), done = std::move(done)] {
    work();
    QMetaObject::invokeMethod(
        this,
        [this, done] {
          // Joining before done clears Busy, so done may itself start the next piece of work.
          Wait();
          done();
        },
        Qt::QueuedConnection);
  });
}

void TJobThread::Wait() {
  if (FThread.joinable())
    FThread.join();
}

// The timer, worker, runner, quitting flag and resume delay are captured by reference and must
// outlive the connection and the runner's callback.
void SetUpScheduleTimer(QTimer &timer, TJobThread &worker, TAutoRunner &runner,
                        const std::atomic<bool> &quitting, TResumeDelay &resume,
                        std::function<void()> passDone) {
  timer.setInterval(10000);
  // The runner may call this from the job thread, but a QTimer may only be started or stopped in
  // its own thread, hence the queued call.
  runner.SetTimerActive = [&timer, &resume](bool on) {
    QMetaObject::invokeMethod(
        &timer,
        [&timer, &resume, on] {
          // The login manager is asked about sleep once schedules are timed,
          // not at the start: a job start that ends with its job never
          // connects to the system bus.
          if (on && !resume.Watching())
            (void)resume.Watch();
          on ? timer.start() : timer.stop();
        },
        Qt::QueuedConnection);
  };
  QObject::connect(&timer, &QTimer::timeout, &worker, [&, passDone] {
    // A tick that finds the worker busy or the schedules held is simply skipped; the next one, ten
    // seconds later, tests again.
    if (!worker.Busy() && !quitting && !resume.Held() && runner.TimerDue())
      worker.Start([&runner] { runner.TimerPass(); },
                   [passDone] {
                     if (passDone)
                       passDone();
                   });
  });
}

std::vector<TAutoTask> LoadScheduleList(const QString &iniFile) {
  std::vector<TAutoTask> schedules;
  if (QFileInfo(iniFile).isFile()) {
    try {
      const TMemIniFile ini(iniFile);
      const int count = ReadScheduleCount(ini);
      for (int n = 0; n < count && n < AutoTaskCount; ++n) {
        TAutoTask task = CreateAutoTask(ReadAutoTaskPath(ini, AutoTaskSection(n)));
        // The last argument is today as a day number counted from 30 December 1899, so 1 January
        // 2000 is 36526.
        LoadAutoTask(task, ini, AutoTaskSection(n),
                     double(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
        schedules.push_back(task);
      }
    } catch (const EKlError &) {
      // A read error also discards the schedules read before it, so the caller gets free slots
      // only, not half a list.
      schedules.clear();
    }
  }
  // Callers index the list by slot, so it is filled up to AutoTaskCount: a file with 3 schedules
  // yields those 3, then free slots.
  while (schedules.size() < size_t(AutoTaskCount))
    schedules.push_back(CreateAutoTask(QString()));
  return schedules;
}

QString DefaultSettingsFile() {
  QString data, documents, programFiles;
  GetStandardPaths(data, documents, programFiles);
  return MakeFileName(GetSettingsSubFolder(data), ProgramContext().ProgramName,
                      QStringLiteral("ini"));
}

namespace {

// A start that hands over ends at once: its standard error says so (where a
// terminal or a journal shows it), and whether the running instance took it.
void TellHandedOver(bool taken, const QString &task) {
  const QString what =
      task.isEmpty() ? QString() : SafeFormat(_("Task \"%s\": "), {DisplayPath(task)});
  TerminalOutput().WriteLine(what + (taken ? _("handed to the running KelBackup")
                                           : _("the running KelBackup could not be reached")));
}

} // namespace

bool HandOver(TStartCommandLine &line, const std::function<int(const QString &task)> &askStart) {
  const QString &task = line.FirstTask;
  if (!task.isEmpty() && QFileInfo(task).isFile()) {
    const QString path = QFileInfo(task).absoluteFilePath();
    const QString ext = QFileInfo(path).suffix().toLower();
    // Restore, clean-up and verify job files skip the question and keep 6, which opens them in the
    // running instance.
    int choice = 6;
    if (ext != QLatin1String(RestoreJobExt) && ext != QLatin1String(CleanupJobExt) &&
        ext != QLatin1String(VerifyJobExt)) {
      const QString taskFile = ReplaceExt(path, QStringLiteral("buj"));
      if (askStart) {
        choice = askStart(taskFile);
      } else {
        // Without windows the interaction object answers "Cancel".
        static const int choices[] = {1, 6, 2, 7};
        const int answer = Interaction().SelectDialog(
            GetTitleWithVersion(3), taskFile, mtConfirmation,
            {_("&Start backup"), _("&Edit"), _("&Cancel"), _("C&ontrol Panel")}, 2);
        // Maps the button's index to the choice codes askStart uses: 1 (Edit) becomes 6, 3
        // (Control Panel) becomes 7. An index outside 0 to 3 counts as Cancel.
        choice = answer >= 0 && answer <= 3 ? choices[answer] : 2;
      }
    }
    if (choice == 6 || choice == 7)
      TellHandedOver(SendToInstance(choice == 7 ? imSelectTask : imOpenTask, path), path);
    else if (choice == 2)
      return true;
    else {
      // Replaces the whole set of checks, so the caller goes on with scRunHere alone.
      line.Check = TStartCheck{scRunHere};
      return false;
    }
  }
  // Reached without a task or when the task names no existing file; the instance is asked to show
  // itself only if no check was given.
  if (line.Check.IsEmpty())
    TellHandedOver(SendToInstance(imShow, QString()), QString());
  return true;
}

void LoadKelBackupVersion() {
  QString title, versionText, dateText;
  LoadProgramVersionInfo(QStringLiteral("Kelbrin Backup"), QStringLiteral("6.4"), QString(), 3,
                         title, versionText, dateText);
}

bool PrepareStart(const TStartCommandLine &line) {
  LoadKelBackupVersion();
  InitLanguageFrom(GetSettingsSubFolder(QString::fromLatin1(SettingsSubFolder)),
                   QString::fromLatin1(LanguageCfgName), {QStringLiteral("Units")},
                   StartOptionsOf(line.Cmd, ProgramContext().ProgramPath));
  // StartElevated comes last because it launches the new process; if it fails, this process
  // carries on without elevation.
  return !(line.Check.Contains(scElevate) && !IsProcessElevated() &&
           StartElevated(GetProgramFileName(), line.StartArgs));
}

int RefuseCommandLine(const QStringList &problems, bool showBox) {
  for (const QString &problem : problems)
    std::fprintf(stderr, "KelBackup: %s\n", DisplayPath(problem).toLocal8Bit().constData());
  if (showBox)
    Interaction().MessageDialog(_("The command line was not run:") + QStringLiteral("\r\n") +
                                    problems.join(QStringLiteral("\r\n")),
                                mtError);
  return ExitValue(TExitCode::InvalidTask);
}

bool RunsBesideInstance(const TStartCheck &check) {
  return check.Contains(scJob) || check.Contains(scEdit) || check.Contains(scEnd) ||
         check.Contains(scIni);
}

void TKelBackupParts::SetObserver(TJobObserver *observer) {
  // Host and backup runner must share one observer: the host passes on progress and questions, the
  // runner the begin and failure of backups.
  Host.SetObserver(observer);
  Backups.SetView(observer);
}

TKelBackupParts::TKelBackupParts() {
  // Linked in the body because Runner is declared after Program and Host and is itself built from
  // both.
  Host.Runner = &Runner;
  Program.Schedules = &Runner;
}

const TCommandLine &TKelBackupParts::Start(const TStartCommandLine &line, TUserInteraction &asker) {
  // The asker must be set first, since the steps below may already need to ask or report.
  Program.SetAsker(asker);
  const TCommandLine &cmd = Program.StartFromCommandLine(line);
  // Asked ahead in a helper thread, unless the answer comes at once (no
  // system bus): then the first read asks.
  if (RunsBesideInstance(line.Check) && Program.InterActiveMode == iaNone &&
      !LoginManagerPlainlyUnreachable())
    Program.IsBatch.AskAhead();
  Program.InitProgram();
  Host.TakeCommandLine();
  for (const QString &file : cmd.MissingArgumentFiles)
    asker.MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError,
                        ProgramContext().StatusWaitTime);
  return cmd;
}

// Must run before the QApplication is created, which reads the variable once. With DISPLAY and
// WAYLAND_DISPLAY both set, a wayland session gives "wayland;xcb;offscreen", another session
// "xcb;wayland;offscreen"; with neither set it is "offscreen".
void AllowJobWithoutDisplay() {
  QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (platforms.isEmpty()) {
    // The platforms of the display variables that are set, the session's own first.
    QByteArrayList list;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
      list << "xcb";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      if (qgetenv("XDG_SESSION_TYPE") == "wayland")
        list.prepend("wayland");
      else
        list << "wayland";
    }
    platforms = list.join(';');
  }
  // Qt tries the list from left to right, so offscreen goes last; a list that already names it is
  // left alone.
  if (!platforms.contains("offscreen"))
    qputenv("QT_QPA_PLATFORM", platforms.isEmpty() ? "offscreen" : platforms + ";offscreen");
}

} // namespace kelbrin
