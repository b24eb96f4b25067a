/*
 * Decides which scheduled backups are due at log-on, at the end of a session, on a timer tick or
 * by command, and runs them one after another. RunAutoTasks sends a start of the program to the
 * routine for its occasion; TimerPass handles the starts at a fixed time. The routines for
 * schedules go through RunSchedule, which picks the step, makes up a missing full backup first,
 * runs the job, moves the next date and the cycle on and stores the state. They share the schedule
 * list and the job runner's status, which is preset before a run and read after it to tell
 * success, cancel and cancel-all apart.
 */
#include "scheduling/AutoRunner.h"

#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "programcontrol/MissingTask.h"
#include "scheduling/AutoTask.h"
#include "scheduling/Schedule.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include <cmath>

namespace kelbrin {

namespace {

// Times are counted in days, so a second is 1/86400. This one is a tolerance for comparing a whole
// day with a stored NextTime that may carry a rounding remainder.
constexpr double OneSecond = 1.0 / 86400.0;
constexpr double TenthSecond = 0.1 / 86400.0;
constexpr double OneMinute = 1.0 / 1440.0;

// The fraction of the day: 45000.75 gives 0.75, which is 18:00.
double TimeOfDay(double t) {
  return t - std::floor(t);
}

} // namespace

// The list and the job runner are held by reference and must outlive this object. The list is
// filled up with empty schedules, so that numbers 1 to AutoTaskCount can be used as an index
// without a further check.
TAutoRunner::TAutoRunner(TAutoRunHost &host, std::vector<TAutoTask> &schedules, TBackupJobs &jobs)
    : Now(NowDateTime), P(host), FSchedules(schedules), FJobs(jobs) {
  while (FSchedules.size() < size_t(AutoTaskCount))
    FSchedules.push_back(CreateAutoTask(QString()));
}

double TAutoRunner::Today() const {
  return std::floor(Now());
}

// ---- The settings file ------------------------------------------------------------------

void TAutoRunner::LoadSchedules(const TMemIniFile &ini, int taskCount) {
  // The position in the list is the number of the settings section. A section without a task path
  // therefore still gets its entry, or the schedules after it would be saved under wrong numbers.
  FSchedules.clear();
  const double today = Today();
  for (int n = 0; n < taskCount && n < AutoTaskCount; ++n) {
    const QString section = AutoTaskSection(n);
    QString name = ReadAutoTaskPath(ini, section);
    if (!name.isEmpty() && !QFileInfo::exists(name)) {
      // A task file that moved with the task folder is looked for there.
      const QString fileName = QFileInfo(name).fileName();
      // The first folder that holds a file of the same name wins. When none does, the stored path
      // stays as it is, so the schedule is kept although its task file is missing now.
      for (const QString &folder : P.TaskFolders()) {
        const QString candidate = JoinPath(folder, fileName);
        if (!folder.isEmpty() && QFileInfo::exists(candidate)) {
          name = candidate;
          break;
        }
      }
    }
    TAutoTask task = CreateAutoTask(name);
    LoadAutoTask(task, ini, section, today);
    FSchedules.push_back(task);
  }
  while (FSchedules.size() < size_t(AutoTaskCount))
    FSchedules.push_back(CreateAutoTask(QString()));
  UpdateAutoFlags();
}

int TAutoRunner::SaveSchedules(TUnicodeIniFile &ini) {
  for (int n = 0; n < int(FSchedules.size()); ++n)
    SaveAutoTask(FSchedules[size_t(n)], ini, AutoTaskSection(n));
  return int(FSchedules.size());
}

void TAutoRunner::SchedulesChanged(const QString &programFile) {
  UpdateAutoFlags();
  P.UpdateAutostartLink(programFile);
}

// Must follow a change of the list, since the timer functions return at once while FWaitActive is
// false. Entries without a task path count for nothing, whatever start kind they carry.
void TAutoRunner::UpdateAutoFlags() {
  FAutoActive = FWaitActive = FLogOffActive = false;
  for (const TAutoTask &task : FSchedules) {
    if (task.TaskPath.isEmpty())
      continue;
    const TAutoStart kind = task.BuProcess;
    FAutoActive = FAutoActive || kind != asNone;
    FWaitActive = FWaitActive || WaitsForRunningProgram(task);
    FLogOffActive = FLogOffActive || kind == asLogoff || kind == asWeekDay;
  }
}

// Stores one schedule's state with the exit code and the success of the job that ran last, so it
// has to be called before another job changes them. A settings file that cannot be written is
// reported here and does not end the caller's pass over the other schedules.
void TAutoRunner::SaveAutoTaskState(int index) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(P.SettingsFileName(), false);
    SaveAutoTaskSchedule(FSchedules[size_t(index)], ini, AutoTaskSection(index), P.RunExitCode(),
                         FJobs.RunStatus() == bsOK);
    ini.UpdateFile();
  } catch (const EKlError &e) {
    P.Asker().MessageDialog(e.Message(), mtError);
  }
}

// The result is the schedule's number from 1, as RunBackupJob gets it; 0 means that no active
// schedule uses this task file.
int TAutoRunner::ActiveScheduleOf(const QString &path) const {
  for (size_t i = 0; i < FSchedules.size(); ++i)
    if (IsActive(FSchedules[i]) && FSchedules[i].TaskPath.compare(path, Qt::CaseInsensitive) == 0)
      return int(i) + 1;
  return 0;
}

bool TAutoRunner::CheckSchedule(const QString &path) const {
  for (const TAutoTask &task : FSchedules)
    if (IsActive(task) && task.SchedProps.StepMode > 0 &&
        task.TaskPath.compare(path, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// ---- One run -----------------------------------------------------------------------------

TBuResult TAutoRunner::RunJob(int nr, TInteraction interaction, int priority, const QString &path) {
  TBuResult result;
  do
    result = FJobs.RunBackupJob(nr, interaction, priority, path);
  while (result == brRepeat);
  return result;
}

// Runs the full backup that a later step depends on, by setting the cycle to fullStep for this one
// job. Cycle, week cycle and last time are put back afterwards, so that the step really due still
// starts from the old position. After a success nothing is stored here, because RunSchedule stores
// the state after the step that follows.
bool TAutoRunner::RunMissedFull(int index, int fullStep, TInteraction interaction,
                                TBuResult &result) {
  TAutoTask &task = FSchedules[size_t(index)];
  TSchedule &s = task.SchedProps;
  const int aktZyk = s.AktZyk, weekZyk = s.WeekZyk;
  const double lastTime = task.LastTime;
  s.AktZyk = fullStep;
  // With this preset, a job that ends without reporting bsOK does not count as a success.
  FJobs.PresetRunStatus(bsCanceled);
  result = FJobs.RunBackupJob(index + 1, interaction, task.ThPr, task.TaskPath);
  const bool succeeded = result != brError && FJobs.RunStatus() == bsOK;
  s.AktZyk = aktZyk;
  s.WeekZyk = weekZyk;
  task.LastTime = lastTime;
  if (!succeeded)
    SaveAutoTaskState(index); // the failed full step's exit code; the cycle stays
  return succeeded;
}

TBuResult TAutoRunner::RunSchedule(int index, double day, const TOccasion &occasion,
                                   TInteraction interaction) {
  TAutoTask &task = FSchedules[size_t(index)];
  if (interaction == iaNone)
    interaction = task.AutoEnd;
  int code = ChooseStep(task, day, occasion.Kind);
  // A negative code means that no step is due. A schedule asked for by the user goes on all the
  // same, and SetStep settles the step.
  if (code < 0 && !occasion.Selection) {
    if (occasion.StoreWhenNotRun)
      SaveAutoTaskState(index);
    return brOK;
  }
  const int fullStep = MissedFullStep(task, code, day);
  TBuResult result = brOK;
  // A cancelled full backup may come back with brOK; it is turned into brError so that the caller
  // does not take the schedule as done. The next date and the cycle stay, so the same step is
  // tried again.
  if (fullStep > 0 && !RunMissedFull(index, fullStep, interaction, result))
    return result == brOK ? brError : result; // no step that depends on a missing full backup
  code = SetStep(task, code);
  FJobs.PresetRunStatus(bsCanceled);
  result = RunJob(index + 1, interaction, task.ThPr, task.TaskPath);
  // The date moves on after any result but brError, the cycle only after bsOK. A cancelled run
  // thus waits for its next date and then repeats the same step.
  if (result != brError) {
    switch (occasion.Next) {
    case nuWeekly:
      task.NextTime = NextScheduledDay(day + TenthSecond, task.WeekDay, false);
      break;
    case nuLogoff:
      // The time of day is kept and the date becomes the day after the one run for: day 45000 with
      // a NextTime of 44999.75 gives 45001.75.
      task.NextTime = day + TimeOfDay(task.NextTime) + 1;
      break;
    case nuWeekDayEnd:
      task.NextTime = NextScheduledDay(day + TenthSecond, task.WeekDay, false);
      break;
    case nuNone:
      break;
    }
    if (FJobs.RunStatus() == bsOK)
      AdvanceCycle(task, code);
  }
  SaveAutoTaskState(index);
  return result;
}

// ---- The occasions ------------------------------------------------------------------------

void TAutoRunner::ReportNoSchedule(const QString &selection, TInteraction interaction) {
  P.ReportExitCode(TExitCode::TaskNotFound, 0);
  const QString text = GetExitCodeText(TExitCode::TaskNotFound) + u' ' +
                       SafeFormat(_("No automatic backup \"%s\""), {selection});
  if (IsQuietMode(interaction))
    WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC0000010, {text});
  else
    P.Asker().MessageDialog(text, mtError,
                            IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime);
}

// "#3" runs schedule 3 even when it is inactive, "#0" the schedules by request whose weekdays
// include today, and "#" alone all active ones. An error in one schedule does not keep the next
// from running, but a cancel of all does.
TBuResult TAutoRunner::RunSelection(const QString &selection, TInteraction interaction) {
  // The whole text after "#" up to a comma is the number: "#123" is no
  // schedule at all rather than schedule 12.
  const QString number = selection.mid(1).section(u',', 0, 0).trimmed();
  int n = -1;
  if (!number.isEmpty()) {
    bool ok = false;
    n = number.toInt(&ok);
    if (!ok || n < 0 || n > AutoTaskCount) {
      ReportNoSchedule(selection.section(u',', 0, 0), interaction);
      return brError;
    }
  }
  const double today = Today();
  TOccasion occasion;
  occasion.Kind = asLogon;
  occasion.Selection = true;
  if (n >= 1) {
    if (FSchedules[size_t(n - 1)].TaskPath.isEmpty()) {
      ReportNoSchedule(selection.section(u',', 0, 0), interaction);
      return brError;
    }
    return RunSchedule(n - 1, today, occasion, interaction);
  }
  TBuResult result = brOK;
  bool ran = false;
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    const TAutoTask &task = FSchedules[size_t(i)];
    if (task.TaskPath.isEmpty() || !IsActive(task))
      continue;
    if (n == 0 && (task.BuProcess != asByRequest || !WeekdayInSchedule(task, today)))
      continue;
    ran = true;
    if (RunSchedule(i, today, occasion, interaction) == brError)
      result = brError;
    if (FJobs.RunStatus() == bsCancelAll)
      break;
  }
  // For "#0" an empty day is normal and passes without a message.
  if (!ran && n < 0)
    ReportNothingScheduled(interaction);
  return result;
}

void TAutoRunner::ReportNothingScheduled(TInteraction interaction) {
  const bool anyTask = std::any_of(FSchedules.begin(), FSchedules.end(),
                                   [](const TAutoTask &task) { return !task.TaskPath.isEmpty(); });
  const QString text =
      (anyTask ? _("No automatic backup is active") : _("No automatic backups configured")) +
      QStringLiteral(": ") + _("nothing was backed up");
  TBackupLog log;
  log.CheckLogError(log.OpenLogFile(1, QString(), false), false);
  log.InitLog(_("Data backup"));
  log.BeginLog(QDateTime::currentDateTime(), _("Automatic backups"));
  log.WriteToLog(TLogLevel::Short, ActionPrefix + text);
  log.CloseLogFile(false);
  TerminalOutput().WriteLine(text);
  if (!IsQuietMode(interaction) && P.Asker().CanAsk())
    P.Asker().MessageDialog(text, mtInformation,
                            IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime);
}

// Runs task files outside the schedules, hence job number 0. The list ends at the first task whose
// status is not bsOK; until then the first result other than brOK is kept as the result of the
// whole list.
TBuResult TAutoRunner::RunTaskList(const QStringList &files, int priority,
                                   TInteraction interaction) {
  if (interaction == iaNone)
    interaction = iaDelay;
  TBuResult result = brOK;
  for (const QString &path : files) {
    // Preset to bsOK, unlike for schedules: a job that leaves the status alone does not stop the
    // list.
    FJobs.PresetRunStatus(bsOK);
    const TBuResult r = RunJob(0, interaction, priority, path);
    if (FJobs.RunStatus() != bsOK)
      return r == brOK ? result : r;
    if (result == brOK)
      result = r;
  }
  return result;
}

TBuResult TAutoRunner::RunEndOfSession() {
  const double now = Now();
  double day = std::floor(now);
  const QDateTime sessionStart = P.SessionStart();
  // An unknown session start counts as today.
  const bool sessionFromToday =
      !sessionStart.isValid() || std::floor(DaysFromDateTime(sessionStart)) >= day;
  bool yesterday = false;
  int worstCode = 0; // of the schedules run here: the one kept for the next log-on
  TBuResult result = brOK;
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    TAutoTask &task = FSchedules[size_t(i)];
    if (task.TaskPath.isEmpty())
      continue;
    FJobs.PresetRunStatus(bsCanceled);
    TOccasion occasion;
    TBuResult r = brOK;
    bool ran = false;
    if (task.BuProcess == asLogoff) {
      // Compares times of day only: with a start at 18:00 an end at 17:00 is not due and one at
      // 19:00 is. A time before 00:01 is due at any hour.
      bool due = TimeOfDay(now) >= TimeOfDay(task.NextTime) || TimeOfDay(task.NextTime) < OneMinute;
      if (!sessionFromToday && !yesterday) {
        // A session that began yesterday: its end belongs to yesterday.
        yesterday = true;
        // A session begun on day 45000 and ended at 45001.02 is run for day 45000. A start time of
        // 0.75 then gives 45001.75 as the next one, so the coming evening is not skipped. The flag
        // keeps the day from being moved back again for the next schedule.
        day -= 1;
      }
      if (yesterday)
        due = true;
      if (due) {
        occasion.Kind = asLogoff;
        occasion.Next = nuLogoff;
        r = RunSchedule(i, day, occasion, iaNone);
        ran = true;
      }
    } else if (task.BuProcess == asWeekDay && day + OneSecond > task.NextTime) {
      occasion.Kind = asWeekDay;
      occasion.Next = nuWeekDayEnd;
      // The state is stored even when no step is due today.
      occasion.StoreWhenNotRun = true;
      r = RunSchedule(i, day, occasion, iaNone);
      ran = true;
    }
    if (!ran)
      continue;
    if (r == brError)
      result = brError;
    if (WorseExitCode(worstCode, P.RunExitCode()) != worstCode) {
      worstCode = P.RunExitCode();
      // Schedule number and exit code in one value: code 3 of the third schedule gives 303. Of
      // equally bad codes the first one stays.
      P.SetLastError((i + 1) * 100 + worstCode);
    }
    if (FJobs.RunStatus() == bsCancelAll)
      break;
  }
  return result;
}

TBuResult TAutoRunner::RunLogon() {
  const double now = Now();
  const double today = std::floor(now);
  bool waiting = false;
  TBuResult result = brOK;
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    TAutoTask &task = FSchedules[size_t(i)];
    if (task.TaskPath.isEmpty())
      continue;
    // Also clears the status of the schedule before, so that the check for a cancel of all at the
    // end of the loop sees this schedule's own.
    FJobs.PresetRunStatus(bsCanceled);
    TOccasion occasion;
    occasion.Kind = task.BuProcess;
    TBuResult r = brOK;
    switch (task.BuProcess) {
    case asLogon:
      r = RunSchedule(i, today, occasion, iaNone);
      break;
    case asDaily:
      // At most one run a day: a further log-on on the day of LastTime does nothing.
      if (std::floor(task.LastTime) < today)
        r = RunSchedule(i, today, occasion, iaNone);
      break;
    case asWeekly:
      if (today + OneSecond > task.NextTime &&
          (task.RunIfMissed || WeekdayInSchedule(task, today))) {
        occasion.Next = nuWeekly;
        r = RunSchedule(i, today, occasion, iaNone);
      }
      break;
    case asDailyAt:
      // The start time passed while the program was not waiting. For 45000.75, a log-on at 45000.9
      // moves it to 45001.75, and one at 45002.4 to 45002.75, later the same day; then the
      // weekdays are applied. The date is moved before the run, so a failed run leaves no start in
      // the past.
      if (now > task.NextTime) {
        const double time = TimeOfDay(task.NextTime);
        task.NextTime = (std::floor(task.NextTime) == today ? today + 1 : today) + time;
        task.NextTime = NextScheduledDay(task.NextTime, task.WeekDay, true);
        if (task.RunIfMissed)
          r = RunSchedule(i, today, occasion, iaNone);
      }
      waiting = true;
      break;
    case asLogoff:
      waiting = true;
      break;
    case asWeekDay:
      if (std::floor(task.NextTime) < today) {
        if (task.RunIfMissed)
          r = RunSchedule(i, today, occasion, iaNone);
        // The missed day is made up now; the end of today's session runs it
        // again only when today is one of its days.
        task.NextTime = NextScheduledDay(today + TenthSecond, task.WeekDay, true);
      }
      // The program stays for the end of the session when the next date is today or tomorrow,
      // since a session may last past midnight.
      waiting = waiting || std::floor(task.NextTime) < today + 2;
      break;
    case asByRequest:
    case asNone:
      break;
    }
    if (r == brError)
      result = brError;
    if (FJobs.RunStatus() == bsCancelAll)
      break;
  }
  // An error does not keep the program from waiting for the later schedules; other results are
  // passed on unchanged.
  if (waiting && (result == brOK || result == brError))
    result = brWait;
  if (SetTimerActive)
    SetTimerActive(FWaitActive);
  return result;
}

TBuResult TAutoRunner::RunAutoTasks(const TJobTasks &given, TRunOccasion occasion, int priority,
                                    TInteraction interaction) {
  // A copy, since the default task may take the place of an empty list.
  TJobTasks tasks = given;
  TKlOtherSettings &other = ProgramContext().ProgSettings.OtherSettings;
  if (!P.CommandSourceFolder().isEmpty() && tasks.IsEmpty() && occasion == TRunOccasion::TaskList) {
    // A folder to back up at once takes the default task as its pattern.
    const TJobTasks defaultTask = BackupTasksOf({other.DefaultTask});
    if (!other.DefaultTask.isEmpty() && QFileInfo::exists(defaultTask.Files.value(0)))
      tasks = defaultTask;
    else
      P.Asker().ConfirmDialog(
          _("Until now, no default task for one-click backup was specified!\r\nSelect a task?"),
          false);
  }
  // Comes before any job, so that the exit codes read later belong to this start.
  P.BeginRunExitCode();
  switch (occasion) {
  case TRunOccasion::OpenTask:
    P.Asker().MessageDialog(
        SafeFormat(_("The task \"%s\" cannot be opened: this program has no windows."),
                   {tasks.Files.value(0)}),
        mtInformation, ProgramContext().StatusWaitTime);
    return brOK;
  case TRunOccasion::TaskList:
    if (SetTimerActive)
      SetTimerActive(false);
    if (tasks.IsEmpty()) {
      if (!P.CommandSourceFolder().isEmpty())
        ReportNoSchedule(_("Default backup task"), interaction);
      return brOK;
    }
    return tasks.IsSelection() ? RunSelection(tasks.Selection, interaction)
                               : RunTaskList(tasks.Files, priority, interaction);
  case TRunOccasion::EndOfSession:
    if (SetTimerActive)
      SetTimerActive(false);
    return RunEndOfSession();
  case TRunOccasion::Logon:
    break;
  }
  return RunLogon();
}

// ---- The schedule timer ---------------------------------------------------------------------

bool TAutoRunner::TimerDue() const {
  if (!FWaitActive)
    return false;
  const double now = Now();
  for (const TAutoTask &task : FSchedules)
    if (!task.TaskPath.isEmpty() && task.BuProcess == asDailyAt && task.NextTime <= now)
      return true;
  return false;
}

void TAutoRunner::TimerPass() {
  if (!FWaitActive)
    return;
  // The timer is off during the pass, so that a tick during a long backup does not start a second
  // pass.
  if (SetTimerActive)
    SetTimerActive(false);
  P.BeginRunExitCode();
  FTaskActive = true;
  // Taken once for the whole pass: a schedule that falls due while another runs waits for the next
  // tick.
  const double now = Now();
  const double today = std::floor(now);
  for (int i = 0; i < int(FSchedules.size()); ++i) {
    TAutoTask &task = FSchedules[size_t(i)];
    if (task.TaskPath.isEmpty() || task.BuProcess != asDailyAt || task.NextTime > now)
      continue;
    const double time = TimeOfDay(task.NextTime);
    // With NextTime 45000.75 and now 45002.4, the old start becomes 45002.75 if today is one of
    // its days, and nothing runs yet. At 45002.8 it runs at once instead.
    if (WeekdayInSchedule(task, today) && time > TimeOfDay(now)) {
      task.NextTime = today + time; // a start left over from an earlier day
      continue;
    }
    // Set before the run, counting from tomorrow at the same time, so the schedule is no longer
    // due whatever the run ends with.
    task.NextTime = NextScheduledDay(today + 1 + time, task.WeekDay, true);
    TOccasion occasion;
    occasion.Kind = asDailyAt;
    P.SetRunInteraction(task.AutoEnd);
    // The run reports its own errors, and its exit code is kept in the
    // schedule's stored state and in the program's; the other due schedules
    // run whatever this one ended with (each has its own time), so the pass
    // has nothing to decide from the result.
    (void)RunSchedule(i, today, occasion, task.AutoEnd);
    P.SetRunInteraction(iaNone);
  }
  FTaskActive = false;
  if (SetTimerActive)
    SetTimerActive(true);
}

} // namespace kelbrin
