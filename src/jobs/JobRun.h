#pragma once
// TJobRun: what the restore, verify and clean-up runs share. The job file
// and how the run talks to the user; the cancel flag, which also stops the
// copy worker or the zip reader that works at that moment; the task log with
// a copy of every line the run wrote; the mail report (its start, the lines
// that go to it, and its delivery at the end through a mail sender); the
// status text and the exit code.
//
// A run calls BeginRun once at its start (opens the log and starts the
// report), EndLines when it got as far as its end display, and CloseRun
// once at its end (sends the report, then closes the log). A run that fails
// before it started its work calls FailRun and then CloseRun.
//
// While it works (BeginRun to CloseRun) a run keeps the machine awake: an
// inhibitor lock of the login manager against sleep, shut-down and the idle
// blank of the screen, named by the run's action; where there is no login
// manager the run goes on without it.
//
// Threads: the run's own thread for everything except Cancel and SetPaused,
// which may be called from any thread.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/Interaction.h"
#include "foundation/RunProgress.h"
#include "platform/Logind.h"
#include "task/MailData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelbrin {

class TBackupLog;
class TDestStore;
enum class TLogLevel : int;
class TCopyThread;
class TEncryption;
class TRunProgress;
class TMailSender;
class TZipRead;
struct TJobTail;

// The task log of a job: the job's log name (a template, see
// MakeLogPath) for a job file, else defaultLog; in the log folder.
QString JobLogFile(const QString &logName, const QString &jobFile, const QString &defaultLog);

// Why a step stopped a run before its work: the reason and the exit code
// (what FailRun takes).
struct TJobStop {
  QString Reason;
  TExitCode Code = TExitCode::Ok;
};
// A step of a run that may stop it: nothing when the run goes on.
using TStepStop = std::optional<TJobStop>;

class TJobRun {
public:
  virtual ~TJobRun();
  TJobRun(const TJobRun &) = delete;
  TJobRun &operator=(const TJobRun &) = delete;

  // The whole run; the exit code.
  virtual TExitCode Execute() = 0;

  // How the run talks to the user (default: quiet, nobody asked).
  void SetInteraction(TInteraction mode) { FInteraction = mode; }
  // Who answers the run's questions and shows its status window, message
  // boxes and lists: the window program's interaction, a test's recorder.
  // Default: nobody (a headless one: every question gets its default answer,
  // nothing is shown). Not owned; it outlives the run. The run's log asks
  // the same one.
  void SetAsker(TUserInteraction &asker);
  TUserInteraction &Asker() const;
  // Where the mail report goes (default: the network library's mailer;
  // nullptr: this program delivers no mail, which the log then says).
  void SetMailSender(TMailSender *sender) { FMailSender = sender; }
  // The progress window's model (nullptr: none, the default). The run shows
  // its work there and, at its end, the end box; the caller takes the
  // window's requests (a cancel) and calls Cancel.
  void SetProgress(TRunProgress *progress) { FProgress = progress; }
  // Asked when the password of the run proved wrong, also one the job gave
  // (a program that knows its password up front but can still ask, like
  // KlRestore): true with a new password to try the same file again; false
  // to give up on it (the hook calls Cancel to end the run). Called from the
  // run's thread. Default none: a wrong fixed password is not asked again.
  std::function<bool(QByteArray &password)> OnPasswordAgain;
  // The progress window offers the actions after the run (shut down, log
  // off, standby, hibernate) with preselected chosen (0 none; default: not
  // offered). What the user chose is EndResult; carrying it out is the
  // caller's.
  void OfferEndAction(int preselected) {
    FOfferEndAction = true;
    FPreselected = preselected;
  }
  // The end box's choice as a run result: brOK when nothing follows,
  // brError for a cancelled run, else the end action (brShutdown, brLogOff,
  // brStandby, brHibernate). Where no end box offered the actions (a quiet
  // run, a run without progress window) the preselected one follows.
  TBuResult EndResult() const { return ResultToBuResult(FEndChoice); }
  // The tray tip of the run: its action ("Verify files", "Cleanup",
  // "Restore files"), the job file's name without folder and extension and
  // the share of the run done, in percent. Called from the run's thread each
  // time the share changes. Default none.
  std::function<void(const QString &action, const QString &name, int percent)> OnProgressInfo;
  // Stops the run at the next file (and the running worker at once).
  void Cancel();
  // Holds the run (on) or lets it go on: the running copy or zip entry
  // before its next buffer, the next file before it starts. Cancel ends a
  // held run too. Any thread.
  void SetPaused(bool on);
  bool Paused() const { return FPaused.load(); }
  // Called each time a pause holds the run between files, in the thread it
  // holds, before it waits (tests hold and release the run here).
  std::function<void()> OnHeld;
  bool Cancelled() const { return FCancel.load(); }
  // The machine is kept from going idle now (waits for the login manager's
  // answer).
  bool KeptAwake() const { return FAwake.Held(); }

  // The end status ("OK", "2 error(s) during restore", ...).
  const QString &Status() const { return FStatus; }
  // What the run did, as its status line in the log counts it ("12 files
  // restored"); empty for a run that stopped before its work.
  const QString &Counts() const { return FCounts; }
  // The run's first error as its log says it; empty when it had none.
  const QString &FirstError() const;
  // Every line written to the task log.
  const QStringList &LogLines() const { return FLogLines; }
  // The task log file of the run.
  const QString &LogFile() const { return FLogFile; }
  // The body of the mail report as it stands (empty without a report).
  const QStringList &MailLines() const { return FMailBody; }

protected:
  // errorTag marks the run's lines in the error log ("R", "V", "C").
  TJobRun(const QString &jobFile, const QString &errorTag);

  bool Interactive() const;
  // Whether a person sees the run's end box: a run that asks (prompt) or
  // one that only shows (delay) where a window can show.
  bool Watched() const;
  void Log(TLogLevel level, const QString &text);
  void LogError(const QString &text, const QString &detail = QString());
  // A line of the log that also goes to the mail report.
  void LogAndMail(TLogLevel level, const QString &text);
  // Whether a line of level goes into the log or its mail copy: lines
  // nobody reads need not be made.
  bool LogTakes(TLogLevel level) const;
  void AddToMail(const QString &text);

  struct TRunTitles {
    QString DefaultLog; // the log's name in the log folder without a job file ("Restore.log")
    QString Action;     // the log's and report's action ("Restore files from backup")
    QString Kind;       // "Restore task" (the title with a job file)
    QString Untitled;   // the title without a job file ("Restoring")
    QString Subject;    // the report's subject when the mail settings give none ("Restore on ")
    TAction Job = taRestore;
  };
  // Opens the task log (the job's log name, or the default name in the log
  // folder) with the mail copy when the report attaches it, writes its
  // header and start line, and starts the mail report.
  void BeginRun(const TJobTail &tail, int logMode, const QString &logName,
                const TRunTitles &titles);
  // The password of encrypted copies: the job's fixed one first; then, when
  // someone can answer, asked with title and prompt (a "%s" in it names
  // location); again: the last one was wrong (a wrong fixed one is not
  // asked for again). False when there is none; a cancel in the prompt
  // cancels the run. A new password drops FDecryption.
  bool EnsurePassword(bool again, const QByteArray &fixed, const QString &title,
                      const QString &prompt, const QString &location);
  // Opens the progress window (when there is one) for the work on dest;
  // pausable: the window offers "Pause" (the run calls WaitWhilePaused
  // between its files).
  void ShowProgress(const QString &title, const QString &destination, bool pausable = false);
  // For a store whose connection was asked to use TLS: whether TLS is in
  // use (log level 2), or a warning that it is not (log and mail report);
  // nothing for a store without a connection.
  void LogFtpSecurity(int secureMode, const TDestStore &store, const QString &host);
  // The file being worked on, and the share of the whole run done (also
  // for the tray tip).
  void ShowProgressFile(const QString &prompt, int totalPercent);
  // The share of the whole run done, in the progress window and the tray tip.
  void ShowTotalProgress(int totalPercent);
  // The error summary, the "End" line (log and report) and the status line
  // "Status: <status> (<counts>)" (log; the report's text).
  void EndLines(const QString &counts);
  // A run that could not start its work: the reason as its error, status,
  // report text and exit code.
  void FailRun(const QString &reason, TExitCode exitCode);
  void FailRun(const TJobStop &stop) { FailRun(stop.Reason, stop.Code); }
  // Shows the end box in the progress window, sends the mail report (an
  // error report when the exit code is not 0), closes the log and forgets
  // the mail passwords.
  void CloseRun();

  QString FJobFile;
  TInteraction FInteraction = iaQuiet;
  TUserInteraction *FAsker = nullptr;
  std::atomic<bool> FCancel{false};
  // Held by SetPaused; runs call WaitWhilePaused between files.
  std::atomic<bool> FPaused{false};
  std::mutex FPauseLock;
  std::condition_variable FPauseWake;
  void WaitWhilePaused();
  // The copy worker or zip reader that works now (nullptr: none): a pause
  // of the run reaches it at once, also one that came just before, and a
  // cancel that came before ends the worker at its start.
  void SetRunningWorker(TCopyThread *worker);
  void SetRunningZip(TZipRead *zip);
  std::unique_ptr<TBackupLog> FLog;
  QString FLogFile;
  QStringList FLogLines;
  QString FStatus;
  QString FCounts;
  TExitCode FExitCode = TExitCode::Ok;
  // The end box's heading and count lines ("Verification completed", "3
  // files verified", "No errors"); CloseRun fills in its kind, its colour
  // and, when line 1 is empty, the status.
  TProgressEnd FEndBox;
  // The run's action as its progress window names it ("Restore files from
  // backup"): the window a run that stops before its work opens for its end
  // box.
  QString FAction;
  // The copy worker and the zip reader that work now (for Cancel and
  // SetPaused; set through SetRunningWorker and SetRunningZip).
  std::atomic<TCopyThread *> FWorker{nullptr};
  std::atomic<TZipRead *> FZipRunning{nullptr};
  TRunProgress *FProgress = nullptr;
  // The password of the run and its decryption (dropped by CloseRun).
  QByteArray FRunPassword;
  bool FPasswordFromJob = false;
  std::unique_ptr<TEncryption> FDecryption;
  // A run that failed appends its end to the suite's error log (KlErrors.log)
  // at CloseRun; a run that only lists what it would do does not.
  bool FWritesErrorLog = true;

private:
  QString FErrorTag;
  TMailSender *FMailSender;
  TMailMode FMailMode = mmNone;
  TMailData FMailData;
  QStringList FMailBody;
  QString FMailText;
  QString FSubject;
  QDateTime FStart;
  int FTipPercent = -1; // the share the tray tip shows
  TInhibitLock FAwake;  // the machine kept from going idle while the run works
  bool FOfferEndAction = false;
  int FPreselected = 0;
  // The end box offers the actions after the run (not in a quiet run).
  bool OfferedInBox() const;
  // The end code of the preselected action (1: nothing follows).
  int PreselectedEndChoice() const;
  int FEndChoice = 1; // the end box's code (1: nothing follows)
};

// The action of a job kind as the tray tip names it ("Restore files",
// "Verify files", "Cleanup").
QString ToolJobAction(TAction kind);

// A file time of a backup as Unix seconds; no time (0) stays 0.
qint64 UnixSecondsOf(qint64 fileTime);

// Hands the requests waiting in the progress window's model to a run (in
// the window thread, from the watchdog timer that looks for them): "Pause"
// and "Continue" call pause with true and false (and set the model's
// flag), a cancel stops the model and calls cancel. A pause is ignored once
// the run was stopped.
void PassProgressRequests(TRunProgress &progress, const std::function<void(bool on)> &pause,
                          const std::function<void()> &cancel);

} // namespace kelbrin
