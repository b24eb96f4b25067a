#pragma once
// The log of a run (backup, restore, verify, clean-up): a UTF-8 text file with
// byte-order mark to which each run appends a block of lines, the mail copy
// (a second, temporary log at its own level that the mail report attaches),
// the numbered error entries of the run with their summary, and the error
// log "KlErrors.log" that receives a short entry for every failed run.
//
// Log-mode bits: 0-1 level (0 off, 1 short, 2 long, 3 verbose), 2 details,
// 6 print, 7 error summary, 8 delete previous entries, 10 show errors.
// A line of level Mode goes into a log of mode M when (M & 3) >= (Mode & 3),
// or when M is a short log with details and the line is marked as a detail.
//
// While a run holds its task log open it keeps an exclusive lock on it; a
// second run of the same task finds it locked and writes to "<name>-1.log"
// (then "-2", ...). Writes never raise errors to the caller. Not thread-safe:
// the run writes from one thread.

#include "task/TaskTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kelbrin {

// A log line longer than this many characters (a value of a task that no
// person wrote, a filter of megabytes) is cut there, with a mark that says
// how much was left out: far above any real line, whose longest are paths
// (4,096 bytes, at most four characters each when escaped).
inline constexpr qsizetype MaxLogLineChars = 32 * 1024;
// line as the log shows it: escaped (DisplayPath) and cut at MaxLogLineChars.
QString ShownLogLine(const QString &line);

// The level of a log line: the lowest log level that shows it. A warning
// entry is also shown in a short log with details.
enum class TLogLevel : int {
  Short = 1,        // every log
  Long = 2,         // long and verbose logs
  Verbose = 3,      // verbose logs only
  ShortWarning = 5, // every log, marked as a warning
  LongWarning = 6   // long and verbose logs, and short logs with details
};
[[nodiscard]] constexpr int LevelValue(TLogLevel level) {
  return static_cast<int>(level);
}
// The same level marked as a warning (a warning stays as it is; Verbose has
// no warning form and stays Verbose).
[[nodiscard]] constexpr TLogLevel WarningOf(TLogLevel level) {
  return level == TLogLevel::Short  ? TLogLevel::ShortWarning
         : level == TLogLevel::Long ? TLogLevel::LongWarning
                                    : level;
}

class TUserInteraction;

class TBackupLog {
public:
  // The log's boxes and windows go to asker; without one to Nobody().
  TBackupLog();
  explicit TBackupLog(TUserInteraction &asker);
  ~TBackupLog();
  TBackupLog(const TBackupLog &) = delete;
  TBackupLog &operator=(const TBackupLog &) = delete;

  // -- Settings of the task and the command line --
  int TaskProtMode = 0; // the task's log setting ("LogFile")
  int CmdProtMode = -1; // from the command line; negative when none
  bool ShowErrors = false;
  bool LogTime = false; // verbose lines get the time; set by the run
  QString TaskCaption;  // title of the error list window

  // -- State --
  int ActMode = 0;
  int TempMode = 0;
  bool ErrorSummary = false;
  QString LastLogFile;
  QString TempLogName;
  bool TempProt = false;
  QString LogHeader;
  QString LogBegin;
  QString LogInfo;
  QStringList LogErrorList;
  // The run's first error as its line says it (without the mark of an error
  // line), whatever the log's level: what the run's result line names.
  // Cleared when a run's log begins (InitLog).
  QString FirstError;

  // -- What the program around the log supplies --
  // The hooks below are for a caller that shows these things itself; unset,
  // the log's asker (foundation/Interaction.h) shows them: a window run's
  // dialogs, or standard error in a run without windows. A run hands in its
  // own asker (SetAsker) before it opens the log.
  void SetAsker(TUserInteraction &asker) { FAsker = &asker; }
  TUserInteraction &Asker() const { return *FAsker; }
  int ExitCode = 0; // the program's exit code when the log is closed
  // A restore, verify or clean-up job's TAction: the error log gives its exit
  // code in the job's words; negative for a backup.
  int ToolJob = -1;
  int ErrorLogRetryMs = 2000;     // wait after a failed attempt at the error log
  std::function<QDateTime()> Now; // the clock (local time now when empty)
  // Shown in an error box when a failed opening is reported with a prompt.
  std::function<void(const QString &text)> OnErrorBox;
  // The error list window: opened with the first entry, one line per entry.
  std::function<void(const QString &title, const QString &line, bool first)> OnShowError;
  std::function<void()> OnCloseErrorList;
  // Prints the mail copy (log bit 6) before it is deleted; false with why
  // when nothing was printed, which the task log then says.
  std::function<bool(const QString &file, QString &why)> OnPrint;
  // Raised for a failed run that was not aborted.
  std::function<void()> OnErrorCounted;

  // Opens the task log (and with mailLog or bit 6 the mail copy); 0 or the
  // error number of the task log or of the mail copy.
  int OpenLogFile(int apm, const QString &logName, bool mailLog);
  // A failed opening (errorCode > 0): an error entry in the system log, and
  // with prompt also the error box with the code's text and the log's name.
  void CheckLogError(int errorCode, bool prompt);
  void InitLog(const QString &action);
  void BeginLog(const QDateTime &dt, const QString &desc);
  void WriteToLog(TLogLevel level, const QString &msg);
  void WriteToLog(const QString &msg) { WriteToLog(TLogLevel::Short, msg); }
  void WriteToLog() { WriteToLog(TLogLevel::Short, QString()); }
  void WriteErrorToLog(TLogLevel level, const QString &gMsg, const QString &aMsg,
                       const QString &eMsg1, const QString &eMsg2);
  void WriteErrorToLog(const QString &gMsg, const QString &aMsg, const QString &eMsg1,
                       const QString &eMsg2) {
    WriteErrorToLog(TLogLevel::Short, gMsg, aMsg, eMsg1, eMsg2);
  }
  // A non-zero code adds the detail "System error: <text of the code>".
  void WriteErrorToLog(TLogLevel level, const QString &gMsg, const QString &aMsg, int errCode);
  void WriteErrorToLog(const QString &gMsg, const QString &aMsg, int errCode) {
    WriteErrorToLog(TLogLevel::Short, gMsg, aMsg, errCode);
  }
  void WriteErrorToLog(TLogLevel level, const QString &gMsg, const QString &aMsg) {
    WriteErrorToLog(level, gMsg, aMsg, QString(), QString());
  }
  void WriteErrorToLog(const QString &gMsg, const QString &aMsg) {
    WriteErrorToLog(TLogLevel::Short, gMsg, aMsg, QString(), QString());
  }
  void WriteErrorSummary();
  // The mail report closes the mail copy before it attaches it.
  void CloseMailCopy();
  void CloseLogFile(bool errorLog);
  // Flushes, closes or opens again the task log when its level shows lines
  // of level (a program of the run may then read or write it).
  void FlushLogFile(TLogLevel level);
  void ReleaseLogFile(TLogLevel level);
  void ReopenLogFile(TLogLevel level);
  TLogMode CurrentLogMode() const { return TLogMode(ActMode & 3); }

  // True when a line of level goes into a log of mode logMode.
  static bool LevelAdmits(int logMode, TLogLevel level);
  // True when a line of level goes into the task log or its mail copy:
  // lines that cost something to make are made only then.
  bool Takes(TLogLevel level) const {
    return LevelAdmits(ActMode, level) || (TempProt && LevelAdmits(TempMode, level));
  }

private:
  TUserInteraction *FAsker;
  class TLogFile;
  QDateTime CurrentTime() const;
  void AppendErrorLog();
  void ShowErrorInList(const QString &line, bool first);
  void PrintMailCopy();

  std::unique_ptr<TLogFile> FProt;
  std::unique_ptr<TLogFile> FMail;
  bool FErrorListOpen = false; // LogErrorList exists (between opening and closing)
};

} // namespace kelbrin
