#pragma once
// The user account of a network destination or source: name and password,
// optionally the password twice with a minimum length, and a toggle that
// shows the passwords in clear.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;
class QLineEdit;

namespace kelbrin {

class TAccountDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TAccountDialog(QWidget *parent = nullptr);
  // True on OK (name and password returned). With confirm, OK closes only
  // when both password fields agree and, with minLength > 0, the password
  // has at least minLength characters.
  bool Execute(const QString &title, const QString &note, QString &userName, QString &password,
               bool confirm, bool showButton, int minLength);
  QLineEdit *NameField() const { return FName; }
  QLineEdit *PasswordField() const { return FPwd; }
  QLineEdit *RepeatField() const { return FRepPwd; }

protected:
  void accept() override;

private:
  QLineEdit *FName;
  QLineEdit *FPwd;
  QLineEdit *FRepPwd;
  QLabel *FHint;
  QWidget *FCentre;
  QWidget *FShow;
  bool FConf = false;
  int FMinLen = 0;
};

bool ShowAccountDialog(const QString &title, const QString &note, QString &userName,
                       QString &password, bool confirm, bool showButton, int minLength);

} // namespace kelbrin
