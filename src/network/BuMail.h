#pragma once
// Mail reports and the test mail of a task's or job's mail settings
// (TMailData): filling the mailer from the settings, who gets a report, the
// check of the settings and the texts that report a delivery.
//
// Recipient list: addresses joined by ","; a plain entry gets every report,
// "#" only reports after errors, "*" none (it stays in the list). The test
// mail goes to every entry.
//
// The sender: a Sender text without "@" is the From name with ReplyTo as the
// From address; otherwise From is "Kelbrin Backup" <Sender>.
//
// Threads: the functions block while the mail goes out; call them from a
// worker (the run's thread) or accept the wait.

#include "network/mMailer10.h"
#include "task/MailData.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

// The addresses that receive a report (prefixes removed); all ignores the
// prefixes (the test mail).
QStringList SelectMailRecipients(const QString &recipients, bool afterErrors, bool all = false);
TEmailAddress MailFrom(const QString &sender, const QString &replyTo);

// The settings as the mailer's server, TLS mode, sender, extra headers
// ("User-Agent", "Sender", "Reply-To") and the protocol log "KlSmtp.log" in
// the log folder (switched on). Body, subject, recipients and attachments are
// the caller's.
void FillMailer(TmMailer &mailer, const TMailData &mail);

// The first failing check of the settings dialog's OK, or an empty text:
// server, a user name when a password is given (a server without login
// needs none), at least one recipient, an "@" in sender or reply-to.
QString CheckMailSettings(const TMailData &mail);

// "Error during mail delivery (SMTP: host:port)" followed by one line per
// error (" - Could not deliver mail to <address>!" for refused recipients),
// each with the server's reply in parentheses.
QString MailErrorText(const TmMailer &mailer);
// One line per error of the last send, without the server's replies (those
// are in the protocol log): "Could not deliver mail to <address>!" for a
// refused recipient, else the error's text.
QStringList MailErrorLines(const TmMailer &mailer);

// The test mail: to every recipient, with subject "Kelbrin Backup: Mail
// delivery test on <now>". text receives the outcome to show (the failed
// check, the errors, or "Mail notifications were sent to: ..."); logFile the
// protocol log. True when the mail went out.
[[nodiscard]] bool SendTestMail(TmMailer &mailer, const TMailData &mail, QString &text,
                                QString &logFile);

// A run's report through a mailer of its own: subject and text as given
// (placeholders already expanded), the files of attachments (lines as
// TAttachement takes them), recipients chosen by afterErrors. The files of
// mail.Attachments are not added: the run passes every file it wants sent.
// A report after errors goes out with high priority. False with errors
// (MailErrorLines) when any recipient or step failed.
[[nodiscard]] bool SendMailReport(const TMailData &mail, const QString &subject,
                                  const QString &text, const QStringList &attachments,
                                  QStringList &errors, bool afterErrors = false);

} // namespace kelbrin
