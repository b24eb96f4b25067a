#pragma once
// What the program around a backup run supplies: the values of its command
// line, the process exit code, the automatic tasks, the tray display and
// the mail sender. The default implementation keeps the exit code and has no
// automatic tasks, tray or mailer; the programs derive their own.
//
// Called from the run's thread.

#include "foundation/BuConsts.h"
#include "task/MailData.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelbrin {

// Values of the command line that the run reads.
struct TRunCommandLine {
  // Program that started the run: 0 none, 1 the system scheduler (option
  // "sched" or "startapp:scheduler"), 2 KlMailBackup, 3 KlStarter, 4 KlPlaner,
  // 5 KlMon.
  int StartedBy = 0;
  int WaitTime = 5; // seconds of self-closing boxes (option "wait", else AutoWaitTime)
  int SpecMode = 0; // option "mode": 1 full, 2 differential, 3 incremental
  bool HasTmPeriod = false;
  TTimePeriod CmdTmPeriod; // option for the time slot (tmPrompt, tmError included)
  QString BuDir;           // option "backupdir": sub-folder of the destination
};

// Sends a finished mail report (the network library implements it).
class TMailSender {
public:
  virtual ~TMailSender();
  // Sends text with the attachments; false with errorText when it failed.
  virtual bool Send(const TMailData &mail, const QString &subject, const QString &text,
                    const QStringList &attachments, QString &errorText) = 0;
};

class TRunHost {
public:
  virtual ~TRunHost();

  TRunCommandLine CommandLine;
  std::vector<TAutoTask> AutoTasks; // index = automatic task number - 1
  bool DownTask = false;            // the run ends the session
  bool DelTemp = true;              // remove temporary files of failed copies

  // The process exit code: the run sets it, reads it back and the program
  // ends with it.
  virtual void SetExitCode(int code, int taskNr);
  virtual int ExitCode() const { return FExitCode; }
  int FailedTask() const { return FFailedTask; }
  // The tray tip while a run works; nothing by default.
  virtual void SetProgressInfo(const QString &action, const QString &name, int percent);
  virtual void StartIconAnimate(QChar kind);
  virtual void StopIconAnimate(bool isBackup);
  // The sender of mail reports; nullptr when the program has none.
  virtual TMailSender *MailSender() { return nullptr; }

private:
  int FExitCode = 0;
  int FFailedTask = 0;
};

} // namespace kelbrin
