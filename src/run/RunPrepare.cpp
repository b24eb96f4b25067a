// Run preparation: what a run does before it touches the destination - the
// encryption password and cipher, how far the run may talk to the user, the
// backup mode, the start lines of the log and the mail, a time slot from the
// command line, the progress window, the expanded destination and the
// program before the backup (TRunPrograms) - and the early end of a refused run.

#include "run/BackupRun.h"
#include "run/ScheduleTexts.h"

#include "copyengine/AesLib.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "task/LogPrefixes.h"
#include "task/TaskChecks.h"

namespace kelbrin {

namespace {

// Short names of the backup modes for "%mode%".
QString ModeShortName(int mode) {
  switch (mode) {
  case 1:
    return QStringLiteral("Full");
  case 2:
    return QStringLiteral("Diff");
  case 3:
    return QStringLiteral("Incr");
  default:
    return QStringLiteral("Updt");
  }
}

QString ModeSuffix(int mode) {
  switch (mode) {
  case 1:
    return QStringLiteral(" (F)");
  case 2:
    return QStringLiteral(" (D)");
  case 3:
    return QStringLiteral(" (I)");
  default:
    return QString();
  }
}

QString StartedByText(int startedBy) {
  switch (startedBy) {
  case 1:
    return _("Started by Windows Task Scheduler");
  case 2:
    return _("Started by KlMailBackup");
  case 3:
    return _("Started by KlStarter");
  case 4:
    return _("Started by KlPlaner");
  case 5:
    return _("Started by KlMon");
  default:
    return QString();
  }
}

void WriteItemLines(TBackupLog &log, const QString &first, const QStringList &items) {
  for (qsizetype i = 0; i < items.size(); ++i)
    log.WriteToLog(2, (i == 0 ? QStringLiteral("  ") + first : QString(first.size() + 2, u' ')) +
                          items[i]);
}

} // namespace

QString ScheduleText(const TAutoTask &task) {
  const QString time = DateTimeFromDays(task.NextTime).toString(QStringLiteral("HH:mm"));
  const QString days = WeekdaysToStr(static_cast<int>(task.WeekDay));
  switch (task.BuProcess) {
  case asLogon:
    return _("Always on logon");
  case asDaily:
    return _("Once per day on logon");
  case asDailyAt:
    return SafeFormat(_("At %s on %s"), {time, days});
  case asLogoff:
    return SafeFormat(_("On logoff not before %s"), {time});
  case asWeekly:
    return _("On first logon on ") + days;
  case asWeekDay:
    return _("On first logoff on ") + days;
  case asByRequest:
    return _("By request");
  default:
    return _("Deactivated");
  }
}

// "  " + first + items[0], the further items on their own lines under it.

bool TBackupRun::CanAskUser() const {
  return (InterAct == iaPrompt || InterAct == iaErrorPrompt) && Interaction().CanAsk();
}

bool TBackupRun::PrepareRun() {
  const TTaskSettings &s = Model.Settings;
  if (!TakePassword())
    return false;
  switch (InterAct) {
  case iaPrompt:
  case iaNone:
    WaitValue = 0;
    break;
  case iaDelay:
    WaitValue = Host.CommandLine.WaitTime;
    break;
  case iaQuiet:
    WaitValue = -1;
    break;
  case iaErrorPrompt:
    WaitValue = Host.CommandLine.WaitTime + 4096;
    break;
  case iaQuietError:
    WaitValue = -2;
    break;
  }
  PromptFlag = InterAct == iaPrompt || InterAct == iaErrorPrompt;
  ErrorPromptFlag = PromptFlag || InterAct == iaQuietError;
  Heute = StartTime.date();
  SyncRun = s.SyncMode >= 1 && s.SyncMode <= 3 &&
            (s.DestMode == dsmDrives || s.DestMode == dsmOrigin || s.DestMode == dsmRoot ||
             (s.DestMode == dsmOneDir && Model.Dirs.size() == 1));
  SetBackupMode();
  Mail.Begin(StartTime, _("Data backup"), RunDescription);
  Log.BeginLog(StartTime, RunDescription);
  WriteStartLines();
  WriteSettingsLines();
  if (!CheckCommandTimeSlot()) {
    EndRefusedRun();
    return false;
  }
  OpenProgress();
  QString dest = s.BuFtp ? GetFtpUrl(s.FtpPar) : s.Destination;
  dest.replace(QStringLiteral("%mode%"), ModeShortName(BuMode), Qt::CaseInsensitive);
  BaseDest = ExpandDestPlaceholdersAt(dest, GetSourceVolumeName(), s.BackupCount, StartTime);
  if ((s.BuPreCmd.Wait & epEnabled) && !Programs.RunBefore(InterAct)) {
    Progress.Close();
    EndRefusedRun();
    return false;
  }
  return true;
}

// An unattended run never asks: a task that encrypts without a stored
// password ends before anything is copied, above all never unencrypted.
bool TBackupRun::TakePassword() {
  const TTaskSettings &s = Model.Settings;
  ActPwd.clear();
  Encrypt = false;
  Encryption.reset();
  if (s.Encrypt == 0)
    return true;
  if (s.FixPwd)
    ActPwd = s.CryptPwd;
  if (ActPwd.isEmpty()) {
    if (!CanAskUser()) {
      Log.WriteToLog(1, ErrorPrefix +
                            _("No encryption password: a backup that runs unattended cannot ask "
                              "for it"));
      ExitCode.Report(ecAborted);
      return false;
    }
    QByteArray password;
    const int minLength = ProgramContext().ProgSettings.OtherSettings.MinPwdLength;
    bool given = AutoNr < 0
                     ? Interaction().InputCryptPassword(
                           _("File encryption"), TaskCaption + u'\n' + _("uses file encryption!"),
                           password, minLength)
                     : Interaction().AskPassword(_("File encryption"),
                                                 TaskCaption + u'\n' + _("uses file encryption!"),
                                                 false, password) == mrOk;
    if (given && password.isEmpty())
      given = Interaction().ConfirmDialog(
          _("No encryption password specified!\r\nContinue backup without encryption?"));
    if (!given) {
      Log.WriteToLog(1, ErrorPrefix + _("Canceled by user"));
      ExitCode.Report(ecAborted);
      return false;
    }
    ActPwd = password;
  }
  Encrypt = !ActPwd.isEmpty();
  if (Encrypt && !IsZipDestMode(s.DestMode))
    Encryption =
        std::make_unique<TEncryption>(ActPwd, GetEncryptMode(s.Encrypt, ActPwd), s.TaskBufferSize);
  return true;
}

void TBackupRun::SetBackupMode() {
  const int index = BackupModeIndex(Model.Settings);
  BuMode = index;
  ModeText = GetBackupModeName(index);
  FullStep = DiffStep = false;
  StepNr = 0;
  QString suffix;
  const TAutoTask *task = AutoNr >= 1 && AutoNr <= static_cast<int>(Host.AutoTasks.size())
                              ? &Host.AutoTasks[static_cast<size_t>(AutoNr - 1)]
                              : nullptr;
  if (SpecMode >= 1 && SpecMode <= 3) {
    BuMode = SpecMode;
    suffix = ModeSuffix(BuMode);
    ModeText = GetBackupModeName(BuMode == 1 ? index : BuMode);
    FullStep = BuMode == 1;
    DiffStep = BuMode == 2;
  } else if (!task) {
    suffix = SyncRun ? QStringLiteral(" (S)") : QString();
  } else if (task->SchedProps.StepMode >= 1) {
    const TSchedule &sched = task->SchedProps;
    StepNr = sched.AktZyk;
    if (sched.SchedMode != smNormal) {
      const int step = sched.NumZyk % 7 != 0 ? sched.AktZyk : sched.AktZyk - sched.FullZyk;
      const bool twoFull = sched.SchedMode == smDiff2 || sched.SchedMode == smIncr2;
      const bool full = step == 1 || (twoFull && sched.NumZyk >= 6 && step == sched.NumZyk / 2 + 1);
      const bool diff = sched.SchedMode == smDiff || sched.SchedMode == smDiff2;
      BuMode = full ? 1 : diff ? 2 : 3;
      suffix = ModeSuffix(BuMode);
      ModeText = GetBackupModeName(BuMode);
      FullStep = BuMode == 1;
      DiffStep = diff;
    } else {
      suffix = SyncRun ? QStringLiteral(" (S)") : ModeSuffix(index);
    }
  } else {
    suffix = SyncRun ? QStringLiteral(" (S)") : ModeSuffix(index);
  }
  if (!ActPwd.isEmpty())
    suffix += (suffix.isEmpty() ? QStringLiteral(" ") : QStringLiteral("+")) + _("(Encrypted)");
  RunDescription = TaskCaption + suffix;
}

void TBackupRun::WriteStartLines() {
  const TTaskSettings &s = Model.Settings;
  LogInfo.clear();
  if (AutoNr < 1) {
    Log.WriteToLog(3, QStringLiteral("  ") + _("Filename:") + u' ' + TaskPath);
    const QString startedBy = StartedByText(Host.CommandLine.StartedBy);
    if (!startedBy.isEmpty()) {
      LogInfo = QStringLiteral("  ->  ") + startedBy;
      Log.WriteToLog(1, LogInfo);
    }
  } else {
    const QString line = QStringLiteral("      ") + _("Filename:") + u' ' + Model.LoadedTaskName;
    Mail.Add(line);
    Log.WriteToLog(2, line);
    if (AutoNr <= static_cast<int>(Host.AutoTasks.size())) {
      LogInfo = QStringLiteral("      ") + _("Time schedule") + QStringLiteral(": ") +
                ScheduleText(Host.AutoTasks[static_cast<size_t>(AutoNr - 1)]);
      Log.WriteToLog(2, LogInfo);
    }
  }
  Log.LogInfo = LogInfo;
  const QString computer = QStringLiteral("  ") + _("Computer: ") + GetLocalComputerName();
  Mail.Add(computer);
  Log.WriteToLog(2, computer);
  Log.WriteToLog(1,
                 QStringLiteral("  ") + _("Method: ") + GetDestModeText(s.DestMode, s.MaxZipSize));
}

void TBackupRun::WriteSettingsLines() {
  if (Log.CurrentLogMode() < 2)
    return;
  const TTaskSettings &s = Model.Settings;
  QStringList settings;
  if (!IsZipDestMode(s.DestMode)) {
    if (s.Compress)
      settings << _("Compress files") + (s.ZipCompress ? u' ' + _("as zip") : QString());
    if (s.AltStreams)
      settings << _("Copy alternate data streams");
    if (s.CopySummary)
      settings << _("Copy document summary");
    if (s.CopyPerms)
      settings << _("Copy file permissions");
    if (s.CreationTime)
      settings << _("Copy creation time");
  }
  if (s.NoAttributes)
    settings << _("Do not copy file attributes");
  if (Encrypt)
    settings << _("Encrypt files");
  if (s.EncNames)
    settings << _("Encrypt file names");
  if (s.Verify)
    settings << _("Verify copied files");
  if (s.DelDir)
    settings << _("Delete empty directories at destination");
  if (s.SourceDelete)
    settings << _("Delete source files after backup");
  WriteItemLines(Log, _("Settings: "), settings);

  QStringList options;
  if (s.SyncMode != 0)
    options << _("Synchronize") + QStringLiteral(" - ") + GetSyncModeName(s.SyncMode);
  QStringList kept;
  if (s.KeepBak)
    kept << _("During backup");
  if (s.KeepSync)
    kept << _("During synchronization");
  if (!kept.isEmpty())
    options << _("Security backup of old file versions") + QStringLiteral(": ") +
                   kept.join(u' ' + _("and") + u' ');
  if (s.MailMode != mmNone)
    options << _("Send mail after backup");
  const bool pre = s.BuPreCmd.Wait & epEnabled, post = s.BuPostCmd.Wait & epEnabled;
  const QString programs = _("External programs: ");
  if (pre)
    options << programs +
                   SafeFormat(_("before Backup (%s)"), {Programs.DisplayText(s.BuPreCmd, -2)});
  if (post)
    options << (pre ? QString(programs.size(), u' ') : programs) +
                   SafeFormat(_("after Backup (%s)"), {Programs.DisplayText(s.BuPostCmd, -2)});
  WriteItemLines(Log, _("Options:  "), options);
}

bool TBackupRun::CheckCommandTimeSlot() {
  const TRunCommandLine &cmd = Host.CommandLine;
  if (!cmd.HasTmPeriod)
    return true;
  if (cmd.CmdTmPeriod.Mode == tmPrompt) {
    TTimePeriod period = cmd.CmdTmPeriod;
    if (!CanAskUser() || !Host.AskTimePeriod(period)) {
      Log.WriteToLog(1, ErrorPrefix + _("Canceled by user"));
      return false;
    }
    Host.CommandLine.CmdTmPeriod = period;
  } else if (cmd.CmdTmPeriod.Mode == tmError) {
    Log.WriteToLog(1, ErrorPrefix + _("Invalid time slot from command line!"));
    return false;
  }
  return true;
}

void TBackupRun::OpenProgress() {
  TProgressStart start;
  start.Options = {poBackup, poMinimize, poPause};
  if (AutoNr < 0)
    start.Options.Include(poAction);
  if (AutoNr > 0) {
    start.Options.Include(poAutoTask);
    int lastLogon = 0;
    for (size_t i = 0; i < Host.AutoTasks.size(); ++i)
      if (Host.AutoTasks[i].BuProcess == asLogon)
        lastLogon = static_cast<int>(i) + 1;
    if (lastLogon == AutoNr)
      start.Options.Include(poAction);
  }
  const int startedBy = Host.CommandLine.StartedBy;
  start.Title = RunDescription;
  if (startedBy > 0 && startedBy < static_cast<int>(StartAppCodes.size()))
    start.Title += QStringLiteral(" - ") + StartAppCodes[static_cast<size_t>(startedBy)];
  start.DestCaption = _("Destination");
  start.PreselectedAction = BuAction;
  start.Quiet = WaitValue < 0;
  start.SwappedStatus = ClearDest || (SyncRun && Model.Settings.SyncBefore);
  Progress.ShowProgress(start);
}

void TBackupRun::EndRefusedRun() {
  const TTaskSettings &s = Model.Settings;
  if (Log.CurrentLogMode() == 3)
    Log.WriteToLog(3, QString());
  const QDateTime now = Host.Now();
  Mail.LogAndAdd(1, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") +
                        now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        QStringLiteral(" - ") + RunDescription);
  SendReport({s.MailMode, s.MailData, StartTime, now, Model.LoadedTaskName, _("Backup on "),
              _("Backup was canceled!"), _("Canceled by user"), true, InterAct});
  ExitCode.Report(BuStatus == bsOK ? ecErrors : ecAborted);
}

} // namespace kelbrin
