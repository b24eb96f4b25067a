/*
 * Chooses the backup step that an alternating schedule owes today, has KelBackup run it and
 * records the new state of the cycle. Init sets the paths and parses the command line;
 * CheckSchedule then loads the settings file, finds the schedule named there and hands its index
 * to RunScheduleStep. PlanScheduleStep starts and stores nothing itself: from schedule, date and
 * repeat flag it works out the starts to make and the state to keep afterwards. RunScheduleStep
 * makes these starts through StartStep and calls WriteStepState only after a success. These
 * methods share ExitCode, which holds the outcome of the run.
 */
#include "programs/planer/PlanerCore.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/planer/PlanerKeys.h"

#include <QDir>

#include <QFileInfo>
#include <QLocale>
#include <span>
#include <vector>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {

const QString EventSource = QStringLiteral("Kelbrin Backup");
// The IDs that begin with 0x4 are logged as information, those with 0xC as errors. An ID goes with
// its own list of values, whose order must stay the same wherever that ID is logged.
constexpr quint32 EvStarted = 0x40000017;
constexpr quint32 EvAlreadyDone = 0x40000018;
constexpr quint32 EvWaitFirstFull = 0x40000019;
constexpr quint32 EvStartFailed = 0xC0000015;
constexpr quint32 EvNoMainProgram = 0xC0000016;
constexpr quint32 EvNoSchedule = 0xC000001A;

QString Fmt(const QString &pattern, const QStringList &values) {
  std::vector<TFormatArg> args;
  for (const QString &v : values)
    args.emplace_back(v);
  return SafeFormat(pattern, std::span<const TFormatArg>(args));
}

// A weekly folder is named by day and cycle: Tuesday (2) in cycle 2 with a differential backup is
// "BuTu2D". (dayCode + 6) % 7 turns 1..7 into the table's 0..6, and 0 into Sunday as well.
QString StepFolder(const TSchedTask &s, TStepMode mode, int dayCode, int cycle, int step) {
  static const char *const dayCodes[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  if (s.Steps == WeeklySteps)
    return QStringLiteral("Bu") + QLatin1String(dayCodes[(dayCode + 6) % 7]) +
           QString::number(cycle) + StepModeLetter(mode);
  // The width follows the highest step number, not the step itself, so the names of one schedule
  // keep one length: 2 cycles of 10 steps give "Bu05I", 12 cycles of 10 give "Bu005I".
  const int width = s.Cycles * s.Steps >= 100 ? 3 : 2;
  return QStringLiteral("Bu") + QStringLiteral("%1").arg(step, width, 10, QLatin1Char('0')) +
         StepModeLetter(mode);
}

} // namespace

QString SchedSection(int index) {
  return QStringLiteral("Sched%1").arg(index, 2, 10, QLatin1Char('0'));
}

TSchedules ReadSchedules(const TMemIniFile &ini) {
  TSchedules list;
  // A negative count reads as no schedules, and a huge one from a damaged file ends at 999
  // sections.
  const int count = qBound(0, ini.ReadInteger(klplaner::Config, klplaner::Count, 0), 999);
  for (int i = 0; i < count; ++i) {
    const QString section = SchedSection(i);
    TSchedTask s;
    s.SName = section;
    ReadIniKeys<TSchedTask>(ini, section, klplaner::ScheduleKeys, s);
    // PlanScheduleStep takes the step number modulo Steps and counts up to Cycles * Steps, so a 0
    // or a negative number from the file must not get through.
    s.Cycles = qMax(1, s.Cycles);
    s.Steps = qMax(1, s.Steps);
    list.append(s);
  }
  return list;
}

void WriteSchedules(TMemIniFile &ini, const TSchedules &schedules) {
  const int count = qMin<int>(schedules.size(), MaxStoredSchedules);
  ini.WriteInteger(klplaner::Config, klplaner::Count, count);
  for (int i = 0; i < count; ++i)
    WriteIniKeys<TSchedTask>(ini, SchedSection(i), klplaner::ScheduleKeys, schedules[i]);
}

// 1 January 1900 gives 2. LastDay holds such a number, so a schedule whose LastDay is 0 does not
// count as already run today.
int DayNumber(const QDate &date) {
  return int(QDate(1899, 12, 30).daysTo(date));
}

// The last plain argument wins as the schedule name. What is not recognised is kept as it was
// given, prefix included, since KelBackup has to parse it again.
TPlanerCommandLine ParsePlanerCommandLine(const QStringList &args, const QString &appPath) {
  TPlanerCommandLine c;
  for (const QString &arg : args) {
    QString opt = arg;
    if (!StripCmdOption(opt)) {
      c.SchedName = arg;
      continue;
    }
    QString value = opt;
    if (ReadOptionValue(value, u"ini"_s)) {
      c.IniName = MakeFileName(appPath, ExpandPathPlaceholders(value), u"ini"_s);
      c.UseAltIni = true;
    } else if (value = opt; ReadOptionValue(value, u"delay"_s)) {
      bool ok = false;
      const int n = value.trimmed().toInt(&ok);
      // A delay that is no whole number, such as "abc", falls back to 5.
      c.Wait = ok ? n : 5;
    } else if (MatchesOption(opt, u"interactive"_s)) {
      c.IntAct = true;
    } else if (MatchesOption(opt, u"dark"_s)) {
      c.UseDarkMode = true;
    } else {
      c.OtherOptions.append(arg);
    }
  }
  return c;
}

QString StepModeWord(TStepMode mode) {
  switch (mode) {
  case TStepMode::smFull:
    return u"full"_s;
  case TStepMode::smDifferential:
    return u"differential"_s;
  case TStepMode::smIncremental:
    break;
  }
  return u"incremental"_s;
}

QString StepModeText(TStepMode mode) {
  switch (mode) {
  case TStepMode::smFull:
    return _("Full");
  case TStepMode::smDifferential:
    return _("Differential");
  case TStepMode::smIncremental:
    break;
  }
  return _("Incremental");
}

QChar StepModeLetter(TStepMode mode) {
  return mode == TStepMode::smFull ? u'F' : mode == TStepMode::smDifferential ? u'D' : u'I';
}

QString WeekDayName(int day, bool longName) {
  // The double modulo brings negative numbers into 0..6 too, and QLocale wants Sunday as 7: 8
  // gives 1, 0 gives 7, -1 gives 6.
  int d = ((day % 7) + 7) % 7;
  if (d == 0)
    d = 7;
  return QLocale().dayName(d, longName ? QLocale::LongFormat : QLocale::ShortFormat);
}

// Works on a copy, so the caller's schedule keeps its state until the step has succeeded. NextCyc
// counts steps that were run, not calendar days: with 2 cycles of 7 it goes from 1 to 14 and back
// to 1, and a day without a backup leaves it where it is.
TStepPlan PlanScheduleStep(const TSchedTask &schedule, const QDate &today, bool repeat) {
  TStepPlan plan;
  TSchedTask s = schedule;
  const int wd = today.dayOfWeek();
  const bool weekly = s.Steps == WeeklySteps;
  const int total = qMax(1, s.Cycles * s.Steps);
  // 0 marks a schedule that has not begun; a number above the total is treated alike. Both begin
  // at step 1, a weekly schedule only on its FirstDay, so that its first backup is a full one.
  // There is no last step to go back to then, so repeat is dropped.
  if (s.NextCyc <= 0 || s.NextCyc > total) {
    s.NextCyc = 0;
    if (!weekly || wd == s.FirstDay)
      s.NextCyc = 1;
    repeat = false;
  }
  if (s.NextCyc == 0) {
    plan.Kind = TStepPlan::spWaitForFirstFull;
    plan.After = s;
    return plan;
  }
  // NextCyc already points behind the step last run, so a repeat goes one back, from 1 to the
  // total (14 for 2 weekly cycles). The increment at the end then restores the old value.
  if (repeat)
    s.NextCyc = s.NextCyc == 1 ? total : s.NextCyc - 1;
  TStepMode mode;
  int folderStep = s.NextCyc;
  if (weekly) {
    // Steps 1 to 7 are cycle 1, steps 8 to 14 cycle 2.
    const int cycle = (s.NextCyc - 1) / 7 + 1;
    // With no full backup recorded, the current cycle is assumed, so no extra one is planned.
    const int fullCycle = s.LastFull < 1 ? cycle : (s.LastFull - 1) / 7 + 1;
    // Days left out move the start of a cycle away from FirstDay. With FirstDay Monday, LastFull 1
    // and step 8 due on a Tuesday, cycle 2 differs from full cycle 1: a full backup into "BuMo2F"
    // is planned first and LastFull becomes 8, then the day's differential one goes into "BuTu2D".
    if (cycle != fullCycle) {
      s.LastFull = (s.NextCyc - 1) / 7 * 7 + 1;
      plan.ExtraFull = TStepStart{
          TStepMode::smFull, StepFolder(s, TStepMode::smFull, s.FirstDay, cycle, 0), s.NextCyc};
    }
    if (wd == s.FirstDay) {
      mode = TStepMode::smFull;
      s.LastFull = s.NextCyc;
    } else {
      mode = s.Diff ? TStepMode::smDifferential : TStepMode::smIncremental;
    }
    plan.Regular = TStepStart{mode, StepFolder(s, mode, wd, cycle, 0), s.NextCyc};
  } else {
    // Without a weekday the step number alone decides: with Steps 10, the full backups are steps
    // 1, 11, 21 and so on.
    mode = (s.NextCyc - 1) % s.Steps == 0
               ? TStepMode::smFull
               : (s.Diff ? TStepMode::smDifferential : TStepMode::smIncremental);
    plan.Regular = TStepStart{mode, StepFolder(s, mode, 0, 0, folderStep), s.NextCyc};
  }
  s.NextCyc = s.NextCyc + 1 > total ? 1 : s.NextCyc + 1;
  s.LastDay = DayNumber(today);
  plan.After = s;
  return plan;
}

// For a Tuesday in cycle 2 the list is the task, "/startapp:klplaner", "/mode:differential",
// "/backupdir:BuTu2D" and "/force", then the options handed on.
QStringList StepArguments(const TSchedTask &schedule, const TStepStart &start,
                          const QStringList &options) {
  return QStringList{schedule.Task, u"/startapp:klplaner"_s, u"/mode:"_s + StepModeWord(start.Mode),
                     u"/backupdir:"_s + start.Folder, u"/force"_s} +
         options;
}

TPlanerCore::TPlanerCore() {
  Starter = [](const QString &program, const QStringList &args) {
    return StartMainProgram(program, args, true);
  };
  Today = [] { return QDate::currentDate(); };
}

// The order matters: IniName must be set before settings are imported or migrated into it, and an
// "ini" option replaces it only afterwards, so both act on KlPlaner.ini in the settings folder.
void TPlanerCore::Init(const QStringList &args, const QString &settingsFolder) {
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  JobDir = DefaultTaskFolder();
  KlPath = LocateMainProgram();
  IsBatch = IsBatchLogon(GetLogonUserName());
  QDir().mkpath(settingsFolder);
  IniName = JoinPath(settingsFolder, u"KlPlaner.ini"_s);
  (void)ImportSettingsFromSuiteFolder(IniName);
  MigrateOldIniFile(GetAppDataPath(), IniName); // nothing when the file exists
  Cmd = ParsePlanerCommandLine(args, settingsFolder);
  if (Cmd.UseAltIni)
    IniName = Cmd.IniName;
  // KelBackup keeps its own settings: the "ini" of this program names
  // KlPlaner's schedules and is not handed on.
  DefOptions = QStringList{u"/hide"_s, u"/logmode:1"_s};
}

// A file that exists but cannot be read gives false as well, so CheckSchedule treats it like a
// missing one. JobDir is its own default and keeps Init's folder when the key is absent.
bool TPlanerCore::LoadSettings() {
  if (!QFileInfo(IniName).isFile())
    return false;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
    JobDir = ini.ReadString(klplaner::Config, klplaner::JobDir, JobDir);
    Schedules = ReadSchedules(ini);
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

void TPlanerCore::SavedPlace(int &top, int &left) const {
  top = ReadIniInteger(IniName, klplaner::Config, klplaner::Top, -1);
  left = ReadIniInteger(IniName, klplaner::Config, klplaner::Left, -1);
}

bool TPlanerCore::SaveSettings(QString &errorText, int top, int left) const {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, true);
    ini.WriteProgramInfo(klplaner::ProgramKey, u"KlPlaner"_s);
    ini.WriteProgramInfo(klplaner::VersionKey, ProgramContext().ProgramVersionInfo.Version);
    if (top >= 0) {
      ini.WriteInteger(klplaner::Config, klplaner::Top, top);
      ini.WriteInteger(klplaner::Config, klplaner::Left, left);
    }
    ini.WriteString(klplaner::Config, klplaner::JobDir, JobDir);
    WriteSchedules(ini, Schedules);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    errorText = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

void TPlanerCore::ShowError(const QString &text) {
  Interaction().MessageDialog(text, mtError);
}

void TPlanerCore::Inform(const TSchedTask &, const QString &text) {
  Interaction().MessageDialog(text, mtInformation, Cmd.Wait);
}

// The failing paths return IsBatch: a batch logon ends without the window, while an ordinary
// session goes on to it after the error box.
bool TPlanerCore::CheckSchedule() {
  ExitCode = TExitCode::Ok;
  if (KlPath.isEmpty()) {
    if (IsBatch)
      WriteEventLog(EventSource, evtError, 2, EvNoMainProgram, {});
    else
      ShowError(Fmt(_("\"%s\" not found on this system!"), {QString::fromLatin1(MainProgramName)}));
  }
  const bool haveIni = LoadSettings();
  if (!IsBatch && !haveIni && !Cmd.SchedName.isEmpty())
    ShowError(_("Kelbrin Backup\r\n") + Fmt(_("File\r\n\"%s\"\r\nnot found!"), {IniName}));
  if (!haveIni || Cmd.SchedName.isEmpty()) {
    if (IsBatch) {
      WriteEventLog(EventSource, evtError, 2, EvNoSchedule, {Cmd.SchedName, IniName});
      ExitCode = TExitCode::TaskNotFound;
    }
    return IsBatch;
  }
  for (int i = 0; i < Schedules.size(); ++i) {
    if (Schedules[i].SName.compare(Cmd.SchedName, Qt::CaseInsensitive) == 0) {
      // Options from the command line replace the defaults instead of adding to them, so a caller
      // that gives one must also give "/hide" and "/logmode:1" to keep them.
      RunScheduleStep(i, Cmd.OtherOptions.isEmpty() ? DefOptions : Cmd.OtherOptions);
      return true;
    }
  }
  if (IsBatch)
    WriteEventLog(EventSource, evtError, 2, EvNoSchedule, {Cmd.SchedName, IniName});
  else
    ShowError(Fmt(_("Schedule \"%s\" not found!"), {Cmd.SchedName}));
  ExitCode = TExitCode::TaskNotFound;
  return IsBatch;
}

TMainProgramResult TPlanerCore::StartStep(const TSchedTask &s, const TStepStart &start,
                                          const QStringList &options) {
  const TMainProgramResult result = Starter(KlPath, StepArguments(s, start, options));
  ReportOutcome(s, start, result);
  return result;
}

// Only a failure sets ExitCode. When the extra full backup fails and the day's own full backup
// then succeeds, the run still ends with the code of the failure.
void TPlanerCore::ReportOutcome(const TSchedTask &s, const TStepStart &start,
                                const TMainProgramResult &result) {
  const QString program = QString::fromLatin1(MainProgramName);
  if (result.Success()) {
    if (Quiet(s))
      WriteEventLog(EventSource, evtInformation, 2, EvStarted,
                    {s.SName, s.Task, StepModeText(start.Mode), QString::number(start.Step)});
    else
      Inform(s, Fmt(_("Backup done for schedule: %s\r\nBackup task: %s\r\nMode: %s / Step: %s"),
                    {s.SName, s.Task, StepModeText(start.Mode), QString::number(start.Step)}));
    return;
  }
  // A positive code is passed on unchanged; Aborted stands for a program that was started but
  // failed without one.
  ExitCode = !result.Started       ? TExitCode::ProgramNotStarted
             : result.ExitCode > 0 ? TExitCode(result.ExitCode)
                                   : TExitCode::Aborted;
  QString text;
  if (result.Started) {
    // Only the low byte is reported, so -1 reads as 255.
    const int low = result.ExitCode & 0xFF;
    if (Quiet(s)) {
      WriteEventLog(EventSource, evtError, 2, EvStartFailed,
                    {u"ExitCode = "_s + QString::number(low), s.SName, s.Task});
      return;
    }
    text = Fmt(_("\"%s\" returned exit code: %s\r\nSchedule: %s\r\nBackup task: %s"),
               {program, QString::number(low), s.SName, s.Task});
  } else {
    if (Quiet(s)) {
      WriteEventLog(EventSource, evtError, 2, EvStartFailed,
                    {SystemErrorText(result.SysError), s.SName, s.Task});
      return;
    }
    text = Fmt(_("Error %s on starting \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
               {SystemErrorText(result.SysError), program, s.SName, s.Task});
  }
  ShowError(text);
}

// With lastFullOnly, NextCycle and LastDay are not written, so the day's step remains due.
void TPlanerCore::WriteStepState(int index, const TSchedTask &s, bool lastFullOnly) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    const QString section = SchedSection(index);
    if (!lastFullOnly) {
      ini.WriteInteger(section, klplaner::NextCycle, s.NextCyc);
      ini.WriteInteger(section, klplaner::LastDay, s.LastDay);
    }
    ini.WriteInteger(section, klplaner::LastFull, s.LastFull);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    // The one box of a quiet run: the schedule's state could not be kept.
    ShowError(QString::fromUtf8(e.what()));
    // A failure reported earlier keeps its code.
    if (ExitCode == TExitCode::Ok)
      ExitCode = TExitCode::StateNotSaved;
  }
}

void TPlanerCore::RunScheduleStep(int index, const QStringList &options) {
  if (index < 0 || index >= Schedules.size())
    return;
  TSchedTask &s = Schedules[index];
  const QDate today = Today();
  bool repeat = false;
  if (s.LastDay == DayNumber(today)) {
    const QString text =
        Fmt(_("Backup already done for this day!\r\nSchedule: %s\r\nBackup task: %s"),
            {s.SName, s.Task});
    // A quiet run logs and stops here even with "interactive", because it must not ask.
    if (Quiet(s))
      WriteEventLog(EventSource, evtInformation, 2, EvAlreadyDone, {s.SName, s.Task});
    else if (Cmd.IntAct)
      repeat = Interaction().ConfirmDialog(text + u"\r\n"_s + _("Run again?"), true);
    else
      Inform(s, text);
    if (!repeat)
      return;
  }
  const TStepPlan plan = PlanScheduleStep(s, today, repeat);
  if (plan.Kind == TStepPlan::spWaitForFirstFull) {
    if (Quiet(s))
      WriteEventLog(EventSource, evtInformation, 2, EvWaitFirstFull,
                    {WeekDayName(s.FirstDay, true), s.SName, s.Task});
    else
      Inform(s, Fmt(_("First full backup on next \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                    {WeekDayName(s.FirstDay, true), s.SName, s.Task}));
    return;
  }
  if (plan.ExtraFull) {
    if (!StartStep(s, *plan.ExtraFull, options).Success()) {
      // A differential or incremental step must rest on a full backup that
      // was made: without it the day's step waits for the next start.
      if (plan.Regular.Mode != TStepMode::smFull)
        return;
    } else {
      // Recorded before the regular step starts: should that one fail, the next start finds
      // LastFull in the current cycle and does not make the full backup again. The formula gives
      // the first step of the cycle, 8 for steps 8 to 14.
      s.LastFull = (plan.ExtraFull->Step - 1) / 7 * 7 + 1;
      WriteStepState(index, s, true);
    }
  }
  if (!StartStep(s, plan.Regular, options).Success())
    return;
  // Reached only after a success. A failed step has returned above with NextCyc and LastDay
  // untouched, which makes it due again at the next start.
  s = plan.After;
  WriteStepState(index, s, false);
}

} // namespace kelbrin
