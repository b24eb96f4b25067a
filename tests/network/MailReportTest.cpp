/*
 * Checks how mail reports choose recipients and sender, how settings are validated, and what
 * reaches an SMTP server. The first tests work on plain values; the fixture's tests deliver to a
 * script server on the loopback interface and read back the mail it stored. One temporary folder
 * takes both the stored mails and the protocol log, because the fixture points the program's
 * settings folder there. After each delivery Received() must run before FRcpt is looked at, as it
 * waits for the server's event and fills that field.
 */
#include "network/BuMail.h"

#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(MailReport, RecipientsBySenderRuleAndPrefix) {
  const QString list = QStringLiteral(" a@x.org,#b@x.org,,*c@x.org ");
  // An address without a prefix is chosen in each of these calls, "#" only when the second
  // argument is true. Blanks and empty entries drop out, and the prefix is not part of the result.
  EXPECT_EQ(SelectMailRecipients(list, false), QStringList{QStringLiteral("a@x.org")});
  EXPECT_EQ(SelectMailRecipients(list, true), (QStringList{"a@x.org", "b@x.org"}));
  // The third argument takes the whole list, so "#" addresses come along although the second is
  // false.
  EXPECT_EQ(SelectMailRecipients(list, false, true),
            (QStringList{"a@x.org", "b@x.org", "c@x.org"}));

  // A sender that is no address serves as the display name, and the reply address becomes the
  // sending address. A sender that is an address is used as such, under the program's name.
  const TEmailAddress named = MailFrom(QStringLiteral("Backup Server"), QStringLiteral("r@x.org"));
  EXPECT_EQ(named.Name, QStringLiteral("Backup Server"));
  EXPECT_EQ(named.Address, QStringLiteral("r@x.org"));
  const TEmailAddress plain = MailFrom(QStringLiteral("s@x.org"), QStringLiteral("r@x.org"));
  EXPECT_EQ(plain.Name, QStringLiteral("Kelbrin Backup"));
  EXPECT_EQ(plain.Address, QStringLiteral("s@x.org"));
}

TEST(MailReport, SettingsCheckNamesTheFirstMissingPiece) {
  TMailData ok;
  ok.SMTP = QStringLiteral("mail.x.org");
  ok.Username = QStringLiteral("u");
  // A "*" address alone satisfies the check, even though an ordinary report would not choose it.
  ok.Recipients = QStringLiteral("*a@x.org");
  ok.Sender = QStringLiteral("Backups");
  ok.ReplyTo = QStringLiteral("r@x.org");
  // An empty message means the settings are complete.
  EXPECT_EQ(CheckMailSettings(ok), QString());
  const struct {
    void (*Change)(TMailData &);
    const char *Message;
  } cases[] = {
      {[](TMailData &d) { d.SMTP.clear(); }, "Please specify an SMTP server!"},
      {[](TMailData &d) {
         // A blank name counts as none, and a password without a name is an error. The next case
         // clears the name with no password set, which is accepted.
         d.Username = QStringLiteral(" ");
         d.Password = QStringLiteral("secret");
       },
       "Please specify a user name!"},
      {[](TMailData &d) { d.Username.clear(); }, ""}, // a relay without login
      {[](TMailData &d) { d.Recipients = QStringLiteral(",#,"); },
       "Please specify at least one recipient!"},
      {[](TMailData &d) { d.ReplyTo = QStringLiteral("nobody"); },
       "Please specify a valid reply address!"},
  };
  for (const auto &c : cases) {
    // Each case starts from a fresh copy of the good settings, so its one change alone decides the
    // message.
    TMailData d = ok;
    c.Change(d);
    EXPECT_EQ(CheckMailSettings(d), QString::fromLatin1(c.Message));
  }
}

class MailReportServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FServer.Start(QStringLiteral("smtp_server.py"),
                              {QStringLiteral("--out"), FTree.Path(), QStringLiteral("--reject"),
                               QStringLiteral("gone@x.org")}))
        << FServer.Error();
    FMail.SMTP = QStringLiteral("127.0.0.1");
    FMail.Port = FServer.Port();
    // A relay without login: no user name, no password, no authentication.
    FMail.Sender = QStringLiteral("Nightly Backup");
    FMail.ReplyTo = QStringLiteral("admin@x.org");
    FSavedSettingsFolder = ProgramContext().SettingsFolder; // the log folder
    ProgramContext().SettingsFolder = FTree.Path() + u'/';
  }
  void TearDown() override { ProgramContext().SettingsFolder = FSavedSettingsFolder; }
  // Takes one mail per call, in the order sent. The event reads "MAIL", the stored mail, then
  // "rcpt=" with the accepted addresses: the second field goes to ParseMail, the text after
  // "rcpt=" to FRcpt.
  QJsonObject Received() {
    const QString event = FServer.WaitFor(QStringLiteral("MAIL "));
    EXPECT_FALSE(event.isEmpty());
    FRcpt = event.section(QStringLiteral("rcpt="), 1);
    return test::ParseMail(event.section(u' ', 1, 1));
  }

  test::TTempTree FTree;
  test::TScriptServer FServer;
  TMailData FMail;
  QString FRcpt;
  QString FSavedSettingsFolder;
};

TEST_F(MailReportServerTest, TestMailGoesToEveryListedRecipient) {
  test::TProgramGuard program;
  ProgramContext().ProgramVersionInfo.InternalName = QStringLiteral("Kelbrin Backup");
  ProgramContext().ProgramVersionInfo.Version = QStringLiteral("6.0.0.0");
  ProgramContext().NativeProcess64 = true;
  FMail.Recipients = QStringLiteral("a@x.org,#b@x.org,*c@x.org");
  TmMailer mailer;
  QString text, log;
  ASSERT_TRUE(SendTestMail(mailer, FMail, text, log)) << text;
  // A test mail ignores the prefixes, so that each listed address is tried, and the text names
  // them one per line.
  EXPECT_EQ(text,
            QStringLiteral("Mail notifications were sent to: a@x.org,\r\nb@x.org,\r\nc@x.org"));
  EXPECT_EQ(log, FTree.Path(QStringLiteral("KlSmtp.log")));
  EXPECT_TRUE(FTree.ReadFile(QStringLiteral("KlSmtp.log")).contains("> RCPT TO:<c@x.org>"));
  const QJsonObject mail = Received();
  EXPECT_EQ(FRcpt, QStringLiteral("a@x.org,b@x.org,c@x.org"));
  const QJsonObject h = mail[QStringLiteral("headers")].toObject();
  // The sender setting holds only a name, so the address in From and Sender is the reply address.
  EXPECT_EQ(h[QStringLiteral("From")].toArray().at(0).toString(),
            QStringLiteral("Nightly Backup <admin@x.org>"));
  EXPECT_EQ(h[QStringLiteral("Sender")].toArray().at(0).toString(), QStringLiteral("admin@x.org"));
  EXPECT_EQ(h[QStringLiteral("Reply-To")].toArray().at(0).toString(),
            QStringLiteral("admin@x.org"));
  EXPECT_EQ(h[QStringLiteral("User-Agent")].toArray().at(0).toString(),
            QStringLiteral("Kelbrin Backup - 64-bit (6.0.0)"));
  EXPECT_TRUE(h[QStringLiteral("Subject")].toArray().at(0).toString().startsWith(
      QStringLiteral("Kelbrin Backup: Mail delivery test on ")));
  EXPECT_TRUE(mail[QStringLiteral("body")].toString().startsWith(
      QStringLiteral("This is a test mail from Kelbrin Backup (")));

  // A failed check sends nothing.
  FMail.SMTP.clear();
  EXPECT_FALSE(SendTestMail(mailer, FMail, text, log));
  EXPECT_EQ(text, QStringLiteral("Please specify an SMTP server!"));
}

TEST_F(MailReportServerTest, ReportReachesChosenRecipientsAndListsRefusedOnes) {
  FMail.Recipients = QStringLiteral("a@x.org,#gone@x.org,#b@x.org,*c@x.org");
  const QString logFile = FTree.WriteFile(QStringLiteral("run.log"), "line 1\nline 2\n");
  QStringList error;
  // The last argument is false for a report without errors, which leaves only the address without
  // a prefix.
  ASSERT_TRUE(SendMailReport(FMail, QStringLiteral("Backup ok"),
                             QStringLiteral("Done.\nNo errors."), {logFile}, error, false))
      << error.join(u'\n');
  QJsonObject mail = Received();
  EXPECT_EQ(FRcpt, QStringLiteral("a@x.org"));
  // The text arrives with a line break after its last line, which the report itself did not have.
  EXPECT_EQ(mail[QStringLiteral("body")].toString(), QStringLiteral("Done.\nNo errors.\n"));
  ASSERT_EQ(mail[QStringLiteral("attachments")].toArray().size(), 1);
  EXPECT_FALSE(mail[QStringLiteral("headers")].toObject().contains(QStringLiteral("X-Priority")));

  // With the protocol log switched on, the server's reply is there, not in
  // the error line.
  ProgramContext().ProgSettings.OtherSettings.SMTPLog = true;
  EXPECT_FALSE(SendMailReport(FMail, QStringLiteral("Backup failed"), QStringLiteral("Errors."), {},
                              error, true));
  // Switched off before the checks, because the setting is shared by the whole process.
  ProgramContext().ProgSettings.OtherSettings.SMTPLog = false;
  // The list holds only this call's error, one line for the refused address.
  EXPECT_EQ(error, QStringList{QStringLiteral("Could not deliver mail to gone@x.org!")});
  EXPECT_TRUE(FTree.ReadFile(QStringLiteral("KlSmtp.log"))
                  .contains("550 5.1.1 <gone@x.org>: Recipient address rejected"));
  mail = Received();
  EXPECT_EQ(FRcpt, QStringLiteral("a@x.org,b@x.org"));
  // The raised priority comes with the error flag; the first report had no such header.
  EXPECT_EQ(
      mail[QStringLiteral("headers")].toObject()[QStringLiteral("X-Priority")].toArray().at(0),
      QStringLiteral("2 (High)"));
}

} // namespace
} // namespace kelbrin
