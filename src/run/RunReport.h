#pragma once
// The mail report of a run (a backup, restore, verify or clean-up): its text
// is collected while the run goes on and handed once at the end, with its
// subject, recipients and attachments (the log's mail copy, zipped when the
// mail settings ask), to a mail sender. A failed delivery is logged; it never
// changes the run's own result.
//
// Called from the run's thread.

#include "foundation/BuConsts.h"
#include "task/MailData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelbrin {

class TBackupLog;
class TMailSender;

// The first lines of a report: the program's title with the action, and the
// start line with the time and text. Empty for mmNone.
QStringList StartRunReport(TMailMode mm, const QDateTime &start, const QString &action,
                           const QString &text);

struct TRunReport {
  TMailMode Mode = mmNone;
  TMailData Mail;
  QDateTime Start, End;
  QString Task;    // the task or job file (its base name fills "%taskname%")
  QString Subject; // the subject's prefix when the mail settings give none ("Backup on ")
  QString Text;    // the last lines of the body
  QString Status;  // "  Status: ..."
  bool Error = false;
  TInteraction Interaction = iaQuiet;
  // Who is shown a failed delivery (nullptr: nobody).
  TUserInteraction *Asker = nullptr;
};

// Closes the mail copy of log and, when the report's mode asks for it, sends
// body and report through sender (nullptr: this program delivers no mail).
// False only when a delivery was tried and failed (the caller counts a
// warning); a report that is not due or has no recipients is true.
bool SendRunReport(TBackupLog &log, TMailSender *sender, const QStringList &body,
                   const TRunReport &report);

// The sender that delivers through the network library's mailer (one for
// the process; it holds no state).
TMailSender &NetworkMailSender();

} // namespace kelbrin
