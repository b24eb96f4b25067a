#pragma once
// The mail report of one backup run: its text is collected while the run
// goes on (only when the task's mail mode asks for a report) and handed once
// at the end to a mail sender (RunReport.h). It knows of its run only the
// log and the task's mail mode.
//
// Threads: the run's thread.

#include "foundation/BuConsts.h"
#include "task/BackupLog.h"
#include "task/MailData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelbrin {

class TBackupLog;
class TMailSender;
struct TRunReport;

class TRunMail {
public:
  // Mode: the task's mail mode, read at each line (the run's settings).
  TRunMail(TBackupLog &Log, const TMailMode &Mode) : FLog(Log), FMode(Mode) {}

  // A run begins: the report's first lines (the title with the action, the
  // start line with its time and text), or none without a report.
  void Begin(const QDateTime &Start, const QString &Action, const QString &Text);
  // One more line of the report; nothing without a report.
  void Add(const QString &Line);
  // One line to the log at the level and to the report.
  void LogAndAdd(TLogLevel Level, const QString &Line);
  // Closes the log's mail copy and, when the report's mode asks for it,
  // hands the report to Sender (nullptr: the program delivers no mail).
  // False only when a delivery was tried and failed.
  [[nodiscard]] bool Send(TMailSender *Sender, const TRunReport &Report);
  const QStringList &Body() const { return FBody; }

private:
  TBackupLog &FLog;
  const TMailMode &FMode;
  QStringList FBody;
};

} // namespace kelbrin
