/*
 * Carries a run from the opening of its log to its end. BeginRun opens the log, starts the mail
 * body and asks for the idle and sleep inhibitors. The lines written after that go to the log and
 * to a list in memory, some also to the mail body. EndLines or FailRun settles the report text,
 * and CloseRun shows the end box, sends the report, wipes the passwords and closes the log. Pause
 * and cancel meet the run's own thread through FPauseLock, two atomic flags and the pointers to
 * the worker and zip reader at work.
 */
#include "jobs/JobRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/ZipRead.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/LogView.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "run/RunHost.h"
#include "run/RunReport.h"
#include "store/DestStore.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace kelbrin {

// An empty path from MakeLogPath leads to the same default log as a missing job file.
QString JobLogFile(const QString &logName, const QString &jobFile, const QString &defaultLog) {
  const QString file = jobFile.isEmpty() ? QString() : MakeLogPath(logName, jobFile, true);
  return file.isEmpty() ? JoinPath(GetLogDir(), defaultLog) : file;
}

TJobRun::TJobRun(const QString &jobFile, const QString &errorTag)
    : FJobFile(jobFile), FLog(std::make_unique<TBackupLog>()), FErrorTag(errorTag),
      FMailSender(&NetworkMailSender()) {}

TJobRun::~TJobRun() {
  // CloseRun wipes the same three buffers; this covers a run destroyed without reaching it.
  FRunPassword.fill('\0');
  FMailData.Password.fill(u'\0');
  FMailData.CryptKey.fill('\0');
}

void TJobRun::SetAsker(TUserInteraction &asker) {
  FAsker = &asker;
  FLog->SetAsker(asker);
}

TUserInteraction &TJobRun::Asker() const {
  return FAsker ? *FAsker : Nobody();
}

// Narrower than Watched: a run in delay mode shows its windows but asks no password.
bool TJobRun::Interactive() const {
  return FInteraction == iaPrompt && Asker().CanAsk();
}

bool TJobRun::Watched() const {
  return (FInteraction == iaPrompt || FInteraction == iaDelay) && Asker().CanAsk();
}

void TJobRun::Cancel() {
  {
    // The flag changes under the lock because WaitWhilePaused tests it under the same lock.
    // Otherwise the wake-up could fall between its test and its sleep, and a held run would not
    // notice the cancel.
    std::lock_guard lock(FPauseLock);
    FCancel = true;
  }
  FPauseWake.notify_all();
  if (TCopyThread *w = FWorker.load())
    w->CancelThread();
  if (TZipRead *z = FZipRunning.load())
    z->Cancel();
}

void TJobRun::SetPaused(bool on) {
  // Under the lock, so that a worker set at the same time ends up in the
  // run's state (SetRunningWorker).
  std::lock_guard lock(FPauseLock);
  FPaused = on;
  FPauseWake.notify_all();
  if (TCopyThread *w = FWorker.load())
    w->SetPaused(on);
  if (TZipRead *z = FZipRunning.load())
    on ? z->Suspend() : z->Resume();
}

// Taking the lock to clear the pointer also waits for a SetPaused that is still talking to the old
// worker.
void TJobRun::SetRunningWorker(TCopyThread *worker) {
  std::lock_guard lock(FPauseLock);
  // Stored before FCancel is read below, while Cancel sets the flag before it reads FWorker.
  // Whichever comes first, one side sees the other, so a cancel at this moment still reaches the
  // worker.
  FWorker = worker;
  if (!worker)
    return;
  if (FPaused)
    worker->SetPaused(true);
  if (FCancel)
    worker->CancelThread();
}

void TJobRun::SetRunningZip(TZipRead *zip) {
  std::lock_guard lock(FPauseLock);
  FZipRunning = zip;
  // The reader keeps a suspension for its next entries: it follows the
  // run's state each time it starts work.
  if (zip)
    FPaused ? zip->Suspend() : zip->Resume();
}

void TJobRun::WaitWhilePaused() {
  if (!FPaused || FCancel)
    return;
  // Called before the lock is taken: the hook may call SetPaused or Cancel, which lock the same
  // non-recursive mutex.
  if (OnHeld)
    OnHeld();
  std::unique_lock lock(FPauseLock);
  // The condition is tested before the first sleep, so a release that came during OnHeld is not
  // missed.
  FPauseWake.wait(lock, [this] { return !FPaused.load() || FCancel.load(); });
}

void TJobRun::Log(TLogLevel level, const QString &text) {
  FLogLines.append(text);
  FLog->WriteToLog(level, text);
}

void TJobRun::LogError(const QString &text, const QString &detail) {
  FLogLines.append(ErrorPrefix + text + (detail.isEmpty() ? QString() : u' ' + detail));
  FLog->WriteErrorToLog(FErrorTag, text, detail, QString());
}

const QString &TJobRun::FirstError() const {
  return FLog->FirstError;
}

bool TJobRun::LogTakes(TLogLevel level) const {
  return FLog->Takes(level);
}

void TJobRun::AddToMail(const QString &text) {
  // The mode is mmNone before BeginRun and after CloseRun, so lines added then are dropped.
  if (FMailMode != mmNone)
    FMailBody.append(text);
}

void TJobRun::LogAndMail(TLogLevel level, const QString &text) {
  Log(level, text);
  AddToMail(text);
}

void TJobRun::BeginRun(const TJobTail &tail, int logMode, const QString &logName,
                       const TRunTitles &titles) {
  FStart = QDateTime::currentDateTime();
  // No share equals -1, so the first call of ShowTotalProgress reaches the tray tip even with 0
  // percent.
  FTipPercent = -1;
  FMailMode = TMailMode(tail.SendMail);
  // Any other stored number becomes mmNone, so the rest of the run needs to compare with mmNone
  // only.
  if (FMailMode != mmAlways && FMailMode != mmError)
    FMailMode = mmNone;
  FMailData = tail.Mail;
  FSubject = titles.Subject;
  FAction = titles.Action;
  FMailBody.clear();
  FMailText.clear();
  // With the kind "Restore task" and the job file "/jobs/Docs.job" the title is "Restore task:
  // Docs.job".
  const QString title = FJobFile.isEmpty()
                            ? titles.Untitled
                            : titles.Kind + QStringLiteral(": ") + QFileInfo(FJobFile).fileName();
  FLogFile = JobLogFile(logName, FJobFile, titles.DefaultLog);
  (void)QDir().mkpath(QFileInfo(FLogFile).path());
  const bool mailLog = FMailMode != mmNone && FMailData.LogMode != mmNone;
  FLog->TaskProtMode = logMode;
  FLog->ToolJob = titles.Job;
  FLog->CheckLogError(FLog->OpenLogFile(logMode, FLogFile, mailLog), Interactive());
  FLog->InitLog(titles.Action);
  FLog->BeginLog(FStart, title);
  // The machine does not go idle (blank screen, sleep when idle) until
  // CloseRun; a person may still shut it down or suspend it, and a suspend
  // only waits for logind's delay. Asked in the background, so the run does
  // not wait for the bus.
  TInhibitRequest idle;
  idle.What = QStringLiteral("idle");
  idle.Why = titles.Action;
  // Copied to take over the reason; its kind and mode are then replaced, while idle keeps the
  // default mode.
  TInhibitRequest sleep = idle;
  sleep.What = QStringLiteral("sleep");
  sleep.Mode = TInhibitMode::imDelay;
  FAwake = TInhibitLock::InBackground(std::vector<TInhibitRequest>{idle, sleep});
  // Replaces the whole body, so report lines must be added after this point.
  FMailBody = StartRunReport(FMailMode, FStart, titles.Action, title);
}

// Without again, a password the run already has is used with no question. Otherwise the sources
// are tried in turn: the fixed password, the hook for a fixed one that proved wrong, then the
// prompt.
bool TJobRun::EnsurePassword(bool again, const QByteArray &fixed, const QString &title,
                             const QString &prompt, const QString &location) {
  if (!again && !FRunPassword.isEmpty())
    return true;
  // Taken once. The flag stays set afterwards, so each later failure goes to the hook and not to
  // the prompt, also when the wrong password came from the hook itself.
  if (!FPasswordFromJob && !fixed.isEmpty() && !again) {
    FRunPassword = fixed;
    FPasswordFromJob = true;
    return true;
  }
  if (FPasswordFromJob && again) {
    // A wrong fixed password is asked for again only through the hook.
    QByteArray password;
    // The tests run from left to right: a cancelled run does not call the hook, and an empty
    // answer counts as giving up.
    if (!OnPasswordAgain || FCancel || !OnPasswordAgain(password) || password.isEmpty()) {
      password.fill('\0');
      return false;
    }
    FRunPassword = password;
    password.fill('\0');
    // The decryption belongs to the password just replaced, so the next file must set up a new
    // one.
    FDecryption.reset();
    return true;
  }
  if (!Interactive())
    return false;
  QByteArray password;
  const QString text =
      again ? _("The password entered for\r\n%s\r\nis invalid! Please try again!") : prompt;
  const int answer = Asker().AskPassword(title, SafeFormat(text, {location}), true, password);
  // Cancel ends the whole run, while any other answer but OK only leaves this call without a
  // password.
  if (answer == mrCancel) {
    Cancel();
    return false;
  }
  if (answer != mrOk)
    return false;
  FRunPassword = password;
  password.fill('\0');
  FDecryption.reset();
  return true;
}

bool TJobRun::OfferedInBox() const {
  return FOfferEndAction && !IsQuietMode(FInteraction);
}

int TJobRun::PreselectedEndChoice() const {
  return FOfferEndAction ? GetActionResult(FPreselected) : 1;
}

void TJobRun::ShowProgress(const QString &title, const QString &destination, bool pausable) {
  if (!FProgress)
    return;
  TProgressStart start;
  start.Title = title;
  start.DestCaption = _("Destination");
  start.Destination = destination;
  start.Quiet = IsQuietMode(FInteraction);
  if (pausable)
    start.Options.Include(poPause);
  // A quiet run shows no choice of actions; its preselected one is applied by PreselectedEndChoice
  // in CloseRun.
  if (OfferedInBox()) {
    start.Options.Include(poAction);
    start.PreselectedAction = FPreselected;
  }
  FProgress->ShowProgress(start);
}

void TJobRun::LogFtpSecurity(int secureMode, const TDestStore &store, const QString &host) {
  const TDestStore::TSecurity security = store.Security();
  if (secureMode <= 0 || security == TDestStore::TSecurity::NoConnection)
    return;
  if (security == TDestStore::TSecurity::Tls) {
    Log(TLogLevel::Long, FilePrefix + QStringLiteral("=> ") + _("Using secure connection (TLS)"));
    return;
  }
  // The first "%s" is the gap between two words: a space keeps the log entry on one line, a line
  // break splits the sentence in the mail.
  const QString text =
      _("Requested secure connection is not available%son connection with \"%s\"!");
  Log(TLogLevel::Short, ErrorPrefix + SafeFormat(text, {QStringLiteral(" "), host}));
  AddToMail(ErrorPrefix + SafeFormat(text, {QStringLiteral("\r\n"), host}));
}

void TJobRun::ShowProgressFile(const QString &prompt, int totalPercent) {
  if (FProgress)
    FProgress->SetPrompt(prompt);
  ShowTotalProgress(totalPercent);
}

void TJobRun::ShowTotalProgress(int totalPercent) {
  // The hook hears changes only, the window every call: shares of 0, 0 and 1 call the hook twice
  // and the window three times.
  if (OnProgressInfo && totalPercent != FTipPercent) {
    FTipPercent = totalPercent;
    // The tip names the kind of job by its action.
    const TAction kind = FErrorTag == u"R" ? taRestore : FErrorTag == u"V" ? taVerify : taCleanup;
    OnProgressInfo(ToolJobAction(kind), QFileInfo(FJobFile).completeBaseName(), totalPercent);
  }
  if (FProgress)
    FProgress->SetTempTotalProgress(totalPercent);
}

// FStatus must be set before the call, since it goes into the text here: "OK" and "12 files
// restored" give "  Status: OK (12 files restored)". That line is logged without AddToMail because
// CloseRun hands it to the report separately.
void TJobRun::EndLines(const QString &counts) {
  FCounts = counts;
  FLog->WriteErrorSummary();
  LogAndMail(TLogLevel::Short, EndPrefix + _("End") + QStringLiteral(": ") +
                                   DateTimeToStr(QDateTime::currentDateTime()));
  FMailText = QStringLiteral("  ") + _("Status: ") + FStatus + QStringLiteral(" (") + counts + u')';
  Log(TLogLevel::Short, FMailText);
}

// Writes no "End" line and leaves FCounts as it is, so a run that stopped before its work reports
// no counts.
void TJobRun::FailRun(const QString &reason, TExitCode exitCode) {
  LogError(reason);
  FStatus = reason;
  FExitCode = exitCode;
  FMailText = ErrorPrefix + reason;
}

// The order matters: the report is sent while the log is open, because sending uses the log and a
// failure is written there, and the passwords are wiped only after sending.
void TJobRun::CloseRun() {
  // A start by a person ends with a visible result, also where the run
  // stopped before its work (nothing to restore, its folder missing); a run
  // the person cancelled needs none.
  if (FProgress && !FProgress->IsOpen() && Watched() && !FCancel && FExitCode != TExitCode::Aborted)
    ShowProgress(FAction, QString());
  if (FProgress && FProgress->IsOpen()) {
    TProgressEnd end = FEndBox;
    // A cancel outranks an error, so a cancelled run that also had errors ends as cancelled.
    end.Kind = FCancel ? psCancel : FExitCode != TExitCode::Ok ? psError : psOK;
    if (end.Status1.isEmpty())
      end.Status1 = FStatus;
    // Errors in red, the rest in the program's blue.
    end.Color = end.Kind == psOK ? 0xA07000 : 255;
    // A job a person started (prompt) keeps its box until it is closed, as
    // a backup's; a watched unattended start (delay) closes it after the
    // program's wait unless it failed.
    end.Wait = !Watched()                 ? -1
               : FInteraction == iaPrompt ? 0
                                          : (ProgramContext().StatusWaitTime | 4096);
    // The low byte is the end code and bit 0x100 asks for the log: 0x101 means code 1 with the log
    // shown. A negative value is ruled out before the bit is tested, since -1 has that bit set
    // too.
    const int choice = FProgress->ShowStatus(end);
    // Only a window that offered the actions after the run can have one
    // chosen.
    FEndChoice = OfferedInBox() || choice == 7 ? choice & 0xFF : PreselectedEndChoice();
    FProgress->Close();
    // "Log" in the end box: the log as it stands now (a run without a log
    // says so).
    if (choice >= 0 && (choice & 0x100)) {
      // The log is still open here, so lines held back must reach the file before the view reads
      // it.
      FLog->FlushLogFile(TLogLevel::Short);
      TTaskLogView view;
      view.CheckMode = true;
      view.ActMode = FLog->CurrentLogMode();
      ShowTaskLog(FLogFile, view, Asker());
    }
  } else {
    FEndChoice = PreselectedEndChoice();
  }
  TRunReport report;
  report.Mode = FMailMode;
  report.Mail = FMailData;
  report.Start = FStart;
  report.End = QDateTime::currentDateTime();
  report.Task = FJobFile;
  report.Subject = FSubject;
  report.Text = FMailText;
  report.Status = QStringLiteral("  ") + _("Status: ") + FStatus;
  report.Error = FExitCode != TExitCode::Ok;
  report.Interaction = Interactive() ? iaPrompt : iaQuiet;
  report.Asker = &Asker();
  // An exception from the mailer must not skip the wiping and closing below. It becomes a log line
  // and leaves the exit code as it was.
  try {
    (void)SendRunReport(*FLog, FMailSender, FMailBody, report);
  } catch (const std::exception &e) {
    Log(TLogLevel::Short, ErrorPrefix + _("Sending mail") + QStringLiteral(" (") +
                              QString::fromLocal8Bit(e.what()) + u')');
  }
  // The report holds its own mail settings, so they are wiped as well as the run's.
  report.Mail.Password.fill(u'\0');
  report.Mail.CryptKey.fill('\0');
  FMailData.Password.fill(u'\0');
  FMailData.CryptKey.fill('\0');
  FMailMode = mmNone;
  FDecryption.reset();
  FRunPassword.fill('\0');
  FRunPassword.clear();
  FLog->ExitCode = ExitValue(FExitCode);
  FLog->CloseLogFile(FWritesErrorLog && FExitCode != TExitCode::Ok);
  // Released last, so the machine is still kept awake while the end box waits and the mail is
  // sent.
  FAwake.Release();
}

QString ToolJobAction(TAction kind) {
  return kind == taRestore  ? _("Restore files")
         : kind == taVerify ? _("Verify files")
                            : _("Clean-up");
}

qint64 UnixSecondsOf(qint64 fileTime) {
  return fileTime == 0 ? 0 : FileTimeToUnixSeconds(fileTime);
}

void PassProgressRequests(TRunProgress &progress, const std::function<void(bool on)> &pause,
                          const std::function<void()> &cancel) {
  // Takes all waiting requests in one call, so a pause and a cancel made between two timer ticks
  // are both handled, in their order.
  for (TProgressRequest r = progress.TakeRequest(); r != prNone; r = progress.TakeRequest()) {
    switch (r) {
    case prPause:
    case prResume:
      // After a cancel a waiting pause is dropped, so it cannot hold a run that is ending; a
      // resume still passes.
      if (r == prResume || !progress.Stopped()) {
        progress.SetPaused(r == prPause);
        pause(r == prPause);
      }
      break;
    case prCancel:
    case prCancelAll:
      progress.Stop();
      cancel();
      break;
    default:
      break;
    }
  }
}

} // namespace kelbrin
