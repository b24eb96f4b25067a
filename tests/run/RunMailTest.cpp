// The mail report: what reaches the sender, to whom, and that a report that
// cannot be sent is never reported as sent.

#include "RunTestSupport.h"

#include "common/NetTestServers.h"
#include "network/BuMail.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

struct TMailRig {
  TRunFixture F;
  TRecordingMailSender Sender;
  TMailRig() {
    F.AddSource("src").Selected = false;
    F.Model.Settings.MailMode = mmAlways;
    F.Model.Settings.MailData.SMTP = "smtp.example.org";
    F.Model.Settings.MailData.Recipients = "*off@example.org,#errors@example.org,all@example.org";
    F.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(10, 0, 0));
    F.Host.Mailer = &Sender;
  }
  // Reports of the selected source go through sender to the server on
  // 127.0.0.1 at port.
  TMailData &SendTo(TMailSender &sender, quint16 port) {
    F.Host.Mailer = &sender;
    F.Model.Dirs.front().Selected = true;
    TMailData &mail = F.Model.Settings.MailData;
    mail.SMTP = "127.0.0.1";
    mail.Port = port;
    return mail;
  }
};

TEST(RunMail, ReportReachesTheSenderWithTheRecipientsOfItsOutcome) {
  TMailRig m;
  ProgramContext().ProgramVersionInfo.InternalName = "Kelbrin Backup";
  ProgramContext().ProgramVersionInfo.Version = "6.0.0.0";
  ProgramContext().NativeProcess64 = true;
  TJobResult r = m.F.Run();
  ASSERT_EQ(m.Sender.Mails.size(), 1u);
  const TRecordingMailSender::TMail &ok = m.Sender.Mails[0];
  EXPECT_EQ(ok.Data.Recipients, "all@example.org");
  EXPECT_EQ(ok.Subject, "Kelbrin Backup: Backup on 2024-03-09 10:00:00");
  EXPECT_FALSE(ok.HighPriority);
  const QStringList lines = ok.Text.split("\r\n");
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], "Kelbrin Backup - 64-bit (6.0.0.0) - Data backup");
  EXPECT_EQ(lines[1], "  ==> Start: 2024-03-09 10:00:00 - Backup task: task.buj");
  EXPECT_TRUE(r.Log.contains("Kelbrin Backup - 64-bit (6.0.0.0) [03] - Data backup\r\n")) << r.Log;
  EXPECT_TRUE(ok.Text.contains("\r\n  ==> End: 2024-03-09 10:00:00 - Backup task: task.buj\r\n"));
  EXPECT_TRUE(lines.contains("  Status: OK - Elapsed time: 00:00:00"));
  EXPECT_TRUE(r.Log.contains("  ==> Mail notifications were sent to: all@example.org"));

  // After a failed run the error-only address is added.
  m.F.Model.Settings.BuPreCmd = {m.F.WriteScript("pre.sh", "exit 1\n"), 1, epEnabled};
  r = m.F.Run();
  ASSERT_EQ(m.Sender.Mails.size(), 2u);
  EXPECT_EQ(m.Sender.Mails[1].Data.Recipients, "errors@example.org,all@example.org");
  EXPECT_TRUE(m.Sender.Mails[1].HighPriority);
  EXPECT_TRUE(m.Sender.Mails[1].Text.contains("Backup was canceled!"));
}

TEST(RunMail, AReportThatCannotGoIsNeverReportedAsSent) {
  TMailRig m;
  m.F.Host.Mailer = nullptr;
  TJobResult r = m.F.Run();
  EXPECT_TRUE(r.Log.contains("  *** Error during mail delivery (SMTP: smtp.example.org:25)"));
  EXPECT_TRUE(r.Log.contains("      - This program cannot deliver mail"));
  EXPECT_FALSE(r.Log.contains("were sent"));
  EXPECT_EQ(r.ExitCode, 0); // the backup itself went well

  m.F.Host.Mailer = &m.Sender;
  m.Sender.Succeeds = false;
  m.Sender.Errors = {"Could not deliver mail to all@example.org!", "refused by the test"};
  r = m.F.Run();
  EXPECT_TRUE(r.Log.contains("  *** Error during mail delivery (SMTP: smtp.example.org:25)\r\n"
                             "      - Could not deliver mail to all@example.org!\r\n"
                             "      - refused by the test\r\n"))
      << r.Log;
  EXPECT_EQ(r.ExitCode, 0);

  // The details only in a verbose log.
  m.F.Model.Settings.TaskProtMode = 2;
  r = m.F.Run();
  EXPECT_TRUE(r.Log.contains("  *** Error during mail delivery (SMTP: smtp.example.org:25)"));
  EXPECT_FALSE(r.Log.contains("      - ")) << r.Log;
}

TEST(RunMail, OnlyOnErrorsAndOnlyToRecipientsLeft) {
  TMailRig m;
  m.F.Model.Settings.MailMode = mmError;
  TJobResult r = m.F.Run();
  EXPECT_TRUE(m.Sender.Mails.empty());
  EXPECT_FALSE(r.Log.contains("Mail notifications"));
  EXPECT_FALSE(r.Log.contains("mail delivery"));

  m.F.Model.Settings.MailMode = mmAlways;
  m.F.Model.Settings.MailData.Recipients = "*off@example.org,#errors@example.org";
  r = m.F.Run();
  EXPECT_TRUE(m.Sender.Mails.empty());
  EXPECT_TRUE(r.Log.contains(
      "  *** No recipients specified to receive a mail after backup without errors"));
}

TEST(RunMail, SubjectPlaceholdersKeepTheHoursOfALongRun) {
  TMailRig m;
  m.F.Model.Settings.MailData.Subject = "%TaskName% %duration% %status%";
  TBackupRun &run = m.F.StepRun();
  const QDateTime start(QDate(2024, 3, 9), QTime(23, 59, 30));
  Parts(run).SendReport({mmAlways, m.F.Model.Settings.MailData, start,
                         start.addSecs(25 * 3600 + 70), m.F.Tree.Path("Daily.buj"), "Backup on ",
                         QString(), "  Status: OK", false, iaQuiet});
  ASSERT_EQ(m.Sender.Mails.size(), 1u);
  EXPECT_EQ(m.Sender.Mails[0].Subject, "Daily 25:01:10 Status: OK");
}

TEST(RunMailInterop, LogAttachedAsZip) {
  KELBRIN_REQUIRE_TOOL("unzip");
  TMailRig m;
  m.F.Model.Settings.MailData.LogMode = mmAlways;
  m.F.Model.Settings.MailData.ZipMode = zmYes;
  m.F.Run();
  ASSERT_EQ(m.Sender.Mails.size(), 1u);
  ASSERT_EQ(m.Sender.Mails[0].Attachments.size(), 1);
  EXPECT_TRUE(m.Sender.Mails[0].Attachments[0].endsWith(".zip|zip"));
  const QString zip = m.F.Tree.WriteFile("log.zip", m.Sender.AttachmentData[0]);
  const TToolResult list = RunTool("unzip", {"-p", zip});
  EXPECT_EQ(list.ExitCode, 0);
  EXPECT_TRUE(list.Out.contains("  ==> Start: 2024-03-09 10:00:00")) << list.Out;
}

// A report of a run with errors or a cancel says so in its subject whatever
// the subject's template; every attached file is named in the log; a report
// that cannot go is a warning of the run.
TEST(RunMail, SubjectSaysErrorsAttachmentsAreNamedAndAFailureIsAWarning) {
  TMailRig m;
  m.F.Model.Settings.MailData.Subject = "Nightly %taskname%";
  m.F.Model.Settings.MailData.LogMode = mmAlways;
  const QString extra = m.F.Tree.WriteFile("notes.txt", "notes");
  m.F.Model.Settings.MailData.Attachments = extra + ",/no/such/file.txt";
  TBackupRun &run = m.F.StepRun();
  const QDateTime start(QDate(2024, 3, 9), QTime(10, 0, 0));
  Parts(run).SendReport({mmAlways, m.F.Model.Settings.MailData, start, start,
                         m.F.Tree.Path("Daily.buj"), "Backup on ", QString(),
                         "  Status: Canceled by user", true, iaQuiet});
  ASSERT_EQ(m.Sender.Mails.size(), 1u);
  EXPECT_EQ(m.Sender.Mails[0].Subject, "Nightly Daily - Status: Canceled by user");
  m.F.Model.Settings.MailData.Subject.clear();
  m.Sender.Succeeds = false;
  Parts(run).SendReport({mmAlways, m.F.Model.Settings.MailData, start, start,
                         m.F.Tree.Path("Daily.buj"), "Backup on ", QString(),
                         "  Status: 2 errors during backup", true, iaQuiet});
  ASSERT_EQ(m.Sender.Mails.size(), 2u);
  EXPECT_EQ(m.Sender.Mails[1].Subject,
            "Kelbrin Backup: Backup on 2024-03-09 10:00:00 - Status: 2 errors during backup");
  EXPECT_EQ(run.Results().Counters().WarningCount, 1);
  const QString log = m.F.StepLog();
  EXPECT_TRUE(log.contains("      Attached file: " + extra)) << log;
  EXPECT_TRUE(log.contains("      Attachment not found: /no/such/file.txt")) << log;
  EXPECT_TRUE(log.contains("  *** Error during mail delivery (SMTP: smtp.example.org:25)")) << log;
}

// The mailer of the network library as the program's mail sender.
class TSmtpMailSender : public TMailSender {
public:
  bool Send(const TMailData &mail, const QString &subject, const QString &text,
            const QStringList &attachments, bool error, QStringList &errors) override {
    return SendMailReport(mail, subject, text, attachments, errors, error);
  }
};

// Reports as a real SMTP server (aiosmtpd) receives them: after every run or
// only after errors, to the recipients of the outcome, with the log attached
// as text or zipped with a password, with the subject's placeholders, and a
// refused recipient that makes the report fail without changing the run's
// result. The protocol log never holds the password.
TEST(RunMailInterop, ReportsAsARealServerReceivesThem) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree spool;
  TScriptServer smtp;
  ASSERT_TRUE(smtp.Start("smtp_server.py", {"--out", spool.Path(), "--user", "anna", "--password",
                                            "mail-secret", "--reject", "gone@example.org"}))
      << smtp.Error();
  TMailRig m;
  TSmtpMailSender sender;
  TMailData &mail = m.SendTo(sender, smtp.Port());
  mail.Username = "anna";
  mail.Password = "mail-secret";
  mail.Sender = "Nightly Backup";
  mail.ReplyTo = "admin@example.org";
  mail.CryptKey = "zip secret";
  auto received = [&](QString &rcpt) {
    const QString event = smtp.WaitFor("MAIL ");
    EXPECT_FALSE(event.isEmpty());
    rcpt = event.section("rcpt=", 1);
    return ParseMail(event.section(u' ', 1, 1));
  };
  auto subjectOf = [](const QJsonObject &message) {
    return message["headers"].toObject()["Subject"].toArray().at(0).toString();
  };

  // After a run without errors, the log as a text attachment.
  m.F.Model.Settings.MailMode = mmAlways;
  mail.Recipients = "ok@example.org,#err@example.org,*off@example.org";
  mail.Subject = "%taskname%: %status%";
  mail.LogMode = mmAlways;
  mail.ZipMode = zmNo;
  TJobResult r = m.F.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(r.Log.contains("  ==> Mail notifications were sent to: ok@example.org")) << r.Log;
  // The protocol log only when the preferences ask for it.
  EXPECT_FALSE(QFileInfo::exists(m.F.Tree.Path("logs/KlSmtp.log")));
  EXPECT_TRUE(r.Log.contains("      Attached file: ")) << r.Log;
  QString rcpt;
  QJsonObject message = received(rcpt);
  EXPECT_EQ(rcpt, "ok@example.org");
  EXPECT_EQ(subjectOf(message), "task: Status: OK");
  EXPECT_FALSE(message["headers"].toObject().contains("X-Priority"));
  EXPECT_TRUE(message["body"].toString().contains("  Status: OK - Elapsed time: "))
      << message["body"].toString();
  QJsonArray attached = message["attachments"].toArray();
  ASSERT_EQ(attached.size(), 1);
  EXPECT_TRUE(QByteArray::fromBase64(attached[0].toObject()["data"].toString().toLatin1())
                  .contains("  ==> Start: 2024-03-09 10:00:00"));

  // Only after errors: none for this run, one for the next.
  m.F.Model.Settings.MailMode = mmError;
  r = m.F.Run();
  EXPECT_FALSE(r.Log.contains("Mail notifications")) << r.Log;
  m.F.Model.Dirs.push_back(m.F.Model.Dirs.front());
  m.F.Model.Dirs.back().SPath = m.F.Model.Dirs.back().VPath = m.F.Tree.Path("gone");
  mail.Subject.clear();
  mail.LogMode = mmError;
  mail.ZipMode = zmEncrypt;
  r = m.F.Run();
  EXPECT_EQ(r.ExitCode, 3) << r.Log;
  message = received(rcpt);
  EXPECT_EQ(rcpt, "ok@example.org,err@example.org");
  EXPECT_EQ(subjectOf(message),
            "Kelbrin Backup: Backup on 2024-03-09 10:00:00 - Status: 1 error during backup");
  EXPECT_EQ(message["headers"].toObject()["X-Priority"].toArray().at(0).toString(), "2 (High)");
  attached = message["attachments"].toArray();
  ASSERT_EQ(attached.size(), 1);
  const QString zip = m.F.Tree.WriteFile(
      "report.zip", QByteArray::fromBase64(attached[0].toObject()["data"].toString().toLatin1()));
  const TToolResult unpacked = RunTool("7z", {"x", "-so", "-pzip secret", zip});
  EXPECT_EQ(unpacked.ExitCode, 0);
  EXPECT_TRUE(unpacked.Out.contains("Directory \"" + m.F.Tree.Path("gone").toUtf8()))
      << unpacked.Out;

  // A refused recipient: logged, a warning, the run's own result stays.
  m.F.Model.Dirs.pop_back();
  m.F.Model.Settings.MailMode = mmAlways;
  mail.Recipients = "gone@example.org,ok@example.org";
  ProgramContext().ProgSettings.OtherSettings.SMTPLog = true;
  r = m.F.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(r.Log.contains(
      QString("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(mail.Port)))
      << r.Log;
  EXPECT_TRUE(r.Log.contains("      - Could not deliver mail to gone@example.org!\r\n")) << r.Log;
  (void)received(rcpt);
  EXPECT_EQ(rcpt, "ok@example.org");
  const QByteArray protocol = m.F.Tree.ReadFile("logs/KlSmtp.log");
  EXPECT_TRUE(protocol.contains("AUTH")) << protocol;
  EXPECT_FALSE(protocol.contains("mail-secret"));
  EXPECT_FALSE(protocol.contains(QByteArray("mail-secret").toBase64()));
  EXPECT_FALSE(protocol.contains(QByteArray("\0anna\0mail-secret", 17).toBase64()));
  ProgramContext().ProgSettings.OtherSettings.SMTPLog = false;
}

// A server that answers EHLO for ever: the report fails as any other that
// cannot go, the run ends, and its own result stays.
TEST(RunMailInterop, AServerThatNeverStopsTalkingFailsTheReportNotTheRun) {
  TScriptServer smtp;
  ASSERT_TRUE(smtp.Start("scripted_smtp.py", {"--mode", "endless-ehlo"})) << smtp.Error();
  TMailRig m;
  TSmtpMailSender sender;
  TMailData &mail = m.SendTo(sender, smtp.Port());
  mail.Recipients = "ok@example.org";
  const TJobResult r = m.F.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(r.Log.contains(
      QString("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(mail.Port)))
      << r.Log;
  EXPECT_FALSE(r.Log.contains("were sent"));
}

} // namespace
} // namespace kelbrin::test
