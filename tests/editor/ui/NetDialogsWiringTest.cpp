// The task window opens the mail and FTP settings dialogs: ticking "Send
// mail after backup" starts with the mail settings (Cancel unticks it), and
// the FTP button makes the destination that server.

#include "WindowTestSupport.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/TaskWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

using namespace kelbrin;
using namespace kelbrin::test;

// Both tests work the same way: a handler for the next modal dialog is set first, then the control
// that opens the dialog is used, and the results are read from the task's settings and the
// window's own widgets. The handler has to come first because the call that opens a modal dialog
// does not return until that dialog is closed.
TEST(TaskWindowNetDialogs, MailBoxOpensTheMailSettings) {
  TBackupForm w;
  w.show();
  auto *page = Child<TOptionsPage>(&w, "tsOptions");
  Child<QTabWidget>(&w, "pcMain")->setCurrentWidget(page);
  Pump();
  TTaskSettings &s = w.Model().Task.Settings;
  auto *box = Child<QCheckBox>(page, "cbMail");

  // The rejected dialog comes first, so the second half also shows that a cancelled attempt leaves
  // the box usable.
  OnNextModal([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
  box->setChecked(true);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(s.MailMode, mmNone);

  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("MailDialog"));
    Child<QComboBox>(d, "cbSmtp")->setEditText(QStringLiteral("smtp.example.org"));
    Child<QComboBox>(d, "cbUser")->setEditText(QStringLiteral("anna"));
    Child<QComboBox>(d, "cbReplyTo")->setEditText(QStringLiteral("anna@example.org"));
    // Passing the list to the constructor appends the item and makes the list its owner. The item
    // is ticked as well, as a recipient in use would be.
    auto *item = new QListWidgetItem(QStringLiteral("admin@example.org"),
                                     Child<QListWidget>(d, "lbRecipients"));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    Click(d, "OKBtn");
  });
  box->setChecked(true);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(s.MailMode, mmAlways);
  EXPECT_EQ(s.MailData.SMTP, QStringLiteral("smtp.example.org"));
  EXPECT_EQ(s.MailData.Recipients, QStringLiteral("admin@example.org"));
  // The accepted dialog has to count as an edit of the task, not just fill the fields.
  EXPECT_TRUE(w.Model().IsChanged());
}

TEST(TaskWindowNetDialogs, FtpButtonMakesTheServerTheDestination) {
  TBackupForm w;
  w.show();
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->objectName(), QStringLiteral("FtpDialog"));
    Child<QComboBox>(d, "cbServer")->setEditText(QStringLiteral("ftp.example.org"));
    Child<QComboBox>(d, "cbUser")->setEditText(QStringLiteral("anna"));
    Child<QComboBox>(d, "cbDir")->setEditText(QStringLiteral("/backups"));
    Click(d, "OKBtn");
  });
  Click(&w, "rbFtp");
  // A reference into the model, read after the dialog has closed, so it shows what OK stored.
  const TTaskSettings &s = w.Model().Task.Settings;
  EXPECT_EQ(s.Medium, TDestMedium::Server);
  EXPECT_EQ(s.FtpPar.Host, QStringLiteral("ftp.example.org"));
  // No port was typed, yet the address is expected with ":21" between the host and the directory.
  EXPECT_EQ(Child<QLineEdit>(&w, "edtFtp")->text(),
            QStringLiteral("ftp://ftp.example.org:21/backups"));
  w.Model().Task.EditStatus = esSaved;
}
