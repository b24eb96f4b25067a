#pragma once
// The proxy settings of an FTP connection (TFtpProxyParams): the login
// method through the proxy, its server, port, user name and password.
// Method item i stands for Mode i + 1; a record without proxy (Mode 0)
// opens with the first method. The password edit is masked; "Show password"
// (where the caller offers it) shows it while ticked. The port must be a
// number from 0 to 65535, else "Invalid port number (%s)" keeps the dialog
// open.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "task/FtpParams.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace kelbrin {

class TFtpProxyDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TFtpProxyDialog(QWidget *parent = nullptr);
  // Fills the controls (showPwd: the box "Show password" is offered).
  void Fill(const TFtpProxyParams &params, bool showPwd);
  // The record the controls hold; false (with the message shown) for an
  // invalid port or a password its stored form cannot hold.
  bool Take(TFtpProxyParams &params);
  // True on OK, with params rewritten; false leaves them unchanged.
  bool Execute(TFtpProxyParams &params, bool showPwd);

protected:
  void accept() override;

private:
  QButtonGroup *FMethod;
  QLineEdit *FServer, *FUser, *FPassword, *FPort;
  QCheckBox *FShowPwd;
  QByteArray FOldPassword; // kept byte for byte unless the user edits it
  bool FPasswordEdited = false;
};

bool ShowFtpProxyDialog(TFtpProxyParams &params, bool showPwd, QWidget *parent = nullptr);

} // namespace kelbrin
