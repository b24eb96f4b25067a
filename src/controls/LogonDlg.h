#pragma once
// The account with which a network resource is connected: user name and
// password, optionally with "Skip". Results: mrOk ("Logon", name and
// password returned), mrIgnore ("Skip"), mrCancel; only mrOk changes them.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;
class QLineEdit;

namespace kelbrin {

class THistoryCombo;

class TLogonDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TLogonDialog(QWidget *parent = nullptr);
  int Execute(const QString &title, const QString &note, bool showSkip, QString &userName,
              QString &password);
  THistoryCombo *NameField() const { return FName; }
  QLineEdit *PasswordField() const { return FPwd; }

protected:
  void accept() override;
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  THistoryCombo *FName;
  QLabel *FNote;
  QLineEdit *FPwd;
  QDialogButtonBox *FBox;
  QAbstractButton *FSkip;
};

int ShowLogonDialog(const QString &title, const QString &note, bool showSkip, QString &userName,
                    QString &password);

} // namespace kelbrin
