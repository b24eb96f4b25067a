// The mail report of a run: its text is collected while the run goes on and
// handed once at the end, with its subject, recipients and attachments, to
// the host's mail sender (the network library sends it).

#include "run/RunMail.h"

#include "foundation/KlDisplayTexts.h"
#include "run/RunReport.h"

#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "store/LocalStore.h"
#include "task/LogPrefixes.h"
#include "task/MailData.h"

#include <QFile>
#include <QFileInfo>

namespace kelbrin {

namespace {

QString MailTime(const QDateTime &time) {
  return DateTimeToStr(time);
}

// The recipients of a report: items starting with "*" are switched off,
// items starting with "#" get only reports of runs with errors.
QString UsedRecipients(const QString &list, bool error) {
  QStringList used;
  for (QString item : list.split(u',')) {
    if (item.isEmpty() || item.startsWith(u'*'))
      continue;
    if (item.startsWith(u'#')) {
      if (!error)
        continue;
      item.remove(0, 1);
    }
    item.replace(QStringLiteral("%username%"), GetLogonUserName(), Qt::CaseInsensitive);
    if (!item.isEmpty())
      used << item;
  }
  return used.join(u',');
}

// "h:nn:ss"; a run longer than a day keeps all its hours.
QString DurationText(const QDateTime &start, const QDateTime &end) {
  const qint64 seconds = qMax<qint64>(0, start.secsTo(end));
  return QString::number(seconds / 3600) + u':' +
         QString::number(seconds / 60 % 60).rightJustified(2, u'0') + u':' +
         QString::number(seconds % 60).rightJustified(2, u'0');
}

} // namespace

QStringList StartRunReport(TMailMode mm, const QDateTime &start, const QString &action,
                           const QString &text) {
  if (mm == mmNone)
    return {};
  QString title = GetTitleWithVersionNumber(4);
  if (!action.isEmpty())
    title += QStringLiteral(" - ") + action;
  return {title, ActionPrefix + _("Start: ") + MailTime(start) + QStringLiteral(" - ") + text};
}

void TRunMail::Begin(const QDateTime &Start, const QString &Action, const QString &Text) {
  FBody = StartRunReport(FMode, Start, Action, Text);
}

void TRunMail::Add(const QString &Line) {
  if (FMode != mmNone)
    FBody << Line;
}

void TRunMail::LogAndAdd(TLogLevel Level, const QString &Line) {
  FLog.WriteToLog(Level, Line);
  Add(Line);
}

bool TRunMail::Send(TMailSender *Sender, const TRunReport &Report) {
  return SendRunReport(FLog, Sender, FBody, Report);
}

namespace {

// The subject of a run's report: the template with its placeholders, or
// the default; a report of a run with errors or a cancel says so, also when
// the template has no place for the status.
QString ReportSubject(const TRunReport &report) {
  const TMailData &AMailData = report.Mail;
  const QDateTime &ATime = report.Start;
  const QDateTime &ETime = report.End;
  const QString &AStat = report.Status;
  QString subject;
  const bool statusShown =
      AMailData.Subject.contains(QLatin1String("%status%"), Qt::CaseInsensitive);
  if (AMailData.Subject.isEmpty()) {
    subject = QStringLiteral("Kelbrin Backup: ") + report.Subject + MailTime(ATime);
  } else {
    const QString values[] = {QFileInfo(report.Task).completeBaseName(),
                              GetLogonUserName(),
                              GetLocalComputerName(),
                              ATime.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                              ETime.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                              DurationText(ATime, ETime),
                              AStat.trimmed(),
                              GetLocalComputerName()};
    static_assert(std::size(values) == MailPlaceholders.size());
    subject = AMailData.Subject;
    for (size_t i = 0; i < MailPlaceholders.size(); ++i)
      subject.replace(MailPlaceholders[i], values[i], Qt::CaseInsensitive);
  }
  if (report.Error && !statusShown && !AStat.trimmed().isEmpty())
    subject += QStringLiteral(" - ") + AStat.trimmed();
  return subject;
}

// The attachments of a report ("path|type" entries): the log (attachLog),
// plain or in a zip archive made beside it (zipName, which the caller
// removes), and the task's own files; each logged.
QStringList ReportAttachments(TBackupLog &Log, const TMailData &AMailData, bool attachLog,
                              QString &zipName) {
  QStringList attachments;
  if (attachLog && !Log.TempLogName.isEmpty() && QFileInfo::exists(Log.TempLogName)) {
    if (AMailData.ZipMode == zmNo) {
      attachments << Log.TempLogName + QStringLiteral("|text/plain; charset=utf-8");
    } else {
      zipName = ReplaceExt(Log.TempLogName, QStringLiteral(".zip"));
      try {
        TZipWrite zip(zipName, QFileInfo(Log.TempLogName).absolutePath(), 0,
                      AMailData.ZipMode == zmEncrypt ? AMailData.CryptKey : QByteArray(), 0, 0);
        zip.SetTempDir(GetProgramTempDir());
        zip.AddFile(Log.TempLogName, true);
        zip.WriteDirectory();
        zip.Close();
        attachments << zipName + QStringLiteral("|zip");
      } catch (const EKlError &e) {
        Log.WriteToLog(TLogLevel::Short,
                       ErrorPrefix + SafeFormat(_("Error creating zip compressed log file as mail "
                                                  "attachment (%s)"),
                                                {e.Message()}));
      }
    }
  }
  for (const QString &item : AMailData.Attachments.split(u',', Qt::SkipEmptyParts)) {
    if (QFileInfo(item.trimmed()).isFile())
      attachments << item.trimmed();
    else
      Log.WriteToLog(TLogLevel::Short,
                     QStringLiteral("      ") +
                         SafeFormat(_("Attachment not found: %s"), {item.trimmed()}));
  }
  // Whoever reads the report can tell from the log what went with it.
  for (const QString &entry : attachments)
    Log.WriteToLog(TLogLevel::Short,
                   QStringLiteral("      ") +
                       SafeFormat(_("Attached file: %s"), {entry.section(u'|', 0, 0)}));

  return attachments;
}

} // namespace

bool SendRunReport(TBackupLog &Log, TMailSender *sender, const QStringList &MailBody,
                   const TRunReport &report) {
  const TMailMode mm = report.Mode;
  const TMailData &AMailData = report.Mail;
  const QString &AText = report.Text;
  const bool Error = report.Error;
  const TInteraction IaMode = report.Interaction;
  Log.CloseMailCopy();
  if (!(mm == mmAlways || (mm == mmError && Error)))
    return true;
  const bool attachLog = AMailData.LogMode == mmAlways || (AMailData.LogMode == mmError && Error);
  if (Log.CurrentLogMode() == lgVerbose) {
    QString line = ActionPrefix +
                   SafeFormat(_("Preparing mail delivery (Mode: %u - SMTP: %s:%u - Security: %s)"),
                              {static_cast<int>(mm) + (Error ? 4 : 0), AMailData.SMTP,
                               AMailData.Port, GetSecureModeName(AMailData.SecureMode)});
    if (attachLog) {
      line += u' ' + _("with attached log");
      if (AMailData.ZipMode != zmNo)
        line += QStringLiteral(" (zip)");
    }
    Log.WriteToLog(TLogLevel::Verbose, line);
  }
  const QString recipients = UsedRecipients(AMailData.Recipients, Error);
  if (recipients.isEmpty()) {
    Log.WriteToLog(TLogLevel::Short,
                   ErrorPrefix +
                       _("No recipients specified to receive a mail after backup without errors"));
    return true;
  }

  const QString subject = ReportSubject(report);
  QString text = MailBody.join(QStringLiteral("\r\n"));
  if (!AText.isEmpty())
    text += QStringLiteral("\r\n") + AText;

  QString zipName;
  const QStringList attachments = ReportAttachments(Log, AMailData, attachLog, zipName);

  QStringList errors;
  bool sent = false;
  if (!sender) {
    // Never reported as sent: the program that runs the backup has no mail
    // delivery. A mail failure does not change the run's result.
    errors << _("This program cannot deliver mail");
  } else {
    TMailData mail = AMailData;
    mail.Recipients = recipients;
    sent = sender->Send(mail, subject, text, attachments, Error, errors);
  }
  if (sent) {
    Log.WriteToLog(TLogLevel::Short,
                   ActionPrefix +
                       SafeFormat(_("Mail notifications were sent to: %s"), {recipients}));
  } else {
    const QString failure =
        SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"), {AMailData.SMTP, AMailData.Port});
    Log.WriteToLog(TLogLevel::Short, ErrorPrefix + failure);
    // The details only in a verbose log; the server's replies are in the
    // protocol log.
    if (Log.CurrentLogMode() == lgVerbose)
      for (const QString &line : errors)
        Log.WriteToLog(TLogLevel::Short, QStringLiteral("      - ") + line);
    if ((IaMode == iaPrompt || IaMode == iaErrorPrompt) && report.Asker && report.Asker->CanAsk())
      report.Asker->MessageDialog(failure, mtError);
  }
  if (!zipName.isEmpty())
    (void)DeleteLocalFile(zipName); // the run's own, in its private folder
  return sent;
}

} // namespace kelbrin
