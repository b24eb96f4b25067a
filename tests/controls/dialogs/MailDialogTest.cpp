// The mail settings dialog: the record and mail mode it writes back, its
// rules and checks, and the test mail against a loopback SMTP server with
// the delivery status window.

#include "WindowTestSupport.h"
#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "controls/BuMailDlg.h"
#include "controls/MailTestDlg.h"
#include "foundation/ProgramContext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TMailData Sample() {
  TMailData d;
  d.SMTP = "mail.example.org";
  d.Username = "anna";
  d.Password = "pw";
  d.Sender = "Nightly Backup";
  d.ReplyTo = "admin@example.org";
  d.Recipients = "a@x.org,#b@x.org,*c@x.org";
  d.Subject = "Backup %action%";
  // Names are separated by commas and may contain spaces, as the second one does.
  d.Attachments = "/var/log/one.log,/home/anna/two files.txt";
  d.CryptKey = "zip-secret";
  d.Port = 587;
  d.SecureMode = stExplicitRequire;
  d.LogMode = mmError;
  // zmEncrypt goes with the CryptKey above; the dialog drops the key when another zip mode is
  // chosen.
  d.ZipMode = zmEncrypt;
  return d;
}

TEST(MailDialog, ARecordComesBackAsItWas) {
  TMailDialog dialog;
  const TMailData d = Sample();
  // The same dialog is filled three times, so this also checks that a new Fill leaves no list
  // entries or modes from the one before.
  for (const TMailMode mode : {mmNone, mmAlways, mmError}) {
    dialog.Fill("Backup task: Daily", d, mode);
    EXPECT_EQ(dialog.CurrentData(), d);
    EXPECT_EQ(dialog.CurrentMode(), mode);
  }
  auto *list = Child<QListWidget>(&dialog, "lbRecipients");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(1)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list->item(1)->text(), "b@x.org");
  // The field holds two bullet characters instead of "pw", so the widget does not contain the
  // password. CurrentData still returned the real one above.
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edPassword")->text(), QString(2, QChar(0x25CF)));
}

TEST(MailDialog, SecurityPortAndZipRules) {
  TMailDialog dialog;
  TMailData d = Sample();
  d.SecureMode = stNone;
  d.Port = 25;
  d.LogMode = mmNone;
  d.ZipMode = zmNo;
  d.CryptKey.clear();
  dialog.Fill("Backup task: Daily", d, mmAlways);
  auto *secure = Child<QComboBox>(&dialog, "cbSecure");
  auto *port = Child<QSpinBox>(&dialog, "edPort");
  // Starting at 25, mode 3 sets 465 and mode 1 goes back to 25, then again 465 and back to 25 with
  // mode 0. In the FTP dialog, by contrast, mode 1 leaves the port of mode 3 in place.
  for (const auto &[mode, expected] : {std::pair{3, 465}, {1, 25}, {3, 465}, {0, 25}}) {
    secure->setCurrentIndex(mode);
    // setCurrentIndex alone does not emit activated, which Qt reserves for the user's own choice.
    Q_EMIT secure->activated(mode);
    EXPECT_EQ(port->value(), expected);
  }
  EXPECT_FALSE(Child<QWidget>(&dialog, "gbZip")->isEnabled()) << "no log attached";
  // The zip group depends on the log being attached, so choosing a log mode enables it. This has
  // to come before the clicks on the zip choices below.
  Child<QRadioButton>(&dialog, "rbLog1")->click();
  EXPECT_TRUE(Child<QWidget>(&dialog, "gbZip")->isEnabled());

  // "Encrypted" asks for a password; cancelled without one it goes back.
  OnNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
  // The password dialog runs inside this click. Cancelled without a key, the choice returns to
  // zmNo, so the record cannot hold zmEncrypt with an empty key.
  Child<QRadioButton>(&dialog, "rbZip2")->click();
  EXPECT_EQ(dialog.CurrentData().ZipMode, zmNo);
  // With a password; switching to plain text afterwards drops the key.
  dialog.Fill("Backup task: Daily", Sample(), mmAlways);
  // Filling a record that is already encrypted takes over its key without asking for it.
  EXPECT_EQ(dialog.CurrentData().CryptKey, "zip-secret");
  Child<QRadioButton>(&dialog, "rbZip1")->click();
  EXPECT_EQ(dialog.CurrentData().ZipMode, zmYes);
  EXPECT_TRUE(dialog.CurrentData().CryptKey.isEmpty());
}

TEST(MailDialog, ChecksOnOkAndTheRecipientCommands) {
  TMailDialog dialog;
  TMailData d = Sample();
  d.Recipients.clear();
  dialog.Fill("Backup task: Daily", d, mmAlways);
  dialog.show();
  // An empty list: the message, then the input for a new recipient.
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), "Please specify at least one recipient!");
    OnNextModal([](QWidget *input) {
      auto *combo = input->findChild<QComboBox *>();
      ASSERT_NE(combo, nullptr);
      combo->setEditText("new@x.org");
      Click(input, "OKBtn");
    });
    Click(box, "btClose");
  });
  Click(&dialog, "OKBtn");
  // Entering the recipient does not complete the OK: the dialog stays open and the user has to
  // confirm again.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.CurrentData().Recipients, "new@x.org");
  // The same address (in other case) is not added twice.
  OnNextModal([](QWidget *input) {
    input->findChild<QComboBox *>()->setEditText("NEW@x.org");
    Click(input, "OKBtn");
  });
  // Only the input window is answered here, so a duplicate is dropped without a further message.
  dialog.AddRecipient();
  EXPECT_EQ(Child<QListWidget>(&dialog, "lbRecipients")->count(), 1);
  // Removing asks first.
  OnNextModal([](QWidget *box) { Click(box, "btCenter"); });
  dialog.RemoveRecipient();
  EXPECT_EQ(Child<QListWidget>(&dialog, "lbRecipients")->count(), 0);

  // A sender without "@" needs a reply address with one.
  d = Sample();
  // The sample's sender "Nightly Backup" contains no "@", so the reply address is what the check
  // depends on.
  d.ReplyTo = "nobody";
  dialog.Fill("Backup task: Daily", d, mmAlways);
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), "Please specify a valid reply address!");
    Click(box, "btClose");
  });
  // Called directly, without the OK button; the message is shown from inside this call.
  EXPECT_FALSE(dialog.CheckSettings());
  dialog.reject();
}

TEST(MailDialog, AttachmentsAreHeldToTenAndCommasAreRefused) {
  TMailDialog dialog;
  TMailData d = Sample();
  d.Attachments.clear();
  dialog.Fill("Backup task: Daily", d, mmAlways);
  QStringList files;
  // Twelve names, /f0 to /f11. The first ten fit, the other two lead to the message, and the ten
  // are kept instead of the whole selection being refused.
  for (int i = 0; i < 12; ++i)
    files << QString("/f%1").arg(i);
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), "The maximum number of attachments is 10!");
    Click(box, "btClose");
  });
  dialog.AddAttachments(files);
  EXPECT_EQ(dialog.CurrentData().Attachments.split(',').size(), 10);
  // Empties the list again, so the limit of ten cannot be the reason for the refusal below.
  dialog.Fill("Backup task: Daily", d, mmAlways);
  OnNextModal([](QWidget *box) { Click(box, "btClose"); });
  // The record joins the names with commas, so this one would come back as two files, "/a" and
  // "b.txt".
  dialog.AddAttachments({"/a,b.txt"});
  EXPECT_TRUE(dialog.CurrentData().Attachments.isEmpty());
}

class MailServerDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FServer.Start("smtp_server.py", {"--out", FTree.Path(), "--reject", "gone@x.org"}))
        << FServer.Error();
    ProgramContext().SettingsFolder = FTree.Path() + u'/';
    FData = Sample();
    FData.SMTP = "127.0.0.1";
    // The port is known only after the start, so the record is completed from the running server.
    FData.Port = FServer.Port();
    FData.Password.clear(); // no authentication
    FData.SecureMode = stNone;
  }
  // Destroyed in reverse order, so the server stops before the folder it writes to is removed.
  TProgramGuard FGuard;
  TTempTree FTree;
  TScriptServer FServer;
  TMailData FData;
};

TEST_F(MailServerDialogTest, TestMailGoesOutAndTheStatusWindowShowsTheLog) {
  TMailDialog dialog;
  dialog.Fill("Backup task: Daily", FData, mmAlways);
  QString text, log;
  ASSERT_TRUE(dialog.SendTest(text, log)) << text;
  EXPECT_TRUE(text.startsWith("Mail notifications were sent to: a@x.org")) << text;
  // The dialog's text alone would not prove a delivery; this waits for the server to report the
  // mail.
  EXPECT_FALSE(FServer.WaitFor("MAIL ").isEmpty());
  // SendTest hands back the path of the log in log, and the status window below works on that same
  // file.
  EXPECT_TRUE(QFile::exists(log));

  TMailTestDialog status;
  status.Fill(QString(), text, log, 2);
  EXPECT_EQ(Child<QLabel>(&status, "laText")->text(), text);
  EXPECT_TRUE(Child<QWidget>(&status, "btShowLog")->isEnabled());
  // Deletes the file itself and not just the reference to it; afterwards there is nothing left to
  // delete, and the button is disabled.
  EXPECT_TRUE(status.DeleteLog());
  EXPECT_FALSE(QFile::exists(log));
  EXPECT_FALSE(Child<QWidget>(&status, "btDeleteLog")->isEnabled());
}

TEST_F(MailServerDialogTest, ARefusedRecipientIsReported) {
  // The only recipient, so the refusal makes the whole test mail fail.
  FData.Recipients = "gone@x.org";
  TMailDialog dialog;
  dialog.Fill("Backup task: Daily", FData, mmAlways);
  QString text, log;
  EXPECT_FALSE(dialog.SendTest(text, log));
  EXPECT_TRUE(text.startsWith(
      QString("Error during mail delivery (SMTP: 127.0.0.1:%1)").arg(FServer.Port())))
      << text;
  EXPECT_TRUE(text.contains("Could not deliver mail to gone@x.org!")) << text;
}

TEST_F(MailServerDialogTest, CancelInTheStatusWindowEndsAServerThatHangsAndTheNextTestGoesOut) {
  const TSilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  // A copy, so that FData still points to the working server for the second half.
  TMailData hanging = FData;
  hanging.Port = silent.Port();
  TMailDialog dialog;
  dialog.Fill("Backup task: Daily", hanging, mmAlways);
  dialog.show();
  QString text, log;
  {
    // The block ends before the next test mail. A helper that was still waiting could press cancel
    // in that one's status window too.
    const TCancelWhenShown press("NetStatusWindow");
    EXPECT_FALSE(dialog.SendTest(text, log));
    EXPECT_TRUE(press.Pressed());
  }
  EXPECT_EQ(text, "Canceled by user");
  // The dialog has to be usable again after a cancel, not left locked as it may be during the
  // sending.
  EXPECT_TRUE(dialog.isEnabled());
  // The cancel is not left over for the next test.
  dialog.Fill("Backup task: Daily", FData, mmAlways);
  EXPECT_TRUE(dialog.SendTest(text, log)) << text;
  EXPECT_FALSE(FServer.WaitFor("MAIL ").isEmpty());
}

} // namespace
