// The FTP settings dialog, the folder browser and the proxy dialog: what
// they write back, their checks, and the connection test and browser against
// a loopback FTP server (plain, and FTPS with a trusted and an untrusted
// certificate).

#include "WindowTestSupport.h"
#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "controls/BuFtpDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/FtpDirDlg.h"
#include "controls/FtpProxyDlg.h"
#include "controls/HListBox.h"
#include "foundation/ProgramContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Answers the next error or message box and checks that its text begins
// with text.
void ExpectBox(const QString &text) {
  // Queued before the box exists, so callers call ExpectBox first and then start the action that
  // raises the box. The handler runs after ExpectBox has returned, which is why text is captured
  // by value; a reference could dangle by then.
  OnNextModal([text](QWidget *box) {
    // An EXPECT and not an ASSERT, so a wrong text is reported and the click below still closes
    // the box. Comparing only the beginning lets callers leave out the variable rest of a message.
    EXPECT_TRUE(Child<QLabel>(box, "stInfo")->text().startsWith(text))
        << Child<QLabel>(box, "stInfo")->text();
    Click(box, "btClose");
  });
}

// Gives the tests a filled record from which they change single fields, so a field lost or swapped
// on the way through the dialog shows up in a comparison of the records.
TFtpParams SampleParams() {
  TFtpParams p;
  p.Host = "ftp.example.org";
  p.Username = "anna";
  p.Password = "pw";
  p.Directory = "/backup";
  p.Port = 2121;
  p.SecureMode = 2;
  p.UseTimeOffset = true;
  // Held in minutes, while the dialog's field takes hours: 330 is 5.5 hours.
  p.TimeOffset = 330;
  p.ConnTimeout = 30000;
  p.ConnAttempts = 3;
  p.ResponseTimeOut = 45000;
  p.KeepAlive = 1;
  p.CaseMode = tcUpper;
  p.InvalidChars = ":*";
  p.Quotes = true;
  // Mode 2 is the fingerprint comparison, the same value the dialog stores after btTrustStore, so
  // it belongs together with the Fingerprint below.
  p.CertVerify = 2;
  p.Fingerprint = "AA:BB";
  p.Proxy = {"proxy", "pu", "pp", 3128, 4};
  return p;
}

TEST(FtpDialog, ARecordComesBackAsItWasUnlessChanged) {
  // 330, -90 and 345 are quarter hours (5.5, -1.5 and 5.75 hours). 7 is not a multiple of 15: a
  // dialog that rounded it to quarter hours would return 0 or 15, so an offset nobody touched has
  // to come back exactly.
  for (const int offset : {330, -90, 345, 0, 7}) {
    SCOPED_TRACE(offset);
    TFtpParams p = SampleParams();
    p.TimeOffset = offset;
    // A new dialog for each offset, so no value from the previous round can make the comparison
    // succeed.
    TFtpDialog dialog;
    dialog.Fill(p, true, 0);
    EXPECT_EQ(dialog.CurrentParams(), p);
  }
}

TEST(FtpDialog, ControlRules) {
  TFtpDialog dialog;
  TFtpParams p = SampleParams();
  p.SecureMode = 0;
  p.Port = 21;
  // The false says that this is not a backup, which is why the tcUpper of the sample comes back as
  // tcNone below. The 1 is the page to open, whose own button is then disabled.
  dialog.Fill(p, false, 1);
  auto *secure = Child<QComboBox>(&dialog, "cbSecure");
  auto *port = Child<QSpinBox>(&dialog, "edPort");
  // The order matters, because the expected port depends on the one before: from 21, mode 2 keeps
  // 21, mode 3 sets 990, mode 1 keeps 990, and mode 0 goes back to 21.
  const std::pair<int, int> steps[] = {{2, 21}, {3, 990}, {1, 990}, {0, 21}};
  for (const auto &[mode, expected] : steps) {
    secure->setCurrentIndex(mode);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself to reach the port rule.
    Q_EMIT secure->activated(mode);
    EXPECT_EQ(port->value(), expected) << mode;
  }
  // The loop ended with mode 0, so this checks the state without TLS.
  EXPECT_FALSE(Child<QWidget>(&dialog, "btCert")->isEnabled()) << "no TLS: no certificate page";
  // Port 0 does not stay in the field; it shows 21 again, the port of the unencrypted mode that is
  // selected now.
  port->setValue(0);
  EXPECT_EQ(port->value(), 21);
  EXPECT_FALSE(Child<QWidget>(&dialog, "btGeneral1")->isEnabled()) << "opened on page 1";

  // Not a backup: no case conversion, whatever the record held.
  EXPECT_EQ(dialog.CurrentParams().CaseMode, tcNone);
  // Backslashes become slashes; the offset typed in quarter hours.
  Child<QComboBox>(&dialog, "cbDir")->setEditText("\\a\\b");
  // -3.75 hours times 60 gives the -225 minutes expected below.
  Child<QDoubleSpinBox>(&dialog, "seOffset")->setValue(-3.75);
  const TFtpParams out = dialog.CurrentParams();
  EXPECT_EQ(out.Directory, "/a/b");
  EXPECT_EQ(out.TimeOffset, -225);

  // lower and UPPER exclude each other.
  auto *lower = Child<QCheckBox>(&dialog, "cbLower");
  auto *upper = Child<QCheckBox>(&dialog, "cbUpper");
  lower->setChecked(true);
  // Ticked second, so the later choice wins and the earlier tick goes away; the record has just
  // one CaseMode to hold the result.
  upper->setChecked(true);
  EXPECT_FALSE(lower->isChecked());

  // The fingerprint is editable only for the automatic comparison.
  auto *verify = Child<QCheckBox>(&dialog, "cbVerify");
  verify->setChecked(true);
  Child<QRadioButton>(&dialog, "rbInteractive")->setChecked(true);
  EXPECT_FALSE(Child<QWidget>(&dialog, "edFingerprint")->isEnabled());
  Child<QRadioButton>(&dialog, "rbAutomatic")->setChecked(true);
  EXPECT_TRUE(Child<QWidget>(&dialog, "edFingerprint")->isEnabled());
  verify->setChecked(false);
  // rbAutomatic is still selected here, yet the result is 0: without the tick in cbVerify the
  // choice of method does not count.
  EXPECT_EQ(dialog.CurrentParams().CertVerify, 0);
}

TEST(FtpDialog, ProxyBoxFollowsTheProxyDialog) {
  TFtpDialog dialog;
  TFtpParams p = SampleParams();
  p.Proxy = {};
  dialog.Fill(p, true, 1);
  auto *box = Child<QCheckBox>(&dialog, "cbProxy");
  EXPECT_FALSE(box->isChecked());
  // Ticking opens the proxy dialog; cancelled with no method: unticked again.
  OnNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
  // A mouse click emits clicked as a user's click does, while setChecked would emit only toggled.
  // The proxy dialog runs inside this call, so it has been answered by the time the box is
  // checked.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edProxy")->text(), QString());
  // Confirmed: ticked, and the server shown.
  OnNextModal([](QWidget *w) {
    // Server and port are typed separately, and the FTP dialog shows them joined as "gate:8021".
    Child<QLineEdit>(w, "edServer")->setText("gate");
    Child<QLineEdit>(w, "edPort")->setText("8021");
    Click(w, "OKBtn");
  });
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edProxy")->text(), "gate:8021");
  // The record started with mode 0. The proxy dialog preselects its first method for that, and
  // confirming it yields mode 1.
  EXPECT_EQ(dialog.CurrentParams().Proxy.Mode, 1);
  // Unticking is enough to turn the proxy off in the record; no dialog has to be answered for it.
  box->setChecked(false);
  EXPECT_EQ(dialog.CurrentParams().Proxy.Mode, 0);
}

TEST(FtpDialog, OkAndFolderButtonNeedServerAndUser) {
  TFtpDialog dialog;
  TFtpParams p = SampleParams();
  p.Username.clear();
  dialog.Fill(p, true, 0);
  dialog.show();
  // Only the user name is missing at this point, so OK names that field. The folder button further
  // down uses one message for both fields.
  ExpectBox("Please specify a user name!");
  Click(&dialog, "OKBtn");
  EXPECT_TRUE(dialog.isVisible());
  ExpectBox("Please specify FTP server and username");
  Click(&dialog, "btDir");
  // Now the user is there and the server is not, which leads OK to its other message.
  Child<QComboBox>(&dialog, "cbUser")->setEditText("anna");
  Child<QComboBox>(&dialog, "cbServer")->setEditText("");
  ExpectBox("Please specify an FTP server!");
  Click(&dialog, "OKBtn");
  EXPECT_TRUE(dialog.isVisible());
  // OK was refused both times and left the dialog open, so the test closes it itself.
  dialog.reject();
}

TEST(FtpDialog, EditListInTheContextMenuEditsTheHistory) {
  TFtpDialog dialog;
  auto *server = Child<THistoryCombo>(&dialog, "cbServer");
  for (const char *host : {"one.example.org", "two.example.org"})
    server->AddItem(host);
  // Fill puts ftp.example.org into the edit line without adding it to the history, so the list
  // dialog still counts two entries.
  dialog.Fill(SampleParams(), true, 0);
  dialog.show();
  OnNextModal([](QWidget *w) {
    auto *list = Child<QListWidget>(w, "lbItems");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "two.example.org") << "newest first";
    list->setCurrentRow(0);
    // Called directly instead of through a button; the cast holds because the next modal window is
    // the one that itEditList opens.
    static_cast<TEditHistListDialog *>(w)->RemoveSelected();
    Click(w, "OKBtn");
  });
  // The signal has to return while the menu is still open, because the next line looks it up as
  // the active popup. A menu run with exec would block here.
  Q_EMIT server->lineEdit()->customContextMenuRequested(QPoint(2, 2));
  // A QPointer, because the menu may delete itself once its action has run. The pointer is then
  // null, and the check before close() relies on that.
  QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  // Opens the list dialog and returns after the handler queued above has removed the newest entry
  // and pressed OK, so the history can be checked right away.
  menu->findChild<QAction *>("itEditList")->trigger();
  EXPECT_EQ(server->HistoryList().ToStringList(), QStringList({"one.example.org"}));
  EXPECT_EQ(server->currentText(), "ftp.example.org") << "the box keeps its text";
  if (menu)
    menu->close();
  dialog.reject();
}

TEST(FtpProxyDialog, MethodPortAndPassword) {
  TFtpProxyDialog dialog;
  // The byte E4 followed by "s" is not valid UTF-8. A password that went through such a text
  // conversion and back would change, so this value proves that the original bytes are kept.
  TFtpProxyParams p{"gate", "pu", "p\xe4ss", 0, 0};
  // With false the dialog does not offer to show the password; the Fill with true near the end
  // does.
  dialog.Fill(p, false);
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbMethod0")->isChecked()) << "no proxy yet";
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edPassword")->echoMode(), QLineEdit::Password);
  // The dialog is never shown in this test, so isVisible would be false in any case. isVisibleTo
  // tells whether the box would appear together with its dialog.
  EXPECT_FALSE(Child<QWidget>(&dialog, "cbShowPwd")->isVisibleTo(&dialog));
  TFtpProxyParams out;
  ASSERT_TRUE(dialog.Take(out));
  // The record went in with mode 0, but rbMethod0 is selected, and taking over the settings turns
  // that into mode 1.
  EXPECT_EQ(out.Mode, 1);
  EXPECT_EQ(out.Port, 0) << "port 0 is accepted";
  EXPECT_EQ(out.Password, p.Password) << "an untouched password keeps its bytes";
  // 65536 is one above the highest port number, "abc" is no number, and -1 lies below the 0
  // accepted above.
  for (const char *bad : {"65536", "abc", "-1"}) {
    Child<QLineEdit>(&dialog, "edPort")->setText(bad);
    // The message repeats the entry as typed, for instance "Invalid port number (abc)".
    ExpectBox(QString("Invalid port number (%1)").arg(bad));
    EXPECT_FALSE(dialog.Take(out));
  }
  // Filling again also replaces the bad port left by the loop.
  dialog.Fill(p, true);
  Child<QCheckBox>(&dialog, "cbShowPwd")->setChecked(true);
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edPassword")->echoMode(), QLineEdit::Normal);
}

// A loopback server and a program folder whose root file is the test CA.
class FtpServerDialogTest : public ::testing::Test {
protected:
  // Call this first in a test. It is not SetUp because each test picks its own TLS mode and
  // certificate; afterwards FParams can be used to connect, and tests change single fields of it.
  void Start(const QString &tls, bool trusted) {
    const TTestPki &pki = SharedTestPki();
    const QString program = FTree.MakeDir("program");
    // This root belongs to ServerCert. The self-signed certificate is not covered by it, and that
    // is what makes the dialog ask.
    ASSERT_TRUE(QFile::copy(pki.CaFile, program + "/kelbackroot.pem"));
    // Both folders are stored with a closing slash. The FTP log ends up in the settings folder,
    // where LogText reads it.
    ProgramContext().ProgramPath = program + '/';
    ProgramContext().SettingsFolder = FTree.MakeDir("settings") + '/';
    FRoot = FTree.MakeDir("root");
    ASSERT_TRUE(StartFtpServer(FServer, FRoot, tls, trusted ? pki.ServerCert : pki.SelfSignedCert,
                               trusted ? pki.ServerKey : pki.SelfSignedKey))
        << FServer.Error();
    FParams.Host = "127.0.0.1";
    // Known only once the server is running, so the parameters are filled after the start.
    FParams.Port = FServer.Port();
    FParams.Username = "user";
    FParams.Password = "secret";
    // "none" gives 0; "explicit" and "required" both give 2, since they differ only in what the
    // server demands.
    FParams.SecureMode = tls == "none" ? 0 : 2;
    FParams.ConnTimeout = FParams.ResponseTimeOut = 15000;
    // Without this there would be no log for LogText to read.
    FParams.WriteLog = true;
  }
  QString LogText() { return QString::fromUtf8(FTree.ReadFile("settings/KlFtp.log")); }

  // Members are destroyed in reverse order: the server goes first, then the folder tree it serves,
  // and the guard last.
  TProgramGuard FGuard;
  TTempTree FTree;
  TScriptServer FServer;
  QString FRoot;
  TFtpParams FParams;
};

TEST_F(FtpServerDialogTest, TestConnectionReportsTheServerAndNeverThePassword) {
  Start("none", true);
  ASSERT_TRUE(QDir(FRoot).mkpath("backup"));
  TFtpDialog dialog;
  FParams.Directory = "/backup";
  dialog.Fill(FParams, true, 0);
  QString text;
  ASSERT_TRUE(dialog.TestConnection(text)) << text;
  EXPECT_TRUE(text.startsWith("Connection to FTP server established")) << text;
  EXPECT_TRUE(text.contains("The remote directory \"/backup\" exists.")) << text;
  // A missing folder does not make the test fail: TestConnection still returns true and only the
  // text mentions it.
  Child<QComboBox>(&dialog, "cbDir")->setEditText("/later");
  ASSERT_TRUE(dialog.TestConnection(text)) << text;
  EXPECT_TRUE(text.contains("does not exist yet")) << text;
  EXPECT_FALSE(QDir(FRoot + "/later").exists()) << "the test changes nothing on the server";

  // A wrong password fails; neither password shows in the text or the log.
  TFtpParams wrong = FParams;
  wrong.Password = "wrong-one";
  dialog.Fill(wrong, true, 0);
  EXPECT_FALSE(dialog.TestConnection(text));
  EXPECT_TRUE(text.startsWith("Connection to FTP server failed")) << text;
  EXPECT_FALSE(text.contains("wrong-one"));
  const QString log = LogText();
  // Shows that the log really holds the logins, so that the two checks below do not succeed merely
  // because it is empty. It covers the successful connections too, hence the look for "secret".
  EXPECT_TRUE(log.contains("USER user")) << log;
  EXPECT_FALSE(log.contains("secret"));
  EXPECT_FALSE(log.contains("wrong-one"));
}

TEST_F(FtpServerDialogTest, AMissingPasswordIsAskedAndACancelConnectsNothing) {
  Start("none", true);
  FParams.Password.clear();
  TFtpDialog dialog;
  dialog.Fill(FParams, true, 0);
  OnNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
  QString text;
  EXPECT_FALSE(dialog.TestConnection(text));
  // The server's own record of received commands shows that no login took place, independent of
  // what the dialog reports.
  EXPECT_TRUE(FServer.Events().filter("CMD USER").isEmpty());
  OnNextModal([](QWidget *w) {
    Child<QLineEdit>(w, "edtPwd")->setText("secret");
    Click(w, "OKBtn");
  });
  EXPECT_TRUE(dialog.TestConnection(text)) << text;
  EXPECT_TRUE(dialog.CurrentParams().Password.isEmpty()) << "a test stores no password";
}

TEST_F(FtpServerDialogTest, AnUntrustedCertificateIsStoredOnlyWhenTheUserSaysSo) {
  Start("explicit", false);
  TFtpDialog dialog;
  dialog.Fill(FParams, true, 0);
  QString text;
  // Refused: no login, nothing stored.
  OnNextModal([](QWidget *w) {
    EXPECT_FALSE(Child<QLabel>(w, "laFingerprint")->text().isEmpty());
    Click(w, "btRefuse");
  });
  EXPECT_FALSE(dialog.TestConnection(text));
  // The certificate question comes before the login, so refusing it means that the server receives
  // no user name.
  EXPECT_TRUE(FServer.Events().filter("CMD USER").isEmpty()) << "no login before the check";
  EXPECT_EQ(dialog.CurrentParams().CertVerify, 0);
  // Trusted once: connects, stores nothing, and says a backup would refuse it.
  OnNextModal([](QWidget *w) { Click(w, "btTrustOnce"); });
  EXPECT_TRUE(dialog.TestConnection(text)) << text;
  EXPECT_TRUE(text.contains("trusted for this test only")) << text;
  EXPECT_EQ(dialog.CurrentParams().CertVerify, 0);
  // Trusted and stored: the settings compare the fingerprint from now on.
  QString shown;
  // Capturing shown by reference is fine here, as the handler runs inside the TestConnection call
  // below while shown still exists.
  OnNextModal([&shown](QWidget *w) {
    shown = Child<QLabel>(w, "laFingerprint")->text();
    Click(w, "btTrustStore");
  });
  EXPECT_TRUE(dialog.TestConnection(text)) << text;
  const TFtpParams stored = dialog.CurrentParams();
  EXPECT_EQ(stored.CertVerify, 2);
  EXPECT_EQ(stored.Fingerprint, shown);
  EXPECT_EQ(Child<QLineEdit>(&dialog, "edFingerprint")->text(), shown);
  // The stored fingerprint alone decides now: no question.
  EXPECT_TRUE(dialog.TestConnection(text)) << text;
}

TEST_F(FtpServerDialogTest, ATrustedCertificateAsksNothing) {
  // No modal answer is queued in this test, because the certificate leads back to the root copied
  // by Start. CertVerify stays 0, so a successful check leaves the settings alone.
  Start("required", true);
  TFtpDialog dialog;
  dialog.Fill(FParams, true, 0);
  QString text;
  EXPECT_TRUE(dialog.TestConnection(text)) << text;
  EXPECT_EQ(dialog.CurrentParams().CertVerify, 0);
}

TEST_F(FtpServerDialogTest, BrowserListsFoldersAsTheyAreOpenedAndSkipsUnsafeNames) {
  Start("none", true);
  for (const char *dir : {"base/one/two", "base/b", "base/back\\slash", "base/...", "other"})
    ASSERT_TRUE(QDir(FRoot).mkpath(QString::fromUtf8(dir)));
  FTree.WriteFile("root/base/file.txt", "x");
  // Does not exist yet on the server; Open has to create it.
  FParams.Directory = "/base/new";
  TFtpDirDialog browser;
  ASSERT_TRUE(browser.Open(FParams, QString()));
  EXPECT_TRUE(QDir(FRoot + "/base/new").exists()) << "a missing root folder is created";
  EXPECT_EQ(browser.Root(), "/base/new");
  EXPECT_EQ(Child<QLineEdit>(&browser, "edRoot")->text(),
            QString("ftp://127.0.0.1:%1/base/new").arg(FServer.Port()));

  ASSERT_TRUE(browser.OneDirUp());
  EXPECT_EQ(browser.Root(), "/base");
  QTreeWidget *tree = browser.Tree();
  QTreeWidgetItem *root = tree->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  QStringList names;
  for (int i = 0; i < root->childCount(); ++i)
    names << root->child(i)->text(0);
  // "..." is an ordinary folder name and must not be taken for "..". Left out are file.txt and
  // "back\\slash"; "other" lies outside /base.
  EXPECT_EQ(names, QStringList({"...", "b", "new", "one"}))
      << "sorted; files and names with a backslash left out";

  // Relies on the sorted order checked above: "..." is 0, "b" is 1, "new" is 2 and "one" is 3.
  QTreeWidgetItem *one = root->child(3);
  one->setExpanded(true);
  ASSERT_EQ(one->childCount(), 1);
  EXPECT_EQ(one->child(0)->text(0), "two");
  // Opened again: read again from the server.
  ASSERT_TRUE(QDir(FRoot).mkpath("base/one/three"));
  // Collapsed first, because expanding an item that is already open would trigger nothing.
  one->setExpanded(false);
  one->setExpanded(true);
  // "three" and "two": the second reading replaces the old children. Appending to them would give
  // three entries.
  EXPECT_EQ(one->childCount(), 2);
  // "three" sorts before "two", so index 1 is "two".
  tree->setCurrentItem(one->child(1));
  EXPECT_EQ(browser.Selected(), "/base/one/two");

  ASSERT_TRUE(browser.OneDirUp());
  EXPECT_EQ(browser.Root(), "/");
}

TEST(FtpDialog, CancelInTheStatusWindowEndsAConnectionThatHangs) {
  const TSilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  TFtpParams p;
  p.Host = "127.0.0.1";
  p.Port = silent.Port();
  p.Username = "user";
  p.Password = "secret";
  // Far longer than a test may take, so that the cancel and not a timeout ends the wait. With
  // three attempts set, the cancel must stop the repeats as well.
  p.ConnTimeout = p.ResponseTimeOut = 600000;
  p.ConnAttempts = 3;
  TFtpDialog dialog;
  dialog.Fill(p, true, 0);
  dialog.show();
  QString text;
  {
    // The block limits the helper to this one call; it has to exist before TestConnection, which
    // does not return until the connection ends.
    const TCancelWhenShown press("NetStatusWindow");
    EXPECT_FALSE(dialog.TestConnection(text));
    EXPECT_TRUE(press.Pressed());
  }
  EXPECT_TRUE(text.endsWith("Canceled by user")) << text;
}

TEST_F(FtpServerDialogTest, BrowserReportsAFailedConnection) {
  Start("none", true);
  FParams.Password = "wrong";
  TFtpDirDialog browser;
  // Open shows the message itself before it returns false, so the answer must be queued first.
  ExpectBox("Connection to FTP server failed");
  EXPECT_FALSE(browser.Open(FParams, QString()));
}

} // namespace
