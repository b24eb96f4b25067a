#pragma once
// The command line of KelBackup: argument files named after "@", task and
// job files, and the option words with their order of matching, their values
// and what each one sets. Also the early look at the command line that
// decides, before anything else starts, whether this start is a job (which
// runs beside other instances) or the user's one interactive instance.
//
// An argument is an option when it begins with "-", or with "/" and the text
// before its first ":" holds no further "/" (IsCmdOption); "/home/u/a.buj" is
// a task file, "/ini:/home/u/k.ini" an option. A task file written as a
// relative path ("examples/First.buj") lies below the current folder; a bare
// name ("Daily") is looked for in the task folder when the job runs. Words are matched by any
// prefix without regard to case, in the order of the table in
// CommandLine.cpp: the first entry that matches decides ("r" is "retard",
// "s" is "sched"). A value follows the first ":".
//
// Argument files: one argument per line; a ";" at the start of a line or
// after a blank begins a comment (so a path that holds ";" survives); lines
// are trimmed and empty ones dropped. A byte-order mark selects UTF-8 or
// UTF-16, otherwise the text is UTF-8 when valid, else Windows-1252.
//
// Plain functions; the parser keeps no state of its own.

#include "foundation/BuConsts.h"
#include "foundation/ConsoleHelp.h"
#include "foundation/LangUtils.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace kelbrin {

// Flags of the early look at the command line, in their stored bit order.
enum TStartCheckFlag : int { scJob, scAuto, scIni, scRunHere, scEnd, scEdit, scElevate };
using TStartCheck = TSmallSet<TStartCheckFlag>;

// The program that started KelBackup (option "sched" or "startapp").
enum TStartCaller : int {
  scaNone,
  scaScheduler,
  scaKlMailBackup,
  scaKlStarter,
  scaKlPlaner,
  scaKlMon
};

// The status line of a run without windows on standard error ("progress",
// "no-progress"); tpAuto: drawn when standard error is a terminal and the run
// is not quiet.
enum TTerminalProgress : int { tpAuto, tpOn, tpOff };

// One thing wrong with an argument. Its text is made when it is told, in the
// language chosen by then: the command line is read before the language is.
struct TCommandProblem {
  const char *Text = nullptr; // a SafeFormat pattern, translated when told
  QStringList Values;
  QString Told() const;
};

// Everything the command line sets; the defaults are those of a start without
// options.
struct TCommandLine {
  // Task and job files (and "#" schedule selections) as given, one item per
  // argument, in their order: what the job runs (JobTasks.h).
  QStringList Tasks;
  // The same items as comma text (an item holding a blank or a comma in
  // double quotes), for the system log and the tray's tip.
  QString CmdTasks;
  QString IniName; // "ini" (expanded), or the portable default
  bool IsPortable = false;
  // The start options as written, which choose the language and the
  // settings place (StartOptionsOf): "lang" (trimmed), and "ini" or the
  // portable default, unexpanded.
  QString LangCode, IniOption;
  QString DirName; // "taskdir" as written (expanded)
  QString LDir;    // "logdir"
  QString TDir;    // "tempdir"
  QString AltZip;  // "zipname"
  QString SubDir;  // "backupdir"
  QString SDir;    // "directory": a folder to back up at once
  QString ReplSDrv;
  QString User;
  QString Pwd; // never logged, never shown
  TDownMode LogOffMode = dmNone;
  bool LockDown = false;
  TSuspendMode SuspendMode = smNone;
  bool EndWait = false;
  int BuThPr = 3;     // worker priority: 3 normal, 4 higher ("fast"), 1 lowest ("slow")
  int StartDelay = 0; // seconds
  TTimePeriod TimePeriod = {tmOff}; // "timeslot"/"gap"; Mode tmOff when not given
  TStatusStyle StatusStyle = ssDefault;
  int KlInstance = 0;
  int BuM = 0; // 1 full, 2 differential, 3 incremental
  int Pm = -1; // log mode; -1 the task's own
  bool AllowAction = true;
  quint32 NoActionOnError = 0; // "erractions"
  bool DoEdit = false;
  TInteraction InterActiveMode = iaNone;
  bool NoSplash = false;
  bool SoundOn = true;
  bool UpdateCheck = true;
  bool UseDarkMode = false;
  bool StayRun = false;
  bool NoAutoMenu = false;
  bool BuParallel = false;
  bool StartTask = false; // "auto"
  bool ProtTask = false;  // "showlog"
  bool ForceTask = false; // "force" (also "directory")
  bool CleanTask = false;
  bool VerifyTask = false;
  bool RestTask = false;
  bool DelTemp = true;
  bool ResetForm = false;
  int PromptWaitTime = -1; // "wait"; -1 when not given
  TTerminalProgress Progress = tpAuto;
  int StartCaller = scaNone;
  // Argument files that could not be read (the start goes on without them).
  QStringList MissingArgumentFiles;
  // What was wrong with the arguments, one text each: a value a known option
  // does not take ("/mode:bogus"), an option without its value ("/mode"),
  // a word no program of the suite knows ("/bogus"). Such a start runs
  // nothing (CommandLineProblems).
  std::vector<TCommandProblem> Problems;
  // The problems as told now, one text each.
  QStringList ProblemTexts() const;

  // A job kind was given or a task file named.
  bool HasJob() const { return ForceTask || CleanTask || VerifyTask || RestTask || ProtTask; }
  // An end mode is to be carried out when the program ends.
  bool DownTask() const { return LogOffMode != dmNone; }
};

// What a start does, decided once from its parsed command line, in this
// order of precedence.
enum class TStartKind : int {
  ShowLog,     // "showlog": show a log
  ToolJobs,    // "restore", "verify", "clean": the tool jobs of the list
  BackupTasks, // "force", "directory" or an end mode: backup tasks (or schedules) now
  AutoBackups, // "auto": the schedules due after log-on
  Window       // none: the main window (without windows, an interactive start)
};
struct TStartRequest {
  TStartKind Kind = TStartKind::Window;
  TAction Tool = taRestore; // ToolJobs: the kind of job
  // A job of the command line (not the window's start).
  bool IsJob() const { return Kind != TStartKind::Window; }
  // A job that names files: its argument file must have been read.
  bool NamesFiles() const {
    return Kind == TStartKind::ShowLog || Kind == TStartKind::ToolJobs ||
           Kind == TStartKind::BackupTasks;
  }
};
[[nodiscard]] TStartRequest StartRequestOf(const TCommandLine &cmd);

// The start options of a command line (language, settings file, portable)
// for the settings place and the language (InitProg.h, LangUtils.h), which
// read no arguments of their own. programPath: the program folder.
[[nodiscard]] TStartOptions StartOptionsOf(const TCommandLine &cmd, const QString &programPath);

// Reads an argument file into its lines (see the file comment). A name that
// does not exist and is not absolute is taken in settingsFolder (when given).
// False when the file does not exist or cannot be read.
[[nodiscard]] bool ReadArgumentFile(const QString &name, const QString &settingsFolder,
                                    QStringList &lines);

// Evaluates one argument; what is wrong with it goes into cmd.Problems.
void ParseCommandArg(TCommandLine &cmd, const QString &arg);
// Evaluates the arguments in order (not the program itself); the list ends at
// the first empty argument. "@name" arguments are read as argument files.
TCommandLine ParseCommandLine(const QStringList &args, const QString &settingsFolder);

// "10" 10 s, "2M" 120 s, "5MR" a random whole number of seconds from 1 to 300.
// random(n) gives a number from 0 to n - 1 (the default uses the system's
// generator).
int ReadDelay(const QString &value, int (*random)(int) = nullptr);
// "yyyymmdd" at the start of text (removed whether or not it was a date).
[[nodiscard]] bool ReadOptionDate(QString &text, double &date);
// The time period of "timeslot"/"gap". today: whole days (TDateTime).
TTimePeriod ReadTimePeriod(const QString &value, double today);

// The end action the job asked for: 0 none, 1 shut down, 2 log off, 3
// standby, 4 hibernate.
int GetEndAction(const TCommandLine &cmd);

// ---- The early look (before the settings are known) ----
// Classifies one argument into flags; returns the argument, or an empty text
// for the option "elevate" (which is not passed on).
QString ClassifyArgument(const QString &arg, TStartCheck &flags);
// Classifies every argument (argument files read from the current folder).
// startArgs: the arguments passed on (each after one blank), without "elevate".
TStartCheck ScanCommandLine(const QStringList &args, QString *startArgs = nullptr);
// The first argument that is no option and no argument file; empty when none.
QString GetFirstTaskArgument(const QStringList &args);
// What the tray icon of a job start tells on a click: "Startoptions: " and
// the flags of the early look as four hexadecimal digits ("0001" for a job).
QString StartOptionsText(TStartCheck flags);
// A start that runs a job (not one that ends the session): its tray icon
// answers a click with StartOptionsText instead of the menu.
inline bool IsJobStart(TStartCheck flags) {
  return flags.Contains(scJob) && !flags.Contains(scEnd);
}

// The index of the first of words that value abbreviates (the rule of
// option values: "" is the first word); -1 when none.
// Where the password of an argument begins ("/user:name:password"), -1
// when it holds none.
qsizetype SecretOffsetInArgument(const QString &argument);
// Overwrites in place every password of the process's arguments, which
// every local user can read (ps, /proc/<pid>/cmdline) for as long as the
// process runs. Call it at once after start-up, once the arguments are read.
// Arguments from "@file" never appear there.
void HideArgumentSecrets(int argc, char *argv[]);

int MatchOptionValue(const QString &value, std::initializer_list<const char *> words);
// The integer in front of the first blank of an option value; defaultValue
// when it is none.
int ReadOptionNumber(const QString &value, int defaultValue);

// The items of a comma text of tasks (double quotes honoured).
QStringList SplitTaskList(const QString &cmdTasks);
// Appends one item (quoted when it holds a blank or a comma) to a comma text.
void AppendTaskItem(QString &cmdTasks, const QString &item);

// Options for parallel child processes: "prompt", "speed" and "startapp",
// one argument each ("/prompt:quiet"), and as the text MakeCmdOption writes.
QStringList GetRunTasksOptionList(int priority, TInteraction interaction, int startApp);
QString GetRunTasksOptions(int priority, TInteraction interaction, int startApp);

// A start that shows the windows: there is a display to show them on
// (displayAvailable), and the start does not ask to run unattended: no
// "hide" unless its prompt mode asks for a person ("prompt" with "wait",
// "delay" or "error": the suite's own starts of several tasks). Who started
// the program ("sched", "startapp") does not count: a start of the system's
// scheduler or of another program of the suite at a display shows its
// windows too (a timer without a session has no display). A job of the
// command line runs there with its tray icon, progress window and
// questions; a quiet one shows only its tray icon.
bool StartsWithWindows(const QStringList &args, bool displayAvailable);
// The start runs a job of the command line (a backup, restore, verify or
// clean-up job, the log display, the schedules of "auto" or of an end mode)
// rather than opening the main window.
bool StartsCommandLineJob(const TStartCheck &check);
// What is wrong with a command line (TCommandLine::Problems; argument files
// are read from the current folder); empty when nothing is. A start with a
// problem tells it and ends with exit code 6 before anything runs: a
// mistyped option never runs another job than the one meant.
QStringList CommandLineProblems(const QStringList &args);
// ---- The command line of one start, read once ----
// KelBackup reads its command line once, at the very start
// (ReadStartCommandLine), into one value that every part of the start is
// handed: the console query, the early look, the first task, the options and
// what is wrong with them. Argument files are read once, from the current
// folder. A name missing there is looked for in the settings folder, which
// is known only once the settings place has been chosen from these same
// arguments ("ini", "portable"): CommandWithSettingsFolder is that last step
// of the same reading, and reads only the files the first step missed.
struct TArgumentItem {
  QString Arg;         // as given ("@name" for an argument file)
  bool IsFile = false; // an argument file
  bool Read = false;   // the file was read into Lines
  QStringList Lines;
};
struct TStartCommandLine {
  // The arguments as given, without the program: handed over to a running
  // instance, and read for "design" (the icon style), whose reader the
  // suite's programs share.
  QStringList Args;
  std::vector<TArgumentItem> Items; // Args with the argument files read
  TConsoleQuery Query = cqNone;     // "--help", "--version"
  // The arguments with each argument file replaced by its lines (one that
  // could not be read left out): what the settings place is chosen from.
  QStringList Flat;
  TStartCheck Check; // the early look; a hand-over may change it to scRunHere
  QString StartArgs; // what an elevated restart is passed
  QString FirstTask; // the first argument that is no option and no argument file
  TCommandLine Cmd;  // the options, argument files from the current folder
};
[[nodiscard]] TStartCommandLine ReadStartCommandLine(const QStringList &args);
// The options with argument files missing from the current folder looked up
// in settingsFolder (ReadArgumentFile's rule); line.Cmd when none was missing.
[[nodiscard]] TCommandLine CommandWithSettingsFolder(const TStartCommandLine &line,
                                                     const QString &settingsFolder);
// StartsWithWindows of a command line already read.
bool StartsWithWindows(const TStartCommandLine &line, bool displayAvailable);

// A display is there: $DISPLAY or $WAYLAND_DISPLAY is set, and $QT_QPA_PLATFORM
// does not choose a platform nobody sees ("offscreen", "minimal").
bool DisplayAvailable();

} // namespace kelbrin
