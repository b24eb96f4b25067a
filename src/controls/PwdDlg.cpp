/*
 * A modal password prompt and the functions that wrap it. Each wrapper builds a dialog on the
 * stack and calls Execute, which fills in the texts, runs exec and reads the field afterwards. OK
 * passes through accept, which closes the dialog only when the password can be stored in the
 * wanted form. The QByteArray overload of Execute sets FBytes, runs the text overload and converts
 * its result.
 */
#include "controls/PwdDlg.h"

#include "controls/ImageLoader.h"
#include "controls/PasswordText.h"
#include "controls/ShowMessageDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelbrin {

TPasswordDialog::TPasswordDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowTitle(DlgText("Dialog"));
  FPrompt = new QLabel(this);
  FPrompt->setObjectName(QStringLiteral("lblPrompt"));
  // Plain text shows the prompt literally, even when it contains characters that look like markup.
  FPrompt->setTextFormat(Qt::PlainText);
  FPrompt->setWordWrap(false);
  auto *label = new QLabel(DlgText("&Password:"), this);
  label->setObjectName(QStringLiteral("Label1"));
  FPwd = new QLineEdit(this);
  FPwd->setObjectName(QStringLiteral("edtPwd"));
  FPwd->setEchoMode(QLineEdit::Password);
  FPwd->setPlaceholderText(DlgText("Password"));
  FPwd->setToolTip(DlgText("Password"));
  // The buddy lets the label's shortcut move the focus to the field.
  label->setBuddy(FPwd);
  auto *paste = new QToolButton(this);
  paste->setObjectName(QStringLiteral("bbPaste"));
  paste->setIcon(DialogIcon(QStringLiteral("clip-paste-l")));
  paste->setToolTip(DlgText("Paste from clipboard"));
  FGuard = new TPasswordClipboardGuard(this, {FPwd});
  connect(paste, &QToolButton::clicked, this, [this] { FGuard->PasteInto(FPwd); });

  auto *box = MakeOkCancelBox(this);
  FBox = box;
  TKvButton *skipButton =
      AddDialogButton(box, QStringLiteral("btnSkip"), DlgText("Skip"),
                      QStringLiteral("arrow-rev-green"), QDialogButtonBox::ActionRole);
  FSkip = skipButton;
  // A button with ActionRole neither accepts nor rejects the box, so Skip needs its own
  // connection. It bypasses accept, so the field is not checked.
  connect(skipButton, &QPushButton::clicked, this, [this] { done(mrYes); });

  auto *input = new QHBoxLayout;
  input->addWidget(label);
  input->addWidget(FPwd, 1);
  input->addWidget(paste);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FPrompt);
  layout->addLayout(input);
  layout->addWidget(box);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 50);
}

// Checks against the form the caller will receive: FBytes selects the 8-bit conversion, whose
// output is dropped here. On failure done is not called, so exec goes on and the user can correct
// the text still in the field.
void TPasswordDialog::accept() {
  QString why;
  QByteArray unused;
  if (!(FBytes ? PasswordToBytes(FPwd->text(), unused, &why)
               : PasswordIsStorable(FPwd->text(), &why))) {
    ErrorDialog(why);
    FPwd->setFocus();
    return;
  }
  done(mrOk);
}

void TPasswordDialog::reject() {
  done(mrCancel);
}

int TPasswordDialog::Execute(QPoint pos, const QString &title, const QString &prompt, bool skip,
                             QString &pwd) {
  setWindowTitle(title);
  FPrompt->setText(prompt);
  FPrompt->setVisible(!prompt.isEmpty());
  // Cleared before the dialog shows, so that a second call on the same object starts empty, and
  // again after the result is read.
  FPwd->clear();
  ShowBoxButton(FBox, FSkip, QDialogButtonBox::ActionRole, skip);
  FPwd->setFocus();
  PlaceAt(pos);
  const int result = exec();
  // Read before the second clear. For mrYes and mrCancel the caller's pwd stays as it was.
  if (result == mrOk)
    pwd = FPwd->text();
  FPwd->clear();
  return result;
}

int TPasswordDialog::Execute(QPoint pos, const QString &title, const QString &prompt, bool skip,
                             QByteArray &pwd) {
  // Has to be set before the dialog runs, since accept reads it.
  FBytes = true;
  QString text;
  const int result = Execute(pos, title, prompt, skip, text);
  // accept has already let this text through the same conversion, so the return value is dropped.
  if (result == mrOk)
    (void)PasswordToBytes(text, pwd);
  return result;
}

int ShowPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool skip,
                       QString &pwd) {
  TPasswordDialog dialog;
  return dialog.Execute(pos, title, prompt, skip, pwd);
}

int ShowPasswordDialogA(QPoint pos, const QString &title, const QString &prompt, bool skip,
                        QByteArray &pwd) {
  TPasswordDialog dialog;
  return dialog.Execute(pos, title, prompt, skip, pwd);
}

int AskPasswordAt(QPoint pos, const QString &title, const QString &prompt, bool skip,
                  QByteArray &pwd) {
  return ShowPasswordDialogA(pos, title, prompt, skip, pwd);
}

int AskPassword(const QString &title, const QString &prompt, bool skip, QByteArray &pwd) {
  return ShowPasswordDialogA(MainFormCenterPos, title, prompt, skip, pwd);
}

// Without Skip the outcome is yes or no: false means cancelled, and pwd is then unchanged.
bool InputPasswordAt(QPoint pos, const QString &title, const QString &prompt, QString &pwd) {
  return ShowPasswordDialog(pos, title, prompt, false, pwd) == mrOk;
}

bool InputPasswordAtA(QPoint pos, const QString &title, const QString &prompt, QByteArray &pwd) {
  return ShowPasswordDialogA(pos, title, prompt, false, pwd) == mrOk;
}

} // namespace kelbrin
