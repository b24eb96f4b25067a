#pragma once
// Asking for a new password, optionally twice, with its quality shown as a
// bar from red over yellow to green (the score of foundation/
// PasswordStrength.h, 0 below the minimum length). With confirmation, OK
// closes only when both fields agree and the password is empty or at least
// the minimum length; without it any password is taken. A password that its
// stored form cannot hold is refused with a message.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"

class QLabel;
class QLineEdit;

namespace kelbrin {

class TPasswordClipboardGuard;

// The score the bar shows: 0 below minLength, else the password's strength.
int PasswordQualityScore(const QString &text, int minLength);

// The quality bar.
class TPasswordQualityBar : public QWidget {
  Q_OBJECT
public:
  explicit TPasswordQualityBar(QWidget *parent = nullptr);
  int Score() const { return FScore; }
  void SetScore(int score);
  // The colour of the bar at x of a bar width wide: red to yellow over the
  // first half, yellow to green over the second.
  static QColor BarColor(int x, int width);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int FScore = 0;
};

class TNewPwdDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TNewPwdDialog(QWidget *parent = nullptr);

  // True on OK with pwd set; the bar starts with pwd as handed in.
  bool Execute(QPoint pos, const QString &title, QString &pwd, bool confirm, int minLength);
  // The 8-bit form; starts with an empty bar whatever pwd holds.
  bool Execute(QPoint pos, const QString &title, QByteArray &pwd, bool confirm, int minLength);
  QLineEdit *Field() const { return FPwd; }
  QLineEdit *RepeatField() const { return FRepPwd; }
  TPasswordQualityBar *Bar() const { return FBar; }

protected:
  void accept() override;

private:
  void UpdateBar(const QString &text);

  QLineEdit *FPwd;
  QLineEdit *FRepPwd;
  QWidget *FConfirmPanel;
  TPasswordQualityBar *FBar;
  TPasswordClipboardGuard *FGuard;
  bool FConf = false;
  bool FBytes = false;
  int FMinLen = 0;
};

bool ShowNewPasswordDialog(QPoint pos, const QString &title, QString &pwd, bool confirm,
                           int minLength);
bool ShowNewPasswordDialogA(QPoint pos, const QString &title, QByteArray &pwd, bool confirm,
                            int minLength);
bool InputNewPassword(const QString &title, QString &pwd, bool confirm, int minLength);
bool InputNewPasswordA(const QString &title, QByteArray &pwd, bool confirm, int minLength);
// The password of an account: one field, a bar that wants eight characters.
bool InputAccountPassword(QPoint pos, const QString &title, QString &pwd);
bool InputAccountPasswordA(QPoint pos, const QString &title, QByteArray &pwd);

// The encryption password of a backup run: the new-password dialog with a
// prompt above the fields (two lines, bold, in the warning colour), always
// asking twice, centred on the main window.
class TCryptPwdDialog : public TNewPwdDialog {
  Q_OBJECT
public:
  explicit TCryptPwdDialog(QWidget *parent = nullptr);
  bool Execute(const QString &title, const QString &prompt, QByteArray &pwd, int minLength);
  bool Execute(const QString &title, const QString &prompt, QString &pwd, int minLength);

private:
  QLabel *FPrompt;
};

bool ExecuteCryptPwdDialog(const QString &title, const QString &prompt, QByteArray &pwd,
                           int minLength);

} // namespace kelbrin
