#pragma once
// KlPlaner's logic without windows: the alternating schedules and their
// settings file, the command line, the choice of a schedule's next step with
// its folder, and the run of one step through KelBackup.
//
// A step is recorded as done (NextCycle, LastFull, LastDay in the settings
// file) only after KelBackup has run it and ended with exit code 0; a failed
// or unstartable step is tried again at the next start. A differential or
// incremental step never runs after a failed full backup: when the extra
// full backup that opens a weekly cycle fails, the day's step is not started
// unless it is itself a full backup. KlPlaner's own settings file is never
// handed to KelBackup.
//
// Quiet runs (a schedule's Silent flag or a batch logon) report to the
// system log and never show a box; other runs ask and inform through the
// process's interaction object (foundation/Interaction.h).

#include "foundation/ExitCodes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelbrin {

class TMemIniFile;
struct TMainProgramResult;

struct TSchedTask {
  QString SName;
  QString Task;
  int Cycles = 2;
  int Steps = 7;
  int FirstDay = 1;
  int NextCyc = 0;
  int LastFull = 0;
  int LastDay = 0;
  bool Diff = true;
  bool Silent = false;
  bool Active = false; // not stored
};
using TSchedules = QList<TSchedTask>;

// At most this many schedules are written.
inline constexpr int MaxStoredSchedules = 99;
// Steps per cycle that select the weekly mode.
inline constexpr int WeeklySteps = 7;

QString SchedSection(int index); // "Sched" + two digits
TSchedules ReadSchedules(const TMemIniFile &ini);
void WriteSchedules(TMemIniFile &ini, const TSchedules &schedules);

// Day number of a date: whole days since 30 December 1899.
int DayNumber(const QDate &date);

struct TPlanerCommandLine {
  QString SchedName;
  QString IniName; // set by "ini"
  bool UseAltIni = false;
  bool UseDarkMode = false;
  bool IntAct = false;
  int Wait = 5;
  QStringList OtherOptions; // handed on to KelBackup, one argument each
};
// appPath: the suite settings folder that a bare "ini" name goes into.
TPlanerCommandLine ParsePlanerCommandLine(const QStringList &args, const QString &appPath);

enum class TStepMode { smFull, smDifferential, smIncremental };
QString StepModeWord(TStepMode mode); // KelBackup's "mode" value
QString StepModeText(TStepMode mode); // translated
QChar StepModeLetter(TStepMode mode);

// The long or short name of weekday day (1 Monday .. 7 Sunday, 0 Sunday).
QString WeekDayName(int day, bool longName);

struct TStepStart {
  TStepMode Mode = TStepMode::smFull;
  QString Folder;
  int Step = 0;
};

struct TStepPlan {
  enum TKind { spRun, spWaitForFirstFull } Kind = spRun;
  std::optional<TStepStart> ExtraFull; // weekly mode: a new cycle's full backup first
  TStepStart Regular;
  TSchedTask After; // the schedule's state once the step has been done
};

// The step due on a day (weekday 1 Monday .. 7 Sunday). repeat: the step last
// run is run again.
TStepPlan PlanScheduleStep(const TSchedTask &schedule, const QDate &today, bool repeat);

// KelBackup's arguments for one start (the task path is one argument, so
// blanks need no quotes).
QStringList StepArguments(const TSchedTask &schedule, const TStepStart &start,
                          const QStringList &options);

class TPlanerCore {
public:
  using TStarter =
      std::function<TMainProgramResult(const QString &program, const QStringList &args)>;

  TPlanerCore();

  // Paths and command line (FormCreate without the window): settingsFolder
  // holds KlPlaner.ini unless "ini" names another file.
  void Init(const QStringList &args, const QString &settingsFolder);

  QString IniName;
  QString KlPath;
  QString JobDir;
  bool IsBatch = false;
  TPlanerCommandLine Cmd;
  QStringList DefOptions;
  TSchedules Schedules;
  // Starts KelBackup and waits for it (StartMainProgram unless replaced).
  TStarter Starter;
  // Today's date (the system's unless replaced).
  std::function<QDate()> Today;

  // Reads the settings file; false when it does not exist.
  bool LoadSettings();
  // Writes the whole settings file; the error text on failure.
  [[nodiscard]] bool SaveSettings(QString &errorText, int top = -1, int left = -1) const;
  // The window's place of the last session as stored (-1 each when none).
  void SavedPlace(int &top, int &left) const;

  // Runs the step of the schedule named on the command line. True when the
  // program is to end without its window. ExitCode is then the outcome: 0,
  // or KelBackup's failing exit code, or 1 (TaskNotFound) when the schedule
  // is missing or a step could not be started or recorded.
  bool CheckSchedule();
  // Runs the due step of schedule index with the options handed on.
  void RunScheduleStep(int index, const QStringList &options);
  TExitCode ExitCode = TExitCode::Ok;

private:
  bool Quiet(const TSchedTask &s) const { return s.Silent || IsBatch; }
  TMainProgramResult StartStep(const TSchedTask &s, const TStepStart &start,
                               const QStringList &options);
  void ReportOutcome(const TSchedTask &s, const TStepStart &start,
                     const TMainProgramResult &result);
  void Inform(const TSchedTask &s, const QString &text);
  void ShowError(const QString &text);
  void WriteStepState(int index, const TSchedTask &s, bool lastFullOnly);
};

} // namespace kelbrin
