// Starting a run: the unattended start (StartBackupJob), the non-window core of
// a start from the task window (StartDirectBackup), and the small services
// the run takes from its start: the zip name, the expanded destination, the
// volume of a source folder and the end box.

#include "run/RunStart.h"

#include "copyengine/FormCodec.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinNet.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestination.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunListing.h"
#include "run/RunState.h"
#include "run/RunWalkListings.h"
#include "run/TaskDirs.h"
#include "task/BackupLog.h"
#include "task/DestMedium.h"
#include "task/LogPrefixes.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"

#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

// "Automatic backup n: <name>" for an automatic task, else "Backup task: "
// with the task path relative to the task folder.
QString JobCaption(const TRunHost &host, int nr, const QString &taskPath) {
  if (nr > 0) {
    const QString name = nr <= static_cast<int>(host.AutoTasks.size())
                             ? host.AutoTasks[static_cast<size_t>(nr - 1)].TaskName
                             : QString();
    return SafeFormat(_("Automatic backup %u: "), {nr}) + name;
  }
  return _("Backup task") + QStringLiteral(": ") +
         MakeRelativePath(ProgramContext().TaskFolder, taskPath);
}

} // namespace

// ---- Unattended start ---------------------------------------------------------

TBuResult TRunStart::StartBackupJob(int Nr, TInteraction AInterAct, const QString &ATaskPath) {
  FState.AutoNr = Nr;
  ExitCode.SetTask(Nr);
  FState.TaskPath = ATaskPath;
  FResultsStored = false;
  Model.Dirs.clear();
  TakeCommandLine();
  const bool quiet = IsQuietMode(AInterAct);
  if (quiet)
    Host.StartIconAnimate(u'B');
  TTaskModel *loaded = LoadJobTask(ATaskPath, Nr, AInterAct);
  if (!loaded) {
    Host.StopIconAnimate(true);
    return brError;
  }
  TTaskModel &task = *loaded;
  task.ActTaskName = ATaskPath;
  ChooseMedium();
  if (!FState.ScanListings)
    FState.ScanListings = std::make_unique<TSharedListings>();
  FState.ScanListings->Clear();
  ReadFirstDestEarly(task);
  (void)ScanSourceDirs(task, task.Settings.ScanDirs, quiet ? nullptr : &FState.Ask(),
                       RunSelectionContext(Host, FState, task.Settings), FState.ScanListings.get());
  OpenTaskLog(task.LoadedTaskName, IsPromptMode(AInterAct));
  const QString &cmdZip = Host.CommandLine.ZipName;
  FState.ZipName = MakeZipName(cmdZip.isEmpty() ? task.Settings.ZipName : cmdZip);
  // A run that backs up another folder in place of the task's keeps the
  // task's statistics as they are.
  FStatisticsFile = task.ReplSourceDir.isEmpty() ? ATaskPath : QString();
  const TBuResult result = TRunDriver::RunBackup(task, Nr, ATaskPath, AInterAct);
  FState.EarlyDest.reset();
  Host.StopIconAnimate(true);
  Log.ExitCode = ExitValue(ExitCode.Code());
  Log.CloseLogFile(true);
  return result;
}

void TRunStart::ReadFirstDestEarly(const TTaskModel &Task) {
  FState.EarlyDest.reset();
  // Only a local folder named as it is (no placeholders, no other folder
  // from the command line, no volume found by its label), where the walk
  // lists its destination folders itself and nothing the run does before
  // the walk changes the folder: no program before the backup, no clearing,
  // no synchronisation before the copies.
  const TTaskSettings &s = Task.Settings;
  const QString dest = TaskDestinationAddress(s, FState.Medium);
  if (!Destination.Places().SeesTaskFolderBeforeRun() || !dest.startsWith(u'/') ||
      dest.contains(u'%') || !Host.CommandLine.BuDir.isEmpty() || !Task.ReplSourceDir.isEmpty() ||
      IsZipDestMode(s.DestMode) || !CodecFor(TaskFormChoice(s, s.Encrypt != 0)).Plain() ||
      s.FnMode != tcNone || s.ReplMode != cpNot || s.KeepBak || s.ClearDest || s.SyncBefore ||
      (s.BuPreCmd.Wait & epEnabled))
    return;
  const auto first = std::find_if(Task.Dirs.begin(), Task.Dirs.end(),
                                  [](const TExtensionList &e) { return e.Selected; });
  if (first == Task.Dirs.end() || (!first->VName.isEmpty() && !s.NoVolCheck) ||
      !first->SPath.startsWith(u'/'))
    return;
  QString path, drive, relPath;
  PlaceOnVolume(AddPathDelimiter(first->SPath), QString(), QString(), false, path, drive, relPath);
  FState.EarlyDest =
      std::make_unique<TEarlyListing>(JoinPath(dest, DestSubPath(s, drive, relPath)));
}

void TRunStart::TakeCommandLine() {
  const TRunCommandLine &cmd = Host.CommandLine;
  Log.CmdProtMode = cmd.LogMode;
  Model.ReplSourceDir = cmd.SourceDir;
  Model.CmdAltUser = cmd.AltUser;
  // The command line's mode stays for the later jobs of this run object;
  // any number other than 1..3 is none.
  if (!FState.SpecMode && cmd.SpecMode >= int(TBackupMode::Full) &&
      cmd.SpecMode <= int(TBackupMode::Incremental))
    FState.SpecMode = static_cast<TBackupMode>(cmd.SpecMode);
  FState.BuAction = cmd.EndAction;
}

TTaskModel *TRunStart::LoadJobTask(const QString &ATaskPath, int Nr, TInteraction AInterAct) {
  const QFileInfo info(ATaskPath);
  if (ATaskPath.isEmpty() || !info.exists() || !info.isFile()) {
    ExitCode.Report(TExitCode::TaskNotFound);
    LogJobFailure(Nr, ATaskPath,
                  ErrorPrefix + DateTimeToStr(Host.Now()) + QStringLiteral(" - ") +
                      _("File not found") + QStringLiteral(": ") + ATaskPath);
    const QString text = (Nr > 0 ? SafeFormat(_("Automatic backup %u: "), {Nr}) : QString()) +
                         SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {ATaskPath});
    TellStartError(AInterAct, AInterAct == iaQuiet, text, {ATaskPath});
    return nullptr;
  }
  // The loader finds the volumes of the folders as the run does; the hook
  // lives only as long as the loading.
  Model.CheckVolume = [this](TExtensionList &entry, bool mayAsk) {
    QString path, drive, relPath;
    return int(CheckVolume(entry.SPath, entry.VName, mayAsk, path, drive, relPath));
  };
  const bool loaded = Model.LoadTaskFile(ATaskPath, true, AInterAct);
  Model.CheckVolume = nullptr;
  // A file that cannot be read as a task ends the job like a damaged one.
  if (!loaded) {
    ExitCode.Report(TExitCode::InvalidTask);
    LogJobFailure(Nr, ATaskPath,
                  ErrorPrefix + _("Invalid task configuration") + QStringLiteral(": ") + ATaskPath +
                      (Model.LastError.isEmpty() ? QString()
                                                 : QStringLiteral(" (") + Model.LastError + u')'));
    TellInvalidTask(Nr, AInterAct, ATaskPath, {Model.LastError});
    return nullptr;
  }
  return &Model;
}

void TRunStart::LogJobFailure(int Nr, const QString &ATaskPath, const QString &errorLine) {
  Log.Now = [this] { return Host.Now(); };
  const int error = Log.OpenLogFile(1, QString(), false);
  Log.CheckLogError(error, false);
  Log.InitLog(_("Data backup"));
  Log.BeginLog(Host.Now(), JobCaption(Host, Nr, ATaskPath));
  Log.WriteToLog(TLogLevel::Short, errorLine);
  Log.ExitCode = ExitValue(ExitCode.Code());
  Log.CloseLogFile(true);
}

void TRunStart::ChooseMedium() {
  FState.Medium = Model.Settings.Medium;
  Destination.Choose(FState.Medium);
}

void TRunStart::OpenTaskLog(const QString &taskFile, bool prompt) {
  const TTaskSettings &s = Model.Settings;
  Log.Now = [this] { return Host.Now(); };
  Log.TaskProtMode = s.TaskProtMode;
  Log.ShowErrors = s.ShowErrors;
  Log.TaskCaption = QFileInfo(taskFile).completeBaseName();
  const QString name = MakeDestLogName(s.TaskLogName, taskFile, GetExpandedDest());
  const bool mailLog = s.MailMode != mmNone && s.MailData.LogMode != mmNone;
  Log.CheckLogError(Log.OpenLogFile(s.TaskProtMode, name, mailLog), prompt);
}

// ---- Start from the task window -----------------------------------------------

TBuResult TRunStart::StartDirectBackup(const QString &ATaskName) {
  FResultsStored = false;
  FStartQuestionsReached = false;
  if (!ATaskName.isEmpty()) {
    if (!Model.LoadTaskFile(ATaskName, true, iaPrompt)) {
      FState.Ask().MessageDialog(Model.LastError, mtError);
      return brError;
    }
    Model.ActTaskName = ATaskName;
  } else if (Model.Settings.ScanDirs) {
    (void)ScanSourceDirs(Model, true, &FState.Ask(),
                         RunSelectionContext(Host, FState, Model.Settings));
  }
  ChooseMedium();
  if (Host.CheckSchedule(Model.ActTaskName)) {
    FState.Ask().MessageDialog(
        _("This backup task is in use as automatic task for alternating schedules!\r\nStarting "
          "manually is not allowed!"),
        mtError);
    return brError;
  }
  const TCheckResult check = CheckDestination(Model);
  if (!check.Ok()) {
    FState.Ask().MessageDialog(check.Message, mtError);
    return brError;
  }
  for (const QString &warning :
       RiskyOptionWarnings(Model, _("Do you really want to execute this task?")))
    if (!FState.Ask().ConfirmDialog(warning, false))
      return brError;
  FStartQuestionsReached = true;
  if (Model.ActTaskName.isEmpty()) {
    const int answer = FState.Ask().YesNoCancelDialog(_("Save new backup task?"), 0);
    if (answer == mrCancel || (answer == mrYes && !Host.SaveTaskAs(Model)))
      return brError;
  }
  if (!TakeStartZipName())
    return brError;
  const TTaskSettings &s = Model.Settings;
  OpenTaskLog(Model.ActTaskName, true);
  FState.CopyPriority = qBound(0, s.TaskPriority, 6);
  FState.BuAction = 0;
  ExitCode.Begin();
  // Each run records itself before its end box; a repeat is the same run
  // again, with the count (and the names made of it) of the first, which
  // it records once more: the start counts once.
  FStatisticsFile = Model.ActTaskName;
  const int count = Model.Settings.BackupCount;
  TBuResult result;
  do {
    Model.Settings.BackupCount = count;
    result = TRunDriver::RunBackup(Model, -1, Model.ActTaskName, iaPrompt);
  } while (result == brRepeat);
  Log.ExitCode = ExitValue(ExitCode.Code());
  Log.CloseLogFile(true);
  if (result != brError && result != brOK) {
    if (Model.EditStatus == esChanged && !Model.ActTaskName.isEmpty() &&
        !Model.SaveTaskFile(Model.ActTaskName))
      FState.Ask().MessageDialog(Model.LastError, mtError);
    Host.PerformAction(result);
  }
  return result;
}

bool TRunStart::TakeStartZipName() {
  const TTaskSettings &s = Model.Settings;
  if (s.DestMode > dsmOneZip)
    FState.ZipName = MakeZipName(s.ZipName);
  if (s.DestMode != dsmOneZip)
    return true;
  QString name = s.ZipName;
  if (name.isEmpty() && !FState.Ask().InputText(_("Backup to zip archive"), _("Filename:"), name))
    return false;
  FState.ZipName = MakeZipName(name);
  if (s.ZipName.isEmpty())
    return true;
  const QString title = _("Backup to zip archive") + QStringLiteral("\r\n");
  // A server is not looked into before the run: the name it gets is shown.
  if (!Destination.Places().SeesTaskFolderBeforeRun())
    return FState.Ask().ConfirmDialog(title + u'"' + _("Write to zip archive: ") + FState.ZipName +
                                      u'"');
  if (s.KeepBak || !Destination.Places().TaskFolderHolds(FState.ZipName))
    return true;
  return FState.Ask().ConfirmDialog(
      title + SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"),
                         {FState.ZipName}));
}

// ---- Names -------------------------------------------------------------------------

QString TRunStart::MakeZipName(const QString &zs) {
  const QString name =
      zs.isEmpty() ? QStringLiteral("KL-Zip-") + Host.Now().toString(QStringLiteral("yyyy-MM-dd"))
                   : ExpandDestPlaceholdersAt(zs, GetSourceVolumeName(), Model.Settings.BackupCount,
                                              Host.Now());
  return SetExt(name, QStringLiteral("zip"), 0);
}

QString TRunStart::GetExpandedDest() {
  return Destination.Places().LocalTaskFolder([this] { return GetSourceVolumeName(); });
}

} // namespace kelbrin
