/*
 * Turns a task's mail settings into a ready mailer and sends test mails and run reports with it.
 * Both senders choose their addresses with SelectMailRecipients and fill the server, sender and
 * header fields through FillMailer, then add subject, body and attachments themselves. The test
 * mail checks the settings first and returns a text to show; the report returns its errors as
 * separate lines. Both switch the protocol log off again after sending.
 */
#include "network/BuMail.h"

#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include "KelbrinVersion.h"

#include <QDateTime>
#include <QLocale>

namespace kelbrin {

namespace {

QString ProgramName() {
  return QStringLiteral("Kelbrin Backup");
}

// The pass phrase of the program's client key: [Security] ClientKeyPassword
// of the shared settings file; empty when it is not set.
QByteArray ClientKeyPassword() {
  // A settings file that cannot be read counts as one without a pass phrase; the mail is still
  // tried.
  try {
    const TMemIniFile cfg(ProgramContext().CfgFileName);
    return cfg
        .ReadString(QStringLiteral("Security"), QStringLiteral("ClientKeyPassword"), QString())
        .toUtf8();
  } catch (const std::exception &) {
    return QByteArray();
  }
}

} // namespace

// For "A,#B,*C" a normal report goes to A, a report after errors to A and B, and with all set the
// result is A, B and C. Empty entries are dropped, and so is a prefix with nothing behind it.
QStringList SelectMailRecipients(const QString &recipients, bool afterErrors, bool all) {
  QStringList out;
  for (QString item : recipients.split(u',', Qt::SkipEmptyParts)) {
    item = item.trimmed();
    if (item.isEmpty())
      continue;
    const QChar prefix = item.front();
    if (prefix == u'#' || prefix == u'*') {
      item.remove(0, 1);
      if (!all && (prefix == u'*' || !afterErrors))
        continue;
    }
    // Trimmed a second time because blanks may follow the prefix, as in "# B".
    if (!item.trimmed().isEmpty())
      out << item.trimmed();
  }
  return out;
}

// The result is a name and an address, in that order. A sender without "@" can only be the name,
// so replyTo has to supply the address; CheckMailSettings makes sure that one of the two holds an
// "@".
TEmailAddress MailFrom(const QString &sender, const QString &replyTo) {
  if (!sender.contains(u'@'))
    return {sender, replyTo};
  return {ProgramName(), sender};
}

// writeLog: the protocol log "KlSmtp.log" (a test mail always writes it, the
// reports of runs only when the preferences ask for it).
void FillMailer(TmMailer &mailer, const TMailData &mail, bool writeLog) {
  mailer.Host = mail.SMTP;
  mailer.Port = mail.Port;
  mailer.UserId = mail.Username;
  mailer.Password = mail.Password;
  mailer.SetSecureTransfer(mail.SecureMode);
  mailer.HeloName = QStringLiteral("KelbrinBackup");
  mailer.SetLogname(GetLogDir() + QStringLiteral("KlSmtp.log"));
  mailer.SetWriteLogFile(writeLog);
  mailer.From = MailFrom(mail.Sender, mail.ReplyTo);
  // The mailer may have been used before; without this its old headers would be sent along with
  // the new ones.
  mailer.ClearExtraHeaders();
  mailer.AddExtraHeader(QStringLiteral("User-Agent"), GetTitleWithVersionNumber(3));
  // Reads the address that MailFrom has just put into From, so From must be set before this line.
  mailer.AddExtraHeader(QStringLiteral("Sender"), mailer.From.Address);
  if (!mail.ReplyTo.isEmpty())
    mailer.AddExtraHeader(QStringLiteral("Reply-To"), mail.ReplyTo);
}

QString CheckMailSettings(const TMailData &mail) {
  if (mail.SMTP.trimmed().isEmpty())
    return _("Please specify an SMTP server!");
  // A relay that takes mail without a login needs no user name; a password
  // without one would never be used.
  if (mail.Username.trimmed().isEmpty() && !mail.Password.isEmpty())
    return _("Please specify a user name!");
  // Entries with any prefix count here, so a list holding only "*" entries passes, although
  // reports then go to nobody.
  if (SelectMailRecipients(mail.Recipients, true, true).isEmpty())
    return _("Please specify at least one recipient!");
  if (!mail.Sender.contains(u'@') && !mail.ReplyTo.contains(u'@'))
    return _("Please specify a valid reply address!");
  return QString();
}

namespace {

QString MailErrorLine(const TSendError &e) {
  // For a refused recipient ErrMsg holds just the address, which is put into a sentence; for other
  // errors it is already the whole text.
  return e.ErrType == seFailedRecipient ? _("Could not deliver mail to %1!").arg(e.ErrMsg)
                                        : e.ErrMsg;
}

} // namespace

QString MailErrorText(const TmMailer &mailer) {
  QString text = _("Error during mail delivery (SMTP: %1:%2)").arg(mailer.Host).arg(mailer.Port);
  for (const TSendError &e : mailer.ErrorList())
    text += QStringLiteral("\r\n - ") + MailErrorLine(e) +
            (e.Reply.isEmpty() ? QString() : QStringLiteral(" (") + e.Reply + u')');
  return text;
}

QStringList MailErrorLines(const TmMailer &mailer) {
  QStringList lines;
  for (const TSendError &e : mailer.ErrorList())
    lines << MailErrorLine(e);
  return lines;
}

// The mailer belongs to the caller and may carry an earlier mail, so body, copy lists and
// attachments are cleared. When the settings check fails, nothing is sent and logFile stays empty;
// after a failed delivery it still names the log.
bool SendTestMail(TmMailer &mailer, const TMailData &mail, QString &text, QString &logFile) {
  text = CheckMailSettings(mail);
  logFile.clear();
  if (!text.isEmpty())
    return false;
  FillMailer(mailer, mail, true);
  mailer.ClearBody();
  mailer.Subject = ProgramName() + QStringLiteral(": ") + _("Mail delivery test on ") +
                   DateTimeToStr(QDateTime::currentDateTime());
  mailer.AddToBody(_("This is a test mail from %1 (%2)")
                       .arg(ProgramName(), QStringLiteral(KELBRIN_VERSION_TEXT)));
  mailer.Recipients.SetEMailAddresses(SelectMailRecipients(mail.Recipients, true, true).join(u','));
  mailer.CCList.Clear();
  mailer.BCCList.Clear();
  mailer.Attachments.Clear();
  const bool sent = mailer.Send();
  mailer.SetWriteLogFile(false);
  logFile = mailer.Logname();
  if (!sent) {
    text = MailErrorText(mailer);
    return false;
  }
  // Puts each address on a line of its own for the message box.
  text = _("Mail notifications were sent to: %1")
             .arg(mailer.Recipients.EMailAddresses().replace(QStringLiteral(", "),
                                                             QStringLiteral(",\r\n")));
  return true;
}

bool SendMailReport(const TMailData &mail, const QString &subject, const QString &text,
                    const QStringList &attachments, QStringList &errors, bool afterErrors) {
  errors.clear();
  const QStringList to = SelectMailRecipients(mail.Recipients, afterErrors);
  if (to.isEmpty())
    return true; // nobody wants this report
  TmMailer mailer(ProgramContext().ProgramPath, QStringLiteral("kelbackroot.pem"),
                  QStringLiteral("kelback.crt"), QStringLiteral("kelback.key"),
                  ClientKeyPassword());
  FillMailer(mailer, mail, ProgramContext().ProgSettings.OtherSettings.SMTPLog);
  mailer.ContentType = ctUtf8;
  // One refused address must not keep the report from the other recipients.
  mailer.ContinueOnFailedRecipient = true;
  mailer.Priority = afterErrors ? mpHigh : mpNormal;
  mailer.Subject = subject;
  mailer.Body = text.split(u'\n');
  mailer.Recipients.SetEMailAddresses(to.join(u','));
  mailer.Attachments.AttachedFiles = attachments;
  // The errors are read from the mailer after the log is switched off and before the local mailer
  // goes out of scope.
  const bool sent = mailer.Send();
  mailer.SetWriteLogFile(false);
  if (!sent)
    errors = MailErrorLines(mailer);
  return sent;
}

} // namespace kelbrin
