// The mail report: what reaches the sender, to whom, and that a report that
// cannot be sent is never reported as sent.

#include "RunTestSupport.h"

#include <QFile>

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
};

TEST(RunMail, ReportReachesTheSenderWithTheRecipientsOfItsOutcome) {
  TMailRig m;
  TJobResult r = m.F.Run();
  ASSERT_EQ(m.Sender.Mails.size(), 1u);
  const TRecordingMailSender::TMail &ok = m.Sender.Mails[0];
  EXPECT_EQ(ok.Data.Recipients, "all@example.org");
  EXPECT_EQ(ok.Subject, "Kelbrin Backup: Backup on 2024-03-09 10:00:00");
  const QStringList lines = ok.Text.split("\r\n");
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith(" - Data backup"));
  EXPECT_EQ(lines[1], "  ==> Start: 2024-03-09 10:00:00 - Backup task: task.buj");
  EXPECT_TRUE(ok.Text.contains("\r\n  ==> End: 2024-03-09 10:00:00 - Backup task: task.buj\r\n"));
  EXPECT_TRUE(lines.contains("  Status: OK - Elapsed time: 00:00:00"));
  EXPECT_TRUE(r.Log.contains("  ==> Mail notifications were sent to: all@example.org"));

  // After a failed run the error-only address is added.
  m.F.Model.Settings.BuPreCmd = {m.F.WriteScript("pre.sh", "exit 1\n"), 1, epEnabled};
  r = m.F.Run();
  ASSERT_EQ(m.Sender.Mails.size(), 2u);
  EXPECT_EQ(m.Sender.Mails[1].Data.Recipients, "errors@example.org,all@example.org");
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
  r = m.F.Run();
  EXPECT_TRUE(r.Log.contains("  *** Error during mail delivery (SMTP: smtp.example.org:25)"));
  EXPECT_TRUE(r.Log.contains("      - refused by the test"));
  EXPECT_EQ(r.ExitCode, 0);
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
  run.SendMail(mmAlways, m.F.Model.Settings.MailData, start, start.addSecs(25 * 3600 + 70),
               m.F.Tree.Path("Daily.buj"), "Backup on ", QString(), "  Status: OK", false, iaQuiet);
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

} // namespace
} // namespace kelbrin::test
