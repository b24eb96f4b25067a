#pragma once
// The command lines of the scheduled tasks the suite registers: the program
// kinds, the program path and working folder of a task's action, the
// argument text the scheduled-task wizard writes (task files first as full
// paths, then the fixed options, then the user's own), and the reading of an
// argument text back into the wizard's program page.
//
// Options are written as MakeCmdSwitch (" /word") and MakeCmdOption
// (" /word:value", quoted when it holds a blank), so they parse under the
// program's own rule; task files are absolute paths, which that rule never
// takes for options. Reading back uses the same rule (IsCmdOption).
//
// The page's controls are a plain record here (TProgramPage); the wizard
// window shows it.

#include <QString>

namespace kelbrin {

enum TKlAction : int {
  paBackup,
  paRestore,
  paCleanup,
  paSchedule,
  paVerify,
  paStarter,
  paKlMailBackup
};

struct TKlActionInfo {
  QString Ext;        // ".buj", ... ; empty when the kind has no task files
  QString UserData;   // "Backup", ...
  QString NamePrefix; // "Backup-", ...
  QString Leading;    // the leading option text (" /force /startapp:scheduler", " ")
  bool ShowProgPage = true;
  QString ActionText; // translated
  QString TaskLabel;  // translated
};
TKlActionInfo KlActionInfo(TKlAction action);

// The state of the program page.
struct TProgramPage {
  TKlAction KlAction = paBackup;
  QString Path;        // the folder task files are relative to, with '/'
  QString Tasks;       // comma text of task files (or the schedule name)
  QString UserOptions; // the user's own options
  QString WorkDir;
  QString IniFile;
  int Prompt = 1;   // 0 wait, 1 close automatically, 2 not visible, 3 wait on errors, 4 not visible
                    // except on errors
  int Wait = 3;     // seconds, written with Prompt 1 and 3
  bool Hide = true; // no start screen
  bool Parallel = false;
  int End = 0;        // 0 none, 1 standby, 2 hibernate, 3 log off, 4 shut down, 5 restart
  int ErrActions = 0; // "erractions" mask
  int LogMode = 0;    // 0 as in the task, 1 short, 2 long, 3 verbose
  int Priority = 0;   // 0 normal, 1 low, 2 high
};

// The controls as at the start of a wizard run that is not a retry.
TProgramPage NewProgramPage(TKlAction action, const QString &path);

// The fixed options; withIni adds the ini option (never shown on the page).
QString GetOptions(const TProgramPage &page, bool withIni);
// Reads an argument text into the page (task list, options, user options,
// and possibly another kind).
void SetCommandLine(TProgramPage &page, const QString &args);
// The argument text of a new task from the caller's task(s) and options.
QString InitialArguments(TKlAction action, const QString &path, const QString &tasks,
                         const QString &options);
// The argument text written when the wizard finishes (kinds with a program
// page): task files as full paths, each followed by a blank, the fixed
// options with the ini option, a blank and the user options.
QString FinalArguments(const TProgramPage &page);
// The action's program path: for a new task (oldPath empty) the running
// program; an existing one moved into the running program's folder when it
// lies elsewhere. Quoted when it holds a blank.
QString ActionProgramPath(const QString &oldPath, const QString &runningProgram);
// The check when leaving the page: empty, or "No tasks specified!" or
// "File not found:\r\n<file>".
[[nodiscard]] QString CheckProgramPageTasks(const TProgramPage &page);
// What the task field shows: the list, or "%u selected tasks" for two or more.
QString TaskFieldText(const QString &tasks);
// The task-list editor's filter ("Backup tasks|*.buj", ...).
QString GetFileFilter(TKlAction action);

} // namespace kelbrin
