// The run driver: the order of a run's steps, the folder loop, how a failure
// or a user break at each step ends the run, and the release that follows
// every run however it ends.

#include "run/RunDriver.h"

#include "copyengine/AesLib.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/VssUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinNet.h"
#include "platform/FolderModes.h"
#include "run/RunDestEnd.h"
#include "run/RunListing.h"
#include "run/RunPrefetch.h"
#include "run/TaskDirs.h"
#include "store/DestStore.h"
#include "task/LogPrefixes.h"

#include <QLockFile>
#include <QTemporaryDir>

namespace kelbrin {

TRunDriver::TRunDriver(TTaskModel &model, TBackupLog &log, TRunHost &host)
    : Model(model), Log(log), Host(host) {
  FState.Asker = &host.Asker();
  Log.SetAsker(host.Asker());
}

TRunDriver::TRunDriver(std::unique_ptr<TTaskModel> own, TBackupLog &log, TRunHost &host)
    : FOwnModel(std::move(own)), Model(*FOwnModel), Log(log), Host(host) {
  FState.Asker = &host.Asker();
  Log.SetAsker(host.Asker());
}

TRunDriver::~TRunDriver() {
  // A copy still in flight (an upload uses the destination's connection)
  // goes before the steps it works with.
  FWalkValues.CopyThread.reset();
  FWalkValues.PendingCopy.reset();
}

TWalkContext TRunDriver::WalkContext() {
  return TWalkContext{*FWalkSite, Model,   Log,         Host,    Progress, ExitCode,
                      Supervisor, FileOps, Destination, Zip,     Mail,     Upload,
                      Completion, FState,  FWalkValues, FResults};
}

bool TRunDriver::IsPromptMode(TInteraction mode) {
  return mode == iaPrompt || mode == iaErrorPrompt;
}

bool TRunDriver::IsTaskValid() const {
  const TTaskSettings &s = Model.Settings;
  return !TaskDestinationName(s, FState.Medium).trimmed().isEmpty() && !Model.Dirs.empty() &&
         !Model.HasFatalLoadProblems();
}

bool TRunDriver::CanAskUser() const {
  if (!FState.Ask().CanAsk())
    return false;
  // A person is asked in the prompting modes; a task that a person started
  // from the desktop (a shortcut, a terminal at the display: no schedule)
  // asks also where its boxes close by themselves.
  const TInteraction ia = FState.InterAct;
  return ia == iaPrompt || ia == iaErrorPrompt || (ia == iaDelay && FState.AutoNr <= 0);
}

TBuResult TRunDriver::RunBackup(TTaskModel &Task, int Nr, const QString &ATaskPath,
                                TInteraction AInterAct) {
  FState.AutoNr = Nr;
  ExitCode.SetTask(Nr);
  FState.TaskPath = ATaskPath;
  FState.InterAct = AInterAct;
  End.Begin();
  TBuResult result = brError;
  Task.SaveDirCounts();
  Zip.Begin();
  Progress.Reset();
  Log.InitLog(_("Data backup"));
  Host.KeepAwake(true, !Task.Settings.DisplayOff);
  if (Nr > 0)
    FState.TaskCaption = SafeFormat(_("Automatic backup %u: "), {Nr}) +
                         (Nr <= static_cast<int>(Host.AutoTasks.size())
                              ? Host.AutoTasks[static_cast<size_t>(Nr - 1)].TaskName
                              : QString());
  else if (!ATaskPath.isEmpty())
    FState.TaskCaption = _("Backup task") + QStringLiteral(": ") +
                         MakeRelativePath(ProgramContext().TaskFolder, ATaskPath);
  else
    FState.TaskCaption = _("New backup task");
  // A simulated run says so in its log, its mail and its progress window.
  if (FState.Simulate)
    FState.TaskCaption += QStringLiteral(" [") + _("Simulation: nothing is written") + u']';
  FState.Description = FState.TaskCaption;

  if (!IsTaskValid()) {
    Log.BeginLog(Host.Now(), FState.TaskCaption);
    Task.LogLoadProblems(Log);
    Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _("Invalid task configuration") +
                                         QStringLiteral(": ") + ATaskPath);
    ExitCode.Report(TExitCode::InvalidTask);
    // Why, where the person who started it looks too.
    QStringList why = Task.LoadProblemTexts(true);
    const TTaskSettings &s = Task.Settings;
    if (why.isEmpty() && TaskDestinationName(s, FState.Medium).trimmed().isEmpty())
      why << _("The task names no backup destination");
    if (why.isEmpty() && Task.Dirs.empty())
      why << _("The task names no directory to back up");
    TellInvalidTask(Nr, AInterAct, ATaskPath, why);
  } else {
    FState.StartTime = Host.Now();
    FState.Password.clear();
    Supervisor.BeginRun();
    FWalkValues.TimeOutCount = Task.Settings.TimeOutMax;
    // The task's one-hour rule; "automatic" is settled for each source folder.
    FWalkValues.DstIgnore = Task.Settings.DstIgnore;
    FResults.Begin();
    FState.ClearDest = Task.Settings.ClearDest;
    FWalkValues.SyncFailed = false;
    Programs.Begin();
    const QString settings = ProgramContext().SettingsFolder;
    LockCreated = !settings.isEmpty() && CreateLockFile(settings, ATaskPath);
    // The lock file of the settings folder names the task that holds it; a
    // second run of that task while it holds the lock must not start.
    if (!LockCreated && !ATaskPath.isEmpty() && !settings.isEmpty() &&
        IsSamePath(HeldLockFileContent(settings), ATaskPath)) {
      Log.BeginLog(FState.StartTime, FState.Description);
      Log.WriteToLog(TLogLevel::Short,
                     ErrorPrefix +
                         SafeFormat(_("The backup task \"%s\" is running already!"), {ATaskPath}));
      ExitCode.Report(TExitCode::Aborted);
    } else {
      try {
        if (Preparation.Run()) {
          try {
            RunSteps(Task);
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

void TRunDriver::RunSteps(TTaskModel &Task) {
  // The folders the steps open to their owner get their modes back when the
  // steps end, also after an error or a cancel, before anyone is asked.
  const TFolderModeScope modes;
  const TTaskSettings &s = Task.Settings;
  if (s.UseVss)
    CreateShadowCopy();
  FResults.ResetCounters();
  FWalkValues.TotalSize = 0;
  const bool bySize = ProgramContext().ProgSettings.ViewSettings.SizeProgress;
  for (const TExtensionList &entry : Task.Dirs)
    if (entry.Selected)
      FWalkValues.TotalSize += bySize ? entry.IBytes : entry.ICount;
  // A task never run before holds no figures: its total is counted as the
  // run goes (nothing found yet).
  FWalkValues.TotalKnown = FWalkValues.TotalSize > 0;
  if (FWalkValues.TotalKnown)
    Progress.SetTotalAmount(bySize ? SizeToText(FWalkValues.TotalSize)
                                   : GetFileCountText(FWalkValues.TotalSize, false));
  else
    Progress.SetTotalAmount(QString(), true);
  if (!Destination.Prepare())
    return;
  RunFolderLoop(Task.Dirs);
  Log.WriteErrorSummary();
  if (Log.CurrentLogMode() == lgVerbose)
    Log.WriteToLog(TLogLevel::Verbose, QString());
  Zip.FinishRun();
  Destination.End().Finish();
}

void TRunDriver::RunFolderLoop(std::vector<TExtensionList> &Dirs) {
  const int count = static_cast<int>(Dirs.size());
  for (int i = 0; i < count; ++i) {
    Supervisor.WaitWhilePaused();
    if (Progress.Stopped())
      continue;
    TExtensionList &entry = Dirs[static_cast<size_t>(i)];
    if (!entry.Selected) {
      Log.WriteToLog(TLogLevel::Long, QStringLiteral("  ") + GetOrdinalText(i + 1) +
                                          _("Directory") + QStringLiteral(": ") + entry.SPath +
                                          QStringLiteral(" - ") + _("Not selected"));
      continue;
    }
    Host.SetProgressInfo(FState.Description, entry.SPath, i * 100 / count);
    if (!Folders.BackupSourceFolder(i, entry))
      break;
    Supervisor.WaitWhilePaused();
  }
}

void TRunDriver::SendReport(const TRunReport &Report) {
  TRunReport report = Report;
  report.Asker = FState.Asker;
  if (!Mail.Send(Host.MailSender(), report))
    FResults.AddWarning(); // the backup's own result stands as it is
}

void TRunDriver::Cancel(TBuStatus status) {
  FResults.Stop(status);
  Progress.SetPaused(false);
  Progress.Stop();
}

void TRunDriver::ReportUnexpectedError(const QString &message) {
  if (Model.Settings.DestMode == dsmOneZip)
    Zip.Reset();
  const QString text = _("Unexpected error during backup");
  ShowRunStatus(psError, _("Backup completed"), text, QString(), 0, 0, 255, FState.WaitValue);
  Log.WriteToLog(TLogLevel::Short, ErrorPrefix + text + QStringLiteral(" (") + message + u')');
  ExitCode.Report(TExitCode::Errors);
}

void TRunDriver::ReleaseRun() {
  Destination.Release();
  Upload.ReleaseWorkFolder(); // with every archive that is still in it
  DropLastNetConnection();
  if (LockCreated)
    RemoveLockFile();
  LockCreated = false;
  FState.Encryption.reset();
}

// ---- Shadow copy -----------------------------------------------------------------

void TRunDriver::CreateShadowCopy() {
  VssDocument.clear();
  FState.ReplSourceDrv.clear();
  if (Model.Dirs.empty())
    return;
  const QString drive = AddPathDelimiter(GetPathVolumeRoot(Model.Dirs.front().SPath));
  Mail.LogAndAdd(TLogLevel::Short,
                 ProgramPrefix +
                     SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {drive}));
  Progress.SetDestination(FState.BaseDest);
  Progress.SetPrompt(SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {drive}));
  Progress.SetStepStyle(true);
  std::unique_ptr<TVssThread> thread;
  try {
    thread = CreateVssThread(drive, true);
    thread->SetLogFileName(GetLogDir() + QStringLiteral("KlVss.log"));
    thread->SetWriteLog(ProgramContext().ProgSettings.OtherSettings.VssLog);
    thread->SetOnStatusMessage([this](const QString &text) { Progress.SetPrompt(text); });
    thread->Start();
    thread->WriteLineToLog(_("Kelbrin Backup is creating a Volume Shadow Copy: ") +
                           DateTimeToStr(Host.Now()));
    while (!thread->WaitFor(100))
      Supervisor.HandleRequests();
  } catch (const EKlError &) {
    // The provider failed before its worker ran: the same as a failed copy.
  }
  if (thread && thread->Done() && thread->Success()) {
    VssDocument = GetProgramTempDir() + QStringLiteral("VssBackupDoc.xml");
    try {
      thread->SaveBackupComponentsDocument(VssDocument);
    } catch (const EKlError &) {
      VssDocument.clear();
    }
    FState.ReplSourceDrv = drive + u'=' + thread->ShadowDeviceName();
    Log.WriteToLog(TLogLevel::Short,
                   ProgramPrefix + SafeFormat(_("Volume Shadow Copy was created: %s"),
                                              {thread->ShadowDeviceName()}));
    VssThread = std::move(thread);
  } else {
    if (thread && thread->Done())
      thread->WriteLineToLog(QStringLiteral("\r\nSnapshot creation failed"));
    Mail.LogAndAdd(
        TLogLevel::Short,
        ErrorPrefix +
            SafeFormat(_("Creating of Volume Shadow Copy for drive %s failed!"), {drive}));
  }
  Progress.SetStepStyle(false);
}

TRunOutcome TRunDriver::TakeOutcome() const {
  TRunOutcome out;
  out.Status = FResults.Status();
  out.Failure = FResults.Failure();
  out.Counters = FResults.Counters();
  out.ExitCode = ExitCode.Code();
  out.SyncRun = FState.SyncRun;
  out.SyncFailed = FWalkValues.SyncFailed;
  out.Simulate = FState.Simulate;
  out.StartTime = FState.StartTime;
  out.EndTime = FEndResult.EndTime;
  return out;
}

void TRunDriver::RecordRun() {
  if (FEndResult.RunOk && !FState.Simulate && !FStatisticsFile.isEmpty() &&
      Model.UpdateTaskStatistics(FStatisticsFile, FState.StartTime, &Log))
    FResultsStored = true;
  Log.FlushLogFile(TLogLevel::Short);
}

void TRunDriver::ReleaseShadowCopy() {
  if (!VssThread)
    return;
  FState.ReplSourceDrv.clear();
  Log.WriteToLog(TLogLevel::Short,
                 ProgramPrefix + SafeFormat(_("Deleting Volume Shadow Copy for drive %s"),
                                            {VssThread->Drive()}));
  try {
    VssThread->DeleteShadowCopy();
  } catch (const EKlError &) {
    // The snapshot goes with the worker all the same.
  }
  VssThread.reset();
}

QString TRunDriver::GetSourceVolumeName() {
  if (Model.Dirs.empty())
    return QString();
  QString label;
  return GetDriveVolumeLabel(Model.Dirs.front().SPath, label) ? label : QString();
}

void TRunDriver::TellInvalidTask(int Nr, TInteraction AInterAct, const QString &ATaskPath,
                                 const QStringList &reason) {
  QStringList lines = reason;
  lines.removeAll(QString());
  const QString text =
      (Nr > 0 ? SafeFormat(_("Automatic backup %u: "), {Nr}) : QString()) +
      _("Invalid task configuration") + QStringLiteral(":\r\n\"") + ATaskPath + u'"' +
      (lines.isEmpty() ? QString() : QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")));
  TellStartError(AInterAct, IsQuietMode(AInterAct), text, {ATaskPath + u' ' + lines.join(u' ')});
}

void TRunDriver::TellStartError(TInteraction AInterAct, bool quiet, const QString &text,
                                const QStringList &eventText) {
  if (quiet) {
    WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC000000E, eventText);
    // No box, yet the error stands where a script or the journal reads it.
    Nobody().MessageDialog(text, mtError);
  } else {
    FState.Ask().MessageDialog(text, mtError,
                               IsPromptMode(AInterAct) ? 0 : Host.CommandLine.WaitTime);
  }
}

// ---- Volume of a source folder ------------------------------------------------------

// The volume by name: a removable volume is found by its label wherever it is
// mounted now. The folder keeps its place below the volume's root: below the
// root it had (the component named like the label) when the volume moved.
// The drive folder of destination modes 0 and 6 is the label, so that it
// does not change with the mount point; the relative path lies below the
// volume's root.
//
// Any other folder: the drive is the share (//server/share) of a network
// path and empty for a local one, whose relative path is then the whole path
// below "/" (so /x/y/Docs is kept as <dest>/x/y/Docs in modes 0 and 1).
TVolumeCheck TRunDriver::CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                                     QString &Path, QString &Drive, QString &RelPath,
                                     int *ConnectError) {
  const TTaskSettings &s = Model.Settings;
  const QString p = AddPathDelimiter(APath);
  Path = p;
  RelPath.clear();
  const bool mayAsk = AskUser && !s.SkipDir && FState.Ask().CanAsk();
  if (!AVolName.isEmpty() && !s.NoVolCheck) {
    QString root = FindDriveByLabel(AVolName);
    while (root.isEmpty()) {
      if (!mayAsk)
        return vcNotAvailable;
      const QString text =
          SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"),
                     {u'"' + AVolName + QStringLiteral("\" (") + GetPathVolumeRoot(p) + u')'});
      const int choice = FState.Ask().SelectDialog(_("Backup of ") + p, text, mtWarning,
                                                   {_("Skip"), _("Retry")}, 0);
      if (choice == 0)
        return vcSkipped;
      if (choice != 1)
        return vcCancelled;
      root = FindDriveByLabel(AVolName);
    }
    PlaceOnVolume(p, AddPathDelimiter(root), AVolName,
                  s.DestMode == dsmDrives || s.DestMode == dsmZipDir, Path, Drive, RelPath);
    return vcFound;
  }
  int category = GetDriveCategory(p);
  if (category == dcNotAvailable && ReconnectNetPath(p))
    category = GetDriveCategory(p);
  int connect = 0;
  switch (category) {
  case dcNotAvailable:
    return vcNotAvailable;
  case dcNetwork:
    connect = ConnectNetworkPath(p, QString(), MakeUserAccount(s.UserAccount, QString()), true,
                                 mayAsk, FState.Ask());
    if (connect == NetErrorNotConnected)
      connect = 0; // a local folder that lies on no share: nothing to connect
    break;
  case dcRemovable: {
    QString label;
    if (!GetDriveVolumeLabel(p, label))
      return vcNotAvailable;
    break;
  }
  default:
    break;
  }
  PlaceOnVolume(p, QString(), QString(), false, Path, Drive, RelPath);
  if (connect == 0)
    return vcFound;
  if (ConnectError)
    *ConnectError = connect;
  return vcNotConnected;
}

// ---- End box ----------------------------------------------------------------------

int TRunDriver::ShowRunStatus(TResultStatus Mode, const QString &Hint, const QString &Status1,
                              const QString &Status2, qint64 FileCount, qint64 ByteCount, int Color,
                              int Wait) {
  QString total;
  if (FileCount > 0 && !Progress.Stopped())
    total = ProgramContext().ProgSettings.ViewSettings.SizeProgress
                ? SizeToText(ByteCount)
                : GetFileCountText(FileCount, false);
  Progress.SetTotalAmount(total);
  // The run has come to its end: the whole of the total (also where it was
  // counted until now).
  if (!total.isEmpty())
    Progress.UpdateTotalProgress(100);
  TProgressEnd end;
  end.Kind = Mode;
  end.Hint = Hint;
  end.Status1 = Status1;
  end.Status2 = Status2;
  end.Color = Color;
  end.Wait = Wait;
  return Progress.ShowStatus(end);
}

} // namespace kelbrin
