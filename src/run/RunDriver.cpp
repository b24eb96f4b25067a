// The run driver: the order of a run's steps, the folder loop, how a failure
// or a user break at each step ends the run, and the release that follows
// every run however it ends.

#include "run/BackupRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/VssUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinNet.h"
#include "network/ExtFtp.h"
#include "task/LogPrefixes.h"

#include <QLockFile>
#include <QTemporaryDir>

namespace kelbrin {

bool TBackupRun::IsTaskValid() const {
  const TTaskSettings &s = Model.Settings;
  const QString dest = s.BuFtp ? s.FtpPar.Host : s.Destination;
  return !dest.trimmed().isEmpty() && !Model.Dirs.empty() && !Model.HasFatalLoadProblems();
}

TBuResult TBackupRun::RunBackup(int Nr, const QString &ATaskPath, TInteraction AInterAct) {
  AutoNr = Nr;
  ExitCode.SetTask(Nr);
  TaskPath = ATaskPath;
  InterAct = AInterAct;
  RunOk = false;
  End.Begin();
  TBuResult result = brError;
  Model.SaveDirCounts();
  Zip.Begin();
  Progress.Reset();
  Log.InitLog(_("Data backup"));
  Host.KeepAwake(true, !Model.Settings.DisplayOff);
  if (Nr > 0)
    TaskCaption = SafeFormat(_("Automatic backup %u: "), {Nr}) +
                  (Nr <= static_cast<int>(Host.AutoTasks.size())
                       ? Host.AutoTasks[static_cast<size_t>(Nr - 1)].TaskName
                       : QString());
  else if (!ATaskPath.isEmpty())
    TaskCaption = _("Backup task") + QStringLiteral(": ") +
                  MakeRelativePath(ProgramContext().TaskFolder, ATaskPath);
  else
    TaskCaption = _("New backup task");
  // A simulated run says so in its log, its mail and its progress window.
  if (Simulate)
    TaskCaption += QStringLiteral(" [") + _("Simulation: nothing is written") + u']';
  RunDescription = TaskCaption;

  if (!IsTaskValid()) {
    Log.BeginLog(Host.Now(), TaskCaption);
    Model.LogLoadProblems(Log);
    Log.WriteToLog(1, ErrorPrefix + _("Invalid task configuration") + QStringLiteral(": ") +
                          ATaskPath);
    ExitCode.Report(ecInvalidTask);
  } else {
    StartTime = Host.Now();
    ActPwd.clear();
    Supervisor.BeginRun();
    TimeOutCount = Model.Settings.TimeOutMax;
    BuStatus = bsOK;
    ClearDest = Model.Settings.ClearDest;
    ErrorText.clear();
    StatusText.clear();
    SyncFailed = false;
    Programs.Begin();
    Counters = TRunCounters();
    const QString settings = ProgramContext().SettingsFolder;
    LockCreated = !settings.isEmpty() && CreateLockFile(settings, ATaskPath);
    // The lock file of the settings folder names the task that holds it; a
    // second run of that task while it holds the lock must not start.
    if (!LockCreated && !ATaskPath.isEmpty() && !settings.isEmpty() &&
        IsSamePath(HeldLockFileContent(settings), ATaskPath)) {
      Log.BeginLog(StartTime, RunDescription);
      Log.WriteToLog(1, ErrorPrefix + SafeFormat(_("The backup task \"%s\" is running already!"),
                                                 {ATaskPath}));
      ExitCode.Report(ecAborted);
    } else {
      try {
        if (Preparation.Run()) {
          try {
            RunSteps();
          } catch (...) {
            End.Run();
            throw;
          }
          End.Run();
          result = End.Result();
        }
      } catch (const EKlError &e) {
        result = brError;
        ReportUnexpectedError(e.Message());
      } catch (const std::exception &e) {
        result = brError;
        ReportUnexpectedError(QString::fromLocal8Bit(e.what()));
      }
      ReleaseRun();
    }
  }
  Host.KeepAwake(false, false);
  Zip.Reset();
  return result;
}

void TBackupRun::RunSteps() {
  const TTaskSettings &s = Model.Settings;
  if (s.UseVss)
    CreateShadowCopy();
  Counters = TRunCounters();
  TotalSize = 0;
  const bool bySize = ProgramContext().ProgSettings.ViewSettings.SizeProgress;
  for (const TExtensionList &entry : Model.Dirs)
    if (entry.Selected)
      TotalSize += bySize ? entry.IBytes : entry.ICount;
  Progress.SetTotalAmount(bySize ? SizeToText(TotalSize) : GetFileCountText(TotalSize, false));
  if (!Destination.Prepare())
    return;
  RunFolderLoop();
  Log.WriteErrorSummary();
  if (Log.CurrentLogMode() == 3)
    Log.WriteToLog(3, QString());
  Zip.FinishRun();
  Destination.Finish();
}

void TBackupRun::RunFolderLoop() {
  const int count = static_cast<int>(Model.Dirs.size());
  for (int i = 0; i < count; ++i) {
    Supervisor.WaitWhilePaused();
    if (Progress.Stopped())
      continue;
    TExtensionList &entry = Model.Dirs[static_cast<size_t>(i)];
    if (!entry.Selected) {
      Log.WriteToLog(2, QStringLiteral("  ") + GetOrdinalText(i + 1) + _("Directory") +
                            QStringLiteral(": ") + entry.SPath + QStringLiteral(" - ") +
                            _("Not selected"));
      continue;
    }
    Host.SetProgressInfo(RunDescription, entry.SPath, i * 100 / count);
    if (!Folders.BackupFolder(i, entry))
      break;
    Supervisor.WaitWhilePaused();
  }
}

void TBackupRun::Cancel(TBuStatus status) {
  if (BuStatus == bsOK)
    BuStatus = status;
  Progress.SetPaused(false);
  Progress.Stop();
}

void TBackupRun::ReportUnexpectedError(const QString &message) {
  if (Model.Settings.DestMode == dsmOneZip)
    Zip.Reset();
  const QString text = _("Unexpected error during backup");
  ShowRunStatus(psError, _("Backup completed"), text, QString(), 0, 0, 255, WaitValue);
  Log.WriteToLog(1, ErrorPrefix + text + QStringLiteral(" (") + message + u')');
  ExitCode.Report(ecErrors);
}

void TBackupRun::ReleaseRun() {
  Destination.DropServer();
  Upload.ReleaseWorkFolder(); // with every archive that is still in it
  DropLastNetConnection();
  if (LockCreated)
    RemoveLockFile();
  LockCreated = false;
  Encryption.reset();
}

} // namespace kelbrin
