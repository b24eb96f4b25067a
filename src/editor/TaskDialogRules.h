#pragma once
// The rules of the task window's small dialogs, without widgets: the
// programs before and after (history quoting, the packed wait word), the log
// settings (the stored log word and log name), the options of a desktop
// shortcut (read from and written to command-line options), the arguments
// and files of a shortcut, the kept-copy names a backup task file gives
// its restore, verify and clean-up jobs, and where the backup of a task lies
// for its verification.
//
// Plain functions of values; any thread.

#include "foundation/BuConsts.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

class TMemIniFile;

// ---- Programs before and after ----------------------------------------------

// Bits of TExternalProg::Wait above the time-out (bits 0..11).
inline constexpr int ProgTimeoutMask = 0x0FFF;
inline constexpr int ProgConsoleBit = 0x1000;
inline constexpr int ProgIgnoreTimeoutBit = 0x4000;
inline constexpr int ProgAdminBit = 0x8000;
// Bits of the program after's ErrorLevel: conditions under which it is not run.
inline constexpr int ProgAfterCanceled = 1;
inline constexpr int ProgAfterErrors = 2;
inline constexpr int ProgAfterNoFiles = 4;
inline constexpr int ProgAfterIgnoreCode = 8;

// A history entry picked for a command: an entry without double quotes that
// looks like a bare program path with a blank is put in double quotes. For
// the program before: exactly one "." after its first character and no "-"
// (an option mark; "/" belongs to every path here). For the program after:
// the name part has an extension without a blank.
QString QuotedHistoryEntry(const QString &entry, bool before);
// The first item of a command (up to the first blank outside double quotes)
// without its enclosing quotes.
QString FirstCommandItem(const QString &command);
// The command without enclosing double quotes when it is quoted as a whole.
QString UnquotedCommand(const QString &command);
// A chosen program file as a command: in double quotes when it has a blank.
QString CommandOfFile(const QString &file);

// ---- Log settings -------------------------------------------------------------

enum TLogKind : int { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

QString LogDialogCaption(TLogKind kind);
// "", "V-", "R-" or "C-".
QString LogNamePrefix(TLogKind kind);
// The proposed name of a task's own log: prefix + "%taskname%.log".
QString TaskLogNameOf(TLogKind kind);
// The folder line is hidden for a name under "%dest%" or an absolute one.
bool LogDirLineVisible(const QString &logName);
// The log word the dialog stores: the level, 4 for the first option box, 64
// print, 128 error summary, 256 delete previous entries; every other bit goes.
int LogWordOfDialog(int level, bool firstOption, bool print, bool summary, bool deleteOld);
// The stored name of a task's own log: ".log" added unless it ends so (any
// case), made relative to logDir when it lies below it.
QString StoredLogName(const QString &name, const QString &logDir);

// ---- Desktop shortcut options ---------------------------------------------

// Status window choices: "prompt" values in the order of the choices.
inline constexpr int ShortcutStatusCount = 5;
QString ShortcutStatusValue(int index);
// End actions: 0 none, 1 standby, 2 hibernate, 3 logoff, 4 restart,
// 5 shutdown, 6 lock and shutdown, 7 hybrid shutdown.
inline constexpr int ShortcutEndActionCount = 8;
QStringList ShortcutEndActionTexts();
QStringList ShortcutStatusTexts();
QStringList ErrorActionTexts();
inline constexpr int ErrorActionMaskAll = 31;

struct TShortcutOptions {
  int Status = 1; // "Close automatically"
  int EndAction = 0;
  bool Hide = true;             // "No splash screen"
  bool Parallel = false;        // "Parallel processing of tasks"
  bool ActionChangeable = true; // "Action changeable by user"
  int ErrorMask = 0;
  QString Other; // options not shown, each as " /" + item
};

// Reads an option text into o (Other cleared first); items not beginning
// with "/" or "-" are ignored, unknown ones go to Other unchanged.
void ReadShortcutOptions(const QString &text, TShortcutOptions &o);
// The option text: the prompt option, the switches, the end action, the
// error mask when above 0, then Other. Begins with a blank.
QString ShortcutOptionsText(const TShortcutOptions &o);

// ---- Desktop shortcuts of tasks -----------------------------------------------

// What creating a shortcut writes: the launcher file, its argument text and,
// for long several-task argument texts, an argument file with one argument
// per line (ArgFile empty when none).
struct TShortcutPlan {
  QString LinkFile;
  QString Arguments;
  QString ArgFile;
  QStringList ArgLines;
};
inline constexpr int ShortcutArgFileLength = 1024;

// "Kl-Bu-" + the task file's base name, and "Backup: " + base.
QString ShortcutNameOf(const QString &taskFile);
QString ShortcutDescriptionOf(const QString &taskFile);
// One task, or schedule autoTask (>= 0): "#n"; then " /force" and options.
TShortcutPlan TaskShortcutPlan(const QString &desktopDir, const QString &name,
                               const QString &taskFile, int autoTask, const QString &options);
// Several tasks (taskNames: a blank-separated list of quoted names).
TShortcutPlan MultiShortcutPlan(const QString &desktopDir, const QString &taskFolder,
                                const QString &name, const QString &taskNames,
                                const QString &options);
// For files picked together: the quoted list, the name of the first and the
// description listing them all.
void SeveralTasksShortcut(const QStringList &files, QString &taskNames, QString &name,
                          QString &description);

// ---- Where the backup of a task lies --------------------------------------------

struct TVerifyInput {
  TDestMode DestMode = dsmDrives;
  QString Destination; // the destination text
  QString FirstSource; // the first source folder; empty when none
  QString ZipName;     // the zip name as made by the run (modes 4, 6, 7)
  QString ZipPattern;  // the zip name pattern (mode 5)
  QString DriveId;
  QString SourceVolume;
  int BackupCount = 0;
  QString DocumentsDir;
};
struct TVerifyTarget {
  QString Source; // where the backup lies (folder or archive)
  QString Base;   // the destination folder of the layouts with several archives
  QString Dest;   // where the source files to compare with are
};
TVerifyTarget VerifyTargetOf(const TVerifyInput &in);

} // namespace kelbrin
