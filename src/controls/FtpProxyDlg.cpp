/*
 * Edits the proxy settings of an FTP connection in a modal dialog. Execute copies the record into
 * the controls with Fill, runs the dialog and writes the record back with Take. accept calls Take
 * on a throwaway record first, so the dialog closes only with valid input. The original password
 * bytes are kept beside the text field and returned unless the user typed in it.
 */
#include "controls/FtpProxyDlg.h"

#include "controls/FormUtils.h"
#include "controls/PasswordText.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/AnsiText.h"
#include "foundation/ExtSysUtils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

TFtpProxyDialog::TFtpProxyDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("FtpProxyDialog"));
  setWindowTitle(DlgText("FTP proxy server options"));
  auto *layout = new QVBoxLayout(this);
  auto *group = Named(new QGroupBox(DlgText("Connection method"), this), "rgMethod");
  auto *gl = new QVBoxLayout(group);
  FMethod = new QButtonGroup(this);
  // The order is part of the stored format: an entry's index is its button id, and Mode is that id
  // plus 1. Inserting or moving an entry would change the meaning of saved records.
  const char *methods[] = {"Send command USER user@hostname",
                           "Send command SITE (with log-in)",
                           "Send command OPEN",
                           "USER user@firewalluser@hostname",
                           "Transparent",
                           "USER hostuserID@hostname firewallUsername"};
  int id = 0;
  for (const char *text : methods) {
    auto *radio = new QRadioButton(DlgText(text), group);
    radio->setObjectName(QStringLiteral("rbMethod%1").arg(id));
    FMethod->addButton(radio, id++);
    gl->addWidget(radio);
  }
  layout->addWidget(group);
  auto *form = new QFormLayout;
  FServer = Named(new QLineEdit(this), "edServer");
  FPort = Named(new QLineEdit(this), "edPort");
  FUser = Named(new QLineEdit(this), "edUser");
  FPassword = Named(new QLineEdit(this), "edPassword");
  FPassword->setEchoMode(QLineEdit::Password);
  FShowPwd = Named(new QCheckBox(DlgText("Show password"), this), "cbShowPwd");
  form->addRow(DlgText("&Server name:"), FServer);
  form->addRow(DlgText("&Port:"), FPort);
  form->addRow(DlgText("&User name:"), FUser);
  form->addRow(DlgText("Pass&word:"), FPassword);
  form->addRow(QString(), FShowPwd);
  layout->addLayout(form);
  layout->addWidget(MakeOkCancelBox(this));
  connect(FShowPwd, &QCheckBox::toggled, this, [this](bool on) {
    FPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
  });
  // textEdited is emitted for the user's changes but not for setText, so Fill does not mark the
  // password as edited.
  connect(FPassword, &QLineEdit::textEdited, this, [this] { FPasswordEdited = true; });
  new TPasswordClipboardGuard(this, {FPassword});
}

void TFtpProxyDialog::Fill(const TFtpProxyParams &params, bool showPwd) {
  FShowPwd->setVisible(showPwd);
  // Hides the password again at every call, as the same dialog object may be filled more than
  // once.
  FShowPwd->setChecked(false);
  FPassword->setEchoMode(QLineEdit::Password);
  FServer->setText(params.Server);
  FPort->setText(QString::number(params.Port));
  FUser->setText(params.Username);
  FPassword->setText(Utf8OrAnsi(params.Password));
  // The raw bytes are kept because converting them to text and back need not give the same bytes.
  FOldPassword = params.Password;
  FPasswordEdited = false;
  // Mode 3 selects button 2; a value outside 1 to 6, such as 0 or 7, selects the first button.
  const int item = params.Mode >= 1 && params.Mode <= 6 ? params.Mode - 1 : 0;
  FMethod->button(item)->setChecked(true);
  FServer->setFocus();
}

// Both checks come before the first assignment, so params is untouched when this returns false.
// The field at fault gets the focus.
bool TFtpProxyDialog::Take(TFtpProxyParams &params) {
  bool ok = false;
  const int port = FPort->text().trimmed().toInt(&ok);
  // Empty text and letters fail the conversion, and 70000 fails the range; " 21 " is trimmed and
  // accepted, and so is 0.
  if (!ok || port < 0 || port > 65535) {
    ErrorDialog(SafeFormat(DlgText("Invalid port number (%s)"), {FPort->text()}));
    FPort->setFocus();
    return false;
  }
  QByteArray password = FOldPassword;
  QString why;
  // An unedited password skips the conversion, so text that could not be converted does not block
  // OK in that case.
  if (FPasswordEdited && !PasswordToBytes(FPassword->text(), password, &why)) {
    ErrorDialog(why);
    FPassword->setFocus();
    return false;
  }
  params.Server = FServer->text().trimmed();
  params.Port = port;
  params.Username = FUser->text();
  params.Password = password;
  // checkedId is -1 when no button is checked, which max turns into 0 and so into mode 1; button 2
  // gives mode 3.
  params.Mode = quint8(std::max(0, FMethod->checkedId()) + 1);
  return true;
}

void TFtpProxyDialog::accept() {
  // Only the checks and their error messages matter here; the values taken are thrown away.
  TFtpProxyParams probe;
  if (Take(probe))
    TKlDialog::accept();
}

bool TFtpProxyDialog::Execute(TFtpProxyParams &params, bool showPwd) {
  Fill(params, showPwd);
  if (exec() != QDialog::Accepted)
    return false;
  // Repeats the checks accept has just passed, this time filling the caller's record. After Cancel
  // that record is unchanged.
  return Take(params);
}

bool ShowFtpProxyDialog(TFtpProxyParams &params, bool showPwd, QWidget *parent) {
  TFtpProxyDialog dialog(parent);
  return dialog.Execute(params, showPwd);
}

} // namespace kelbrin
