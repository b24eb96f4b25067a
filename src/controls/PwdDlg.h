#pragma once
// Asking for an existing password: a prompt, the password field, a paste
// button and an optional "Skip". Results: mrOk with the password, mrYes for
// "Skip" (the run goes on without this item), mrCancel to stop. The password
// is returned only for mrOk; one that its stored form cannot hold is refused
// with a message and the dialog stays open.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"

class QLabel;
class QLineEdit;

namespace kelbrin {

class TPasswordClipboardGuard;

class TPasswordDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TPasswordDialog(QWidget *parent = nullptr);

  int Execute(QPoint pos, const QString &title, const QString &prompt, bool skip, QString &pwd);
  // The 8-bit form (see PasswordToBytes).
  int Execute(QPoint pos, const QString &title, const QString &prompt, bool skip, QByteArray &pwd);
  QLineEdit *Field() const { return FPwd; }

protected:
  void accept() override;
  void reject() override;

private:
  QLabel *FPrompt;
  QLineEdit *FPwd;
  QDialogButtonBox *FBox;
  QAbstractButton *FSkip;
  TPasswordClipboardGuard *FGuard;
  bool FBytes = false;
};

int ShowPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool skip,
                       QString &pwd);
int ShowPasswordDialogA(QPoint pos, const QString &title, const QString &prompt, bool skip,
                        QByteArray &pwd);
int AskPasswordAt(QPoint pos, const QString &title, const QString &prompt, bool skip,
                  QByteArray &pwd);
int AskPassword(const QString &title, const QString &prompt, bool skip, QByteArray &pwd);
bool InputPasswordAt(QPoint pos, const QString &title, const QString &prompt, QString &pwd);
bool InputPasswordAtA(QPoint pos, const QString &title, const QString &prompt, QByteArray &pwd);

} // namespace kelbrin
