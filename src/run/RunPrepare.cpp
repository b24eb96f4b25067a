// The preparation of a backup run (TRunPreparation, RunPrepare.h).

#include "run/RunPrepare.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunPrograms.h"
#include "run/RunReport.h"
#include "run/RunResults.h"
#include "run/RunState.h"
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
QString ModeShortName(TBackupMode mode) {
  // Any mode other than the three named gives "Updt", so "%mode%" in a destination is replaced by
  // a text in each case and does not vanish from the path.
  switch (mode) {
  case TBackupMode::Full:
    return QStringLiteral("Full");
  case TBackupMode::Differential:
    return QStringLiteral("Diff");
  case TBackupMode::Incremental:
    return QStringLiteral("Incr");
  default:
    return QStringLiteral("Updt");
  }
}

QString ModeSuffix(TBackupMode mode) {
  // Unlike ModeShortName, other modes give an empty text here: the description then carries no
  // mode mark. The leading blank belongs to the suffix, because SetBackupMode appends it directly
  // to the task's caption.
  switch (mode) {
  case TBackupMode::Full:
    return QStringLiteral(" (F)");
  case TBackupMode::Differential:
    return QStringLiteral(" (D)");
  case TBackupMode::Incremental:
    return QStringLiteral(" (I)");
  default:
    return QString();
  }
}

QString StartedByText(int startedBy) {
  // An empty result means there is nothing to tell; WriteStartLines then leaves out the line and
  // keeps LogInfo empty.
  switch (startedBy) {
  case 1:
    return _("Started by the system's scheduler");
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

// "  " + first + items[0], the further items on their own lines under it.
void WriteItemLines(TBackupLog &log, const QString &first, const QStringList &items) {
  // Further items are indented by the length of first plus the two leading blanks, so they stand
  // under items[0]. An empty list writes nothing, not even first.
  for (qsizetype i = 0; i < items.size(); ++i)
    log.WriteToLog(TLogLevel::Long,
                   (i == 0 ? QStringLiteral("  ") + first : QString(first.size() + 2, u' ')) +
                       items[i]);
}

} // namespace

// Describes when a scheduled task runs, for the log. Of NextTime only hours and minutes are shown;
// the days come from the WeekDay value. A BuProcess without a case of its own reads as
// "Deactivated".
QString ScheduleText(const TAutoTask &task) {
  const QString time = DateTimeFromDays(task.NextTime).toString(QStringLiteral("HH:mm"));
  const QString days = WeekdaysToStr(static_cast<int>(task.WeekDay));
  switch (task.BuProcess) {
  case asLogon:
    return _("Always on log-in");
  case asDaily:
    return _("Once per day on log-in");
  case asDailyAt:
    return SafeFormat(_("At %s on %s"), {time, days});
  case asLogoff:
    return SafeFormat(_("On log-out not before %s"), {time});
  case asWeekly:
    return _("On first log-in on ") + days;
  case asWeekDay:
    return _("On first log-out on ") + days;
  case asByRequest:
    return _("By request");
  default:
    return _("Deactivated");
  }
}

// Task numbers count from 1: AutoNr 1 is AutoTasks[0], and with three tasks the numbers 0, 4 and
// all negative ones give nullptr. Callers must test the result, as a run started by hand has no
// entry in the list.
const TAutoTask *TRunPreparation::AutoTask() const {
  const int nr = S.AutoNr;
  return nr >= 1 && nr <= static_cast<int>(F.Host.AutoTasks.size())
             ? &F.Host.AutoTasks[static_cast<size_t>(nr - 1)]
             : nullptr;
}

// Returns true when the backup may start. The order matters: the password and SyncRun go into the
// description SetBackupMode builds, and mail, log and progress window all take that description.
// On false the exit code has already been reported, and the caller has nothing left to announce.
bool TRunPreparation::Run() {
  const TTaskSettings &s = F.Model.Settings;
  // A refusal here does not go through EndRefusedRun: the run's mail and log section have not
  // begun yet, and TakePassword has written its own log line and exit code.
  if (!TakePassword())
    return false;
  ChooseInteractionMode();
  S.Today = S.StartTime.date();
  // A run counts as synchronizing only where the sync mode lies in the range syAllFiles to
  // syDeleteOther and the destination mode suits it. dsmOneDir does so with exactly one entry in
  // Dirs; with two, SyncRun stays false although a sync mode is set.
  S.SyncRun = s.SyncMode >= syAllFiles && s.SyncMode <= syDeleteOther &&
              (s.DestMode == dsmDrives || s.DestMode == dsmOrigin || s.DestMode == dsmRoot ||
               (s.DestMode == dsmOneDir && F.Model.Dirs.size() == 1));
  SetBackupMode();
  F.Mail.Begin(S.StartTime, _("Data backup"), S.Description);
  F.Log.BeginLog(S.StartTime, S.Description);
  WriteStartLines();
  WriteSettingsLines();
  // Preset for CheckCommandTimeSlot, which replaces the text only for an unattended run but sets
  // the code on each of its refusals.
  QString refusal = _("Canceled by user");
  TExitCode refusalCode = TExitCode::Errors;
  if (!CheckCommandTimeSlot(refusal, refusalCode)) {
    EndRefusedRun(refusal, refusalCode);
    return false;
  }
  if (!AcceptPrograms()) {
    EndRefusedRun(_("Invalid task configuration"), TExitCode::InvalidTask);
    return false;
  }
  // Opened only after the time slot and the programs have been accepted, so those refusals have no
  // window to close. A refusal by the program run before the backup comes later and must close it
  // first.
  OpenProgress();
  ExpandDestination();
  if ((s.BuPreCmd.Wait & epEnabled) && !F.Programs.RunBefore(S.InterAct)) {
    F.Progress.Close();
    EndRefusedRun(_("Canceled by user"),
                  F.Results.Status() == bsOK ? TExitCode::Errors : TExitCode::Aborted);
    return false;
  }
  return true;
}

// Translates the interaction mode into WaitValue and two flags. Negative values mark the quiet
// modes, which OpenProgress tests with WaitValue < 0. With a WaitTime of 30, iaDelay gives 30 and
// iaErrorPrompt gives 4126, so the two stay distinguishable in one number.
void TRunPreparation::ChooseInteractionMode() {
  const int wait = F.Host.CommandLine.WaitTime;
  switch (S.InterAct) {
  case iaPrompt:
  case iaNone:
    S.WaitValue = 0;
    break;
  case iaDelay:
    S.WaitValue = wait;
    break;
  case iaQuiet:
    S.WaitValue = -1;
    break;
  case iaErrorPrompt:
    S.WaitValue = wait + 4096;
    break;
  case iaQuietError:
    S.WaitValue = -2;
    break;
  }
  // ErrorPromptFlag includes PromptFlag and adds iaQuietError: such a run stays quiet but may
  // still prompt on errors. iaDelay, iaNone and iaQuiet leave both flags false.
  S.PromptFlag = S.InterAct == iaPrompt || S.InterAct == iaErrorPrompt;
  S.ErrorPromptFlag = S.PromptFlag || S.InterAct == iaQuietError;
}

// Needs BuMode, so SetBackupMode must have run. "%mode%" is replaced first, in any letter case,
// and the other placeholders after it: in an incremental run "D:/%Mode%" becomes "D:/Incr". The
// time used is the run's start, not the current time, so the path fits the date in log and mail.
void TRunPreparation::ExpandDestination() {
  const TTaskSettings &s = F.Model.Settings;
  QString dest = TaskDestinationAddress(s, S.Medium);
  dest.replace(QStringLiteral("%mode%"), ModeShortName(S.BuMode), Qt::CaseInsensitive);
  S.BaseDest = ExpandDestPlaceholdersAt(dest, F.SourceVolume(), s.BackupCount, S.StartTime);
}

// An unattended run never asks: a task that encrypts without a stored
// password ends before anything is copied, above all never unencrypted.
bool TRunPreparation::TakePassword() {
  // What an earlier run left is cleared before anything is decided, so that the early returns
  // below cannot leave an old password or cipher in the state.
  const TTaskSettings &s = F.Model.Settings;
  S.Password.clear();
  S.Encrypt = false;
  S.Encryption.reset();
  if (s.Encrypt == 0)
    return true;
  // A stored password that is empty counts as none: the run goes on to ask for it like a task
  // without a stored one.
  if (s.FixPwd)
    S.Password = s.CryptPwd;
  if (S.Password.isEmpty()) {
    if (!F.CanAskUser()) {
      F.Log.WriteToLog(TLogLevel::Short,
                       ErrorPrefix +
                           _("No encryption password: a backup that runs unattended cannot "
                             "ask for it"));
      F.ExitCode.Report(TExitCode::Aborted);
      return false;
    }
    QByteArray password;
    const int minLength = ProgramContext().ProgSettings.OtherSettings.MinPwdLength;
    const QString text = S.TaskCaption + u'\n' + _("uses file encryption!");
    // With a negative AutoNr the password is entered through the dialog that is given the minimum
    // length; other runs use the plain password question. Either way, given is false when the user
    // cancels.
    bool given = S.AutoNr < 0
                     ? S.Ask().InputCryptPassword(_("File encryption"), text, password, minLength)
                     : S.Ask().AskPassword(_("File encryption"), text, false, password) == mrOk;
    // An empty entry is accepted only after a second question. If the user agrees, the password
    // stays empty, Encrypt becomes false below and the run goes on unencrypted; if not, it ends
    // like a cancelled entry.
    if (given && password.isEmpty())
      given = S.Ask().ConfirmDialog(
          _("No encryption password specified!\r\nContinue backup without encryption?"));
    if (!given) {
      F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _("Canceled by user"));
      F.ExitCode.Report(TExitCode::Aborted);
      return false;
    }
    S.Password = password;
  }
  // From here on the password decides, not the task's setting. Zip destinations get no TEncryption
  // here, so code using S.Encryption must expect null even when Encrypt is true.
  S.Encrypt = !S.Password.isEmpty();
  if (S.Encrypt && !IsZipDestMode(s.DestMode))
    S.Encryption = std::make_unique<TEncryption>(S.Password, GetEncryptMode(s.Encrypt, S.Password),
                                                 s.TaskBufferSize);
  return true;
}

// Gives the current cipher away and puts a new one, made from the same password, mode and buffer
// size, in its place. Whoever still works with the old object stays valid as long as the returned
// pointer is held; it deletes the object correctly although its type is void. Without a cipher the
// result is null and nothing changes.
std::shared_ptr<void> TRunPreparation::HandOverCipher() {
  if (!S.Encryption)
    return nullptr;
  const TTaskSettings &s = F.Model.Settings;
  std::shared_ptr<void> borrowed = std::shared_ptr<TEncryption>(std::move(S.Encryption));
  S.Encryption = std::make_unique<TEncryption>(S.Password, GetEncryptMode(s.Encrypt, S.Password),
                                               s.TaskBufferSize);
  return borrowed;
}

// Sets the mode of this run and the description's suffix. A mode given for this run (SpecMode)
// goes before the schedule, and the schedule's step before the task's own mode. TakePassword and
// SyncRun must be done, as both show in the suffix.
void TRunPreparation::SetBackupMode() {
  const auto index = static_cast<TBackupMode>(BackupModeIndex(F.Model.Settings));
  S.BuMode = index;
  S.ModeText = GetBackupModeName(int(index));
  S.FullStep = S.DiffStep = false;
  S.StepNr = 0;
  QString suffix;
  const TAutoTask *task = AutoTask();
  if (S.SpecMode) {
    S.BuMode = *S.SpecMode;
    suffix = ModeSuffix(S.BuMode);
    // For a requested full backup the text keeps the name of the task's own mode, while BuMode and
    // the suffix say full; for other requested modes all three agree.
    S.ModeText = GetBackupModeName(int(S.BuMode == TBackupMode::Full ? index : S.BuMode));
    S.FullStep = S.BuMode == TBackupMode::Full;
    S.DiffStep = S.BuMode == TBackupMode::Differential;
  } else if (!task) {
    // Without a scheduled task the suffix marks only synchronization; the task's own mode is
    // marked in scheduled runs alone.
    suffix = S.SyncRun ? QStringLiteral(" (S)") : QString();
  } else if (task->SchedProps.StepMode >= 1) {
    const TSchedule &sched = task->SchedProps;
    S.StepNr = sched.AktZyk;
    if (sched.SchedMode != smNormal) {
      // When NumZyk is a multiple of 7 the step is counted from FullZyk: with NumZyk 7 and FullZyk
      // 2, AktZyk 3 is step 1 and so a full backup. The modes with two full backups add one at the
      // middle from NumZyk 6 on: with 6 the steps 1 and 4 are full, with 5 only step 1.
      const int step = sched.NumZyk % 7 != 0 ? sched.AktZyk : sched.AktZyk - sched.FullZyk;
      const bool twoFull = sched.SchedMode == smDiff2 || sched.SchedMode == smIncr2;
      const bool full = step == 1 || (twoFull && sched.NumZyk >= 6 && step == sched.NumZyk / 2 + 1);
      const bool diff = sched.SchedMode == smDiff || sched.SchedMode == smDiff2;
      S.BuMode = full   ? TBackupMode::Full
                 : diff ? TBackupMode::Differential
                        : TBackupMode::Incremental;
      suffix = ModeSuffix(S.BuMode);
      S.ModeText = GetBackupModeName(int(S.BuMode));
      S.FullStep = S.BuMode == TBackupMode::Full;
      // Follows the schedule's kind, not this run's mode: in a differential schedule it is set on
      // the full steps too, together with FullStep.
      S.DiffStep = diff;
    } else {
      // With smNormal the step is counted in StepNr, but the mode stays the one set in the task.
      suffix = S.SyncRun ? QStringLiteral(" (S)") : ModeSuffix(index);
    }
  } else {
    suffix = S.SyncRun ? QStringLiteral(" (S)") : ModeSuffix(index);
  }
  // Joined to an existing mark with a plus sign: " (F)" becomes " (F)+(Encrypted)", and without a
  // mark it is " (Encrypted)".
  if (!S.Password.isEmpty())
    suffix += (suffix.isEmpty() ? QStringLiteral(" ") : QStringLiteral("+")) + _("(Encrypted)");
  S.Description = S.TaskCaption + suffix;
}

// Must follow Mail.Begin and BeginLog, as its lines belong to the sections those open. LogInfo
// ends up as the starter of a manual run or the schedule of an automatic one.
void TRunPreparation::WriteStartLines() {
  const TTaskSettings &s = F.Model.Settings;
  TBackupLog &log = F.Log;
  S.LogInfo.clear();
  if (S.AutoNr < 1) {
    log.WriteToLog(TLogLevel::Verbose, QStringLiteral("  ") + _("Filename:") + u' ' + S.TaskPath);
    const QString startedBy = StartedByText(F.Host.CommandLine.StartedBy);
    if (!startedBy.isEmpty()) {
      S.LogInfo = QStringLiteral("  ->  ") + startedBy;
      log.WriteToLog(TLogLevel::Short, S.LogInfo);
    }
  } else {
    const QString line = QStringLiteral("      ") + _("Filename:") + u' ' + F.Model.LoadedTaskName;
    F.Mail.Add(line);
    log.WriteToLog(TLogLevel::Long, line);
    // A number beyond the task list has no entry; the schedule line is then left out and LogInfo
    // stays empty.
    if (const TAutoTask *task = AutoTask()) {
      S.LogInfo = QStringLiteral("      ") + _("Time schedule") + QStringLiteral(": ") +
                  ScheduleText(*task);
      log.WriteToLog(TLogLevel::Long, S.LogInfo);
    }
  }
  // Assigned even when empty, so that the log does not keep the text of a run before.
  log.LogInfo = S.LogInfo;
  const QString computer = QStringLiteral("  ") + _("Computer: ") + GetLocalComputerName();
  F.Mail.Add(computer);
  log.WriteToLog(TLogLevel::Long, computer);
  log.WriteToLog(TLogLevel::Short,
                 QStringLiteral("  ") + _("Method: ") + GetDestModeText(s.DestMode, s.MaxZipSize));
}

// Collects the settings that are switched on into two lists, which WriteItemLines aligns under
// their headings. Logs of a mode below lgLong return at once, before any text is built.
void TRunPreparation::WriteSettingsLines() {
  if (F.Log.CurrentLogMode() < lgLong)
    return;
  const TTaskSettings &s = F.Model.Settings;
  QStringList settings;
  // These settings are listed only for destinations that are not zip files; the ones after the
  // block are listed for both kinds.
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
  if (S.Encrypt)
    settings << _("Encrypt files");
  if (s.EncNames)
    settings << _("Encrypt file names");
  if (s.Verify)
    settings << _("Verify copied files");
  if (s.DelDir)
    settings << _("Delete empty directories at destination");
  if (s.SourceDelete)
    settings << _("Delete source files after backup");
  WriteItemLines(F.Log, _("Settings: "), settings);

  QStringList options;
  if (s.SyncMode != syOff)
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
  // Wait is a set of bits, of which epEnabled alone decides whether the program is listed. With
  // both programs on, the second line gets blanks in place of the heading, so that "after" stands
  // under "before".
  const bool pre = s.BuPreCmd.Wait & epEnabled, post = s.BuPostCmd.Wait & epEnabled;
  const QString programs = _("External programs: ");
  if (pre)
    options << programs +
                   SafeFormat(_("before Backup (%s)"), {F.Programs.DisplayText(s.BuPreCmd, -2)});
  if (post)
    options << (pre ? QString(programs.size(), u' ') : programs) +
                   SafeFormat(_("after Backup (%s)"), {F.Programs.DisplayText(s.BuPostCmd, -2)});
  WriteItemLines(F.Log, _("Options:  "), options);
}

// Decides on the command line's time slot: tmPrompt is asked for, tmError is refused, any other
// mode is accepted as it stands. On false, code is set and the reason is logged; the caller ends
// the run.
bool TRunPreparation::CheckCommandTimeSlot(QString &status, TExitCode &code) {
  const TRunCommandLine &cmd = F.Host.CommandLine;
  if (!cmd.HasTmPeriod)
    return true;
  if (cmd.CmdTmPeriod.Mode == tmPrompt) {
    // "?" asks for the slot wherever a person can answer, also when the
    // run's boxes close by themselves; an unattended run cannot ask and is
    // refused as such (the question was never put to anybody).
    const bool canAsk = !IsQuietMode(S.InterAct) && S.InterAct != iaNone && S.Ask().CanAsk();
    // The question works on a copy, so an unanswered one leaves the command line's slot as it was.
    TTimePeriod period = cmd.CmdTmPeriod;
    // Not asked, or not answered: the run ends as cancelled.
    code = TExitCode::Aborted;
    if (!canAsk) {
      status = _("Time slot not asked for: unattended run");
      F.Log.WriteToLog(TLogLevel::Short,
                       ErrorPrefix + _("The time slot of the command line is to be asked for, "
                                       "but nobody can answer in an unattended run: the "
                                       "backup is refused!"));
      return false;
    }
    // A confirmed dialog is not enough: an answer that is still a prompt, off or an error gives no
    // usable slot and counts as cancelled.
    if (!F.Host.AskTimePeriod(period) || period.Mode == tmPrompt || period.Mode == tmOff ||
        period.Mode == tmError) {
      F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _("Canceled by user"));
      return false;
    }
    // Stored in the host's command line, so later readers find the chosen slot and a further check
    // does not ask again.
    F.Host.CommandLine.CmdTmPeriod = period;
  } else if (cmd.CmdTmPeriod.Mode == tmError) {
    code = TExitCode::Errors;
    F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _("Invalid time slot from command line!"));
    return false;
  }
  return true;
}

bool TRunPreparation::AcceptPrograms() {
  // A task file that another user may change could make this user run any
  // program: its programs run only when a person here says so.
  const QString refusal = F.Model.ProgramsRefusal();
  if (refusal.isEmpty())
    return true;
  // The same condition as for the time slot: a quiet run or one without interaction is not asked,
  // and the programs are refused.
  const bool canAsk = !IsQuietMode(S.InterAct) && S.InterAct != iaNone && S.Ask().CanAsk();
  if (canAsk && S.Ask().ConfirmDialog(
                    refusal + QStringLiteral(".\r\n\r\n") + _("Run them all the same?"), false)) {
    // The reason is logged although the programs run, so that the log shows they did so by the
    // user's decision.
    F.Log.WriteToLog(TLogLevel::Short, ActionPrefix + refusal + QStringLiteral(" - ") +
                                           _("run at the user's request"));
    return true;
  }
  F.Log.WriteErrorToLog(QStringLiteral("B"), refusal);
  return false;
}

// Offers the choice of a final action (poAction) in runs with a negative AutoNr and in the last
// log-in task of the list. With the tasks log-in, daily, log-in, lastLogon is 3, so only task 3
// offers it; without any log-in task it stays 0 and matches no number.
void TRunPreparation::OpenProgress() {
  TProgressStart start;
  start.Options = {poBackup, poMinimize, poPause};
  if (S.AutoNr < 0)
    start.Options.Include(poAction);
  if (S.AutoNr > 0) {
    start.Options.Include(poAutoTask);
    int lastLogon = 0;
    for (size_t i = 0; i < F.Host.AutoTasks.size(); ++i)
      if (F.Host.AutoTasks[i].BuProcess == asLogon)
        lastLogon = static_cast<int>(i) + 1;
    if (lastLogon == S.AutoNr)
      start.Options.Include(poAction);
  }
  const int startedBy = F.Host.CommandLine.StartedBy;
  start.Title = S.Description;
  // The code is checked against the table before it is used as an index; 0 and codes beyond its
  // end add nothing to the title.
  if (startedBy > 0 && startedBy < static_cast<int>(StartAppCodes.size()))
    start.Title += QStringLiteral(" - ") + StartAppCodes[static_cast<size_t>(startedBy)];
  start.DestCaption = _("Destination");
  start.PreselectedAction = S.BuAction;
  start.Quiet = S.WaitValue < 0;
  start.SwappedStatus = S.ClearDest || (S.SyncRun && F.Model.Settings.SyncBefore);
  F.Progress.ShowProgress(start);
}

// Closes a run that was refused after its mail and log had begun: the end line goes to both, then
// the report is sent and the exit code reported. It does not touch the progress window, which the
// caller closes if it is open.
void TRunPreparation::EndRefusedRun(const QString &status, TExitCode code) {
  const TTaskSettings &s = F.Model.Settings;
  if (F.Log.CurrentLogMode() == lgVerbose)
    F.Log.WriteToLog(TLogLevel::Verbose, QString());
  // Read once, so that the end line and the report carry the same time.
  const QDateTime now = F.Host.Now();
  F.Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") +
                                         DateTimeToStr(now) + QStringLiteral(" - ") +
                                         S.Description);
  F.SendReport({s.MailMode, s.MailData, S.StartTime, now, F.Model.LoadedTaskName, _("Backup on "),
                _("Backup was canceled!"), status, true, S.InterAct});
  F.ExitCode.Report(code);
}

} // namespace kelbrin
